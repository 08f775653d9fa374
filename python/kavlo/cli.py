"""The ``kavlo`` command: ``kavlo validate FILE...``.

For each file in turn it prints a header line, the file name followed by
": ok" or by the number of issues, and then one line per issue: the
``message`` of each :class:`kavlo.ValidationIssue`, in the order
``Presentation.validate`` returns them.  A file that cannot be opened gets
its error on standard error and the remaining files are still checked.

Exit status: 0 when every file is valid, 1 when some file has issues, 2
when some file could not be opened (2 wins over 1) or the command line is
wrong.  A report cut short because its reader closed the pipe also
ends with 2, and one interrupted with Ctrl-C with 130.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional, Sequence, TextIO

import kavlo

__all__ = ["main"]

PROG = "kavlo"

EXIT_VALID = 0
EXIT_ISSUES = 1
EXIT_UNREADABLE = 2
EXIT_INTERRUPTED = 130  # as shells report a command ended by SIGINT


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Check PowerPoint packages (.pptx, .potx, .pptm and their kin).",
    )
    parser.add_argument("--version", action="version", version=f"{PROG} {kavlo.__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    validate = commands.add_parser(
        "validate",
        help="report package and PresentationML invariant violations",
        description=(
            "Open each FILE and print its name with \"ok\", or with the number of "
            "issues and one line per issue. Exit status: 0 when every file is valid, "
            "1 when any has issues, 2 when any cannot be opened."
        ),
    )
    validate.add_argument("files", nargs="+", metavar="FILE", help="presentation package to check")
    return parser


def _shown(name: str) -> str:
    # File names reach us from the command line with undecodable bytes as
    # lone surrogates; show those bytes as escapes instead of failing to
    # print. Control characters are escaped too, so that a name with a line
    # break still takes one line.
    text = os.fsencode(name).decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)


def _header(name: str, count: int) -> str:
    if count == 0:
        return f"{name}: ok"
    return f"{name}: {count} issue{'' if count == 1 else 's'}"


def _error_text(error: BaseException, path: str = "") -> str:
    if isinstance(error, OSError) and error.strerror and not error.strerror.startswith("I/O error: "):
        # The path is already shown in front; keep the reason only.
        return error.strerror
    if isinstance(error, MemoryError):
        return str(error) or "out of memory"
    if isinstance(error, OSError) and error.strerror:
        # A file error of kavlo's own reading, shown in its package form.
        text = f"{error.strerror} (os error {error.errno})"
    else:
        text = str(error) or type(error).__name__
    # A file error names its path, which the line already shows in front.
    named = f"I/O error: {path}: "
    if path and text.startswith(named):
        text = "I/O error: " + text[len(named):]
    return text


def _validate_one(path: str, out: TextIO, err: TextIO) -> int:
    name = _shown(path)
    try:
        issues = kavlo.Presentation(path).validate()
    except (OSError, kavlo.KavloError, ValueError, MemoryError) as error:
        out.flush()  # keep stdout and stderr in file order on a shared terminal
        print(f"{PROG} validate: {name}: {_error_text(error, path)}", file=err, flush=True)
        return EXIT_UNREADABLE
    print(_header(name, len(issues)), file=out)
    for issue in issues:
        print(issue.message, file=out)
    return EXIT_ISSUES if issues else EXIT_VALID


def _validate(files: Sequence[str], out: TextIO, err: TextIO) -> int:
    status = EXIT_VALID
    for path in files:
        status = max(status, _validate_one(path, out, err))
    return status


def _tolerant(stream: TextIO) -> None:
    # Issue messages keep printable non-ASCII characters as they are; on a
    # terminal that cannot show them, print escapes rather than fail.
    reconfigure = getattr(stream, "reconfigure", None)
    if reconfigure is not None:
        try:
            reconfigure(errors="backslashreplace")
        except (ValueError, OSError):
            pass


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command with `argv` (default: ``sys.argv[1:]``); returns the exit status."""
    args = _parser().parse_args(argv)
    out, err = sys.stdout, sys.stderr
    _tolerant(out)
    _tolerant(err)
    try:
        # "validate" is the only command.
        status = _validate(args.files, out, err)
        out.flush()
    except BrokenPipeError:
        # The reader went away (`kavlo validate ... | head`): stop quietly,
        # and keep the interpreter from reporting the failed flush at exit.
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            os.close(devnull)
        except (OSError, ValueError, AttributeError):
            pass
        return EXIT_UNREADABLE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    return status
