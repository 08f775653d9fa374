// A property model together with the source bytes it was read from and the
// value as read, shared copy-on-write. While the value still equals the value
// as read (a pointer check first, then a deep comparison), writers put the
// source bytes back unchanged; an edited value is written by its own writer.
// Serves the top-level property elements of a part (p:style references,
// frame p:xfrm, p:blipFill, background fills and colours) as ShapeProperties
// does for shape properties.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include "base/propagate.h"

namespace kavlo::dml {

template <class T>
class Preserved {
 public:
  // A default value, shared by every default-made model until one is edited.
  Preserved() : value_(default_value()) {}
  // A value built in memory: no source, never unchanged.
  explicit Preserved(T value) : value_(std::make_shared<T>(std::move(value))) {}
  // A value read from `source`.
  static Preserved as_read(T value, std::string source) {
    auto origin = std::make_shared<Origin>(std::move(value));
    origin->owned = std::move(source);
    origin->text = origin->owned;
    return Preserved(std::move(origin));
  }
  // A value read from `inside`, which lies within `*buffer`: the source is
  // kept as a view that holds the buffer, not as a copy.
  static Preserved as_read(T value, std::shared_ptr<const std::string> buffer, std::string_view inside) {
    auto origin = std::make_shared<Origin>(std::move(value));
    origin->buffer = std::move(buffer);
    origin->text = inside;
    return Preserved(std::move(origin));
  }

  const T& get() const { return *value_; }
  // The value for editing; copied first when it is shared (a value read
  // always is: it lives in its origin).
  T& edit() {
    if (value_.use_count() > 1) value_ = std::make_shared<T>(*value_);
    return *value_;
  }
  bool unchanged() const {
    return origin_ && (value_.get() == &origin_->as_read || *value_ == origin_->as_read);
  }
  // Values compare by content; the source bytes take no part.
  bool operator==(const Preserved& other) const { return value_ == other.value_ || *value_ == *other.value_; }

  std::string_view source() const { return origin_ ? origin_->text : std::string_view(); }

 private:
  // The value as read and its text, in one allocation shared by every copy;
  // a value read points into it until edited. The text is a copy of its
  // own or a view into a shared buffer it holds.
  struct Origin {
    explicit Origin(T value) : as_read(std::move(value)) {}
    T as_read;
    std::string owned;
    std::shared_ptr<const std::string> buffer;
    std::string_view text;
  };
  explicit Preserved(std::shared_ptr<Origin> origin)
      : value_(origin, &origin->as_read), origin_(std::move(origin)) {}
  static const std::shared_ptr<T>& default_value() {
    static const std::shared_ptr<T>& value = *new std::shared_ptr<T>(std::make_shared<T>());
    return value;
  }
  std::shared_ptr<T> value_;
  std::shared_ptr<const Origin> origin_;
};

// Appends the source while the value is unchanged, else what `write(out,
// value)` writes (its result is returned).
template <class T, class Write>
auto write_preserving(std::string& out, const Preserved<T>& p, Write write) -> decltype(write(out, p.get())) {
  if (p.unchanged() && !p.source().empty()) {
    out.append(p.source());
    return {};
  }
  return write(out, p.get());
}

// Reads `text` with `read` (returning std::expected<T, E>) and keeps the text.
template <class Read>
auto read_preserved(std::string_view text, Read read)
    -> std::expected<Preserved<typename decltype(read(text))::value_type>, typename decltype(read(text))::error_type> {
  auto value = read(text);
  KAVLO_TRY(value);
  return Preserved<typename decltype(read(text))::value_type>::as_read(std::move(*value), std::string(text));
}

}  // namespace kavlo::dml
