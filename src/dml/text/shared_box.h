// An optional value held through a counted allocation that copies share,
// copy-on-write: the interface of base::Box (has_value, explicit bool, *,
// ->, emplace, reset, value, value_or, comparison with std::nullopt, with
// another holder or a value, assignment from a value, from std::nullopt and
// from a std::optional, conversion to a std::optional), so that it behaves as
// a value, but a copy costs a count, not a copy of the value.
//
// Reading through a const holder never copies. Every non-const access to
// the value (*, ->, value(), emplace, assignment of a value) is a change:
// when another holder shares the value, the holder first takes a copy of
// its own. A reference taken through a non-const access therefore belongs
// to this holder alone until the holder is next copied.
//
// Readers hand equal values read from equal bytes one allocation this way:
// the run properties of a deck repeat from run to run.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavlo::dml::text {

template <class T>
class SharedBox {
 public:
  using value_type = T;

  SharedBox() noexcept = default;
  SharedBox(std::nullopt_t) noexcept {}
  SharedBox(const SharedBox& other) noexcept : node_(other.node_) { retain(node_); }
  SharedBox(SharedBox&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  template <class U = T>
    requires(std::constructible_from<T, U &&> && !std::same_as<std::remove_cvref_t<U>, SharedBox> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::same_as<std::remove_cvref_t<U>, std::in_place_t>)
  SharedBox(U&& v) : node_(new Node(std::forward<U>(v))) {}
  template <class... Args>
  explicit SharedBox(std::in_place_t, Args&&... args) : node_(new Node(std::forward<Args>(args)...)) {}
  SharedBox(const std::optional<T>& o) : node_(o ? new Node(*o) : nullptr) {}
  SharedBox(std::optional<T>&& o) : node_(o ? new Node(std::move(*o)) : nullptr) {}
  ~SharedBox() { release(node_); }

  SharedBox& operator=(const SharedBox& other) noexcept {
    retain(other.node_);
    release(std::exchange(node_, other.node_));
    return *this;
  }
  SharedBox& operator=(SharedBox&& other) noexcept {
    if (this != &other) release(std::exchange(node_, std::exchange(other.node_, nullptr)));
    return *this;
  }
  SharedBox& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <class U = T>
    requires(std::constructible_from<T, U &&> && std::assignable_from<T&, U &&> &&
             !std::same_as<std::remove_cvref_t<U>, SharedBox> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
  SharedBox& operator=(U&& v) {
    if (node_ && alone())
      node_->value = std::forward<U>(v);
    else
      release(std::exchange(node_, new Node(std::forward<U>(v))));
    return *this;
  }
  SharedBox& operator=(const std::optional<T>& o) {
    if (!o)
      reset();
    else
      *this = *o;
    return *this;
  }
  SharedBox& operator=(std::optional<T>&& o) {
    if (!o)
      reset();
    else
      *this = std::move(*o);
    return *this;
  }

  bool has_value() const noexcept { return node_ != nullptr; }
  explicit operator bool() const noexcept { return node_ != nullptr; }

  T& operator*() & { return own(); }
  const T& operator*() const& { return node_->value; }
  T&& operator*() && { return std::move(own()); }
  T* operator->() { return node_ ? &own() : nullptr; }
  const T* operator->() const { return node_ ? &node_->value : nullptr; }

  T& value() & {
    if (!node_) throw std::bad_optional_access();
    return own();
  }
  const T& value() const& {
    if (!node_) throw std::bad_optional_access();
    return node_->value;
  }
  T&& value() && {
    if (!node_) throw std::bad_optional_access();
    return std::move(own());
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return node_ ? node_->value : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    release(std::exchange(node_, new Node(std::forward<Args>(args)...)));
    return node_->value;
  }
  void reset() noexcept { release(std::exchange(node_, nullptr)); }
  void swap(SharedBox& other) noexcept { std::swap(node_, other.node_); }

  std::optional<T> to_optional() const { return node_ ? std::optional<T>(node_->value) : std::nullopt; }
  operator std::optional<T>() const { return to_optional(); }

  // Whether two holders share one value.
  bool same(const SharedBox& other) const noexcept { return node_ == other.node_; }

  friend bool operator==(const SharedBox& a, const SharedBox& b) {
    if (!a.node_ || !b.node_) return !a.node_ && !b.node_;
    return a.node_ == b.node_ || a.node_->value == b.node_->value;
  }
  friend bool operator==(const SharedBox& a, std::nullopt_t) noexcept { return !a.node_; }
  friend bool operator==(const SharedBox& a, const std::optional<T>& o) {
    if (!a.node_ || !o) return !a.node_ && !o;
    return a.node_->value == *o;
  }
  friend bool operator==(const SharedBox& a, const T& v) { return a.node_ && a.node_->value == v; }

 private:
  struct Node {
    template <class... Args>
    explicit Node(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<std::uint32_t> holders{1};
    T value;
  };
  static void retain(Node* n) noexcept {
    if (n) n->holders.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Node* n) noexcept {
    if (n && n->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
  }
  bool alone() const noexcept { return node_->holders.load(std::memory_order_acquire) == 1; }
  T& own() {
    if (!alone()) release(std::exchange(node_, new Node(node_->value)));
    return node_->value;
  }
  Node* node_ = nullptr;
};

}  // namespace kavlo::dml::text
