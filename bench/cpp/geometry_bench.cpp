// Preset geometry figures, each a ratio of two costs measured in this run:
//   - lookup: the slowest against the fastest of preset_geometry_xml over the
//     187 names and 50 unknown ones (target under 3);
//   - evaluation: evaluating a parsed preset at a new size against reading
//     its definition text, per preset and over the table (target under 1);
//   - arcs: the cost per arc piece at 16, 256 and 4096 pieces against the
//     cost at 16 (linear: near 1);
//   - themes (with a folder of decks as argument): reading every theme part
//     of the decks into the model against tokenizing the same bytes (target
//     1/2 or more of the tokenizer's MB/s).
//
//   geometry_bench [DECKS_DIR]
//   geometry_bench DECKS_DIR --profile-themes ROUNDS
//   geometry_bench DECKS_DIR --dump-themes FILE
//   geometry_bench DECKS_DIR --profile-tokenize ROUNDS
//
// With --profile-themes, no figures: the theme parts are only read, ROUNDS
// times over, for perf record or callgrind; --profile-tokenize does the same
// with the tokenizer alone, the other side of the ratio. With --dump-themes, every theme
// part's reading outcome (its error text, or the part written back from the
// model) goes to FILE, one per line, to compare two builds byte for byte.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>

#include "dml/geometry/adjustments.h"
#include "dml/theme/theme.h"
#include "opc/package_io.h"

namespace geo = kavlo::dml::geometry;
using Clock = std::chrono::steady_clock;

namespace {

volatile std::size_t g_sink = 0;

template <class F>
double best_ns(F&& f, int rounds = 7, int reps = 2000) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / reps;
    best = std::min(best, ns);
  }
  return best;
}

void lookup_figures() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < geo::preset_count(); ++i) names.emplace_back(geo::preset_name(i));
  for (int i = 0; i < 50; ++i) {
    std::string base(geo::preset_name(static_cast<std::size_t>(i) * 3));
    names.push_back(i % 2 ? base + "X" : "Q" + base.substr(1));
  }
  // Every name is timed in many short rounds taken in turn, so a burst of
  // load on the machine falls on all names alike instead of on the few whose
  // rounds it overlaps; each name keeps its best round.
  std::vector<double> best(names.size(), 1e300);
  for (int round = 0; round < 40; ++round) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      double ns = best_ns([&] {
        std::string_view view = names[k];
        asm volatile("" : "+r"(view));  // the name is not known to the optimiser
        g_sink = g_sink + (geo::preset_geometry_xml(view) ? 1 : 0);
      }, 1, 4000);
      best[k] = std::min(best[k], ns);
    }
  }
  const auto [low, high] = std::minmax_element(best.begin(), best.end());
  const double fastest = *low, slowest = *high;
  const std::string fast_name = names[static_cast<std::size_t>(low - best.begin())];
  const std::string slow_name = names[static_cast<std::size_t>(high - best.begin())];
  std::printf("lookup: %zu names, slowest/fastest = %.2f (%s %.1f ns / %s %.1f ns)\n", names.size(),
              slowest / fastest, slow_name.c_str(), slowest, fast_name.c_str(), fastest);
  std::printf("figure\tgeometry preset lookup, slowest / fastest name\t%.2f\t< 3\n", slowest / fastest);
}

void evaluation_figures() {
  double read_total = 0, eval_total = 0, worst = 0;
  std::string worst_name;
  for (std::size_t i = 0; i < geo::preset_count(); ++i) {
    std::string_view name = geo::preset_name(i);
    std::string_view text = *geo::preset_geometry_xml(name);
    auto geometry = geo::new_preset_geometry(name);
    (void)geo::preset_definition(name);
    double read = best_ns([&] { g_sink = g_sink + (geo::read_custom_geometry(text) ? 1 : 0); }, 5, 50);
    double w = 1000;
    double eval = best_ns([&] {
      w += 1;
      g_sink = g_sink + (geo::evaluate_preset_geometry(*geometry, w, 600) ? 1 : 0);
    }, 5, 50);
    read_total += read;
    eval_total += eval;
    if (eval / read > worst) {
      worst = eval / read;
      worst_name = std::string(name);
    }
  }
  std::printf("evaluation/reading over the table = %.2f; worst preset %s at %.2f\n", eval_total / read_total,
              worst_name.c_str(), worst);
  std::printf("figure\tgeometry preset evaluation / reading, over the table\t%.2f\t< 1\n", eval_total / read_total);
}

void arc_figures() {
  double base = 0;
  for (long pieces : {16L, 256L, 4096L}) {
    std::string text = "<a:custGeom><a:pathLst><a:path w=\"100\" h=\"50\"><a:moveTo><a:pt x=\"0\" y=\"25\"/></a:moveTo>"
                       "<a:arcTo wR=\"50\" hR=\"25\" stAng=\"0\" swAng=\"" + std::to_string(pieces * 5400000) +
                       "\"/></a:path></a:pathLst></a:custGeom>";
    auto g = *geo::read_custom_geometry(text);
    double ns = best_ns([&] { g_sink = g_sink + (geo::evaluate_geometry_paths(g, {}, std::nullopt, std::nullopt) ? 1 : 0); },
                        5, static_cast<int>(40000 / pieces) + 1) / static_cast<double>(pieces);
    if (base == 0) base = ns;
    std::printf("arc: %ld pieces, cost per piece against 16 pieces = %.2f\n", pieces, ns / base);
    // Linear cost gives 1; the figure has no threshold, only that it stays near 1.
    if (pieces > 16) std::printf("figure\tgeometry arc cost per piece, %ld / 16 pieces\t%.2f\t-\n", pieces, ns / base);
  }
}

std::vector<kavlo::base::SharedBytes> collect_themes(const std::filesystem::path& decks) {
  std::vector<kavlo::base::SharedBytes> themes;  // the payloads as the package holds them
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(decks)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto package = kavlo::opc::read_package_from_file(path);
    if (!package) continue;
    for (const auto* entry : package->parts.sorted()) {
      if (entry->key.find("/theme/") != std::string::npos) themes.push_back(entry->value);
    }
  }
  return themes;
}

int profile_themes(const std::filesystem::path& decks, int rounds) {
  auto themes = collect_themes(decks);
  for (int r = 0; r < rounds; ++r)
    for (const auto& t : themes) g_sink = g_sink + (kavlo::dml::theme::read_theme_part(t) ? 1 : 0);
  return 0;
}

// Tokenizes every theme part through to its end.
void tokenize_themes(const std::vector<kavlo::base::SharedBytes>& themes) {
  for (const auto& t : themes) {
    kavlo::xml::Reader reader(t.view());
    for (;;) {
      auto event = reader.next();
      if (!event || event->kind == kavlo::xml::EventKind::Eof) break;
    }
  }
}

int profile_tokenize(const std::filesystem::path& decks, int rounds) {
  auto themes = collect_themes(decks);
  for (int r = 0; r < rounds; ++r) tokenize_themes(themes);
  return 0;
}

int dump_themes(const std::filesystem::path& decks, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  for (const auto& t : collect_themes(decks)) {
    auto theme = kavlo::dml::theme::read_theme_part(t);
    std::string line;
    if (!theme) {
      line = "error: " + kavlo::dml::theme::format_theme_error(theme.error());
    } else if (auto text = kavlo::dml::theme::write_theme_part(*theme)) {
      line = *text;
    } else {
      line = "write error: " + kavlo::dml::theme::format_theme_error(text.error());
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

void theme_figures(const std::filesystem::path& decks) {
  auto themes = collect_themes(decks);
  std::size_t bytes = 0;
  for (const auto& t : themes) bytes += t.size();
  auto tokenize_all = [&] { tokenize_themes(themes); };
  std::size_t failures = 0;
  auto read_all = [&] {
    failures = 0;
    for (const auto& t : themes) failures += kavlo::dml::theme::read_theme_part(t) ? 0 : 1;
  };
  // The two take turns, best of each, so that both meet the same load on a
  // shared machine.
  double tokenize = 1e300;
  double read = 1e300;
  for (int round = 0; round < 15; ++round) {
    tokenize = std::min(tokenize, best_ns(tokenize_all, 1, 2));
    read = std::min(read, best_ns(read_all, 1, 2));
  }
  std::printf("themes: %zu parts, %.1f MB; reading at %.0f MB/s, tokenizing at %.0f MB/s: ratio %.2f (%zu failed)\n",
              themes.size(), bytes / 1e6, bytes / read * 1e3, bytes / tokenize * 1e3, tokenize / read, failures);
  std::printf("figure\tgeometry theme reading / tokenizing rate\t%.2f\t>= 0.5\n", tokenize / read);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string_view(argv[2]) == "--profile-themes") return profile_themes(argv[1], std::atoi(argv[3]));
  if (argc > 3 && std::string_view(argv[2]) == "--profile-tokenize") return profile_tokenize(argv[1], std::atoi(argv[3]));
  if (argc > 3 && std::string_view(argv[2]) == "--dump-themes") return dump_themes(argv[1], argv[3]);
  lookup_figures();
  evaluation_figures();
  arc_figures();
  if (argc > 1) theme_figures(argv[1]);
  return 0;
}
