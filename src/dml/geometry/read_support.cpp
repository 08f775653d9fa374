/*
 * Shared helpers for reading geometry elements: they split a tag's attributes into decoded typed
 * values and verbatim extras, and copy unmodelled children as source text. Errors from the XML
 * layer are converted to DrawingGeometryError on the way out. A caller scans a tag with scan_tag,
 * then takes the values it must have through required, using the same index order as the list it
 * passed.
 */
#include "dml/geometry/read_support.h"

#include <cassert>
#include <cstdint>

#include "base/utf8.h"

namespace kavlo::dml::geometry::detail {

DrawingGeometryError xml_failure(const xml::XmlError& e) {
  return DrawingGeometryError::from_xml(xml::wrap_reader_error(e));
}

DrawingGeometryError xml_failure(const xml::PartXmlError& e) {
  return DrawingGeometryError::from_xml(e);
}

DrawingGeometryError missing_closing(std::string_view local_name) {
  return DrawingGeometryError::make(DrawingGeometryError::Kind::MissingClosingTag, std::string(local_name));
}

std::string element_local_name(const xml::Event& tag) { return base::utf8_lossy(xml::local_name_of(tag.name)); }

GeometryResult<TagAttributes> scan_tag(const xml::Event& tag, std::initializer_list<std::string_view> typed) {
  TagAttributes out;
  assert(typed.size() <= kTypedSlots);
  std::uint64_t seen = 0;  // bit i: typed name i has its value (the lists are short)
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(DrawingGeometryError::from_xml(xml::PartXmlError::from_attr(attribute.error())));
    if (!*attribute) break;
    std::string_view local = xml::local_name_of((*attribute)->name);
    std::size_t index = 0;
    bool typed_here = false;
    for (std::string_view name : typed) {
      // Names past the slots are never typed: their attributes stay extra.
      if (index == kTypedSlots) break;
      // Matching ignores the prefix and the first usable value wins; a later attribute with the
      // same local name, such as x:w after w, goes to extra.
      if (!(seen >> index & 1) && name == local) {
        typed_here = true;
        break;
      }
      ++index;
    }
    // A value that is not valid UTF-8 is kept as raw text and leaves its slot empty, so required
    // would report that attribute as missing.
    if (typed_here && base::is_valid_utf8((*attribute)->value)) {
      seen |= std::uint64_t{1} << index;
      auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                               tag.offset_of((*attribute)->value));
      if (!value) return std::unexpected(xml_failure(value.error()));
      out.values[index] = std::move(*value);
      continue;
    }
    out.extra += ' ';
    out.extra += (*attribute)->raw;
  }
  return out;
}

GeometryResult<std::string> required(const xml::Event& tag, TagAttributes& attrs, std::size_t index,
                                     std::string_view attribute) {
  if (!attrs.values[index]) {
    return std::unexpected(DrawingGeometryError::missing_attribute(element_local_name(tag), attribute));
  }
  // Moves the string out but leaves the slot engaged, so take each index only once.
  return std::move(*attrs.values[index]);
}

GeometryResult<std::string> retained_text(xml::Reader& reader, const xml::Event& element) {
  // An empty tag has no subtree to read, so its raw text is already the complete element.
  if (element.kind == xml::EventKind::EmptyTag) return std::string(element.raw);
  // The element's own source bytes, sliced from the input and copied once.
  auto text = xml::element_subtree_view(reader, element);
  if (!text) return std::unexpected(xml_failure(text.error()));
  return std::string(*text);
}

GeometryResult<Fragments> read_retained_children(xml::Reader& reader, std::string_view local_name) {
  Fragments children;
  auto done = for_each_child(reader, local_name, [&](const xml::Event& child) -> GeometryResult<void> {
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    // All fragments get slot 0, since no typed siblings are counted here.
    children.push_back({std::move(*text), 0});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return children;
}

}  // namespace kavlo::dml::geometry::detail
