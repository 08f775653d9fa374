/*
 * Works out which namespace each prefix stands for at a tag by copying the inherited bindings and
 * laying the tag's own declarations over them. Children without declarations share the parent's
 * list, and the two checks at the end look prefixes up in the result.
 */
#include "dml/bindings.h"

#include "dml/attribute_table.h"
#include "dml/retained.h"
#include "xml/namespace.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::PartXmlError;

namespace {

// Replacing in place keeps one entry for each prefix, so lookup, which stops at the first match,
// sees the newest URI.
void bind(NamespaceBindings& bindings, std::string_view prefix, std::string uri) {
  for (auto& [p, u] : bindings)
    if (p == prefix) {
      u = std::move(uri);
      return;
    }
  bindings.emplace_back(std::string(prefix), std::move(uri));
}

const std::string* lookup(const NamespaceBindings& bindings, std::string_view prefix) {
  for (const auto& [p, u] : bindings)
    if (p == prefix) return &u;
  return nullptr;
}

}  // namespace

xml::XmlResult<NamespaceBindings> resolve_property_bindings(const AttributeTable& tag,
                                                            const NamespaceBindings& inherited) {
  NamespaceBindings out = inherited;
  // With nothing inherited, a tag p:spPr starts with both a and p bound to DrawingML, and a:ln
  // with a alone. This comes before the loop so that the tag's own declarations can override it.
  if (out.empty()) {
    out.reserve(2);  // "a" and the tag's own prefix, in one allocation
    out.emplace_back("a", std::string(kDrawingMlUri));
    std::string_view own = xml::prefix_of(tag.tag().name);
    if (!lookup(out, own)) out.emplace_back(std::string(own), std::string(kDrawingMlUri));
  }
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const std::string_view name = tag.name(i);
    if (!xml::is_namespace_declaration(name)) continue;
    // Six characters are "xmlns:", so xmlns:r gives r; a bare xmlns binds the empty prefix.
    std::string_view prefix = name == "xmlns" ? std::string_view{} : name.substr(6);
    if (auto bad = base::validate_utf8(prefix)) return std::unexpected(PartXmlError::from_utf8(*bad));
    auto value = tag.value(i);
    KAVLO_TRY(value);
    bind(out, prefix, std::move(*value));
  }
  KAVLO_TRY(tag.end());
  return out;
}

xml::XmlResult<NamespaceBindings> resolve_property_bindings(const xml::Event& tag, const NamespaceBindings& inherited) {
  return resolve_property_bindings(AttributeTable(tag), inherited);
}

// The result points at `parent` or into `own`, so both must outlive its use. `own` is written only
// when the child may declare namespaces and resolving succeeds.
xml::XmlResult<const NamespaceBindings*> bindings_at_child(const xml::Event& child, const NamespaceBindings& parent,
                                                           std::optional<NamespaceBindings>& own) {
  if (!may_declare_namespaces(child)) return &parent;
  auto resolved = resolve_property_bindings(child, parent);
  KAVLO_TRY(resolved);
  own = std::move(*resolved);
  return &*own;
}

xml::XmlResult<void> check_typed_binding(const NamespaceBindings& bindings) {
  const std::string* a = lookup(bindings, "a");
  // An unbound a prefix passes; only a different URI is a conflict.
  if (a && *a != kDrawingMlUri)
    return std::unexpected(PartXmlError::invalid_value(
        "unsupported typed property binding: in-scope a namespace conflicts with the fixed DrawingML writer"));
  return {};
}

bool is_drawingml_element(std::string_view qname, const NamespaceBindings& bindings) {
  // The URI decides, not the prefix: x:ln counts when x is bound to DrawingML, and an unbound
  // prefix gives false.
  const std::string* uri = lookup(bindings, xml::prefix_of(qname));
  return uri && *uri == kDrawingMlUri;
}

}  // namespace kavlo::dml
