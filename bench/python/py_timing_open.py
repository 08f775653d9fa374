#!/usr/bin/env python3
"""Cost of opening a deck whose every slide carries an animation timing tree.

Builds a deck of --slides slides from the default template, each slide with
a p:timing of --effects click effects (a root par, the main sequence, one
click group per effect with an entrance set and an animEffect, and a build
list), and the same deck with every p:timing stripped. Every round opens
each from bytes once (taking turns, so both meet the same load), and the
median of each side is taken. Timing is read when asked for, so opening
pays only for keeping the element's text: the ratio's bar is 1.1.

    bench/python/py_timing_open.py [--build build] [--rounds 9] [--slides 200] [--effects 12]
"""
import argparse
import os
import statistics
import sys
import time

from py_access import import_kavlo

TARGET = 1.1
P = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'


def timing(spid: int, effects: int) -> str:
    ids = iter(range(3, 10 ** 6))
    groups = []
    for k in range(effects):
        groups.append(
            f'<p:par><p:cTn id="{next(ids)}" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst>'
            f'<p:childTnLst><p:par><p:cTn id="{next(ids)}" fill="hold"><p:stCondLst><p:cond delay="0"/>'
            f'</p:stCondLst><p:childTnLst><p:par><p:cTn id="{next(ids)}" presetID="10" presetClass="entr" '
            f'presetSubtype="0" fill="hold" grpId="0" nodeType="clickEffect"><p:stCondLst><p:cond delay="0"/>'
            f'</p:stCondLst><p:childTnLst><p:set><p:cBhvr><p:cTn id="{next(ids)}" dur="1" fill="hold">'
            f'<p:stCondLst><p:cond delay="0"/></p:stCondLst></p:cTn><p:tgtEl><p:spTgt spid="{spid}"/></p:tgtEl>'
            f'<p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst></p:cBhvr><p:to>'
            f'<p:strVal val="visible"/></p:to></p:set><p:animEffect transition="in" filter="fade"><p:cBhvr>'
            f'<p:cTn id="{next(ids)}" dur="500"/><p:tgtEl><p:spTgt spid="{spid}"/></p:tgtEl></p:cBhvr>'
            f'</p:animEffect></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:childTnLst>'
            f'</p:cTn></p:par>')
    return (f'<p:timing {P}><p:tnLst><p:par><p:cTn id="1" dur="indefinite" restart="never" nodeType="tmRoot">'
            f'<p:childTnLst><p:seq concurrent="1" nextAc="seek"><p:cTn id="2" dur="indefinite" nodeType="mainSeq">'
            f'<p:childTnLst>{"".join(groups)}</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt="onPrev" '
            f'delay="0"><p:tgtEl><p:sldTgt/></p:tgtEl></p:cond></p:prevCondLst><p:nextCondLst><p:cond '
            f'evt="onNext" delay="0"><p:tgtEl><p:sldTgt/></p:tgtEl></p:cond></p:nextCondLst></p:seq>'
            f'</p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst><p:bldP spid="{spid}" grpId="0"/></p:bldLst>'
            f'</p:timing>')


def open_seconds(kavlo, data: bytes) -> float:
    start = time.perf_counter()
    prs = kavlo.Presentation.from_bytes(data)
    elapsed = time.perf_counter() - start
    del prs
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--slides", type=int, default=200)
    parser.add_argument("--effects", type=int, default=12)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    plain = decks.deck_bytes(args.slides, shapes=2)
    probe = kavlo.Presentation.from_bytes(plain)
    timed = plain
    added = 0
    for i in range(args.slides):
        spid = probe.slides[i].shapes[0].shape_id
        text = timing(spid, args.effects).encode()
        added += len(text)
        timed = decks.edit_part(timed, f"ppt/slides/slide{i + 1}.xml",
                                lambda s, t=text: decks.insert_before_close(s, b"</p:sld>", t))
    del probe
    samples = [[], []]
    for _ in range(args.rounds):
        for data, taken in zip((plain, timed), samples):
            taken.append(open_seconds(kavlo, data))
    bare, with_timing = (statistics.median(s) for s in samples)
    ratio = with_timing / bare
    verdict = "met" if ratio <= TARGET else "NOT MET"
    print(f"open {bare * 1e3:.1f} ms without timing, {with_timing * 1e3:.1f} ms with {added / 1e6:.1f} MB of timing "
          f"over {args.slides} slides: ratio {ratio:.3f} (<= {TARGET}) {verdict}")
    print(f"figure\tpy open of a deck whose every slide has a timing tree / the same deck without\t{ratio:.3f}\t<= {TARGET}")
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
