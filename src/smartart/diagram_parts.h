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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/color.h"
#include "dml/text/model.h"
#include "smartart/error.h"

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
  bool operator==(const DiagramDataModel&) const = default;
};

SmartArtResult<DiagramDataModel> read_diagram_data_model(std::string_view bytes);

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

struct LayoutDefinition {
  // None without a root-level dgm:layoutNode, the projection of the one
  // there is, or Unsupported "multiple-layout-roots" for several.
  std::optional<DiagramRenderInstruction> root;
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
