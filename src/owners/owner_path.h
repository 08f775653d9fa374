// Owner paths: where an element lives, from the presentation down, as a
// short list of (segment kind, index) pairs, and the access path a stale
// handle's message shows for one ("prs.slides[0].shapes[2]").
#pragma once

#include <array>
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

namespace kavlo::owners {

// A sequence that keeps its first N items inline and moves to the heap
// beyond that. Only what the owner machinery needs.
template <class T, std::size_t N>
class InlineVector {
 public:
  InlineVector() = default;
  InlineVector(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool is_inline() const { return size_ <= N; }

  T* data() { return is_inline() ? inline_.data() : heap_.data(); }
  const T* data() const { return is_inline() ? inline_.data() : heap_.data(); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }
  std::span<const T> span() const { return {data(), size_}; }

  void push_back(T value) {
    if (size_ < N) {
      inline_[size_++] = std::move(value);
      return;
    }
    if (size_ == N) {
      heap_.reserve(N * 2);
      for (T& item : inline_) heap_.push_back(std::move(item));
      for (T& item : inline_) item = T{};
    }
    heap_.push_back(std::move(value));
    ++size_;
  }
  // Room for `n` items without a further allocation (none while they fit
  // inline).
  void reserve(std::size_t n) {
    if (n > N) heap_.reserve(n);
  }
  void pop_back() { truncate(size_ - 1); }
  // Keeps the first `n` items.
  void truncate(std::size_t n) {
    if (n >= size_) return;
    if (is_inline()) {
      for (std::size_t i = n; i < size_; ++i) inline_[i] = T{};
    } else if (n <= N) {
      for (std::size_t i = 0; i < n; ++i) inline_[i] = std::move(heap_[i]);
      heap_.clear();
      heap_.shrink_to_fit();
    } else {
      heap_.resize(n);
    }
    size_ = n;
  }
  void clear() { truncate(0); }

  friend bool operator==(const InlineVector& a, const InlineVector& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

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

class OwnerPath : public InlineVector<Segment, kInlineSegments> {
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
