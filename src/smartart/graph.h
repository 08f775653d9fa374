// The graph a diagram is drawn from: its data model's points and
// connections turned into an ordered acyclic graph of nodes, each carrying
// the text of the data point it shows. Only data models whose ids,
// connections and ownership are unambiguous make a graph; anything else is
// refused with a message that names the offending id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "dml/text/model.h"
#include "smartart/diagram_parts.h"

namespace kavlo::smartart {

struct SmartArtGraphNode {
  std::string id;
  std::optional<dml::text::TextBody> text;
};

struct SmartArtGraphEdge {
  std::string parent;
  std::string child;
  std::uint32_t src_order = 0;
  std::uint32_t dest_order = 0;
};

struct SmartArtGraph {
  std::vector<SmartArtGraphNode> nodes;  // topological order
  std::vector<SmartArtGraphEdge> edges;  // by parent, orders, child
};

// Data mode when the model has no "pres" point: the nodes are the node and
// asst points, the edges the parOf connections between them. Presentation
// mode otherwise: the nodes are the pres points, each showing the text of
// the data point that owns it through a presOf connection.
std::expected<SmartArtGraph, std::string> build_smartart_graph(const DiagramDataModel& model);

}  // namespace kavlo::smartart
