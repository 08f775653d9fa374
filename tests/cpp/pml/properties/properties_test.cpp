// Document property parts: the core, application and custom readers and
// writers, and the in-place edits of existing parts.
#include "pml/properties/properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/debug_text.h"
#include "xml/fragment.h"
#include "xml/helpers.h"

namespace kavlo::pml {
namespace properties_test {
namespace {

// Used both as input and as the expected start of written parts. The core writer puts a line break
// after it, while the application and custom writers go straight on with the root.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
const std::string kDc = "http://purl.org/dc/elements/1.1/";
const std::string kDcterms = "http://purl.org/dc/terms/";
const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";
// kEp and kCu both qualify a root called Properties. The application reader does not check the
// namespace, but the custom reader does, and a refusal row feeds it a kEp root to show that.
const std::string kEp = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
const std::string kVt = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
const std::string kCu = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
// The format identifier carried by the first property of the typical fixture. prop() and set_to()
// use it too. The readers do not check its form, since other rows use texts such as "f" or "".
const std::string kFmtid = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

// Reads in binary mode because later checks compare bytes, among them line ends and a byte-order
// mark. A missing file is reported but does not stop the test: the function then returns an empty
// string and the checks that follow fail as well.
std::string read_fixture(const std::string& name) {
  auto path = std::filesystem::path(KAVLO_TEST_FIXTURES) / "pml/properties" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A core part around `body`, with the usual declarations on the root.
std::string core(const std::string& body) {
  // Declares cp, dc, dcterms and xsi, so the rows can use these prefixes freely. An edit's
  // expected result is built with the same helper, which makes each comparison cover the root and
  // the declaration as well.
  return kDecl + "<cp:coreProperties xmlns:cp=\"" + kCp + "\" xmlns:dc=\"" + kDc + "\" xmlns:dcterms=\"" + kDcterms +
         "\" xmlns:xsi=\"" + kXsi + "\">" + body + "</cp:coreProperties>";
}

// The default namespace and xmlns:vt are the two declarations the writer emits by itself. A part
// built here therefore reads with an empty list of root declarations, unlike one that adds further
// prefixes.
std::string app(const std::string& body) {
  return kDecl + "<Properties xmlns=\"" + kEp + "\" xmlns:vt=\"" + kVt + "\">" + body + "</Properties>";
}

// The custom reader resolves namespaces, so both declarations matter here: without the vt binding,
// a value such as <vt:i4> would be refused as belonging to the wrong namespace.
std::string custom(const std::string& body) {
  return kDecl + "<Properties xmlns=\"" + kCu + "\" xmlns:vt=\"" + kVt + "\">" + body + "</Properties>";
}

// Name and value are pasted in unescaped. That lets a row pass markup as the value, or put a bad
// reference or a byte that is not UTF-8 into the name. The default pid 2 is also the first one
// that next_custom_property_pid hands out.
std::string prop(const std::string& name, const std::string& value, int pid = 2) {
  return "<property fmtid=\"" + kFmtid + "\" pid=\"" + std::to_string(pid) + "\" name=\"" + name + "\">" + value +
         "</property>";
}

// A function that returns a value cannot use ASSERT, so a failed read is recorded with its message
// and the offending part. An empty record is then returned, which lets the caller's loop go on to
// its remaining rows.
CoreProperties read_core_ok(const std::string& bytes) {
  auto r = read_core_properties_xml(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << bytes;
  return r ? *r : CoreProperties{};
}

// Same contract as read_core_ok: a failure is recorded, and the empty record returned keeps the
// caller from dereferencing an error.
AppProperties read_app_ok(const std::string& bytes) {
  auto r = read_app_properties_xml(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << bytes;
  return r ? *r : AppProperties{};
}

// Also called for its check alone, after an edit, where the returned record is dropped and only
// the question whether the new part still loads matters.
CustomProperties read_custom_ok(const std::string& bytes) {
  auto r = read_custom_properties_xml(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << bytes;
  return r ? *r : CustomProperties{};
}

template <class T>
std::string read_error(const XmlResult<T>& r) {
  return r ? std::string("<read>") : r.error().message();
}

// Lets a refusal be checked with one EXPECT_EQ and no prior assertion: had the edit gone through,
// the comparison would show "<edited>" against the expected message.
template <class T>
std::string edit_error(const PropertyEditResult<T>& r) {
  return r ? std::string("<edited>") : r.error().message();
}

// The message dereferences `problem`, which is sound because the streamed operands are evaluated
// only when the expectation fails, that is, when a problem is present.
void expect_well_formed(const std::string& bytes) {
  auto problem = xml::check_xml_fragment(bytes);
  EXPECT_FALSE(problem.has_value()) << xml::debug_string(*problem) << "\n" << bytes;
}

// ===========================================================================
// Element text

TEST(ElementText, GathersTextReferencesAndCDataAcrossChildren) {
  struct Row {
    const char* label;
    std::string element;
    std::string text;
  };
  // &#0; and &#xD800; name code points XML does not allow, and &nbsp; is not predefined, so all
  // three stay as written. Inside CDATA nothing is decoded, so &amp; keeps its five characters. A
  // raw carriage return becomes a line feed, but one written as &#13; survives, because references
  // are resolved after line ends are normalised.
  const std::vector<Row> rows = {
      {"plain, untrimmed", "<t>  a b  </t>", "  a b  "},
      {"predefined and numeric references", "<t>&amp;&lt;&gt;&apos;&quot;&#65;&#x42;</t>", "&<>'\"AB"},
      {"unknown and unresolvable references stay", "<t>&nbsp;&#0;&#xD800;</t>", "&nbsp;&#0;&#xD800;"},
      {"CDATA as it stands", "<t><![CDATA[<b>&amp;]]></t>", "<b>&amp;"},
      {"comments and processing instructions give nothing", "<t>a<!--x-->b<?pi y?>c</t>", "abc"},
      {"nested children contribute", "<t>a<b>c<d>e</d></b>f</t>", "acef"},
      {"same-named nesting", "<t>a<t>b</t>c</t>", "abc"},
      {"empty", "<t></t>", ""},
      {"line ends normalised, a referenced carriage return kept", "<t>a\r\nb\rc&#13;</t>", "a\nb\nc\r"},
  };
  for (const auto& row : rows) {
    // The element behind the tested one shows where collecting stopped. In the row with same-named
    // nesting, a collector that ended at the inner </t> would leave "c" as the next event instead
    // of <after/>.
    const std::string input = row.element + "<after/>";
    xml::Reader reader(input);
    // collect_element_text expects the start tag to have been consumed already and reads on from
    // there to the matching end tag.
    ASSERT_TRUE(reader.next().has_value());
    auto text = collect_element_text(reader);
    ASSERT_TRUE(text.has_value()) << row.label;
    EXPECT_EQ(*text, row.text) << row.label;
    auto next = reader.next();
    ASSERT_TRUE(next.has_value()) << row.label;
    EXPECT_EQ(next->name, "after") << row.label << ": the end tag is consumed, nothing more";
  }
}

// The end of input is not an error at this level: the text gathered so far is returned. The core
// reader inherits this, as its row with an unclosed part shows.
TEST(ElementText, InputEndingInsideTheElementEndsTheText) {
  xml::Reader reader("<t>abc");
  ASSERT_TRUE(reader.next().has_value());
  auto text = collect_element_text(reader);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "abc");
}

// The collector reports success with "ab", and the error surfaces at the following next(). A
// caller therefore has to keep reading after the text, or it would take a malformed part for a
// good one.
TEST(ElementText, SyntaxErrorEndsTheTextAndStaysInTheReader) {
  xml::Reader reader("<t>ab<</t>");
  ASSERT_TRUE(reader.next().has_value());
  auto text = collect_element_text(reader);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "ab");
  EXPECT_FALSE(reader.next().has_value());
}

// Decoding errors, unlike syntax errors, do fail the call. The index counts bytes from the start
// of the reader's input, not of the text.
TEST(ElementText, BytesThatAreNotUtf8FailWithTheirPosition) {
  struct Row {
    const char* label;
    std::string element;
    std::string message;
  };
  // In the first row three bytes of <t> and two of "ab" put the bad byte at 5. In the second, <t>
  // and the nine bytes of <![CDATA[ put it at 12. A lone \xC3 opens a two-byte sequence, so it is
  // called incomplete, while \xFF can start none and is called invalid.
  const std::vector<Row> rows = {
      {"text", "<t>ab\xFF</t>", "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 5"},
      {"CDATA", "<t><![CDATA[\xC3]]></t>", "UTF-8 error: incomplete utf-8 byte sequence from index 12"},
      {"reference name", "<t>&a\xFF;</t>", "UTF-8 error: invalid utf-8 sequence of 1 bytes from index 5"},
  };
  for (const auto& row : rows) {
    xml::Reader reader(row.element);
    ASSERT_TRUE(reader.next().has_value());
    auto text = collect_element_text(reader);
    ASSERT_FALSE(text.has_value()) << row.label;
    EXPECT_TRUE(std::holds_alternative<XmlModelError::Utf8>(text.error().value)) << row.label;
    EXPECT_EQ(text.error().message(), row.message) << row.label;
  }
}

// The readers quote offending values in this form, as in the message for "\t1 2". Control
// characters become visible, including U+007F and U+0085, while other non-ASCII text such as an
// accented letter or a curly quote stays readable.
TEST(MessageText, QuotedFormEscapesQuotesBackslashesAndControls) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", R"("")"},
      {"4.0", R"("4.0")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\n\r\0", 4), R"("\t\n\r\0")"},
      {"\x01\x7F\xC2\x85", R"("\u{1}\u{7f}\u{85}")"},
      {"\xC3\xA9 \xE2\x80\x9C", "\"\xC3\xA9 \xE2\x80\x9C\""},
  };
  for (const auto& [text, quoted] : rows) EXPECT_EQ(base::debug_quoted(text), quoted);
}

// Integer and Boolean values of the application part go through this kind of trimming, so a
// no-break space around a number does no harm. White space between characters stays. The literals
// are split after a hex escape because a following digit would otherwise be read as part of the
// escape.
TEST(MessageText, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {" \t\n\r 12 \r\n", "12"},
      {"\xC2\xA0" "12\xE3\x80\x80", "12"},    // no-break space, ideographic space
      {"\xE2\x80\x8B" "12", "\xE2\x80\x8B" "12"},  // zero-width space is not white space
      {"1 2", "1 2"},
      {"   ", ""},
  };
  for (const auto& [text, trimmed] : rows) EXPECT_EQ(base::trim_unicode_whitespace(text), trimmed) << text;
}

// ===========================================================================
// Core properties: reading

TEST(CoreReader, ReadsADeckPart) {
  // The title keeps its trailing space and the subject its backslashes, so nothing is trimmed or
  // cleaned on the way in. The revision is held as the text "5" and turned into a number only by
  // core_revision_number.
  CoreProperties c = read_core_ok(read_fixture("typical-core.xml"));
  EXPECT_EQ(c.title, "Typical Performance Presentation ");
  EXPECT_EQ(c.subject, "\\Current\\PowerPoint\\Pres. Mgmt\\");
  EXPECT_EQ(c.author, "Yinkaf");
  EXPECT_EQ(c.keywords, "Performance Typical");
  EXPECT_EQ(c.comments, "Presentation represents typical PPT Content for o9.");
  EXPECT_EQ(c.last_modified_by, "MA4");
  EXPECT_EQ(c.revision, "5");
  EXPECT_EQ(c.created, "2005-05-13T21:59:16Z");
  EXPECT_EQ(c.modified, "2008-01-24T23:32:33Z");
  EXPECT_EQ(c.category, "9.6620_SP3_Ship");
  EXPECT_FALSE(c.last_printed || c.content_status || c.identifier || c.language || c.version);
  EXPECT_EQ(core_revision_number(c), 5);

  // The root in this fixture is self-closing, so the record has to equal a default one, with every
  // field absent rather than empty.
  EXPECT_EQ(read_core_ok(read_fixture("pitchbook-core.xml")), CoreProperties{});
  CoreProperties strict = read_core_ok(read_fixture("strict-core.xml"));
  EXPECT_EQ(strict.title, "Styles");
  EXPECT_EQ(strict.author, "Zack Moore");
}

// The reader matches the local name alone, at any depth and in any namespace, which makes it more
// tolerant than the editing code. CoreUpdate shows the consequence: a foreign title loads into the
// record but cannot be cleared.
TEST(CoreReader, MatchesLocalNamesAndKeepsTheLastNonEmptyText) {
  struct Row {
    const char* label;
    std::string part;
    std::optional<std::string> title;
  };
  // Empty text never overwrites: a, then an empty repeat, then a self-closing one still gives "a".
  // The core reader thus does not tell an empty element from a missing one, whereas the
  // application reader does for text properties.
  const std::vector<Row> rows = {
      {"self-closing reads as absent", core("<dc:title/>"), std::nullopt},
      {"empty reads as absent", core("<dc:title></dc:title>"), std::nullopt},
      {"last non-empty wins", core("<dc:title>a</dc:title><dc:title>b</dc:title>"), "b"},
      {"an empty repeat keeps the earlier text", core("<dc:title>a</dc:title><dc:title></dc:title><dc:title/>"), "a"},
      {"foreign namespace, same local name", core("<x:title xmlns:x=\"urn:x\">T</x:title>"), "T"},
      {"no prefix at all", core("<title>T</title>"), "T"},
      {"at any depth", core("<x><y><dc:title>deep</dc:title></y></x>"), "deep"},
      {"attributes ignored", core("<dc:title xsi:type=\"q\" lang=\"en\">T</dc:title>"), "T"},
      {"root not checked", "<foo><dc:title>T</dc:title></foo>", "T"},
      {"white space kept", core("<dc:title>  T \n</dc:title>"), "  T \n"},
      {"escaped text", core("<dc:title>a &amp; b &lt;c&gt; &#x263A;</dc:title>"), "a & b <c> \xE2\x98\xBA"},
      {"unclosed part ends the text", kDecl + "<cp:coreProperties><dc:title>open", "open"},
  };
  for (const auto& row : rows) EXPECT_EQ(read_core_ok(row.part).title, row.title) << row.label;
}

// Dates and numbers are kept as the part spells them, month 13 and the leading space in " 7x"
// included. This way a part with odd values still loads and can be written back without changing
// them.
TEST(CoreReader, KeepsTextsUnparsed) {
  CoreProperties c = read_core_ok(
      core("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-13-45</dcterms:created><cp:revision> 7x</cp:revision>"
           "<cp:lastPrinted>yesterday</cp:lastPrinted>"));
  EXPECT_EQ(c.created, "2024-13-45");
  EXPECT_EQ(c.revision, " 7x");
  EXPECT_EQ(c.last_printed, "yesterday");
}

TEST(CoreReader, FailsOnMalformedXmlAndBadUtf8) {
  struct Row {
    const char* label;
    std::string part;
    std::string message;
  };
  // The first row gives its message in full. The second stops before the index, which depends on
  // the length of the declaration and root that core() puts in front, so the check below compares
  // prefixes.
  const std::vector<Row> rows = {
      {"mismatched end tag", core("<dc:title>a</dc:subject>"),
       "XML error: ill-formed document: end tag does not match its start tag: expected </dc:title>, found "
       "</dc:subject>"},
      {"text not UTF-8", core("<dc:title>\xFF</dc:title>"), "UTF-8 error: invalid utf-8 sequence of 1 bytes from index "},
  };
  for (const auto& row : rows) {
    auto r = read_core_properties_xml(row.part);
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_TRUE(read_error(r).starts_with(row.message)) << row.label << ": " << read_error(r);
  }
  // Text outside property elements is never decoded.
  EXPECT_TRUE(read_core_properties_xml(core("<x>\xFF</x>")).has_value());
}

TEST(CoreReader, RevisionNumberAsPythonSeesIt) {
  // Surrounding spaces and a plus sign are accepted. Anything that is not a positive 64-bit
  // integer counts as 0: absent, negative, fractional, or one above the maximum,
  // 9223372036854775807, which itself still passes.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> rows = {
      {std::nullopt, 0}, {"5", 5}, {" 12 ", 12}, {"+3", 3}, {"-4", 0}, {"0", 0},
      {"x", 0},          {"1.5", 0}, {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", 0},
  };
  for (const auto& [text, number] : rows) {
    CoreProperties c;
    c.revision = text;
    EXPECT_EQ(core_revision_number(c), number) << text.value_or("<absent>");
  }
}

// ===========================================================================
// Core properties: writing

TEST(CoreWriter, WritesFieldsInOrderWithTypedDates) {
  // The fields are set in reverse so that the expected order can come only from the writer. The
  // type attribute goes on created and modified but not on lastPrinted, and neither 2020 nor month
  // 13 is checked or changed.
  CoreProperties c;
  c.version = "2";
  c.last_printed = "2020";
  c.modified = "2024-01-02T00:00:00Z";
  c.created = "2024-13-45";
  c.title = "A & <B> 'c' \"d\"";
  const std::string expected =
      kDecl + "\n<cp:coreProperties xmlns:cp=\"" + kCp + "\" xmlns:dc=\"" + kDc + "\" xmlns:dcterms=\"" + kDcterms +
      "\" xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"" + kXsi +
      "\">\n  <dc:title>A &amp; &lt;B&gt; &apos;c&apos; &quot;d&quot;</dc:title>"
      "\n  <cp:lastPrinted>2020</cp:lastPrinted>"
      "\n  <dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-13-45</dcterms:created>"
      "\n  <dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-01-02T00:00:00Z</dcterms:modified>"
      "\n  <cp:version>2</cp:version>"
      "\n</cp:coreProperties>";
  EXPECT_EQ(write_core_properties_xml(c), expected);
}

TEST(CoreWriter, EmptyRecordIsThreeLines) {
  const std::string out = write_core_properties_xml(CoreProperties{});
  // One line break follows the declaration and one the root's start tag. The root is written with
  // an end tag even when it has no children.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_TRUE(out.ends_with("\">\n</cp:coreProperties>")) << out;
}

TEST(CoreWriter, EveryFieldReadsBackUnchanged) {
  CoreProperties c;
  // Pointers let one loop fill all the fields. The list is kept by hand: a field missing from it
  // would be absent on both sides of the comparison and so escape this test.
  std::vector<std::optional<std::string>*> fields = {
      &c.title,    &c.subject,  &c.author,   &c.keywords,       &c.comments,
      &c.last_modified_by,      &c.revision, &c.last_printed,   &c.created,
      &c.modified, &c.category, &c.content_status, &c.identifier, &c.language, &c.version};
  // The index makes each value unique, so two fields swapped by the writer or the reader would be
  // noticed. The suffix holds what needs escaping, including a carriage return and the sequence
  // ]]>, which may not stand unescaped in text.
  for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = "v" + std::to_string(i) + " &<>'\"\r\n\t]]>";
  const std::string out = write_core_properties_xml(c);
  expect_well_formed(out);
  // Written raw, \r\n would come back as a single \n, because XML parsers normalise line ends. The
  // equality below would then fail.
  EXPECT_NE(out.find("&#13;"), std::string::npos) << "a carriage return is written as a reference";
  EXPECT_EQ(read_core_ok(out), c);
}

// ===========================================================================
// Application properties: reading

TEST(AppReader, ReadsADeckPart) {
  const std::string bytes = read_fixture("typical-app.xml");
  // The record parses integers and Booleans on reading, unlike the core record. A member may still
  // be absent, as pages is here, and that differs from zero.
  AppProperties a = read_app_ok(bytes);
  EXPECT_EQ(a.template_, "C:\\Program Files\\Microsoft Office\\Templates\\Presentation Designs\\Dad`s Tie.pot");
  EXPECT_EQ(a.total_time, 55);
  EXPECT_EQ(a.words, 400);
  EXPECT_EQ(a.application, "Microsoft PowerPoint");
  EXPECT_EQ(a.presentation_format, "On-screen Show (4:3)");
  EXPECT_EQ(a.paragraphs, 133);
  EXPECT_EQ(a.slides, 11);
  EXPECT_EQ(a.notes, 4);
  EXPECT_EQ(a.scale_crop, false);
  EXPECT_EQ(a.company, "Microsoft");
  EXPECT_EQ(a.application_version, "12.0000");
  EXPECT_FALSE(a.pages.has_value());
  // Children that are no known property are kept as source text, in order of appearance. The
  // search in the original bytes further down confirms that not even white space was altered.
  ASSERT_EQ(a.retained_children.size(), 2u);
  EXPECT_TRUE(a.retained_children[0].starts_with("<HeadingPairs><vt:vector size=\"8\""));
  EXPECT_TRUE(a.retained_children[1].ends_with("</vt:vector></TitlesOfParts>"));
  EXPECT_NE(bytes.find(a.retained_children[1]), std::string::npos) << "kept verbatim";
  // The 18 entries are 16 properties and the two retained children. For Kind::Property the number
  // is the property's fixed index, for Kind::Retained it is the position in retained_children, so
  // a 0 means different things in the two kinds.
  ASSERT_EQ(a.child_order.size(), 18u);
  EXPECT_EQ(a.child_order[0], (AppChildRef{AppChildRef::Kind::Property, 0}));
  EXPECT_EQ(a.child_order[11], (AppChildRef{AppChildRef::Kind::Retained, 0}));
  EXPECT_EQ(a.child_order[12], (AppChildRef{AppChildRef::Kind::Retained, 1}));

  // The strict namespace is not checked.
  AppProperties strict = read_app_ok(read_fixture("strict-app.xml"));
  // The element exists but has no text, so the company is the empty string and not absent.
  EXPECT_EQ(strict.company, "");
  EXPECT_EQ(strict.application_version, "14.0000");
  AppProperties empty = read_app_ok(read_fixture("pitchbook-app.xml"));
  EXPECT_TRUE(app_properties_equal(empty, AppProperties{}));
}

TEST(AppReader, ParsesValuesByKind) {
  struct Row {
    const char* label;
    std::string body;
    std::size_t index;
    std::optional<std::string> text;  // the record's value in text form
  };
  // The index column is the fixed property index: 1 is Manager, 2 Company, 3 Pages, 4 Words, 9
  // Slides, 14 ScaleCrop, 17 SharedDoc and 20 AppVersion. Numbers and Booleans are trimmed before
  // parsing and texts are not. Booleans compare as "true" or "false" whichever spelling the part
  // used, since 1 and 0 are accepted too.
  const std::vector<Row> rows = {
      {"integer trimmed", "<Pages> 12 </Pages>", 3, "12"},
      {"integer with plus", "<Pages>+12</Pages>", 3, "12"},
      {"negative integer", "<Pages>-3</Pages>", 3, "-3"},
      {"smallest integer", "<Words>-2147483648</Words>", 4, "-2147483648"},
      {"Unicode white space trimmed", "<Slides>\xC2\xA0" "7\xE3\x80\x80</Slides>", 9, "7"},
      {"boolean 1", "<ScaleCrop>1</ScaleCrop>", 14, "true"},
      {"boolean true", "<ScaleCrop>true</ScaleCrop>", 14, "true"},
      {"boolean 0 trimmed", "<SharedDoc> 0 </SharedDoc>", 17, "false"},
      {"self-closing text is the empty text", "<Company/>", 2, ""},
      {"empty text is present", "<Manager></Manager>", 1, ""},
      {"text untrimmed", "<Company>  Acme  </Company>", 2, "  Acme  "},
      {"namespace ignored", "<x:Company xmlns:x=\"urn:x\">X</x:Company>", 2, "X"},
      {"unversioned AppVersion read as is", "<AppVersion>12.0.0</AppVersion>", 20, "12.0.0"},
  };
  for (const auto& row : rows) {
    AppProperties a = read_app_ok(app(row.body));
    EXPECT_EQ(app_property_text(a, row.index), row.text) << row.label;
  }
}

// Where the core reader lets odd content pass, this one fails the whole part: a bad number, a
// repeated property or an element outside the root gives an error and no record.
TEST(AppReader, RefusesBadValuesDuplicatesAndStrayElements) {
  struct Row {
    const char* label;
    std::string part;
    std::string message;
  };
  // The limit is 32 bits, so 2147483648 is one too many. Messages quote the text before trimming,
  // so "\t1 2" shows its tab. Duplicates are found by local name, which makes Company in two
  // namespaces a repeat. A nested Properties is refused although other unknown children are
  // retained.
  const std::vector<Row> rows = {
      {"empty integer", app("<Pages></Pages>"), R"(invalid value: Pages must be an integer, got "")"},
      {"self-closing integer", app("<Pages/>"), R"(invalid value: Pages must be an integer, got "")"},
      {"fraction", app("<Words>4.0</Words>"), R"(invalid value: Words must be an integer, got "4.0")"},
      {"overflow", app("<Words>2147483648</Words>"), R"(invalid value: Words must be an integer, got "2147483648")"},
      {"untrimmed text quoted", app("<Notes>\t1 2</Notes>"), R"(invalid value: Notes must be an integer, got "\t1 2")"},
      {"capitalised boolean", app("<ScaleCrop>True</ScaleCrop>"),
       R"(invalid value: ScaleCrop must be a Boolean, got "True")"},
      {"empty boolean", app("<LinksUpToDate/>"), R"(invalid value: LinksUpToDate must be a Boolean, got "")"},
      {"two Pages", app("<Pages>1</Pages><Pages>2</Pages>"), "invalid value: duplicate application property Pages"},
      {"Company in two namespaces", app("<Company>a</Company><x:Company xmlns:x=\"urn:x\">b</x:Company>"),
       "invalid value: duplicate application property Company"},
      {"element before the root", kDecl + "<Other/>", "unexpected element: Other"},
      {"prefixed element before the root", kDecl + "<x:Other xmlns:x=\"u\"></x:Other>", "unexpected element: Other"},
      {"nested root", app("<Properties></Properties>"), "unexpected element: Properties"},
      {"second root", app("") + "<Properties/>", "unexpected element: Properties"},
      {"element after the root", app("") + "<Tail/>", "unexpected element: Tail"},
      {"end tag before the root", kDecl + "</Properties>", "unexpected element: Properties"},
      {"no root", kDecl, "missing required element: Properties root"},
      {"root never closed", kDecl + "<Properties><Pages>1</Pages>", "missing required element: Properties root"},
      {"duplicated root attribute", kDecl + "<Properties a=\"1\" a=\"2\"></Properties>",
       "XML attribute error: error while parsing attribute: "},
      {"declaration not UTF-8", kDecl + "<Properties xmlns:x=\"\xFF\"></Properties>",
       "UTF-8 error: invalid utf-8 sequence of 1 bytes from index "},
      {"declaration with a bad reference", kDecl + "<Properties xmlns:x=\"&bad;\"></Properties>", "XML error: "},
      {"text not UTF-8", app("<Company>\xFF</Company>"), "UTF-8 error: "},
  };
  // Rows with a decoding or attribute error give only the start of the message, because the rest
  // holds a position or the wording of the layer below.
  for (const auto& row : rows) {
    auto r = read_app_properties_xml(row.part);
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_TRUE(read_error(r).starts_with(row.message)) << row.label << ": " << read_error(r);
  }
}

TEST(AppReader, RootDeclarationsAndRetainedChildren) {
  // Here the part binds ep to the application namespace and the default namespace to something
  // else, which shows that Pages is recognised by its local name whatever the prefix.
  AppProperties a = read_app_ok(kDecl + "<ep:Properties xmlns:ep=\"" + kEp + "\" xmlns:vt=\"" + kVt +
                                "\" xmlns=\"urn:d\" xmlns:q=\"urn:q?a=1&amp;b=2\" other=\"1\">"
                                "<q:Unknown a=\"1\"><b/></q:Unknown><Empty x=\"y\" /><!--c--><ep:Pages>2</ep:Pages>"
                                "</ep:Properties>");
  // xmlns and xmlns:vt are left out because the writer declares both itself, and keeping them
  // would declare them twice. The attribute `other` is no declaration and is dropped. The
  // reference in the value of xmlns:q is resolved, so the writer has to escape it again.
  const NamespaceDeclarations decls = {{"xmlns:ep", kEp}, {"xmlns:q", "urn:q?a=1&b=2"}};
  EXPECT_EQ(a.root_namespace_declarations, decls);
  // The space in <Empty x="y" /> shows that the source text is copied and not rebuilt. The comment
  // between the children is not kept, so it leaves no entry in the order list either.
  const std::vector<std::string> retained = {"<q:Unknown a=\"1\"><b/></q:Unknown>", "<Empty x=\"y\" />"};
  EXPECT_EQ(a.retained_children, retained);
  const std::vector<AppChildRef> order = {{AppChildRef::Kind::Retained, 0},
                                          {AppChildRef::Kind::Retained, 1},
                                          {AppChildRef::Kind::Property, 3}};
  EXPECT_EQ(a.child_order, order);
  EXPECT_EQ(a.pages, 2);

  // A self-closing root holds nothing, not even its declarations.
  AppProperties empty = read_app_ok(kDecl + "<Properties xmlns:q=\"urn:q\"/>");
  EXPECT_TRUE(empty.root_namespace_declarations.empty());
}

// The lookup is case-sensitive, takes a bare local name without prefix, and does not know the
// children that are merely retained. The indexes appear in child_order, so moving a property in
// the table changes the meaning of such lists.
TEST(AppReader, PropertyIndexIsExact) {
  EXPECT_EQ(app_property_index("Template"), 0u);
  EXPECT_EQ(app_property_index("MMClips"), 13u);
  EXPECT_EQ(app_property_index("AppVersion"), 20u);
  EXPECT_FALSE(app_property_index("pages").has_value());
  EXPECT_FALSE(app_property_index("ap:Pages").has_value());
  EXPECT_FALSE(app_property_index("HeadingPairs").has_value());
}

// ===========================================================================
// Application properties: writing and equality

TEST(AppWriter, FollowsTheSourceOrderThenTheIndexOrder) {
  // The members are set in an order unrelated to the output. What the writer prints first is
  // decided by child_order, and whatever that list leaves out follows by index.
  AppProperties a;
  a.application_version = "16.0000";
  a.pages = -3;
  a.company = "A&B";
  a.scale_crop = true;
  a.retained_children = {"<HeadingPairs><vt:i4>1</vt:i4></HeadingPairs>"};
  // The list may be stale or contradictory, because a caller can change the record without
  // updating it. The writer must cope with an index out of range, a property that is no longer set
  // and a repeated entry.
  a.child_order = {{AppChildRef::Kind::Property, 20},
                   {AppChildRef::Kind::Retained, 0},
                   {AppChildRef::Kind::Retained, 7},   // out of range: skipped
                   {AppChildRef::Kind::Property, 1},   // absent: nothing
                   {AppChildRef::Kind::Property, 20}}; // written once
  a.root_namespace_declarations = {{"xmlns:q", "urn:\"q\""}};
  // AppVersion and the retained child lead because child_order names them. Company (2), Pages (3)
  // and ScaleCrop (14) are not listed and follow by index. The extra declaration comes after the
  // two fixed ones, with its quotes escaped since it is an attribute value.
  const std::string expected = kDecl + "<Properties xmlns=\"" + kEp + "\" xmlns:vt=\"" + kVt +
                               "\" xmlns:q=\"urn:&quot;q&quot;\"><AppVersion>16.0000</AppVersion>"
                               "<HeadingPairs><vt:i4>1</vt:i4></HeadingPairs>"
                               "<Company>A&amp;B</Company><Pages>-3</Pages><ScaleCrop>true</ScaleCrop></Properties>";
  EXPECT_EQ(write_app_properties_xml(a), expected);
}

TEST(AppWriter, DeckPartReadsBackEqual) {
  for (const char* name : {"typical-app.xml", "strict-app.xml", "pitchbook-app.xml"}) {
    AppProperties a = read_app_ok(read_fixture(name));
    const std::string out = write_app_properties_xml(a);
    expect_well_formed(out);
    AppProperties back = read_app_ok(out);
    EXPECT_TRUE(app_properties_equal(a, back)) << name;
    // Compared separately because app_properties_equal leaves the order of children out. Without
    // this line a writer that shuffled them would still pass.
    EXPECT_EQ(a.child_order, back.child_order) << name;
  }
}

TEST(AppEquality, IgnoresChildOrderOnly) {
  // Both parts hold the same two properties and one retained child in a different sequence, so
  // child_order is all that differs.
  AppProperties a = read_app_ok(app("<Pages>1</Pages><Company>c</Company><X/>"));
  AppProperties b = read_app_ok(app("<X/><Company>c</Company><Pages>1</Pages>"));
  EXPECT_TRUE(app_properties_equal(a, b));
  AppProperties c = b;
  c.pages = 2;
  EXPECT_FALSE(app_properties_equal(a, c));
  c = b;
  // Retained children are compared as text: an added space makes them unequal although the markup
  // means the same.
  c.retained_children[0] = "<X />";
  EXPECT_FALSE(app_properties_equal(a, c));
  c = b;
  c.root_namespace_declarations = {{"xmlns:q", "urn:q"}};
  EXPECT_FALSE(app_properties_equal(a, c));
  c = b;
  c.company = "";
  EXPECT_FALSE(app_properties_equal(a, c)) << "an empty text is a value";
}

// ===========================================================================
// Custom properties: reading

TEST(CustomReader, ReadsDeckParts) {
  // The fixture holds integer, Boolean and string values. Each read value is compared with one
  // from a factory, so its kind has to match as well as its content.
  CustomProperties c = read_custom_ok(read_fixture("typical-custom.xml"));
  ASSERT_EQ(c.properties.size(), 5u);
  EXPECT_EQ(c.properties[0].name, "PPTVer");
  EXPECT_EQ(c.properties[0].pid, 2);
  EXPECT_EQ(c.properties[0].fmtid, kFmtid);
  EXPECT_EQ(c.properties[0].value, CustomValue::integer(9));
  EXPECT_EQ(c.properties[1].value, CustomValue::flag(true));
  EXPECT_EQ(c.properties[2].value, CustomValue::flag(false));
  EXPECT_EQ(c.properties[4].value, CustomValue::lpwstr("Windows (32-bit) 5.00"));
  // The root of this fixture declares nothing beyond what the writer adds by itself, so no
  // declaration has to be remembered.
  EXPECT_TRUE(c.root_namespace_declarations.empty());

  // A byte-order mark and indentation.
  CustomProperties p = read_custom_ok(read_fixture("pitchbook-custom.xml"));
  // Neither the mark before the declaration nor the white space between the properties may turn
  // into an entry or an error.
  ASSERT_EQ(p.properties.size(), 2u);
  EXPECT_EQ(p.properties[0].value, CustomValue::integer(1033));
  EXPECT_EQ(p.properties[1].value, CustomValue::lpwstr("12.0.4513"));
}

TEST(CustomReader, ReadsEveryValueKind) {
  struct Row {
    const char* label;
    std::string value;
    CustomValue expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Out-of-range numbers are not refused: 1e400 and 400 nines become infinity, and -1e-400 becomes
  // negative zero. Kinds are recognised by namespace and local name, so the prefix v works as well
  // as vt. An element of the right namespace with an unknown name is kept as raw source text, and
  // whatever stands inside vt:empty is ignored.
  const std::vector<Row> rows = {
      {"i4 trimmed with plus", "<vt:i4> +42 </vt:i4>", CustomValue::integer(42)},
      {"i4 negative", "<vt:i4>-2147483648</vt:i4>", CustomValue::integer(-2147483648)},
      {"r8 exponent", "<vt:r8>1E3</vt:r8>", CustomValue::number(1000)},
      {"r8 fraction", "<vt:r8>-.5</vt:r8>", CustomValue::number(-0.5)},
      {"r8 trailing point", "<vt:r8>2.</vt:r8>", CustomValue::number(2)},
      {"r8 -INF", "<vt:r8>-INF</vt:r8>", CustomValue::number(-inf)},
      {"r8 INF", "<vt:r8>INF</vt:r8>", CustomValue::number(inf)},
      {"r8 inf any case", "<vt:r8>iNf</vt:r8>", CustomValue::number(inf)},
      {"r8 signed infinity", "<vt:r8>-Infinity</vt:r8>", CustomValue::number(-inf)},
      {"r8 overflow", "<vt:r8>1e400</vt:r8>", CustomValue::number(inf)},
      {"r8 underflow", "<vt:r8>-1e-400</vt:r8>", CustomValue::number(-0.0)},
      {"r8 long mantissa overflow", "<vt:r8>" + std::string(400, '9') + "</vt:r8>", CustomValue::number(inf)},
      {"bool 1", "<vt:bool>1</vt:bool>", CustomValue::flag(true)},
      {"bool 0 trimmed", "<vt:bool> 0\n</vt:bool>", CustomValue::flag(false)},
      {"bool false", "<vt:bool>false</vt:bool>", CustomValue::flag(false)},
      {"lpwstr keeps spaces", "<vt:lpwstr>  a  </vt:lpwstr>", CustomValue::lpwstr("  a  ")},
      {"lpstr", "<vt:lpstr>x &amp; y</vt:lpstr>", CustomValue::lpstr("x & y")},
      {"self-closing lpwstr", "<vt:lpwstr/>", CustomValue::lpwstr("")},
      {"filetime unchecked", "<vt:filetime>not a date</vt:filetime>", CustomValue::filetime("not a date")},
      {"empty", "<vt:empty/>", CustomValue::empty()},
      {"empty with content", "<vt:empty>x<vt:i4>1</vt:i4></vt:empty>", CustomValue::empty()},
      {"unknown kind kept verbatim", "<vt:vector size=\"1\" baseType=\"i4\"><vt:i4>1</vt:i4></vt:vector>",
       CustomValue::raw("<vt:vector size=\"1\" baseType=\"i4\"><vt:i4>1</vt:i4></vt:vector>")},
      {"unknown self-closing kind", "<vt:null  />", CustomValue::raw("<vt:null  />")},
      {"vt bound to another prefix", "<v:lpwstr xmlns:v=\"" + kVt + "\">w</v:lpwstr>", CustomValue::lpwstr("w")},
      {"value attributes not looked at", "<vt:lpwstr xml:space=\"preserve\" q:a=\"1\">s</vt:lpwstr>",
       CustomValue::lpwstr("s")},
      {"text around the value ignored", "\n  <vt:i4>5</vt:i4>\n", CustomValue::integer(5)},
  };
  for (const auto& row : rows) {
    CustomProperties c = read_custom_ok(custom(prop("n", row.value)));
    ASSERT_EQ(c.properties.size(), 1u) << row.label;
    const CustomValue& v = c.properties[0].value;
    EXPECT_EQ(v.kind, row.expected.kind) << row.label;
    EXPECT_EQ(v, row.expected) << row.label;
    if (v.kind == CustomValue::Kind::R8) {
      // Negative and positive zero compare equal, so the underflow row would pass with the wrong
      // sign if the sign bit were not compared as well.
      EXPECT_EQ(std::signbit(v.r8), std::signbit(row.expected.r8)) << row.label;
    }
  }
  // NaN is unequal to itself, so these values cannot go into the table above, whose rows are
  // compared with EXPECT_EQ.
  CustomProperties nan = read_custom_ok(custom(prop("a", "<vt:r8>NaN</vt:r8>") + prop("b", "<vt:r8>-nan</vt:r8>")));
  EXPECT_TRUE(std::isnan(nan.properties[0].value.r8));
  EXPECT_TRUE(std::isnan(nan.properties[1].value.r8));
}

TEST(CustomReader, ReadsAttributesAndPrefixedParts) {
  // The three properties cover escaped attributes, a missing name, and another attribute order
  // with a negative pid and an empty fmtid. The first two share pid 0, and the first and third
  // share their name: neither repeat stops the reader.
  const std::string part = kDecl + "<c:Properties xmlns:c=\"" + kCu + "\" xmlns:vt=\"" + kVt +
                           "\" xmlns:o=\"urn:o&amp;\">"
                           "<c:property fmtid=\"f&quot;\" pid=\"0\" name=\"a &lt; b\"><vt:i4>1</vt:i4></c:property>"
                           "<c:property fmtid=\"f\" pid=\"0\"><vt:i4>2</vt:i4></c:property>"
                           "<c:property pid=\"-7\" fmtid=\"\" name=\"a &lt; b\"><vt:i4>3</vt:i4></c:property>"
                           "</c:Properties>";
  CustomProperties c = read_custom_ok(part);
  ASSERT_EQ(c.properties.size(), 3u);
  EXPECT_EQ(c.properties[0].fmtid, "f\"");
  EXPECT_EQ(c.properties[0].name, "a < b");
  EXPECT_EQ(c.properties[0].pid, 0);
  // A missing name stays distinct from an empty one. That is why the search for "" below finds
  // nothing, although this property has no name.
  EXPECT_FALSE(c.properties[1].name.has_value()) << "no name attribute";
  EXPECT_EQ(c.properties[1].pid, 0) << "duplicate pids read";
  EXPECT_EQ(c.properties[2].pid, -7);
  EXPECT_EQ(c.properties[2].fmtid, "");
  // xmlns:c is remembered although it names the part's own namespace, since the writer declares
  // that one only as the default. xmlns:vt is left out, as in the application reader.
  const NamespaceDeclarations decls = {{"xmlns:c", kCu}, {"xmlns:o", "urn:o&"}};
  EXPECT_EQ(c.root_namespace_declarations, decls);
  // The first and the third property both have this name, and the search returns the first match.
  // Letter case counts.
  EXPECT_EQ(find_custom_property_index(c.properties, "a < b"), 0u);
  EXPECT_FALSE(find_custom_property_index(c.properties, "A < B").has_value());
  EXPECT_FALSE(find_custom_property_index(c.properties, "").has_value());

  // A self-closing root is an empty list.
  CustomProperties empty = read_custom_ok(kDecl + "<Properties xmlns=\"" + kCu + "\" xmlns:q=\"urn:q\"/>");
  EXPECT_TRUE(empty.properties.empty());
  EXPECT_TRUE(empty.root_namespace_declarations.empty());
}

TEST(CustomReader, RefusesBrokenStructureAndValues) {
  struct Row {
    const char* label;
    std::string part;
    std::string message;
  };
  // This one message stands for many structural faults, not just a wrong namespace: a root that is
  // never closed, a part without elements and a broken tag end here too. Someone who meets it
  // should therefore look at the whole structure of the part.
  const std::string ns = "unexpected element: custom properties namespace";
  // The pid attribute is parsed without trimming, so " 2" is refused, while vt:i4 takes
  // surrounding spaces. A self-closing number reads "got an empty value", and one with empty text
  // reads got "". Hexadecimal floats and a decimal comma are refused although some number parsers
  // accept them. A prefixed attribute is an error on a property but is ignored on its value
  // element.
  const std::vector<Row> rows = {
      {"value in another namespace", custom(prop("n", "<x:i4 xmlns:x=\"urn:x\">1</x:i4>")), ns},
      {"value without namespace", custom(prop("n", "<i4 xmlns=\"\">1</i4>")), ns},
      {"prefixed attribute on property",
       custom("<property xml:lang=\"en\" fmtid=\"f\" pid=\"2\"><vt:i4>1</vt:i4></property>"), ns},
      {"root in another namespace", kDecl + "<Properties xmlns=\"" + kEp + "\"/>", ns},
      {"child other than property", custom("<prop fmtid=\"f\" pid=\"2\"><vt:i4>1</vt:i4></prop>"), ns},
      {"unbound prefix", custom("<p:property fmtid=\"f\" pid=\"2\"><vt:i4>1</vt:i4></p:property>"), ns},
      {"root never closed", kDecl + "<Properties xmlns=\"" + kCu + "\">", ns},
      {"no element", kDecl, ns},
      {"malformed", custom("<property"), ns},
      {"second root", custom("") + "<Properties xmlns=\"" + kCu + "\"/>", "unexpected element: Properties"},
      {"self-closing property", custom("<property fmtid=\"f\" pid=\"2\"/>"),
       "missing required element: custom property value"},
      {"property without value", custom("<property fmtid=\"f\" pid=\"2\"> text </property>"),
       "missing required element: custom property value"},
      {"no fmtid", custom("<property pid=\"2\"><vt:i4>1</vt:i4></property>"),
       "missing required element: custom property fmtid attribute"},
      {"no pid", custom("<property fmtid=\"f\"><vt:i4>1</vt:i4></property>"),
       "missing required element: custom property pid attribute"},
      {"pid with a space", custom("<property fmtid=\"f\" pid=\" 2\"><vt:i4>1</vt:i4></property>"),
       R"(invalid value: custom property pid must be an integer, got " 2")"},
      {"pid overflow", custom("<property fmtid=\"f\" pid=\"2147483648\"><vt:i4>1</vt:i4></property>"),
       R"(invalid value: custom property pid must be an integer, got "2147483648")"},
      {"i4 fraction", custom(prop("n", "<vt:i4>4.0</vt:i4>")), R"(invalid value: vt:i4 must be an integer, got "4.0")"},
      {"i4 empty text", custom(prop("n", "<vt:i4></vt:i4>")), R"(invalid value: vt:i4 must be an integer, got "")"},
      {"i4 self-closing", custom(prop("n", "<vt:i4/>")), "invalid value: vt:i4 must be an integer, got an empty value"},
      {"r8 word", custom(prop("n", "<vt:r8>1,5</vt:r8>")), R"(invalid value: vt:r8 must be a number, got "1,5")"},
      {"r8 bare exponent", custom(prop("n", "<vt:r8>1e</vt:r8>")), R"(invalid value: vt:r8 must be a number, got "1e")"},
      {"r8 lone point", custom(prop("n", "<vt:r8> . </vt:r8>")), R"(invalid value: vt:r8 must be a number, got " . ")"},
      {"r8 hex", custom(prop("n", "<vt:r8>0x1p3</vt:r8>")), R"(invalid value: vt:r8 must be a number, got "0x1p3")"},
      {"r8 self-closing", custom(prop("n", "<vt:r8/>")), "invalid value: vt:r8 must be a number, got an empty value"},
      {"bool capitals", custom(prop("n", "<vt:bool>TRUE</vt:bool>")),
       R"(invalid value: vt:bool must be a Boolean, got "TRUE")"},
      {"bool self-closing", custom(prop("n", "<vt:bool/>")),
       "invalid value: vt:bool must be a Boolean, got an empty value"},
      {"two values", custom(prop("n", "<vt:i4>1</vt:i4><vt:i4>2</vt:i4>")),
       "invalid value: custom property has more than one value"},
      {"duplicated attribute", custom("<property fmtid=\"f\" fmtid=\"g\" pid=\"2\"><vt:i4>1</vt:i4></property>"),
       "XML attribute error: "},
      {"name not UTF-8", custom(prop("\xFF", "<vt:i4>1</vt:i4>")), "UTF-8 error: "},
      {"name with a bad reference", custom(prop("&bad;", "<vt:i4>1</vt:i4>")), "XML error: "},
      {"text not UTF-8", custom(prop("n", "<vt:lpwstr>\xFF</vt:lpwstr>")), "UTF-8 error: "},
  };
  for (const auto& row : rows) {
    auto r = read_custom_properties_xml(row.part);
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_TRUE(read_error(r).starts_with(row.message)) << row.label << ": " << read_error(r);
  }
}

// ===========================================================================
// Custom properties: writing

TEST(CustomWriter, WritesOneLine) {
  CustomProperties c;
  // The members are given as name, pid, fmtid and value, while the written attributes come out as
  // fmtid, pid and name.
  c.properties.push_back(CustomProperty{"n", 2, kFmtid, CustomValue::lpwstr("v")});
  EXPECT_EQ(write_custom_properties_xml(c),
            kDecl + "<Properties xmlns=\"" + kCu + "\" xmlns:vt=\"" + kVt + "\"><property fmtid=\"" + kFmtid +
                "\" pid=\"2\" name=\"n\"><vt:lpwstr>v</vt:lpwstr></property></Properties>");
  // An empty list still gives a start and an end tag. The self-closing form is accepted by the
  // reader but is not what this writer produces.
  EXPECT_EQ(write_custom_properties_xml(CustomProperties{}),
            kDecl + "<Properties xmlns=\"" + kCu + "\" xmlns:vt=\"" + kVt + "\"></Properties>");
}

TEST(CustomWriter, WritesEveryKind) {
  struct Row {
    CustomValue value;
    std::string element;
  };
  // A raw value is written exactly as stored, so it must already be well-formed markup. The other
  // texts are escaped, with a carriage return as &#13; so that it survives line-end normalisation.
  const std::vector<Row> rows = {
      {CustomValue::lpstr("a&<>'\""), "<vt:lpstr>a&amp;&lt;&gt;&apos;&quot;</vt:lpstr>"},
      {CustomValue::lpwstr("x\ry"), "<vt:lpwstr>x&#13;y</vt:lpwstr>"},
      {CustomValue::integer(-5), "<vt:i4>-5</vt:i4>"},
      {CustomValue::number(0.1), "<vt:r8>0.1</vt:r8>"},
      {CustomValue::flag(true), "<vt:bool>true</vt:bool>"},
      {CustomValue::flag(false), "<vt:bool>false</vt:bool>"},
      {CustomValue::filetime("2020-01-01T00:00:00Z"), "<vt:filetime>2020-01-01T00:00:00Z</vt:filetime>"},
      {CustomValue::empty(), "<vt:empty/>"},
      {CustomValue::raw("<vt:null />"), "<vt:null />"},
  };
  for (const auto& row : rows) {
    CustomProperties c;
    // Without a name the attribute is left out altogether. The tab in fmtid has to be written as
    // &#9;, because a raw tab in an attribute value is read back as a space.
    c.properties.push_back(CustomProperty{std::nullopt, 9, "f\t", row.value});
    const std::string out = write_custom_properties_xml(c);
    EXPECT_NE(out.find("<property fmtid=\"f&#9;\" pid=\"9\">" + row.element + "</property>"), std::string::npos)
        << out;
  }
}

TEST(CustomWriter, NumbersInShortestPositionalForm) {
  // No exponent is ever expected, so 1e21 is written as a 1 with 21 zeros and 0.000001 keeps its
  // zeros. The digits are the fewest that read back to the same double, which gives 0.1 and not a
  // longer expansion. Negative zero keeps its sign, and the special values use spellings the
  // reader accepts.
  const std::vector<std::pair<double, std::string>> rows = {
      {0.1, "0.1"},
      {3, "3"},
      {1, "1"},
      {-0.0, "-0"},
      {0, "0"},
      {0.5, "0.5"},
      {0.000001, "0.000001"},
      {1e21, "1000000000000000000000"},
      {-2.5e-3, "-0.0025"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(format_r8(value), text);
  // The extremes still read back exactly.
  for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                   -std::numeric_limits<double>::min()}) {
    CustomProperties c;
    c.properties.push_back(CustomProperty{"n", 2, "f", CustomValue::number(v)});
    CustomProperties back = read_custom_ok(write_custom_properties_xml(c));
    EXPECT_EQ(back.properties.at(0).value.r8, v);
  }
}

TEST(CustomWriter, ReadsBackEqual) {
  for (const char* name : {"typical-custom.xml", "pitchbook-custom.xml"}) {
    CustomProperties c = read_custom_ok(read_fixture(name));
    const std::string out = write_custom_properties_xml(c);
    expect_well_formed(out);
    EXPECT_EQ(read_custom_ok(out), c) << name;
  }
  CustomProperties c;
  c.root_namespace_declarations = {{"xmlns:o", "urn:o"}};
  // The name carries a quote, a tab and a line feed, which come back only if written as
  // references, since attribute values are normalised. The pid -1 and the fmtid "{x}" show that
  // writer and reader pass unusual values through.
  c.properties = {
      CustomProperty{"a\"\t\n", -1, "{x}", CustomValue::lpwstr(" a\r\n\t ")},
      CustomProperty{std::nullopt, 2, "f", CustomValue::raw("<o:thing xmlns:vt=\"" + kVt + "\"/>")},
      CustomProperty{"r", 3, "f", CustomValue::number(-1e-300)},
  };
  // The value that goes through the round trip is this blob. Its vt prefix is bound by the root
  // the writer emits, so it can be pasted in without a declaration of its own.
  c.properties[1].value = CustomValue::raw("<vt:blob>AAEC</vt:blob>");
  EXPECT_EQ(read_custom_ok(write_custom_properties_xml(c)), c);
}

TEST(CustomModel, KindNamesAndNewPids) {
  EXPECT_EQ(custom_value_kind_name(CustomValue::Kind::Lpwstr), "lpwstr");
  EXPECT_EQ(custom_value_kind_name(CustomValue::Kind::Raw), "raw");
  EXPECT_EQ(custom_value_kind_name(CustomValue::Kind::Bool), "bool");
  // Builds properties that differ only in their pid. The shared name does not matter, because the
  // choice of a new pid looks at the numbers alone.
  const auto with_pids = [](std::vector<std::int32_t> pids) {
    std::vector<CustomProperty> out;
    for (auto pid : pids) out.push_back(CustomProperty{"n", pid, "f", CustomValue::empty()});
    return out;
  };
  EXPECT_EQ(next_custom_property_pid(with_pids({})), 2);
  EXPECT_EQ(next_custom_property_pid(with_pids({2, 3})), 4);
  // The result is the lowest free number from 2 upwards, not the highest used plus one. So 3 alone
  // gives 2, and 2 and 3 give 4.
  EXPECT_EQ(next_custom_property_pid(with_pids({3})), 2);
  EXPECT_EQ(next_custom_property_pid(with_pids({0, 1, -5, 3, 2, 2})), 4);
  // The largest pid in use does not push the result past the 32-bit range, because the search
  // starts at 2.
  EXPECT_EQ(next_custom_property_pid(with_pids({std::numeric_limits<std::int32_t>::max()})), 2);
}

// ===========================================================================
// In-place edits: the shared splicing

TEST(PropertySplice, SelfClosingRootGetsAnEndTag) {
  // The root is surrounded by things an edit must carry over untouched: declaration, comment,
  // instruction and trailing text. Only the slash goes and an end tag with the same prefix is
  // added, so even the space in front of the slash remains. New children need that end tag as the
  // place to be inserted before.
  const std::string part = "<?xml version=\"1.0\"?>\n<!--c--><?pi x?>\n<cp:coreProperties xmlns:cp=\"" + kCp +
                           "\" a=\"1\" />tail";
  auto out = rewrite_properties_part(part, kCp, "coreProperties");
  ASSERT_TRUE(out.has_value()) << edit_error(out);
  EXPECT_EQ(*out, "<?xml version=\"1.0\"?>\n<!--c--><?pi x?>\n<cp:coreProperties xmlns:cp=\"" + kCp +
                      "\" a=\"1\" ></cp:coreProperties>tail");
  // Another name or namespace, or a root with an end tag, stays as it is.
  for (const std::string& same : {std::string("<x:coreProperties xmlns:x=\"urn:x\"/>"), "<cp:other xmlns:cp=\"" + kCp + "\"/>",
                                  "<cp:coreProperties xmlns:cp=\"" + kCp + "\"></cp:coreProperties>", std::string()}) {
    // This step does not judge the part. A foreign root or an empty input is returned unchanged as
    // a success, and refusing it is left to the later steps.
    auto r = rewrite_properties_part(same, kCp, "coreProperties");
    ASSERT_TRUE(r.has_value()) << same;
    EXPECT_EQ(*r, same);
  }
}

TEST(PropertySplice, RefusesWhatCannotBeRewritten) {
  struct Row {
    const char* label;
    std::string part;
    std::string message;
  };
  // The position in the first row is 21, the length of the XML declaration: it points at the start
  // of the text run, line break included, not at the word itself. A self-closing root in a foreign
  // namespace is not opened, so it fails later for want of an end tag.
  const std::vector<Row> rows = {
      {"stray word before the root", "<?xml version=\"1.0\"?>\n word <cp:coreProperties/>",
       "properties failed: unsupported property root at 21"},
      {"CDATA before the root", "<![CDATA[x]]><r/>", "properties failed: unsupported property root at 0"},
      {"reference before the root", "&amp;<r/>", "properties failed: unsupported property root at 0"},
      {"document type before the root", "<!DOCTYPE r><r/>", "properties failed: unsupported property root at 0"},
      {"another root", "<cp:other xmlns:cp=\"" + kCp + "\"></cp:other>", "properties failed: unqualified core owner"},
      {"root without namespace", "<coreProperties></coreProperties>", "properties failed: unqualified core owner"},
      {"root never closed", "<cp:coreProperties xmlns:cp=\"" + kCp + "\"><a/>",
       "properties failed: missing core closing owner"},
      {"self-closing foreign root", "<x:coreProperties xmlns:x=\"urn:x\"/>",
       "properties failed: missing core closing owner"},
      {"malformed", "<cp:coreProperties xmlns:cp=\"" + kCp + "\"></x>", "properties failed: ill-formed document: "},
  };
  for (const auto& row : rows) {
    // The row asks for a title that is absent so far, which makes it a real change. The element
    // callback can be trivial because every part is refused, and the null pointer means that there
    // is no extra check per row.
    auto r = rewrite_property_values(row.part, kCp, "coreProperties",
                                     {PropertyRow{kDc, "title", std::nullopt, "T"}},
                                     [](const PropertyRow&, std::string_view v) { return std::string(v); }, nullptr);
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_TRUE(edit_error(r).starts_with(row.message)) << row.label << ": " << edit_error(r);
  }
}

TEST(PropertySplice, ListsRootChildrenWithNamespacesAndSpans) {
  // The part mixes a prefixed child, one in the default namespace, one with an undeclared prefix
  // and one that declares a namespace of its own. The text between the first two and the nested
  // <y/> must not appear as children.
  const std::string part = "<r xmlns=\"urn:r\" xmlns:a=\"urn:a\"><a:x>1<y/></a:x> <z/><u:w>2</u:w>"
                           "<v xmlns=\"urn:v\"/></r>";
  auto layout = locate_root_element_span(part, "urn:r", "r");
  ASSERT_TRUE(layout.has_value()) << edit_error(layout);
  ASSERT_EQ(layout->children.size(), 4u);
  const auto span = [&](const PropertyChild& c) { return part.substr(c.start, c.end - c.start); };
  // A span runs from the "<" of the start tag to just behind the end tag. Its end is therefore the
  // position of the space before <z/>, and `end - start` is the length.
  EXPECT_EQ(layout->children[0], (PropertyChild{"x", "urn:a", part.find("<a:x>"), part.find(" <z/>")}));
  EXPECT_EQ(span(layout->children[0]), "<a:x>1<y/></a:x>");
  EXPECT_EQ(span(layout->children[1]), "<z/>");
  EXPECT_EQ(layout->children[1].namespace_uri, "urn:r");
  EXPECT_EQ(layout->children[2].local_name, "w");
  // An unbound prefix is no error here. The child is listed without a namespace, so no property
  // can match it and an edit passes over it.
  EXPECT_FALSE(layout->children[2].namespace_uri.has_value()) << "undeclared prefix";
  EXPECT_EQ(layout->children[3].namespace_uri, "urn:v");
  // The offset of the root's end tag is where new elements are spliced in.
  EXPECT_EQ(part.substr(layout->root_end_tag), "</r>");
}

TEST(PropertySplice, ReplacesOnlyTheCharacterContent) {
  struct Row {
    const char* label;
    std::string element;
    std::optional<std::string> value;
    std::string expected;
  };
  // The new text takes the place of the first run of character data, and later runs are removed:
  // a, comment, b becomes N, comment. Comments and instructions keep their places. Clearing
  // empties an element but does not remove it, so <t/> turns into <t></t>.
  const std::vector<Row> rows = {
      {"plain", "<dc:title a=\"1\">old</dc:title>", "new", "<dc:title a=\"1\">new</dc:title>"},
      {"comment between two texts", "<t>a<!--c-->b</t>", "N", "<t>N<!--c--></t>"},
      {"processing instruction kept", "<t><?p?>a&amp;b</t>", "N", "<t><?p?>N</t>"},
      {"CDATA replaced", "<t><![CDATA[x]]></t>", "N", "<t>N</t>"},
      {"empty content", "<t></t>", "N", "<t>N</t>"},
      {"clearing", "<t>a<!--c--></t>", std::nullopt, "<t><!--c--></t>"},
      {"self-closing gets an end tag", "<p:t x=\"1\" />", "N", "<p:t x=\"1\" >N</p:t>"},
      {"self-closing cleared stays present", "<t/>", std::nullopt, "<t></t>"},
      {"escaped", "<t/>", "<&>'\"\r", "<t>&lt;&amp;&gt;&apos;&quot;&#13;</t>"},
  };
  for (const auto& row : rows) {
    auto out = check_property_value_replaceable(row.element, row.value);
    ASSERT_TRUE(out.has_value()) << row.label << ": " << edit_error(out);
    EXPECT_EQ(*out, row.expected) << row.label;
  }
  // Replacing the text around a child element would either lose the child or leave part of the old
  // value behind, so the edit is refused.
  for (std::string_view nested : {"<cp:keywords><cp:value>a</cp:value></cp:keywords>", "<t>a<b/></t>"}) {
    EXPECT_EQ(edit_error(check_property_value_replaceable(nested, "x")),
              "properties failed: opaque nested property value cannot be changed safely");
  }
}

TEST(PropertySplice, EditsInPlaceAndInsertsBeforeTheRootEnd) {
  const std::string part = "<r xmlns=\"urn:r\">\n  <a>1</a>\n  <b>2</b>\n  <u:c>3</u:c>\n</r>";
  // Each row holds namespace, local name, present value and wanted value. b is listed before a,
  // although a comes first in the part, so the splices have to land correctly whatever order the
  // rows come in.
  std::vector<PropertyRow> rows = {
      {"urn:r", "b", "2", "two"},
      {"urn:r", "a", "1", "one"},
      {"urn:r", "z", std::nullopt, std::nullopt},  // stays missing
      {"urn:r", "c", std::nullopt, "new c"},       // the undeclared u:c never matches
      {"urn:r", "d", std::nullopt, "d"},
      {"urn:r", "a", "same", "same"},              // unchanged: skipped
  };
  const auto element = [](const PropertyRow& row, std::string_view v) {
    return "<" + std::string(row.local_name) + ">" + std::string(v) + "</" + std::string(row.local_name) + ">";
  };
  auto out = rewrite_property_values(part, "urn:r", "r", rows, element, nullptr);
  ASSERT_TRUE(out.has_value()) << edit_error(out);
  // The new elements follow each other in row order right before </r>, behind the line break that
  // was already there. All other bytes, indentation included, are as before.
  EXPECT_EQ(*out, "<r xmlns=\"urn:r\">\n  <a>one</a>\n  <b>two</b>\n  <u:c>3</u:c>\n<c>new c</c><d>d</d></r>");

  // The row check sees each changed row with its matches.
  std::vector<std::string> seen;
  // The callback runs once per changed row, in row order, with the number of matching children. It
  // can veto the whole edit, and its error is passed on unaltered.
  auto checked = rewrite_property_values(
      part, "urn:r", "r", rows, element, [&](const PropertyRow& row, const PropertyLayout&, std::size_t matches) {
        seen.push_back(std::string(row.local_name) + std::to_string(matches));
        if (row.local_name == "d") return PropertyEditResult<void>(std::unexpected(PropertyEditError{"op", "no d"}));
        return PropertyEditResult<void>{};
      });
  EXPECT_EQ(edit_error(checked), "op failed: no d");
  // z and the second row for a are missing because they change nothing. c counts 0 matches
  // although the part holds a u:c, since that prefix is not declared.
  EXPECT_EQ(seen, (std::vector<std::string>{"b1", "a1", "c0", "d0"}));
}

// ===========================================================================
// In-place edits: core properties

struct CoreEditRow {
  // Shared by the accepting and the refusing test, which is why the last member holds either a
  // part or a message.
  const char* label;
  std::string part;
  // A plain function pointer is enough because the lambdas in the rows capture nothing. It is
  // applied to a copy of the record as read, so a row states only its difference.
  void (*edit)(CoreProperties&);
  std::string expected;  // the new part, or the error text
};

TEST(CoreUpdate, SplicesChangedFields) {
  // In the second row the fields are set as modified, keywords, language but appended as language,
  // keywords, modified, an order the updater fixes. Appended elements declare their own prefixes,
  // as the root may bind them differently or not at all. The row with the self-closing root cuts
  // the fixture's last two bytes, "/>", and puts ">" in their place.
  const std::vector<CoreEditRow> rows = {
      {"clearing keeps the element, its attributes, comments and instructions",
       core("<dc:title a=\"1\">Old<!--c--><?p?></dc:title>"), [](CoreProperties& c) { c.title.reset(); },
       core("<dc:title a=\"1\"><!--c--><?p?></dc:title>")},
      {"new values are appended in splice order with their own declarations", core("<dc:title>T</dc:title>"),
       [](CoreProperties& c) {
         c.modified = "M";
         c.keywords = "K";
         c.language = "L";
       },
       core("<dc:title>T</dc:title><dc:language xmlns:dc=\"" + kDc + "\">L</dc:language><cp:keywords xmlns:cp=\"" + kCp +
            "\">K</cp:keywords><dcterms:modified xmlns:dcterms=\"" + kDcterms + "\" xmlns:xsi=\"" + kXsi +
            "\" xsi:type=\"dcterms:W3CDTF\">M</dcterms:modified>")},
      {"a self-closing element gets start and end tags", core("<dc:title/>"),
       [](CoreProperties& c) { c.title = "a<b"; }, core("<dc:title>a&lt;b</dc:title>")},
      {"another prefix for dc is rewritten in place",
       core("<d:title xmlns:d=\"" + kDc + "\" xml:lang=\"en\">Old</d:title>"), [](CoreProperties& c) { c.title = "N"; },
       core("<d:title xmlns:d=\"" + kDc + "\" xml:lang=\"en\">N</d:title>")},
      {"invalid dates are stored unchanged", core(""), [](CoreProperties& c) { c.created = "2024-13-45"; },
       core("<dcterms:created xmlns:dcterms=\"" + kDcterms + "\" xmlns:xsi=\"" + kXsi +
            "\" xsi:type=\"dcterms:W3CDTF\">2024-13-45</dcterms:created>")},
      {"a self-closing root is opened", read_fixture("pitchbook-core.xml"),
       [](CoreProperties& c) { c.subject = "S"; },
       read_fixture("pitchbook-core.xml").substr(0, read_fixture("pitchbook-core.xml").size() - 2) + "><dc:subject xmlns:dc=\"" + kDc +
           "\">S</dc:subject></cp:coreProperties>"},
      {"escaping of every special character", core("<cp:category>x</cp:category>"),
       [](CoreProperties& c) { c.category = "& < > ' \" \r"; },
       core("<cp:category>&amp; &lt; &gt; &apos; &quot; &#13;</cp:category>")},
  };
  for (const auto& row : rows) {
    CoreProperties current = read_core_ok(row.part);
    CoreProperties requested = current;
    row.edit(requested);
    auto out = update_core_properties_xml(row.part, current, requested);
    ASSERT_TRUE(out.has_value()) << row.label << ": " << edit_error(out);
    EXPECT_EQ(*out, row.expected) << row.label;
    // Besides the exact bytes, the edited part has to read back as the requested record. This
    // catches an expected text that was itself written down wrongly.
    EXPECT_EQ(read_core_ok(*out), requested) << row.label;
  }
}

TEST(CoreUpdate, ClearingAFieldWithoutElementWritesNothing) {
  const std::string part = core("<dc:title>T</dc:title>");
  CoreProperties current = read_core_ok(part);
  // The record claims a subject the part does not have, so this row is a change to absent with no
  // element to change. It must neither add an empty element nor stop the title from being edited.
  current.subject = "held by the record only";
  CoreProperties requested = read_core_ok(part);
  requested.title = "U";
  auto out = update_core_properties_xml(part, current, requested);
  ASSERT_TRUE(out.has_value()) << edit_error(out);
  EXPECT_EQ(*out, core("<dc:title>U</dc:title>"));
}

TEST(CoreUpdate, RefusesUnsafeEdits) {
  // The foreign title is read by local name but edited by namespace. Clearing it would leave the
  // foreign element in place and the next read would return "T" again, hence the refusal. Two
  // titles are refused because it is unclear which one to change. The character position in the
  // message counts from 1, so "ab" and the control character give 3.
  const std::vector<CoreEditRow> rows = {
      {"foreign title cleared", core("<x:title xmlns:x=\"urn:x\">T</x:title>"),
       [](CoreProperties& c) { c.title.reset(); },
       "core properties failed: retained foreign owner prevents exact typed update"},
      {"two titles", core("<dc:title>a</dc:title><dc:title>b</dc:title>"), [](CoreProperties& c) { c.title = "c"; },
       "core properties failed: duplicate owned title"},
      {"character XML cannot carry", core(""), [](CoreProperties& c) { c.subject = "ab\x01"; },
       "core properties failed: invalid value: core property holds U+0001 at character 3, a character XML 1.0 "
       "cannot carry"},
      {"text before the root", "x" + core(""), [](CoreProperties& c) { c.title = "T"; },
       "properties failed: unsupported property root at 0"},
      {"another root", "<cp:other xmlns:cp=\"" + kCp + "\"><dc:title>T</dc:title></cp:other>",
       [](CoreProperties& c) { c.title = "U"; }, "properties failed: unqualified core owner"},
      {"nested markup", core("<cp:keywords><cp:value>a</cp:value></cp:keywords>"),
       [](CoreProperties& c) { c.keywords = "b"; },
       "properties failed: opaque nested property value cannot be changed safely"},
  };
  for (const auto& row : rows) {
    CoreProperties current = read_core_ok(row.part);  // every one of them loads
    CoreProperties requested = current;
    row.edit(requested);
    // The whole message is compared here, not just its start. It tells the two layers apart: "core
    // properties failed" comes from the checks on core fields, "properties failed" from the
    // splicing shared by all three kinds of part.
    EXPECT_EQ(edit_error(update_core_properties_xml(row.part, current, requested)), row.expected) << row.label;
  }
}

TEST(CoreUpdate, CharacterCheckCoversEveryField) {
  CoreProperties c;
  // Version is the last field the writer emits, so finding the character here shows that the check
  // runs through to the end.
  c.version = "\xEF\xBF\xBE";  // U+FFFE
  EXPECT_EQ(edit_error(check_core_property_chars(c)),
            "core properties failed: invalid value: core property holds U+FFFE at character 1, a character XML 1.0 "
            "cannot carry");
  // Tab, carriage return and line feed are the control characters below U+0020 that XML 1.0
  // allows. The last four bytes are one character beyond U+FFFF, which is allowed too.
  c.version = "\t\r\n ok \xF0\x9F\x98\x80";
  EXPECT_TRUE(check_core_property_chars(c).has_value());
}

// ===========================================================================
// In-place edits: application properties

struct AppEditRow {
  const char* label;
  std::string part;
  // Works on a copy of the current record, as in CoreEditRow. The update compares the two records
  // and touches only the values that differ.
  void (*edit)(AppProperties&);
  std::string expected;  // the new part, or the error text
};

TEST(AppUpdate, SplicesChangedValues) {
  const std::string ap = " xmlns:ap=\"" + kEp + "\"";
  // An appended property brings its own ap prefix and declaration, and several of them come in
  // index order: Template (0) before ScaleCrop (14), though the row sets them the other way round.
  // In the last row the foreign Company stays untouched because its value is not among the
  // changes.
  const std::vector<AppEditRow> rows = {
      {"integer rewritten", app("<Pages>1</Pages>"), [](AppProperties& a) { a.pages = -3; }, app("<Pages>-3</Pages>")},
      {"self-closing Company opened, prefix and attributes kept",
       app("<e:Company xmlns:e=\"" + kEp + "\" a=\"1\"/>"), [](AppProperties& a) { a.company = "Acme"; },
       app("<e:Company xmlns:e=\"" + kEp + "\" a=\"1\">Acme</e:Company>")},
      {"new property appended with its own declaration", app("<Pages>1</Pages>\n"),
       [](AppProperties& a) {
         a.scale_crop = false;
         a.template_ = "T&";
       },
       app("<Pages>1</Pages>\n<ap:Template" + ap + ">T&amp;</ap:Template><ap:ScaleCrop" + ap +
           ">false</ap:ScaleCrop>")},
      {"a foreign Company blocks only Company edits",
       app("<x:Company xmlns:x=\"urn:x\">C</x:Company><Pages>1</Pages>"), [](AppProperties& a) { a.pages = 2; },
       app("<x:Company xmlns:x=\"urn:x\">C</x:Company><Pages>2</Pages>")},
  };
  for (const auto& row : rows) {
    AppProperties current = read_app_ok(row.part);
    AppProperties requested = current;
    row.edit(requested);
    auto out = update_app_properties(row.part, current, requested);
    ASSERT_TRUE(out.has_value()) << row.label << ": " << edit_error(out);
    EXPECT_EQ(*out, row.expected) << row.label;
  }
}

TEST(AppUpdate, KeepsHeadingPairsAndTitlesByteForByte) {
  const std::string part = read_fixture("typical-app.xml");
  AppProperties current = read_app_ok(part);
  AppProperties requested = current;
  // Company and slides exist in the fixture and change in place. The manager does not, so it is
  // appended as the last child, which the final check confirms.
  requested.company = "Other";
  requested.slides = 12;
  requested.manager = "M";
  auto out = update_app_properties(part, current, requested);
  ASSERT_TRUE(out.has_value()) << edit_error(out);
  // HeadingPairs and TitlesOfParts hold nested markup that the record does not interpret, so
  // finding them unchanged shows that the part was spliced and not written anew.
  for (const std::string& child : current.retained_children) EXPECT_NE(out->find(child), std::string::npos);
  AppProperties back = read_app_ok(*out);
  // The comparison has to ignore the order of children here, because the appended Manager is in no
  // list that `requested` took over from the original part.
  EXPECT_TRUE(app_properties_equal(back, requested));
  EXPECT_TRUE(out->ends_with("<ap:Manager xmlns:ap=\"" + kEp + "\">M</ap:Manager></Properties>"));
}

TEST(AppUpdate, RefusesUnsafeEdits) {
  // Clearing is refused here, unlike in the core part. An emptied Company would read back as an
  // empty text and not as absent, and an emptied Pages would no longer parse as an integer. A
  // Company counts as foreign when it is in no namespace as well, and clearing such a one is
  // refused just like setting it.
  const std::vector<AppEditRow> rows = {
      {"a foreign Company", app("<x:Company xmlns:x=\"urn:x\">C</x:Company>"),
       [](AppProperties& a) { a.company = "D"; }, "application properties failed: ambiguous or foreign property spelling"},
      {"an unprefixed Company in no namespace", kDecl + "<ap:Properties xmlns:ap=\"" + kEp + "\"><Company>C</Company></ap:Properties>",
       [](AppProperties& a) { a.company = "D"; }, "application properties failed: ambiguous or foreign property spelling"},
      {"a foreign Company blocks inserting one too", app("<x:Company xmlns:x=\"urn:x\"/>"),
       [](AppProperties& a) { a.company.reset(); a.manager = "M"; },
       "application properties failed: ambiguous or foreign property spelling"},
      {"clearing a text property", app("<Company>C</Company>"), [](AppProperties& a) { a.company.reset(); },
       "application properties failed: retained source prevents exact typed update"},
      {"clearing an integer property", app("<Pages>1</Pages>"), [](AppProperties& a) { a.pages.reset(); },
       "application properties failed: invalid value: Pages must be an integer, got \"\""},
      {"character XML cannot carry", app(""), [](AppProperties& a) { a.company = "\x01"; },
       "application properties failed: invalid value: application property holds U+0001 at character 1, a "
       "character XML 1.0 cannot carry"},
      {"nested markup", app("<Company>a<b/></Company>"), [](AppProperties& a) { a.company = "x"; },
       "properties failed: opaque nested property value cannot be changed safely"},
      {"text before the root", "junk" + app(""), [](AppProperties& a) { a.pages = 1; },
       "properties failed: unsupported property root at 0"},
  };
  for (const auto& row : rows) {
    auto current = read_app_properties_xml(row.part);
    // If a part does not load, the row goes on with an empty record, so the update is still called
    // and its own refusal is what gets compared.
    AppProperties cur = current ? *current : AppProperties{};
    AppProperties requested = cur;
    row.edit(requested);
    EXPECT_EQ(edit_error(update_app_properties(row.part, cur, requested)), row.expected) << row.label;
  }
}

TEST(AppUpdate, ApplicationVersionMustBeTwoDigitsPointFourDigits) {
  // The form is exactly two digits, a point and four digits; an absent version passes. This rule
  // is separate from reading, which takes "12.0.0" as it stands.
  const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
      {std::nullopt, true}, {"16.0000", true}, {"12.0.0", false}, {"1.0000", false},
      {"16.00000", false},  {"16,0000", false}, {"ab.cdef", false}, {"", false},
  };
  for (const auto& [version, ok] : rows) {
    AppProperties a;
    a.application_version = version;
    auto r = check_application_version(a);
    EXPECT_EQ(r.has_value(), ok) << version.value_or("<absent>");
    if (!ok) {
      EXPECT_EQ(edit_error(r), "application properties failed: application_version must be XX.YYYY");
    }
  }
}

// ===========================================================================
// In-place edits: custom properties

CustomPropertyChange set_to(const std::string& name, CustomValue value, std::int32_t pid = 2) {
  // The pid and the fmtid matter when the property is new. For one that exists already the edit
  // keeps the property's own tag, as the row with pid 5 and fmtid "f" shows, and uses the value
  // alone.
  return CustomPropertyChange::set(CustomProperty{name, pid, kFmtid, std::move(value)});
}

TEST(CustomUpdate, ValueElementTexts) {
  // A value element made for an edit declares vt itself, so it can be placed in a part whose root
  // binds that prefix differently or not at all.
  const std::string vt = " xmlns:vt=\"" + kVt + "\"";
  EXPECT_EQ(custom_value_element_text(CustomValue::lpwstr("a<b")), "<vt:lpwstr" + vt + ">a&lt;b</vt:lpwstr>");
  EXPECT_EQ(custom_value_element_text(CustomValue::integer(7)), "<vt:i4" + vt + ">7</vt:i4>");
  EXPECT_EQ(custom_value_element_text(CustomValue::number(0.25)), "<vt:r8" + vt + ">0.25</vt:r8>");
  EXPECT_EQ(custom_value_element_text(CustomValue::flag(true)), "<vt:bool" + vt + ">true</vt:bool>");
  EXPECT_EQ(custom_value_element_text(CustomValue::empty()), "<vt:empty" + vt + "/>");
}

TEST(CustomUpdate, SetsAndDeletesInPlace) {
  // A new property declares the custom namespace as its default. It is therefore valid under a
  // prefixed root as well, where an unprefixed name would otherwise have no namespace.
  const std::string newprop_head = "<property xmlns=\"" + kCu + "\" fmtid=\"" + kFmtid + "\" pid=\"2\" name=\"n\">";
  const std::string vt = " xmlns:vt=\"" + kVt + "\"";
  struct Row {
    const char* label;
    std::string part;
    std::string name;
    CustomPropertyChange change;
    std::string expected;
  };
  // With the same kind only the text changes, so the value's attributes survive. With another kind
  // the value element is replaced and the property tag around it stays. A self-closing value is
  // handled as a change of kind even for equal kinds and so gains a declaration. Deleting cuts
  // exactly the element, leaving the white space on both sides, and deleting a name that does not
  // occur returns the part unchanged, without opening its root.
  const std::vector<Row> rows = {
      {"self-closing root opened for the first property", kDecl + "<Properties xmlns=\"" + kCu + "\"/>", "n",
       set_to("n", CustomValue::lpwstr("v")),
       kDecl + "<Properties xmlns=\"" + kCu + "\">" + newprop_head + "<vt:lpwstr" + vt +
           ">v</vt:lpwstr></property></Properties>"},
      {"same kind keeps the value element's tags",
       custom(prop("n", "<vt:lpwstr xml:space=\"preserve\">old</vt:lpwstr>")), "n",
       set_to("n", CustomValue::lpwstr("new")), custom(prop("n", "<vt:lpwstr xml:space=\"preserve\">new</vt:lpwstr>"))},
      {"lpstr stays lpstr", custom(prop("n", "<vt:lpstr>old</vt:lpstr>")), "n", set_to("n", CustomValue::lpstr("a&b")),
       custom(prop("n", "<vt:lpstr>a&amp;b</vt:lpstr>"))},
      {"comment kept, first text replaced, second dropped", custom(prop("n", "<vt:lpwstr>a<!--c-->b</vt:lpwstr>")),
       "n", set_to("n", CustomValue::lpwstr("N")), custom(prop("n", "<vt:lpwstr>N<!--c--></vt:lpwstr>"))},
      {"kind change replaces the value element, the property tag stays",
       custom("<property name=\"n\" pid=\"5\" fmtid=\"f\" x=\"1\"> <vt:lpwstr>s</vt:lpwstr> </property>"), "n",
       set_to("n", CustomValue::integer(3)),
       custom("<property name=\"n\" pid=\"5\" fmtid=\"f\" x=\"1\"> <vt:i4" + vt + ">3</vt:i4> </property>")},
      {"a self-closing value is a kind change", custom(prop("n", "<vt:lpwstr/>")), "n",
       set_to("n", CustomValue::lpwstr("x")), custom(prop("n", "<vt:lpwstr" + vt + ">x</vt:lpwstr>"))},
      {"delete cuts the element, the white space stays",
       custom("\n " + prop("a", "<vt:i4>1</vt:i4>") + "\n " + prop("n", "<vt:i4>2</vt:i4>") + "\n"), "n",
       CustomPropertyChange::remove(), custom("\n " + prop("a", "<vt:i4>1</vt:i4>") + "\n \n")},
      {"deleting the last property leaves the root", custom(" " + prop("n", "<vt:i4>2</vt:i4>") + " "), "n",
       CustomPropertyChange::remove(), custom("  ")},
      {"deleting a raw property", custom(prop("n", "<vt:vector><vt:i4>1</vt:i4></vt:vector>")), "n",
       CustomPropertyChange::remove(), custom("")},
      {"deleting a missing name changes nothing", kDecl + "<Properties xmlns=\"" + kCu + "\"/>", "n",
       CustomPropertyChange::remove(), kDecl + "<Properties xmlns=\"" + kCu + "\"/>"},
      {"a new property declares its namespace under a prefixed root",
       kDecl + "<c:Properties xmlns:c=\"" + kCu + "\" xmlns:vt=\"" + kVt + "\">" +
           "<c:property fmtid=\"f\" pid=\"2\" name=\"a\"><vt:i4>1</vt:i4></c:property></c:Properties>",
       "n", set_to("n", CustomValue::flag(false), 3),
       kDecl + "<c:Properties xmlns:c=\"" + kCu + "\" xmlns:vt=\"" + kVt + "\">" +
           "<c:property fmtid=\"f\" pid=\"2\" name=\"a\"><vt:i4>1</vt:i4></c:property><property xmlns=\"" + kCu +
           "\" fmtid=\"" + kFmtid + "\" pid=\"3\" name=\"n\"><vt:bool" + vt + ">false</vt:bool></property></c:Properties>"},
  };
  for (const auto& row : rows) {
    auto out = update_custom_properties_part(row.part, row.name, row.change);
    ASSERT_TRUE(out.has_value()) << row.label << ": " << edit_error(out);
    EXPECT_EQ(*out, row.expected) << row.label;
    // Called for the check inside the helper: an edited part must load again, including after the
    // last property was deleted.
    read_custom_ok(*out);
  }
}

TEST(CustomUpdate, RefusesUnsafeEdits) {
  struct Row {
    const char* label;
    std::string part;
    std::string name;
    CustomPropertyChange change;
    std::string message;
  };
  // Setting and deleting by name both need a unique match. A foreign child of the root stops the
  // edit although it has nothing to do with the property named. A vector may be deleted as a whole
  // but not turned into an integer, since its nested markup would be lost. In the last row the
  // edit itself would work, but the result is read once more and the other property lacks its
  // fmtid.
  const std::vector<Row> rows = {
      {"kind change over an opaque attribute", custom(prop("n", "<vt:lpwstr xml:space=\"preserve\">s</vt:lpwstr>")),
       "n", set_to("n", CustomValue::integer(1)),
       "custom properties failed: changing the value type would discard an opaque attribute"},
      {"name twice, set", custom(prop("n", "<vt:i4>1</vt:i4>") + prop("n", "<vt:i4>2</vt:i4>", 3)), "n",
       set_to("n", CustomValue::integer(5)), "custom properties failed: duplicate property name"},
      {"name twice, delete", custom(prop("n", "<vt:i4>1</vt:i4>") + prop("n", "<vt:i4>2</vt:i4>", 3)), "n",
       CustomPropertyChange::remove(), "custom properties failed: duplicate property name"},
      {"foreign child of the root", custom("<x:note xmlns:x=\"urn:x\"/>"), "n", set_to("n", CustomValue::integer(1)),
       "custom properties failed: unqualified custom owner"},
      {"no value element", custom("<property fmtid=\"f\" pid=\"2\" name=\"n\"> </property>"), "n",
       set_to("n", CustomValue::integer(1)), "custom properties failed: custom value is absent"},
      {"two value elements", custom(prop("n", "<vt:i4>1</vt:i4><vt:i4>2</vt:i4>")), "n",
       set_to("n", CustomValue::integer(1)), "custom properties failed: ambiguous custom value"},
      {"nested markup in a kind change", custom(prop("n", "<vt:vector><vt:i4>1</vt:i4></vt:vector>")), "n",
       set_to("n", CustomValue::integer(1)),
       "properties failed: opaque nested property value cannot be changed safely"},
      {"another root", kDecl + "<Other xmlns=\"" + kCu + "\"></Other>", "n", set_to("n", CustomValue::integer(1)),
       "properties failed: unqualified core owner"},
      {"the result does not read back", custom(prop("n", "<vt:i4>1</vt:i4>") + "<property pid=\"3\"><vt:i4>1</vt:i4></property>"),
       "n", set_to("n", CustomValue::integer(2)),
       "custom properties failed: missing required element: custom property fmtid attribute"},
  };
  // The part goes to the updater as raw text and is not read beforehand, because several rows hold
  // parts the custom reader would refuse.
  for (const auto& row : rows)
    EXPECT_EQ(edit_error(update_custom_properties_part(row.part, row.name, row.change)), row.message) << row.label;
}

}  // namespace
}  // namespace properties_test
}  // namespace kavlo::pml
