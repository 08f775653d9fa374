// The words the text benches build their generated paragraphs from: common
// short words with a few long ones that a line must break around.
#pragma once

#include <cstddef>

namespace kavlo::bench {

inline const char* const kWords[] = {
    "the",       "layout",   "of",       "paragraph", "text",       "breaks",    "lines",    "where",
    "words",     "may",      "part",     "and",       "measures",   "each",      "unit",     "against",
    "width",     "slide",    "renderer", "places",    "glyphs",     "along",     "baseline", "with",
    "spacing",   "between",  "characters", "so",      "that",       "reading",   "stays",    "easy",
    "presentation", "deck",  "title",    "bullet",    "point",      "summary",   "quarterly", "results",
    "growth",    "revenue",  "customer", "feedback",  "roadmap",    "milestone", "delivery", "team",
    "a",         "an",       "in",       "on",        "for",        "to",        "by",       "from",
    "extraordinary", "hyphenation", "internationalisation", "is", "are", "was", "be", "it"};
inline constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

}  // namespace kavlo::bench
