// The measuring shaper: glyph ids and advances of one run of text in one
// face at one size, through a bounded first-in-first-out cache held by the
// font database. Calls on one database are serialised by the cache's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/text_run.h"

namespace kavlo::text {

struct ShapedRun {
  GlyphIdList glyph_ids;
  GlyphLengthList advances;  // in the unit of the size, one per glyph
  double total_advance = 0;
  bool operator==(const ShapedRun&) const = default;
};

// SipHash-1-3 under two 64-bit keys.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

class ShapingCache {
 public:
  // Empties the cache and clears its poisoned state.
  void reset();
  std::size_t size();
  std::uint64_t total_cost();
  bool poisoned();

 private:
  struct Entry {
    std::string text;
    std::uint64_t size_bits = 0;
    FontId font_id = 0;
    ShapedRun run;
    std::uint64_t cost = 0;
    std::uint64_t hash = 0;
  };
  friend std::expected<ShapedRun, LayoutError> shape_text_run(const FontDatabase&, FontId, std::string_view, double);
  friend struct ShapingCacheTestAccess;

  // Empties the entries and their index; the lock is held.
  void clear_entries();

  std::mutex mutex_;
  bool poisoned_ = false;
  std::deque<Entry> entries_;  // oldest first
  // Key hash to the sequence number of its entry; entry i of entries_ has
  // sequence number first_sequence_ + i.
  std::unordered_multimap<std::uint64_t, std::uint64_t> index_;
  std::uint64_t first_sequence_ = 0;
  std::uint64_t total_cost_ = 0;
};

// Glyphs and advances of `text` in the face of `font_id` at `size`. The
// script and direction come from the first character of a specific script;
// no language and no features beyond the shaper's defaults.
std::expected<ShapedRun, LayoutError> shape_text_run(const FontDatabase& db, FontId font_id, std::string_view text,
                                                     double size);

}  // namespace kavlo::text
