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
// Chunks hold up to `ChunkSize` records. Appending fills them in turn;
// inserting or erasing before the end changes only the chunk concerned
// (splitting it when full, dropping it when emptied, splitting its page
// when that holds too many chunks) and the list's table of where each page
// starts, so that the chunks after it stay shared, each one place nearer or
// further. Moving a record is an erase and an insert. Walks that compare two
// lists say whether they ask for a chunk held at the same index or held
// anywhere.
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

#include <algorithm>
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

// The stamps of a list's pages and chunks, each with the index its first
// element had, and the list's length, as they were when taken. Kept a page
// at a time, in the order of the list: each page's record of its chunks is
// made once for that page and shared with it (and so by every set of stamps
// taken while the page stands), so that taking stamps costs a step per page,
// not per chunk. Copies share the records (a document copied for an edit
// carries its stamps without copying them).
struct ChunkStamps {
  struct Held {
    std::uint64_t stamp = 0;
    std::size_t first = 0;
  };
  // The chunks of one page, with the index of each one's first element
  // within the page, and the largest of their stamps.
  struct HeldChunks {
    std::vector<Held> chunks;
    std::uint64_t largest = 0;
  };
  // One page: its stamp and first index, and its chunks.
  struct HeldPage {
    std::uint64_t stamp = 0;
    std::size_t first = 0;
    std::shared_ptr<const HeldChunks> chunks;
  };
  std::shared_ptr<std::vector<HeldPage>> pages;
  // The largest stamps taken: a page or chunk carrying a larger one was
  // made or changed since, and is passed over without a search.
  std::uint64_t largest_page = 0;
  std::uint64_t largest_chunk = 0;
  std::size_t size = 0;

  // How many chunks the stamps were taken of.
  std::size_t chunk_count() const {
    std::size_t count = 0;
    if (pages)
      for (const HeldPage& page : *pages) count += page.chunks->chunks.size();
    return count;
  }
  // The page held at index `first` with `stamp`, or, for `anywhere`, held
  // wherever; `hint` is where in the list of pages to look first.
  bool holds_page(std::uint64_t stamp, std::size_t first, std::size_t hint, bool anywhere) const {
    if (!pages || stamp > largest_page) return false;
    const std::vector<HeldPage>& all = *pages;
    if (const HeldPage* at = page_at(first); at != nullptr && at->first == first && at->stamp == stamp) return true;
    if (!anywhere) return false;
    for (std::size_t p : {hint, hint - 1, hint + 1})
      if (p < all.size() && all[p].stamp == stamp) return true;
    for (const HeldPage& page : all)
      if (page.stamp == stamp) return true;
    return false;
  }
  // Whether a chunk with `stamp` was held with its first element at index
  // `first` or, for `anywhere`, held wherever.
  bool holds_chunk(std::uint64_t stamp, std::size_t first, bool anywhere) const {
    if (!pages || stamp > largest_chunk) return false;
    const HeldPage* at = page_at(first);
    if (at != nullptr) {
      for (const Held& held : at->chunks->chunks)
        if (held.stamp == stamp) return anywhere || at->first + held.first == first;
    }
    if (!anywhere) return false;
    for (const HeldPage& page : *pages) {
      if (&page == at || stamp > page.chunks->largest) continue;
      for (const Held& held : page.chunks->chunks)
        if (held.stamp == stamp) return true;
    }
    return false;
  }

 private:
  // The page that held index `i`, null past the end.
  const HeldPage* page_at(std::size_t i) const {
    const std::vector<HeldPage>& all = *pages;
    if (i >= size) return nullptr;
    auto after = std::upper_bound(all.begin(), all.end(), i, [](std::size_t v, const HeldPage& p) { return v < p.first; });
    return after == all.begin() ? nullptr : &*(after - 1);
  }
};

// What a look at stamps counts as unchanged: a chunk (or page) still
// carrying its stamp anywhere in the list, or only where its first element
// keeps the index it had.
enum class StampPlace { anywhere, same_index };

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
    // The number of elements in chunks 0 to k, for each k below `count`.
    std::array<std::size_t, PageChunks> ends{};
    std::size_t count = 0;
    // Renewed whenever a list takes the page for change, as a chunk's stamp
    // is: a page still carrying a stamp holds the chunks it held then.
    std::uint64_t stamp = 0;
    [[no_unique_address]] mutable DigestSlot digest;
    mutable std::atomic<std::uintptr_t> marks{0};
    // The record of the chunks' stamps that stamps_into takes, made by the
    // first that needs it after the page was made or taken for change.
    mutable std::atomic<std::shared_ptr<const ChunkStamps::HeldChunks>> held;

    Page() = default;
    // A copy taken for change: the chunks and their stamps; what the page
    // remembers is found again once it has changed.
    Page(const Page& other) : chunks(other.chunks), stamps(other.stamps), ends(other.ends), count(other.count) {}
    Page& operator=(const Page&) = delete;
    std::size_t size() const { return count == 0 ? 0 : ends[count - 1]; }
    // The index within the page of chunk k's first element.
    std::size_t start(std::size_t k) const { return k == 0 ? 0 : ends[k - 1]; }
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
  void reserve(std::size_t n) {
    pages_.reserve((n + kPageSize - 1) / kPageSize);
    starts_.reserve((n + kPageSize - 1) / kPageSize);
  }

  const T& operator[](std::size_t i) const {
    const Place at = locate(i);
    return (*pages_[at.page]->chunks[at.chunk])[at.offset];
  }
  T& operator[](std::size_t i) {
    const Place at = locate(i);
    return (*own(at.page, at.chunk))[at.offset];
  }
  const T& front() const { return (*this)[0]; }
  T& front() { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  T& back() { return (*this)[size_ - 1]; }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<std::ptrdiff_t>(size_)}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, static_cast<std::ptrdiff_t>(size_)}; }

  void push_back(T item) {
    if (size_ == 0 || pages_.back()->chunks[pages_.back()->count - 1]->size() == ChunkSize) {
      if (pages_.empty() || pages_.back()->count == PageChunks) {
        pages_.push_back(std::make_shared<Page>());
        starts_.push_back(size_);
      }
      Page* page = own_page(pages_.size() - 1);
      page->chunks[page->count] = new_chunk();
      page->ends[page->count] = page->size();
      ++page->count;
    }
    const std::size_t p = pages_.size() - 1;
    Page* page = own_page(p);
    own(p, page->count - 1)->push_back(std::move(item));
    ++page->ends[page->count - 1];
    ++size_;
    if (!regular_) index_blocks();
  }

  void pop_back() {
    const std::size_t p = pages_.size() - 1;
    Page* page = own_page(p);
    const std::size_t k = page->count - 1;
    Chunk* chunk = own(p, k);
    chunk->pop_back();
    --page->ends[k];
    --size_;
    if (chunk->empty()) {
      page->chunks[--page->count].reset();
      if (page->count == 0) {
        pages_.pop_back();
        starts_.pop_back();
      }
    }
    if (!regular_) index_blocks();
  }

  // Removes the element at `position`. Only its chunk changes (and leaves
  // the list when emptied), with the page of chunk pointers that holds it:
  // the later chunks stay as they are, one place nearer the front.
  iterator erase(const_iterator position) {
    const std::size_t at = static_cast<std::size_t>(position.index());
    if (at + 1 == size_) {
      pop_back();
      return end();
    }
    const Place place = locate(at);
    Page* page = own_page(place.page);
    if (page->chunks[place.chunk]->size() == 1) {
      drop_chunk(place.page, place.chunk);
    } else {
      Chunk* chunk = own(place.page, place.chunk);
      chunk->erase(chunk->begin() + static_cast<std::ptrdiff_t>(place.offset));
      count_elements(*page);
    }
    --size_;
    count_pages(place.page);
    regular_ = false;
    index_blocks();
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  // Removes the elements from `first` up to `last`, one at a time.
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t at = static_cast<std::size_t>(first.index());
    const std::size_t count = static_cast<std::size_t>(last.index() - first.index());
    for (std::size_t k = 0; k < count; ++k) erase(const_iterator(this, static_cast<std::ptrdiff_t>(at)));
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  // Inserts `item` before `position`. It goes into the chunk that holds
  // `position` (or the end of the one before, when `position` starts a
  // chunk and that one has room); a full chunk is split in two, and a page
  // that then holds too many chunks is split too. The other chunks and
  // pages stay as they are, one place further back.
  iterator insert(const_iterator position, T item) {
    const std::size_t at = static_cast<std::size_t>(position.index());
    if (at == size_) {
      push_back(std::move(item));
      return {this, static_cast<std::ptrdiff_t>(at)};
    }
    Place place = locate(at);
    if (place.offset == 0 && at > 0) {
      const Place before = locate(at - 1);
      if (pages_[before.page]->chunks[before.chunk]->size() < ChunkSize) place = {before.page, before.chunk, before.offset + 1, before.first};
    }
    Page* page = own_page(place.page);
    Chunk* chunk = own(place.page, place.chunk);
    std::shared_ptr<Chunk> tail;
    if (chunk->size() == ChunkSize) {
      // Split: the second half moves to a chunk of its own after this one.
      const std::size_t half = ChunkSize / 2;
      tail = new_chunk();
      tail->insert(tail->end(), std::make_move_iterator(chunk->begin() + half), std::make_move_iterator(chunk->end()));
      chunk->erase(chunk->begin() + half, chunk->end());
      if (place.offset > half) {
        tail->insert(tail->begin() + static_cast<std::ptrdiff_t>(place.offset - half), std::move(item));
      } else {
        chunk->insert(chunk->begin() + static_cast<std::ptrdiff_t>(place.offset), std::move(item));
      }
    } else {
      chunk->insert(chunk->begin() + static_cast<std::ptrdiff_t>(place.offset), std::move(item));
    }
    ++size_;
    count_elements(*page);
    if (tail) add_chunk(place.page, place.chunk + 1, std::move(tail));
    count_pages(place.page);
    regular_ = false;
    index_blocks();
    return {this, static_cast<std::ptrdiff_t>(at)};
  }

  // Moves the element at `from` to `to`, the elements between moving up or
  // down by one, as a rotation of that range would leave them; it costs an
  // erase and an insert, never a walk over the elements between.
  void move(std::size_t from, std::size_t to) {
    if (from == to) return;
    T item = std::move((*this)[from]);
    erase(const_iterator(this, static_cast<std::ptrdiff_t>(from)));
    insert(const_iterator(this, static_cast<std::ptrdiff_t>(to)), std::move(item));
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }

  void clear() {
    pages_.clear();
    starts_.clear();
    size_ = 0;
    regular_ = true;
    blocks_.reset();
  }

  // Whether element `i` lies in a chunk no other list holds: changing or
  // releasing it then copies nothing and touches no other list.
  bool holds_alone(std::size_t i) const {
    const Place at = locate(i);
    const std::shared_ptr<Page>& page = pages_[at.page];
    return page.use_count() == 1 && page->chunks[at.chunk].use_count() == 1;
  }

  // The most elements a chunk holds; a chunk may hold fewer, wherever it
  // lies, once elements were inserted or erased before the end.
  static constexpr std::size_t chunk_size = ChunkSize;
  static constexpr std::size_t page_size = kPageSize;

  // Whether element `i` of this list and of `other` is one shared record at
  // one place: both lists hold the same chunk with its first element at the
  // same index.
  bool shares_element(const ChunkedList& other, std::size_t i) const {
    if (i >= size_ || i >= other.size_) return false;
    const Place mine = locate(i);
    const Place theirs = other.locate(i);
    return mine.first == theirs.first && chunk_of_place(mine) == other.chunk_of_place(theirs);
  }

  // How many elements the page that element `i` of this list starts holds,
  // when element `j` of `other` starts the same page (one page both lists
  // hold, `i` and `j` at its first element); 0 otherwise. Nothing of the
  // page is read but its size.
  std::size_t shared_page(const ChunkedList& other, std::size_t i, std::size_t j) const {
    if (i >= size_ || j >= other.size_) return 0;
    const Place mine = locate(i);
    if (mine.chunk != 0 || mine.offset != 0) return 0;
    const Place theirs = other.locate(j);
    if (theirs.chunk != 0 || theirs.offset != 0 || pages_[mine.page] != other.pages_[theirs.page]) return 0;
    return pages_[mine.page]->size();
  }

  // How many of the `count` elements from `i` of this list are, one by one,
  // the very records of `other` from `j` on: held in the same chunk at the
  // same place in it. The rest of a page both lists hold, met at the same
  // place in it, costs one step, a chunk they share elsewhere one step, and
  // neither is read but for the sizes its page keeps.
  std::size_t shared_run(const ChunkedList& other, std::size_t i, std::size_t j, std::size_t count) const {
    if (i >= size_ || j >= other.size_) return 0;
    count = std::min({count, size_ - i, other.size_ - j});
    std::size_t k = 0;
    while (k < count) {
      const Place mine = locate(i + k);
      const Place theirs = other.locate(j + k);
      const Page& page = *pages_[mine.page];
      // One page both hold, at the same place in it: the same records up to
      // its end.
      const std::size_t in_page = i + k - starts_[mine.page];
      if (&page == other.pages_[theirs.page].get() && in_page == j + k - other.starts_[theirs.page]) {
        k += page.size() - in_page;
        continue;
      }
      if (mine.offset != theirs.offset || page.chunks[mine.chunk] != other.pages_[theirs.page]->chunks[theirs.chunk])
        break;
      k += page.ends[mine.chunk] - page.start(mine.chunk) - mine.offset;
    }
    return std::min(k, count);
  }

  // How many elements from the start the two lists hold alike; the pages
  // and chunks they share at one place are passed over without looking
  // into them.
  std::size_t common_prefix(const ChunkedList& other) const {
    const std::size_t common = size_ < other.size_ ? size_ : other.size_;
    std::size_t i = 0;
    while (i < common) {
      const Place mine = locate(i);
      const Place theirs = other.locate(i);
      const Page& page = *pages_[mine.page];
      const std::size_t page_first = starts_[mine.page];
      std::size_t next;
      if (&page == other.pages_[theirs.page].get() && page_first == other.starts_[theirs.page]) {
        next = page_first + page.size();
      } else if (mine.first == theirs.first && chunk_of_place(mine) == other.chunk_of_place(theirs)) {
        next = mine.first + chunk_of_place(mine)->size();
      } else {
        const Chunk& a = *chunk_of_place(mine);
        const Chunk& b = *other.chunk_of_place(theirs);
        const std::size_t run = std::min(a.size() - mine.offset, b.size() - theirs.offset);
        for (std::size_t k = 0; k < run; ++k)
          if (!(a[mine.offset + k] == b[theirs.offset + k])) return i + k;
        next = i + run;
      }
      i = next;
    }
    return common;
  }

  // How many elements at the end the two lists hold alike, of at most
  // `limit`: compared by value from the last one back, except that an
  // element both lists hold as one record (the same chunk) vouches for the
  // ones before it in that chunk, which are passed over without looking
  // into them. So a list whose chunks were shifted by an insert or a
  // removal before them still costs a step per chunk wherever the two
  // share the chunks.
  std::size_t common_suffix(const ChunkedList& other, std::size_t limit) const {
    limit = std::min({limit, size_, other.size_});
    std::size_t n = 0;
    while (n < limit) {
      const std::size_t i = size_ - 1 - n;
      const std::size_t j = other.size_ - 1 - n;
      const T* mine = &(*this)[i];
      const T* theirs = &other[j];
      // How many elements each chunk holds up to this one.
      const auto mine_in = static_cast<std::size_t>(mine - chunk_of(i).data()) + 1;
      if (mine == theirs) {
        // One chunk both hold: its elements up to this one are alike too.
        n += std::min(mine_in, limit - n);
        continue;
      }
      const auto theirs_in = static_cast<std::size_t>(theirs - other.chunk_of(j).data()) + 1;
      // The two chunks are walked back side by side as far as both go.
      const std::size_t run = std::min({mine_in, theirs_in, limit - n});
      for (std::size_t k = 0; k < run; ++k, ++n)
        if (!(*(mine - k) == *(theirs - k))) return n;
    }
    return n;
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
    const Chunk& chunk = *chunk_of_place(locate(i));
    return std::span<const T>(chunk.data(), chunk.size());
  }
  // The index of the first element of the chunk that holds element `i`.
  std::size_t chunk_start(std::size_t i) const { return locate(i).first; }
  // The indices of the first element of the page that holds element `i`
  // and of the element after its last.
  std::pair<std::size_t, std::size_t> page_bounds(std::size_t i) const {
    const std::size_t p = locate(i).page;
    return {starts_[p], starts_[p] + pages_[p]->size()};
  }

  // Visits, first to last, the chunks of this list that `other` does not
  // hold (at any place), and those it does hold that carry an element
  // `Mark{}(element)` holds for, as (index of the chunk's first element, its
  // elements, whether `other` holds the chunk too). `f` returns false to
  // stop the walk. A page both lists hold costs a lookup among the pages
  // and, while its mark is remembered, one load; so does any other shared
  // chunk: a walk over two lists that share all but a few chunks, wherever
  // an insertion or removal has moved them, reads those few and the pages
  // that hold them.
  template <class Mark, class F>
  void for_each_chunk_unlike(const ChunkedList& other, F&& f) const {
    const Holdings theirs(other, *this);
    std::size_t first = 0;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      const bool page_shared = theirs.holds(&page);
      if (page_shared && !page_marked<Mark>(page)) {
        first += page.size();
        continue;
      }
      for (std::size_t k = 0; k < page.count; ++k) {
        const Chunk& chunk = *page.chunks[k];
        const std::size_t at = first;
        first += chunk.size();
        const bool shared = page_shared || theirs.holds(&chunk);
        if (shared && !marked<Mark>(chunk)) continue;
        if (!f(at, std::span<const T>(chunk.data(), chunk.size()), shared)) return;
      }
    }
  }

  // Visits, first to last, the chunks of this list that `other` does not
  // hold at the same place (those shares_element denies), as (index of the
  // chunk's first element, its elements). A page both lists hold at one
  // place is passed over whole.
  template <class F>
  void for_each_chunk_not_shared(const ChunkedList& other, F&& f) const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      const std::size_t page_first = starts_[p];
      if (page_first < other.size_) {
        const Place theirs = other.locate(page_first);
        if (theirs.first == page_first && theirs.chunk == 0 && other.pages_[theirs.page].get() == &page) continue;
      }
      for (std::size_t k = 0; k < page.count; ++k) {
        const std::size_t first = page_first + page.start(k);
        const Chunk& chunk = *page.chunks[k];
        if (first < other.size_) {
          const Place theirs = other.locate(first);
          if (theirs.first == first && other.chunk_of_place(theirs) == &chunk) continue;
        }
        f(first, std::span<const T>(chunk.data(), chunk.size()));
      }
    }
  }

  // Whether the chunk that holds element `i` holds an element `Mark{}`
  // holds for; the chunk remembers the answer as for_each_chunk_unlike has it.
  template <class Mark>
  bool chunk_marked(std::size_t i) const {
    return marked<Mark>(*chunk_of_place(locate(i)));
  }
  // Whether the page that holds element `i` holds an element `Mark{}` holds
  // for; the page remembers the answer, and so do its chunks.
  template <class Mark>
  bool page_marked_at(std::size_t i) const {
    return page_marked<Mark>(*pages_[locate(i).page]);
  }

  // Calls `f(digest)` with the digest of each chunk, first to last; each is
  // made once after its chunk last changed, so a walk over a list that
  // shares all but a few chunks with one walked before makes those few.
  template <class F>
    requires(!std::is_void_v<Digest>)
  void for_each_digest(F&& f) const {
    for (const auto& page : pages_)
      for (std::size_t k = 0; k < page->count; ++k) f(*chunk_digest(*page->chunks[k]));
  }

  // The digests of all chunks folded into one, first to last, by
  // `Digest::fold(into, next)` from a value-initialised one. Each page keeps
  // the fold of its chunks, made again only after the page changed, so the
  // cost follows the pages, not the chunks or the elements.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  typename D::Value total_digest() const {
    typename D::Value total{};
    for (const auto& page : pages_) D::fold(total, *page_digest(*page));
    return total;
  }
  // The digest of the chunk that holds element `i`, made as for_each_digest
  // makes it, shared with the chunk.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  std::shared_ptr<const typename D::Value> digest_at(std::size_t i) const {
    const Chunk& chunk = *chunk_of_place(locate(i));
    return remembered_digest(chunk, [&] { return D{}(std::span<const T>(chunk.data(), chunk.size())); });
  }

  // The folded digest of the chunks of the page that holds element `i`,
  // made as total_digest makes it, shared with the page.
  template <class D = Digest>
    requires(!std::is_void_v<D>)
  std::shared_ptr<const typename D::Value> page_digest_at(std::size_t i) const {
    return page_digest(*pages_[locate(i).page]);
  }

  // The stamps of the pages and chunks as they stand, with the indices of
  // their first elements, written into `out` (whose room is reused when no
  // copy shares it): a record per page, whose chunks' record the page keeps
  // once made, so the cost follows the pages and those changed since the
  // last stamps were taken.
  void stamps_into(ChunkStamps& out) const {
    if (!out.pages || out.pages.use_count() != 1) out.pages = std::make_shared<std::vector<ChunkStamps::HeldPage>>();
    std::vector<ChunkStamps::HeldPage>& pages = *out.pages;
    pages.clear();
    pages.reserve(pages_.size());
    out.largest_page = 0;
    out.largest_chunk = 0;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      auto held = held_chunks(page);
      out.largest_page = std::max(out.largest_page, page.stamp);
      out.largest_chunk = std::max(out.largest_chunk, held->largest);
      pages.push_back({page.stamp, starts_[p], std::move(held)});
    }
    out.size = size_;
  }
  // Calls `f(first)` with the index of the first element of every chunk,
  // first to last, that is not unchanged since `stamps` were taken (as
  // unchanged_since tells, for `place`); a page still carrying its stamp
  // (where `place` asks) is passed over whole.
  template <class F>
  void for_each_chunk_changed_since(const ChunkStamps& stamps, F&& f, StampPlace place = StampPlace::same_index) const {
    const bool anywhere = place == StampPlace::anywhere;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      if (stamps.holds_page(page.stamp, starts_[p], p, anywhere)) continue;
      for (std::size_t k = 0; k < page.count; ++k) {
        const std::size_t first = starts_[p] + page.start(k);
        if (!stamps.holds_chunk(page.stamps[k], first, anywhere)) f(first);
      }
    }
  }
  // Whether element `i` is unchanged since `stamps` were taken of this list
  // or of a list it was copied from: its chunk still carries the stamp it
  // had then and, for StampPlace::same_index, starts where it started then.
  bool unchanged_since(const ChunkStamps& stamps, std::size_t i, StampPlace place = StampPlace::same_index) const {
    if (i >= size_) return false;
    const Place at = locate(i);
    return stamps.holds_chunk(pages_[at.page]->stamps[at.chunk], at.first, place == StampPlace::anywhere);
  }

 private:
  // Where element `i` lies: its page, its chunk in the page, its place in
  // the chunk, and the index of the chunk's first element.
  struct Place {
    std::size_t page;
    std::size_t chunk;
    std::size_t offset;
    std::size_t first;
  };
  // While every chunk but the last is full and so is every page but the
  // last, a place is found by division; once an element was inserted or
  // erased before the end, from the chunk that holds the first element of
  // `i`'s run of `ChunkSize` (the block index), then the next chunks, of
  // which a run meets few.
  Place locate(std::size_t i) const {
    if (regular_) {
      const std::size_t c = i / ChunkSize;
      return {c / PageChunks, c % PageChunks, i % ChunkSize, i - i % ChunkSize};
    }
    const std::uint32_t at = (*blocks_)[i / ChunkSize];
    std::size_t p = at / PageChunks;
    std::size_t k = at % PageChunks;
    for (;;) {
      const Page& page = *pages_[p];
      if (i < starts_[p] + page.ends[k]) {
        const std::size_t first = starts_[p] + page.start(k);
        return {p, k, i - first, first};
      }
      if (++k == page.count) {
        k = 0;
        ++p;
      }
    }
  }

  // Makes the block index again after the chunks changed; none while the
  // list is regular. The index is shared by copies, as the pages are.
  void index_blocks() {
    if (regular_) {
      blocks_.reset();
      return;
    }
    auto blocks = std::make_shared<std::vector<std::uint32_t>>();
    blocks->reserve((size_ + ChunkSize - 1) / ChunkSize);
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = *pages_[p];
      for (std::size_t k = 0; k < page.count; ++k) {
        const std::size_t end = starts_[p] + page.ends[k];
        while (blocks->size() * ChunkSize < end) blocks->push_back(static_cast<std::uint32_t>(p * PageChunks + k));
      }
    }
    blocks_ = std::move(blocks);
  }
  const Chunk* chunk_of_place(const Place& at) const { return pages_[at.page]->chunks[at.chunk].get(); }

  // The stamps of `page`'s chunks with the index of each one's first
  // element in the page, made once and kept by the page.
  static std::shared_ptr<const ChunkStamps::HeldChunks> held_chunks(const Page& page) {
    auto held = page.held.load(std::memory_order_acquire);
    if (held == nullptr) {
      auto made = std::make_shared<ChunkStamps::HeldChunks>();
      made->chunks.reserve(page.count);
      for (std::size_t k = 0; k < page.count; ++k) {
        made->chunks.push_back({page.stamps[k], page.start(k)});
        made->largest = std::max(made->largest, page.stamps[k]);
      }
      held = std::move(made);
      page.held.store(held, std::memory_order_release);
    }
    return held;
  }

  // The pages of one list, and the chunks of those of its pages another
  // list does not hold, sorted for lookup.
  class Holdings {
   public:
    Holdings(const ChunkedList& list, const ChunkedList& other) {
      pages_.reserve(list.pages_.size());
      for (const auto& page : list.pages_) pages_.push_back(page.get());
      std::sort(pages_.begin(), pages_.end());
      std::vector<const void*> others;
      others.reserve(other.pages_.size());
      for (const auto& page : other.pages_) others.push_back(page.get());
      std::sort(others.begin(), others.end());
      for (const auto& page : list.pages_) {
        if (std::binary_search(others.begin(), others.end(), static_cast<const void*>(page.get()))) continue;
        for (std::size_t k = 0; k < page->count; ++k) chunks_.push_back(page->chunks[k].get());
      }
      std::sort(chunks_.begin(), chunks_.end());
    }
    bool holds(const void* page_or_chunk) const {
      return std::binary_search(pages_.begin(), pages_.end(), page_or_chunk) ||
             std::binary_search(chunks_.begin(), chunks_.end(), page_or_chunk);
    }

   private:
    std::vector<const void*> pages_;
    std::vector<const void*> chunks_;
  };

  // A distinct, even address for each mark.
  template <class Mark>
  struct MarkTag {
    alignas(2) static inline const char tag = 0;
  };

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
  // The digests are handed out shared, as the holder keeps them: a digest
  // is read where it lies, never copied.
  static auto chunk_digest(const Chunk& chunk) {
    return remembered_digest(chunk, [&] { return Digest{}(std::span<const T>(chunk.data(), chunk.size())); });
  }
  static auto page_digest(const Page& page) {
    return remembered_digest(page, [&] {
      typename Digest::Value folded{};
      for (std::size_t k = 0; k < page.count; ++k) Digest::fold(folded, *chunk_digest(*page.chunks[k]));
      return folded;
    });
  }

  // A new, empty chunk with room for a full one.
  static std::shared_ptr<Chunk> new_chunk() {
    auto chunk = std::make_shared<Chunk>();
    chunk->reserve(ChunkSize);
    return chunk;
  }

  // The page at `p`, copied first when another list holds it too; what it
  // remembers is found again once it has changed.
  Page* own_page(std::size_t p) {
    std::shared_ptr<Page>& page = pages_[p];
    if (page.use_count() != 1) page = std::make_shared<Page>(*page);
    page->stamp = chunked_list_detail::new_stamp();
    page->marks.store(0, std::memory_order_relaxed);
    page->held.store(nullptr, std::memory_order_release);
    if constexpr (!std::is_void_v<Digest>) page->digest.store(nullptr, std::memory_order_release);
    return page.get();
  }

  // Chunk `k` of page `p`, copied first when another list holds it (or its
  // page) too.
  Chunk* own(std::size_t p, std::size_t k) {
    Page* page = own_page(p);
    // Whatever the caller does with the chunk, it is no longer the one the
    // stamps taken so far describe.
    page->stamps[k] = chunked_list_detail::new_stamp();
    std::shared_ptr<Chunk>& chunk = page->chunks[k];
    if (chunk.use_count() != 1) {
      auto copy = new_chunk();
      copy->insert(copy->end(), chunk->begin(), chunk->end());
      chunk = std::move(copy);
    }
    // Its marks and digest are found again once it has changed.
    chunk->marks.store(0, std::memory_order_relaxed);
    if constexpr (!std::is_void_v<Digest>) chunk->digest.store(nullptr, std::memory_order_release);
    return chunk.get();
  }

  // Counts the elements of `page`'s chunks again, after one changed size.
  static void count_elements(Page& page) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < page.count; ++k) page.ends[k] = total += page.chunks[k]->size();
  }
  // Places the pages from `p` on again, after a page before them or `p`
  // itself changed size (or pages were added or dropped there).
  void count_pages(std::size_t p) {
    for (std::size_t q = p; q < pages_.size(); ++q)
      starts_[q] = q == 0 ? 0 : starts_[q - 1] + pages_[q - 1]->size();
  }

  // Takes chunk `k` out of page `p` (owned by this list), and the page out
  // of the list when it held nothing else.
  void drop_chunk(std::size_t p, std::size_t k) {
    Page& page = *pages_[p];
    for (std::size_t j = k; j + 1 < page.count; ++j) {
      page.chunks[j] = std::move(page.chunks[j + 1]);
      page.stamps[j] = page.stamps[j + 1];
    }
    page.chunks[--page.count].reset();
    if (page.count == 0) {
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(p));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(p));
      return;
    }
    count_elements(page);
  }

  // Puts `chunk` at place `k` of page `p` (owned by this list), the later
  // chunks one place further back; a full page gives its second half of
  // chunks to a new page after it first.
  void add_chunk(std::size_t p, std::size_t k, std::shared_ptr<Chunk> chunk) {
    Page* page = pages_[p].get();
    if (page->count == PageChunks) {
      const std::size_t half = PageChunks / 2;
      auto next = std::make_shared<Page>();
      for (std::size_t j = half; j < PageChunks; ++j) {
        next->chunks[j - half] = std::move(page->chunks[j]);
        next->stamps[j - half] = page->stamps[j];
      }
      next->count = PageChunks - half;
      next->stamp = chunked_list_detail::new_stamp();
      page->count = half;
      count_elements(*page);
      count_elements(*next);
      pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(p + 1), next);
      starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(p + 1), 0);
      if (k > half) {
        page = next.get();
        k -= half;
      }
    }
    for (std::size_t j = page->count; j > k; --j) {
      page->chunks[j] = std::move(page->chunks[j - 1]);
      page->stamps[j] = page->stamps[j - 1];
    }
    page->chunks[k] = std::move(chunk);
    page->stamps[k] = chunked_list_detail::new_stamp();
    ++page->count;
    count_elements(*page);
  }

  std::vector<std::shared_ptr<Page>> pages_;
  // The index of each page's first element.
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
  // Whether every chunk but the last, and every page but the last, is full.
  bool regular_ = true;
  // For an irregular list, the chunk (as page * PageChunks + chunk) that
  // holds each element whose index is a multiple of ChunkSize.
  std::shared_ptr<const std::vector<std::uint32_t>> blocks_;
};

}  // namespace kavlo::base
