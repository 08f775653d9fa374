// Diagrams generated from their layout programs: the layout pipeline (the
// graph, the checks of the program, its evaluation, the named nodes, the
// family's generator and the checks of its output) and the emission of the
// drawing as ordinary PresentationML shapes with their quick-style
// references and colours, read back by pml's shape-tree reader.
//
// A generator reproduces the drawing of its one built-in layout for three
// data nodes (hierarchy1: a root and two children), in a 576 x 360 point
// reference frame scaled to the SmartArt frame; it takes from the program
// only the numbers the definition leaves open (constraint factors, an
// aspect ratio, a level height) and from the nodes only their text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dml/text/model.h"
#include "dml/transform.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "smartart/graph.h"
#include "smartart/program.h"
#include "smartart/render.h"
#include "smartart/resources.h"

namespace kavlo::smartart {

struct GeneratedShape {
  std::vector<std::pair<std::string, double>> adjustments;
  std::optional<std::string> text;  // the p:txBody element, written
  // A complete a:custGeom element (prefix a declared on it) drawn in place
  // of the preset.
  std::optional<std::string> custom_geometry;
  std::string preset;
  std::string style_label;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t index = 0;
  double rotation = 0;
  bool flip_h = false;
  bool flip_v = false;
  // Its text shrinks to fit, at one size with the diagram's other shapes of
  // the same style label (the layout's equal primary font sizes).
  bool shrinks = false;
};

// A connector from (x1, y1) to (x2, y2), in points.
struct GeneratedConnector {
  std::optional<std::string> custom_geometry;
  std::string preset;
  std::string style_label;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

struct SmartArtDrawing {
  std::vector<GeneratedShape> shapes;
  std::vector<GeneratedConnector> connectors;  // drawn beneath the shapes
};

// The text of an a:custGeom over a 100000 x 100000 path: "M x y" moves,
// "L x y" draws a line, "C x1 y1 x2 y2 x y" a cubic Bezier, "Z" closes.
std::string custom_geometry_xml(std::string_view commands);

// The node's text with the layout's size (hundredths of a point), insets
// (points: left, top, right, bottom) and, when `centre`, centred paragraphs
// with the line spacing given: written as a p:txBody element, none for a
// node without text. `anchor` and `shrink` are what the layout's text
// algorithm gives the node's box: its vertical anchor and whether its text
// shrinks to fit (written as a:normAutofit, which the renderer fits).
struct TextStyle {
  std::int32_t size = 0;
  bool centre = false;
  double insets[4] = {0, 0, 0, 0};
  std::optional<std::int32_t> line_spacing;
  std::optional<dml::text::TextAnchor> anchor;
  bool shrink = false;
};
ProgramResult<std::optional<std::string>> build_smartart_text(const std::optional<dml::text::TextBody>& text,
                                                              const TextStyle& style);

// What the text algorithm of the layout node `name` gives its text, for a
// text of `size` (hundredths of a point): the vertical anchor of its
// "txAnchorVert" parameter (top, middle or bottom; middle when the
// algorithm names none) and whether a primary font size rule lets the text
// shrink below `size`. Both are taken from the branches selected for the
// generators' three nodes; a node without a text algorithm keeps `style`.
ProgramResult<TextStyle> apply_text_algorithm(const Instruction& root, std::string_view name, TextStyle style);

// The program's numbers the generators read.
ProgramResult<double> find_constraint_factor(const Instruction& root, std::string_view type, std::string_view name);
ProgramResult<double> selected_constraint_value(const Instruction& root, std::string_view type,
                                                std::string_view name, std::string_view attribute);

// The one value of the "ar" parameters on the branches selected for three
// nodes.
ProgramResult<double> selected_aspect_ratio(const Instruction& root);
// The first sibSp constraint without a forName that has a factor.
ProgramResult<double> find_global_factor(const Instruction& root);

ProgramResult<SmartArtDrawing> layout_list1(const SmartArtGraph& graph, const FrameBounds& frame,
                                            const Instruction& root);
ProgramResult<SmartArtDrawing> layout_matrix1(const SmartArtGraph& graph, const FrameBounds& frame,
                                              const Instruction& root);
ProgramResult<SmartArtDrawing> layout_hierarchy1(const SmartArtGraph& graph, const FrameBounds& frame,
                                                 const Instruction& root);
ProgramResult<SmartArtDrawing> layout_cycle1(const SmartArtGraph& graph, const FrameBounds& frame);
ProgramResult<SmartArtDrawing> layout_circle_relationship(const SmartArtGraph& graph, const FrameBounds& frame,
                                                          const Instruction& root);
ProgramResult<SmartArtDrawing> layout_pyramid1(const SmartArtGraph& graph, const FrameBounds& frame,
                                               const Instruction& root);

// cycle1's own gate before its generator: three nodes and the built-in
// identity. The part's own digest is not compared: no genuine cycle1
// definition was at hand to pin it.
ProgramResult<void> check_cycle1_profile(const LayoutDefinition& layout, std::uint64_t node_count);

// The (layout-node name, style label) pairs a family's generator relies
// on, in the order they are checked.
std::span<const std::pair<std::string_view, std::string_view>> layout_ownership_table(LayoutFamilyKind family);

ProgramResult<SmartArtDrawing> layout_smartart_diagram(const DiagramDataModel& data, const LayoutDefinition& layout,
                                                       const QuickStyleDefinition& style,
                                                       const ColorsDefinition& colors, const FrameBounds& frame);

// The p:style of a shape: the label's style references with the colours at
// `index` of its colour label.
ProgramResult<std::string> build_smartart_style(const StyleLabel& style, const ColorLabel& colors, std::uint32_t index);

// A connector as a p:cxnSp with its id and name ("SmartArt connector {id}"),
// placed from its two points (flipped where the end lies left of or above
// the start), with a 2 pt outline in the label's first line colour and the
// label's `style_xml`.
ProgramResult<std::string> emit_connector_xml(const GeneratedConnector& connector, std::uint32_t id,
                                              const std::string& style_xml, const ColorLabel& colors);

// The shapes of the generated diagram as PresentationML (p:sp elements with
// their p:style, positioned in slide coordinates, prefixes p and a; the
// connectors, p:cxnSp, first, so that they lie beneath), for the
// group in the frame's place; or why there are none. `shrinking`, when
// given, receives the id and style label of every shape whose text shrinks
// to fit, in drawing order.
ProgramResult<std::string> emit_smartart_shapes(
    const dml::Transform2D& frame, pml::UsedShapeIds& ids, const SmartArtParts& parts,
    std::vector<std::pair<std::uint32_t, std::string>>* shrinking = nullptr);

}  // namespace kavlo::smartart
