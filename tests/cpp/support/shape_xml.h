// Shape-tree XML for tests: shapes, pictures, connectors, groups, tables,
// chart frames and alternate content from a few arguments, and the slide
// part around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generated_deck.h"

namespace shape_xml {

using namespace kavlo;

inline const std::string& kRel = test_support::kRelationshipsNamespace;

// A paragraph from a pattern: r a run, b a line break, f a field.
inline std::string paragraph(std::string_view items, std::string_view text = "t") {
  std::string out = "<a:p>";
  for (char c : items) {
    if (c == 'r') out += "<a:r><a:rPr lang=\"en-US\"/><a:t>" + std::string(text) + "</a:t></a:r>";
    if (c == 'b') out += "<a:br/>";
    if (c == 'f') out += "<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\" type=\"slidenum\"><a:t>1</a:t></a:fld>";
  }
  return out + "</a:p>";
}

inline std::string text_body(const std::vector<std::string>& paragraphs, std::string_view tag = "p:txBody",
                             std::string_view text = "t") {
  std::string out = "<" + std::string(tag) + "><a:bodyPr/><a:lstStyle/>";
  for (const auto& p : paragraphs) out += paragraph(p, text);
  return out + "</" + std::string(tag) + ">";
}

inline std::string nv(std::string_view element, std::string_view id) {
  // The drawing properties element of each kind: p:cNvSpPr, p:cNvPicPr, ...
  const std::string_view kind = element.substr(2, element.size() - 4);
  return "<p:" + std::string(element) + "><p:cNvPr id=\"" + std::string(id) + "\" name=\"s\"/><p:cNv" +
         std::string(kind) + "Pr/><p:nvPr/></p:" + std::string(element) + ">";
}

// A p:sp with the given id; with paragraphs, a text body.
inline std::string sp(std::string_view id, const std::vector<std::string>& paragraphs = {}, std::string_view text = "t") {
  std::string out = "<p:sp>" + nv("nvSpPr", id) + "<p:spPr/>";
  if (!paragraphs.empty()) out += text_body(paragraphs, "p:txBody", text);
  return out + "</p:sp>";
}
inline std::string pic(std::string_view id) { return "<p:pic>" + nv("nvPicPr", id) + "<p:blipFill/><p:spPr/></p:pic>"; }
inline std::string cxn(std::string_view id) { return "<p:cxnSp>" + nv("nvCxnSpPr", id) + "<p:spPr/></p:cxnSp>"; }
inline std::string grp(std::string_view id, const std::string& children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::string(id) +
         "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + children + "</p:grpSp>";
}
// A graphic frame holding a rows x columns table; cells named in
// `bodiless` ("r,c" pairs) have no text body.
inline std::string table(std::string_view id, int rows, int columns, const std::vector<std::string>& bodiless = {}) {
  std::string out = "<p:graphicFrame>" + nv("nvGraphicFramePr", id) +
                    "<p:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">"
                    "<a:tbl><a:tblGrid>";
  for (int c = 0; c < columns; ++c) out += "<a:gridCol w=\"10\"/>";
  out += "</a:tblGrid>";
  for (int r = 0; r < rows; ++r) {
    out += "<a:tr h=\"1\">";
    for (int c = 0; c < columns; ++c) {
      const std::string rc = std::to_string(r) + "," + std::to_string(c);
      bool none = false;
      for (const auto& b : bodiless) none = none || b == rc;
      out += none ? "<a:tc><a:tcPr/></a:tc>" : "<a:tc>" + text_body({"r"}, "a:txBody") + "<a:tcPr/></a:tc>";
    }
    out += "</a:tr>";
  }
  return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}
inline std::string chart_frame(std::string_view id) {
  return "<p:graphicFrame>" + nv("nvGraphicFramePr", id) +
         "<p:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
         "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId9\"/>"
         "</a:graphicData></a:graphic></p:graphicFrame>";
}
// mc:AlternateContent whose choice holds a chart frame with `id` (none when
// empty) and whose fallback holds a picture.
inline std::string alternate(std::string_view chart_id) {
  std::string choice = chart_id.empty() ? pic("90") : chart_frame(chart_id);
  return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
         "<mc:Choice Requires=\"c14\">" + choice + "</mc:Choice><mc:Fallback>" + pic("91") +
         "</mc:Fallback></mc:AlternateContent>";
}

inline std::string tree(const std::string& children) { return test_support::shape_tree(children); }

}  // namespace shape_xml
