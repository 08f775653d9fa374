// An optional value held through a shared pointer and copied only when it is
// changed while shared: copies of a table share every cell's properties and
// text body until one of them edits its own. Reading goes through `*` and
// `->`; changing goes through edit() (or by assigning a whole new value).
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace kavlo::dml::table {

template <class T>
class SharedBox {
 public:
  SharedBox() = default;
  SharedBox(std::nullopt_t) {}  // NOLINT: implicit like std::optional
  SharedBox(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT

  SharedBox& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  SharedBox& operator=(T value) {
    value_ = std::make_shared<const T>(std::move(value));
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }

  // The value for changing, copied first when another box shares it. The
  // box must hold a value.
  T& edit() {
    if (value_.use_count() > 1) value_ = std::make_shared<const T>(*value_);
    return const_cast<T&>(*value_);
  }
  // Whether two boxes share one value (a cheap equality test).
  bool same(const SharedBox& other) const { return value_ == other.value_; }

  bool operator==(const SharedBox& other) const {
    if (!value_ || !other.value_) return !value_ && !other.value_;
    return value_ == other.value_ || *value_ == *other.value_;
  }

 private:
  std::shared_ptr<const T> value_;
};

}  // namespace kavlo::dml::table
