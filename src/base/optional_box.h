// An optional value held through one heap allocation: an absent value costs
// one pointer instead of the whole inline record, which keeps records with
// many large, mostly absent members small. Copies are deep, moves steal the
// pointer, equality compares values. The interface is std::optional's, so
// `if (x.pPr)`, `x.pPr->level = 2`, `x.pPr.emplace()`, `x.pPr = value`,
// `x.pPr = std::nullopt` and `x.pPr == std::nullopt` read the same.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavlo::base {

template <class T>
class OptionalBox {
 public:
  using value_type = T;

  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
  OptionalBox(const T& value) : ptr_(std::make_unique<T>(value)) {}  // NOLINT: implicit like std::optional
  OptionalBox(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit like std::optional
  OptionalBox(const std::optional<T>& value) : ptr_(value ? std::make_unique<T>(*value) : nullptr) {}  // NOLINT
  OptionalBox(std::optional<T>&& value)  // NOLINT: implicit like std::optional
      : ptr_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  ~OptionalBox() = default;

  OptionalBox& operator=(const OptionalBox& other) {
    if (this == &other) return *this;
    if (!other.ptr_) ptr_.reset();
    else if (ptr_) *ptr_ = *other.ptr_;
    else ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) noexcept {
    ptr_.reset();
    return *this;
  }
  OptionalBox& operator=(const T& value) {
    if (ptr_) *ptr_ = value;
    else ptr_ = std::make_unique<T>(value);
    return *this;
  }
  OptionalBox& operator=(T&& value) {
    if (ptr_) *ptr_ = std::move(value);
    else ptr_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  OptionalBox& operator=(const std::optional<T>& value) {
    if (value) return *this = *value;
    ptr_.reset();
    return *this;
  }
  OptionalBox& operator=(std::optional<T>&& value) {
    if (value) return *this = std::move(*value);
    ptr_.reset();
    return *this;
  }

  bool has_value() const noexcept { return ptr_ != nullptr; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  T& operator*() & { return *ptr_; }
  const T& operator*() const& { return *ptr_; }
  T&& operator*() && { return std::move(*ptr_); }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

  T& value() & {
    if (!ptr_) throw std::bad_optional_access();
    return *ptr_;
  }
  const T& value() const& {
    if (!ptr_) throw std::bad_optional_access();
    return *ptr_;
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ptr_ ? *ptr_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *ptr_;
  }
  void reset() noexcept { ptr_.reset(); }
  void swap(OptionalBox& other) noexcept { ptr_.swap(other.ptr_); }

  // The value as a std::optional copy, for code that wants one.
  std::optional<T> as_optional() const { return ptr_ ? std::optional<T>(*ptr_) : std::nullopt; }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) noexcept { return !a.ptr_; }
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
  friend bool operator==(const OptionalBox& a, const U& value) {
    return a.ptr_ && *a.ptr_ == value;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace kavlo::base
