// Small pieces shared by the geometry readers: error conversion, attribute
// scanning with retention of the untyped ones, and the child-element loop.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/child_walk.h"
#include "dml/geometry/reader.h"
#include "xml/helpers.h"

namespace kavlo::dml::geometry::detail {

DrawingGeometryError xml_failure(const xml::XmlError& e);
DrawingGeometryError xml_failure(const xml::PartXmlError& e);
DrawingGeometryError missing_closing(std::string_view local_name);
// The local name of a tag, invalid UTF-8 replaced.
std::string element_local_name(const xml::Event& tag);

// The typed attributes of a tag, matched by local name (the first match
// wins; a value that is not UTF-8 counts as absent), references resolved;
// every other attribute goes to `extra` as its source text with a blank.
// At most kTypedSlots typed names.
inline constexpr std::size_t kTypedSlots = 8;
struct TagAttributes {
  // [i]: the value of typed name i. The lists are short: the values are
  // held in place, so that a scan allocates only for long values.
  std::array<std::optional<std::string>, kTypedSlots> values;
  std::string extra;
};
GeometryResult<TagAttributes> scan_tag(const xml::Event& tag, std::initializer_list<std::string_view> typed);

// The required attribute `index` of a scan, or MissingAttribute.
GeometryResult<std::string> required(const xml::Event& tag, TagAttributes& attrs, std::size_t index,
                                     std::string_view attribute);

// A child element that is not typed, as its complete source text.
GeometryResult<std::string> retained_text(xml::Reader& reader, const xml::Event& element);

// Calls `on_element` for every child element up to the end tag of the
// element named `local_name` (already opened); other events are skipped.
// The input ending first fails with "missing closing a:{local_name}".
template <class F>
GeometryResult<void> for_each_child(xml::Reader& reader, std::string_view local_name, F&& on_element) {
  return read_child_elements<DrawingGeometryError>(
      reader, std::forward<F>(on_element), [](const xml::PartXmlError& e) { return xml_failure(e); },
      [&] { return missing_closing(local_name); });
}

// Child elements through the end tag of `local_name`, each with slot 0.
GeometryResult<Fragments> read_retained_children(xml::Reader& reader, std::string_view local_name);

}  // namespace kavlo::dml::geometry::detail
