// Small builders and readers shared by the shape-tree tests.
#pragma once

#include <string>

#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace shape_tree_testing {

// Builds the XML that the shape-tree tests read and wraps the calls that read and write it. tree()
// puts a body after the root's declarations and header; the other builders and constants supply
// children for that body. The children use the prefixes p, a and r without declaring them, so they
// only parse inside a root that does. read_tree and write_tree then lead from text to model and
// back.
inline const std::string kDecl =
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Kept apart from kDecl, so a root built with kDecl alone lacks the mc binding and shows whether
// the writer adds it.
inline const std::string kMcDecl = " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

inline const std::string kGroupHeader =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

// A p:spTree holding `body`.
inline std::string tree(const std::string& body) {
  return "<p:spTree" + kDecl + kMcDecl + ">" + kGroupHeader + body + "</p:spTree>";
}

inline std::string group(int id, const std::string& body) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + body + "</p:grpSp>";
}

// after_sp_pr is placed behind the shape properties, where the style, text body and extension list
// go. nv_pr replaces the whole p:nvPr element, not its content. sp(2) yields id 2 and name S2.
inline std::string sp(int id, const std::string& after_sp_pr = "", const std::string& nv_pr = "<p:nvPr/>") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
         "\"/><p:cNvSpPr/>" + nv_pr + "</p:nvSpPr><p:spPr/>" + after_sp_pr + "</p:sp>";
}

// The id is fixed at 7, so using it twice, or next to sp(7), gives duplicate ids.
inline const std::string kPic =
    "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"P\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
    "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr/></p:pic>";

inline const std::string kCxn =
    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"9\" name=\"C\"/><p:cNvCxnSpPr><a:stCxn id=\"2\" idx=\"1\"/>"
    "</p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";

// uri and payload are inserted as they are, so the caller must pass escaped text and declare
// prefixes the root does not bind, as kChart does for c.
inline std::string frame(int id, const std::string& uri, const std::string& payload) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
         "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm><a:graphic><a:graphicData uri=\"" +
         uri + "\">" + payload + "</a:graphicData></a:graphic></p:graphicFrame>";
}

inline const std::string kChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline const std::string kTableUri = "http://schemas.openxmlformats.org/drawingml/2006/table";
inline const std::string kChart =
    "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId5\"/>";

inline kavlo::pml::XmlResult<kavlo::pml::GroupShape> read_tree(const std::string& xml) {
  return kavlo::pml::read_group_record(xml, {}, kavlo::pml::ShapeTreeRootKind::SpTree);
}

// "ok" or the error's display text.
template <class T>
std::string outcome(const kavlo::pml::XmlResult<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// A failed write comes back as text, so a comparison fails and shows the reason. Tests that check
// the error itself call shape_tree_to_xml directly.
inline std::string write_tree(const kavlo::pml::GroupShape& g) {
  auto out = kavlo::pml::shape_tree_to_xml(g);
  return out ? *out : "write failed: " + out.error().message();
}

}  // namespace shape_tree_testing
