/*
 * Turns a namespace frame into the binding lists the text readers need, and avoids rebuilding them
 * at two levels. TextContexts::of first reuses its last context when the new frame shares layers
 * with the one before; otherwise kept_bindings looks for an equal list in the kept reads and
 * builds one if there is none. text_bindings_of and lists_frame must agree on the order, prefixed
 * bindings first and the default namespace last, or equal frames would stop matching. Two further
 * helpers count a root's own attributes and cut a list to such a count.
 */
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

dml::text::KeptReads::ScopeBindings build_context_bindings(const xml::NamespaceFrame& frame) {
  dml::text::Bindings all = text_bindings_of(frame);
  std::vector<dml::text::NamespaceBinding> drawing;
  // Picked out before `all` is moved into the result, since the loop reads from it. The namespace
  // may be bound to several prefixes, and each such binding is taken. The third member, the pair
  // list, starts null and is filled by scope_bindings.
  for (const auto& binding : all.list())
    if (binding.uri == dml::kDrawingMlNamespace) drawing.push_back(binding);
  return {std::move(all), dml::text::Bindings(std::move(drawing)), nullptr};
}

dml::text::ElementScope build_text_context(const xml::NamespaceFrame& frame) {
  auto bindings = build_context_bindings(frame);
  return dml::text::ElementScope{std::move(bindings.drawing), std::move(bindings.all), false};
}

// Whether `list` is what text_bindings_of(frame) gives, compared in place.
bool lists_frame(const dml::text::Bindings& list, const xml::NamespaceFrame& frame) {
  const auto views = frame.prefix_binding_views();
  const auto def = frame.default_namespace();
  const std::vector<dml::text::NamespaceBinding>& items = list.list();
  // This length check keeps the indexing below in range: with two prefixed bindings and a default
  // the list must hold three, and i stands at 2 when the default is compared.
  if (items.size() != views.size() + (def ? 1 : 0)) return false;
  std::size_t i = 0;
  for (const auto& [prefix, uri] : views) {
    if (items[i].prefix != prefix || items[i].uri != uri) return false;
    ++i;
  }
  return !def || (items[i].prefix.empty() && items[i].uri == *def);
}

// The binding lists of `frame` that `kept` holds, built and kept there when
// it holds none equal.
dml::text::KeptReads::ScopeBindings& kept_bindings(const xml::NamespaceFrame& frame, dml::text::KeptReads& kept) {
  auto* known = kept.find_scope_bindings([&](const dml::text::Bindings& all) { return lists_frame(all, frame); });
  if (known == nullptr) known = &kept.keep_scope_bindings(build_context_bindings(frame));
  return *known;
}

// The context of text in `frame`, its binding lists taken from `kept`.
dml::text::ElementScope kept_text_context(const xml::NamespaceFrame& frame, dml::text::KeptReads& kept) {
  const auto& known = kept_bindings(frame, kept);
  return dml::text::ElementScope{known.drawing, known.all, false};
}

}  // namespace

dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame) { return build_text_context(frame); }

dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame, dml::text::KeptReads* kept) {
  if (kept == nullptr) return build_text_context(frame);
  dml::text::ElementScope context = kept_text_context(frame, *kept);
  context.kept = kept;
  return context;
}

dml::text::KeptReads* TextContexts::kept() {
  if (given_ != nullptr) return given_;
  if (!kept_) kept_ = std::make_unique<dml::text::KeptReads>();
  return kept_.get();
}

// The reference returned is to the one context_ member, so a later call with a frame of other
// layers overwrites what an earlier caller still refers to.
const dml::text::ElementScope& TextContexts::of(const xml::NamespaceFrame& frame) {
  // Until built_ is set, frame_ and context_ hold only their default values, so matching layers
  // alone must not count as a hit.
  if (!built_ || !frame_.shares_layers_with(frame)) {
    context_ = kept_text_context(frame, *kept());
    context_.kept = kept();
    frame_ = frame;
    built_ = true;
  }
  return context_;
}

std::shared_ptr<const NamespaceBindings> TextContexts::scope_bindings(const xml::NamespaceFrame& frame) {
  auto& known = kept_bindings(frame, *kept());
  if (known.all.empty()) return std::make_shared<const NamespaceBindings>();
  // known refers to the entry inside the kept reads, so the pairs stored there are found again for
  // the next equal frame.
  if (!known.pairs) {
    auto pairs = std::make_shared<NamespaceBindings>();
    pairs->reserve(known.all.size());
    for (const dml::text::NamespaceBinding& b : known.all.list()) pairs->emplace_back(b.prefix, b.uri);
    known.pairs = std::move(pairs);
  }
  return known.pairs;
}

XmlResult<std::size_t> own_attribute_count(std::string_view source) {
  xml::Reader reader(source);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto root = cursor.next_element();
  KAVLO_TRY(root);
  // Text without an element counts as zero, while a failed read or a bad attribute comes back as
  // an error.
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
  // With own at 2, five texts shrink to the first two; a list of two or fewer stays as it is.
  if (texts.size() > own) texts.resize(own);
}

}  // namespace kavlo::pml
