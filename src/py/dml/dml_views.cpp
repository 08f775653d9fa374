/*
 * Finds the fill, line, border or effect list that a format view addresses and reads or replaces
 * it in the document. Nothing is cached: each access turns the handle and owner kind into a place
 * in the document again. Fills of shapes, cells and backgrounds are edited in a clone and then
 * committed, while lines, borders and effect lists are changed in place. The functions that take a
 * PresentationState claim nothing themselves, so their callers claim the presentation first. The
 * gradient stop registry is kept here too: replacing a fill drops its records, whereas edits of
 * single stops rewrite them.
 */
#include "py/dml/dml_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "engine/document/owner_images.h"
#include "engine/fills/fills.h"
#include "engine/document/presentation.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "owners/table_access.h"
#include "owners/transaction.h"
#include "py/presentation/presentation.h"

namespace kavlo::py::dmlview {

namespace {

using engine::KavloError;

// A place in the document: the part, and the chain of shape indices inside it. An empty path means
// the part itself, as for a background.
struct Located {
  engine::PartOwner owner;
  std::vector<std::size_t> path;
};

// Finds a layout's slot through the owner registry. The result is empty when the handle has no
// token, the token has no record or the record has no layout slot.
std::optional<std::size_t> layout_slot(const owners::PresentationState& state, const ElementHandle& handle) {
  std::optional<std::uint64_t> id = owners::handle_owner_token_id(handle);
  if (!id) return std::nullopt;
  auto record = state.owners.find_owner(*id);
  if (!record) return std::nullopt;
  std::optional<std::uint64_t> slot = record->layout_slot();
  if (!slot) return std::nullopt;
  return static_cast<std::size_t>(*slot);
}

// The part and shape chain of the handle's live path; IndexError
// `absent` when its owner is gone.
Result<Located> locate(const owners::PresentationState& state, const ElementHandle& handle, const char* absent) {
  // The path is resolved through the owner registry on each call, because shapes may have moved
  // since the handle was made.
  std::optional<ElementHandle> resolved = owners::resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, absent);
  auto part = owners::part_owner_of_path(resolved->path);
  if (!part) {
    // A layout's handle holds the empty path and finds its slot through its
    // owner token.
    if (std::optional<std::size_t> slot = layout_slot(state, handle))
      return Located{engine::PartOwner::layout(*slot), {}};
    return std::move(part.error());
  }
  // The cast relies on the part kinds numbering the same in both types, so neither can be
  // reordered alone.
  Located at{engine::PartOwner{static_cast<engine::PartOwner::Kind>(part->first), static_cast<std::size_t>(part->second)},
             {}};
  for (std::uint64_t i : owners::collect_segment_indices(resolved->path)) at.path.push_back(static_cast<std::size_t>(i));
  return at;
}

PendingError shape_out_of_range() { return pending(PyExc::IndexError, "shape index out of range"); }
PendingError cell_out_of_range() { return pending(PyExc::IndexError, "cell index out of range"); }

// A shape that cannot be found reads as the shape index error; any other
// core error keeps its class.
PendingError shape_error(const KavloError& error) {
  // The operation names are compared as text; renaming either one in the engine would change the
  // exception Python sees.
  if (const auto* m = std::get_if<KavloError::InvalidShapeMutation>(&error.value))
    if (m->operation == "shape owner" || m->operation == "part owner") return shape_out_of_range();
  if (std::holds_alternative<KavloError::UnknownSlideIndex>(error.value)) return shape_out_of_range();
  return owners::core_error_pending(error);
}

// Like locate, but insists on a shape: an empty path names just the part and gets the same error
// as a missing shape.
Result<Located> locate_shape(const owners::PresentationState& state, const ElementHandle& handle) {
  Result<Located> at = locate(state, handle, "shape index out of range");
  if (!at) return std::move(at).error();
  if (at->path.empty()) return shape_out_of_range();
  return at;
}

// Relies on the four border kinds having the same numbers in both enums. Pass border kinds only;
// another kind would be cast to a value that names no intended border.
engine::CellBorder border_of(FormatOwnerKind kind) { return static_cast<engine::CellBorder>(kind); }

// The cell of a cell fill or border view: IndexError "cell index out of
// range" when its owner is gone or the cell does not exist.
Result<const dml::table::TableCell*> locate_cell(const owners::PresentationState& state, const ElementHandle& handle) {
  // Turns a null result into an error, so a successful result is never null and callers
  // dereference it as **cell without a test.
  const dml::table::TableCell* cell = resolve_cell(state, handle);
  if (cell == nullptr) return cell_out_of_range();
  return cell;
}

// Proves every owner in place, reconciles under `label` and commits.
Status commit(owners::PresentationState& state, engine::Presentation staged, std::string_view label) {
  // The proofs and the layout and master counts are taken while the state still describes the old
  // document. Both have to be compared with the staged one before it is published.
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  const owners::InventoryRetirement retire =
      owners::inventory_retirement(label, state.document->layouts.size(), staged.layouts.size(),
                                   state.document->masters.size(), staged.masters.size());
  // Reads `staged`, so it has to come before the publication below moves it away.
  auto prepared = owners::reconcile_owner_inventory(state, staged, label, proofs, retire);
  if (!prepared) return std::move(prepared.error());
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  return {};
}

// Gives an empty path when the owner is gone. build_fill_target calls it only after locate has
// resolved the same handle.
owners::OwnerPath resolved_path_of(const owners::PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = owners::resolve_owner_path(state, handle);
  return resolved ? std::move(resolved->path) : owners::OwnerPath{};
}

// Describes to the engine where a fill is to be set. A background needs the part alone, a cell
// also its table's shape path with row and column, and any other kind is taken as a shape.
Result<engine::FillTarget> build_fill_target(const owners::PresentationState& state, const ElementHandle& handle,
                                             FormatOwnerKind kind) {
  Result<Located> at = locate(state, handle, "fill owner is absent");
  if (!at) return std::move(at).error();
  if (kind == FormatOwnerKind::Background) return engine::FillTarget::background(at->owner);
  if (kind == FormatOwnerKind::CellFill) {
    const std::optional<std::uint64_t> row = cell_row_of(resolved_path_of(state, handle));
    if (!row) return pending(PyExc::ValueError, "cell row is absent");
    const std::optional<std::uint64_t> column = cell_column_of(resolved_path_of(state, handle));
    if (!column) return pending(PyExc::ValueError, "cell column is absent");
    return engine::FillTarget::cell(at->owner, std::move(at->path), static_cast<std::size_t>(*row),
                                    static_cast<std::size_t>(*column));
  }
  if (at->path.empty()) return shape_out_of_range();
  return engine::FillTarget::shape(at->owner, std::move(at->path));
}

}  // namespace

// Tells whether the fill sits inside a line, as for a shape's line and the four cell borders, or
// directly on its owner. It is defined by exclusion, so a new kind counts as a line until it is
// listed here.
bool is_line_owner(FormatOwnerKind kind) {
  return kind != FormatOwnerKind::ShapeFill && kind != FormatOwnerKind::Background &&
         kind != FormatOwnerKind::CellFill;
}

// The attribute path that goes with the handle check for a fill view. Each result has to end in
// ".fill", because line_suffix cuts that ending off.
std::string_view fill_suffix(FormatOwnerKind kind) {
  switch (kind) {
    case FormatOwnerKind::BorderLeft: return ".border_left.fill";
    case FormatOwnerKind::BorderRight: return ".border_right.fill";
    case FormatOwnerKind::BorderTop: return ".border_top.fill";
    case FormatOwnerKind::BorderBottom: return ".border_bottom.fill";
    case FormatOwnerKind::ShapeFill: return ".fill";
    case FormatOwnerKind::ShapeLine: return ".line.fill";
    case FormatOwnerKind::Background: return ".background.fill";
    case FormatOwnerKind::CellFill: return ".fill";
  }
  // Reached only by a value outside the enumerators, since the switch covers the named ones.
  return ".fill";
}

// Drops the last five characters, so ".border_left.fill" becomes ".border_left" and ".line.fill"
// becomes ".line".
std::string_view line_suffix(FormatOwnerKind kind) {
  std::string_view suffix = fill_suffix(kind);
  suffix.remove_suffix(std::string_view(".fill").size());
  return suffix;
}

Status check_view(const owners::PresentationState& state, const ElementHandle& handle, std::string_view word,
                  std::string_view suffix) {
  if (auto checked = owners::check_handle(state, handle, word, suffix); !checked) return std::move(checked.error());
  return {};
}

// For callers that hold no claim yet. The claim ends on return, so the answer is good for that
// moment only and later accesses check again.
Status check_view_claimed(PyObject* presentation, const ElementHandle& handle, std::string_view word,
                          std::string_view suffix) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  return check_view(presentation_state(presentation), handle, word, suffix);
}

// Reads the line of a shape or one border of a cell. An error means the owner can't be reached,
// while an empty optional means it is there but has no line. Kinds other than ShapeLine are read
// as borders, so callers test is_line_owner first.
Result<std::optional<dml::LineProperties>> line_owner(const owners::PresentationState& state,
                                                      const ElementHandle& handle, FormatOwnerKind kind) {
  if (kind != FormatOwnerKind::ShapeLine) {
    Result<const dml::table::TableCell*> cell = locate_cell(state, handle);
    if (!cell) return std::move(cell).error();
    return engine::cell_border(**cell, border_of(kind));
  }
  Result<Located> at = locate_shape(state, handle);
  if (!at) return std::move(at).error();
  auto properties = engine::shape_properties_of(*state.document, at->owner, at->path);
  if (!properties) return shape_error(properties.error());
  // A shape without a properties record simply has no line, which isn't an error.
  if (*properties == nullptr) return std::optional<dml::LineProperties>();
  return (*properties)->content().line.to_optional();
}

// Reads the fill of any owner kind without claiming or checking the handle. An empty optional
// means that no fill is given, which differs from a fill of kind None: fill_type_name calls the
// first "_NoneFill" and the second "_NoFill".
Result<std::optional<dml::FillChoice>> resolve_owner_fill(const owners::PresentationState& state,
                                                          const ElementHandle& handle, FormatOwnerKind kind) {
  if (is_line_owner(kind)) {
    Result<std::optional<dml::LineProperties>> line = line_owner(state, handle, kind);
    if (!line) return std::move(line).error();
    // Without a line there is nothing that could hold a fill, so both read as absent.
    if (!*line) return std::optional<dml::FillChoice>();
    return (*line)->fill.to_optional();
  }
  if (kind == FormatOwnerKind::CellFill) {
    Result<const dml::table::TableCell*> cell = locate_cell(state, handle);
    if (!cell) return std::move(cell).error();
    return engine::cell_fill(**cell);
  }
  if (kind == FormatOwnerKind::Background) {
    Result<Located> at = locate(state, handle, "background owner is absent");
    if (!at) return std::move(at).error();
    auto fill = engine::target_fill(*state.document, engine::FillTarget::background(at->owner));
    // Engine errors for a background are turned into ValueError, unlike those for shapes, which go
    // through shape_error.
    if (!fill) return owners::core_error_as_value_error(fill.error());
    return std::move(*fill);
  }
  Result<Located> at = locate_shape(state, handle);
  if (!at) return std::move(at).error();
  auto fill = engine::target_fill(*state.document, engine::FillTarget::shape(at->owner, at->path));
  if (!fill) return shape_error(fill.error());
  return std::move(*fill);
}

// The full read for a view: claim, handle check, lookup. The shared claim ends on return, so a
// caller can edit the result and then take the exclusive claim. The edit reaches the document only
// through apply_owner_fill.
Result<std::optional<dml::FillChoice>> read_owner_fill(const FormatViewPayload& view) {
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const owners::PresentationState& state = presentation_state(view.presentation.get());
  if (Status checked = check_view(state, view.handle, "fill", fill_suffix(view.kind)); !checked)
    return std::move(checked).error();
  return resolve_owner_fill(state, view.handle, view.kind);
}

// Writes straight into the current document, without the clone and commit that other fills go
// through. The caller holds the exclusive claim.
Status store_line_in_place(owners::PresentationState& state, const ElementHandle& handle, FormatOwnerKind kind,
                           dml::LineProperties line) {
  if (kind != FormatOwnerKind::ShapeLine) {
    // An equal border writes nothing, so the table keeps its bytes; a cell
    // without a:tcPr gets an empty one holding just this border.
    Result<const dml::table::TableCell*> current = locate_cell(state, handle);
    if (!current) return std::move(current).error();
    if (engine::cell_border(**current, border_of(kind)) == line) return {};
    // Looked up a second time because the comparison used a const cell and the write needs a
    // mutable one.
    dml::table::TableCell* cell = resolve_cell_record(state, handle);
    if (cell == nullptr) return cell_out_of_range();
    engine::set_cell_border(*cell, border_of(kind), std::move(line));
    return {};
  }
  Result<Located> at = locate_shape(state, handle);
  if (!at) return std::move(at).error();
  auto properties = engine::shape_properties_for_change(*state.document, at->owner, at->path, "set line");
  if (!properties) return shape_error(properties.error());
  (*properties)->line = std::move(line);
  return {};
}

// Writes a fill of any kind. The caller holds the exclusive claim, and the stop registry is left
// alone: the stop functions update it themselves after this succeeds, and replace_owner_fill drops
// the records.
Status apply_owner_fill(PyObject* presentation, const ElementHandle& handle, FormatOwnerKind kind,
                        dml::FillChoice fill) {
  owners::PresentationState& state = presentation_state(presentation);
  Result<std::optional<dml::FillChoice>> current = resolve_owner_fill(state, handle, kind);
  if (!current) return std::move(current).error();
  // An equal fill counts as done and spares the clone and the commit.
  if (*current && **current == fill) return {};
  if (is_line_owner(kind)) {
    Result<std::optional<dml::LineProperties>> line = line_owner(state, handle, kind);
    if (!line) return std::move(line).error();
    // Starts from the existing line so that its other settings survive; an owner without a line
    // gets a default one that holds just this fill.
    dml::LineProperties edited = line->value_or(dml::LineProperties{});
    edited.fill = std::move(fill);
    return store_line_in_place(state, handle, kind, std::move(edited));
  }
  Result<engine::FillTarget> target = build_fill_target(state, handle, kind);
  if (!target) return std::move(target).error();
  // The edits go into a clone, so a failure in set_fill or in releasing images leaves the current
  // document as it was.
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto set = engine::set_fill(staged, *target, std::move(fill)); !set)
    return owners::core_error_pending(set.error());
  // Only a picture fill holds an image reference that the edit can release.
  if (*current && dml::fill_kind(**current) == dml::FillKind::Picture) {
    // The references are taken from the unedited document. Comparing them with the clone shows
    // which images were in use before and no longer are.
    auto before = engine::owner_relationship_references(*state.document, target->owner);
    if (!before) return owners::core_error_pending(before.error());
    if (auto released = engine::release_unreferenced_images(staged, target->owner, *before); !released)
      return owners::core_error_pending(released.error());
  }
  return commit(state, std::move(staged), owners::labels::kFillFormatFill);
}

// Replaces a whole fill and then forgets its gradient stops. This happens even when the new fill
// equals the old one, so stops handed out earlier go stale in that case too.
Status replace_owner_fill(const FormatViewPayload& view, dml::FillChoice fill) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  if (Status applied = apply_owner_fill(view.presentation.get(), view.handle, view.kind, std::move(fill)); !applied)
    return applied;
  // Comes after the write, so a failed replacement keeps the old stops usable.
  drop_registered_stops(presentation_state(view.presentation.get()), view.handle, view.kind);
  return {};
}

// Sets a picture fill from `image`. The engine gets both the current document and the clone, and
// there is no equality shortcut, so a successful call always commits.
Status apply_picture_fill(const FormatViewPayload& view, std::string_view image) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(view.presentation.get());
  Result<engine::FillTarget> target = build_fill_target(state, view.handle, view.kind);
  if (!target) return std::move(target).error();
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto set = engine::set_picture_fill(*state.document, staged, *target, image); !set)
    return owners::core_error_pending(set.error());
  if (Status done = commit(state, std::move(staged), owners::labels::kFillFormatPicture); !done) return done;
  // The old gradient's identities go only once the picture is committed.
  drop_registered_stops(state, view.handle, view.kind);
  return {};
}

// --- The gradient stop registry: one record per stop, the records of one
// gradient kept together in stop order.

std::optional<std::vector<std::uint64_t>> registered_stops(const owners::PresentationState& state,
                                                           std::uint64_t owner, FormatOwnerKind kind) {
  // Stays empty until the first match, so the result is either absent or a list with at least one
  // entry. Callers can therefore read "absent" as "nothing registered".
  std::optional<std::vector<std::uint64_t>> found;
  for (const owners::GradientStopOwner& entry : state.gradient_stop_owners) {
    // Owner and kind together form the key, so a gradient on a shape's fill and one on its line
    // have separate records.
    if (entry.owner_token_id != owner || entry.fill_target != static_cast<std::uint32_t>(kind)) continue;
    if (!found) found.emplace();
    // The field called stop_index holds the stop's identity; its index is the position in this
    // list.
    found->push_back(entry.stop_index);
  }
  return found;
}

// Replaces the records of one gradient: the old ones are erased and the new ones appended in stop
// order, the order registered_stops reads them back in. An empty list just erases.
void store_registered_stops(owners::PresentationState& state, std::uint64_t owner, FormatOwnerKind kind,
                            const std::vector<std::uint64_t>& identities) {
  auto& entries = state.gradient_stop_owners;
  const auto kind_code = static_cast<std::uint32_t>(kind);
  std::erase_if(entries, [&](const owners::GradientStopOwner& e) {
    return e.owner_token_id == owner && e.fill_target == kind_code;
  });
  for (std::uint64_t identity : identities) entries.push_back({owner, kind_code, identity});
}

void drop_registered_stops(owners::PresentationState& state, const ElementHandle& handle, FormatOwnerKind kind) {
  std::optional<std::uint64_t> owner = owners::handle_owner_token_id(handle);
  // Without a token nothing can have been registered, because ensure_stop_identities refuses such
  // a handle.
  if (!owner) return;
  store_registered_stops(state, *owner, kind, {});
}

// --- Fill-type errors

std::string_view fill_type_name(const std::optional<dml::FillChoice>& fill) {
  if (!fill) return "_NoneFill";
  switch (dml::fill_kind(*fill)) {
    case dml::FillKind::None: return "_NoFill";
    case dml::FillKind::Solid: return "_SolidFill";
    case dml::FillKind::Gradient: return "_GradFill";
    case dml::FillKind::Picture: return "_BlipFill";
    case dml::FillKind::Pattern: return "_PattFill";
  }
  return "_NoneFill";
}

// The type name tells the user what the fill is now, as in "fill type _GradFill has no foreground
// color, call .solid() or .patterned() first".
PendingError no_fore_color_error(const std::optional<dml::FillChoice>& fill) {
  return pending(PyExc::TypeError, "fill type " + std::string(fill_type_name(fill)) +
                                       " has no foreground color, call .solid() or .patterned() first");
}

PendingError no_pattern_error(const std::optional<dml::FillChoice>& fill) {
  return pending(PyExc::TypeError,
                 "fill type " + std::string(fill_type_name(fill)) + " has no pattern, call .patterned() first");
}

// Also covers an absent fill, which reads "fill type _NoneFill is not a gradient, call .gradient()
// first".
PendingError not_gradient_error(const std::optional<dml::FillChoice>& fill) {
  return pending(PyExc::TypeError,
                 "fill type " + std::string(fill_type_name(fill)) + " is not a gradient, call .gradient() first");
}

// --- Getter conversions

PyResult to_py_dml_enum(const char* cls, std::int64_t value) {
  // Imports the module, takes the class by name and calls it with the number. When a step fails,
  // Python's exception is already set and error_set passes it on unchanged.
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.enum.dml"));
  if (!module) return error_set;
  PyRef type = PyRef::steal(PyObject_GetAttrString(module.get(), cls));
  if (!type) return error_set;
  PyRef number = py_int(value);
  if (!number) return error_set;
  PyRef member = PyRef::steal(PyObject_CallFunctionObjArgs(type.get(), number.get(), nullptr));
  if (!member) return error_set;
  return member;
}

// Wraps the number in the package's own Length class, so Python code gets a length object and not
// a bare int.
PyResult to_py_length(std::int64_t emu) {
  PyRef cls = import_package_class("Length");
  if (!cls) return error_set;
  PyRef value = py_int(emu);
  if (!value) return error_set;
  PyRef out = PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), value.get(), nullptr));
  if (!out) return error_set;
  return out;
}

// --- Effect lists

Result<std::optional<dml::EffectList>> read_shape_effect_list(const owners::PresentationState& state,
                                                              const ElementHandle& handle) {
  // An empty optional from the engine is passed on as it is, so callers can tell a missing list
  // from an empty one.
  Result<Located> at = locate_shape(state, handle);
  if (!at) return std::move(at).error();
  auto effects = engine::shape_effect_list(*state.document, at->owner, at->path);
  if (!effects) return shape_error(effects.error());
  return std::move(*effects);
}

// Stores the list in the current document without a clone or commit, so the caller holds the
// exclusive claim. An absent list is handed to the engine as such.
Status write_shape_effect_list(owners::PresentationState& state, const ElementHandle& handle,
                               std::optional<dml::EffectList> effects) {
  Result<Located> at = locate_shape(state, handle);
  if (!at) return std::move(at).error();
  if (auto stored = engine::store_shape_effect_list(*state.document, at->owner, at->path, std::move(effects));
      !stored)
    return shape_error(stored.error());
  return {};
}

// A complete shadow for shapes that have none when a shadow colour is set. set_shadow_color then
// replaces the black colour as a whole, its alpha transform included, so only the geometry remains
// from here.
dml::OuterShadow default_outer_shadow() {
  dml::OuterShadow shadow;
  shadow.blur_rad = 50800;
  shadow.dist = 38100;
  shadow.dir = 2700000;
  shadow.algn = dml::RectAlignment::Tl;
  shadow.rot_with_shape = false;
  dml::ColorChoice black;
  black.value = dml::PresetColor{"black"};
  black.transforms.push_back(dml::ColorTransform{dml::ColorTransformKind::Alpha, 40000, {}});
  shadow.color = std::move(black);
  return shadow;
}

// Gives the shape's outer shadow a new colour and keeps the rest of its effect list. A missing
// list or shadow is created first; an existing shadow keeps its blur, distance and direction.
Status set_shadow_color(owners::PresentationState& state, const ElementHandle& handle, dml::ColorChoice colour) {
  Result<std::optional<dml::EffectList>> read = read_shape_effect_list(state, handle);
  if (!read) return std::move(read).error();
  dml::EffectList effects = read->value_or(dml::EffectList{});
  if (!effects.outer_shadow) effects.outer_shadow = default_outer_shadow();
  dml::OuterShadow& shadow = *effects.outer_shadow;
  dml::Fragments kept;
  bool past_colour = false;
  // Drops colours kept as raw fragments, since they would otherwise stand beside the new colour.
  // Of the fragments A, colour, B, A keeps its slot and B moves to slot 1.
  for (dml::RetainedFragment& fragment : shadow.opaque) {
    if (dml::raw_fragment_is_color(fragment.bytes)) {
      past_colour = true;
      continue;
    }
    // The raw colour that marked the fragment's place is gone, so the slot number has to record
    // that it came later.
    if (past_colour) fragment.slot = 1;
    kept.push_back(std::move(fragment));
  }
  shadow.opaque = std::move(kept);
  shadow.color = std::move(colour);
  return write_shape_effect_list(state, handle, std::move(effects));
}

// --- Message texts

std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned char, so bytes from 0x80 up are not negative and fail the control character
  // test below; UTF-8 text passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  // to_chars writes no terminating null, so the string is built from the two pointers.
  return std::string(buffer, end);
}

}  // namespace kavlo::py::dmlview
