#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dml/geometry/model.h"
#include "dml/shape_properties.h"
#include "dml/element_readers.h"
#include "dml/retained.h"
#include "dml/style_ref.h"
#include "dml/transform.h"
#include "xml/reader.h"

namespace kavlo::dml {
namespace shape_properties_test {
namespace {

// A preset geometry model of that name, as an edit would set it.
geometry::PresetGeometry preset_named(const char* name) {
  geometry::PresetGeometry geometry;
  geometry.prst = name;
  return geometry;
}

std::string round_trip(std::string_view text) {
  auto sp = read_shape_properties(text);
  if (!sp) return "error: " + format_shape_properties_error(sp.error());
  std::string out;
  if (auto ok = write_shape_properties(out, *sp); !ok) return "write error: " + format_shape_properties_error(ok.error());
  auto again = read_shape_properties(out);
  if (!again || !shape_properties_equal(*again, *sp)) return "re-read differs: " + out;
  return out;
}

struct Row {
  const char* input;
  const char* output;
};

TEST(ShapeProperties, RoundTrips) {
  const Row rows[] = {
      {"<a:spPr/>", "<a:spPr/>"},
      {R"(<p:spPr bwMode="auto"/>)", R"(<a:spPr bwMode="auto"/>)"},
      {R"(<a:spPr><a:ln/><a:xfrm/></a:spPr>)", R"(<a:spPr><a:xfrm/><a:ln/></a:spPr>)"},
      {R"(<a:spPr><a:solidFill/><a:noFill/></a:spPr>)", R"(<a:spPr><a:solidFill/><a:noFill/></a:spPr>)"},
      {R"(<a:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:grpFill/><a:noFill/></a:spPr>)",
       R"(<a:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:grpFill/><a:noFill/></a:spPr>)"},
      {R"(<a:spPr><a:extLst/><a:xfrm/><a:effectLst/><a:grpFill/></a:spPr>)",
       R"(<a:spPr><a:xfrm/><a:effectLst/><a:extLst/><a:grpFill/></a:spPr>)"},
      {R"(<a:spPr><x:f xmlns:x="urn:x"/><a:ln/><x:g xmlns:x="urn:x"/><a:scene3d/><a:sp3d/><a:extLst/></a:spPr>)",
       R"(<a:spPr><x:f xmlns:x="urn:x"/><a:ln/><x:g xmlns:x="urn:x"/><a:scene3d/><a:sp3d/><a:extLst/></a:spPr>)"},
      // Both geometries: the preset is kept right after the custom one.
      {R"(<a:spPr><a:prstGeom prst="rect"/><a:custGeom><a:pathLst/></a:custGeom></a:spPr>)",
       R"(<a:spPr><a:custGeom><a:pathLst></a:pathLst></a:custGeom><a:prstGeom prst="rect"/></a:spPr>)"},
      {R"(<a:spPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><!-- c --> <a:xfrm/></a:spPr>)",
       R"(<a:spPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:xfrm/></a:spPr>)"},
      {R"(<a:spPr><a:xfrm xmlns:a="urn:foreign"/></a:spPr>)", R"(<a:spPr><a:xfrm xmlns:a="urn:foreign"/></a:spPr>)"},
      {R"(<a:spPr><x:y><!-- kept --></x:y></a:spPr>)", R"(<a:spPr><x:y><!-- kept --></x:y></a:spPr>)"},
  };
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.input), row.output) << row.input;
}

TEST(ShapeProperties, Errors) {
  const Row rows[] = {
      {"", "missing required element: DrawingML shape properties"},
      {"<a:xfrm/>", "unexpected DrawingML shape-properties element: a:xfrm"},
      {R"(<a:spPr xmlns:a="urn:x"/>)",
       "invalid value: unsupported typed property binding: in-scope a namespace conflicts with the fixed DrawingML writer"},
      {R"(<a:spPr><q:xfrm xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:a="urn:y"/></a:spPr>)",
       "invalid value: unsupported typed property binding: in-scope a namespace conflicts with the fixed DrawingML writer"},
      {"<a:spPr><a:xfrm/>", "missing required element: closing DrawingML shape properties"},
      {R"(<a:spPr><a:solidFill><a:srgbClr val="1"/></a:solidFill></a:spPr>)",
       "DrawingML RGB colour must be exactly six hexadecimal digits: 1"},
      {R"(<a:spPr><a:ln w="20116801"/></a:spPr>)", "DrawingML line width is outside 0 to 20116800: 20116801"},
      {R"(<a:spPr><a:xfrm rot="x"/></a:spPr>)", "DrawingML xfrm has invalid @rot: x"},
      {R"(<a:spPr><a:effectLst><a:outerShdw/></a:effectLst></a:spPr>)", "DrawingML outerShdw requires a colour child"},
      // A geometry the geometry reader refuses fails the read with its message.
      {R"(<a:spPr><a:custGeom><a:avLst/></a:custGeom></a:spPr>)", "custom geometry requires a path list"},
      {R"(<a:spPr><a:custGeom/></a:spPr>)", "custom geometry requires a path list"},
      {R"(<a:spPr><a:custGeom><a:gdLst><a:gd name="g" fmla="bogus 1"/></a:gdLst><a:pathLst/></a:custGeom></a:spPr>)",
       "unknown guide operation: bogus"},
      {R"(<a:spPr><a:prstGeom/></a:spPr>)", "DrawingML prstGeom requires @prst"},
  };
  for (const auto& row : rows) {
    auto sp = read_shape_properties(row.input);
    ASSERT_FALSE(sp) << row.input;
    EXPECT_EQ(format_shape_properties_error(sp.error()), row.output) << row.input;
  }
}

TEST(ShapeProperties, UntouchedKeepsItsBytesEditedIsRebuilt) {
  const std::string source =
      R"(<p:spPr  bwMode="auto" ><a:xfrm><a:off x="1" y="2"/></a:xfrm><a:solidFill><a:srgbClr val="ff0000"/></a:solidFill><!-- note --></p:spPr>)";
  auto sp = read_shape_properties(source);
  ASSERT_TRUE(sp);
  EXPECT_TRUE(sp->unchanged());
  std::string out;
  ASSERT_TRUE(write_shape_properties_preserving(out, *sp, "p:spPr"));
  EXPECT_EQ(out, source);
  ShapeProperties copy = *sp;
  copy.edit().fill = FillChoice{FillColor{ColorChoice{RgbColor{{0, 0, 255}}, {}, {}, {}}, {}, {}}};
  EXPECT_FALSE(copy.unchanged());
  EXPECT_TRUE(sp->unchanged());
  out.clear();
  ASSERT_TRUE(write_shape_properties_preserving(out, copy, "p:spPr"));
  EXPECT_EQ(out,
            R"(<p:spPr bwMode="auto"><a:xfrm><a:off x="1" y="2"/></a:xfrm><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></p:spPr>)");
  // An edit back to the value as read counts as unchanged again.
  copy.edit().fill = sp->content().fill;
  EXPECT_TRUE(copy.unchanged());
}

// Geometry is read into the geometry models: the preset's name and its
// adjustment guides, the custom geometry's guides and paths. A preset name
// outside the preset table is kept as read.
TEST(ShapeProperties, GeometryIsReadIntoItsModels) {
  auto preset = read_shape_properties(
      R"(<a:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 4000"/></a:avLst></a:prstGeom></a:spPr>)");
  ASSERT_TRUE(preset) << format_shape_properties_error(preset.error());
  ASSERT_TRUE(preset->content().preset_geometry);
  EXPECT_EQ(preset->content().preset_geometry->prst, "roundRect");
  ASSERT_TRUE(preset->content().preset_geometry->avLst);
  ASSERT_EQ(preset->content().preset_geometry->avLst->guides.size(), 1u);
  EXPECT_EQ(preset->content().preset_geometry->avLst->guides[0].name, "adj");
  EXPECT_FALSE(preset->content().custom_geometry);

  auto custom = read_shape_properties(
      R"(<a:spPr><a:custGeom><a:pathLst><a:path w="10" h="20"><a:moveTo><a:pt x="0" y="0"/></a:moveTo>)"
      R"(<a:lnTo><a:pt x="10" y="20"/></a:lnTo><a:close/></a:path></a:pathLst></a:custGeom></a:spPr>)");
  ASSERT_TRUE(custom) << format_shape_properties_error(custom.error());
  ASSERT_TRUE(custom->content().custom_geometry);
  const auto& paths = custom->content().custom_geometry->path_list.paths;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].w, 10.0);
  EXPECT_EQ(paths[0].h, 20.0);
  EXPECT_EQ(paths[0].commands.size(), 3u);

  const std::string unknown = R"(<a:spPr><a:prstGeom prst="notAPreset"/></a:spPr>)";
  auto kept = read_shape_properties(unknown);
  ASSERT_TRUE(kept) << format_shape_properties_error(kept.error());
  EXPECT_EQ(kept->content().preset_geometry->prst, "notAPreset");
  std::string out;
  ASSERT_TRUE(write_shape_properties_preserving(out, *kept, "a:spPr"));
  EXPECT_EQ(out, unknown);
}

// An untouched model writes its geometry as read, whatever the writer would
// make of it; an edited one writes the geometry models. With both
// geometries, the preset stays as its text.
TEST(ShapeProperties, UntouchedGeometryKeepsItsBytes) {
  const std::string preset = R"(<a:prstGeom  prst="rect" ><a:avLst> </a:avLst></a:prstGeom>)";
  const std::string fill = R"(<a:noFill/>)";
  const struct {
    std::string source;
    std::string edited;  // after the fill is dropped
  } rows[] = {
      {"<p:spPr>" + preset + fill + "</p:spPr>", R"(<p:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>)"},
      {"<p:spPr>" + preset + "<a:custGeom ><a:pathLst/></a:custGeom>" + fill + "</p:spPr>",
       "<p:spPr><a:custGeom><a:pathLst></a:pathLst></a:custGeom>" + preset + "</p:spPr>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    auto sp = read_shape_properties(row.source);
    ASSERT_TRUE(sp) << format_shape_properties_error(sp.error());
    std::string out;
    ASSERT_TRUE(write_shape_properties_preserving(out, *sp, "p:spPr"));
    EXPECT_EQ(out, row.source);
    ShapeProperties copy = *sp;
    copy.edit().fill = std::nullopt;
    out.clear();
    ASSERT_TRUE(write_shape_properties_preserving(out, copy, "p:spPr"));
    EXPECT_EQ(out, row.edited);
  }
}

// Models made empty share their content until edited; the model read edits
// its own content without changing a copy that still holds the content read.
TEST(ShapeProperties, EditsShowOnlyInTheModelEdited) {
  ShapeProperties a;
  ShapeProperties b;
  a.edit().preset_geometry = preset_named("rect");
  EXPECT_FALSE(b.content().preset_geometry);
  EXPECT_FALSE(ShapeProperties().content().preset_geometry);
  EXPECT_FALSE(a == b);

  const std::string source = R"(<p:spPr><a:xfrm><a:off x="1" y="2"/></a:xfrm></p:spPr>)";
  auto sp = read_shape_properties(source);
  ASSERT_TRUE(sp);
  const ShapePropertiesContent as_read = sp->content();
  ShapeProperties held = *sp;
  sp->edit().preset_geometry = preset_named("rect");
  EXPECT_FALSE(sp->unchanged());
  EXPECT_TRUE(held.unchanged());
  EXPECT_EQ(held.content(), as_read);
  EXPECT_EQ(held.source(), source);
  sp->edit().preset_geometry.reset();
  EXPECT_TRUE(sp->unchanged());
  ShapeProperties moved = std::move(held);
  EXPECT_TRUE(moved.unchanged());
  EXPECT_EQ(moved.source(), source);
}

// A model read from a text keeps that text as its source, and the bindings
// it was read in, after the text read is gone, and so do its copies after
// the model is gone (the bindings also once edited); a model assigned one
// made in memory has neither.
TEST(ShapeProperties, SourceOutlivesTheTextReadAndTheModel) {
  const std::string texts[] = {"<a:spPr/>", R"(<a:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></a:spPr>)"};
  const NamespaceBindings inherited = {{"a", std::string(kDrawingMlUri)}, {"q", "urn:q"}};
  for (const std::string& expected : texts) {
    SCOPED_TRACE(expected);
    std::optional<ShapeProperties> read;
    {
      std::string text = expected;
      auto sp = read_shape_properties(text, inherited);
      ASSERT_TRUE(sp);
      read = std::move(*sp);
      text.assign(text.size(), 'x');
    }
    EXPECT_EQ(read->source(), expected);
    ShapeProperties copy = *read;
    ShapeProperties assigned;
    assigned = copy;
    read.reset();
    EXPECT_EQ(copy.source(), expected);
    EXPECT_EQ(assigned.source(), expected);
    EXPECT_TRUE(assigned.unchanged());
    std::string out;
    ASSERT_TRUE(write_shape_properties_preserving(out, assigned, "a:spPr"));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(copy.bindings(), inherited);
    assigned.edit().preset_geometry = preset_named("ellipse");
    EXPECT_FALSE(assigned.unchanged());
    EXPECT_EQ(assigned.bindings(), inherited);
    copy = ShapeProperties();
    EXPECT_TRUE(copy.source().empty());
    EXPECT_FALSE(copy.unchanged());
    EXPECT_TRUE(copy.bindings().empty());
  }
}

TEST(ShapeProperties, EffectDag) {
  EXPECT_TRUE(contains_effect_dag("<a:effectDag/>"));
  EXPECT_TRUE(contains_effect_dag(R"(<q:effectDag xmlns:q="http://schemas.openxmlformats.org/drawingml/2006/main"/>)"));
  EXPECT_FALSE(contains_effect_dag("<effectDag/>"));
  EXPECT_FALSE(contains_effect_dag("<a:x><a:effectDag/></a:x>"));
  auto sp = read_shape_properties("<a:spPr><a:effectDag/></a:spPr>");
  ASSERT_TRUE(sp);
  ASSERT_EQ(sp->content().fragments.size(), 1u);
  EXPECT_EQ(sp->content().fragments[0].slot, 4u);
  EXPECT_TRUE(has_effect_dag(sp->content()));
}

TEST(ShapeProperties, PreservedItemsEquality) {
  EXPECT_FALSE(preserved_items_equal({{"<a/>", 1}}, {{"<a/>", 2}}));
  EXPECT_FALSE(preserved_items_equal({{"<a/>", 1}, {"<b/>", 1}}, {{"<b/>", 1}, {"<a/>", 1}}));
  EXPECT_TRUE(preserved_items_equal({{"<a/>", 1}}, {{"<a/>", 1}}));
}

}  // namespace
}  // namespace shape_properties_test
}  // namespace kavlo::dml

namespace kavlo::dml {
namespace shape_properties_test {
namespace {

TEST(PropertyReaders, NestingBeyondTheTokenizerLimitFails) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  auto fill = read_fill_choice("<a:solidFill>" + deep);
  ASSERT_FALSE(fill);
  EXPECT_EQ(format_fill_error(fill.error()), "XML error: ill-formed document: nesting deeper than the limit of 512 elements at byte 1546");
  auto sp = read_shape_properties("<a:spPr>" + deep);
  ASSERT_FALSE(sp);
  EXPECT_NE(format_shape_properties_error(sp.error()).find("nesting deeper than the limit of 512 elements"), std::string::npos);
}

TEST(PropertyReaders, EqualityTakesEveryFieldAndAttribute) {
  auto a = read_shape_properties(R"(<a:spPr bwMode="auto"><a:xfrm rot="1"/><x:y xmlns:x="u"/></a:spPr>)");
  auto b = read_shape_properties(R"(<a:spPr bwMode="auto"><a:xfrm rot="1"/><x:y xmlns:x="u"/></a:spPr>)");
  auto c = read_shape_properties(R"(<a:spPr bwMode="gray"><a:xfrm rot="1"/><x:y xmlns:x="u"/></a:spPr>)");
  auto d = read_shape_properties(R"(<a:spPr bwMode="auto"><a:xfrm rot="2"/><x:y xmlns:x="u"/></a:spPr>)");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_TRUE(shape_properties_equal(*a, *a));
  EXPECT_TRUE(shape_properties_equal(*a, *b));
  EXPECT_FALSE(shape_properties_equal(*a, *c));
  EXPECT_FALSE(shape_properties_equal(*a, *d));
}

}  // namespace
}  // namespace shape_properties_test
}  // namespace kavlo::dml

namespace kavlo::dml {
namespace shape_properties_test {
namespace {

// The large typed fields are boxed: absent on an empty element, present
// when read, and an edit of a copy's field leaves the model it came from.
TEST(ShapeProperties, BoxedFieldsReadAndCopyAsValues) {
  auto empty = read_shape_properties("<a:spPr/>");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->content().transform.has_value());
  EXPECT_FALSE(empty->content().fill.has_value());
  EXPECT_FALSE(empty->content().line.has_value());
  EXPECT_FALSE(empty->content().effects.has_value());

  const std::string text =
      R"(<a:spPr><a:xfrm><a:off x="1" y="2"/></a:xfrm><a:noFill/><a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln><a:effectLst/></a:spPr>)";
  auto read = read_shape_properties(text);
  ASSERT_TRUE(read.has_value());
  const ShapePropertiesContent& c = read->content();
  ASSERT_TRUE(c.transform.has_value());
  EXPECT_EQ(c.transform->off->first, 1);
  ASSERT_TRUE(c.fill.has_value());
  EXPECT_EQ(fill_kind(*c.fill), FillKind::None);
  ASSERT_TRUE(c.line.has_value());
  EXPECT_EQ(c.line->w, 12700u);
  ASSERT_TRUE(c.line->fill.has_value());
  EXPECT_EQ(fill_kind(*c.line->fill), FillKind::Solid);
  EXPECT_TRUE(c.effects.has_value());

  ShapeProperties copy = *read;
  copy.edit().line->fill.reset();
  copy.edit().fill = FillChoice{FillColor{}};
  EXPECT_TRUE(read->content().line->fill.has_value());
  EXPECT_EQ(fill_kind(*read->content().fill), FillKind::None);
  EXPECT_FALSE(copy == *read);
  std::string out;
  ASSERT_TRUE(write_shape_properties_preserving(out, *read, "a:spPr").has_value());
  EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace shape_properties_test
}  // namespace kavlo::dml

namespace kavlo::dml {
namespace shape_properties_test {
namespace {

using Pairs = NamespaceBindings;

// Reads of one thread that follow each other may share the bindings list
// they resolve: whatever the order, each model must hold its own scope.
TEST(ShapeProperties, BindingsStayRightWhenReadsFollowEachOther) {
  const Pairs slide = {{"a", std::string(kDrawingMlUri)}, {"p", "urn:p"}, {"r", "urn:r"}};
  const Pairs other = {{"a", std::string(kDrawingMlUri)}, {"p", "urn:p"}};
  struct Step {
    const char* text;
    const Pairs* inherited;
    Pairs expected;
  };
  const Pairs none;
  const Step steps[] = {
      {"<p:spPr/>", &slide, slide},
      {"<p:spPr/>", &slide, slide},
      {R"(<p:spPr xmlns:x="urn:x"/>)", &slide, {slide[0], slide[1], slide[2], {"x", "urn:x"}}},
      {"<p:spPr/>", &slide, slide},
      {R"(<p:spPr xmlns:p="urn:q"/>)", &slide, {slide[0], {"p", "urn:q"}, slide[2]}},
      {"<p:spPr/>", &other, other},
      {"<p:spPr/>", &none, {{"a", std::string(kDrawingMlUri)}, {"p", std::string(kDrawingMlUri)}}},
      {"<a:spPr/>", &none, {{"a", std::string(kDrawingMlUri)}}},
      {"<p:spPr/>", &none, {{"a", std::string(kDrawingMlUri)}, {"p", std::string(kDrawingMlUri)}}},
      {"<p:spPr/>", &slide, slide},
  };
  for (const auto& step : steps) {
    auto sp = read_shape_properties(step.text, *step.inherited);
    ASSERT_TRUE(sp) << step.text;
    EXPECT_EQ(sp->bindings(), step.expected) << step.text;
  }
}

// A malformed attribute is refused with the same message whether or not the
// bindings of the read before could be taken over.
TEST(ShapeProperties, MalformedAttributeRefusedAfterASharedRead) {
  const Pairs slide = {{"a", std::string(kDrawingMlUri)}, {"p", "urn:p"}};
  const std::string bad = R"(<p:spPr bwMode="auto" bwMode="x"/>)";
  auto cold = read_shape_properties(bad, {{"a", std::string(kDrawingMlUri)}, {"z", "urn:z"}});
  ASSERT_FALSE(cold);
  ASSERT_TRUE(read_shape_properties("<p:spPr/>", slide));
  auto warm = read_shape_properties(bad, slide);
  ASSERT_FALSE(warm);
  EXPECT_EQ(format_shape_properties_error(warm.error()), format_shape_properties_error(cold.error()));
  auto cold_syntax = read_shape_properties(R"(<p:spPr a="1"b="2"/>)", {{"a", std::string(kDrawingMlUri)}});
  ASSERT_TRUE(read_shape_properties("<p:spPr/>", slide));
  auto warm_syntax = read_shape_properties(R"(<p:spPr a="1"b="2"/>)", slide);
  ASSERT_FALSE(cold_syntax);
  ASSERT_FALSE(warm_syntax);
  EXPECT_EQ(format_shape_properties_error(warm_syntax.error()), format_shape_properties_error(cold_syntax.error()));
}

// Read in place in bindings the caller shares, the model holds those very
// bindings when its element declares nothing, and otherwise resolves its own
// as a read of the text does; a refusal is the text read's too.
TEST(ShapeProperties, SharedBindingsKeptWhereTheElementDeclaresNothing) {
  const NamespaceBindings slide = {{"a", std::string(kDrawingMlUri)}, {"p", "urn:p"}, {"r", "urn:r"}};
  struct Case {
    std::string text;
    bool shared;     // the caller's bindings are not empty
    bool kept;       // the model holds the caller's list itself
  };
  const Case cases[] = {
      {"<p:spPr/>", true, true},
      {R"(<p:spPr bwMode="auto"><a:ln w="1"/></p:spPr>)", true, true},
      {R"(<p:spPr xmlns:x="urn:x"/>)", true, false},
      {R"(<p:spPr xmlns:p="urn:q"><a:ln/></p:spPr>)", true, false},
      {R"(<p:spPr xmlns:a="urn:x"/>)", true, false},
      {"<p:spPr/>", false, false},
      {R"(<p:spPr bwMode="auto" bwMode="x"/>)", true, false},
      {R"(<p:spPr a="1" a="2" b/>)", true, false},
      {R"(<p:spPr a="1"b="2"/>)", true, false},
      {R"(<p:spPr v="&bogus;"/>)", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto inherited = std::make_shared<const NamespaceBindings>(c.shared ? slide : NamespaceBindings{});
    const auto buffer = std::make_shared<const std::string>(c.text);
    xml::Reader reader(*buffer);
    auto root = reader.next();
    ASSERT_TRUE(root);
    auto in_place = read_shape_properties_at(reader, *root, inherited, buffer);
    auto by_text = read_shape_properties(c.text, *inherited);
    ASSERT_EQ(in_place.has_value(), by_text.has_value());
    if (!by_text) {
      EXPECT_EQ(format_shape_properties_error(in_place.error()), format_shape_properties_error(by_text.error()));
      continue;
    }
    EXPECT_EQ(in_place->bindings(), by_text->bindings());
    EXPECT_EQ(&in_place->bindings() == inherited.get(), c.kept);
    EXPECT_EQ(*in_place, *by_text);
    const ShapeProperties copy = *in_place;
    EXPECT_EQ(copy.bindings(), by_text->bindings());
  }
}

// Read in place over a shared buffer, the model keeps its exact text, which
// outlives the caller's handle on the buffer.
TEST(ShapeProperties, SourceReadInPlaceOutlivesTheCallersBuffer) {
  auto buffer = std::make_shared<const std::string>(R"(<r><a:spPr bwMode="auto"><a:ln w="12700"/></a:spPr></r>)");
  xml::Reader reader(*buffer);
  std::optional<ShapeProperties> sp;
  for (int i = 0; i < 2; ++i) {
    auto e = reader.next();
    ASSERT_TRUE(e);
    if (e->kind == xml::EventKind::StartTag && e->name == "a:spPr") {
      auto read = read_shape_properties_at(reader, *e, {}, buffer);
      ASSERT_TRUE(read);
      sp = std::move(*read);
      break;
    }
  }
  ASSERT_TRUE(sp);
  buffer.reset();
  EXPECT_EQ(sp->source(), R"(<a:spPr bwMode="auto"><a:ln w="12700"/></a:spPr>)");
  std::string out;
  ASSERT_TRUE(write_shape_properties_preserving(out, *sp, "a:spPr"));
  EXPECT_EQ(out, R"(<a:spPr bwMode="auto"><a:ln w="12700"/></a:spPr>)");
}

// Elements with nothing in them, read in place, each keep their own exact
// text (which outlives the caller's buffer), count as unchanged, and an
// edit of one shows in that model only; a model made in memory is never
// unchanged.
TEST(ShapeProperties, EmptyElementsKeepTheirOwnTextAndEdits) {
  const char* texts[] = {"<p:spPr/>", "<p:spPr />", "<p:spPr></p:spPr>", "<a:spPr\n/>"};
  std::vector<ShapeProperties> read;
  for (const char* text : texts) {
    auto buffer = std::make_shared<const std::string>(text);
    xml::Reader reader(*buffer);
    auto root = reader.next();
    ASSERT_TRUE(root);
    auto sp = read_shape_properties_at(reader, *root, std::make_shared<const NamespaceBindings>(), buffer);
    ASSERT_TRUE(sp) << text;
    read.push_back(std::move(*sp));
  }
  ASSERT_EQ(read.size(), std::size(texts));
  ShapeProperties edited = read[1];
  edited.edit().transform = read_transform(R"(<a:xfrm><a:off x="1" y="2"/></a:xfrm>)").value();
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_TRUE(read[i].unchanged());
    EXPECT_FALSE(read[i].content().transform);
    EXPECT_EQ(read[i].source(), texts[i]);
    std::string out;
    ASSERT_TRUE(write_shape_properties_preserving(out, read[i], "p:spPr"));
    EXPECT_EQ(out, texts[i]);
  }
  EXPECT_FALSE(edited.unchanged());
  std::string out;
  ASSERT_TRUE(write_shape_properties_preserving(out, edited, "p:spPr"));
  EXPECT_EQ(out, R"(<p:spPr><a:xfrm><a:off x="1" y="2"/></a:xfrm></p:spPr>)");
  // Taking the edit back makes it unchanged again, its own text kept.
  edited.edit().transform.reset();
  EXPECT_TRUE(edited.unchanged());
  EXPECT_EQ(edited.source(), texts[1]);
  EXPECT_FALSE(ShapeProperties().unchanged());
  EXPECT_EQ(ShapeProperties(), read[0]);
}

}  // namespace
}  // namespace shape_properties_test
}  // namespace kavlo::dml
