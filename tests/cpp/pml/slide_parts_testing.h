// Builders and one-line descriptions shared by the slide-part tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"

namespace slide_parts_testing {

using namespace kavlo::pml;

// Written out here rather than taken from the library, so a wrong constant there shows.
inline const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The declarations every writer puts on the root, in their order.
inline const std::string kRootDecl =
    " xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRel + "\"";

inline const std::string kTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
    "</p:spTree>";
inline const std::string kCsld = "<p:cSld>" + kTree + "</p:cSld>";
inline const std::string kMapAttrs =
    " bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\""
    " accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"";
inline const std::string kClrMap = "<p:clrMap" + kMapAttrs + "/>";
inline const std::string kOverride = "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";
inline const std::string kTransition = "<p:transition spd=\"slow\"><p:fade/></p:transition>";
inline const std::string kTiming = "<p:timing><p:tnLst><p:par/></p:tnLst></p:timing>";
inline const std::string kHf = "<p:hf sldNum=\"0\"/>";
inline const std::string kExtLst = "<p:extLst><p:ext uri=\"{0}\"/></p:extLst>";
inline const std::string kTxStyles = "<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles>";

// A part with the fixed declarations on its root.
inline std::string part(std::string_view root, std::string_view children, std::string_view attributes = "") {
  return "<" + std::string(root) + kRootDecl + std::string(attributes) + ">" + std::string(children) + "</" +
         std::string(root) + ">";
}

// A fragment as it shows in a description: the element's qualified name,
// "text", "comment", "pi" or "cdata".
inline std::string fragment_label(std::string_view bytes) {
  if (bytes.starts_with("<!--")) return "comment";
  if (bytes.starts_with("<?")) return "pi";
  if (bytes.starts_with("<![CDATA[")) return "cdata";
  if (!bytes.starts_with("<")) return "text";
  std::size_t end = bytes.find_first_of(" \t\r\n/>", 1);
  return std::string(bytes.substr(1, end - 1));
}

inline void describe_tail(std::string& out, std::span<const RetainedAttribute> attributes,
                          std::span<const RetainedFragment> fragments) {
  for (const auto& a : attributes) out += " @" + a.name + "=" + a.value;
  for (const auto& f : fragments) out += " " + fragment_label(f.bytes) + "@" + std::to_string(f.slot);
}

inline void add_word(std::string& out, bool present, std::string_view word) {
  if (!present) return;
  if (!out.empty()) out += ' ';
  out += word;
}

// The typed fields a part holds, its flags, retained attributes and
// retained children with their slots, on one line.
inline std::string describe(const SlidePart& p) {
  std::string out;
  add_word(out, !(p.common_data.shape_tree == GroupShape{}), "cSld");
  add_word(out, p.color_map_override.has_value(), "clrMapOvr");
  add_word(out, p.color_map.has_value(), "clrMap");
  add_word(out, p.slide_transition.has_value(), "transition");
  add_word(out, p.slide_timing.has_value(), "timing");
  add_word(out, p.header_footer.has_value(), "hf");
  add_word(out, p.text_styles.has_value(), "txStyles");
  if (p.show_slide) out += std::string(" show=") + (*p.show_slide ? "1" : "0");
  if (p.show_master_shapes) out += std::string(" showMasterSp=") + (*p.show_master_shapes ? "1" : "0");
  describe_tail(out, p.root_attributes, p.retained_children);
  return out;
}

inline std::string describe(const NotesPart& p) {
  std::string out;
  add_word(out, !(p.common_data.shape_tree == GroupShape{}), "cSld");
  add_word(out, p.color_map_override.has_value(), "clrMapOvr");
  add_word(out, p.color_map.has_value(), "clrMap");
  add_word(out, p.header_footer.has_value(), "hf");
  add_word(out, p.notes_style.has_value(), "notesStyle");
  describe_tail(out, p.root_attributes, p.retained_children);
  return out;
}

// "error: " and the display text, or the description of the value.
template <class T, class Describe>
std::string outcome(const XmlResult<T>& r, Describe describe_value) {
  if (!r) return "error: " + r.error().message();
  return describe_value(*r);
}

inline std::string error_text(const XmlModelError& e) { return "error: " + e.message(); }

// The bytes of a fixture under tests/fixtures/pml/slides.
inline std::string fixture(std::string_view name) {
  auto path = std::filesystem::path(KAVLO_TEST_FIXTURES) / "pml/slides" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The scope of a child of a part root: p, a and r bound to their URIs.
inline kavlo::xml::NamespaceFrame part_frame() {
  return kavlo::xml::build_namespace_map({{"p", kPml}, {"a", kDml}, {"r", kRel}});
}

}  // namespace slide_parts_testing

// Failure messages show parts by their description rather than their bytes.
namespace kavlo::pml {
inline void PrintTo(const SlidePart& p, std::ostream* os) { *os << slide_parts_testing::describe(p); }
inline void PrintTo(const NotesPart& p, std::ostream* os) { *os << slide_parts_testing::describe(p); }
inline void PrintTo(const SlideBackground& bg, std::ostream* os) { *os << bg.source; }
}  // namespace kavlo::pml
