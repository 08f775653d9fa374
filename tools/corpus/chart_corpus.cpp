// Reads every chart part (c:chartSpace) of the given decks into the chart
// model and writes it back; the written part must read again and write the
// very same bytes, and its elements, attributes and texts must equal the
// source's (check_chart_corpus.py compares the trees of the NNN.before.xml
// and NNN.after.xml files written with --out-dir). Prints the count of charts
// per plot family, typed and opaque, and every part the reader refuses.
//
//   chart_corpus [--out-dir DIR] DECK|DIR...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "chart/readers.h"
#include "chart/writer.h"
#include "deck_paths.h"
#include "opc/package_io.h"

namespace {

using namespace kavlo;

constexpr std::string_view kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// The plot family names of an opaque plot area, for the tally.
std::string opaque_families(const chart::PlotArea& area) {
  std::string out;
  for (const chart::Fragment& f : area.retained) {
    const std::size_t lt = f.bytes.find('<');
    if (lt != 0 || f.bytes.starts_with("<!") || f.bytes.starts_with("<?")) continue;
    const std::size_t end = f.bytes.find_first_of(" />", 1);
    std::string name = f.bytes.substr(1, end - 1);
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) name = name.substr(colon + 1);
    if (name.ends_with("Chart")) out += (out.empty() ? "" : "+") + name;
  }
  return out.empty() ? "none" : out;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> out_dir;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--out-dir" && i + 1 < argc) out_dir = argv[++i];
    else rest.push_back(argv[i]);
  }
  if (out_dir) std::filesystem::create_directories(*out_dir);
  std::map<std::string, std::size_t> typed, opaque;
  std::size_t decks = 0, charts = 0, refused = 0, unstable = 0, counter = 0;
  for (const auto& deck : kavlo_tools::deck_paths(static_cast<int>(rest.size()), rest.data())) {
    auto package = opc::read_package_from_file(deck);
    if (!package) continue;
    ++decks;
    for (const auto* entry : package->parts.sorted()) {
      const auto type = package->content_types.content_type_of(entry->key);
      if (!type || *type != kChartType) continue;
      ++charts;
      const std::string where = deck.filename().string() + ":" + entry->key;
      auto bytes = opc::payload_view(entry->value);
      if (!bytes) continue;
      auto model = chart::read_chart_space(*bytes);
      if (!model) {
        ++refused;
        std::printf("REFUSED %s: %s\n", where.c_str(), model.error().message().c_str());
        continue;
      }
      const chart::PlotArea& area = model->chart.plot_area;
      if (area.typed()) ++typed[std::string(chart::family_local_name(area.families->front().kind))];
      else ++opaque[opaque_families(area)];
      auto written = chart::write_chart_space(*model);
      if (!written) {
        ++unstable;
        std::printf("UNWRITABLE %s: %s\n", where.c_str(), written.error().message().c_str());
        continue;
      }
      auto again = chart::read_chart_space(*written);
      auto rewritten = again ? chart::write_chart_space(*again) : chart::ChartResult<std::string>(std::unexpected(again.error()));
      if (!rewritten || *rewritten != *written) {
        ++unstable;
        std::printf("UNSTABLE %s: %s\n", where.c_str(), rewritten ? "second write differs" : rewritten.error().message().c_str());
      }
      if (out_dir) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu", counter++);
        std::ofstream(*out_dir / (std::string(name) + ".before.xml"), std::ios::binary) << *bytes;
        std::ofstream(*out_dir / (std::string(name) + ".after.xml"), std::ios::binary) << *written;
        std::ofstream(*out_dir / (std::string(name) + ".where"), std::ios::binary) << where;
      }
    }
  }
  for (const auto& [k, n] : typed) std::printf("typed  %-16s %zu\n", k.c_str(), n);
  for (const auto& [k, n] : opaque) std::printf("opaque %-16s %zu\n", k.c_str(), n);
  std::printf("%zu decks, %zu chart parts: %zu refused, %zu not stable\n", decks, charts, refused, unstable);
  return refused + unstable == 0 ? 0 : 1;
}
