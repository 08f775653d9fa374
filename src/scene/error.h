// The one error of scene building: a style reference that names no entry,
// a placeholder colour left unresolved, or a value that cannot be made
// concrete.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kavlo::scene {

struct IndexOutOfRange {
  std::string context;
  std::uint32_t index = 0;
  std::uint64_t count = 0;
  bool operator==(const IndexOutOfRange&) const = default;
};

struct UnresolvedPlaceholderColor {
  std::string context;
  bool operator==(const UnresolvedPlaceholderColor&) const = default;
};

struct UnresolvedValue {
  std::string context;
  std::string message;
  bool operator==(const UnresolvedValue&) const = default;
};

using SceneStyleError = std::variant<IndexOutOfRange, UnresolvedPlaceholderColor, UnresolvedValue>;

// The display text of the error: the failed build's error text and the
// reason in the scene builder's fallback diagnostic.
std::string describe_style_reference_error(const SceneStyleError& error);

}  // namespace kavlo::scene
