/*
 * Scans shape XML for attributes that hold shape ids and reports each one's byte range, its parsed
 * value and whether it defines the id or refers to it. A stack of namespace frames follows the
 * open elements, so elements are matched by namespace and local name whatever prefix they use.
 * References come out in document order, and an error discards those gathered so far.
 */
#include "pml/shape_id_refs.h"

#include <utility>

#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_ids.h"
#include "xml/reader.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// The attribute that holds a shape id on this element, and whether it
// defines the id; empty when the element holds none.
std::pair<std::string_view, bool> id_attribute_of(const xml::NamespaceFrame& frame, std::string_view qname) {
  // An element whose namespace does not resolve counts as holding no id; it is not an error here.
  const auto ns = xml::resolve_element_namespace(frame, qname);
  if (!ns) return {};
  const std::string_view local = xml::local_name_of(qname);
  if (*ns == kPresentationMlNamespace) {
    // With p bound to PresentationML, p:cNvPr gives {"id", true} and p:spTgt gives {"spid",
    // false}.
    if (local == "cNvPr") return {"id", true};
    if (local == "bldP" || local == "spTgt" || local == "bldDgm" || local == "inkTgt" || local == "bldGraphic" ||
        local == "bldOleChart")
      return {"spid", false};
  } else if (*ns == dml::kDrawingMlNamespace) {
    if (local == "stCxn" || local == "endCxn") return {"id", false};
  }
  // The empty name in this pair is what examine tests for.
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
    // The whole qualified name is compared, so r:id is not taken for id.
    if ((*attribute)->name != wanted) continue;
    const std::string_view raw = (*attribute)->value;
    // The decoded value serves only to parse the id; the reported range covers the raw bytes. For
    // id="&#52;" the id is 4 and the range is five bytes long.
    auto value = xml::decode_attribute_value(raw, xml::ValueMode::Unescape, tag.offset_of(raw));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    const auto id = parse_shape_id_value(*value);
    // A value that does not parse as a shape id is skipped without an error.
    if (!id) continue;
    const std::size_t start = tag.offset_of(raw);
    // This check comes before the slice below, because substr throws when the start lies past the
    // end of the text.
    if (start < tag.start || start + raw.size() > tag.end)
      return std::unexpected(PartXmlError::invalid_value("shape-id attribute is outside its start tag"));
    if (text.substr(start, raw.size()) != raw)
      return std::unexpected(PartXmlError::invalid_value("shape-id byte range did not match the source"));
    out.push_back(ShapeIdReference{start, start + raw.size(), *id, defines});
  }
}

}  // namespace

// `scope` holds the bindings in force around `text` and stays at the bottom of the stack for the
// whole scan.
xml::XmlResult<std::vector<ShapeIdReference>> find_shape_id_references(std::string_view text,
                                                                       xml::NamespaceFrame scope) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;  // reported below with this scan's own message
  xml::Reader reader(text, options);
  std::vector<xml::NamespaceFrame> stack{std::move(scope)};
  std::vector<ShapeIdReference> out;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml::wrap_reader_error(std::move(ev.error())));
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        // The frame is opened before the tag is examined, because declarations on an element apply
        // to its own name too.
        auto frame = xml::open_element_scope(stack.back(), *ev);
        if (!frame) return std::unexpected(std::move(frame.error()));
        if (auto ok = examine(*ev, *frame, text, out); !ok) return std::unexpected(std::move(ok.error()));
        // An empty tag has no children and no end tag to pop its frame, so its frame is dropped
        // here.
        if (ev->kind == xml::EventKind::StartTag) stack.push_back(std::move(*frame));
        break;
      }
      case xml::EventKind::EndTag:
        // Only the caller's scope is left; popping it would make the next stack.back() read an
        // empty vector.
        if (stack.size() == 1)
          return std::unexpected(PartXmlError::invalid_value("shape XML has an unmatched closing tag"));
        stack.pop_back();
        break;
      case xml::EventKind::Eof:
        // For text such as <a><b></b> the frame of a is still on the stack, so the size is 2 and
        // the scan fails.
        if (stack.size() != 1)
          return std::unexpected(PartXmlError::invalid_value("shape XML ended before its root closed"));
        return out;
      default:
        break;
    }
  }
}

}  // namespace kavlo::pml
