// The cost of charts, in one run:
//   ChartReadWrite   every chart part of the decks read into the chart model
//                    and written back
//   TokenizeOnly     the same bytes through the XML tokenizer alone
//   OpenWithCharts   opening a deck (every deck given, in turn)
//   OpenWithout      opening the same deck with its chart parts removed
// At the end: read and write over tokenizing (bar: at most 3), and opening
// with over without charts (bar: at most 1.1, since charts are read on
// demand).
//
//   chart_bench [benchmark flags] DECK|DIR...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chart/readers.h"
#include "chart/writer.h"
#include "deck_paths.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;

std::vector<std::string> g_charts;
std::vector<std::string> g_with, g_without;

void load(int argc, char** argv) {
  for (const auto& path : kavlo_tools::deck_paths(argc, argv)) {
    auto package = opc::read_package_from_file(path);
    if (!package) continue;
    std::vector<std::string> names;
    for (const auto* entry : package->parts.sorted()) {
      const auto type = package->content_types.content_type_of(entry->key);
      if (!type || *type != "application/vnd.openxmlformats-officedocument.drawingml.chart+xml") continue;
      if (auto bytes = opc::payload_view(entry->value)) g_charts.emplace_back(*bytes);
      names.push_back(entry->key);
    }
    if (names.empty()) continue;
    auto with = opc::write_package_zip(*package);
    for (const std::string& n : names) package->take_part_bytes(n);
    auto without = opc::write_package_zip(*package);
    if (with && without) {
      g_with.push_back(std::move(*with));
      g_without.push_back(std::move(*without));
    }
  }
}

void ChartReadWrite(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& part : g_charts) {
      auto model = chart::read_chart_space(part);
      if (model) benchmark::DoNotOptimize(chart::write_chart_space(*model));
    }
}

void TokenizeOnly(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& part : g_charts) {
      xml::Reader reader(part);
      for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        benchmark::DoNotOptimize(e->raw.size());
      }
    }
}

void open_all(benchmark::State& state, const std::vector<std::string>& decks) {
  for (auto _ : state)
    for (const std::string& deck : decks) benchmark::DoNotOptimize(engine::open_package_bytes(deck));
}
void OpenWithCharts(benchmark::State& state) { open_all(state, g_with); }
void OpenWithout(benchmark::State& state) { open_all(state, g_without); }

class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("%zu chart parts, %zu decks with charts\n", g_charts.size(), g_with.size());
    if (times_["TokenizeOnly"] > 0)
      std::printf("read and write / tokenize: %.2f (bar 3)\n", times_["ChartReadWrite"] / times_["TokenizeOnly"]);
    if (times_["OpenWithout"] > 0)
      std::printf("open with charts / without: %.3f (bar 1.1)\n", times_["OpenWithCharts"] / times_["OpenWithout"]);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(ChartReadWrite);
BENCHMARK(TokenizeOnly);
BENCHMARK(OpenWithCharts);
BENCHMARK(OpenWithout);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  load(argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
