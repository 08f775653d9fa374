// Shared argument conversions (colours, byte strings, font inputs) and the
// signature report dictionary.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "py/binding/convert.h"
#include "py/binding/font_input.h"
#include "py/presentation/signature_report.h"
#include "sig/report.h"
#include "python_fixture.h"

namespace kavlo::py {
namespace {

using testing::PyTest;

// Evaluates Python expressions in the test interpreter, hands the resulting objects to the C++
// conversions and compares either the converted value or the text of the Python error. The
// fixture's `outcome` folds both results into one string, so a table row needs only an expression
// and what it should give. The font tests also look at the read sizes their Python readers record.
// The last two tests go the other way: they fill a report struct in C++, bind the resulting
// dictionary as `d` and check it with Python asserts, since key order matters there.
class Conversions : public PyTest {
 protected:
  // The error description of a failed conversion, "" on success.
  template <class T>
  std::string outcome(Result<T> result, T* out = nullptr) {
    // `out` is written only on success, so after a failure the caller's variable keeps its earlier
    // value.
    if (result) {
      if (out) *out = *result;
      return "";
    }
    // The error is moved out of the result and raised as a Python exception first, because
    // `describe_error` takes no argument and reports what was raised.
    raise_failure(std::move(result).error());
    return testing::describe_error();
  }
};

TEST_F(Conversions, ColourArgumentsAcceptHexTextAndChannelTriples) {
  // The row that calls `RGBColor(...)` needs this name when it is evaluated.
  run("from kavlo.dml.color import RGBColor");
  // The # is optional and the case of the digits is ignored: FF, 80 and 00 give 255, 128 and 0.
  // `True` counts as channel 1 because bool is a subclass of int in Python.
  const struct {
    const char* expression;
    RgbValue expected;
  } accepted[] = {
      {"'#FF8000'", {255, 128, 0}},        {"'ff8000'", {255, 128, 0}},
      {"'Ff8000'", {255, 128, 0}},         {"(255, 128, 0)", {255, 128, 0}},
      {"RGBColor(255, 128, 0)", {255, 128, 0}}, {"(True, 0, 255)", {1, 0, 255}},
      {"'#000000'", {0, 0, 0}},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.expression);
    PyRef value = eval(c.expression);
    ASSERT_TRUE(value);
    RgbValue got;
    // An empty string means success, so a failing row prints the Python error instead of a bare
    // false.
    EXPECT_EQ(outcome(extract_rgb_argument(value.get(), "Font.color"), &got), "");
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Conversions, ColourArgumentsRefuseWithTheirLabel) {
  // The kind of refusal depends on the argument: text that is not six digits gets this message, a
  // triple of integers with one out of range gets the channel message, and the other rows get a
  // TypeError.
  const std::string hex =
      "ValueError: Font.color must contain exactly six ASCII hexadecimal digits, optionally preceded by one #";
  const std::string channels = "ValueError: Font.color channels must be integers from 0 to 255";
  // The type named is that of the whole argument, not of the bad channel: (255, '0', 0) reports
  // tuple, not str.
  auto type_error = [](const char* type) {
    return std::string("TypeError: Font.color accepts RGBColor, a legacy triple of integer channels, or six ASCII "
                       "hexadecimal digits with optional #, got ") +
           type;
  };
  const struct {
    const char* expression;
    std::string expected;
  } refused[] = {
      {"'#ff800'", hex},
      {"'ff80000'", hex},
      {"''", hex},
      {"'##ff8000'", hex},
      {"'gg8000'", hex},
      {"'\\udc80' * 6", hex},
      {"'\\u00ff8000'", hex},
      {"(256, 0, 0)", channels},
      {"(-1, 0, 0)", channels},
      {"(2**64, 0, 0)", channels},
      {"(255, 128)", type_error("tuple")},
      {"[255, 128, 0]", type_error("list")},
      {"(255, '0', 0)", type_error("tuple")},
      {"(1.0, 0, 0)", type_error("tuple")},
      {"None", type_error("NoneType")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.expression);
    PyRef value = eval(c.expression);
    ASSERT_TRUE(value);
    EXPECT_EQ(outcome(extract_rgb_argument(value.get(), "Font.color")), c.expected);
  }
}

TEST_F(Conversions, BytesArgumentsTakeBytesAndIntegerSequences) {
  // Expected strings with a zero byte carry an explicit length, since a plain literal would end at
  // the first zero. "\0\xff" and "A" are separate literals because A is a hex digit and would
  // otherwise join the \xff escape. A str is refused although it is a sequence, and [1, 'a'] is
  // reported as list, the type of the container.
  const struct {
    const char* expression;
    std::string expected;  // bytes, or the error description
    bool ok;
  } cases[] = {
      {"type('B', (bytes,), {})(b'\\x00ab')", std::string("\0ab", 3), true},
      {"bytearray(b'xyz')", "xyz", true},
      {"[0, 255, 65]", std::string("\0\xff" "A", 3), true},
      {"memoryview(b'mv')", "mv", true},
      {"'text'", "TypeError: expected bytes, a bytearray or a sequence of integers from 0 to 255, not str", false},
      {"5", "TypeError: expected bytes, a bytearray or a sequence of integers from 0 to 255, not int", false},
      {"[1, 'a']", "TypeError: expected bytes, a bytearray or a sequence of integers from 0 to 255, not list", false},
      {"[256]", "ValueError: byte values must be integers from 0 to 255", false},
      {"[-1]", "ValueError: byte values must be integers from 0 to 255", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    PyRef value = eval(c.expression);
    ASSERT_TRUE(value);
    std::string got;
    std::string error = outcome(extract_bytes_argument(value.get()), &got);
    // One column serves both kinds of row: `ok` picks whether it is compared with the bytes or
    // with the error text. The check below then makes an unexpected failure show its message.
    EXPECT_EQ(c.ok ? got : error, c.expected);
    if (c.ok) {
      EXPECT_EQ(error, "");
    }
  }
}

TEST_F(Conversions, FontInputsComeFromBytesPathsAndReaders) {
  // `mkstemp` replaces the X characters in place, so the name must be a writable array and is
  // bound for Python only after the call.
  char name[] = "/tmp/kavlo-font-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Nine bytes go in without the terminating zero. They are not a complete font, and the rows
  // below expect them back unchanged, so reading an input does not validate it.
  ASSERT_EQ(write(fd, "OTTO-data", 9), 9);
  close(fd);
  bind("path", to_python(name));
  // `Reader` records each requested size. Its 10000 bytes arrive as 8192, then 1808, and a third
  // request returns nothing and ends the loop; a short read is not taken as the end. `TextReader`
  // returns str to reach the check on what a reader gives back.
  run("import io, pathlib\n"
      "class Reader:\n"
      "    def __init__(self, data):\n        self.stream = io.BytesIO(data)\n        self.asks = []\n"
      "    def read(self, n):\n        self.asks.append(n)\n        return self.stream.read(n)\n"
      "reader = Reader(b'r' * 10000)\n"
      "class TextReader:\n    def read(self, n):\n        return 'text'\n");
  // A bytearray is refused here, although `extract_bytes_argument` accepts one. The missing file
  // is reported as OSError itself, not as its subclass FileNotFoundError.
  const struct {
    const char* expression;
    std::string expected;
    bool ok;
  } cases[] = {
      {"b'\\x00\\x01\\x00\\x00'", std::string("\0\1\0\0", 4), true},
      {"path", "OTTO-data", true},
      {"pathlib.Path(path)", "OTTO-data", true},
      {"reader", std::string(10000, 'r'), true},
      {"TextReader()", "TypeError: font reader must return bytes", false},
      {"bytearray(b'x')", "TypeError: font must be bytes, a filesystem path or a binary reader", false},
      {"3", "TypeError: font must be bytes, a filesystem path or a binary reader", false},
      {"path + '.missing'", "OSError: No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    PyRef value = eval(c.expression);
    ASSERT_TRUE(value);
    std::string got;
    std::string error = outcome(read_font_input(value.get()), &got);
    EXPECT_EQ(c.ok ? got : error, c.expected);
  }
  // Each read asks for at most 8192 bytes.
  run("assert reader.asks[:3] == [8192, 8192, 8192], reader.asks");
  unlink(name);
}

TEST_F(Conversions, FontInputsAreBoundedAt64MiB) {
  // The limit is 67108864 bytes, which is 8192 reads of 8192 bytes, so a reader that holds exactly
  // this much is used up on a full read and its end has not been seen yet.
  const std::size_t limit = kFontInputLimit;
  bind("limit", py_uint(limit));
  // `Zeros` makes its bytes on demand and returns an empty result once `left` reaches 0. The two
  // readers differ by a single byte, to test both sides of the limit.
  run("class Zeros:\n"
      "    def __init__(self, total):\n        self.left = total\n        self.asks = []\n"
      "    def read(self, n):\n        self.asks.append(n)\n        k = min(n, self.left)\n"
      "        self.left -= k\n        return bytes(k)\n"
      "exact = Zeros(limit)\n"
      "over = Zeros(limit + 1)\n"
      "data = bytes(limit)\n"
      "big = bytes(limit + 1)\n");
  std::string got;
  // The temporary reference from `eval` lives until the end of the full expression, so the raw
  // pointer stays valid during the call.
  EXPECT_EQ(outcome(read_font_input(eval("exact").get()), &got), "");
  EXPECT_EQ(got.size(), limit);
  // After exactly 64 MiB the reader is asked for one more byte.
  run("assert exact.asks[-2:] == [8192, 1], exact.asks[-3:]");
  // Here the final one-byte request returns a byte, which takes the total to the limit plus one.
  EXPECT_EQ(outcome(read_font_input(eval("over").get())), "ValueError: font exceeds 64 MiB input bound");
  // The same bound holds for bytes objects, which arrive whole and are never read in pieces.
  EXPECT_EQ(outcome(read_font_input(eval("data").get()), &got), "");
  EXPECT_EQ(got.size(), limit);
  EXPECT_EQ(outcome(read_font_input(eval("big").get())), "ValueError: font exceeds 64 MiB input bound");
  // The names would otherwise keep two objects of about 64 MiB each alive.
  run("del data, big");
}

TEST_F(Conversions, FontKindsAreExact) {
  EXPECT_EQ(*parse_font_kind("bold_italic"), EmbeddedFontKind::BoldItalic);
  EXPECT_EQ(font_kind_name(*parse_font_kind("italic")), "italic");
  // Names are matched as they stand: no case folding, no trimming of spaces, and the underscore is
  // required.
  for (const char* text : {"Bold", "bolditalic", "", "regular "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome(parse_font_kind(text)), "ValueError: font kind must be regular, bold, italic or bold_italic");
  }
}

// The fields left unset show the defaults: a missing signer or error becomes None under its own
// key rather than a dropped key, and `coverage_complete` starts as false. `list(d)` gives the keys
// in insertion order, so the order is checked too.
TEST_F(PyTest, SignatureReportWithoutSignerKeepsTheKeyAndEmptyLists) {
  sig::SignatureReport report;
  report.signature_part = "/_xmlsignatures/sig1.xml";
  report.cryptographically_valid = true;
  Result<PyRef> dict = signature_report_to_dict(report);
  ASSERT_TRUE(dict);
  bind("d", *dict);
  run("assert list(d) == ['signature_part', 'signer', 'cryptographically_valid', 'coverage_complete',\n"
      "                   'covered_parts', 'covered_relationships', 'issues', 'error']\n"
      "assert d['error'] is None\n"
      "assert d['signer'] is None and d['cryptographically_valid'] is True and d['coverage_complete'] is False\n"
      "assert d['covered_parts'] == [] and d['covered_relationships'] == [] and d['issues'] == []\n"
      "assert d['signature_part'] == '/_xmlsignatures/sig1.xml'\n");
}

TEST_F(PyTest, SignatureReportListsEveryIssueKindWithItsDetails) {
  using I = sig::SignatureIssue;
  sig::SignatureReport report;
  report.signature_part = "/_xmlsignatures/sig1.xml";
  report.signer = sig::SignatureSigner{"CN=Signer", "CN=CA", "01AF", "AB:CD"};
  // The payload "x" reappears at the end of the error text in the dictionary.
  report.error = opc::OpcError{opc::OpcError::InvalidSignatureXml{"x"}};
  report.coverage_complete = true;
  report.covered_parts = {"/ppt/presentation.xml", "/[Content_Types].xml"};
  report.covered_relationships = {{"/_rels/.rels", "rId1"}};
  // The outer braces build the issue and the inner ones the variant value it holds. The dictionary
  // must list the issues in this same order.
  report.issues = {
      {I::MissingPart{"/a"}},
      {I::ChangedReference{"/b", "AAA=", "BBB="}},
      {I::DuplicateReference{"/c"}},
      {I::MissingRelationship{"/s", "rId2"}},
      {I::DuplicateRelationship{"/s", "rId3"}},
      {I::ExternalRelationship{"/s", "rId4", "http://x"}},
      {I::MissingRelationshipTarget{"/s", "rId5", "gone.xml"}},
      {I::UncoveredPart{"/d"}},
      {I::UncoveredRelationship{"/s", "rId6"}},
      {I::SignatureValueMismatch{}},
      {I::OrphanSignaturePart{"/_xmlsignatures/sig2.xml"}},
  };
  Result<PyRef> dict = signature_report_to_dict(report);
  ASSERT_TRUE(dict);
  bind("d", *dict);
  // Comparing two dictionaries ignores order, so the signer's keys and each issue's details are
  // also compared as lists. An issue without fields still has an empty `details`. The key for a
  // part differs by kind: `uri` for missing_part, `part_name` for uncovered_part.
  run("assert d['signer'] == {'subject': 'CN=Signer', 'issuer': 'CN=CA', 'serial_number': '01AF',\n"
      "                        'sha256_fingerprint': 'AB:CD'}\n"
      "assert list(d['signer']) == ['subject', 'issuer', 'serial_number', 'sha256_fingerprint']\n"
      "assert d['error'] == 'invalid digital signature XML: x'\n"
      "assert d['covered_parts'] == ['/ppt/presentation.xml', '/[Content_Types].xml']\n"
      "assert d['covered_relationships'] == [{'source_part': '/_rels/.rels', 'relationship_id': 'rId1'}]\n"
      "expected = [\n"
      "  ('missing_part', [('uri', '/a')]),\n"
      "  ('changed_reference', [('uri', '/b'), ('expected_digest', 'AAA='), ('actual_digest', 'BBB=')]),\n"
      "  ('duplicate_reference', [('uri', '/c')]),\n"
      "  ('missing_relationship', [('source_part', '/s'), ('relationship_id', 'rId2')]),\n"
      "  ('duplicate_relationship', [('source_part', '/s'), ('relationship_id', 'rId3')]),\n"
      "  ('external_relationship', [('source_part', '/s'), ('relationship_id', 'rId4'), ('target', 'http://x')]),\n"
      "  ('missing_relationship_target', [('source_part', '/s'), ('relationship_id', 'rId5'), ('target', 'gone.xml')]),\n"
      "  ('uncovered_part', [('part_name', '/d')]),\n"
      "  ('uncovered_relationship', [('source_part', '/s'), ('relationship_id', 'rId6')]),\n"
      "  ('signature_value_mismatch', []),\n"
      "  ('orphan_signature_part', [('part_name', '/_xmlsignatures/sig2.xml')]),\n"
      "]\n"
      "got = [(i['kind'], list(i['details'].items())) for i in d['issues']]\n"
      "assert got == expected, got\n"
      "assert all(list(i) == ['kind', 'details'] for i in d['issues'])\n");
}

}  // namespace
}  // namespace kavlo::py
