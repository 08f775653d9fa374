/*
 * Turns a diagram's points and connections into a graph in three stages: it checks sizes, ids and
 * endpoints, builds nodes and edges, then sorts both. The build takes one of two paths, chosen by
 * whether a presentation point exists, and both fill the same node, edge and seen-edge
 * collections. In the presentation path the ownership connections must be read first, because they
 * give the two id maps through which the parent connections are translated. The order maps filled
 * on the way are read only by the final sort, where cycles are found too.
 */
#include "smartart/graph.h"

#include "smartart/program.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kavlo::smartart {

namespace {

using OrderPair = std::pair<std::uint32_t, std::uint32_t>;
// The greatest possible pair, so a node without an order sorts after those with one, and std::min
// against it yields the other pair.
constexpr OrderPair kNoOrder{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};

// A "doc" point is neither kind, which is why the code below tests for it by name.
bool is_data_point(const DiagramPoint& point) { return point.type == "node" || point.type == "asst"; }
bool is_presentation_point(const DiagramPoint& point) { return point.type == "pres"; }


// Orders the nodes topologically (ready nodes by least incoming order, owner
// order and id) and the edges by parent position, orders and child position.
std::expected<void, std::string> order_topology(std::vector<SmartArtGraphNode>& nodes,
                                                std::vector<SmartArtGraphEdge>& edges,
                                                const std::unordered_map<std::string, OrderPair>& owner_orders,
                                                const std::unordered_map<std::string, OrderPair>& root_orders) {
  std::unordered_map<std::string, std::size_t> index;
  // The index keeps its own copies of the ids, so it can still be used after the nodes are moved
  // out further down.
  for (std::size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i].id, i);
  std::vector<std::size_t> incoming(nodes.size(), 0);
  std::vector<OrderPair> incoming_order(nodes.size(), kNoOrder);
  // A child of the document point has no edge in the graph, so its order is seeded here; otherwise
  // it would sort as a node without any.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (const auto root = root_orders.find(nodes[i].id); root != root_orders.end()) incoming_order[i] = root->second;
  std::vector<std::vector<std::size_t>> outgoing(nodes.size());
  // An edge whose parent is unknown still raises the child's count, and nothing ever lowers it
  // again. The child then never becomes ready, and the size check below returns before the edge
  // sort looks up that parent with at().
  for (const SmartArtGraphEdge& edge : edges) {
    const auto child = index.find(edge.child);
    if (child == index.end()) return std::unexpected("missing topology destination " + backquoted(edge.child));
    ++incoming[child->second];
    // With several incoming edges the least pair counts: orders (2, 0) and (1, 5) leave (1, 5), as
    // the first number decides.
    incoming_order[child->second] = std::min(incoming_order[child->second], OrderPair{edge.src_order, edge.dest_order});
    const auto parent = index.find(edge.parent);
    if (parent != index.end()) outgoing[parent->second].push_back(child->second);
  }
  // The id comes last and is unique, so no two keys are equal and the result does not depend on
  // the order within the ready list. The tuple refers to the id inside the node, so nodes must not
  // be moved while keys are still being compared.
  auto key = [&](std::size_t i) {
    const auto owner = owner_orders.find(nodes[i].id);
    return std::tuple<OrderPair, OrderPair, const std::string&>(
        incoming_order[i], owner == owner_orders.end() ? kNoOrder : owner->second, nodes[i].id);
  };
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (incoming[i] == 0) ready.push_back(i);
  std::vector<std::size_t> order;
  // Each round takes the least ready node and releases the children whose last parent it was. With
  // edges A to C and B to C, C starts at 2 and becomes ready only once both A and B are taken.
  while (!ready.empty()) {
    const auto first = std::min_element(ready.begin(), ready.end(), [&](std::size_t a, std::size_t b) {
      return key(a) < key(b);
    });
    // The index is copied out because the erase invalidates the iterator.
    const std::size_t taken = *first;
    ready.erase(first);
    order.push_back(taken);
    for (std::size_t child : outgoing[taken])
      if (--incoming[child] == 0) ready.push_back(child);
  }
  // Nodes on a cycle, or reachable from one, never drop to zero and so are missing from the order.
  // An edge from a node to itself is caught in the same way.
  if (order.size() < nodes.size()) return std::unexpected(std::string("SmartArt presentation topology contains a cycle"));
  // Maps an old index to the new place. The id index still holds old indices, so the edge sort
  // goes through both: id to old index to position.
  std::vector<std::size_t> position(nodes.size());
  std::vector<SmartArtGraphNode> sorted;
  sorted.reserve(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    position[order[i]] = i;
    sorted.push_back(std::move(nodes[order[i]]));
  }
  nodes = std::move(sorted);
  std::stable_sort(edges.begin(), edges.end(), [&](const SmartArtGraphEdge& a, const SmartArtGraphEdge& b) {
    return std::tuple(position[index.at(a.parent)], a.src_order, a.dest_order, position[index.at(a.child)]) <
           std::tuple(position[index.at(b.parent)], b.src_order, b.dest_order, position[index.at(b.child)]);
  });
  return {};
}

// Returns false when this parent and child pair is already there, whatever its orders. The zero
// byte between the ids keeps "a" and "bc" apart from "ab" and "c".
bool add_edge_once(std::vector<SmartArtGraphEdge>& edges, std::unordered_set<std::string>& seen, SmartArtGraphEdge edge) {
  std::string key = edge.parent;
  key += '\0';
  key += edge.child;
  if (!seen.insert(std::move(key)).second) return false;
  edges.push_back(std::move(edge));
  return true;
}

}  // namespace

std::expected<SmartArtGraph, std::string> build_smartart_graph(const DiagramDataModel& model) {
  // Checked before any map is built, so oversized input costs no further work.
  if (model.points.size() > base::kMaxSmartArtGraphNodes ||
      model.connections.size() > base::kMaxSmartArtGraphConnections)
    return std::unexpected(std::string("SmartArt graph exceeds bounded complexity (1024 nodes, 4096 connections)"));
  // Holds pointers into the model's own points, which stay valid because the model is const and
  // outlives the call.
  std::unordered_map<std::string, const DiagramPoint*> points;
  for (const DiagramPoint& point : model.points)
    if (point.model_id.empty() || !points.emplace(point.model_id, &point).second)
      return std::unexpected("duplicate or empty SmartArt model id " + backquoted(point.model_id));
  std::unordered_set<std::string> connection_ids;
  // Only these three types must join known points; a connection of another type needs just a
  // unique id. The at() lookups below rely on this check and are made only after the type has been
  // tested.
  auto graph_type = [](const DiagramConnection& c) {
    return c.type == "parOf" || c.type == "presOf" || c.type == "presParOf";
  };
  for (const DiagramConnection& connection : model.connections) {
    if (connection.model_id.empty() || !connection_ids.insert(connection.model_id).second)
      return std::unexpected("duplicate or empty SmartArt connection id " + backquoted(connection.model_id));
    if (graph_type(connection) && (!points.contains(connection.source_id) || !points.contains(connection.destination_id)))
      return std::unexpected("SmartArt connection " + backquoted(connection.model_id) + " references missing endpoint " +
                             backquoted(connection.source_id) + " -> " + backquoted(connection.destination_id));
  }

  SmartArtGraph graph;
  std::unordered_set<std::string> seen_edges;
  std::unordered_map<std::string, OrderPair> owner_orders;
  std::unordered_map<std::string, OrderPair> root_orders;  // presentation id -> its data point's order under doc
  const bool presentation =
      std::any_of(model.points.begin(), model.points.end(), [](const DiagramPoint& p) { return is_presentation_point(p); });
  // Connections from the document point are skipped here and both order maps stay empty, so nodes
  // without a parent come out in order of their ids, compared as text.
  if (!presentation) {
    for (const DiagramPoint& point : model.points)
      if (is_data_point(point)) graph.nodes.push_back({point.model_id, point.text});
    for (const DiagramConnection& c : model.connections) {
      if (c.type != "parOf" || !is_data_point(*points.at(c.source_id)) || !is_data_point(*points.at(c.destination_id)))
        continue;
      if (!add_edge_once(graph.edges, seen_edges, {c.source_id, c.destination_id, c.source_order, c.destination_order}))
        return std::unexpected("duplicate SmartArt data topology " + backquoted(c.source_id) + " -> " +
                               backquoted(c.destination_id));
    }
  } else {
    std::unordered_map<std::string, std::string> owner_of;         // presentation id -> data id
    std::unordered_map<std::string, std::string> presentation_of;  // data id -> the presentation id showing it
    for (const DiagramConnection& c : model.connections) {
      if (c.type != "presOf") continue;
      const DiagramPoint& source = *points.at(c.source_id);
      const DiagramPoint& destination = *points.at(c.destination_id);
      // Exactly one end must be a presentation point; two or none are refused.
      if (is_presentation_point(source) == is_presentation_point(destination))
        return std::unexpected("SmartArt presentation ownership " + backquoted(c.model_id) + " has invalid endpoint roles");
      // The connection may run either way, so the roles are taken from the point types and not
      // from source and destination.
      const bool forward = is_presentation_point(destination);
      const DiagramPoint& pres = forward ? destination : source;
      const DiagramPoint& owner = forward ? source : destination;
      // PowerPoint maps the document point onto the diagram's outer
      // presentation point: that shows no node, and is no ownership.
      if (owner.type == "doc") continue;
      if (!is_data_point(owner))
        return std::unexpected("SmartArt presentation node " + backquoted(pres.model_id) + " has non-data owner " +
                               backquoted(owner.model_id));
      if (owner_of.contains(pres.model_id))
        return std::unexpected("ambiguous SmartArt presentation ownership for " + backquoted(pres.model_id));
      owner_of.emplace(pres.model_id, owner.model_id);
      // The order at the presentation end always comes first. A connection from data to
      // presentation with source order 3 and destination order 0 gives (0, 3), and the same link
      // written the other way round gives (0, 3) as well.
      owner_orders.emplace(pres.model_id, forward ? OrderPair{c.destination_order, c.source_order}
                                                  : OrderPair{c.source_order, c.destination_order});
    }
    // A data point may own several presentation points (PowerPoint maps a
    // list1 node onto its text and onto its margin): the first of them in
    // point order shows the node, the others are the layout's own.
    for (const DiagramPoint& point : model.points)
      if (is_presentation_point(point))
        if (const auto owner = owner_of.find(point.model_id); owner != owner_of.end())
          presentation_of.emplace(owner->second, point.model_id);
    // Drops every presentation point but the one that shows its node, so that the two maps become
    // exact inverses. If d1 owns p1 and p2 and p1 comes first among the points, the entry for p2
    // goes. The at() finds its key because each owner left in the map was entered by the loop
    // above.
    for (auto it = owner_of.begin(); it != owner_of.end();)
      it = presentation_of.at(it->second) == it->first ? std::next(it) : owner_of.erase(it);
    for (const DiagramPoint& point : model.points)
      if (is_data_point(point) && !presentation_of.contains(point.model_id))
        return std::unexpected("SmartArt data node " + backquoted(point.model_id) + " has no presentation mapping");
    // The presentation points without a data owner are the layout's own
    // shapes (backgrounds, spacing, connectors PowerPoint laid out): they
    // show no node and stay out of the graph.
    for (const DiagramPoint& point : model.points) {
      if (!is_presentation_point(point)) continue;
      const auto owner = owner_of.find(point.model_id);
      // The node takes the id of the presentation point but the text of its data owner, so edges
      // must use presentation ids too.
      if (owner != owner_of.end()) graph.nodes.push_back({point.model_id, points.at(owner->second)->text});
    }
    for (const DiagramConnection& c : model.connections) {
      SmartArtGraphEdge edge{"", "", c.source_order, c.destination_order};
      if (c.type == "parOf") {
        // The document point's children keep its order: the presentation
        // point of each is ordered as the child.
        if (points.at(c.source_id)->type == "doc") {
          // The document point is no node, so this connection gives an order and no edge. A child
          // that no presentation point shows is passed over without an error.
          if (const auto shown = presentation_of.find(c.destination_id); shown != presentation_of.end()) {
            auto [at, fresh] = root_orders.emplace(shown->second, OrderPair{c.source_order, c.destination_order});
            if (!fresh) at->second = std::min(at->second, OrderPair{c.source_order, c.destination_order});
          }
          continue;
        }
        // Every data point is known to be shown by now, so a failed lookup at either end means
        // that the endpoint is not a data point.
        const auto source = presentation_of.find(c.source_id);
        if (source == presentation_of.end())
          return std::unexpected("SmartArt data parent " + backquoted(c.model_id) + " has no presentation source");
        const auto destination = presentation_of.find(c.destination_id);
        if (destination == presentation_of.end())
          return std::unexpected("SmartArt data parent " + backquoted(c.model_id) + " has no presentation destination");
        edge.parent = source->second;
        edge.child = destination->second;
      } else if (c.type == "presParOf") {
        if (!is_presentation_point(*points.at(c.source_id)) || !is_presentation_point(*points.at(c.destination_id)))
          return std::unexpected("SmartArt presentation parent " + backquoted(c.model_id) + " does not join presentation nodes");
        // A connection touching a point that shows no node is dropped, and nothing bridges the
        // gap: with p1 to x and x to p2, where x has no owner, no edge from p1 to p2 arises.
        if (!owner_of.contains(c.source_id) || !owner_of.contains(c.destination_id)) continue;
        edge.parent = c.source_id;
        edge.child = c.destination_id;
      } else {
        continue;
      }
      // Copied for the message, since the edge is moved away in the next call.
      const std::string parent = edge.parent;
      const std::string child = edge.child;
      // Both connection types share one set of seen pairs. If p1 shows d1 and p2 shows d2, a parOf
      // from d1 to d2 and a presParOf from p1 to p2 are the same edge, and the second is refused.
      if (!add_edge_once(graph.edges, seen_edges, std::move(edge)))
        return std::unexpected("duplicate SmartArt presentation topology " + backquoted(parent) + " -> " + backquoted(child));
    }
  }
  if (graph.nodes.empty()) return std::unexpected(std::string("SmartArt data model has no renderable data nodes"));
  if (auto ordered = order_topology(graph.nodes, graph.edges, owner_orders, root_orders); !ordered)
    return std::unexpected(std::move(ordered.error()));
  return graph;
}

}  // namespace kavlo::smartart
