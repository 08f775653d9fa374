// The table classes and the row and column iterators.
//
// Reads take a shared claim on the `Presentation` object, check the handle
// and find the frame's table in the live document. Formatting setters and
// the row and column insertions and removals stage the document, edit the
// copy and commit one transaction; row heights and column widths change the
// live document in place.
#include "py/table/table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/tables/tables.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/table_access.h"
#include "py/binding/class_builder.h"
#include "py/binding/convert.h"
#include "py/binding/element.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_ops_support.h"

namespace kavlo::py {

namespace {

namespace labels = owners::labels;
using dml::table::TableModel;

PendingError no_table() { return pending(PyExc::ValueError, "shape has no table"); }

// --- Reading the live table

// The table a handle's frame holds in the live document, read under a
// shared claim on the `Presentation` object held while this lives; null
// when the path leads to no table.
struct TableAt {
  // `state` and `table` point into the live document and are valid while this claim is held. Copy
  // out what you need before letting the struct go.
  SharedClaim claim;
  const PresentationState* state = nullptr;
  const TableModel* table = nullptr;
};

// The order matters: the claim comes first so the document holds still, then the handle is
// checked, and after that its path is followed. A failed claim or check is an error, but a path
// that leads to no table is a success with a null `table`, so that callers can choose their own
// message.
Result<TableAt> read_table(PyObject* presentation, const ElementHandle& handle, std::string_view item,
                           std::string_view tail) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, item, tail)); !checked) return std::move(checked).error();
  const TableModel* table = nullptr;
  if (std::optional<ElementHandle> resolved = resolve_owner_path(state, handle)) {
    if (const pml::ShapeTreeChild* child = find_shape_child(*state.document, resolved->path))
      table = engine::table_of_child(*child);
  }
  // Moving the claim into the result carries it past the return; ending it here would leave the
  // two pointers unprotected.
  return TableAt{std::move(*claim), &state, table};
}

// The same; ValueError "shape has no table" when there is none.
Result<TableAt> require_table(PyObject* presentation, const ElementHandle& handle, std::string_view item,
                              std::string_view tail) {
  // Errors from the read pass through unchanged. After a success, callers may dereference `table`
  // without a test.
  Result<TableAt> at = read_table(presentation, handle, item, tail);
  if (at && at->table == nullptr) return no_table();
  return at;
}

// The handle's live path, or `kind` `absent`.
Result<OwnerPath> resolved_path(PyObject* presentation, const ElementHandle& handle, PyExc kind,
                                std::string_view absent) {
  // The path is moved out by value, so it can be used after this claim ends. The document may
  // change from then on, which is why callers take a new claim to capture a handle on the path.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(presentation_state(presentation), handle);
  if (!resolved) return pending(kind, std::string(absent));
  return std::move(resolved->path);
}

// A handle captured on `path` now; `grid` binds the frame's table grid
// token whether or not the path has a row segment.
Result<ElementHandle> capture(PyObject* presentation, const OwnerPath& path, bool grid = false) {
  // Takes its own shared claim, so it can be called after the caller's read has ended. `grid` is
  // set for columns, through `ColumnSide::kGridOnIndex`.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  owners::CaptureOptions options;
  if (grid) options.requested_scope = owners::ScopeKind::Grid;
  return lift(capture_handle_owner(state, state.slide_inventory, path, options));
}

// The handle of the cell at `cell_path` (a frame's path, a row segment and
// a column segment) in `state`. A cell that its row does not hold (a row
// shorter than the grid) has no owner record of its own: its handle binds
// the frame's owner and the table grid token, so it follows the frame and
// goes stale with the grid, and its members find no cell and report it as
// out of range.
Result<ElementHandle> capture_cell_handle(const PresentationState& state, const OwnerPath& cell_path) {
  if (find_cell(*state.document, cell_path) != nullptr)
    return lift(capture_handle_owner(state, state.slide_inventory, cell_path));
  // Dropping both table segments turns frame / row 2 / column 3 back into the frame's own path,
  // which does have an owner record to bind to.
  const OwnerPath frame_path = cell_path.without(
      [](SegmentKind kind) { return kind == SegmentKind::TableRow || kind == SegmentKind::TableColumn; });
  owners::CaptureOptions options;
  options.requested_scope = owners::ScopeKind::Grid;
  Result<ElementHandle> handle = lift(capture_handle_owner(state, state.slide_inventory, frame_path, options));
  // The handle was captured on the frame; putting the cell path back keeps the requested row and
  // column in it while the binding remains the frame's.
  if (handle) handle->path = cell_path;
  return handle;
}

// The new object holds its own reference to the presentation next to the handle, so a `Row` or
// `Table` kept by Python code keeps the document alive.
template <class P>
PyResult make_handle_object(const ClassDef& cls, PyObject* presentation, ElementHandle handle) {
  return made(new_object<P>(cls, PyRef::borrow(presentation), std::move(handle)));
}

// The table at `path` in a staged copy; ValueError "shape has no table".
Result<engine::TableLocator> staged_table(const engine::Presentation& staged, const OwnerPath& path) {
  // The frame has to be located again in the staged copy, by path, since pointers into the live
  // document do not refer to the clone. A path that finds no shape and a shape that holds no table
  // give the same error.
  std::optional<owners::ShapeLocator> shape = owners::locate_shape_for_edit(staged, path);
  if (!shape) return no_table();
  const std::vector<std::size_t> chain(shape->chain.begin(), shape->chain.end());
  auto table = engine::table_of_handle(staged, engine_owner(shape->part_kind, shape->part_index), chain);
  if (!table) return no_table();
  return std::move(*table);
}

// --- Table

Result<TableAt> table_of(TablePayload& self) {
  return require_table(self.presentation.get(), self.handle, "table", ".table");
}

// One body serves all the flag properties. The flag is a template argument so that every instance
// has its own address, which the class table needs to bind it as a getter.
template <engine::TableFlag Flag>
PyResult table_flag(TablePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<TableAt> at = table_of(self);
  if (!at) return std::move(at).error();
  return made(to_python(engine::table_property_flag(*at->table, Flag)));
}

PyResult table_style_id(TablePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<TableAt> at = table_of(self);
  if (!at) return std::move(at).error();
  // A table without a properties element and one whose properties hold no style id both read as
  // `None`.
  const auto& properties = at->table->properties;
  return made(to_python(properties ? properties->style_id : std::optional<std::string>()));
}

using FormattingEdit =
    std::function<std::expected<void, engine::KavloError>(engine::Presentation&, const engine::TableLocator&)>;

// Stages the document, runs `edit` on the frame's table in the copy and
// commits under "Table.formatting"; every handle survives.
Status commit_formatting(TablePayload& self, const FormattingEdit& edit) {
  PyObject* presentation = self.presentation.get();
  // The exclusive claim is taken before the state is read and held through the commit, so no other
  // claim holder can change the document between cloning it and publishing the copy. Callers must
  // have ended their shared claim on the presentation by now.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  // The caller checked the handle under a claim that has since ended, so it is checked again under
  // this one.
  if (Status checked = lift(check_handle(state, self.handle, "table", ".table")); !checked) return checked;
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return pending(PyExc::IndexError, "table owner is absent");
  // Edits go to a clone, so an error from `staged_table` or from `edit` returns with the live
  // document untouched and the clone is simply dropped.
  engine::Presentation staged = engine::clone_document(*state.document);
  Result<engine::TableLocator> table = staged_table(staged, resolved->path);
  if (!table) return std::move(table).error();
  if (auto done = edit(staged, *table); !done) return owners::core_error_pending(done.error());
  // Formatting adds and removes no owners, so the proofs are a snapshot of all current owners, in
  // contrast to the narrower proof that `run_grid_edit` needs.
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  return commit_structural_edit(*claim, state, std::move(staged), labels::kTableFormatting, proofs);
}

template <engine::TableFlag Flag>
Status set_table_flag(TablePayload& self, PyObject* value) {
  // The value is converted before any claim is taken, so a wrong type fails without touching the
  // object or the document.
  Result<bool> wanted = arg_bool(value, "value");
  if (!wanted) return std::move(wanted).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  {
    // The inner block ends the shared claim on the presentation before `commit_formatting` asks
    // for the exclusive one; keeping `at` alive would make the two collide.
    Result<TableAt> at = table_of(self);
    if (!at) return std::move(at).error();
    // Assigning the value the table already has returns before anything is staged, so it makes no
    // transaction.
    if (engine::table_property_flag(*at->table, Flag) == *wanted) return {};
  }
  return commit_formatting(self, [&](engine::Presentation& staged, const engine::TableLocator& table) {
    return engine::set_table_property_flag(staged, table, Flag, *wanted);
  });
}

Status set_table_style_id(TablePayload& self, PyObject* value) {
  Result<std::optional<std::string>> wanted = arg_optional_str(value, "value");
  if (!wanted) return std::move(wanted).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  {
    Result<TableAt> at = table_of(self);
    if (!at) return std::move(at).error();
    const auto& properties = at->table->properties;
    // Missing properties count as "no style id" here, just as in the getter. Assigning `None` to a
    // table without a style is therefore a no-op and does not reach the engine.
    if ((properties ? properties->style_id : std::optional<std::string>()) == *wanted) return {};
  }
  return commit_formatting(self, [&](engine::Presentation& staged, const engine::TableLocator& table) {
    return engine::set_table_style_id(staged, table, *wanted);
  });
}

PyResult table_cell(TablePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"row", "col", nullptr};
  PyObject *row = nullptr, *col = nullptr;
  if (!parse_arguments(args, kwargs, "OO:cell", kKeywords, &row, &col)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Both indexes are converted before the table is measured, so the row and column counts below
  // are read after any Python code that the conversion may run.
  Result<std::int64_t> r = arg_i64(row, "row");
  if (!r) return std::move(r).error();
  Result<std::int64_t> c = arg_i64(col, "col");
  if (!c) return std::move(c).error();
  std::int64_t rows = 0, cols = 0;
  {
    // The block copies the two counts and then gives up the claim, since `resolved_path` and the
    // capture below take their own.
    Result<TableAt> at = table_of(self);
    if (!at) return std::move(at).error();
    rows = static_cast<std::int64_t>(at->table->rows.size());
    // The column bound is the grid's width, not the number of cells in the chosen row. In a
    // 4-column grid, column 3 of a row that stores 3 cells is accepted, and `capture_cell_handle`
    // gives it a frame-bound handle.
    cols = static_cast<std::int64_t>(at->table->grid.column_widths.size());
  }
  Result<std::uint64_t> row_index = lift(owners::normalize_index(*r, rows, "row"));
  if (!row_index) return std::move(row_index).error();
  Result<std::uint64_t> col_index = lift(owners::normalize_index(*c, cols, "cell"));
  if (!col_index) return std::move(col_index).error();
  PyObject* presentation = self.presentation.get();
  Result<OwnerPath> path = resolved_path(presentation, self.handle, PyExc::IndexError, "owner is absent");
  if (!path) return std::move(path).error();
  // The lambda limits the claim to the capture, so it has ended when `make_cell` creates the
  // Python object.
  Result<ElementHandle> handle = [&]() -> Result<ElementHandle> {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    return capture_cell_handle(presentation_state(presentation),
                               path->with(SegmentKind::TableRow, *row_index).with(SegmentKind::TableColumn, *col_index));
  }();
  if (!handle) return std::move(handle).error();
  return make_cell(presentation, std::move(*handle));
}

// `rows` and `columns`: a new collection on the table's own path.
template <class P>
PyResult table_collection(TablePayload& self, const ClassDef& cls) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // This read is a check alone: it raises the "no table" or stale-handle error up front. Its claim
  // ends with the `if` statement, before the next call claims the presentation again.
  if (Result<TableAt> at = table_of(self); !at) return std::move(at).error();
  PyObject* presentation = self.presentation.get();
  Result<OwnerPath> path = resolved_path(presentation, self.handle, PyExc::IndexError, "table owner is absent");
  if (!path) return std::move(path).error();
  // The collection's handle sits on the frame's path without a row or column segment. `item_at`
  // and `member_index` rely on this when they append a segment or compare prefixes.
  Result<ElementHandle> handle = capture(presentation, *path);
  if (!handle) return std::move(handle).error();
  return make_handle_object<P>(cls, presentation, std::move(*handle));
}

PyResult table_rows(TablePayload& self) { return table_collection<RowCollectionPayload>(self, row_collection_class()); }
PyResult table_columns(TablePayload& self) {
  return table_collection<ColumnCollectionPayload>(self, column_collection_class());
}

// Follows the same steps as `table_collection`, but an absent owner is a ValueError here, where
// the collections raise IndexError.
PyResult table_element(TablePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Result<TableAt> at = table_of(self); !at) return std::move(at).error();
  PyObject* presentation = self.presentation.get();
  Result<OwnerPath> path = resolved_path(presentation, self.handle, PyExc::ValueError, "Element owner is absent");
  if (!path) return std::move(path).error();
  Result<ElementHandle> handle = capture(presentation, *path);
  if (!handle) return std::move(handle).error();
  return new_element_view(presentation, *handle, ElementOwnerKind::Table);
}

// --- Rows and columns: one body per member, the differences in a side.

struct RowSide {
  using Collection = RowCollectionPayload;
  using Item = RowPayload;
  using Iterator = RowIteratorPayload;
  static constexpr std::string_view kItem = "row";
  static constexpr std::string_view kCollection = "row collection";
  static constexpr std::string_view kTail = ".table.rows";
  static constexpr std::string_view kType = "Row";
  static constexpr SegmentKind kSegment = SegmentKind::TableRow;
  // A row path holds a row segment, which binds the grid token by itself.
  static constexpr bool kGridOnIndex = false;
  static constexpr std::string_view kAddLabel = labels::kRowCollectionAddRow;
  static constexpr std::string_view kRemoveLabel = labels::kRowCollectionRemove;
  // The bar makes the argument optional, and the name after the colon is what Python shows in
  // argument errors.
  static constexpr const char* kAddFormat = "|O:add_row";
  static constexpr const char* kRemoveArgument = "row";
  static const ClassDef& item_class() { return row_class(); }
  static const ClassDef& iterator_class() { return row_iterator_class(); }
  static std::uint64_t count(const TableModel& table) { return table.rows.size(); }
  static engine::TableEdit insert(std::uint64_t i) { return engine::InsertRow{i}; }
  static engine::TableEdit remove(std::uint64_t i) { return engine::RemoveRow{i}; }
  static std::optional<std::uint64_t> index_of(const OwnerPath& path) {
    auto at = path.first_of(kSegment);
    return at ? std::optional(path[*at].index) : std::nullopt;
  }
};

// Supplies the same names as `RowSide`, so the templates below compile for either. A member added
// to one side has to be added to the other as soon as a shared template uses it.
struct ColumnSide {
  using Collection = ColumnCollectionPayload;
  using Item = ColumnPayload;
  using Iterator = ColumnIteratorPayload;
  static constexpr std::string_view kItem = "column";
  static constexpr std::string_view kCollection = "column collection";
  static constexpr std::string_view kTail = ".table.columns";
  static constexpr std::string_view kType = "Column";
  static constexpr SegmentKind kSegment = SegmentKind::TableColumn;
  // A column's path is the frame's path plus a column segment, with no row segment to bind the
  // grid token, so the token has to be requested. Without it the handle would not be tied to the
  // grid it was captured on.
  static constexpr bool kGridOnIndex = true;
  static constexpr std::string_view kAddLabel = labels::kColumnCollectionAddColumn;
  static constexpr std::string_view kRemoveLabel = labels::kColumnCollectionRemove;
  static constexpr const char* kAddFormat = "|O:add_column";
  static constexpr const char* kRemoveArgument = "column";
  static const ClassDef& item_class() { return column_class(); }
  static const ClassDef& iterator_class() { return column_iterator_class(); }
  // Columns are counted from the grid definition, because single rows may hold fewer cells than
  // the grid has columns.
  static std::uint64_t count(const TableModel& table) { return table.grid.column_widths.size(); }
  static engine::TableEdit insert(std::uint64_t i) { return engine::InsertColumn{i}; }
  static engine::TableEdit remove(std::uint64_t i) { return engine::RemoveColumn{i}; }
  static std::optional<std::uint64_t> index_of(const OwnerPath& path) {
    auto at = path.last_of(kSegment);
    return at ? std::optional(path[*at].index) : std::nullopt;
  }
};

std::string text_of(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

// The claim ends when this returns, so the number can be out of date as soon as other code runs.
// Callers that convert Python values afterwards count again.
template <class Side>
Result<std::uint64_t> collection_count(PyObject* presentation, const ElementHandle& handle) {
  Result<TableAt> at = require_table(presentation, handle, Side::kCollection, Side::kTail);
  if (!at) return std::move(at).error();
  return Side::count(*at->table);
}

// The item at `i` of the collection; the caller has checked the index.
template <class Side>
PyResult item_at(PyObject* presentation, const ElementHandle& collection, std::uint64_t i) {
  Result<OwnerPath> path = resolved_path(presentation, collection, PyExc::IndexError, "owner is absent");
  if (!path) return std::move(path).error();
  // Appends one segment to the collection's live path: for rows, frame plus index 2 becomes the
  // path of the third row. The handle is captured on the document as it is now.
  Result<ElementHandle> handle = capture(presentation, path->with(Side::kSegment, i), Side::kGridOnIndex);
  if (!handle) return std::move(handle).error();
  return make_handle_object<typename Side::Item>(Side::item_class(), presentation, std::move(*handle));
}

template <class Side>
Result<Py_ssize_t> collection_len(typename Side::Collection& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = collection_count<Side>(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return static_cast<Py_ssize_t>(*count);
}

template <class Side>
PyResult collection_getitem(typename Side::Collection& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // This first count is the length that the key is interpreted against; it also reports a stale
  // handle or a missing table before the key is looked at.
  Result<std::uint64_t> count = collection_count<Side>(presentation, self.handle);
  if (!count) return std::move(count).error();
  return sequence_getitem(key, *count, Side::kItem, [&](std::uint64_t i) -> PyResult {
    // Converting the key may have run Python code that changed the table.
    Result<std::uint64_t> now = collection_count<Side>(presentation, self.handle);
    if (!now) return std::move(now).error();
    // With 3 rows and an index of 2, a conversion that removed a row leaves `now` at 2. The test 2
    // >= 2 then raises IndexError, and no handle is captured past the end.
    if (i >= *now) return pending(PyExc::IndexError, text_of(Side::kItem, " index out of range"));
    return item_at<Side>(presentation, self.handle, i);
  });
}

template <class Side>
PyResult collection_iter(typename Side::Collection& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The count itself is discarded; asking for it makes `iter()` fail at once when the table is
  // gone, instead of at the first step.
  if (Result<std::uint64_t> count = collection_count<Side>(self.presentation.get(), self.handle); !count)
    return std::move(count).error();
  // The iterator gets the collection's handle and starts at position 0. It stores no length,
  // because `iterator_next` measures the table at every step.
  return made(new_object<typename Side::Iterator>(Side::iterator_class(), self.presentation, self.handle,
                                                  std::uint64_t{0}));
}

// One step against the count of the moment.
template <class Side>
PyResult iterator_next(typename Side::Iterator& self) {
  // The claim is exclusive because the step changes `position`; a nested call on the same iterator
  // fails here and cannot advance it twice.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = collection_count<Side>(self.presentation.get(), self.collection);
  if (!count) return std::move(count).error();
  // An empty reference without an error is how the end of the iteration is signalled.
  if (self.position >= *count) return PyRef();
  // The position moves before the item is built, so a step that fails is not repeated by the next
  // call. Items are found by position: if rows are A, B, C and A is removed after it was returned,
  // position 1 is now C and B is passed over.
  const std::uint64_t position = self.position++;
  return item_at<Side>(self.presentation.get(), self.collection, position);
}

// Runs one row or column edit of the collection's table as a transaction:
// stage, edit, prove that everything but the table's rows, columns and
// cells survives, reconcile, and commit. With `born`, the item at that
// index is captured against the prepared owner table, so that it is bound
// to the new grid token, and returned; without, None.
template <class Side>
PyResult run_grid_edit(PyObject* presentation, const ElementHandle& collection, const engine::TableEdit& edit,
                       std::string_view label, std::optional<std::uint64_t> born) {
  // Held from the first look at the state until after the publication, so the clone, the proofs
  // and the revision used below all belong to one state of the document. Callers must not hold a
  // shared claim on the presentation when they get here.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, collection);
  if (!resolved) return pending(PyExc::IndexError, "table owner is absent");
  engine::Presentation staged = engine::clone_document(*state.document);
  Result<engine::TableLocator> table = staged_table(staged, resolved->path);
  if (!table) return std::move(table).error();
  // The engine edits the clone, so a rejected edit returns before the live document or the owner
  // records have changed.
  if (auto done = engine::edit_table(staged, *table, edit); !done) return owners::core_error_pending(done.error());
  // The proofs are made against the live state, which still has the old grid, while the
  // reconciliation below sets them against the staged document. Row, column and cell handles are
  // left out because their positions may have shifted.
  auto proofs = owners::prove_table_grid_survival(state, collection);
  if (!proofs) return std::move(proofs.error());
  auto prepared = owners::reconcile_owner_inventory(state, staged, label, *proofs);
  if (!prepared) return std::move(prepared.error());
  PyRef item = py_none();
  if (born) {
    owners::CaptureOptions options;
    options.requested_scope = owners::ScopeKind::Grid;
    // The item does not exist in the live document yet, so its handle is captured against the
    // prepared owners and the next revision, the one the document has after the publication. With
    // revision 7 now, the handle is captured at 8.
    auto handle = owners::capture_handle_owner(state.counter, prepared->view(), state.slide_inventory,
                                               state.counter.revision + 1, resolved->path.with(Side::kSegment, *born),
                                               options);
    if (!handle) return std::move(handle.error());
    // The Python object is created before the publication, so that a failed allocation still
    // leaves the document as it was. After the commit there would be no way to report the failure
    // without the edit having taken place.
    item = new_object<typename Side::Item>(Side::item_class(), PyRef::borrow(presentation), std::move(*handle));
    if (!item) return error_set;
  }
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // The claim is released by hand because locals are destroyed in reverse order: `released` goes
  // before `claim`, so the replaced document would otherwise be torn down while the presentation
  // was still claimed.
  claim->release();
  // Takes over the replaced document so that it is destroyed at the end of this function, after
  // the new one is in place and the claim has gone.
  engine::Presentation released = std::move(*replaced);
  return item;
}

// An insertion position: none appends, a negative index counts from the end.
Result<std::uint64_t> insertion_index(std::optional<std::int64_t> index, std::uint64_t count, std::string_view item) {
  if (!index) return count;
  // The sum is formed in 128 bits because an unsigned 64-bit count and a signed index share no
  // 64-bit type that holds every result. With 3 items, -1 gives 2 and inserts before the last, -3
  // gives 0, and -4 gives -1, which fails below.
  const __int128 at = *index < 0 ? static_cast<__int128>(count) + *index : static_cast<__int128>(*index);
  // `at == count` is allowed, unlike in indexing, because it means append: with 3 items, 3 is
  // valid and 4 raises IndexError.
  if (at < 0 || at > static_cast<__int128>(count))
    return pending(PyExc::IndexError, text_of(item, " index out of range"));
  return static_cast<std::uint64_t>(at);
}

template <class Side>
PyResult collection_add(typename Side::Collection& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"index", nullptr};
  PyObject* index = nullptr;
  if (!parse_arguments(args, kwargs, Side::kAddFormat, kKeywords, &index)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // `index` is still null when the argument was omitted, and an empty result means append. The
  // conversion comes before the count, so the position is computed from a table read after it.
  Result<std::optional<std::int64_t>> wanted = arg_optional_i64(index, "index");
  if (!wanted) return std::move(wanted).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = collection_count<Side>(presentation, self.handle);
  if (!count) return std::move(count).error();
  Result<std::uint64_t> position = insertion_index(*wanted, *count, Side::kItem);
  if (!position) return std::move(position).error();
  // The position is passed twice: as the place of the insertion and as the index of the new item.
  // Inserting before index 1 puts the new row at 1 and moves the old one to 2, so the same number
  // finds the item to return.
  return run_grid_edit<Side>(presentation, self.handle, Side::insert(*position), Side::kAddLabel, *position);
}

// The index of `item` in the collection: it must be bound to the same frame
// and its path must be the collection's followed by one item segment.
template <class Side>
Result<std::uint64_t> member_index(PyObject* presentation, const ElementHandle& collection,
                                   const ElementHandle& item) {
  const PendingError not_member = pending(PyExc::ValueError, text_of(Side::kItem, " is not in this collection"));
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  // The item's handle is checked first, so a stale row or column is reported as such and not as a
  // stranger to the collection.
  if (Status checked = lift(check_handle(state, item, Side::kItem)); !checked) return std::move(checked).error();
  // Both handles must carry the same owner token, which ties them to one frame. A collection
  // handle without a token matches nothing, hence the separate test for it.
  const auto owner = owners::handle_owner_token_id(collection);
  if (!owner || owner != owners::handle_owner_token_id(item)) return not_member;
  std::optional<ElementHandle> table = resolve_owner_path(state, collection);
  std::optional<ElementHandle> member = resolve_owner_path(state, item);
  // The item's path must be exactly one segment longer than the collection's. A path with a row
  // and a column segment is two longer and is turned away here.
  if (!table || !member || member->path.size() != table->path.size() + 1) return not_member;
  const Segment last = member->path.back();
  // The length alone would let a path of another frame or another kind of segment through, so the
  // last segment's kind and everything before it are compared too. Both paths are resolved live
  // ones, so the index returned is the item's current position.
  if (last.kind != Side::kSegment || member->path.prefix(table->path.size()) != table->path) return not_member;
  return last.index;
}

template <class Side>
PyResult collection_remove(typename Side::Collection& self, PyObject* args, PyObject* kwargs) {
  // The keyword differs by side, so every instantiation has its own array: `remove(row=...)` for
  // rows and `remove(column=...)` for columns.
  static const char* const kKeywords[] = {Side::kRemoveArgument, nullptr};
  PyObject* argument = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove", kKeywords, &argument)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // A stale collection or a missing table is reported before the argument is examined; the count
  // itself is not used.
  if (Result<std::uint64_t> count = collection_count<Side>(presentation, self.handle); !count)
    return std::move(count).error();
  auto* item = payload_if<typename Side::Item>(argument, Side::item_class());
  if (item == nullptr) return instance_type_error(argument, Side::kType);
  Result<SharedClaim> item_claim = claim_shared(borrow_flag_of(*item));
  if (!item_claim) return std::move(item_claim).error();
  // The presentations are compared by identity before the item's handle is used, because
  // `member_index` checks that handle against this presentation's state and it would mean nothing
  // there if it came from another one.
  if (item->presentation.get() != presentation)
    return pending(PyExc::ValueError, text_of(Side::kItem, " is not in this collection"));
  Result<std::uint64_t> index = member_index<Side>(presentation, self.handle, item->handle);
  if (!index) return std::move(index).error();
  // No item is born in a removal, so the grid edit returns `None`. The shared claims on the
  // collection and on the item last through the edit; the one on the presentation ended inside
  // `member_index`.
  return run_grid_edit<Side>(presentation, self.handle, Side::remove(*index), Side::kRemoveLabel, std::nullopt);
}

// --- Row and Column

// An item's index and its table, read under a shared claim: IndexError
// "{item} index is missing" without an item segment, "{item} index out of
// range" when the table is gone or shorter.
template <class Side>
struct ItemAt {
  // Carries the shared claim along, so the table pointer inside stays valid for as long as the
  // whole struct is kept.
  TableAt at;
  std::uint64_t index = 0;
};

template <class Side>
Result<std::uint64_t> item_index(const ElementHandle& handle) {
  // Takes the index from the path stored in the handle, without resolving it. Callers run
  // `read_table` first, so a stale handle has been refused by then.
  std::optional<std::uint64_t> index = Side::index_of(handle.path);
  if (!index) return pending(PyExc::IndexError, text_of(Side::kItem, " index is missing"));
  return *index;
}

template <class Side>
Result<ItemAt<Side>> read_item(PyObject* presentation, const ElementHandle& handle) {
  Result<TableAt> at = read_table(presentation, handle, Side::kItem, {});
  if (!at) return std::move(at).error();
  Result<std::uint64_t> index = item_index<Side>(handle);
  if (!index) return std::move(index).error();
  // After this test `at.table` is not null and `index` is below the side's count, so the getters
  // can index the vector directly. A missing table is reported as an index error here, not with
  // the "shape has no table" message the collections use.
  if (at->table == nullptr || *index >= Side::count(*at->table))
    return pending(PyExc::IndexError, text_of(Side::kItem, " index out of range"));
  return ItemAt<Side>{std::move(*at), *index};
}

PyResult row_height(RowPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::int64_t height = 0;
  {
    // The block copies the height and ends the claim on the presentation before `to_py_length`
    // builds the Python value.
    Result<ItemAt<RowSide>> row = read_item<RowSide>(self.presentation.get(), self.handle);
    if (!row) return std::move(row).error();
    height = row->at.table->rows[static_cast<std::size_t>(row->index)].height;
  }
  return to_py_length(height);
}

PyResult column_width(ColumnPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ItemAt<ColumnSide>> column = read_item<ColumnSide>(self.presentation.get(), self.handle);
  if (!column) return std::move(column).error();
  return made(py_int(column->at.table->grid.column_widths[static_cast<std::size_t>(column->index)]));
}

// Sets a row height or column width on the live document, in place.
template <class Side>
Status set_item_extent(typename Side::Item& self, PyObject* value, const char* name,
                       engine::TableEdit (*edit)(std::uint64_t, std::int64_t)) {
  Result<std::int64_t> extent = arg_i64(value, name);
  if (!extent) return std::move(extent).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // Checks the handle under a shared claim that ends with this statement, so the exclusive claim
  // below does not meet it. The table may be null here; that case is reported after the shape has
  // been located.
  if (Result<TableAt> at = read_table(presentation, self.handle, Side::kItem, {}); !at) return std::move(at).error();
  Result<std::uint64_t> index = item_index<Side>(self.handle);
  if (!index) return std::move(index).error();
  // Nothing is cloned in this function, so the exclusive claim alone keeps other claim holders
  // from seeing a half-made change.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<owners::ShapeLocator> shape = owners::resolve_shape_locator(state, self.handle);
  if (!shape) return no_table();
  const std::vector<std::size_t> chain(shape->chain.begin(), shape->chain.end());
  auto table = engine::table_of_handle(*state.document, engine_owner(shape->part_kind, shape->part_index), chain);
  if (!table) return no_table();
  // The edit runs on the live document, with no owner reconciliation: the numbers of rows and
  // columns stay the same, so the positions in existing handles still fit. Errors from the engine
  // are turned into Python errors.
  if (auto done = engine::edit_table(*state.document, *table, edit(*index, *extent)); !done)
    return owners::core_error_pending(done.error());
  return {};
}

Status set_row_height(RowPayload& self, PyObject* value) {
  // The lambda captures nothing, so it converts to the plain function pointer that
  // `set_item_extent` takes; a capturing one would not compile here.
  return set_item_extent<RowSide>(self, value, "height", [](std::uint64_t i, std::int64_t h) -> engine::TableEdit {
    return engine::SetRowHeight{i, h};
  });
}

Status set_column_width(ColumnPayload& self, PyObject* value) {
  return set_item_extent<ColumnSide>(self, value, "width", [](std::uint64_t i, std::int64_t w) -> engine::TableEdit {
    return engine::SetColumnWidth{i, w};
  });
}

PyResult row_cells(RowPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // `row` is kept until the function returns, and its shared claim with it. The state reference,
  // the column count and the paths used in the loop therefore all describe one unchanged document.
  Result<ItemAt<RowSide>> row = read_item<RowSide>(presentation, self.handle);
  if (!row) return std::move(row).error();
  const PresentationState& state = *row->at.state;
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return pending(PyExc::IndexError, "row owner is absent");
  // The tuple is as long as the grid is wide, even for a shorter row: with 4 grid columns and 3
  // stored cells, the fourth entry is a cell whose handle is bound to the frame. Indexes into
  // `cells` thus match grid columns.
  const std::size_t columns = row->at.table->grid.column_widths.size();
  std::vector<PyRef> cells;
  cells.reserve(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    Result<ElementHandle> handle = capture_cell_handle(state, resolved->path.with(SegmentKind::TableColumn, j));
    // One failed capture or cell object ends the call; the cells collected so far are released
    // with the vector and no partial tuple is returned.
    if (!handle) return std::move(handle).error();
    PyResult cell = make_cell(presentation, std::move(*handle));
    if (!cell) return std::move(cell).error();
    cells.push_back(std::move(*cell));
  }
  return made(tuple_of(std::move(cells)));
}

// The first line, closed by `--` and a blank line, is the form from which CPython takes a method's
// text signature for `help()` and `inspect`. Keep it in step with the keyword list in
// `collection_add`.
constexpr const char* kAddRowDoc =
    "add_row($self, index=None)\n--\n\n"
    "Inserts a row before `index`, or appends one, and returns it.\n\n"
    "The row copies the height and cell formatting, without the text, of\n"
    "the row above it, or of the first row when it becomes the first, and\n"
    "the table frame grows by its height. The revision advances once.";
constexpr const char* kRemoveRowDoc =
    "remove($self, row)\n--\n\n"
    "Removes one row of this table and shrinks the table frame by its\n"
    "height. The revision advances once.";
constexpr const char* kAddColumnDoc =
    "add_column($self, index=None)\n--\n\n"
    "Inserts a grid column before `index`, or appends one, and returns it.\n\n"
    "The column copies the width and cell formatting, without the text, of\n"
    "the column left of it, or of the first column when it becomes the\n"
    "first, and the table frame grows by its width. The revision advances\n"
    "once.";
constexpr const char* kRemoveColumnDoc =
    "remove($self, column)\n--\n\n"
    "Removes one column of this table and shrinks the table frame by its\n"
    "width. The revision advances once.";
constexpr const char* kRowHeightDoc =
    "The stored row height, a minimum that PowerPoint grows to fit text.\n\n"
    "Sets the row height and keeps the table frame height equal to the sum\n"
    "of its rows.";

}  // namespace

// Each flag property pairs a getter and a setter instantiated with the same `TableFlag`; when
// adding one, change both arguments together, or reads and writes would refer to different flags.
const ClassDef& table_class() {
  using P = TablePayload;
  using F = engine::TableFlag;
  static const ClassDef def = Class<P>("Table", "The table in one graphic frame (`shape.table`), read and written live.\n\n"
      "`cell(row, col)` gives a `Cell`; `rows` and `columns` give the rows and grid columns, which can be "
      "added and removed; the flags (`first_row`, `horz_banding`, ...) switch the parts of the table style "
      "on and off.")
                                  .method<&table_cell>("cell", "cell($self, row, col)\n--\n\n"
                                      "Returns the `Cell` at zero-based `row` and `col`. An index out of range raises `IndexError`.")
                                  .getter<&table_rows>("rows", "The rows, as a live `RowCollection`.")
                                  .getter<&table_columns>("columns", "The grid columns, as a live `ColumnCollection`.")
                                  .getter<&table_element>("element", "The table's XML element as an `Element`.")
                                  .property<&table_flag<F::FirstRow>, &set_table_flag<F::FirstRow>>("first_row", "Whether the first row is formatted as a header row by the table style.")
                                  .property<&table_flag<F::FirstCol>, &set_table_flag<F::FirstCol>>("first_col", "Whether the first column is formatted specially by the table style.")
                                  .property<&table_flag<F::LastRow>, &set_table_flag<F::LastRow>>("last_row", "Whether the last row is formatted as a total row by the table style.")
                                  .property<&table_flag<F::LastCol>, &set_table_flag<F::LastCol>>("last_col", "Whether the last column is formatted specially by the table style.")
                                  .property<&table_flag<F::BandRow>, &set_table_flag<F::BandRow>>("horz_banding", "Whether rows show alternating bands of the table style.")
                                  .property<&table_flag<F::BandCol>, &set_table_flag<F::BandCol>>("vert_banding", "Whether columns show alternating bands of the table style.")
                                  .property<&table_style_id, &set_table_style_id>("style_id", "The GUID of the table style, such as \"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\", or `None` without "
                                      "one. Assigning a `str` sets it, `None` removes it.")
                                  .build();
  return def;
}

const ClassDef& column_class() {
  static const ClassDef def =
      Class<ColumnPayload>("Column", "One grid column of a table.").property<&column_width, &set_column_width>("width", "The column width as a `Length` in EMU. Assigning an `int` or `Length` resizes the column and the "
          "table frame with it; a width that is not positive raises `kavlo.KavloError`.").build();
  return def;
}

// All behaviour comes from the shared templates with `ColumnSide`; the method names and the
// docstrings are what is written out here. The names given here must agree with those in the
// side's argument formats.
const ClassDef& column_collection_class() {
  using S = ColumnSide;
  static const ClassDef def = Class<ColumnCollectionPayload>("ColumnCollection", "The grid columns of a table, a live sequence: `len()`, indexing from 0 and iteration give `Column` "
      "objects; an index out of range raises `IndexError`.")
                                  .len<&collection_len<S>>()
                                  .getitem<&collection_getitem<S>>()
                                  .iter<&collection_iter<S>>()
                                  .method<&collection_add<S>>("add_column", kAddColumnDoc)
                                  .method<&collection_remove<S>>("remove", kRemoveColumnDoc)
                                  .build();
  return def;
}

const ClassDef& row_class() {
  static const ClassDef def = Class<RowPayload>("Row", "One row of a table.")
                                  .getter<&row_cells>("cells", "The row's cells, a tuple of `Cell` from left to right.")
                                  .property<&row_height, &set_row_height>("height", kRowHeightDoc)
                                  .build();
  return def;
}

const ClassDef& row_collection_class() {
  using S = RowSide;
  static const ClassDef def = Class<RowCollectionPayload>("RowCollection", "The rows of a table, a live sequence: `len()`, indexing from 0 and iteration give `Row` objects; an "
      "index out of range raises `IndexError`.")
                                  .len<&collection_len<S>>()
                                  .getitem<&collection_getitem<S>>()
                                  .iter<&collection_iter<S>>()
                                  .method<&collection_add<S>>("add_row", kAddRowDoc)
                                  .method<&collection_remove<S>>("remove", kRemoveRowDoc)
                                  .build();
  return def;
}

// The class returns itself from `iter()`, so a half-used iterator goes on from its position in a
// new `for` loop instead of starting over.
const ClassDef& row_iterator_class() {
  static const ClassDef def =
      Class<RowIteratorPayload>("PyRowIterator", "Iterates over the rows of a table, from top to bottom.").iter_self().next<&iterator_next<RowSide>>().build();
  return def;
}

const ClassDef& column_iterator_class() {
  static const ClassDef def =
      Class<ColumnIteratorPayload>("PyColumnIterator", "Iterates over the grid columns of a table, from left to right.").iter_self().next<&iterator_next<ColumnSide>>().build();
  return def;
}

PyResult shape_has_table(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  // A shape that can no longer be found reads as false, not as an error; only a failure in
  // `read_shape` itself raises. Callers can therefore test this before they ask for the table.
  const bool has = read->child != nullptr && engine::table_of_child(*read->child) != nullptr;
  return made(to_python(has));
}

PyResult shape_table(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // Declared outside the block so that it outlives the claim: the path is moved out, the claim
  // ends, and `capture` then takes its own.
  OwnerPath path;
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    if (Status checked = lift(check_handle(state, self.handle, "shape")); !checked) return std::move(checked).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    const pml::ShapeTreeChild* child = resolved ? find_shape_child(*state.document, resolved->path) : nullptr;
    // An absent shape and a shape of another kind give the same ValueError, so past this line the
    // path is known to lead to a table.
    if (child == nullptr || engine::table_of_child(*child) == nullptr) return no_table();
    path = std::move(resolved->path);
  }
  // The table's handle is captured on the shape's own path with no further segment, so the `Table`
  // object is bound to its graphic frame. The row and column handles made later extend this path.
  Result<ElementHandle> handle = capture(presentation, path);
  if (!handle) return std::move(handle).error();
  return make_handle_object<TablePayload>(table_class(), presentation, std::move(*handle));
}

Status register_table_classes(PyObject* module) {
  // Calling the accessors here builds these classes at registration. The iterator classes are not
  // in the list, so they are built when a collection is first iterated and have no name in the
  // module.
  for (const ClassDef* cls : {&table_class(), &column_class(), &column_collection_class(), &row_class(),
                              &row_collection_class(), &cell_class()}) {
    // The first failure ends the loop and is handed to the caller; the classes registered before
    // it stay in the module.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
