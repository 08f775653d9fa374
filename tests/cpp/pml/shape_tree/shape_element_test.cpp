// The element readers of the shape tree: p:sp, p:pic, p:cxnSp,
// p:graphicFrame and p:style on their own, and the shape-id grammar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/shape_tree/ids/shape_ids.h"
#include "shape_tree_testing.h"

namespace shape_element_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// Stands for the declarations of the elements around a fragment. The snippets below use a, mc, p
// and r mostly without declaring them, so the readers resolve those prefixes through this list.
const NamespaceBindings kBindings = {
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

// The expected text is "ok" or the full error message, so a row fixes which check fires first as
// well as the fact that reading fails.
struct Case {
  const char* name;
  std::string xml;
  std::string expected;
};

// A complete non-visual block with its three children in order. Rows that test something later in
// the shape start with it, so reading gets past this part.
const std::string kNv = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>";

// Feeds whole p:sp texts to the reader and compares the first error. An unknown element between
// p:nvSpPr and p:spPr is accepted, so "immediately follow" in the message concerns the modelled
// children. Binding p to another URI makes the element unexpected, and binding a elsewhere is
// refused as a conflict with the writer, while binding r elsewhere passes.
TEST(ShapeElementReader, ShapeCases) {
  const std::vector<Case> cases = {
      {"no element", "", "missing required element: p:sp"},
      {"self-closing", "<p:sp/>", "missing required element: p:sp requires p:nvSpPr and p:spPr"},
      {"wrong namespace", "<p:sp xmlns:p=\"urn:x\"></p:sp>", "unexpected element: p:sp"},
      {"only non-visual", "<p:sp>" + kNv + "</p:sp>", "missing required element: p:spPr"},
      {"only properties", "<p:sp><p:spPr/></p:sp>", "invalid value: p:spPr must immediately follow p:nvSpPr"},
      {"unknown between", "<p:sp>" + kNv + "<x:y xmlns:x=\"urn:x\"/><p:spPr/></p:sp>", "ok"},
      {"style after body", "<p:sp>" + kNv + "<p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody><p:style/></p:sp>",
       "invalid value: p:style must follow p:spPr and precede p:txBody"},
      {"second body", "<p:sp>" + kNv + "<p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody><p:txBody><a:bodyPr/><a:p/></p:txBody></p:sp>",
       "invalid value: p:txBody must follow p:spPr and optional p:style"},
      {"second extension list", "<p:sp>" + kNv + "<p:spPr/><p:extLst/><p:extLst/></p:sp>",
       "invalid value: p:extLst must be the final p:sp child"},
      {"body without body properties", "<p:sp>" + kNv + "<p:spPr/><p:txBody/></p:sp>",
       "invalid value: DrawingML txBody requires bodyPr"},
      {"body with a malformed run", "<p:sp>" + kNv + "<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r/></a:p></p:txBody></p:sp>",
       "invalid value: unexpected DrawingML text element: r"},
      {"body after extension list", "<p:sp>" + kNv + "<p:spPr/><p:extLst/><p:txBody/></p:sp>",
       "invalid value: p:txBody must follow p:spPr and optional p:style"},
      {"truncated", "<p:sp>" + kNv, "missing required element: closing p:sp"},
      {"truncated non-visual", "<p:sp><p:nvSpPr>", "missing required element: closing p:nvSpPr"},
      {"a rebound", "<p:sp xmlns:a=\"urn:x\"></p:sp>",
       "invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"r rebound is kept", "<p:sp xmlns:r=\"urn:x\">" + kNv + "<p:spPr/></p:sp>", "ok"},
      {"self-closing non-visual", "<p:sp><p:nvSpPr/></p:sp>",
       "missing required element: p:nvSpPr requires p:cNvPr, p:cNvSpPr, and p:nvPr"},
      {"non-visual without nvPr", "<p:sp><p:nvSpPr><p:cNvPr id=\"1\"/><p:cNvSpPr/></p:nvSpPr></p:sp>",
       "missing required element: p:nvPr"},
      {"non-visual out of order", "<p:sp><p:nvSpPr><p:cNvSpPr/></p:nvSpPr></p:sp>",
       "invalid value: p:nvSpPr children must be p:cNvPr, p:cNvSpPr, and p:nvPr in order"},
      {"style missing fontRef",
       "<p:sp>" + kNv + "<p:spPr/><p:style><a:lnRef idx=\"1\"/><a:fillRef idx=\"1\"/><a:effectRef idx=\"1\"/></p:style></p:sp>",
       "missing required element: a:fontRef"},
      {"style out of order", "<p:sp>" + kNv + "<p:spPr/><p:style><a:fillRef idx=\"1\"/></p:style></p:sp>",
       "invalid value: p:style children must be a:lnRef, a:fillRef, a:effectRef, and a:fontRef in order"},
      {"style self-closing", "<p:sp>" + kNv + "<p:spPr/><p:style/></p:sp>",
       "missing required element: p:style requires a:lnRef, a:fillRef, a:effectRef, and a:fontRef"},
      {"truncated placeholder", "<p:sp><p:nvSpPr><p:cNvPr/><p:cNvSpPr/><p:nvPr><p:ph>",
       "missing required element: closing p:ph"},
      {"600 nested extension lists",
       "<p:sp>" + kNv + "<p:spPr/>" + [] {
         std::string s;
         // The limit counts p:sp too. The text before the lists is 6 + 68 + 9 = 83 bytes, and each
         // start tag takes 10. With p:sp and 511 lists open the depth is 512, so the next list, at
         // byte 83 + 5110 = 5193, is the first one too deep.
         for (int i = 0; i < 600; ++i) s += "<a:extLst>";
         return s;
       }(),
       "XML error: ill-formed document: nesting deeper than the limit of 512 elements at byte 5193"},
  };
  // The row name is printed on a mismatch, since several rows expect the same message.
  for (const auto& c : cases) EXPECT_EQ(outcome(read_shape_element(c.xml, kBindings)), c.expected) << c.name;
}

// A slot records where an unmodelled piece stands relative to the modelled children, so that it
// can go back to its place. Slots follow the schema's positions and not the number of children
// present.
TEST(ShapeElementReader, ShapeSlots) {
  const std::string style =
      "<p:style><x:e xmlns:x=\"urn:x\"/><a:lnRef idx=\"1\"/><a:fillRef idx=\"2\"/><y:e xmlns:y=\"urn:y\"/>"
      "<a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"/></p:style>";
  auto read = read_shape_element("<p:sp>" + kNv + "<p:spPr/><p:extLst/><z:e xmlns:z=\"urn:z\"/></p:sp>", kBindings);
  ASSERT_TRUE(read) << outcome(read);
  // The extension list is kept as a fragment like the foreign element after it. It has slot 4
  // although the optional style and text body are absent, and the element behind it has slot 5.
  ASSERT_EQ(read->fragments.size(), 2u);
  EXPECT_EQ(read->fragments[0].slot, 4u);
  EXPECT_EQ(read->fragments[1].slot, 5u);
  auto styled = read_shape_element("<p:sp>" + kNv + "<p:spPr/>" + style + "</p:sp>", kBindings);
  ASSERT_TRUE(styled) << outcome(styled);
  ASSERT_TRUE(styled->style);
  // Inside the style the count starts again: x:e stands before a:lnRef and gets 0, and y:e stands
  // after a:lnRef and a:fillRef and gets 2.
  EXPECT_EQ(styled->style->fragments[0].slot, 0u);
  EXPECT_EQ(styled->style->fragments[1].slot, 2u);
  // The fourth reference gives back its source bytes, so an idx that is a word, such as "minor",
  // comes through as written.
  EXPECT_EQ(styled->style->references[3].source(), "<a:fontRef idx=\"minor\"/>");
  EXPECT_EQ(styled->non_visual.name, std::optional<std::string>("S"));
}

// The fill may be a p:blipFill or an mc:AlternateContent that holds one, and the order checks
// treat both as the same step. That is why a second choice is reported as a duplicated fill, and
// why p:spPr straight after the non-visual block is an order error, while a picture ending there
// lacks its fill.
TEST(ShapeElementReader, PictureCases) {
  const std::string nv = "<p:nvPicPr><p:cNvPr id=\"3\" name=\"P\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>";
  const std::string fill = "<p:blipFill><a:blip r:embed=\"rId1\"/></p:blipFill>";
  // Prefix x in Requires is bound nowhere in kBindings, and the picture is still read. The row
  // "choice" therefore shows that an unbound requirement is no error.
  const std::string choice =
      "<mc:AlternateContent><mc:Choice Requires=\"x\"><p:blipFill/></mc:Choice></mc:AlternateContent>";
  // The rows with an unprefixed embed and a foreign stretch have the right local names in the
  // wrong namespace. The reader reports them instead of passing them over as unknown content,
  // which would drop the picture's image or its stretching without a word.
  const std::vector<Case> cases = {
      {"self-closing", "<p:pic/>",
       "missing required element: p:pic requires p:nvPicPr, a blip-fill choice, and p:spPr"},
      {"wrong root", "<p:sp></p:sp>", "invalid value: unexpected PresentationML picture element: p:sp"},
      {"no fill", "<p:pic>" + nv + "<p:spPr/></p:pic>",
       "invalid value: p:spPr must follow the p:pic blip-fill choice"},
      {"no properties", "<p:pic>" + nv + fill + "</p:pic>", "missing required element: p:spPr"},
      {"no fill at all", "<p:pic>" + nv + "</p:pic>", "missing required element: p:pic blip-fill choice"},
      {"fill first", "<p:pic>" + fill + "</p:pic>",
       "invalid value: p:pic children are outside schema order or duplicated"},
      {"choice", "<p:pic>" + nv + choice + "<p:spPr/></p:pic>", "ok"},
      {"choice without fill", "<p:pic>" + nv + "<mc:AlternateContent><mc:Choice/></mc:AlternateContent></p:pic>",
       "invalid value: p:pic alternate content does not contain a p:blipFill choice"},
      {"two choices", "<p:pic>" + nv + choice + choice + "</p:pic>",
       "invalid value: p:pic blip-fill choice is duplicated or outside schema order"},
      {"unprefixed embed", "<p:pic>" + nv + "<p:blipFill><a:blip embed=\"rId1\"/></p:blipFill><p:spPr/></p:pic>",
       "invalid value: a:blip embed must use the Office relationships namespace"},
      {"foreign stretch", "<p:pic>" + nv + "<p:blipFill><p:stretch/></p:blipFill><p:spPr/></p:pic>",
       "invalid value: p:blipFill stretch must use the DrawingML namespace"},
      {"non-visual out of order", "<p:pic><p:nvPicPr><p:nvPr/></p:nvPicPr></p:pic>",
       "invalid value: p:nvPicPr children must be p:cNvPr, p:cNvPicPr, and p:nvPr in order"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_picture_element(c.xml, kBindings)), c.expected) << c.name;
  // This one is read for its value: the relationship id of the image has to arrive in the fill,
  // not just "ok".
  auto read = read_picture_element(kPic, kBindings);
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_EQ(read->blip_fill->embed, std::optional<std::string>("rId2"));
}

// A connector names the shapes at its ends by id, so the ids and connection indexes are parsed as
// numbers and a bad one fails the read. The largest 32-bit value, 4294967295, passes, and one more
// is refused.
TEST(ShapeElementReader, ConnectorCases) {
  // Left open on purpose: p:nvCxnSpPr is closed by the code that uses this text, so rows can stop
  // after p:cNvPr or go on to the next child.
  const std::string nv_head = "<p:nvCxnSpPr><p:cNvPr id=\"4\" name=\"C\"/>";
  // Builds a complete connector around the given content of p:cNvCxnSpPr. Everything outside that
  // content is valid, so an error comes from the locks or connection ends a row passes in.
  auto cxn = [&](const std::string& locks) {
    return "<p:cxnSp>" + nv_head + "<p:cNvCxnSpPr>" + locks + "</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
  };
  const std::vector<Case> cases = {
      {"self-closing", "<p:cxnSp/>", "missing required element: p:cxnSp requires p:nvCxnSpPr and p:spPr"},
      {"neither", "<p:cxnSp></p:cxnSp>", "missing required element: p:nvCxnSpPr"},
      {"properties first", "<p:cxnSp><p:spPr/></p:cxnSp>",
       "invalid value: p:cxnSp children must be p:nvCxnSpPr, p:spPr, optional p:style, and optional p:extLst in order"},
      {"only cNvPr", "<p:cxnSp>" + nv_head + "</p:nvCxnSpPr></p:cxnSp>", "missing required element: p:cNvCxnSpPr"},
      {"no nvPr", "<p:cxnSp>" + nv_head + "<p:cNvCxnSpPr/></p:nvCxnSpPr></p:cxnSp>",
       "missing required element: p:nvPr"},
      {"end before start", cxn("<a:endCxn id=\"1\" idx=\"0\"/><a:stCxn id=\"1\" idx=\"0\"/>"),
       "invalid value: p:cNvCxnSpPr children must be a:cxnSpLocks, a:stCxn, a:endCxn, and a:extLst in order"},
      {"no idx", cxn("<a:stCxn id=\"1\"/>"), "invalid value: a:stCxn requires unqualified @idx"},
      {"negative id", cxn("<a:stCxn id=\"-1\" idx=\"0\"/>"), "invalid value: a:stCxn has malformed @id: -1"},
      {"largest id", cxn("<a:stCxn id=\"4294967295\" idx=\"0\"/>"), "ok"},
      {"id too large", cxn("<a:stCxn id=\"4294967296\" idx=\"0\"/>"),
       "invalid value: a:stCxn has malformed @id: 4294967296"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_connector_element(c.xml, kBindings)), c.expected) << c.name;
  // The id is stored as a number and not as its source text, so "+007" is read as 7 and written
  // back as "7". Code that compares written connectors with their source has to expect this change
  // of spelling.
  auto read = read_connector_element(cxn("<a:stCxn id=\"+007\" idx=\"1\"/>"), kBindings);
  ASSERT_TRUE(read) << outcome(read);
  std::string out;
  ASSERT_TRUE(write_connector(out, *read, false));
  EXPECT_NE(out.find("<a:stCxn id=\"7\" idx=\"1\"/>"), std::string::npos) << out;
}

// A frame needs its non-visual block, transform and graphic in that order, with an optional
// extension list last. The payload is looked for before the uri: an empty a:graphicData reports
// the missing payload even though its uri is prefixed, and the same tag with content reports the
// missing uri.
TEST(ShapeElementReader, GraphicFrameCases) {
  // Holds p:cNvPr alone, and the row "complete" still reads as "ok". A frame's non-visual block is
  // thus not held to the three-child rule that shapes, pictures and connectors have.
  const std::string nv = "<p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"F\"/></p:nvGraphicFramePr>";
  const std::string xfrm = "<p:xfrm/>";
  const std::string graphic = "<a:graphic><a:graphicData uri=\"u\"><x/></a:graphicData></a:graphic>";
  auto f = [](const std::string& body) { return "<p:graphicFrame>" + body + "</p:graphicFrame>"; };
  // The uri "u" is unknown and its payload is accepted as it is. The diagram uri brings a check of
  // the payload: r:dm, r:lo and r:qs are given, and the read fails on r:cs.
  const std::vector<Case> cases = {
      {"self-closing", "<p:graphicFrame/>",
       "missing required element: p:graphicFrame requires p:nvGraphicFramePr, p:xfrm, and a:graphic"},
      {"transform first", f(xfrm + nv), "invalid value: p:xfrm must immediately follow p:nvGraphicFramePr"},
      {"second non-visual", f(nv + nv),
       "invalid value: p:nvGraphicFramePr must be the first modelled graphic-frame child"},
      {"extension list early", f(nv + xfrm + "<p:extLst/>"),
       "invalid value: p:extLst must follow a:graphic and occur at most once"},
      {"no graphic", f(nv + xfrm), "missing required element: a:graphic"},
      {"no uri", f(nv + xfrm + "<a:graphic><a:graphicData x:uri=\"u\" xmlns:x=\"urn:x\"/></a:graphic>"),
       "missing required element: a:graphicData payload"},
      {"prefixed uri only", f(nv + xfrm + "<a:graphic><a:graphicData x:uri=\"u\" xmlns:x=\"urn:x\"><y/></a:graphicData></a:graphic>"),
       "missing required element: a:graphicData@uri"},
      {"two graphic data", f(nv + xfrm + "<a:graphic><a:graphicData uri=\"u\"><y/></a:graphicData><a:graphicData uri=\"u\"><y/></a:graphicData></a:graphic>"),
       "invalid value: duplicate a:graphicData"},
      {"diagram without cs",
       f(nv + xfrm + "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\">"
                     "<dgm:relIds xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
                     "r:dm=\"rId1\" r:lo=\"rId2\" r:qs=\"rId3\"/></a:graphicData></a:graphic>"),
       "missing required element: r:cs"},
      {"truncated", "<p:graphicFrame>" + nv, "missing required element: closing p:graphicFrame"},
      {"complete", f(nv + xfrm + graphic), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_graphic_frame_element(c.xml, kBindings)), c.expected) << c.name;
}

TEST(ShapeElementReader, FrameBindingsAreItsNamespaceClosure) {
  // mc:Ignorable names v, and a QName value uses q: both are needed on
  // their own, though no element or attribute name uses them.
  const NamespaceBindings outside = {{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                                     {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                                     {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                     {"q", "urn:q"},
                                     {"unused", "urn:unused"},
                                     {"v", "urn:v"}};
  // The prefix v appears as a bare word in a list and q inside an attribute value, so a scan of
  // element and attribute names alone would miss both.
  const std::string xml =
      "<p:graphicFrame mc:Ignorable=\"v\"><p:nvGraphicFramePr/><p:xfrm/><a:graphic><a:graphicData uri=\"u\">"
      "<x type=\"q:t\"/></a:graphicData></a:graphic></p:graphicFrame>";
  auto read = read_graphic_frame_element(xml, outside);
  ASSERT_TRUE(read) << outcome(read);
  // The frame's own attribute comes first, followed by declarations for mc, q and v. The prefix
  // "unused" is left out because nothing refers to it. Prefixes a and p are left out too, although
  // the frame uses them.
  EXPECT_EQ(read->root_attributes,
            (AttributeList{{"mc:Ignorable", "v"},
                           {"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                           {"xmlns:q", "urn:q"},
                           {"xmlns:v", "urn:v"}}));
}

// The preview picture inside an OLE object is read by the same rules as a picture of its own, but
// with the declarations in force where it stands.
TEST(ShapeElementReader, OlePreviewIsReadWithTheScopeAtIt) {
  // Prefix o is declared on p:oleObj and is missing from kBindings. If the preview were read with
  // the outer bindings alone, o:pic would have no namespace and the picture would not be
  // recognised.
  const std::string ole =
      "<p:oleObj xmlns:o=\"http://schemas.openxmlformats.org/presentationml/2006/main\" r:id=\"rId3\">"
      "<o:embed/><o:pic><o:nvPicPr><o:cNvPr id=\"9\" name=\"x\"/><o:cNvPicPr/><o:nvPr/></o:nvPicPr>"
      "<o:blipFill><a:blip r:embed=\"rId4\"/></o:blipFill><o:spPr/></o:pic></p:oleObj>";
  auto read = read_graphic_frame_element(frame(2, "http://schemas.openxmlformats.org/presentationml/2006/ole", ole),
                                         kBindings);
  ASSERT_TRUE(read) << outcome(read);
  // The payload is a variant, and get_if gives null when the uri led to another kind. The
  // assertion stops the test before the null is used.
  const auto* payload = std::get_if<OlePayload>(&read->graphic.graphic_data.payload);
  ASSERT_NE(payload, nullptr);
  ASSERT_TRUE(payload->preview_picture);
  EXPECT_EQ((*payload->preview_picture)->blip_fill->embed, std::optional<std::string>("rId4"));
}

// An id is decimal digits with an optional plus sign and has to fit 32 bits. A minus sign is
// refused even for zero, and so are spaces, a second sign, a fraction and a hexadecimal form.
TEST(ShapeIds, Grammar) {
  // The last row writes the digit 7 as a character reference, so the value is unescaped before it
  // is parsed.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"0", 0u},         {"+7", 7u},         {"007", 7u},         {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},          {"+", {}},           {"-", {}},
      {"-0", {}},        {" 7", {}},         {"7 ", {}},          {"1.0", {}},
      {"0x10", {}},      {"++1", {}},        {"&#55;", 7u},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(parse_shape_id("<p:cNvPr id=\"" + value + "\"/>"), expected) << value;
  // The prefixed attribute is a different name in XML and does not count as the id.
  EXPECT_EQ(parse_shape_id("<p:cNvPr x:id=\"3\"/>"), std::nullopt);
  // A declaration and a comment before the element are skipped, and the id is taken from the first
  // tag.
  EXPECT_EQ(parse_shape_id("<?xml version=\"1.0\"?><!--c--><p:cNvPr id=\"5\"/>"), std::optional<std::uint32_t>(5));
  // Empty text and text without a tag give no id rather than an error, so a caller cannot tell
  // them from a tag that lacks an id.
  EXPECT_EQ(parse_shape_id(""), std::nullopt);
  EXPECT_EQ(parse_shape_id("text only"), std::nullopt);
}

// Every attribute of the tag is checked, not only the id: a malformed one
// anywhere means no id, and only the first "id" counts.
TEST(ShapeIds, WholeTagChecked) {
  // In several rows a good id="4" comes first and the bad attribute after it, so returning as soon
  // as the id is found would break them. The reference &#0; fails because XML does not allow that
  // character.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {R"(<p:cNvPr id="4" name="a"/>)", 4u},
      {R"(<p:cNvPr name="a &amp; b" id="4"/>)", 4u},
      {R"(<p:cNvPr name="cafÃ©" id="4"/>)", 4u},
      {R"(<p:cNvPr id="4" name="&bogus;"/>)", {}},
      {R"(<p:cNvPr name="&#0;" id="4"/>)", {}},
      {R"(<p:cNvPr id="4" id="5"/>)", {}},
      {R"(<p:cNvPr id="4" name=a/>)", {}},
      {R"(<p:cNvPr id="x" name="a"/>)", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_shape_id(text), expected) << text;
  // The name comes back unescaped, ready for comparison or display, and not as its source bytes.
  EXPECT_EQ(parse_shape_name(R"(<p:cNvPr id="4" name="a &amp; b"/>)"), std::optional<std::string>("a & b"));
  // A repeated name makes the tag malformed, so neither value is returned. The result equals that
  // of a tag with no name at all, which the next line checks.
  EXPECT_EQ(parse_shape_name(R"(<p:cNvPr name="a" name="b"/>)"), std::nullopt);
  EXPECT_EQ(parse_shape_name(R"(<p:cNvPr id="4"/>)"), std::nullopt);
}

}  // namespace

}  // namespace shape_element_test
