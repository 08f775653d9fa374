/*
 * Reads a face's character map and answers whether a character has a glyph. The constructor
 * gathers the distinct Unicode subtables, and a lookup asks them in map order until one gives a
 * glyph other than 0. For characters up to U+FFFF the answers are kept as bits, filled a block at
 * a time on first use, and can be shared by threads.
 */
#include "text/fonts/face_coverage.h"

#include <algorithm>
#include <utility>

namespace kavlo::text {

std::uint32_t subtable_glyph(std::string_view t, char32_t c) {
  switch (be_u16(t, 0)) {
    case 0:  // byte encoding
      return c < 256 && t.size() >= 6 + 256 ? std::uint8_t(t[6 + c]) : 0;
    case 4: {  // segments of 16-bit characters
      if (c > 0xFFFF) return 0;
      const std::size_t segments = be_u16(t, 6) / 2;
      // A two-byte pad follows the end codes. With 3 segments the arrays start at 14, 22, 28 and
      // 34, and the table must hold at least 40 bytes.
      const std::size_t ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                        ranges = deltas + 2 * segments;
      if (t.size() < ranges + 2 * segments) return 0;
      // The end codes ascend: find the first segment ending at or after c.
      std::size_t lo = 0, hi = segments;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (be_u16(t, ends + 2 * mid) < c) lo = mid + 1; else hi = mid;
      }
      if (lo == segments) return 0;
      const std::uint16_t start = be_u16(t, starts + 2 * lo);
      if (c < start) return 0;
      const std::uint16_t delta = be_u16(t, deltas + 2 * lo);
      const std::uint16_t range = be_u16(t, ranges + 2 * lo);
      // The sum wraps at 16 bits, which lets a delta act as negative: 0x41 with delta 0xFFE3 gives
      // glyph 36.
      if (range == 0) return std::uint16_t(c + delta);
      // The range offset counts from its own position in the array, hence the `ranges + 2 * lo`
      // term. For segment 1 with offset 4, the third character of the segment is read at `ranges +
      // 10`.
      const std::size_t at = ranges + 2 * lo + range + 2 * (c - start);
      const std::uint16_t glyph = be_u16(t, at);
      // Glyph 0 means missing and must not be shifted by the delta into a real glyph.
      return glyph == 0 ? 0 : std::uint16_t(glyph + delta);
    }
    case 6: {  // trimmed table
      const std::uint16_t first = be_u16(t, 6), count = be_u16(t, 8);
      if (c < first || c - first >= count) return 0;
      return be_u16(t, 10 + 2 * (c - first));
    }
    case 10: {
      const std::uint32_t first = be_u32(t, 12), count = be_u32(t, 16);
      if (c < first || c - first >= count) return 0;
      return be_u16(t, 20 + 2 * std::size_t(c - first));
    }
    case 12:
    case 13: {  // groups of 32-bit characters
      const bool many_to_one = be_u16(t, 0) == 13;
      const std::uint32_t groups = be_u32(t, 12);
      // Dividing the space after the 16-byte header avoids overflow from a huge group count, and
      // the clamp keeps a short table from wrapping below zero. A 40-byte table has room for 2
      // groups, so a count of 3 is refused.
      if ((t.size() - std::min<std::size_t>(t.size(), 16)) / 12 < groups) return 0;
      std::size_t lo = 0, hi = groups;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (be_u32(t, 16 + 12 * mid + 4) < c) lo = mid + 1; else hi = mid;
      }
      if (lo == groups) return 0;
      const std::uint32_t start = be_u32(t, 16 + 12 * lo), glyph = be_u32(t, 16 + 12 * lo + 8);
      if (c < start) return 0;
      // If a group starts at U+1F600 with glyph 100, U+1F602 gets 102 in format 12 and 100 in
      // format 13.
      return many_to_one ? glyph : glyph + (c - start);
    }
    default: return 0;
  }
}

std::vector<std::string_view> unicode_subtables(const SfntFace& face) {
  std::vector<std::string_view> found;
  const auto cmap = face.table(sfnt_tag("cmap"));
  if (!cmap) return found;
  const std::string_view t = *cmap;
  const std::size_t count = be_u16(t, 2);
  for (std::size_t i = 0; i < count && 4 + 8 * i + 8 <= t.size(); ++i) {
    const std::uint16_t platform = be_u16(t, 4 + 8 * i), encoding = be_u16(t, 4 + 8 * i + 2);
    const std::uint32_t offset = be_u32(t, 4 + 8 * i + 4);
    if (offset >= t.size()) continue;
    // The view runs to the end of the map, not to the subtable's own end, so records with the same
    // offset yield identical views.
    const std::string_view sub = t.substr(offset);
    const std::uint16_t format = be_u16(sub, 0);
    if (platform == 0 || (platform == 3 && encoding == 1) ||
        (platform == 3 && encoding == 10 && (format == 12 || format == 13)))
      found.push_back(sub);
  }
  return found;
}

// The subtable views point into the face's bytes, so `file` must be the buffer `face` was parsed
// from.
FaceCoverage::FaceCoverage(const SfntFace& face, base::SharedBytes file)
    : file_(std::move(file)), collection_index_(face.index()), made_(true) {
  // Subtables listed under several encodings are asked once.
  for (const std::string_view sub : unicode_subtables(face))
    if (std::none_of(subtables_.begin(), subtables_.end(), [&](std::string_view seen) {
          return seen.data() == sub.data() && seen.size() == sub.size();
        }))
      subtables_.push_back(sub);
  if (!subtables_.empty() && subtables_.size() <= kMostBlockedSubtables) blocks_ = std::make_unique<Blocks>();
}

bool FaceCoverage::look_up(char32_t c) const {
  return std::any_of(subtables_.begin(), subtables_.end(),
                     [&](std::string_view sub) { return subtable_glyph(sub, c) != 0; });
}

void FaceCoverage::Blocks::fill(std::size_t block, const FaceCoverage& coverage) {
  // Threads that meet an unfilled block at once fill it alike.
  for (std::size_t word = block * kBlockSize / 64; word < (block + 1) * kBlockSize / 64; ++word) {
    std::uint64_t bits_of_word = 0;
    for (char32_t bit = 0; bit < 64; ++bit)
      if (coverage.look_up(char32_t(word * 64) + bit)) bits_of_word |= std::uint64_t{1} << bit;
    bits[word].store(bits_of_word, std::memory_order_relaxed);
  }
  // Stored last with release order, so a thread that sees the flag also sees the block's words,
  // although those are written and read relaxed.
  ready[block].store(1, std::memory_order_release);
}

}  // namespace kavlo::text
