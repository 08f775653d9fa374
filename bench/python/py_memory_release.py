#!/usr/bin/env python3
"""Whether memory taken by presentations goes back once they are freed.

Generates one deck of 1,000 slides (a text box each, the count is --slides),
opens it ten times (--decks), edits every slide of every copy (the box moves
and its text changes), saves each with to_bytes(), then frees them all, and
prints the resident memory of the process before the decks are opened, at
its peak and after they are freed. The bar: "after" within 30 MB of
"before" (what is kept for later use stays small; the rest goes back to the
system). Then one deck of 40 charts (--charts, 2,000 points each) is opened,
every chart read (type, series values) and every slide drawn, and dropped:
the bar is the resident memory after within 10 MB of before (what the chart
reads keep goes with the deck), both taken after malloc_trim(0) on glibc. On glibc it then also prints the resident memory after
malloc_trim(0), as a diagnostic: memory that comes back then was freed but
kept by the allocator, memory that stays is still in use.

    bench/python/py_memory_release.py [--build build] [--decks 10] [--slides 1000] [--charts 40]

The extension is taken from BUILD/python/kavlo (as the tests do) unless an
installed kavlo is importable.
"""
import argparse
import ctypes
import ctypes.util
import gc
import sys

from py_access import import_kavlo
from py_render_memory import chart_deck

BAR_MB = 30.0
CHART_BAR_MB = 10.0
CHART_POINTS = 2_000


def status_mb(field):
    """A size of /proc/self/status (VmRSS, VmHWM) in MB."""
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    raise SystemExit(f"{field} not in /proc/self/status")


def trimmed_mb():
    """Resident memory after glibc's malloc_trim(0), or None off glibc."""
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6")
        trim = libc.malloc_trim
    except (OSError, AttributeError):
        return None
    trim(0)
    return status_mb("VmRSS")


def edit_every_slide(prs, round_):
    for number, slide in enumerate(prs.slides):
        shape = slide.shapes[0]
        shape.left = shape.left + 12700
        shape.text_frame.text = f"Deck {round_} slide {number} edited"


def read_and_draw(kavlo, data):
    """Opens the deck, reads every chart, draws every slide; the deck goes."""
    prs = kavlo.Presentation.from_bytes(data)
    points = 0
    for slide in prs.slides:
        chart = slide.shapes[0].chart
        chart.chart_type
        points += len(chart.series[0].values)
    prs.render_slides(dpi=20)
    return points


def settled_mb():
    """Resident memory once the allocator gave back what it keeps free:
    after malloc_trim(0) on glibc (the render's threads leave freed memory
    in their arenas), the plain figure elsewhere."""
    trimmed = trimmed_mb()
    return status_mb("VmRSS") if trimmed is None else trimmed


def chart_release(kavlo, count):
    """The resident memory held once a deck of `count` charts read and drawn
    is dropped, in MB, after a one-chart deck set up what stays for good
    (the renderer's fonts and tables)."""
    data = chart_deck(kavlo, count, CHART_POINTS)
    read_and_draw(kavlo, chart_deck(kavlo, 1, CHART_POINTS))
    gc.collect()
    before = settled_mb()
    points = read_and_draw(kavlo, data)
    gc.collect()
    raw = status_mb("VmRSS")
    after = settled_mb()
    print(f"a deck of {count} charts ({len(data) / 1e6:.1f} MB, {points} points read) opened, read, drawn, dropped")
    print(f"  resident before  {before:8.1f} MB")
    print(f"  resident after   {after:8.1f} MB   ({raw:.1f} MB before the allocator gave back its free memory)")
    return after - before


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--decks", type=int, default=10)
    parser.add_argument("--slides", type=int, default=1000)
    parser.add_argument("--charts", type=int, default=40)
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks  # tests/python, on the path from import_kavlo

    data = decks.deck_bytes(args.slides)
    # One small deck through every step first, so that what the first use
    # sets up for good (interned names, the module's tables) counts before.
    warm = kavlo.Presentation.from_bytes(decks.deck_bytes(2))
    edit_every_slide(warm, 0)
    warm.to_bytes()
    del warm
    gc.collect()

    before = status_mb("VmRSS")
    peak = before
    opened = []
    saved = 0
    for round_ in range(args.decks):
        prs = kavlo.Presentation.from_bytes(data)
        edit_every_slide(prs, round_)
        saved += len(prs.to_bytes())
        opened.append(prs)
        peak = max(peak, status_mb("VmRSS"))
    peak = max(peak, status_mb("VmHWM"))
    del prs, opened
    gc.collect()
    after = status_mb("VmRSS")

    print(f"{args.decks} decks of {args.slides} slides opened, every slide edited, "
          f"saved ({saved / 1e6:.1f} MB written) and freed")
    print(f"  resident before  {before:8.1f} MB")
    print(f"  resident peak    {peak:8.1f} MB")
    print(f"  resident after   {after:8.1f} MB")
    held = after - before
    met = held <= BAR_MB
    print(f"  held after free  {held:8.1f} MB   bar <= {BAR_MB:.0f} MB: {'met' if met else 'MISSED'}")
    trimmed = trimmed_mb()
    if trimmed is not None:
        print(f"  diagnostic: resident after malloc_trim(0) {trimmed:.1f} MB")
    print(f"figure\tpy resident memory held after {args.decks} edited {args.slides}-slide decks were freed, MB\t"
          f"{held:.1f}\t<= {BAR_MB:g}")
    chart_held = chart_release(kavlo, args.charts)
    chart_met = abs(chart_held) <= CHART_BAR_MB
    print(f"  held after drop  {chart_held:8.1f} MB   bar within {CHART_BAR_MB:.0f} MB: "
          f"{'met' if chart_met else 'MISSED'}")
    print(f"figure\tpy resident memory held after a {args.charts}-chart deck was read, drawn and dropped, MB\t"
          f"{chart_held:.1f}\t<= {CHART_BAR_MB:g}")
    return 0 if met and chart_met else 1


if __name__ == "__main__":
    sys.exit(main())
