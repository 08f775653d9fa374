// A record of members that are seldom set, held through one pointer: while
// none of them is set it costs a null pointer, and reading it sees a
// default-constructed record. A record with many optional members that are
// mostly absent groups them so, instead of paying a pointer for each.
//
// Reads go through the const accessors (get, *, ->), which never allocate,
// also on a non-const holder; changes go through edit(), which makes the
// record on first use. Copies are deep. Equality compares the records as
// values: an absent one equals a default one, so a member set and then
// reset leaves the holder equal to one never touched.
#pragma once

#include <memory>
#include <utility>

namespace kavlo::base {

template <class T>
class Rare {
 public:
  Rare() noexcept = default;
  Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& other) {
    if (this == &other) return *this;
    if (!other.value_)
      value_.reset();
    else if (value_)
      *value_ = *other.value_;
    else
      value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;

  const T& get() const { return value_ ? *value_ : empty(); }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  // The record to change, made (default) on first use.
  T& edit() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  // Whether the record has been made (it may still equal a default one).
  bool allocated() const noexcept { return value_ != nullptr; }
  void reset() noexcept { value_.reset(); }

  friend bool operator==(const Rare& a, const Rare& b) { return a.value_ == b.value_ || a.get() == b.get(); }

 private:
  static const T& empty() {
    static const T& kEmpty = *new T{};
    return kEmpty;
  }
  std::unique_ptr<T> value_;
};

}  // namespace kavlo::base
