#!/usr/bin/env python3
"""Time the XML fuzz targets on hostile inputs of growing size.

Each shape is generated at several sizes (default 256 KiB, 1 MiB, 4 MiB) and
fed to the optimised fuzz-target programs built by bench/CMakeLists.txt
(linear_xml_reader, linear_xml_namespace). Work that grows linearly with the
input takes about four times as long for each fourfold size step; a shape
whose step ratio is well above that is flagged, once timing it again (each
size keeping its fastest run) still shows it.

    bench/python/linear_check.py --bin build-bench/bench [--sizes 262144,1048576,4194304]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
# A step is flagged when its time grows more than this (linear growth gives
# the size step itself, 4 by default); steps ending under MIN_COUNTED
# seconds are too short to count.
STEP_LIMIT = 6.0
MIN_COUNTED = 0.05
# Times a flagged shape is measured again (see main).
RETRIES = 2


def repeat_to(unit, size, head=b"", tail=b""):
    n = max(1, (size - len(head) - len(tail)) // len(unit))
    return head + unit * n + tail


def numbered(fmt, size, head=b"", tail=b""):
    out = [head]
    total = len(head) + len(tail)
    i = 0
    while total < size:
        chunk = fmt % i
        out.append(chunk)
        total += len(chunk)
        i += 1
    out.append(tail)
    return b"".join(out)


def deep_nesting(size):
    depth = 500
    block = b'<a x="1">' * depth + b"t" + b"</a>" * depth
    return repeat_to(block, size, b"<r>", b"</r>")


def deep_default_ns(size):
    depth = 500
    block = b'<a xmlns="urn:x">' * depth + b"</a>" * depth
    return repeat_to(block, size, b"<r>", b"</r>")


def many_attributes(size):
    return numbered(b' a%d="v"', size, b"<r", b"/>")


def many_rel_attributes(size):
    return numbered(b' r:a%d="rId1"', size, b'<r xmlns:r="' + REL.encode() + b'"', b"/>")


def many_ns_declarations_then_prefixed_attributes(size):
    # Half the input binds prefixes on the root, half uses prefixed attributes
    # on its child whose prefix was bound first: a lookup that scans the
    # bindings in scope visits all of them for every attribute.
    decls = numbered(b' xmlns:p%d="urn:u"', size // 2, b'<r xmlns:z="urn:z"')
    attrs = numbered(b' z:a%d=""', size - size // 2, b"><c", b"/></r>")
    return decls + attrs


def many_ns_declarations_one_tag(size):
    return numbered(b' xmlns:p%d="urn:u"', size, b"<r", b"/>")


def deep_ns_chain_then_attributes(size):
    # The prefix used is bound at the top of a chain of 500 elements that
    # each declare one more: every lookup walks the whole chain.
    depth = 500
    head = b'<top xmlns:z="urn:z">' + b"".join(b'<e%d xmlns:p%d="urn:u">' % (i, i) for i in range(depth))
    tail = b"".join(b"</e%d>" % i for i in reversed(range(depth))) + b"</top>"
    return numbered(b' z:a%d=""', size - len(head) - len(tail), head + b"<c", b"/>" + tail)


def amp_run_text(size):
    return repeat_to(b"&", size, b"<r>", b"</r>")


def entity_refs_text(size):
    return repeat_to(b"&amp;&#38;&#x26;", size, b"<r>", b"</r>")


def amp_run_attribute(size):
    return repeat_to(b"&", size, b'<r a="', b';"/>')


def entity_refs_attribute(size):
    return repeat_to(b"&amp;&#9;&#x41;", size, b'<r a="', b'"/>')


def comment_open_repeated(size):
    return repeat_to(b"<!--", size)


def comment_open_inside_comment(size):
    return repeat_to(b"<!--", size, b"<r><!--", b"--></r>")


def doctype_brackets(size):
    half = size // 2
    return b"<!DOCTYPE r [" + b"[" * half + b"]" * half + b"]><r/>"


def doctype_comment_opens(size):
    return repeat_to(b"<!--", size, b"<!DOCTYPE r [")


def doctype_quotes(size):
    return repeat_to(b"'\"'\"", size, b"<!DOCTYPE r [", b"]><r/>")


def many_siblings(size):
    return repeat_to(b"<a></a>", size, b"<r>", b"</r>")


def many_empty_siblings(size):
    return repeat_to(b'<a r:id="rId1"/>', size, b'<r xmlns:r="' + REL.encode() + b'">', b"</r>")


def pi_long_target(size):
    return repeat_to(b"a", size, b"<?")


def pi_repeated(size):
    return repeat_to(b"<?a?>", size)


def quotes_in_tag(size):
    return repeat_to(b"a='\"' b=\"'\" ", size, b"<r ", b"/>")


def unclosed_quote_tags(size):
    return repeat_to(b"<a b='", size)


def end_tag_spaces(size):
    return repeat_to(b" ", size, b"<r></r", b">")


def cdata_brackets(size):
    return repeat_to(b"]", size, b"<r><![CDATA[", b"]]></r>")


def text_line_ends(size):
    return repeat_to(b"ab\r\n\r\t\n", size, b"<r>", b"</r>")


def lt_runs(size):
    return repeat_to(b"<", size)


def long_name(size):
    return repeat_to(b"n", size, b"<", b"/>")


SHAPES = [
    deep_nesting,
    deep_default_ns,
    many_attributes,
    many_rel_attributes,
    many_ns_declarations_one_tag,
    many_ns_declarations_then_prefixed_attributes,
    deep_ns_chain_then_attributes,
    amp_run_text,
    entity_refs_text,
    amp_run_attribute,
    entity_refs_attribute,
    comment_open_repeated,
    comment_open_inside_comment,
    doctype_brackets,
    doctype_comment_opens,
    doctype_quotes,
    many_siblings,
    many_empty_siblings,
    pi_long_target,
    pi_repeated,
    quotes_in_tag,
    unclosed_quote_tags,
    end_tag_spaces,
    cdata_brackets,
    text_line_ends,
    lt_runs,
    long_name,
]


def step_ratios(times):
    """The ratio of each size step as text ("-" where a run failed or timed
    out), and whether any step is flagged: over STEP_LIMIT and long enough
    to count, or failed."""
    ratios = []
    for a, b in zip(times, times[1:]):
        if a is None or b is None:
            ratios.append("-")
        else:
            ratios.append(f"{b / max(a, 1e-3):.1f}")
    bad = any(r == "-" for r in ratios) or any(
        r != "-" and float(r) > STEP_LIMIT and t is not None and t > MIN_COUNTED for r, t in zip(ratios, times[1:]))
    return ratios, bad


def run(binary, path, timeout):
    start = time.perf_counter()
    try:
        proc = subprocess.run([binary, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timeout"
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        return elapsed, f"exit {proc.returncode}"
    return elapsed, ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="directory holding linear_xml_reader and linear_xml_namespace")
    ap.add_argument("--sizes", default="262144,1048576,4194304")
    ap.add_argument("--only", default="", help="comma-separated shape names")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--keep", help="write the inputs to this directory and keep them")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    shapes = [s for s in SHAPES if not args.only or s.__name__ in args.only.split(",")]
    targets = ["linear_xml_reader", "linear_xml_namespace"]
    workdir = args.keep or tempfile.mkdtemp(prefix="kavlo-linear-")
    os.makedirs(workdir, exist_ok=True)

    header = f"{'shape':48} {'target':22}" + "".join(f"{f'{s // 1024} KiB':>12}" for s in sizes) + "   step ratios"
    print(header)
    flagged = []
    worst = {target: (0.0, "") for target in targets}
    for shape in shapes:
        inputs = []
        for size in sizes:
            data = shape(size)
            base = os.path.join(workdir, f"{shape.__name__}_{size}")
            with open(base + ".ns", "wb") as f:
                f.write(data)
            with open(base + ".reader", "wb") as f:
                f.write(b"\0" + data)  # default reader options
            inputs.append(base)
        for target in targets:
            binary = os.path.join(args.bin, target)
            suffix = ".reader" if target == "linear_xml_reader" else ".ns"
            times, notes = [], []
            for base in inputs:
                t, note = run(binary, base + suffix, args.timeout)
                times.append(t)
                if note:
                    notes.append(note)
            ratios, bad = step_ratios(times)
            # A step above the limit is timed again: every size of the shape
            # RETRIES more times, in turns, each size keeping its fastest
            # time, so that a run slowed by other work on a shared machine
            # does not flag a linear shape. Superlinear work stays above.
            for _ in range(RETRIES if bad and not notes else 0):
                for i, base in enumerate(inputs):
                    t, note = run(binary, base + suffix, args.timeout)
                    if t is not None and not note and times[i] is not None:
                        times[i] = min(times[i], t)
                ratios, bad = step_ratios(times)
            cells = "".join(f"{t * 1000:10.1f}ms" if t is not None else f"{'>' + str(int(args.timeout)) + 's':>12}"
                            for t in times)
            for r, t in zip(ratios, times[1:]):
                counted = float("inf") if r == "-" else float(r) if t > MIN_COUNTED else 0.0
                if counted > worst[target][0]:
                    worst[target] = (counted, shape.__name__)
            line = f"{shape.__name__:48} {target:22}{cells}   {' '.join(ratios)}"
            if notes:
                line += "   (" + ", ".join(sorted(set(notes))) + ")"
            if bad:
                line += "   <-- superlinear"
                flagged.append(f"{shape.__name__} / {target}")
            print(line, flush=True)
    if not args.keep:
        for name in os.listdir(workdir):
            os.remove(os.path.join(workdir, name))
        os.rmdir(workdir)
    # The figures with their targets, in the form bench/run_all.sh collects.
    print()
    step = f"{sizes[1] / sizes[0]:g}x" if len(sizes) > 1 else "size"
    for target, (ratio, shape) in worst.items():
        where = f" ({shape})" if shape else ""
        print(f"figure\txml linear growth, {target}, worst {step} step{where}\t{ratio:.1f}\t< {STEP_LIMIT:g}")
    if flagged:
        print("\nsuperlinear: " + "; ".join(flagged))
        return 1
    print("\nall shapes scale linearly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
