// An optional value held through an allocation of its own: an absent value
// costs one null pointer, a present one a heap record. Copies are deep, so
// a Box behaves as a value, like std::optional, whose interface it mirrors
// (has_value, explicit bool, *, ->, emplace, reset, value, value_or,
// comparison with std::nullopt and with another Box or a value, assignment
// from a value, from std::nullopt and from a std::optional, conversion to a
// std::optional). Records with
// many large optional members hold them boxed so that the ones left absent
// take no room.
#pragma once

#include <compare>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavlo::base {

template <class T>
class Box {
 public:
  using value_type = T;

  Box() noexcept = default;
  Box(std::nullopt_t) noexcept {}
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  // The exclusions come before the constructibility check: constraints are
  // checked left to right and stop at the first false one, so copying a Box
  // never asks whether T can be built from a Box. That question needs T
  // complete, while a record holding a Box<T> may be declared before T is
  // (T a variant of items, one of them that record): clang rejects the
  // question there, and T then fails to be nothrow movable.
  template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, Box> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::same_as<std::remove_cvref_t<U>, std::in_place_t> && std::constructible_from<T, U &&>)
  Box(U&& v) : value_(std::make_unique<T>(std::forward<U>(v))) {}
  template <class... Args>
  explicit Box(std::in_place_t, Args&&... args) : value_(std::make_unique<T>(std::forward<Args>(args)...)) {}
  Box(const std::optional<T>& o) : value_(o ? std::make_unique<T>(*o) : nullptr) {}
  Box(std::optional<T>&& o) : value_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}

  Box& operator=(const Box& other) {
    if (this != &other) assign_from(other.value_.get());
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, Box> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> && std::constructible_from<T, U &&> &&
             std::assignable_from<T&, U &&>)
  Box& operator=(U&& v) {
    if (value_)
      *value_ = std::forward<U>(v);
    else
      value_ = std::make_unique<T>(std::forward<U>(v));
    return *this;
  }
  Box& operator=(const std::optional<T>& o) {
    assign_from(o ? &*o : nullptr);
    return *this;
  }
  Box& operator=(std::optional<T>&& o) {
    if (!o)
      value_.reset();
    else
      *this = std::move(*o);
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return value_ != nullptr; }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  T& value() & { return checked(); }
  const T& value() const& { return checked(); }
  T&& value() && { return std::move(checked()); }
  template <class U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }
  void swap(Box& other) noexcept { value_.swap(other.value_); }

  // The value as a std::optional (a copy), also implicitly, so that code
  // written against an optional member keeps compiling.
  std::optional<T> to_optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
  operator std::optional<T>() const { return to_optional(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return a.value_ == b.value_ || *a.value_ == *b.value_;
  }
  friend bool operator==(const Box& a, std::nullopt_t) noexcept { return !a.value_; }
  friend bool operator==(const Box& a, const std::optional<T>& o) {
    if (!a.value_ || !o) return !a.value_ && !o;
    return *a.value_ == *o;
  }
  friend bool operator==(const Box& a, const T& v) { return a.value_ && *a.value_ == v; }

 private:
  void assign_from(const T* source) {
    if (!source)
      value_.reset();
    else if (value_)
      *value_ = *source;
    else
      value_ = std::make_unique<T>(*source);
  }
  T& checked() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  std::unique_ptr<T> value_;
};

}  // namespace kavlo::base
