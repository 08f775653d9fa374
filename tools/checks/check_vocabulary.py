#!/usr/bin/env python3
"""Fails when a URI or a numeric limit is written outside its one home.

URIs: every namespace URI, relationship type and content type of the library
is written once, as a string literal in its layer's vocabulary header
(src/<layer>/names.h); code compares against and writes the constants. A
string literal under src/ counts as a URI when it holds "http://",
"https://" or "urn:", or a content type: "<top>/<subtype>" with <top> one of
application, audio, font, image, model, text or video. Comments do not count.
A URI written twice, in the headers or outside them, fails too.

Limits: every numeric bound the library puts on what it reads lives in
src/base/limits.h. A limit definition is a `constexpr` or `const` variable,
a `#define` or a member with a default, named like a bound (kMax..., k...Max..., k...Min...,
k...Limit..., k...Bound..., max_..., ..._limit, ...MAX...), whose initialiser writes a number.
Naming a constant of limits.h (`= base::kMaxX`, `using base::kMaxX;`) is
using it, not defining it. Constants so named that bound no input (buffer
capacities, thresholds between two ways of doing one job) are listed in
NOT_LIMITS with the reason.

Usage: check_vocabulary.py [--counts] [ROOT]; prints every offence and exits
1. With --counts it prints the figures instead: URI literals per distinct URI
and limit definitions outside limits.h.
"""
import pathlib
import re
import sys

SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
VOCABULARY_HEADERS = {f"src/{layer}/names.h" for layer in ("media", "xml", "opc", "sig", "xlsx", "dml", "chart", "pml", "smartart",
                                                           "pdf", "export", "odf")}
LIMITS_HEADER = "src/base/limits.h"

URI = re.compile(r"https?://|(?<!\w)urn:|(?<![\w/.-])(?:application|audio|font|image|model|text|video)/[A-Za-z0-9][\w.+-]*$")

# Constants named like a limit that bound no outside input, by file and name.
NOT_LIMITS = {
    ("src/dml/text/paragraph_pass.cpp", "kMax"): "attribute slots of one start tag in the pass; more go to the general reading",
    ("src/opc/relationships.cpp", "kPairwiseLimit"): "list length up to which pairs are compared rather than hashed",
    ("src/opc/zip_data.cpp", "kMaxInputStep"): "input handed to zlib per call, which counts input in 32 bits",
    ("src/opc/atomic_file.cpp", "kMaxWritePiece"): "bytes handed to one write call",
    ("src/opc/zip_format.h", "kMaxComment"): "width of the ZIP end record's comment length field, where the search for it starts",
    ("src/owners/tokens.h", "kMaxId"): "largest value of the token id bits",
    ("src/owners/tokens.h", "kMaxBatch"): "tokens minted per batch",
    ("src/engine/document/field_ids.cpp", "kLimit"): "count of the field ids the fixed hexadecimal suffix can spell",
    ("src/raster/paint.cpp", "kMinVertices"): "path length from which a stroke is sampled coarsely, not a size bound",
    ("src/raster/painter.h", "kMinTransformConditioning"): "numeric tolerance of a matrix's conditioning, not a size bound",
    ("src/pdf/content.h", "kMaxInlineSpans"): "spans up to which a shading's function is written inline rather than sampled",
    ("src/engine/document/part_reads.h", "kMaxEntries"): "reads a document keeps for later calls; more are read again",
    ("src/engine/document/part_reads.h", "kMaxWeight"): "what a document's kept reads may hold; past it they are read again",
}

INCLUDE_LINE = re.compile(r"[ \t]*#[ \t]*include\b")
LIMIT_NAME = r"(?:k\w*(?:Max|Min|Limit|Bound)\w*|k?[Mm]ax_\w+|[a-z]\w*_limit|[A-Z][A-Z0-9_]*MAX[A-Z0-9_]*)"
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F']+|\d[\d']*)")
# A declaration with an initialiser: a type (ending in a name, ">", "*" or
# "&") then the name, then "= init" or "{init}".
DEFINITION = re.compile(r"[\w>*&][ \t]+(?P<name>" + LIMIT_NAME + r")\s*(?:=(?!=)(?P<init>[^;,)]*)|\{(?P<brace>[^}]*)\})")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(?P<name>" + LIMIT_NAME + r")[ \t]+(?P<init>[^\n]*)$", re.MULTILINE)


def strip_comments(text: str):
    """The text with comments blanked (line breaks kept) and the string
    literals found in it, as (offset, contents as written)."""
    out = []
    literals = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            close = text.find(")" + delimiter + '"', open_paren)
            end = n if close < 0 else close + len(delimiter) + 2
            literals.append((i, text[open_paren + 1:close]))
            out.append(text[i:end])
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                literals.append((i, text[i + 1:j]))
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out), literals


def source_files(root: pathlib.Path):
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix in SUFFIXES and path.is_file():
            yield path, path.relative_to(root).as_posix()


def uri_offences(root: pathlib.Path, seen=None):
    seen = {} if seen is None else seen
    for path, rel in source_files(root):
        text = path.read_text(encoding="utf-8", errors="replace")
        _, literals = strip_comments(text)
        for offset, body in literals:
            # The header name of an include is no URI ("text/fonts/sfnt.h" names
            # a header of the text layer, not a content type).
            line_start = text.rfind("\n", 0, offset) + 1
            if INCLUDE_LINE.match(text, line_start):
                continue
            # A literal splicing a URI into markup holds it between quotes.
            for piece in re.split(r'\\"|\s', body):
                if not URI.search(piece):
                    continue
                line = text.count("\n", 0, offset) + 1
                seen.setdefault(piece, []).append(f"{rel}:{line}")
                if rel not in VOCABULARY_HEADERS:
                    yield f"{rel}:{line}: the URI \"{piece}\" is written outside the vocabulary headers; use its constant"
    for uri, places in sorted(seen.items()):
        if len(places) > 1:
            yield f"{places[1]}: the URI \"{uri}\" is written {len(places)} times ({', '.join(places)})"


def limit_offences(root: pathlib.Path):
    for path, rel in source_files(root):
        if rel == LIMITS_HEADER:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        code, _ = strip_comments(text)
        # String literal contents do not define anything.
        code = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', code)
        found = []
        for match in DEFINITION.finditer(code):
            init = match.group("init") if match.group("init") is not None else match.group("brace")
            found.append((match.start("name"), match.group("name"), init))
        for match in DEFINE.finditer(code):
            found.append((match.start("name"), match.group("name"), match.group("init")))
        for offset, name, init in sorted(found):
            if not NUMBER.search(init) or (rel, name) in NOT_LIMITS:
                continue
            line = code.count("\n", 0, offset) + 1
            yield (f"{rel}:{line}: the limit {name} is defined here; define it in {LIMITS_HEADER} "
                   "and use it from there (or list it in NOT_LIMITS with why it bounds no input)")


def counts(root: pathlib.Path) -> int:
    seen = {}
    outside = sum(1 for line in uri_offences(root, seen) if "outside the vocabulary headers" in line)
    twice = {uri: len(places) for uri, places in seen.items() if len(places) > 1}
    print(f"distinct URIs: {len(seen)}, literals: {sum(len(p) for p in seen.values())}, "
          f"outside the vocabulary headers: {outside}")
    print(f"URIs written more than once: {len(twice)}")
    for uri, n in sorted(twice.items(), key=lambda item: -item[1]):
        print(f"  {n}  {uri}")
    print(f"limit definitions outside {LIMITS_HEADER}: {len(list(limit_offences(root)))}")
    return 0


def main() -> int:
    args = sys.argv[1:]
    show_counts = "--counts" in args
    args = [a for a in args if a != "--counts"]
    root = pathlib.Path(args[0] if args else pathlib.Path(__file__).resolve().parents[2]).resolve()
    if show_counts:
        return counts(root)
    found = list(uri_offences(root)) + list(limit_offences(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} URI or limit definition(s) out of place")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
