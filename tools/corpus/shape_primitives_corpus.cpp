// Runs the shape-tree primitives over every slide, layout, master and notes
// tree of every deck given:
//
//   shape_primitives_corpus PATH...
//
// Per tree: the root view of the written tree has one range per child;
// removing each top-level child whose id is unique leaves exactly the
// written tree with that child's bytes cut; wrapping each pair of adjacent
// children in a new group and dissolving it again gives the written tree
// back byte for byte; a new id is never one the tree uses; the shape-id scan
// reads the written tree. Prints one line per failure, then totals; exit
// status 1 on a failure.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/shape_dissolve.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_id_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_span.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "deck_paths.h"

namespace {

using namespace kavlo;

struct Totals {
  std::size_t decks = 0, opened = 0, trees = 0, removals = 0, regroups = 0, failures = 0;
};

std::string check_removals(const pml::GroupShape& tree, const std::string& written,
                           const std::vector<pml::ChildByteRange>& view, Totals& totals) {
  const pml::ShapeIdIndex index = pml::ShapeIdIndex::build(tree);
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    const auto id = pml::shape_id(tree.children[i]);
    if (!id || index.find(*id).size() != 1) continue;
    ++totals.removals;
    pml::GroupShape copy = tree;
    auto removed = pml::remove_shape_id(copy, *id);
    if (!removed || !*removed) return "remove " + std::to_string(*id) + ": " + (removed ? "nothing" : removed.error().message());
    auto after = pml::shape_tree_to_xml(copy);
    const std::string expected = written.substr(0, view[i].start) + written.substr(view[i].end);
    if (!after || *after != expected) return "remove " + std::to_string(*id) + ": other bytes changed";
  }
  return {};
}

std::string check_regroups(const pml::GroupShape& tree, const std::string& written, Totals& totals) {
  for (std::size_t i = 0; i + 1 < tree.children.size(); ++i) {
    ++totals.regroups;
    pml::GroupShape copy = tree;
    pml::UsedShapeIds used = pml::collect_used_shape_ids(copy);
    const std::uint32_t id = pml::take_free_shape_id(used);
    if (pml::collect_used_shape_ids(tree).ids.contains(id)) return "new id " + std::to_string(id) + " is in use";
    auto grouped = pml::replace_group_span(copy.children, copy.fragments, copy.attributes, i, 2, id,
                                           "Group " + std::to_string(id));
    if (!grouped) return "group at " + std::to_string(i) + ": " + grouped.error().message();
    std::vector<pml::ShapeTreeChild> members = copy.children[i].get<pml::GroupShape>()->children;
    auto dissolved = pml::dissolve_group(copy.children, copy.fragments, copy.attributes, i, std::move(members), true);
    if (!dissolved) return "ungroup at " + std::to_string(i) + ": " + dissolved.error().message();
    auto after = pml::shape_tree_to_xml(copy);
    if (!after || *after != written) return "group and ungroup at " + std::to_string(i) + " changed the tree";
  }
  return {};
}

std::string check_tree(const pml::GroupShape& tree, Totals& totals) {
  ++totals.trees;
  auto written = pml::shape_tree_to_xml(tree);
  if (!written) return "write: " + written.error().message();
  auto view = pml::shape_tree_root_view(*written);
  if (!view) return "view: " + view.error().message();
  if (view->size() != tree.children.size()) return "view has " + std::to_string(view->size()) + " ranges";
  if (auto refs = pml::find_shape_id_references(*written, xml::NamespaceFrame{}); !refs)
    return "id scan: " + refs.error().message();
  if (auto problem = check_removals(tree, *written, *view, totals); !problem.empty()) return problem;
  return check_regroups(tree, *written, totals);
}

template <class F>
void each_tree(const engine::Presentation& doc, F&& f) {
  for (const auto& s : doc.slides) {
    f(s.slide->common_data.shape_tree, "slide");
    if (s.notes) f(s.notes->notes->common_data.shape_tree, "notes");
  }
  for (const auto& l : doc.layouts) f(l.layout->common_data.shape_tree, "layout");
  for (const auto& m : doc.masters)
    if (const auto* model = m.model()) f((*model)->common_data.shape_tree, "master");
}

void check_deck(const std::filesystem::path& path, Totals& totals) {
  ++totals.decks;
  const std::string bytes = kavlo_tools::file_bytes(path);
  auto doc = engine::open_package_bytes(std::string_view(bytes));
  if (!doc) return;
  ++totals.opened;
  each_tree(*doc, [&](const pml::GroupShape& tree, const char* what) {
    auto problem = check_tree(tree, totals);
    if (problem.empty()) return;
    ++totals.failures;
    std::printf("FAIL %s (%s): %s\n", path.filename().c_str(), what, problem.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  Totals totals;
  for (const auto& d : kavlo_tools::deck_paths(argc, argv)) check_deck(d, totals);
  std::printf("%zu decks, %zu opened, %zu trees, %zu removals, %zu group-ungroup round trips, %zu failures\n",
              totals.decks, totals.opened, totals.trees, totals.removals, totals.regroups, totals.failures);
  return totals.failures == 0 ? 0 : 1;
}
