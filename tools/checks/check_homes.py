#!/usr/bin/env python3
"""Fails when a small utility gets a second home in src/.

Each of these has one home, and copies elsewhere soon behave differently:

- XML escaping: the XML writer (xml/writer.h: append_escaped and the
  attribute and text forms). A string literal "&amp;" or "&lt;" elsewhere is
  a hand-written escaper.
- SHA-256: base/sha256. A digest computed with OpenSSL's EVP_Digest calls,
  or with SHA256() and its SHA256_* steps, elsewhere is a second one (naming
  EVP_sha256() for an RSA signature, as the signature layer does, is not).
- Reading a file the user names: opc::read_named_file (opc/package_io.h),
  which refuses FIFOs, devices and directories at once. fopen, an ifstream,
  open(2) or Python's own open called from src/py or src/engine is a reader
  of its own.
- Reading a decimal number: base/number_text. strtod and its kin, atof, and
  from_chars into a double or float elsewhere are parsers of their own.

Comments are not looked at. A site that must keep its own code is listed in
ALLOWED with the reason.

Usage: check_homes.py [ROOT]; prints every offence and exits 1.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import source_check  # noqa: E402

SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)

ESCAPE = re.compile(r'"&(?:amp|lt);"')
HASH = re.compile(r"\bEVP_Digest(?:Init(?:_ex)?|Update|Final(?:_ex)?)?\s*\(|\bSHA256(?:_Init|_Update|_Final)?\s*\(")
USER_FILE = re.compile(r"\bfopen\s*\(|\bifstream\b|(?<![\w.>])::open\s*\(|\bopen\s*\(\s*[\w.]+\.c_str\(\)|"
                       r"CallMethod\w*\s*\([^;]*\"open\"")
STRTOD = re.compile(r"\b(?:strto(?:d|f|ld)|atof)\s*\(")
# from_chars(first, last, target[, format]): the target is the third argument.
FROM_CHARS = re.compile(r"\bfrom_chars\s*\(\s*[^,;]+,\s*[^,;]+,\s*([A-Za-z_]\w*)\s*[,)]")

# (what, pattern, the folders scanned, the files that are its home, the fix)
RULES = [
    ("XML escaper", ESCAPE, ["src"], {"src/xml/writer.cpp"}, "escape through xml/writer.h"),
    ("SHA-256", HASH, ["src"], {"src/base/sha256.cpp", "src/base/sha256.h"}, "hash with base/sha256.h"),
    ("reader of a user's file", USER_FILE, ["src/py", "src/engine"], set(),
     "read through opc::read_named_file (opc/package_io.h)"),
    ("decimal parser", STRTOD, ["src"], {"src/base/number_text.cpp"}, "read numbers with base/number_text.h"),
]

# (file relative to the root, what) -> why it keeps code of its own.
ALLOWED: dict[tuple[str, str], str] = {
    ("src/sig/canonical.cpp", "XML escaper"):
        "canonical XML fixes its own escaping (hexadecimal character references, '>' kept in attributes), "
        "which the digests of a signature are taken over",
    ("src/export/escape.cpp", "XML escaper"):
        "the HTML escaper of the HTML export (HTML's &#39;), not XML's",
    ("src/export/runs.cpp", "XML escaper"):
        "the ampersand of a Markdown link target in angle brackets, which Markdown reads as HTML",
    # TODO: these go once the one SHA-256 helper (base/sha256.h) is in the tree.
    ("src/sig/crypto.cpp", "SHA-256"): "the signature layer's digest, until base/sha256.h lands",
    ("src/smartart/program.cpp", "SHA-256"): "the pinned program digests, until base/sha256.h lands",
    ("src/pdf/document.cpp", "SHA-256"): "the PDF file identifier and font tags, until base/sha256.h lands",
}


def without_comments(text: str) -> str:
    """The text with every comment blanked, line breaks kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def sources(root: pathlib.Path, folder: str):
    base = root / folder
    if not base.is_dir():
        return
    for path in sorted(base.rglob("*")):
        if path.suffix in SUFFIXES and path.is_file():
            yield path.relative_to(root).as_posix(), path


def floating_targets(text: str):
    """The from_chars calls of `text` whose target's nearest declaration
    before the call declares a double or float."""
    for match in FROM_CHARS.finditer(text):
        name = match.group(1)
        declared = list(re.finditer(rf"\b([A-Za-z_][\w:]*)\s+{re.escape(name)}\s*[=;{{(\[]", text[:match.start()]))
        if declared and declared[-1].group(1) in ("double", "float"):
            yield match


def offences(root: pathlib.Path):
    texts: dict[str, str] = {}

    def text_of(name: str, path: pathlib.Path) -> str:
        if name not in texts:
            texts[name] = without_comments(path.read_text(encoding="utf-8", errors="replace"))
        return texts[name]

    def line_of(text: str, at: int) -> int:
        return text.count("\n", 0, at) + 1

    for what, pattern, folders, homes, fix in RULES:
        for folder in folders:
            for name, path in sources(root, folder):
                if name in homes or (name, what) in ALLOWED:
                    continue
                text = text_of(name, path)
                matches = list(pattern.finditer(text))
                if what == "decimal parser":
                    matches += list(floating_targets(text))
                for match in sorted(matches, key=lambda m: m.start()):
                    found = " ".join(match.group(0).split())
                    yield f"{name}:{line_of(text, match.start())}: {found}: a second {what}; {fix}"


def main() -> int:
    return source_check.run(
        offences,
        lambda n: f"{n} second home(s) of a shared utility in src; a site that must keep its own code is listed "
        "in ALLOWED of tools/checks/check_homes.py with its reason")


if __name__ == "__main__":
    sys.exit(main())
