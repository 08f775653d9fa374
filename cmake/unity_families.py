#!/usr/bin/env python3
"""Finds the unity families of a target (cmake/unity_groups.cmake).

usage: python3 cmake/unity_families.py BUILD_DIR TARGET [--jobs N]

BUILD_DIR is a configured tree (its compile_commands.json). The target's
sources that compile with the target's common flags are compiled together as
one unit with -fsyntax-only; the sources the diagnostics name are kept apart,
the rest stay together, and each group is compiled again until every group
compiles. The families are printed in the form the FAMILIES arguments take
(the first family, the one every new file joins, is not listed), each source
named by the shortest end of its path that no other source of the target
shares. Slow on a large target (several compiles of all its sources), but it
only has to run when a new file does not fit its batch.
"""
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import textwrap


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


build, target = os.path.abspath(sys.argv[1]), sys.argv[2]
jobs = int(option('--jobs', '2'))
entries = [e for e in json.load(open(os.path.join(build, 'compile_commands.json')))
           if f'CMakeFiles/{target}.dir/' in e.get('output', '')]


def flags(entry):
    """The compile command without the launcher, the input and the output."""
    args, out, skip = shlex.split(entry['command']), [], False
    for a in args:
        if skip:
            skip = False
        elif a in ('-o', '-c', '-MF', '-MT', '-MQ'):
            skip = True
        elif not (a.startswith('-MD') or a == entry['file']):
            out.append(a)
    while out and not re.search(r'(g\+\+|c\+\+|clang\+\+)(-[\d.]+)?$', out[0]):
        out.pop(0)
    return out


unity = [e for e in entries if '/Unity/' in e['file']]
alone = [e for e in entries if '/Unity/' not in e['file'] and not e['file'].endswith('.hxx.cxx')]
common = flags(unity[0] if unity else alone[0])
sources = []
for e in unity:
    sources += re.findall(r'#include "(.*)"', open(e['file']).read())
for e in alone:
    # Sources with flags of their own (definitions, no precompiled header)
    # and generated ones stay out of the batches anyway.
    if flags(e) == common and not e['file'].startswith(build + '/'):
        sources.append(e['file'])
# A batch holds its files in the target's source order, which for a globbed
# folder is the order of the paths; the order matters (a declaration that an
# earlier file brings in can change what a later file's call resolves to).
sources.sort()
compile_args = [a for a in common if a != '-Winvalid-pch'] + ['-fsyntax-only', '-fmax-errors=0']
directory = (unity or alone)[0]['directory']

# A generated wrapper that includes a source stands for it in diagnostics.
alias = {}
for s in sources:
    for included in re.findall(r'#include "(/.*\.cpp)"', open(s).read()):
        alias[included] = s
known = set(sources)
scratch = tempfile.mkdtemp(prefix='unity_families_')


def compile_group(group):
    fd, path = tempfile.mkstemp(suffix='.cxx', dir=scratch)
    with os.fdopen(fd, 'w') as f:
        f.writelines(f'#include "{s}"\n' for s in group)
    result = subprocess.run(compile_args + [path], cwd=directory, capture_output=True, text=True)
    os.unlink(path)
    return result.returncode, result.stderr


def blamed(stderr):
    """Pairs of sources named by one diagnostic, and sources named alone."""
    pairs, lonely, named = set(), set(), None
    blocks = []
    for line in stderr.splitlines():
        if re.match(r'^\S+:\d+:\d+: (error|warning)', line) or named is None:
            named = set()
            blocks.append(named)
        for m in re.finditer(r'(/[^\s:]+):\d+:\d+', line):
            source = alias.get(m.group(1), m.group(1))
            if source in known:
                named.add(source)
    for named in blocks:
        names = sorted(named)
        pairs |= {(a, b) for i, a in enumerate(names) for b in names[i + 1:]}
        if len(names) == 1:
            lonely.add(names[0])
    return pairs, lonely


apart = set()
families = [list(sources)]
passed = set()
seen_lonely = set()
for round_ in range(1, 16):
    todo = [f for f in families if len(f) > 1 and tuple(f) not in passed]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(compile_group, todo))
    lonely = set()
    for family, (code, stderr) in zip(todo, results):
        if code == 0:
            passed.add(tuple(family))
            continue
        pairs, alone_here = blamed(stderr)
        if not pairs and not alone_here:
            sys.exit(f'a unit of {len(family)} sources fails for a reason no source is named in:\n{stderr[:4000]}')
        apart |= pairs
        # A source blamed alone clashes with something before it in its
        # unit: it moves away from the sources before it that were not
        # blamed too (from all of them when it is blamed a second time).
        for i, s in enumerate(family):
            if s in alone_here:
                for t in family[:i]:
                    if s in seen_lonely or t not in alone_here:
                        apart.add(tuple(sorted((s, t))))
        lonely |= alone_here
        print(f'round {round_}: a unit of {len(family)} sources fails', file=sys.stderr)
    if all(code == 0 for code, _ in results):
        break
    seen_lonely |= lonely
    neighbours = collections.defaultdict(set)
    for a, b in apart:
        neighbours[a].add(b)
        neighbours[b].add(a)
    families = []
    for s in sources:
        for family in families:
            if not neighbours[s] & set(family):
                family.append(s)
                break
        else:
            families.append([s])
else:
    sys.exit('the families did not settle')

folder = os.path.commonpath([os.path.dirname(s) for s in sources])
relative = [os.path.relpath(s, folder) for s in sources]


def shortest(name):
    parts = name.split('/')
    for k in range(1, len(parts) + 1):
        end = '/'.join(parts[-k:])
        if sum(1 for other in relative if other == end or other.endswith('/' + end)) == 1:
            return end
    return name


print(f'# {target}: {len(sources)} sources, families of {[len(f) for f in families]}')
for family in families[1:]:
    names = ' '.join(shortest(os.path.relpath(s, folder)) for s in family)
    print('"' + '\n '.join(textwrap.wrap(names, 100)) + '"')
