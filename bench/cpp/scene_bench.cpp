// Scene building figures, each a ratio against a baseline measured in the
// same run:
//   1. The scene of every slide of the decks in DECKS_DIR (searched through
//      its subfolders; each slide with its layout and master, its theme,
//      image and chart relationships and one font database) against reading
//      the same slides' parts (their shape trees) from their payloads. The
//      contexts and relationship tables are made once beforehand. The two
//      sides take turns round by round; the figure is the median of the
//      rounds' ratios, bar at most 1.5. Without a corpus it is skipped.
//   2. Per shape, the scene of a slide of 10,000 shapes against one of 100
//      (each shape a filled, outlined rectangle with a theme style and a
//      line of text, over the embedded template's layout, master and
//      theme); the median of the rounds' ratios, bar under 1.3. The small
//      size is timed over 100 slides of their own, each built once, so that
//      both sizes build 10,000 shapes read from 10,000 shapes of input per
//      sample, as a render builds each slide of a deck once. (Building one
//      small slide 100 times over would keep its input and its items in the
//      nearest caches after the first build, which no deck's slides enjoy.)
//
//   scene_bench [DECKS_DIR] [--rounds N]
//   scene_bench --profile-shapes SHAPES SLIDES  (only SLIDES generated slides
//                          of SHAPES shapes, each built once, for a profiler)
#include <malloc.h>
#include <sys/resource.h>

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
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "scene/build.h"
#include "scene_pages.h"
#include "text/fonts/font_database.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::filesystem::path> deck_files(const std::filesystem::path& root) {
  static const std::vector<std::string> kExtensions = {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"};
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string extension = e.path().extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::ranges::find(kExtensions, extension) != kExtensions.end()) out.push_back(e.path());
  }
  std::ranges::sort(out);
  return out;
}

// One slide page, ready to build: everything but the scene made beforehand.
struct SlideJob {
  scene::SceneContext context;
  scene::PartContentTypes parts;
  scene::ChartRelationshipTables charts;
  scene::HyperlinkTargets links;
  base::SharedBytes payload;  // the slide part, for the baseline
  double width = 0, height = 0;
};

struct Deck {
  engine::Presentation doc;
  kavlo_tools::DeckPages pages;
  std::vector<std::unique_ptr<SlideJob>> jobs;
};

// Scene of every slide once; the number of items, so nothing is dropped.
std::size_t build_all(std::vector<std::unique_ptr<Deck>>& decks, text::FontDatabase& fonts) {
  std::size_t items = 0;
  for (auto& deck : decks)
    for (auto& job : deck->jobs) {
      job->context.text_levels = scene::TextLevelCache{};  // a fresh page each time
      auto scene = scene::build_slide_scene(job->context, &job->parts, &job->links, &job->charts, &fonts, job->width,
                                            job->height);
      if (scene) items += scene->items.size() + 1;
    }
  return items;
}

std::size_t read_all(const std::vector<std::unique_ptr<Deck>>& decks) {
  std::size_t read = 0;
  for (const auto& deck : decks)
    for (const auto& job : deck->jobs)
      if (auto slide = pml::read_slide_family_payload(job->payload, pml::SlidePartKind::Slide))
        read += slide->common_data.shape_tree.children.size() + 1;
  return read;
}

int corpus_figure(const std::filesystem::path& root, int rounds, text::FontDatabase& fonts) {
  std::vector<std::unique_ptr<Deck>> decks;
  std::size_t slides = 0;
  for (const auto& path : deck_files(root)) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) continue;
    auto deck = std::make_unique<Deck>(Deck{std::move(*doc), {}, {}});
    deck->pages = kavlo_tools::deck_pages(deck->doc);
    for (std::size_t i = 0; i < deck->doc.slides.size(); ++i) {
      const kavlo_tools::ScenePage& page = deck->pages.pages[i];
      const base::SharedBytes* payload = deck->doc.package.part_bytes(page.page_part);
      if (!payload) continue;
      auto job = std::make_unique<SlideJob>();
      job->context = kavlo_tools::page_context(deck->doc, deck->pages, page);
      job->parts = scene::build_part_content_types(deck->doc.package, page.page_part, page.layout_part,
                                                   page.master_part);
      job->charts = scene::build_chart_relationship_tables(deck->doc.package, page.page_part, page.layout_part,
                                                           page.master_part);
      job->links = kavlo_tools::page_hyperlinks(deck->doc, page);
      job->payload = *payload;
      job->width = deck->pages.width;
      job->height = deck->pages.height;
      deck->jobs.push_back(std::move(job));
      ++slides;
    }
    decks.push_back(std::move(deck));
  }
  if (slides == 0) {
    std::printf("corpus: no slides under %s, figure skipped\n", root.c_str());
    return 0;
  }
  build_all(decks, fonts);  // warm: faces loaded, caches filled
  read_all(decks);
  std::vector<double> ratios, builds, reads;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    sink += build_all(decks, fonts);
    const double build = seconds(start);
    start = Clock::now();
    sink += read_all(decks);
    const double read = seconds(start);
    builds.push_back(build);
    reads.push_back(read);
    ratios.push_back(build / read);
  }
  std::printf("corpus: %zu slides of %zu decks, scene %.2f ms, slide read %.2f ms per pass (medians; %zu)\n", slides,
              decks.size(), median(builds) * 1e3, median(reads) * 1e3, sink % 10);
  std::printf("figure\tscene of every corpus slide / reading its part\t%.2f\t<= 1.5\n", median(ratios));
  return 0;
}

std::string tree_of(std::size_t shapes) {
  std::string body;
  for (std::size_t i = 0; i < shapes; ++i) {
    const std::string id = std::to_string(i + 2);
    const std::string x = std::to_string(12700 * (i % 500)), y = std::to_string(12700 * (i / 500));
    body += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"Shape " + id +
            "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + x + "\" y=\"" + y +
            "\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
            "<a:solidFill><a:schemeClr val=\"accent2\"><a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill>"
            "<a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"1F497D\"/></a:solidFill></a:ln></p:spPr>"
            "<p:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\">"
            "<a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/>"
            "</a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></p:style>"
            "<p:txBody><a:bodyPr rtlCol=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/>"
            "<a:t>Shape " + id + "</a:t></a:r></a:p></p:txBody></p:sp>";
  }
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         body + "</p:spTree>";
}

int scale_figure(int rounds, text::FontDatabase& fonts, std::size_t profile_shapes = 0, int profile_repeats = 0) {
  auto doc = engine::open_default_template();
  if (!doc || doc->layouts.empty()) {
    std::printf("scale: the embedded template does not open\n");
    return 1;
  }
  const kavlo_tools::DeckPages deck = kavlo_tools::deck_pages(*doc);
  const kavlo_tools::ScenePage* layout_page = nullptr;
  for (const auto& p : deck.pages)
    if (p.label == "layout 1") layout_page = &p;
  if (!layout_page) return 1;
  static const pml::NamespaceBindings kScope = {
      {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
      {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
  // One size: its slides, each read from its own text, as a deck's are.
  struct Page {
    std::size_t shapes;
    std::vector<pml::CommonSlideData> slides;
  };
  std::vector<Page> pages;
  std::vector<std::pair<std::size_t, int>> sizes = {{100, 100}, {10000, 1}};
  if (profile_shapes) sizes = {{profile_shapes, profile_repeats}};
  for (auto [shapes, count] : sizes) {
    Page p{shapes, {}};
    const std::string text = tree_of(shapes);
    for (int i = 0; i < count; ++i) {
      auto tree = pml::read_group_record(text, kScope, pml::ShapeTreeRootKind::SpTree);
      if (!tree) {
        std::printf("scale: tree does not read: %s\n", tree.error().message().c_str());
        return 1;
      }
      p.slides.emplace_back().shape_tree = std::move(*tree);
    }
    pages.push_back(std::move(p));
  }
  auto time_page = [&](const Page& p) {
    scene::SceneContext context = kavlo_tools::page_context(*doc, deck, *layout_page);
    context.layout = context.slide;  // the template layout in the layout's place
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (const auto& slide : p.slides) {
      context.slide = scene::SourcePage{&slide, std::nullopt};
      context.text_levels = scene::TextLevelCache{};
      auto scene = scene::build_slide_scene(context, nullptr, nullptr, nullptr, &fonts, 720, 540);
      if (scene) sink += scene->items.size();
    }
    const double per_shape = seconds(start) / static_cast<double>(p.slides.size() * p.shapes);
    if (std::getenv("SCENE_BENCH_FAULTS")) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("  after %zu shapes: %ld minor faults so far\n", p.shapes, usage.ru_minflt);
    }
    if (sink == 0) std::printf("scale: no items\n");
    return per_shape;
  };
  if (profile_shapes) {
    std::printf("%zu shapes: %.0f ns per shape\n", profile_shapes, time_page(pages[0]) * 1e9);
    return 0;
  }
  time_page(pages[0]);
  time_page(pages[1]);
  std::vector<double> ratios, small, large;
  for (int r = 0; r < rounds; ++r) {
    const double s = time_page(pages[0]);
    const double l = time_page(pages[1]);
    small.push_back(s);
    large.push_back(l);
    ratios.push_back(l / s);
  }
  std::printf("scale: %.0f ns per shape at 100 shapes, %.0f ns at 10,000 (medians)\n", median(small) * 1e9,
              median(large) * 1e9);
  std::printf("figure\tscene per shape, 10,000 / 100 shapes\t%.2f\t< 1.3\n", median(ratios));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  int rounds = 7;
  std::size_t profile_shapes = 0;
  int profile_repeats = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--profile-shapes" && i + 2 < argc) {
      profile_shapes = static_cast<std::size_t>(std::atoll(argv[++i]));
      profile_repeats = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      root = a;
  }
  auto fonts = text::build_font_database({}, {});
  if (!fonts) {
    std::printf("font database: %s\n", text::format_layout_error(fonts.error()).c_str());
    return 1;
  }
  if (profile_shapes) return scale_figure(1, *fonts, profile_shapes, profile_repeats);
  int status = 0;
  if (!root.empty() && std::filesystem::is_directory(root))
    status |= corpus_figure(root, rounds, *fonts);
  else
    std::printf("corpus: no folder given, figure skipped\n");
  status |= scale_figure(rounds, *fonts);
  return status;
}
