#include "pml/text_scope.h"

#include <utility>

#include "dml/names.h"
#include "xml/names.h"
#include "xml/reader.h"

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

dml::text::ElementScope text_context_of(const xml::NamespaceFrame& frame) {
  // The text bodies of one tree, and of the trees of one document, mostly
  // stand in one scope: the last context built is kept with its frame
  // (whose layers then never change) and handed out again, its binding
  // lists shared, while the frames bind alike.
  struct Last {
    xml::NamespaceFrame frame;
    dml::text::ElementScope context;
    bool known = false;
  };
  thread_local Last last;
  if (last.known && last.frame.binds_alike(frame)) {
    // Later asks with these very layers then agree at once.
    if (!last.frame.shares_layers_with(frame)) last.frame = frame;
    return last.context;
  }
  dml::text::ElementScope context = build_text_context(frame);
  last.frame = frame;
  last.context = context;
  last.known = true;
  return context;
}

namespace {

// Whether `source` opens with a tag of a short plain name and nothing after
// it: "<", an ASCII letter or "_", letters, digits and "_:.-", then ">" or
// "/>". The reader takes such a tag without fault, and it has no attribute.
bool opens_with_bare_tag(std::string_view source) {
  constexpr std::size_t kLongest = 64;
  if (source.size() < 3 || source[0] != '<') return false;
  const char first = source[1];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  std::size_t i = 2;
  while (i < source.size() && i < kLongest && xml::is_plain_name_byte(source[i])) ++i;
  if (i >= source.size() || i >= kLongest) return false;
  return source[i] == '>' || (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '>');
}

}  // namespace

XmlResult<std::size_t> own_attribute_count(std::string_view source) {
  // Most bodies open with a bare tag (p:txBody without attributes).
  if (opens_with_bare_tag(source)) return std::size_t{0};
  xml::Reader reader(source);
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == xml::EventKind::Eof) return std::size_t{0};
    if (!ev->is_element()) continue;
    std::size_t count = 0;
    xml::AttributeCursor cursor = ev->attributes(false);
    for (;;) {
      auto a = cursor.next();
      if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
      if (!*a) return count;
      ++count;
    }
  }
}

void drop_inherited_declarations(std::vector<std::string>& texts, std::size_t own) {
  if (texts.size() > own) texts.resize(own);
}

}  // namespace kavlo::pml
