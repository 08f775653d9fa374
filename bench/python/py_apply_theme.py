#!/usr/bin/env python3
"""Cost of applying another deck's theme with its master imported.

One figure, a ratio of times measured in one run:

  apply theme    `prs.apply_theme(source, import_masters=True)` on a deck of
                 --large slides against one of --small slides (default 1,000
                 against 10; target at most 2: the schemes and the master
                 copy cost the themes and the master, not the slides)

The source is --source (a corpus deck) or, without one, the default
template; the decks are generated as packages and opened afresh for every
call, the sizes sampled in turns so that both meet the same load.

    bench/python/py_apply_theme.py [--build build] [--repetitions 5] [--small 10] [--large 1000]
                                   [--source PATH]
"""
import argparse
import sys
import time

from py_access import import_kavlo, median_in_turns

TARGET = 2.0


def apply_seconds(kavlo, data, source):
    prs = kavlo.Presentation.from_bytes(data)
    start = time.perf_counter()
    prs.apply_theme(source, import_masters=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--small", type=int, default=10)
    parser.add_argument("--large", type=int, default=1000)
    parser.add_argument("--source", help="the deck whose theme and master are applied")
    args = parser.parse_args()

    kavlo = import_kavlo(args.build)
    import decks

    if args.source:
        with open(args.source, "rb") as f:
            source = f.read()
    else:
        source = kavlo.Presentation().to_bytes()
    packages = {n: decks.deck_bytes(n) for n in (args.small, args.large)}
    small, large = median_in_turns(lambda n: apply_seconds(kavlo, packages[n], source),
                                   [args.small, args.large], args.repetitions)
    ratio = large / small
    print(f"apply theme: {small * 1e3:.3f} ms at {args.small} slides, {large * 1e3:.3f} ms at {args.large}: "
          f"ratio {ratio:.2f} (target <= {TARGET})")
    print(f"figure\tapply_theme import_masters {args.large}/{args.small} slides\t{ratio:.2f}\t<= {TARGET}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
