// The fit report of every corpus deck against rendering the same decks'
// page models (bar: at most 1.5). Both run on decks already open in memory,
// take turns over the rounds, and the figure is the ratio of the medians of
// their totals. Decks that fail to open, render or report are counted and
// left out of both totals.
//
//     fit_bench [DECKS_DIR] [ROUNDS]
//     fit_bench --dump DECKS_DIR FILE
//     fit_bench --profile DECKS_DIR ROUNDS [fit|render]
//     fit_bench --census DECKS_DIR
//
// `--dump` writes every deck's report (each entry with its trials printed
// exactly, and the report's diagnostics) instead of timing, to compare the
// reports of two builds. `--profile` only renders and reports each deck
// ROUNDS times, untimed, for a profiler: under callgrind,
// `--toggle-collect='*build_fit_report*'` against
// `--toggle-collect='*render_all_pages*'` gives the figure's two sides
// without the machine's load; naming one side runs only that side in the
// rounds, so that the difference of two profiles with different ROUNDS
// holds that side's calls alone, counts included. `--census` takes the report's steps one by one
// over every deck, once, and prints where its time goes: building the
// contexts, and per owner kind the owners, their contexts (and those that
// lay out as an earlier one), the owners no pair fits, and the time of the
// as-stored measurement and of the search.
#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/autofit/fit_measure.h"
#include "engine/autofit/fit_report.h"
#include "engine/autofit/fit_search.h"
#include "engine/document/materialize.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"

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

std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

template <class T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "-";
  if constexpr (std::is_floating_point_v<T>) return exact(*value);
  else return std::to_string(*value);
}

std::string trial_text(const std::optional<kavlo::engine::FitTrial>& trial) {
  if (!trial) return "-";
  return "[" + exact(trial->usable.x) + " " + exact(trial->usable.y) + " " + exact(trial->usable.width) + " " +
         exact(trial->usable.height) + "] h=" + exact(trial->physical_height) + " lines=" +
         exact(trial->line_advance_height) + " scale=" + exact(trial->font_scale) +
         " width_fits=" + std::to_string(trial->width_fits) + " fits=" + std::to_string(trial->fits);
}

int dump(const std::filesystem::path& root, const std::filesystem::path& file) {
  using namespace kavlo;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().extension() == ".pptx") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::ofstream out(file, std::ios::binary);
  for (const auto& path : paths) {
    out << "deck " << path.filename().string() << "\n";
    auto doc = engine::open_presentation_file(path);
    if (!doc) {
      out << "  open fails\n";
      continue;
    }
    auto report = engine::build_fit_report(*doc, {});
    if (!report) {
      out << "  report fails: " << report.error().message() << "\n";
      continue;
    }
    for (const engine::FitFrameReport& entry : report->frames) {
      const engine::FitFrame& u = entry.update;
      out << "  " << u.owner_part << " " << engine::format_child_path(u.child_path) << " cell "
          << (u.cell ? std::to_string(u.cell->first) + "," + std::to_string(u.cell->second) : "-") << " kind "
          << u.owner_kind << " status " << u.status << " mode " << int(u.mode) << " context " << entry.context
          << "\n    overflow=" << entry.overflow << " measured=" << optional_text(entry.measured_font_scale)
          << " reduction=" << optional_text(entry.current_line_spacing_reduction)
          << " needed=" << optional_text(entry.needed_scale) << "/" << optional_text(entry.needed_reduction)
          << "\n    quantized " << trial_text(entry.quantized_trial) << "\n    persisted "
          << trial_text(entry.persisted_trial) << "\n";
      for (const std::string& note : u.diagnostics) out << "    note " << note << "\n";
    }
    for (const std::string& note : report->diagnostics) out << "  diagnostic " << note << "\n";
  }
  return out ? 0 : 1;
}

int census(const std::filesystem::path& root) {
  using namespace kavlo;
  struct Kind {
    std::size_t owners = 0, contexts = 0, alike = 0, unfit = 0;
    double measure = 0, search = 0;
  };
  std::map<std::string, Kind> kinds;
  double contexts_time = 0;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().extension() == ".pptx") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) continue;
    std::expected<std::vector<engine::FitFrame>, engine::KavloError> frames = std::vector<engine::FitFrame>{};
    contexts_time += seconds([&] {
      auto package = engine::materialize_document_parts(*doc, true);
      if (package) frames = engine::build_fit_contexts(*doc, *package);
    });
    auto fonts = engine::prepare_fit_fonts(*doc, {});
    if (!frames || !fonts) continue;
    text::LayoutWorkspace workspace;
    engine::SharedFitLayouts shared;
    for (const engine::FitFrame& frame : *frames) {
      if (frame.empty || frame.unsupported_reason) continue;
      Kind& kind = kinds[frame.owner_kind];
      ++kind.owners;
      kind.contexts += frame.contexts.size();
      const std::vector<std::size_t> same = engine::alike_contexts(frame.contexts);
      for (std::size_t k = 0; k < same.size(); ++k) kind.alike += same[k] != k;
      std::vector<engine::FitTrial> stored;
      std::vector<engine::ContextText> prepared;
      kind.measure += seconds([&] {
        (void)engine::measure_fit_frame(frame, *fonts, workspace, std::nullopt, &stored, &prepared, &shared);
      });
      std::vector<std::optional<engine::FitTrial>> full_size(frame.contexts.size());
      for (std::size_t k = 0; k < stored.size() && k < frame.contexts.size(); ++k)
        full_size[k] = engine::full_size_layout(frame.contexts[k], stored[k]);
      std::vector<engine::TrialPair> trials;
      std::expected<std::optional<engine::AutofitPair>, engine::KavloError> pair = std::nullopt;
      kind.search += seconds([&] {
        pair = engine::search_autofit_scale(frame, *fonts, workspace, trials, prepared, &full_size);
      });
      if (pair && !*pair) ++kind.unfit;
    }
  }
  std::printf("contexts built in %.1f ms\n", contexts_time * 1e3);
  std::printf("%-22s %7s %9s %7s %6s %12s %11s\n", "owner kind", "owners", "contexts", "alike", "unfit",
              "measure ms", "search ms");
  for (const auto& [name, kind] : kinds)
    std::printf("%-22s %7zu %9zu %7zu %6zu %12.1f %11.1f\n", name.c_str(), kind.owners, kind.contexts, kind.alike,
                kind.unfit, kind.measure * 1e3, kind.search * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavlo;
  if (argc > 1 && std::strcmp(argv[1], "--dump") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: fit_bench --dump DECKS_DIR FILE\n");
      return 2;
    }
    return dump(argv[2], argv[3]);
  }
  if (argc > 1 && std::strcmp(argv[1], "--census") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: fit_bench --census DECKS_DIR\n");
      return 2;
    }
    return census(argv[2]);
  }
  const bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
  if (profile) {
    argv += 1;
    argc -= 1;
  }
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
  if (profile) {
    const std::string side = argc > 3 ? argv[3] : "";
    for (int r = 0; r < rounds; ++r)
      for (const auto& doc : decks) {
        if (side != "fit") (void)engine::render_all_pages(doc, {});
        if (side != "render") (void)engine::build_fit_report(doc, {});
      }
    return 0;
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
