// Namespace helpers of the shape-tree readers: scope capture, root
// attributes for standalone writing, the namespace closure of an element.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pml/shape_tree/shape_closure.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "base/utf8.h"
#include "xml/names.h"
#include "pml/names.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

// The default namespace goes last, under an empty prefix. collect_root_attributes relies on that
// form to write it back as a plain xmlns.
NamespaceBindings build_scope_bindings(const xml::NamespaceFrame& frame) {
  const auto views = frame.prefix_binding_views();
  const auto def = frame.default_namespace();
  NamespaceBindings out;
  out.reserve(views.size() + (def ? 1 : 0));
  for (const auto& [prefix, uri] : views) out.emplace_back(prefix, uri);
  if (def) out.emplace_back(std::string(), std::string(*def));
  return out;
}

}  // namespace

std::shared_ptr<const NamespaceBindings> shared_scope_bindings(const xml::NamespaceFrame& frame) {
  return std::make_shared<const NamespaceBindings>(build_scope_bindings(frame));
}

NamespaceBindings capture_scope_bindings(const xml::NamespaceFrame& frame) { return build_scope_bindings(frame); }

namespace {

bool is_listed(std::initializer_list<std::string_view> fixed, std::string_view prefix) {
  return std::find(fixed.begin(), fixed.end(), prefix) != fixed.end();
}

}  // namespace

// Returns the element's own retained attributes followed by declarations for the inherited
// bindings, so that the element can stand alone. An own declaration wins over an inherited one of
// the same name.
XmlResult<AttributeList> collect_root_attributes(const xml::Event& tag,
                                                      std::initializer_list<std::string_view> fixed,
                                                      const NamespaceBindings& bindings) {
  auto out = collect_retained_attribute_list(tag, fixed);
  if (!out) return out;
  const AttributeList& own = *out;
  const std::size_t own_count = own.size();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const auto& [prefix, uri] = bindings[i];
    // Prefixes in the fixed list are left out, with one exception: r bound to some other namespace
    // is kept, since treating it as the usual r would change what the element's r names mean.
    if (is_listed(fixed, prefix) && !(prefix == "r" && uri != kRelationshipsNamespace)) continue;
    std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    // own refers to the list being extended, so this also finds declarations added in earlier
    // rounds; a prefix that occurs twice in bindings is written once, with its first value.
    bool present = std::any_of(own.begin(), own.end(), [&](const RetainedAttribute& a) { return a.name == name; });
    if (present) continue;
    // Room once, for the declarations that may still be added too.
    if (own.size() == own_count) out->reserve(own_count + bindings.size() - i);
    out->push_back(RetainedAttribute{std::move(name), uri});
  }
  return out;
}

XmlResult<std::optional<std::string>> name_attribute_value(const xml::Event& tag) {
  // Only "name" is decoded; the others are checked for well-formedness as
  // the full collection would.
  std::optional<std::string> found;
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) break;
    const std::string_view raw = (*a)->value;
    // A value without an ampersand holds no reference to check and is skipped. Others are decoded
    // for their errors alone and the text is dropped. A second name attribute is treated the same
    // way, so the first one is kept; an empty name gives an empty string and not an empty
    // optional.
    if ((*a)->name != "name" || found) {
      if (raw.find('&') == std::string_view::npos) continue;
    }
    auto value = xml::decode_attribute_value(raw, xml::ValueMode::Normalize10, tag.offset_of(raw));
    if (!value) return std::unexpected(xml::wrap_reader_error(std::move(value.error())));
    if ((*a)->name == "name" && !found) found = std::move(*value);
  }
  return found;
}

// Keeps the outside bindings that the scan of the text reports as used, in their original order.
// With no outside bindings the text is not scanned at all, so errors in it go unreported in that
// case.
XmlResult<NamespaceBindings> namespace_closure(std::string_view text, const NamespaceBindings& outside) {
  NamespaceBindings out;
  if (outside.empty()) return out;
  shape_detail::ClosureScan scan(outside);
  KAVLO_TRY(scan.run(text));
  for (const auto& binding : outside)
    if (scan.used(binding.first)) out.push_back(binding);
  return out;
}

}  // namespace kavlo::pml
