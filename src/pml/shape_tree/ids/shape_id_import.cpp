/*
 * Gives the shapes defined in a piece of XML new ids and splices them into a copy of the text. One
 * scan lists the id ranges; a first pass over the list completes the old-to-new map and a second
 * rewrites, so a reference standing before its definition is renamed too.
 */
#include "pml/shape_tree/ids/shape_id_import.h"

#include <unordered_set>
#include <vector>

#include "base/propagate.h"
#include "pml/shape_tree/ids/shape_id_refs.h"
#include "xml/namespace.h"

namespace kavlo::pml {

xml::XmlResult<ImportedShapeTree> import_shape_tree(std::string_view text) {
  auto references = find_shape_id_references(text, xml::NamespaceFrame{});
  KAVLO_TRY(references);
  std::unordered_set<std::uint32_t> defined;
  for (const ShapeIdReference& r : *references)
    if (r.defines) defined.insert(r.id);

  ImportedShapeTree out;
  // Text defining 1, 2 and 5 maps 2 to 3 and 5 to 4: 1 stays, and 2 is skipped because the text
  // defines it.
  std::uint64_t candidate = 2;
  for (const ShapeIdReference& r : *references) {
    if (!r.defines || r.id == 1 || out.ids.contains(r.id)) continue;
    while (candidate < 4294967295U && defined.contains(static_cast<std::uint32_t>(candidate))) ++candidate;
    if (candidate >= 4294967295U)
      return std::unexpected(xml::PartXmlError::invalid_value("PowerPoint shape ids are exhausted"));
    out.ids.emplace(r.id, static_cast<std::uint32_t>(candidate));
    ++candidate;
  }
  if (out.ids.empty()) {
    out.text = std::string(text);
    return out;
  }
  out.text.reserve(text.size() + 16);
  std::size_t at = 0;
  for (const ShapeIdReference& r : *references) {
    auto renamed = out.ids.find(r.id);
    if (renamed == out.ids.end()) continue;
    // Ranges must ascend without overlap, or the length passed to substr below would wrap.
    if (r.start < at || r.end > text.size())
      return std::unexpected(xml::PartXmlError::invalid_value("shape-id replacement ranges overlap"));
    out.text.append(text.substr(at, r.start - at));
    out.text += std::to_string(renamed->second);
    at = r.end;
  }
  out.text.append(text.substr(at));
  return out;
}

}  // namespace kavlo::pml
