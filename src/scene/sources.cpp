/*
 * Flattens the slide, layout and master shape trees into one list of sources in paint order: the
 * background first, then master, layout and slide shapes. The tree walk keeps its own stack,
 * composes group transforms on the way down and leaves each source a split transform plus flags,
 * which later become diagnostics. The remaining functions find what a placeholder inherits, asking
 * the shape, then its layout match, then its master match. Sources and returned transforms point
 * into the page's parts, so those parts must outlive them.
 */
#include "scene/sources.h"

#include <cmath>
#include <span>

#include "base/limits.h"
#include "base/utf8.h"
#include "dml/text/edit.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "scene/paint.h"

namespace kavlo::scene {

namespace {

// 914400 EMU to the inch over 72 points to the inch.
constexpr double kEmuPerPoint = 12700.0;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Below this a column length counts as zero: the matrix is singular.
constexpr double kSmallestScale = 2.220446049250313e-16;  // 2^-52
// Above this |cos| between the two columns the matrix counts as sheared.
constexpr double kShearTolerance = 1e-9;

double points(std::int64_t emu) { return static_cast<double>(emu) / kEmuPerPoint; }

// Gives a pointer into `properties`, null when the element is no placeholder.
const pml::Placeholder* placeholder_of(const pml::NonVisualAppProperties& properties) {
  return properties.placeholder ? &*properties.placeholder : nullptr;
}

// Yields a type only for date, slide number and footer; a type value that is not one of the known
// enumerators also gives nullopt.
std::optional<pml::PlaceholderType> footer_type(const pml::PlaceholderTypeValue& type) {
  const auto* known = std::get_if<pml::PlaceholderType>(&type);
  if (!known) return std::nullopt;
  switch (*known) {
    case pml::PlaceholderType::DateTime:
    case pml::PlaceholderType::SlideNumber:
    case pml::PlaceholderType::Footer:
      return *known;
    default:
      return std::nullopt;
  }
}

bool finite(double v) { return std::isfinite(v); }

// The footer types already taken from one tree.
struct FooterTypesTaken {
  bool date = false, number = false, footer = false;
  // Every type but DateTime and SlideNumber lands on `footer`, so pass only what footer_type
  // returned.
  bool& slot(pml::PlaceholderType type) {
    return type == pml::PlaceholderType::DateTime ? date : type == pml::PlaceholderType::SlideNumber ? number : footer;
  }
};

}  // namespace

std::string_view source_tree_label(SourceTree tree) {
  switch (tree) {
    case SourceTree::Background: return "background";
    case SourceTree::Master: return "master";
    case SourceTree::Layout: return "layout";
    case SourceTree::Slide: return "slide";
  }
  return "slide";
}

// Holds pointers into `part` and copies nothing but the flag; a part without text styles gives a
// null pointer.
SourcePage source_page(const pml::SlidePart& part) {
  return SourcePage{&part.common_data, part.show_master_shapes, part.text_styles ? &*part.text_styles : nullptr};
}

// Stops at the first tree that nests too deeply, in the order slide, layout, master, and names
// that tree in the error. collect_tree_shapes silently skips what lies beyond its bound, so this
// check is what turns excess depth into an error.
std::expected<void, SceneStyleError> check_source_nesting(const SceneContext& context) {
  const std::pair<const SourcePage*, const char*> trees[] = {
      {&context.slide, "slide shape tree"}, {&context.layout, "layout shape tree"}, {&context.master, "master shape tree"}};
  for (const auto& [page, context] : trees) {
    const pml::GroupShape* tree = page->tree();
    if (!tree) continue;
    auto checked = pml::check_container_nesting(tree->children);
    if (checked) continue;
    // The check's sentence without the reader's "invalid value: " prefix.
    const auto* sentence = std::get_if<xml::PartXmlError::InvalidValue>(&checked.error().value);
    return std::unexpected(UnresolvedValue{context, sentence ? sentence->text : checked.error().message()});
  }
  return {};
}

std::vector<ShapeSource> collect_shape_sources(const SceneContext& context) {
  std::vector<ShapeSource> out;
  // Room for the background and every top-level child of the three trees,
  // which is every source of a page without groups: a large slide's list is
  // then not grown by copying it several times over.
  std::size_t expected = 1;
  for (const SourcePage* page : {&context.slide, &context.layout, &context.master})
    if (const auto* tree = page->tree()) expected += tree->children.size();
  out.reserve(expected);
  const std::pair<const SourcePage*, BackgroundOwner> owners[] = {
      {&context.slide, BackgroundOwner::Slide}, {&context.layout, BackgroundOwner::Layout},
      {&context.master, BackgroundOwner::Master}};
  for (const auto& [page, owner] : owners) {
    // The nearest page that states a background wins and the loop ends there, so the list holds at
    // most one background. It is paired with the context's colour map whichever page owns it.
    if (page->data && page->data->background) {
      out.push_back(ShapeSource{BackgroundSource{&*page->data->background, &context.color_map, owner}});
      break;
    }
  }
  // Only an explicit false hides shapes. Master shapes need the consent of both slide and layout,
  // layout shapes that of the slide alone: a layout with false hides the master's shapes but still
  // shows its own.
  const bool slide_shows_master = context.slide.show_master_shapes != false;
  const bool layout_shows_master = context.layout.show_master_shapes != false;
  if (const auto* tree = context.master.tree())
    collect_tree_shapes(*tree, slide_shows_master && layout_shows_master, SourceTree::Master, out);
  if (const auto* tree = context.layout.tree()) collect_tree_shapes(*tree, slide_shows_master, SourceTree::Layout, out);
  if (const auto* tree = context.slide.tree()) collect_tree_shapes(*tree, true, SourceTree::Slide, out);
  return out;
}

// A picture is empty without an embedded or linked image, a shape without a text body or with
// nothing but whitespace in it. A field counts as content whatever its text is, and kinds other
// than these two are never empty.
bool placeholder_is_empty(const pml::ShapeTreeChild& child) {
  if (const auto* picture = child.get<pml::Picture>())
    return !picture->blip_fill || (!picture->blip_fill->embed && !picture->blip_fill->link);
  const auto* shape = child.get<pml::ShapeElement>();
  if (!shape) return false;
  if (!shape->text_body) return true;
  const auto& paragraphs = shape->text_body->get().paragraphs;
  for (const auto& paragraph : paragraphs)
    for (const auto& item : paragraph.items)
      if (std::holds_alternative<dml::text::FieldBox>(item)) return false;
  const std::string text = dml::text::join_paragraph_texts(std::span(paragraphs));
  return base::trim_unicode_whitespace(text).empty();
}

// Depth-first walk that appends the drawable leaves of one tree in document order. `draw` false
// suppresses leaves that are not placeholders; `start` maps the tree's own coordinates, and each
// group's map is composed onto it.
void collect_tree_shapes(const pml::GroupShape& tree, bool draw, SourceTree source_tree,
                         std::vector<ShapeSource>& out, const dml::AffineMatrix& start) {
  struct Entry {
    const pml::ShapeTreeChild* child;
    // Matrix and flags already include every enclosing group, so a popped entry needs no look back
    // at its parents.
    dml::AffineMatrix matrix;
    std::uint8_t flags;
    std::size_t depth;  // of the list the child stands in: 0 for the tree itself
  };
  const bool page_tree = source_tree == SourceTree::Slide;
  FooterTypesTaken taken;
  std::vector<Entry> stack;
  auto push_children = [&stack](const std::vector<pml::ShapeTreeChild>& children, const dml::AffineMatrix& matrix,
                                std::uint8_t flags, std::size_t depth) {
    stack.reserve(stack.size() + children.size());
    // Pushed in reverse so that the first child is popped first: children A, B, C go on as C, B,
    // A. Pushing forwards would reverse the paint order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(Entry{&*it, matrix, flags, depth});
  };
  push_children(tree.children, start, 0, 0);
  while (!stack.empty()) {
    // A copy, not a reference: the pop and the pushes below would invalidate a reference into the
    // stack. `child` refers to the tree itself and stays valid.
    const Entry entry = stack.back();
    stack.pop_back();
    const pml::ShapeTreeChild& child = *entry.child;
    switch (child.kind()) {
      case pml::ShapeTreeChildKind::Group: {
        // Containers deeper than the bound are refused before the walk; a
        // tree built past it is not entered, which keeps the walk bounded.
        if (entry.depth + 1 > base::kMaxShapeTreeNesting) break;
        const auto& group = *child.get<pml::GroupShape>();
        dml::AffineMatrix matrix = entry.matrix;
        std::uint8_t flags = entry.flags;
        // A group without a transform, or with one lacking an offset or extent, hands its parent's
        // matrix on unchanged.
        if (group.properties.transform) {
          if (auto map = nested_group_transform(entry.matrix, group.properties.transform->get())) {
            matrix = map->matrix;
            // Flags accumulate, so a problem in an outer group reaches every shape inside it.
            flags = static_cast<std::uint8_t>(flags | map->flags);
          }
        }
        push_children(group.children, matrix, flags, entry.depth + 1);
        break;
      }
      case pml::ShapeTreeChildKind::AlternateContent: {
        const auto& alternate = *child.get<pml::AlternateContent>();
        // A choice frame stands for the whole element and its fallback is then ignored; otherwise
        // the fallback's children are walked in the same coordinates, one nesting level deeper.
        if (alternate.choice_frame) {
          if (draw) push_shape_source(out, source_tree, child, entry.matrix, entry.flags);
        } else if (alternate.fallback_children && entry.depth + 1 <= base::kMaxShapeTreeNesting) {
          push_children(*alternate.fallback_children, entry.matrix, entry.flags, entry.depth + 1);
        }
        break;
      }
      case pml::ShapeTreeChildKind::Shape:
      case pml::ShapeTreeChildKind::Picture: {
        const pml::Placeholder* ph = pml::placeholder_of(child);
        if (!ph) {
          if (draw) push_shape_source(out, source_tree, child, entry.matrix, entry.flags);
          break;
        }
        // Placeholders of the master and layout are never drawn themselves; they only supply
        // properties to the slide's placeholders.
        if (!page_tree) break;
        if (auto footer = footer_type(pml::placeholder_type_of(*ph))) {
          bool& already = taken.slot(*footer);
          // An empty footer placeholder does not use up its type. With three slide number
          // placeholders, the first blank, the second is kept and the third dropped. Placeholders
          // of other types are kept even when empty.
          if (already || placeholder_is_empty(child)) break;
          already = true;
        }
        push_shape_source(out, source_tree, child, entry.matrix, entry.flags);
        break;
      }
      case pml::ShapeTreeChildKind::GraphicFrame:
      case pml::ShapeTreeChildKind::Connector:
        if (draw) push_shape_source(out, source_tree, child, entry.matrix, entry.flags);
        break;
    }
  }
}

// Splits the matrix into column lengths (the scales) and unit axes. The columns (a, b) and (c, d)
// are the images of the x and y units, (e, f) the offset: (2, 0, 0, 3, 10, 20) gives scales 2 and
// 3, axes (1, 0) and (0, 1), offset (10, 20). Scales come out positive, so a mirroring shows in
// the axes.
void push_shape_source(std::vector<ShapeSource>& out, SourceTree source_tree, const pml::ShapeTreeChild& child,
                       const dml::AffineMatrix& m, std::uint8_t flags) {
  GroupTransform transform;
  const double x_scale = std::hypot(m.a, m.b);
  const double y_scale = std::hypot(m.c, m.d);
  // The lengths are tested too, since hypot can overflow to infinity from finite entries.
  const bool all_finite = finite(m.a) && finite(m.b) && finite(m.c) && finite(m.d) && finite(m.e) && finite(m.f) &&
                          finite(x_scale) && finite(y_scale);
  bool split = all_finite && x_scale > kSmallestScale && y_scale > kSmallestScale;
  // Runs only once both lengths are known to be nonzero, as it divides by them. Columns (1, 0) and
  // (1, 1) give a cosine of about 0.707, far above the tolerance, and count as sheared.
  if (split) split = std::abs(m.a * m.c + m.b * m.d) / (x_scale * y_scale) <= kShearTolerance;
  if (split) {
    transform.x_scale = x_scale;
    transform.y_scale = y_scale;
    transform.axis_x = {m.a / x_scale, m.b / x_scale};
    transform.axis_y = {m.c / y_scale, m.d / y_scale};
  } else {
    // The columns are stored undivided, so their lengths stay in the axes and the scales keep
    // their defaults.
    flags = static_cast<std::uint8_t>(flags | kShearedOrSingular);
    transform.axis_x = {m.a, m.b};
    transform.axis_y = {m.c, m.d};
  }
  transform.offset = {m.e, m.f};
  out.push_back(ShapeSource{ShapeEntry{flags, source_tree, transform, &child}});
}

// Maps child coordinates to the group's frame, with offset and extent multiplied by the parent's
// scales. At parent scale 1, offset 50, extent 200, child offset 10 and child extent 100 (points),
// sx is 2 and x = 60 lands at 50 + (60 - 10) * 2 = 150. Gives nullopt unless all four values are
// stated.
std::optional<GroupChildMap> group_child_transform(const dml::Transform2D& group, double parent_x_scale,
                                                   double parent_y_scale) {
  if (!group.off || !group.ext || !group.ch_off || !group.ch_ext) return std::nullopt;
  GroupChildMap out;
  const double off_x = points(group.off->first) * parent_x_scale;
  const double off_y = points(group.off->second) * parent_y_scale;
  const double ext_x = points(group.ext->first) * parent_x_scale;
  const double ext_y = points(group.ext->second) * parent_y_scale;
  const double ch_off_x = points(group.ch_off->first), ch_off_y = points(group.ch_off->second);
  // Used where the child extent is zero and the division impossible: the group then adds no
  // scaling of its own, only the parent's. A zero group extent instead gives scale 0, which
  // push_shape_source later flags as singular.
  double sx = parent_x_scale, sy = parent_y_scale;
  if (group.ch_ext->first == 0)
    out.flags |= kZeroChildWidth;
  else
    sx = ext_x / points(group.ch_ext->first);
  if (group.ch_ext->second == 0)
    out.flags |= kZeroChildHeight;
  else
    sy = ext_y / points(group.ch_ext->second);
  // The child box onto the group frame.
  const dml::AffineMatrix scale{sx, 0, 0, sy, off_x - ch_off_x * sx, off_y - ch_off_y * sy};
  // Flips mirror about the frame centre, then the rotation turns about it
  // (clockwise on the page, whose y axis points down).
  const double cx = off_x + ext_x / 2;
  const double cy = off_y + ext_y / 2;
  const double fx = group.flip_h ? -1.0 : 1.0;
  const double fy = group.flip_v ? -1.0 : 1.0;
  // Mirroring is x' = 2 * cx - x: with cx = 150, x = 100 goes to 200.
  const dml::AffineMatrix flip{fx, 0, 0, fy, group.flip_h ? 2 * cx : 0.0, group.flip_v ? 2 * cy : 0.0};
  // `rot` counts 60000ths of a degree, so 5400000 is 90 degrees; that turns a point right of the
  // centre to a place below it.
  const double theta = (static_cast<double>(group.rot) / 60000.0) * kDegreesToRadians;
  const double c = std::cos(theta), s = std::sin(theta);
  // x' = cx + (x - cx)·c - (y - cy)·s, y' = cy + (x - cx)·s + (y - cy)·c.
  const dml::AffineMatrix rotate{c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c};
  // compose applies its right argument first: scale, then flip, then rotation. Another order would
  // turn or mirror about the wrong centre.
  out.matrix = group.rot == 0 ? dml::compose(flip, scale) : dml::compose(rotate, dml::compose(flip, scale));
  return out;
}

// Feeds the parent's scales into the group's frame and composes only the parent's rigid part on
// top, so a rotated group stays free of shear. Under a parent scaled (2, 1), a group turned 45
// degrees would get slanted columns from a plain matrix product; here they stay perpendicular.
// Without rotation both ways agree, apart from rounding.
std::optional<GroupChildMap> nested_group_transform(const dml::AffineMatrix& parent, const dml::Transform2D& group) {
  const double x_scale = std::hypot(parent.a, parent.b);
  const double y_scale = std::hypot(parent.c, parent.d);
  const bool all_finite = finite(parent.a) && finite(parent.b) && finite(parent.c) && finite(parent.d) &&
                          finite(parent.e) && finite(parent.f) && finite(x_scale) && finite(y_scale);
  bool split = all_finite && x_scale > kSmallestScale && y_scale > kSmallestScale;
  if (split) split = std::abs(parent.a * parent.c + parent.b * parent.d) / (x_scale * y_scale) <= kShearTolerance;
  // A sheared or singular parent has no rigid part to separate, so the plain product is taken and
  // the shear carries on to the children.
  if (!split) {
    auto map = group_child_transform(group);
    if (map) map->matrix = dml::compose(parent, map->matrix);
    return map;
  }
  auto map = group_child_transform(group, x_scale, y_scale);
  if (!map) return map;
  const dml::AffineMatrix rigid{parent.a / x_scale, parent.b / x_scale, parent.c / y_scale,
                                parent.d / y_scale, parent.e,           parent.f};
  map->matrix = dml::compose(rigid, map->matrix);
  return map;
}

// Adds one sentence per set flag, and each sentence at most once to the list, so it can be called
// for shape after shape with the same vector.
void record_group_transform_diagnostics(std::uint8_t flags, std::vector<std::string>& diagnostics) {
  const std::pair<std::uint8_t, std::string_view> messages[] = {
      {kZeroChildWidth, "zero horizontal group child extent used finite unit scale"},
      {kZeroChildHeight, "zero vertical group child extent used finite unit scale"},
      {kShearedOrSingular, "unsupported sheared or singular group transform retained as affine fallback"}};
  for (const auto& [flag, text] : messages) {
    if ((flags & flag) == 0) continue;
    bool present = false;
    for (const auto& d : diagnostics) present = present || d == text;
    if (!present) diagnostics.emplace_back(text);
  }
}

namespace {

const dml::Transform2D* own_transform(const dml::ShapeProperties& properties) {
  const auto& transform = properties.content().transform;
  return transform ? &*transform : nullptr;
}

// The layout's match comes before the master's, and a transform is taken whole: offset, extent and
// rotation are never mixed from two sources. Null when neither states one.
const dml::Transform2D* inherited_transform(const SceneContext& context, const pml::Placeholder& ph) {
  const auto [layout, master] = find_inherited_placeholders(ph, context.layout.tree(), context.master.tree());
  if (layout)
    if (const auto* t = own_transform(layout->shape_properties)) return t;
  if (master)
    if (const auto* t = own_transform(master->shape_properties)) return t;
  return nullptr;
}

}  // namespace

// The shape's own transform wins outright; only a placeholder looks further. Callers must handle
// null.
const dml::Transform2D* effective_shape_transform(const SceneContext& context, const pml::ShapeElement& shape) {
  if (const auto* t = own_transform(shape.shape_properties)) return t;
  if (const auto* ph = placeholder_of(shape.non_visual.app_properties)) return inherited_transform(context, *ph);
  return nullptr;
}

// Fills gaps in fill, line, effects and geometry one by one, each from the nearest source. A shape
// with only a fill, a layout with a line and a master with line and effects give the shape's fill,
// the layout's line and the master's effects. The transform is left alone;
// effective_shape_transform resolves that.
dml::ShapeProperties effective_shape_properties(const SceneContext& context, const pml::ShapeElement& shape) {
  const pml::Placeholder* ph = placeholder_of(shape.non_visual.app_properties);
  if (!ph) return shape.shape_properties;
  // Preset and custom geometry count as one property: having either means nothing is inherited.
  const auto lacks = [](const dml::ShapePropertiesContent& c) {
    return !c.fill || !c.line || !c.effects || (!c.preset_geometry && !c.custom_geometry);
  };
  if (!lacks(shape.shape_properties.content())) return shape.shape_properties;
  const auto [layout, master] = find_inherited_placeholders(*ph, context.layout.tree(), context.master.tree());
  dml::ShapeProperties out = shape.shape_properties;
  // Layout before master matters, because the second pass fills only what the first left open.
  for (const pml::ShapeElement* from : {layout, master}) {
    if (!from) continue;
    const dml::ShapePropertiesContent& inherited = from->shape_properties.content();
    const dml::ShapePropertiesContent& own = out.content();
    // An inherited picture fill is passed over, which leaves the gap open: a master's plain fill
    // can still apply after a layout's picture.
    if (!own.fill && inherited.fill && !std::holds_alternative<dml::PictureFill>(*inherited.fill))
      out.edit().fill = inherited.fill;
    // Reads the content afresh rather than through `own`, as edit() may have run since that
    // reference was taken.
    if (!out.content().line && inherited.line) out.edit().line = inherited.line;
    if (!out.content().effects && inherited.effects) out.edit().effects = inherited.effects;
    if (!out.content().preset_geometry && !out.content().custom_geometry) {
      if (inherited.preset_geometry)
        out.edit().preset_geometry = inherited.preset_geometry;
      else if (inherited.custom_geometry)
        out.edit().custom_geometry = inherited.custom_geometry;
    }
  }
  return out;
}

// Same order as for shapes; the layout and master matches are shape elements even when the
// placeholder on the slide holds a picture.
const dml::Transform2D* effective_element_transform(const SceneContext& context, const pml::Picture& picture) {
  if (const auto* t = own_transform(picture.shape_properties)) return t;
  if (const auto* ph = placeholder_of(picture.non_visual.app_properties)) return inherited_transform(context, *ph);
  return nullptr;
}

}  // namespace kavlo::scene
