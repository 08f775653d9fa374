// Appending fields to slide paragraphs.
#include "engine/text_fields.h"

#include <string>
#include <utility>

#include "dml/text/model.h"
#include "engine/presentation.h"
#include "engine/shapes/owner.h"
#include "xml/helpers.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

KavloError field_error(std::string message) {
  return KavloError::InvalidSlideMutation{"add a field", std::move(message)};
}
KavloError owner_error(std::string message) {
  return KavloError::InvalidSlideMutation{"Paragraph.add_field", std::move(message)};
}

// The shape's body, looked up before the slide is taken for change so that
// a miss leaves the slide shared.
const dt::TextBody* find_body(const Presentation& document, std::size_t slide, std::span<const std::size_t> shapes,
                              bool& path_found) {
  // The flag tells the two null results apart: false means that the path leads to no shape, true
  // with a null return means that a shape was found but holds no text body.
  path_found = false;
  auto tree = shapes::owner_tree(document, PartOwner::slide(slide));
  // An empty path names no child of the tree, so it counts as a path that was not found.
  if (!tree || shapes.empty()) return nullptr;
  const pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, shapes);
  if (child == nullptr) return nullptr;
  path_found = true;
  const auto* shape = child->get<pml::ShapeElement>();
  if (shape == nullptr || !shape->text_body) return nullptr;
  return &shape->text_body->get();
}

dt::TextField new_field(const dt::TextParagraph& paragraph, std::string id, std::string_view type,
                        std::string_view text) {
  dt::TextField field;
  field.id = std::move(id);
  field.field_type = std::string(type);
  // Only a regular run passes on its properties; after any other last item, or in an empty
  // paragraph, the field keeps its default run properties.
  if (!paragraph.items.empty())
    if (const auto* last = std::get_if<dt::TextRun>(&paragraph.items.back())) field.run_properties = last->run_properties;
  dt::TextContent content;
  content.text = std::string(text);
  field.text = std::move(content);
  return field;
}

}  // namespace

bool is_supported_field_type(std::string_view type) {
  if (type == "slidenum" || type == "datetime") return true;
  if (!type.starts_with("datetime")) return false;
  const std::string_view number = type.substr(8);
  // At most two digits are let through, so the sum below cannot overflow, and a leading zero is
  // refused: "datetime01" is not another spelling of "datetime1".
  if (number.empty() || number.size() > 2 || number[0] == '0') return false;
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    // For "datetime13" n goes 1, then 13, and passes; "datetime14" ends at 14 and is refused by
    // the range test below.
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 13;
}

std::expected<void, KavloError> add_paragraph_field(Presentation& document, std::size_t slide,
                                                    std::span<const std::size_t> shapes, std::size_t paragraph,
                                                    std::string_view type, std::optional<std::string_view> text,
                                                    FieldIdAllocator& ids) {
  if (!is_supported_field_type(type))
    return std::unexpected(field_error("field type " + std::string(type) +
                                       " is not supported, use slidenum or datetime1 to datetime13"));
  // An absent text and an empty one are treated alike: both give a field with empty cached text.
  const std::string_view cached = text.value_or(std::string_view{});
  if (auto checked = xml::check_xml_chars("field text", cached); !checked)
    return std::unexpected(field_error(checked.error().message()));
  bool path_found = false;
  const dt::TextBody* body = find_body(document, slide, shapes, path_found);
  if (!path_found) return std::unexpected(owner_error("text owner path is absent"));
  if (body == nullptr) return std::unexpected(owner_error("owner has no text body"));
  if (paragraph >= body->paragraphs.size()) return std::unexpected(owner_error("paragraph index is absent"));

  // From here on `body` is not used again: it belongs to the tree as it was before the slide was
  // taken for change, so the shape is looked up anew in the changeable tree.
  auto tree = shapes::owner_tree_mut(document, PartOwner::slide(slide));
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Neither the child nor the shape is tested for null, because `find_body` has just followed the
  // same path to a shape with a text body.
  auto* shape = shapes::follow_index_path((*tree)->children, shapes)->get<pml::ShapeElement>();
  dt::TextParagraph& target = shape->text_body->edit().paragraphs[paragraph];
  // Fragments kept after the last item stay after the field.
  const std::size_t after_items = target.items.size() + 1;
  // With two items `after_items` is 3, so a fragment in slot 3 moves to 4 while those in slots 0
  // to 2 stay where they are.
  for (dt::RetainedFragment& fragment : target.fragments)
    if (fragment.slot >= after_items) ++fragment.slot;
  // The field is built before the list grows, so `new_field` still sees the former last item. The
  // id is drawn only now, after every check, so a refused call uses none up.
  target.items.emplace_back(dt::FieldBox(new_field(target, new_field_id(ids), type, cached)));
  return {};
}

}  // namespace kavlo::engine
