/*
 * Works on attributes through the namespace frame of the tag they stand on, both to list the
 * relationship ids a payload uses and to rewrite a single hyperlink tag. Listing walks the whole
 * payload and gathers values from every tag; rewriting looks at one tag and builds replacement
 * text without touching the input. Both decode values before using them, and both hand the first
 * error back in place of a result.
 */
#include "pml/parts/relationship_refs.h"

#include <utility>

#include "pml/shape_tree/read/tag_walk.h"
#include "xml/names.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

constexpr std::string_view kPayload = "XML payload";
constexpr std::string_view kNoAction = "ppaction://noaction";

// Whether an attribute name has a prefix bound to the relationships
// namespace in `frame`.
bool in_relationships_namespace(const xml::NamespaceFrame& frame, std::string_view name) {
  // An unprefixed attribute belongs to no namespace, even where a default namespace is declared,
  // so a plain `id` never counts as a relationship id.
  if (name.find(':') == std::string_view::npos) return false;
  const auto uri = xml::resolve_prefix(frame, name);
  return uri && *uri == xml::kRelationshipsNamespace;
}

// The first attribute in the relationships namespace whose local name is
// "id", or none.
xml::XmlResult<std::optional<xml::Attribute>> first_relationship_id(const xml::Event& tag,
                                                                    const xml::NamespaceFrame& frame) {
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(PartXmlError::from_attr(std::move(attribute.error())));
    // Two layers: the outer result carries a parse error, while an empty inner optional marks the
    // end of the attributes.
    if (!*attribute) return std::optional<xml::Attribute>{};
    if (xml::local_name_of((*attribute)->name) == "id" && in_relationships_namespace(frame, (*attribute)->name))
      return std::optional<xml::Attribute>(**attribute);
  }
}

}  // namespace

xml::XmlResult<std::vector<std::string>> collect_relationship_references(std::string_view payload) {
  std::vector<std::string> out;
  auto on_tag = [&](xml::ElementCursor&, const xml::Event& tag, const xml::NamespaceFrame& frame,
                    std::size_t) -> xml::XmlResult<bool> {
    auto cursor = tag.attributes(true);
    for (;;) {
      auto attribute = cursor.next();
      if (!attribute) return std::unexpected(PartXmlError::from_attr(std::move(attribute.error())));
      if (!*attribute) break;
      // The local name is not tested here, so `r:embed` or `r:link` counts as much as `r:id` when
      // `r` is bound to the relationships namespace.
      if (!in_relationships_namespace(frame, (*attribute)->name)) continue;
      auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                               tag.offset_of((*attribute)->value));
      if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
      // An empty value names no relationship. The emptied id that neutralize_slide_jumps writes
      // therefore adds no reference when its output is scanned.
      if (!value->empty()) out.push_back(std::move(*value));
    }
    return false;
  };
  KAVLO_TRY(walk_tags(payload, kPayload, on_tag, [](std::size_t) {}));
  return out;
}

xml::XmlResult<std::optional<std::string>> neutralize_slide_jumps(const xml::Event& tag,
                                                                  const xml::NamespaceFrame& frame,
                                                                  const std::unordered_set<std::string>& removed_ids) {
  using Out = std::optional<std::string>;
  const std::string_view local = xml::local_name_of(tag.name);
  if (local != "hlinkClick" && local != "hlinkHover" && local != "hlinkMouseOver") return Out{};

  // Only the first relationship id decides.
  auto found = first_relationship_id(tag, frame);
  KAVLO_TRY(found);
  if (!*found) return Out{};
  const xml::Attribute& id_attribute = **found;
  // The set is compared with decoded text, so an id written as `rId&#50;` still matches `rId2`.
  auto value =
      xml::decode_attribute_value(id_attribute.value, xml::ValueMode::Unescape, tag.offset_of(id_attribute.value));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  if (!removed_ids.contains(*value)) return Out{};

  if (auto ok = xml::require_utf8_at(tag.name, tag.offset_of(tag.name)); !ok) return std::unexpected(ok.error());
  std::string out = "<";
  out.append(tag.name);
  // Namespace declarations stay exactly as written; every other attribute goes.
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(PartXmlError::from_attr(std::move(attribute.error())));
    if (!*attribute) break;
    // The id's prefix may be declared on this very tag, so dropping its declaration could leave
    // the rewritten id unbound.
    if (!xml::is_namespace_declaration((*attribute)->name)) continue;
    if (auto ok = xml::require_utf8_at((*attribute)->name, tag.offset_of((*attribute)->name)); !ok)
      return std::unexpected(ok.error());
    out.push_back(' ');
    out.append((*attribute)->raw);
  }
  if (auto ok = xml::require_utf8_at(id_attribute.name, tag.offset_of(id_attribute.name)); !ok)
    return std::unexpected(ok.error());
  xml::append_attribute(out, id_attribute.name, "");
  xml::append_attribute(out, "action", kNoAction);
  out.append("/>");
  return Out(std::move(out));
}

}  // namespace kavlo::pml
