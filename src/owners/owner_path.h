// Owner paths: where an element lives, from the presentation down, as a
// short list of (segment kind, index) pairs, and the access path a stale
// handle's message shows for one ("prs.slides[0].shapes[2]").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/inline_vector.h"

namespace kavlo::owners {

// The kinds of path segment, with the value each has in the handle model.
enum class SegmentKind : std::uint8_t {
  Slide = 0,
  SlideLayout = 1,
  SlideMaster = 2,
  MasterTextStyle = 3,
  Shape = 4,
  Body = 5,
  TableRow = 6,
  TableColumn = 7,
  Paragraph = 8,
  Run = 9,
};

struct Segment {
  SegmentKind kind = SegmentKind::Slide;
  std::uint64_t index = 0;
  bool operator==(const Segment&) const = default;
};

// Whether a segment names a part: a slide, a layout or a master.
constexpr bool is_part_segment(SegmentKind kind) {
  return kind == SegmentKind::Slide || kind == SegmentKind::SlideLayout || kind == SegmentKind::SlideMaster;
}

// Up to five segments without a heap allocation.
inline constexpr std::size_t kInlineSegments = 5;

class OwnerPath : public base::InlineVector<Segment, kInlineSegments> {
 public:
  using InlineVector::InlineVector;

  OwnerPath& add(SegmentKind kind, std::uint64_t index) {
    push_back(Segment{kind, index});
    return *this;
  }
  // A copy with one more segment.
  OwnerPath with(SegmentKind kind, std::uint64_t index) const {
    OwnerPath copy = *this;
    copy.add(kind, index);
    return copy;
  }
  // Whether this path begins with `prefix` (equal paths included).
  bool extends(const OwnerPath& prefix) const;
  // The first `n` segments.
  OwnerPath prefix(std::size_t n) const;
  // The segments from position `from` on.
  OwnerPath suffix(std::size_t from) const;
  // Position of the first or last segment of `kind`.
  std::optional<std::size_t> first_of(SegmentKind kind) const;
  std::optional<std::size_t> last_of(SegmentKind kind) const;
  // Position of the first slide, layout or master segment.
  std::optional<std::size_t> first_part_segment() const;
  bool contains(SegmentKind kind) const { return first_of(kind).has_value(); }
  // The path without the segments for which `drop` is true.
  template <class Pred>
  OwnerPath without(Pred drop) const {
    OwnerPath out;
    for (const Segment& s : *this)
      if (!drop(s.kind)) out.push_back(s);
    return out;
  }

  // Keeps the first `n` segments, back in place when they fit there.
  void truncate(std::size_t n) {
    if (n >= size()) return;
    erase(begin() + static_cast<std::ptrdiff_t>(n), end());
    if (n <= kInlineSegments) shrink_to_fit();
  }

  friend bool operator==(const OwnerPath& a, const OwnerPath& b) {
    return static_cast<const InlineVector&>(a) == static_cast<const InlineVector&>(b);
  }
};

struct OwnerPathHash {
  std::size_t operator()(const OwnerPath& path) const;
};

// The path's access form: "prs" and each segment's text, then `tail`.
// A table row segment holds its index back for the next table column
// segment (".table.cell(r, c)"), or writes ".table.rows[r]" at the end.
std::string render_access_path(const OwnerPath& path, std::string_view tail = {});

// For tests and messages: "[slide 0, shape 3]".
std::string debug_path(const OwnerPath& path);

// The indices of the shape segments, in path order.
std::vector<std::uint64_t> collect_segment_indices(const OwnerPath& path);

}  // namespace kavlo::owners
