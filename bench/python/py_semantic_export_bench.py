#!/usr/bin/env python3
"""The semantic HTML export against PDF output over a deck corpus.

Every deck of DIR that kavlo opens and both renders to PDF and exports to
HTML is opened once; `to_html()` and `to_pdf()` of each are then timed, the
two taking turns round after round, and the figure is the total `to_html`
time over the total `to_pdf` time, each the median of its rounds (bar: at
most 0.3). A second figure shows `to_markdown` the same way, without a bar.
Decks that one of the two refuses are counted and left out of both sides.

    bench/python/py_semantic_export_bench.py [--build build] [--rounds 3] --decks DIR

On a shared machine the figures move with the load; the ratio is measured
within one run.
"""
import argparse
import statistics
import time

from py_access import decks_kavlo_opens, import_kavlo

HTML_BAR = 0.3


def timed(call) -> float:
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--decks", required=True)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)

    decks = []
    refused = 0
    for _name, (_path, data) in decks_kavlo_opens(kavlo, args.decks).items():
        prs = kavlo.Presentation.from_bytes(data)
        try:
            prs.to_pdf()
            prs.to_html()
        except Exception:  # noqa: BLE001  a deck one side refuses is left out of both
            refused += 1
            continue
        decks.append(prs)

    totals = {"to_html": [], "to_markdown": [], "to_pdf": []}
    for _ in range(args.rounds):
        for method in totals:
            totals[method].append(sum(timed(getattr(prs, method)) for prs in decks))
    html, markdown, pdf = (statistics.median(totals[m]) for m in ("to_html", "to_markdown", "to_pdf"))
    print(f"decks\t{len(decks)} timed, {refused} left out")
    print(f"seconds\tto_html {html:.3f}, to_markdown {markdown:.3f}, to_pdf {pdf:.3f} (median of {args.rounds})")
    print(f"figure\tto_html / to_pdf, {len(decks)} corpus decks\t{html / pdf:.3f}\t<= {HTML_BAR}")
    print(f"figure\tto_markdown / to_pdf, {len(decks)} corpus decks\t{markdown / pdf:.3f}\t-")


if __name__ == "__main__":
    main()
