/*
 * Walks the direct children of one XML element and turns attribute texts into checked values for
 * the timing readers. An ElementText is driven in order: root() first, which records the scope,
 * emptiness and depth that the walk relies on, then next_child() until it gives null, with
 * child_text() in between for a child whose text is wanted. The value parsers are stateless and
 * take an optional text, so the result of lookup_attribute() can be passed straight in. ChildOrder
 * keeps state across the children of one parent, so each parent needs a fresh one. Failures come
 * back as TimingError values.
 */
#include "timing/read_support.h"

#include <charconv>

#include "base/propagate.h"
#include "base/utf8.h"
#include "pml/names.h"
#include "timing/model.h"

namespace kavlo::timing {

bool in_presentation_ml(const xml::CursorElement& e) { return e.in(pml::kPresentationMlNamespace); }

TimingResult<void> expect_presentation_element(const xml::CursorElement& e, std::string_view local) {
  if (e.local == local && xml::local_name_of(e.tag.name) == local && in_presentation_ml(e)) return {};
  return std::unexpected(TimingError::unexpected_element(base::utf8_lossy(e.tag.name)));
}

ElementText::ElementText(std::string_view text, const xml::NamespaceFrame& parent)
    : text_(text), reader_(text), cursor_(reader_, parent) {}

// Must run once before next_child(): until then depth_ is 0 and does not describe the root. The
// scope is copied because the cursor moves on to other elements.
TimingResult<const xml::CursorElement*> ElementText::root(std::string_view missing) {
  auto element = cursor_.next_element();
  KAVLO_TRY(element);
  if (*element == nullptr) return std::unexpected(TimingError::missing_element(std::string(missing)));
  root_scope_ = (*element)->scope;
  root_empty_ = (*element)->is_empty();
  depth_ = cursor_.depth();
  return *element;
}

TimingResult<const xml::CursorElement*> ElementText::next_child() {
  // An empty root has no end tag to stop at, so the cursor is not advanced for it. After the first
  // null, done_ keeps repeated calls from reading past the root.
  if (root_empty_ || done_) return nullptr;
  auto child = cursor_.next_child(depth_);
  KAVLO_TRY(child);
  if (*child == nullptr) done_ = true;
  return *child;
}

TimingResult<std::string_view> ElementText::child_text() {
  const xml::CursorElement& e = cursor_.current();
  // An empty child is just its own tag, so its text is sliced out directly instead of being
  // captured up to an end tag.
  if (e.is_empty()) return text_.substr(e.tag.start, e.tag.end - e.tag.start);
  auto captured = cursor_.capture();
  KAVLO_TRY(captured);
  return *captured;
}

// An attribute present with an empty value gives an empty view, not none. The view borrows the
// value's storage and must not outlive it.
std::optional<std::string_view> lookup_attribute(const xml::AttributeList& attributes, std::string_view name) {
  for (const auto& [n, v] : attributes)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

namespace {

template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  // Only one sign is dropped: "+5" reads as 5, while "+", "++5" and "-1" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow ends here: "4294967296" gives none as 32 bits but reads as 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TimingError invalid_attribute(std::string_view name, std::string_view text) {
  return TimingError::invalid_value("invalid @" + std::string(name) + " value " + std::string(text));
}

}  // namespace

std::optional<std::uint32_t> read_u32_text(std::string_view text) { return read_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> read_u64_text(std::string_view text) { return read_unsigned<std::uint64_t>(text); }

// Absence is a successful empty result; a present but unreadable text, even an empty one, is an
// error.
TimingResult<std::optional<std::uint32_t>> parse_optional_u32_attribute(std::optional<std::string_view> value,
                                                                        std::string_view name) {
  if (!value) return std::optional<std::uint32_t>();
  auto number = read_u32_text(*value);
  if (!number) return std::unexpected(invalid_attribute(name, *value));
  return number;
}

TimingResult<std::uint32_t> parse_required_u32_attribute(std::optional<std::string_view> value, std::string_view name) {
  if (!value) return std::unexpected(TimingError::missing_element("@" + std::string(name)));
  auto number = read_u32_text(*value);
  if (!number) return std::unexpected(invalid_attribute(name, *value));
  return *number;
}

TimingResult<std::optional<std::uint64_t>> parse_optional_u64_attribute(std::optional<std::string_view> value,
                                                                        std::string_view name) {
  if (!value) return std::optional<std::uint64_t>();
  auto number = read_u64_text(*value);
  if (!number) return std::unexpected(invalid_attribute(name, *value));
  return number;
}

TimingResult<std::optional<bool>> parse_optional_bool_attribute(std::optional<std::string_view> value,
                                                                std::string_view name) {
  if (!value) return std::optional<bool>();
  // The match is case-sensitive, so "True" is an error.
  if (*value == "true" || *value == "1") return std::optional<bool>(true);
  if (*value == "false" || *value == "0") return std::optional<bool>(false);
  return std::unexpected(invalid_attribute(name, *value));
}

// "0" is a real duration of zero milliseconds, distinct from indefinite.
TimingResult<TimingDuration> parse_timing_duration(std::optional<std::string_view> value) {
  if (!value || *value == "indefinite") return TimingDuration::indefinite();
  auto number = read_u64_text(*value);
  if (!number) return std::unexpected(TimingError::invalid_value("invalid timing duration " + std::string(*value)));
  return TimingDuration{*number};
}

TimingError duplicate_error(std::string_view local) {
  return TimingError::invalid_value("duplicate p:" + std::string(local));
}

TimingError out_of_order_error(std::string_view local) {
  return TimingError::invalid_value("p:" + std::string(local) + " is out of schema order");
}

// Positions above 0 must stay below 32, one bit each in seen_. After 1 and 3, a 2 is out of order,
// while another 1 is a duplicate because that test comes first. A rejected child leaves the state
// unchanged.
TimingResult<void> ChildOrder::check(unsigned position, std::string_view local) {
  if (position == 0) return {};
  const std::uint32_t bit = std::uint32_t{1} << position;
  if (seen_ & bit) return std::unexpected(duplicate_error(local));
  if (position < last_) return std::unexpected(out_of_order_error(local));
  seen_ |= bit;
  last_ = position;
  return {};
}

}  // namespace kavlo::timing
