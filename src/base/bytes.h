// Immutable shared byte buffers: part payloads, archive buffers and slices
// of them. Copying a SharedBytes copies a pointer, never the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavlo::base {

class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::string bytes)
      : owner_(std::make_shared<const std::string>(std::move(bytes))), view_(*owner_) {}
  // A slice of another buffer; keeps the whole buffer alive.
  SharedBytes slice(std::size_t offset, std::size_t length) const {
    SharedBytes s;
    s.owner_ = owner_;
    s.view_ = view_.substr(offset, length);
    return s;
  }

  std::string_view view() const { return view_; }
  // The whole buffer the view lies in, for readers whose results keep
  // slices of it.
  const std::shared_ptr<const std::string>& buffer() const { return owner_; }
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  operator std::string_view() const { return view_; }
  // True when both share one buffer and one range: a cheap "unchanged" test.
  bool same_buffer(const SharedBytes& other) const {
    return owner_ == other.owner_ && view_.data() == other.view_.data() && view_.size() == other.view_.size();
  }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view view_;
};

}  // namespace kavlo::base
