// A vector of trivially copyable items that keeps its first N items inside
// itself and goes to the heap only past them. It offers the std::vector
// operations the code uses, so a list that is short in nearly every case (the
// glyphs of one shaped run) costs no allocation to make, copy or free.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kavlo::base {

// The items live either in inline_ or in one heap block, and heap_ says which. Once on the heap
// they stay there, even after clear() or erase(), until the vector is moved from or move-assigned.
// Anything that grows the vector may move the items, so pointers and iterators taken earlier no
// longer hold.
template <typename T, std::size_t N>
class SmallVector {
  // Items are moved with memcpy and memmove and dropped without running a destructor, which is
  // only right for trivially copyable types.
  static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds trivially copyable items only");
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

  SmallVector() noexcept = default;
  explicit SmallVector(size_type n) { resize(n); }
  SmallVector(size_type n, const T& value) { assign(n, value); }
  SmallVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  // The guard keeps integer pairs out of the iterator overload. Without it, SmallVector<int, 4>(3,
  // 7) would deduce It as int and match better than the (count, value) constructor, which is the
  // one that gives three items of 7.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  SmallVector(It first, It last) {
    assign(first, last);
  }
  // The items of a std::vector (so a list built as one can be assigned).
  SmallVector(const std::vector<T>& items) { copy_from(items.data(), items.size()); }
  SmallVector(const SmallVector& other) { copy_from(other.data(), other.size_); }
  SmallVector(SmallVector&& other) noexcept { take(other); }
  ~SmallVector() { release(); }

  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      // With the size at 0 first, a growth inside copy_from has no old items to carry over. A heap
      // block that is already large enough is used again.
      size_ = 0;
      copy_from(other.data(), other.size_);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      release();
      // take() leaves heap_ and capacity_ alone when the other vector is inline, so they must be
      // back in the inline state here. Otherwise heap_ would still point at the block just
      // released.
      heap_ = nullptr;
      capacity_ = N;
      size_ = 0;
      take(other);
    }
    return *this;
  }
  SmallVector& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }

  void assign(size_type n, const T& value) {
    // `value` may refer to an item of this vector, which reserve() could free or fill_n overwrite,
    // so it is copied before either runs.
    const T copy = value;
    size_ = 0;
    reserve(n);
    std::fill_n(data(), n, copy);
    size_ = static_cast<std::uint32_t>(n);
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    size_ = 0;
    append(first, last);
  }
  void assign(std::initializer_list<T> items) { assign(items.begin(), items.end()); }

  T* data() noexcept { return heap_ ? heap_ : inline_data(); }
  const T* data() const noexcept { return heap_ ? heap_ : inline_data(); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return capacity_; }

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
    if (i >= size_) throw std::out_of_range("SmallVector index out of range");
    return data()[i];
  }
  const T& at(size_type i) const {
    if (i >= size_) throw std::out_of_range("SmallVector index out of range");
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  void reserve(size_type n) {
    if (n > capacity_) grow_to(n);
  }
  // Capacity and any heap block stay, so filling the vector again up to that size allocates
  // nothing.
  void clear() noexcept { size_ = 0; }
  void push_back(const T& value) {
    if (size_ == capacity_) {
      const T copy = value;  // `value` may live in this vector
      grow_to(next_capacity(size_ + 1));
      data()[size_++] = copy;
      return;
    }
    data()[size_++] = value;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    // The item is built in full before push_back can grow the storage, so the arguments may refer
    // to items of this vector. The braces let plain aggregates be built and reject narrowing
    // conversions.
    T value{std::forward<Args>(args)...};
    push_back(value);
    return back();
  }
  // The vector must not be empty: size_ is unsigned, and taking 1 from 0 would wrap.
  void pop_back() noexcept { --size_; }
  void resize(size_type n) { resize(n, T{}); }
  // Shrinking only lowers the size and keeps the storage. Growing fills just the new tail: from 2
  // items to 5, the indices 2, 3 and 4 get `value`, which is copied first because reserve() may
  // free the block it lives in.
  void resize(size_type n, const T& value) {
    if (n > size_) {
      const T copy = value;
      reserve(n);
      std::fill(data() + size_, data() + n, copy);
    }
    size_ = static_cast<std::uint32_t>(n);
  }

  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator pos, It first, It last) {
    // The position is kept as an index because reserve() may move the items and leave `pos`
    // pointing into the old block.
    const size_type at = static_cast<size_type>(pos - begin());
    if (at == size_) {
      append(first, last);
      return begin() + at;
    }
    // Copy the items out first: they may come from this vector.
    SmallVector items(first, last);
    const size_type n = items.size();
    reserve(size_ + n);
    T* base = data();
    // Source and target overlap when the tail is longer than the gap, hence memmove. With 5 items,
    // inserting 2 at index 1 moves items 1 to 4 up to 3 to 6, and the new ones land at 1 and 2.
    std::memmove(static_cast<void*>(base + at + n), base + at, (size_ - at) * sizeof(T));
    std::memcpy(static_cast<void*>(base + at), items.data(), n * sizeof(T));
    size_ += static_cast<std::uint32_t>(n);
    return base + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> items) { return insert(pos, items.begin(), items.end()); }
  iterator insert(const_iterator pos, const T& value) { return insert(pos, size_type{1}, value); }
  iterator insert(const_iterator pos, size_type n, const T& value) {
    const size_type at = static_cast<size_type>(pos - begin());
    const T copy = value;
    reserve(size_ + n);
    T* base = data();
    std::memmove(static_cast<void*>(base + at + n), base + at, (size_ - at) * sizeof(T));
    std::fill_n(base + at, n, copy);
    size_ += static_cast<std::uint32_t>(n);
    return base + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  // Closes the gap by moving the tail down: erasing [1, 3) from 6 items moves items 3 to 5 to
  // index 1 and leaves 4. An empty range changes nothing. The result points at the item that
  // followed the erased ones, or is end().
  iterator erase(const_iterator first, const_iterator last) {
    T* base = data();
    const size_type from = static_cast<size_type>(first - base);
    const size_type to = static_cast<size_type>(last - base);
    std::memmove(static_cast<void*>(base + from), base + to, (size_ - to) * sizeof(T));
    size_ -= static_cast<std::uint32_t>(to - from);
    return base + from;
  }

  // Works through three moves: heap blocks just change hands, while inline items are copied by way
  // of `tmp`. Iterators to inline items therefore do not follow their items to the other vector.
  void swap(SmallVector& other) noexcept {
    SmallVector tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }

  // A std::vector of the same items, for the places that keep one.
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  static size_type next_capacity(size_type wanted) { return std::max<size_type>(wanted, size_type{2} * N); }

  template <typename It>
  void append(It first, It last) {
    // Random access iterators give the count up front, so the storage grows at most once. Others
    // may allow a single pass and cannot be measured beforehand, so their items are pushed one by
    // one.
    if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
      const size_type n = static_cast<size_type>(last - first);
      if (size_ + n > capacity_) {
        // Copy the items out first when they come from this vector.
        if (n > 0 && static_cast<const void*>(&*first) >= static_cast<const void*>(data()) &&
            static_cast<const void*>(&*first) < static_cast<const void*>(data() + capacity_)) {
          SmallVector items(first, last);
          // The items now sit in a separate vector, so this second call fails the overlap test and
          // goes on to grow. The recursion is one level deep.
          append(items.begin(), items.end());
          return;
        }
        // At least doubles the capacity, or takes the exact need when that is larger: from 4 items
        // in a capacity of 4, appending 2 gives 8 and appending 10 gives 14.
        grow_to(std::max(size_ + n, size_type{2} * capacity_));
      }
      std::copy(first, last, data() + size_);
      size_ += static_cast<std::uint32_t>(n);
    } else {
      for (; first != last; ++first) push_back(*first);
    }
  }

  // `items` must not point into this vector, since reserve() may free its block before the copy.
  // The test for n > 0 keeps memcpy from being handed the null pointer an empty std::vector may
  // return.
  void copy_from(const T* items, size_type n) {
    reserve(n);
    if (n > 0) std::memcpy(static_cast<void*>(data()), items, n * sizeof(T));
    size_ = static_cast<std::uint32_t>(n);
  }

  // Takes the items of `other`, which must be empty-handed: this vector
  // holds nothing on the heap.
  void take(SmallVector& other) noexcept {
    if (other.heap_) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.heap_ = nullptr;
      // Back to the inline capacity, so that the emptied vector can be filled again without its
      // former block.
      other.capacity_ = N;
    } else {
      if (other.size_ > 0) std::memcpy(static_cast<void*>(inline_), other.inline_, other.size_ * sizeof(T));
      size_ = other.size_;
    }
    other.size_ = 0;
  }

  void grow_to(size_type n) {
    // Allocating comes first, so if it throws the vector is unchanged. The old items must be
    // copied before release() frees them.
    T* bigger = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
    if (size_ > 0) std::memcpy(static_cast<void*>(bigger), data(), size_ * sizeof(T));
    release();
    heap_ = bigger;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  // Does not reset heap_: a caller that goes on using the vector must give it a new value at once.
  // The alignment passed to delete matches the one passed to new in grow_to.
  void release() noexcept {
    if (heap_) ::operator delete(heap_, std::align_val_t{alignof(T)});
  }

  // Null while the items are in inline_, else the owned heap block.
  T* heap_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = N;
  // Left uninitialised; only the first size_ items hold values, and only while heap_ is null.
  alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace kavlo::base
