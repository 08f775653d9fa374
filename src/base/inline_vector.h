// A vector that keeps its first N items inside itself and takes a heap
// block only for more: a list that nearly always holds a few items (the
// runs of a paragraph, the glyphs of one shaped run, the segments of an
// owner path) costs no allocation of its own. It offers the std::vector
// operations the code uses (size, empty, iteration over contiguous items,
// indexing, push_back, emplace_back, insert, erase, assign, resize,
// reserve, shrink_to_fit, clear, comparison, conversion from and to a
// std::vector), so a record member can change from a vector to it without
// its users changing.
//
// It holds items of any type that moves without throwing; moving a list
// with its items in place moves each item. Items that are trivially
// copyable are copied and moved as bytes.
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
#include <vector>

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
  explicit InlineVector(size_type n) { resize(n); }
  InlineVector(size_type n, const T& value) { assign(n, value); }
  InlineVector(std::initializer_list<T> items) { append_copies(items.begin(), items.end()); }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  InlineVector(It first, It last) {
    append_copies(first, last);
  }
  // The items of a std::vector (so a list built as one can be assigned).
  InlineVector(const std::vector<T>& items) { append_copies(items.begin(), items.end()); }  // NOLINT: a conversion
  InlineVector(const InlineVector& other) { append_copies(other.begin(), other.end()); }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  ~InlineVector() { release(); }

  InlineVector& operator=(const InlineVector& other) {
    if (this == &other) return *this;
    if constexpr (std::is_nothrow_copy_constructible_v<T>) {
      // Nothing can fail past the reservation: the room held is reused.
      clear();
      reserve(other.size_);
      std::uninitialized_copy(other.begin(), other.end(), data());
      size_ = other.size_;
    } else {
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
    assign(items.begin(), items.end());
    return *this;
  }

  void assign(size_type n, const T& value) {
    const T copy = value;  // `value` may be an item of this list
    clear();
    reserve(n);
    std::uninitialized_fill_n(data(), n, copy);
    size_ = static_cast<std::uint32_t>(n);
  }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    InlineVector copy(first, last);
    *this = std::move(copy);
  }
  void assign(std::initializer_list<T> items) { assign(items.begin(), items.end()); }

  T* data() noexcept { return heap_ ? heap_ : inline_data(); }
  const T* data() const noexcept { return heap_ ? heap_ : inline_data(); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return heap_ ? capacity_ : N; }
  // Whether the items are held inside the list (no heap block).
  bool is_inline() const noexcept { return heap_ == nullptr; }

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
  void resize(size_type n) {
    if (n <= size_) return shrink_items(n);
    reserve(n);
    std::uninitialized_value_construct_n(data() + size_, n - size_);
    size_ = static_cast<std::uint32_t>(n);
  }
  void resize(size_type n, const T& value) {
    if (n <= size_) return shrink_items(n);
    const T copy = value;
    reserve(n);
    std::uninitialized_fill_n(data() + size_, n - size_, copy);
    size_ = static_cast<std::uint32_t>(n);
  }

  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }
  iterator insert(const_iterator at, size_type n, const T& value) {
    const size_type index = static_cast<size_type>(at - begin());
    const T copy = value;
    const size_type before = size_;
    reserve(size_ + n);
    std::uninitialized_fill_n(data() + size_, n, copy);
    size_ += static_cast<std::uint32_t>(n);
    return rotate_in(index, before);
  }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator at, It first, It last) {
    const size_type index = static_cast<size_type>(at - begin());
    const size_type before = size_;
    append_range(first, last);
    return rotate_in(index, before);
  }
  iterator insert(const_iterator at, std::initializer_list<T> items) { return insert(at, items.begin(), items.end()); }
  template <class... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_type index = static_cast<size_type>(at - begin());
    emplace_back(std::forward<Args>(args)...);
    return rotate_in(index, size_ - 1);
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

  // A std::vector of the same items, for the places that keep one.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT: a conversion

  friend bool operator==(const InlineVector& a, const InlineVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const InlineVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  static T* allocate(size_type n) { return std::allocator<T>().allocate(n); }
  static void deallocate(T* block, size_type n) { std::allocator<T>().deallocate(block, n); }

  void shrink_items(size_type n) noexcept {
    std::destroy(data() + n, data() + size_);
    size_ = static_cast<std::uint32_t>(n);
  }
  // The items appended from position `before` on moved to `index`.
  iterator rotate_in(size_type index, size_type before) {
    T* all = data();
    if (before != size_ && index != before) std::rotate(all + index, all + before, all + size_);
    return all + index;
  }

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
  // Appends copies of the items of [first, last), which may be items of
  // this list.
  template <class It>
  void append_range(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
      const size_type n = static_cast<size_type>(std::distance(first, last));
      if (size_ + n > capacity()) {
        if constexpr (std::is_pointer_v<It>) {
          const void* at = static_cast<const void*>(first);
          if (n > 0 && at >= static_cast<const void*>(data()) && at < static_cast<const void*>(data() + size_)) {
            // Growing would free the items being copied: copy them out first.
            InlineVector items(first, last);
            reserve(std::max(size_ + n, size_type{2} * capacity()));
            std::uninitialized_move(items.begin(), items.end(), data() + size_);
            size_ += static_cast<std::uint32_t>(n);
            return;
          }
        }
        reserve(std::max(size_ + n, size_type{2} * capacity()));
      }
      std::uninitialized_copy(first, last, data() + size_);
      size_ += static_cast<std::uint32_t>(n);
    } else {
      for (; first != last; ++first) emplace_back(*first);
    }
  }
  template <class It>
  void append_copies(It first, It last) {
    try {
      append_range(first, last);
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
