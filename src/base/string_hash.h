// The hash of a string-keyed unordered container that can be searched with
// a std::string_view (or any text convertible to one) without building a
// std::string: pair it with std::equal_to<> as the key equality.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kavlo::base {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace kavlo::base
