// Shape text bodies as text models.
#include "engine/shape_text.h"

#include <map>
#include <string>
#include <vector>

#include "dml/text/equal.h"
#include "dml/text/text_body.h"

namespace kavlo::engine {

namespace dt = dml::text;

dt::Bindings shape_text_scope(std::span<const pml::AttributeList* const> enclosing) {
  std::map<std::string, std::string> bound;
  // The fixed prefixes go in first so that a declaration on an enclosing element can replace them.
  // The map keeps one URI per prefix.
  for (std::string_view prefix : {"p", "a", "r", "mc"}) bound[std::string(prefix)] = std::string(pml::fixed_prefix_uri(prefix));
  for (const pml::AttributeList* attributes : enclosing) {
    if (attributes == nullptr) continue;
    for (const pml::RetainedAttribute& a : *attributes) {
      // The default namespace is stored under the empty prefix. "xmlns:" is six characters long,
      // so "xmlns:a14" binds "a14".
      if (a.name == "xmlns") bound[""] = a.value;
      else if (a.name.starts_with("xmlns:")) bound[a.name.substr(6)] = a.value;
    }
  }
  std::vector<dt::NamespaceBinding> list;
  list.reserve(bound.size());
  for (auto& [prefix, uri] : bound) list.push_back(dt::NamespaceBinding{prefix, uri});
  return dt::Bindings(std::move(list));
}

dt::TextResult<dt::TextBody> read_shape_text_body(const pml::ShapeElement& shape, const dt::Bindings& scope) {
  if (!shape.text_body) return std::unexpected(dt::missing_element("shape text body"));
  // Prefixes in the kept bytes are resolved through `scope`, so it has to come from the elements
  // that enclose this very shape.
  return dt::read_text_body(shape.text_body->bytes.view(), "txBody", scope);
}

dt::TextResult<void> replace_shape_text_body(pml::ShapeElement& shape, const dt::TextBody& body) {
  if (!shape.text_body) return std::unexpected(dt::missing_element("shape text body"));
  // Text and outline are both built in locals, and the shape is touched only by the two
  // assignments at the end. They belong together, because the outline describes those bytes.
  std::string out;
  if (auto ok = dt::write_text_body_fragment(out, body, "p:txBody"); !ok) return ok;
  pml::TextBodyOutline outline;
  outline.paragraph_runs.reserve(body.paragraphs.size());
  for (const dt::TextParagraph& p : body.paragraphs) {
    std::uint32_t runs = 0;
    // Items other than a TextRun are not counted: a run, a line break and a run record 2. A
    // paragraph without runs records 0 and keeps its place.
    for (const dt::TextRunItem& item : p.items) runs += std::holds_alternative<dt::TextRun>(item) ? 1 : 0;
    outline.paragraph_runs.push_back(runs);
  }
  shape.text_body->bytes = pml::SharedText(std::move(out));
  shape.text_body->outline = std::move(outline);
  return {};
}

bool text_body_texts_differ(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
  if (a.has_value() != b.has_value()) return true;
  if (!a || *a == *b) return false;
  // Built on the first call that gets this far and reused by later ones.
  static const dt::Bindings fixed = shape_text_scope({});
  auto first = dt::read_text_body(*a, "txBody", fixed);
  auto second = dt::read_text_body(*b, "txBody", fixed);
  if (!first || !second) return true;
  return !dt::text_bodies_equal(*first, *second);
}

}  // namespace kavlo::engine
