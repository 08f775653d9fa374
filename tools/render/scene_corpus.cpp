// Builds the scene of every slide (with its layout and master), every
// layout (as a page with its master) and every master of the decks given
// (files or folders), and reports what the scenes say:
//
//   scene_corpus [--examples] PATH...
//
// A folder is searched through its subfolders for pptx, pptm, ppsx, ppsm,
// potx and potm files (so the corpus folder itself may be given).
//
// Prints one line per failed build (deck, page, error), then every
// diagnostic grouped by its template (the text with quoted names, ids and
// numbers replaced by {}), most frequent first, with counts; --examples
// adds one full text per template. Exit status 1 when a build failed (decks
// that do not open are listed and counted only).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/load.h"
#include "scene_pages.h"
#include "text/fonts/font_database.h"

namespace {

using namespace kavlo;

// The template of a diagnostic: `...` and "..." spans and numbers become {}.
std::string template_of(const std::string& text) {
  static const std::regex backticks("`[^`]*`");
  static const std::regex quotes("\"[^\"]*\"");
  static const std::regex numbers("[0-9]+");
  std::string out = std::regex_replace(text, backticks, "`{}`");
  out = std::regex_replace(out, quotes, "\"{}\"");
  return std::regex_replace(out, numbers, "{}");
}

std::vector<std::filesystem::path> deck_files(const std::vector<char*>& args) {
  static const std::vector<std::string> kExtensions = {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"};
  std::vector<std::filesystem::path> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::filesystem::path p(args[i]);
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

struct Group {
  std::size_t count = 0;
  std::string example;
};

}  // namespace

int main(int argc, char** argv) {
  bool examples = false;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--examples")
      examples = true;
    else
      args.push_back(argv[i]);
  }
  const auto decks = deck_files(args);
  if (decks.empty()) {
    std::fprintf(stderr, "usage: scene_corpus [--examples] PATH...\n");
    return 2;
  }
  auto fonts = text::build_font_database({}, {});
  if (!fonts) {
    std::fprintf(stderr, "font database: %s\n", text::format_layout_error(fonts.error()).c_str());
    return 2;
  }

  std::map<std::string, Group> groups;
  std::size_t opened = 0, unopened = 0, pages = 0, failed = 0, items = 0, unresolved = 0;
  for (const auto& path : decks) {
    auto doc = engine::open_presentation_file(path);
    if (!doc) {
      ++unopened;
      std::printf("UNOPENED %s: %s\n", path.filename().c_str(), doc.error().message().c_str());
      continue;
    }
    ++opened;
    const kavlo_tools::DeckPages deck = kavlo_tools::deck_pages(*doc);
    for (const auto& page : deck.pages) {
      ++pages;
      scene::SceneContext context = kavlo_tools::page_context(*doc, deck, page);
      const scene::PartContentTypes parts =
          scene::build_part_content_types(doc->package, page.page_part, page.layout_part, page.master_part);
      const scene::ChartRelationshipTables charts =
          scene::build_chart_relationship_tables(doc->package, page.page_part, page.layout_part, page.master_part);
      const scene::HyperlinkTargets links = kavlo_tools::page_hyperlinks(*doc, page);
      auto built = scene::build_slide_scene(context, &parts, &links, &charts, &*fonts, deck.width, deck.height);
      if (!built) {
        ++failed;
        std::printf("FAILED %s %s: %s\n", path.filename().c_str(), page.label.c_str(),
                    scene::describe_style_reference_error(built.error()).c_str());
        continue;
      }
      items += built->items.size();
      unresolved += built->unresolved_shape_count;
      for (const auto& d : built->diagnostics) {
        Group& g = groups[template_of(d)];
        if (g.count++ == 0) g.example = d;
      }
    }
  }

  std::vector<std::pair<std::string, Group>> sorted(groups.begin(), groups.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::printf("decks %zu (unopened %zu), pages %zu, failed builds %zu, items %zu, unresolved shapes %zu\n", opened,
              unopened, pages, failed, items, unresolved);
  std::printf("diagnostics by template:\n");
  for (const auto& [text, g] : sorted) {
    std::printf("%7zu  %s\n", g.count, text.c_str());
    if (examples) std::printf("         e.g. %s\n", g.example.c_str());
  }
  return failed ? 1 : 0;
}
