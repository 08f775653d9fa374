// Table frames of a deck: finding the table a graphic frame holds, the
// table-level formatting (the six flags of a:tblPr and the style id), the
// row and column edits that resize the frame with the table, row heights
// and column widths, and the new table frame of the add-table operation.
//
// Every edit of a located table runs in the shape edit frame: it works on
// an inner copy, proves that the table and the owner part still write, and
// changes the document only when every step succeeded. Refusals are
// `InvalidTableMutation` values under the edit's operation label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dml/table/model.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/shapes/add.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// A graphic frame that holds a table: its part and the chain of child
// indexes through groups.
struct TableLocator {
  PartOwner owner;
  std::vector<std::size_t> chain;
};

// The table a graphic frame holds; null for any other child.
const dml::table::TableModel* table_of_child(const pml::ShapeTreeChild& child);

// The locator when the child at `chain` of `owner` is a graphic frame that
// holds a table; none otherwise (also when the part or the chain is gone).
std::optional<TableLocator> table_of_handle(const Presentation& document, PartOwner owner,
                                            std::span<const std::size_t> chain);

// The table of a located frame as the document holds it now; null when the
// locator no longer leads to a table.
const dml::table::TableModel* located_table(const Presentation& document, const TableLocator& table);

// The six formatting flags of a:tblPr.
enum class TableFlag : std::uint8_t { FirstRow, FirstCol, LastRow, LastCol, BandRow, BandCol };

// The flag; false when the table has no properties.
bool table_property_flag(const dml::table::TableModel& table, TableFlag flag);

// Sets one flag, giving the table empty properties first when it has none.
std::expected<void, KavloError> set_table_property_flag(Presentation& document, const TableLocator& table,
                                                        TableFlag flag, bool value);

// Whether `text` is a braced GUID: 38 characters, "{" and "}" at the ends,
// hyphens at 9, 14, 19 and 24, hexadecimal digits of either case elsewhere.
bool is_braced_guid(std::string_view text);

// Replaces (text) or removes (none) the style id. A text that is not a
// braced GUID is refused under "set table style" unless it equals the
// current id; a value equal to the current one changes nothing.
std::expected<void, KavloError> set_table_style_id(Presentation& document, const TableLocator& table,
                                                   const std::optional<std::string>& style_id);

// The table edits of a frame, named by their operation labels.
struct SetColumnWidth {
  std::uint64_t index = 0;
  std::int64_t width = 0;
};
struct SetRowHeight {
  std::uint64_t index = 0;
  std::int64_t height = 0;
};
struct InsertRow {
  std::uint64_t index = 0;
};
struct RemoveRow {
  std::uint64_t index = 0;
};
struct InsertColumn {
  std::uint64_t index = 0;
};
struct RemoveColumn {
  std::uint64_t index = 0;
};
using TableEdit = std::variant<SetColumnWidth, SetRowHeight, InsertRow, RemoveRow, InsertColumn, RemoveColumn>;

// "set column width", "set row height", "insert row", "remove row",
// "insert column", "remove column".
std::string_view table_edit_label(const TableEdit& edit);

// Performs one edit on one frame record: the table is edited on a copy,
// its extents summed and its text written as a check; the frame's extent
// follows the sums (row heights and column widths) or their change (rows
// and columns inserted or removed). "not a table" for any other child.
std::expected<void, KavloError> apply_table_edit(pml::ShapeTreeChild& child, const TableEdit& edit);

// One edit of the located frame inside the shape edit frame.
std::expected<void, KavloError> edit_table(Presentation& document, const TableLocator& table, const TableEdit& edit);

// The new frame of the add-table operation: a p:graphicFrame with the id,
// the name "Table {id}", the placement and a table of `rows` by `cols`
// plain cells dividing the extent, naming the table style `style_id` (the
// deck's default, so that every reader draws the table alike) when given.
// Refusals are `InvalidTableMutation` under "add table".
std::expected<pml::ShapeTreeChild, KavloError> build_table_frame(std::uint32_t id, std::uint64_t rows,
                                                                 std::uint64_t cols,
                                                                 const shapes::Placement& placement,
                                                                 std::optional<std::string> style_id = std::nullopt);

// Appends a new table frame to the tree of `owner` (empty path) or to the
// group the path addresses; returns the new child's index.
std::expected<std::size_t, KavloError> add_table(Presentation& document, PartOwner owner,
                                                 std::span<const std::size_t> path, std::uint64_t rows,
                                                 std::uint64_t cols, const shapes::Placement& placement);

}  // namespace kavlo::engine
