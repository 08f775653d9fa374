/*
 * Swaps the image behind one picture on a clone of the document, which replaces the caller's
 * document only after the owner part has been shown to serialize; an error before that leaves the
 * original as it was. The picture is found and examined in the original, then edited at the same
 * path in the clone. Two counts steer the edit: how often the owner part uses the relationship
 * decides whether it is split, and how many relationships reach the image part helps decide
 * whether its bytes are overwritten.
 */
#include "engine/shapes/picture_replace.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/document/publish.h"
#include "engine/shapes/add.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "engine/shapes/picture.h"
#include "media/image_format.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kLabel = "replace picture image";

std::string id_text(std::uint32_t id) { return std::to_string(id); }

// The number of relationships of the whole package that reach `part`.
std::size_t inbound_count(const opc::Package& package, const std::string& part) {
  // Targets are resolved against the part that owns each set, so differently written relative
  // targets of one part are counted together. Two relationships from the same owner count as two.
  std::size_t n = 0;
  package.relationship_sets.for_each([&](const auto& entry) {
    for (const opc::Relationship& r : entry.value.relationships)
      if (!opc::is_external_target_mode(r) && opc::resolve_relationship_target(entry.key, r.target) == part) ++n;
  });
  return n;
}

// The pointer returned leads into the package's relationship set, so it must not be used after
// that set changes.
std::expected<const opc::Relationship*, KavloError> image_relationship(const opc::Package& package,
                                                                      const std::string& owner_part,
                                                                      const std::string& rid) {
  const opc::RelationshipSet* set = package.relationship_set(owner_part);
  const opc::Relationship* r = set ? opc::find_relationship_by_id(set->relationships, rid) : nullptr;
  if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{owner_part, rid});
  if (opc::is_external_target_mode(*r)) return std::unexpected(KavloError::ExternalRelationship{owner_part, rid});
  if (r->type != opc::kImageRelationshipType)
    return std::unexpected(
        KavloError::WrongRelationshipType{owner_part, rid, std::string(opc::kImageRelationshipType), r->type});
  return r;
}

// The id is held in two places, on the fill and on its blip, and both must agree. The picture must
// have a blip fill when this is called.
void set_embed(pml::Picture& picture, const std::string& rid) {
  picture.blip_fill->embed = rid;
  auto& fill = picture.blip_fill->fill.edit();
  if (fill.blip) fill.blip->embed = rid;
}

}  // namespace

std::expected<void, KavloError> replace_picture_image(Presentation& document, PartOwner owner, std::uint32_t id,
                                                      std::string_view bytes, std::string_view name) {
  auto tree = owner_tree(document, owner);
  KAVLO_TRY(tree);
  ShapeIdLookup located = lookup_shape_id((*tree)->children, id);
  if (!located.unique())
    return std::unexpected(invalid_shape(kLabel, "shape id " + id_text(id) + " is missing or ambiguous"));
  // The format is taken from the bytes; the name given by the caller has no say in it.
  const auto format = media::sniff_image_format(bytes);
  if (!format) return std::unexpected(invalid_shape(kLabel, "replacement bytes are not a supported image"));
  Presentation staged = clone_document(document);
  const std::string owner_part = owner_part_name(staged, owner);
  const std::optional<ChildPath>& path = located.path;
  // A unique id can still come without a path, when the shape sits in raw alternate content; such
  // a picture has no tree position to edit. The pointer found here leads into the original
  // document and holds until the final assignment.
  const pml::ShapeTreeChild* found = path ? follow_index_path((*tree)->children, *path) : nullptr;
  if (found == nullptr) return std::unexpected(invalid_shape(kLabel, "picture in raw alternate content cannot be replaced"));
  const pml::Picture* picture = found->get<pml::Picture>();
  if (picture == nullptr) return std::unexpected(invalid_shape(kLabel, "shape id " + id_text(id) + " is not a picture"));
  if (!picture->blip_fill || !picture->blip_fill->embed)
    return std::unexpected(invalid_shape(kLabel, "picture " + id_text(id) + " has no embedded image"));
  const std::string rid = *picture->blip_fill->embed;
  auto relationship = image_relationship(staged.package, owner_part, rid);
  KAVLO_TRY(relationship);
  const std::string image_part = opc::resolve_relationship_target(owner_part, (*relationship)->target);
  // The picture's image must be a part of the package: a relationship that
  // names a missing part is refused, not mended by creating the part.
  if (!staged.package.part_key(image_part)) return std::unexpected(KavloError::MissingPart{image_part});
  // The references are taken from the shape's serialized text, which is what gets written, and not
  // just from the embed fields of the model.
  auto own_text = pml::serialize_shape(*found);
  if (!own_text) return std::unexpected(invalid_shape(kLabel, own_text.error().message()));
  auto own_references = pml::collect_relationship_references(*own_text);
  if (!own_references) return std::unexpected(invalid_shape(kLabel, own_references.error().message()));
  for (const std::string& other : *own_references) {
    if (other == rid) continue;
    // Only a reference that resolves as an internal image counts as a second image. A hyperlink on
    // the picture fails this test and is left alone.
    if (image_relationship(staged.package, owner_part, other))
      return std::unexpected(
          invalid_shape(kLabel, "picture " + id_text(id) + " carries a second image, such as an SVG alternate"));
  }
  // The whole owner part is searched, because another shape or the background may use the same
  // relationship id. The picture's own use is included, so a count of 1 means nothing else uses
  // it.
  auto part_text = write_owner_part(staged, owner);
  KAVLO_TRY(part_text);
  auto part_references = pml::collect_relationship_references(*part_text);
  if (!part_references) return std::unexpected(invalid_shape(kLabel, part_references.error().message()));
  std::size_t uses = 0;
  for (const std::string& reference : *part_references) uses += reference == rid ? 1 : 0;

  auto edited_tree = owner_tree_mut(staged, owner);
  KAVLO_TRY(edited_tree);
  // No null check is needed: the path led to a picture in the original, and the clone has the same
  // tree.
  pml::Picture* target = follow_index_path((*edited_tree)->children, *path)->get<pml::Picture>();
  std::string embed = rid;
  // With two uses of one id, this picture gets a new relationship and the other user keeps the old
  // one. The new one first points at the same image part, which raises the inbound count to at
  // least 2 and so rules out overwriting the shared bytes below.
  if (uses > 1) {
    opc::RelationshipSet& set = staged.package.relationship_set_entry(owner_part);
    embed = opc::add_relationship(set, opc::kImageRelationshipType, relative_target(owner_part, image_part));
    set_embed(*target, embed);
  }
  const std::size_t dot = image_part.rfind('.');
  const auto old_format =
      dot == std::string::npos ? std::nullopt : media::image_format_from_extension(std::string_view(image_part).substr(dot + 1));
  // Overwriting needs a sole user and an extension that fits the new bytes. PNG bytes for
  // "image1.png" go in place, while JPEG bytes get a part of their own, so the name does not
  // contradict the content.
  if (inbound_count(staged.package, image_part) == 1 && old_format == format) {
    staged.package.set_part_bytes(image_part, std::string(bytes));
    const std::string_view content_type = media::image_content_type(*format);
    // The override is written only when the declared type differs from that of the new bytes.
    if (staged.package.content_types.content_type_of(image_part) != content_type)
      staged.package.content_types.set_content_type_override(image_part, content_type);
  } else {
    auto stored = store_image_part(staged.image_store, staged.package, bytes, name);
    KAVLO_TRY(stored);
    opc::RelationshipSet* set = staged.package.relationship_set_mut(owner_part);
    // Only the relationship this picture now uses is turned to the stored part; after a split the
    // shared one keeps its target.
    set->relationships.edit_each([&](opc::Relationship& r) {
      if (r.id == embed) r.target = relative_target(owner_part, *stored);
    });
    // This must follow the retargeting, since until then the picture's own relationship still
    // reaches the old part.
    remove_unreferenced_parts(staged.package, {image_part});
  }
  // Both branches changed the media in the package, so the store is rebuilt from it; old entries
  // could match a later image to bytes that are gone.
  staged.image_store = inventory_media_parts(staged.package);
  if (auto written = verify_owner_part_serializes(staged, owner); !written) return written;
  document = std::move(staged);
  return {};
}

}  // namespace kavlo::engine::shapes
