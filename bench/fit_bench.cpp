// The fit report of every corpus deck against rendering the same decks'
// page models (bar: at most 1.5). Both run on decks already open in memory,
// take turns over the rounds, and the figure is the ratio of the medians of
// their totals. Decks that fail to open, render or report are counted and
// left out of both totals.
//
//     fit_bench [DECKS_DIR] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fit_report.h"
#include "engine/load.h"
#include "engine/presentation.h"
#include "engine/render_pipeline.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <class F>
double seconds(F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavlo;
  const std::filesystem::path root = argc > 1 ? argv[1] : "../shared/corpus/decks";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (!std::filesystem::is_directory(root)) {
    std::printf("corpus: %s is not a folder, figure skipped\n", root.c_str());
    return 0;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().extension() == ".pptx") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<engine::Presentation> decks;
  std::size_t refused = 0, owners = 0;
  for (const auto& path : paths) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) {
      ++refused;
      continue;
    }
    auto pages = engine::render_all_pages(*doc, {});
    auto report = engine::build_fit_report(*doc, {});
    if (!pages || !report) {
      ++refused;
      if (!report && pages) std::printf("fit report fails: %s: %s\n", path.filename().c_str(), report.error().message().c_str());
      continue;
    }
    owners += report->frames.size();
    decks.push_back(std::move(*doc));
  }
  std::vector<double> render_times, fit_times;
  for (int r = 0; r < rounds; ++r) {
    render_times.push_back(seconds([&] {
      for (const auto& doc : decks) (void)engine::render_all_pages(doc, {});
    }));
    fit_times.push_back(seconds([&] {
      for (const auto& doc : decks) (void)engine::build_fit_report(doc, {});
    }));
  }
  const double render = median(render_times), fit = median(fit_times);
  std::printf("corpus: %zu decks measured (%zu left out), %zu report entries\n", decks.size(), refused, owners);
  std::printf("render page models %.3f s, fit_report %.3f s per pass\n", render, fit);
  std::printf("figure\tfit report of every corpus deck / rendering its page models\t%.2f\t<= 1.5\n", fit / render);
  return 0;
}
