// A list whose items are each held through a shared pointer and copied only
// when changed while shared: copying the list copies one pointer per item,
// and an edit through a copy copies the items it changes, not the others.
// A table's rows are held so, so that an edit of a few rows of a large table
// costs in proportion to those rows.
//
// Reading goes through const access (indexing, iteration, front, back),
// which a non-const list offers too; changing an item goes through edit(i),
// which copies that item first when another list shares it. Adding and
// removing items never copies the others.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kavlo::dml::table {

template <class T>
class SharedItems {
  using Holder = std::shared_ptr<T>;

 public:
  using value_type = T;
  using size_type = std::size_t;

  // Iterates the items as const references.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const T& operator*() const { return **at_; }
    const T* operator->() const { return at_->get(); }
    const T& operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    friend class SharedItems;
    explicit const_iterator(typename std::vector<Holder>::const_iterator at) : at_(at) {}
    typename std::vector<Holder>::const_iterator at_;
  };
  using iterator = const_iterator;

  SharedItems() = default;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }
  const T& operator[](std::size_t i) const { return *items_[i]; }
  const T& front() const { return *items_.front(); }
  const T& back() const { return *items_.back(); }

  // Item `i` for change, held by this list alone.
  T& edit(std::size_t i) {
    Holder& held = items_[i];
    if (held.use_count() > 1) held = std::make_shared<T>(std::as_const(*held));
    return *held;
  }

  void reserve(std::size_t n) { items_.reserve(n); }
  void clear() { items_.clear(); }
  T& push_back(T item) {
    return *items_.emplace_back(std::make_shared<T>(std::move(item)));
  }
  T& insert(std::size_t at, T item) {
    return **items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::make_shared<T>(std::move(item)));
  }
  void erase(std::size_t at) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at)); }

  // Whether item `i` of this list and item `j` of `other` are one shared
  // record (a cheap test before comparing them).
  bool same(std::size_t i, const SharedItems& other, std::size_t j) const { return items_[i] == other.items_[j]; }

  friend bool operator==(const SharedItems& a, const SharedItems& b) {
    if (a.items_.size() != b.items_.size()) return false;
    for (std::size_t i = 0; i < a.items_.size(); ++i)
      if (a.items_[i] != b.items_[i] && !(*a.items_[i] == *b.items_[i])) return false;
    return true;
  }

 private:
  std::vector<Holder> items_;
};

}  // namespace kavlo::dml::table
