// The 74 table styles that ECMA-376 predefines, named by GUID. They are not
// stored: each definition is generated as the text of one a:tblStyle from a
// few fragments chosen by the style's family and accent, and read by the
// same reader as a deck's own styles.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/table/style_model.h"

namespace kavlo::dml::table {

struct BuiltinTableStyleEntry {
  std::string_view style_id;  // braced upper-case GUID
  std::uint8_t family = 0;    // 0 to 12
  std::uint8_t accent = 0;    // 0 plain, 1 to 6 accent1 to accent6
};

// The catalogue in its fixed order.
std::span<const BuiltinTableStyleEntry> builtin_table_style_catalogue();

// The style whose catalogue id equals `style_id` byte for byte, generated
// and parsed; absent for any other id. A generated text the reader refuses
// is an internal fault: "built-in table style {} is malformed: {}".
std::expected<std::optional<TableStyle>, std::string> builtin_table_style(std::string_view style_id);

// The generated texts, for the lookup and for tests.
std::string builtin_table_style_name(std::uint8_t family, std::uint8_t accent);
std::string build_table_style_regions(std::uint8_t family, std::uint8_t accent);
// One region element: the text style (possibly empty), the edges (name and
// content) in order, the fill (possibly empty).
std::string write_table_style_region(std::string_view region, std::string_view text_style,
                                     const std::vector<std::pair<std::string_view, std::string>>& edges,
                                     std::string_view fill);
std::string write_table_background(std::uint8_t fill_index, std::uint8_t effect_index, std::string_view color);

}  // namespace kavlo::dml::table
