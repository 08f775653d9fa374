// Checks the typed shape tree of every slide, layout, master, notes slide,
// notes master and handout master of every deck given:
//
//   shape_tree_corpus PATH...
//
// For every tree of a deck that opens: writing it and reading the output
// gives a tree equal but for the text bodies (which take the text writers'
// form), whose writing gives the same bytes and reads to an equal tree; every
// mc:AlternateContent and every p:cNvPr of the tree appears verbatim in the
// output; every child written on its own, with the element view's
// declarations, is a well-formed fragment with every prefix bound. Prints
// one line per tree that fails, then totals and the rates of the tree
// writer; exit status 1 on a failure.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/fragment.h"
#include "deck_paths.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

struct Totals {
  std::size_t decks = 0, opened = 0, trees = 0, children = 0, failures = 0;
  std::size_t tree_bytes = 0;
  double read_ms = 0, write_ms = 0, tokenize_ms = 0;
  std::size_t written_bytes = 0;
};

// Every mc:AlternateContent and p:cNvPr text of the tree.
void verbatim_pieces(const pml::GroupShape& tree, std::vector<std::string_view>& out) {
  std::vector<const pml::GroupShape*> pending{&tree};
  while (!pending.empty()) {
    const pml::GroupShape* g = pending.back();
    pending.pop_back();
    for (const auto& child : g->children) {
      if (const auto* sp = child.get<pml::ShapeElement>()) out.push_back(sp->non_visual.c_nv_pr_source.view());
      if (const auto* pic = child.get<pml::Picture>()) out.push_back(pic->non_visual.c_nv_pr_source.view());
      if (const auto* ac = child.get<pml::AlternateContent>()) out.push_back(ac->element.view());
      if (const auto* frame = child.get<pml::GraphicFrame>())
        if (frame->non_visual.c_nv_pr_index)
          out.push_back(frame->non_visual.content_chunks[*frame->non_visual.c_nv_pr_index].view());
      if (const auto* group = child.get<pml::GroupShape>()) {
        if (group->non_visual.c_nv_pr_position)
          out.push_back(group->non_visual.child_texts[*group->non_visual.c_nv_pr_position].view());
        pending.push_back(group);
      }
    }
  }
}

// The children with every text body of a shape taken out, in place.
void strip_text_bodies(std::vector<pml::ShapeTreeChild>& children) {
  std::vector<std::vector<pml::ShapeTreeChild>*> stack{&children};
  while (!stack.empty()) {
    auto* list = stack.back();
    stack.pop_back();
    for (auto& child : *list) {
      if (auto* sp = child.get<pml::ShapeElement>()) sp->text_body.reset();
      else if (auto* group = child.get<pml::GroupShape>()) stack.push_back(&group->children);
      else if (auto* alt = child.get<pml::AlternateContent>(); alt && alt->fallback_children)
        stack.push_back(&*alt->fallback_children);
    }
  }
}

// Equal apart from the text bodies of shapes, which the text writers put in
// their own form at the first writing (whose bytes the caller compares).
bool equal_but_text_bodies(const pml::GroupShape& a, const pml::GroupShape& b) {
  pml::GroupShape x = a, y = b;
  strip_text_bodies(x.children);
  strip_text_bodies(y.children);
  return x == y;
}

std::string check_tree(const pml::GroupShape& tree_model, Totals& totals) {
  const pml::GroupShape* tree = &tree_model;
  ++totals.trees;
  totals.children += tree->children.size();
  const auto write_start = Clock::now();
  auto written = pml::shape_tree_to_xml(*tree);
  totals.write_ms += std::chrono::duration<double, std::milli>(Clock::now() - write_start).count();
  if (!written) return "write: " + (written.error()).message();
  totals.written_bytes += written->size();
  auto again = pml::read_group_record(*written, {}, pml::ShapeTreeRootKind::SpTree);
  if (!again) return "reread: " + (again.error()).message();
  if (!equal_but_text_bodies(*again, *tree)) return "reread model differs";
  auto rewritten = pml::shape_tree_to_xml(*again);
  if (!rewritten || *rewritten != *written) return "second write differs";
  auto third = pml::read_group_record(*rewritten, {}, pml::ShapeTreeRootKind::SpTree);
  if (!third || !(*third == *again)) return "second reread model differs";
  std::vector<std::string_view> pieces;
  verbatim_pieces(*tree, pieces);
  for (auto piece : pieces)
    if (written->find(piece) == std::string::npos) return "not verbatim: " + std::string(piece.substr(0, 60));
  for (const auto& child : tree->children) {
    auto text = pml::serialize_shape(child);
    if (!text) return "serialize: " + (text.error()).message();
    const std::string view = pml::declare_missing_fixed_prefixes(*text);
    if (auto bad = xml::check_xml_fragment(view)) return "element xml: " + xml::debug_string(*bad) + " " + view.substr(0, 200);
  }
  // The tree's own text, read again, is what the part held.
  const auto start = Clock::now();
  auto reread = pml::read_group_record(*written, {}, pml::ShapeTreeRootKind::SpTree);
  totals.read_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  totals.tree_bytes += written->size();
  const auto token_start = Clock::now();
  xml::Reader tokens(*written);
  for (;;) {
    auto ev = tokens.next();
    if (!ev || ev->kind == xml::EventKind::Eof) break;
  }
  totals.tokenize_ms += std::chrono::duration<double, std::milli>(Clock::now() - token_start).count();
  return reread ? std::string() : "written tree does not read";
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
  if (const auto* notes = doc.parts.get_or_null<engine::NotesMasterPart>())
    f((*notes)->common_data.shape_tree, "notes master");
  if (const auto* handout = doc.parts.get_or_null<engine::HandoutMasterPart>())
    f((*handout)->common_data.shape_tree, "handout master");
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
  std::printf("%zu decks, %zu opened, %zu trees read (%zu top-level children), %zu failures\n", totals.decks,
              totals.opened, totals.trees, totals.children, totals.failures);
  const double mb = static_cast<double>(totals.tree_bytes) / 1e6;
  const double out_mb = static_cast<double>(totals.written_bytes) / 1e6;
  const double tokenize = mb / (totals.tokenize_ms / 1e3);
  const double read = mb / (totals.read_ms / 1e3);
  const double write = out_mb / (totals.write_ms / 1e3);
  std::printf("over %.2f MB of p:spTree: tokenizer %.1f MB/s, typed read %.1f MB/s (%.2f of the tokenizer), "
              "write %.1f MB/s of output (%.2f of the tokenizer)\n",
              mb, tokenize, read, read / tokenize, write, write / tokenize);
  return totals.failures == 0 ? 0 : 1;
}
