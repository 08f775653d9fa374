#include "text/layout_workspace.h"

#include <unicode/utf16.h>

#include <climits>
#include <cstdint>

#include "text/segmentation.h"
#include "text/workspace_parts.h"

namespace kavlo::text {
namespace {

// The iterator of one kind that the process compiles once: making an
// iterator converts and loads its rules, which costs more than most
// paragraphs take to lay out, while a clone shares the compiled rules.
// Null when ICU cannot make one. Nothing ever iterates it; ICU allows
// several threads to clone the same iterator at once. Never destroyed: a
// render thread may still clone it while the process exits.
template <typename Make>
const icu::BreakIterator* compiled(Make make) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(make(status));
  if (U_FAILURE(status)) it.reset();
  return it.release();
}

const icu::BreakIterator* grapheme_prototype() {
  static const icu::BreakIterator* const made = compiled([](UErrorCode& status) {
    return icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
  });
  return made;
}

const icu::BreakIterator* line_prototype() {
  static const icu::BreakIterator* const made = compiled([](UErrorCode& status) {
    return icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status);
  });
  return made;
}

const icu::BreakIterator* word_prototype() {
  static const icu::BreakIterator* const made = compiled([](UErrorCode& status) {
    return icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status);
  });
  return made;
}

// The three are made when the library is loaded, before any thread can lay
// text out: a process forking while another thread made one would leave
// its child waiting for ever on that first use (and on ICU's own lock,
// held while it loads the rules).
[[maybe_unused]] const bool prototypes_made = [] {
  grapheme_prototype();
  line_prototype();
  word_prototype();
  return true;
}();

// The iterator in `slot`, cloned from `original` when there is none yet.
icu::BreakIterator* made_iterator(std::unique_ptr<icu::BreakIterator>& slot, const icu::BreakIterator* original) {
  if (!slot && original) slot.reset(original->clone());
  return slot.get();
}

}  // namespace

LayoutWorkspace::LayoutWorkspace() : parts_(std::make_unique<Parts>()) {}
LayoutWorkspace::~LayoutWorkspace() = default;
LayoutWorkspace::LayoutWorkspace(LayoutWorkspace&&) noexcept = default;
LayoutWorkspace& LayoutWorkspace::operator=(LayoutWorkspace&&) noexcept = default;

LayoutWorkspace::Parts::Parts() = default;

LayoutWorkspace::Parts::~Parts() {
  if (text_open_) utext_close(&text_);
}

icu::BreakIterator* LayoutWorkspace::Parts::graphemes() {
  return made_iterator(graphemes_, grapheme_prototype());
}

icu::BreakIterator* LayoutWorkspace::Parts::lines() {
  return made_iterator(lines_, line_prototype());
}

icu::BreakIterator* LayoutWorkspace::Parts::words() {
  return made_iterator(words_, word_prototype());
}

UText* LayoutWorkspace::Parts::utf16_text(std::string_view text) {
  if (text.size() > std::size_t(INT32_MAX)) return nullptr;
  // UTF-16 takes at most one unit per byte.
  segment_units.resize(text.size());
  byte_of_unit.resize(text.size() + 1);
  UChar* units = segment_units.data();
  std::uint32_t* bytes = byte_of_unit.data();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto start = std::uint32_t(pos);
    const char32_t c = next_character(text, pos);
    if (c > 0xFFFF) {
      units[n] = UChar(U16_LEAD(c));
      bytes[n++] = start;
      units[n] = UChar(U16_TRAIL(c));
    } else {
      units[n] = UChar(c);
    }
    bytes[n++] = start;
  }
  bytes[n] = std::uint32_t(text.size());
  UErrorCode status = U_ZERO_ERROR;
  UText* opened = utext_openUChars(&text_, units, std::int64_t(n), &status);
  if (U_FAILURE(status) || !opened) return nullptr;
  text_open_ = true;
  return opened;
}

UBiDi* LayoutWorkspace::Parts::bidi() {
  if (!bidi_) bidi_.reset(ubidi_open());
  return bidi_.get();
}

}  // namespace kavlo::text
