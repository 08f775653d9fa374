// Reads every a:custGeom and a:prstGeom of every XML part of the decks given
// (files or folders), writes each back, reads the text again and checks the
// two models are equal; presets are also evaluated at a slide-like size.
// Every theme part (a part under a theme/ folder) is read, written and read
// again the same way.
//
//   geometry_corpus PATH...
//
// Prints one line per failing element and a summary; exit status 1 on any
// failure. Decks that do not open as packages are counted and skipped.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dml/geometry/adjustments.h"
#include "dml/geometry/writer.h"
#include "dml/theme/theme.h"
#include "opc/package_io.h"
#include "xml/helpers.h"

namespace {

using namespace kavlo;
namespace geo = dml::geometry;

struct Totals {
  std::size_t decks = 0, unopened = 0, custom = 0, preset = 0, themes = 0, failures = 0;
};

template <class Model>
bool round_trip(std::string_view text, geo::GeometryResult<Model> (*read)(std::string_view),
                geo::GeometryResult<std::string> (*write)(const Model&), std::string& why) {
  auto model = read(text);
  if (!model) {
    why = "read: " + geo::format_geometry_error(model.error());
    return false;
  }
  auto written = write(*model);
  if (!written) {
    why = "write: " + geo::format_geometry_error(written.error());
    return false;
  }
  auto again = read(*written);
  if (!again || !(*again == *model)) {
    why = "re-read differs: " + *written;
    return false;
  }
  if constexpr (std::is_same_v<Model, geo::PresetGeometry>) {
    if (geo::preset_geometry_xml(model->prst)) {
      auto evaluated = geo::evaluate_preset_geometry(*model, 914400, 457200);
      if (!evaluated) {
        why = "evaluate: " + geo::format_geometry_error(evaluated.error());
        return false;
      }
    }
  }
  return true;
}

void check_part(const std::string& deck, const std::string& part, std::string_view xml_text, Totals& totals) {
  xml::Reader reader(xml_text);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == xml::EventKind::Eof) return;
    if (!event->is_element()) continue;
    std::string_view local = xml::local_name_of(event->name);
    bool custom = local == "custGeom", preset = local == "prstGeom";
    if (!custom && !preset) continue;
    std::string_view text = event->raw;
    if (event->kind == xml::EventKind::StartTag) {
      auto subtree = xml::element_subtree_view(reader, *event);
      if (!subtree) return;
      text = *subtree;
    }
    std::string why;
    bool ok = custom ? round_trip<geo::CustomGeometry>(text, geo::read_custom_geometry, geo::write_custom_geometry, why)
                     : round_trip<geo::PresetGeometry>(text, geo::read_preset_geometry, geo::write_preset_geometry, why);
    (custom ? totals.custom : totals.preset)++;
    if (!ok) {
      ++totals.failures;
      std::printf("FAIL %s %s: %s\n", deck.c_str(), part.c_str(), why.substr(0, 300).c_str());
    }
  }
}

void check_theme(const std::string& deck, const std::string& part, std::string_view payload, Totals& totals) {
  ++totals.themes;
  std::string why;
  auto theme = dml::theme::read_theme_part(payload);
  if (!theme) {
    why = "read: " + dml::theme::format_theme_error(theme.error());
  } else if (auto text = dml::theme::write_theme_part(*theme); !text) {
    why = "write: " + dml::theme::format_theme_error(text.error());
  } else if (auto again = dml::theme::read_theme_part(*text); !again || !(*again == *theme)) {
    why = "re-read differs";
  }
  if (!why.empty()) {
    ++totals.failures;
    std::printf("FAIL %s %s: %s\n", deck.c_str(), part.c_str(), why.c_str());
  }
}

void check_deck(const std::filesystem::path& path, Totals& totals) {
  ++totals.decks;
  auto package = opc::read_package_from_file(path);
  if (!package) {
    ++totals.unopened;
    return;
  }
  for (const auto* entry : package->parts.sorted()) {
    if (!entry->key.ends_with(".xml")) continue;
    check_part(path.filename().string(), entry->key, entry->value.view(), totals);
    if (entry->key.find("/theme/") != std::string::npos) {
      check_theme(path.filename().string(), entry->key, entry->value.view(), totals);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Totals totals;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path root(argv[i]);
    if (std::filesystem::is_directory(root)) {
      std::vector<std::filesystem::path> decks;
      for (const auto& e : std::filesystem::directory_iterator(root)) decks.push_back(e.path());
      std::sort(decks.begin(), decks.end());
      for (const auto& deck : decks) check_deck(deck, totals);
    } else {
      check_deck(root, totals);
    }
  }
  std::printf("%zu decks (%zu not opened), %zu custGeom, %zu prstGeom, %zu theme parts, %zu failures\n", totals.decks,
              totals.unopened, totals.custom, totals.preset, totals.themes, totals.failures);
  return totals.failures == 0 ? 0 : 1;
}
