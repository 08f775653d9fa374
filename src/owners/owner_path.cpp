/*
 * Compares, slices, searches, hashes and prints paths made of kind and index segments. The
 * searches return a position in the path, not the segment's index, and an empty optional when
 * nothing matches. Slices are built as new paths, leaving the source as it was. The two text forms
 * differ in purpose: one reads as a Python access expression, the other lists the raw segments.
 */
#include "owners/owner_path.h"

namespace kavlo::owners {

bool OwnerPath::extends(const OwnerPath& prefix) const {
  // Checked first so that the loop never reads past this path's end; an empty prefix passes and
  // matches every path.
  if (prefix.size() > size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!((*this)[i] == prefix[i])) return false;
  return true;
}

OwnerPath OwnerPath::prefix(std::size_t n) const {
  OwnerPath out;
  // The second bound clamps `n`, so asking for more segments than there are copies the whole path.
  for (std::size_t i = 0; i < n && i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

OwnerPath OwnerPath::suffix(std::size_t from) const {
  OwnerPath out;
  for (std::size_t i = from; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

std::optional<std::size_t> OwnerPath::first_of(SegmentKind kind) const {
  for (std::size_t i = 0; i < size(); ++i)
    if ((*this)[i].kind == kind) return i;
  return std::nullopt;
}

std::optional<std::size_t> OwnerPath::last_of(SegmentKind kind) const {
  // Tests before it decrements, so the unsigned counter stops at zero instead of wrapping, and an
  // empty path skips the loop.
  for (std::size_t i = size(); i-- > 0;)
    if ((*this)[i].kind == kind) return i;
  return std::nullopt;
}

std::optional<std::size_t> OwnerPath::first_part_segment() const {
  for (std::size_t i = 0; i < size(); ++i)
    if (is_part_segment((*this)[i].kind)) return i;
  return std::nullopt;
}

// Mixes in only the size and each segment's kind and index, so equal paths hash alike. The running
// value feeds into each step, which makes the order of segments count.
std::size_t OwnerPathHash::operator()(const OwnerPath& path) const {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ path.size();
  for (const Segment& s : path) {
    h ^= (s.index * 0x100000001b3ULL) + static_cast<std::uint64_t>(s.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return static_cast<std::size_t>(h);
}

std::string render_access_path(const OwnerPath& path, std::string_view tail) {
  std::string out = "prs";
  std::optional<std::uint64_t> held_row;
  for (const Segment& s : path) {
    const std::string n = std::to_string(s.index);
    switch (s.kind) {
      case SegmentKind::Slide: out += ".slides[" + n + "]"; break;
      case SegmentKind::SlideLayout: out += ".slide_layouts[" + n + "]"; break;
      case SegmentKind::SlideMaster: out += ".slide_masters[" + n + "]"; break;
      case SegmentKind::MasterTextStyle:
        out += ".text_styles.";
        out += s.index == 0 ? "title" : s.index == 1 ? "body" : s.index == 2 ? "other" : "invalid";
        break;
      case SegmentKind::Shape: out += ".shapes[" + n + "]"; break;
      case SegmentKind::Body: out += ".body[" + n + "]"; break;
      case SegmentKind::TableRow: held_row = s.index; break;
      case SegmentKind::TableColumn:
        if (held_row) {
          // Slide 0, shape 2, row 1, column 3 gives "prs.slides[0].shapes[2].table.cell(1, 3)".
          // Clearing the held row keeps it from being written again after the loop.
          out += ".table.cell(" + std::to_string(*held_row) + ", " + n + ")";
          held_row.reset();
        } else {
          out += ".table.columns[" + n + "]";
        }
        break;
      case SegmentKind::Paragraph: out += ".text_frame.paragraphs[" + n + "]"; break;
      case SegmentKind::Run: out += ".runs[" + n + "]"; break;
    }
  }
  if (held_row) out += ".table.rows[" + std::to_string(*held_row) + "]";
  out += tail;
  return out;
}

std::string debug_path(const OwnerPath& path) {
  static constexpr std::string_view kNames[] = {"slide", "layout", "master", "text style", "shape",
                                                "body",  "row",    "column", "paragraph",  "run"};
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ", ";
    // The enum value indexes `kNames`, so that list must stay in the order of `SegmentKind`; a
    // value past its end prints "?".
    const auto k = static_cast<std::size_t>(path[i].kind);
    out += k < std::size(kNames) ? std::string(kNames[k]) : "?";
    out += " " + std::to_string(path[i].index);
  }
  return out + "]";
}

std::vector<std::uint64_t> collect_segment_indices(const OwnerPath& path) {
  std::vector<std::uint64_t> out;
  for (const Segment& s : path)
    if (s.kind == SegmentKind::Shape) out.push_back(s.index);
  return out;
}

}  // namespace kavlo::owners
