/*
 * Replaces the whole text of one shape, found by an index path in its owner's shape tree: the new
 * text is set on a local copy of the body, which goes back into the shape as the last step.
 */
#include "engine/text/text_set.h"

#include <string>
#include <utility>

#include "dml/text/edit.h"
#include "dml/text/error.h"
#include "engine/document/presentation.h"
#include "engine/text/shape_text.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/shape_tree.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

// p:txBody with a bare a:bodyPr and one empty paragraph.
dml::text::TextBody empty_body() {
  dml::text::TextBody body;
  // No element was read here that could supply the root name, so it is set by hand.
  body.root_name = "p:txBody";
  body.paragraphs.emplace_back();
  return body;
}

}  // namespace

std::expected<void, KavloError> set_shape_text_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, std::string_view text) {
  auto tree = owner_tree_mut(document, owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* child = follow_index_path((*tree)->children, path);
  if (child == nullptr) return std::unexpected(invalid_shape(kSetTextLabel, "missing shape at " + path_text(path)));
  auto* shape = child->get<pml::ShapeElement>();
  if (shape == nullptr)
    return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kSetTextLabel), shape_kind_of(*child)});
  dml::text::TextBody body;
  if (shape->text_body) {
    // A body that cannot be read ends the call here, with the shape's own body still in place
    // because the result is built in a local.
    auto read = read_shape_text_body(*shape);
    if (!read) return std::unexpected(invalid_shape(kSetTextLabel, dml::text::format_text_error(read.error())));
    body = std::move(*read);
  } else {
    body = empty_body();
  }
  dml::text::set_text_body_text(body, text);
  shape->text_body = pml::ShapeTextBody(body);
  return {};
}

}  // namespace kavlo::engine::shapes
