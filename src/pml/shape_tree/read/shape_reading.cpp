/*
 * Turns tags from a pull reader into slices of one shared buffer, resolved names and namespace
 * frames. make_source owns the bytes, a reader walks them, and capture cuts an element out by the
 * addresses of its first and last tags, so the reader must run over the very buffer the Source
 * holds. capture, keep_fragment and skip_element expect the element's tag to be the last thing
 * read and leave the reader after its end.
 */
#include "pml/shape_tree/read/shape_reading.h"

#include <utility>

#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

XmlResult<Source> make_source(std::string_view text) {
  // Tested before the copy, so an oversized text is never duplicated; a text of exactly the limit
  // passes.
  if (text.size() > kMaxSharedTextBytes)
    return std::unexpected(invalid("shape tree text of " + std::to_string(text.size()) +
                                   " bytes exceeds limit " + std::to_string(kMaxSharedTextBytes)));
  return Source{std::make_shared<const std::string>(text)};
}

xml::Reader make_reader(std::string_view text) { return xml::Reader(text); }

XmlResult<SharedText> capture(xml::Reader& reader, const xml::Event& tag, const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag) return source.slice(tag.raw);
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
  if (end->kind != xml::EventKind::EndTag) return std::unexpected(missing("closing " + std::string(tag.name)));
  const char* first = tag.raw.data();
  // Both tags view the same buffer, so their addresses can be subtracted: in <p:x>hi</p:x> the end
  // tag starts at byte 7 and is 6 long, giving a slice of 13 bytes.
  const char* last = end->raw.data() + end->raw.size();
  return source.slice(std::string_view(first, static_cast<std::size_t>(last - first)));
}

XmlResult<void> keep_fragment(xml::Reader& reader, const xml::Event& child, const Source& source,
                              base::SharedList<ShapeFragment>& into, std::uint32_t slot) {
  auto text = capture(reader, child, source);
  KAVLO_TRY(text);
  into.push_back(ShapeFragment{std::move(*text), slot});
  return {};
}

ElementName element_name(const xml::NamespaceFrame& frame, const xml::Event& tag) {
  // One search for the colon serves the local name and the prefix.
  const std::string_view qname = tag.name;
  const std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return ElementName{qname, frame.default_namespace()};
  // A name such as a:b:c splits into prefix a and local name b:c.
  return ElementName{qname.substr(colon + 1), frame.lookup(qname.substr(0, colon))};
}

XmlResult<xml::NamespaceFrame> open_scope(const xml::NamespaceFrame& parent, const xml::Event& tag) {
  return xml::open_element_scope(parent, tag);
}

XmlResult<xml::Event> first_element(xml::Reader& reader, std::string_view missing_text) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto element = cursor.next_element();
  KAVLO_TRY(element);
  if (*element == nullptr) return std::unexpected(missing(std::string(missing_text)));
  // Returned by value, because the cursor that owns the element ends with this call.
  return (*element)->tag;
}

XmlResult<void> skip_element(xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind != xml::EventKind::StartTag) return {};
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
  if (end->kind != xml::EventKind::EndTag) return std::unexpected(missing("closing " + std::string(tag.name)));
  return {};
}

XmlResult<AttributeList> retained_attributes(const xml::Event& tag) {
  // Many tags (p:nvPr, p:cNvSpPr, ...) have nothing after their name.
  if (xml::is_xml_blank(tag.attribute_area())) return AttributeList{};
  return collect_retained_attribute_list(tag, {"p", "a", "r", "mc"});
}

}  // namespace kavlo::pml::shape_detail
