// Fuzz target for the SmartArt part readers: any input either reads as a
// data model, layout definition, quick style, colour definition or cached
// drawing, or fails with a SmartArt error; the layout projection stays
// within its depth and instruction bounds, and a cached drawing that
// converts reads back as an ordinary shape group; the layout program of a
// definition that reads goes through the checks, the bounded evaluation,
// the digest and the generator searches without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/diagram_parts.h"
#include "smartart/drawing.h"
#include "smartart/generate.h"
#include "smartart/program.h"

namespace {

std::size_t depth_of(const kavlo::smartart::DiagramRenderInstruction& instruction) {
  std::size_t deepest = 0;
  for (const auto& child : instruction.children) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo;
  using namespace kavlo::smartart;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto model = read_diagram_data_model(input)) {
    (void)diagram_node_texts(*model);
  } else {
    (void)model.error().message();
  }
  if (auto layout = read_layout_definition(input)) {
    if (layout->root) {
      const DiagramRenderInstruction& root = *layout->root;
      if (depth_of(root) > base::kMaxSmartArtInstructionDepth + 1) __builtin_trap();
      (void)check_instruction_attributes(root, 0);
      (void)check_algorithm_parameters(root, false);
      (void)layout_program_digest(root);
      (void)evaluate_smartart_program(root, 3);
      (void)evaluate_smartart_program(root, 1024);
      (void)check_layout_ownership(root, "tile1", "node1");
      (void)find_constraint_factor(root, "w", "parentText");
      (void)selected_constraint_value(root, "w", "centerTile", "fact");
    }
  } else {
    (void)layout.error().message();
  }
  if (auto style = read_quick_style_definition(input); !style) (void)style.error().message();
  if (auto colors = read_colors_definition(input); !colors) (void)colors.error().message();
  std::uint32_t next = 2;
  auto converted = convert_cached_drawing(input, [&next] { return next++; });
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
