#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dml/color.h"
#include "dml/effect.h"
#include "dml/error.h"
#include "dml/fill.h"
#include "dml/geometry/reader.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"

namespace kavlo::dml {
namespace error_test {
namespace {

constexpr std::string_view kA = R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Fails with the error of one reader, read from its own text.
using Failing = std::function<DrawingError()>;

template <class Result>
DrawingError error_of(const Result& r) {
  EXPECT_FALSE(r);
  return r ? DrawingError{} : r.error();
}

// An error an inner reader raises comes up through the outer reader as it is:
// the same kind, fields and display text as the inner reader's own.
TEST(DrawingError, InnerReaderErrorsPassUpUnchanged) {
  struct Case {
    const char* label;
    Failing outer;
    Failing inner;
  };
  const std::string spPr = "<a:spPr" + std::string(kA) + ">";
  const Case cases[] = {
      {"colour in a fill", [] { return error_of(read_fill_choice(R"(<a:solidFill><a:srgbClr val="12"/></a:solidFill>)")); },
       [] { return error_of(read_color_text(R"(<a:srgbClr val="12"/>)")); }},
      {"fill in a line",
       [] { return error_of(read_line_properties(R"(<a:ln><a:gradFill><a:gsLst><a:gs pos="200000"><a:srgbClr val="000000"/></a:gs></a:gsLst></a:gradFill></a:ln>)")); },
       [] { return error_of(read_fill_choice(R"(<a:gradFill><a:gsLst><a:gs pos="200000"><a:srgbClr val="000000"/></a:gs></a:gsLst></a:gradFill>)")); }},
      {"colour in an effect",
       [] { return error_of(read_effect_list(R"(<a:effectLst><a:outerShdw><a:schemeClr/></a:outerShdw></a:effectLst>)")); },
       [] { return error_of(read_color_text(R"(<a:schemeClr/>)")); }},
      {"colour in a style reference",
       [] { return error_of(read_style_reference(R"(<a:fillRef idx="1"><a:srgbClr val="GG0000"/></a:fillRef>)")); },
       [] { return error_of(read_color_text(R"(<a:srgbClr val="GG0000"/>)")); }},
      {"transform in shape properties",
       [=] { return error_of(read_shape_properties(spPr + R"(<a:xfrm rot="x"/></a:spPr>)")); },
       [] { return error_of(read_transform(R"(<a:xfrm rot="x"/>)")); }},
      {"line in shape properties",
       [=] { return error_of(read_shape_properties(spPr + R"(<a:ln w="99999999"/></a:spPr>)")); },
       [] { return error_of(read_line_properties(R"(<a:ln w="99999999"/>)")); }},
      {"custom geometry in shape properties",
       [=] { return error_of(read_shape_properties(spPr + R"(<a:custGeom><a:gdLst><a:gd name="g" fmla="nosuch 1"/></a:gdLst></a:custGeom></a:spPr>)")); },
       [] { return error_of(geometry::read_custom_geometry(R"(<a:custGeom><a:gdLst><a:gd name="g" fmla="nosuch 1"/></a:gdLst></a:custGeom>)")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const DrawingError outer = c.outer();
    const DrawingError inner = c.inner();
    EXPECT_EQ(outer.kind, inner.kind) << c.label;
    EXPECT_EQ(outer.context, inner.context) << c.label;
    EXPECT_EQ(format_drawing_error(outer), format_drawing_error(inner)) << c.label;
    EXPECT_NE(format_drawing_error(outer), "") << c.label;
  }
}

// Each reader names its own element kind when it meets an element it has no
// place for, and the text writer words its internal failures its own way.
TEST(DrawingError, ContextNamesTheReader) {
  using C = DrawingError::Context;
  struct Case {
    C context;
    const char* unexpected;
    const char* internal;
  };
  const Case cases[] = {
      {C::Color, "unexpected DrawingML colour element: a:x", "internal error: slot"},
      {C::Transform, "unexpected DrawingML transform element: a:x", "internal error: slot"},
      {C::Effect, "unexpected DrawingML effect element: a:x", "internal error: slot"},
      {C::Fill, "unexpected DrawingML fill element: a:x", "internal error: slot"},
      {C::Line, "unexpected DrawingML line element: a:x", "internal error: slot"},
      {C::StyleReference, "unexpected DrawingML style-reference element: a:x", "internal error: slot"},
      {C::ShapeProperties, "unexpected DrawingML shape-properties element: a:x", "internal error: slot"},
      {C::Theme, "unexpected DrawingML theme element: a:x", "internal error: slot"},
      {C::Geometry, "unexpected custom geometry element: a:x", "internal error: slot"},
      {C::Text, "unexpected DrawingML text element: a:x", "internal text writer error: slot"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_drawing_error(DrawingError::unexpected_element(c.context, "a:x")), c.unexpected);
    DrawingError internal = DrawingError::internal("slot");
    internal.context = c.context;
    EXPECT_EQ(format_drawing_error(internal), c.internal);
  }
}

// The texts whose fields are numbers or optional parts.
TEST(DrawingError, NumberedTexts) {
  using K = DrawingError::Kind;
  auto numbered = [](K kind, std::string element, std::int64_t number) {
    DrawingError e = DrawingError::make(kind);
    e.element = std::move(element);
    e.number = number;
    return format_drawing_error(e);
  };
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {numbered(K::GradientStopOutOfRange, "", -1), "DrawingML gradient stop is outside 0 to 100000: -1"},
      {numbered(K::WidthOutOfRange, "", 20116801), "DrawingML line width is outside 0 to 20116800: 20116801"},
      {numbered(K::MissingPoints, "lnTo", 0), "DrawingML lnTo requires point children"},
      {numbered(K::MissingPoints, "cubicBezTo", 3), "DrawingML cubicBezTo requires 3 point children"},
      {format_drawing_error(DrawingError::guide_arity("*/", 3, 2)), "guide operation */ expects 3 arguments, got 2"},
      {format_drawing_error(DrawingError::limit("path count", 4096)), "geometry path count exceeds limit 4096"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace error_test
}  // namespace kavlo::dml
