/*
 * Finds the byte ranges of shape-id values by walking the elements of an XML text in document
 * order. Each start or empty tag goes through examine, which asks id_attribute_of which attribute
 * matters and records the values that parse as ids. The scan keeps its own count of open elements,
 * so that a stray end tag and a missing one are both reported as errors instead of yielding a
 * partial list.
 */
#include "pml/shape_tree/ids/shape_id_refs.h"

#include <utility>

#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// The attribute that holds a shape id on this element, and whether it
// defines the id; empty when the element holds none.
std::pair<std::string_view, bool> id_attribute_of(const xml::NamespaceFrame& frame, std::string_view qname) {
  // The prefix is resolved rather than compared, so any prefix bound to the namespace matches; an
  // element whose namespace does not resolve holds no id.
  const auto ns = xml::resolve_element_namespace(frame, qname);
  if (!ns) return {};
  const std::string_view local = xml::local_name_of(qname);
  if (*ns == kPresentationMlNamespace) {
    if (local == "cNvPr") return {"id", true};
    if (local == "bldP" || local == "spTgt" || local == "bldDgm" || local == "inkTgt" || local == "bldGraphic" ||
        local == "bldOleChart")
      return {"spid", false};
  } else if (*ns == dml::kDrawingMlNamespace) {
    if (local == "stCxn" || local == "endCxn") return {"id", false};
  }
  return {};
}

xml::XmlResult<void> examine(const xml::Event& tag, const xml::NamespaceFrame& frame, std::string_view text,
                             std::vector<ShapeIdReference>& out) {
  const auto [wanted, defines] = id_attribute_of(frame, tag.name);
  if (wanted.empty()) return {};
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(PartXmlError::from_attr(std::move(attribute.error())));
    if (!*attribute) return {};
    if ((*attribute)->name != wanted) continue;
    const std::string_view raw = (*attribute)->value;
    // The id is read from the decoded value but the range covers the raw bytes: a value spelled
    // &#53; reads as 5 and its range is five bytes long.
    auto value = xml::decode_attribute_value(raw, xml::ValueMode::Unescape, tag.offset_of(raw));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    const auto id = parse_shape_id_value(*value);
    if (!id) continue;
    const std::size_t start = tag.offset_of(raw);
    if (start < tag.start || start + raw.size() > tag.end)
      return std::unexpected(PartXmlError::invalid_value("shape-id attribute is outside its start tag"));
    // Callers splice by these offsets, so the range must hold the same bytes in text as the reader
    // saw.
    if (text.substr(start, raw.size()) != raw)
      return std::unexpected(PartXmlError::invalid_value("shape-id byte range did not match the source"));
    out.push_back(ShapeIdReference{start, start + raw.size(), *id, defines});
  }
}

}  // namespace

xml::XmlResult<std::vector<ShapeIdReference>> find_shape_id_references(std::string_view text,
                                                                       xml::NamespaceFrame scope) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;  // reported below with this scan's own message
  xml::Reader reader(text, options);
  xml::ElementCursor cursor(reader, std::move(scope));
  std::vector<ShapeIdReference> out;
  // The reader lets an end tag with no open element through; the cursor
  // hands it on like any other end tag.
  std::size_t open = 0;
  bool unmatched = false;
  auto on_other = [&](const xml::Event& ev) {
    // After the first unmatched end tag the count no longer matters, so later ones are ignored.
    if (ev.kind != xml::EventKind::EndTag || unmatched) return;
    if (open == 0) unmatched = true;
    else --open;
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    // Tested before the cursor's own result, so this message wins when the same step also fails.
    if (unmatched) return std::unexpected(PartXmlError::invalid_value("shape XML has an unmatched closing tag"));
    KAVLO_TRY(element);
    if (*element == nullptr) {
      if (open != 0) return std::unexpected(PartXmlError::invalid_value("shape XML ended before its root closed"));
      return out;
    }
    const xml::CursorElement& e = **element;
    KAVLO_TRY(examine(e.tag, e.scope, text, out));
    // Only elements that will get an end tag are counted; counting an empty one would leave open
    // above zero at the end.
    if (!e.is_empty()) ++open;
  }
}

}  // namespace kavlo::pml
