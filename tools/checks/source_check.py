"""What the source checks share: where the tree is and how a check reports.

Each check is run as `check_NAME.py [ROOT]`; ROOT defaults to the project's
root, the folder above tools/. It prints every offence on a line of its own,
then one summary line, and exits 1; a tree with none prints nothing and exits
0.
"""
import pathlib
import sys
from typing import Callable, Iterable


def run(offences: Callable[[pathlib.Path], Iterable[str]], summary: Callable[[int], str]) -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    found = list(offences(root.resolve()))
    for line in found:
        print(line)
    if found:
        print(summary(len(found)))
        return 1
    return 0
