// The diagram parts of a SmartArt frame, read into the records the render
// needs: the data model (points, connections and the relationship id of the
// cached drawing), the layout definition (its identity, categories and its
// layout nodes projected into an instruction tree), the quick style (style
// labels with their style reference indexes) and the colour definition
// (colour labels with their four colour lists).
//
// Every reader takes a part's payload and returns its complete record or
// the first error; nothing partial is returned. Readers walk with the
// element cursor and bound what hostile parts can make them do: the
// instruction tree is at most kMaxSmartArtInstructionDepth deep and holds at
// most kMaxSmartArtInstructions instructions; points, connections and labels
// are bounded too (base/limits.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/color.h"
#include "dml/text/model.h"
#include "smartart/error.h"
#include "xml/namespace.h"

namespace kavlo::smartart {

// (qualified name, value) in source order, namespace declarations left out.
using InstructionAttributes = std::vector<std::pair<std::string, std::string>>;

// --- Data model (dgm:dataModel)

struct DiagramPoint {
  std::string model_id;
  std::string type = "node";  // node, asst, pres, doc, parTrans, sibTrans, ... as written
  std::optional<dml::text::TextBody> text;  // dgm:t
  bool operator==(const DiagramPoint&) const = default;
};

struct DiagramConnection {
  std::string model_id;
  std::string type = "parOf";  // parOf, presOf, presParOf, ... as written
  std::string source_id;
  std::string destination_id;
  std::uint32_t source_order = 0;
  std::uint32_t destination_order = 0;
  bool operator==(const DiagramConnection&) const = default;
};

struct DiagramDataModel {
  std::vector<DiagramPoint> points;            // document order
  std::vector<DiagramConnection> connections;  // document order
  // The relId of dsp:dataModelExt: the page's relationship to the cached
  // drawing of the diagram.
  std::optional<std::string> drawing_relationship_id;
  // The part's bytes as read: nothing changes the typed fields, so the
  // writer writes these back.
  std::string source;
  bool operator==(const DiagramDataModel&) const = default;
};

// The root must be dgm:dataModel with content; before and after it only
// white space, comments and processing instructions (and, before it, the
// XML declaration and one document type) may stand. dgm:ptLst, dgm:cxnLst,
// dgm:bg, dgm:whole and dgm:extLst stand in that order, each at most once,
// the point list required ("dgm:{name} is duplicated or out of schema
// order", MissingElement "dgm:ptLst"). A point needs children and a modelId;
// a connection a modelId, srcId and destId (MissingElement naming the
// first missing). A point's first dgm:t is its text when it holds DrawingML
// alone and binds none of the prefixes dgm, a and r elsewhere; otherwise the
// point has no text. Orders are decimal with an optional "+", at most
// 4294967295 ("invalid diagram {name} value {value}").
SmartArtResult<DiagramDataModel> read_diagram_data_model(std::string_view bytes);

// Succeeds when the dgm:t `fragment`, read with `frame` in force, is the
// diagram's t holding DrawingML elements alone, none of them binding dgm, a
// or r to another namespace ("xmlns:{prefix} conflicts with the fixed
// diagram writer namespace", "diagram text contains a non-DrawingML
// descendant").
SmartArtResult<void> check_diagram_text_namespaces(std::string_view fragment, const xml::NamespaceFrame& frame);

// The text of a data part: its bytes as read.
std::string write_diagram_data_model(const DiagramDataModel& model);

// Old to new relationship id, as slide import renames them.
using RelationshipIdRenames = std::map<std::string, std::string, std::less<>>;

// Renames the relId of each dsp:dataModelExt that stands directly under
// dgm:dataModel, dgm:extLst and a:ext (and nowhere else) through `renames`,
// editing only the value's bytes, and reads the text again: `model` becomes
// the model read from the new text. On any error `model` stays as it was.
SmartArtResult<void> rewrite_diagram_data_relationships(DiagramDataModel& model, const RelationshipIdRenames& renames);

// The drawing relationship id of a data part that the reader may refuse:
// the relId of the first dataModelExt met under dataModel, extLst and ext
// before the text ends or stops reading.
std::optional<std::string> scan_drawing_relationship_id(std::string_view bytes);

// The text of every paragraph of every point of type node or asst with text,
// in document order, each paragraph's runs joined: what a drawing of the
// diagram shows as its node texts.
std::vector<std::string> diagram_node_texts(const DiagramDataModel& model);

// --- Layout definition (dgm:layoutDef)

enum class LayoutFamilyKind : std::uint8_t {
  List1,
  Hierarchy1,
  Cycle1,
  CircleRelationship,
  Matrix1,
  Pyramid1,
  Unknown,
};

// One of the six built-in layouts the interpreter knows, or unknown with the
// identifier it carries ("unknown" when the definition has none).
struct LayoutFamily {
  LayoutFamilyKind kind = LayoutFamilyKind::Unknown;
  std::string unknown_text = "unknown";
  // "list1", "hierarchy1", ..., or the unknown text.
  std::string_view name() const;
  bool operator==(const LayoutFamily&) const = default;
};

// The family whose built-in uniqueId the text equals exactly.
LayoutFamily identify_layout_family(const std::optional<std::string>& unique_id);

enum class DiagramInstructionKind : std::uint8_t {
  LayoutNode,
  Algorithm,
  Parameter,
  ConstraintList,
  Constraint,
  RuleList,
  Rule,
  ForEach,
  Choose,
  If,
  Else,
  Shape,
  PresentationOf,
  VariableList,
  Variable,
  AdjustList,
  Adjust,
  Unsupported,
};

// One element of a layout node's program. `name` is the element's local
// name for variables and unsupported elements (and "multiple-layout-roots"
// for a definition with several root layout nodes), empty otherwise.
struct DiagramRenderInstruction {
  DiagramInstructionKind kind = DiagramInstructionKind::Unsupported;
  std::string name;
  InstructionAttributes attributes;
  std::vector<DiagramRenderInstruction> children;
  bool operator==(const DiagramRenderInstruction&) const = default;
};

// The algorithm types (dgm:alg) and constraint types (dgm:constr of
// dgm:constrLst) of layout nodes, through dgm:if, dgm:else, dgm:choose,
// dgm:forEach and nested layout nodes, in document order.
struct LayoutTypeLists {
  std::vector<std::string> algorithm_types;
  std::vector<std::string> constraint_types;
  bool operator==(const LayoutTypeLists&) const = default;
};

// An algorithm of the render projection: its type and its parameters (its
// other unprefixed attributes, then each dgm:param's type and val, then the
// owning layout node's styleLbl when the algorithm is its direct child).
struct AlgorithmProjection {
  std::string type;
  InstructionAttributes parameters;
  bool operator==(const AlgorithmProjection&) const = default;
};

// What the layout nodes run unconditionally: algorithms, and the attribute
// sets of constraints and rules, of each layout node and its dgm:forEach
// (not of dgm:if, dgm:else or dgm:choose, nor of a layout node directly
// inside a layout node).
struct RenderProjection {
  std::vector<AlgorithmProjection> algorithms;
  std::vector<InstructionAttributes> constraints;
  std::vector<InstructionAttributes> rules;
  bool operator==(const RenderProjection&) const = default;
};

// Both project the element `fragment`, read with `frame` in force, at
// `depth` (0 for a root-level layout node), appending to `out`. Deeper than
// 64 levels is InvalidValue "diagram layout projection exceeds depth bound
// 64" ("diagram render projection ..." for the second); a fragment without
// an element is MissingElement "diagram layout container". The render
// projection refuses an algorithm without a type ("diagram algorithm
// type") and a parameter without a type or a val ("diagram algorithm
// parameter type", "diagram algorithm parameter value").
SmartArtResult<void> project_layout_definition(std::string_view fragment, const xml::NamespaceFrame& frame,
                                               LayoutTypeLists& out, std::size_t depth);
SmartArtResult<void> project_render_instructions(std::string_view fragment, const xml::NamespaceFrame& frame,
                                                 RenderProjection& out, std::size_t depth);

struct LayoutDefinition {
  // None without a root-level dgm:layoutNode, the projection of the one
  // there is, or Unsupported "multiple-layout-roots" for several.
  std::optional<DiagramRenderInstruction> root;
  // The two projections, over every root-level layout node.
  LayoutTypeLists types;
  RenderProjection render;
  std::vector<std::string> categories;  // type of each dgm:cat of dgm:catLst
  std::optional<std::string> unique_id;
  std::optional<std::string> title;     // val of dgm:title
  LayoutFamily family;
  bool operator==(const LayoutDefinition&) const = default;
};

SmartArtResult<LayoutDefinition> read_layout_definition(std::string_view bytes);

// --- Quick style (dgm:styleDef)

struct StyleLabel {
  std::string name;  // empty without a name attribute
  // From the label's first dgm:style: the idx of a:lnRef, a:fillRef and
  // a:effectRef (decimal with an optional "+"; absent when missing or
  // unreadable) and the idx text of a:fontRef.
  bool has_style = false;
  std::optional<std::uint32_t> line_index;
  std::optional<std::uint32_t> fill_index;
  std::optional<std::uint32_t> effect_index;
  std::optional<std::string> font_index;
  std::optional<dml::ColorChoice> font_color;  // the colour inside a:fontRef
  bool operator==(const StyleLabel&) const = default;
};

struct QuickStyleDefinition {
  std::vector<StyleLabel> labels;
  std::optional<std::string> unique_id;
  bool operator==(const QuickStyleDefinition&) const = default;
};

SmartArtResult<QuickStyleDefinition> read_quick_style_definition(std::string_view bytes);

// --- Colour definition (dgm:colorsDef)

// The colours of each list (a:srgbClr, a:schemeClr, a:sysClr, a:prstClr
// with their transforms), in order; only the first list of each name is
// read.
struct ColorLabel {
  std::string name;
  std::vector<dml::ColorChoice> fill;       // dgm:fillClrLst
  std::vector<dml::ColorChoice> line;       // dgm:linClrLst
  std::vector<dml::ColorChoice> effect;     // dgm:effectClrLst
  std::vector<dml::ColorChoice> text_fill;  // dgm:txFillClrLst
  bool operator==(const ColorLabel&) const = default;
};

struct ColorsDefinition {
  std::vector<ColorLabel> labels;
  std::optional<std::string> unique_id;
  bool operator==(const ColorsDefinition&) const = default;
};

SmartArtResult<ColorsDefinition> read_colors_definition(std::string_view bytes);

// An unsigned 32-bit decimal with an optional leading "+"; none otherwise.
std::optional<std::uint32_t> parse_style_index(std::string_view text);

}  // namespace kavlo::smartart
