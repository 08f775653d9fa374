/*
 * Walks the XML events up to the first element, notes which of the three namespace declarations
 * its start tag already has, and rebuilds the text with the absent ones added. Just the start tag
 * is reassembled; what follows is copied by offset from the input. Failures from events and from
 * attributes both go through one helper, so callers see a single error kind.
 */
#include "engine/elements/root_namespaces.h"

#include <utility>

#include "dml/names.h"
#include "pml/names.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace kavlo::engine {

namespace {

KavloError read_xml_error(std::string message) {
  return KavloError::InvalidShapeMutation{"read XML", std::move(message)};
}

}  // namespace

std::expected<std::string, KavloError> complete_root_namespaces(std::string_view text) {
  xml::Reader reader(text);
  xml::Event root;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(read_xml_error(xml::wrap_reader_error(std::move(ev.error())).message()));
    if (ev->kind == xml::EventKind::Eof) return std::unexpected(read_xml_error("owner XML is absent"));
    if (ev->is_element()) {
      root = *ev;
      break;
    }
  }

  bool has_a = false, has_p = false, has_r = false;
  auto cursor = root.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) {
      auto error = xml::PartXmlError::from_attr(std::move(attribute.error()));
      return std::unexpected(read_xml_error(error.message()));
    }
    // A good result holding no attribute marks the end of the tag; a read error was handled above.
    if (!*attribute) break;
    const std::string_view name = (*attribute)->name;
    has_a = has_a || name == "xmlns:a";
    has_p = has_p || name == "xmlns:p";
    has_r = has_r || name == "xmlns:r";
  }

  std::string out;
  out.reserve(text.size() - root.end + root.raw.size() + 200);
  out.push_back('<');
  out.append(root.content);
  if (!has_a) xml::append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  if (!has_p) xml::append_attribute(out, "xmlns:p", pml::kPresentationMlNamespace);
  if (!has_r) xml::append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
  // A self-closing root has to stay self-closing, since no end tag for it follows in the tail.
  out.append(root.kind == xml::EventKind::EmptyTag ? "/>" : ">");
  out.append(text.substr(root.end));
  return out;
}

}  // namespace kavlo::engine
