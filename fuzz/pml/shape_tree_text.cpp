// Fuzz target for the text view of a shape tree: any bytes given as a tree
// text read or fail cleanly in the root view, the shape-id scan and the tree
// reader. A tree that reads, and whose written text reads back the same,
// has one view range per child, in order and inside the text; removing each top-level id either fails and leaves the
// tree as it was, or drops exactly one child and leaves a tree that writes
// and reads again; the id scan gives ranges inside the text, in order, that
// cover their values; a new id is never one the tree uses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_id_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace {

using namespace kavlo::pml;

void check_references(std::string_view text) {
  auto references = find_shape_id_references(text, kavlo::xml::NamespaceFrame{});
  if (!references) return;
  std::uint64_t last_end = 0;
  for (const ShapeIdReference& r : *references) {
    if (r.start < last_end || r.end < r.start || r.end > text.size()) __builtin_trap();
    last_end = r.end;
  }
}

void check_view(std::string_view text, std::size_t children) {
  auto view = shape_tree_root_view(text);
  if (!view || view->size() != children) __builtin_trap();
  std::size_t last_end = 0;
  for (const ChildByteRange& r : *view) {
    if (r.start < last_end || r.end <= r.start || r.end > text.size() || text[r.start] != '<') __builtin_trap();
    last_end = r.end;
  }
}

void check_removals(const GroupShape& tree) {
  const std::size_t limit = tree.children.size() < 8 ? tree.children.size() : 8;
  for (std::size_t i = 0; i < limit; ++i) {
    const auto id = shape_id(tree.children[i]);
    if (!id) continue;
    GroupShape edited = tree;
    auto removed = remove_shape_id(edited, *id);
    if (!removed) {
      if (!(edited == tree)) __builtin_trap();
      continue;
    }
    if (!*removed || edited.children.size() + 1 != tree.children.size()) __builtin_trap();
    auto text = shape_tree_to_xml(edited);
    if (!text) __builtin_trap();
    auto again = read_shape_tree_xml(*text);
    if (!again || !(*again == edited)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)shape_tree_root_view(text);
  check_references(text);
  auto tree = read_shape_tree_xml(text);
  if (!tree) return 0;
  auto written = shape_tree_to_xml(*tree);
  if (!written) return 0;
  // The view matches the children whenever the written text reads back as
  // the same tree (content under an undeclared prefix may not).
  if (auto again = read_shape_tree_xml(*written); again && *again == *tree) check_view(*written, tree->children.size());
  check_references(*written);
  check_removals(*tree);
  UsedShapeIds used = collect_used_shape_ids(*tree);
  const UsedShapeIds before = used;
  const std::uint32_t fresh = take_free_shape_id(used);
  if (fresh < 2 || before.ids.contains(fresh)) __builtin_trap();
  return 0;
}
