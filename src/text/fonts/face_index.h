// The face index: every face of the font files loaded into it, with the
// family names, style, weight and stretch each declares, and the font
// matching of CSS Fonts Level 3 (section 5.2) to pick one face of a family.
// Copies share the font bytes and keep every entry's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "text/fonts/shared_face.h"

namespace kavlo::text {

// Names one entry of an index and of its copies. The generation is unique
// to the entry among all entries ever added in the process, so a key never
// names an entry of another lineage that happens to share its slot.
struct FaceKey {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
  bool operator==(const FaceKey&) const = default;
};

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

// Stretch 1 (ultra-condensed) to 9 (ultra-expanded), 5 normal.
inline constexpr std::uint16_t kNormalStretch = 5;

struct StyleQuery {
  std::uint16_t weight = 400;
  std::uint16_t stretch = kNormalStretch;
  FontStyle style = FontStyle::Normal;
  bool operator==(const StyleQuery&) const = default;
};

// The style query of a bold and italic request.
inline StyleQuery style_query(bool bold, bool italic) {
  return {std::uint16_t(bold ? 700 : 400), kNormalStretch, italic ? FontStyle::Italic : FontStyle::Normal};
}

struct FaceEntry {
  FaceKey key;
  std::vector<std::string> families;  // declared family names, US English first
  std::uint32_t collection_index = 0;
  FontStyle style = FontStyle::Normal;
  std::uint16_t weight = 400;
  std::uint16_t stretch = kNormalStretch;
  base::SharedBytes data;  // the whole file
  // The shaper's face, shared by every copy of the index.
  std::shared_ptr<const SharedFace> shared;
};

class FaceIndex {
 public:
  // Adds every face of `file` that parses and declares a family, in file
  // order; returns how many. Bytes that are not a font add nothing.
  std::size_t load(base::SharedBytes file);

  std::span<const FaceEntry> entries() const { return entries_; }
  // The entry a key names, or null.
  const FaceEntry* find(FaceKey key) const;

  // The face of `family` (a declared name, byte for byte; the generic
  // names sans-serif, serif and monospace stand for Arial, Times New Roman
  // and Courier New) that best matches `query`.
  std::optional<FaceKey> query(std::string_view family, const StyleQuery& query) const;

 private:
  std::vector<FaceEntry> entries_;
};

// The position in `candidates` of the face CSS font matching picks for
// `query`: best stretch, then best style, then best weight; among equals the
// first. Nothing for an empty list.
std::optional<std::size_t> match_style(std::span<const FaceEntry* const> candidates, const StyleQuery& query);

}  // namespace kavlo::text
