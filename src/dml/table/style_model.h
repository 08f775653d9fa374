// The table-style list part (a:tblStyleLst) and its styles (a:tblStyle), as
// read from a deck and as generated for the built-in styles. Each level types
// what drawing a styled table needs and keeps every other attribute and
// child in source form at its slot; children the model cannot apply also
// leave an unsupported-feature label.
//
// Slots: list k = styles before; style 0 before a:tblBg, 1 after it, p + 1
// after the region of position p (14 after a:nwCell); a:tblBg 0 before the
// fill, 1 after it, 2 after an effect; region 0, 1 after a:tcTxStyle, 2 after
// a:tcStyle; a:tcTxStyle 0, 1 after a:fontRef, 2 after the colour; a:tcStyle
// 0, 1 after a:tcBdr, 2 after the fill, 3 after a:fillRef, 4 after a:cell3D;
// a:tcBdr k before edge k (left 0 to insideV 5), 6 and above after insideV.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/fill.h"
#include "dml/line.h"
#include "dml/retained.h"
#include "dml/style_ref.h"

namespace kavlo::dml::table {

using dml::kTableStylesContentType;
inline constexpr std::string_view kTableStylesPartName = "/ppt/tableStyles1.xml";

// The thirteen regions in schema order; a region's position is its index + 1.
enum class TableStyleRegionKind : std::uint8_t {
  WholeTbl, Band1H, Band2H, Band1V, Band2V, LastCol, FirstCol, LastRow, SeCell, SwCell, FirstRow, NeCell, NwCell,
};
inline constexpr std::size_t kTableStyleRegionCount = 13;
// "wholeTbl", "band1H", ...
std::string_view table_style_region_name(TableStyleRegionKind kind);
std::optional<TableStyleRegionKind> table_style_region_kind(std::string_view local);

struct TableCellBorders {
  std::optional<LineProperties> left, right, top, bottom, inside_h, inside_v;
  // An edge given as a theme line style (a:lnRef) instead of an a:ln, in
  // edge order (left to insideV); the element itself is kept among the
  // fragments, so that it is written back as it was read.
  std::array<std::optional<StyleReference>, 6> line_references;
  std::vector<std::string> unsupported_features;  // "border form", "diagonal border"
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableCellBorders&) const = default;
};

struct TableCellStyle {
  std::optional<StyleReference> fill_reference;
  std::optional<FillChoice> fill;
  std::optional<TableCellBorders> borders;
  std::vector<std::string> unsupported_features;  // "fill form", "3-D properties"
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableCellStyle&) const = default;
};

struct TableTextStyle {
  std::optional<StyleReference> font_reference;
  Attributes attributes;  // every attribute but b and i
  Fragments fragments;
  std::optional<ColorChoice> color;
  std::optional<bool> b;  // on, off or absent
  std::optional<bool> i;
  bool operator==(const TableTextStyle&) const = default;
};

struct TableStyleRegion {
  std::optional<TableCellStyle> cell_style;
  std::optional<TableTextStyle> text_style;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableStyleRegion&) const = default;
};

struct TableBackgroundStyle {
  std::optional<StyleReference> fill_reference;
  std::optional<FillChoice> fill;
  std::vector<std::string> unsupported_features;  // "effect", "fill form"
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableBackgroundStyle&) const = default;
};

struct TableStyle {
  std::optional<TableBackgroundStyle> background;
  std::array<std::optional<TableStyleRegion>, kTableStyleRegionCount> regions;
  std::string style_id;
  std::string style_name;
  Attributes attributes;
  Fragments fragments;
  bool operator==(const TableStyle&) const = default;
  const std::optional<TableStyleRegion>& region(TableStyleRegionKind kind) const {
    return regions[static_cast<std::size_t>(kind)];
  }
};

struct TableStyleList {
  std::vector<TableStyle> styles;
  Attributes attributes;  // every attribute but def and xmlns:a
  Fragments fragments;
  std::optional<std::string> def;
  bool operator==(const TableStyleList&) const = default;
};

}  // namespace kavlo::dml::table
