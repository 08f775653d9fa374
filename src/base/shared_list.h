// An immutable-when-shared list: copies share one block, and the first
// change through a copy that is not the only holder copies the block (copy
// on write). The block holds the count of its holders, the size, the
// capacity and the items together, so a list costs one allocation, and an
// empty list none. It offers the part of std::vector's interface that model
// code uses (size, empty, iteration, indexing, push_back, emplace_back,
// erase, insert, reserve, clear, comparison), so that a record member can
// change from a vector to a shared list without its users changing; a
// function that only reads the items takes a std::span.
//
// Non-const access (begin, end, front, back, [], the modifiers) makes the
// list its block's only holder first, so iterators taken through non-const
// access stay valid together, as a vector's do. Read through a const
// reference to avoid that copy.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavlo::base {

template <class T>
class SharedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  SharedList() noexcept = default;
  SharedList(std::vector<T> items) {  // NOLINT(google-explicit-constructor): a vector stands for a list
    if (items.empty()) return;
    Block* block = allocate(items.size());
    block->size = take_into(block, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    block_ = block;
  }
  SharedList(std::initializer_list<T> items) {
    if (items.size() == 0) return;
    Block* block = allocate(items.size());
    block->size = take_into(block, items.begin(), items.end());
    block_ = block;
  }
  SharedList(const SharedList& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedList& operator=(const SharedList& other) noexcept {
    SharedList(other).swap(*this);
    return *this;
  }
  SharedList& operator=(SharedList&& other) noexcept {
    SharedList(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedList() { release(block_); }
  void swap(SharedList& other) noexcept { std::swap(block_, other.block_); }

  std::size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return items(); }
  const_iterator end() const { return begin() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return own(0); }
  iterator end() { return begin() + size(); }
  const T& operator[](std::size_t i) const { return begin()[i]; }
  T& operator[](std::size_t i) { return begin()[i]; }
  const T& front() const { return *begin(); }
  const T& back() const { return end()[-1]; }
  T& front() { return *begin(); }
  T& back() { return end()[-1]; }
  const T* data() const { return begin(); }

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t n = size();
    if (held_alone() && n < block_->capacity) {
      T* slot = std::construct_at(items_of(block_) + n, std::forward<Args>(args)...);
      ++block_->size;
      return *slot;
    }
    // The new item is made first, in the new block: the arguments may
    // refer to an item of this list.
    Block* grown = allocate(grown_capacity(n + 1));
    T* slot = items_of(grown) + n;
    try {
      std::construct_at(slot, std::forward<Args>(args)...);
    } catch (...) {
      ::operator delete(grown);
      throw;
    }
    try {
      transfer_into(grown);
    } catch (...) {
      std::destroy_at(slot);
      ::operator delete(grown);
      throw;
    }
    replace(grown, n + 1);
    return *slot;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t index = static_cast<std::size_t>(first - items());
    const std::size_t count = static_cast<std::size_t>(last - first);
    T* items = own(0);
    if (count == 0) return items + index;
    const std::size_t n = block_->size;
    std::move(items + index + count, items + n, items + index);
    std::destroy(items + n - count, items + n);
    block_->size = n - count;
    return items + index;
  }
  iterator insert(const_iterator at, const T& value) {
    const std::size_t index = static_cast<std::size_t>(at - items());
    T item(value);  // `value` may be an item of this list
    emplace_back(std::move(item));
    T* all = items_of(block_);
    std::rotate(all + index, all + block_->size - 1, all + block_->size);
    return all + index;
  }
  void reserve(std::size_t n) {
    if (n > 0) own(n);
  }
  void clear() {
    release(block_);
    block_ = nullptr;
  }

  // The items (shared storage, read only); also given where a function
  // reads a `std::span<const T>`.
  std::span<const T> view() const { return {begin(), size()}; }
  operator std::span<const T>() const { return view(); }  // NOLINT(google-explicit-constructor)
  // The block that holds the items (beside its count of holders), or null
  // for an empty list: what releasing the list reads first, named for
  // read-ahead without reading it.
  const void* storage() const { return block_; }
  // How many items the block has room for (0 for an empty list).
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  // Whether two lists share one block: a cheap test before comparing items.
  bool same(const SharedList& other) const { return block_ == other.block_; }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.block_ == b.block_ || std::ranges::equal(a.view(), b.view());
  }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return std::ranges::equal(a.view(), b); }

 private:
  struct Block {
    std::atomic<std::size_t> holders{1};
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "items need no more than the default alignment");
  // Where the items start, past the block's counts.
  static constexpr std::size_t kItemsAt = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);

  static T* items_of(Block* block) {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(block) + kItemsAt));
  }
  static const T* items_of(const Block* block) { return items_of(const_cast<Block*>(block)); }
  // A block with room for `capacity` items, none made yet.
  static Block* allocate(std::size_t capacity) {
    if (capacity > (std::numeric_limits<std::size_t>::max() - kItemsAt) / sizeof(T)) throw std::bad_array_new_length();
    Block* block = ::new (::operator new(kItemsAt + capacity * sizeof(T))) Block;
    block->capacity = capacity;
    return block;
  }
  static void release(Block* block) noexcept {
    if (block == nullptr || block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::destroy_n(items_of(block), block->size);
    block->~Block();
    ::operator delete(block);
  }
  // Makes the items of [first, last) in `block`, which has room for them;
  // frees the block when one fails. Gives their count.
  template <class It>
  static std::size_t take_into(Block* block, It first, It last) {
    try {
      return static_cast<std::size_t>(std::uninitialized_copy(first, last, items_of(block)) - items_of(block));
    } catch (...) {
      ::operator delete(block);
      throw;
    }
  }
  const T* items() const { return block_ ? items_of(block_) : nullptr; }
  bool held_alone() const { return block_ != nullptr && block_->holders.load(std::memory_order_acquire) == 1; }
  // Makes this list's items in `block`, which has room for them: moved
  // when this list holds its block alone and moving cannot fail, else
  // copied. Nothing is made in `block` when one fails.
  void transfer_into(Block* block) {
    const std::size_t n = size();
    if (n == 0) return;
    T* from = items_of(block_);
    if constexpr (std::is_nothrow_move_constructible_v<T>) {
      if (held_alone()) {
        std::uninitialized_move(from, from + n, items_of(block));
        return;
      }
    }
    std::uninitialized_copy(from, from + n, items_of(block));
  }
  // Room for a list that needs `needed` items: twice what it had when it
  // holds its block alone, twice its items when the block is shared. A copy
  // that grows starts from its size, as a copied vector does, not from the
  // room of the block it shared: otherwise every copy-and-add would double
  // the room again.
  std::size_t grown_capacity(std::size_t needed) const {
    const std::size_t had = held_alone() ? block_->capacity : size();
    return std::max({needed, 2 * had, std::size_t{4}});
  }
  // Puts `block`, holding `size` items, in place of this list's block.
  void replace(Block* block, std::size_t size) noexcept {
    block->size = size;
    release(block_);
    block_ = block;
  }
  // The items, held by this list alone, with room for `room` of them at
  // least; null for an empty list asked for no room.
  T* own(std::size_t room) {
    if (block_ == nullptr && room == 0) return nullptr;
    if (held_alone() && room <= block_->capacity) return items_of(block_);
    const std::size_t n = size();
    Block* block = allocate(std::max(room, n));
    try {
      transfer_into(block);
    } catch (...) {
      ::operator delete(block);
      throw;
    }
    replace(block, n);
    return items_of(block_);
  }

  Block* block_ = nullptr;
};

// Removes the items for which `pred` holds, as std::erase_if does for a
// vector; a list with none to remove stays shared.
template <class T, class Pred>
std::size_t erase_if(SharedList<T>& list, Pred pred) {
  const SharedList<T>& items = list;
  if (std::none_of(items.begin(), items.end(), pred)) return 0;
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
  return before - list.size();
}

}  // namespace kavlo::base
