/*
 * Checks that the geometry model is written as canonical XML and that nothing is lost on the way.
 * Most tests read text, write the model and compare either the text or the model read back from
 * it; a few build a model by hand to reach states that reading does not produce. The writer orders
 * typed children by the schema and places kept fragments by their slots, so it refuses a model
 * whose slots or parallel lists do not fit together.
 */
#include <gtest/gtest.h>

#include <string>

#include "dml/geometry/presets.h"
#include "dml/geometry/writer.h"

namespace kavlo::dml::geometry {
namespace writer_test {
namespace {

// Turns a failure into text, so a comparison shows the error message as the difference. The marker
// keeps it from being confused with real output.
std::string written(const CustomGeometry& g) {
  auto text = write_custom_geometry(g);
  return text ? *text : "(error) " + format_geometry_error(text.error());
}

std::string roundtrip(const std::string& text) {
  auto g = read_custom_geometry(text);
  if (!g) return "(error) " + format_geometry_error(g.error());
  return written(*g);
}

// Goes through the three states of the adjust list: absent writes no element, present but empty
// writes an empty one, and a list with a fragment but no guides is opened to hold it.
TEST(GeometryWriter, WritesPresetGeometry) {
  PresetGeometry g;
  g.prst = "rect";
  EXPECT_EQ(*write_preset_geometry(g), "<a:prstGeom prst=\"rect\"/>");
  g.avLst = GuideList{};
  EXPECT_EQ(*write_preset_geometry(g), "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>");
  g.avLst->retained.push_back({"<a:x/>", 0});
  EXPECT_EQ(*write_preset_geometry(g), "<a:prstGeom prst=\"rect\"><a:avLst><a:x/></a:avLst></a:prstGeom>");
}

TEST(GeometryWriter, WritesOperandsInShortestPositionalForm) {
  struct Case {
    double value;
    std::string text;
  };
  // Numbers get the fewest digits that identify the value and never an exponent, so 1e-7 is
  // written with all its zeros and 1e21 as a 1 with 21 zeros. The sign of -0 is kept.
  const Case cases[] = {{21600.0, "21600"}, {0.5, "0.5"},     {1e-7, "0.0000001"},
                        {-0.0, "-0"},       {-12.25, "-12.25"}, {1e21, "1000000000000000000000"},
                        {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(guide_operand_text(GuideOperand::literal(c.value)), c.text);
  Guide g{"n", GuideOperation::MulDiv,
          {GuideOperand::reference("w"), GuideOperand::reference("adj1"), GuideOperand::literal(100000)}, {}};
  EXPECT_EQ(guide_formula_text(g), "*/ w adj1 100000");
}

TEST(GeometryWriter, RoundTripsInCanonicalOrder) {
  struct Case {
    std::string in, out;
  };
  // Typed values come out normalised: 1.50 as 1.5, 1e3 as 1000, a stroke of true as 1, and names
  // with the a prefix even if the input had none. Fragments are copied as they were, which is why
  // ahLst keeps no prefix. In the first row both a:q and a:cxnLst were read after the path list,
  // so they are written after it in their original order, while avLst, gdLst and rect move in
  // front.
  const Case cases[] = {
      // typed children in schema order; fragments at their slots
      {"<a:custGeom><a:pathLst/><a:q/><a:avLst/><a:gdLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/></a:custGeom>",
       "<a:custGeom><a:avLst/><a:gdLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst></a:pathLst><a:q/><a:cxnLst/></a:custGeom>"},
      {"<custGeom><avLst/><gdLst/><ahLst/><cxnLst/><rect l=\"0\" t=\"0\" r=\"1\" b=\"1\"/><pathLst><path/></pathLst></custGeom>",
       "<a:custGeom><a:avLst/><a:gdLst/><ahLst/><cxnLst/><a:rect l=\"0\" t=\"0\" r=\"1\" b=\"1\"/><a:pathLst><a:path/></a:pathLst></a:custGeom>"},
      // names with an ampersand, kept attributes, children of guides and points
      {"<a:custGeom x=\"1\"><a:gdLst><a:gd name=\"a&amp;b\" fmla=\"val  1.50\" k='v'><a:e/></a:gd></a:gdLst><a:pathLst/></a:custGeom>",
       "<a:custGeom x=\"1\"><a:gdLst><a:gd name=\"a&amp;b\" fmla=\"val 1.5\" k='v'><a:e/></a:gd></a:gdLst><a:pathLst></a:pathLst></a:custGeom>"},
      // path attributes, command children, retained path children
      {"<a:custGeom><a:pathLst><a:path w=\"1e3\" h=\"2\" fill=\"none\" stroke=\"true\" extrusionOk=\"0\">"
       "<a:moveTo><a:pt x=\"0\" y=\"0\"/><a:pt x=\"9\" y=\"9\"/></a:moveTo><a:lnTo><a:pt x=\"w\" y=\"0\"/></a:lnTo><a:z/>"
       "<a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"cd4\"><a:c/></a:arcTo><a:close/></a:path></a:pathLst></a:custGeom>",
       "<a:custGeom><a:pathLst><a:path w=\"1000\" h=\"2\" fill=\"none\" stroke=\"1\" extrusionOk=\"0\">"
       "<a:moveTo><a:pt x=\"0\" y=\"0\"/><a:pt x=\"9\" y=\"9\"/></a:moveTo><a:lnTo><a:pt x=\"w\" y=\"0\"/></a:lnTo><a:z/>"
       "<a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\" swAng=\"cd4\"><a:c/></a:arcTo><a:close/></a:path></a:pathLst></a:custGeom>"},
      // a fragment keeps its bytes, comments and whitespace included
      {"<a:custGeom><a:pathLst/><x:y xmlns:x=\"urn:x\"> <!--c--> <x:z/></x:y></a:custGeom>",
       "<a:custGeom><a:pathLst></a:pathLst><x:y xmlns:x=\"urn:x\"> <!--c--> <x:z/></x:y></a:custGeom>"},
      {"<a:custGeom><a:pathLst><a:path><a:quadBezTo><a:pt x=\"1\" y=\"2\"/><a:pt x=\"3\" y=\"4\"/></a:quadBezTo></a:path></a:pathLst></a:custGeom>",
       "<a:custGeom><a:pathLst><a:path><a:quadBezTo><a:pt x=\"1\" y=\"2\"/><a:pt x=\"3\" y=\"4\"/></a:quadBezTo></a:path></a:pathLst></a:custGeom>"},
  };
  for (const auto& c : cases) {
    std::string once = roundtrip(c.in);
    EXPECT_EQ(once, c.out) << c.in;
    // The canonical text has to be a fixed point: reading and writing it again must change
    // nothing. Otherwise a document would keep changing with each save.
    EXPECT_EQ(roundtrip(once), once);
  }
}

// The slots of a custom geometry end at 6, the place after the path list, so 7 has nowhere to go
// and must be reported instead of silently dropping the fragment.
TEST(GeometryWriter, RefusesSlotsItCannotPlace) {
  CustomGeometry g;
  g.retained.push_back({"<a:x/>", 7});
  auto text = write_custom_geometry(g);
  ASSERT_FALSE(text);
  EXPECT_EQ(format_geometry_error(text.error()), "internal error: retained fragment of custGeom at slot 7");
  CustomGeometry h;
  h.avLst = GuideList{};
  // This adds a guide without the matching entry in guide_children, two lists that have to run in
  // step.
  h.avLst->guides.push_back({"a", GuideOperation::Val, {GuideOperand::literal(1)}, {}});
  EXPECT_FALSE(write_custom_geometry(h));
  PresetGeometry p;
  p.prst = "rect";
  // A preset geometry has one typed child, the adjust list, so its slots are 0 before it and 1
  // after it.
  p.retained.push_back({"<a:x/>", 2});
  EXPECT_FALSE(write_preset_geometry(p));
}

TEST(GeometryWriter, EveryPresetTextReadsWritesAndRereadsEqual) {
  for (std::size_t i = 0; i < preset_count(); ++i) {
    std::string_view name = preset_name(i);
    auto g = read_custom_geometry(*preset_geometry_xml(name));
    ASSERT_TRUE(g) << name << ": " << format_geometry_error(g.error());
    auto text = write_custom_geometry(*g);
    ASSERT_TRUE(text) << name;
    auto again = read_custom_geometry(*text);
    ASSERT_TRUE(again) << name;
    // Compares models and not texts, because the writer may normalise numbers, spacing and order
    // in a preset's text while the meaning has to stay equal.
    EXPECT_EQ(*again, *g) << name;
  }
}

}  // namespace
}  // namespace writer_test
}  // namespace kavlo::dml::geometry
