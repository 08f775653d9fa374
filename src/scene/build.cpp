/*
 * Builds the scene of one slide from its collected sources. build_slide_scene takes them in order:
 * a background source fills scene.background, and a shape goes through build_frame_items, which
 * picks the builder for its kind and yields an item, nothing, or a style error. What cannot be
 * drawn as stored is kept as a bounds geometry or a placeholder, with a label on the item and a
 * line in the diagnostics. A shape that yields no item is resolved again to tell an absent frame
 * from a broken property, and a failure costs that shape alone. Each item pushed here gets its
 * entry in paragraph_directions and item_sources in the same step, so the three lists stay
 * index-aligned.
 */
#include "scene/build.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

#include "base/propagate.h"
#include "dml/theme/theme.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "chart/readers.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "scene/chart_drawing.h"
#include "scene/chart_user_shapes.h"
#include "scene/geometry_paths.h"
#include "scene/prepared_text.h"
#include "scene/table_content.h"
#include "text/fonts/family_resolution.h"
#include "text/fonts/font_database.h"
#include "text/shaping.h"

namespace kavlo::scene {

namespace {

// The link targets of a caller that has none (autofit's frame collection).
const HyperlinkTargets& no_hyperlinks() {
  static const HyperlinkTargets& none = *new HyperlinkTargets();  // never destroyed
  return none;
}

// An inch is 914400 EMU and 72 points, so a point is 914400 / 72 = 12700 EMU.
constexpr double kEmuPerPoint = 12700.0;
// DrawingML stores angles in 60000ths of a degree: a stored 5400000 is 90 degrees.
constexpr double kAngleUnitsPerDegree = 60000.0;
// Below this an axis component counts as zero when deciding whether the
// groups of a shape rotate or flip it.
constexpr double kAxisTolerance = 1e-10;
// The side of the colour grid that path gradients are drawn with.
constexpr int kPathGridSide = 128;

double points(std::int64_t emu) { return static_cast<double>(emu) / kEmuPerPoint; }

// The pieces are views, so each must live until the call returns. Temporaries written inside the
// braces, such as std::to_string(id), do: they last to the end of the full expression that
// contains the call.
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) out += p;
  return out;
}

std::string unsupported_bounds_message(std::string_view label) {
  return concat({"unsupported ", label, " content retained as bounds"});
}

// Only A to Z are folded, whatever the locale, which is enough for media types: "image/PNG" equals
// "image/png". Strings of different length compare unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Points into `properties`, so the result is valid only as long as they are. Null means that the
// element states no transform of its own; inheritance is not looked at here.
const dml::Transform2D* own_transform(const dml::ShapeProperties& properties) {
  const auto& transform = properties.content().transform;
  return transform ? &*transform : nullptr;
}

const pml::ShapeStyle* style_of(const base::Box<pml::ShapeStyle>& style) { return style ? &*style : nullptr; }

// Position, size, rotation and flips of a frame on the page, the group's
// scales applied.
struct FrameValues {
  // Lengths are in points and the rotation is in degrees, unnormalised: it may be negative or more
  // than a full turn. Position and size already carry the group's scales, but not its axes or
  // offset.
  double x = 0, y = 0, width = 0, height = 0, rotation = 0;
  bool flip_h = false, flip_v = false;
};

// Shapes, pictures and frames need an extent of at least 1 EMU on both
// axes; connectors an extent of at least 0 on both, not both 0. A shape
// with text may be 0 high: tools that grow a box to its text often store
// the height as 0, and the text is drawn from the box's top as if it grew.
enum class FrameRule : std::uint8_t { Positive, Connector, TextShape };

// Tests the stored EMU extent, before any group scale. A horizontal line of 914400 by 0 passes as
// Connector and as TextShape but not as Positive; 0 by 0 fails under each rule. Without an extent
// there is no size to place, so that fails too.
bool extent_passes(const dml::Transform2D& t, FrameRule rule) {
  if (!t.ext) return false;
  const std::int64_t cx = t.ext->first, cy = t.ext->second;
  if (rule == FrameRule::Positive) return cx >= 1 && cy >= 1;
  if (rule == FrameRule::TextShape) return cx >= 1 && cy >= 0;
  return cx >= 0 && cy >= 0 && (cx != 0 || cy != 0);
}

// Gives no value when there is no transform or its extent breaks the rule; a missing offset is not
// a failure and reads as 0, 0. With an offset of 914400 EMU and an x scale of 0.5, x becomes 72 *
// 0.5 = 36 points. The group's axes and offset are left for the item's group_transform, which
// placed_item sets.
std::optional<FrameValues> frame_values(const dml::Transform2D* t, FrameRule rule, const GroupTransform& group) {
  if (!t || !extent_passes(*t, rule)) return std::nullopt;
  FrameValues v;
  if (t->off) {
    v.x = points(t->off->first) * group.x_scale;
    v.y = points(t->off->second) * group.y_scale;
  }
  v.width = points(t->ext->first) * group.x_scale;
  v.height = points(t->ext->second) * group.y_scale;
  v.rotation = static_cast<double>(t->rot) / kAngleUnitsPerDegree;
  v.flip_h = t->flip_h;
  v.flip_v = t->flip_v;
  return v;
}

// The item's placement: the frame values and the group map without its
// scales (they are in the position and size).
SceneItem placed_item(const FrameValues& v, const GroupTransform& group) {
  SceneItem item;
  // The rectangle is a starting value that the builders replace when they have a geometry or fall
  // back to bounds. Tables keep it, and so does a picture whose own geometry is absent or cannot
  // be evaluated.
  item.geometry.kind = SceneGeometry::Kind::Rectangle;
  item.content = PlainContent{};
  // The scales are set to 1 because frame_values has multiplied them into x, y, width and height.
  // Passing the group's own scales on would apply them twice.
  item.group_transform = GroupTransform{1, 1, group.axis_x, group.axis_y, group.offset};
  item.x = v.x;
  item.y = v.y;
  item.width = v.width;
  item.height = v.height;
  item.rotation = v.rotation;
  item.flip_h = v.flip_h;
  item.flip_v = v.flip_v;
  return item;
}

SceneGeometry bounds_geometry() {
  SceneGeometry g;
  g.kind = SceneGeometry::Kind::Bounds;
  return g;
}

// Whether the groups around a shape neither rotate nor flip it.
bool group_is_upright(const GroupTransform& g) {
  // The diagonal components must be positive, since a negative one is a flip. The other two are
  // compared with a tolerance, as a full turn computed through sine leaves about 2e-16 instead of
  // 0 and would otherwise count as a rotation.
  return g.axis_x[0] > 0 && std::abs(g.axis_x[1]) < kAxisTolerance && std::abs(g.axis_y[0]) < kAxisTolerance &&
         g.axis_y[1] > 0;
}

// The geometry of a shape, connector or picture from its own properties,
// evaluated at the given size, with the label and message of a failure.
struct GeometryResult {
  // An empty label means success. After a failure evaluate_own_geometry sets a short key
  // ("custom", "unknown" or "preset") with the bounds geometry, and describe_geometry_failure
  // turns the key into the final wording. A label without a message is reported by the caller in
  // general words.
  SceneGeometry geometry;
  std::string label;
  std::optional<std::string> message;
};

// Labels and messages by element kind.
struct GeometryWords {
  std::string_view custom_label;
  std::string_view unknown_label;
  std::string_view preset_label;
};

// A custom geometry takes precedence over a preset. No value means that the properties hold
// neither, which is not a failure: each caller then chooses its own default. Any failure comes
// back as a bounds geometry with its key in the label, so the caller needs no error path.
std::optional<GeometryResult> evaluate_own_geometry(const dml::ShapeProperties& properties, double width,
                                                    double height) {
  const auto& content = properties.content();
  if (content.custom_geometry) {
    auto outcome = resolve_custom_geometry_path(width, height, *content.custom_geometry);
    if (auto* g = std::get_if<SceneGeometry>(&outcome)) return GeometryResult{std::move(*g), {}, {}};
    GeometryResult r{bounds_geometry(), "custom", {}};
    if (auto* f = std::get_if<GeometryFailure>(&outcome)) r.message = f->message;
    return r;
  }
  if (content.preset_geometry) {
    auto outcome = resolve_preset_geometry_path(width, height, *content.preset_geometry);
    if (auto* g = std::get_if<SceneGeometry>(&outcome)) return GeometryResult{std::move(*g), {}, {}};
    if (std::holds_alternative<UnrecognisedPreset>(outcome)) return GeometryResult{bounds_geometry(), "unknown", {}};
    // With the geometry and the unrecognised preset ruled out, the outcome holds a
    // GeometryFailure; std::get would throw for another alternative, so a new outcome kind needs
    // its own branch above.
    return GeometryResult{bounds_geometry(), "preset", std::get<GeometryFailure>(outcome).message};
  }
  return std::nullopt;
}

const std::string& preset_name(const dml::ShapeProperties& properties) {
  // The function returns a reference, so the empty name needs storage that outlives the call. It
  // is allocated once and not destroyed, which keeps the reference usable even while other statics
  // are being torn down.
  static const std::string& kNone = *new std::string();
  const auto& preset = properties.content().preset_geometry;
  return preset ? preset->prst : kNone;
}

// The message and label of a failed own geometry, or none for a success.
void describe_geometry_failure(GeometryResult& r, const dml::ShapeProperties& properties, std::string_view prefix) {
  // Rewrites the key in the label as readable text and builds the message from it; a success has
  // an empty label and passes through unchanged. With the prefix "connector " and an unrecognised
  // preset `foo` the message reads: unknown connector preset geometry `foo` retained as shape
  // bounds. The prefix carries its own trailing space, and shapes pass an empty one.
  const std::string& name = preset_name(properties);
  const std::string error = r.message.value_or("");
  if (r.label == "custom") {
    r.label = concat({prefix, "custom geometry evaluation"});
    r.message = concat({prefix, "custom geometry evaluation failed: ", error, "; retained as shape bounds"});
  } else if (r.label == "unknown") {
    r.label = concat({"unknown ", prefix, "preset geometry"});
    r.message = concat({"unknown ", prefix, "preset geometry `", name, "` retained as shape bounds"});
  } else if (r.label == "preset") {
    r.label = concat({prefix, "preset geometry evaluation"});
    r.message = concat({prefix, "preset geometry `", name, "` evaluation failed: ", error, "; retained as shape bounds"});
  }
}

// Null when the picture has no blip fill. The pointer leads into `picture` and must not outlive
// it.
const dml::PictureFill* modelled_picture_fill(const pml::Picture& picture) {
  return picture.blip_fill ? &picture.blip_fill->fill.get() : nullptr;
}

// Null means there is nothing to report: the body names no vertical setting, or one of the kinds
// without a case here. The messages are string literals, so the returned pointer needs no owner.
const char* vertical_text_message(const dml::text::TextBody& body) {
  const auto& vertical = body.body_properties.vertical;
  if (!vertical) return nullptr;
  switch (*vertical) {
    case dml::text::TextVertical::EaVert: return "east Asian vertical text rendered as rotated vertical text";
    case dml::text::TextVertical::MongolianVert: return "Mongolian vertical text rendered as rotated vertical-270 text";
    case dml::text::TextVertical::WordArtVert: return "WordArt vertical text rendered as rotated vertical text";
    case dml::text::TextVertical::WordArtVertRtl:
      return "right-to-left WordArt vertical text rendered as rotated vertical-270 text";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Shapes

struct FillResult {
  // At most one of paint and picture is set. With both empty, an empty label means that the shape
  // is simply unfilled, and a non-empty one names what could not be drawn. When a message is set
  // as well, build_shape_item reports it in place of the wording made from the label.
  std::optional<Paint> paint;
  std::optional<PictureFill> picture;
  std::string label;
  std::optional<std::string> message;  // the resolver's own message, when it gave one
  std::vector<std::string> diagnostics;  // what the picture's colour effects leave out
};

// A path gradient on an ellipse: the colour runs from the centre to the
// inscribed ellipse; corners beyond it take the last stop.
StyleResult<void> recompute_elliptic_cells(const SceneContext& context, const dml::GradientFill& gradient,
                                           ColorGridPaint& grid) {
  // The stops are resolved again from the gradient because the grid holds only finished cell
  // colours, not the stops they came from. A stop colour that cannot be resolved ends the call
  // with its error.
  KAVLO_TRY_ASSIGN(auto stops, resolve_gradient_stops(context, gradient.stops));
  sort_gradient_stops(stops);
  const int side = kPathGridSide;
  // The cell formula below assumes the square grid of kPathGridSide. A grid of another size is
  // left with the colours it has.
  if (grid.width != side || grid.height != side) return {};
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    // The cell's centre is mapped to the range -1 to 1, with cells stored row by row. In a grid
    // 128 wide, column 0 gives 0.5 / 64 - 1 = -0.992 and column 64 gives 0.008. The distance from
    // the centre is then 1 on the inscribed ellipse, whatever the shape's aspect, and about 1.4 in
    // a corner, past the last stop.
    const double u = (static_cast<double>(i % side) + 0.5) / (side / 2.0) - 1.0;
    const double v = (static_cast<double>(i / side) + 0.5) / (side / 2.0) - 1.0;
    grid.cells[i] = gradient_color_at(stops, std::hypot(u, v));
  }
  return {};
}

// A picture fill is handled first and returns early; anything else goes to resolve_fill_paint, a
// gradient perhaps as an adjusted copy. A feature that cannot be drawn comes back as a label, so
// the shape is still built without that fill. Only a colour that fails to resolve is returned as
// an error, which makes the whole shape unresolved.
StyleResult<FillResult> resolve_shape_fill(const SceneContext& context, const FramePlacement& placement,
                                           const pml::ShapeElement& shape, const dml::FillChoice& fill,
                                           const FrameValues& frame, const PartContentTypes* parts) {
  FillResult out;
  if (const auto* picture = std::get_if<dml::PictureFill>(&fill)) {
    // `fill` is the choice after styles were applied, and the shape's own properties tell which
    // part it belongs to. Relationship ids mean something only within one part, so an embed id
    // looked up in the wrong part could find nothing or a different image.
    const auto& own = shape.shape_properties.content().fill;
    const auto* own_picture = own ? std::get_if<dml::PictureFill>(&*own) : nullptr;
    if (!own_picture) {
      // A fill reference to a theme picture: the blip relates through the
      // theme part, and the effects' placeholder colour is the reference's.
      auto outcome = resolve_theme_picture_fill(*picture, parts, "shape");
      if (auto* p = std::get_if<PictureFill>(&outcome)) {
        p->recolor = resolve_picture_recolor(context, *picture, fill_reference_color(style_of(shape.style)),
                                             out.diagnostics);
        out.picture = std::move(*p);
      } else {
        auto& d = std::get<PictureDiagnostic>(outcome);
        out.label = std::string(d.label);
        out.message = std::move(d.message);
      }
      return out;
    }
    auto outcome = resolve_picture_fill(*own_picture, placement.tree, parts, context.picture_failures, "shape");
    if (auto* p = std::get_if<PictureFill>(&outcome)) {
      p->recolor = resolve_picture_recolor(context, *own_picture, nullptr, out.diagnostics);
      out.picture = std::move(*p);
    } else {
      auto& d = std::get<PictureDiagnostic>(outcome);
      out.label = std::string(d.label);
      out.message = std::move(d.message);
    }
    return out;
  }

  // Points at the caller's fill or, when something must change, at the copy in `adjusted`. The
  // caller's fill is const, so changes go to the copy, which is declared in this scope because it
  // must outlive the resolve_fill_paint call below.
  const dml::FillChoice* to_resolve = &fill;
  std::optional<dml::FillChoice> adjusted;
  bool elliptic = false;
  if (const auto* gradient = std::get_if<dml::GradientFill>(&fill)) {
    // Brings the rotation into 0 up to 360 so that whole turns count as unrotated: 720 gives 0,
    // and -90 gives -90 and then 270. A result of -0.0 from -360 also compares equal to 0.
    double turn = std::fmod(frame.rotation, 360.0);
    if (turn < 0) turn += 360.0;
    const bool unrotated = turn == 0 && !frame.flip_h && !frame.flip_v && group_is_upright(placement.transform);
    // For a frame that is neither turned nor flipped, by itself or by its groups, a gradient fixed
    // to the page and one turning with the shape look the same. The flag is therefore dropped. For
    // a turned or flipped frame it stays, and resolve_fill_paint decides.
    if (gradient->rot_with_shape && !*gradient->rot_with_shape && unrotated) {
      adjusted = fill;
      std::get<dml::GradientFill>(*adjusted).rot_with_shape.reset();
    }
    const auto* path = std::get_if<dml::PathShade>(&gradient->shade);
    // A path shade other than Circle follows the shape's contour. Properties without any geometry
    // count as a rectangle, which needs no change; a custom geometry yields an empty name and so
    // ends in the unsupported label, like each preset other than "rect" and "ellipse".
    if (path && path->path != dml::PathShadeKind::Circle) {
      const auto& content = shape.shape_properties.content();
      const std::string contour = content.custom_geometry ? std::string()
                                  : content.preset_geometry ? content.preset_geometry->prst
                                                            : std::string("rect");
      if (contour == "ellipse") {
        if (!adjusted) adjusted = fill;
        // On an ellipse the shade is resolved as a circle to obtain a colour grid, whose cells
        // recompute_elliptic_cells then overwrites with distances measured to the ellipse. The
        // earlier flag change, if any, is kept, since `adjusted` is copied only when still empty.
        std::get<dml::PathShade>(std::get<dml::GradientFill>(*adjusted).shade).path = dml::PathShadeKind::Circle;
        elliptic = true;
      } else if (contour != "rect") {
        out.label = "shape path gradient on unsupported contour";
        return out;
      }
    }
    if (adjusted) to_resolve = &*adjusted;
  }
  auto outcome = resolve_fill_paint(context, *to_resolve, frame.width, frame.height);
  if (auto* painted = std::get_if<Painted>(&outcome)) {
    // Only a colour grid is recomputed; if the circle shade came back as another kind of paint, it
    // is used as it is. The stops are read from *to_resolve, the same fill the grid was made from.
    if (elliptic)
      if (auto* grid = std::get_if<ColorGridPaint>(&painted->paint))
        KAVLO_TRY(recompute_elliptic_cells(context, std::get<dml::GradientFill>(*to_resolve), *grid));
    out.paint = std::move(painted->paint);
  } else if (auto* unsupported = std::get_if<Unsupported>(&outcome)) {
    out.label = std::string(unsupported->feature);
  } else if (auto* failed = std::get_if<ColorFailed>(&outcome)) {
    return std::unexpected(std::move(failed->error));
  }
  return out;
}

// p:sp useBgFill="1": the shape is filled with the page's background.
bool uses_background_fill(const pml::ShapeElement& shape) {
  // The flag is read from the attributes kept with the shape's root element. The first one of that
  // name decides, and both spellings of a true XML boolean count.
  for (const auto& attribute : shape.root_attributes)
    if (attribute.name == "useBgFill") return attribute.value == "1" || attribute.value == "true";
  return false;
}

// The page background as the fill of an item whose upper left corner lies
// at `origin` on the page: a paint is moved into the item's coordinates, so
// the shape shows the part of the background it covers; a picture is drawn
// into the shape. No background leaves the shape unfilled.
FillResult background_as_fill(const SceneBackground& background, dml::Point2 origin) {
  FillResult out;
  if (const auto* picture = std::get_if<PictureFill>(&background)) {
    out.picture = *picture;
  } else if (const auto* paint = std::get_if<Paint>(&background)) {
    // The background is shared by the shapes that show it, so a copy is moved. With the shape's
    // corner at (30, 20) on the page, a gradient start at (100, 50) becomes (70, 30) in the item's
    // coordinates and lands on the same page point again when the item is placed. A solid colour
    // has no position and is copied unchanged.
    Paint moved = *paint;
    const auto shift = [&](PaintPoint& p) {
      p.x -= origin.x;
      p.y -= origin.y;
    };
    if (auto* linear = std::get_if<LinearGradientPaint>(&moved)) {
      shift(linear->start);
      shift(linear->end);
    } else if (auto* radial = std::get_if<RadialGradientPaint>(&moved)) {
      shift(radial->start);
      shift(radial->end);
    } else if (auto* grid = std::get_if<ColorGridPaint>(&moved)) {
      grid->x -= origin.x;
      grid->y -= origin.y;
    }
    out.paint = std::move(moved);
  }
  return out;
}

// Returns an item, no item when the frame is missing or too small, or a style error. The order
// matters: the frame comes first because fill, line and geometry are evaluated at its size, and
// the diagnostics of fill and geometry are added last, after those of the text. Callers discard
// the diagnostics gathered so far when an error is returned.
FrameOutcome build_shape_item(const SceneContext& context, const FramePlacement& placement,
                              const pml::ShapeElement& shape, const FrameInputs& inputs,
                              std::vector<std::string>& diagnostics, ParagraphDirections& directions) {
  // The transform and the properties are the effective ones, so a shape that states no frame
  // itself can still be placed. A text body relaxes the rule so that a height of 0 passes.
  auto frame = frame_values(effective_shape_transform(context, shape),
                            shape.text_body ? FrameRule::TextShape : FrameRule::Positive, placement.transform);
  if (!frame) return std::optional<SceneItem>();
  const pml::ShapeStyle* style = style_of(shape.style);
  const dml::ShapeProperties properties = effective_shape_properties(context, shape);
  KAVLO_TRY_ASSIGN(auto resolved, resolve_shape_style(context, properties, style, false));
  KAVLO_TRY_ASSIGN(auto effects, resolve_shape_effects(resolved.effect_style, style, properties));

  SceneItem item = placed_item(*frame, placement.transform);
  FillResult fill;
  if (resolved.fill) {
    KAVLO_TRY_ASSIGN(auto f, resolve_shape_fill(context, placement, shape, *resolved.fill, *frame, inputs.parts));
    fill = std::move(f);
    for (auto& d : fill.diagnostics) push_scene_diagnostic(diagnostics, std::move(d));
  }
  // The background replaces the resolved fill as a whole, label and message included, so an
  // unsupported fill of the shape's own is not reported once the background stands in for it. Its
  // colours were resolved all the same, and a failure there has already ended the function.
  if (inputs.page_background && uses_background_fill(shape)) {
    // Where the item's corner lands on the page; a turned or flipped shape
    // shows the background in its own axes, as a fill turns with its shape.
    const auto& g = item.group_transform;
    // The item's group map has scales of 1 and item.x and item.y carry the group's scales, so only
    // the axes and offset are applied. With upright unit axes, an offset of (10, 20) and an item
    // at (30, 40), the origin is (40, 60).
    const dml::Point2 origin{g.offset[0] + g.axis_x[0] * item.x + g.axis_y[0] * item.y,
                             g.offset[1] + g.axis_x[1] * item.x + g.axis_y[1] * item.y};
    fill = background_as_fill(*inputs.page_background, origin);
  }
  item.fill = std::move(fill.paint);
  item.picture_fill = std::move(fill.picture);

  if (resolved.line) {
    KAVLO_TRY_ASSIGN(auto line, resolve_scene_line(context, *resolved.line, frame->width, frame->height));
    item.line = std::move(line);
    std::tie(item.head_end, item.tail_end) = pack_line_ends(*resolved.line);
  }
  KAVLO_TRY_ASSIGN(auto shadow, resolve_outer_shadow(context, effects));
  item.shadow = shadow;

  // A text shape in a scaled group is placed like any other shape: its
  // frame takes the group's scale and its text is laid out in that frame at
  // the text's own size. Scaling the laid-out text instead would magnify the
  // glyphs by the group's scale, which for a group whose child extents are
  // in small units (a factor of a thousand and more) puts them off the page.
  GeometryResult geometry;
  // Three cases: the shape's own geometry, drawn or failed; no geometry but text, where a
  // rectangle holds the text; neither, where bounds are kept and reported. The geometry is
  // evaluated at the item's size, that is, after the group's scales.
  if (auto own = evaluate_own_geometry(properties, item.width, item.height)) {
    geometry = std::move(*own);
    describe_geometry_failure(geometry, properties, "");
  } else if (shape.text_body) {
    geometry.geometry.kind = SceneGeometry::Kind::Rectangle;
  } else {
    geometry.geometry = bounds_geometry();
    geometry.label = "preset geometry pending evaluation";
  }
  // Only the geometry member is moved out. The label and message of the same result are still read
  // below.
  item.geometry = std::move(geometry.geometry);

  if (shape.text_body) {
    // Also appends this body's list to `directions`, which build_slide_scene stores beside the
    // item. A failure in the text makes the whole shape unresolved.
    KAVLO_TRY_ASSIGN(auto text, build_text_content(context, shape, placement.tree, inputs.hyperlinks, diagnostics,
                                                   directions, inputs.parts));
    item.content = std::move(text);
    if (const char* message = vertical_text_message(shape.text_body->get())) diagnostics.emplace_back(message);
  }

  if (fill.message)
    push_scene_diagnostic(diagnostics, std::move(*fill.message));
  else if (!fill.label.empty())
    diagnostics.push_back(concat({"unsupported ", fill.label, " retained as shape bounds"}));
  if (geometry.message)
    diagnostics.push_back(std::move(*geometry.message));
  else if (!geometry.label.empty())
    diagnostics.push_back(concat({"unsupported ", geometry.label, " retained as shape bounds"}));
  // One label fits on the item, and the fill's goes before the geometry's. Both problems appear in
  // the diagnostics.
  item.label = !fill.label.empty() ? fill.label : geometry.label;
  return std::optional<SceneItem>(std::move(item));
}

// ---------------------------------------------------------------------------
// Pictures

FrameOutcome build_picture_item(const SceneContext& context, const FramePlacement& placement,
                                const pml::ShapeTreeChild& child, const pml::Picture& picture,
                                const FrameInputs& inputs, std::vector<std::string>& diagnostics) {
  // A hidden picture yields no item and no diagnostic here, the same outcome as a frame without a
  // usable size.
  if (pml::is_picture_hidden(picture.non_visual)) return std::optional<SceneItem>();
  auto frame = frame_values(effective_element_transform(context, picture), FrameRule::Positive, placement.transform);
  if (!frame) return std::optional<SceneItem>();
  SceneItem item = placed_item(*frame, placement.transform);
  const auto& content = picture.shape_properties.content();
  // A picture takes line and shadow from its own properties only; there is no style reference to
  // merge as there is for shapes and connectors.
  if (content.line) {
    KAVLO_TRY_ASSIGN(auto line, resolve_scene_line(context, *content.line, frame->width, frame->height));
    item.line = std::move(line);
    std::tie(item.head_end, item.tail_end) = pack_line_ends(*content.line);
  }
  if (content.effects && content.effects->outer_shadow) {
    KAVLO_TRY_ASSIGN(auto shadow, resolve_scene_shadow(context, *content.effects->outer_shadow));
    item.shadow = shadow;
  }

  // Unlike a shape, a picture with a failed geometry keeps the rectangle from placed_item, so its
  // image still has an outline to be drawn in; only the label and a diagnostic tell of the
  // failure. The failure's own message is not passed on.
  if (auto own = evaluate_own_geometry(picture.shape_properties, frame->width, frame->height)) {
    if (own->label.empty()) {
      item.geometry = std::move(own->geometry);
    } else {
      const std::string_view label = own->label == "custom"    ? "picture custom geometry"
                                     : own->label == "unknown" ? "unknown picture preset geometry"
                                                               : "picture preset geometry evaluation";
      item.label = std::string(label);
      diagnostics.push_back(concat({"unsupported ", label, " retained as picture bounds"}));
    }
  }

  // The count is taken before the image is resolved so that the failure branch can tell whether
  // exactly one message was added. Only then is the last entry surely the one about this image,
  // which may be reworded to name the shape.
  const std::size_t before = diagnostics.size();
  const dml::PictureFill* modelled = modelled_picture_fill(picture);
  auto resolved = resolve_alternate_picture(modelled, placement.tree, inputs.parts, context.picture_failures,
                                            diagnostics);
  if (auto* fill = std::get_if<PictureFill>(&resolved)) {
    // `modelled` is null for a picture without a blip fill, so it is dereferenced only in the
    // branch where a fill came back.
    fill->recolor = resolve_picture_recolor(context, *modelled, nullptr, diagnostics);
    item.content = PictureContent{std::move(*fill)};
  } else {
    item.geometry = bounds_geometry();
    item.label = std::string(std::get<std::string_view>(resolved));
    // A picture that carries media names the shape whose poster failed.
    if (context.report_media_posters && picture.non_visual.media && diagnostics.size() == before + 1) {
      // A shape without an id keeps the plain message, since there is nothing to name it by.
      if (auto id = pml::shape_id(child)) {
        std::string replaced = std::move(diagnostics.back());
        diagnostics.back() = concat({"unresolved ", source_tree_label(placement.tree), " media poster for shape ",
                                     std::to_string(*id), ": ", replaced});
      }
    }
  }
  return std::optional<SceneItem>(std::move(item));
}

// ---------------------------------------------------------------------------
// Connectors

FrameOutcome build_connector_item(const SceneContext& context, const FramePlacement& placement,
                                  const pml::Connector& connector, std::vector<std::string>& diagnostics) {
  // Only the connector's own transform is read. Connector is the one rule that lets a straight
  // horizontal or vertical line through whatever else it holds, as one of its extents is 0.
  auto frame = frame_values(own_transform(connector.shape_properties), FrameRule::Connector, placement.transform);
  if (!frame) return std::optional<SceneItem>();
  SceneItem item = placed_item(*frame, placement.transform);
  const auto& content = connector.shape_properties.content();
  const pml::ShapeStyle* style = style_of(connector.style);

  std::string fill_label;
  if (content.fill) {
    // An unsupported fill leaves the connector unfilled and is remembered for the label, while a
    // colour that cannot be resolved fails the whole connector. The remaining outcomes leave it
    // unfilled without a message.
    auto outcome = resolve_fill_paint(context, *content.fill, frame->width, frame->height);
    if (auto* painted = std::get_if<Painted>(&outcome))
      item.fill = std::move(painted->paint);
    else if (auto* unsupported = std::get_if<Unsupported>(&outcome))
      fill_label = std::string(unsupported->feature);
    else if (auto* failed = std::get_if<ColorFailed>(&outcome))
      return std::unexpected(std::move(failed->error));
  }

  bool default_line = false;
  // A style kept only as text counts as a style too. The connector then goes through
  // resolve_effective_line and may end up without a line, instead of receiving the visible
  // default.
  const bool has_style = style || connector.style_text;
  if (!content.line && !has_style) {
    default_line = true;
    item.line = SceneLine{std::nullopt, SolidPaint{0, 0, 0, 1}, 1.0, 0, 0};
  } else {
    KAVLO_TRY_ASSIGN(auto line, resolve_effective_line(context, style, content.line ? &*content.line : nullptr, false));
    if (line) {
      KAVLO_TRY_ASSIGN(auto scene_line, resolve_scene_line(context, *line, frame->width, frame->height));
      item.line = std::move(scene_line);
      std::tie(item.head_end, item.tail_end) = pack_line_ends(*line);
    }
  }

  KAVLO_TRY_ASSIGN(auto effect_style, resolve_effect_style_reference(context, style));
  KAVLO_TRY_ASSIGN(auto effects, resolve_shape_effects(effect_style, style, connector.shape_properties));
  KAVLO_TRY_ASSIGN(auto shadow, resolve_outer_shadow(context, effects));
  item.shadow = shadow;

  GeometryResult geometry;
  // A connector without geometry is reported as unsupported, where a shape with text would get a
  // rectangle. Label and message are set directly in that case because describe_geometry_failure
  // knows only the three failure keys.
  if (auto own = evaluate_own_geometry(connector.shape_properties, frame->width, frame->height)) {
    geometry = std::move(*own);
    describe_geometry_failure(geometry, connector.shape_properties, "connector ");
  } else {
    geometry.geometry = bounds_geometry();
    geometry.label = "connector geometry";
    geometry.message = "unsupported connector geometry retained as shape bounds";
  }
  item.geometry = std::move(geometry.geometry);

  if (!fill_label.empty()) diagnostics.push_back(concat({"unsupported connector ", fill_label, " retained as shape bounds"}));
  if (geometry.message) diagnostics.push_back(std::move(*geometry.message));
  if (default_line) diagnostics.emplace_back("unsupported connector line style retained as visible default");
  // The first problem in this order names the item: fill, geometry, then the default line. An
  // empty label means that none of them occurred.
  item.label = !fill_label.empty()       ? fill_label
               : !geometry.label.empty() ? geometry.label
               : default_line            ? std::string("connector line style")
                                         : std::string();
  return std::optional<SceneItem>(std::move(item));
}

// ---------------------------------------------------------------------------
// Graphic frames and alternate content

const pml::Picture* first_fallback_picture(const pml::AlternateContent& alternate) {
  // Looks at the direct children of the fallback in their order; a picture nested in a group there
  // is not found.
  if (!alternate.fallback_children) return nullptr;
  for (const auto& child : *alternate.fallback_children)
    if (const auto* picture = child.get<pml::Picture>()) return picture;
  return nullptr;
}

FrameOutcome build_graphic_frame_item(const SceneContext& context, const FramePlacement& placement,
                                      const pml::GraphicFrame& frame, const FrameInputs& inputs,
                                      std::vector<std::string>& diagnostics, ParagraphDirections& directions) {
  auto values = frame_values(&frame.transform.get(), FrameRule::Positive, placement.transform);
  if (!values) return std::optional<SceneItem>();
  SceneItem item = placed_item(*values, placement.transform);
  const auto& data = frame.graphic.graphic_data;
  // Marks the item as retained bounds: label, geometry and diagnostic together. The content is
  // left alone on purpose, since a chart's labelled placeholder is stored in it before this is
  // called.
  auto as_bounds = [&](std::string_view label) {
    item.label = std::string(label);
    item.geometry = bounds_geometry();
    diagnostics.push_back(unsupported_bounds_message(label));
  };
  if (const auto* table = std::get_if<pml::TablePayload>(&data.payload)) {
    KAVLO_TRY_ASSIGN(auto content, build_table_content(context, frame, *table, placement.tree, inputs.hyperlinks,
                                                  diagnostics, directions));
    item.content = std::move(content);
  } else if (std::holds_alternative<pml::ChartPayload>(data.payload)) {
    KAVLO_TRY_ASSIGN(auto payload, build_chart_item(context, frame, nullptr, placement.tree, inputs.parts, values->width,
                                               values->height, inputs.charts, inputs.fonts, diagnostics));
    item.content = std::move(payload.content);
    // `bounds` is set when the chart became a placeholder or could not be attempted at all.
    // Otherwise the label is empty for a natively drawn chart, or "chart" for one shown through a
    // cached image.
    if (payload.bounds)
      as_bounds(payload.label);
    else
      item.label = std::move(payload.label);
  } else if (std::holds_alternative<pml::Boxed<pml::DiagramPayload>>(data.payload)) {
    as_bounds("SmartArt");
  } else if (const auto* ole = std::get_if<pml::OlePayload>(&data.payload)) {
    // The item is drawn as a picture but still carries a label, because the object's interactive
    // part is lost. Without a usable preview the frame is kept as bounds.
    if (auto preview = resolve_ole_preview(context, *ole, placement.tree, inputs.parts, diagnostics)) {
      item.content = PictureContent{std::move(*preview)};
      item.label = "embedded OLE interactivity";
      diagnostics.emplace_back("OLE object rendered as a static PNG preview. Embedded OLE interactivity is not rendered");
    } else {
      as_bounds("OLE");
    }
  } else {
    as_bounds("unknown graphic frame");
  }
  return std::optional<SceneItem>(std::move(item));
}

// The frame of the choice branch gives the place and size even when the picture of the fallback
// branch is what gets drawn. Without such a frame there is no item.
FrameOutcome build_alternate_item(const SceneContext& context, const FramePlacement& placement,
                                  const pml::AlternateContent& alternate, const FrameInputs& inputs,
                                  std::vector<std::string>& diagnostics) {
  if (!alternate.choice_frame) return std::optional<SceneItem>();
  const pml::GraphicFrame& frame = **alternate.choice_frame;
  auto values = frame_values(&frame.transform.get(), FrameRule::Positive, placement.transform);
  if (!values) return std::optional<SceneItem>();
  SceneItem item = placed_item(*values, placement.transform);
  // The label holds for the case that no chart can be attempted, and stays even when the fallback
  // picture is drawn. build_chart_item's own label replaces it, and that one is empty when the
  // chart was drawn natively.
  item.label = "chart";
  // The two flags differ for a labelled placeholder: it has content, so `drawn` is true, yet
  // `bounds` is true as well, and the item gets the bounds geometry and its message. A fallback
  // picture sets only `drawn`. With neither a chart nor a picture both stay false and the frame is
  // kept as empty bounds.
  bool drawn = false;
  bool bounds = false;
  if (inputs.charts && inputs.fonts) {
    KAVLO_TRY_ASSIGN(auto payload, build_chart_item(context, frame, first_fallback_picture(alternate), placement.tree,
                                               inputs.parts, values->width, values->height, inputs.charts,
                                               inputs.fonts, diagnostics));
    bounds = payload.bounds;
    drawn = !std::holds_alternative<PlainContent>(payload.content);
    item.content = std::move(payload.content);
    item.label = std::move(payload.label);
  } else if (const pml::Picture* picture = first_fallback_picture(alternate)) {
    const dml::PictureFill* modelled = modelled_picture_fill(*picture);
    auto resolved = resolve_alternate_picture(modelled, placement.tree, inputs.parts, context.picture_failures,
                                              diagnostics);
    if (auto* fill = std::get_if<PictureFill>(&resolved)) {
      fill->recolor = resolve_picture_recolor(context, *modelled, nullptr, diagnostics);
      item.content = PictureContent{std::move(*fill)};
      drawn = true;
    }
  }
  if (!drawn || bounds) {
    if (item.label.empty()) item.label = "chart";
    item.geometry = bounds_geometry();
    diagnostics.push_back(unsupported_bounds_message("chart"));
  }
  return std::optional<SceneItem>(std::move(item));
}

// ---------------------------------------------------------------------------
// The unresolved-shape fallback

// The transform that gives a child its bounds, with the extent rule.
std::pair<const dml::Transform2D*, FrameRule> fallback_transform(const SceneContext& context,
                                                                 const pml::ShapeTreeChild& child) {
  // Reads each kind's transform from the same place as its builder, because the bounds must stand
  // where the item would have stood. A shape is held to Positive even when it has text, so a text
  // box of height 0 is omitted here, not retained. Groups give no transform, and a null pointer
  // means that there are no bounds.
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape:
      return {effective_shape_transform(context, *child.get<pml::ShapeElement>()), FrameRule::Positive};
    case pml::ShapeTreeChildKind::Picture:
      return {effective_element_transform(context, *child.get<pml::Picture>()), FrameRule::Positive};
    case pml::ShapeTreeChildKind::GraphicFrame:
      return {&child.get<pml::GraphicFrame>()->transform.get(), FrameRule::Positive};
    case pml::ShapeTreeChildKind::Connector:
      return {own_transform(child.get<pml::Connector>()->shape_properties), FrameRule::Connector};
    case pml::ShapeTreeChildKind::AlternateContent: {
      const auto* alternate = child.get<pml::AlternateContent>();
      return {alternate->choice_frame ? &(*alternate->choice_frame)->transform.get() : nullptr, FrameRule::Positive};
    }
    case pml::ShapeTreeChildKind::Group: break;
  }
  return {nullptr, FrameRule::Positive};
}

// Whether the four corners of the item box, placed on the page, are finite.
bool corners_finite(const SceneItem& item) {
  // Applies flips, then the rotation about the box centre, then the position, then the group map.
  // Finite inputs are not enough: a coordinate of 1e308 times an axis component of 10 overflows to
  // infinity, so the mapped corners themselves are tested.
  const double w = item.width, h = item.height;
  const double cx = w / 2, cy = h / 2;
  const double theta = item.rotation * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (const auto& corner : corners) {
    double u = item.flip_h ? w - corner[0] : corner[0];
    double v = item.flip_v ? h - corner[1] : corner[1];
    const double rx = cx + (u - cx) * c - (v - cy) * s + item.x;
    const double ry = cy + (u - cx) * s + (v - cy) * c + item.y;
    const auto& g = item.group_transform;
    const double px = g.offset[0] + rx * g.axis_x[0] + ry * g.axis_y[0];
    const double py = g.offset[1] + rx * g.axis_x[1] + ry * g.axis_y[1];
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
  }
  return true;
}

// The retained bounds item of a shape whose properties failed, or none.
std::optional<SceneItem> unresolved_bounds_item(const SceneContext& context, const ShapeEntry& source) {
  // Decides whether a failed shape can still be shown as a box. Each test guards the next: the
  // stored extent first, then the values after the group's scales, then the corners on the page.
  // No value makes the caller report the shape as omitted.
  auto [transform, rule] = fallback_transform(context, *source.child);
  if (!transform || !extent_passes(*transform, rule)) return std::nullopt;
  auto values = frame_values(transform, rule, source.transform);
  if (!values) return std::nullopt;
  const FrameValues& v = *values;
  for (double n : {v.x, v.y, v.width, v.height, v.rotation})
    if (!std::isfinite(n)) return std::nullopt;
  // Tested again after scaling, since the group's scales can turn a valid extent into 0 or a
  // negative one. A single 0 passes, as for a straight connector; two do not.
  if (v.width < 0 || v.height < 0 || (v.width <= 0 && v.height <= 0)) return std::nullopt;
  SceneItem item = placed_item(v, source.transform);
  item.geometry = bounds_geometry();
  item.label = "unresolved shape";
  if (!corners_finite(item)) return std::nullopt;
  return item;
}

std::string unresolved_message(const ShapeEntry& source, bool retained, const SceneStyleError& error) {
  const auto id = pml::shape_id(*source.child);
  const auto name = pml::shape_name(*source.child);
  return concat({"unresolved member ", source_tree_label(source.tree), " shape ",
                 id ? std::to_string(*id) : std::string("without an id"), " \"", name.value_or(""), "\" ",
                 retained ? "retained as bounds" : "omitted without trustworthy finite bounds", ": ",
                 describe_style_reference_error(error)});
}

// A fill's colours that would be drawn: a solid colour, or the stops of a
// gradient drawn as one, up to the first stop without a colour.
StyleResult<void> check_fill_colors(const SceneContext& context, const dml::FillChoice& fill) {
  if (const auto* solid = std::get_if<dml::FillColor>(&fill)) {
    if (solid->color) KAVLO_TRY(resolve_scene_color(context, *solid->color));
    return {};
  }
  const auto* gradient = std::get_if<dml::GradientFill>(&fill);
  if (!gradient) return {};
  // The gradients skipped here and in the next two lines are not counted as drawn as gradients, so
  // a broken colour in them is no reason to call the shape unresolved.
  if (gradient->rot_with_shape && !*gradient->rot_with_shape) return {};
  if (gradient->flip && *gradient->flip != "none") return {};
  if (gradient->tile_rect || std::holds_alternative<dml::PathShade>(gradient->shade)) return {};
  for (const auto& stop : gradient->stops) {
    // Stops at the first stop without a colour instead of passing over it. With the stops red,
    // none and an unresolvable colour, the third is not looked at and no error results.
    if (!stop.color.color) break;
    KAVLO_TRY(resolve_scene_color(context, *stop.color.color));
  }
  return {};
}

StyleResult<void> check_shadow_color(const SceneContext& context, const std::optional<dml::EffectList>& effects) {
  if (effects && effects->outer_shadow && effects->outer_shadow->color)
    KAVLO_TRY(resolve_scene_color(context, *effects->outer_shadow->color));
  return {};
}

// A child that gave no item is resolved once more, to find a broken property.
StyleResult<void> recheck_without_item(const SceneContext& context, const ShapeEntry& source,
                                       const FrameInputs& inputs, std::vector<std::string>& diagnostics) {
  // Mirrors the property resolution of the builders without needing a frame. An error here means
  // that the shape is broken, and success that it merely had nothing to place. The items are not
  // rebuilt and the local direction lists are thrown away; only errors and the added diagnostics
  // reach the caller.
  const pml::ShapeTreeChild& child = *source.child;
  std::optional<dml::FillChoice> fill;
  std::optional<dml::LineProperties> line;
  std::optional<dml::EffectList> effects;
  ParagraphDirections directions;
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape: {
      const auto& shape = *child.get<pml::ShapeElement>();
      const pml::ShapeStyle* style = style_of(shape.style);
      KAVLO_TRY_ASSIGN(auto resolved, resolve_shape_style(context, shape.shape_properties, style, true));
      KAVLO_TRY_ASSIGN(auto effect_style, resolve_effect_style_reference(context, style));
      KAVLO_TRY_ASSIGN(auto own_effects, resolve_shape_effects(effect_style, style, shape.shape_properties));
      // The text is built only for its errors and messages. The messages go to the shape's own
      // list, which build_slide_scene adds to the scene only if the check succeeds.
      if (shape.text_body)
        KAVLO_TRY(build_text_content(context, shape, source.tree, inputs.hyperlinks, diagnostics, directions,
                                     inputs.parts));
      fill = std::move(resolved.fill);
      line = std::move(resolved.line);
      effects = std::move(own_effects);
      break;
    }
    case pml::ShapeTreeChildKind::Picture: {
      const auto& content = child.get<pml::Picture>()->shape_properties.content();
      if (content.line) line = *content.line;
      if (content.effects) effects = *content.effects;
      break;
    }
    case pml::ShapeTreeChildKind::GraphicFrame: {
      const auto& frame = *child.get<pml::GraphicFrame>();
      if (const auto* table = std::get_if<pml::TablePayload>(&frame.graphic.graphic_data.payload))
        KAVLO_TRY(build_table_content(context, frame, *table, source.tree, inputs.hyperlinks, diagnostics,
                                      directions));
      break;
    }
    case pml::ShapeTreeChildKind::Connector: {
      const auto& connector = *child.get<pml::Connector>();
      const pml::ShapeStyle* style = style_of(connector.style);
      const auto& content = connector.shape_properties.content();
      if (content.fill) fill = *content.fill;
      KAVLO_TRY_ASSIGN(auto effective, resolve_effective_line(context, style, content.line ? &*content.line : nullptr, false));
      KAVLO_TRY_ASSIGN(auto effect_style, resolve_effect_style_reference(context, style));
      KAVLO_TRY_ASSIGN(auto own_effects, resolve_shape_effects(effect_style, style, connector.shape_properties));
      line = std::move(effective);
      effects = std::move(own_effects);
      break;
    }
    // Neither kind has fill, line or effects to check at this level, so the absence of an item is
    // accepted without an error.
    case pml::ShapeTreeChildKind::Group:
    case pml::ShapeTreeChildKind::AlternateContent: return {};
  }
  // The cases above only collect the three parts; their colours are checked here together. A part
  // that was not set is skipped.
  if (fill) KAVLO_TRY(check_fill_colors(context, *fill));
  if (line && line->fill) KAVLO_TRY(check_fill_colors(context, *line->fill));
  KAVLO_TRY(check_shadow_color(context, effects));
  return {};
}

// ---------------------------------------------------------------------------
// Backgrounds

dml::ColorChoice background_scheme_color() {
  dml::ColorChoice color;
  color.value = dml::SchemeColor{"bg1"};
  return color;
}

// The owner decides which part's relationships a background picture's id is looked up in. The
// return after the switch covers a value outside the enumeration.
SourceTree background_tree(BackgroundOwner owner) {
  switch (owner) {
    case BackgroundOwner::Slide: return SourceTree::Slide;
    case BackgroundOwner::Layout: return SourceTree::Layout;
    case BackgroundOwner::Master: return SourceTree::Master;
  }
  return SourceTree::Slide;
}

// A fill resolved as the page background (its phClr already replaced).
StyleResult<void> resolve_background_fill(const SceneContext& context, dml::FillChoice fill, SourceTree tree,
                                          const PartContentTypes* parts, SlideScene& scene) {
  // A picture failure becomes a diagnostic and leaves the background as it was, so the slide is
  // still built. On success the picture's effects take bg1 as their placeholder colour.
  if (const auto* picture = std::get_if<dml::PictureFill>(&fill)) {
    auto outcome = resolve_picture_fill(*picture, tree, parts, context.picture_failures, "background");
    if (auto* p = std::get_if<PictureFill>(&outcome)) {
      const dml::ColorChoice bg1 = background_scheme_color();
      p->recolor = resolve_picture_recolor(context, *picture, &bg1, scene.diagnostics);
      scene.background = std::move(*p);
    }
    else
      push_scene_diagnostic(scene.diagnostics, std::move(std::get<PictureDiagnostic>(outcome).message));
    return {};
  }
  // A background does not turn with anything: its gradient is drawn whether
  // or not it rotates with the shape.
  if (auto* gradient = std::get_if<dml::GradientFill>(&fill)) gradient->rot_with_shape.reset();
  // Resolved at the page's size, so the paint's coordinates are page coordinates.
  // background_as_fill relies on that when it shifts them to a shape's corner.
  auto outcome = resolve_fill_paint(context, fill, scene.page_width, scene.page_height);
  if (auto* painted = std::get_if<Painted>(&outcome))
    scene.background = std::move(painted->paint);
  else if (auto* unsupported = std::get_if<Unsupported>(&outcome))
    scene.diagnostics.push_back(concat({"unsupported background ", unsupported->feature}));
  else if (auto* failed = std::get_if<ColorFailed>(&outcome))
    // A colour the theme does not give (left out, or missing) leaves the
    // background undrawn; the page goes on.
    scene.diagnostics.push_back("background left out: " + describe_style_reference_error(failed->error));
  return {};
}

StyleResult<void> resolve_background(const SceneContext& context, const BackgroundSource& source,
                                     const PartContentTypes* parts, SlideScene& scene) {
  // A background holds its own properties, a reference into the theme's fill styles, or something
  // unsupported. In the first two cases the placeholder colours must be replaced before
  // resolve_background_fill runs, because it expects none. An error from that replacement is
  // returned and ends the scene; a failed theme lookup only adds a diagnostic.
  const SourceTree tree = background_tree(source.owner);
  const auto& choice = source.background->choice;
  if (const auto* properties = std::get_if<pml::BackgroundProperties>(&choice)) {
    if (!properties->fill) return {};
    dml::FillChoice fill = *properties->fill;
    const dml::ColorChoice bg1 = background_scheme_color();
    KAVLO_TRY(substitute_placeholder_colors_in_fill(fill, &bg1, "background"));
    return resolve_background_fill(context, std::move(fill), tree, parts, scene);
  }
  if (const auto* reference = std::get_if<pml::BackgroundReference>(&choice)) {
    auto looked_up = theme_fill_style(context, reference->idx);
    if (!looked_up) {
      // A background whose theme entry is missing or could not be read is
      // left undrawn, as a background without fill is; the page goes on.
      scene.diagnostics.push_back("background left out: " + describe_style_reference_error(looked_up.error()));
      return {};
    }
    std::optional<dml::FillChoice> themed = std::move(*looked_up);
    if (!themed) return {};
    dml::FillChoice fill = std::move(*themed);
    // Handled here and not in resolve_background_fill, which would look the picture's id up in the
    // slide, layout or master that owns the background.
    if (const auto* picture = std::get_if<dml::PictureFill>(&fill)) {
      // The blip of a theme's fill style relates through the theme part.
      auto outcome = resolve_theme_picture_fill(*picture, parts, "background");
      if (auto* p = std::get_if<PictureFill>(&outcome)) {
        // The effects' placeholder colour is the reference's, as for any
        // theme fill.
        p->recolor = resolve_picture_recolor(context, *picture, reference->colour ? &*reference->colour : nullptr,
                                             scene.diagnostics);
        scene.background = std::move(*p);
      }
      else
        push_scene_diagnostic(scene.diagnostics, std::move(std::get<PictureDiagnostic>(outcome).message));
      return {};
    }
    // Without a reference colour a placeholder colour has nothing to take.
    const dml::ColorChoice* colour = reference->colour ? &*reference->colour : nullptr;
    KAVLO_TRY(substitute_placeholder_colors_in_fill(fill, colour, "background"));
    return resolve_background_fill(context, std::move(fill), tree, parts, scene);
  }
  // The only alternative left after the two above. std::get throws if another one is ever added
  // without a branch of its own.
  const auto& other = std::get<pml::BackgroundUnsupported>(choice);
  scene.diagnostics.push_back(concat({"unsupported background ", other.what}));
  return {};
}

}  // namespace

// Null when the frame names no chart, the tree has no chart table, the id is unknown, or the
// relationship does not lead to a part of the package. The result points into `charts`, and its
// chart may still be unread, with both `chart` and `read_error` empty. chart_reason words these
// cases for the user.
const InternalChart* find_internal_chart(const pml::GraphicFrame& frame, SourceTree tree,
                                         const ChartRelationshipTables& charts) {
  const auto& id = frame.graphic.graphic_data.chart_relationship_id;
  if (!id) return nullptr;
  const ChartRelationshipTable* table = tree == SourceTree::Slide    ? &charts.slide
                                        : tree == SourceTree::Layout ? &charts.layout
                                        : tree == SourceTree::Master ? &charts.master
                                                                     : nullptr;
  if (!table) return nullptr;
  const auto it = table->find(*id);
  return it == table->end() ? nullptr : std::get_if<InternalChart>(&it->second);
}

namespace {

// The label of an error in a chart's relationship or model.
std::string chart_reason(const SceneContext&, const pml::GraphicFrame& frame, SourceTree tree,
                         const ChartRelationshipTables& charts) {
  const auto& id = frame.graphic.graphic_data.chart_relationship_id;
  if (!id) return "chart payload has no relationship identifier";
  const std::string_view label = source_tree_label(tree);
  const ChartRelationshipTable* table = tree == SourceTree::Slide    ? &charts.slide
                                        : tree == SourceTree::Layout ? &charts.layout
                                        : tree == SourceTree::Master ? &charts.master
                                                                     : nullptr;
  // For a tree without a table the iterator is only a placeholder. The test below checks `table`
  // first, so that iterator is neither compared nor dereferenced.
  const auto it = table ? table->find(*id) : ChartRelationshipTable::const_iterator{};
  if (!table || it == table->end()) return concat({"missing ", label, " chart relationship `", *id, "`"});
  // Each kind of target has its own wording. An internal chart arrives here only as the last
  // branch, with its reader's error or, if there is none, the note that it was not read.
  return std::visit(
      [&](const auto& target) -> std::string {
        using T = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<T, ExternalChart>)
          return concat({"external ", label, " chart relationship `", *id, "` targets `", target.target, "`"});
        else if constexpr (std::is_same_v<T, MissingChartTarget>)
          return concat({"missing ", label, " chart target `", target.target, "` for relationship `", *id, "`"});
        else if constexpr (std::is_same_v<T, InvalidChartRelationship>)
          return concat({"invalid ", label, " chart relationship `", *id, "`: ", target.error});
        else
          // The native drawing decides; this is its reader's failure.
          return target.read_error.empty() ? concat({"chart part `", target.part_name, "` was not read"})
                                           : target.read_error;
      },
      it->second);
}

SceneStyleError chart_placeholder_error(std::string message) {
  return UnresolvedValue{"chart placeholder", std::move(message)};
}

}  // namespace

// ---------------------------------------------------------------------------

const InternalChart& ChartReadMemo::read(const opc::Package& package, const std::string& part_name) {
  // The entry is made before the part is read, so a failed read is remembered too: asking again
  // returns the same error without parsing again. An entry ends with either `chart` or
  // `read_error` set, and callers tell the cases apart by that.
  auto [it, fresh] = charts_.try_emplace(part_name, InternalChart{part_name, nullptr, {}});
  if (!fresh) return it->second;
  InternalChart& chart = it->second;
  const auto bytes = package.part_bytes(part_name);
  if (!bytes) {
    chart.read_error = concat({"missing chart part `", part_name, "`"});
    return chart;
  }
  // Read for drawing: a point whose cached number is not finite is kept, for
  // the drawing to leave out with a message, instead of refusing the chart.
  auto read = chart::read_chart_space(bytes->view(), chart::ChartReadMode::Drawing);
  if (read)
    chart.chart = std::make_shared<const chart::ChartSpace>(std::move(*read));
  else
    chart.read_error = chart::format_chart_error(read.error());
  return chart;
}

ChartRelationshipTables build_chart_relationship_tables(const opc::Package& package, std::string_view slide_part,
                                                        std::string_view layout_part, std::string_view master_part,
                                                        std::shared_ptr<ChartReadMemo> memo) {
  // Only classifies the relationships; no chart is parsed here. Internal entries are stored with
  // no chart and no error, the state in which build_chart_item goes to the memo. The tables keep a
  // pointer to `package`, which must outlive them. A memo passed in is shared, so charts already
  // read through it are reused; without one, a new memo is made.
  ChartRelationshipTables tables;
  tables.package = &package;
  tables.memo = memo ? std::move(memo) : std::make_shared<ChartReadMemo>();
  auto fill = [&package](std::string_view source, ChartRelationshipTable& out) {
    if (source.empty()) return;
    const opc::RelationshipSet* set = package.relationship_set(source);
    if (!set) return;
    for (const opc::Relationship& r : set->relationships) {
      // Other relationship types are passed over. External targets are sorted out before
      // resolution because they are not part names. try_emplace keeps the first entry if an id
      // occurs twice.
      if (r.type != opc::kChartRelationshipType) continue;
      if (opc::is_external_target_mode(r)) {
        out.try_emplace(r.id, ExternalChart{r.target});
        continue;
      }
      std::string target = opc::resolve_relationship_target(source, r.target);
      // A target that names no part in the package is recorded as missing, which lets chart_reason
      // name it later instead of reporting an unknown id.
      if (!package.part_bytes(target))
        out.try_emplace(r.id, MissingChartTarget{target});
      else
        out.try_emplace(r.id, InternalChart{std::move(target), nullptr, {}});
    }
  };
  fill(slide_part, tables.slide);
  fill(layout_part, tables.layout);
  fill(master_part, tables.master);
  return tables;
}

StyleResult<std::optional<SceneShadow>> resolve_outer_shadow(const SceneContext& context,
                                                             const std::optional<dml::EffectList>& effects) {
  // No effects or no outer shadow is a success without a shadow; only a shadow that fails to
  // resolve is an error.
  if (!effects || !effects->outer_shadow) return std::optional<SceneShadow>();
  KAVLO_TRY_ASSIGN(auto shadow, resolve_scene_shadow(context, *effects->outer_shadow));
  return std::optional<SceneShadow>(shadow);
}

StyleResult<std::vector<GradientStop>> resolve_gradient_stops(const SceneContext& context,
                                                              const std::vector<dml::FillGradientStop>& stops) {
  std::vector<GradientStop> out;
  out.reserve(stops.size());
  for (const auto& stop : stops) {
    // A stop without a colour is left out, so the result can be shorter than the input. The order
    // is kept as stored; recompute_elliptic_cells sorts the stops itself.
    if (!stop.color.color) continue;
    KAVLO_TRY_ASSIGN(auto c, resolve_scene_color(context, *stop.color.color));
    // Positions are stored in 1000ths of a percent: 50000 becomes 0.5.
    out.push_back({c.red, c.green, c.blue, c.alpha, stop.pos / 100000.0});
  }
  return out;
}

StyleResult<TextContent> build_text_content(const SceneContext& context, const pml::ShapeElement& shape,
                                            SourceTree tree, const HyperlinkTargets* hyperlinks,
                                            std::vector<std::string>& diagnostics, ParagraphDirections& directions,
                                            const PartContentTypes* parts) {
  // The text body is dereferenced without a test, so callers must check it first, as both callers
  // in this code do.
  const auto& paragraphs = shape.text_body->get().paragraphs;
  KAVLO_TRY_ASSIGN(auto body, prepare_shape_text(context, context.text_levels, shape, paragraphs, tree,
                                                 hyperlinks ? *hyperlinks : no_hyperlinks(), diagnostics, parts));
  // Must run before the body is moved into the result, as it reads its paragraphs. It adds exactly
  // one list per call.
  directions.push_back(split_paragraph_directions(body.paragraphs));
  return TextContent{std::move(body)};
}

StyleResult<TableContent> build_table_content(const SceneContext& context, const pml::GraphicFrame&,
                                              const pml::TablePayload& table, SourceTree tree,
                                              const HyperlinkTargets* hyperlinks, std::vector<std::string>& diagnostics,
                                              ParagraphDirections& directions) {
  // Callers may pass no link table; an empty one then stands in, so the table code gets a
  // reference in either case.
  return resolve_table_cell_fills(context, table.table.get(), tree, hyperlinks ? *hyperlinks : no_hyperlinks(),
                                  diagnostics, directions);
}

std::expected<PositionedGlyphs, std::string> measure_chart_label(text::FontDatabase& fonts, std::string_view label,
                                                                 double x, double y) {
  // Shapes the label as a single run at 9 points in black, with no wrapping or fitting to a width.
  // A missing font or a shaping failure comes back as text, which build_chart_item wraps in a
  // chart placeholder error.
  constexpr double kLabelSize = 9;
  auto face = text::resolve_font_family(fonts, std::string_view("Carlito"), false, false, true);
  if (!face) return std::unexpected(text::format_layout_error(face.error()));
  auto shaped = text::shape_text_run(fonts, *face, label, kLabelSize);
  if (!shaped) return std::unexpected(text::format_layout_error(shaped.error()));
  PositionedGlyphs glyphs;
  glyphs.glyph_ids.assign(shaped->glyph_ids.begin(), shaped->glyph_ids.end());
  glyphs.x_advances.assign(shaped->advances.begin(), shaped->advances.end());
  glyphs.text = std::string(label);
  glyphs.origin = {x, y};
  glyphs.font_size = kLabelSize;
  glyphs.color = ColorRgba{0, 0, 0, 1};
  glyphs.font_id = *face;
  return glyphs;
}

std::optional<PictureFill> resolve_ole_preview(const SceneContext& context, const pml::OlePayload& ole,
                                               SourceTree tree, const PartContentTypes* parts,
                                               std::vector<std::string>& diagnostics) {
  const PictureFailureTable* failures = context.picture_failures;
  if (!parts) return std::nullopt;
  // The legacy drawing is consulted only when the object has no preview picture of its own. If its
  // own picture cannot be resolved, the legacy one is not tried.
  if (!ole.preview_picture && ole.legacy_shape_id) {
    // An older deck's preview: the picture of the legacy drawing shape the
    // object names, stretched over the frame.
    const std::map<std::string, ImagePart, std::less<>>* legacy = nullptr;
    // The shape id is looked up among the drawings of the part the frame belongs to. The page
    // background has none, so the pointer stays null and there is no preview.
    switch (tree) {
      case SourceTree::Slide: legacy = &parts->slide_legacy; break;
      case SourceTree::Layout: legacy = &parts->layout_legacy; break;
      case SourceTree::Master: legacy = &parts->master_legacy; break;
      case SourceTree::Background: break;
    }
    if (!legacy) return std::nullopt;
    auto it = legacy->find(*ole.legacy_shape_id);
    if (it == legacy->end()) return std::nullopt;
    PictureFill fill;
    fill.image = it->second;
    return fill;
  }
  if (!ole.preview_picture) return std::nullopt;
  const pml::Picture& preview = **ole.preview_picture;
  const dml::PictureFill* fill = modelled_picture_fill(preview);
  // A picture without an embedded image, or whose id leads to no known image, gives up quietly.
  // The caller then reports the object as bounds, so no second message is needed; the message of a
  // failed outcome below is dropped for the same reason.
  if (!fill || !fill->blip || !fill->blip->embed) return std::nullopt;
  const ImagePart* target = find_owner_relationship(*parts, tree, *fill->blip->embed);
  if (!target) return std::nullopt;
  auto outcome = resolve_picture_fill(*fill, tree, parts, failures, "picture");
  if (auto* picture = std::get_if<PictureFill>(&outcome)) {
    picture->recolor = resolve_picture_recolor(context, *fill, nullptr, diagnostics);
    return std::move(*picture);
  }
  return std::nullopt;
}

StyleResult<FramePayload> build_chart_item(const SceneContext& context, const pml::GraphicFrame& frame,
                                           const pml::Picture* fallback_picture, SourceTree tree,
                                           const PartContentTypes* parts, double width, double height,
                                           const ChartRelationshipTables* charts, text::FontDatabase* fonts,
                                           std::vector<std::string>& diagnostics) {
  // Without the tables or the fonts nothing can be attempted, so plain content comes back flagged
  // as bounds. build_alternate_item tests both beforehand and uses the fallback picture instead.
  if (!charts || !fonts) return FramePayload{PlainContent{}, "chart", true};
  // Tries three forms in turn: the native drawing, the cached fallback picture, and a labelled
  // box. `reason` holds why the native drawing was not possible and is appended to the message of
  // whichever later form is used.
  std::string reason;
  // The table's entry is const and stays unread. When it has neither a chart nor an error,
  // `internal` is switched to the memo's entry for the same part, and the tests below see the
  // result of that read.
  const InternalChart* internal = find_internal_chart(frame, tree, *charts);
  // A chart not read yet is read now, once per part for the whole render.
  if (internal && !internal->chart && internal->read_error.empty() && charts->package && charts->memo)
    internal = &charts->memo->read(*charts->package, internal->part_name);
  if (internal && internal->chart) {
    std::optional<ChartPartResources> resources;
    if (charts->package) resources = read_chart_part_resources(*charts->package, internal->part_name, context.theme);
    auto drawn = draw_native_chart(context, *internal->chart, width, height, *fonts, diagnostics,
                                   resources ? &*resources : nullptr);
    if (drawn) return FramePayload{std::move(*drawn), "", false};
    reason = std::move(drawn.error());
  } else if (internal && !internal->read_error.empty()) {
    reason = internal->read_error;
  } else {
    reason = chart_reason(context, frame, tree, *charts);
  }

  if (fallback_picture) {
    const dml::PictureFill* modelled = modelled_picture_fill(*fallback_picture);
    auto resolved = resolve_alternate_picture(modelled, tree, parts, context.picture_failures, diagnostics);
    if (auto* picture = std::get_if<PictureFill>(&resolved)) {
      picture->recolor = resolve_picture_recolor(context, *modelled, nullptr, diagnostics);
      const std::string_view type = picture->image.content_type;
      // Only PNG and JPEG count as usable cached images; the type is compared without case, as
      // media types are case-insensitive. An image of another type is reported, and the code goes
      // on to the labelled box.
      if (equals_ignoring_ascii_case(type, media::kPngContentType) ||
          equals_ignoring_ascii_case(type, media::kJpgContentType) ||
          equals_ignoring_ascii_case(type, media::kJpegContentType)) {
        diagnostics.push_back(concat({"unsupported chart rendered as cached image: ", reason}));
        return FramePayload{PictureContent{std::move(*picture)}, "chart", false};
      }
      diagnostics.push_back(concat({"unsupported chart cached image is not renderer-compatible: ", reason}));
    }
  }

  // The box needs a real size. Finiteness is tested separately because NaN <= 0 is false and would
  // pass the other two tests. This error makes the whole shape unresolved.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
    return std::unexpected(chart_placeholder_error(
        "ChartML chart fallback bounds has invalid value: width and height must be finite and positive"));
  // The label starts 4 points from the left at half the height, but not less than 9 points down,
  // the label's own font size: a height of 100 gives 50, and a height of 10 gives 9 instead of 5.
  auto label = measure_chart_label(*fonts, "Unsupported chart", 4, std::max(height / 2, 9.0));
  if (!label) return std::unexpected(chart_placeholder_error(std::move(label.error())));
  DrawingContent drawing;
  drawing.group->children.push_back(PageItem{std::move(*label)});
  const GeometryPath box = rectangle_path(0, 0, width, height);
  // An unfilled outline 1 point wide around the whole frame, in the same coordinates as the label,
  // with 0, 0 at the frame's corner.
  drawing.group->children.push_back(
      PageItem{Path{box.segments, box.fill_rule, Stroke{std::nullopt, SolidPaint{0, 0, 0, 1}, 1, 0, 0}, std::nullopt}});
  diagnostics.push_back(concat({"unsupported chart rendered as labelled placeholder: ", reason}));
  // There is content to draw, but `bounds` is true, so the callers also give the item the bounds
  // geometry and report it.
  return FramePayload{std::move(drawing), "chart", true};
}

FrameOutcome build_frame_items(const SceneContext& context, const FramePlacement& placement,
                               const pml::ShapeTreeChild& child, const FrameInputs& inputs,
                               std::vector<std::string>& diagnostics, ParagraphDirections& directions) {
  // Dispatches by kind; child.get gives the element that matches it. A group yields no item
  // itself, and the result is then the same as for a child without a frame.
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape:
      return build_shape_item(context, placement, *child.get<pml::ShapeElement>(), inputs, diagnostics, directions);
    case pml::ShapeTreeChildKind::Picture:
      return build_picture_item(context, placement, child, *child.get<pml::Picture>(), inputs, diagnostics);
    case pml::ShapeTreeChildKind::GraphicFrame:
      return build_graphic_frame_item(context, placement, *child.get<pml::GraphicFrame>(), inputs, diagnostics,
                                      directions);
    case pml::ShapeTreeChildKind::Connector:
      return build_connector_item(context, placement, *child.get<pml::Connector>(), diagnostics);
    case pml::ShapeTreeChildKind::AlternateContent:
      return build_alternate_item(context, placement, *child.get<pml::AlternateContent>(), inputs, diagnostics);
    case pml::ShapeTreeChildKind::Group: break;
  }
  return std::optional<SceneItem>();
}

namespace {

// Whether a retained child of the slide data is its p:controls (any prefix).
bool is_controls_fragment(std::string_view bytes) {
  // Takes the name of the first tag and drops its prefix: "<p:controls>" gives "p:controls" and
  // then "controls". The name must match in full, so "<p:control>" is refused. Bytes without a tag
  // are refused as well.
  const std::size_t open = bytes.find('<');
  if (open == std::string_view::npos) return false;
  const std::size_t end = bytes.find_first_of(" \t\r\n/>", open + 1);
  std::string_view name = bytes.substr(open + 1, end == std::string_view::npos ? std::string_view::npos : end - open - 1);
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name == "controls";
}

}  // namespace

void append_control_previews(const SceneContext& context, const PartContentTypes* parts, SlideScene& scene) {
  // Controls are not part of the shape sources, so their pictures are added separately, from the
  // fragments kept with the slide. Without part tables no image could be found, so nothing is
  // done.
  if (!parts || !context.slide.data) return;
  for (const pml::RetainedFragment& fragment : context.slide.data->retained_children) {
    if (!is_controls_fragment(fragment.bytes)) continue;
    for (const pml::SlideControl& control : pml::read_slide_controls(fragment.bytes, fragment.namespaces)) {
      // The picture: the one the control's legacy drawing shape shows, else
      // the control's own p:pic.
      const ImagePart* image = nullptr;
      if (control.shape_id)
        if (auto it = parts->slide_legacy.find(*control.shape_id); it != parts->slide_legacy.end()) image = &it->second;
      if (!image && control.picture) image = find_owner_relationship(*parts, SourceTree::Slide, *control.picture);
      // Where it stands: the p:pic's frame, else the drawing shape's box.
      std::optional<FrameValues> values;
      // The control's frame is x, y, width and height in EMU and is used only if both sizes are
      // positive. The legacy boxes are taken over without conversion, and an unusable frame falls
      // back to them.
      if (control.frame && (*control.frame)[2] > 0 && (*control.frame)[3] > 0) {
        const auto& f = *control.frame;
        values = FrameValues{points(f[0]), points(f[1]), points(f[2]), points(f[3])};
      } else if (control.shape_id) {
        if (auto it = parts->slide_legacy_boxes.find(*control.shape_id); it != parts->slide_legacy_boxes.end())
          values = FrameValues{it->second.x, it->second.y, it->second.width, it->second.height};
      }
      // Picture and place may come from different sources, but both are needed. A control lacking
      // one is reported, and the loop goes on with the next.
      if (!image || !values) {
        scene.diagnostics.emplace_back("ActiveX control without a preview picture or a place is not drawn");
        continue;
      }
      // The default group map is used because a control stands directly on the slide, outside any
      // group.
      SceneItem item = placed_item(*values, GroupTransform{});
      PictureFill fill;
      fill.image = *image;
      item.content = PictureContent{std::move(fill)};
      item.label = "ActiveX control";
      scene.diagnostics.emplace_back("ActiveX control rendered as its static preview picture. The control is not rendered");
      scene.items.push_back(std::move(item));
      // The two companion lists get an entry for each control as well. The source has a null
      // child, so code that reads item_sources must allow for that.
      scene.paragraph_directions.emplace_back();
      scene.item_sources.push_back(ItemSource{SourceTree::Slide, nullptr});
    }
  }
}

std::expected<SlideScene, SceneStyleError> build_slide_scene(const SceneContext& context,
                                                             const PartContentTypes* parts,
                                                             const HyperlinkTargets* hyperlinks,
                                                             const ChartRelationshipTables* charts,
                                                             text::FontDatabase* fonts, double page_width,
                                                             double page_height) {
  // The nesting is checked before the sources are collected, and a failure ends the call with no
  // scene at all, unlike an error in a single shape.
  KAVLO_TRY(check_source_nesting(context));
  // `inputs` keeps the address of scene.background, so `scene` must stay where it is until the
  // loop is done. Shapes read the background through that pointer at the time they are built.
  SlideScene scene;
  scene.page_width = page_width;
  scene.page_height = page_height;
  // The background source comes before the shapes, so shapes that show the
  // background see it resolved.
  const FrameInputs inputs{parts, hyperlinks, charts, fonts, &scene.background};
  const std::vector<ShapeSource> sources = collect_shape_sources(context);
  scene.items.reserve(sources.size());
  scene.paragraph_directions.reserve(sources.size());
  // The diagnostics of one shape are gathered apart from the scene's, so that they can be dropped
  // if the shape fails and a single message takes their place.
  std::vector<std::string> shape_diagnostics;
  ParagraphDirections directions;
  scene.item_sources.reserve(sources.size());
  for (std::size_t position = 0; position < sources.size(); ++position) {
    const ShapeSource& source = sources[position];
    if (const auto* background = source.background()) {
      KAVLO_TRY(resolve_background(context, *background, parts, scene));
      continue;
    }
    const ShapeEntry& entry = *source.shape();
    record_group_transform_diagnostics(entry.flags, scene.diagnostics);
    // Both lists are reused between shapes and must be emptied first; otherwise what a failed
    // shape left behind would be credited to the next one.
    shape_diagnostics.clear();
    directions.clear();
    const FramePlacement placement{entry.tree, entry.transform};
    FrameOutcome outcome = build_frame_items(context, placement, *entry.child, inputs, shape_diagnostics, directions);
    // The first test rules out an error and the second an empty result. Only then are the item and
    // the shape's messages taken over.
    if (outcome && *outcome) {
      std::ranges::move(shape_diagnostics, std::back_inserter(scene.diagnostics));
      scene.items.push_back(std::move(**outcome));
      scene.paragraph_directions.push_back(std::move(directions));
      scene.item_sources.push_back(ItemSource{entry.tree, entry.child});
      directions = {};
      // Runs after the chart's own item has been added to all three lists, so what it appends
      // follows the chart in the scene.
      append_chart_user_shapes(context, entry, inputs, scene);
      continue;
    }
    std::optional<SceneStyleError> failure;
    // An error from the builder is final. An empty result is ambiguous, so the shape is checked
    // once more, and that check may also add messages to shape_diagnostics.
    if (!outcome) {
      failure = std::move(outcome.error());
    } else {
      auto checked = recheck_without_item(context, entry, inputs, shape_diagnostics);
      if (!checked) failure = std::move(checked.error());
    }
    // The shape is intact and merely has nothing to draw: no item is added and it is not counted
    // as unresolved, but its messages are kept.
    if (!failure) {
      std::ranges::move(shape_diagnostics, std::back_inserter(scene.diagnostics));
      continue;
    }
    // Counts failed shapes whether or not a box can be retained for them. Their gathered messages
    // are dropped in favour of the one that names the shape and the error.
    ++scene.unresolved_shape_count;
    auto retained = unresolved_bounds_item(context, entry);
    scene.diagnostics.push_back(unresolved_message(entry, retained.has_value(), *failure));
    if (retained) {
      scene.items.push_back(std::move(*retained));
      // An empty entry keeps the lists aligned; a retained box has no text to give directions for.
      scene.paragraph_directions.emplace_back();
      scene.item_sources.push_back(ItemSource{entry.tree, entry.child});
    }
  }
  // Called after the loop so that the controls' pictures come last in the item order, behind every
  // shape's item.
  append_control_previews(context, parts, scene);
  return scene;
}

}  // namespace kavlo::scene
