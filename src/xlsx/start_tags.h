// Scanning and patching the attributes of one start tag as written, for
// edits that keep every other byte of the tag.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xlsx/error.h"

namespace kavlo::xlsx {

// The messages a scan reports, which differ by caller.
struct StartTagScanMessages {
  const char* missing_equals;
  const char* truncated;
  const char* unquoted;
  const char* truncated_value;
};
inline constexpr StartTagScanMessages kSourceAttributeMessages{
    "invalid source attribute", "truncated source attribute", "unquoted source attribute",
    "truncated source attribute value"};
inline constexpr StartTagScanMessages kCellAttributeMessages{
    "invalid cell attribute source", "truncated cell attribute", "unquoted cell attribute",
    "truncated cell attribute value"};

// One attribute as written: its qualified name, and byte offsets in the tag
// of its name's first byte, of its value (between the quotes) and just
// after its closing quote.
struct ScannedAttribute {
  std::string_view name;
  std::size_t name_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::size_t end = 0;
};

// Calls `visit(attribute)` for every attribute of `tag` (from "<" to its
// ">") in order, until it returns true; fails with the scan's messages.
template <class Visit>
std::expected<void, WorkbookError> scan_start_tag(std::string_view tag, const StartTagScanMessages& messages,
                                                  Visit&& visit);

// `tag` with attribute `name` (its qualified name, byte for byte) set to
// `value`, which needs no escaping: the value between its quotes replaced,
// or a new ` name="value"` before the final "/>" or ">".
std::expected<std::string, WorkbookError> set_start_tag_attribute(std::string_view tag, std::string_view name,
                                                                  std::string_view value);

namespace detail {
inline bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
}  // namespace detail

template <class Visit>
std::expected<void, WorkbookError> scan_start_tag(std::string_view tag, const StartTagScanMessages& messages,
                                                  Visit&& visit) {
  using detail::is_tag_space;
  std::size_t pos = 1;
  while (pos < tag.size() && !is_tag_space(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') ++pos;
  for (;;) {
    while (pos < tag.size() && is_tag_space(tag[pos])) ++pos;
    if (pos >= tag.size() || tag[pos] == '/' || tag[pos] == '>') return {};
    ScannedAttribute a;
    a.name_start = pos;
    while (pos < tag.size() && !is_tag_space(tag[pos]) && tag[pos] != '=') ++pos;
    a.name = tag.substr(a.name_start, pos - a.name_start);
    while (pos < tag.size() && is_tag_space(tag[pos])) ++pos;
    if (pos >= tag.size() || tag[pos] != '=') return std::unexpected(WorkbookError::unsupported(messages.missing_equals));
    ++pos;
    while (pos < tag.size() && is_tag_space(tag[pos])) ++pos;
    if (pos >= tag.size()) return std::unexpected(WorkbookError::unsupported(messages.truncated));
    const char quote = tag[pos];
    if (quote != '"' && quote != '\'') return std::unexpected(WorkbookError::unsupported(messages.unquoted));
    a.value_start = pos + 1;
    const std::size_t close = tag.find(quote, a.value_start);
    if (close == std::string_view::npos)
      return std::unexpected(WorkbookError::unsupported(messages.truncated_value));
    a.value_end = close;
    a.end = close + 1;
    pos = a.end;
    if (visit(a)) return {};
  }
}

}  // namespace kavlo::xlsx
