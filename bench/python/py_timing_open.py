#!/usr/bin/env python3
"""Cost of opening decks whose every slide carries an animation timing tree.

The decks: every deck of --decks (the corpus) that opens and whose every
slide has a p:timing; without a corpus, one deck of --slides slides from
the default template, each with a p:timing of --effects click effects (a
root par, the main sequence, one click group per effect with an entrance
set and an animEffect, and a build list). Each deck is compared with the
same deck with every p:timing stripped: every round opens each from bytes
once (taking turns, so both meet the same load), the rounds' medians are
summed over the decks. Timing is read when asked for, so opening pays only
for inflating and passing over the element's text: the ratio's bar is 1.1.

    bench/python/py_timing_open.py [--build build] [--decks DIR] [--rounds 9] [--slides 20] [--effects 4]
"""
import argparse
import io
import os
import pathlib
import re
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


TIMING = re.compile(rb"<p:timing\b.*?</p:timing>|<p:timing\b[^>]*/>", re.S)
SLIDE = re.compile(r"^ppt/slides/slide\d+\.xml$")


def stripped(data: bytes):
    """`data` without its slides' p:timing, or None unless every slide (at least one) has one."""
    import zipfile
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    slides = [n for n in entries if SLIDE.match(n)]
    if not slides or not all(TIMING.search(entries[n]) for n in slides):
        return None
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, payload in entries.items():
            z.writestr(name, TIMING.sub(b"", payload) if name in slides else payload)
    return out.getvalue()


def rezipped(data: bytes) -> bytes:
    """The same entries compressed as `stripped` compresses them."""
    import zipfile
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, payload in entries.items():
            z.writestr(name, payload)
    return out.getvalue()


def corpus_pairs(kavlo, folder: pathlib.Path):
    pairs = []
    for path in sorted(folder.iterdir()):
        if path.suffix.lower() != ".pptx":
            continue
        data = path.read_bytes()
        try:
            kavlo.Presentation.from_bytes(data)
        except Exception:
            continue
        bare = stripped(data)
        if bare is not None:
            pairs.append((rezipped(data), bare))
    return pairs


def synthetic_pair(kavlo, decks, slides: int, effects: int):
    plain = decks.deck_bytes(slides, shapes=2)
    probe = kavlo.Presentation.from_bytes(plain)
    timed = plain
    for i in range(slides):
        text = timing(probe.slides[i].shapes[0].shape_id, effects).encode()
        timed = decks.edit_part(timed, f"ppt/slides/slide{i + 1}.xml",
                                lambda s, t=text: decks.insert_before_close(s, b"</p:sld>", t))
    return timed, plain


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KAVLO_BUILD_DIR", "build"))
    parser.add_argument("--decks", default=None)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--slides", type=int, default=20)
    parser.add_argument("--effects", type=int, default=4)
    args = parser.parse_args()
    kavlo = import_kavlo(args.build)
    import decks

    pairs = corpus_pairs(kavlo, pathlib.Path(args.decks)) if args.decks and os.path.isdir(args.decks) else []
    what = f"{len(pairs)} corpus decks"
    if not pairs:
        pairs = [synthetic_pair(kavlo, decks, args.slides, args.effects)]
        what = f"a {args.slides}-slide deck of {args.effects} effects a slide"
    with_timing = without = 0.0
    for timed, bare in pairs:
        samples = [[], []]
        for _ in range(args.rounds):
            for data, taken in zip((bare, timed), samples):
                taken.append(open_seconds(kavlo, data))
        without += statistics.median(samples[0])
        with_timing += statistics.median(samples[1])
    ratio = with_timing / without
    verdict = "met" if ratio <= TARGET else "NOT MET"
    print(f"open {without * 1e3:.1f} ms without timing, {with_timing * 1e3:.1f} ms with it, over {what}: "
          f"ratio {ratio:.3f} (<= {TARGET}) {verdict}")
    print(f"figure\tpy open of decks whose every slide has a timing tree / the same decks without\t{ratio:.3f}\t<= {TARGET}")
    return 0 if ratio <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
