#!/usr/bin/env python3
"""Python's zipfile on the archives opc_bench times, as its baseline.

    zipfile_baseline.py WORK_DIR [--repetitions N] [--results FILE]

WORK_DIR is what `opc_bench --prepare` made: decks.txt (one deck path a line)
and generated.pptx. For the decks as one aggregate ("corpus") and for the
generated package ("generated"):
  read   zipfile.ZipFile(io.BytesIO(b)), then read() of every name
  write  a new ZipFile on a BytesIO, ZIP_DEFLATED at compresslevel 6, given
         every non-directory entry as read (name and bytes)
Each figure is the median over N repetitions of one pass over every archive,
in seconds (perf_counter); a repetition repeats the pass until it has run
for at least 0.2 s and counts the time per pass.
"""
import argparse
import io
import os
import statistics
import sys
import time
import zipfile

MIN_REPETITION_SECONDS = 0.2


def read_all(archives):
    for data in archives:
        with zipfile.ZipFile(io.BytesIO(data)) as zf:
            for name in zf.namelist():
                zf.read(name)


def write_all(entry_lists):
    for entries in entry_lists:
        with zipfile.ZipFile(io.BytesIO(), "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
            for name, data in entries:
                zf.writestr(name, data)


def median_seconds(fn, arg, repetitions):
    start = time.perf_counter()
    fn(arg)  # warm-up, and the measure of how many passes fill a repetition
    once = time.perf_counter() - start
    passes = max(1, int(MIN_REPETITION_SECONDS / once) if once > 0 else 1)
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(passes):
            fn(arg)
        times.append((time.perf_counter() - start) / passes)
    return statistics.median(times)


def entries_of(data):
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        return [(i.filename, zf.read(i)) for i in zf.infolist() if not i.is_dir()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("work_dir")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--results", help="write 'name seconds' lines here")
    args = parser.parse_args()

    with open(os.path.join(args.work_dir, "decks.txt"), encoding="utf-8") as f:
        decks = [line.rstrip("\n") for line in f if line.strip()]
    inputs = {}
    for label, paths in (("corpus", decks), ("generated", [os.path.join(args.work_dir, "generated.pptx")])):
        archives = []
        for p in paths:
            with open(p, "rb") as f:
                archives.append(f.read())
        inputs[label] = archives

    results = {}
    for label, archives in inputs.items():
        entry_lists = [entries_of(a) for a in archives]
        count = sum(len(e) for e in entry_lists)
        payload = sum(len(d) for e in entry_lists for _, d in e)
        print(f"{label:9} {len(archives):4} archives, {sum(map(len, archives)) / 1e6:7.1f} MB compressed, "
              f"{count:6} entries, {payload / 1e6:7.1f} MB uncompressed")
        results[f"read/{label}"] = median_seconds(read_all, archives, args.repetitions)
        results[f"write/{label}"] = median_seconds(write_all, entry_lists, args.repetitions)

    print(f"\nzipfile medians (ms per pass over every archive), Python {sys.version.split()[0]}:")
    for name, seconds in results.items():
        print(f"  {name:26} {seconds * 1e3:10.3f} ms")
    if args.results:
        with open(args.results, "w", encoding="utf-8") as f:
            for name, seconds in results.items():
                f.write(f"{name} {seconds:.9g}\n")


if __name__ == "__main__":
    main()
