// A quick reading of a tag whose attributes are all written plainly: each
// as ` name="value"`, the name ASCII letters only (no prefix and not xmlns,
// so it declares nothing) and the value printable ASCII without "&" or "<",
// at most PlainAttributes::kMax of them and no name twice. Such a value
// reads exactly as written, so a caller may type it straight from the
// bytes. For any other tag plain() is false; the caller then reads it the
// general way, which reports its faults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xml/reader.h"

namespace kavlo::dml {

struct PlainAttribute {
  std::string_view name;
  std::string_view value;
};

class PlainAttributes {
 public:
  static constexpr std::size_t kMax = 8;

  // Reads the attributes of `tag`; plain() tells whether it is plainly written.
  explicit PlainAttributes(const xml::Event& tag);

  bool plain() const { return plain_; }
  // Only when plain():
  std::size_t size() const { return size_; }
  PlainAttribute operator[](std::size_t i) const;
  // The value of `name`, if the tag has it.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  // Offsets into the attribute area: filled as read, so that nothing is
  // written for slots left unused.
  struct Slot {
    std::uint32_t name, name_size, value, value_size;
  };
  std::string_view area_;
  std::array<Slot, kMax> slots_;
  std::size_t size_ = 0;
  bool plain_ = false;
};

}  // namespace kavlo::dml
