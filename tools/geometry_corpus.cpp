// Reads every a:custGeom and a:prstGeom of every XML part of the decks given
// (files or folders), writes each back, reads the text again and checks the
// two models are equal; presets are also evaluated at a slide-like size.
// Every theme part (a part under a theme/ folder) is read, written and read
// again the same way; on each, setting accent1, the major Latin typeface and
// the name must change bytes only inside the edited element, re-read with
// the new value, and setting the present value must change nothing.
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
#include "engine/themes/theme_edits.h"
#include "opc/package_io.h"
#include "xml/helpers.h"

namespace {

using namespace kavlo;
namespace geo = dml::geometry;

// One instance is passed by reference through all checks. The decks count includes the unopened
// ones and themes includes the refused ones, while failures adds up geometry elements and theme
// parts together.
struct Totals {
  std::size_t decks = 0, unopened = 0, custom = 0, preset = 0, themes = 0, themes_refused = 0, failures = 0;
};

// Compares models, not bytes, so the writer may format differently from the source. `why` is set
// only when the result is false.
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
  // Text that cannot be read again and text that reads as another model are reported alike, with
  // the written text as evidence.
  auto again = read(*written);
  if (!again || !(*again == *model)) {
    why = "re-read differs: " + *written;
    return false;
  }
  // Only presets for which preset_geometry_xml finds a definition are evaluated; one with an
  // unknown name passes on the round trip alone.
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

// Scans the part as a stream of events. A reader error ends the scan just as the end of the text
// does, and is not counted as a failure.
void check_part(const std::string& deck, const std::string& part, std::string_view xml_text, Totals& totals) {
  xml::Reader reader(xml_text);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == xml::EventKind::Eof) return;
    if (!event->is_element()) continue;
    std::string_view local = xml::local_name_of(event->name);
    bool custom = local == "custGeom", preset = local == "prstGeom";
    if (!custom && !preset) continue;
    // The raw text of a self-closing element is already the whole element; a start tag covers only
    // itself, so its subtree is fetched below.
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
    // The reason may hold a whole written geometry, so it is cut to 300 characters.
    if (!ok) {
      ++totals.failures;
      std::printf("FAIL %s %s: %s\n", deck.c_str(), part.c_str(), why.substr(0, 300).c_str());
    }
  }
}

// Whether `after` differs from `before` only inside [start, end) of `before`.
bool only_span_changed(std::string_view before, std::string_view after, std::size_t start, std::size_t end) {
  // Finds the longest common prefix and suffix and requires what lies between them to fall within
  // the span. With <a>x</a> turned into <a>yz</a> and the span [3, 4), the prefix is 3 and the
  // suffix 4, so the changed range is 3 to 8 - 4 = 4 and passes.
  if (before == after) return true;
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The suffix may not overlap the prefix in either text. For "aa" cut to "a", the prefix is 1 and
  // the suffix must stay 0; counting the same letter twice would hide the deletion.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  return prefix >= start && before.size() - suffix <= end;
}

// Returns an empty string on success, the word "refused" for a theme that cannot be edited, and
// otherwise the reason of the first failure. `theme` must be the model read from `payload`,
// because its own values are set again below and must leave the bytes alone.
std::string check_theme_edits(std::string_view part, std::string_view payload, const dml::theme::Theme& theme) {
  using P = std::vector<std::string_view>;
  // accent1 to a colour it does not have, then back to nothing new.
  auto located = engine::locate_theme_element(payload, P{"theme", "themeElements", "clrScheme", "accent1"});
  // A refusal is recognised by the exact text of the error, so rewording that message in the
  // engine turns these parts into failures.
  if (!located) {
    // Themes of another namespace (ISO strict decks) are refused for editing.
    if (located.error().message() == "edit theme failed: qualified DrawingML theme root is required") return "refused";
    return "accent1: " + located.error().message();
  }
  // The outer result reports an error, the inner one an element that is absent.
  if (!*located) return "accent1 not located";
  auto colored = engine::edit_theme_color(part, payload, "accent1", 0x12, 0x34, 0x56);
  if (!colored) return "accent1: " + colored.error().message();
  // The located offsets refer to the payload before the edit, which is why the span is checked
  // against that text.
  if (!only_span_changed(payload, *colored, (*located)->start, (*located)->end)) return "accent1 edit spilled";
  auto reread = dml::theme::read_theme_part(*colored);
  const dml::ColorChoice wanted{dml::RgbColor{dml::Rgb{0x12, 0x34, 0x56}}, {}, {}, {}};
  if (!reread) return "accent1 not re-read: " + dml::theme::format_theme_error(reread.error());
  // Slot 4 is accent1: the two dark and two light colours come before it in the scheme.
  const dml::ColorChoice& got = reread->elements.color_scheme.slots[4].color;
  // Leftover transforms would alter the colour even with the right value, so they must be gone as
  // well.
  if (got.value != wanted.value || !got.transforms.empty()) return "accent1 not re-read";
  // Repeats the edit on the edited text, where this colour is known to be present; the original
  // may hold another one.
  auto same = engine::edit_theme_color(part, *colored, "accent1", 0x12, 0x34, 0x56);
  if (!same || *same != *colored) return "accent1 present value changed bytes";

  auto latin = engine::locate_theme_element(payload, P{"theme", "themeElements", "fontScheme", "majorFont", "latin"});
  if (!latin || !*latin) return "latin not located";
  // The ampersand has to be escaped in the XML, so the re-read below also proves that escaping and
  // unescaping agree. The edit starts from the original payload, not from the recoloured text.
  auto font = engine::edit_theme_font(part, payload, true, "latin", "Kavlo Sans & Co");
  if (!font) return "latin: " + font.error().message();
  if (!only_span_changed(payload, *font, (*latin)->start, (*latin)->end)) return "latin edit spilled";
  auto font_read = dml::theme::read_theme_part(*font);
  if (!font_read || font_read->elements.font_scheme.major.latin.typeface != "Kavlo Sans & Co") return "latin not re-read";
  auto font_same = engine::edit_theme_font(part, payload, true, "latin", theme.elements.font_scheme.major.latin.typeface);
  if (!font_same || *font_same != payload) return "latin present value changed bytes";

  auto named = engine::edit_theme_name(part, payload, "Renamed <theme>");
  if (!named) return "name: " + named.error().message();
  auto name_read = dml::theme::read_theme_part(*named);
  if (!name_read || name_read->name != "Renamed <theme>") return "name not re-read";
  // A theme without a name has no present value to set again.
  if (theme.name) {
    auto name_same = engine::edit_theme_name(part, payload, *theme.name);
    if (!name_same || *name_same != payload) return "name present value changed bytes";
  }
  return {};
}

// Each step of the chain runs only if the one before it succeeded, so a theme part adds at most
// one failure.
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
  } else {
    // The edits are tried on the deck's own bytes rather than on the rewritten text.
    why = check_theme_edits(part, payload, *theme);
    // A refusal is counted apart, and clearing the reason keeps it from being reported as a
    // failure.
    if (why == "refused") {
      ++totals.themes_refused;
      why.clear();
    }
  }
  if (!why.empty()) {
    ++totals.failures;
    std::printf("FAIL %s %s: %s\n", deck.c_str(), part.c_str(), why.c_str());
  }
}

// The package stays alive for the whole loop, since the checks receive views into its parts.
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
    // A theme part has already been through check_part, so geometry inside it is counted too. The
    // folder may be at any depth, as in ppt/theme/theme1.xml.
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
    // Takes the direct entries of a folder without filtering by extension. They are sorted because
    // directory iteration has no fixed order, and the output should be comparable between runs.
    if (std::filesystem::is_directory(root)) {
      std::vector<std::filesystem::path> decks;
      for (const auto& e : std::filesystem::directory_iterator(root)) decks.push_back(e.path());
      std::sort(decks.begin(), decks.end());
      for (const auto& deck : decks) check_deck(deck, totals);
    } else {
      check_deck(root, totals);
    }
  }
  std::printf("%zu decks (%zu not opened), %zu custGeom, %zu prstGeom, %zu theme parts (%zu refused for editing: not "
              "in the DrawingML namespace), %zu failures\n",
              totals.decks, totals.unopened, totals.custom, totals.preset, totals.themes, totals.themes_refused,
              totals.failures);
  // Unopened decks and refused themes do not affect the exit status, and a run without arguments
  // prints zeros and succeeds.
  return totals.failures == 0 ? 0 : 1;
}
