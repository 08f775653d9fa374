/*
 * Sizes new pictures, appends them to a shape tree and turns an empty picture placeholder of a
 * slide into a picture. Both edits check the owner first and then work on the staged document that
 * run_frame hands them, where the image part is stored, linked by a relationship of the owner
 * part, and the relationship id goes into the new picture. An added picture gets its size from
 * picture_extent before the frame starts. A placeholder brings its own rectangle instead, and the
 * image is cropped to that shape.
 */
#include "engine/shapes/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/document/resolve.h"
#include "engine/shapes/add.h"
#include "engine/shapes/frame.h"
#include "engine/document/geometry_edit.h"
#include "engine/shapes/inherit.h"
#include "engine/document/owner.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_picture_fill.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

// The share of the image cut from each end, in thousandths of a percent,
// for a `fraction` of it to be cut in all: rounded half away from zero,
// clamped to 32 bits, 0 for not-a-number.
std::int32_t crop_per_side(double fraction) {
  // A whole image is 100000 units and half of the cut goes to each end, hence 50000: a fraction of
  // 0.25 gives 12500, which is 12.5 percent per end.
  const double v = fraction * 50000.0;
  // This has to come before the clamp, which lets not-a-number through to a cast that has no
  // defined result for it.
  if (std::isnan(v)) return 0;
  // The negative side is mirrored so that halves move away from zero on both sides: 2.5 becomes 3
  // and -2.5 becomes -3.
  const double rounded = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// a * b / c exactly, truncated toward zero; none outside the picture range.
std::optional<std::int64_t> proportional(std::int64_t a, std::uint32_t b, std::uint32_t c) {
  // The 128-bit product cannot overflow for a 64-bit side times a 32-bit pixel count. A width of
  // 914400 for an 800 by 600 image gives 914400 * 600 / 800 = 685800. The caller must pass a
  // nonzero c.
  const __int128 q = static_cast<__int128>(a) * b / c;
  // Zero is accepted: a side of 1 with a ratio of 1 to 3 truncates to 0 and is returned as such.
  if (q < 0 || q > kMaxPictureExtent) return std::nullopt;
  return static_cast<std::int64_t>(q);
}

// The length in EMU of a row of pixels, at 914400 EMU to the inch: 96 pixels at 96 dpi, or 72
// pixels without a stored resolution, give 914400. A resolution that is missing, not finite, zero
// or negative counts as 72.
std::optional<std::int64_t> native_side(std::uint32_t pixels, std::optional<double> dpi) {
  const double resolution = dpi && std::isfinite(*dpi) && *dpi > 0 ? *dpi : 72.0;
  const double v = std::trunc(static_cast<double>(pixels) * 914400.0 / resolution);
  // A minute resolution can push the quotient to infinity. The bound of 2 to the 63rd keeps the
  // cast below defined whatever the picture limit is.
  if (!std::isfinite(v) || v >= 9223372036854775808.0 || v > static_cast<double>(kMaxPictureExtent))
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

dml::Transform2D box_transform(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  dml::Transform2D t;
  t.off = dml::TransformPair{left, top, {}};
  t.ext = dml::TransformPair{width, height, {}};
  return t;
}

}  // namespace

std::expected<std::pair<std::int64_t, std::int64_t>, KavloError> picture_extent(std::string_view bytes,
                                                                                std::string_view name,
                                                                                std::optional<std::int64_t> width,
                                                                                std::optional<std::int64_t> height) {
  // With both sides given the bytes are not looked at, so an unknown or unreadable image raises no
  // error here. The sides are also returned without a range check; add_picture refuses negative
  // ones before it calls.
  if (width && height) return std::pair{*width, *height};
  if (!media::sniff_image_format(bytes)) return std::unexpected(KavloError::UnsupportedPicture{std::string(name)});
  const auto info = media::read_image_dimensions(bytes);
  if (!info) return std::unexpected(KavloError::UnavailablePictureDimensions{std::string(name)});
  // The missing side follows from the pixel counts alone. The stored resolution plays no part
  // here, unlike in the native size further down.
  if (width) {
    auto h = proportional(*width, info->height, info->width);
    if (!h) return std::unexpected(KavloError::PictureDimensionOutOfRange{std::string(name), "height"});
    return std::pair{*width, *h};
  }
  if (height) {
    auto w = proportional(*height, info->width, info->height);
    if (!w) return std::unexpected(KavloError::PictureDimensionOutOfRange{std::string(name), "width"});
    return std::pair{*w, *height};
  }
  // Each axis uses its own resolution, so an image stored with different horizontal and vertical
  // dpi keeps its physical proportions rather than its pixel ratio.
  const auto w = native_side(info->width, info->dpi_x);
  const auto h = native_side(info->height, info->dpi_y);
  if (!w || !h) return std::unexpected(KavloError::UnavailablePictureDimensions{std::string(name)});
  return std::pair{*w, *h};
}

std::expected<std::size_t, KavloError> add_picture(Presentation& document, PartOwner owner,
                                                   std::span<const std::size_t> path, std::string_view bytes,
                                                   std::string_view name, std::int64_t left, std::int64_t top,
                                                   std::optional<std::int64_t> width,
                                                   std::optional<std::int64_t> height) {
  KAVLO_TRY(owner_record(document, owner));
  // Zero passes; only negative sides are refused. Since a given side is never negative after this,
  // a side derived from it is not either.
  if ((width && *width < 0) || (height && *height < 0))
    return std::unexpected(invalid_shape("add picture", "negative extent"));
  auto extent = picture_extent(bytes, name, width, height);
  KAVLO_TRY(extent);
  // The frame's callback returns no value, so the index travels out by reference and is returned
  // only once the frame has succeeded.
  std::size_t index = 0;
  auto done = run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    // The target group and the nesting are checked before the image is stored, so a bad path ends
    // the edit with no new part or relationship made.
    if (!collection_children(**tree, path)) return std::unexpected(invalid_shape("add picture", "missing group"));
    if (auto ok = check_append_nesting(**tree, path, 0); !ok) return ok;
    // Ids are collected from the owner's whole tree, not just the group at the path, so the new id
    // does not repeat one used elsewhere in it.
    pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
    const std::uint32_t id = pml::take_free_shape_id(used);
    auto part = store_image_part(staged.image_store, staged.package, bytes, name);
    KAVLO_TRY(part);
    const std::string owner_part = owner_part_name(staged, owner);
    const std::string rid = image_relationship_to(staged.package, owner_part, *part);
    // The shape's name comes from its id, so id 7 gives "Picture 7"; the name argument serves the
    // image part and the error messages.
    auto child = pml::build_picture_shape(id, "Picture " + std::to_string(id), rid,
                                          box_transform(left, top, extent->first, extent->second));
    if (!child) return std::unexpected(invalid_shape("add picture", builder_error_text(child.error())));
    // Storing the part and adding the relationship changed the staged document, so the tree is
    // fetched again instead of using the pointer taken before those steps.
    tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    auto appended = append_group_member(**tree, path, std::move(*child));
    KAVLO_TRY(appended);
    index = *appended;
    return {};
  });
  KAVLO_TRY(done);
  return index;
}

std::expected<void, KavloError> insert_picture_into_placeholder(Presentation& document, std::size_t slide_index,
                                                                std::span<const std::size_t> path,
                                                                std::string_view bytes, std::string_view name) {
  constexpr std::string_view kLabel = "fill picture placeholder";
  const PartOwner owner = PartOwner::slide(slide_index);
  KAVLO_TRY(owner_record(document, owner));
  return run_frame(document, owner, false, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = owner_tree(staged, owner);
    KAVLO_TRY(tree);
    const pml::ShapeTreeChild* child = follow_index_path((*tree)->children, path);
    if (child == nullptr) return std::unexpected(invalid_shape(kLabel, "placeholder owner is absent"));
    // Only a p:sp can be an unfilled placeholder: a filled one is a p:pic,
    // and a group, frame or connector is none.
    const pml::ShapeElement* shape = child->get<pml::ShapeElement>();
    if (shape == nullptr) return std::unexpected(invalid_shape(kLabel, "owner is not an unfilled picture placeholder"));
    const auto& placeholder = shape->non_visual.app_properties.placeholder;
    if (!placeholder) return std::unexpected(invalid_shape(kLabel, "owner is not a picture placeholder"));
    // A placeholder that states no type, or holds something other than a known PlaceholderType, is
    // refused like one of another type.
    const auto* type = placeholder->ph_type ? std::get_if<pml::PlaceholderType>(&*placeholder->ph_type) : nullptr;
    if (type == nullptr || *type != pml::PlaceholderType::Picture)
      return std::unexpected(invalid_shape(kLabel, "owner is not a picture placeholder"));
    auto rectangle = read_effective_geometry(staged, owner, path);
    KAVLO_TRY(rectangle);
    if (!*rectangle) return std::unexpected(invalid_shape(kLabel, "placeholder has no inherited rectangle"));
    // A copy, so the rectangle does not depend on the optional it was read from.
    const EffectiveGeometry box = **rectangle;
    // The height divides in box_ratio below, and box_ratio itself becomes a divisor when the image
    // is the narrower one, so a zero side must not get past this point.
    if (box.width <= 0 || box.height <= 0)
      return std::unexpected(invalid_shape(kLabel, "placeholder rectangle must be positive"));
    // The image is checked before it is stored, and its pixel size is needed later for the crop.
    if (!media::sniff_image_format(bytes)) return std::unexpected(KavloError::UnsupportedPicture{std::string(name)});
    const std::optional<media::ImageInfo> pixels = media::read_image_dimensions(bytes);
    if (!pixels) return std::unexpected(KavloError::UnavailablePictureDimensions{std::string(name)});
    auto part = store_image_part(staged.image_store, staged.package, bytes, name);
    KAVLO_TRY(part);
    const std::string rid = image_relationship_to(staged.package, owner_part_name(staged, owner), *part);
    auto picture =
        pml::fill_picture_placeholder(*shape, rid, box_transform(box.left, box.top, box.width, box.height));
    if (!picture) return std::unexpected(invalid_shape(kLabel, builder_error_text(picture.error())));
    // The image fills the placeholder without distortion: the side that
    // overhangs is cropped evenly from both ends.
    const double image_ratio = static_cast<double>(pixels->width) / static_cast<double>(pixels->height);
    const double box_ratio = static_cast<double>(box.width) / static_cast<double>(box.height);
    // A 1600 by 900 image in a square box has ratios 1.778 and 1, so it is wider: the cut is 1 - 1
    // / 1.778 = 0.4375, and 21875 units, or 21.875 percent, go from the left and from the right.
    const bool wider = image_ratio > box_ratio;
    const std::int32_t crop =
        crop_per_side(wider ? 1.0 - box_ratio / image_ratio : 1.0 - image_ratio / box_ratio);
    // Equal ratios, or a difference that rounds to nothing, leave the picture without a crop
    // rectangle from this step.
    if (crop != 0) {
      if (!picture->blip_fill) return std::unexpected(invalid_shape(kLabel, "picture has no image fill"));
      dml::RelativeRect source;
      if (wider)
        source.l = source.r = crop;
      else
        source.t = source.b = crop;
      picture->blip_fill->fill.edit().src_rect = std::move(source);
    }
    auto mutable_tree = owner_tree_mut(staged, owner);
    KAVLO_TRY(mutable_tree);
    // The path is followed again in the writable tree, because the earlier pointers are read-only.
    // Overwriting the child where it stands keeps its position among its siblings.
    pml::ShapeTreeChild* target = follow_index_path((*mutable_tree)->children, path);
    if (target == nullptr) return std::unexpected(invalid_shape(kLabel, "missing physical owner"));
    *target = pml::ShapeTreeChild{pml::Boxed<pml::Picture>(std::move(*picture))};
    return {};
  });
}

}  // namespace kavlo::engine::shapes
