// Immutable byte strings that share the buffer they were read from.
//
// A shape tree keeps most of its XML as exact source text: whole elements it
// does not model, and the payloads other readers will type later. Holding
// each piece as a slice of one shared buffer keeps the tree small (no copy
// per piece) and lets copies of a tree share every byte. An edit makes a new
// text with a buffer of its own; nothing is ever written through a slice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/limits.h"

namespace kavlo::pml {

using SharedBuffer = std::shared_ptr<const std::string>;

class SharedText {
 public:
  SharedText() = default;
  // A text with a buffer of its own.
  explicit SharedText(std::string owned);
  // `inside` must lie within `*buffer`.
  SharedText(SharedBuffer buffer, std::string_view inside);

  std::string_view view() const {
    return buffer_ ? std::string_view(buffer_->data() + offset_, length_) : std::string_view();
  }
  bool empty() const { return length_ == 0; }
  std::size_t size() const { return length_; }
  const SharedBuffer& buffer() const { return buffer_; }

  // Equal texts hold the same bytes, wherever they live.
  bool operator==(const SharedText& other) const { return view() == other.view(); }

 private:
  SharedBuffer buffer_;
  std::uint32_t offset_ = 0;
  std::uint32_t length_ = 0;
};

// The largest text a shared buffer may hold: offsets are 32-bit.
using base::kMaxSharedTextBytes;

}  // namespace kavlo::pml
