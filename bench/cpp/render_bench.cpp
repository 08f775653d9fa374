// Rendering figure, a ratio against a baseline measured in the same run:
// every slide of the decks in DECKS_DIR (searched through its subfolders)
// rendered from its scene into a page model, against building those scenes
// (each slide with its layout and master, its theme, image and chart
// relationships and one font database). Scenes, contexts and relationship
// tables are made once beforehand; the two sides take turns round by round
// and the figure is the median of the rounds' ratios, bar at most 3.
// Without a corpus the figure is skipped.
//
//   render_bench [DECKS_DIR] [--rounds N]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "render/render.h"
#include "scene/build.h"
#include "scene_pages.h"
#include "text/fonts/font_database.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's round order alone. An even count averages the
// middle pair: {9, 1, 4, 2} sorts to {1, 2, 4, 9} and gives (2 + 4) / 2 = 3. The vector must not
// be empty, which main ensures by running at least one round.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Extensions are compared in lower case, so "A.PPTX" is found too. Directory iteration has no
// specified order; the sort makes decks load and run in the same order each time.
std::vector<std::filesystem::path> deck_files(const std::filesystem::path& root) {
  static const std::vector<std::string> kExtensions = {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"};
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string extension = e.path().extension().string();
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::ranges::find(kExtensions, extension) != kExtensions.end()) out.push_back(e.path());
  }
  std::ranges::sort(out);
  return out;
}

// Everything build_slide_scene takes for one slide, kept next to the scene it gave once during
// setup, so that neither timed side has to prepare anything.
struct SlideJob {
  scene::SceneContext context;
  scene::PartContentTypes parts;
  scene::ChartRelationshipTables charts;
  scene::HyperlinkTargets links;
  render::RenderInput input;  // the built scene, for the rendering side
  double width = 0, height = 0;
};

struct Deck {
  engine::Presentation doc;
  kavlo_tools::DeckPages pages;
  std::vector<std::unique_ptr<SlideJob>> jobs;
};

// Returns a count that main prints, so the building has a visible result. The extra 1 per scene
// makes a slide without items count as well; a failed build adds nothing.
std::size_t build_all(std::vector<std::unique_ptr<Deck>>& decks, text::FontDatabase& fonts) {
  std::size_t items = 0;
  for (auto& deck : decks)
    for (auto& job : deck->jobs) {
      // The previous build used this same context, so its text level cache is emptied first;
      // otherwise later passes would reuse those entries and the baseline would shrink.
      job->context.text_levels = scene::TextLevelCache{};
      auto scene = scene::build_slide_scene(job->context, &job->parts, &job->links, &job->charts, &fonts, job->width,
                                            job->height);
      if (scene) items += scene->items.size() + 1;
    }
  return items;
}

struct Rendered {
  std::size_t items = 0;
  std::size_t failed = 0;
};

// Renders the scenes stored during setup, not those build_all makes and drops. Each input holds
// exactly one scene, hence pages[0].
Rendered render_all(const std::vector<std::unique_ptr<Deck>>& decks, text::FontDatabase& fonts) {
  Rendered out;
  for (const auto& deck : decks)
    for (const auto& job : deck->jobs) {
      auto document = render::render_document(job->input, fonts, nullptr, 1);
      if (document)
        out.items += document->pages[0]->items.size() + 1;
      else
        ++out.failed;
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root = "../shared/corpus";
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      root = arg;
  }
  auto fonts = text::build_font_database({}, {});
  if (!fonts) {
    std::printf("font database does not build\n");
    return 1;
  }
  if (!std::filesystem::is_directory(root)) {
    std::printf("corpus: %s is not a folder, figure skipped\n", root.c_str());
    return 0;
  }
  std::vector<std::unique_ptr<Deck>> decks;
  std::size_t slides = 0;
  for (const auto& path : deck_files(root)) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) continue;
    // The presentation moves to its final place on the heap before pages and contexts are made
    // from it. Pushing the unique_ptr into decks later does not move it again.
    auto deck = std::make_unique<Deck>(Deck{std::move(*doc), {}, {}});
    deck->pages = kavlo_tools::deck_pages(deck->doc);
    for (std::size_t i = 0; i < deck->doc.slides.size(); ++i) {
      // Relies on the deck's slide pages coming first in pages, in slide order.
      const kavlo_tools::ScenePage& page = deck->pages.pages[i];
      auto job = std::make_unique<SlideJob>();
      job->context = kavlo_tools::page_context(deck->doc, deck->pages, page);
      job->parts =
          scene::build_part_content_types(deck->doc.package, page.page_part, page.layout_part, page.master_part);
      job->charts = scene::build_chart_relationship_tables(deck->doc.package, page.page_part, page.layout_part,
                                                           page.master_part);
      job->links = kavlo_tools::page_hyperlinks(deck->doc, page);
      job->width = deck->pages.width;
      job->height = deck->pages.height;
      auto scene = scene::build_slide_scene(job->context, &job->parts, &job->links, &job->charts, &*fonts, job->width,
                                            job->height);
      // A slide whose scene does not build gets no job, so both sides work through the same
      // slides.
      if (!scene) continue;
      job->input.scenes.push_back(std::move(*scene));
      deck->jobs.push_back(std::move(job));
      ++slides;
    }
    decks.push_back(std::move(deck));
  }
  if (slides == 0) {
    std::printf("corpus: no slides under %s, figure skipped\n", root.c_str());
    return 0;
  }
  // One untimed pass of each side keeps first-use costs out of round one; the rendering pass also
  // supplies the failure count printed below.
  build_all(decks, *fonts);  // warm
  const Rendered warm = render_all(decks, *fonts);
  std::vector<double> ratios, builds, renders;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    sink += render_all(decks, *fonts).items;
    const double render = seconds(start);
    start = Clock::now();
    sink += build_all(decks, *fonts);
    const double build = seconds(start);
    renders.push_back(render);
    builds.push_back(build);
    // Dividing within a round pairs times taken close together: 30 ms of rendering over 12 ms of
    // building gives 2.5.
    ratios.push_back(render / build);
  }
  std::printf("corpus: %zu slides of %zu decks (%zu fail to render), render %.2f ms, scene %.2f ms per pass "
              "(medians; %zu)\n",
              slides, decks.size(), warm.failed, median(renders) * 1e3, median(builds) * 1e3, sink % 10);
  std::printf("figure\tpage models of every corpus slide / building their scenes\t%.2f\t<= 3\n", median(ratios));
  return 0;
}
