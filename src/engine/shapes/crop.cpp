/*
 * Reads and writes the crop of a picture. A write compares each side with its current reading and
 * touches only the sides that differ; the edit variant runs the same write on a staged copy of the
 * document through run_frame.
 */
#include "engine/shapes/crop.h"

#include <string>

#include "engine/shapes/frame.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

// Maps a position in PictureCrop to the matching piece; the order must agree with the one
// read_picture_crop fills in.
std::optional<std::int32_t>& side(dml::RelativeRect& rect, std::size_t i) {
  switch (i) {
    case 0: return rect.l;
    case 1: return rect.t;
    case 2: return rect.r;
    default: return rect.b;
  }
}

}  // namespace

std::optional<PictureCrop> read_picture_crop(const pml::ShapeTreeChild& child) {
  const auto* picture = child.get<pml::Picture>();
  if (picture == nullptr) return std::nullopt;
  PictureCrop out{0, 0, 0, 0};
  if (!picture->blip_fill || !picture->blip_fill->fill.get().src_rect) return out;
  const dml::RelativeRect& rect = *picture->blip_fill->fill.get().src_rect;
  out = {rect.l.value_or(0), rect.t.value_or(0), rect.r.value_or(0), rect.b.value_or(0)};
  return out;
}

std::expected<void, KavloError> set_picture_crop(pml::ShapeTreeChild& child, const PictureCrop& crop) {
  auto* picture = child.get<pml::Picture>();
  if (picture == nullptr) return std::unexpected(KavloError::UnsupportedShapeMutation{"set crop", shape_kind_of(child)});
  if (!picture->blip_fill) return std::unexpected(invalid_shape("set crop", "picture has no p:blipFill"));
  const PictureCrop current = *read_picture_crop(child);
  // Returning before edit() keeps an unchanged picture from being opened for writing.
  if (current == crop) return {};
  dml::PictureFill& fill = picture->blip_fill->fill.edit();
  // An absent rectangle reads as four zeros, so getting here without one means that some side is
  // to become non-zero.
  if (!fill.src_rect) fill.src_rect.emplace();
  for (std::size_t i = 0; i < 4; ++i) {
    // With only l stored as 5000 and {0, 0, 2000, 0} asked for, l is removed, r becomes 2000, and
    // t and b are skipped.
    if (crop[i] == current[i]) continue;
    auto& value = side(*fill.src_rect, i);
    if (crop[i] == 0) value.reset();
    else value = crop[i];
  }
  return {};
}

std::expected<void, KavloError> set_picture_crop_edit(Presentation& document, PartOwner owner,
                                                      std::span<const std::size_t> path, const PictureCrop& crop) {
  KAVLO_TRY(owner_record(document, owner));
  // Cropping leaves the shape's transform alone, so no connectors are re-glued.
  return run_frame(document, owner, false, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree_mut(staged, owner);
    pml::ShapeTreeChild* shape = tree ? follow_index_path((*tree)->children, path) : nullptr;
    if (!shape) return std::unexpected(invalid_shape("set crop", "missing physical owner"));
    return set_picture_crop(*shape, crop);
  });
}

}  // namespace kavlo::engine::shapes
