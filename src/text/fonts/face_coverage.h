// The characters one face can draw, by the Unicode subtables of its
// character map: platform 0, platform 3 encoding 1, and platform 3 encoding
// 10 in formats 12 and 13. The subtables are found once per face and the
// answers remembered by block, so that asking about a character costs no
// walk of the table directory, the map's header or its segments.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

class FaceCoverage {
 public:
  // Covers nothing.
  FaceCoverage() = default;
  // The coverage of `face`, whose bytes `file` keeps alive.
  FaceCoverage(const SfntFace& face, base::SharedBytes file);

  // Whether a Unicode subtable maps `c` to a glyph other than 0. Safe to
  // call from several threads at once.
  bool covers(char32_t c) const {
    if (c < kBlockedCount && blocks_) return blocks_->covers(c, *this);
    return look_up(c);
  }

  // Whether this is the coverage of face `collection_index` of exactly the
  // bytes `file` views (the same buffer, not only equal bytes).
  bool made_from(std::string_view file, std::uint32_t collection_index) const {
    return made_ && file.data() == file_.view().data() && file.size() == file_.view().size() &&
           collection_index == collection_index_;
  }

 private:
  // The answers for U+0000..U+FFFF are kept in blocks of 256 characters,
  // each worked out from the subtables the first time a character of it is
  // asked about (then a question costs a bit test). A face whose map has
  // more than a few Unicode subtables, which no usual font has, is asked
  // character by character instead, so that a hostile map costs no more
  // per character than one lookup in each of its subtables.
  static constexpr char32_t kBlockedCount = 0x10000;
  static constexpr char32_t kBlockSize = 256;
  static constexpr std::size_t kMostBlockedSubtables = 8;

  struct Blocks {
    std::atomic<std::uint8_t> ready[kBlockedCount / kBlockSize] = {};
    std::atomic<std::uint64_t> bits[kBlockedCount / 64] = {};
    bool covers(char32_t c, const FaceCoverage& coverage) {
      if (!ready[c / kBlockSize].load(std::memory_order_acquire)) fill(c / kBlockSize, coverage);
      return (bits[c / 64].load(std::memory_order_relaxed) >> (c % 64)) & 1;
    }
    // Works out the answers of one block.
    void fill(std::size_t block, const FaceCoverage& coverage);
  };

  bool look_up(char32_t c) const;

  base::SharedBytes file_;
  std::uint32_t collection_index_ = 0;
  bool made_ = false;
  std::vector<std::string_view> subtables_;  // the distinct Unicode subtables, in map order
  std::unique_ptr<Blocks> blocks_;
};

// The Unicode subtables of the face's character map, in map order.
std::vector<std::string_view> unicode_subtables(const SfntFace& face);

// The glyph a character map subtable gives `c`, 0 when none.
std::uint32_t subtable_glyph(std::string_view subtable, char32_t c);

}  // namespace kavlo::text
