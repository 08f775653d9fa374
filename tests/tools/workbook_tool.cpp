// Writes and updates chart workbooks for the Python tests, which check them
// with openpyxl and LibreOffice.
//
//   workbook_tool new OUT          plan on stdin
//   workbook_tool update IN OUT    edits on stdin
//
// Records are separated by U+001E and fields by U+001F. A plan is the sheet
// name, then one record per column: "T", the header, the texts; or "N", the
// header, the format code (empty for none), the numbers. An edit is the old
// range formula, the new range formula (either may be empty), the format
// code (empty for none), then values "n:NUMBER" or "t:TEXT". Failures print
// the error's display text and exit 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "xlsx/cells.h"
#include "xlsx/new_workbook.h"
#include "xlsx/workbook_update.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string::size_type from = 0;
  for (;;) {
    const auto at = text.find(separator, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

std::string read_all(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

bool write_file(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavlo::xlsx;
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::vector<std::string> records = split(read_all(std::cin), '\x1e');
  if (mode == "new" && argc == 3) {
    NewWorkbookPlan plan;
    plan.sheet = records.front();
    for (std::size_t r = 1; r < records.size(); ++r) {
      const std::vector<std::string> f = split(records[r], '\x1f');
      if (f.size() < 2) return fail("bad column record");
      if (f[0] == "T") {
        plan.columns.push_back(TextColumn{f[1], std::vector<std::string>(f.begin() + 2, f.end())});
      } else {
        if (f.size() < 3) return fail("bad number column record");
        NumberColumn column{f[1], {}, f[2].empty() ? std::nullopt : std::optional<std::string>(f[2])};
        for (std::size_t k = 3; k < f.size(); ++k) column.values.push_back(std::stod(f[k]));
        plan.columns.push_back(std::move(column));
      }
    }
    auto bytes = write_new_chart_workbook(plan);
    if (!bytes) return fail(bytes.error().message());
    return write_file(argv[2], *bytes) ? 0 : fail("cannot write the output");
  }
  if (mode == "update" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string source = read_all(in);
    std::vector<ChartRangeEdit> edits;
    for (const std::string& record : records) {
      if (record.empty()) continue;
      const std::vector<std::string> f = split(record, '\x1f');
      if (f.size() < 3) return fail("bad edit record");
      ChartRangeEdit edit;
      for (int k = 0; k < 2; ++k) {
        if (f[k].empty()) continue;
        auto range = parse_chart_formula_range(f[k]);
        if (!range) return fail(range.error().message());
        (k == 0 ? edit.old_range : edit.new_range) = *range;
      }
      if (!f[2].empty()) edit.number_format = f[2];
      for (std::size_t k = 3; k < f.size(); ++k) {
        if (f[k].starts_with("n:")) edit.values.push_back(CellValue::number(std::stod(f[k].substr(2))));
        else edit.values.push_back(CellValue::text(f[k].substr(2)));
      }
      edits.push_back(std::move(edit));
    }
    auto bytes = update_chart_workbook(kavlo::base::SharedBytes(source), edits);
    if (!bytes) return fail(bytes.error().message());
    return write_file(argv[3], *bytes) ? 0 : fail("cannot write the output");
  }
  return fail("usage: workbook_tool new OUT | workbook_tool update IN OUT");
}
