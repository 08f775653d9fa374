// The SmartArt parts of one source part (a slide, layout or master): for
// each SmartArt frame of its shape tree, the data, layout definition, quick
// style and colour parts found through the part's relationships and read,
// and the cached drawing the data part names. Resolution never fails as a
// whole: each part that cannot be used holds the message that says why,
// and the frame falls back on its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/bytes.h"
#include "opc/package.h"
#include "pml/shape_tree/shape_tree.h"
#include "smartart/diagram_parts.h"

namespace kavlo::smartart {

// A frame's dgm:relIds, and the drawing relationship its data part names.
struct DiagramRelationshipIds {
  std::string data_id;
  std::string layout_id;
  std::string style_id;
  std::string colors_id;
  std::optional<std::string> drawing_id;
  bool operator==(const DiagramRelationshipIds&) const = default;
};

// A part's record, or the message of why it cannot be used.
template <class T>
using PartSlot = std::variant<std::shared_ptr<const T>, std::string>;

// The payload of the cached drawing part.
struct CachedDrawing {
  base::SharedBytes bytes;
  std::string part_name;
  // The drawing part's internal relationships whose target part exists: id
  // to the target's part name (its pictures are related so).
  std::map<std::string, std::string, std::less<>> targets;
};

struct SmartArtParts {
  DiagramRelationshipIds relationship_ids;
  PartSlot<DiagramDataModel> data;
  PartSlot<LayoutDefinition> layout;
  PartSlot<QuickStyleDefinition> quick_style;
  PartSlot<ColorsDefinition> colors;
  PartSlot<CachedDrawing> drawing;
};

// By the data relationship id (r:dm) of the frames.
using SmartArtPartsMap = std::unordered_map<std::string, SmartArtParts>;

// The frame's relationship ids, or none when it is no SmartArt frame.
std::optional<DiagramRelationshipIds> diagram_relationship_ids(const pml::GraphicFrame& frame);

// The parts of every SmartArt frame with a shape id in `tree` (groups
// included), read from `package` through the relationships of `source_part`.
SmartArtPartsMap resolve_smartart_parts(const opc::Package& package, std::string_view source_part,
                                        const pml::GroupShape& tree);

// The record of a slot, or null.
template <class T>
const T* slot_record(const PartSlot<T>& slot) {
  const auto* held = std::get_if<std::shared_ptr<const T>>(&slot);
  return held ? held->get() : nullptr;
}
// The message of a slot, or null.
template <class T>
const std::string* slot_message(const PartSlot<T>& slot) {
  return std::get_if<std::string>(&slot);
}

}  // namespace kavlo::smartart
