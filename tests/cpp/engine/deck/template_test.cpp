// The default template deck as compiled in: its archive, its package
// structure, and the content of its parts that new presentations, notes
// masters and imports start from.
#include "engine/document/default_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "opc/package.h"
#include "opc/package_io.h"
#include "opc/zip.h"
#include "xml/fragment.h"
#include "xml/reader.h"

namespace kavlo::engine {
namespace template_test {
namespace {

using opc::Package;

// Checks the compiled-in deck from the outside in: the zip entries first, then content types and
// relationships, then the XML of single parts. Package-level tests share template_package(), which
// reads the deck once, and XML tests go through xml_part(), which turns a part into a Node tree
// queried by name; two tests open the raw zip instead. A part that is absent or does not parse is
// recorded as a failure and yields an empty Node, in which later lookups find nothing. kEntryNames
// and expected_relationships() each feed several checks, so a part added to the deck has to be
// entered in both.
constexpr std::string_view kDocRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/";
constexpr std::string_view kPml = "application/vnd.openxmlformats-officedocument.presentationml.";

// --- A small element tree over the pull reader, enough to query parts.

struct Node {
  // Holds the name as written, prefix included. No namespace is resolved, so queries such as
  // "p:cSld" depend on the prefixes the parts use.
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // decoded values
  std::vector<Node> children;
  // Pieces separated by a child element are joined with nothing between them: `<a>x<b/>y</a>`
  // gives "xy" for `a`.
  std::string text;  // character data directly inside, references resolved

  // Keeps an absent attribute apart from an empty one: comparing the result with "" holds only
  // when the attribute is there and empty, which the theme test uses for the `a:ea` and `a:cs`
  // typefaces.
  std::optional<std::string> attr(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return std::nullopt;
  }
  // Merges absent and empty, for callers that join or collect values and need a plain string.
  std::string attr_or_empty(std::string_view key) const { return attr(key).value_or(""); }
  // Gives the first direct child of that name, or null. The pointer leads into `children`, so it
  // lasts only as long as this node lives unchanged; tests therefore keep the root in a local
  // variable while they query it.
  const Node* child(std::string_view child_name) const {
    for (const Node& c : children)
      if (c.name == child_name) return &c;
    return nullptr;
  }
  std::vector<const Node*> all(std::string_view child_name) const {
    std::vector<const Node*> out;
    for (const Node& c : children)
      if (c.name == child_name) out.push_back(&c);
    return out;
  }
  // Follows a path of child names; null when a step is missing.
  const Node* at(std::initializer_list<std::string_view> path) const {
    // Each step takes the first child of that name and does not go back, so a later sibling of the
    // same name is not tried when the path breaks off below the first. An empty path gives the
    // node itself.
    const Node* n = this;
    for (std::string_view step : path)
      if (n = n->child(step); n == nullptr) return nullptr;
    return n;
  }
  // Every descendant element with this name, in document order.
  void collect(std::string_view wanted, std::vector<const Node*>& out) const {
    // A match is added before its own subtree is searched, which gives document order and also
    // finds elements of the same name nested in each other. The node that the search starts from
    // is not tested.
    for (const Node& c : children) {
      if (c.name == wanted) out.push_back(&c);
      c.collect(wanted, out);
    }
  }
  std::vector<const Node*> descendants(std::string_view wanted) const {
    std::vector<const Node*> out;
    collect(wanted, out);
    return out;
  }
};

// The lead byte takes the high bits and each byte after it carries six more under 0x80. U+2039
// falls in the three-byte range: 0xE0 | 2 = 0xE2, then 0x80, then 0x80 | 0x39 = 0xB9. The value is
// taken to be a valid code point; no range is checked here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Accepts just the four characters XML counts as white space, so a form feed or a no-break space
// is not blank. An empty run is blank.
bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Parses a whole document: exactly one root element, nothing but white
// space, comments and declarations around it, every element closed.
// Sets `error` and returns nothing when it is not so.
std::optional<Node> parse_document(std::string_view bytes, std::string& error) {
  // Open elements sit on `stack`, innermost last, and are held by value. An end tag moves the top
  // one into its parent's children, or into `root` once the stack is empty. No pointers into the
  // tree are kept, so a growing children vector cannot leave one dangling.
  xml::Reader reader(bytes);
  std::vector<Node> stack;
  std::optional<Node> root;
  for (;;) {
    auto event = reader.next();
    if (!event) {
      error = event.error().message();
      return std::nullopt;
    }
    const xml::Event& e = *event;
    if (e.kind == xml::EventKind::Eof) break;
    switch (e.kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        // Nested elements find the stack non-empty and pass. In `<a/><b/>` the first element has
        // already set `root`, so the second is refused before its attributes are read.
        if (stack.empty() && root) {
          error = "a second root element";
          return std::nullopt;
        }
        Node n;
        n.name = std::string(e.name);
        auto cursor = e.attributes();
        for (;;) {
          auto a = cursor.next();
          if (!a) {
            error = a.error().message();
            return std::nullopt;
          }
          // The cursor answers in two layers: the outer one carries an error, and an empty inner
          // one means that the list has ended. Testing the outer one first keeps a malformed
          // attribute from passing as the end.
          if (!*a) break;
          auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Normalize10);
          if (!value) {
            error = value.error().message();
            return std::nullopt;
          }
          // Attributes stay in document order, which the comparison of colour maps relies on.
          n.attributes.emplace_back(std::string((*a)->name), std::move(*value));
        }
        // An empty tag gets no end tag event, so it is attached at once; a start tag has to wait
        // on the stack until its children are in.
        if (e.kind == xml::EventKind::StartTag) {
          stack.push_back(std::move(n));
        } else if (stack.empty()) {
          root = std::move(n);
        } else {
          stack.back().children.push_back(std::move(n));
        }
        break;
      }
      case xml::EventKind::EndTag: {
        // The name is not compared with that of the open element: refusing `<a></b>` is left to
        // the reader, and the stack is taken to be non-empty here. The element is moved out first
        // because pop_back destroys it.
        Node done = std::move(stack.back());
        stack.pop_back();
        if (stack.empty()) {
          root = std::move(done);
        } else {
          stack.back().children.push_back(std::move(done));
        }
        break;
      }
      case xml::EventKind::Text:
      case xml::EventKind::CData:
        if (stack.empty()) {
          // White space before or after the root arrives as text as well, so only other characters
          // count as a fault at this level.
          if (!is_blank(e.content)) {
            error = "text outside the root element";
            return std::nullopt;
          }
        } else {
          // Content may come in several events, so it is appended and not assigned. `t&#x2039;` is
          // a text piece followed by a reference, and both end up in the same string in order.
          stack.back().text += e.content;
        }
        break;
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef: {
        auto c = xml::resolve_reference(e.content);
        // Outside the root a reference is refused even if it stands for white space, unlike plain
        // blank text.
        if (!c || stack.empty()) {
          error = "unexpected reference";
          return std::nullopt;
        }
        append_utf8(stack.back().text, *c);
        break;
      }
      case xml::EventKind::DocType:
        error = "document type declaration";
        return std::nullopt;
      default:
        break;
    }
  }
  // If the input ends with elements still open, the message names the innermost one; for
  // `<a><b></b>` that is `a`, as `b` has already been moved into it.
  if (!stack.empty()) {
    error = "element " + stack.back().name + " left open";
    return std::nullopt;
  }
  // Reached when the input held only a declaration, comments or white space.
  if (!root) {
    error = "no root element";
    return std::nullopt;
  }
  return root;
}

// --- The template, read once.

const Package& template_package() {
  // Built on the first call and then shared as const, so no test can change it for another. If
  // reading fails, the failure is recorded once, in the test that came first, and the empty
  // package stays; later tests then fail on what they look up in it.
  static const Package package = [] {
    auto read = opc::read_package_from_slice(default_template_bytes());
    if (!read) {
      ADD_FAILURE() << "the template does not read: " << read.error().message();
      return Package{};
    }
    // `read` wraps the package, so returning `*read` without the move would copy it.
    return std::move(*read);
  }();
  return package;
}

// The view leads into bytes held by the static package and so stays valid between tests. A missing
// part and an empty one look alike here; parse_document refuses both.
std::string_view part(std::string_view name) {
  const base::SharedBytes* bytes = template_package().part_bytes(name);
  return bytes ? bytes->view() : std::string_view{};
}

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot stand in a function that
// returns a Node. The test therefore goes on with an empty Node, whose name is "" and whose
// lookups give null.
Node xml_part(std::string_view name) {
  std::string error;
  auto root = parse_document(part(name), error);
  EXPECT_TRUE(root) << name << ": " << error;
  return root.value_or(Node{});
}

// The content types stream is not among the package's parts, so xml_part() cannot fetch it. Its
// source as read is parsed here, which shows the Default elements as written and not as the lookup
// table holds them.
Node content_types_xml() {
  const auto& as_read = template_package().content_types_as_read;
  std::string error;
  auto root = as_read ? parse_document(as_read->source.view(), error) : std::nullopt;
  EXPECT_TRUE(root) << "[Content_Types].xml: " << error;
  return root.value_or(Node{});
}

// Counts from 1 and does not pad, so sorting by name puts layouts 10 and 11 before 2, as
// kEntryNames does. Tests that pair layouts with a list go by number, not by that order.
std::string layout_name(int i) { return "/ppt/slideLayouts/slideLayout" + std::to_string(i) + ".xml"; }

// Relationship files are XML as well, although their names end differently; "[Content_Types].xml"
// matches by its ending.
bool is_xml_name(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

// The casts keep a byte of 0x80 or more from being sign-extended into the upper bits where `char`
// is signed. Bytes 0x21 0x00 give 0x0021 = 33. The caller makes sure that `at + 1` lies within the
// view.
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// --- The archive

const std::vector<std::string> kEntryNames = {
    "[Content_Types].xml",
    "_rels/.rels",
    "docProps/app.xml",
    "docProps/core.xml",
    "docProps/thumbnail.jpeg",
    "ppt/_rels/presentation.xml.rels",
    "ppt/notesMasters/_rels/notesMaster1.xml.rels",
    "ppt/notesMasters/notesMaster1.xml",
    "ppt/presProps.xml",
    "ppt/presentation.xml",
    "ppt/printerSettings/printerSettings1.bin",
    "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout10.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout11.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout2.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout3.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout4.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout5.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout6.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout7.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout8.xml.rels",
    "ppt/slideLayouts/_rels/slideLayout9.xml.rels",
    "ppt/slideLayouts/slideLayout1.xml",
    "ppt/slideLayouts/slideLayout10.xml",
    "ppt/slideLayouts/slideLayout11.xml",
    "ppt/slideLayouts/slideLayout2.xml",
    "ppt/slideLayouts/slideLayout3.xml",
    "ppt/slideLayouts/slideLayout4.xml",
    "ppt/slideLayouts/slideLayout5.xml",
    "ppt/slideLayouts/slideLayout6.xml",
    "ppt/slideLayouts/slideLayout7.xml",
    "ppt/slideLayouts/slideLayout8.xml",
    "ppt/slideLayouts/slideLayout9.xml",
    "ppt/slideMasters/_rels/slideMaster1.xml.rels",
    "ppt/slideMasters/slideMaster1.xml",
    "ppt/tableStyles.xml",
    "ppt/theme/theme1.xml",
    "ppt/theme/theme2.xml",
    "ppt/viewProps.xml",
};

// Pins the archive down to its byte count, so a regenerated template needs the two size totals and
// kEntryNames brought up to date together.
TEST(TemplateArchive, EntriesInAscendingNameOrderAllDeflatedAndStampedAlike) {
  std::string_view bytes = default_template_bytes();
  EXPECT_EQ(bytes.size(), 30996u);
  auto zip = opc::ZipArchive::open(base::SharedBytes(std::string(bytes)));
  ASSERT_TRUE(zip) << zip.error().message();
  std::vector<std::string> names;
  std::uint64_t uncompressed = 0;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const opc::ZipEntry& e = zip->entry(i);
    names.push_back(e.name);
    uncompressed += e.uncompressed_size;
    // Method 8 is deflate in the zip format. Flags of 0 mean no encryption, no sizes put off to a
    // data descriptor and no UTF-8 marker on the name.
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.flags, 0) << e.name;
    // For entries made on Unix the upper 16 bits hold the file mode: 0100000 marks a regular file,
    // and 0644 lets the owner write and everyone read.
    EXPECT_EQ(e.external_attributes >> 16, 0100644u) << e.name;
    // Local header: modification time, then date (1980-01-01 is day 1 of month 1 of year 0).
    ASSERT_LE(e.local_header_offset + 30, bytes.size());
    EXPECT_EQ(le16(bytes, e.local_header_offset + 10), 0) << e.name;
    // A local header has 30 fixed bytes, with the time at offset 10 and the date at 12, so the
    // bound asserted above covers both reads. The date packs the year since 1980 from bit 9, the
    // month from bit 5 and the day from bit 0: 0 + 32 + 1 = 33.
    EXPECT_EQ(le16(bytes, e.local_header_offset + 12), (1 << 5) | 1) << e.name;
  }
  EXPECT_EQ(names, kEntryNames);
  // Holds the order even if kEntryNames is edited. In byte order "slideLayout1.xml" precedes
  // "slideLayout10.xml" because '.' (0x2E) is below '0' (0x30).
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // byte order
  EXPECT_EQ(uncompressed, 109681u);
}

TEST(TemplateArchive, ReadsIntoTheExpectedParts) {
  const Package& p = template_package();
  std::vector<std::string> parts;
  for (const auto* e : p.parts.sorted()) parts.push_back(e->key);
  std::vector<std::string> expected;
  // Zip names have no leading slash and part names do. Relationship files and the content types
  // stream are held apart from the parts, so they are left out of the expected list.
  for (const std::string& n : kEntryNames)
    if (n != "[Content_Types].xml" && !n.ends_with(".rels")) expected.push_back("/" + n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(parts, expected);
  // Presentation, slide master, eleven layouts and notes master make 14. The package's own
  // relationships are kept in package_relationships and do not count here.
  EXPECT_EQ(p.relationship_sets.size(), 1u + 1u + 11u + 1u);
  EXPECT_TRUE(p.verbatim_xml_parts.empty());
}

TEST(TemplateArchive, WritingAndReadingBackKeepsEveryPayload) {
  const Package& original = template_package();
  // Compares what the two packages hold, not their zip bytes, so the writer may order or compress
  // entries in another way without failing this test.
  auto written = opc::write_package_zip(original);
  ASSERT_TRUE(written) << written.error().message();
  auto reread = opc::read_package_from_slice(std::string_view(*written));
  ASSERT_TRUE(reread) << reread.error().message();

  // With equal counts, finding every original part in the reread package also shows that none was
  // added.
  ASSERT_EQ(reread->parts.size(), original.parts.size());
  for (const auto* e : original.parts.sorted()) {
    const base::SharedBytes* again = reread->part_bytes(e->key);
    ASSERT_NE(again, nullptr) << e->key;
    EXPECT_EQ(again->view(), e->value.view()) << e->key;
  }
  EXPECT_EQ(reread->content_types, original.content_types);
  EXPECT_EQ(reread->package_relationships.relationships, original.package_relationships.relationships);
  ASSERT_EQ(reread->relationship_sets.size(), original.relationship_sets.size());
  for (const auto* e : original.relationship_sets.sorted()) {
    const opc::RelationshipSet* again = reread->relationship_set(e->key);
    ASSERT_NE(again, nullptr) << e->key;
    EXPECT_EQ(again->relationships, e->value.relationships) << e->key;
  }
}

// --- XML form

TEST(TemplateXml, EveryXmlEntryPassesTheFragmentCheckAndHasOneRoot) {
  // Goes to the zip itself because relationship files and [Content_Types].xml are not among the
  // package's parts.
  auto zip = opc::ZipArchive::open(base::SharedBytes(std::string(default_template_bytes())));
  ASSERT_TRUE(zip);
  // Guards against a loop that passes because it skipped everything: 39 entries less the two
  // binary ones leave 37.
  int checked = 0;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const std::string& name = zip->entry(i).name;
    if (!is_xml_name(name)) continue;
    auto data = zip->fetch(i);
    ASSERT_TRUE(data) << name;
    auto payload = opc::read_entry_data(*data);
    ASSERT_TRUE(payload) << name;
    std::string_view bytes = payload->view();
    // Stops before the quote because both kinds occur: theme1.xml declares its version in double
    // quotes and theme2.xml in single ones.
    EXPECT_TRUE(bytes.starts_with("<?xml version=")) << name;
    // The check returns a problem or nothing, so an empty result is the pass. parse_document then
    // adds the demand for a single root with nothing but blank text around it.
    if (auto problem = xml::check_xml_fragment(bytes)) ADD_FAILURE() << name << ": " << xml::debug_string(*problem);
    std::string error;
    EXPECT_TRUE(parse_document(bytes, error)) << name << ": " << error;
    ++checked;
  }
  EXPECT_EQ(checked, 37);  // every entry but the thumbnail and the printer settings
}

TEST(TemplateXml, TheDocumentParserRejectsWhatItMustReject) {
  // The checks above rely on the parser seeing these faults.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"two roots", "<a/><b/>"},
      {"unclosed", "<a><b></b>"},
      {"mismatched", "<a></b>"},
      {"text after root", "<a/>x"},
      {"nothing", "<?xml version=\"1.0\"?>"},
  };
  // A case passes whether the reader or parse_document itself finds the fault; only the missing
  // result counts, not the message.
  for (const auto& [label, text] : cases) {
    std::string error;
    EXPECT_FALSE(parse_document(text, error)) << label;
  }
  std::string error;
  // The counterpart to the rejections: blank text around the root is let through, `&amp;` in an
  // attribute becomes "&", and the reference in the text becomes the three bytes of U+2039.
  auto ok = parse_document("<?xml version='1.0'?>\n<a x=\"1&amp;2\"><b>t&#x2039;</b></a>\n", error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ok->attr("x"), "1&2");
  EXPECT_EQ(ok->child("b")->text, "t\u2039");
}

// --- Content types

TEST(TemplateContentTypes, DefaultsAreBinJpegRelsAndXml) {
  const Node types = content_types_xml();
  std::map<std::string, std::string> defaults;
  for (const Node* d : types.all("Default")) defaults[d->attr_or_empty("Extension")] = d->attr_or_empty("ContentType");
  // The whole map is compared, so an extension too many fails just as a missing one does.
  EXPECT_EQ(defaults, (std::map<std::string, std::string>{
                          {"bin", std::string(kPml) + "printerSettings"},
                          {"jpeg", "image/jpeg"},
                          {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                          {"xml", "application/xml"},
                      }));
}

TEST(TemplateContentTypes, EveryPartHasItsType) {
  const std::string layout = std::string(kPml) + "slideLayout+xml";
  // Looks types up by part name, so both routes are covered: the XML parts have an Override, while
  // the thumbnail, the printer settings and the relationship files get their type from the Default
  // for their extension.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
      {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"/docProps/thumbnail.jpeg", "image/jpeg"},
      {"/ppt/presentation.xml", std::string(kPml) + "presentation.main+xml"},
      {"/ppt/slideMasters/slideMaster1.xml", std::string(kPml) + "slideMaster+xml"},
      {"/ppt/notesMasters/notesMaster1.xml", std::string(kPml) + "notesMaster+xml"},
      {"/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"/ppt/theme/theme2.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"/ppt/presProps.xml", std::string(kPml) + "presProps+xml"},
      {"/ppt/viewProps.xml", std::string(kPml) + "viewProps+xml"},
      {"/ppt/tableStyles.xml", std::string(kPml) + "tableStyles+xml"},
      {"/ppt/printerSettings/printerSettings1.bin", std::string(kPml) + "printerSettings"},
      {"/_rels/.rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {"/ppt/_rels/presentation.xml.rels", "application/vnd.openxmlformats-package.relationships+xml"},
  };
  for (int i = 1; i <= 11; ++i) cases.emplace_back(layout_name(i), layout);
  const opc::ContentTypes& table = template_package().content_types;
  for (const auto& [name, type] : cases) EXPECT_EQ(table.content_type_of(name), type) << name;
}

TEST(TemplateContentTypes, OverridesExactlyTheXmlPartsOtherThanRelationships) {
  // A part typed only by the "xml" Default would be generic XML to every reader.
  const opc::ContentTypes& table = template_package().content_types;
  std::set<std::string> overridden;
  for (const auto* e : table.overrides.sorted()) overridden.insert(e->key);
  std::set<std::string> expected;
  for (const auto* e : template_package().parts.sorted())
    if (e->key.ends_with(".xml")) expected.insert(e->key);
  EXPECT_EQ(overridden, expected);
  // Keeps the comparison above from passing on two empty sets. Eleven layouts and ten other XML
  // parts make 21.
  EXPECT_EQ(overridden.size(), 21u);
}

// --- Relationships

struct RelCase {
  std::string source;  // "/" for the package
  std::string id;
  std::string type;    // full type URI
  // As written in the relationship file, mostly relative to the folder of the source; it becomes a
  // part name only through resolve_relationship_target.
  std::string target;
};

// Within one source the order matters, because the actual list is compared index by index. The
// presentation's ids run from rId1 to rId6 and then rId8. Each call builds a new vector, so a
// caller may move the cases out of it.
std::vector<RelCase> expected_relationships() {
  auto doc = [](std::string_view last) { return std::string(kDocRel) + std::string(last); };
  auto pkg = [](std::string_view last) { return std::string(kPkgRel) + std::string(last); };
  std::vector<RelCase> cases = {
      {"/", "rId1", doc("officeDocument"), "ppt/presentation.xml"},
      {"/", "rId2", pkg("thumbnail"), "docProps/thumbnail.jpeg"},
      {"/", "rId3", pkg("core-properties"), "docProps/core.xml"},
      {"/", "rId4", doc("extended-properties"), "docProps/app.xml"},
      {"/ppt/presentation.xml", "rId1", doc("slideMaster"), "slideMasters/slideMaster1.xml"},
      {"/ppt/presentation.xml", "rId2", doc("printerSettings"), "printerSettings/printerSettings1.bin"},
      {"/ppt/presentation.xml", "rId3", doc("presProps"), "presProps.xml"},
      {"/ppt/presentation.xml", "rId4", doc("viewProps"), "viewProps.xml"},
      {"/ppt/presentation.xml", "rId5", doc("theme"), "theme/theme1.xml"},
      {"/ppt/presentation.xml", "rId6", doc("tableStyles"), "tableStyles.xml"},
      {"/ppt/presentation.xml", "rId8", doc("notesMaster"), "notesMasters/notesMaster1.xml"},
  };
  for (int i = 1; i <= 11; ++i)
    cases.push_back({"/ppt/slideMasters/slideMaster1.xml", "rId" + std::to_string(i), doc("slideLayout"),
                     "../slideLayouts/slideLayout" + std::to_string(i) + ".xml"});
  cases.push_back({"/ppt/slideMasters/slideMaster1.xml", "rId12", doc("theme"), "../theme/theme1.xml"});
  for (int i = 1; i <= 11; ++i)
    cases.push_back({layout_name(i), "rId1", doc("slideMaster"), "../slideMasters/slideMaster1.xml"});
  cases.push_back({"/ppt/notesMasters/notesMaster1.xml", "rId1", doc("theme"), "../theme/theme2.xml"});
  return cases;
}

// Returns a reference, so a source without a set gets the static empty list. The caller then sees
// a size mismatch and has no null to handle.
const opc::RelationshipList& relationships_of(std::string_view source) {
  static const opc::RelationshipList none;
  const Package& p = template_package();
  if (source == "/") return p.package_relationships.relationships;
  const opc::RelationshipSet* set = p.relationship_set(source);
  return set ? set->relationships : none;
}

TEST(TemplateRelationships, EverySetHoldsExactlyItsRelationshipsInOrder) {
  std::map<std::string, std::vector<RelCase>> by_source;
  // operator[] copies the source into the map as key before push_back moves the case; std::move by
  // itself empties nothing. Cases of one source keep their order.
  for (RelCase& c : expected_relationships()) by_source[c.source].push_back(std::move(c));
  // One source for the package and 14 sets make 15. Without this, a set in the deck that the list
  // does not mention would go unnoticed, as the loop below visits only listed sources.
  EXPECT_EQ(by_source.size(), 1u + template_package().relationship_sets.size());
  for (const auto& [source, expected] : by_source) {
    const auto& actual = relationships_of(source);
    // Has to stop the test, since the loop indexes `actual` up to the expected size.
    ASSERT_EQ(actual.size(), expected.size()) << source;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(actual[i].id, expected[i].id) << source << " #" << i;
      EXPECT_EQ(actual[i].type, expected[i].type) << source << " " << expected[i].id;
      EXPECT_EQ(actual[i].target, expected[i].target) << source << " " << expected[i].id;
      // No mode is written, which in the packaging format means an internal target, that is, a
      // part of this same package.
      EXPECT_FALSE(actual[i].target_mode) << source << " " << expected[i].id;
    }
  }
}

TEST(TemplateRelationships, EveryTargetExistsAndEveryPartIsReached) {
  const Package& p = template_package();
  std::set<std::string> reached;
  // Walks the expected list and not the deck's own, so it relies on the test above to show that
  // the two agree.
  for (const RelCase& c : expected_relationships()) {
    // From "/ppt/slideMasters/slideMaster1.xml", "../theme/theme1.xml" leaves the slideMasters
    // folder and becomes "/ppt/theme/theme1.xml".
    std::string resolved = opc::resolve_relationship_target(c.source, c.target);
    EXPECT_NE(p.part_bytes(resolved), nullptr) << c.source << " " << c.id << " -> " << resolved;
    // Part names are equal regardless of letter case, so both sides are folded before they are
    // compared.
    reached.insert(opc::fold_part_name(resolved));
  }
  for (const auto* e : p.parts.sorted()) EXPECT_TRUE(reached.count(opc::fold_part_name(e->key))) << e->key;
}

TEST(TemplateRelationships, ANewPresentationRelationshipDrawsRId9) {
  // rId7 is free, yet the counter continues after the highest Id.
  opc::RelationshipSet set = *template_package().relationship_set("/ppt/presentation.xml");
  // The highest id in the set is rId8, the notes master, so the next one is 8 + 1 = 9 and the gap
  // at 7 stays open.
  EXPECT_EQ(opc::next_relationship_id(set), "rId9");
}

// --- Presentation part

TEST(TemplatePresentation, SizesMasterEntryAndFlags) {
  const Node pres = xml_part("/ppt/presentation.xml");
  EXPECT_EQ(pres.name, "p:presentation");
  EXPECT_EQ(pres.attr("saveSubsetFonts"), "1");
  EXPECT_EQ(pres.attr("autoCompressPictures"), "0");

  const Node* masters = pres.child("p:sldMasterIdLst");
  ASSERT_NE(masters, nullptr);
  ASSERT_EQ(masters->children.size(), 1u);
  // This is 2 to the power of 31, the lowest id the format allows for a master. The layouts take
  // the values right after it, as the slide master test checks.
  EXPECT_EQ(masters->children[0].attr("id"), "2147483648");
  EXPECT_EQ(masters->children[0].attr("r:id"), "rId1");

  const Node* slides = pres.child("p:sldIdLst");
  ASSERT_NE(slides, nullptr);
  EXPECT_TRUE(slides->children.empty());
  // The notes master is tied to the presentation by relationship rId8 alone; the part itself does
  // not list it.
  EXPECT_EQ(pres.child("p:notesMasterIdLst"), nullptr);

  const Node* size = pres.child("p:sldSz");
  ASSERT_NE(size, nullptr);
  // An inch is 914400 EMU, so the slide is 13.333 by 7.5 inches, a ratio of 16 to 9. The notes
  // page below is 7.5 by 10 inches, upright.
  EXPECT_EQ(size->attr("cx"), "12192000");
  EXPECT_EQ(size->attr("cy"), "6858000");
  EXPECT_EQ(size->attr("type"), "screen16x9");
  const Node* notes = pres.child("p:notesSz");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->attr("cx"), "6858000");
  EXPECT_EQ(notes->attr("cy"), "9144000");

  // Schema order of the children that are present.
  std::vector<std::string> order;
  for (const Node& c : pres.children) order.push_back(c.name);
  // The format fixes the sequence of these elements, and readers may refuse a part that breaks it.
  // Comparing the full list also catches a child too many.
  EXPECT_EQ(order, (std::vector<std::string>{"p:sldMasterIdLst", "p:sldIdLst", "p:sldSz", "p:notesSz",
                                             "p:defaultTextStyle"}));
}

TEST(TemplatePresentation, DefaultTextStyleHasNineLevelsSteppingByHalfAnInch) {
  const Node pres = xml_part("/ppt/presentation.xml");
  const Node* style = pres.child("p:defaultTextStyle");
  ASSERT_NE(style, nullptr);
  for (int level = 1; level <= 9; ++level) {
    const Node* lvl = style->child("a:lvl" + std::to_string(level) + "pPr");
    ASSERT_NE(lvl, nullptr) << level;
    // Half an inch is 457200 EMU: level 1 starts at 0, level 2 at 457200 and level 9 at 8 * 457200
    // = 3657600.
    EXPECT_EQ(lvl->attr("marL"), std::to_string(457200 * (level - 1))) << level;
    EXPECT_NE(lvl->at({"a:defRPr", "a:latin"}), nullptr) << level;
  }
  EXPECT_EQ(style->child("a:lvl10pPr"), nullptr);
}

// --- Placeholders of the master, the layouts and the notes master

// "type idx=N sz=S orient=O" with the parts that are present; an untyped
// placeholder shows as "untyped".
std::string describe(const Node& ph) {
  // The parts are added in a fixed sequence whatever the order of the attributes, so
  // `orient="vert" idx="1" type="body"` still reads "body idx=1 orient=vert".
  std::string out = ph.attr("type").value_or("untyped");
  if (auto idx = ph.attr("idx")) out += " idx=" + *idx;
  if (auto sz = ph.attr("sz")) out += " sz=" + *sz;
  if (auto orient = ph.attr("orient")) out += " orient=" + *orient;
  return out;
}

std::vector<std::string> placeholders_of(const Node& root) {
  std::vector<std::string> out;
  const Node* tree = root.at({"p:cSld", "p:spTree"});
  if (tree == nullptr) return out;
  // Looks only at shapes directly in the tree, in tree order; shapes inside groups, and those
  // without a `p:ph`, are passed over.
  for (const Node* sp : tree->all("p:sp"))
    if (const Node* ph = sp->at({"p:nvSpPr", "p:nvPr", "p:ph"})) out.push_back(describe(*ph));
  return out;
}

// Shape ids are unique within a tree and frames lie within the page.
void expect_sound_shape_tree(const Node& root, std::int64_t page_cx, std::int64_t page_cy, const std::string& label) {
  // In a helper the assertion leaves only the helper, so the calling test carries on with its
  // remaining checks.
  const Node* tree = root.at({"p:cSld", "p:spTree"});
  ASSERT_NE(tree, nullptr) << label;
  std::set<std::string> ids;
  // `insert` reports false for an id already seen. Descendants at every depth are taken, so shapes
  // in groups share one id space with the rest. A missing id reads as "", and a second missing one
  // counts as a repeat.
  for (const Node* c : tree->descendants("p:cNvPr")) EXPECT_TRUE(ids.insert(c->attr_or_empty("id")).second) << label;
  for (const Node* sp : tree->all("p:sp")) {
    EXPECT_NE(sp->child("p:spPr"), nullptr) << label;
    const Node* off = sp->at({"p:spPr", "a:xfrm", "a:off"});
    const Node* ext = sp->at({"p:spPr", "a:xfrm", "a:ext"});
    // A placeholder may leave out its frame and take it from the one it inherits from, so there is
    // nothing to measure here.
    if (off == nullptr || ext == nullptr) continue;
    const std::int64_t x = std::stoll(off->attr_or_empty("x")), y = std::stoll(off->attr_or_empty("y"));
    const std::int64_t cx = std::stoll(ext->attr_or_empty("cx")), cy = std::stoll(ext->attr_or_empty("cy"));
    // A frame may touch the page edge but not cross it, and one without width or height fails. For
    // a full-width frame x = 0 and cx = page_cx still pass.
    EXPECT_TRUE(x >= 0 && y >= 0 && cx > 0 && cy > 0 && x + cx <= page_cx && y + cy <= page_cy)
        << label << ": " << x << "," << y << " " << cx << "x" << cy;
  }
}

// One "key=value" per attribute, in document order. The slide master and the notes master are both
// held to this list, so they have to agree in order as well as in content.
const std::vector<std::string> kClrMap = {"bg1=lt1", "tx1=dk1", "bg2=lt2", "tx2=dk2",
                                          "accent1=accent1", "accent2=accent2", "accent3=accent3",
                                          "accent4=accent4", "accent5=accent5", "accent6=accent6",
                                          "hlink=hlink", "folHlink=folHlink"};

// A null map gives an empty list, so a missing `p:clrMap` shows up as a failed comparison.
std::vector<std::string> colour_map(const Node* map) {
  std::vector<std::string> out;
  if (map)
    for (const auto& [k, v] : map->attributes) out.push_back(k + "=" + v);
  return out;
}

TEST(TemplateSlideMaster, PlaceholdersColourMapAndLayoutList) {
  const Node master = xml_part("/ppt/slideMasters/slideMaster1.xml");
  EXPECT_EQ(placeholders_of(master), (std::vector<std::string>{"title", "body idx=1", "dt idx=2 sz=half",
                                                               "ftr idx=3 sz=quarter", "sldNum idx=4 sz=quarter"}));
  expect_sound_shape_tree(master, 12192000, 6858000, "master");
  EXPECT_EQ(colour_map(master.child("p:clrMap")), kClrMap);
  EXPECT_EQ(master.child("p:hf"), nullptr);

  const Node* list = master.child("p:sldLayoutIdLst");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children.size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    // The ids run on from the master's own 2147483648: the first layout has 2147483649 and the
    // eleventh 2147483659.
    EXPECT_EQ(list->children[i].attr("id"), std::to_string(2147483649ull + i));
    // The layout list and the relationships agree on which layout is which.
    const std::string rid = list->children[i].attr_or_empty("r:id");
    // Follows each entry from its `r:id` through the relationship to a part name: the first gives
    // rId1, then "../slideLayouts/slideLayout1.xml", then "/ppt/slideLayouts/slideLayout1.xml".
    const auto* rel = opc::find_relationship_by_id(relationships_of("/ppt/slideMasters/slideMaster1.xml"), rid);
    ASSERT_NE(rel, nullptr) << rid;
    EXPECT_EQ(opc::resolve_relationship_target("/ppt/slideMasters/slideMaster1.xml", rel->target),
              layout_name(static_cast<int>(i) + 1));
  }
}

TEST(TemplateSlideMaster, TextStylesUseTheThemeFonts) {
  const Node master = xml_part("/ppt/slideMasters/slideMaster1.xml");
  const Node* styles = master.child("p:txStyles");
  ASSERT_NE(styles, nullptr);
  struct Case {
    std::string style;
    std::size_t levels;
    std::string latin;
  };
  // "+mj-lt" and "+mn-lt" name the theme's major and minor Latin fonts in place of a typeface, so
  // changing the theme font changes the text. A fixed typeface at any of these levels would break
  // that link.
  for (const Case& c : std::vector<Case>{{"p:titleStyle", 1, "+mj-lt"},
                                         {"p:bodyStyle", 9, "+mn-lt"},
                                         {"p:otherStyle", 9, "+mn-lt"}}) {
    const Node* style = styles->child(c.style);
    ASSERT_NE(style, nullptr) << c.style;
    for (std::size_t level = 1; level <= c.levels; ++level) {
      const Node* latin = style->at({"a:lvl" + std::to_string(level) + "pPr", "a:defRPr", "a:latin"});
      ASSERT_NE(latin, nullptr) << c.style << " " << level;
      EXPECT_EQ(latin->attr("typeface"), c.latin) << c.style << " " << level;
    }
  }
}

struct LayoutCase {
  std::string name;
  std::string type;
  std::vector<std::string> placeholders;  // before the date, footer and slide number
};

TEST(TemplateSlideLayouts, NamesTypesAndPlaceholdersInOrder) {
  // Entry `i` describes slideLayout(i + 1), so the order of this list is the order of the part
  // numbers.
  const std::vector<LayoutCase> cases = {
      {"Title Slide", "title", {"ctrTitle", "subTitle idx=1"}},
      {"Title and Content", "obj", {"title", "untyped idx=1"}},
      {"Section Header", "secHead", {"title", "body idx=1"}},
      {"Two Content", "twoObj", {"title", "untyped idx=1 sz=half", "untyped idx=2 sz=half"}},
      {"Comparison", "twoTxTwoObj",
       {"title", "body idx=1", "untyped idx=2 sz=half", "body idx=3 sz=quarter", "untyped idx=4 sz=quarter"}},
      {"Title Only", "titleOnly", {"title"}},
      {"Blank", "blank", {}},
      {"Content with Caption", "objTx", {"title", "untyped idx=1", "body idx=2 sz=half"}},
      {"Picture with Caption", "picTx", {"title", "pic idx=1", "body idx=2 sz=half"}},
      {"Title and Vertical Text", "vertTx", {"title", "body idx=1 orient=vert"}},
      {"Vertical Title and Text", "vertTitleAndTx", {"title orient=vert", "body idx=1 orient=vert"}},
  };
  // Every layout ends with these three, "Blank" included, so they are appended to each case. They
  // carry idx 10 to 12, while the same types in the master have 2 to 4.
  const std::vector<std::string> footers = {"dt idx=10 sz=half", "ftr idx=11 sz=quarter",
                                            "sldNum idx=12 sz=quarter"};
  ASSERT_EQ(cases.size(), 11u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LayoutCase& c = cases[i];
    const Node layout = xml_part(layout_name(static_cast<int>(i) + 1));
    EXPECT_EQ(layout.name, "p:sldLayout");
    EXPECT_EQ(layout.attr("type"), c.type) << c.name;
    EXPECT_EQ(layout.attr("preserve"), "1") << c.name;
    ASSERT_NE(layout.child("p:cSld"), nullptr);
    EXPECT_EQ(layout.child("p:cSld")->attr("name"), c.name);
    std::vector<std::string> expected = c.placeholders;
    expected.insert(expected.end(), footers.begin(), footers.end());
    EXPECT_EQ(placeholders_of(layout), expected) << c.name;
    // Says that the layout keeps the master's colour map and does not bring one of its own.
    EXPECT_NE(layout.at({"p:clrMapOvr", "a:masterClrMapping"}), nullptr) << c.name;
    EXPECT_EQ(layout.child("p:hf"), nullptr) << c.name;
    expect_sound_shape_tree(layout, 12192000, 6858000, c.name);
  }
}

TEST(TemplateSlideLayouts, VerticalPlaceholdersSetVerticalText) {
  // In layout 10 only the body is vertical, so its title at index 0 is not listed; in layout 11
  // both shapes are.
  const std::vector<std::pair<int, std::size_t>> cases = {{10, 1}, {11, 0}, {11, 1}};  // layout, shape index
  for (const auto& [layout, index] : cases) {
    const Node root = xml_part(layout_name(layout));
    const auto shapes = root.at({"p:cSld", "p:spTree"})->all("p:sp");
    ASSERT_LT(index, shapes.size());
    const Node* body = shapes[index]->at({"p:txBody", "a:bodyPr"});
    ASSERT_NE(body, nullptr) << layout << "/" << index;
    EXPECT_EQ(body->attr("vert"), "eaVert") << layout << "/" << index;
  }
}

TEST(TemplateNotesMaster, PlaceholdersBackgroundAndColourMap) {
  const Node notes = xml_part("/ppt/notesMasters/notesMaster1.xml");
  EXPECT_EQ(notes.name, "p:notesMaster");
  EXPECT_EQ(placeholders_of(notes),
            (std::vector<std::string>{"hdr sz=quarter", "dt idx=1", "sldImg idx=2", "body idx=3 sz=quarter",
                                      "ftr idx=4 sz=quarter", "sldNum idx=5 sz=quarter"}));
  // The notes page is upright, so the bounds are those of `p:notesSz` and not of the slide.
  expect_sound_shape_tree(notes, 6858000, 9144000, "notes master");
  const Node* bg = notes.at({"p:cSld", "p:bg", "p:bgRef"});
  ASSERT_NE(bg, nullptr);
  // Values from 1001 upward count through the theme's `a:bgFillStyleLst`, so this picks the first
  // of its three fills. That fill is coloured with bg1, which the colour map leads to lt1.
  EXPECT_EQ(bg->attr("idx"), "1001");
  ASSERT_NE(bg->child("a:schemeClr"), nullptr);
  EXPECT_EQ(bg->child("a:schemeClr")->attr("val"), "bg1");
  EXPECT_EQ(colour_map(notes.child("p:clrMap")), kClrMap);
  EXPECT_NE(notes.child("p:notesStyle"), nullptr);
}

// --- Themes

TEST(TemplateThemes, ColoursFontsAndFormats) {
  // Slot, element kind and value, in the order the scheme lists them; the loop below compares by
  // index. System colours are written as "val/lastClr", so "window/FFFFFF" checks the name and the
  // stored fallback together.
  const std::vector<std::tuple<std::string, std::string, std::string>> colours = {
      {"dk1", "a:sysClr", "windowText/000000"}, {"lt1", "a:sysClr", "window/FFFFFF"},
      {"dk2", "a:srgbClr", "1F497D"},           {"lt2", "a:srgbClr", "EEECE1"},
      {"accent1", "a:srgbClr", "4F81BD"},       {"accent2", "a:srgbClr", "C0504D"},
      {"accent3", "a:srgbClr", "9BBB59"},       {"accent4", "a:srgbClr", "8064A2"},
      {"accent5", "a:srgbClr", "4BACC6"},       {"accent6", "a:srgbClr", "F79646"},
      {"hlink", "a:srgbClr", "0000FF"},         {"folHlink", "a:srgbClr", "800080"},
  };
  for (std::string_view name : {"/ppt/theme/theme1.xml", "/ppt/theme/theme2.xml"}) {
    const Node theme = xml_part(name);
    EXPECT_EQ(theme.name, "a:theme") << name;
    EXPECT_EQ(theme.attr("name"), "Office Theme") << name;
    const Node* elements = theme.child("a:themeElements");
    ASSERT_NE(elements, nullptr) << name;

    const Node* scheme = elements->child("a:clrScheme");
    ASSERT_NE(scheme, nullptr) << name;
    EXPECT_EQ(scheme->attr("name"), "Office");
    // Has to stop the test, since the loop reads `scheme->children[i]` for each of the twelve
    // expected colours.
    ASSERT_EQ(scheme->children.size(), colours.size()) << name;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const auto& [slot, kind, value] = colours[i];
      const Node& entry = scheme->children[i];
      EXPECT_EQ(entry.name, "a:" + slot) << name;
      ASSERT_EQ(entry.children.size(), 1u) << name << " " << slot;
      const Node& colour = entry.children[0];
      EXPECT_EQ(colour.name, kind) << name << " " << slot;
      const std::string actual = kind == "a:sysClr" ? colour.attr_or_empty("val") + "/" + colour.attr_or_empty("lastClr")
                                                    : colour.attr_or_empty("val");
      EXPECT_EQ(actual, value) << name << " " << slot;
    }

    const Node* fonts = elements->child("a:fontScheme");
    ASSERT_NE(fonts, nullptr) << name;
    EXPECT_EQ(fonts->attr("name"), "Office");
    for (std::string_view which : {"a:majorFont", "a:minorFont"}) {
      const Node* collection = fonts->child(which);
      ASSERT_NE(collection, nullptr) << name << " " << which;
      EXPECT_EQ(collection->child("a:latin")->attr("typeface"), "Calibri") << which;
      EXPECT_EQ(collection->child("a:ea")->attr("typeface"), "") << which;
      EXPECT_EQ(collection->child("a:cs")->attr("typeface"), "") << which;
      std::set<std::string> scripts;
      for (const Node* f : collection->all("a:font")) {
        scripts.insert(f->attr_or_empty("script"));
        EXPECT_FALSE(f->attr_or_empty("typeface").empty()) << which << " " << f->attr_or_empty("script");
      }
      // Thirty elements with thirty different scripts: the two counts together show that no script
      // is given twice.
      EXPECT_EQ(collection->all("a:font").size(), 30u) << name << " " << which;
      EXPECT_EQ(scripts.size(), 30u) << name << " " << which;
    }

    const Node* formats = elements->child("a:fmtScheme");
    ASSERT_NE(formats, nullptr) << name;
    EXPECT_EQ(formats->attr("name"), "Office");
    // Style references pick an entry from these lists by number, so the count of three sets how
    // far such a number may go.
    for (std::string_view list : {"a:fillStyleLst", "a:lnStyleLst", "a:effectStyleLst", "a:bgFillStyleLst"}) {
      ASSERT_NE(formats->child(list), nullptr) << list;
      EXPECT_EQ(formats->child(list)->children.size(), 3u) << name << " " << list;
    }
  }
}

TEST(TemplateThemes, TheTwoThemesDifferOnlyInTheirDeclarationQuotes) {
  std::string_view one = part("/ppt/theme/theme1.xml");
  std::string_view two = part("/ppt/theme/theme2.xml");
  ASSERT_FALSE(one.empty());
  EXPECT_NE(one, two);
  EXPECT_TRUE(one.starts_with("<?xml version=\"1.0\""));
  EXPECT_TRUE(two.starts_with("<?xml version='1.0'"));
  // Splits each part at the end of its declaration. The rest has to match byte for byte, and the
  // declarations have to match once their quotes are made alike.
  const std::size_t end_one = one.find("?>"), end_two = two.find("?>");
  ASSERT_NE(end_one, std::string_view::npos);
  ASSERT_NE(end_two, std::string_view::npos);
  EXPECT_EQ(one.substr(end_one), two.substr(end_two));
  // Copies the declaration because a view cannot be edited. Only this stretch is requoted, so an
  // apostrophe further down in the theme would be compared as it is.
  std::string requoted(two.substr(0, end_two));
  std::replace(requoted.begin(), requoted.end(), '\'', '"');
  EXPECT_EQ(requoted, one.substr(0, end_one));
}

// --- Document properties and the rest

TEST(TemplateProperties, CoreProperties) {
  const Node core = xml_part("/docProps/core.xml");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dc:title", ""},        {"dc:subject", ""},
      {"cp:keywords", ""},     {"cp:category", ""},
      {"cp:revision", "1"},    {"dcterms:created", "2000-01-01T00:00:00Z"},
      {"dcterms:modified", "2000-01-01T00:00:00Z"},
  };
  for (const auto& [element, text] : cases) {
    const Node* n = core.child(element);
    // An element has to be present even where its expected text is empty, because a missing one
    // gives null and not "".
    ASSERT_NE(n, nullptr) << element;
    EXPECT_EQ(n->text, text) << element;
  }
  for (std::string_view stamp : {"dcterms:created", "dcterms:modified"})
    EXPECT_EQ(core.child(stamp)->attr("xsi:type"), "dcterms:W3CDTF") << stamp;
}

TEST(TemplateProperties, ApplicationProperties) {
  const Node app = xml_part("/docProps/app.xml");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TotalTime", "1"},   {"Words", "0"},        {"Paragraphs", "0"},
      {"Slides", "0"},      {"Notes", "0"},        {"HiddenSlides", "0"},
      {"MMClips", "0"},     {"Application", "Microsoft Macintosh PowerPoint"},
      {"AppVersion", "14.0000"},
  };
  for (const auto& [element, text] : cases) {
    const Node* n = app.child(element);
    ASSERT_NE(n, nullptr) << element;
    EXPECT_EQ(n->text, text) << element;
  }
  const Node* titles = app.at({"TitlesOfParts", "vt:vector"});
  ASSERT_NE(titles, nullptr);
  // With no slides in the deck, the theme is the one title listed. The count is asserted before
  // the first child is read.
  ASSERT_EQ(titles->children.size(), 1u);
  EXPECT_EQ(titles->children[0].text, "Office Theme");
}

TEST(TemplateProperties, TableStylesNameTheDefaultStyleOnly) {
  const Node styles = xml_part("/ppt/tableStyles.xml");
  EXPECT_EQ(styles.name, "a:tblStyleLst");
  EXPECT_EQ(styles.attr("def"), "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  // The list names a default style by its id but holds no definition of it.
  EXPECT_TRUE(styles.children.empty());
}

TEST(TemplateProperties, PresentationAndViewPropertiesAreTheirElements) {
  EXPECT_EQ(xml_part("/ppt/presProps.xml").name, "p:presentationPr");
  EXPECT_EQ(xml_part("/ppt/viewProps.xml").name, "p:viewPr");
}

// Width and height from the first start-of-frame marker of a JPEG stream.
std::optional<std::pair<int, int>> jpeg_size(std::string_view b) {
  // A JPEG stream opens with the marker FF D8 and closes with FF D9. An empty view, as from a
  // missing part, fails here, so the code below can start at offset 2.
  if (!b.starts_with("\xFF\xD8") || !b.ends_with("\xFF\xD9")) return std::nullopt;
  std::size_t at = 2;
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  while (at + 4 <= b.size() && u8(at) == 0xFF) {
    const int marker = u8(at + 1);
    // The length is big-endian and counts its own two bytes but not the two of the marker. A
    // segment of length 16 therefore moves `at` on by 2 + 16 = 18.
    const std::size_t length = u8(at + 2) << 8 | u8(at + 3);
    // C0 is the baseline frame only. A progressive one, C2, is stepped over like any other
    // segment, and the search then ends at the scan marker with no result.
    if (marker == 0xC0) {
      if (at + 9 > b.size()) return std::nullopt;
      // After marker and length come one byte of sample precision, two of height and two of width.
      // Height is stored first, so the pair is swapped to width and height: 01 00 and 00 C0 at
      // offsets 7 and 5 give 256 and 192.
      return std::pair{static_cast<int>(u8(at + 7) << 8 | u8(at + 8)), static_cast<int>(u8(at + 5) << 8 | u8(at + 6))};
    }
    if (marker == 0xDA) return std::nullopt;  // scan data before any frame header
    at += 2 + length;
  }
  return std::nullopt;
}

TEST(TemplateProperties, ThumbnailIsA256By192BaselineJpeg) {
  auto size = jpeg_size(part("/docProps/thumbnail.jpeg"));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 256);
  EXPECT_EQ(size->second, 192);
}

TEST(TemplateProperties, PrinterSettingsSize) {
  // Only the size is pinned, as the content is binary. A missing part would count as 0 bytes and
  // fail.
  EXPECT_EQ(part("/ppt/printerSettings/printerSettings1.bin").size(), 9395u);
}

}  // namespace
}  // namespace template_test
}  // namespace kavlo::engine
