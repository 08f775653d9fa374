/*
 * Reads the whole payload once, keeping a stack of the open elements with their namespace bindings
 * and DrawingML names, and compares that stack with the requested path at each start or empty tag.
 * A match records the attributes and offsets, and the end offset is completed when the matching
 * end tag arrives. Reading goes on to the end of the payload after a match, which is how a second
 * match or a later XML error is noticed.
 */
#include "engine/themes/theme_locate.h"

#include "xml/helpers.h"
#include "dml/names.h"
#include "xml/namespace.h"
#include "xml/retained.h"

namespace kavlo::engine {
namespace {

KavloError edit_error(std::string message) {
  return KavloError::InvalidShapeMutation{"edit theme", std::move(message)};
}

struct Open {
  xml::NamespaceFrame frame;
  std::string_view step;  // local name when in the DrawingML namespace, else empty
};

std::expected<xml::NamespaceFrame, KavloError> frame_of(const xml::Event& tag, const xml::NamespaceFrame& parent) {
  xml::NamespaceFrame frame = parent;
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(edit_error(attribute.error().message()));
    if (!*attribute) return frame;
    // Only declarations are decoded here; the full attribute list is read later, and just for an
    // element that matches.
    if (!xml::is_namespace_declaration((*attribute)->name)) continue;
    auto uri = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                           tag.offset_of((*attribute)->value));
    if (!uri) return std::unexpected(edit_error(uri.error().message()));
    xml::apply_namespace_declaration(frame, (*attribute)->name, *uri);
  }
}

std::string_view drawingml_local_name(const xml::Event& tag, const xml::NamespaceFrame& frame) {
  std::string_view prefix = xml::prefix_of(tag.name);
  // Unlike an attribute, an element without a prefix takes the default namespace, so both `theme`
  // and `a:theme` can qualify.
  auto uri = prefix.empty() ? frame.default_namespace() : frame.lookup(prefix);
  if (!uri || *uri != dml::kDrawingMlNamespace) return {};
  return xml::local_name_of(tag.name);
}

std::expected<std::vector<LocatedAttribute>, KavloError> located_attributes(const xml::Event& tag) {
  std::vector<LocatedAttribute> out;
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(edit_error(attribute.error().message()));
    if (!*attribute) return out;
    const std::size_t start = tag.offset_of((*attribute)->value);
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape, start);
    if (!value) return std::unexpected(edit_error(value.error().message()));
    // The end offset uses the raw length, not the decoded one. For A&amp;B starting at 20 the
    // value is the 3 characters A&B, but the span is 20 to 27, the bytes an edit has to replace.
    out.push_back({std::string((*attribute)->name), std::move(*value), start, start + (*attribute)->value.size()});
  }
}

bool matches(const std::vector<Open>& open, std::span<const std::string_view> path) {
  // Depths must be equal, so neither an ancestor nor a descendant of the target matches, and an
  // empty path matches nothing.
  if (open.size() != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An empty step marks an element outside the DrawingML namespace, so it is rejected even if
    // the path holds an empty name.
    if (open[i].step.empty() || open[i].step != path[i]) return false;
  }
  return true;
}

}  // namespace

std::expected<std::optional<LocatedElement>, KavloError> locate_theme_element(std::string_view payload,
                                                                              std::span<const std::string_view> path) {
  xml::Reader reader(payload);
  std::vector<Open> open;
  std::optional<LocatedElement> found;
  std::optional<std::size_t> found_depth;  // depth of a found start tag still open
  bool root_seen = false;
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(edit_error(event.error().message()));
    if (event->kind == xml::EventKind::Eof) return found;
    if (event->kind == xml::EventKind::EndTag) {
      // Tested before the pop, because found_depth was taken after the push. With a target at
      // depth 3, a child's end tag arrives at depth 4 and is passed over; the target's own arrives
      // at 3.
      if (found_depth && *found_depth == open.size()) {
        found->end = event->end;
        found_depth.reset();
      }
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (!event->is_element()) continue;
    auto frame = frame_of(*event, open.empty() ? xml::NamespaceFrame{} : open.back().frame);
    if (!frame) return std::unexpected(frame.error());
    std::string_view step = drawingml_local_name(*event, *frame);
    if (!root_seen) {
      root_seen = true;
      // A root called "theme" in another namespace has an empty step and is refused here too.
      if (step != "theme") return std::unexpected(edit_error("qualified DrawingML theme root is required"));
    }
    open.push_back({std::move(*frame), step});
    if (matches(open, path)) {
      if (found) return std::unexpected(edit_error("duplicate selected theme owner"));
      auto attributes = located_attributes(*event);
      if (!attributes) return std::unexpected(attributes.error());
      // For an empty tag this end is final; for a start tag it is provisional until the end tag is
      // reached.
      found = LocatedElement{std::move(*attributes), event->start, event->end, event->kind == xml::EventKind::EmptyTag};
      if (event->kind == xml::EventKind::StartTag) found_depth = open.size();
    }
    // Empty tags are pushed so that they can match a path like any other element, then removed at
    // once because no end tag will do it.
    if (event->kind == xml::EventKind::EmptyTag) open.pop_back();
  }
}

}  // namespace kavlo::engine
