#!/usr/bin/env python3
"""Mutants of the corpus decks' themes, pictures and chart parts: which open
but cannot be drawn or fitted, and why.

Every deck of DECKS_DIR with a theme, a picture or a chart part gives
mutants of those parts (a value made invalid, an attribute taken away, a
colour nested deeply, bytes cut or garbled, an element name made invalid
UTF-8); the seed fixes them. Each batch of mutants runs in a child
interpreter held to an address-space limit (--limit-gb) and a time limit;
the child opens each mutant, then calls to_pdf, render_slides (24 dpi),
fit_report and refresh_autofit. Printed: how many mutants were made, how
many do not open, and, for those that open, each call's refusals grouped
by cause (the message with numbers and names masked).

    tools/corpus/render_mutants.py [DECKS_DIR] [--build build] [--count 3000] [--jobs 3] [--limit-gb 2]
"""
import argparse
import collections
import io
import json
import random
import re
import resource
import subprocess
import sys
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CALLS = ("to_pdf", "render_slides", "fit_report", "refresh_autofit")

CHILD = r"""
import json, sys
paths, extension = json.loads(sys.argv[1])
sys.path[:0] = paths
import kavlo
kavlo.__path__.append(extension)
for path in sys.argv[2:]:
    result = {"path": path}
    try:
        prs = kavlo.Presentation(path)
    except Exception as e:
        result["open"] = type(e).__name__ + ": " + str(e)[:300]
        print(json.dumps(result), flush=True)
        continue
    for call in ("to_pdf", "render_slides", "fit_report", "refresh_autofit"):
        try:
            if call == "render_slides":
                prs.render_slides(dpi=24)
            else:
                getattr(prs, call)()
        except Exception as e:
            result[call] = type(e).__name__ + ": " + str(e)[:300]
    print(json.dumps(result), flush=True)
"""


def read_parts(path: Path) -> dict[str, bytes]:
    with zipfile.ZipFile(path) as z:
        return {info.filename: z.read(info) for info in z.infolist()}


def write_parts(parts: dict[str, bytes]) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return out.getvalue()


ATTRIBUTE = re.compile(rb'\s([A-Za-z:]+)="([^"]*)"')
ELEMENT = re.compile(rb"<([A-Za-z]+:[A-Za-z]+)[\s/>]")


def mutate_xml(data: bytes, rng: random.Random, kind: str) -> tuple[bytes, str]:
    attributes = list(ATTRIBUTE.finditer(data))
    choice = rng.randrange(6)
    if attributes and choice == 0:
        m = rng.choice(attributes)
        return data[:m.start(2)] + rng.choice([b"-360", b"99999999999", b"x", b"", b"1e400", b"-1"]) + data[m.end(2):], \
            "attribute value"
    if attributes and choice == 1:
        m = rng.choice(attributes)
        return data[:m.start()] + data[m.end():], "attribute removed"
    if choice == 2 and b"<a:schemeClr " in data:
        at = [m.start() for m in re.finditer(rb"<a:schemeClr val=\"[^\"]*\"/>", data)]
        if at:
            start = rng.choice(at)
            end = data.index(b"/>", start) + 2
            depth = rng.choice([64, 600])
            return data[:start] + b'<a:schemeClr val="phClr">' * depth + b"</a:schemeClr>" * depth + data[end:], \
                "deep colour"
    if choice == 3:
        elements = list(ELEMENT.finditer(data))
        if elements:
            m = rng.choice(elements)
            name = m.group(1)
            return data[:m.start(1)] + name.split(b":")[0] + b":\xff\xfe" + data[m.end(1):], "invalid UTF-8 name"
    if choice == 4:
        # An element taken away: from a start tag to its end tag or its own end.
        elements = list(ELEMENT.finditer(data))
        if elements:
            m = rng.choice(elements)
            name = m.group(1)
            close = data.find(b"</" + name + b">", m.start())
            own = data.find(b"/>", m.start())
            nxt = data.find(b"<", m.start() + 1)
            if own != -1 and (nxt == -1 or own < nxt):
                return data[:m.start()] + data[own + 2:], "element removed"
            if close != -1:
                return data[:m.start()] + data[close + len(name) + 3:], "element removed"
    cut = rng.randrange(max(1, len(data)))
    return data[:cut], "cut"


def mutate_picture(data: bytes, rng: random.Random) -> tuple[bytes, str]:
    choice = rng.randrange(4)
    if choice == 0:
        return b"", "empty"
    if choice == 1:
        return data[: rng.randrange(max(1, len(data)))], "cut"
    if choice == 2:
        garbled = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            if garbled:
                garbled[rng.randrange(min(len(garbled), 64))] = rng.randrange(256)
        return bytes(garbled), "header garbled"
    return bytes(rng.randrange(256) for _ in range(64)), "garbage"


def targets(parts: dict[str, bytes]) -> list[tuple[str, str]]:
    out = []
    for name in parts:
        if re.fullmatch(r"ppt/theme/theme\d+\.xml", name):
            out.append(("theme", name))
        elif name.startswith("ppt/media/") and not name.endswith((".wav", ".mp3", ".mp4", ".wmv", ".avi", ".mov")):
            out.append(("picture", name))
        elif re.fullmatch(r"ppt/charts/chart\d+\.xml", name):
            out.append(("chart", name))
    return out


def make_mutants(decks_dir: Path, count: int, seed: int, folder: Path,
                 usable: set[str]) -> list[tuple[Path, str, str, str]]:
    rng = random.Random(seed)
    sources = []
    for path in sorted(decks_dir.glob("*.pptx")):
        if str(path) not in usable:
            continue
        try:
            parts = read_parts(path)
        except (zipfile.BadZipFile, OSError):
            continue
        found = targets(parts)
        if found:
            sources.append((path, parts, found))
    made = []
    for k in range(count):
        path, parts, found = sources[k % len(sources)]
        kind, name = rng.choice(found)
        mutated = dict(parts)
        if kind == "picture":
            mutated[name], how = mutate_picture(parts[name], rng)
        else:
            mutated[name], how = mutate_xml(parts[name], rng, kind)
        out = folder / f"m{k:05d}.pptx"
        out.write_bytes(write_parts(mutated))
        made.append((out, path.name, f"{kind} {how}", name))
    return made


BUILD = ROOT / "build"


def run_batch(paths: list[Path], limit_bytes: int, timeout: float) -> list[dict]:
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))

    python_paths = [[str(ROOT / "python")], str(BUILD / "python" / "kavlo")]
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(python_paths), *map(str, paths)],
                              capture_output=True, text=True, preexec_fn=limit, timeout=timeout * len(paths))
        lines = done.stdout.splitlines()
    except subprocess.TimeoutExpired as e:
        lines = (e.stdout or b"").decode(errors="replace").splitlines() if isinstance(e.stdout, bytes) else []
    results = [json.loads(line) for line in lines if line.startswith("{")]
    seen = {r["path"] for r in results}
    rest = [p for p in paths if str(p) not in seen]
    if rest and len(paths) > 1:
        # The batch stopped at one mutant: the others run on their own.
        for p in rest:
            results.extend(run_batch([p], limit_bytes, timeout))
    elif rest:
        results.append({"path": str(rest[0]), "child": "stopped (crash, memory or time limit)"})
    return results


def cause(message: str) -> str:
    text = re.sub(r"/[\w./\[\]-]+\.(xml|png|jpe?g|gif|emf|wmf|bin|tiff?)", "PART", message)
    text = re.sub(r"\d+", "N", text)
    return text[:150]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("decks", nargs="?", default=str(ROOT.parent.parent / "shared" / "corpus" / "decks"))
    parser.add_argument("--build", default="build")
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--limit-gb", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()
    global BUILD
    BUILD = Path(args.build) if Path(args.build).is_absolute() else ROOT / args.build
    decks_dir = Path(args.decks)
    if not decks_dir.is_dir():
        print(f"no decks at {decks_dir}")
        return 1
    limit_bytes = int(args.limit_gb * (1 << 30))
    # Only decks that open and draw as they are give mutants: what a mutant
    # refuses is then the mutation's doing.
    originals = sorted(decks_dir.glob("*.pptx"))
    with ThreadPoolExecutor(args.jobs) as pool:
        checked = [r for batch in pool.map(lambda b: run_batch(b, limit_bytes, args.timeout),
                                           [originals[i:i + 10] for i in range(0, len(originals), 10)]) for r in batch]
    usable = {r["path"] for r in checked if not any(k in r for k in ("open", "child", "to_pdf", "render_slides"))}
    # A call the deck refuses as it is (a text that does not fit, say) is
    # not counted against its mutants.
    refused_before = {Path(r["path"]).name: {c for c in CALLS if c in r} for r in checked}
    print(f"decks {len(originals)}: {len(usable)} open and draw as they are")
    with tempfile.TemporaryDirectory() as tmp:
        made = make_mutants(decks_dir, args.count, args.seed, Path(tmp), usable)
        info = {str(p): (deck, how, part) for p, deck, how, part in made}
        batches = [[p for p, *_ in made[i:i + 10]] for i in range(0, len(made), 10)]
        results = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for batch in pool.map(lambda b: run_batch(b, limit_bytes, args.timeout), batches):
                results.extend(batch)
    for r in results:
        for call in refused_before.get(info[r["path"]][0], ()):
            r.pop(call, None)
    not_open = [r for r in results if "open" in r]
    stopped = [r for r in results if "child" in r]
    opened = [r for r in results if "open" not in r and "child" not in r]
    print(f"mutants {len(results)}: {len(not_open)} do not open, {len(stopped)} stopped the child, "
          f"{len(opened)} open")
    refused_any = [r for r in opened if any(c in r for c in CALLS)]
    print(f"open but refused by at least one call: {len(refused_any)}")
    for call in CALLS:
        causes = collections.Counter(cause(r[call]) for r in opened if call in r)
        print(f"\n{call}: {sum(causes.values())} refusals")
        for text, n in causes.most_common(25):
            print(f"  {n:5}  {text}")
    for r in stopped:
        deck, how, part = info[r["path"]]
        print(f"stopped: {deck} {part} ({how})")
    examples = collections.defaultdict(list)
    for r in opened:
        if "to_pdf" in r:
            deck, how, part = info[r["path"]]
            examples[cause(r["to_pdf"])].append(f"{deck} {part} ({how})")
    print("\nto_pdf refusals, an example of each cause:")
    for text, where in sorted(examples.items(), key=lambda kv: -len(kv[1])):
        print(f"  {len(where):5}  {text}\n         e.g. {where[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
