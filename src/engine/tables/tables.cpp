/*
 * Adds tables to a part, changes their rows, columns, flags and style, and keeps the size of the
 * graphic frame in step with the table inside it. edit_table, add_table and the property setters
 * do their work inside shapes::run_frame, on the staged document it hands them. Size and structure
 * edits change a copy of the table, check its extents, try to write it, and only then install it
 * and resize the frame. Flag and style edits skip those checks and change the staged table
 * directly. A new table is written as XML and read back as a frame before it joins the shape tree.
 */
#include "engine/tables/tables.h"

#include <limits>
#include <utility>

#include "dml/names.h"
#include "dml/table/builder.h"
#include "dml/table/edits.h"
#include "dml/table/style_reader.h"
#include "dml/table/writer.h"
#include "engine/shapes/frame.h"
#include "engine/document/owner.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_builders.h"
#include "xml/names.h"
#include "xml/writer.h"
#include "base/propagate.h"
#include "base/overloaded.h"

namespace kavlo::engine {
namespace {

using dml::table::TableModel;

// The graphic-data URI of a DrawingML table.
constexpr std::string_view kTableUri = dml::kTableGraphicDataUri;

using base::Overloaded;

KavloError invalid_table(std::string_view operation, std::string message) {
  return KavloError::InvalidTableMutation{std::string(operation), std::move(message)};
}

// The deck's default table style: the "def" of the table-style list the
// presentation part relates to (the first relationship of the type, as the
// renderer takes it). None when the deck has no list, the list cannot be
// read or it names no default: a new table then names no style.
std::optional<std::string> deck_default_table_style(const Presentation& document) {
  // The list is found through the main part's own relationships, and the target is resolved
  // against that part's name. Each step that fails ends in nullopt, so a damaged style list never
  // stops a table from being added.
  const opc::RelationshipSet* set = document.package.relationship_set(document.main_part_name);
  if (set == nullptr) return std::nullopt;
  const opc::Relationship* found = opc::find_relationship_by_type(set->relationships, pml::rel::kTableStyles);
  // An external target lies outside the package, so there are no part bytes to read for it.
  if (found == nullptr || opc::is_external_target_mode(*found)) return std::nullopt;
  const base::SharedBytes* bytes =
      document.package.part_bytes(opc::resolve_relationship_target(document.main_part_name, found->target));
  if (bytes == nullptr) return std::nullopt;
  auto text = opc::payload_view(*bytes);
  if (!text) return std::nullopt;
  auto list = dml::table::read_table_style_list(*text);
  // An empty "def" counts as no default, so a new table is not given an empty style id.
  if (!list || !list->def || list->def->empty()) return std::nullopt;
  return std::move(list->def);
}

pml::TablePayload* table_payload(pml::ShapeTreeChild& child) {
  auto* frame = child.get<pml::GraphicFrame>();
  return frame ? std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload) : nullptr;
}

// The summed column widths and row heights of a table.
struct Extents {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Adds up widths and heights with overflow checks, since plain signed overflow is undefined. Only
// the sums must be positive, not each entry: widths 300, 0 and 200 pass with 500. A table without
// columns or without rows sums to 0 and is refused, so removing the last one fails here if the
// edit itself let it through.
std::expected<Extents, KavloError> table_extents(const TableModel& table, std::string_view label) {
  Extents e;
  for (std::int64_t w : table.grid.column_widths)
    if (__builtin_add_overflow(e.width, w, &e.width))
      return std::unexpected(invalid_table(label, "table width exceeds the EMU range"));
  for (const auto& row : table.rows)
    if (__builtin_add_overflow(e.height, row.height, &e.height))
      return std::unexpected(invalid_table(label, "table height exceeds the EMU range"));
  if (e.width <= 0 || e.height <= 0)
    return std::unexpected(invalid_table(label, "table width and height must remain positive"));
  return e;
}

// `extent` + (`now` - `old`), positive and within 64 bits.
std::expected<std::int64_t, KavloError> resize_frame_extent(std::int64_t extent, std::int64_t old, std::int64_t now,
                                                            std::string_view label) {
  // Moves the frame size by the change in the table size, so a frame larger than its table keeps
  // the same surplus. With extent 1000, old 900 and now 1200 the result is 1300; with extent 200,
  // old 900 and now 600 it is -100 and refused. The 128-bit arithmetic keeps the steps from
  // overflowing before the range check.
  const __int128 r = static_cast<__int128>(extent) + (static_cast<__int128>(now) - static_cast<__int128>(old));
  if (r <= 0 || r > std::numeric_limits<std::int64_t>::max())
    return std::unexpected(invalid_table(label, "table frame size must remain positive and within the EMU range"));
  return static_cast<std::int64_t>(r);
}

// A trial run: the written text is dropped and only success counts. It stops a table the writer
// refuses before it is installed in the frame.
std::expected<void, KavloError> check_writes(const TableModel& table, std::string_view label) {
  if (auto written = dml::table::write_table(table); !written)
    return std::unexpected(invalid_table(label, written.error().message()));
  return {};
}

// Gives errors from the XML-level table edits the same error kind, and the caller's label, as the
// checks made here.
std::expected<void, KavloError> table_error(const xml::XmlResult<void>& done, std::string_view label) {
  if (!done) return std::unexpected(invalid_table(label, done.error().message()));
  return {};
}

// The frame's extent, or the table's own when the frame gives none.
Extents frame_extent(const pml::GraphicFrame& frame, const Extents& table) {
  // An absent extent falls back to the table's size before the edit, so resize_frame_extent then
  // yields exactly the size after it.
  const auto& ext = frame.transform.get().ext;
  return ext ? Extents{ext->first, ext->second} : table;
}

// Attributes already on the extent are moved out first and put into the new pair, because the
// assignment overwrites the slot they live in. Of the transform, only the extent is written.
void set_frame_extent(pml::GraphicFrame& frame, const Extents& extent) {
  auto& ext = frame.transform.edit().ext;
  dml::Attributes attributes = ext ? std::move(ext->attributes) : dml::Attributes{};
  ext = dml::TransformPair{extent.width, extent.height, std::move(attributes)};
}

// The edited copy takes the place of the frame's table.
void install(pml::TablePayload& payload, TableModel table) {
  // The new ShapeTable gets a default SharedText, so no text belonging to the table before the
  // edit is carried along. References into the old model must not be used after this call.
  payload.table = pml::ShapeTable(std::move(table), pml::SharedText());
}

using StructuralEdit = xml::XmlResult<void> (*)(TableModel&, std::uint64_t);

// Shared path for inserting and removing rows and columns. Every step that can be refused comes
// before install, so an error leaves frame and payload as they were. If a frame is 1000 wide
// around a table of 900 and the edit leaves the table 600 wide, the frame becomes 700.
std::expected<void, KavloError> structural_edit(pml::GraphicFrame& frame, pml::TablePayload& payload,
                                                StructuralEdit edit, std::uint64_t index, std::string_view label) {
  const TableModel& current = payload.table.get();
  // Measured before the edit, because the frame is resized by the difference. A table whose sums
  // are already not positive is refused at this point.
  auto before = table_extents(current, label);
  KAVLO_TRY(before);
  // The edit runs on a copy, so one that fails partway leaves the current table whole.
  TableModel copy = current;
  if (auto done = table_error(edit(copy, index), label); !done) return done;
  auto after = table_extents(copy, label);
  KAVLO_TRY(after);
  if (auto ok = check_writes(copy, label); !ok) return ok;
  const Extents extent = frame_extent(frame, *before);
  auto cx = resize_frame_extent(extent.width, before->width, after->width, label);
  KAVLO_TRY(cx);
  auto cy = resize_frame_extent(extent.height, before->height, after->height, label);
  KAVLO_TRY(cy);
  // Both new extents are known by now, so nothing between here and the end returns an error.
  install(payload, std::move(copy));
  set_frame_extent(frame, {*cx, *cy});
  return {};
}

// Unlike structural_edit, this sets the frame width to the exact sum of the columns and drops any
// surplus. In a frame 1200 wide with three columns of 300, setting one to 400 gives a frame of
// 1000, provided the other two keep their widths.
std::expected<void, KavloError> set_column_width(pml::GraphicFrame& frame, pml::TablePayload& payload,
                                                 const SetColumnWidth& e, std::string_view label) {
  const TableModel& current = payload.table.get();
  // The value is checked before the index, so a call with both wrong reports the width.
  if (e.width <= 0) return std::unexpected(invalid_table(label, "column width must be positive"));
  if (e.index >= current.grid.column_widths.size())
    return std::unexpected(invalid_table(label, "column index " + std::to_string(e.index) + " is out of range"));
  TableModel copy = current;
  if (auto done = table_error(dml::table::set_table_column_width(copy, e.index, e.width), label); !done) return done;
  auto sums = table_extents(copy, label);
  KAVLO_TRY(sums);
  if (auto ok = check_writes(copy, label); !ok) return ok;
  const bool had_extent = frame.transform.get().ext.has_value();
  // The frame keeps its own height if it has one. Without an extent the table's height is used,
  // because the stored pair needs both numbers.
  const Extents extent{sums->width, had_extent ? frame.transform.get().ext->second : sums->height};
  install(payload, std::move(copy));
  set_frame_extent(frame, extent);
  return {};
}

// Mirrors set_column_width on the other axis: the frame height becomes the sum of all row heights
// and an existing frame width stays. Rows of 200, 200 and 300 with the first set to 250 give a
// height of 750.
std::expected<void, KavloError> set_row_height(pml::GraphicFrame& frame, pml::TablePayload& payload,
                                               const SetRowHeight& e, std::string_view label) {
  const TableModel& current = payload.table.get();
  if (e.height <= 0) return std::unexpected(invalid_table(label, "row height must be positive"));
  if (e.index >= current.rows.size())
    return std::unexpected(invalid_table(label, "row index " + std::to_string(e.index) + " is out of range"));
  TableModel copy = current;
  // The height is written straight into the copied row, with no helper to check the index, so the
  // range test above has to come first.
  copy.rows.edit(static_cast<std::size_t>(e.index)).height = e.height;
  auto sums = table_extents(copy, label);
  KAVLO_TRY(sums);
  if (auto ok = check_writes(copy, label); !ok) return ok;
  const bool had_extent = frame.transform.get().ext.has_value();
  const Extents extent{had_extent ? frame.transform.get().ext->first : sums->width, sums->height};
  install(payload, std::move(copy));
  set_frame_extent(frame, extent);
  return {};
}

// The located frame's table payload in a document open for change.
std::expected<std::pair<pml::GraphicFrame*, pml::TablePayload*>, KavloError> located_payload(
    Presentation& document, const TableLocator& table, std::string_view label) {
  // Takes the part for change, so callers pass the staged document. The returned pointers lead
  // into that document's tree and are meant for use within the same edit.
  auto tree = shapes::owner_tree_mut(document, table.owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, table.chain);
  pml::TablePayload* payload = child ? table_payload(*child) : nullptr;
  if (!payload) return std::unexpected(shapes::invalid_shape(label, "not a table"));
  // The frame pointer cannot be null here, since table_payload found a payload inside that same
  // frame.
  return std::pair{child->get<pml::GraphicFrame>(), payload};
}

// Runs `change` on the located table's properties inside the edit frame.
template <class Change>
std::expected<void, KavloError> edit_properties(Presentation& document, const TableLocator& table,
                                                std::string_view label, Change change) {
  return shapes::run_frame(document, table.owner, false, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto located = located_payload(staged, table, label);
    KAVLO_TRY(located);
    // Neither table_extents nor check_writes runs on this path, and the frame size stays as it is:
    // the changes passed in touch the style id and flags, not the grid or the rows.
    TableModel& model = located->second->table.edit();
    // Properties are created whatever the change is, so even turning a flag off leaves a table
    // that had none with a properties record.
    if (!model.properties) model.properties.emplace();
    change(*model.properties);
    return {};
  });
}

// A template so that one switch serves both const properties, for reading, and mutable ones, for
// writing. The return after the switch gives a result for a value outside the listed flags.
template <class Properties>
auto* flag_field(Properties& p, TableFlag flag) {
  switch (flag) {
    case TableFlag::FirstRow: return &p.first_row;
    case TableFlag::FirstCol: return &p.first_col;
    case TableFlag::LastRow: return &p.last_row;
    case TableFlag::LastCol: return &p.last_col;
    case TableFlag::BandRow: return &p.band_row;
    case TableFlag::BandCol: return &p.band_col;
  }
  return &p.first_row;
}

// Accepts both letter cases and, being plain range tests, does not depend on the locale.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The p:graphicFrame text of a new table frame holding `table_text`.
std::string table_frame_text(std::uint32_t id, const shapes::Placement& p, std::string_view table_text) {
  // The shape id also forms the name, so id 7 becomes "Table 7".
  return pml::new_graphic_frame_xml(id, "Table " + std::to_string(id), p.left, p.top, p.width, p.height, kTableUri,
                                    table_text);
}

}  // namespace

const dml::table::TableModel* table_of_child(const pml::ShapeTreeChild& child) {
  const auto* frame = child.get<pml::GraphicFrame>();
  const auto* payload = frame ? std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload) : nullptr;
  return payload ? &payload->table.get() : nullptr;
}

// Gives a locator only if the chain leads to a table now. The locator stores the path, not a
// pointer, so each later use walks the tree again and may find another shape there once shapes
// have been moved or removed.
std::optional<TableLocator> table_of_handle(const Presentation& document, PartOwner owner,
                                            std::span<const std::size_t> chain) {
  TableLocator table{owner, std::vector<std::size_t>(chain.begin(), chain.end())};
  if (located_table(document, table) == nullptr) return std::nullopt;
  return table;
}

// The read-only counterpart of located_payload: it takes nothing for change and reports every miss
// as null, leaving the error to the caller.
const dml::table::TableModel* located_table(const Presentation& document, const TableLocator& table) {
  if (table.chain.empty()) return nullptr;
  auto tree = shapes::owner_tree(document, table.owner);
  if (!tree) return nullptr;
  const pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, table.chain);
  return child ? table_of_child(*child) : nullptr;
}

// A table without properties reads as false for every flag.
bool table_property_flag(const dml::table::TableModel& table, TableFlag flag) {
  if (!table.properties) return false;
  return *flag_field(*table.properties, flag);
}

// An equal value is not filtered out, so setting a flag to what it already is still runs a full
// edit.
std::expected<void, KavloError> set_table_property_flag(Presentation& document, const TableLocator& table,
                                                        TableFlag flag, bool value) {
  return edit_properties(document, table, "set table flag",
                         [&](dml::table::TableProperties& p) { *flag_field(p, flag) = value; });
}

// The size test comes first, which also keeps front() and back() away from empty text. The 38
// characters are two braces around 36, grouped 8-4-4-4-12. With the opening brace at index 0 the
// digits start at 1, which puts the hyphens at 9, 14, 19 and 24.
bool is_braced_guid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

std::expected<void, KavloError> set_table_style_id(Presentation& document, const TableLocator& table,
                                                   const std::optional<std::string>& style_id) {
  constexpr std::string_view kLabel = "set table style";
  const TableModel* current = located_table(document, table);
  if (current == nullptr) return std::unexpected(shapes::invalid_shape(kLabel, "not a table"));
  const std::optional<std::string> old = current->properties ? current->properties->style_id : std::nullopt;
  // Compared before the form check, so passing back the style id a table already has succeeds even
  // if it is no braced GUID, and nothing is staged.
  if (old == style_id) return {};
  // Only a given id is checked. nullopt passes through and clears the table's style.
  if (style_id && !is_braced_guid(*style_id))
    return std::unexpected(invalid_table(kLabel, "style id must be a braced GUID"));
  return edit_properties(document, table, kLabel,
                         [&](dml::table::TableProperties& p) { p.style_id = style_id; });
}

// The labels are picked by the variant's index, so they must stay in the order of TableEdit's
// alternatives; otherwise errors would name the wrong operation.
std::string_view table_edit_label(const TableEdit& edit) {
  static constexpr std::string_view kLabels[] = {"set column width", "set row height", "insert row",
                                                 "remove row",       "insert column",  "remove column"};
  return kLabels[edit.index()];
}

// Edits the given child directly, without staging. It is still left as it was on an error, because
// each handler installs its result only after its last check. An alternative of TableEdit without
// a handler here does not compile.
std::expected<void, KavloError> apply_table_edit(pml::ShapeTreeChild& child, const TableEdit& edit) {
  const std::string_view label = table_edit_label(edit);
  pml::TablePayload* payload = table_payload(child);
  if (!payload) return std::unexpected(shapes::invalid_shape(label, "not a table"));
  // The dereference relies on table_payload having returned non-null, which it does only for a
  // graphic frame.
  pml::GraphicFrame& frame = *child.get<pml::GraphicFrame>();
  namespace t = dml::table;
  return std::visit(
      Overloaded{
          [&](const SetColumnWidth& e) { return set_column_width(frame, *payload, e, label); },
          [&](const SetRowHeight& e) { return set_row_height(frame, *payload, e, label); },
          [&](const InsertRow& e) { return structural_edit(frame, *payload, &t::insert_table_row, e.index, label); },
          [&](const RemoveRow& e) { return structural_edit(frame, *payload, &t::delete_table_row, e.index, label); },
          [&](const InsertColumn& e) {
            return structural_edit(frame, *payload, &t::insert_table_column, e.index, label);
          },
          [&](const RemoveColumn& e) {
            return structural_edit(frame, *payload, &t::delete_table_column, e.index, label);
          },
      },
      edit);
}

// The chain is followed in the staged document, not in `document`, so the edit lands on the copy.
// The check here covers a chain that leads nowhere; apply_table_edit refuses a shape that is not a
// table.
std::expected<void, KavloError> edit_table(Presentation& document, const TableLocator& table, const TableEdit& edit) {
  const std::string_view label = table_edit_label(edit);
  return shapes::run_frame(document, table.owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = shapes::owner_tree_mut(staged, table.owner);
    KAVLO_TRY(tree);
    pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, table.chain);
    if (!child) return std::unexpected(shapes::invalid_shape(label, "not a table"));
    return apply_table_edit(*child, edit);
  });
}

std::expected<pml::ShapeTreeChild, KavloError> build_table_frame(std::uint32_t id, std::uint64_t rows,
                                                                 std::uint64_t cols,
                                                                 const shapes::Placement& placement,
                                                                 std::optional<std::string> style_id) {
  constexpr std::string_view kLabel = "add table";
  auto table = dml::table::build_new_table(rows, cols, placement.width, placement.height);
  if (!table) return std::unexpected(invalid_table(kLabel, std::move(table.error())));
  // Without a style id the properties stay as the builder left them; an empty style id is never
  // written.
  if (style_id) {
    if (!table->properties) table->properties.emplace();
    table->properties->style_id = std::move(style_id);
  }
  auto table_text = dml::table::write_table(*table);
  if (!table_text) return std::unexpected(invalid_table(kLabel, table_text.error().message()));
  // Reading the frame back from its XML gives it the same form as a parsed one, and a table that
  // the writer or reader refuses fails here, before any tree is changed.
  auto frame = pml::read_graphic_frame_element(table_frame_text(id, placement, *table_text), {});
  if (!frame) return std::unexpected(invalid_table(kLabel, frame.error().message()));
  return pml::ShapeTreeChild{pml::Boxed<pml::GraphicFrame>(std::move(*frame))};
}

std::expected<std::size_t, KavloError> add_table(Presentation& document, PartOwner owner,
                                                 std::span<const std::size_t> path, std::uint64_t rows,
                                                 std::uint64_t cols, const shapes::Placement& placement) {
  // An unknown owner is refused before any staging begins.
  KAVLO_TRY(owner_record(document, owner));
  std::size_t index = 0;
  auto done = shapes::run_frame(document, owner, true, [&](Presentation& staged) -> std::expected<void, KavloError> {
    auto tree = shapes::owner_tree_mut(staged, owner);
    KAVLO_TRY(tree);
    // The path has to lead to a group before its nesting depth is checked and the new member is
    // appended to it.
    if (!shapes::collection_children(**tree, path))
      return std::unexpected(shapes::invalid_shape("shape collection", "path is not a physical group"));
    if (auto ok = shapes::check_append_nesting(**tree, path, 0); !ok) return ok;
    // Ids are collected from the whole tree, not just the target group, and before the append, so
    // the new id differs from those already found there.
    pml::UsedShapeIds used = pml::collect_used_shape_ids(**tree);
    auto child =
        build_table_frame(pml::take_free_shape_id(used), rows, cols, placement, deck_default_table_style(staged));
    KAVLO_TRY(child);
    auto appended = shapes::append_group_member(**tree, path, std::move(*child));
    KAVLO_TRY(appended);
    // Set through the captured reference, and returned only after run_frame has succeeded, so the
    // initial 0 is never reported for a failed add.
    index = *appended;
    return {};
  });
  KAVLO_TRY(done);
  return index;
}

}  // namespace kavlo::engine
