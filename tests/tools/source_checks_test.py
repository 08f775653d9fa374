"""The source checks of tools/ on small trees written to a temporary folder:
each offence is reported with its file and line and fails the run, and what
is allowed passes."""
import importlib.util
import pathlib
import subprocess
import sys

import pytest

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools" / "checks"


def run(script, root, *args):
    done = subprocess.run([sys.executable, str(TOOLS / script), *args, str(root)], capture_output=True, text=True)
    return done.returncode, done.stdout


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


# Support headers every layer tree below may reach by a bare name.
SUPPORT = {
    "tests/cpp/support/generated_deck.h": "#pragma once\n",
    "tests/cpp/engine/deck_fixture.h": "#pragma once\n",
    "src/pml/shape.h": "#pragma once\n",
    "src/engine/edit.h": "#pragma once\n",
}

INCLUDE_CASES = [
    # (file, its text, the offence reported, or None when allowed)
    ("src/pml/a.cpp", '#include "engine/edit.h"\n', "pml includes engine/edit.h, from the layer engine above it"),
    ("src/engine/a.cpp", '#include "../pml/shape.h"\n', "by a relative path"),
    ("src/engine/a.cpp", '#include "./edit.h"\n', "by a relative path"),
    ("src/engine/a.cpp", "#include <pml/shape.h>\n", "in angle brackets"),
    ("src/engine/a.cpp", '#include "generated_deck.h"\n', "never includes test, fuzz, bench or tool headers"),
    ("src/engine/a.cpp", '#include "deck_fixture.h"\n', "never includes test, fuzz, bench or tool headers"),
    ("tests/cpp/pml/a_test.cpp", '#include "deck_fixture.h"\n', "from the engine tests above them"),
    ("tests/cpp/pml/a_test.cpp", '#include "engine/edit.h"\n', "from the layer engine above it"),
    ("tests/cpp/support/b.h", '#include "../engine/deck_fixture.h"\n', "by a relative path"),
    ("fuzz/a.cpp", '  #  include "../src/py/module.h"\n', "by a relative path"),
    ("bench/a.cpp", "#include <engine/edit.h>\n", "in angle brackets"),
    ("tools/a.cpp", '#include "../tests/cpp/support/generated_deck.h"\n', "by a relative path"),
    ("src/engine/a.cpp", '#include "pml/shape.h"\n#include "edit.h"\n#include <vector>\n#include <sys/stat.h>\n', None),
    ("tests/cpp/py/a_test.cpp", '#include "deck_fixture.h"\n#include "generated_deck.h"\n#include <gtest/gtest.h>\n',
     None),
    ("tests/cpp/support/b.h", '#include "py/module.h"\n', None),
    ("fuzz/a.cpp", '#include "owners/tokens.h"\n#include "generated_deck.h"\n', None),
    ("bench/a.cpp", '#include "py/module.h"\n#include "generated_deck.h"\n', None),
    ("tools/a.cpp", '#include "engine/edit.h"\n', None),
    # Engine rooms: the core includes no room; a room includes the core, its
    # own headers and an interface named for it, never another room's header.
    ("src/engine/fills/a.cpp", '#include "engine/slides/add_slide.h"\n',
     "engine/fills includes engine/slides/add_slide.h of the job room slides"),
    ("src/engine/fills/a.h", '#include "engine/shapes/add.h"\n',
     "engine/fills includes engine/shapes/add.h of the job room shapes"),
    ("src/engine/document/a.cpp", '#include "engine/fills/fills.h"\n',
     "the engine core includes engine/fills/fills.h of the job room fills"),
    ("src/engine/document/a.cpp", '#include "engine/output/render_pipeline.h"\n', "the core includes no room"),
    ("src/engine/autofit/a.cpp",
     '#include "engine/output/render_pipeline.h"\n#include "engine/autofit/fit_frames.h"\n'
     '#include "engine/document/presentation.h"\n#include "pml/shape.h"\n', None),
    ("src/engine/tables/a.h", '#include "engine/shapes/add.h"\n#include "edit.h"\n', None),
    ("src/engine/document/a.cpp", '#include "engine/document/load.h"\n#include "engine/edit.h"\n', None),
    ("tests/cpp/engine/a_test.cpp", '#include "engine/slides/add_slide.h"\n#include "engine/fills/fills.h"\n', None),
]


@pytest.mark.parametrize("name,text,offence", INCLUDE_CASES)
def test_layer_check_reports_each_include_out_of_order(tmp_path, name, text, offence):
    write_tree(tmp_path, {**SUPPORT, name: "// a file\n" + text})
    code, out = run("check_layers.py", tmp_path)
    if offence is None:
        assert (code, out) == (0, "")
    else:
        assert code == 1
        assert f"{name}:2: " in out and offence in out, out


VOCABULARY_CASES = [
    ("src/engine/a.cpp", 'constexpr std::string_view kNs = "http://example.org/ns";\n', "outside the vocabulary headers"),
    ("src/engine/a.cpp", 'constexpr std::string_view kType = "urn:example:relationships/mark";\n',
     "outside the vocabulary headers"),
    ("src/engine/a.cpp", 'const char* t = "<p:x xmlns:p=\\"https://example.org/p\\" a=\\"1\\"/>";\n',
     "\"https://example.org/p\" is written outside"),
    ("src/engine/a.cpp", 'auto t = "application/vnd.example.slide+xml";\n', "outside the vocabulary headers"),
    ("src/media/a.cpp", 'return "image/png";\n', "\"image/png\" is written outside"),
    ("src/pml/a.h", "inline constexpr std::size_t kMaxThings = 10;\n", "the limit kMaxThings is defined here"),
    ("src/dml/a.cpp", "constexpr std::int64_t kWidthLimit = std::int64_t{1} << 20;\n",
     "the limit kWidthLimit is defined here"),
    ("src/xml/a.h", "struct Options { std::size_t max_depth = 64; };\n", "the limit max_depth is defined here"),
    ("src/opc/a.cpp", "static constexpr std::uint64_t kEntryMax{0xFFFF};\n", "the limit kEntryMax is defined here"),
    ("src/opc/a.cpp", "#define KAVLO_MAX_ITEMS 12\n", "the limit KAVLO_MAX_ITEMS is defined here"),
    # Allowed: URIs in comments, the constants used, limits named from base.
    ("src/engine/a.cpp", '// Compared with "http://example.org/ns".\n/* "urn:x:y" */\nauto u = kNs;\n', None),
    ("src/engine/a.cpp", 'auto t = "<a:x xmlns:a=\\"" KAVLO_DRAWINGML_NAMESPACE "\\"/>";\nauto p = "ppt/media/x";\n',
     None),
    ("src/pml/a.h", "using base::kMaxThings;\nconstexpr std::size_t kMaxOther = base::kMaxOther;\n", None),
    ("src/pml/a.h", "if (n > kMaxThings) return;\nx.max_depth = 3;\nconstexpr auto kMax = std::numeric_limits<int>::max();\n",
     None),
    ("src/opc/relationships.cpp", "constexpr std::size_t kPairwiseLimit = 16;\n", None),
    # Header names of the text layer are no content types; a literal after
    # the include on another line still counts.
    ("src/text/a.cpp", '#include "text/fonts/sfnt.h"\n  #  include "text/b.h"\n', None),
    ("src/text/a.cpp", 'auto t = "text/plain";\n#include "text/fonts/sfnt.h"\n', "\"text/plain\" is written outside"),
    ("src/base/limits.h", "inline constexpr std::size_t kMaxThings = 10;\n", None),
]


@pytest.mark.parametrize("name,text,offence", VOCABULARY_CASES)
def test_vocabulary_check_reports_uris_and_limits_out_of_place(tmp_path, name, text, offence):
    write_tree(tmp_path, {"src/pml/names.h": 'inline constexpr std::string_view kP = "http://example.org/p";\n',
                          name: "// a file\n" + text})
    code, out = run("check_vocabulary.py", tmp_path)
    if offence is None:
        assert (code, out) == (0, "")
    else:
        assert code == 1
        assert f"{name}:2: " in out and offence in out, out


def test_vocabulary_check_reports_a_uri_written_in_two_headers(tmp_path):
    uri = "http://example.org/shared"
    write_tree(tmp_path, {"src/dml/names.h": f'inline constexpr std::string_view kA = "{uri}";\n',
                          "src/pml/names.h": f'\ninline constexpr std::string_view kB = "{uri}";\n'})
    code, out = run("check_vocabulary.py", tmp_path)
    assert code == 1
    assert f'src/pml/names.h:2: the URI "{uri}" is written 2 times (src/dml/names.h:1, src/pml/names.h:2)' in out


def test_vocabulary_counts_give_literals_per_uri_and_limits(tmp_path):
    write_tree(tmp_path, {
        "src/dml/names.h": 'inline constexpr std::string_view kA = "http://example.org/a";\n',
        "src/engine/a.cpp": 'auto a = "http://example.org/a";\nauto b = "http://example.org/b";\n'
                            "constexpr int kMaxB = 3;\n",
    })
    code, out = run("check_vocabulary.py", tmp_path, "--counts")
    assert code == 0
    assert out.splitlines() == [
        "distinct URIs: 2, literals: 3, outside the vocabulary headers: 2",
        "URIs written more than once: 1",
        "  2  http://example.org/a",
        "limit definitions outside src/base/limits.h: 1",
    ]


WALK_CASES = [
    # (file, its text, the offence reported, or None when allowed)
    ("src/dml/a.cpp", "xml::Reader reader(text);\nauto e = reader.next();\n", "reader.next() pulls events"),
    ("src/pml/a.cpp", "bool f(xml::Reader& r) {\n  for (;;) if (!r.next()) return false;\n}\n", "r.next() pulls events"),
    ("src/pml/a.h", "class A { xml::Reader& reader_;\n  void f() { reader_.next(); }\n};\n",
     "reader_.next() pulls events"),
    ("src/dml/a.cpp", "void f(const Reader* in) {\n  in->next();\n}\n", "in->next() pulls events"),
    ("src/dml/a.cpp", "std::optional<xml::Reader> ahead;\nahead->next ( );\n", "ahead->next ( ) pulls events"),
    ("src/pml/a.cpp", "auto copy = reader.fork();\nwhile (copy.next()) {}\n", "copy.next() pulls events"),
    ("src/pml/a.cpp", "auto r = make_reader(text);\nr.next();\n", "r.next() pulls events"),
    # Allowed: attribute cursors, the element cursor, comments, readers
    # outside src/dml and src/pml.
    ("src/dml/a.cpp", "xml::Reader reader(text);\nauto cursor = tag.attributes();\nauto a = cursor.next();\n", None),
    ("src/pml/a.cpp", "xml::Reader reader(text);\nxml::ElementCursor walk(reader);\nauto e = walk.next_event();\n",
     None),
    ("src/pml/a.cpp", "xml::Reader reader(text);\n// reader.next() is what the cursor calls\n/* reader.next() */\n", None),
    ("src/xml/a.cpp", "xml::Reader reader(text);\nauto e = reader.next();\n", None),
    ("src/engine/a.cpp", "xml::Reader reader(text);\nauto e = reader.next();\n", None),
]


@pytest.mark.parametrize("name,text,offence", WALK_CASES)
def test_walk_check_reports_each_hand_written_pull(tmp_path, name, text, offence):
    write_tree(tmp_path, {name: "// a file\n" + text})
    code, out = run("check_xml_walks.py", tmp_path)
    if offence is None:
        assert (code, out) == (0, "")
    else:
        assert code == 1
        assert f"{name}:3: " in out and offence in out, out


def test_walk_check_passes_a_file_on_its_allow_list(tmp_path, monkeypatch):
    spec = importlib.util.spec_from_file_location("check_xml_walks", TOOLS / "check_xml_walks.py")
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    write_tree(tmp_path, {"src/dml/kept.cpp": "xml::Reader reader(text);\nreader.next();\n",
                          "src/dml/other.cpp": "xml::Reader reader(text);\nreader.next();\n"})
    monkeypatch.setattr(check, "ALLOWED", {"src/dml/kept.cpp": "a reason"})
    found = list(check.offences(tmp_path))
    assert len(found) == 1 and found[0].startswith("src/dml/other.cpp:2: "), found


HOME_CASES = [
    # (file, its text, the offence reported, or None when allowed)
    ("src/odf/a.cpp", 'for (char c : t) {\n  if (c == \'&\') out += "&amp;";\n}\n', '"&amp;": a second XML escaper'),
    ("src/timing/a.cpp", 'switch (c) {\n  case \'<\': out += "&lt;"; break;\n}\n', '"&lt;": a second XML escaper'),
    ("src/pdf/a.cpp", "int n;\nEVP_Digest(d, n, md, &size, EVP_sha256(), nullptr);\n", "EVP_Digest(: a second SHA-256"),
    ("src/export/a.cpp", "EVP_MD_CTX* c;\nEVP_DigestUpdate(c, d, n);\n", "EVP_DigestUpdate(: a second SHA-256"),
    ("src/smartart/a.cpp", "unsigned char md[32];\nSHA256(d, n, md);\n", "SHA256(: a second SHA-256"),
    ("src/py/a.cpp", "int n;\nstd::FILE* f = std::fopen(path.c_str(), \"rb\");\n", "fopen(: a second reader"),
    ("src/engine/a.cpp", "int n;\nstd::ifstream in(path);\n", "ifstream: a second reader"),
    ("src/py/a.cpp", "int fd;\nfd = ::open(path.c_str(), O_RDONLY);\n", "::open(: a second reader"),
    ("src/py/a.cpp", "PyRef io;\nPyObject_CallMethod(io.get(), \"open\", \"Os\", path, \"rb\");\n",
     'CallMethod(io.get(), "open": a second reader'),
    ("src/chart/a.cpp", "char* end;\ndouble v = std::strtod(text, &end);\n", "strtod(: a second decimal parser"),
    ("src/scene/a.cpp", "int n;\nfloat f = atof(text);\n", "atof(: a second decimal parser"),
    ("src/timing/a.cpp", "double value = 0;\nstd::from_chars(b, e, value);\n", "from_chars(b, e, value): a second decimal"),
    # Allowed: the homes themselves, integers read with from_chars (even
    # where a double of the same name stood before), the RSA signature's
    # digest choice, comments, files outside the folders a rule scans.
    ("src/xml/writer.cpp", 'switch (c) {\n  case \'&\': out += "&amp;"; break;\n}\n', None),
    ("src/base/number_text.cpp", "char* end;\ndouble v = std::strtod(text, &end);\n", None),
    ("src/base/sha256.cpp", "int n;\nEVP_Digest(d, n, md, &size, EVP_sha256(), nullptr);\n", None),
    ("src/pml/a.cpp", "double x = 0;\nstd::int64_t x = 0;\nstd::from_chars(b, e, x);\n", None),
    ("src/sig/a.cpp", "int n;\nEVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);\n", None),
    ("src/odf/a.cpp", "// out += \"&amp;\" by hand was here\n/* strtod( */\n", None),
    ("src/opc/a.cpp", "int fd;\nfd = ::open(path.c_str(), O_RDONLY);\n", None),
    ("src/py/a.cpp", "PyRef io;\nPyObject_CallMethod(file.get(), \"read\", nullptr);\n", None),
]


@pytest.mark.parametrize("name,text,offence", HOME_CASES)
def test_home_check_reports_each_second_home(tmp_path, name, text, offence):
    write_tree(tmp_path, {name: "// a file\n" + text})
    code, out = run("check_homes.py", tmp_path)
    if offence is None:
        assert (code, out) == (0, "")
    else:
        assert code == 1
        assert f"{name}:3: " in out and offence in out, out


def test_home_check_fails_on_a_second_escaper_planted_in_the_tree(tmp_path):
    """The real tree passes; the same tree with one more escaper does not."""
    root = pathlib.Path(__file__).resolve().parents[2]
    code, out = run("check_homes.py", root)
    assert (code, out) == (0, ""), out
    for folder in ("src", "tools"):
        for path in (root / folder).rglob("*"):
            if path.is_file() and path.suffix in {".h", ".cpp", ".py", ".inc"}:
                target = tmp_path / path.relative_to(root)
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(path.read_bytes())
    planted = tmp_path / "src/timing/planted.cpp"
    planted.write_text('#include <string>\nvoid f(std::string& out, char c) {\n'
                       '  if (c == \'&\') out += "&amp;";\n}\n')
    code, out = run("check_homes.py", tmp_path)
    assert code == 1
    assert out.splitlines()[0] == ("src/timing/planted.cpp:3: \"&amp;\": a second XML escaper; "
                                   "escape through xml/writer.h"), out
    assert len(out.splitlines()) == 2, out


def test_home_check_passes_a_site_on_its_allow_list(tmp_path, monkeypatch):
    spec = importlib.util.spec_from_file_location("check_homes", TOOLS / "check_homes.py")
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    write_tree(tmp_path, {"src/sig/kept.cpp": 'out += "&lt;";\n', "src/sig/other.cpp": 'out += "&lt;";\n'})
    monkeypatch.setattr(check, "ALLOWED", {("src/sig/kept.cpp", "XML escaper"): "a reason"})
    found = list(check.offences(tmp_path))
    assert len(found) == 1 and found[0].startswith("src/sig/other.cpp:1: "), found
