// A quick reading of a tag whose attributes are all written plainly: each
// as ` name="value"`, the name ASCII letters only (no prefix and not xmlns,
// so it declares nothing) and the value printable ASCII without "&" or "<",
// at most PlainAttributes::kMax of them and no name twice. Such a value
// reads exactly as written, so a caller may type it straight from the
// bytes. Any other tag gives nothing; the caller then reads it the general
// way, which reports its faults.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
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

  static std::optional<PlainAttributes> of(const xml::Event& tag);

  std::span<const PlainAttribute> items() const { return {items_.data(), size_}; }
  std::size_t size() const { return size_; }
  // The value of `name`, if the tag has it.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  std::array<PlainAttribute, kMax> items_{};
  std::size_t size_ = 0;
};

}  // namespace kavlo::dml
