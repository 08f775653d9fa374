/*
 * Carries per-shape SmartArt settings, keyed by shape id, over to the scene items drawn from those
 * shapes. Text fits are shared while the scene can still change: each fitted text is measured
 * first, then the smallest scale found for its key is written back into the scene. Clips take two
 * steps, because they are computed from the scene's items but laid onto the page drawn from them.
 * Both steps address items by index and count, so the scene's item list must not change between
 * computing the clips and drawing.
 */
#include "engine/output/smartart_clips.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "pml/shape_tree/ids/shape_ids.h"
#include "render/text_item.h"
#include "text/layout_workspace.h"

namespace kavlo::engine {

namespace {

// Visits each scene item drawn from a shape that `maps` names, with its
// index and the value its part gives the shape.
template <class T, class F>
void for_each_mapped_item(const scene::SlideScene& scene, const PageSmartArtMaps<T>& maps, F&& visit) {
  if (maps.empty()) return;
  // Items and sources are parallel lists. Taking the shorter length keeps both indexes in range,
  // and an item without a source is not visited.
  const std::size_t count = std::min(scene.items.size(), scene.item_sources.size());
  for (std::size_t k = 0; k < count; ++k) {
    const scene::ItemSource& source = scene.item_sources[k];
    const auto* map = maps.of(source.tree);
    if (map == nullptr || source.child == nullptr) continue;
    const auto id = pml::shape_id(*source.child);
    if (!id) continue;
    if (const auto found = map->find(*id); found != map->end()) visit(k, found->second);
  }
}

scene::PathSegment segment(scene::PathSegmentKind kind, dml::Point2 p) {
  scene::PathSegment out;
  out.kind = kind;
  out.points[0] = {p.x, p.y};
  return out;
}

KavloError render_failure(const char* message) { return KavloError::Render{message}; }

}  // namespace

std::vector<SmartArtItemClip> smartart_item_clips(const scene::SlideScene& scene, const PageSmartArtClips& clips) {
  std::vector<SmartArtItemClip> out;
  for_each_mapped_item(scene, clips, [&](std::size_t k, const smartart::FrameBounds& r) {
    const scene::GroupTransform& g = scene.items[k].group_transform;
    SmartArtItemClip clip;
    clip.item = k;
    clip.item_count = scene.items.size();
    // Each corner is transformed on its own, because a rotated rectangle is no longer an upright
    // one. The order runs round the edge, so joining the corners in sequence gives an outline that
    // does not cross itself.
    clip.corners = {g.apply({r.x, r.y}), g.apply({r.x + r.width, r.y}), g.apply({r.x + r.width, r.y + r.height}),
                    g.apply({r.x, r.y + r.height})};
    out.push_back(clip);
  });
  return out;
}

std::expected<void, KavloError> apply_smartart_clips(scene::PageModel& page,
                                                     const std::vector<SmartArtItemClip>& clips) {
  for (const SmartArtItemClip& clip : clips) {
    if (page.items.size() < clip.item_count) return std::unexpected(render_failure("rendered page dropped resolved shapes"));
    // The scene's items are counted from the end of the page, so items placed before them do not
    // shift the index. With 7 page items, an item count of 5 and item 2, the index is 7 - 5 + 2 =
    // 4. The size check above keeps the unsigned subtraction from wrapping.
    scene::PageItem& item = page.items[page.items.size() - clip.item_count + clip.item];
    auto* group = item.get<scene::TransformGroup>();
    if (group == nullptr)
      return std::unexpected(render_failure("SmartArt resolved shape did not lower to a render group"));
    // The page point p is the group's point T^-1(p).
    const auto& [a, b, c, d, e, f] = group->transform;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0)
      return std::unexpected(render_failure("SmartArt clip has invalid resolved geometry"));
    scene::GeometryPath path;
    for (std::size_t i = 0; i < clip.corners.size(); ++i) {
      // Undoes the translation first, then the 2x2 part. For a quarter turn (a=0, b=1, c=-1, d=0)
      // moved by (100, 50), det is 1 and the page corner (100, 60) becomes (0, 10), then the local
      // point (10, 0).
      const double x = clip.corners[i].x - e, y = clip.corners[i].y - f;
      const dml::Point2 local{(d * x - c * y) / det, (a * y - b * x) / det};
      // A tiny but nonzero determinant passes the earlier check and can still overflow the
      // division.
      if (!std::isfinite(local.x) || !std::isfinite(local.y))
        return std::unexpected(render_failure("SmartArt clip has invalid resolved geometry"));
      path.segments.push_back(segment(i == 0 ? scene::PathSegmentKind::Move : scene::PathSegmentKind::Line, local));
    }
    path.segments.push_back(scene::PathSegment{scene::PathSegmentKind::ClosePath, {}});
    // A group already holding exactly this path is left as it is, so laying the same clip twice
    // adds no nesting.
    if (!group->clip) {
      group->clip = std::move(path);
    } else if (!(*group->clip == path)) {
      // The group's own clip stays, inside the new one: the page shows both.
      scene::TransformGroup inner;
      inner.children = std::move(group->children);
      inner.clip = std::move(group->clip);
      group->children.clear();
      group->children.push_back(scene::PageItem{std::move(inner)});
      group->clip = std::move(path);
    }
  }
  return {};
}

void share_smartart_text_fits(scene::SlideScene& scene, const PageSmartArtFits& fits, text::FontDatabase& fonts,
                              std::uint64_t slide_number) {
  if (fits.empty()) return;
  struct Shared {
    std::vector<std::size_t> items;
    double scale = 1;
  };
  std::map<std::string, Shared> shared;
  text::LayoutWorkspace workspace;
  static const render::ParagraphDirectionLists& kNoDirections = *new render::ParagraphDirectionLists();
  for_each_mapped_item(scene, fits, [&](std::size_t k, const std::string& key) {
    const scene::SceneItem& item = scene.items[k];
    const auto* text = std::get_if<scene::TextContent>(&item.content);
    if (text == nullptr || text->body.autofit_mode != scene::AutofitMode::NormalWithoutScale ||
        text->body.line_spacing_reduction)
      return;
    const render::ParagraphDirectionLists& directions =
        k < scene.paragraph_directions.size() ? scene.paragraph_directions[k] : kNoDirections;
    auto drawn = render::draw_text_body_item(item, text->body, fonts, workspace, slide_number, &directions, 1.0);
    if (!drawn) return;
    Shared& group = shared[key];
    // The first measured item sets the scale and later ones can only lower it: 0.9 followed by
    // 0.75 leaves 0.75 for both.
    group.scale = group.items.empty() ? drawn->layout.font_scale : std::min(group.scale, drawn->layout.font_scale);
    group.items.push_back(k);
  });
  // Scales are written only after every item is measured, since a later one may be smaller. The
  // listed items passed the text check above and their content has not been replaced, so the
  // std::get cannot throw.
  for (const auto& [key, group] : shared)
    for (const std::size_t k : group.items) {
      scene::PreparedTextBody& body = std::get<scene::TextContent>(scene.items[k].content).body;
      body.autofit_mode = scene::AutofitMode::NormalWithScale;
      body.font_scale = group.scale;
    }
}

}  // namespace kavlo::engine
