// A copy-on-write list of records held in fixed-size chunks.
//
// Copying a `ChunkedList` copies one pointer per chunk: the copy and the
// original share every chunk until one of them changes it. Mutable access to
// an element (non-const `operator[]`, non-const iterators, `push_back`, `insert`,
// `erase`) first gives the list a chunk of its own when the chunk is shared,
// so a change never shows through another list. Destroying a list frees only
// the chunks no other list still holds.
//
// A copy of a document therefore costs the number of chunks, not the number
// of records, and an edit of one record copies one chunk.
//
// Each chunk of a list carries a stamp, a number no other chunk of the
// process gets: a chunk gets a new one when it is made and whenever a list
// takes it for a change (copied or not). The stamps of a list, kept apart
// (`ChunkStamps`), tell later which of its elements a list still holds
// unchanged, without holding the chunks alive or touching them.
//
// A chunk also remembers, for one test of elements (a `Mark`, asked as
// `Mark{}(element)`) at a time, whether it holds an element the test holds
// for: from the first walk that asks until the chunk is next taken for
// change. The answer is a plain function of a chunk that is immutable while
// shared, so lists sharing the chunk share it too, from any thread.
//
// A list may be given a digest, a summary of a chunk's elements
// (`Digest{}(elements)`, of type `Digest::Value`), kept the same way: made
// on the first walk of digests that needs it after the chunk was made or
// taken for change, and shared with the chunk.
//
// References obtained through mutable access stay valid until the list is
// resized (as with a vector); a reference taken before the list was copied
// must not be used to change it afterwards, since the chunk may then be
// shared, nor after a walk of marks, which the change would leave stale.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavlo::base {

namespace chunked_list_detail {
// The source of chunk stamps; 0 is never given.
inline std::atomic<std::uint64_t> next_stamp{1};
inline std::uint64_t new_stamp() { return next_stamp.fetch_add(1, std::memory_order_relaxed); }

// Where a chunk keeps its digest: an empty member for a list without one.
struct NoDigest {};
template <class Digest>
struct DigestStore {
  using type = std::atomic<std::shared_ptr<const typename Digest::Value>>;
};
template <>
struct DigestStore<void> {
  using type = NoDigest;
};
}  // namespace chunked_list_detail

// The stamps of a list's chunks and its length, as they were when taken.
struct ChunkStamps {
  std::vector<std::uint64_t> chunks;
  std::size_t size = 0;
};

template <class T, std::size_t ChunkSize, class Digest = void>
class ChunkedList {
  struct Chunk : std::vector<T> {
    // The digest once made, null (or nothing) until then.
    [[no_unique_address]] mutable typename chunked_list_detail::DigestStore<Digest>::type digest;
    // What the chunk is known to hold for one mark: the address of the
    // mark's tag, with the low bit set when an element is marked; 0 while
    // unknown.
    mutable std::atomic<std::uintptr_t> marks{0};
  };

 public:
  template <bool Const>
  class Iterator {
    using List = std::conditional_t<Const, const ChunkedList, ChunkedList>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;

    Iterator() = default;
    Iterator(List* list, difference_type index) : list_(list), index_(index) {}
    operator Iterator<true>() const { return Iterator<true>(list_, index_); }

    reference operator*() const { return (*list_)[static_cast<std::size_t>(index_)]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    Iterator& operator++() { ++index_; return *this; }
    Iterator operator++(int) { Iterator old = *this; ++index_; return old; }
    Iterator& operator--() { --index_; return *this; }
    Iterator operator--(int) { Iterator old = *this; --index_; return old; }
    Iterator& operator+=(difference_type n) { index_ += n; return *this; }
    Iterator& operator-=(difference_type n) { index_ -= n; return *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.index_ - b.index_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }
    difference_type index() const { return index_; }

   private:
    List* list_ = nullptr;
    difference_type index_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using value_type = T;
  using size_type = std::size_t;

  ChunkedList() = default;
  ChunkedList(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t n) {
    chunks_.reserve((n + ChunkSize - 1) / ChunkSize);
    stamps_.reserve((n + ChunkSize - 1) / ChunkSize);
  }

  const T& operator[](std::size_t i) const { return (*chunks_[i / ChunkSize])[i % ChunkSize]; }
  T& operator[](std::size_t i) { return (*own(i / ChunkSize))[i % ChunkSize]; }
  const T& front() const { return (*this)[0]; }
  T& front() { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  T& back() { return (*this)[size_ - 1]; }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<std::ptrdiff_t>(size_)}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, static_cast<std::ptrdiff_t>(size_)}; }

  void push_back(T item) {
    if (size_ % ChunkSize == 0) {
      chunks_.push_back(std::make_shared<Chunk>());
      chunks_.back()->reserve(ChunkSize);
      stamps_.push_back(0);  // stamped by own() below
    }
    own(chunks_.size() - 1)->push_back(std::move(item));
    ++size_;
  }

  void pop_back() {
    own(chunks_.size() - 1)->pop_back();
    --size_;
    if (chunks_.back()->empty()) {
      chunks_.pop_back();
      stamps_.pop_back();
    }
  }

  // Removes the element at `position`, moving the later ones down by one.
  iterator erase(const_iterator position) {
    const std::size_t at = static_cast<std::size_t>(position.index());
    for (std::size_t i = at; i + 1 < size_; ++i) (*this)[i] = std::move((*this)[i + 1]);
    pop_back();
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  // Removes the elements from `first` up to `last`, moving the later ones
  // down.
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t at = static_cast<std::size_t>(first.index());
    const std::size_t count = static_cast<std::size_t>(last.index() - first.index());
    if (count == 0) return {this, static_cast<std::ptrdiff_t>(at)};
    for (std::size_t i = at; i + count < size_; ++i) (*this)[i] = std::move((*this)[i + count]);
    for (std::size_t k = 0; k < count; ++k) pop_back();
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  // Inserts `item` before `position`, moving the later ones up by one.
  iterator insert(const_iterator position, T item) {
    const std::size_t at = static_cast<std::size_t>(position.index());
    push_back(std::move(item));
    for (std::size_t i = size_ - 1; i > at; --i) std::swap((*this)[i], (*this)[i - 1]);
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }

  void clear() {
    chunks_.clear();
    stamps_.clear();
    size_ = 0;
  }

  // Whether element `i` lies in a chunk no other list holds: changing or
  // releasing it then copies nothing and touches no other list.
  bool holds_alone(std::size_t i) const { return chunks_[i / ChunkSize].use_count() == 1; }

  static constexpr std::size_t chunk_size = ChunkSize;

  // Whether element `i` of this list and of `other` is one shared record
  // (both lists hold the same chunk at the same place).
  bool shares_element(const ChunkedList& other, std::size_t i) const {
    const std::size_t c = i / ChunkSize;
    return c < chunks_.size() && c < other.chunks_.size() && chunks_[c] == other.chunks_[c];
  }

  // How many elements from the start the two lists hold alike; the chunks
  // they share at one place are passed over without looking into them.
  std::size_t common_prefix(const ChunkedList& other) const {
    const std::size_t common = size_ < other.size_ ? size_ : other.size_;
    std::size_t i = 0;
    while (i < common) {
      if (i % ChunkSize == 0 && chunks_[i / ChunkSize] == other.chunks_[i / ChunkSize]) {
        i += ChunkSize;
        continue;
      }
      if (!((*this)[i] == other[i])) return i;
      ++i;
    }
    return common;
  }

  friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
    return a.size_ == b.size_ && a.common_prefix(b) == a.size_;
  }
  friend bool operator==(const ChunkedList& a, const std::vector<T>& b) {
    if (a.size_ != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

  // The elements of the chunk that holds element `i`, from its first one.
  std::span<const T> chunk_of(std::size_t i) const {
    const Chunk& chunk = *chunks_[i / ChunkSize];
    return std::span<const T>(chunk.data(), chunk.size());
  }

  // Visits, first to last, the chunks of this list that `other` does not
  // hold at the same place, and those it does hold that carry an element
  // `Mark{}(element)` holds for, as (index of the chunk's first element, its
  // elements, whether `other` holds the chunk too). `f` returns false to
  // stop the walk. Any other chunk costs a pointer comparison and, while its
  // mark is remembered, one load: a walk over two lists that share all but
  // a few chunks reads those few.
  template <class Mark, class F>
  void for_each_chunk_unlike(const ChunkedList& other, F&& f) const {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const Chunk& chunk = *chunks_[c];
      const bool shared = c < other.chunks_.size() && chunks_[c] == other.chunks_[c];
      if (shared && !marked<Mark>(chunk)) continue;
      if (!f(c * ChunkSize, std::span<const T>(chunk.data(), chunk.size()), shared)) return;
    }
  }

  // Whether the chunk that holds element `i` holds an element `Mark{}`
  // holds for; the chunk remembers the answer as for_each_chunk_unlike has it.
  template <class Mark>
  bool chunk_marked(std::size_t i) const {
    return marked<Mark>(*chunks_[i / ChunkSize]);
  }

  // Calls `f(digest)` with the digest of each chunk, first to last; each is
  // made once after its chunk last changed, so a walk over a list that
  // shares all but a few chunks with one walked before makes those few.
  template <class F>
    requires(!std::is_void_v<Digest>)
  void for_each_digest(F&& f) const {
    for (const auto& chunk : chunks_) f(*digest_of(*chunk));
  }
  // The digest of the chunk that holds element `i`, made as for_each_digest
  // makes it.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  std::shared_ptr<const typename D::Value> chunk_digest(std::size_t i) const {
    return digest_of(*chunks_[i / ChunkSize]);
  }

  // The stamps of the chunks as they stand, written into `out` (whose room
  // is reused).
  void stamps_into(ChunkStamps& out) const {
    out.chunks.assign(stamps_.begin(), stamps_.end());
    out.size = size_;
  }
  // Whether element `i` is unchanged since `stamps` were taken of this list
  // or of a list it was copied from: its chunk still carries the stamp it
  // had then.
  bool unchanged_since(const ChunkStamps& stamps, std::size_t i) const {
    const std::size_t c = i / ChunkSize;
    return c < stamps_.size() && c < stamps.chunks.size() && stamps_[c] == stamps.chunks[c];
  }

 private:
  // The digest of `chunk`, made on first need and kept with it.
  template <class D = Digest>
  static std::shared_ptr<const typename D::Value> digest_of(const Chunk& chunk) {
    auto digest = chunk.digest.load(std::memory_order_acquire);
    if (digest == nullptr) {
      digest = std::make_shared<const typename D::Value>(D{}(std::span<const T>(chunk.data(), chunk.size())));
      chunk.digest.store(digest, std::memory_order_release);
    }
    return digest;
  }
  // A distinct, even address for each mark.
  template <class Mark>
  struct MarkTag {
    alignas(2) static inline const char tag = 0;
  };

  // Whether `chunk` holds an element `Mark` holds for, found once and then
  // remembered by the chunk.
  template <class Mark>
  static bool marked(const Chunk& chunk) {
    const auto key = reinterpret_cast<std::uintptr_t>(&MarkTag<Mark>::tag);
    const std::uintptr_t known = chunk.marks.load(std::memory_order_relaxed);
    if ((known & ~std::uintptr_t{1}) == key) return (known & 1) != 0;
    bool any = false;
    for (const T& element : chunk)
      if (Mark{}(element)) {
        any = true;
        break;
      }
    chunk.marks.store(key | (any ? 1 : 0), std::memory_order_relaxed);
    return any;
  }

  // The chunk at `c`, copied first when another list holds it too.
  Chunk* own(std::size_t c) {
    // Whatever the caller does with the chunk, it is no longer the one the
    // stamps taken so far describe.
    stamps_[c] = chunked_list_detail::new_stamp();
    std::shared_ptr<Chunk>& chunk = chunks_[c];
    if (chunk.use_count() != 1) {
      auto copy = std::make_shared<Chunk>();
      copy->reserve(ChunkSize);
      copy->insert(copy->end(), chunk->begin(), chunk->end());
      chunk = std::move(copy);
    }
    // Its marks and digest are found again once it has changed.
    chunk->marks.store(0, std::memory_order_relaxed);
    if constexpr (!std::is_void_v<Digest>) chunk->digest.store(nullptr, std::memory_order_release);
    return chunk.get();
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<std::uint64_t> stamps_;  // parallel to chunks_
  std::size_t size_ = 0;
};

}  // namespace kavlo::base
