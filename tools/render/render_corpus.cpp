// Renders every slide of the decks given (files or folders) into page
// models and reports what failed:
//
//   render_corpus [--examples] [--without-text] PATH...
//
// Each slide's scene is built with its layout and master and rendered on
// its own, twice; the two page models must be equal. Prints one line per
// failed slide (deck, slide, error), then the failures grouped by their
// template (numbers and quoted names replaced by {}), most frequent first;
// --examples adds one full text per template. Exit status 1 when a slide
// failed to render or rendered differently the second time. With
// --without-text, text bodies (of shapes and of table cells) are left out,
// so that the rest of the drawing is checked on its own.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/document/load.h"
#include "render/render.h"
#include "scene_pages.h"
#include "text/fonts/font_database.h"

namespace {

using namespace kavlo;

std::string template_of(const std::string& text) {
  static const std::regex quotes("\"[^\"]*\"");
  static const std::regex numbers("[0-9]+");
  return std::regex_replace(std::regex_replace(text, quotes, "\"{}\""), numbers, "{}");
}

std::vector<std::filesystem::path> deck_files(const std::vector<std::string>& args) {
  static const std::vector<std::string> kExtensions = {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"};
  std::vector<std::filesystem::path> out;
  for (const auto& arg : args) {
    const std::filesystem::path p(arg);
    if (!std::filesystem::is_directory(p)) {
      out.push_back(p);
      continue;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
      if (!e.is_regular_file()) continue;
      std::string extension = e.path().extension().string();
      std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
      if (std::ranges::find(kExtensions, extension) != kExtensions.end()) out.push_back(e.path());
    }
  }
  std::ranges::sort(out);
  return out;
}

void drop_text(scene::SlideScene& scene) {
  for (auto& item : scene.items) {
    if (std::holds_alternative<scene::TextContent>(item.content)) item.content = scene::PlainContent{};
    if (auto* table = std::get_if<scene::TableContent>(&item.content))
      for (auto& row : table->rows)
        for (auto& cell : row.cells) cell.text.reset();
  }
}

struct Group {
  std::size_t count = 0;
  std::string example;
};

}  // namespace

int main(int argc, char** argv) {
  bool examples = false, without_text = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--examples")
      examples = true;
    else if (std::string(argv[i]) == "--without-text")
      without_text = true;
    else
      args.emplace_back(argv[i]);
  }
  const auto decks = deck_files(args);
  if (decks.empty()) {
    std::fprintf(stderr, "usage: render_corpus [--examples] [--without-text] PATH...\n");
    return 2;
  }
  auto fonts = text::build_font_database({}, {});
  if (!fonts) {
    std::fprintf(stderr, "font database: %s\n", text::format_layout_error(fonts.error()).c_str());
    return 2;
  }

  std::map<std::string, Group> groups;
  std::size_t opened = 0, unopened = 0, slides = 0, unbuilt = 0, failed = 0, unequal = 0, items = 0;
  for (const auto& path : decks) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) {
      ++unopened;
      std::printf("UNOPENED %s: %s\n", path.filename().c_str(), doc.error().message().c_str());
      continue;
    }
    ++opened;
    const kavlo_tools::DeckPages deck = kavlo_tools::deck_pages(*doc);
    for (std::size_t i = 0; i < doc->slides.size() && i < deck.pages.size(); ++i) {
      const kavlo_tools::ScenePage& page = deck.pages[i];
      ++slides;
      scene::SceneContext context = kavlo_tools::page_context(*doc, deck, page);
      const scene::PartContentTypes parts =
          scene::build_part_content_types(doc->package, page.page_part, page.layout_part, page.master_part);
      const scene::ChartRelationshipTables charts =
          scene::build_chart_relationship_tables(doc->package, page.page_part, page.layout_part, page.master_part);
      const scene::HyperlinkTargets links = kavlo_tools::page_hyperlinks(*doc, page);
      auto built = scene::build_slide_scene(context, &parts, &links, &charts, &*fonts, deck.width, deck.height);
      if (!built) {
        ++unbuilt;
        std::printf("UNBUILT %s %s: %s\n", path.filename().c_str(), page.label.c_str(),
                    scene::describe_style_reference_error(built.error()).c_str());
        continue;
      }
      if (without_text) drop_text(*built);
      render::RenderInput input;
      input.scenes.push_back(std::move(*built));
      auto first = render::render_document(input, *fonts, nullptr, i + 1);
      if (!first) {
        ++failed;
        const std::string text = render::format_render_error(first.error());
        std::printf("FAILED %s %s: %s\n", path.filename().c_str(), page.label.c_str(), text.c_str());
        Group& g = groups[template_of(text)];
        if (g.count++ == 0) g.example = text;
        continue;
      }
      items += first->pages[0]->items.size();
      auto second = render::render_document(input, *fonts, nullptr, i + 1);
      if (!second || *second->pages[0] != *first->pages[0] || second->diagnostics != first->diagnostics) {
        ++unequal;
        std::printf("UNEQUAL %s %s: a second rendering differs\n", path.filename().c_str(), page.label.c_str());
      }
    }
  }

  std::vector<std::pair<std::string, Group>> sorted(groups.begin(), groups.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::printf("decks %zu (unopened %zu), slides %zu, scenes not built %zu, failed renders %zu, unequal %zu, items %zu\n",
              opened, unopened, slides, unbuilt, failed, unequal, items);
  std::printf("failures by template:\n");
  for (const auto& [text, g] : sorted) {
    std::printf("%7zu  %s\n", g.count, text.c_str());
    if (examples) std::printf("         e.g. %s\n", g.example.c_str());
  }
  return failed || unequal ? 1 : 0;
}
