// Where the drawable shapes of a page come from: the master, layout and page
// shape trees flattened into one list in paint order, each shape with the
// affine map of its enclosing groups; which layout and master placeholder a
// page placeholder inherits from; and the transform a shape really has.
//
// Everything here only reads the document: sources refer to the records of
// the shape trees, which must outlive them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dml/affine.h"
#include "dml/color_map.h"
#include "dml/transform.h"
#include "pml/parts/common_slide_data.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/error.h"
#include "scene/placement.h"

namespace kavlo::scene {

struct SceneContext;

// The key by which placeholders inherit: the type (a p:ph without a type is
// body) and the optional idx. Matching is the placeholder matcher's.
using PlaceholderKey = pml::PlaceholderKey;
using pml::find_inherited_placeholders;
using pml::find_matching_placeholder;
using pml::placeholder_key_of;
using pml::placeholder_keys_match;

// Flags of a shape source, or-ed: some enclosing group has a zero child
// width, a zero child height; the composed matrix is sheared, singular or
// not finite.
inline constexpr std::uint8_t kZeroChildWidth = 1;
inline constexpr std::uint8_t kZeroChildHeight = 2;
inline constexpr std::uint8_t kShearedOrSingular = 4;

// The part whose p:bg a background source refers to.
enum class BackgroundOwner : std::uint8_t { Slide = 0, Layout = 1, Master = 2 };

struct BackgroundSource {
  const pml::SlideBackground* background = nullptr;
  const dml::ColorMap* color_map = nullptr;  // the page's colour map, as the context holds it
  BackgroundOwner owner = BackgroundOwner::Slide;
};

struct ShapeEntry {
  std::uint8_t flags = 0;
  SourceTree tree = SourceTree::Slide;
  GroupTransform transform;
  const pml::ShapeTreeChild* child = nullptr;
};

enum class SourceKind : std::uint8_t { Background = 0, Shape = 1 };

// One drawable thing of a page: the page background, or a shape.
struct ShapeSource {
  std::variant<BackgroundSource, ShapeEntry> value;

  SourceKind kind() const { return static_cast<SourceKind>(value.index()); }
  const BackgroundSource* background() const { return std::get_if<BackgroundSource>(&value); }
  const ShapeEntry* shape() const { return std::get_if<ShapeEntry>(&value); }
};

// One of the three parts of a page: its common slide data (null when the
// page has no such part) and its showMasterSp (absent counts as true).
struct SourcePage {
  const pml::CommonSlideData* data = nullptr;
  pml::OptionalBool show_master_shapes;
  // p:txStyles of a master; null elsewhere.
  const pml::TextStyles* text_styles = nullptr;

  const pml::GroupShape* tree() const { return data ? &data->shape_tree : nullptr; }
};

// The page view of a slide, layout or master part.
SourcePage source_page(const pml::SlidePart& part);

// Nothing when groups and alternate content of the slide, layout and master
// trees (tested in that order) nest at most 32 deep; otherwise the first
// failure as UnresolvedValue with the context "slide shape tree", "layout
// shape tree" or "master shape tree" and the text "group and alternate
// content nesting exceeds limit 32, offending depth {n}".
std::expected<void, SceneStyleError> check_source_nesting(const SceneContext& context);

// The sources of a page (the context's slide, layout and master) in paint order: the background first (the slide's
// p:bg, else the layout's, else the master's, when one has one), then the
// shapes of the master tree, the layout tree and the slide tree.
std::vector<ShapeSource> collect_shape_sources(const SceneContext& context);

// Appends the shapes of one tree, depth first in document order. `draw`
// says whether the tree's shapes are drawn at all; placeholders of master
// and layout trees never are, and of the page's footer placeholders (dt,
// sldNum, ftr) only the first non-empty one of each type is. Groups and
// alternate content nested deeper than kMaxShapeTreeNesting are not entered.
// `start` maps the tree's own coordinates to the page (the shapes drawn over
// a chart stand in its frame).
void collect_tree_shapes(const pml::GroupShape& tree, bool draw, SourceTree source_tree,
                         std::vector<ShapeSource>& out, const dml::AffineMatrix& start = {});

// Appends one shape source whose map to the page is `matrix` (points to
// points), adding kShearedOrSingular to `flags` when the matrix cannot be
// split into scales and unit axes.
void push_shape_source(std::vector<ShapeSource>& out, SourceTree source_tree, const pml::ShapeTreeChild& child,
                       const dml::AffineMatrix& matrix, std::uint8_t flags);

// The map from a group's child coordinates to its parent's (both in points)
// with kZeroChildWidth and kZeroChildHeight where a child extent is zero.
struct GroupChildMap {
  dml::AffineMatrix matrix;
  std::uint8_t flags = 0;
};

// Nothing unless the transform has an offset, an extent, a child offset and
// a child extent. Scales the child box onto the group frame (scale 1 on an
// axis whose child extent is zero), mirrors about the frame centre for the
// flips, then rotates clockwise about that centre. With parent scales the
// frame is first stretched by them, as the frame of any child of that parent
// is, and an axis whose child extent is zero keeps its parent's scale.
std::optional<GroupChildMap> group_child_transform(const dml::Transform2D& group, double parent_x_scale = 1,
                                                   double parent_y_scale = 1);

// The map of a group's children to the page inside a parent whose map is
// `parent`: the group's frame is stretched by the parent's scales and then
// carried by the parent's turn, mirror and offset alone, as the frame of a
// shape of that parent is, so that a turned group inside a group stretched
// unevenly keeps right angles instead of being sheared. A parent map that
// cannot be split into scales and unit axes is composed whole.
std::optional<GroupChildMap> nested_group_transform(const dml::AffineMatrix& parent, const dml::Transform2D& group);

// Appends the diagnostic of each flag the source carries, unless the list
// already holds that exact text.
void record_group_transform_diagnostics(std::uint8_t flags, std::vector<std::string>& diagnostics);

// The transform of a p:sp: its own a:xfrm; else, for a placeholder, that of
// the layout placeholder it inherits from, else that of the master
// placeholder; else none.
const dml::Transform2D* effective_shape_transform(const SceneContext& context, const pml::ShapeElement& shape);
// The shape properties a shape draws with: its own, and for a placeholder
// the fill, line, geometry and effects it lacks taken from the layout
// placeholder it inherits from, else from the master's, as an unfilled slide
// placeholder shows its layout's fill. A picture fill stays with its own
// part (its relationship names a picture of that part), so it is not taken.
dml::ShapeProperties effective_shape_properties(const SceneContext& context, const pml::ShapeElement& shape);
// The same for a p:pic.
const dml::Transform2D* effective_element_transform(const SceneContext& context, const pml::Picture& picture);

// Whether a placeholder shape or picture counts as empty for the footer
// rule: a shape without text body or whose text is only white space with no
// field; a picture without a picture in its blip fill.
bool placeholder_is_empty(const pml::ShapeTreeChild& child);

}  // namespace kavlo::scene
