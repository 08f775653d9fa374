/*
 * Turns a picture fill into page items in the coordinates of the item it fills, in points. The
 * entry point settles missing bytes and the source crop, then hands the fill to stretching or
 * tiling and adds its opacity at the end. Both ways work out rectangles first and wrap the drawing
 * from the inside out: source crop, turn back for fills that stay upright, then the item's
 * outline. Metafiles become drawn page items, and other pictures stay image items for the output
 * to decode. Values that cannot be placed come back as errors carrying the picture's media key.
 */
#include "render/picture_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/propagate.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "render/metafile_drawing.h"

namespace kavlo::render {

namespace {

using scene::PageItem;
using scene::PageRect;

constexpr double kEmuPerInch = 914400;
constexpr double kEmuPerPoint = 12700;
constexpr double kDefaultDpi = 96;
// Exclusive upper bounds for casting a double to a 64-bit integer. The largest integers themselves
// have no exact double, so the checks compare with >= against these powers of two; a cast beyond
// them would be undefined.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Fractions of the image cut from each side. Values from checked_fractions lie in 0..1 with
// opposite sides summing below 1, which keeps the divisors in uncropped_rect above zero.
struct Crop {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool active() const { return left != 0 || top != 0 || right != 0 || bottom != 0; }
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Four fractions, each finite, clamped to 0..1, opposite sides leaving
// something; none when they fail.
std::optional<Crop> checked_fractions(double l, double t, double r, double b) {
  // This must come before the clamp: NaN passes through std::clamp, and the sum test below would
  // not catch it because comparisons with NaN are false.
  for (double v : {l, t, r, b})
    if (!std::isfinite(v)) return std::nullopt;
  // Clamping comes before the sum test, so -0.2 and 0.5 count as 0 and 0.5 and pass, while 0.5 and
  // 0.5 leave nothing and fail.
  Crop c{clamp01(l), clamp01(t), clamp01(r), clamp01(b)};
  if (c.left + c.right >= 1 || c.top + c.bottom >= 1) return std::nullopt;
  return c;
}

// The whole image scaled so that its uncropped part fills `dest`.
PageRect uncropped_rect(const PageRect& dest, const Crop& crop) {
  if (!crop.active()) return dest;
  // With dest.x 10, width 100 and a quarter cut from the left and the right, w is 200 and the
  // image starts at 10 - 50 = -40, so its middle half lands exactly on 10..110.
  const double w = dest.width / (1 - crop.left - crop.right);
  const double h = dest.height / (1 - crop.top - crop.bottom);
  return {dest.x - crop.left * w, dest.y - crop.top * h, w, h};
}

PageItem group_of(std::vector<PageItem> children, scene::ItemTransform transform = scene::kIdentityTransform,
                  std::optional<scene::GeometryPath> clip = std::nullopt, double opacity = 1) {
  scene::TransformGroup g;
  g.children = std::move(children);
  g.transform = transform;
  g.clip = std::move(clip);
  g.opacity = opacity;
  return PageItem{std::move(g)};
}

// Filled by push_back because a braced initializer list would copy the item instead of moving it.
std::vector<PageItem> one(PageItem item) {
  std::vector<PageItem> out;
  out.push_back(std::move(item));
  return out;
}

// Rotation by -theta about the item centre, for fills that stay upright.
scene::ItemTransform counter_rotation(const scene::SceneItem& item) {
  const double phi = -item.rotation * std::numbers::pi / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  const double cx = item.width / 2, cy = item.height / 2;
  // The last two entries are the translation that maps the centre (cx, cy) onto itself; without
  // them the turn would be about the item's origin.
  return {c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c};
}

bool turns_back(const scene::SceneItem& item, const scene::PictureFill& fill) {
  return !fill.rotate_with_shape && item.rotation != 0;
}

scene::Image image_item(const scene::PictureFill& fill, const PageRect& rect) {
  return scene::Image{fill.image.bytes, fill.image.content_type, rect, fill.recolor, std::nullopt};
}

// The display list of a WMF or EMF picture, read once a call; none for
// every other picture, and where there are no fonts to lay its text with.
std::shared_ptr<const PreparedMetafile> metafile_picture(const DrawContext* context, const scene::PictureFill& fill) {
  if (!context || !context->fonts || !context->workspace || !context->diagnostics) return nullptr;
  // The format is read from the bytes, not from the declared content type, so a wrongly labelled
  // picture still takes the right path.
  const auto format = media::sniff_image_format(fill.image.bytes.view());
  if (format != media::ImageFormat::Wmf && format != media::ImageFormat::Emf) return nullptr;
  // The context's store is used when there is one; otherwise the display list is prepared for this
  // call alone and lives as long as the returned pointer.
  if (context->metafiles) return context->metafiles->get(fill.image.bytes, *format);
  return std::make_shared<const PreparedMetafile>(prepare_metafile(fill.image.bytes.view(), *format));
}

// The picture's drawing over `rect`, as page items.
std::vector<PageItem> metafile_items(const DrawContext& context, const scene::PictureFill& fill,
                                     const PreparedMetafile& picture, const PageRect& rect) {
  std::vector<std::string> notes;
  std::vector<PageItem> items =
      metafile_page_items(picture, rect, *context.fonts, *context.workspace, notes, fill.recolor);
  // Notes are gathered locally first so that each can be given the part name before it joins the
  // shared diagnostics.
  for (auto& note : notes) context.diagnostics->push_back(fill.image.part_name + ": " + note);
  return items;
}

// An empty result means the picture is not drawn as a metafile, and the caller places an image
// item instead.
std::optional<PageItem> metafile_item(const DrawContext* context, const scene::PictureFill& fill,
                                      const PageRect& rect) {
  const auto picture = metafile_picture(context, fill);
  if (!picture) return std::nullopt;
  return group_of(metafile_items(*context, fill, *picture, rect));
}

std::expected<PageItem, RenderError> stretch(const scene::SceneItem& item,
                                             std::span<const scene::GeometryPath> item_paths,
                                             const scene::PictureFill& fill, const scene::PictureStretch& mode,
                                             const Crop& crop, std::uint64_t key, const DrawContext* context = nullptr) {
  // For a fill that stays upright on a rotated item, this is the larger box around the turned
  // item, so the picture still covers it after the turn back.
  const PageRect box = picture_fill_bounds(item, fill.rotate_with_shape);
  PageRect dest = box;
  if (mode.fill_rect) {
    // Thousandths of a percent of the box; absent sides are 0.
    const auto& r = *mode.fill_rect;
    auto part = [](const std::optional<std::int32_t>& v) { return v ? *v / 100000.0 : 0.0; };
    // Left and right of 25000 each become 0.25, so a box 200 wide gives a destination 100 wide
    // that starts 50 in. Clamped insets cannot push the destination outside the box.
    const auto inset = checked_fractions(part(r.l), part(r.t), part(r.r), part(r.b));
    if (!inset) return std::unexpected(PictureMediaInvalid{key, "stretch fill rectangle"});
    if (inset->active())
      dest = {box.x + inset->left * box.width, box.y + inset->top * box.height,
              (1 - inset->left - inset->right) * box.width, (1 - inset->top - inset->bottom) * box.height};
  }
  const PageRect whole = uncropped_rect(dest, crop);
  PageItem result = metafile_item(context, fill, whole).value_or(PageItem{image_item(fill, whole)});
  // The crop clip is in the image's own coordinates, so it goes inside the
  // turn back.
  if (crop.active()) result = group_of(one(std::move(result)), scene::kIdentityTransform,
                                       scene::rectangle_path(dest.x, dest.y, dest.width, dest.height));
  const bool turned = turns_back(item, fill);
  if (turned) result = group_of(one(std::move(result)), counter_rotation(item));
  // An unturned picture on a rectangle already lies within the item and needs no clip. A turned
  // one is laid over the wider bounds, so it is cut even for a rectangle, and the clip stays
  // outside the turn to follow the item's own axes.
  if (item.geometry.kind != scene::SceneGeometry::Kind::Rectangle || turned)
    result = clip_to_item_geometry(item, item_paths, one(std::move(result)));
  return result;
}

std::expected<PageItem, RenderError> tile(const scene::SceneItem& item, std::span<const scene::GeometryPath> item_paths,
                                          const scene::PictureFill& fill, const scene::PictureTile& mode,
                                          const Crop& crop, std::uint64_t key, const DrawContext& context) {
  const std::string_view bytes = fill.image.bytes.view();
  const auto info = media::read_image_dimensions(bytes);
  // Bytes without a readable image header give no tile size: the picture is
  // placed over the fill box as a whole, where the output draws a picture it
  // cannot decode as its rectangle and says so.
  if (!info) return stretch(item, item_paths, fill, scene::PictureStretch{}, crop, key, &context);
  double dpi_x = kDefaultDpi, dpi_y = kDefaultDpi;
  if (fill.dpi) {
    // A DPI declared on the fill is an error when unusable, whereas an unusable one from the image
    // header, tested for each axis on its own, falls back to the default.
    if (!std::isfinite(*fill.dpi) || !(*fill.dpi > 0))
      return std::unexpected(PictureMediaInvalid{key, "declared picture DPI is not finite and positive"});
    dpi_x = dpi_y = *fill.dpi;
  } else {
    auto usable = [](const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0 ? *v : kDefaultDpi; };
    dpi_x = usable(info->dpi_x);
    dpi_y = usable(info->dpi_y);
  }
  // Pixels to EMU: 300 pixels at 96 DPI are 2857500 EMU. Below, that is cut to whole EMU, scaled
  // and turned into points, so a scale of 0.5 gives a tile 112.5 points wide.
  const double native_x = info->width * kEmuPerInch / dpi_x;
  const double native_y = info->height * kEmuPerInch / dpi_y;
  for (double v : {native_x, native_y})
    if (!std::isfinite(v) || v >= kTwoTo63)
      return std::unexpected(PictureMediaInvalid{key, "picture DPI cannot produce a native size"});
  const double tile_w = mode.scale_x * std::trunc(native_x) / kEmuPerPoint;
  const double tile_h = mode.scale_y * std::trunc(native_y) / kEmuPerPoint;
  // A zero or negative scale stops here; the grid arithmetic below divides by the tile size and
  // relies on it being positive.
  if (!std::isfinite(tile_w) || !(tile_w > 0) || !std::isfinite(tile_h) || !(tile_h > 0) ||
      !std::isfinite(mode.offset_x) || !std::isfinite(mode.offset_y))
    return std::unexpected(PictureMediaInvalid{key, "tile size or translation is not finite and positive"});

  // The grid is anchored inside the item box by the alignment, then covers
  // the whole fill box.
  const std::uint8_t align = mode.alignment <= 8 ? mode.alignment : 0;
  // Alignment counts across three columns and down three rows. For 5 the column is 2 and the row
  // 1, giving shares 1 and 0.5: right edge, vertically centred. Values above 8 act as 0, the top
  // left.
  const double share_x = (align % 3) / 2.0, share_y = (align / 3) / 2.0;
  const double anchor_x = mode.offset_x + share_x * (item.width - tile_w);
  const double anchor_y = mode.offset_y + share_y * (item.height - tile_h);
  const PageRect box = picture_fill_bounds(item, fill.rotate_with_shape);
  // Finds the grid line at or just before the box edge. std::fmod keeps the sign of its first
  // argument, hence the added step: with origin 0, anchor 30 and size 50, the remainder -30
  // becomes 20 and the first tile starts at -20.
  auto first = [](double origin, double anchor, double size) {
    double m = std::fmod(origin - anchor, size);
    if (m < 0) m += size;
    return origin - m;
  };
  const double first_x = first(box.x, anchor_x, tile_w);
  const double first_y = first(box.y, anchor_y, tile_h);
  if (!std::isfinite(first_x) || !std::isfinite(first_y))
    return std::unexpected(PictureMediaInvalid{key, "tile origin is not finite"});
  // Whole steps from the anchored tile to the first one, rounded to absorb floating-point error.
  // Mirroring alternates from the anchored tile, so only the parity matters: from 30 to -20 in
  // steps of 50 is -1, which is odd.
  const double phase_x = std::round((first_x - anchor_x) / tile_w);
  const double phase_y = std::round((first_y - anchor_y) / tile_h);
  for (double p : {phase_x, phase_y})
    if (!std::isfinite(p) || p < -kTwoTo63 || p >= kTwoTo63)
      return std::unexpected(PictureMediaInvalid{key, "tile translation cannot preserve flip phase"});
  const bool odd_x = (static_cast<std::int64_t>(phase_x) & 1) != 0;
  const bool odd_y = (static_cast<std::int64_t>(phase_y) & 1) != 0;

  // Counts from the first tile, not from the box edge: a box ending at 100 with the first tile at
  // -20 and size 50 gives 2.4, so three columns.
  const double columns_f = std::max(0.0, std::ceil((box.x + box.width - first_x) / tile_w));
  const double rows_f = std::max(0.0, std::ceil((box.y + box.height - first_y) / tile_h));
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  if (!std::isfinite(columns_f) || !std::isfinite(rows_f) || columns_f >= kTwoTo64 || rows_f >= kTwoTo64)
    return std::unexpected(TooManyTiles{key, kAll, kMaxPictureTiles});
  const auto columns = static_cast<std::uint64_t>(columns_f);
  const auto rows = static_cast<std::uint64_t>(rows_f);
  // Tested by division before multiplying, since the product could wrap round to a small count and
  // slip under the limit. Counts that do not fit are reported as the largest integer.
  if (columns != 0 && rows > kAll / columns) return std::unexpected(TooManyTiles{key, kAll, kMaxPictureTiles});
  const std::uint64_t count = columns * rows;
  if (count > kMaxPictureTiles) return std::unexpected(TooManyTiles{key, count, kMaxPictureTiles});

  // One item paints every tile: the cell is the first tile that is not
  // mirrored, one step before the box where the first tile in it is.
  const bool flip_x = mode.flip == 1 || mode.flip == 3;
  const bool flip_y = mode.flip == 2 || mode.flip == 3;
  // With the first tile at -20, size 50 and an odd phase, a horizontal flip moves the cell to -70.
  // The tile at -20 is then the mirrored neighbour and the anchored one at 30 is plain again.
  const PageRect cell{first_x - (flip_x && odd_x ? tile_w : 0.0), first_y - (flip_y && odd_y ? tile_h : 0.0), tile_w,
                      tile_h};
  std::vector<PageItem> tiles;
  if (const auto picture = metafile_picture(&context, fill)) {
    // A metafile tile is its drawing, once for each tile (not mirrored);
    // past the tile bound, the drawing covers the box once.
    if (count > base::kMaxMetafileTiles)
      return stretch(item, item_paths, fill, scene::PictureStretch{}, crop, key, &context);
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t c = 0; c < columns; ++c) {
        // Each position is computed from the first tile rather than by repeated adding, so
        // rounding errors do not build up across the grid.
        const PageRect at{first_x + static_cast<double>(c) * tile_w, first_y + static_cast<double>(r) * tile_h, tile_w,
                          tile_h};
        tiles.push_back(group_of(metafile_items(context, fill, *picture, uncropped_rect(at, crop))));
      }
  } else if (count != 0) {
    // The image rectangle is the uncropped one, placed so that the part left by the crop fills the
    // cell; the tiling then names that cell and the box to cover.
    scene::Image image = image_item(fill, uncropped_rect(cell, crop));
    image.tiling = scene::ImageTiling{cell, box, flip_x, flip_y};
    tiles.push_back(PageItem{std::move(image)});
  }
  if (turns_back(item, fill)) tiles = one(group_of(std::move(tiles), counter_rotation(item)));
  // Clipped even for a plain rectangle, unlike a stretch, because the first and last tiles can
  // reach past the box.
  return clip_to_item_geometry(item, item_paths, std::move(tiles));
}

}  // namespace

// In the item's own coordinates, so the corner may be negative. A 100 by 50 item turned by 90
// degrees about its centre (50, 25) gives x 25, y -25, width 50 and height 100.
PageRect picture_fill_bounds(const scene::SceneItem& item, bool rotate_with_shape) {
  const double w = item.width, h = item.height;
  if (rotate_with_shape || item.rotation == 0) return {0, 0, w, h};
  const double theta = item.rotation * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  const double cx = w / 2, cy = h / 2;
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{w, 0.0}, std::pair{w, h}, std::pair{0.0, h}}) {
    const double rx = cx + (x - cx) * c - (y - cy) * s;
    const double ry = cy + (x - cx) * s + (y - cy) * c;
    // fmin and fmax skip NaN.
    min_x = std::fmin(min_x, rx);
    max_x = std::fmax(max_x, rx);
    min_y = std::fmin(min_y, ry);
    max_y = std::fmax(max_y, ry);
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

PageItem clip_to_item_geometry(const scene::SceneItem& item, std::span<const scene::GeometryPath> item_paths,
                               std::vector<PageItem> items) {
  scene::GeometryPath clip;
  if (item.geometry.kind == scene::SceneGeometry::Kind::Rectangle) {
    clip = scene::rectangle_path(0, 0, item.width, item.height);
  } else {
    // All paths are joined into one clip, which can hold only one fill rule, so the first path's
    // rule applies to the rest. With no paths the clip has no segments.
    if (!item_paths.empty()) clip.fill_rule = item_paths.front().fill_rule;
    std::size_t total = 0;
    for (const auto& p : item_paths) total += p.segments.size();
    clip.segments.reserve(total);
    for (const auto& p : item_paths) clip.segments.insert(clip.segments.end(), p.segments.begin(), p.segments.end());
  }
  return group_of(std::move(items), scene::kIdentityTransform, std::move(clip));
}

std::expected<std::vector<PageItem>, RenderError> draw_picture(const DrawContext& context, const scene::SceneItem& item,
                                                               std::span<const scene::GeometryPath> item_paths,
                                                               const scene::PictureFill& fill) {
  const std::uint64_t key = context.media_key(fill.image.part_name);
  // An image whose bytes cannot be had (empty, or an archive entry that
  // does not read) is missing.
  const auto bytes = fill.image.bytes.checked_view();
  if (!bytes || bytes->empty()) {
    // An image without bytes is a damaged picture like any other: it keeps
    // its place over the whole box, with no bytes for the output to decode,
    // and the output draws its rectangle with a diagnostic.
    scene::PictureFill blank;
    // Crop, recolouring and opacity are not carried over, and the crop is not even checked, so an
    // invalid one causes no error when there are no bytes.
    blank.image.part_name = fill.image.part_name;
    blank.image.content_type = fill.image.content_type;
    blank.rotate_with_shape = fill.rotate_with_shape;
    auto placed = stretch(item, item_paths, blank, scene::PictureStretch{}, Crop{}, key, &context);
    KAVLO_TRY(placed);
    return one(std::move(*placed));
  }
  Crop crop;
  if (fill.crop) {
    const auto checked = checked_fractions(fill.crop->left, fill.crop->top, fill.crop->right, fill.crop->bottom);
    if (!checked) return std::unexpected(PictureMediaInvalid{key, "source crop"});
    crop = *checked;
  }
  std::expected<PageItem, RenderError> placed =
      std::holds_alternative<scene::PictureStretch>(fill.mode)
          ? stretch(item, item_paths, fill, std::get<scene::PictureStretch>(fill.mode), crop, key, &context)
          : tile(item, item_paths, fill, std::get<scene::PictureTile>(fill.mode), crop, key, context);
  KAVLO_TRY(placed);
  PageItem result = std::move(*placed);
  // Opacity goes on one outer group, around all tiles and clips, rather than on each piece. Values
  // of 1 and above add no group.
  if (fill.alpha < 1) result = group_of(one(std::move(result)), scene::kIdentityTransform, std::nullopt, fill.alpha);
  return one(std::move(result));
}

}  // namespace kavlo::render
