/*
 * Finds the image behind a picture and hands back its part name, content type and bytes. A lookup
 * by id demands an id that is unique in the tree, finds the picture and passes it to
 * read_picture_fill_image. That function goes from the picture's embed id through the owner part's
 * relationships to a part of the package, and each step that fails ends the read with its own
 * error.
 */
#include "engine/shapes/picture_image.h"

#include "base/propagate.h"
#include "engine/document/load.h"
#include "engine/document/owner.h"
#include "media/image_format.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine::shapes {

namespace {

constexpr std::string_view kLabel = "read picture image";

KavloError refusal(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kLabel), std::move(message)};
}

// The first picture, depth first in document order, with shape id `id`.
const pml::Picture* find_picture_by_id(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t id) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const pml::GroupShape* group = child.get<pml::GroupShape>()) {
      // A group without a match does not end the search; the walk goes on with the group's next
      // sibling.
      if (const pml::Picture* found = find_picture_by_id(group->children, id)) return found;
      continue;
    }
    if (const pml::AlternateContent* alternate = child.get<pml::AlternateContent>()) {
      // Only the parsed fallback children are searched. Alternate content without them is passed
      // over.
      if (alternate->fallback_children)
        if (const pml::Picture* found = find_picture_by_id(*alternate->fallback_children, id)) return found;
      continue;
    }
    const pml::Picture* picture = child.get<pml::Picture>();
    if (picture != nullptr && pml::shape_id(child) == id) return picture;
  }
  return nullptr;
}

}  // namespace

// A declared type wins even when the bytes say otherwise. Without one, the bytes are asked before
// the name: unrecognised bytes in "image1.gif" are judged by "gif", and a name without a dot ends
// at the PNG default.
std::string picture_content_type(const std::optional<std::string_view>& declared, std::string_view bytes,
                                 std::string_view part_name) {
  if (declared) return std::string(*declared);
  if (const auto format = media::sniff_image_format(bytes)) return std::string(media::image_content_type(*format));
  if (const std::size_t dot = part_name.rfind('.'); dot != std::string_view::npos)
    if (const auto format = media::image_format_from_extension(part_name.substr(dot + 1)))
      return std::string(media::image_content_type(*format));
  return std::string(media::kPngContentType);
}

std::expected<PictureImage, KavloError> read_picture_image(const Presentation& document, PartOwner owner,
                                                           std::uint32_t id) {
  KAVLO_TRY_ASSIGN(const pml::GroupShape* tree, owner_tree(document, owner));
  // Uniqueness is tested before the kind, so a picture that shares its id with another shape is
  // refused as ambiguous rather than picked by tree order.
  if (!lookup_shape_id(tree->children, id).unique())
    return std::unexpected(refusal("shape id " + std::to_string(id) + " is missing or ambiguous"));
  const pml::Picture* picture = find_picture_by_id(tree->children, id);
  if (picture == nullptr) return std::unexpected(refusal("shape id " + std::to_string(id) + " is not a picture"));
  return read_picture_fill_image(document, owner, *picture, id);
}

std::expected<PictureImage, KavloError> read_picture_fill_image(const Presentation& document, PartOwner owner,
                                                                const pml::Picture& picture, std::uint32_t id) {
  const std::string owner_part = owner_part_name(document, owner);
  const auto& fill = picture.blip_fill;
  // The embed id can stand on the picture's fill or on the blip inside it; the fill's own value is
  // preferred and the blip's is used only when that is absent.
  const std::optional<std::string> embed =
      fill ? (fill->embed ? fill->embed : (fill->fill.get().blip ? fill->fill.get().blip->embed : std::nullopt)) : std::nullopt;
  if (!embed) return std::unexpected(refusal("picture " + std::to_string(id) + " has no embedded image"));

  const opc::RelationshipSet* set = document.package.relationship_set(owner_part);
  // An owner part without a relationship set and a set without this id end in the same error.
  const opc::Relationship* r = set ? opc::find_relationship_by_id(set->relationships, *embed) : nullptr;
  if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{owner_part, *embed});
  // The type and the target are checked before the target is turned into a part name, so a link of
  // another type or to the outside never reaches the package lookup.
  KAVLO_TRY(check_relationship_type(owner_part, *r, opc::kImageRelationshipType));
  KAVLO_TRY(resolve_internal_target(owner_part, *r));
  const std::string resolved = opc::resolve_relationship_target(owner_part, r->target);
  // The key the package returns, not the resolved text, is used for the bytes and the content
  // type, and is the name reported to the caller.
  const std::optional<std::string> part = document.package.part_key(resolved);
  if (!part) return std::unexpected(KavloError::MissingPart{resolved});
  KAVLO_TRY_ASSIGN(base::SharedBytes bytes, part_bytes_or_missing(document.package, *part));
  // Worked out before the return moves the bytes away, because the type may have to be read from
  // them.
  std::string content_type =
      picture_content_type(document.package.content_types.content_type_of(*part), bytes.view(), *part);
  return PictureImage{*part, std::move(content_type), std::move(bytes)};
}

}  // namespace kavlo::engine::shapes
