// The record of which faces text layout used: the used-font list, the notes
// on approximate substitutions, and capture scopes that collect the uses of
// a speculative layout so that they can be replayed when it is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {

struct FontCaptureScope {
  enum class State : std::uint8_t { Nested = 0, Outermost = 1, Unavailable = 2 };
  std::uint64_t scope_id = 0;
  std::uint64_t contribution_start = 0;
  std::uint64_t depth = 0;
  std::uint64_t note_start = 0;
  State state = State::Unavailable;
};

// Opens a scope; Unavailable when no capture can be had (the caller then
// lays out without one and must not close it).
FontCaptureScope begin_font_capture(FontDatabase& db);

// Closes a scope and returns the records made inside it, or nothing when
// the capture exceeded its bound (its records are lost).
std::expected<std::optional<std::vector<FontContribution>>, LayoutError> take_font_contributions(
    FontDatabase& db, const FontCaptureScope& scope);

// A face chosen by resolution.
void record_resolved_font(FontDatabase& db, FontId id);

// A run of `text_length` bytes drawn with a face, asked for as `family`.
std::expected<void, LayoutError> lookup_run_face(FontDatabase& db, FontId id, std::optional<std::string_view> family,
                                                 std::size_t text_length);

// Notes that Aptos or Aptos Display is drawn with another face, once each.
void note_approximate_font(FontDatabase& db, FontId id, std::optional<std::string_view> family);

// Whether replaying `records` stays within the capture bound.
std::expected<void, LayoutError> check_contribution_replay(const FontDatabase& db,
                                                           const std::vector<FontContribution>& records);

namespace detail {
// Sets the process-wide scope counter (tests reach its last value this way).
void set_capture_scope_counter(std::uint64_t value);
std::uint64_t capture_scope_counter();
}  // namespace detail

}  // namespace kavlo::text
