/*
 * Draws single pictures and slide frames to PNG, and works out where a shape lies on its slide in
 * points. draw_picture_png proves that the bytes decode, then puts the picture on a page of its
 * own. draw_frames takes a batch of requests, prepares the deck once, renders the slides concerned
 * and cuts the requested items out of each finished page. Both end in paint_png, which picks the
 * resolution and rasterizes on a transparent ground. enter_group and placed_rect are plain
 * arithmetic: the placement is carried down through nested groups, then applied to a shape's own
 * transform. Failures come back as text beside the results.
 */
#include "export/drawn_pictures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "base/limits.h"
#include "engine/document/materialize.h"
#include "engine/output/render_pipeline.h"
#include "engine/output/smartart_clips.h"
#include "media/image_format.h"
#include "media/picture_decode.h"
#include "media/picture_pixels.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "raster/budget.h"
#include "raster/raster.h"
#include "scene/page_model.h"

namespace kavlo::semantic {

namespace {

constexpr double kEmuPerPoint = 12700;
// The most pixels a drawn picture holds: the bounded-decoding limits.
constexpr double kMaxDrawnPixels = static_cast<double>(base::kMaxPicturePixels);
constexpr double kMaxDrawnSide = static_cast<double>(base::kMaxPictureSide);

// A sink that takes the header and stops: the decoder proved it can draw
// the picture without our keeping its pixels.
class ProbeSink final : public media::PixelSink {
 public:
  bool begin(const media::PictureHeader&) override { return false; }
  bool row(std::uint32_t, const std::uint8_t*) override { return false; }
};

// The resolution at which a page of `width` by `height` points is drawn:
// 192 pixels per inch, less where the picture would pass the pixel bounds.
double drawing_dpi(double width, double height) {
  // A page of 720 by 540 points is 10 by 7.5 inches, so 1920 by 1440 pixels at 192 per inch. A
  // side twice the limit halves the resolution.
  double dpi = kDrawnPictureDpi;
  const double w = width / 72 * dpi;
  const double h = height / 72 * dpi;
  const double side = std::max(w, h);
  if (side > kMaxDrawnSide) dpi *= kMaxDrawnSide / side;
  // Measured again with the resolution the side limit may already have lowered. The square root is
  // needed because the resolution scales both sides: four times too many pixels halves it.
  const double pixels = (width / 72 * dpi) * (height / 72 * dpi);
  if (pixels > kMaxDrawnPixels) dpi *= std::sqrt(kMaxDrawnPixels / pixels);
  return dpi;
}

std::optional<std::string> paint_png(const scene::PageModel& page, std::span<const scene::PageFont> fonts) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes; infinity needs
  // its own test.
  if (!(page.width > 0) || !(page.height > 0) || !std::isfinite(page.width) || !std::isfinite(page.height))
    return std::nullopt;
  raster::PixelBudget budget;
  auto pixmap = raster::rasterize_page(page, fonts, /*transparent=*/true, drawing_dpi(page.width, page.height), budget);
  if (!pixmap) return std::nullopt;
  return raster::encode_png(*pixmap);
}

// The page items `items` of `page` alone, moved so that `rect` is the page.
scene::PageModel cut_out(const scene::PageModel& page, const std::vector<std::size_t>& items, const FrameRect& rect) {
  // The items are copied, so one page can serve several cuts. They keep the order of `items`,
  // which is their paint order, and the group's translation brings the corner of `rect` to 0,0.
  scene::TransformGroup moved;
  moved.transform = {1, 0, 0, 1, -rect.x, -rect.y};
  for (std::size_t index : items) moved.children.push_back(page.items[index]);
  scene::PageModel out;
  out.width = rect.width;
  out.height = rect.height;
  out.items.push_back(scene::PageItem{std::move(moved)});
  return out;
}

// Tolerance in points, for comparing edges that were computed along different paths.
bool near(double a, double b) { return std::abs(a - b) <= 1.5; }

using FrameKey = std::pair<std::size_t, std::uint32_t>;

}  // namespace

// The format comes from the bytes, not from `content_type`, which is only passed on to the page
// and replaced by the sniffed type when empty. On failure `png` stays empty and `failure` says
// why.
DrawnPicture draw_picture_png(const base::SharedBytes& bytes, std::string_view content_type, double width,
                              double height) {
  DrawnPicture out;
  const std::optional<media::ImageFormat> format = media::sniff_image_format(bytes.view());
  if (!format) {
    out.failure = "invalid picture bytes";
    return out;
  }
  ProbeSink probe;
  std::optional<media::PictureDecodeFailure> failure;
  if (media::decode_picture_pixels(bytes.view(), *format, probe, &failure) == media::PixelsOutcome::Undecodable) {
    out.failure = std::string(media::picture_decode_message(failure.value_or(media::PictureDecodeFailure::InvalidBody)));
    return out;
  }
  scene::PageModel page;
  page.width = width;
  page.height = height;
  scene::Image image;
  image.data = bytes;
  image.content_type = std::string(content_type.empty() ? media::image_content_type(*format) : content_type);
  image.rect = {0, 0, width, height};
  page.items.push_back(scene::PageItem{std::move(image)});
  out.png = paint_png(page, {});
  if (!out.png) out.failure = "picture could not be drawn at its frame's size";
  return out;
}

// Maps the group's child coordinates to slide EMU as scale and shift. With off 100, ext 200, chOff
// 0 and chExt 100 under an identity placement, the scale is 2 and the shift 100, so child point 10
// lands at 120. A group without off or ext leaves the outer placement unchanged.
GroupPlacement enter_group(const GroupPlacement& outer, const pml::GroupShape& group) {
  if (!group.properties.transform) return outer;
  const dml::Transform2D& t = group.properties.transform->get();
  if (!t.off || !t.ext) return outer;
  // A missing chOff or chExt falls back to off or ext; with both missing the scale is 1 and the
  // shifts cancel, so the children keep the outer placement.
  const double ch_off_x = t.ch_off ? static_cast<double>(t.ch_off->first) : static_cast<double>(t.off->first);
  const double ch_off_y = t.ch_off ? static_cast<double>(t.ch_off->second) : static_cast<double>(t.off->second);
  const double ch_ext_x = t.ch_ext ? static_cast<double>(t.ch_ext->first) : static_cast<double>(t.ext->first);
  const double ch_ext_y = t.ch_ext ? static_cast<double>(t.ch_ext->second) : static_cast<double>(t.ext->second);
  // An empty child extent gives scale 1 instead of a division by zero.
  const double sx = ch_ext_x > 0 ? static_cast<double>(t.ext->first) / ch_ext_x : 1;
  const double sy = ch_ext_y > 0 ? static_cast<double>(t.ext->second) / ch_ext_y : 1;
  // inner child point c: group point off + (c - ch_off) × s, then the outer map.
  GroupPlacement inner;
  inner.scale_x = outer.scale_x * sx;
  inner.scale_y = outer.scale_y * sy;
  inner.shift_x = outer.scale_x * (static_cast<double>(t.off->first) - ch_off_x * sx) + outer.shift_x;
  inner.shift_y = outer.scale_y * (static_cast<double>(t.off->second) - ch_off_y * sy) + outer.shift_y;
  return inner;
}

// Converts EMU to points: offset 914400 under an identity placement gives 72. The shift applies to
// the position only, the scale to position and size. Returns nothing when the position or size is
// absent.
std::optional<FrameRect> placed_rect(const GroupPlacement& placement, const dml::Transform2D* transform) {
  if (!transform || !transform->off || !transform->ext) return std::nullopt;
  FrameRect rect;
  rect.x = (placement.scale_x * static_cast<double>(transform->off->first) + placement.shift_x) / kEmuPerPoint;
  rect.y = (placement.scale_y * static_cast<double>(transform->off->second) + placement.shift_y) / kEmuPerPoint;
  rect.width = placement.scale_x * static_cast<double>(transform->ext->first) / kEmuPerPoint;
  rect.height = placement.scale_y * static_cast<double>(transform->ext->second) / kEmuPerPoint;
  return rect;
}

// Results are keyed by slide index and shape id, so requests that share both share one entry. Each
// request ends with a picture or a failure text.
DrawnFrames draw_frames(const engine::Presentation& document, const std::vector<FrameRequest>& requests) {
  DrawnFrames out;
  out.requests = requests;
  if (requests.empty()) return out;
  auto fail_all = [&](const std::string& why) {
    for (const FrameRequest& request : requests) out.failures[{request.slide_index, request.shape_id}] = why;
    return out;
  };
  auto package = engine::materialize_document_parts(document, true);
  if (!package) return fail_all(package.error().message());
  auto prepared = engine::prepare_slide_scenes(document, *package, {}, /*keep_slide_models=*/true);
  if (!prepared) return fail_all(prepared.error().message());

  // Per slide drawn, the items of each requested frame among its scene's.
  std::set<std::size_t> slides;
  // The set visits each slide once however many frames it has. Requests beyond the last slide are
  // left out here and get their failure in the closing loop.
  for (const FrameRequest& request : requests)
    if (request.slide_index < prepared->scenes.size()) slides.insert(request.slide_index);
  struct Cut {
    // Points into `requests`, which outlives the call's locals.
    const FrameRequest* request;
    std::vector<std::size_t> items;
    std::vector<std::string> labels;
  };
  struct DrawnSlide {
    std::vector<Cut> cuts;
    std::vector<engine::SmartArtItemClip> clips;
    std::size_t item_count = 0;
  };
  std::vector<DrawnSlide> drawn;
  std::vector<scene::SlideScene> scenes;
  for (std::size_t slide : slides) {
    scene::SlideScene& scene = prepared->scenes[slide];
    const std::vector<engine::SmartArtItemClip>* clips =
        slide < prepared->smartart_clips.size() ? &prepared->smartart_clips[slide] : nullptr;
    DrawnSlide entry;
    entry.item_count = scene.items.size();
    for (const FrameRequest& request : requests) {
      if (request.slide_index != slide) continue;
      Cut cut{&request, {}, {}};
      // The position in item_sources serves as the item's index in the scene.
      for (std::size_t i = 0; i < scene.item_sources.size(); ++i) {
        const scene::ItemSource& source = scene.item_sources[i];
        if (source.tree != scene::SourceTree::Slide || !source.child) continue;
        if (source.child->kind() == pml::ShapeTreeChildKind::GraphicFrame &&
            pml::shape_id(*source.child) == request.shape_id)
          cut.items.push_back(i);
      }
      if (request.smartart && clips) {
        for (const engine::SmartArtItemClip& clip : *clips) {
          // SmartArt clips are matched to the frame by the bounding box of their corners.
          double left = clip.corners[0].x, right = left, top = clip.corners[0].y, bottom = top;
          for (const dml::Point2& corner : clip.corners) {
            left = std::min(left, corner.x);
            right = std::max(right, corner.x);
            top = std::min(top, corner.y);
            bottom = std::max(bottom, corner.y);
          }
          if (near(left, request.rect.x) && near(top, request.rect.y) &&
              near(right, request.rect.x + request.rect.width) && near(bottom, request.rect.y + request.rect.height))
            cut.items.push_back(clip.item);
        }
        // An item found both by shape id and by clip must be painted once, and ascending order
        // keeps the paint order.
        std::sort(cut.items.begin(), cut.items.end());
        cut.items.erase(std::unique(cut.items.begin(), cut.items.end()), cut.items.end());
      }
      for (std::size_t i : cut.items)
        if (i < scene.items.size()) cut.labels.push_back(scene.items[i].label);
      entry.cuts.push_back(std::move(cut));
    }
    if (clips) entry.clips = *clips;
    drawn.push_back(std::move(entry));
    // The scene is moved away here, so its item count, labels and clips have to be taken before
    // this.
    scenes.push_back(std::move(scene));
  }
  auto rendered = engine::render_page_scenes(std::move(scenes), prepared->fonts, 1);
  if (!rendered) return fail_all(rendered.error().message());
  for (std::size_t p = 0; p < drawn.size() && p < rendered->pages.size(); ++p) {
    scene::PageModel page = *rendered->pages[p];
    std::string why = "frame could not be drawn";
    bool clipped = true;
    if (!drawn[p].clips.empty()) {
      // Clips have to go on before cut_out, which gathers the items into a new page where their
      // indices no longer hold.
      if (auto applied = engine::apply_smartart_clips(page, drawn[p].clips); !applied) {
        clipped = false;
        why = applied.error().message();
      }
    }
    // The slide's own items are taken as the last ones of the page. With 12 page items and 9 scene
    // items the offset is 3, so scene item 2 is page item 5.
    const std::size_t offset = page.items.size() >= drawn[p].item_count ? page.items.size() - drawn[p].item_count : 0;
    for (const Cut& cut : drawn[p].cuts) {
      const FrameKey key{cut.request->slide_index, cut.request->shape_id};
      std::vector<std::size_t> items;
      for (std::size_t i : cut.items)
        if (offset + i < page.items.size()) items.push_back(offset + i);
      std::optional<std::string> png;
      if (clipped && !items.empty()) png = paint_png(cut_out(page, items, cut.request->rect), rendered->font_uses);
      if (png) {
        out.pngs[key] = std::move(*png);
        for (const std::string& label : cut.labels)
          if (!label.empty()) out.stand_ins[key] = label;
      }
      else
        out.failures[key] = items.empty() && clipped ? "frame drew nothing" : why;
    }
  }
  for (const FrameRequest& request : requests) {
    const FrameKey key{request.slide_index, request.shape_id};
    if (!out.pngs.contains(key) && !out.failures.contains(key)) out.failures[key] = "frame could not be drawn";
  }
  return out;
}

}  // namespace kavlo::semantic
