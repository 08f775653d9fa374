#include "pml/shape_tree/text_scope.h"

#include <utility>

#include "dml/names.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

dml::text::Bindings text_bindings_of(const xml::NamespaceFrame& frame) {
  const auto views = frame.prefix_binding_views();
  const auto def = frame.default_namespace();
  std::vector<dml::text::NamespaceBinding> list;
  list.reserve(views.size() + (def ? 1 : 0));
  for (const auto& [prefix, uri] : views)
    list.push_back(dml::text::NamespaceBinding{std::string(prefix), std::string(uri)});
  if (def)
    list.push_back(dml::text::NamespaceBinding{std::string(), std::string(*def)});
  return dml::text::Bindings(std::move(list));
}

namespace {

dml::text::ElementScope build_text_context(const xml::NamespaceFrame& frame) {
  dml::text::Bindings all = text_bindings_of(frame);
  std::vector<dml::text::NamespaceBinding> drawing;
  for (const auto& binding : all.list())
    if (binding.uri == dml::kDrawingMlNamespace) drawing.push_back(binding);
  return dml::text::ElementScope{dml::text::Bindings(std::move(drawing)), std::move(all), false};
}

}  // namespace

dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame) { return build_text_context(frame); }

dml::text::KeptReads* TextContexts::kept() {
  if (given_ != nullptr) return given_;
  if (!kept_) kept_ = std::make_unique<dml::text::KeptReads>();
  return kept_.get();
}

const dml::text::ElementScope& TextContexts::of(const xml::NamespaceFrame& frame) {
  if (!built_ || !frame_.shares_layers_with(frame)) {
    context_ = build_text_context(frame);
    context_.kept = kept();
    frame_ = frame;
    built_ = true;
  }
  return context_;
}

XmlResult<std::size_t> own_attribute_count(std::string_view source) {
  xml::Reader reader(source);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto root = cursor.next_element();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::size_t{0};
  std::size_t count = 0;
  xml::AttributeCursor attributes = (*root)->tag.attributes(false);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return count;
    ++count;
  }
}

void drop_inherited_declarations(std::vector<std::string>& texts, std::size_t own) {
  if (texts.size() > own) texts.resize(own);
}

}  // namespace kavlo::pml
