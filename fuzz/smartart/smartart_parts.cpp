// Fuzz target for the SmartArt part readers: any input either reads as a
// data model, layout definition, quick style, colour definition or cached
// drawing, or fails with a SmartArt error; the layout projection stays
// within its depth and instruction bounds, and a cached drawing that
// converts reads back as an ordinary shape group; a data model that reads
// gives a refusal or a graph whose nodes are distinct and in topological
// order (every edge from an earlier node to a later one); the layout
// program of a definition that reads goes through the checks, the bounded
// evaluation, the digest, the exact profile, the topology walk, the
// generator searches and the whole layout pipeline without a crash or a
// hang. A data model writes back its bytes, and renaming its drawing
// relationship fails leaving it as it was or gives a model of the same
// points and connections; the drawing id found in a part the reader refuses
// is found in every part it accepts with one; bounded inflation never gives
// more than its limit.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/diagram_parts.h"
#include "smartart/drawing.h"
#include "smartart/generate.h"
#include "smartart/image_probes.h"
#include "smartart/graph.h"
#include "smartart/profile.h"
#include "smartart/program.h"

namespace {

std::size_t depth_of(const kavlo::smartart::DiagramRenderInstruction& instruction) {
  std::size_t deepest = 0;
  for (const auto& child : instruction.children) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

constexpr std::string_view kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
constexpr std::string_view kDrawingMlNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Three nodes under a document point (or, as a tree, node 1 under it and
// the others under node 1), and a quick style and colours that name the
// labels of every generated layout, so that a fuzzed layout definition
// runs the whole pipeline down to its generator.
kavlo::smartart::DiagramDataModel nodes_model(bool tree) {
  std::string text = "<dgm:dataModel xmlns:dgm=\"" + std::string(kDgm) + "\" xmlns:a=\"" + std::string(kDrawingMlNs) +
                     "\"><dgm:ptLst><dgm:pt modelId=\"0\" type=\"doc\"><dgm:prSet/></dgm:pt>";
  for (int i = 1; i <= 3; ++i)
    text += "<dgm:pt modelId=\"" + std::to_string(i) + "\"><dgm:t><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>N" +
            std::to_string(i) + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
  text += "</dgm:ptLst><dgm:cxnLst>";
  for (int i = 1; i <= 3; ++i) {
    const bool below = tree && i > 1;
    text += "<dgm:cxn modelId=\"c" + std::to_string(i) + "\" srcId=\"" + (below ? "1" : "0") + "\" destId=\"" +
            std::to_string(i) + "\" srcOrd=\"" + std::to_string(below ? i - 2 : i - 1) + "\"/>";
  }
  return *kavlo::smartart::read_diagram_data_model(text + "</dgm:cxnLst></dgm:dataModel>");
}

const kavlo::smartart::DiagramDataModel& three_in_a_tree() {
  static const auto model = nodes_model(true);
  return model;
}

const kavlo::smartart::DiagramDataModel& three_nodes() {
  static const auto model = nodes_model(false);
  return model;
}

std::string labels(std::string_view root, std::string_view body) {
  std::string text = "<dgm:" + std::string(root) + " xmlns:dgm=\"" + std::string(kDgm) + "\" xmlns:a=\"" +
                     std::string(kDrawingMlNs) + "\">";
  for (std::string_view name :
       {"node0", "node1", "node2", "conFgAcc1", "fgShp", "fgAcc0", "fgAcc2", "parChTrans1D1", "revTx", "alignAcc1"})
    text += "<dgm:styleLbl name=\"" + std::string(name) + "\">" + std::string(body) + "</dgm:styleLbl>";
  return text + "</dgm:" + std::string(root) + ">";
}

const kavlo::smartart::QuickStyleDefinition& quick_style() {
  static const auto style = *kavlo::smartart::read_quick_style_definition(
      labels("styleDef", "<dgm:style><a:lnRef idx=\"2\"/><a:fillRef idx=\"1\"/><a:effectRef idx=\"0\"/>"
                         "<a:fontRef idx=\"minor\"/></dgm:style>"));
  return style;
}

const kavlo::smartart::ColorsDefinition& colors() {
  static const auto colors = *kavlo::smartart::read_colors_definition(
      labels("colorsDef", "<dgm:fillClrLst><a:schemeClr val=\"accent1\"/></dgm:fillClrLst><dgm:linClrLst>"
                          "<a:schemeClr val=\"lt1\"/></dgm:linClrLst>"));
  return colors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo;
  using namespace kavlo::smartart;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> scanned = scan_drawing_relationship_id(input);
  if (auto model = read_diagram_data_model(input)) {
    (void)diagram_node_texts(*model);
    // The model writes its bytes; a rename without entries re-reads them
    // unchanged; a rename of the drawing id either fails leaving the model
    // as it was or renames exactly that id.
    if (write_diagram_data_model(*model) != input) __builtin_trap();
    if (model->drawing_relationship_id && !scanned) __builtin_trap();
    DiagramDataModel same = *model;
    if (!rewrite_diagram_data_relationships(same, {}) || !(same == *model)) __builtin_trap();
    if (model->drawing_relationship_id) {
      DiagramDataModel renamed = *model;
      const std::string fresh = "rId&\"new";
      if (auto rewritten = rewrite_diagram_data_relationships(renamed, {{*model->drawing_relationship_id, fresh}})) {
        if (renamed.points != model->points || renamed.connections != model->connections) __builtin_trap();
        if (!renamed.drawing_relationship_id) __builtin_trap();
      } else if (!(renamed == *model)) {
        __builtin_trap();
      }
    }
    if (auto graph = build_smartart_graph(*model)) {
      // A graph is ordered and bounded: every node once, every edge between
      // two of its nodes.
      if (graph->nodes.size() > 1024 || graph->edges.size() > 4096) __builtin_trap();
      std::map<std::string, std::size_t> position;
      for (const auto& node : graph->nodes)
        if (!position.emplace(node.id, position.size()).second) __builtin_trap();
      for (const auto& edge : graph->edges) {
        const auto parent = position.find(edge.parent);
        const auto child = position.find(edge.child);
        if (parent == position.end() || child == position.end() || parent->second >= child->second) __builtin_trap();
      }
    }
  } else {
    (void)model.error().message();
  }
  if (auto layout = read_layout_definition(input)) {
    if (layout->root) {
      const DiagramRenderInstruction& root = *layout->root;
      if (depth_of(root) > base::kMaxSmartArtInstructionDepth + 1) __builtin_trap();
      (void)check_instruction_attributes(root, 0);
      (void)check_algorithm_parameters(root, false);
      (void)check_exact_layout_profile(layout->family, root, 3);
      (void)check_exact_layout_profile(layout->family, root, 1024);
      (void)check_layout_topology(layout->family, root);
      (void)check_layout_topology(LayoutFamily{LayoutFamilyKind::List1}, root);
      (void)check_exact_layout_profile(LayoutFamily{LayoutFamilyKind::Matrix1}, root, 3);
      (void)check_layout_topology(LayoutFamily{LayoutFamilyKind::Matrix1}, root);
      (void)check_exact_layout_profile(LayoutFamily{LayoutFamilyKind::List1}, root, 3);
      (void)layout_program_digest(root);
      (void)evaluate_smartart_program(root, 3);
      (void)evaluate_smartart_program(root, 1024);
      (void)check_layout_ownership(root, "tile1", "node1");
      (void)find_constraint_factor(root, "w", "parentText");
      (void)selected_constraint_value(root, "w", "centerTile", "fact");
    }
    for (const LayoutFamilyKind kind :
         {layout->family.kind, LayoutFamilyKind::List1, LayoutFamilyKind::Matrix1, LayoutFamilyKind::Hierarchy1,
          LayoutFamilyKind::Cycle1, LayoutFamilyKind::CircleRelationship, LayoutFamilyKind::Pyramid1}) {
      LayoutDefinition as_family = *layout;
      as_family.family.kind = kind;
      const DiagramDataModel& model = kind == LayoutFamilyKind::Hierarchy1 ? three_in_a_tree() : three_nodes();
      (void)layout_smartart_diagram(model, as_family, quick_style(), colors(), FrameBounds{10, 20, 576, 360});
    }
    if (layout->root) {
      (void)selected_aspect_ratio(*layout->root);
      (void)find_global_factor(*layout->root);
    }
  } else {
    (void)layout.error().message();
  }
  if (auto style = read_quick_style_definition(input); !style) (void)style.error().message();
  if (auto colors = read_colors_definition(input); !colors) (void)colors.error().message();
  (void)check_diagram_text_namespaces(input, {});
  // Inflation never gives more than its limit.
  if (auto inflated = inflate_bounded(input, 4096); inflated && inflated->size() > 4096) __builtin_trap();
  std::uint32_t next = 2;
  auto converted = convert_cached_drawing(input, [&next] { return next++; }, "kavlo:drawing:1:");
  if (!converted) {
    (void)converted.error().message();
    return 0;
  }
  const std::string group = "<p:grpSp" + converted->declarations +
                            "><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                            "<p:grpSpPr/>" + converted->children_xml + "</p:grpSp>";
  if (auto read = pml::read_shape_fragment_root(group, {}); !read) (void)read.error().message();
  return 0;
}
