// The Cell class: the reads of one table cell (text, spans, margins,
// anchor), the views it hands out (text frame, element, fill, borders), the
// in-place margin and anchor setters, and the text, merge and split
// transactions.
#include "py/table/table_cell.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "engine/document/presentation.h"
#include "engine/tables/table_cells.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/table_access.h"
#include "owners/transaction.h"
#include "py/binding/class_builder.h"
#include "py/binding/convert.h"
#include "py/dml/dml.h"
#include "py/binding/element.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops_support.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

namespace dtab = dml::table;
using P = CellPayload;

// Turns each access to a table cell into a new lookup in the live document, because the payload
// holds nothing but the presentation object and a handle. Reads run a callback on the cell under
// shared claims and copy the result out. The margin and anchor setters change the live record in
// place under an exclusive claim. Text, merge and split edit a clone of the document instead and
// publish it with commit_structural_edit, so a failure before that step leaves the live document
// as it was. The text frame, element and fill getters resolve the path, capture a new handle for
// it and wrap that in a view object.
constexpr std::string_view kKind = "cell";

// --- The live cell lookup

// Shared claims on the cell and its presentation, the "cell" handle check,
// then `read` of the live cell; IndexError "cell index out of range" when
// the handle addresses no cell.
template <class Read>
auto read_cell(P& self, Read read) -> Result<decltype(read(std::declval<const dtab::TableCell&>()))> {
  // Both claims are locals and last until `read` has returned. The callback must therefore return
  // a value of its own, such as a bool or a string; a pointer or reference into the cell would
  // outlive the claims.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(self.presentation.get());
  // The check comes before the lookup, so a handle that fails it reports its own error and not the
  // index error.
  if (auto checked = check_handle(state, self.handle, kKind); !checked) return std::move(checked.error());
  const dtab::TableCell* cell = resolve_cell(state, self.handle);
  if (cell == nullptr) return cell_index_error();
  return read(*cell);
}

// The claims an in-place cell edit holds (the cell's own shared claim and
// the presentation's exclusive one) with the checked "cell" handle's state.
struct InPlaceCellEdit {
  // Keep this struct alive until the write is finished, since the claims end with it and `state`
  // is only a reference. Members are destroyed in reverse order, so the exclusive claim goes
  // before the cell's own.
  SharedClaim own;
  ExclusiveClaim claim;
  PresentationState& state;
};

// Checks the handle but does not look up the cell, so each caller still has to resolve the record
// and handle null. Call it only after a read_cell on the same presentation has returned, because
// that call's shared claim must be gone before the exclusive one is asked for.
Result<InPlaceCellEdit> begin_in_place_edit(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  if (auto checked = check_handle(state, self.handle, kKind); !checked) return std::move(checked.error());
  return InPlaceCellEdit{std::move(*own), std::move(*claim), state};
}

// The live lookup for a member that hands out a view, then the handle's
// resolved path; `absent` when the owner is gone.
Result<OwnerPath> lookup_then_resolve(P& self, PendingError (*absent)(), bool* has_body = nullptr) {
  // The first lookup proves that the cell exists and gives the usual read errors; the second step
  // takes a new claim, as read_cell has already dropped its own. `has_body` is written only when
  // the lookup succeeds. The path is returned by value, so it stays usable after the claim ends.
  Result<bool> body = read_cell(self, [](const dtab::TableCell& cell) { return cell.text_body.has_value(); });
  if (!body) return std::move(body).error();
  if (has_body != nullptr) *has_body = *body;
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(presentation_state(self.presentation.get()), self.handle);
  if (!resolved) return absent();
  return std::move(resolved->path);
}

// Makes a new handle for an already resolved path, under a shared claim of its own. The options
// decide what the handle is bound to, and `lift` carries a failed capture over into this layer's
// result type.
Result<ElementHandle> capture(P& self, const OwnerPath& path, const CaptureOptions& options) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(self.presentation.get());
  return lift(capture_handle_owner(state, state.slide_inventory, path, options));
}

// --- text

PyResult cell_text(P& self) {
  // Both segments are tested before the lookup so that a path without a row or a column gets its
  // specific error; read_cell would report only a general index error.
  if (!cell_row_of(self.handle.path)) return row_index_missing_error();
  if (!cell_column_of(self.handle.path)) return cell_index_missing_error();
  Result<std::string> text = read_cell(self, [](const dtab::TableCell& cell) { return engine::cell_plain_text(cell); });
  if (!text) return std::move(text).error();
  return to_python(*text);
}

Status set_cell_text(P& self, PyObject* value) {
  // The argument is converted before any claim is taken, so an unsuitable value fails without
  // involving the presentation.
  Result<std::string> text = stored_text_argument(value, "value", true);
  if (!text) return std::move(text).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  {
    // This claim lives only to the end of the block. It lets a bad handle be reported before
    // exclusive access is requested, and it must end there because the exclusive claim below
    // cannot coexist with it.
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    if (auto checked = check_handle(presentation_state(presentation), self.handle, kKind); !checked)
      return std::move(checked.error());
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // An extra reference that keeps the presentation object alive through the commit, whatever
  // happens to the one in the payload.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return cell_owner_absent_error();
  engine::Presentation staged = engine::clone_document(*state.document);
  // The handle is resolved against the live state, but the record is searched for in the clone by
  // that resolved path. Writing to a record found in the live document would bypass the commit.
  dtab::TableCell* cell = find_cell_record(staged, resolved->path);
  if (cell == nullptr) return cell_index_error();
  engine::set_cell_text(*cell, *text);
  // Proofs are gathered from the live state with the original handle, before the commit replaces
  // anything. If this fails, the clone is dropped and the old text stays.
  auto proofs = owners::prove_text_mutation_owner(state, self.handle);
  if (!proofs) return std::move(proofs.error());
  return commit_structural_edit(*claim, state, std::move(staged), owners::labels::kCellText, *proofs);
}

// --- views

PyResult cell_text_frame(P& self) {
  bool has_body = false;
  Result<OwnerPath> path = lookup_then_resolve(self, &cell_owner_absent_error, &has_body);
  if (!path) return std::move(path).error();
  CaptureOptions options;
  // A cell without a text body gives a virtual frame bound to the cell's
  // text scope; a write through it creates the body.
  if (has_body) options.physical_text_body = true;
  else options.requested_scope = ScopeKind::Text;
  Result<ElementHandle> handle = capture(self, *path, options);
  if (!handle) return std::move(handle).error();
  PyRef made = new_object<TextFramePayload>(text_frame_class(), TextView{self.presentation, std::move(*handle)});
  // A null object means that the Python exception is already set, so `error_set` just passes it
  // on.
  if (!made) return error_set;
  return made;
}

PyResult cell_element(P& self) {
  // Differs from the other views in its error for a missing owner. The empty options below ask for
  // neither a text body nor a scope, so the handle stands for the cell itself.
  Result<OwnerPath> path = lookup_then_resolve(self, &element_owner_absent_error);
  if (!path) return std::move(path).error();
  Result<ElementHandle> handle = capture(self, *path, {});
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::Cell);
}

PyResult cell_fill(P& self) {
  Result<OwnerPath> path = lookup_then_resolve(self, &owner_absent_error);
  if (!path) return std::move(path).error();
  CaptureOptions options;
  // Uses the same scope as the text frame of a cell without a body; the CellFill kind passed below
  // is what makes the view a cell fill.
  options.requested_scope = ScopeKind::Text;
  Result<ElementHandle> handle = capture(self, *path, options);
  if (!handle) return std::move(handle).error();
  return make_fill_format(self.presentation.get(), std::move(*handle), FormatOwnerKind::CellFill);
}

template <FormatOwnerKind Kind>
PyResult cell_border(P& self) {
  // Only tests that the cell can be reached and discards the value. The view then gets a copy of
  // this cell's own handle, with no new capture, and `Kind` alone tells the four edges apart.
  Result<bool> found = read_cell(self, [](const dtab::TableCell&) { return true; });
  if (!found) return std::move(found).error();
  return make_line_format(self.presentation.get(), self.handle, Kind);
}

// --- margins

using MarginSlot = std::optional<std::int64_t> engine::CellMargins::*;

template <MarginSlot Slot>
PyResult cell_margin(P& self) {
  // `Slot` picks one of the four margins, and the lambda returns a copy of it. Two layers have to
  // be unwrapped below: the result, which may hold an error, and the optional, which is empty when
  // the cell sets no margin of its own.
  Result<std::optional<std::int64_t>> value =
      read_cell(self, [](const dtab::TableCell& cell) { return engine::cell_margins(cell).*Slot; });
  if (!value) return std::move(value).error();
  if (!*value) return py_none();
  return to_py_length(**value);
}

template <MarginSlot Slot>
Status set_cell_margin(P& self, PyObject* value) {
  // None becomes an empty optional and skips the range test, so it clears the margin. For numbers
  // both ends are accepted: 2147483647 passes, while 2147483648 raises ValueError.
  Result<std::optional<std::int64_t>> emu = arg_optional_i64(value, "value");
  if (!emu) return std::move(emu).error();
  if (*emu && (**emu < std::numeric_limits<std::int32_t>::min() || **emu > std::numeric_limits<std::int32_t>::max()))
    return pending(PyExc::ValueError, "cell margin must fit a 32-bit EMU coordinate");
  Result<engine::CellMargins> current =
      read_cell(self, [](const dtab::TableCell& cell) { return engine::cell_margins(cell); });
  if (!current) return std::move(current).error();
  // set_cell_margins takes all four margins together, so the edit starts from the current set and
  // replaces one slot. Starting from an empty set would clear the other three.
  engine::CellMargins next = *current;
  next.*Slot = *emu;
  // Nothing to write: a cell without a:tcPr gets none.
  if (next == *current) return {};
  // Exclusive access is requested only once a real change is known, so assigning the value a
  // margin already has never gets this far.
  Result<InPlaceCellEdit> edit = begin_in_place_edit(self);
  if (!edit) return std::move(edit).error();
  PresentationState& state = edit->state;
  dtab::TableCell* cell = resolve_cell_record(state, self.handle);
  if (cell == nullptr) return cell_index_error();
  engine::set_cell_margins(*cell, next);
  return {};
}

// --- vertical anchor

constexpr int kAnchorValues[] = {1, 3, 4, 6, 7};  // t, ctr, b, just, dist

// The anchor's enum value is used directly as an index into kAnchorValues, so the enum and the
// array must keep the same order. Index 1, for example, is ctr and gives 3.
PyResult cell_vertical_anchor(P& self) {
  Result<std::optional<dtab::CellAnchor>> anchor =
      read_cell(self, [](const dtab::TableCell& cell) { return engine::cell_anchor(cell); });
  if (!anchor) return std::move(anchor).error();
  if (!*anchor) return py_none();
  return to_py_text_enum("MSO_VERTICAL_ANCHOR", kAnchorValues[static_cast<std::size_t>(**anchor)]);
}

Status set_cell_vertical_anchor(P& self, PyObject* value) {
  // Stays empty when None is assigned, which removes the cell's direct anchor.
  std::optional<dtab::CellAnchor> anchor;
  if (value != Py_None) {
    Result<std::int64_t> n = arg_i64(value, "value");
    if (!n) return std::move(n).error();
    // Numbers outside 32 bits raise OverflowError, whereas numbers that fit but are not in the
    // table raise ValueError further down.
    if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
      return pending(PyExc::OverflowError, "signed integer is greater than maximum");
    // The reverse of the getter's lookup: 4 is found at index 2 and becomes the anchor for b,
    // while 2 and 5 match no entry and leave `anchor` empty.
    for (std::size_t i = 0; i < std::size(kAnchorValues); ++i)
      if (*n == kAnchorValues[i]) anchor = static_cast<dtab::CellAnchor>(i);
    if (!anchor) return pending(PyExc::ValueError, "vertical anchor must be an MSO_ANCHOR member");
  }
  Result<InPlaceCellEdit> edit = begin_in_place_edit(self);
  if (!edit) return std::move(edit).error();
  PresentationState& state = edit->state;
  // Compared on the shared model first: an unchanged anchor takes nothing
  // for change.
  const dtab::TableCell* current = resolve_cell(state, self.handle);
  if (current == nullptr) return cell_index_error();
  if (engine::cell_anchor(*current) == anchor) return {};
  // The writable record is fetched only after the comparison has shown a difference; from here on
  // the edit goes through `cell`, not the read-only pointer.
  dtab::TableCell* cell = resolve_cell_record(state, self.handle);
  if (cell == nullptr) return cell_index_error();
  engine::set_cell_anchor(*cell, anchor);
  return {};
}

// --- spans

PyResult cell_span_height(P& self) {
  // Gives the span stored on this very cell. For a covered cell that is its own field, not the
  // span of the origin covering it.
  Result<std::uint32_t> span = read_cell(self, [](const dtab::TableCell& cell) { return cell.row_span; });
  if (!span) return std::move(span).error();
  return py_uint(*span);
}

PyResult cell_span_width(P& self) {
  Result<std::uint32_t> span = read_cell(self, [](const dtab::TableCell& cell) { return cell.grid_span; });
  if (!span) return std::move(span).error();
  return py_uint(*span);
}

PyResult cell_is_spanned(P& self) {
  // One flag is enough: a cell can be covered from the left, from above, or from both sides, as in
  // the lower right corner of a 2 by 2 merge.
  Result<bool> spanned = read_cell(self, [](const dtab::TableCell& cell) { return cell.h_merge || cell.v_merge; });
  if (!spanned) return std::move(spanned).error();
  return to_python(*spanned);
}

PyResult cell_is_merge_origin(P& self) {
  // The flags have to be tested as well as the spans, because a covered cell can carry a span too:
  // in a 2 by 2 merge, the cell below the origin may hold a grid span of 2. A cell with both spans
  // at 1 is no origin.
  Result<bool> origin = read_cell(self, [](const dtab::TableCell& cell) {
    return !cell.h_merge && !cell.v_merge && (cell.row_span >= 2 || cell.grid_span >= 2);
  });
  if (!origin) return std::move(origin).error();
  return to_python(*origin);
}

// --- merge and split

struct CellAt {
  OwnerPath path;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};

// The handle's resolved path and its row and column, under the exclusive
// claim.
Result<CellAt> resolved_cell(const PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return cell_owner_absent_error();
  // Row and column are read from the resolved path and not from the handle, so that they agree
  // with the path returned beside them.
  const std::optional<std::uint64_t> row = cell_row_of(resolved->path);
  if (!row) return row_index_missing_error();
  const std::optional<std::uint64_t> column = cell_column_of(resolved->path);
  if (!column) return cell_index_missing_error();
  return CellAt{std::move(resolved->path), *row, *column};
}

// Shared by the two tests in cell_merge, one for another presentation and one for another table in
// the same presentation.
PendingError different_table() { return pending(PyExc::ValueError, "other_cell from different table"); }

// Runs a merge or split on a staged copy and publishes it under `label`
// with the proofs of the cell range, unless the table came out unchanged.
template <class Edit>
Status run_cell_range_edit(ExclusiveClaim& claim, PresentationState& state, const CellAt& at, std::string_view label,
                           Edit edit) {
  engine::Presentation staged = engine::clone_document(*state.document);
  std::optional<engine::CellAddress> address = cell_address_of(at.path);
  // The address is checked in the clone before `edit` runs, so the callback can rely on the cell
  // being there.
  if (!address || engine::find_table_cell(staged, *address) == nullptr) return cell_index_error();
  // The callback returns first row, last row, first column and last column, with both ends
  // included. The order matters, as the four numbers are passed on by position when the proofs are
  // collected.
  Result<std::array<std::uint64_t, 4>> range = edit(staged, *address);
  if (!range) return std::move(range).error();
  const dtab::TableModel* before = engine::table_at(*state.document, address->owner, address->frame);
  const dtab::TableModel* after = engine::table_at(staged, address->owner, address->frame);
  if (before == nullptr || after == nullptr) return table_owner_absent_error();
  // An edit that changes nothing counts as success; the clone is dropped and no commit takes
  // place.
  if (*before == *after) return {};
  const auto& r = *range;
  // The proofs describe the live document, so they are collected before the clone is moved into
  // the commit.
  const owners::OwnerProofs proofs = owners::collect_cell_range_proofs(state, at.path, r[0], r[1], r[2], r[3]);
  return commit_structural_edit(claim, state, std::move(staged), label, proofs);
}

PyResult cell_merge(P& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"other_cell", nullptr};
  PyObject* other_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:merge", keywords, &other_arg)) return error_set;
  Result<P*> other = arg_instance<P>(other_arg, cell_class(), "other_cell");
  if (!other) return std::move(other).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // `other_cell` may be this same object. The flag is then claimed twice, which works because both
  // claims are shared.
  Result<SharedClaim> other_own = claim_shared(borrow_flag_of(**other));
  if (!other_own) return std::move(other_own).error();
  // Has to come before any comparison of paths, since cells of two presentations can have equal
  // paths.
  if ((*other)->presentation.get() != self.presentation.get()) return different_table();
  // Checks the handles and existence of both cells first; read_cell releases its presentation
  // claim on each pass, which leaves the way free for the exclusive one.
  for (P* cell : {&self, *other}) {
    Result<bool> found = read_cell(*cell, [](const dtab::TableCell&) { return true; });
    if (!found) return std::move(found).error();
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(self.presentation.get());
  std::optional<ElementHandle> mine = resolve_owner_path(state, self.handle);
  if (!mine) return cell_owner_absent_error();
  std::optional<ElementHandle> theirs = resolve_owner_path(state, (*other)->handle);
  if (!theirs) return cell_owner_absent_error();
  // The resolved paths are compared, not the stored ones, so both sides reflect the state now held
  // under the exclusive claim.
  if (!same_table_owner_path(mine->path, theirs->path)) return different_table();
  Result<CellAt> there = resolved_cell(state, (*other)->handle);
  if (!there) return std::move(there).error();
  Result<CellAt> here = resolved_cell(state, self.handle);
  if (!here) return std::move(here).error();
  Status done = run_cell_range_edit(
      *claim, state, *here, owners::labels::kCellMerge,
      [&](engine::Presentation& staged, const engine::CellAddress& address) -> Result<std::array<std::uint64_t, 4>> {
        // The engine gets the two corners in the order the caller gave them; only the range for
        // the proofs is sorted. Merging from row 2, column 1 to row 0, column 3 gives rows 0 to 2
        // and columns 1 to 3.
        if (auto merged = engine::merge_cells(staged, address, there->row, there->column); !merged)
          return core_error_pending(merged.error());
        return std::array<std::uint64_t, 4>{std::min(here->row, there->row), std::max(here->row, there->row),
                                            std::min(here->column, there->column),
                                            std::max(here->column, there->column)};
      });
  if (!done) return std::move(done).error();
  return py_none();
}

PyResult cell_split(P& self) {
  // Does the handle check for the whole method, as the steps under the exclusive claim only
  // resolve the path.
  Result<bool> found = read_cell(self, [](const dtab::TableCell&) { return true; });
  if (!found) return std::move(found).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(self.presentation.get());
  Result<CellAt> here = resolved_cell(state, self.handle);
  if (!here) return std::move(here).error();
  // The spans must come from the live cell, because the split is what changes them in the clone.
  const dtab::TableCell* live = find_cell(*state.document, here->path);
  if (live == nullptr) return cell_index_error();
  // The region the origin covers now: the owners inside it are proved as
  // a merge's are.
  const std::uint64_t last_row = here->row + live->row_span - 1;
  // The last index is included. An origin at row 1, column 2 with a row span of 2 and a grid span
  // of 3 covers rows 1 to 2 and columns 2 to 4; with both spans at 1 the region is the cell alone.
  const std::uint64_t last_column = here->column + live->grid_span - 1;
  Status done = run_cell_range_edit(
      *claim, state, *here, owners::labels::kCellSplit,
      [&](engine::Presentation& staged, const engine::CellAddress& address) -> Result<std::array<std::uint64_t, 4>> {
        // An engine failure is turned into a pending Python error here, and run_cell_range_edit
        // then returns it before comparing or committing.
        if (auto split = engine::split_cell(staged, address); !split) return core_error_pending(split.error());
        return std::array<std::uint64_t, 4>{here->row, last_row, here->column, last_column};
      });
  if (!done) return std::move(done).error();
  return py_none();
}

}  // namespace

const ClassDef& cell_class() {
  using M = engine::CellMargins;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. Accessors are bound at compile time as template arguments, which is how one
  // border template and one margin pair serve four sides each. The line ending in `--` at the head
  // of the `merge` and `split` texts is the form CPython reads a signature from, so it has to stay
  // first.
  static const ClassDef def =
      Class<P>("Cell", "One cell of a table (`table.cell(row, col)`): its text, fill, borders, margins and merging, read "
          "and written live.")
          .property<&cell_text, &set_cell_text>("text", "The cell's text, paragraphs separated by line feeds. Assigning a `str` replaces it.")
          .getter<&cell_text_frame>("text_frame", "The cell's text, as a live `TextFrame`.")
          .getter<&cell_element>("element", "The cell's XML element as an `Element`.")
          .getter<&cell_fill>("fill", "The cell's fill as a live `FillFormat`.")
          .getter<&cell_border<FormatOwnerKind::BorderLeft>>("border_left",
                                                             "The `a:lnL` border as a live `LineFormat`. Set its `width`, `color` and `dash_style` to draw the "
              "cell's left edge.")
          .getter<&cell_border<FormatOwnerKind::BorderRight>>("border_right",
                                                              "The `a:lnR` border as a live `LineFormat`. Set its `width`, `color` and `dash_style` to draw the "
              "cell's right edge.")
          .getter<&cell_border<FormatOwnerKind::BorderTop>>("border_top", "The `a:lnT` border as a live `LineFormat`. Set its `width`, `color` and `dash_style` to draw the "
              "cell's top edge.")
          .getter<&cell_border<FormatOwnerKind::BorderBottom>>("border_bottom",
                                                               "The `a:lnB` border as a live `LineFormat`. Set its `width`, `color` and `dash_style` to draw the "
              "cell's bottom edge.")
          .property<&cell_margin<&M::left>, &set_cell_margin<&M::left>>("margin_left", "The left inset between the cell's edge and its text, as a `Length` in EMU, or `None` when the cell "
              "keeps the default (91440 EMU). Assigning `None` restores the default; a value outside the 32-bit "
              "coordinate range raises `ValueError`.")
          .property<&cell_margin<&M::right>, &set_cell_margin<&M::right>>("margin_right", "The right inset between the cell's edge and its text, as a `Length` in EMU, or `None` when the cell "
              "keeps the default (91440 EMU). Assigning `None` restores the default; a value outside the 32-bit "
              "coordinate range raises `ValueError`.")
          .property<&cell_margin<&M::top>, &set_cell_margin<&M::top>>("margin_top", "The top inset between the cell's edge and its text, as a `Length` in EMU, or `None` when the cell "
              "keeps the default (45720 EMU). Assigning `None` restores the default; a value outside the 32-bit "
              "coordinate range raises `ValueError`.")
          .property<&cell_margin<&M::bottom>, &set_cell_margin<&M::bottom>>("margin_bottom", "The bottom inset between the cell's edge and its text, as a `Length` in EMU, or `None` when the "
              "cell keeps the default (45720 EMU). Assigning `None` restores the default; a value outside the "
              "32-bit coordinate range raises `ValueError`.")
          .property<&cell_vertical_anchor, &set_cell_vertical_anchor>(
              "vertical_anchor", "Direct a:tcPr anchor, independent of TextFrame a:bodyPr.\n\n"
                  "Where the text sits vertically in the cell, as an `MSO_ANCHOR` member (TOP, MIDDLE, BOTTOM), or "
                  "`None` to inherit. Another value raises `ValueError`.")
          .method<&cell_merge>("merge",
                               "merge($self, other_cell)\n--\n\n"
              "Merges the rectangle between this cell and `other_cell` and moves the\n"
              "text of the spanned cells into its top-left origin. Returns `None`. A cell of another table raises "
              "`ValueError`.")
          .method<&cell_split>("split",
                               "split($self)\n--\n\n"
              "Splits this merge origin back into its grid cells. Returns `None`.")
          .getter<&cell_is_merge_origin>("is_merge_origin", "Whether the cell is the top-left cell of a merged range.")
          .getter<&cell_is_spanned>("is_spanned", "Whether the cell is covered by a merged range that starts in another cell.")
          .getter<&cell_span_height>("span_height", "The number of rows a merge origin spans, 1 for a cell that is not merged.")
          .getter<&cell_span_width>("span_width", "The number of columns a merge origin spans, 1 for a cell that is not merged.")
          .build();
  return def;
}

// Does not test whether the handle addresses a cell; a wrong one shows up as an error on the first
// access to a member.
PyResult make_cell(PyObject* presentation, ElementHandle handle) {
  PyRef made = new_object<CellPayload>(cell_class(), CellPayload{PyRef::borrow(presentation), std::move(handle)});
  if (!made) return error_set;
  return made;
}

}  // namespace kavlo::py
