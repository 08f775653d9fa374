// Hyphenation: where a word of a hyphenatable run may be cut (Liang's
// pattern algorithm over the standard TeX patterns of English (US),
// German, French and Spanish, with their exception lists), and the step of
// line filling that cuts a word that does not fit the rest of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace kavlo::text {

struct LineBuilder;
struct HyphenatableWord;

enum class HyphenationLanguage : std::uint8_t { English, German, French, Spanish };

// The language of a tag by its primary subtag (before the first "-"), which
// must be exactly "en", "de", "fr" or "es" in any ASCII case: "EN-GB" and
// "en" are English; "eng", "en_US" and "" are none.
std::optional<HyphenationLanguage> hyphenation_language(std::string_view tag);

// The byte offsets inside `word` (a word of letters, matched without regard
// to case) where it may be hyphenated, ascending: the odd points of Liang's
// algorithm, or the exception list's hyphens, with at least two characters
// before every point and at least two after it (three in English).
std::vector<std::size_t> hyphenate_word(std::string_view word, HyphenationLanguage language);

// The byte offsets where a piece of a hyphenatable run may be cut: those of
// its leading word of letters, when no letter follows after a non-letter (so
// trailing spaces and punctuation are allowed, inner hyphens and apostrophes
// are not) and the tag names one of the four languages. Possibly empty.
std::vector<std::size_t> hyphenation_points(std::string_view text, std::string_view language_tag);

// Line filling for a hyphenatable word that does not fit: places the longest
// head that fits with a hyphen after it, finishes the line and queues the
// tail; when no head fits, moves the word to a new line, or places it whole
// on an empty one. Shaping failures are returned.
std::expected<void, LayoutError> hyphenate_into_line(LineBuilder& line, HyphenatableWord&& word);

}  // namespace kavlo::text
