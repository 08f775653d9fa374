/*
 * Sets a shape's name in whichever form its kind keeps it, be it XML text that is rewritten or a
 * list of attributes. set_shape_name_at finds the shape by path in the owner's tree and hands it
 * to set_child_name, which picks the branch for the kind. A shape that already has the name is
 * left untouched.
 */
#include "engine/shapes/naming.h"

#include <string>
#include <utility>

#include "engine/document/presentation.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/retained.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

KavloError name_failed(std::string message) { return invalid_shape(kSetNameLabel, std::move(message)); }

// Rewrites the name attribute of a p:cNvPr kept as text.
std::expected<void, KavloError> rename_text(pml::SharedText& c_nv_pr, std::string_view name) {
  // The edit is made on a copy and stored only once it succeeds, so a failure leaves the old text
  // in place.
  std::string text(c_nv_pr.view());
  if (auto ok = xml::write_shape_name_attribute(text, name); !ok) return std::unexpected(name_failed(ok.error().message()));
  c_nv_pr = pml::SharedText(std::move(text));
  return {};
}

// The p:cNvPr a frame or group keeps among its non-visual texts.
std::expected<void, KavloError> rename_located(base::SharedList<pml::SharedText>& texts,
                                               std::optional<std::uint32_t> position, std::string_view name) {
  // The position is an index recorded beside the list, so it is checked against the list's size
  // before use.
  if (!position || *position >= texts.size())
    return std::unexpected(name_failed("missing required element: p:cNvPr"));
  return rename_text(texts[*position], name);
}

void rename_connector(pml::Connector& connector, std::string_view name) {
  // An existing attribute is changed in place, which keeps the order; one is added at the end only
  // when there is none.
  for (auto& attribute : connector.drawing_properties.attributes) {
    if (attribute.name == "name") {
      attribute.value = std::string(name);
      return;
    }
  }
  connector.drawing_properties.attributes.push_back({"name", std::string(name)});
}

}  // namespace

std::expected<void, KavloError> set_child_name(pml::ShapeTreeChild& child, std::string_view name) {
  // A shape that already carries the name keeps its bytes: rewriting the
  // start tag would normalise its spacing and quotes.
  if (child.kind() != pml::ShapeTreeChildKind::AlternateContent)
    if (std::optional<std::string> current = pml::shape_name(child); current && *current == name) return {};
  if (auto* shape = child.get<pml::ShapeElement>()) {
    if (auto ok = pml::set_shape_name(shape->non_visual, name); !ok)
      return std::unexpected(name_failed(ok.error().message()));
    return {};
  }
  if (auto* picture = child.get<pml::Picture>()) {
    // The text is rewritten before the parsed name, so an error leaves both as they were and
    // success gives both the new name.
    if (auto ok = rename_text(picture->non_visual.c_nv_pr_source, name); !ok) return ok;
    picture->non_visual.name = std::string(name);
    return {};
  }
  if (auto* frame = child.get<pml::GraphicFrame>())
    return rename_located(frame->non_visual.content_chunks, frame->non_visual.c_nv_pr_index, name);
  if (auto* group = child.get<pml::GroupShape>())
    return rename_located(group->non_visual.child_texts, group->non_visual.c_nv_pr_position, name);
  if (auto* connector = child.get<pml::Connector>()) {
    rename_connector(*connector, name);
    return {};
  }
  // Alternate content has no branch above and skips the same-name test as well, so it is refused
  // here whatever the name.
  return std::unexpected(KavloError::UnsupportedShapeMutation{std::string(kSetNameLabel), shape_kind_of(child)});
}

std::expected<void, KavloError> set_shape_name_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, std::string_view name) {
  auto tree = owner_tree_mut(document, owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* child = follow_index_path((*tree)->children, path);
  if (child == nullptr) return std::unexpected(name_failed("missing shape at " + path_text(path)));
  return set_child_name(*child, name);
}

}  // namespace kavlo::engine::shapes
