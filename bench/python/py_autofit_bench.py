#!/usr/bin/env python3
"""Cost of Presentation.refresh_autofit per slide against deck size.

Builds two decks from the default template, one with 10 slides and one with
1,000, each slide with one normal-autofit text box whose 12 lines overflow
it, and times refresh_autofit() on a fresh copy of each deck (opening is
not timed). The first call stores a new fontScale/lnSpcReduction pair on
every slide; the figure is its time per slide, with the ratio large/small
(target: under 1.3).

    bench/python/py_autofit_bench.py [--build build] [--repetitions 3] [--slides 10,1000]
"""
import argparse
import re
import statistics
import time

from py_access import import_kavlo

TARGET_RATIO = 1.3


def box(lines):
    paragraphs = "".join(f'<a:p><a:r><a:rPr lang="en-US" sz="1800"/><a:t>{t}</a:t></a:r></a:p>' for t in lines)
    return ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="Box"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
            '<p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="3657600" cy="1828800"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
            f'<p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:lstStyle/>{paragraphs}</p:txBody></p:sp>')


def deck_bytes(decks, count):
    data = decks.add_slides(decks.template_bytes(), count)
    parts = decks.entries(data)
    shape = box([f"Line {i}" for i in range(12)]).encode()
    for name in list(parts):
        if re.fullmatch(r"ppt/slides/slide\d+\.xml", name):
            parts[name] = re.sub(rb"<p:sp>.*</p:sp>", lambda _m: shape, parts[name], count=1, flags=re.S)
    return decks.rezip(parts)


def time_refresh(kavlo, data, repetitions):
    times = []
    for _ in range(repetitions):
        prs = kavlo.Presentation.from_bytes(data)
        start = time.perf_counter()
        result = prs.refresh_autofit()
        times.append(time.perf_counter() - start)
        assert result.changed
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--slides", default="10,1000")
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    small, large = (int(n) for n in args.slides.split(","))
    per_slide = {}
    for count in (small, large):
        seconds = time_refresh(kavlo, deck_bytes(decks, count), args.repetitions)
        per_slide[count] = seconds / count
        print(f"refresh_autofit {count:5d} slides: {seconds * 1e3:9.1f} ms, {per_slide[count] * 1e6:8.1f} us/slide")
    ratio = per_slide[large] / per_slide[small]
    verdict = "ok" if ratio < TARGET_RATIO else "over target"
    print(f"per-slide ratio {large}/{small}: {ratio:.2f} (target < {TARGET_RATIO}) {verdict}")
    print(f"figure\trefresh_autofit per slide, {large} slides / {small} slides\t{ratio:.2f}\t< {TARGET_RATIO}")


if __name__ == "__main__":
    main()
