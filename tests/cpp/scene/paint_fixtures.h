// Small models for the paint and style tests: a theme with a known colour
// scheme and format scheme, and readers that fail the test on bad input.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dml/color.h"
#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/theme/theme.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/paint.h"

namespace kavlo::scene::fixtures {

// Goes into the root tag of a fragment that is read on its own, because the a prefix must be bound
// there; nested elements inherit it. It has no leading space, so the caller writes one after the
// tag name.
inline const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// dk1 and lt1 are system colours with last colours, as decks write them.
inline std::string color_scheme() {
  // The twelve values all differ, so a resolved colour tells which slot it came from. One paint
  // test finds the accent3 element by its exact text to replace it, so a change to that text must
  // be made there too.
  return "<a:clrScheme name=\"T\">"
         "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
         "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
         "</a:clrScheme>";
}

inline std::string font_scheme() {
  return "<a:fontScheme name=\"T\"><a:majorFont><a:latin typeface=\"Major Latin\"/><a:ea typeface=\"Major EA\"/>"
         "<a:cs typeface=\"Major CS\"/></a:majorFont><a:minorFont><a:latin typeface=\"Minor Latin\"/>"
         "<a:ea typeface=\"\"/><a:cs typeface=\"Minor CS\"/></a:minorFont></a:fontScheme>";
}

// Two fill styles, two line styles, three effect styles, two background fills.
inline std::string format_scheme() {
  // Style references pick entries by position, counting from 1, so a new entry belongs at the end
  // of its list. Widths and distances are in EMU, 12700 to the point: the lines are 1 and 2 points
  // wide, the shadow blur is 4 points. The direction 5400000 is 90 degrees in 60000ths.
  return "<a:fmtScheme name=\"T\"><a:fillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/>"
         "</a:schemeClr></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"phClr\"/></a:gs></a:gsLst>"
         "<a:lin ang=\"0\"/></a:gradFill>"
         "</a:fillStyleLst><a:lnStyleLst>"
         "<a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:prstDash val=\"dash\"/></a:ln>"
         "<a:ln w=\"25400\" cap=\"rnd\"><a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/>"
         "</a:schemeClr></a:solidFill><a:round/></a:ln>"
         "</a:lnStyleLst><a:effectStyleLst>"
         "<a:effectStyle><a:effectLst/></a:effectStyle>"
         "<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"50800\" dist=\"38100\" dir=\"5400000\">"
         "<a:schemeClr val=\"phClr\"><a:alpha val=\"40000\"/></a:schemeClr></a:outerShdw></a:effectLst>"
         "</a:effectStyle>"
         "<a:effectStyle><a:effectDag><a:outerShdw><a:schemeClr val=\"phClr\"/></a:outerShdw></a:effectDag>"
         "</a:effectStyle>"
         "</a:effectStyleLst><a:bgFillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:solidFill><a:srgbClr val=\"102030\"/></a:solidFill>"
         "</a:bgFillStyleLst></a:fmtScheme>";
}

// The namespace is bound once on the root, so the colours and formats passed in need no
// declaration of their own.
inline dml::theme::Theme theme_from(const std::string& colors, const std::string& formats = format_scheme()) {
  auto t = dml::theme::read_theme_part("<a:theme " + kA + " name=\"T\"><a:themeElements>" + colors + font_scheme() +
                                       formats + "</a:themeElements></a:theme>");
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // good result. EXPECT does not stop the test, which is why an empty theme is returned below;
  // ASSERT would not compile in a function that returns a value.
  EXPECT_TRUE(t) << dml::theme::format_theme_error(t.error());
  return t ? *t : dml::theme::Theme{};
}

inline const dml::theme::Theme& test_theme() {
  // Built on the first call and kept until the program ends, so contexts may hold its address. A
  // reading failure is reported in the test that happens to call first.
  static const dml::theme::Theme theme = theme_from(color_scheme());
  return theme;
}

// The context stores the address, not a copy, so the theme must outlive it. Keep the result of
// theme_from in a variable rather than passing the call directly.
inline SceneContext context_for(const dml::theme::Theme& theme = test_theme()) {
  SceneContext context;
  context.theme = &theme;
  return context;
}

// The text is a whole element with its own namespace declaration, as in "<a:srgbClr " + kA + "
// val=\"123456\"/>".
inline dml::ColorChoice color(const std::string& xml) {
  auto c = dml::read_color_text(xml);
  EXPECT_TRUE(c) << xml << ": " << dml::format_color_error(c.error());
  return c ? *c : dml::ColorChoice{};
}

inline dml::FillChoice fill(const std::string& xml) {
  auto f = dml::read_fill_choice(xml);
  EXPECT_TRUE(f) << xml << ": " << dml::format_fill_error(f.error());
  return f ? *f : dml::FillChoice{};
}

inline dml::LineProperties line(const std::string& xml) {
  auto l = dml::read_line_properties(xml);
  EXPECT_TRUE(l) << xml << ": " << dml::format_line_error(l.error());
  return l ? *l : dml::LineProperties{};
}

// Takes only the children of p:spPr. The wrapper binds the p and a prefixes but not r, so content
// with relationship ids would have to declare r itself.
inline dml::ShapeProperties shape_properties(const std::string& inner) {
  auto p = dml::read_shape_properties("<p:spPr xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" " +
                                      kA + ">" + inner + "</p:spPr>");
  EXPECT_TRUE(p) << inner << ": " << dml::format_shape_properties_error(p.error());
  return p ? *p : dml::ShapeProperties{};
}

inline dml::StyleReference reference(const std::string& xml) {
  auto r = dml::read_style_reference(xml);
  EXPECT_TRUE(r) << xml << ": " << dml::format_style_reference_error(r.error());
  return r ? *r : dml::StyleReference{};
}

// A p:style with the given references (each a whole element text).
inline pml::ShapeStyle shape_style(const std::string& ln, const std::string& fill_ref, const std::string& effect,
                                   const std::string& font = "<a:fontRef " + kA + " idx=\"minor\"/>") {
  // The slots follow the order of the children of p:style: line, fill, effect, font. The texts are
  // read one by one, so each needs its own namespace, which ref() supplies.
  pml::ShapeStyle style;
  style.references[0] = dml::Preserved<dml::StyleReference>(reference(ln));
  style.references[1] = dml::Preserved<dml::StyleReference>(reference(fill_ref));
  style.references[2] = dml::Preserved<dml::StyleReference>(reference(effect));
  style.references[3] = dml::Preserved<dml::StyleReference>(reference(font));
  return style;
}

// Binds the namespace itself, so the result can go straight to reference() or shape_style(). With
// no inner colour the element stays empty, and the reference has no colour to give to phClr.
inline std::string ref(const std::string& kind, int idx, const std::string& color_inner = "") {
  return "<a:" + kind + " " + kA + " idx=\"" + std::to_string(idx) + "\">" + color_inner + "</a:" + kind + ">";
}

// Declares no namespace, so it is meant to be nested, for example as the inner colour of
// ref("fillRef", 2, scheme("accent1")).
inline std::string scheme(const std::string& name, const std::string& transforms = "") {
  return "<a:schemeClr val=\"" + name + "\">" + transforms + "</a:schemeClr>";
}

}  // namespace kavlo::scene::fixtures
