/*
 * Each paragraph is first settled into a level, bullet and emphasis, then its runs are rendered to
 * a string, and only then are lists opened or closed around it in state.out. Two pieces of shared
 * state carry over between calls: open_lists, whose levels strictly rise from outer to inner, and
 * counters, one slot per level. They are kept apart, so closing a list does not by itself restart
 * its numbers. Paragraphs must therefore arrive in document order, and close_open_lists must run
 * before other content follows a list.
 */
#include "export/lists.h"

#include <limits>
#include <string>
#include <variant>

#include "base/propagate.h"
#include "dml/text/properties/bullets.h"
#include "export/escape.h"
#include "export/runs.h"
#include "export/text_levels.h"
#include "render/numbering.h"

namespace kavlo::semantic {

namespace {

enum class Body : std::uint8_t { Letters, LowerLetters, Decimal, Roman, LowerRoman };

struct LabelScheme {
  std::string_view name;
  Body body;
  std::string_view before;
  std::string_view after;
};

// Names are matched exactly, case included, and the label is before, body, after. With n = 3,
// alphaLcParenBoth gives "(c)", alphaUcParenR "C)" and romanLcPeriod "iii.".
constexpr LabelScheme kLabelSchemes[] = {
    {"alphaLcParenBoth", Body::LowerLetters, "(", ")"}, {"alphaUcParenBoth", Body::Letters, "(", ")"},
    {"alphaLcParenR", Body::LowerLetters, "", ")"},     {"alphaUcParenR", Body::Letters, "", ")"},
    {"alphaLcPeriod", Body::LowerLetters, "", "."},     {"alphaUcPeriod", Body::Letters, "", "."},
    {"arabicParenBoth", Body::Decimal, "(", ")"},       {"arabicParenR", Body::Decimal, "", ")"},
    {"arabicPeriod", Body::Decimal, "", "."},           {"arabicPlain", Body::Decimal, "", ""},
    {"romanLcParenBoth", Body::LowerRoman, "(", ")"},   {"romanUcParenBoth", Body::Roman, "(", ")"},
    {"romanLcParenR", Body::LowerRoman, "", ")"},       {"romanUcParenR", Body::Roman, "", ")"},
    {"romanLcPeriod", Body::LowerRoman, "", "."},       {"romanUcPeriod", Body::Roman, "", "."},
};

// A number past this bound gets no label in any scheme: 32768 falls back to "32768." with a
// diagnostic in export_paragraph.
constexpr std::uint32_t kLargestLabelled = 32767;

// Ends the last item together with its list, because an item is left open after its text so that a
// deeper list can nest inside it.
std::string closing_text(const OpenList& list) { return list.ordered ? "</li></ol>\n" : "</li></ul>\n"; }

// Unwinds open_lists until the new item fits, then writes the item without its end tag. With lists
// open at levels 0 and 2, an item at level 1 closes the level 2 list, stops at level 0 and opens a
// new list inside that level's still open item.
void write_html_item(ExportState& state, std::uint32_t level, bool ordered, std::uint32_t number,
                     const std::string& label, const dml::text::BulletKind& bullet, const std::string& text) {
  std::string& out = state.out;
  bool continued = false;
  while (!state.open_lists.empty()) {
    const OpenList& inner = state.open_lists.back();
    if (inner.level > level) {
      out += closing_text(inner);
      state.open_lists.pop_back();
    } else if (inner.level == level && inner.ordered == ordered) {
      out += "</li>\n";
      continued = true;
      break;
    } else if (inner.level == level) {
      // Same level but the other kind: a bulleted item cannot join a numbered list, so that list
      // ends and a new one starts below.
      out += closing_text(inner);
      state.open_lists.pop_back();
    } else {
      break;
    }
  }
  if (!continued) {
    out += ordered ? "<ol style=\"list-style-type:none\">\n" : "<ul>\n";
    // The narrowing loses nothing, since paragraph_start refuses levels above 8. The indent stays
    // 0 because only the Markdown writer reads it.
    state.open_lists.push_back(OpenList{ordered, static_cast<std::uint8_t>(level), 0});
  }
  out += "<li data-source-level=\"" + std::to_string(level) + "\"";
  if (ordered) out += " value=\"" + std::to_string(number) + "\"";
  out += ">";
  if (ordered) {
    out += "<span class=\"source-marker\">";
    append_html_text(out, label);
    out += " </span>";
  } else if (const auto* character = std::get_if<dml::text::BulletCharacter>(&bullet)) {
    // The browser draws its own bullet, so the source character is kept only as hidden data.
    out += "<span hidden=\"hidden\" data-source-bullet=\"";
    append_html_text(out, character->character);
    out += "\"></span>";
  }
  out += text;
}

void write_markdown_item(ExportState& state, std::uint32_t level, bool ordered, std::uint32_t number,
                         const std::string& label, bool canonical, std::string text, std::string_view location) {
  while (!state.open_lists.empty() && state.open_lists.back().level >= level) state.open_lists.pop_back();
  // A nested item starts where its parent's text starts. Under "1. " (3 characters) a "- " item is
  // indented by 3 and its own continuation lines by 5; under "10. " it would be indented by 4.
  const std::size_t parent_indent = state.open_lists.empty() ? 0 : state.open_lists.back().indent;
  const std::string marker = ordered ? std::to_string(number) + ". " : "- ";
  const std::size_t indent = parent_indent + marker.size();
  state.open_lists.push_back(OpenList{ordered, static_cast<std::uint8_t>(level), indent});
  // The marker carries the number and the source label moves into the text: item 3 of
  // alphaLcParenBoth gets the marker "3. " and text that starts with its "(c)" label, escaped.
  if (ordered && !canonical) {
    state.diagnose(location, "Markdown canonical decimal list marker, source ordered label retained as text");
    text = escape_markdown_punctuation(label) + " " + text;
  }
  std::string& out = state.out;
  out.append(parent_indent, ' ');
  out += marker;
  // Without the indent after each line break, later lines of the item could fall out of it or of
  // its nesting level.
  out += replace_char(text, '\n', "\n" + std::string(indent, ' '));
  out += "\n";
}

}  // namespace

std::optional<std::string> source_list_label(std::string_view scheme, std::uint32_t n) {
  if (n < 1 || n > kLargestLabelled) return std::nullopt;
  for (const LabelScheme& entry : kLabelSchemes) {
    if (entry.name != scheme) continue;
    std::string body;
    switch (entry.body) {
      case Body::Letters: body = render::format_letter_number(n, true); break;
      case Body::LowerLetters: body = render::format_letter_number(n, false); break;
      case Body::Decimal: body = std::to_string(n); break;
      case Body::Roman: body = render::format_roman_number(n, true); break;
      case Body::LowerRoman: body = render::format_roman_number(n, false); break;
    }
    return std::string(entry.before) + body + std::string(entry.after);
  }
  return std::nullopt;
}

// An explicit BulletNone counts as no bullet, which is how a paragraph turns off the bullet its
// level inherits.
bool is_list_bullet(const std::optional<dml::text::BulletKind>& bullet) {
  return bullet && !std::holds_alternative<dml::text::BulletNone>(*bullet);
}

ExportResult<ParagraphStart> paragraph_start(const dml::text::TextParagraph& paragraph, const TextLevels& levels,
                                             std::string_view location) {
  ParagraphStart start;
  const auto& properties = paragraph.paragraph_properties;
  if (properties && properties->level) start.level = *properties->level;
  // Must come before levels is indexed: the array holds levels 0 to 8.
  if (start.level >= kTextLevelCount)
    return std::unexpected(html_export_error(location, "paragraph list level exceeds nine levels"));
  start.bullet = levels[start.level].bullet;
  start.flags = levels[start.level].flags;
  if (properties) {
    // The paragraph's own bullet replaces the inherited one only when a kind is stated; other
    // bullet properties alone leave the inherited kind in place.
    if (properties->bullets && properties->bullets->bullet_kind) start.bullet = *properties->bullets->bullet_kind;
    if (properties->default_run_properties) merge_run_flags(start.flags, *properties->default_run_properties);
  }
  return start;
}

// HTML lists are closed innermost first so that the tags nest. Markdown needs just one blank line,
// and none when no list is open. The counters are left alone.
void close_open_lists(ExportState& state) {
  if (state.html()) {
    while (!state.open_lists.empty()) {
      state.out += closing_text(state.open_lists.back());
      state.open_lists.pop_back();
    }
    return;
  }
  if (state.open_lists.empty()) return;
  state.open_lists.clear();
  state.out += "\n";
}

ExportResult<void> export_paragraph(ExportState& state, std::size_t slide_index,
                                    const dml::text::TextParagraph& paragraph, const TextLevels& levels,
                                    std::string_view location) {
  ParagraphStart start;
  KAVLO_TRY_ASSIGN(start, paragraph_start(paragraph, levels, location));
  // Rendered before any list is touched, so diagnostics about runs precede those about the list
  // label.
  std::string text = export_runs(state, slide_index, paragraph.items, start.flags, location);
  const std::uint32_t level = start.level;
  const bool item = is_list_bullet(start.bullet);
  if (!item) {
    close_open_lists(state);
    // A plain paragraph restarts numbering at its own level and deeper, but not above: after items
    // 1 and 2 at level 0, a plain paragraph at level 1 lets the next level 0 item be 3. A bulleted
    // item leaves the counter of its own level as it is.
    state.counters[level].reset();
  }
  for (std::uint32_t deeper = level + 1; deeper < kTextLevelCount; ++deeper) state.counters[deeper].reset();
  if (!item) {
    if (state.html())
      state.out += "<p>" + text + "</p>\n";
    else
      state.out += text + "\n\n";
    return {};
  }
  const auto* numbered = std::get_if<dml::text::BulletAutoNumber>(&*start.bullet);
  std::uint32_t number = 0;
  std::string label;
  bool canonical = false;
  if (numbered) {
    const std::uint32_t first = numbered->start_at.value_or(1);
    std::optional<NumberingCounter>& counter = state.counters[level];
    // start_at is read only when a count begins, on an empty counter or a change of scheme; later
    // items of the same scheme just continue.
    if (!counter || counter->scheme != numbered->scheme) {
      number = first;
      counter = NumberingCounter{numbered->scheme, first + 1};
    } else {
      number = counter->next;
      // Stops here because adding one would wrap the next number to 0.
      if (number == std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(html_export_error(location, "numbering overflow"));
      counter->next = number + 1;
    }
    const std::string_view scheme = dml::text::autonumber_scheme_name(numbered->scheme);
    // Only this scheme looks the same as a Markdown marker, so its label need not be repeated in
    // the text.
    canonical = scheme == "arabicPeriod";
    if (std::optional<std::string> source = source_list_label(scheme, number)) {
      label = std::move(*source);
    } else {
      state.diagnose(location, "unsupported ordered-label scheme, retained source scheme and counter with decimal fallback");
      label = std::to_string(number) + ".";
    }
  }
  if (state.html())
    write_html_item(state, level, numbered != nullptr, number, label, *start.bullet, text);
  else
    write_markdown_item(state, level, numbered != nullptr, number, label, canonical, std::move(text), location);
  return {};
}

}  // namespace kavlo::semantic
