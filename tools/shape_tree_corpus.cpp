// Reads the shape tree of every slide, layout, master, notes slide, notes
// master and handout master of every deck given with the typed shape-tree
// reader, and checks it against the source text and the light scan:
//
//   shape_tree_corpus PATH...
//
// For every tree of a deck that opens: the typed read succeeds; writing it
// and reading the output gives an equal tree, whose writing gives the same
// bytes; every mc:AlternateContent and every p:cNvPr of the tree appears
// verbatim in the output; every child written on its own is a well-formed
// fragment with every prefix bound; kinds, ids, child counts, text-body
// outlines and table cells agree with the scan. Prints one line per deck
// that fails, then totals; exit status 1 on a failure.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/load.h"
#include "engine/shape_scan.h"
#include "pml/shape_ids.h"
#include "pml/shape_tree_reader.h"
#include "pml/shape_tree_writer.h"
#include "xml/fragment.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

// One instance lives in main and is passed by reference through check_deck to check_tree, which
// add to it and never reset it. trees counts successful typed reads, children counts direct
// children of the roots without descending into groups, and failures counts trees rather than
// decks.
struct Totals {
  std::size_t decks = 0, opened = 0, trees = 0, children = 0, failures = 0;
  // Source size of the trees handed to the typed read, including those it rejects. Both the
  // tokenizer and the read rate divide this figure by their time, so the two rates compare over
  // the same input.
  std::size_t tree_bytes = 0;
  double read_ms = 0, write_ms = 0, tokenize_ms = 0;
  std::size_t written_bytes = 0;
};

// Compares one typed list of children with the scan's nodes.
std::string compare_with_scan(const std::vector<pml::ShapeTreeChild>& typed, const engine::ShapeTreeScan& scan,
                              const std::vector<std::uint32_t>& nodes, const std::string& where) {
  // Equal sizes are settled first because the loop below indexes nodes by positions in typed.
  if (typed.size() != nodes.size())
    return where + ": " + std::to_string(typed.size()) + " children, scan " + std::to_string(nodes.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto& child = typed[i];
    const auto& node = scan.node(nodes[i]);
    // The path grows by one index per level. The top call passes an empty where, so "/2/0: id
    // differs" means the first child of the group that is third in the tree.
    const std::string at = where + "/" + std::to_string(i);
    // The two kinds are separate enums compared by number, so their enumerators must keep the same
    // values. Adding or reordering one in a single enum makes matching children report a kind
    // mismatch.
    if (static_cast<int>(child.kind()) != static_cast<int>(node.kind))
      return at + ": kind " + std::string(pml::shape_tree_child_kind_name(child.kind()));
    if (pml::shape_id(child) != node.shape_id) return at + ": id differs";
    if (const auto* sp = child.get<pml::ShapeElement>()) {
      const bool has = sp->text_body.has_value();
      if (has != node.text_body.has_value()) return at + ": text body presence";
      // has equals the scan's presence flag by now, so testing it alone covers both dereferences.
      if (has && sp->text_body->outline.paragraph_runs != node.text_body->paragraph_runs) return at + ": outline";
    }
    if (const auto* frame = child.get<pml::GraphicFrame>()) {
      // get_if gives null for a payload that is not a table, and such a frame agrees with the scan
      // as long as has_table is false.
      const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
      if ((table != nullptr) != node.has_table) return at + ": table presence";
      if (table) {
        // Row and cell counts are compared before indexing, since both loops run to the scan's
        // sizes but also index the typed table.
        if (table->rows.size() != node.rows.size()) return at + ": rows";
        for (std::size_t r = 0; r < node.rows.size(); ++r) {
          if (table->rows[r].size() != node.rows[r].size()) return at + ": cells";
          for (std::size_t c = 0; c < node.rows[r].size(); ++c) {
            const auto& mine = table->rows[r][c].text_body;
            const auto& theirs = node.rows[r][c].text_body;
            if (mine.has_value() != theirs.has_value()) return at + ": cell body presence";
            if (mine && mine->paragraph_runs != theirs->paragraph_runs) return at + ": cell outline";
          }
        }
      }
    }
    if (const auto* group = child.get<pml::GroupShape>()) {
      // Groups recurse with the scan's child indices, which point into the same scan object at
      // every depth. The first mismatch ends the whole comparison.
      auto inner = compare_with_scan(group->children, scan, node.children, at);
      if (!inner.empty()) return inner;
    }
  }
  return {};
}

// Every mc:AlternateContent and p:cNvPr text of the tree.
void verbatim_pieces(const pml::GroupShape& tree, std::vector<std::string_view>& out) {
  // An explicit stack replaces recursion. Groups come off it last in, first out, so pieces are not
  // in document order; the caller looks up each one independently.
  std::vector<const pml::GroupShape*> pending{&tree};
  while (!pending.empty()) {
    const pml::GroupShape* g = pending.back();
    pending.pop_back();
    for (const auto& child : g->children) {
      if (const auto* sp = child.get<pml::ShapeElement>()) out.push_back(sp->non_visual.c_nv_pr_source.view());
      if (const auto* pic = child.get<pml::Picture>()) out.push_back(pic->non_visual.c_nv_pr_source.view());
      // The whole element is taken as one piece, so the shapes inside its branches are not visited
      // separately.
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

std::string check_tree(const pml::ShapeTreeSource& source, Totals& totals) {
  const auto token_start = Clock::now();
  {
    // Baseline for the speed ratios: a bare pass over the same bytes that discards the events. An
    // error just ends the loop, and reporting it is left to the typed read below.
    xml::Reader tokens(source.bytes);
    for (;;) {
      auto ev = tokens.next();
      if (!ev || ev->kind == xml::EventKind::Eof) break;
    }
  }
  totals.tokenize_ms += std::chrono::duration<double, std::milli>(Clock::now() - token_start).count();
  const auto start = Clock::now();
  auto tree = pml::read_group_record(source.bytes, source.scope, pml::ShapeTreeRootKind::SpTree);
  totals.read_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  totals.tree_bytes += source.bytes.size();
  if (!tree) return "read: " + xml::fmt_xml_error(tree.error());
  ++totals.trees;
  totals.children += tree->children.size();
  const auto write_start = Clock::now();
  auto written = pml::shape_tree_to_xml(*tree);
  totals.write_ms += std::chrono::duration<double, std::milli>(Clock::now() - write_start).count();
  if (!written) return "write: " + xml::fmt_xml_error(written.error());
  totals.written_bytes += written->size();
  // The scope is empty here, unlike in the first read, so the output has to be readable without
  // the bindings the source tree took from its surroundings.
  auto again = pml::read_group_record(*written, {}, pml::ShapeTreeRootKind::SpTree);
  if (!again) return "reread: " + xml::fmt_xml_error(again.error());
  if (!(*again == *tree)) return "reread model differs";
  // The first output is never compared with the source bytes, as writing may normalize them. What
  // must hold is that a second round trip changes nothing more.
  auto rewritten = pml::shape_tree_to_xml(*again);
  if (!rewritten || *rewritten != *written) return "second write differs";
  std::vector<std::string_view> pieces;
  verbatim_pieces(*tree, pieces);
  for (auto piece : pieces)
    if (written->find(piece) == std::string::npos) return "not verbatim: " + std::string(piece.substr(0, 60));
  for (const auto& child : tree->children) {
    auto text = pml::serialize_shape(child);
    if (!text) return "serialize: " + xml::fmt_xml_error(text.error());
    // A child on its own lacks the declarations of its ancestors, so the fragment check runs on
    // the text after this step rather than on the raw output.
    const std::string view = pml::declare_missing_fixed_prefixes(*text);
    if (auto bad = xml::check_xml_fragment(view)) return "element xml: " + xml::debug_string(*bad) + " " + view.substr(0, 200);
  }
  auto scan = engine::scan_shape_tree(source);
  if (!scan) return "scan fails where the typed read succeeds";
  // Runs last, on the tree from the first read, once every round-trip test has passed. An empty
  // result here is the success value of the whole function.
  return compare_with_scan(tree->children, *scan, scan->children, "");
}

template <class F>
void each_tree(const engine::Presentation& doc, F&& f) {
  for (const auto& s : doc.slides) {
    f(s.slide->common_data.shape_tree, "slide");
    if (s.notes) f(s.notes->notes->common_data.shape_tree, "notes");
  }
  for (const auto& l : doc.layouts) f(l.layout->common_data.shape_tree, "layout");
  // A master for which model() gives null is skipped and does not enter the totals.
  for (const auto& m : doc.masters)
    if (const auto* model = m.model()) f((*model)->common_data.shape_tree, "master");
  if (doc.notes_master) f((*doc.notes_master)->common_data.shape_tree, "notes master");
  if (doc.handout_master) f((*doc.handout_master)->common_data.shape_tree, "handout master");
}

void check_deck(const std::filesystem::path& path, Totals& totals) {
  ++totals.decks;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Declared before doc and so destroyed after it, which keeps the buffer alive for every tree
  // checked below.
  const std::string bytes = buffer.str();
  auto doc = engine::open_package_bytes(std::string_view(bytes));
  // A deck that does not open is no failure: it shows only as the gap between decks and opened,
  // and leaves the exit status alone.
  if (!doc) return;
  ++totals.opened;
  each_tree(*doc, [&](const pml::ShapeTreeSource& tree, const char* what) {
    // check_tree stops at its first problem, so a tree gives at most one line and one failure,
    // while a deck with three bad trees prints three lines.
    auto problem = check_tree(tree, totals);
    if (problem.empty()) return;
    ++totals.failures;
    std::printf("FAIL %s (%s): %s\n", path.filename().c_str(), what, problem.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  Totals totals;
  std::vector<std::filesystem::path> decks;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    // Directories are listed one level deep with no filter on extension. A path that does not
    // exist takes the other branch and is later read as empty bytes.
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) decks.push_back(e.path());
    } else {
      decks.push_back(p);
    }
  }
  // Directory iteration order is unspecified; sorting makes the output order repeatable between
  // runs. Duplicates stay, so a deck named twice is checked and counted twice.
  std::sort(decks.begin(), decks.end());
  for (const auto& d : decks) check_deck(d, totals);
  std::printf("%zu decks, %zu opened, %zu trees read (%zu top-level children), %zu failures\n", totals.decks,
              totals.opened, totals.trees, totals.children, totals.failures);
  // Megabytes here are 10^6 bytes and times are milliseconds: 50,000,000 bytes in 250 ms gives 50
  // / 0.25 = 200 MB/s.
  const double mb = static_cast<double>(totals.tree_bytes) / 1e6;
  const double out_mb = static_cast<double>(totals.written_bytes) / 1e6;
  const double tokenize = mb / (totals.tokenize_ms / 1e3);
  const double read = mb / (totals.read_ms / 1e3);
  // Writing is rated by the bytes it produces, not by the source size, so its ratio to the
  // tokenizer compares output with input.
  const double write = out_mb / (totals.write_ms / 1e3);
  std::printf("over %.2f MB of p:spTree: tokenizer %.1f MB/s, typed read %.1f MB/s (%.2f of the tokenizer), "
              "write %.1f MB/s of output (%.2f of the tokenizer)\n",
              mb, tokenize, read, read / tokenize, write, write / tokenize);
  return totals.failures == 0 ? 0 : 1;
}
