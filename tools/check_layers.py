#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: base, media, xml, opc, dml, pml, engine, owners, py. A
file under src/<layer>/ or tests/cpp/<layer>/ may include headers of its own
layer and of the layers below it, never of one above. Usage:
check_layers.py [ROOT]; prints every offending include and exits 1.
"""
import pathlib
import re
import sys

LAYERS = ["base", "media", "xml", "opc", "dml", "pml", "engine", "owners", "py"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]*)"', re.MULTILINE)
SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}


def layer_of(path: pathlib.Path, root: pathlib.Path):
    parts = path.relative_to(root).parts
    if len(parts) > 2 and parts[0] == "src":
        return parts[1]
    if len(parts) > 3 and parts[0] == "tests" and parts[1] == "cpp":
        return parts[2]
    return None


def offences(root: pathlib.Path):
    for top in (root / "src", root / "tests" / "cpp"):
        for path in sorted(top.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            own = layer_of(path, root)
            if own not in RANK:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                header, target = match.group(1), match.group(2)
                if target in RANK and RANK[target] > RANK[own]:
                    line = text.count("\n", 0, match.start()) + 1
                    yield (f"{path.relative_to(root)}:{line}: {own} includes {header}, "
                           f"from the layer {target} above it")


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(offences(root.resolve()))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} upward include(s); the layer order is " + " -> ".join(LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
