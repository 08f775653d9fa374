#!/usr/bin/env python3
"""Runs chart_corpus over decks and compares every chart part it read with
the part the chart writer wrote back: Python's XML parser must find the same
elements (by namespace and local name), the same attributes and the same
texts in both, a cached number (c:v under c:numCache) counting as the same
when it reads as the same double. Namespace declarations, prefixes and the
XML declaration may differ: the writer puts the c, a and r declarations on
the root (and on every series, axis and family data labels) and writes no
declaration.

Usage: check_chart_corpus.py BUILD_DIR DECK|DIR...
"""
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"


def differences(a, b, path, numeric):
    if a.tag != b.tag:
        yield f"{path}: element {a.tag} became {b.tag}"
        return
    if a.attrib != b.attrib:
        yield f"{path}/{a.tag}: attributes {a.attrib} became {b.attrib}"
    here = f"{path}/{a.tag.split('}')[-1]}"
    in_numbers = numeric or a.tag == C + "numCache"
    ta, tb = a.text or "", b.text or ""
    if ta != tb:
        if not (in_numbers and a.tag == C + "v" and float(ta) == float(tb)):
            yield f"{here}: text {ta!r} became {tb!r}"
    if (a.tail or "") != (b.tail or ""):
        yield f"{here}: tail {a.tail!r} became {b.tail!r}"
    ca, cb = list(a), list(b)
    if len(ca) != len(cb):
        yield f"{here}: {len(ca)} children became {len(cb)}"
        return
    for x, y in zip(ca, cb):
        yield from differences(x, y, here, in_numbers)


def main() -> int:
    build, decks = pathlib.Path(sys.argv[1]), sys.argv[2:]
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([str(build / "tools" / "chart_corpus"), "--out-dir", out, *decks],
                             capture_output=True, text=True)
        print(run.stdout, end="")
        failed = 0
        pairs = sorted(pathlib.Path(out).glob("*.before.xml"))
        for before in pairs:
            after = before.with_name(before.name.replace(".before.", ".after."))
            where = before.with_name(before.name.replace(".before.xml", ".where")).read_text()
            found = list(differences(ET.fromstring(before.read_bytes()), ET.fromstring(after.read_bytes()), "", False))
            if found:
                failed += 1
                print(f"DIFFERS {where}: {found[0]}")
        print(f"{len(pairs)} chart parts compared with their written form: {failed} differ")
        return 1 if failed or run.returncode else 0


if __name__ == "__main__":
    sys.exit(main())
