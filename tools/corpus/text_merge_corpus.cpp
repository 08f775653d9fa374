// Merges each slide master's title, body and other text styles over the
// deck's default text style, as a slide import with source formatting does,
// for every deck of a folder; prints per deck the merges that succeeded and
// the error texts of those that failed, then the totals. A failure must be
// one of the merge's own refusals (or a text error of the inputs), never a
// crash.
//
//   text_merge_corpus DECKS_DIR
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/merge.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"

namespace {

using namespace kavlo;
namespace dt = kavlo::dml::text;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: text_merge_corpus DECKS_DIR\n");
    return 2;
  }
  std::map<std::string, int> outcomes;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    auto document = engine::open_presentation_file(entry.path());
    if (!document) {
      ++outcomes["deck refused"];
      continue;
    }
    const auto& defaults = document->presentation->default_text_style;
    if (!defaults) {
      ++outcomes["no default text style"];
      continue;
    }
    const dt::ListStyle& inherited = *defaults;
    for (const engine::MasterEntry& master : document->masters) {
      const auto* model = master.model();
      if (model == nullptr || !(*model)->text_styles) continue;
      const auto& styles = *(*model)->text_styles;
      for (const dt::ListStyle* own : {&styles.title_style, &styles.body_style, &styles.other_style}) {
        auto merged = dt::merge_list_styles(*own, inherited);
        if (merged) {
          ++outcomes["ok"];
        } else {
          const std::string text = dt::format_text_error(merged.error());
          ++outcomes[text];
          std::printf("%s: %s\n", entry.path().filename().c_str(), text.c_str());
        }
      }
    }
  }
  for (const auto& [what, count] : outcomes) std::printf("%6d  %s\n", count, what.c_str());
  return 0;
}
