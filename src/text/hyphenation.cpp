#include "text/hyphenation.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/limits.h"
#include "base/propagate.h"
#include "text/hyphenation_tables.h"
#include "text/line_builder.h"
#include "text/segmentation.h"
#include "text/shaping.h"

namespace kavlo::text {

namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One language's patterns, parsed: the letters of each pattern (UTF-8, "."
// marking a word edge) to its digit before each letter and after the last,
// and the exception words (lower case, without hyphens) to the character
// positions of their hyphens.
struct PatternSet {
  std::unordered_map<std::string, std::vector<std::uint8_t>, StringHash, std::equal_to<>> patterns;
  std::unordered_map<std::string, std::vector<std::size_t>, StringHash, std::equal_to<>> exceptions;
  std::size_t longest = 0;  // characters of the longest pattern
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

template <class F>
void for_each_line(std::string_view blob, F&& f) {
  while (!blob.empty()) {
    const std::size_t end = std::min(blob.find('\n'), blob.size());
    if (end > 0) f(blob.substr(0, end));
    blob.remove_prefix(std::min(end + 1, blob.size()));
  }
}

PatternSet parse_table(const HyphenationTable& table) {
  PatternSet set;
  for_each_line(table.patterns, [&](std::string_view pattern) {
    std::string letters;
    std::vector<std::uint8_t> values{0};
    for (std::size_t pos = 0; pos < pattern.size();) {
      const char32_t c = next_character(pattern, pos);
      if (c >= U'0' && c <= U'9') {
        values.back() = std::uint8_t(c - U'0');
      } else {
        append_utf8(letters, c);
        values.push_back(0);
      }
    }
    set.longest = std::max(set.longest, values.size() - 1);
    set.patterns.emplace(std::move(letters), std::move(values));
  });
  for_each_line(table.exceptions, [&](std::string_view entry) {
    std::string word;
    std::vector<std::size_t> cuts;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < entry.size();) {
      const char32_t c = next_character(entry, pos);
      if (c == U'-') {
        cuts.push_back(chars);
      } else {
        append_utf8(word, c);
        ++chars;
      }
    }
    set.exceptions.emplace(std::move(word), std::move(cuts));
  });
  return set;
}

const PatternSet& pattern_set(HyphenationLanguage language) {
  // Each language is parsed on its first use, once per process, and kept
  // to the end (never destroyed, as a render thread may still hyphenate
  // while the process exits).
  switch (language) {
    case HyphenationLanguage::English: {
      static const PatternSet& set = *new PatternSet(parse_table(kHyphenationTables[0]));
      return set;
    }
    case HyphenationLanguage::German: {
      static const PatternSet& set = *new PatternSet(parse_table(kHyphenationTables[1]));
      return set;
    }
    case HyphenationLanguage::French: {
      static const PatternSet& set = *new PatternSet(parse_table(kHyphenationTables[2]));
      return set;
    }
    case HyphenationLanguage::Spanish:
      break;
  }
  static const PatternSet& set = *new PatternSet(parse_table(kHyphenationTables[3]));
  return set;
}

// The lower-case form of one character when it stays one character, else
// the character itself, so that positions in the lowered word are positions
// in the word.
char32_t lower_one(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  std::string one;
  append_utf8(one, c);
  const std::string lowered = unicode_lower(one);
  std::size_t pos = 0;
  const char32_t l = next_character(lowered, pos);
  return pos == lowered.size() ? l : c;
}

// Characters a hyphen must leave on the next line (and, below, before it).
std::size_t right_minimum(HyphenationLanguage language) { return language == HyphenationLanguage::English ? 3 : 2; }
constexpr std::size_t kLettersBeforeHyphen = 2;

}  // namespace

std::optional<HyphenationLanguage> hyphenation_language(std::string_view tag) {
  const std::string_view primary = tag.substr(0, tag.find('-'));
  if (primary.size() != 2) return std::nullopt;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  const std::string code{lower(primary[0]), lower(primary[1])};
  if (code == "en") return HyphenationLanguage::English;
  if (code == "de") return HyphenationLanguage::German;
  if (code == "fr") return HyphenationLanguage::French;
  if (code == "es") return HyphenationLanguage::Spanish;
  return std::nullopt;
}

std::vector<std::size_t> hyphenate_word(std::string_view word, HyphenationLanguage language) {
  // The characters and where each starts.
  std::vector<char32_t> chars;
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < word.size();) {
    starts.push_back(pos);
    chars.push_back(lower_one(next_character(word, pos)));
  }
  const std::size_t n = chars.size();
  const std::size_t right = right_minimum(language);
  if (n < kLettersBeforeHyphen + right || n > base::kMaxHyphenatedWordCharacters) return {};
  const PatternSet& set = pattern_set(language);

  std::string lowered;
  for (const char32_t c : chars) append_utf8(lowered, c);
  // odd[j]: a hyphen may go before character j.
  std::vector<std::uint8_t> values(n + 1, 0);
  if (const auto exception = set.exceptions.find(lowered); exception != set.exceptions.end()) {
    for (const std::size_t cut : exception->second)
      if (cut < values.size()) values[cut] = 1;
  } else {
    // The word between edge marks; offsets[i] is where character i of the
    // marked word starts, offsets[n + 2] its end.
    std::string marked = "." + lowered + ".";
    std::vector<std::size_t> offsets{0};
    for (std::size_t pos = 0; pos < marked.size();) {
      next_character(marked, pos);
      offsets.push_back(pos);
    }
    const std::size_t m = n + 2;
    std::vector<std::uint8_t> marked_values(m + 1, 0);
    const std::string_view view = marked;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t len = 1; len <= set.longest && i + len <= m; ++len) {
        const auto found = set.patterns.find(view.substr(offsets[i], offsets[i + len] - offsets[i]));
        if (found == set.patterns.end()) continue;
        const std::vector<std::uint8_t>& digits = found->second;
        for (std::size_t k = 0; k < digits.size(); ++k)
          marked_values[i + k] = std::max(marked_values[i + k], digits[k]);
      }
    }
    // Before character j of the word is before character j + 1 of the marked
    // word.
    for (std::size_t j = 0; j <= n; ++j) values[j] = marked_values[j + 1] % 2;
  }
  std::vector<std::size_t> points;
  for (std::size_t j = kLettersBeforeHyphen; j + right <= n; ++j)
    if (values[j] % 2 == 1) points.push_back(starts[j]);
  return points;
}

std::vector<std::size_t> hyphenation_points(std::string_view text, std::string_view language_tag) {
  const auto language = hyphenation_language(language_tag);
  if (!language) return {};
  std::size_t word_end = 0;
  bool in_word = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool letter = is_alphabetic(next_character(text, pos));
    if (at == 0 && !letter) return {};
    if (in_word && letter) {
      word_end = pos;
    } else if (letter) {
      return {};  // a letter after a non-letter: an inner hyphen or apostrophe
    } else {
      in_word = false;
    }
  }
  if (word_end == 0) return {};
  return hyphenate_word(text.substr(0, word_end), *language);
}

std::expected<void, LayoutError> hyphenate_into_line(LineBuilder& line, HyphenatableWord&& word) {
  const FontDatabase& fonts = line.fonts;
  const TextRun& run = word.run;
  const double limit = line.effective_width + 0.01;
  // A pending centre, right or decimal tab gives way to the word: its width
  // does not count against the room.
  double x0 = line.current_x;
  if (line.pending_tab) x0 -= std::max(0.0, pending_tab_width(*line.pending_tab));

  double extra = 0;
  {
    KAVLO_TRY_ASSIGN(const ShapedRun whole, shape_text_run(fonts, run.font, run.text, run.font_size));
    const std::size_t n = whole.glyph_ids.size();
    if (n != 0 && n == run.advances.size()) extra = (run.width - whole.total_advance) / double(n);
  }
  KAVLO_TRY_ASSIGN(ShapedRun hyphen, shape_text_run(fonts, run.font, "-", run.font_size));
  for (double& a : hyphen.advances) a += extra;
  const double hyphen_width = hyphen.total_advance + extra * double(hyphen.glyph_ids.size());

  for (auto point = word.points.rbegin(); point != word.points.rend(); ++point) {
    KAVLO_TRY_ASSIGN(TextRun head, split_text_run(run, 0, *point, extra, fonts));
    if (!(x0 + head.width + hyphen_width <= limit)) continue;
    KAVLO_TRY_ASSIGN(TextRun tail, split_text_run(run, *point, run.text.size(), extra, fonts));
    HyphenatableWord rest{std::move(tail), {}};
    for (auto later = point.base(); later != word.points.end(); ++later) rest.points.push_back(*later - *point);

    TextRun hyphen_piece = head;
    hyphen_piece.text = "-";
    hyphen_piece.glyph_ids = std::move(hyphen.glyph_ids);
    hyphen_piece.advances = std::move(hyphen.advances);
    hyphen_piece.width = hyphen_width;
    hyphen_piece.char_range.reset();
    // Every other field is the word's, as the head's are.
    place_item(line, InlineItem(std::move(head)));
    line.set_leader_font(run);
    place_item(line, InlineItem(std::move(hyphen_piece)));
    finish_line(line, false, kBreakKindNone);
    line.queue.emplace_front(std::move(rest));
    return {};
  }
  if (!line.items.empty()) {
    finish_line(line, false, kBreakKindNone);
    line.queue.emplace_front(std::move(word));
    return {};
  }
  line.set_leader_font(run);
  place_item(line, InlineItem(run));
  return {};
}

}  // namespace kavlo::text
