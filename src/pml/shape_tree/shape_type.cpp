/*
 * Picks a shape-type code by running tests in a fixed order and returning at the first match.
 * classify_shape_type finds out which kind of child it holds, passes shapes and graphic frames to
 * their own classifiers and settles the other kinds in place. Two answers come from stored XML
 * text instead of typed model fields: whether a shape is a text box, and whether an OLE object is
 * embedded or linked.
 */
#include "pml/shape_tree/shape_type.h"

#include <cstddef>

#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "xml/retained.h"

namespace kavlo::pml {
namespace {

std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The order decides shapes that fit several codes: a placeholder with custom geometry is
// Placeholder, and a text box with a preset geometry is TextBox, because the preset test comes
// last.
std::optional<ShapeTypeCode> classify_shape(const ShapeElement& shape) {
  if (shape.non_visual.app_properties.placeholder) return ShapeTypeCode::Placeholder;
  const auto& properties = shape.shape_properties.content();
  if (properties.custom_geometry) return ShapeTypeCode::Freeform;
  if (is_text_box(shape)) return ShapeTypeCode::TextBox;
  if (properties.preset_geometry) return ShapeTypeCode::AutoShape;
  return std::nullopt;
}

std::optional<ShapeTypeCode> classify_frame(const GraphicFrame& frame) {
  const GraphicPayload& payload = frame.graphic.graphic_data.payload;
  if (std::holds_alternative<TablePayload>(payload)) return ShapeTypeCode::Table;
  if (std::holds_alternative<ChartPayload>(payload)) return ShapeTypeCode::Chart;
  if (const auto* ole = std::get_if<OlePayload>(&payload))
    return ole_payload_is_embedded(ole->source.view()) ? ShapeTypeCode::EmbeddedOleObject
                                                        : ShapeTypeCode::LinkedOleObject;
  return std::nullopt;
}

}  // namespace

bool is_text_box(const ShapeElement& shape) { return xml::fragment_is_text_box(shape.non_visual.c_nv_sp_pr_source.view()); }

bool ole_payload_is_embedded(std::string_view text) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  bool found = false;
  std::size_t child_level = 0;  // the level of an open oleObj's children; 0 when none is open
  auto on_other = [&](const xml::Event& ev) {
    // With an oleObj at level 2, child_level is 3, and the end tag met at depth 2 resets it, so an
    // embed that follows the object no longer counts.
    if (ev.kind == xml::EventKind::EndTag && child_level != 0 && cursor.depth() + 1 == child_level) child_level = 0;
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    if (!element || *element == nullptr) return found;
    const xml::CursorElement& e = **element;
    const std::string_view name = local_name(e.tag.name);
    if (name == "oleObj") {
      found = false;
      // An empty oleObj has no children to look at, so it sets 0, which also drops the level of an
      // oleObj around it.
      child_level = e.is_empty() ? 0 : e.level + 1;
    } else if (name == "embed" && child_level != 0 && e.level == child_level) {
      found = true;
    }
  }
}

std::optional<ShapeTypeCode> classify_shape_type(const ShapeTreeChild& child) {
  if (const auto* shape = child.get<ShapeElement>()) return classify_shape(*shape);
  if (const auto* picture = child.get<Picture>()) {
    const auto& media = picture->non_visual.media;
    // Media of a kind other than Video leaves the code at Picture.
    return media && media->kind == MediaKind::Video ? ShapeTypeCode::Media : ShapeTypeCode::Picture;
  }
  if (const auto* frame = child.get<GraphicFrame>()) return classify_frame(*frame);
  if (child.get<GroupShape>()) return ShapeTypeCode::Group;
  if (child.get<Connector>()) return ShapeTypeCode::Line;
  // The presence of the frame is enough here; its payload is not examined.
  if (const auto* alternate = child.get<AlternateContent>(); alternate && alternate->choice_frame)
    return ShapeTypeCode::Chart;
  return std::nullopt;
}

}  // namespace kavlo::pml
