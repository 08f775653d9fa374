#!/usr/bin/env python3
"""Fails when a DrawingML, PresentationML or chart workbook source pulls events
from an XML reader by hand.

Every walk over XML in src/dml, src/pml, src/timing and src/xlsx goes through the element cursor
(xml/element_cursor.h), which keeps the namespace scopes, skips what a caller
left of a child and wraps reader errors as part errors. A call of next() on an
xml::Reader there is a hand-written pull loop (or the first step of one) that
the cursor should take. Readers are known by their declarations in the same
file: variables, parameters and members of type Reader (xml::Reader, with or
without & or *), std::optional<xml::Reader>, and names set from a reader's
fork() or from make_reader(). Comments are not looked at.

A site that must keep its own loop is listed in ALLOWED with the reason.

Usage: check_xml_walks.py [ROOT]; prints every offending call and exits 1.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import source_check  # noqa: E402

# The folders whose walks go through the cursor, relative to the root.
SCANNED = ["src/dml", "src/chart", "src/pml", "src/timing", "src/xlsx"]
SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# File (relative to the root) -> why it keeps a pull loop of its own.
ALLOWED: dict[str, str] = {
    "src/dml/text/paragraph_pass.cpp":
        "the paragraph pass reads most paragraphs of an opening deck; entering each element through the "
        "cursor costs about 1.4% of the instructions of opening the corpus, for names and scopes it "
        "resolves itself",
    "src/dml/text/read_support.h":
        "pull_event, the one pull the hot text loops share: every text body of an opening deck walks its "
        "children with it, and the root of every text item is found with it (first_element); the cursor "
        "would cost them about 0.9% of the instructions of opening the corpus",
}

# `Reader name`, `xml::Reader& name`, `const Reader* name`, members and
# parameters alike; `std::optional<xml::Reader> name`.
DECLARED = re.compile(r"\b(?:xml::)?Reader\s*>?\s*[&*]?\s*([A-Za-z_]\w*)\s*[;,)=({]")
# `auto name = x.fork()`, `auto name = make_reader(...)`.
SET_FROM = re.compile(r"\bauto\s*[&*]?\s*([A-Za-z_]\w*)\s*=\s*(?:[\w.>-]+\s*(?:\.|->)\s*fork\s*\(|make_reader\s*\()")
# A call of next() on a name.
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*(?:\.|->)\s*next\s*\(\s*\)")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


def without_comments(text: str) -> str:
    """The text with every comment blanked, line breaks kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def offences(root: pathlib.Path):
    for folder in SCANNED:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            if name in ALLOWED:
                continue
            text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
            readers = {m.group(1) for m in DECLARED.finditer(text)} | {m.group(1) for m in SET_FROM.finditer(text)}
            for match in CALL.finditer(text):
                if match.group(1) not in readers:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                yield (f"{name}:{line}: {match.group(0)} pulls events from an XML reader by hand; "
                       "walk with the element cursor (xml/element_cursor.h)")


def main() -> int:
    return source_check.run(
        offences,
        lambda n: f"{n} hand-written pull(s) over an XML reader in " + " and ".join(SCANNED) +
        "; a site that must keep one is listed in ALLOWED of tools/checks/check_xml_walks.py with its reason")


if __name__ == "__main__":
    sys.exit(main())
