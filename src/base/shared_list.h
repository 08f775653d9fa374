// An immutable-when-shared list: copies share one vector, and the first
// change through a copy that is not the only holder copies the vector
// (copy on write). An empty list holds no allocation. It offers the part of
// std::vector's interface that model code uses (size, empty, iteration,
// indexing, push_back, emplace_back, erase, insert, reserve, clear,
// comparison), so that a record member can change from a vector to a shared
// list without its users changing.
//
// Non-const access (begin, end, front, back, [], the modifiers) makes the
// list its vector's only holder first, so iterators taken through non-const
// access stay valid together, as a vector's do. Read through a const
// reference to avoid that copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kavlo::base {

template <class T>
class SharedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items)
      : items_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return !items_ || items_->empty(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  const_iterator cbegin() const { return view().begin(); }
  const_iterator cend() const { return view().end(); }
  iterator begin() { return own().begin(); }
  iterator end() { return own().end(); }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  T& operator[](std::size_t i) { return own()[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  T& front() { return own().front(); }
  T& back() { return own().back(); }

  void push_back(const T& v) { own().push_back(v); }
  void push_back(T&& v) { own().push_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  iterator erase(const_iterator at) { return own_at(at, [&](auto& v, auto it) { return v.erase(it); }); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto count = last - first;
    return own_at(first, [&](auto& v, auto it) { return v.erase(it, it + count); });
  }
  iterator insert(const_iterator at, const T& value) {
    return own_at(at, [&](auto& v, auto it) { return v.insert(it, value); });
  }
  void reserve(std::size_t n) {
    if (n > 0) own().reserve(n);
  }
  void clear() { items_.reset(); }

  // The items as a vector (shared storage, read only); also given where a
  // function reads a `const std::vector<T>&`.
  const std::vector<T>& view() const { return items_ ? *items_ : empty_vector(); }
  operator const std::vector<T>&() const { return view(); }  // NOLINT(google-explicit-constructor)
  // The record that holds the items (the vector, beside its shared count),
  // or null for an empty list: what releasing the list reads first, named
  // for read-ahead without reading it.
  const void* storage() const { return items_.get(); }
  // The vector for change, held by this list alone: for a function that
  // fills or edits a `std::vector<T>&`.
  std::vector<T>& edit() { return own(); }
  // Whether two lists share one vector: a cheap test before comparing items.
  bool same(const SharedList& other) const { return items_ == other.items_; }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.items_ == b.items_ || a.view() == b.view();
  }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.view() == b; }

 private:
  static const std::vector<T>& empty_vector() {
    static const std::vector<T> empty;
    return empty;
  }
  // The vector, held by this list alone.
  std::vector<T>& own() {
    if (!items_)
      items_ = std::make_shared<std::vector<T>>();
    else if (items_.use_count() > 1)
      items_ = std::make_shared<std::vector<T>>(*items_);
    return *items_;
  }
  // Applies `f` to the owned vector and the iterator at the position of
  // `at`, which may point into the vector before it was copied.
  template <class F>
  iterator own_at(const_iterator at, F f) {
    const auto index = at - view().begin();
    auto& v = own();
    return f(v, v.cbegin() + index);
  }
  std::shared_ptr<std::vector<T>> items_;
};

// Removes the items for which `pred` holds, as std::erase_if does for a
// vector; a list with none to remove stays shared.
template <class T, class Pred>
std::size_t erase_if(SharedList<T>& list, Pred pred) {
  const auto& items = list.view();
  bool any = false;
  for (const T& item : items)
    if (pred(item)) {
      any = true;
      break;
    }
  if (!any) return 0;
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
  return before - list.size();
}

}  // namespace kavlo::base
