// The flat element reader of SpreadsheetML parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook_fixture.h"
#include "xlsx/sheet_xml.h"

namespace kavlo::xlsx {
namespace {

using testing::kMain;
using testing::outcome;

// Declares the main namespace as the default one. It is spliced into the start tags below, so that
// unprefixed elements count as SpreadsheetML.
const std::string kDefault = "xmlns=\"" + std::string(kMain) + "\"";

// For an element without an end tag, the end of the start tag, the start of the end tag and the
// end of the element all fall on the same offset. Its content is therefore an empty span, and code
// that cuts by these offsets needs no special case.
TEST(SheetXmlReader, RecordsOffsetsOfASelfClosingRoot) {
  const std::string text = "<worksheet " + kDefault + "/>";
  auto xml = read_worksheet_xml(text, "worksheet");
  ASSERT_TRUE(xml) << xml.error().message();
  ASSERT_EQ(xml->size(), 1u);
  const SheetXmlNode& root = (*xml)[0];
  EXPECT_EQ(root.parent, kNoNode);
  EXPECT_TRUE(root.self_closing);
  EXPECT_TRUE(root.in_main_namespace);
  EXPECT_EQ(root.start, 0u);
  EXPECT_EQ(root.start_tag_end, text.size());
  EXPECT_EQ(root.end_tag_start, text.size());
  EXPECT_EQ(root.end, text.size());
}

// Nodes are stored in document order, and the indexes below rely on it: worksheet 0, sheetData 1,
// row 2, c 3, v 4, ext 5, inner 6, odd 7. The comment and the processing instruction after the
// root add no nodes.
TEST(SheetXmlReader, NamesSpansAndNamespaces) {
  const std::string text = "\xEF\xBB\xBF<x:worksheet xmlns:x=\"" + std::string(kMain) +
                           "\" xmlns:e=\"urn:other\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" a=\"&amp;\"><x:v>3</x:v>"
                           "</x:c></x:row></x:sheetData><e:ext><x:inner/></e:ext><u:odd/></x:worksheet><!-- after -->"
                           "<?pi after?>";
  auto xml = read_worksheet_xml(text, "worksheet");
  ASSERT_TRUE(xml) << xml.error().message();
  ASSERT_EQ(xml->size(), 8u);
  EXPECT_EQ(xml->qualified_name(0), "x:worksheet");
  EXPECT_EQ(xml->local_name(0), "worksheet");
  EXPECT_EQ(xml->prefix(0), "x:");
  EXPECT_EQ((*xml)[0].start, 3u);  // the byte-order mark counts
  const std::uint32_t v = 4;
  EXPECT_EQ(xml->local_name(v), "v");
  EXPECT_EQ(xml->content(v), "3");
  EXPECT_EQ((*xml)[v].end_tag_start - (*xml)[v].start_tag_end, 1u);
  // Attribute values come back with their entities decoded, whereas offsets always refer to the
  // raw text.
  EXPECT_EQ(xml->attribute(3, "a"), "&");
  EXPECT_EQ(xml->attribute(3, "r"), "A1");
  EXPECT_FALSE(xml->attribute(3, "s"));
  EXPECT_EQ(xml->local_name(5), "ext");
  EXPECT_FALSE((*xml)[5].in_main_namespace);
  EXPECT_TRUE((*xml)[6].in_main_namespace);  // a main child of a foreign one
  EXPECT_EQ((*xml)[6].parent, 5u);
  EXPECT_FALSE((*xml)[7].in_main_namespace);  // an undeclared element prefix
  // Direct children only: node 6 is missing because it belongs to node 5.
  EXPECT_EQ(xml->children(0), (std::vector<std::uint32_t>{1, 5, 7}));
  EXPECT_EQ(row_cells(*xml, 2), (std::vector<std::uint32_t>{3}));
  // Namespace declarations are listed among the attributes, under the namespace reserved for them.
  // The local name of xmlns:x is x, and the two entries here are the declarations of x and e.
  const std::vector<SheetXmlAttribute> attributes = xml->attributes(0);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].local_name, "x");
  EXPECT_EQ(attributes[0].namespace_uri, "http://www.w3.org/2000/xmlns/");
  EXPECT_EQ(attributes[0].value, kMain);
  // Starts at 1 because the root's parent is kNoNode, which is not an index. The span of each
  // other node must lie within that of its parent.
  for (std::uint32_t i = 1; i < xml->size(); ++i) {
    EXPECT_LE((*xml)[(*xml)[i].parent].start, (*xml)[i].start);
    EXPECT_GE((*xml)[(*xml)[i].parent].end, (*xml)[i].end);
  }
}

// An empty expected text means that just the error's prefix is compared, because the rest of the
// message comes from the XML parser.
TEST(SheetXmlReader, RefusesWithTheFixedTexts) {
  const std::string edit = "unsupported chart workbook edit: ";
  const std::string main = std::string(kMain);
  struct Case {
    std::string name;
    std::string text;
    std::string root;
    std::string expected;
  };
  // The byte offset in the mismatched case is that of the wrong end tag: the root's start tag
  // takes 77 bytes and <a> three more, so </b> begins at 80.
  const std::vector<Case> cases = {
      {"other namespace", "<worksheet xmlns=\"urn:x\"/>", "worksheet", edit + "invalid worksheet or workbook root"},
      {"no namespace", "<worksheet/>", "worksheet", edit + "invalid worksheet or workbook root"},
      {"letter case", "<Worksheet " + kDefault + "/>", "worksheet", edit + "invalid worksheet or workbook root"},
      {"workbook as worksheet", "<workbook " + kDefault + "/>", "worksheet", edit + "invalid worksheet or workbook root"},
      {"second top element", "<worksheet " + kDefault + "/><worksheet " + kDefault + "/>", "worksheet",
       edit + "invalid worksheet or workbook root"},
      {"unbound attribute prefix", "<worksheet " + kDefault + " q:a=\"1\"/>", "worksheet",
       edit + "unbound XML attribute prefix"},
      {"doctype before the root", "<!DOCTYPE worksheet><worksheet " + kDefault + "/>", "worksheet",
       edit + "DOCTYPE is unsupported in chart workbook"},
      {"doctype after the root", "<worksheet " + kDefault + "/><!DOCTYPE x>", "worksheet",
       edit + "DOCTYPE is unsupported in chart workbook"},
      {"empty", "", "worksheet", edit + "truncated worksheet XML"},
      {"declaration only", "<?xml version=\"1.0\"?>", "worksheet", edit + "truncated worksheet XML"},
      {"stops inside the root", "<worksheet " + kDefault + "><sheetData>", "worksheet",
       edit + "truncated worksheet XML"},
      {"mismatched end tag", "<worksheet " + kDefault + "><a></b></worksheet>", "worksheet",
       "SpreadsheetML XML error: ill-formed document: end tag does not match its start tag: expected </a>, found </b> at byte 80"},
      {"bad entity", "<worksheet " + kDefault + " a=\"&bogus;\"/>", "worksheet", ""},
      {"repeated attribute", "<worksheet " + kDefault + " a=\"1\" a=\"2\"/>", "worksheet", ""},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(read_worksheet_xml(c.text, c.root));
    if (c.expected.empty()) {
      EXPECT_TRUE(got.starts_with("SpreadsheetML XML error: ")) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
  // xml: and xmlns: are always bound, and a prefixed root is accepted.
  EXPECT_EQ(outcome(read_worksheet_xml("<s:worksheet xmlns:s=\"" + main + "\" xml:space=\"preserve\"/>", "worksheet")),
            "ok");
}

TEST(SheetXmlReader, TheElementLimitIsExact) {
  // Builds a worksheet of exactly the given number of elements. The root is one of them, so the
  // loop starts at 1 and adds one child fewer.
  const auto part = [](std::size_t elements) {
    std::string text = "<worksheet " + kDefault + ">";
    // Four bytes for each <a/> and some room for the closing tag, so that a text of about 4 MB is
    // not reallocated as it grows.
    text.reserve(text.size() + elements * 4 + 16);
    for (std::size_t i = 1; i < elements; ++i) text += "<a/>";
    return text + "</worksheet>";
  };
  // A million elements are accepted and one more is refused, so the limit itself is still allowed.
  auto at_limit = read_worksheet_xml(part(1'000'000), "worksheet");
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  EXPECT_EQ(at_limit->size(), 1'000'000u);
  EXPECT_EQ(outcome(read_worksheet_xml(part(1'000'001), "worksheet")),
            "unsupported chart workbook edit: worksheet XML node limit");
}

}  // namespace
}  // namespace kavlo::xlsx
