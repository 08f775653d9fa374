// DrawingML table figures, as ratios within one run.
//
//   table_bench [DECKS_DIR] [--profile-read N | --profile-generated N | --dump FILE]
//
// Reading: every a:tbl of the decks (default ../shared/corpus/decks), and a
// generated 100 x 100 table with one run of text per cell, against the raw
// tokenizer over the same bytes (target at least 0.25); the same table with
// different cell properties in every cell (none repeats, so none is shared)
// and the same table without text bodies show the table reader's own share.
//
// Growth, CPU time per cell of a 200 x 200 table against a 20 x 20 one
// (timed over 100 such tables, so that both hold 40,000 cells; target under
// 1.5 each): read, write, insert a row, insert a column, merge two
// cells, check the merges; the same for a table tiled with 2 x 2 merges; and
// a single row of 10,000 cells with 10,000 interleaved retained fragments
// against one of 1,000 (ten such rows at once; the same steps). The two
// sizes of a figure take turns run by run, so that both meet the same load
// of a shared machine. These cells carry
// cell properties but no text body: a text body model takes tens of
// kilobytes, so 40,000 of them would measure the allocator, not the table.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/table/edits.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"
#include "opc/package_io.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml::table;
// Times are the thread's CPU time: on a machine shared with other work a
// long run is descheduled more often than a short one, which wall-clock
// ratios would count as growth.
struct Clock {
  using time_point = double;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
};

double seconds_since(Clock::time_point t) { return Clock::now() - t; }

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

struct Piece {
  std::string text;
  dml::NamespaceBindings inherited;
};

void cut_tables(std::string_view bytes, std::vector<Piece>& out) {
  xml::Reader reader(bytes);
  std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return;
    if (e->kind == xml::EventKind::EndTag) {
      if (frames.size() > 1) frames.pop_back();
      continue;
    }
    if (!e->is_element()) continue;
    if (xml::local_name_of(e->name) == "tbl" && e->kind == xml::EventKind::StartTag) {
      auto view = xml::element_subtree_view(reader, *e);
      if (!view) return;
      Piece p{std::string(*view), {}};
      for (const auto& [prefix, uri] : frames.back().flatten()) p.inherited.emplace_back(prefix, uri);
      out.push_back(std::move(p));
      continue;
    }
    if (e->kind == xml::EventKind::StartTag) {
      auto scope = xml::open_element_scope(frames.back(), *e);
      frames.push_back(scope ? std::move(*scope) : frames.back());
    }
  }
}

double tokenize(const std::vector<Piece>& pieces) {
  return best_of(5, [&] {
    std::size_t events = 0;
    for (const Piece& p : pieces) {
      xml::Reader r(p.text);
      for (;;) {
        auto e = r.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        ++events;
      }
    }
    if (events == 0) std::puts("");
  });
}

double read_all(const std::vector<Piece>& pieces) {
  std::vector<TableModel> tables;
  tables.reserve(pieces.size());
  double best = 1e100;
  for (int run = 0; run < 5; ++run) {
    tables.clear();
    auto t = Clock::now();
    for (const Piece& p : pieces) {
      auto table = read_table(p.text, p.inherited);
      if (table) tables.push_back(std::move(*table));
    }
    best = std::min(best, seconds_since(t));
  }
  return best;
}

// A table of rows x cols cells with a short text each; `merges` tiles it
// with 2 x 2 merged regions; `fragments` puts a retained element before
// every cell of every row.
std::string make_table(int rows, int cols, bool merges, bool fragments, bool text = true, bool distinct = false) {
  std::string s = "<a:tbl xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:tblPr firstRow=\"1\"/><a:tblGrid>";
  for (int c = 0; c < cols; ++c) s += "<a:gridCol w=\"" + std::to_string(100000 + c) + "\"/>";
  s += "</a:tblGrid>";
  for (int r = 0; r < rows; ++r) {
    s += "<a:tr h=\"370840\">";
    for (int c = 0; c < cols; ++c) {
      if (fragments) s += "<a:extLst><a:ext uri=\"" + std::to_string(c) + "\"/></a:extLst>";
      std::string attrs;
      if (merges) {
        bool right = c % 2 == 1, below = r % 2 == 1;
        if (!right && !below && c + 1 < cols && r + 1 < rows) attrs = " rowSpan=\"2\" gridSpan=\"2\"";
        else if (right && !below && r + 1 < rows && c % 2 == 1) attrs = " rowSpan=\"2\" hMerge=\"1\"";
        else if (!right && below && c + 1 < cols) attrs = " gridSpan=\"2\" vMerge=\"1\"";
        else if (right && below) attrs = " hMerge=\"1\" vMerge=\"1\"";
      }
      s += "<a:tc" + attrs + ">";
      if (text)
        s += "<a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>r" + std::to_string(r) +
             "c" + std::to_string(c) + "</a:t></a:r></a:p></a:txBody>";
      s += "<a:tcPr marL=\"" + std::to_string(distinct ? 91440 + r * cols + c : 91440) + "\"><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:lnL></a:tcPr></a:tc>";
    }
    s += "</a:tr>";
  }
  return s + "</a:tbl>";
}

struct Costs {
  double read = 0, write = 0, add_row = 0, add_column = 0, merge = 0, check = 0;
};

// One size of a growth figure: its texts and the tables read from them. The
// small size holds `copies` tables at once, so that both sizes hold about
// as many cells in memory: the ratio then shows how the work per cell
// grows, not whether one table fits a cache that the other does not.
struct Sized {
  int rows = 0, cols = 0;
  bool merges = false;
  std::vector<std::string> texts;
  std::vector<TableModel> tables;
  std::vector<XmlResult<TableModel>> read;
  double cells = 0;
};

Sized make_sized(int rows, int cols, bool merges, bool fragments, int copies = 1) {
  Sized s;
  s.rows = rows;
  s.cols = cols;
  s.merges = merges;
  s.texts.assign(copies, make_table(rows, cols, merges, fragments, false));
  for (const auto& text : s.texts) s.tables.push_back(*read_table(text));
  s.read.reserve(s.texts.size());
  s.cells = static_cast<double>(rows) * cols * copies;
  return s;
}

// The timed steps. Each edit is undone by its inverse on the same table, so
// no copy is timed; a merge of two free cells comes with its split, and in
// a tiled table the first region is split and merged again.
void run_step(Sized& s, double Costs::*step) {
  if (step == &Costs::read) {
    s.read.clear();
    for (const auto& text : s.texts) s.read.push_back(read_table(text));
  } else if (step == &Costs::write) {
    for (const auto& table : s.tables) (void)write_table(table);
  } else if (step == &Costs::add_row) {
    for (auto& table : s.tables) {
      (void)insert_table_row(table, s.rows / 2);
      (void)delete_table_row(table, s.rows / 2);
    }
  } else if (step == &Costs::add_column) {
    for (auto& table : s.tables) {
      (void)insert_table_column(table, s.cols / 2);
      (void)delete_table_column(table, s.cols / 2);
    }
  } else if (step == &Costs::merge) {
    for (auto& table : s.tables) {
      if (s.merges) {
        (void)split_table_cell(table, 0, 0);
        if (!merge_table_cells(table, 0, 0, 1, 1)) std::puts("merge refused");
      } else {
        if (!merge_table_cells(table, 0, 0, 0, 1)) std::puts("merge refused");
        (void)split_table_cell(table, 0, 0);
      }
    }
  } else {
    for (const auto& table : s.tables) (void)check_table_merges(table);
  }
}

// CPU time per cell of every step at both sizes: the best of `runs`, the
// two sizes taking turns run by run, so that both meet the same load of a
// shared machine.
std::pair<Costs, Costs> per_cell(Sized large, Sized small) {
  constexpr int kRuns = 7;
  Costs a, b;
  for (double Costs::*step : {&Costs::read, &Costs::write, &Costs::add_row, &Costs::add_column, &Costs::merge,
                              &Costs::check}) {
    double best_large = 1e100, best_small = 1e100;
    for (int run = 0; run < kRuns; ++run) {
      best_large = std::min(best_large, best_of(1, [&] { run_step(large, step); }));
      best_small = std::min(best_small, best_of(1, [&] { run_step(small, step); }));
    }
    a.*step = best_large / large.cells;
    b.*step = best_small / small.cells;
  }
  return {a, b};
}

void growth(const char* label, const std::pair<Costs, Costs>& costs) {
  const Costs& large = costs.first;
  const Costs& small = costs.second;
  std::printf("%s, ns per cell (large, small): read %.1f %.1f, write %.1f %.1f, add_row %.1f %.1f, add_column %.1f %.1f, "
              "merge %.1f %.1f, check %.1f %.1f\n",
              label, large.read * 1e9, small.read * 1e9, large.write * 1e9, small.write * 1e9, large.add_row * 1e9,
              small.add_row * 1e9, large.add_column * 1e9, small.add_column * 1e9, large.merge * 1e9,
              small.merge * 1e9, large.check * 1e9, small.check * 1e9);
  std::printf("figure\ttable %s read per cell, large / small\t%.2f\t< 1.5\n", label, large.read / small.read);
  std::printf("figure\ttable %s write per cell, large / small\t%.2f\t< 1.5\n", label, large.write / small.write);
  std::printf("figure\ttable %s add_column per cell, large / small\t%.2f\t< 1.5\n", label, large.add_column / small.add_column);
  std::printf("figure\ttable %s add_row per cell, large / small\t%.2f\t< 1.5\n", label, large.add_row / small.add_row);
  std::printf("figure\ttable %s merge per cell, large / small\t%.2f\t< 1.5\n", label, large.merge / small.merge);
  std::printf("figure\ttable %s check_table_merges per cell, large / small\t%.2f\t< 1.5\n", label, large.check / small.check);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : "../shared/corpus/decks";
  std::vector<Piece> corpus;
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      auto package = opc::read_package_from_file(e.path());
      if (!package) continue;
      for (const auto* entry : package->parts.sorted()) {
        auto type = package->content_types.content_type_of(entry->key);
        if (type && type->find("presentationml") != std::string::npos) cut_tables(entry->value.view(), corpus);
      }
    }
  }
  // --dump FILE: no figures; every corpus table's reading outcome (its
  // error, or the table writer's text of its model) one per line, to
  // compare two builds byte for byte.
  if (argc > 3 && std::string_view(argv[2]) == "--dump") {
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    for (const Piece& p : corpus) {
      auto table = read_table(p.text, p.inherited);
      std::string line;
      if (!table) {
        line = "error\t" + table.error().message();
      } else if (auto written = write_table(*table)) {
        line = "table\t" + *written;
      } else {
        line = "unwritable\t" + written.error().message();
      }
      line += "\n";
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    return 0;
  }
  // --profile-read N: only the corpus read, N times (for a profiler);
  // --profile-generated N: the same for the generated 100 x 100 table.
  const bool generated_only = argc > 3 && std::string_view(argv[2]) == "--profile-generated";
  if (generated_only) corpus = {{make_table(100, 100, false, false), {}}};
  if (argc > 3 && (generated_only || std::string_view(argv[2]) == "--profile-read")) {
    std::size_t read = 0;
    for (int r = 0, n = std::stoi(argv[3]); r < n; ++r)
      for (const Piece& p : corpus) read += read_table(p.text, p.inherited) ? 1 : 0;
    std::printf("read %zu tables\n", read);
    return 0;
  }
  if (!corpus.empty()) {
    std::size_t bytes = 0;
    for (const auto& p : corpus) bytes += p.text.size();
    double tok = tokenize(corpus), read = read_all(corpus);
    std::printf("corpus: %zu tables, %zu bytes; tokenizer %.1f MB/s, reader %.1f MB/s\n", corpus.size(), bytes,
                bytes / tok / 1e6, bytes / read / 1e6);
    std::printf("figure\ttable corpus read rate / tokenizer rate\t%.3f\t>= 0.25\n", tok / read);
  }
  std::vector<Piece> generated{{make_table(100, 100, false, false), {}}};
  double tok = tokenize(generated), read = read_all(generated);
  std::printf("figure\ttable 100 x 100 read rate / tokenizer rate\t%.3f\t>= 0.25\n", tok / read);
  // Cells whose properties all differ: nothing repeats, every a:tcPr is read.
  std::vector<Piece> distinct{{make_table(100, 100, false, false, true, true), {}}};
  tok = tokenize(distinct);
  read = read_all(distinct);
  std::printf("figure\ttable 100 x 100 with distinct cell properties read rate / tokenizer rate\t%.3f\t-\n", tok / read);
  std::vector<Piece> bare{{make_table(100, 100, false, false, false), {}}};
  tok = tokenize(bare);
  read = read_all(bare);
  std::printf("figure\ttable 100 x 100 without text bodies read rate / tokenizer rate\t%.3f\t-\n", tok / read);

  growth("200 x 200 / 20 x 20", per_cell(make_sized(200, 200, false, false), make_sized(20, 20, false, false, 100)));
  growth("2 x 2 merges 200 x 200 / 20 x 20",
         per_cell(make_sized(200, 200, true, false), make_sized(20, 20, true, false, 100)));
  growth("one row with fragments 10,000 / 1,000",
         per_cell(make_sized(1, 10000, false, true), make_sized(1, 1000, false, true, 10)));
  return 0;
}
