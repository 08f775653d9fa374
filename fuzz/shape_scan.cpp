// Fuzz target for the shape-tree scan behind the owner inventory: any bytes
// given as a slide's p:spTree either scan or fail with an error, and every
// child index the scan hands out points inside its node list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/shape_scan.h"

namespace {

void check(const kavlo::engine::ShapeTreeScan& scan, std::uint32_t index, std::size_t depth) {
  if (index >= scan.nodes.size() || depth > 64) __builtin_trap();
  for (std::uint32_t child : scan.nodes[index].children) check(scan, child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavlo::pml::ShapeTreeSource tree;
  tree.bytes.assign(reinterpret_cast<const char*>(data), size);
  tree.scope = {{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
  auto scan = kavlo::engine::scan_shape_tree(tree);
  if (!scan) return 0;
  for (std::uint32_t child : scan->children) check(*scan, child, 0);
  return 0;
}
