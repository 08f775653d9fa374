/*
 * Checks the reader that turns custGeom and prstGeom XML into a typed model. What the model has no
 * field for, such as extra attributes, unknown children and repeated elements, must survive as
 * text fragments with a slot number saying where among the typed children they stood. The first
 * test feeds bad input and compares exact messages, and the others inspect the model field by
 * field. The helpers below wrap a snippet in just enough valid markup for the part under test to
 * be the first thing that can fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dml/geometry/reader.h"

namespace kavlo::dml::geometry {
namespace reader_test {
namespace {

// A minimal valid path list, appended to snippets about other elements because a custom geometry
// without one is refused.
const std::string kPath = "<a:pathLst><a:path w=\"10\" h=\"10\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo></a:path></a:pathLst>";

std::string cust(const std::string& inner) {
  return "<a:custGeom xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + inner + "</a:custGeom>";
}
// Leaves the root open, and whatever the caller leaves open inside it, to provoke the errors about
// missing end tags.
std::string open_cust(const std::string& inner) { return "<a:custGeom>" + inner; }
std::string guides(const std::string& gd) { return cust("<a:gdLst>" + gd + "</a:gdLst>" + kPath); }
std::string path_of(const std::string& commands, const std::string& attrs = " w=\"1\" h=\"1\"") {
  return cust("<a:pathLst><a:path" + attrs + ">" + commands + "</a:path></a:pathLst>");
}

// A successful read gives a fixed marker, so a row that wrongly parses fails with a readable
// difference and not by reading an error that is not there.
std::string error_of(const GeometryResult<CustomGeometry>& r) {
  return r ? std::string("(ok)") : format_geometry_error(r.error());
}

TEST(GeometryReader, RefusesBadCustomGeometryWithExactMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Some rows depend on the order of checks. Operands are converted before they are counted, so a
  // val formula with a second operand of inf reports the value and not the count. Input that ends
  // early names the innermost open element. A self-closed lnTo and an empty lnTo pair have
  // different messages. In the last row the offset is that of the wrong end tag: 12 bytes of
  // custGeom and 11 of pathLst come before it, so 23.
  const Case cases[] = {
      {"<a:custGeom/>", "custom geometry requires a path list"},
      {"<custGeom><a:avLst/></custGeom>", "custom geometry requires a path list"},
      {"<?xml version=\"1.0\"?>  ", "unexpected custom geometry element: EOF"},
      {"<p:sp/>", "unexpected custom geometry element: p:sp"},
      {guides("<a:gd name=\"x\" fmla=\"\"/>"), "empty guide formula"},
      {guides("<a:gd name=\"x\" fmla=\"   \"/>"), "empty guide formula"},
      {guides("<a:gd name=\"x\" fmla=\"VAL 1\"/>"), "unknown guide operation: VAL"},
      {guides("<a:gd name=\"x\" fmla=\"*/ w 2\"/>"), "guide operation */ expects 3 arguments, got 2"},
      {guides("<a:gd name=\"x\" fmla=\"val 1 inf\"/>"), "non-finite value: inf"},
      {guides("<a:gd name=\"x\" fmla=\"val 1e400\"/>"), "non-finite value: 1e400"},
      {guides("<a:gd name=\"x\"/>"), "DrawingML gd requires @fmla"},
      {guides("<a:gd fmla=\"val 1\"/>"), "DrawingML gd requires @name"},
      {open_cust("<a:gdLst><a:gd name=\"x\" fmla=\"val 1\"/>"), "missing closing a:gdLst"},
      {open_cust("<a:pathLst><a:path><a:moveTo><a:pt x=\"1\" y=\"1\">"), "missing closing a:pt"},
      {open_cust("<a:pathLst><a:path>"), "missing closing a:path"},
      {open_cust("<a:pathLst>"), "missing closing a:pathLst"},
      {"<a:custGeom>", "missing closing a:custGeom"},
      {path_of("<a:lnTo/>"), "DrawingML lnTo requires point children"},
      {path_of("<a:lnTo></a:lnTo>"), "DrawingML lnTo requires 1 point children"},
      {path_of("<a:cubicBezTo><a:pt x=\"1\" y=\"1\"/><a:pt x=\"1\" y=\"1\"/></a:cubicBezTo>"),
       "DrawingML cubicBezTo requires 3 point children"},
      {path_of("<a:quadBezTo><a:pt x=\"1\" y=\"1\"/></a:quadBezTo>"), "DrawingML quadBezTo requires 2 point children"},
      {path_of("", " w=\"-1\""), "DrawingML path has invalid @w: -1"},
      {path_of("", " w=\"\""), "DrawingML path has invalid @w: "},
      {path_of("", " h=\"nan\""), "DrawingML path has invalid @h: nan"},
      {path_of("", " stroke=\"yes\""), "DrawingML path has invalid @stroke: yes"},
      {path_of("", " extrusionOk=\"TRUE\""), "DrawingML path has invalid @extrusionOk: TRUE"},
      {path_of("<a:moveTo><a:pt x=\"\" y=\"1\"/></a:moveTo>"), "empty guide operand"},
      {path_of("<a:moveTo><a:pt x=\"1\"/></a:moveTo>"), "DrawingML pt requires @y"},
      {path_of("<a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\"/>"), "DrawingML arcTo requires @swAng"},
      {cust("<a:rect l=\"l\" t=\"t\" r=\"r\"/>" + kPath), "DrawingML rect requires @b"},
      {"<a:custGeom><a:pathLst></a:custGeom>", "XML error: ill-formed document: end tag does not match its start tag: expected </a:pathLst>, found </a:custGeom> at byte 23"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_custom_geometry(c.text)), c.message) << c.text;
}

TEST(GeometryReader, ParsesOperands) {
  struct Case {
    std::string text;
    bool literal;
    double value;
  };
  // Text counts as a number only if all of it is a decimal number; anything else becomes a guide
  // name, including 0x10, 1e and 1.2.3. A value too small for a double is accepted as 0.
  const Case cases[] = {{"1e3", true, 1000},  {".5", true, 0.5},   {"-0", true, -0.0},   {"+7", true, 7},
                        {"1.", true, 1},      {"1e-400", true, 0}, {"0x10", false, 0},  {"-adj", false, 0},
                        {"1e", false, 0},     {"e5", false, 0},    {"1.2.3", false, 0}, {"w", false, 0}};
  for (const auto& c : cases) {
    auto operand = parse_guide_operand(c.text);
    ASSERT_TRUE(operand) << c.text;
    EXPECT_EQ(operand->is_literal(), c.literal) << c.text;
    // The comparison treats -0.0 and 0.0 as equal, so this does not check the sign of zero; the
    // path height in a later test does.
    if (c.literal) EXPECT_EQ(operand->number(), c.value) << c.text;
    else EXPECT_EQ(operand->name(), c.text);
  }
  // Infinity and NaN spellings are refused in any of these cases instead of being taken as guide
  // names, and a number too large for a double is refused in the same way.
  for (std::string bad : {"inf", "-Infinity", "NaN", "1e309"}) {
    auto operand = parse_guide_operand(bad);
    ASSERT_FALSE(operand) << bad;
    EXPECT_EQ(format_geometry_error(operand.error()), "non-finite value: " + bad);
  }
}

// Entities in the name are decoded, and runs of white space around and inside a formula only
// separate its parts. An attribute the model does not know is kept as raw text with its leading
// space, ready to be written back.
TEST(GeometryReader, ReadsGuidesAndKeepsTheirSurroundings) {
  auto g = read_custom_geometry(
      cust("<a:avLst><a:gd name=\"a&amp;b\" fmla=\" \tval  21600 \n\"/><x:u xmlns:x=\"urn:x\"/>"
           "<a:gd name=\"adj2\" fmla=\"*/ w adj1 100000\" extra=\"1\"><a:extLst/></a:gd></a:avLst>" + kPath));
  ASSERT_TRUE(g) << error_of(g);
  ASSERT_TRUE(g->avLst);
  const auto& list = *g->avLst;
  ASSERT_EQ(list.guides.size(), 2u);
  EXPECT_EQ(list.guides[0].name, "a&b");
  EXPECT_EQ(list.guides[0].operation, GuideOperation::Val);
  EXPECT_EQ(list.guides[0].operands, std::vector<GuideOperand>{GuideOperand::literal(21600)});
  EXPECT_EQ(list.guides[1].operation, GuideOperation::MulDiv);
  EXPECT_EQ(list.guides[1].operands,
            (std::vector<GuideOperand>{GuideOperand::reference("w"), GuideOperand::reference("adj1"),
                                       GuideOperand::literal(100000)}));
  EXPECT_EQ(list.guides[1].attrs, " extra=\"1\"");
  // There is one entry per guide, in the same order, even for a guide without children. The
  // unknown element between the two guides has slot 1 because one guide came before it.
  ASSERT_EQ(list.guide_children.size(), 2u);
  EXPECT_TRUE(list.guide_children[0].empty());
  EXPECT_EQ(list.guide_children[1], (Fragments{{"<a:extLst/>", 0}}));
  EXPECT_EQ(list.retained, (Fragments{{"<x:u xmlns:x=\"urn:x\"/>", 1}}));
  EXPECT_FALSE(g->gdLst);
}

// Only the first avLst is typed; the second one is kept whole as a fragment, and its guide q is
// not merged into the list.
TEST(GeometryReader, TypesFirstChildOfEachKindInAnyOrder) {
  auto g = read_custom_geometry(cust(kPath + "<a:zz/><a:avLst/><a:avLst><a:gd name=\"q\" fmla=\"val 1\"/></a:avLst>"
                                     "<a:ahLst/><a:cxnLst><a:cxn ang=\"0\"><a:pos x=\"l\" y=\"t\"/></a:cxn></a:cxnLst>"
                                     "<!-- c -->  <a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"><a:k/></a:rect>"));
  ASSERT_TRUE(g) << error_of(g);
  ASSERT_TRUE(g->avLst);
  EXPECT_TRUE(g->avLst->guides.empty());
  // The four are zz, the second avLst, ahLst and cxnLst; the comment and the white space are
  // dropped. Slot 6 is the place after the path list, which has already been read when the first
  // two of these turn up.
  ASSERT_EQ(g->retained.size(), 4u);
  EXPECT_EQ(g->retained[0].slot, 6u);
  EXPECT_EQ(g->retained[1].text, "<a:avLst><a:gd name=\"q\" fmla=\"val 1\"/></a:avLst>");
  EXPECT_EQ(g->retained[1].slot, 6u);
  ASSERT_TRUE(g->rect);
  EXPECT_EQ(g->rect->children, (Fragments{{"<a:k/>", 0}}));
  EXPECT_EQ(g->rect->l, GuideOperand::reference("l"));
}

// Elements without a prefix are read just like prefixed ones, even under a prefixed root.
TEST(GeometryReader, ReadsPathsAndCommands) {
  auto g = read_custom_geometry(cust(
      "<pathLst><path w=\"1e3\" h=\"-0\" fill=\"whatever\" stroke=\"1\" extrusionOk=\"false\">"
      "<moveTo><pt x=\"w\" y=\"hd2\"/><pt x=\"1\" y=\"2\"/></moveTo>"
      "<lnTo><pt x=\"1\" y=\"2\"><a:ext/></pt></lnTo><zz/>"
      "<quadBezTo><pt x=\"1\" y=\"2\"/><pt x=\"3\" y=\"4\"/></quadBezTo>"
      "<cubicBezTo><pt x=\"1\" y=\"2\"/><pt x=\"3\" y=\"4\"/><pt x=\"5\" y=\"6\"/><pt x=\"7\" y=\"8\"/></cubicBezTo>"
      "<arcTo wR=\"wd2\" hR=\"hd2\" stAng=\"cd2\" swAng=\"cd4\"/><close><k/></close></path><path/></pathLst>"));
  ASSERT_TRUE(g) << error_of(g);
  ASSERT_EQ(g->path_list.paths.size(), 2u);
  const auto& p = g->path_list.paths[0];
  EXPECT_EQ(p.w, 1000.0);
  // A negative width or height is refused, but -0 is accepted and keeps its sign.
  EXPECT_TRUE(std::signbit(*p.h));
  EXPECT_EQ(p.fill, "whatever");
  EXPECT_EQ(p.stroke, true);
  EXPECT_EQ(p.extrusionOk, false);
  ASSERT_EQ(p.commands.size(), 6u);
  // A command takes the points it needs and keeps the rest as fragments. The slot is the number of
  // points taken, so it is 1 for the extra point of the moveTo and 3 for that of the cubicBezTo.
  EXPECT_EQ(p.commands[0].children, (Fragments{{"<pt x=\"1\" y=\"2\"/>", 1}}));
  EXPECT_EQ(p.commands[1].points[0].children, (Fragments{{"<a:ext/>", 0}}));
  // Slots among a path's children count commands: zz follows the moveTo and the lnTo.
  EXPECT_EQ(p.retained, (Fragments{{"<zz/>", 2}}));
  EXPECT_EQ(p.commands[2].kind, PathCommandKind::QuadBezTo);
  EXPECT_EQ(p.commands[3].children, (Fragments{{"<pt x=\"7\" y=\"8\"/>", 3}}));
  EXPECT_EQ(p.commands[4].arc.swAng, GuideOperand::reference("cd4"));
  EXPECT_EQ(p.commands[5].children, (Fragments{{"<k/>", 0}}));
  const auto& empty = g->path_list.paths[1];
  // Missing attributes stay unset and are not filled with defaults, so writing the path back adds
  // nothing.
  EXPECT_FALSE(empty.w || empty.h || empty.fill || empty.stroke);
  EXPECT_TRUE(empty.commands.empty());
}

// The preset name is not looked up while reading, so an unknown one is accepted. A missing avLst
// and an empty one are told apart, and an element after the list gets slot 1.
TEST(GeometryReader, ReadsPresetGeometry) {
  auto plain = read_preset_geometry("<a:prstGeom prst=\"rect\"/>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->prst, "rect");
  EXPECT_FALSE(plain->avLst);
  auto empty = read_preset_geometry("<a:prstGeom prst=\"whatever\" x:keep=\"1\"><a:avLst/><a:z/></a:prstGeom>");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->avLst);
  EXPECT_TRUE(empty->avLst->guides.empty());
  EXPECT_EQ(empty->retained, (Fragments{{"<a:z/>", 1}}));
  EXPECT_EQ(empty->attrs, " x:keep=\"1\"");
  struct Case {
    std::string text, message;
  };
  // The unexpected element is reported here without its prefix, as sp, while the custom geometry
  // reader reports p:sp.
  const Case cases[] = {
      {"<a:prstGeom/>", "DrawingML prstGeom requires @prst"},
      {"<p:sp/>", "unexpected custom geometry element: sp"},
      {"<a:prstGeom prst=\"rect\">", "missing closing a:prstGeom"},
      {"<a:prstGeom prst=\"rect\"><a:avLst><a:gd name=\"adj\" fmla=\"+- 1 2\"/></a:avLst></a:prstGeom>",
       "guide operation +- expects 3 arguments, got 2"},
  };
  for (const auto& c : cases) {
    auto r = read_preset_geometry(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(format_geometry_error(r.error()), c.message);
  }
}

TEST(GeometryReader, BoundsGuideCounts) {
  std::string many;
  // The loop includes the limit itself, so it makes 10001 guides, one too many. They all share one
  // name, and the error is still about the count.
  for (std::size_t i = 0; i <= kMaxGuidesPerList; ++i) many += "<a:gd name=\"g\" fmla=\"val 1\"/>";
  auto r = read_custom_geometry(guides(many));
  ASSERT_FALSE(r);
  EXPECT_EQ(format_geometry_error(r.error()), "geometry guide count exceeds limit 10000");
}

}  // namespace
}  // namespace reader_test
}  // namespace kavlo::dml::geometry
