/*
 * Builds new shapes by writing a standalone element as XML text and parsing that text with the
 * element readers, so a built record gets its fields the same way as one read from a slide. The
 * shape, connector and picture builders check their arguments and format the transform before they
 * assemble text, and the first failure is returned with nothing built. Two functions differ: the
 * graphic frame one hands back its text unparsed, and the renaming one edits a record in place. No
 * state is shared between calls; ids come from the caller and are not compared with those already
 * in a tree.
 */
#include "pml/shape_tree/shape_builders.h"

#include <string>
#include <utility>

#include "dml/geometry/presets.h"
#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/names.h"
#include "xml/retained.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// The start of a standalone element declaring p, a and r.
std::string open_standalone(std::string_view qname) {
  std::string out = "<";
  out.append(qname);
  xml::append_attribute(out, "xmlns:p", kPresentationMlNamespace);
  xml::append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  xml::append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
  out.push_back('>');
  return out;
}

// "<p:cNvPr id="{id}" name="{name}"/>", the name written as a renamed
// p:cNvPr writes it.
XmlResult<std::string> c_nv_pr(std::uint32_t id, std::string_view name) {
  KAVLO_TRY(xml::check_xml_chars("shape name", name));
  // The tag is written without a name first because the name writer works on a finished tag, the
  // same call that renaming uses. Id 7 gives p:cNvPr with id="7", and the name is then added to
  // it.
  std::string text = "<p:cNvPr id=\"" + std::to_string(id) + "\"/>";
  KAVLO_TRY(xml::write_shape_name_attribute(text, name));
  return text;
}

// Turns a transform failure into the error type the builders return, keeping its formatted
// message.
XmlResult<std::string> transform_xml(const dml::Transform2D& transform) {
  auto text = dml::transform_to_xml(transform);
  if (!text) return std::unexpected(PartXmlError::invalid_value(dml::format_transform_error(text.error())));
  return std::move(*text);
}

XmlResult<void> check_preset(std::string_view preset) {
  // Only whether the lookup finds the preset matters here; the shape refers to it by name and its
  // geometry is not copied in.
  if (dml::geometry::preset_geometry_xml(preset)) return {};
  return std::unexpected(PartXmlError::invalid_value("unknown DrawingML preset geometry: " + std::string(preset)));
}

// The empty a:avLst means no adjustments, so the preset keeps its default proportions.
void append_preset(std::string& out, std::string_view preset) {
  out += "<a:prstGeom";
  xml::append_attribute(out, "prst", preset);
  out += "><a:avLst/></a:prstGeom>";
}

// The schema requires a:bodyPr and at least one paragraph in a text body, hence the empty a:p.
constexpr std::string_view kEmptyBody = "<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>";

template <class Record>
XmlResult<ShapeTreeChild> boxed(XmlResult<Record> record) {
  KAVLO_TRY(record);
  return ShapeTreeChild{Boxed<Record>(std::move(*record))};
}

}  // namespace

XmlResult<ShapeTreeChild> build_new_shape(std::uint32_t id, std::string_view name, std::string_view preset,
                                          const dml::Transform2D& transform, bool text_box) {
  KAVLO_TRY(check_preset(preset));
  auto pr = c_nv_pr(id, name);
  KAVLO_TRY(pr);
  auto xfrm = transform_xml(transform);
  KAVLO_TRY(xfrm);
  std::string text = open_standalone("p:sp") + "<p:nvSpPr>" + *pr;
  text += text_box ? "<p:cNvSpPr txBox=\"1\"/>" : "<p:cNvSpPr/>";
  text += "<p:nvPr/></p:nvSpPr><p:spPr>" + *xfrm;
  append_preset(text, preset);
  // The fill must follow the geometry, since the schema fixes the order of children in p:spPr.
  if (text_box) text += "<a:noFill/>";
  text += "</p:spPr>";
  text += kEmptyBody;
  text += "</p:sp>";
  // No outer bindings are needed because the root declares p, a and r itself.
  return boxed(read_shape_element(text, {}));
}

XmlResult<void> set_shape_name(ShapeNonVisual& non_visual, std::string_view name) {
  // The edit is made on a copy, so a name that fails leaves the record as it was. On success the
  // source text and the decoded name change together and must stay in step.
  std::string text(non_visual.c_nv_pr_source.view());
  KAVLO_TRY(xml::write_shape_name_attribute(text, name));
  non_visual.c_nv_pr_source = SharedText(std::move(text));
  non_visual.name = std::string(name);
  return {};
}

// Id 7 is named "Placeholder 7". The empty p:spPr gives no position or size, which leaves them to
// be inherited from the layout's placeholder.
XmlResult<ShapeTreeChild> build_placeholder_shape(std::uint32_t id, const Placeholder& placeholder) {
  const std::string number = std::to_string(id);
  std::string text = open_standalone("p:sp") + "<p:nvSpPr><p:cNvPr id=\"" + number + "\" name=\"Placeholder " +
                     number + "\"/><p:cNvSpPr/><p:nvPr>";
  write_placeholder(text, placeholder);
  text += "</p:nvPr></p:nvSpPr><p:spPr/>";
  text += kEmptyBody;
  text += "</p:sp>";
  return boxed(read_shape_element(text, {}));
}

XmlResult<ShapeTreeChild> build_connector_xml(std::uint32_t id, std::string_view name, std::string_view preset,
                                              const dml::Transform2D& transform) {
  KAVLO_TRY(check_preset(preset));
  auto pr = c_nv_pr(id, name);
  KAVLO_TRY(pr);
  auto xfrm = transform_xml(transform);
  KAVLO_TRY(xfrm);
  std::string text = open_standalone("p:cxnSp") + "<p:nvCxnSpPr>" + *pr + "<p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>";
  text += "<p:spPr>" + *xfrm;
  append_preset(text, preset);
  text += "</p:spPr></p:cxnSp>";
  return boxed(read_connector_element(text, {}));
}

// The relationship id is checked only for its characters; the caller must see that it names an
// image relationship of the part that will hold the picture.
XmlResult<ShapeTreeChild> build_picture_shape(std::uint32_t id, std::string_view name,
                                              std::string_view relationship_id, const dml::Transform2D& transform) {
  auto xfrm = transform_xml(transform);
  KAVLO_TRY(xfrm);
  KAVLO_TRY(xml::check_xml_chars("shape name", name));
  KAVLO_TRY(xml::check_xml_chars("relationship id", relationship_id));
  std::string text = open_standalone("p:pic") + "<p:nvPicPr><p:cNvPr";
  xml::append_attribute(text, "id", std::to_string(id));
  xml::append_attribute(text, "name", name);
  text += "/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip";
  xml::append_attribute(text, "r:embed", relationship_id);
  // The stretch fills the whole frame with the image, so the transform's width and height decide
  // its proportions.
  text += "/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + *xfrm;
  append_preset(text, "rect");
  text += "</p:spPr></p:pic>";
  return boxed(read_picture_element(text, {}));
}

// Position and size are written as given, in EMU: a left of 914400 becomes x="914400", one inch.
std::string new_graphic_frame_xml(std::uint32_t id, std::string_view name, std::int64_t left, std::int64_t top,
                                  std::int64_t width, std::int64_t height, std::string_view uri,
                                  std::string_view graphic_data) {
  std::string text = "<p:graphicFrame";
  xml::append_attribute(text, "xmlns:p", kPresentationMlNamespace);
  xml::append_attribute(text, "xmlns:a", dml::kDrawingMlNamespace);
  xml::append_attribute(text, "xmlns:r", xml::kRelationshipsNamespace);
  text += "><p:nvGraphicFramePr><p:cNvPr";
  xml::append_attribute(text, "id", std::to_string(id));
  xml::append_attribute(text, "name", name);
  text += "/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" + std::to_string(left) +
          "\" y=\"" + std::to_string(top) + "\"/><a:ext cx=\"" + std::to_string(width) + "\" cy=\"" +
          std::to_string(height) + "\"/></p:xfrm><a:graphic><a:graphicData";
  xml::append_attribute(text, "uri", uri);
  text += ">";
  // Inserted verbatim, so it must be well-formed XML whose prefixes are p, a, r or declared within
  // it.
  text += graphic_data;
  text += "</a:graphicData></a:graphic></p:graphicFrame>";
  return text;
}

}  // namespace kavlo::pml
