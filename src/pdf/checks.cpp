// The checks that run before a file is written: the PDF/A preflight of
// paints and items, the structure table's validity and the characters that
// no face covers.
#include <cmath>
#include <cstdio>
#include <set>

#include "pdf/pdf.h"
#include "pdf/syntax.h"
#include "pdf/walk.h"

namespace kavlo::pdf {

namespace {

// Both ends are in range, so 0 and 1 pass, while 1.01, NaN and the infinities fail.
bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
bool unit_color(double r, double g, double b, double a) { return unit(r) && unit(g) && unit(b) && unit(a); }
bool unit_color(const scene::ColorRgba& c) { return unit_color(c.red, c.green, c.blue, c.alpha); }

// An empty stop list passes, since there is no value to be out of range.
bool stops_ok(const std::vector<scene::GradientStop>& stops) {
  for (const auto& s : stops)
    if (!unit(s.offset) || !unit_color(s.red, s.green, s.blue, s.alpha)) return false;
  return true;
}

// Judges only the text before the first colon. A target with no colon has no scheme and passes;
// "MAILTO:x" is lowered to "mailto" and passes; "file:x" comes back as ForbiddenAction holding the
// whole target as written.
std::optional<PdfError> check_link(const std::string& target) {
  const auto colon = target.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = target.substr(0, colon);
  // Lowers ASCII letters only, so the result doesn't depend on the locale.
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto") return std::nullopt;
  return ForbiddenAction{target};
}

}  // namespace

// Gives the first failure, or nullopt when the paint passes. Each known kind returns from its own
// branch, so a new paint kind without one is refused by the last line.
std::optional<PdfError> preflight_pdfa_paint(const scene::Paint& paint) {
  if (const auto* s = std::get_if<scene::SolidPaint>(&paint)) {
    if (!unit_color(s->red, s->green, s->blue, s->alpha)) return UnsupportedColor{};
    return std::nullopt;
  }
  if (const auto* l = std::get_if<scene::LinearGradientPaint>(&paint)) {
    if (!stops_ok(l->stops)) return UnsupportedColor{};
    return std::nullopt;
  }
  if (const auto* r = std::get_if<scene::RadialGradientPaint>(&paint)) {
    if (!stops_ok(r->stops)) return UnsupportedColor{};
    return std::nullopt;
  }
  if (const auto* g = std::get_if<scene::ColorGridPaint>(&paint)) {
    for (const auto& c : g->cells)
      if (!unit_color(c)) return UnsupportedColor{};
    return std::nullopt;
  }
  return UnsupportedPaint{"tile"};
}

// Walks the items in list order, descending into groups, and stops at the first failure, so the
// caller learns of one problem per call. An item kind with no branch here passes.
std::optional<PdfError> preflight_pdfa_items(const std::vector<scene::PageItem>& items) {
  for (const scene::PageItem& item : items) {
    std::optional<PdfError> found;
    if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      if (!unit_color(pg->color)) found = UnsupportedColor{};
    } else if (const auto* run = item.get<scene::GlyphRun>()) {
      if (!unit_color(run->color)) found = UnsupportedColor{};
    } else if (const auto* line = item.get<scene::Line>()) {
      if (!unit_color(line->color)) found = UnsupportedColor{};
    } else if (const auto* rect = item.get<scene::SolidRect>()) {
      if (!unit_color(rect->color)) found = UnsupportedColor{};
    } else if (const auto* link = item.get<scene::Link>()) {
      found = check_link(link->target);
    } else if (const auto* path = item.get<scene::Path>()) {
      if (path->fill) found = preflight_pdfa_paint(*path->fill);
      // The stroke is tested only when the fill passed; otherwise its result would overwrite the
      // fill's error.
      if (!found && path->stroke) found = preflight_pdfa_paint(path->stroke->paint);
    } else if (const auto* tg = item.get<scene::TransformGroup>()) {
      // The group's own opacity and shadows come before its children, and each later step runs
      // only while nothing was found, so the first error is kept.
      if (!unit(tg->opacity)) found = UnsupportedColor{};
      for (const auto& shadow : tg->shadows)
        if (!found && !unit_color(shadow.color)) found = UnsupportedColor{};
      if (!found) found = preflight_pdfa_items(tg->children);
    } else if (const auto* g = item.get<scene::Group>()) {
      found = preflight_pdfa_items(g->children);
    }
    if (found) return found;
  }
  return std::nullopt;
}

namespace {

// A struct_id of 0 names no node and is accepted; any other must lie in 1 to node_count. Transform
// groups are only descended into, to reach the groups below them.
bool groups_name_nodes(const std::vector<scene::PageItem>& items, std::size_t node_count) {
  for (const scene::PageItem& item : items) {
    if (const auto* g = item.get<scene::Group>()) {
      if (g->struct_id != 0 && g->struct_id > node_count) return false;
      if (!groups_name_nodes(g->children, node_count)) return false;
    } else if (const auto* tg = item.get<scene::TransformGroup>()) {
      if (!groups_name_nodes(tg->children, node_count)) return false;
    }
  }
  return true;
}

}  // namespace

// Accepts only a single tree rooted at a Document node that holds every node. The order of the
// checks matters: the early ones prove the ids and ranges that the later ones index with.
bool validate_structure(const scene::StructureTree& structure,
                        const std::vector<std::shared_ptr<const scene::PageModel>>& pages) {
  const std::size_t n = structure.nodes.size();
  if (n == 0) return false;
  // Ids must equal position plus one; the lookups below rely on this when they read node `id` at
  // nodes[id - 1].
  for (std::size_t i = 0; i < n; ++i)
    if (structure.nodes[i].id != i + 1) return false;
  if (structure.root < 1 || structure.root > n) return false;
  if (structure.nodes[structure.root - 1].kind != scene::StructureKind::Document) return false;
  std::vector<bool> is_child(n + 1, false);
  for (const auto& node : structure.nodes) {
    for (const std::uint32_t child : node.children) {
      // The range test must come first, because it guards the index into is_child. A child listed
      // twice, under one parent or two, fails here.
      if (child < 1 || child > n || is_child[child]) return false;
      is_child[child] = true;
    }
  }
  if (is_child[structure.root]) return false;
  for (std::size_t id = 1; id <= n; ++id)
    if (id != structure.root && !is_child[id]) return false;
  std::vector<bool> visited(n + 1, false);
  std::vector<std::uint32_t> stack{structure.root};
  std::size_t seen = 0;
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (visited[id]) return false;
    visited[id] = true;
    ++seen;
    for (const std::uint32_t child : structure.nodes[id - 1].children) stack.push_back(child);
  }
  // Catches loops cut off from the root. With root 1 holding 2, and 3 and 4 holding each other,
  // every node but the root has one parent, yet the walk sees 2 of 4.
  if (seen != n) return false;
  for (const auto& page : pages)
    if (page && !groups_name_nodes(page->items, n)) return false;
  return true;
}

namespace {

// `seen` is shared across calls by the callers, so a character is reported once, with the page
// where it was first met.
void collect_uncovered(const std::vector<scene::PageItem>& items, std::uint64_t page_number, std::set<char32_t>& seen,
                       std::vector<UncoveredCharacter>& out) {
  auto note = [&](char32_t c) {
    if (seen.insert(c).second) out.push_back(UncoveredCharacter{c, page_number});
  };
  detail::walk_page_items(items, detail::kIdentity, [&](const scene::PageItem& item, const detail::Matrix&) {
    if (const auto* run = item.get<scene::GlyphRun>()) {
      // Glyph 0 marks a character without a glyph; a run without one is left before its text is
      // decoded.
      if (std::find(run->glyph_ids.begin(), run->glyph_ids.end(), 0) == run->glyph_ids.end()) return;
      const std::vector<char32_t> chars = detail::decode_chars(run->text);
      bool named = false;
      for (const auto& cluster : run->clusters) {
        // Skips clusters that reach past the glyphs or characters, which keeps the indexing below
        // in bounds.
        if (cluster.glyph_end > run->glyph_ids.size() || cluster.char_end > chars.size() ||
            cluster.char_start > cluster.char_end)
          continue;
        bool notdef = false;
        for (std::size_t g = cluster.glyph_start; g < cluster.glyph_end; ++g) notdef = notdef || run->glyph_ids[g] == 0;
        if (!notdef) continue;
        // A cluster doesn't say which character lacks its glyph, so all are noted: glyphs {5, 0}
        // over characters 2 up to 4 note both 2 and 3.
        for (std::size_t c = cluster.char_start; c < cluster.char_end; ++c) {
          note(chars[c]);
          named = true;
        }
      }
      // When no cluster led to a character, the first one stands for the run, so that the gap is
      // still reported.
      if (!named && !chars.empty()) note(chars.front());
    } else if (const auto* pg = item.get<scene::PositionedGlyphs>()) {
      const std::vector<char32_t> chars = detail::decode_chars(pg->text);
      for (std::size_t g = 0; g < pg->glyph_ids.size(); ++g) {
        if (pg->glyph_ids[g] != 0) continue;
        // There are no clusters here, so glyphs and characters are paired by position only when
        // their counts match; otherwise the first character stands in.
        if (chars.size() == pg->glyph_ids.size()) {
          note(chars[g]);
        } else if (!chars.empty()) {
          note(chars.front());
        }
      }
    }
  });
}

}  // namespace

// Adds one page's findings to `found`. Seeding the set from the earlier entries keeps their page
// numbers and prevents repeats when called page after page.
void collect_uncovered_characters(const scene::PageModel& page, std::vector<UncoveredCharacter>& found) {
  std::set<char32_t> seen;
  for (const UncoveredCharacter& character : found) seen.insert(character.character);
  collect_uncovered(page.items, page.page_number, seen, found);
}

std::vector<UncoveredCharacter> find_uncovered_characters(const scene::RenderedDocument& document) {
  std::vector<UncoveredCharacter> out;
  std::set<char32_t> seen;
  // Null pages are skipped, and one set serves the whole document.
  for (const auto& page : document.pages)
    if (page) collect_uncovered(page->items, page->page_number, seen, out);
  return out;
}

std::vector<UncoveredCharacter> find_uncovered_characters(const scene::PageModel& page) {
  std::vector<UncoveredCharacter> out;
  std::set<char32_t> seen;
  collect_uncovered(page.items, page.page_number, seen, out);
  return out;
}

std::string format_uncovered_character(const UncoveredCharacter& uncovered) {
  char code[16];
  // Pads to at least four digits, giving U+0041 but U+1F600. Eight hex digits, the prefix and the
  // terminator need 11 bytes, so the buffer suffices.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(uncovered.character));
  return "character " + std::string(code) + " on page " + std::to_string(uncovered.page_number) +
         ": no face covers it";
}

}  // namespace kavlo::pdf
