// Pages for the scene-building tests: a master, layout and slide whose shape
// trees and backgrounds come from XML text, over a theme with known colours
// (lt1 white, accent1 4F81BD) and three fill styles, and builders for the
// shape-tree children the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "paint_fixtures.h"
#include "pml/parts/background.h"
#include "pml/parts/common_slide_data.h"
#include "scene/build.h"
#include "scene/paint.h"
#include "typed_tree.h"

namespace kavlo::scene::fixtures {

inline constexpr std::int64_t kPt = 12700;  // EMU per point

// Three fill styles (phClr solid, phClr gradient, a picture), two line
// styles, two effect styles, three background fills (phClr solid, a solid
// colour, a picture).
inline std::string page_format_scheme() {
  return "<a:fmtScheme name=\"P\"><a:fillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"/></a:gs>"
         "<a:gs pos=\"100000\"><a:srgbClr val=\"000000\"/></a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>"
         "<a:blipFill><a:blip r:embed=\"rId1\"/><a:stretch/></a:blipFill>"
         "</a:fillStyleLst><a:lnStyleLst>"
         "<a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
         "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln>"
         "</a:lnStyleLst><a:effectStyleLst>"
         "<a:effectStyle><a:effectLst/></a:effectStyle>"
         "<a:effectStyle><a:effectLst><a:outerShdw><a:schemeClr val=\"phClr\"/></a:outerShdw></a:effectLst>"
         "</a:effectStyle>"
         "</a:effectStyleLst><a:bgFillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:solidFill><a:srgbClr val=\"102030\"/></a:solidFill>"
         "<a:blipFill><a:blip r:embed=\"rId1\"/><a:stretch/></a:blipFill>"
         "</a:bgFillStyleLst></a:fmtScheme>";
}

inline const dml::theme::Theme& page_theme() {
  static const dml::theme::Theme theme = [] {
    auto t = dml::theme::read_theme_part(
        "<a:theme " + kA +
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" name=\"T\">"
        "<a:themeElements>" +
        color_scheme() + font_scheme() + page_format_scheme() + "</a:themeElements></a:theme>");
    EXPECT_TRUE(t) << dml::theme::format_theme_error(t.error());
    return t ? *t : dml::theme::Theme{};
  }();
  return theme;
}

inline std::string tree_xml(const std::string& children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         children + "</p:spTree>";
}

// a:xfrm in points, with optional extra attributes (rot, flips).
inline std::string xfrm(double x, double y, double w, double h, const std::string& attributes = "") {
  auto e = [](double v) { return std::to_string(static_cast<std::int64_t>(v * kPt)); };
  return "<a:xfrm" + attributes + "><a:off x=\"" + e(x) + "\" y=\"" + e(y) + "\"/><a:ext cx=\"" + e(w) +
         "\" cy=\"" + e(h) + "\"/></a:xfrm>";
}

// A transform in EMU, for extents the point form cannot write.
inline std::string xfrm_emu(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// The c:NvPr attributes of a shape: an id (none when negative) and a name.
inline std::string c_nv_pr(int id, const std::string& name, const std::string& extra = "") {
  return "<p:cNvPr" + (id >= 0 ? " id=\"" + std::to_string(id) + "\"" : std::string()) + " name=\"" + name + "\"" +
         extra + "/>";
}

// p:sp: `properties` is the inside of p:spPr, `after` what follows it
// (p:style, p:txBody), `ph` the attributes of a p:ph (none when empty).
inline std::string sp(int id, const std::string& name, const std::string& properties, const std::string& after = "",
                      const std::string& ph = "") {
  return "<p:sp><p:nvSpPr>" + c_nv_pr(id, name) + "<p:cNvSpPr/><p:nvPr>" + (ph.empty() ? "" : "<p:ph" + ph + "/>") +
         "</p:nvPr></p:nvSpPr><p:spPr>" + properties + "</p:spPr>" + after + "</p:sp>";
}

inline std::string style_refs(int ln, int fill, int effect, const std::string& colour = "<a:srgbClr val=\"FF0000\"/>") {
  return "<p:style><a:lnRef idx=\"" + std::to_string(ln) + "\">" + colour + "</a:lnRef><a:fillRef idx=\"" +
         std::to_string(fill) + "\">" + colour + "</a:fillRef><a:effectRef idx=\"" + std::to_string(effect) + "\">" +
         colour + "</a:effectRef><a:fontRef idx=\"minor\"/></p:style>";
}

inline std::string text_body(const std::string& body_attributes = "", const std::string& text = "Hello") {
  return "<p:txBody><a:bodyPr" + body_attributes + "/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
         "</a:t></a:r></a:p></p:txBody>";
}

inline std::string pic(int id, const std::string& properties, const std::string& blip = "<a:blip r:embed=\"rId2\"/>",
                       const std::string& c_nv_pr_extra = "") {
  return "<p:pic><p:nvPicPr>" + c_nv_pr(id, "Picture " + std::to_string(id), c_nv_pr_extra) +
         "<p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>" + blip + "<a:stretch/></p:blipFill><p:spPr>" + properties +
         "</p:spPr></p:pic>";
}

inline std::string cxn(int id, const std::string& properties, const std::string& after = "") {
  return "<p:cxnSp><p:nvCxnSpPr>" + c_nv_pr(id, "Connector " + std::to_string(id)) +
         "<p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>" + properties + "</p:spPr>" + after + "</p:cxnSp>";
}

// p:graphicFrame with a p:xfrm in points and the a:graphicData inside.
inline std::string frame(int id, double x, double y, double w, double h, const std::string& graphic_data) {
  auto e = [](double v) { return std::to_string(static_cast<std::int64_t>(v * kPt)); };
  return "<p:graphicFrame><p:nvGraphicFramePr>" + c_nv_pr(id, "Frame " + std::to_string(id)) +
         "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" + e(x) + "\" y=\"" + e(y) +
         "\"/><a:ext cx=\"" + e(w) + "\" cy=\"" + e(h) + "\"/></p:xfrm><a:graphic>" + graphic_data +
         "</a:graphic></p:graphicFrame>";
}

inline std::string chart_data(const std::string& rid = "rId9") {
  return "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" +
         rid + "\"/></a:graphicData>";
}

inline std::string grp(int id, const std::string& transform, const std::string& children) {
  return "<p:grpSp><p:nvGrpSpPr>" + c_nv_pr(id, "Group " + std::to_string(id)) +
         "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + transform + "</p:grpSpPr>" + children + "</p:grpSp>";
}

// A group transform in points: frame (x, y, w, h), child box (chx, chy, chw, chh).
inline std::string group_xfrm(double x, double y, double w, double h, double chx, double chy, double chw, double chh,
                              const std::string& attributes = "") {
  auto e = [](double v) { return std::to_string(static_cast<std::int64_t>(v * kPt)); };
  return "<a:xfrm" + attributes + "><a:off x=\"" + e(x) + "\" y=\"" + e(y) + "\"/><a:ext cx=\"" + e(w) +
         "\" cy=\"" + e(h) + "\"/><a:chOff x=\"" + e(chx) + "\" y=\"" + e(chy) + "\"/><a:chExt cx=\"" + e(chw) +
         "\" cy=\"" + e(chh) + "\"/></a:xfrm>";
}

inline pml::SlideBackground background(const std::string& inside) {
  auto bg = pml::read_background_fragment(
      "<p:bg xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
      inside + "</p:bg>");
  EXPECT_TRUE(bg.has_value()) << inside;
  return bg ? *bg : pml::SlideBackground{};
}

// The three parts of one page, owned by the test.
struct TestPage {
  pml::CommonSlideData master, layout, slide;

  SceneContext context() const {
    SceneContext c;
    c.theme = &page_theme();
    c.slide = SourcePage{&slide, std::nullopt};
    c.layout = SourcePage{&layout, std::nullopt};
    c.master = SourcePage{&master, std::nullopt};
    return c;
  }
};

inline TestPage page_of(const std::string& slide, const std::string& layout = "", const std::string& master = "") {
  TestPage p;
  p.master.shape_tree = test_support::typed_tree(tree_xml(master));
  p.layout.shape_tree = test_support::typed_tree(tree_xml(layout));
  p.slide.shape_tree = test_support::typed_tree(tree_xml(slide));
  return p;
}

// The scene of a page of 720 by 540 points; fails the test on an error.
inline SlideScene scene_of(const TestPage& page, const PartContentTypes* parts = nullptr,
                           const ChartRelationshipTables* charts = nullptr, text::FontDatabase* fonts = nullptr) {
  SceneContext context = page.context();
  auto scene = build_slide_scene(context, parts, nullptr, charts, fonts, 720, 540);
  EXPECT_TRUE(scene.has_value()) << (scene ? "" : describe_style_reference_error(scene.error()));
  return scene ? std::move(*scene) : SlideScene{};
}

// The scene of a page whose slide tree holds `children`.
inline SlideScene slide_scene(const std::string& children, const PartContentTypes* parts = nullptr,
                              const ChartRelationshipTables* charts = nullptr, text::FontDatabase* fonts = nullptr) {
  return scene_of(page_of(children), parts, charts, fonts);
}

// An image part of the given content type, with a few bytes.
inline ImagePart image_part(const std::string& content_type) {
  return ImagePart{"/ppt/media/image1", content_type, base::SharedBytes(std::string("\x89PNG....", 8))};
}

}  // namespace kavlo::scene::fixtures
