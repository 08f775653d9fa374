// A copy-on-write list of records held in fixed-size chunks, the chunks in
// fixed-size pages.
//
// Copying a `ChunkedList` copies one pointer per page: the copy and the
// original share every page and chunk until one of them changes it. Mutable
// access to an element (non-const `operator[]`, non-const iterators,
// `push_back`, `insert`, `erase`) first gives the list a page of its own when
// the page is shared, then a chunk of its own when the chunk is, so a change
// never shows through another list. Destroying a list frees only the pages
// and chunks no other list still holds.
//
// A copy of a document therefore costs the number of pages, not the number
// of chunks or records, and an edit of one record copies one page of chunk
// pointers and one chunk.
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
// change. A page remembers the same of its chunks. The answer is a plain
// function of a chunk or page that is immutable while shared, so lists
// sharing it share the answer too, from any thread.
//
// A list may be given a digest, a summary of a chunk's elements
// (`Digest{}(elements)`, of type `Digest::Value`), kept the same way: made
// on the first walk of digests that needs it after the chunk was made or
// taken for change, and shared with the chunk. A digest that can be folded
// (`Digest::fold(into, next)`) is also kept folded per page, so the fold of
// the whole list costs one step per page.
//
// References obtained through mutable access stay valid until the list is
// resized (as with a vector); a reference taken before the list was copied
// must not be used to change it afterwards, since the chunk may then be
// shared, nor after a walk of marks, which the change would leave stale.
#pragma once

#include <array>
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

// The stamps of a list's chunks and pages and its length, as they were
// when taken.
struct ChunkStamps {
  std::vector<std::uint64_t> chunks;
  std::vector<std::uint64_t> pages;
  std::size_t size = 0;
};

template <class T, std::size_t ChunkSize, class Digest = void, std::size_t PageChunks = 16>
class ChunkedList {
  using DigestSlot = typename chunked_list_detail::DigestStore<Digest>::type;

  struct Chunk : std::vector<T> {
    // The digest once made, null (or nothing) until then.
    [[no_unique_address]] mutable DigestSlot digest;
    // What the chunk is known to hold for one mark: the address of the
    // mark's tag, with the low bit set when an element is marked; 0 while
    // unknown.
    mutable std::atomic<std::uintptr_t> marks{0};
  };

  // Up to `PageChunks` consecutive chunks with their stamps, shared between
  // lists as a chunk is. A page remembers marks and a digest for its chunks
  // as a chunk does for its elements, so that a walk passes over a page
  // without touching any of its chunks.
  struct Page {
    std::array<std::shared_ptr<Chunk>, PageChunks> chunks;
    std::array<std::uint64_t, PageChunks> stamps{};
    std::size_t count = 0;
    // Renewed whenever a list takes the page for change, as a chunk's stamp
    // is: a page still carrying a stamp holds the chunks it held then.
    std::uint64_t stamp = 0;
    [[no_unique_address]] mutable DigestSlot digest;
    mutable std::atomic<std::uintptr_t> marks{0};

    Page() = default;
    // A copy taken for change: the chunks and their stamps; what the page
    // remembers is found again once it has changed.
    Page(const Page& other) : chunks(other.chunks), stamps(other.stamps), count(other.count) {}
    Page& operator=(const Page&) = delete;
  };
  static constexpr std::size_t kPageSize = ChunkSize * PageChunks;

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
  void reserve(std::size_t n) { pages_.reserve((n + kPageSize - 1) / kPageSize); }

  const T& operator[](std::size_t i) const { return chunk_at(i / ChunkSize)[i % ChunkSize]; }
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
    const std::size_t c = size_ / ChunkSize;
    if (size_ % ChunkSize == 0) {
      if (c % PageChunks == 0) pages_.push_back(std::make_shared<Page>());
      Page* page = own_page(c / PageChunks);
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(ChunkSize);
      page->chunks[page->count] = std::move(chunk);
      page->stamps[page->count] = 0;  // stamped by own() below
      ++page->count;
    }
    own(c)->push_back(std::move(item));
    ++size_;
  }

  void pop_back() {
    const std::size_t c = (size_ - 1) / ChunkSize;
    Chunk* chunk = own(c);
    chunk->pop_back();
    --size_;
    if (!chunk->empty()) return;
    // own() left the page held by this list alone.
    Page& page = *pages_[c / PageChunks];
    page.chunks[--page.count].reset();
    if (page.count == 0) pages_.pop_back();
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
    pages_.clear();
    size_ = 0;
  }

  // Whether element `i` lies in a chunk no other list holds: changing or
  // releasing it then copies nothing and touches no other list.
  bool holds_alone(std::size_t i) const {
    const std::size_t c = i / ChunkSize;
    const std::shared_ptr<Page>& page = pages_[c / PageChunks];
    return page.use_count() == 1 && page->chunks[c % PageChunks].use_count() == 1;
  }

  static constexpr std::size_t chunk_size = ChunkSize;
  static constexpr std::size_t page_size = kPageSize;

  // Whether element `i` of this list and of `other` is one shared record
  // (both lists hold the same chunk at the same place).
  bool shares_element(const ChunkedList& other, std::size_t i) const {
    const std::size_t c = i / ChunkSize;
    const std::size_t p = c / PageChunks;
    const std::size_t k = c % PageChunks;
    if (p >= pages_.size() || p >= other.pages_.size()) return false;
    const Page& mine = *pages_[p];
    const Page& theirs = *other.pages_[p];
    if (&mine == &theirs) return k < mine.count;
    return k < mine.count && k < theirs.count && mine.chunks[k] == theirs.chunks[k];
  }

  // How many elements from the start the two lists hold alike; the pages
  // and chunks they share at one place are passed over without looking
  // into them.
  std::size_t common_prefix(const ChunkedList& other) const {
    const std::size_t common = size_ < other.size_ ? size_ : other.size_;
    std::size_t i = 0;
    while (i < common) {
      if (i % ChunkSize == 0) {
        const std::size_t c = i / ChunkSize;
        const Page* mine = pages_[c / PageChunks].get();
        const Page* theirs = other.pages_[c / PageChunks].get();
        if (c % PageChunks == 0 && mine == theirs) {
          i += kPageSize;
          continue;
        }
        if (mine->chunks[c % PageChunks] == theirs->chunks[c % PageChunks]) {
          i += ChunkSize;
          continue;
        }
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
    const Chunk& chunk = chunk_at(i / ChunkSize);
    return std::span<const T>(chunk.data(), chunk.size());
  }

  // Visits, first to last, the chunks of this list that `other` does not
  // hold at the same place, and those it does hold that carry an element
  // `Mark{}(element)` holds for, as (index of the chunk's first element, its
  // elements, whether `other` holds the chunk too). `f` returns false to
  // stop the walk. A page both lists hold costs a pointer comparison and,
  // while its mark is remembered, one load; so does any other shared
  // chunk: a walk over two lists that share all but a few chunks reads
  // those few and the pages that hold them.
  template <class Mark, class F>
  void for_each_chunk_unlike(const ChunkedList& other, F&& f) const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      const Page* theirs = p < other.pages_.size() ? other.pages_[p].get() : nullptr;
      const bool page_shared = theirs == &page;
      if (page_shared && !page_marked<Mark>(page)) continue;
      for (std::size_t k = 0; k < page.count; ++k) {
        const Chunk& chunk = *page.chunks[k];
        const bool shared = page_shared || (theirs != nullptr && k < theirs->count && theirs->chunks[k] == page.chunks[k]);
        if (shared && !marked<Mark>(chunk)) continue;
        if (!f((p * PageChunks + k) * ChunkSize, std::span<const T>(chunk.data(), chunk.size()), shared)) return;
      }
    }
  }

  // Visits, first to last, the chunks of this list that `other` does not
  // hold at the same place (those shares_element denies), as (index of the
  // chunk's first element, its elements). A page both lists hold is passed
  // over whole.
  template <class F>
  void for_each_chunk_not_shared(const ChunkedList& other, F&& f) const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      const Page* theirs = p < other.pages_.size() ? other.pages_[p].get() : nullptr;
      if (theirs == &page) continue;
      for (std::size_t k = 0; k < page.count; ++k) {
        if (theirs != nullptr && k < theirs->count && theirs->chunks[k] == page.chunks[k]) continue;
        const Chunk& chunk = *page.chunks[k];
        f((p * PageChunks + k) * ChunkSize, std::span<const T>(chunk.data(), chunk.size()));
      }
    }
  }

  // Whether the chunk that holds element `i` holds an element `Mark{}`
  // holds for; the chunk remembers the answer as for_each_chunk_unlike has it.
  template <class Mark>
  bool chunk_marked(std::size_t i) const {
    return marked<Mark>(chunk_at(i / ChunkSize));
  }

  // Calls `f(digest)` with the digest of each chunk, first to last; each is
  // made once after its chunk last changed, so a walk over a list that
  // shares all but a few chunks with one walked before makes those few.
  template <class F>
    requires(!std::is_void_v<Digest>)
  void for_each_digest(F&& f) const {
    for (const auto& page : pages_)
      for (std::size_t k = 0; k < page->count; ++k) f(chunk_digest(*page->chunks[k]));
  }

  // The digests of all chunks folded into one, first to last, by
  // `Digest::fold(into, next)` from a value-initialised one. Each page keeps
  // the fold of its chunks, made again only after the page changed, so the
  // cost follows the pages, not the chunks or the elements.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  typename D::Value total_digest() const {
    typename D::Value total{};
    for (const auto& page : pages_) D::fold(total, page_digest(*page));
    return total;
  }
  // The digest of the chunk that holds element `i`, made as for_each_digest
  // makes it, shared with the chunk.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  std::shared_ptr<const typename D::Value> digest_at(std::size_t i) const {
    const Chunk& chunk = chunk_at(i / ChunkSize);
    return remembered_digest(chunk, [&] { return D{}(std::span<const T>(chunk.data(), chunk.size())); });
  }

  // The stamps of the chunks as they stand, written into `out` (whose room
  // is reused).
  void stamps_into(ChunkStamps& out) const {
    out.chunks.clear();
    out.chunks.reserve(pages_.size() * PageChunks);
    out.pages.clear();
    out.pages.reserve(pages_.size());
    for (const auto& page : pages_) {
      out.chunks.insert(out.chunks.end(), page->stamps.begin(), page->stamps.begin() + page->count);
      out.pages.push_back(page->stamp);
    }
    out.size = size_;
  }
  // Calls `f(first)` with the index of the first element of every chunk,
  // first to last, that is not unchanged since `stamps` were taken (as
  // unchanged_since tells); a page still carrying its stamp is passed over
  // whole.
  template <class F>
  void for_each_chunk_changed_since(const ChunkStamps& stamps, F&& f) const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      if (p < stamps.pages.size() && page.stamp == stamps.pages[p]) continue;
      for (std::size_t k = 0; k < page.count; ++k) {
        const std::size_t c = p * PageChunks + k;
        if (c < stamps.chunks.size() && page.stamps[k] == stamps.chunks[c]) continue;
        f(c * ChunkSize);
      }
    }
  }
  // Whether element `i` is unchanged since `stamps` were taken of this list
  // or of a list it was copied from: its chunk still carries the stamp it
  // had then.
  bool unchanged_since(const ChunkStamps& stamps, std::size_t i) const {
    const std::size_t c = i / ChunkSize;
    if (c >= stamps.chunks.size() || c / PageChunks >= pages_.size()) return false;
    const Page& page = *pages_[c / PageChunks];
    return c % PageChunks < page.count && page.stamps[c % PageChunks] == stamps.chunks[c];
  }

 private:
  // A distinct, even address for each mark.
  template <class Mark>
  struct MarkTag {
    alignas(2) static inline const char tag = 0;
  };

  const Chunk& chunk_at(std::size_t c) const { return *pages_[c / PageChunks]->chunks[c % PageChunks]; }

  // Whether `holder` (a chunk or a page) is known, for `Mark`, to hold a
  // marked element: found once by `find` and then remembered by the holder.
  template <class Mark, class Holder, class Find>
  static bool remembered_mark(const Holder& holder, Find&& find) {
    const auto key = reinterpret_cast<std::uintptr_t>(&MarkTag<Mark>::tag);
    const std::uintptr_t known = holder.marks.load(std::memory_order_relaxed);
    if ((known & ~std::uintptr_t{1}) == key) return (known & 1) != 0;
    const bool any = find();
    holder.marks.store(key | (any ? 1 : 0), std::memory_order_relaxed);
    return any;
  }

  // Whether `chunk` holds an element `Mark` holds for.
  template <class Mark>
  static bool marked(const Chunk& chunk) {
    return remembered_mark<Mark>(chunk, [&] {
      for (const T& element : chunk)
        if (Mark{}(element)) return true;
      return false;
    });
  }
  // Whether any chunk of `page` does.
  template <class Mark>
  static bool page_marked(const Page& page) {
    return remembered_mark<Mark>(page, [&] {
      for (std::size_t k = 0; k < page.count; ++k)
        if (marked<Mark>(*page.chunks[k])) return true;
      return false;
    });
  }

  // The digest of `holder`, made by `make` when it has none yet.
  template <class Holder, class Make>
  static auto remembered_digest(const Holder& holder, Make&& make) {
    auto digest = holder.digest.load(std::memory_order_acquire);
    if (digest == nullptr) {
      digest = std::make_shared<const typename Digest::Value>(make());
      holder.digest.store(digest, std::memory_order_release);
    }
    return digest;
  }
  static auto chunk_digest(const Chunk& chunk) {
    return *remembered_digest(chunk, [&] { return Digest{}(std::span<const T>(chunk.data(), chunk.size())); });
  }
  static auto page_digest(const Page& page) {
    return *remembered_digest(page, [&] {
      typename Digest::Value folded{};
      for (std::size_t k = 0; k < page.count; ++k) Digest::fold(folded, chunk_digest(*page.chunks[k]));
      return folded;
    });
  }

  // The page at `p`, copied first when another list holds it too; what it
  // remembers is found again once it has changed.
  Page* own_page(std::size_t p) {
    std::shared_ptr<Page>& page = pages_[p];
    if (page.use_count() != 1) page = std::make_shared<Page>(*page);
    page->stamp = chunked_list_detail::new_stamp();
    page->marks.store(0, std::memory_order_relaxed);
    if constexpr (!std::is_void_v<Digest>) page->digest.store(nullptr, std::memory_order_release);
    return page.get();
  }

  // The chunk at `c`, copied first when another list holds it (or its page)
  // too.
  Chunk* own(std::size_t c) {
    Page* page = own_page(c / PageChunks);
    const std::size_t k = c % PageChunks;
    // Whatever the caller does with the chunk, it is no longer the one the
    // stamps taken so far describe.
    page->stamps[k] = chunked_list_detail::new_stamp();
    std::shared_ptr<Chunk>& chunk = page->chunks[k];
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

  std::vector<std::shared_ptr<Page>> pages_;
  std::size_t size_ = 0;
};

}  // namespace kavlo::base
