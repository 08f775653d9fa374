// The error of text layout: which of four things failed, and a message.
#pragma once

#include <cstdint>
#include <string>

namespace kavlo::text {

enum class LayoutErrorKind : std::uint8_t { FontNotFound, FontParse, Shaping, Layout };

struct LayoutError {
  LayoutErrorKind kind{};
  std::string message;

  bool operator==(const LayoutError&) const = default;
};

inline LayoutError font_not_found(std::string message) {
  return {LayoutErrorKind::FontNotFound, std::move(message)};
}
inline LayoutError font_parse_error(std::string message) {
  return {LayoutErrorKind::FontParse, std::move(message)};
}
inline LayoutError shaping_error(std::string message) {
  return {LayoutErrorKind::Shaping, std::move(message)};
}

// "font not found: ", "font parsing error: ", "shaping error: " or
// "layout error: ", then the message.
std::string format_layout_error(const LayoutError& error);

}  // namespace kavlo::text
