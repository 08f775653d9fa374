// Scene building: one page (a slide with its layout and master, or a notes
// or handout page in their places) turned into a SlideScene. The background
// is resolved, the three shape trees are flattened into sources in paint
// order, and every source becomes at most one item. What cannot be drawn as
// the document asks is replaced by something visible (bounds, the picture's
// rectangle, a default line, a cached chart picture, a labelled box) and
// reported by one diagnostic; a shape whose properties cannot be resolved at
// all becomes the outline of its bounds. Only a shape tree nested too deep
// and an unresolvable page background end a build with an error.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chart/model.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/error.h"
#include "scene/page_model.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/scene.h"
#include "scene/sources.h"
#include "scene/style.h"

namespace kavlo::opc {
struct Package;
}
namespace kavlo::text {
class FontDatabase;
}

namespace kavlo::scene {

// The hyperlink targets of the page's three parts, by relationship id, that
// text preparation resolves run and shape hyperlinks against; handed through
// unchanged.
struct HyperlinkTargets;

// ---------------------------------------------------------------------------
// Chart relationships

// An internal chart part. Its chart model is read when a frame that shows it
// is drawn (see ChartReadMemo); a table may also be handed a model already
// read (null with the reader's message when the part does not read).
struct InternalChart {
  std::string part_name;
  std::shared_ptr<const chart::ChartSpace> chart;
  std::string read_error;
  bool operator==(const InternalChart&) const = default;
};
// TargetMode="External": never fetched.
struct ExternalChart {
  std::string target;
  bool operator==(const ExternalChart&) const = default;
};
// An internal target the package does not hold.
struct MissingChartTarget {
  std::string target;
  bool operator==(const MissingChartTarget&) const = default;
};
// A relationship that cannot be followed, with why.
struct InvalidChartRelationship {
  std::string error;
  bool operator==(const InvalidChartRelationship&) const = default;
};
using ChartRelationship = std::variant<InternalChart, ExternalChart, MissingChartTarget, InvalidChartRelationship>;
using ChartRelationshipTable = std::map<std::string, ChartRelationship, std::less<>>;

// The chart models read from one package while frames are drawn, each part
// read once however many pages draw it; a part that does not read keeps the
// reader's message.
class ChartReadMemo {
 public:
  // The model of a chart part of `package` (every call must name the same
  // package), read on the first call.
  const InternalChart& read(const opc::Package& package, const std::string& part_name);
  std::size_t size() const { return charts_.size(); }

 private:
  std::map<std::string, InternalChart, std::less<>> charts_;
};

// The chart relationships of the slide, layout and master, by id. The
// background has none. The package and the memo let a drawn frame read its
// chart part.
struct ChartRelationshipTables {
  ChartRelationshipTable slide;
  ChartRelationshipTable layout;
  ChartRelationshipTable master;
  const opc::Package* package = nullptr;
  std::shared_ptr<ChartReadMemo> memo;
};

// The chart relationships of the three parts (an empty part name is
// skipped). No chart part is read here: a frame's chart is read when it is
// drawn, through `memo` (shared by the pages of one render; a fresh memo when
// null). `package` must outlive the tables.
ChartRelationshipTables build_chart_relationship_tables(const opc::Package& package, std::string_view slide_part,
                                                        std::string_view layout_part, std::string_view master_part,
                                                        std::shared_ptr<ChartReadMemo> memo = nullptr);

// The internal chart a frame's relationship leads to, or null.
const InternalChart* find_internal_chart(const pml::GraphicFrame& frame, SourceTree tree,
                                         const ChartRelationshipTables& charts);

// ---------------------------------------------------------------------------
// Items

// What a frame build reads besides the context, each optional: image parts
// (null while relationships are not resolved: every picture is then
// reported), hyperlink targets, chart relationships and fonts (both needed
// for charts; without either every chart is drawn as its bounds).
struct FrameInputs {
  const PartContentTypes* parts = nullptr;
  const HyperlinkTargets* hyperlinks = nullptr;
  const ChartRelationshipTables* charts = nullptr;
  text::FontDatabase* fonts = nullptr;
  // The page's background as resolved so far, for shapes that show it
  // (useBgFill); null when the caller has none.
  const SceneBackground* page_background = nullptr;
};

// Where a source is placed: its tree and the map of its groups.
struct FramePlacement {
  SourceTree tree = SourceTree::Slide;
  GroupTransform transform;
};

// Per item: per text body, one direction byte per paragraph.
using ParagraphDirections = std::vector<std::vector<std::uint8_t>>;

// One item, none (no usable extent, a hidden picture, a group), or the error
// of a resolver that failed.
using FrameOutcome = std::expected<std::optional<SceneItem>, SceneStyleError>;

// The item of one shape-tree child. Messages go to `diagnostics` and the
// paragraph directions of the bodies it draws to `directions`.
FrameOutcome build_frame_items(const SceneContext& context, const FramePlacement& placement,
                               const pml::ShapeTreeChild& child, const FrameInputs& inputs,
                               std::vector<std::string>& diagnostics, ParagraphDirections& directions);

// The outer shadow of an effect list, or none.
StyleResult<std::optional<SceneShadow>> resolve_outer_shadow(const SceneContext& context,
                                                             const std::optional<dml::EffectList>& effects);

// The stops of a gradient that have a colour, resolved, with offset pos /
// 100000, in document order.
StyleResult<std::vector<GradientStop>> resolve_gradient_stops(const SceneContext& context,
                                                              const std::vector<dml::FillGradientStop>& stops);

// The text of a shape prepared for layout. The single place where shape
// text preparation is called; it appends the body's paragraph directions.
// `parts` are the page's image parts, which picture bullets are drawn from.
StyleResult<TextContent> build_text_content(const SceneContext& context, const pml::ShapeElement& shape,
                                            SourceTree tree, const HyperlinkTargets* hyperlinks,
                                            std::vector<std::string>& diagnostics, ParagraphDirections& directions,
                                            const PartContentTypes* parts = nullptr);

// The table of a graphic frame with its cell fills and table style. The
// single place where table content is built; it appends the cell bodies'
// paragraph directions.
StyleResult<TableContent> build_table_content(const SceneContext& context, const pml::GraphicFrame& frame,
                                              const pml::TablePayload& table, SourceTree tree,
                                              const HyperlinkTargets* hyperlinks,
                                              std::vector<std::string>& diagnostics, ParagraphDirections& directions);

// ---------------------------------------------------------------------------
// Charts

// What a chart frame draws: content (a native drawing, a labelled
// placeholder, the cached picture, or nothing), the label ("chart" for every
// fallback) and whether the caller must draw and report its bounds.
struct FramePayload {
  SceneContent content;
  std::string label;
  bool bounds = false;
};

// A chart frame's payload: natively when the chart model allows it, else
// its cached picture (`fallback_picture`, the first p:pic of alternate
// content's fallback), else a box labelled "Unsupported chart"; each
// fallback leaves one diagnostic with the reason.
StyleResult<FramePayload> build_chart_item(const SceneContext& context, const pml::GraphicFrame& frame,
                                           const pml::Picture* fallback_picture, SourceTree tree,
                                           const PartContentTypes* parts, double width, double height,
                                           const ChartRelationshipTables* charts, text::FontDatabase* fonts,
                                           std::vector<std::string>& diagnostics);

// "Unsupported chart" and other chart labels: the text in Carlito at 9
// points, its pen starting at the anchor (the baseline at y). The error is
// the text engine's, as text.
std::expected<PositionedGlyphs, std::string> measure_chart_label(text::FontDatabase& fonts, std::string_view label,
                                                                 double x, double y);

// The ActiveX controls of the slide (its p:controls), each drawn on top of
// the slide's shapes as the preview picture its legacy drawing shape shows
// (or its own p:pic's picture) where that picture stands, with a diagnostic
// for each control drawn and each one that has no picture or place.
void append_control_previews(const SceneContext& context, const PartContentTypes* parts, SlideScene& scene);

// The static preview of an OLE object (a picture of any kind, with its
// blip's colour effects), or none; what the effects leave out is added to
// `diagnostics`.
std::optional<PictureFill> resolve_ole_preview(const SceneContext& context, const pml::OlePayload& ole,
                                               SourceTree tree, const PartContentTypes* parts,
                                               std::vector<std::string>& diagnostics);

// ---------------------------------------------------------------------------
// Pages

// The scene of one page of `page_width` by `page_height` points. The error
// is the nesting check's or the background's.
std::expected<SlideScene, SceneStyleError> build_slide_scene(const SceneContext& context,
                                                             const PartContentTypes* parts,
                                                             const HyperlinkTargets* hyperlinks,
                                                             const ChartRelationshipTables* charts,
                                                             text::FontDatabase* fonts, double page_width,
                                                             double page_height);

}  // namespace kavlo::scene
