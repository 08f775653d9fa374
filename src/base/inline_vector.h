// A vector that keeps its first N items inside itself and takes a heap
// block only for more: a list that nearly always holds one or two items
// (the runs of a paragraph) costs no allocation of its own. It offers the
// std::vector operations model code uses (size, empty, iteration over
// contiguous items, indexing, push_back, emplace_back, insert, erase,
// reserve, shrink_to_fit, clear, comparison), so a record member can change
// from a vector to it without its users changing.
//
// Unlike SmallVector it holds items of any type that moves without
// throwing; moving a list with its items in place moves each item.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kavlo::base {

template <class T, std::size_t N>
class InlineVector {
  static_assert(N > 0);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  InlineVector() noexcept {}
  InlineVector(std::initializer_list<T> items) { append_copies(items.begin(), items.end()); }
  InlineVector(const InlineVector& other) { append_copies(other.begin(), other.end()); }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  ~InlineVector() { release(); }

  InlineVector& operator=(const InlineVector& other) {
    if (this != &other) {
      InlineVector copy(other);
      release();
      take(copy);
    }
    return *this;
  }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  InlineVector& operator=(std::initializer_list<T> items) {
    InlineVector copy(items);
    release();
    take(copy);
    return *this;
  }

  T* data() noexcept { return heap_ ? heap_ : inline_data(); }
  const T* data() const noexcept { return heap_ ? heap_ : inline_data(); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return heap_ ? capacity_ : N; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_type i) noexcept { return data()[i]; }
  const T& operator[](size_type i) const noexcept { return data()[i]; }
  T& at(size_type i) {
    if (i >= size_) throw std::out_of_range("InlineVector index out of range");
    return data()[i];
  }
  const T& at(size_type i) const {
    if (i >= size_) throw std::out_of_range("InlineVector index out of range");
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  void reserve(size_type n) {
    if (n > capacity()) move_to(n);
  }
  // Gives back the room past the items: into the inline room when they fit.
  void shrink_to_fit() {
    if (heap_ && size_ < capacity_) move_to(size_);
  }
  void clear() noexcept {
    std::destroy_n(data(), size_);
    size_ = 0;
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < capacity()) {
      T* slot = std::construct_at(data() + size_, std::forward<Args>(args)...);
      ++size_;
      return *slot;
    }
    // The new item is made first, in the new block: the arguments may
    // refer to an item of this list.
    const size_type room = std::max<size_type>(size_ + 1, 2 * capacity());
    T* block = allocate(room);
    T* slot = block + size_;
    try {
      std::construct_at(slot, std::forward<Args>(args)...);
    } catch (...) {
      deallocate(block, room);
      throw;
    }
    adopt(block, room);
    ++size_;
    return *slot;
  }
  void pop_back() noexcept {
    --size_;
    std::destroy_at(data() + size_);
  }

  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }
  template <class... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_type index = static_cast<size_type>(at - begin());
    emplace_back(std::forward<Args>(args)...);
    T* all = data();
    std::rotate(all + index, all + size_ - 1, all + size_);
    return all + index;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* all = data();
    const size_type from = static_cast<size_type>(first - all);
    const size_type count = static_cast<size_type>(last - first);
    if (count == 0) return all + from;
    std::move(all + from + count, all + size_, all + from);
    std::destroy(all + size_ - count, all + size_);
    size_ -= static_cast<std::uint32_t>(count);
    return all + from;
  }

  void swap(InlineVector& other) noexcept {
    InlineVector held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
  }

  friend bool operator==(const InlineVector& a, const InlineVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  static T* allocate(size_type n) { return std::allocator<T>().allocate(n); }
  static void deallocate(T* block, size_type n) { std::allocator<T>().deallocate(block, n); }

  // Moves the items into `block` (room for `room` of them, the items made
  // there already past size_ left alone) and frees the old block.
  void adopt(T* block, size_type room) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>, "InlineVector moves its items without throwing");
    T* from = data();
    std::uninitialized_move(from, from + size_, block);
    std::destroy_n(from, size_);
    if (heap_) deallocate(heap_, capacity_);
    heap_ = block;
    capacity_ = static_cast<std::uint32_t>(room);
  }
  // The items moved into room for exactly max(n, N) of them: the inline
  // room when n fits there.
  void move_to(size_type n) {
    if (n <= N) {
      if (!heap_) return;
      T* from = heap_;
      std::uninitialized_move(from, from + size_, inline_data());
      std::destroy_n(from, size_);
      deallocate(heap_, capacity_);
      heap_ = nullptr;
      capacity_ = 0;
      return;
    }
    adopt(allocate(n), n);
  }
  template <class It>
  void append_copies(It first, It last) {
    try {
      reserve(static_cast<size_type>(std::distance(first, last)));
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      release();
      throw;
    }
  }
  // Takes the items of `other`, leaving it empty; this list holds nothing.
  void take(InlineVector& other) noexcept {
    if (other.heap_) {
      heap_ = std::exchange(other.heap_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
    } else {
      static_assert(std::is_nothrow_move_constructible_v<T>, "InlineVector moves its items without throwing");
      std::uninitialized_move(other.inline_data(), other.inline_data() + other.size_, inline_data());
      std::destroy_n(other.inline_data(), other.size_);
    }
    size_ = std::exchange(other.size_, 0);
  }
  // Destroys the items and frees the block: the list is left empty, inline.
  void release() noexcept {
    std::destroy_n(data(), size_);
    if (heap_) deallocate(heap_, capacity_);
    heap_ = nullptr;
    capacity_ = 0;
    size_ = 0;
  }

  alignas(T) std::byte inline_[N * sizeof(T)];
  T* heap_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // of the heap block, when there is one
};

}  // namespace kavlo::base
