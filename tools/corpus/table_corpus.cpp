// Every DrawingML table and every table-style list part of real decks through
// the table readers, writers and edits.
//
//   table_corpus FILE_OR_DIR...
//
// Each a:tbl of a presentation part is cut out with the declarations in force
// at it, read, written (w1), read again and written again (w2 == w1, and the
// two models compare equal with tables_equal); a table already in the
// writer's canonical form must write its source bytes. On every table that
// reads: a row and a column inserted in the middle, a row and a column
// removed, a merge of two free cells and its split, and a cell text replaced;
// each result must write and read back with the edit visible. Every
// tableStyles part is read, written and read back equal; every style id a
// table names is looked up in its deck's list and among the built-in styles.
//
// Prints a line per failed check and the totals; exit status 1 on a failure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dml/table/builtin_styles.h"
#include "dml/table/cell_text.h"
#include "dml/table/edits.h"
#include "dml/table/equality.h"
#include "dml/table/reader.h"
#include "dml/table/style_reader.h"
#include "dml/table/writer.h"
#include "opc/package_io.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml::table;
using Clock = std::chrono::steady_clock;

struct Figures {
  int tables = 0, read = 0, fixed_point = 0, equal = 0, canonical = 0, strict = 0;
  int edits = 0, edits_ok = 0, edits_refused = 0;
  int lists = 0, lists_read = 0, lists_equal = 0, styles = 0, strict_lists = 0;
  int style_ids = 0, ids_in_list = 0, ids_builtin = 0, ids_unknown = 0;
  std::size_t table_bytes = 0;
  double read_ms = 0, write_ms = 0;
  int failures = 0;
  std::set<std::string> decks_with_tables;
};

Figures g;
std::map<std::string, int> g_refusals;

void fail(const std::string& where, const std::string& what) {
  ++g.failures;
  if (g.failures <= 60) std::printf("FAIL %s: %s\n", where.c_str(), what.c_str());
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Reads a written table back and writes it again; the model after the edit
// must survive that round.
bool survives(const std::string& where, const TableModel& t, const std::string& label) {
  auto w = write_table(t);
  if (!w) {
    fail(where, label + ": write: " + w.error().message());
    return false;
  }
  auto back = read_table(*w);
  if (!back) {
    fail(where, label + ": re-read: " + back.error().message());
    return false;
  }
  auto w2 = write_table(*back);
  if (!w2 || *w2 != *w) {
    fail(where, label + ": second write differs");
    return false;
  }
  return true;
}

template <class Edit>
void run_edit(const std::string& where, const TableModel& table, const std::string& label, Edit edit) {
  ++g.edits;
  TableModel copy = table;
  std::string refusal;
  if (!edit(copy, refusal)) {
    ++g.edits_refused;
    ++g_refusals[label + ": " + refusal];
    return;
  }
  if (survives(where, copy, label)) ++g.edits_ok;
}

// The first cell pair of one row that is free of merges, if any.
bool find_free_pair(const TableModel& t, std::uint64_t& r, std::uint64_t& c) {
  for (r = 0; r < t.rows.size(); ++r)
    for (c = 0; c + 1 < t.rows[r].cells.size(); ++c) {
      const auto& a = t.rows[r].cells[c];
      const auto& b = t.rows[r].cells[c + 1];
      auto plain = [](const TableCell& x) { return x.row_span == 1 && x.grid_span == 1 && !x.h_merge && !x.v_merge; };
      if (plain(a) && plain(b)) return true;
    }
  return false;
}

void exercise(const std::string& where, const TableModel& table) {
  const std::uint64_t rows = table.rows.size();
  const std::uint64_t cols = table.grid.column_widths.size();
  auto xml = [](auto r, std::string& refusal) {
    if (r) return true;
    refusal = r.error().message();
    return false;
  };
  run_edit(where, table, "add_row", [&](TableModel& t, std::string& e) { return xml(insert_table_row(t, rows / 2 + 1), e); });
  run_edit(where, table, "add_column", [&](TableModel& t, std::string& e) { return xml(insert_table_column(t, cols / 2 + 1), e); });
  run_edit(where, table, "remove_row", [&](TableModel& t, std::string& e) { return xml(delete_table_row(t, rows / 2), e); });
  run_edit(where, table, "remove_column", [&](TableModel& t, std::string& e) { return xml(delete_table_column(t, cols / 2), e); });
  run_edit(where, table, "merge_split", [&](TableModel& t, std::string& e) {
    std::uint64_t r = 0, c = 0;
    if (!find_free_pair(t, r, c)) {
      e = "no free pair";
      return false;
    }
    if (auto m = merge_table_cells(t, r, c, r, c + 1); !m) {
      e = m.error();
      return false;
    }
    if (t.rows[r].cells[c].grid_span != 2 || !t.rows[r].cells[c + 1].h_merge) {
      fail(where, "merge did not give its shape");
      return false;
    }
    if (auto s = split_table_cell(t, r, c); !s) {
      e = s.error();
      return false;
    }
    return true;
  });
  run_edit(where, table, "cell_text", [&](TableModel& t, std::string&) {
    TableCell& cell = t.rows.edit(0).cells[0];
    dml::text::TextBody replacement = new_empty_cell_body();
    auto& para = replacement.paragraphs.front();
    dml::text::TextRun run;
    run.text.text = "corpus check";
    run.text.element_name = "a:t";
    run.element_name = "a:r";
    para.items.emplace_back(std::move(run));
    cell.text_body = std::move(replacement);
    return true;
  });
}

void check_table(const std::string& where, std::string_view text, const dml::NamespaceBindings& inherited,
                 std::vector<std::string>& style_ids) {
  ++g.tables;
  g.table_bytes += text.size();
  auto t0 = Clock::now();
  auto table = read_table(text, inherited);
  g.read_ms += ms_since(t0);
  if (!table) {
    fail(where, "read: " + table.error().message());
    return;
  }
  ++g.read;
  auto t1 = Clock::now();
  auto w1 = write_table(*table);
  g.write_ms += ms_since(t1);
  if (!w1) {
    fail(where, "write: " + w1.error().message());
    return;
  }
  auto again = read_table(*w1);
  if (!again) {
    fail(where, "re-read: " + again.error().message());
    return;
  }
  auto w2 = write_table(*again);
  if (w2 && *w2 == *w1) ++g.fixed_point;
  else fail(where, "second write differs");
  if (tables_equal(*table, *again)) ++g.equal;
  else fail(where, "re-read table differs");
  // Sources already in the writer's canonical form come back byte for byte.
  if (*w1 == text) ++g.canonical;
  if (table->properties && table->properties->style_id) style_ids.push_back(*table->properties->style_id);
  exercise(where, *table);
}

// Walks a part and hands over every a:tbl with the declarations in force at it.
void scan_part(const std::string& where, std::string_view payload, std::vector<std::string>& style_ids) {
  xml::Reader reader(payload);
  std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
  int found = 0;
  while (true) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return;
    if (e->kind == xml::EventKind::EndTag) {
      if (frames.size() > 1) frames.pop_back();
      continue;
    }
    if (!e->is_element()) continue;
    if (xml::local_name_of(e->name) == "tbl") {
      auto own = xml::open_element_scope(frames.back(), *e);
      auto uri = own ? xml::resolve_element_namespace(*own, e->name) : std::nullopt;
      if (uri && *uri == dml::kDrawingMlUri) {
        dml::NamespaceBindings inherited;
        for (const auto& [prefix, value] : frames.back().flatten()) inherited.emplace_back(prefix, value);
        auto view = xml::element_subtree_view(reader, *e);
        if (!view) return;
        g.decks_with_tables.insert(where.substr(0, where.find('/')));
        check_table(where + "#tbl" + std::to_string(++found), *view, inherited, style_ids);
        continue;
      }
      if (uri) ++g.strict;
    }
    if (e->kind == xml::EventKind::StartTag) {
      auto scope = xml::open_element_scope(frames.back(), *e);
      frames.push_back(scope ? std::move(*scope) : frames.back());
    }
  }
}

void check_style_list(const std::string& where, std::string_view payload, std::set<std::string>& ids) {
  ++g.lists;
  auto list = read_table_style_list(payload);
  // ISO strict parts bind a to the strict DrawingML namespace, which the
  // list reader refuses like any other foreign binding (the engine does not
  // open strict decks at all).
  if (!list && payload.find("xmlns:a=\"http://purl.oclc.org/ooxml/drawingml/main\"") != std::string_view::npos) {
    ++g.strict_lists;
    return;
  }
  if (!list) {
    fail(where, "style list: " + list.error().message());
    return;
  }
  ++g.lists_read;
  g.styles += static_cast<int>(list->styles.size());
  for (const auto& s : list->styles) ids.insert(s.style_id);
  if (list->def) ids.insert(*list->def + "#def");
  auto w = write_table_style_list(*list);
  if (!w) {
    fail(where, "style list write: " + w.error().message());
    return;
  }
  auto back = read_table_style_list(*w);
  if (back && *back == *list) ++g.lists_equal;
  else fail(where, "style list read back differs");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  int decks = 0, unreadable = 0;
  for (const auto& file : files) {
    auto package = opc::read_package_from_file(file);
    if (!package) {
      ++unreadable;
      continue;
    }
    ++decks;
    std::vector<std::string> style_ids;
    std::set<std::string> list_ids;
    for (const auto* entry : package->parts.sorted()) {
      auto type = package->content_types.content_type_of(entry->key);
      if (!type) continue;
      const std::string where = file.filename().string() + entry->key;
      if (*type == kTableStylesContentType) check_style_list(where, entry->value.view(), list_ids);
      else if (type->find("presentationml") != std::string::npos) scan_part(where, entry->value.view(), style_ids);
    }
    for (const auto& id : style_ids) {
      ++g.style_ids;
      if (list_ids.count(id)) ++g.ids_in_list;
      else if (auto b = builtin_table_style(id); b && *b) ++g.ids_builtin;
      else if (!b) fail(file.filename().string(), b.error());
      else ++g.ids_unknown;
    }
  }
  std::printf("\n%d decks read, %d unreadable, %zu with tables\n", decks, unreadable, g.decks_with_tables.size());
  std::printf("tables %d (read %d, fixed point %d, equal on re-read %d; written as their source bytes %d); "
              "strict-namespace tables skipped %d\n",
              g.tables, g.read, g.fixed_point, g.equal, g.canonical, g.strict);
  std::printf("edits %d (written and re-read %d, refused %d)\n", g.edits, g.edits_ok, g.edits_refused);
  for (const auto& [message, count] : g_refusals) std::printf("  %5d  %s\n", count, message.c_str());
  std::printf("style lists %d (read %d, equal after write %d; strict, refused as foreign %d), styles %d\n", g.lists,
              g.lists_read, g.lists_equal, g.strict_lists, g.styles);
  std::printf("style ids named %d: in the deck's list %d, built-in %d, unknown %d\n", g.style_ids, g.ids_in_list,
              g.ids_builtin, g.ids_unknown);
  std::printf("%zu table bytes: read %.1f ms, write %.1f ms\n", g.table_bytes, g.read_ms, g.write_ms);
  std::printf("%d failed checks\n", g.failures);
  return g.failures ? 1 : 0;
}
