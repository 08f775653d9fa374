// What every timing and transition reader shares: the walk over one
// element's text, the namespace test, attribute lookup and the value rules,
// and the schema-order check of positioned children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "timing/error.h"
#include "timing/model.h"
#include "base/propagate.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::timing {

// Whether an element stands in the PresentationML namespace.
bool in_presentation_ml(const xml::CursorElement& e);

// UnexpectedElement with the element's qualified name unless it is the
// PresentationML element `local`.
TimingResult<void> expect_presentation_element(const xml::CursorElement& e, std::string_view local);

// One element's text read from its start: the cursor stands on the root
// element (its scope opened over `parent`), whose children next_child()
// walks.
class ElementText {
 public:
  ElementText(std::string_view text, const xml::NamespaceFrame& parent);
  // The root element; MissingElement `missing` when the text holds none.
  TimingResult<const xml::CursorElement*> root(std::string_view missing);
  // The next child of the root; nullptr at the root's end tag or the end of
  // the input (ended() tells which).
  TimingResult<const xml::CursorElement*> next_child();
  // The text of the current child: its whole subtree, or its empty tag.
  TimingResult<std::string_view> child_text();
  // Whether the input ended before the root's end tag.
  bool ended() const { return cursor_.at_end(); }
  // The start of the end tag that ended the child walk or closed the child
  // last taken by child_text(), as an offset into the text.
  std::size_t closing_start() const { return cursor_.closing().start; }
  const xml::NamespaceFrame& root_scope() const { return root_scope_; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  xml::Reader reader_;
  xml::ElementCursor cursor_;
  xml::NamespaceFrame root_scope_;
  std::size_t depth_ = 0;
  bool root_empty_ = false;
  bool done_ = false;
};

// Where a view taken from `whole` starts in it.
inline std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// Calls `visit(text, scope)` with the text of every PresentationML child
// named `local` that `text`'s root holds with content, and the root's scope.
template <class Visit>
TimingResult<void> for_each_child_named(std::string_view text, const xml::NamespaceFrame& parent,
                                        std::string_view missing, std::string_view local, Visit&& visit) {
  ElementText element(text, parent);
  KAVLO_TRY(element.root(missing));
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, element.next_child());
    if (child == nullptr) return {};
    if (child->is_empty() || !in_presentation_ml(*child) || child->local != local) continue;
    KAVLO_TRY_ASSIGN(const std::string_view child_text, element.child_text());
    KAVLO_TRY(visit(child_text, element.root_scope()));
  }
}

// The value of the first attribute named exactly `name`.
std::optional<std::string_view> lookup_attribute(const xml::AttributeList& attributes, std::string_view name);

// An optional "+" and decimal digits fitting the type; none otherwise.
std::optional<std::uint32_t> read_u32_text(std::string_view text);
std::optional<std::uint64_t> read_u64_text(std::string_view text);

// The attribute rules: InvalidValue "invalid @{name} value {text}" for a
// value that does not read; MissingElement "@{name}" for a required one
// that is absent.
TimingResult<std::optional<std::uint32_t>> parse_optional_u32_attribute(std::optional<std::string_view> value,
                                                                        std::string_view name);
TimingResult<std::uint32_t> parse_required_u32_attribute(std::optional<std::string_view> value, std::string_view name);
TimingResult<std::optional<bool>> parse_optional_bool_attribute(std::optional<std::string_view> value,
                                                                std::string_view name);
TimingResult<std::optional<std::uint64_t>> parse_optional_u64_attribute(std::optional<std::string_view> value,
                                                                        std::string_view name);
// Absent and "indefinite": indefinite; else milliseconds, or InvalidValue
// "invalid timing duration {}".
TimingResult<TimingDuration> parse_timing_duration(std::optional<std::string_view> value);

TimingError duplicate_error(std::string_view local);     // "duplicate p:{}"
TimingError out_of_order_error(std::string_view local);  // "p:{} is out of schema order"

// Children ordered by positions: position 0 is never checked; a position
// met twice is a duplicate, one below the last accepted is out of order.
class ChildOrder {
 public:
  TimingResult<void> check(unsigned position, std::string_view local);

 private:
  std::uint32_t seen_ = 0;
  unsigned last_ = 0;
};

}  // namespace kavlo::timing
