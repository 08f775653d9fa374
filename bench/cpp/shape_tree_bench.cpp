// Shape-tree figures, each as a ratio against a baseline measured in the
// same run:
//   - reading the p:spTree of every part of the decks given (or of a folder
//     of decks) in place over a buffer of its own, as a load reads a part's
//     tree over its payload, against the tokenizer's rate on the same bytes
//     (the read from a copy of each text is shown beside it), and writing
//     against the tokenizer's rate on the output;
//   - per-shape cost of reading and writing a tree of 10,000 shapes against
//     one of 100;
//   - how much of the typed read is the text bodies and tables it hands to
//     their own readers: each p:txBody and a:tbl of the corpus trees read
//     alone, its time as a share of the whole read (no target: it shows
//     where the read's time goes);
//   - resident memory of the typed tree per byte of its XML, for a slide of
//     many empty groups (the count is the second argument, default 400,000)
//     read in place over its payload, against the same tree read from a
//     copy of its text.
//
//   shape_tree_bench [DECKS_DIR] [GROUPS]
//   shape_tree_bench DECKS_DIR --dump FILE | --profile-read N | --profile-read-in-place N | --profile-write N
//                    | --profile-tokenize N
//   shape_tree_bench DECKS_DIR --profile-shapes SHAPES ROUNDS
//     (the generated tree of SHAPES shapes read ROUNDS times, then each
//     copy written once: instruction counts per shape at two sizes)
//   shape_tree_bench DECKS_DIR --per-shape-write SHAPES ROUNDS
//     (the per-shape write of the figure at one size: median and fastest
//     round, and the page faults of the writes)
//   shape_tree_bench DECKS_DIR --locality SHAPES
//     (where the records a write reads lie: the generated tree read after
//     the corpus trees were read and written, as in the figures, and the
//     4 KB pages and cache lines of each shape's records; no timing)
//
// --profile-tokenize tokenizes the same trees --profile-read reads: under
// callgrind, the two instruction counts give the read figure without the
// machine's load in it.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dml/shape_properties.h"
#include "dml/table/reader.h"
#include "dml/text/model.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_table.h"
#include "pml/shape_tree/shape_text_body.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "dml/table/writer.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double tokenize(const std::vector<std::string>& texts, int rounds) {
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& t : texts) {
      xml::Reader reader(t);
      for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xml::EventKind::Eof) break;
      }
    }
  return seconds(start);
}

const pml::NamespaceBindings kScope = {{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                                       {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
                                       {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};

std::string tree_of(std::size_t shapes) {
  std::string body;
  for (std::size_t i = 0; i < shapes; ++i) {
    const std::string id = std::to_string(i + 2);
    body += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"Shape " + id +
            "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/>"
            "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r>"
            "<a:t>Text</a:t></a:r></a:p></p:txBody></p:sp>";
  }
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         body + "</p:spTree>";
}

std::string groups_of(std::size_t count) {
  std::string out = "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  for (std::size_t i = 0; i < count; ++i)
    out += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 2) +
           "\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:grpSp>";
  return out + "</p:spTree>";
}

// A slide part whose p:spTree is `tree`.
std::string slide_of(const std::string& tree) {
  return "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:cSld>" +
         tree + "</p:cSld></p:sld>";
}

// The p:spTree text of a slide made by slide_of.
std::string_view tree_of_slide(std::string_view slide) {
  const auto first = slide.find("<p:spTree");
  const auto last = slide.rfind("</p:spTree>") + std::string_view("</p:spTree>").size();
  return slide.substr(first, last - first);
}

// Every element `name` of `text` (none nests inside another of its name):
// p:txBody and a:tbl are written under these prefixes.
std::vector<std::string_view> elements_named(std::string_view text, std::string_view name) {
  std::vector<std::string_view> out;
  const std::string open = "<" + std::string(name), close = "</" + std::string(name) + ">";
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::string_view::npos) {
    const char next = at + open.size() < text.size() ? text[at + open.size()] : '\0';
    if (next != '>' && next != ' ' && next != '/') {
      at += open.size();
      continue;
    }
    const std::size_t end = text.find(close, at);
    if (end == std::string_view::npos) break;
    out.push_back(text.substr(at, end + close.size() - at));
    at = end + close.size();
  }
  return out;
}

// The slide root's bindings and every prefix declared anywhere in `text`
// (the first declaration of a prefix wins): the scope a body or table of
// the tree is read in here, standing alone.
pml::NamespaceBindings bindings_of(std::string_view text) {
  pml::NamespaceBindings out = kScope;
  std::size_t at = 0;
  while ((at = text.find("xmlns:", at)) != std::string_view::npos) {
    at += 6;
    const std::size_t eq = text.find('=', at);
    if (eq == std::string_view::npos || eq + 1 >= text.size()) break;
    const char quote = text[eq + 1];
    const std::size_t end = text.find(quote, eq + 2);
    if (end == std::string_view::npos) break;
    const std::string prefix(text.substr(at, eq - at));
    bool known = false;
    for (const auto& b : out) known = known || b.first == prefix;
    if (!known) out.emplace_back(prefix, std::string(text.substr(eq + 2, end - eq - 2)));
  }
  return out;
}

// Seconds to read every text body, and every table, of the trees alone
// (the fastest of `rounds` rounds each), and how many of them failed to
// read so.
struct NestedReads {
  double bodies = 0, tables = 0;
  std::size_t failed = 0;
};

NestedReads nested_readers(const std::vector<std::string>& texts, int rounds) {
  struct Tree {
    std::vector<std::string_view> bodies;
    std::vector<pml::SharedText> tables;
    pml::NamespaceBindings bindings;
    xml::NamespaceFrame frame;
  };
  std::vector<Tree> trees;
  for (const auto& t : texts) {
    Tree tree{elements_named(t, "p:txBody"), {}, bindings_of(t), {}};
    for (const auto table : elements_named(t, "a:tbl")) tree.tables.emplace_back(std::string(table));
    tree.frame = xml::build_namespace_map(tree.bindings);
    trees.push_back(std::move(tree));
  }
  // The fastest round of each, as the whole read is timed.
  NestedReads out{1e300, 1e300, 0};
  for (int r = 0; r < rounds; ++r) {
    std::size_t failed = 0;
    auto start = Clock::now();
    for (const auto& t : trees)
      for (const auto b : t.bodies) failed += pml::read_shape_text_body(b, t.frame) ? 0 : 1;
    out.bodies = std::min(out.bodies, seconds(start));
    start = Clock::now();
    for (const auto& t : trees)
      for (const auto& table : t.tables) failed += dml::table::read_table(table.view(), t.bindings) ? 0 : 1;
    out.tables = std::min(out.tables, seconds(start));
    out.failed = failed;
  }
  return out;
}

double allocated(const struct mallinfo2& info) { return static_cast<double>(info.uordblks + info.hblkhd); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The read and write times of a tree of `shapes` shapes, one sample per
// call of `time`.
struct PerShapeSamples {
  explicit PerShapeSamples(std::size_t n) : shapes(n), xml(tree_of(n)) {}

  void time() {
    auto start = Clock::now();
    auto tree = pml::read_group_record(xml, kScope, pml::ShapeTreeRootKind::SpTree);
    read.push_back(seconds(start));
    if (!tree) std::abort();
    start = Clock::now();
    auto out = pml::shape_tree_to_xml(*tree);
    write.push_back(seconds(start));
    if (!out) std::abort();
  }
  // Seconds per shape to read and to write: the median sample of each, so
  // that a sample slowed by other work on a shared machine does not decide
  // the figure.
  std::pair<double, double> per_shape() const {
    const double n = static_cast<double>(shapes);
    return {median(read) / n, median(write) / n};
  }
  void clear() {
    read.clear();
    write.clear();
  }

  std::size_t shapes;
  std::string xml;
  std::vector<double> read, write;
};

std::pair<double, double> per_shape(std::size_t shapes, int rounds) {
  PerShapeSamples samples(shapes);
  for (int r = 0; r < rounds; ++r) samples.time();
  return samples.per_shape();
}

// The per-shape read and write ratios of a large tree to a small one,
// timed in turns: each round times the small tree `small_per_round` times
// and the large one once, and gives the large tree's per-shape time over the
// median of the small one's in that round. Each figure is the median of the
// rounds' ratios, so that a change of load on a shared machine meets both
// sizes of a round alike rather than deciding their ratio.
struct PerShapeRatios {
  double read = 0;
  double write = 0;
};

PerShapeRatios per_shape_in_turns(std::size_t small_shapes, int small_per_round, std::size_t large_shapes,
                                  int rounds) {
  PerShapeSamples small(small_shapes), large(large_shapes);
  std::vector<double> read, write;
  for (int r = 0; r < rounds; ++r) {
    small.clear();
    large.clear();
    for (int i = 0; i < small_per_round; ++i) small.time();
    large.time();
    const auto [small_read, small_write] = small.per_shape();
    const auto [large_read, large_write] = large.per_shape();
    read.push_back(large_read / small_read);
    write.push_back(large_write / small_write);
  }
  return {median(read), median(write)};
}

std::vector<std::string> corpus_trees(const std::filesystem::path& dir) {
  std::vector<std::string> texts;
  if (!std::filesystem::is_directory(dir)) return texts;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto doc = engine::open_package_bytes(std::string_view(buffer.str()));
    if (!doc) continue;
    // Each tree as its part writer writes it.
    auto add = [&](const pml::CommonSlideData& d) {
      if (auto text = pml::shape_tree_to_xml(d.shape_tree)) texts.push_back(std::move(*text));
    };
    for (const auto& s : doc->slides) add(s.slide->common_data);
    for (const auto& l : doc->layouts) add(l.layout->common_data);
    for (const auto& m : doc->masters)
      if (const auto* model = m.model()) add((*model)->common_data);
  }
  return texts;
}

// Resident bytes per XML byte of every corpus tree read over a buffer of
// its own, as a part's tree is read over its payload: the records only.
double corpus_resident(const std::vector<std::string>& texts) {
  std::vector<pml::SharedBuffer> buffers;
  for (const auto& t : texts) buffers.push_back(std::make_shared<const std::string>(t));
  std::vector<pml::ShapeTreeRoot> trees;
  trees.reserve(texts.size());
  double xml_bytes = 0;
  malloc_trim(0);
  const auto before = mallinfo2();
  for (const auto& b : buffers) {
    auto tree = pml::read_shape_tree_children(b, *b, kScope, pml::ShapeTreeRootKind::SpTree);
    if (!tree) continue;
    trees.push_back(std::move(*tree));
    xml_bytes += static_cast<double>(b->size());
  }
  const auto after = mallinfo2();
  return xml_bytes > 0 ? (allocated(after) - allocated(before)) / xml_bytes : 0;
}

std::vector<pml::SharedBuffer> buffers_of_texts(const std::vector<std::string>& texts) {
  std::vector<pml::SharedBuffer> buffers;
  for (const auto& t : texts) buffers.push_back(std::make_shared<const std::string>(t));
  return buffers;
}

// The fixed size of the records a tree holds most of, for reading the
// resident figure (heaptrack over --profile-resident shows where the rest
// goes).
void print_record_sizes() {
  const std::pair<const char*, std::size_t> sizes[] = {
      {"ShapeElement", sizeof(pml::ShapeElement)},
      {"GroupShape", sizeof(pml::GroupShape)},
      {"ShapePropertiesContent", sizeof(dml::ShapePropertiesContent)},
      {"FillChoice", sizeof(dml::FillChoice)},
      {"LineProperties", sizeof(dml::LineProperties)},
      {"TextBody", sizeof(dml::text::TextBody)},
      {"BodyProperties", sizeof(dml::text::BodyProperties)},
      {"TextParagraph", sizeof(dml::text::TextParagraph)},
      {"TextRunItem", sizeof(dml::text::TextRunItem)},
      {"TextContent", sizeof(dml::text::TextContent)},
      {"RunProperties", sizeof(dml::text::RunProperties)},
      {"ParagraphProperties", sizeof(dml::text::ParagraphProperties)},
      {"AttributeTokens", sizeof(dml::text::AttributeTokens)},
  };
  for (const auto& [name, size] : sizes) std::printf("  sizeof %-24s %5zu\n", name, size);
}

}  // namespace

// Writes every corpus tree `rounds` times; the output size, so that the
// work is not optimised away.
int profile_write(const std::vector<std::string>& texts, int rounds) {
  // Every round writes trees read afresh: each write is the first of its
  // tree, as in the figure (later writes copy unedited bodies).
  std::vector<pml::GroupShape> trees;
  for (int r = 0; r < rounds; ++r)
    for (const auto& t : texts)
      if (auto tree = pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree)) trees.push_back(std::move(*tree));
  std::size_t total = 0;
  const auto start = Clock::now();
  for (const auto& tree : trees)
    if (auto out = pml::shape_tree_to_xml(tree)) total += out->size();
  std::printf("wrote %zu trees %d times, %.1f MB in %.2f s\n", trees.size(), rounds, static_cast<double>(total) / 1e6,
              seconds(start));
  return 0;
}

// Writes the generated tree of `shapes` shapes, read afresh `rounds` times
// (each write the first of its tree, as in the figure).
int profile_shapes(std::size_t shapes, int rounds) {
  const std::string xml = tree_of(shapes);
  std::vector<pml::GroupShape> trees;
  for (int r = 0; r < rounds; ++r)
    if (auto tree = pml::read_group_record(xml, kScope, pml::ShapeTreeRootKind::SpTree)) trees.push_back(std::move(*tree));
  std::size_t total = 0;
  const auto start = Clock::now();
  for (const auto& tree : trees)
    if (auto out = pml::shape_tree_to_xml(tree)) total += out->size();
  std::printf("wrote %zu shapes %d times, %.1f MB in %.3f s\n", shapes, rounds, static_cast<double>(total) / 1e6,
              seconds(start));
  return 0;
}

// The per-shape write of the figure alone, with the minor page faults of
// the writes (a grown or fresh output buffer touches new pages).
int per_shape_write(std::size_t shapes, int rounds) {
  const std::string xml = tree_of(shapes);
  std::vector<double> write;
  long faults = 0;
  for (int r = 0; r < rounds; ++r) {
    auto tree = pml::read_group_record(xml, kScope, pml::ShapeTreeRootKind::SpTree);
    if (!tree) return 1;
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    auto out = pml::shape_tree_to_xml(*tree);
    write.push_back(seconds(start));
    getrusage(RUSAGE_SELF, &after);
    faults += after.ru_minflt - before.ru_minflt;
    if (!out) return 1;
  }
  const double n = static_cast<double>(shapes);
  std::printf("%zu shapes: write %.1f ns per shape (median of %d), fastest %.1f, %.1f page faults per write\n", shapes,
              median(write) / n * 1e9, rounds, *std::min_element(write.begin(), write.end()) / n * 1e9,
              static_cast<double>(faults) / rounds);
  return 0;
}

// The 4 KB pages and 64-byte lines the records of each shape of a tree lie
// on, of those its write reads (the shape, its text body, first paragraph,
// first run and captured body properties; not the source text, which is
// read in order). Read after the corpus trees were read, written and freed,
// so that the tree is allocated among their leftovers, as in the figures.
int locality(const std::vector<std::string>& texts, std::size_t shapes) {
  const auto buffers = buffers_of_texts(texts);
  for (const auto& t : texts)
    if (auto tree = pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree)) {
      auto out = pml::shape_tree_to_xml(*tree);
      if (!out) return 1;
    }
  for (const auto& b : buffers) auto tree = pml::read_group_record(b, *b, kScope, pml::ShapeTreeRootKind::SpTree);
  const NestedReads nested = nested_readers(texts, 1);
  (void)nested;
  (void)per_shape(100, 20);
  const std::string xml = tree_of(shapes);
  auto tree = pml::read_group_record(xml, kScope, pml::ShapeTreeRootKind::SpTree);
  if (!tree) return 1;
  std::vector<std::uintptr_t> pages, lines, previous, all_pages;
  double fresh = 0, page_count = 0, line_count = 0;
  for (const auto& child : tree->children) {
    const auto* shape = child.get<pml::ShapeElement>();
    if (!shape) continue;
    pages.clear();
    lines.clear();
    auto add = [&](const void* at, std::size_t size) {
      const auto first = reinterpret_cast<std::uintptr_t>(at);
      for (std::uintptr_t a = first & ~std::uintptr_t{63}; a < first + size; a += 64) lines.push_back(a);
      for (std::uintptr_t a = first & ~std::uintptr_t{4095}; a < first + size; a += 4096) pages.push_back(a);
    };
    add(shape, sizeof *shape);
    if (shape->text_body) {
      const dml::text::TextBody& body = shape->text_body->get();
      add(&body.list_style, reinterpret_cast<const char*>(&body + 1) - reinterpret_cast<const char*>(&body.list_style));
      if (!body.paragraphs.empty()) {
        add(body.paragraphs.data(), sizeof(dml::text::TextParagraph));
        const auto& items = body.paragraphs.front().items;
        if (!items.empty()) add(items.data(), sizeof(dml::text::TextRunItem));
      }
      if (const auto* capture = body.body_properties_source.operator->()) {
        add(&capture->source, sizeof capture->source);
        add(&capture->bindings, sizeof capture->bindings);
      }
    }
    for (auto* v : {&pages, &lines}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (const auto page : pages)
      if (!std::binary_search(previous.begin(), previous.end(), page)) ++fresh;
    page_count += static_cast<double>(pages.size());
    line_count += static_cast<double>(lines.size());
    all_pages.insert(all_pages.end(), pages.begin(), pages.end());
    previous = pages;
  }
  std::sort(all_pages.begin(), all_pages.end());
  all_pages.erase(std::unique(all_pages.begin(), all_pages.end()), all_pages.end());
  const double n = static_cast<double>(tree->children.size());
  std::printf("%zu shapes: per shape %.2f lines, %.2f pages, %.2f pages not among the previous shape's; %.2f pages "
              "in all per shape\n",
              shapes, line_count / n, page_count / n, fresh / n, static_cast<double>(all_pages.size()) / n);
  return 0;
}

// Reads every corpus tree `rounds` times; the number of trees read, so that
// the work is not optimised away.
int profile_read(const std::vector<std::string>& texts, int rounds) {
  std::size_t read = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& t : texts)
      read += pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree) ? 1 : 0;
  std::printf("read %zu trees in %.2f s\n", read, seconds(start));
  return 0;
}

std::vector<pml::SharedBuffer> buffers_of(const std::vector<std::string>& texts) { return buffers_of_texts(texts); }

// The same over a shared buffer per tree made beforehand, as a load reads a
// part's tree over its payload: no copy of the text per read.
int profile_read_in_place(const std::vector<pml::SharedBuffer>& buffers, int rounds) {
  std::size_t read = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& b : buffers)
      read += pml::read_group_record(b, *b, kScope, pml::ShapeTreeRootKind::SpTree) ? 1 : 0;
  std::printf("read %zu trees in place in %.2f s\n", read, seconds(start));
  return 0;
}

int main(int argc, char** argv) {
  const std::filesystem::path decks = argc > 1 ? argv[1] : "../shared/corpus/decks";
  if (argc > 2 && std::string_view(argv[2]) == "--profile-resident") {
    std::printf("%.2f resident bytes per XML byte\n", corpus_resident(corpus_trees(decks)));
    print_record_sizes();
    return 0;
  }
  // --dump FILE: no figures; every corpus tree's reading outcome (its error,
  // or the tree written from the model just read) one per line, to compare
  // two builds byte for byte.
  if (argc > 3 && std::string_view(argv[2]) == "--dump") {
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    for (const auto& t : corpus_trees(decks)) {
      auto tree = pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree);
      std::string line;
      if (!tree) {
        line = "error\t" + tree.error().message();
      } else if (auto written = pml::shape_tree_to_xml(*tree)) {
        line = "tree\t" + *written;
        // Each table's closure and its model as the table writer writes it.
        auto tables = [&](auto& self, const std::vector<pml::ShapeTreeChild>& children) -> void {
          for (const auto& child : children) {
            if (const auto* group = child.get<pml::GroupShape>()) self(self, group->children);
            const auto* frame = child.get<pml::GraphicFrame>();
            if (!frame) continue;
            const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
            if (!table) continue;
            line += "\tclosure";
            for (const auto& [prefix, uri] : table->closure) line += " " + prefix + "=" + uri;
            auto model = dml::table::write_table(table->table.get());
            line += "\t" + (model ? *model : model.error().message());
          }
        };
        tables(tables, tree->children);
      } else {
        line = "unwritable\t" + written.error().message();
      }
      line += "\n";
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--profile-read") return profile_read(corpus_trees(decks), std::stoi(argv[3]));
  if (argc > 3 && std::string_view(argv[2]) == "--profile-read-in-place")
    return profile_read_in_place(buffers_of(corpus_trees(decks)), std::stoi(argv[3]));
  if (argc > 4 && std::string_view(argv[2]) == "--per-shape-write")
    return per_shape_write(std::stoul(argv[3]), std::stoi(argv[4]));
  if (argc > 3 && std::string_view(argv[2]) == "--locality") return locality(corpus_trees(decks), std::stoul(argv[3]));
  if (argc > 4 && std::string_view(argv[2]) == "--profile-shapes")
    return profile_shapes(std::stoul(argv[3]), std::stoi(argv[4]));
  if (argc > 3 && std::string_view(argv[2]) == "--profile-tokenize") {
    const double took = tokenize(corpus_trees(decks), std::stoi(argv[3]));
    std::printf("tokenized in %.2f s\n", took);
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--profile-write") return profile_write(corpus_trees(decks), std::stoi(argv[3]));
  const std::size_t groups = argc > 2 ? std::stoul(argv[2]) : 400000;

  const auto texts = corpus_trees(decks);
  if (!texts.empty()) {
    std::size_t bytes = 0, out_bytes = 0;
    for (const auto& t : texts) bytes += t.size();
    // The trees as written, for the tokenizer's rate on the output.
    std::vector<std::string> outputs;
    for (const auto& t : texts)
      if (auto tree = pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree))
        if (auto out = pml::shape_tree_to_xml(*tree)) outputs.push_back(std::move(*out));
    for (const auto& o : outputs) out_bytes += o.size();
    // Each round tokenizes the input, reads and writes every tree, and
    // tokenizes the output, one after the other. The rates printed are the
    // fastest round of each side; the two figures are the median of the
    // rounds' own ratios, so that a change of load on a shared machine
    // meets both sides of a round alike rather than deciding their ratio.
    // Only the read and write calls are timed (not the freeing of a tree).
    const int rounds = 9;
    double tok = 1e300, read = 1e300, write = 1e300, rewrite = 1e300, tok_out = 1e300, in_place = 1e300;
    std::vector<double> read_ratios, write_ratios;
    const auto buffers = buffers_of(texts);
    for (int r = 0; r < rounds; ++r) {
      const double tok_r = tokenize(texts, 1);
      tok = std::min(tok, tok_r);
      double read_r = 0, write_r = 0, rewrite_r = 0;
      for (const auto& t : texts) {
        auto start = Clock::now();
        auto tree = pml::read_group_record(t, kScope, pml::ShapeTreeRootKind::SpTree);
        read_r += seconds(start);
        if (!tree) continue;
        start = Clock::now();
        auto out = pml::shape_tree_to_xml(*tree);
        write_r += seconds(start);
        // The same unedited tree written again, as a later publication or
        // another Shape.xml writes it.
        start = Clock::now();
        auto again = pml::shape_tree_to_xml(*tree);
        rewrite_r += seconds(start);
        if (!out || !again || *out != *again) std::abort();
      }
      read = std::min(read, read_r);
      write = std::min(write, write_r);
      rewrite = std::min(rewrite, rewrite_r);
      const double tok_out_r = tokenize(outputs, 1);
      tok_out = std::min(tok_out, tok_out_r);
      write_ratios.push_back(tok_out_r / write_r);
      // The same trees read in place over buffers of their own, as loads
      // read them (the read above copies each text first).
      double in_place_r = 0;
      for (const auto& b : buffers) {
        auto start = Clock::now();
        auto tree = pml::read_group_record(b, *b, kScope, pml::ShapeTreeRootKind::SpTree);
        in_place_r += seconds(start);
      }
      in_place = std::min(in_place, in_place_r);
      read_ratios.push_back(tok_r / in_place_r);
    }
    const double mb = static_cast<double>(bytes) / 1e6, out_mb = static_cast<double>(out_bytes) / 1e6;
    std::printf("corpus: %zu trees, %.2f MB; tokenizer %.1f MB/s, typed read in place %.1f MB/s = %.2f x tokenizer, "
                "from a copy of each text %.1f MB/s = %.2f x (fastest of %d rounds each)\n",
                texts.size(), static_cast<double>(bytes) / 1e6, mb / tok, mb / in_place, tok / in_place, mb / read,
                tok / read, rounds);
    std::printf("corpus: write %.1f MB/s of output = %.2f x the tokenizer on that output; the same tree written "
                "again %.1f MB/s = %.2f x\n",
                out_mb / write, tok_out / write, out_mb / rewrite, tok_out / rewrite);
    const NestedReads nested = nested_readers(texts, rounds);
    const double bodies = nested.bodies, tables = nested.tables;
    std::printf("corpus: of the typed read, text bodies read alone take %.2f, tables %.2f, the rest %.2f "
                "(%zu bodies or tables failed alone)\n",
                bodies / read, tables / read, 1 - (bodies + tables) / read, nested.failed);
    const double resident = corpus_resident(texts);
    std::printf("corpus: %.2f resident bytes per XML byte for the trees read over their own buffers\n", resident);
    std::printf("figure\tshape tree typed read / tokenizer rate (in place over its buffer, as a load reads)\t%.2f\t>= 0.25\n",
                median(read_ratios));
    std::printf("figure\tshape tree typed read from a copy of its text / tokenizer rate\t%.2f\t-\n", tok / read);
    std::printf("figure\tshape tree resident bytes per XML byte, corpus trees read in place\t%.2f\t<= 4\n", resident);
    std::printf("figure\tshape tree write / tokenizer rate on the output\t%.2f\t>= 1\n", median(write_ratios));
    std::printf("figure\tshape tree second write of an unedited tree / tokenizer rate on the output\t%.2f\t-\n",
                tok_out / rewrite);
    std::printf("figure\tshape tree typed read: share of text bodies read alone\t%.2f\t-\n", bodies / read);
    std::printf("figure\tshape tree typed read: share of tables read alone\t%.2f\t-\n", tables / read);
  }

  const PerShapeRatios ratios = per_shape_in_turns(100, 22, 10000, 25);
  std::printf("per shape, 10,000 against 100 shapes: read %.2f x, write %.2f x\n", ratios.read, ratios.write);
  std::printf("figure\tshape tree per-shape read, 10,000 / 100 shapes\t%.2f\t< 1.5\n", ratios.read);
  std::printf("figure\tshape tree per-shape write, 10,000 / 100 shapes\t%.2f\t< 1.5\n", ratios.write);

  // The tree of one slide part read in place over its payload, as a load
  // reads it: the records only, the payload being the package's anyway.
  // The tree read from a bare string copies the text first: its figure is
  // the baseline.
  const base::SharedBytes payload(slide_of(groups_of(groups)));
  const double xml_bytes = static_cast<double>(payload.size());
  malloc_trim(0);
  const auto before = mallinfo2();
  auto slide = pml::read_slide_family_payload(payload, pml::SlidePartKind::Slide);
  const auto after = mallinfo2();
  if (!slide) {
    std::printf("groups: read failed: %s\n", (slide.error()).message().c_str());
    return 1;
  }
  const double in_place = allocated(after) - allocated(before);
  double copied = 0;
  {
    const std::string_view tree_text = tree_of_slide(payload.view());
    malloc_trim(0);
    const auto start = mallinfo2();
    auto tree = pml::read_group_record(tree_text, kScope, pml::ShapeTreeRootKind::SpTree);
    const auto end = mallinfo2();
    if (!tree) {
      std::printf("groups: read failed: %s\n", (tree.error()).message().c_str());
      return 1;
    }
    copied = allocated(end) - allocated(start);
  }
  std::printf("%zu empty groups, %.1f MB of XML: %.2f bytes per XML byte for the slide read in place over its "
              "payload, %.2f for the tree read from a copy of its text\n",
              groups, xml_bytes / 1e6, in_place / xml_bytes, copied / xml_bytes);
  std::printf("figure\tshape tree resident bytes per XML byte, %zu empty groups, slide read in place\t%.2f\t<= 4\n",
              groups, in_place / xml_bytes);
  std::printf("figure\tshape tree resident bytes per XML byte, %zu empty groups, read from a copy\t%.2f\t-\n", groups,
              copied / xml_bytes);
  return 0;
}
