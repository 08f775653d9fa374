#include "pml/parts/legacy_drawing.h"

#include <optional>

#include "pml/names.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::pml {

namespace {

// The value of the attribute with this local name in this namespace.
std::optional<std::string> attribute_in(const xml::CursorElement& e, std::string_view uri, std::string_view local) {
  auto all = xml::collect_attributes(e.tag);
  if (!all) return std::nullopt;
  for (auto& [qname, value] : *all) {
    if (xml::local_name_of(qname) != local) continue;
    const bool unprefixed = qname.find(':') == std::string_view::npos;
    if (uri.empty() ? unprefixed : (!unprefixed && xml::resolve_prefix(e.scope, qname) == uri)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, std::string, std::less<>> read_legacy_drawing_pictures(std::string_view vml) {
  std::map<std::string, std::string, std::less<>> pictures;
  xml::Reader reader(vml);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  std::optional<std::string> shape;  // the id of the open v:shape
  std::size_t shape_level = 0;
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    if (shape && e.level <= shape_level) shape.reset();
    if (e.is(kVmlNamespace, "shape")) {
      shape = attribute_in(e, "", "id");
      shape_level = e.level;
    } else if (shape && e.is(kVmlNamespace, "imagedata")) {
      if (auto relid = attribute_in(e, kVmlOfficeNamespace, "relid")) pictures.try_emplace(*shape, std::move(*relid));
    }
  }
  return pictures;
}

}  // namespace kavlo::pml
