#include "text/layout_workspace.h"

#include <cstdint>

#include "text/workspace_parts.h"

namespace kavlo::text {
namespace {

// The iterator in `slot`, made by `make` when there is none yet.
template <typename Make>
icu::BreakIterator* made_iterator(std::unique_ptr<icu::BreakIterator>& slot, Make make) {
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(make(status));
    if (U_FAILURE(status)) made.reset();
    slot = std::move(made);
  }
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
  return made_iterator(graphemes_, [](UErrorCode& status) {
    return icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
  });
}

icu::BreakIterator* LayoutWorkspace::Parts::lines() {
  return made_iterator(lines_, [](UErrorCode& status) {
    return icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status);
  });
}

icu::BreakIterator* LayoutWorkspace::Parts::words() {
  return made_iterator(words_, [](UErrorCode& status) {
    return icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status);
  });
}

UText* LayoutWorkspace::Parts::utf8(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* opened = utext_openUTF8(&text_, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !opened) return nullptr;
  text_open_ = true;
  return opened;
}

UBiDi* LayoutWorkspace::Parts::bidi() {
  if (!bidi_) bidi_.reset(ubidi_open());
  return bidi_.get();
}

}  // namespace kavlo::text
