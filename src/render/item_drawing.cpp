/*
 * Draws a scene item as a transform group. draw_scene_item works in the coordinates of the item's
 * own box: item_paths and item_outline supply the shape, children are added in paint order, and
 * item_transform becomes the transform of the enclosing group, so the children need no mapping of
 * their own. Text is laid out early but appended last, so that it lies over the rest.
 */
#include "render/item_drawing.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "render/geometry_drawing.h"
#include "render/picture_drawing.h"
#include "render/table_drawing.h"
#include "base/propagate.h"

namespace kavlo::render {

namespace {

using scene::ItemTransform;
using scene::PageItem;

// a then b: the map that applies `inner` first, then `outer`.
ItemTransform compose(const ItemTransform& outer, const ItemTransform& inner) {
  const auto& [a1, b1, c1, d1, e1, f1] = outer;
  const auto& [a2, b2, c2, d2, e2, f2] = inner;
  // A transform {a, b, c, d, e, f} maps (x, y) to (a x + c y + e, b x + d y + f). With an outer
  // scale by 2 and an inner move by (5, 0), e becomes 10; swapping the arguments would give 5.
  return {a1 * a2 + c1 * b2, b1 * a2 + d1 * b2, a1 * c2 + c1 * d2,
          b1 * c2 + d1 * d2, a1 * e2 + c1 * f2 + e1, b1 * e2 + d1 * f2 + f1};
}

// The outline the item paths get: a fallback with nothing to paint shows
// its bounds with a thin black line.
bool default_outline(const scene::SceneItem& item);

ItemOutline item_outline(const scene::SceneItem& item) {
  if (default_outline(item))
    return scene::Stroke{std::nullopt, scene::Paint{scene::SolidPaint{0, 0, 0, 1}}, 1.0, 0, 0};
  if (item.line) return *item.line;
  return std::nullopt;
}

bool default_outline(const scene::SceneItem& item) {
  // The item's content is not looked at: a Bounds item holding text or a picture also gets the
  // black line when it has no fill, picture fill or line.
  return item.geometry.kind == scene::SceneGeometry::Kind::Bounds && !item.fill && !item.picture_fill && !item.line;
}

void append_all(std::vector<PageItem>& out, std::vector<PageItem>&& items) {
  for (auto& item : items) out.push_back(std::move(item));
}

}  // namespace

ItemTransform item_transform(const scene::SceneItem& item) {
  const double w = item.width, h = item.height;
  // Flips apply before the turn, and both leave the box centre in place. For x = 10, y = 20, a 100
  // by 50 box and a rotation of 90, local is about {0, 1, -1, 0, 85, -5}: the corner (0, 0) goes
  // to (85, -5), while the centre (50, 25) lands on (60, 45), where it would be unturned.
  const double sx = item.flip_h ? -1 : 1, sy = item.flip_v ? -1 : 1;
  const double theta = item.rotation * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  // T(x, y) T(w/2, h/2) R S T(-w/2, -h/2)
  const ItemTransform local{c * sx,
                            s * sx,
                            -s * sy,
                            c * sy,
                            item.x + w / 2 - (c * sx * w / 2 - s * sy * h / 2),
                            item.y + h / 2 - (s * sx * w / 2 + c * sy * h / 2)};
  const auto& g = item.group_transform;
  const ItemTransform parent{g.axis_x[0] * g.x_scale, g.axis_x[1] * g.x_scale, g.axis_y[0] * g.y_scale,
                             g.axis_y[1] * g.y_scale, g.offset[0],           g.offset[1]};
  ItemTransform out = compose(parent, local);
  // A horizontal flip without rotation makes s * sx a negative zero, which can survive the
  // composition. Adding 0.0 makes it positive and changes no other value.
  for (double& v : out) v += 0.0;  // no negative zeros
  return out;
}

std::vector<scene::GeometryPath> item_paths(const scene::SceneItem& item) {
  std::vector<scene::GeometryPath> out;
  // With no paths, a table gets neither fill, outline nor line ends from the shared steps in
  // draw_scene_item.
  if (std::holds_alternative<scene::TableContent>(item.content)) return out;
  using Kind = scene::SceneGeometry::Kind;
  if (item.geometry.kind != Kind::Path && item.geometry.kind != Kind::PathWithTextBox) {
    out.push_back(scene::rectangle_path(0, 0, item.width, item.height));
    return out;
  }
  out.reserve(item.geometry.subpaths.size());
  for (const auto& sub : item.geometry.subpaths)
    out.push_back(scene::GeometryPath{sub.segments, sub.flag ? scene::kFillEvenOdd : scene::kFillNonZero});
  return out;
}

// Fields are copied one by one, so a field added to the group type must be added here too or
// copies lose it.
scene::TransformGroup clone_group_header(const scene::TransformGroup& group) {
  scene::TransformGroup out;
  out.shadows = group.shadows;
  out.clip = group.clip;
  out.transform = group.transform;
  out.opacity = group.opacity;
  out.children.reserve(group.children.size());
  return out;
}

scene::TransformGroup copy_prebuilt_group(const scene::TransformGroup& group) {
  // A group whose copy is under way: `next` is the index of the source child to take next, and
  // `copy` holds the children finished so far.
  struct Frame {
    const scene::TransformGroup* source;
    std::size_t next = 0;
    scene::TransformGroup copy;
  };
  std::vector<Frame> stack;
  stack.reserve(1);
  stack.push_back(Frame{&group, 0, clone_group_header(group)});
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.source->children.size()) {
      // The index moves on before a nested group is pushed, because the push may reallocate the
      // stack and leave `top` dangling. It also makes the parent resume after the nested group.
      const PageItem& child = top.source->children[top.next++];
      if (const auto* nested = child.get<scene::TransformGroup>()) {
        stack.push_back(Frame{nested, 0, clone_group_header(*nested)});
      } else {
        top.copy.children.push_back(scene::clone_page_item(child));
      }
      continue;
    }
    scene::TransformGroup done = std::move(top.copy);
    stack.pop_back();
    if (stack.empty()) return done;
    // A finished group joins its parent before the parent's next child is read, which keeps the
    // order. For [A, G[B], C], A is cloned, B goes into the copy of G, that copy is appended after
    // A, and C follows.
    stack.back().copy.children.push_back(PageItem{std::move(done)});
  }
}

std::expected<PageItem, RenderError> draw_scene_item(const DrawContext& context, const scene::SceneItem& item,
                                                     const ParagraphDirectionLists* directions) {
  const std::vector<scene::GeometryPath> paths = item_paths(item);
  const ItemOutline outline = item_outline(item);
  const bool fallback_outline = default_outline(item);

  std::vector<PageItem> children;
  if (item.picture_fill) {
    auto picture = draw_picture(context, item, paths, *item.picture_fill);
    KAVLO_TRY(picture);
    append_all(children, std::move(*picture));
  }

  std::optional<TextItemDrawing> text;
  if (const auto* content = std::get_if<scene::TextContent>(&item.content)) {
    auto drawn = context.lay_out_text(item, content->body, directions);
    KAVLO_TRY(drawn);
    // The diagnostics are copied out before the drawing is moved into `text`; the list is optional
    // and may be null.
    if (context.diagnostics)
      for (const auto& d : drawn->layout.diagnostics) context.diagnostics->push_back(d);
    text = std::move(*drawn);
  } else if (const auto* picture = std::get_if<scene::PictureContent>(&item.content)) {
    if (picture->picture) {
      auto drawn = draw_picture(context, item, paths, *picture->picture);
      KAVLO_TRY(drawn);
      append_all(children, std::move(*drawn));
    }
  } else if (const auto* table = std::get_if<scene::TableContent>(&item.content)) {
    auto drawn = draw_table(context, *table, directions);
    KAVLO_TRY(drawn);
    append_all(children, std::move(*drawn));
  } else if (const auto* drawing = std::get_if<scene::DrawingContent>(&item.content)) {
    if (drawing->group) {
      // The item is const, so the pictures are inserted into a copy of its group.
      scene::TransformGroup copy = copy_prebuilt_group(*drawing->group);
      if (drawing->pictures) {
        // Each picture is drawn as a picture item of its rectangle, placed
        // there, in front of the child it goes beneath (the last first, so
        // that the earlier places still count from the group as built).
        for (auto it = drawing->pictures->rbegin(); it != drawing->pictures->rend(); ++it) {
          scene::SceneItem box;
          box.width = it->rect.width;
          box.height = it->rect.height;
          auto picture = draw_picture(context, box, item_paths(box), it->fill);
          KAVLO_TRY(picture);
          scene::TransformGroup placed;
          placed.transform = {1, 0, 0, 1, it->rect.x, it->rect.y};
          placed.children = std::move(*picture);
          // With children [A, B, C] and pictures P before 1 and Q before 2, Q goes in first,
          // giving [A, B, Q, C], then P, giving [A, P, B, Q, C]. This relies on the pictures being
          // listed by rising `before`; those with equal places keep their list order. The minimum
          // keeps the position within the list.
          const std::size_t at = std::min(it->before, copy.children.size());
          copy.children.insert(copy.children.begin() + static_cast<std::ptrdiff_t>(at), PageItem{std::move(placed)});
        }
      }
      children.push_back(PageItem{std::move(copy)});
    }
  }

  append_geometry_paths(children, paths, outline, item.fill);
  // The fallback outline only marks the bounds, so it gets no line ends even if the item names
  // some.
  if (!fallback_outline) append_line_ends(children, paths, outline, item.head_end, item.tail_end);

  const ItemTransform transform = item_transform(item);
  if (text) {
    // A flipped shape keeps its text readable: a mirror of the whole
    // transform (a flip on one axis) is undone across the box's width, so
    // that a horizontal flip leaves the text as it is and a vertical one
    // turns it by half a turn.
    if (mirrors_text(item)) {
      scene::TransformGroup unmirrored;
      append_text_items(unmirrored.children, std::move(*text));
      // Maps x to width - x. In a box 100 wide, text at x = 10 goes to 90 here, and the item's
      // horizontal flip brings it back to 10.
      unmirrored.transform = ItemTransform{-1, 0, 0, 1, item.width, 0};
      children.push_back(PageItem{std::move(unmirrored)});
    } else {
      append_text_items(children, std::move(*text));
    }
  }

  scene::TransformGroup result;
  // The shadow belongs to the whole group, not to single children.
  if (item.shadow)
    result.shadows.push_back(
        scene::Shadow{item.shadow->color, item.shadow->dx, item.shadow->dy, item.shadow->blur_radius});
  result.children = std::move(children);
  result.transform = transform;
  return PageItem{std::move(result)};
}

}  // namespace kavlo::render
