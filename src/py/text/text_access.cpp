// Text bodies of shapes by handle, the in-place and transactional edit
// routes of the text classes, and their shared conversions.
#include "py/text/text_access.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "dml/text/equal.h"
#include "engine/document/presentation.h"
#include "engine/slides/master_text_styles.h"
#include "engine/document/owner.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/table_access.h"
#include "owners/transaction.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops_support.h"
#include "xml/names.h"

namespace kavlo::py {

namespace {

// Follows the handle of a text view to the text body, paragraph, run or master text-style level it
// addresses, and reads or edits the record found there. Reads work under a shared claim; edits
// check the handle, then take the exclusive claim and look the target up again under it. Paragraph
// and font records of a live body are changed in place, while master levels and whole-text edits
// are made on a clone of the document that is then committed. The record edits work on a copy
// first and write nothing when the result equals the current record.
engine::PartOwner part_owner(PartKind kind, std::size_t index) {
  switch (kind) {
    case PartKind::Layout:
      return engine::PartOwner::layout(index);
    case PartKind::Master:
      return engine::PartOwner::master(index);
    case PartKind::Slide:
      break;
  }
  return engine::PartOwner::slide(index);
}

// The part and the chain of shape indices of a path, read off its segments
// (the tree is walked by the caller): no scan of the part, so the cost does
// not grow with the text a shape holds.
std::optional<ShapeLocator> shape_locator(const OwnerPath& path) {
  auto part = part_owner_of_path(path);
  if (!part) return std::nullopt;
  std::vector<std::uint64_t> chain = collect_segment_indices(path);
  // A path that names a part but no shape has nothing to locate.
  if (chain.empty()) return std::nullopt;
  return ShapeLocator{part->first, static_cast<std::size_t>(part->second), std::move(chain)};
}

std::vector<std::size_t> chain_of(const ShapeLocator& at) {
  return std::vector<std::size_t>(at.chain.begin(), at.chain.end());
}

// Accepts null, so the result of a failed index walk can be passed straight in. Children other
// than a shape element, and shapes without a body, give null as well.
const dt::TextBody* body_of(const pml::ShapeTreeChild* child) {
  if (child == nullptr) return nullptr;
  const auto* shape = child->get<pml::ShapeElement>();
  if (shape == nullptr || !shape->text_body) return nullptr;
  return &shape->text_body->get();
}

dt::TextBody* body_of_mut(engine::Presentation& document, const ShapeLocator& at) {
  // Look before taking the part for change: a miss must not mark it changed.
  auto tree = engine::shapes::owner_tree(document, part_owner(at.part_kind, at.part_index));
  if (!tree) return nullptr;
  const std::vector<std::size_t> chain = chain_of(at);
  if (body_of(engine::shapes::follow_index_path((*tree)->children, chain)) == nullptr) return nullptr;
  auto tree_mut = engine::shapes::owner_tree_mut(document, part_owner(at.part_kind, at.part_index));
  if (!tree_mut) return nullptr;
  // The same chain was just shown to end at a shape with a text body, so neither the child nor the
  // shape is tested again.
  pml::ShapeTreeChild* child = engine::shapes::follow_index_path((*tree_mut)->children, chain);
  auto* shape = child->get<pml::ShapeElement>();
  return &shape->text_body->edit();
}

// Gives the index stored in the first segment of this kind, not the segment's position. For slide
// 2, shape 5, paragraph 1, a search for the paragraph finds position 2 and returns 1.
std::optional<std::uint64_t> first_index(const OwnerPath& path, SegmentKind kind) {
  std::optional<std::size_t> at = path.first_of(kind);
  if (!at) return std::nullopt;
  return path[*at].index;
}

// Where an edit of a view's record lands: the live body's paragraph.
struct ParagraphAt {
  // Points into the live body, so it is good only while the claim is held and the body is not
  // replaced or resized.
  const dt::TextParagraph* paragraph = nullptr;
  std::uint64_t index = 0;
};

// A path that does not resolve, a missing body and an index past the end all give the same
// IndexError.
Result<ParagraphAt> live_paragraph(const PresentationState& state, const ElementHandle& handle,
                                   std::uint64_t index) {
  const dt::TextBody* body = find_text_body(state, handle);
  if (body == nullptr || index >= body->paragraphs.size()) return paragraph_out_of_range();
  return ParagraphAt{&body->paragraphs[static_cast<std::size_t>(index)], index};
}

// `level` counts from 1, unlike the paragraph index it is derived from; `style` is one of the
// three names in `kStyles`.
struct MasterLevel {
  std::size_t master = 0;
  std::string_view style;
  std::size_t level = 0;
};

// The master text-style level a path addresses: its first master segment,
// its first text-style segment below 3 and its first paragraph segment.
std::optional<MasterLevel> master_level_of(const PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return std::nullopt;
  const OwnerPath& path = resolved->path;
  std::optional<std::uint64_t> master = first_index(path, SegmentKind::SlideMaster);
  if (!master) return std::nullopt;
  std::optional<std::uint64_t> style;
  // A text-style segment with an index of 3 or more is passed over, not treated as an error, which
  // keeps the lookup in `kStyles` within its bounds.
  for (const Segment& segment : path)
    if (segment.kind == SegmentKind::MasterTextStyle && segment.index < 3) {
      style = segment.index;
      break;
    }
  std::optional<std::uint64_t> paragraph = first_index(path, SegmentKind::Paragraph);
  // An empty result tells the callers that the path is no master level, and they go on with the
  // live text body.
  if (!style || !paragraph) return std::nullopt;
  static constexpr std::string_view kStyles[] = {"title", "body", "other"};
  // Style index 1 with paragraph index 2 becomes "body", level 3.
  return MasterLevel{static_cast<std::size_t>(*master), kStyles[*style], static_cast<std::size_t>(*paragraph) + 1};
}

// Keeps two outcomes apart: an error when the selector is refused, and an empty optional when the
// level exists without a record.
Result<std::optional<dt::ParagraphProperties>> master_level_properties(const PresentationState& state,
                                                                       const MasterLevel& at) {
  auto current = engine::check_master_text_style_selector(*state.document, at.master, at.style, at.level);
  if (!current) return core_error_pending(current.error());
  return std::move(*current);
}

// Publishes `properties` as the level's new record under
// "MasterTextStyles.level", unless they equal the current record.
Status publish_master_level(ExclusiveClaim& claim, PresentationState& state, const MasterLevel& at,
                            const dt::ParagraphProperties& reference, dt::ParagraphProperties properties) {
  // Compared before the clone is made, so an edit without effect costs no copy of the document and
  // publishes nothing.
  if (dt::paragraph_properties_equal(properties, reference)) return {};
  // The edit goes to the clone; if the engine refuses it, the clone is dropped and the live
  // document is unchanged.
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto edited = engine::edit_master_text_style(staged, at.master, at.style, at.level, std::move(properties));
      !edited)
    return core_error_pending(edited.error());
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  return commit_structural_edit(claim, state, std::move(staged), owners::labels::kMasterTextStylesLevel, proofs);
}

}  // namespace

// The claim ends when this returns, so the result holds only for that moment. Callers claim the
// presentation again and repeat the lookup under their own claim.
Status check_text_handle(const TextView& view, std::string_view kind, std::string_view suffix) {
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  return lift(check_handle(presentation_state(view.presentation.get()), view.handle, kind, suffix));
}

std::optional<std::uint64_t> paragraph_segment(const OwnerPath& path) {
  return first_index(path, SegmentKind::Paragraph);
}
// The index counts regular runs only, as find_nth_run does, and is not a position in the
// paragraph's item list.
std::optional<std::uint64_t> run_segment(const OwnerPath& path) { return first_index(path, SegmentKind::Run); }

// Returns the index as the view stores it, once the handle has passed its check. It is not
// compared with the number of paragraphs; live_paragraph does that under the caller's claim.
Result<std::uint64_t> resolve_paragraph_index(const TextView& view, std::string_view kind, std::string_view suffix) {
  if (Status checked = check_text_handle(view, kind, suffix); !checked) return std::move(checked).error();
  std::optional<std::uint64_t> index = paragraph_segment(view.handle.path);
  if (!index) return pending(PyExc::IndexError, "paragraph index is missing");
  return *index;
}

// Null covers both a handle that no longer resolves and a target without a text body. The pointer
// leads into the document, so the caller must hold a claim while using it.
const dt::TextBody* find_text_body(const PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return nullptr;
  return find_text_body_at(state, resolved->path);
}

// Expects a path that is already resolved. Cells are sorted out first because their shape is a
// graphic frame, which body_of answers with null.
const dt::TextBody* find_text_body_at(const PresentationState& state, const OwnerPath& path) {
  // A cell without a text body has none to read; only a write gives it one.
  if (is_cell_path(path)) {
    const dml::table::TableCell* cell = find_cell(*state.document, path);
    return cell != nullptr && cell->text_body ? &*cell->text_body : nullptr;
  }
  std::optional<ShapeLocator> at = shape_locator(path);
  if (!at) return nullptr;
  auto tree = engine::shapes::owner_tree(*state.document, part_owner(at->part_kind, at->part_index));
  if (!tree) return nullptr;
  return body_of(engine::shapes::follow_index_path((*tree)->children, chain_of(*at)));
}

// Resolves the handle and passes the live document itself to the staged lookup, which makes the
// edit an in-place one. The caller must hold the exclusive claim for as long as it uses the
// pointer.
dt::TextBody* live_text_body_mut(PresentationState& state, const ElementHandle& handle) {
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return nullptr;
  return staged_text_body_mut(*state.document, resolved->path);
}

// Works on whichever document it is given: the clone in a transaction, the live one through
// live_text_body_mut. Unlike the read lookup it can change the document, since a cell may gain a
// body here.
dt::TextBody* staged_text_body_mut(engine::Presentation& staged, const OwnerPath& path) {
  if (is_cell_path(path)) {
    // A cell that has no text body gets the empty one.
    dml::table::TableCell* cell = find_cell_record(staged, path);
    return cell != nullptr ? &engine::cell_text_body_for_edit(*cell) : nullptr;
  }
  std::optional<ShapeLocator> at = shape_locator(path);
  if (!at) return nullptr;
  return body_of_mut(staged, *at);
}

// Counts from 0 and skips items of other kinds. With the items run A, a non-run item, run B, `n` =
// 1 gives B and `n` = 2 gives null.
const dt::TextRun* find_nth_run(const dt::TextParagraph& paragraph, std::uint64_t n) {
  for (const dt::TextRunItem& item : paragraph.items) {
    if (const auto* run = std::get_if<dt::TextRun>(&item)) {
      if (n == 0) return run;
      --n;
    }
  }
  return nullptr;
}

dt::TextRun* find_nth_run(dt::TextParagraph& paragraph, std::uint64_t n) {
  // `as_const` selects the overload above; without it this function would call itself for ever.
  // Casting const away is sound because the paragraph came in as non-const.
  return const_cast<dt::TextRun*>(find_nth_run(std::as_const(paragraph), n));
}

// The ordinals find_nth_run accepts are those below this count.
std::uint64_t regular_run_count(const dt::TextParagraph& paragraph) {
  std::uint64_t n = 0;
  for (const dt::TextRunItem& item : paragraph.items) n += std::holds_alternative<dt::TextRun>(item) ? 1 : 0;
  return n;
}

// Checks the text but returns it as the caller passed it, vertical tabs included; turning them
// into breaks is left to the code that stores the text.
Result<std::string> stored_text_argument(PyObject* value, const char* name, bool vertical_tab_is_a_break) {
  Result<std::string> text = arg_str(value, name);
  if (!text) return text;
  std::string_view checked = *text;
  std::string without_breaks;
  // A vertical tab is not an XML 1.0 character, so where it stands for a break the check runs on a
  // copy with line feeds in its place. Both are one byte, so the character positions in an error
  // message stay right.
  if (vertical_tab_is_a_break && checked.find('\v') != std::string_view::npos) {
    without_breaks = *text;
    std::replace(without_breaks.begin(), without_breaks.end(), '\v', '\n');
    checked = without_breaks;
  }
  if (auto refused = forbidden_xml_character(name, checked)) return pending(PyExc::ValueError, std::move(*refused));
  return text;
}

// Returns the message for the first character that XML 1.0 does not allow, or none. For the label
// "text" and an "a" followed by U+0001, it begins "text holds U+0001 at character 2".
std::optional<std::string> forbidden_xml_character(std::string_view label, std::string_view text) {
  // `pos` counts bytes and is moved on by the decoder; `index` counts characters from 1 and is the
  // number shown to the user.
  std::size_t pos = 0;
  std::size_t index = 0;
  while (pos < text.size()) {
    ++index;
    const char32_t c = base::decode_utf8_at(text, pos);
    if (!xml::is_xml_char(c)) {
      // At least four hex digits are written, and the eight that 32 bits can need fit with the
      // terminator.
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
      return std::string(label) + " holds U+" + hex + " at character " + std::to_string(index) +
             ", a character XML 1.0 cannot carry";
    }
  }
  return std::nullopt;
}

PendingError paragraph_out_of_range() { return pending(PyExc::IndexError, "paragraph index out of range"); }
PendingError run_out_of_range() { return pending(PyExc::IndexError, "run index out of range"); }
PendingError owner_is_absent() { return pending(PyExc::IndexError, "owner is absent"); }
PendingError no_text_frame() { return pending(PyExc::ValueError, "shape has no text frame"); }

// The font record lives in one of three places: the default run properties of a master level, the
// properties of a run, or the default run properties of a paragraph. `change` is applied to a
// copy, so when it fails nothing has been written.
Status edit_font_record(const TextView& view, const RunChange& change) {
  // Done before the exclusive claim, because the handle check takes a shared claim of its own.
  Result<std::uint64_t> index = resolve_paragraph_index(view, "font", ".font");
  if (!index) return std::move(index).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(view.presentation.get());
  // Tried first; any path that is not a master level falls through to the live body below.
  if (std::optional<MasterLevel> level = master_level_of(state, view.handle)) {
    Result<std::optional<dt::ParagraphProperties>> current = master_level_properties(state, *level);
    if (!current) return std::move(current).error();
    // A level without a record is edited as if it had an empty one.
    const dt::ParagraphProperties reference = current->value_or(dt::ParagraphProperties{});
    dt::ParagraphProperties working = reference;
    dt::RunProperties font = working.default_run_properties.value_or(dt::RunProperties{});
    dt::RunProperties next = font;
    if (Status changed = change(next); !changed) return changed;
    // Compared before the font is put back, so an unchanged empty font is not stored where there
    // was none.
    if (dt::run_properties_equal(next, font)) return {};
    working.default_run_properties = std::move(next);
    return publish_master_level(*claim, state, *level, reference, std::move(working));
  }
  Result<ParagraphAt> at = live_paragraph(state, view.handle, *index);
  if (!at) return std::move(at).error();
  const std::optional<std::uint64_t> run_index = run_segment(view.handle.path);
  const dt::RunProperties* current = nullptr;
  // With a run segment the record is the run's own; without one it is the default run properties
  // of the paragraph. `current` stays null when that record is absent.
  if (run_index) {
    const dt::TextRun* run = find_nth_run(*at->paragraph, *run_index);
    if (run == nullptr) return run_out_of_range();
    if (run->run_properties) current = &*run->run_properties;
  } else if (at->paragraph->paragraph_properties && at->paragraph->paragraph_properties->default_run_properties) {
    current = &*at->paragraph->paragraph_properties->default_run_properties;
  }
  dt::RunProperties next = current ? *current : dt::RunProperties{};
  if (Status changed = change(next); !changed) return changed;
  if (dt::run_properties_equal(next, current ? *current : dt::RunProperties{})) return {};
  // The body is opened for change only after the comparison, so an edit without effect does not
  // touch the part. It needs no null test, since live_paragraph found it under this same claim.
  dt::TextBody* body = live_text_body_mut(state, view.handle);
  // Paragraph and run are looked up again in the body opened for change, as the pointers found
  // earlier are const.
  dt::TextParagraph& paragraph = body->paragraphs[static_cast<std::size_t>(*index)];
  if (run_index) {
    find_nth_run(paragraph, *run_index)->run_properties = std::move(next);
  } else {
    // Paragraph properties are created only when a font has to be stored in them.
    if (!paragraph.paragraph_properties) paragraph.paragraph_properties.emplace();
    paragraph.paragraph_properties->default_run_properties = std::move(next);
  }
  return {};
}

// Takes the same two routes as edit_font_record, but `change` receives the whole paragraph record.
Status edit_paragraph_record(const TextView& view, const ParagraphChange& change) {
  Result<std::uint64_t> index = resolve_paragraph_index(view);
  if (!index) return std::move(index).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(view.presentation.get());
  if (std::optional<MasterLevel> level = master_level_of(state, view.handle)) {
    Result<std::optional<dt::ParagraphProperties>> current = master_level_properties(state, *level);
    if (!current) return std::move(current).error();
    const dt::ParagraphProperties reference = current->value_or(dt::ParagraphProperties{});
    dt::ParagraphProperties working = reference;
    if (Status changed = change(working); !changed) return changed;
    // The test for an unchanged record is made inside this call, so none is needed before it.
    return publish_master_level(*claim, state, *level, reference, std::move(working));
  }
  Result<ParagraphAt> at = live_paragraph(state, view.handle, *index);
  if (!at) return std::move(at).error();
  const auto& current = at->paragraph->paragraph_properties;
  dt::ParagraphProperties next = current ? *current : dt::ParagraphProperties{};
  if (Status changed = change(next); !changed) return changed;
  // An absent record compares as an empty one, so a change that sets nothing does not create
  // paragraph properties.
  if (dt::paragraph_properties_equal(next, current ? *current : dt::ParagraphProperties{})) return {};
  dt::TextBody* body = live_text_body_mut(state, view.handle);
  body->paragraphs[static_cast<std::size_t>(*index)].paragraph_properties = std::move(next);
  return {};
}

// Once the handle has passed its check and the claim is taken, whatever is missing reads as no
// record: the paragraph, the run or the properties. read_paragraph_record differs here and raises
// an error for a missing paragraph.
Result<std::optional<dt::RunProperties>> read_font_record(const TextView& view) {
  if (Status checked = check_text_handle(view, "font", ".font"); !checked) return std::move(checked).error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(view.presentation.get());
  if (std::optional<MasterLevel> level = master_level_of(state, view.handle)) {
    // Selector errors read as no record here.
    auto current = engine::check_master_text_style_selector(*state.document, level->master, level->style, level->level);
    // Two levels are tested: the outer one is a refused selector, the inner one a level without a
    // record.
    if (!current || !*current) return std::optional<dt::RunProperties>{};
    return (*current)->default_run_properties.to_optional();
  }
  const std::optional<std::uint64_t> index = paragraph_segment(view.handle.path);
  if (!index) return std::optional<dt::RunProperties>{};
  const dt::TextBody* body = find_text_body(state, view.handle);
  if (body == nullptr || *index >= body->paragraphs.size()) return std::optional<dt::RunProperties>{};
  const dt::TextParagraph& paragraph = body->paragraphs[static_cast<std::size_t>(*index)];
  if (std::optional<std::uint64_t> run_index = run_segment(view.handle.path)) {
    const dt::TextRun* run = find_nth_run(paragraph, *run_index);
    if (run == nullptr) return std::optional<dt::RunProperties>{};
    // Only the run's own properties are returned; the paragraph's defaults are not merged in.
    return run->run_properties.to_optional();
  }
  if (!paragraph.paragraph_properties) return std::optional<dt::RunProperties>{};
  return paragraph.paragraph_properties->default_run_properties.to_optional();
}

Result<std::optional<dt::ParagraphProperties>> read_paragraph_record(const TextView& view) {
  Result<std::uint64_t> index = resolve_paragraph_index(view);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(view.presentation.get());
  // A refused selector is passed on as an error here, whereas read_font_record turns it into an
  // empty result.
  if (std::optional<MasterLevel> level = master_level_of(state, view.handle)) return master_level_properties(state, *level);
  Result<ParagraphAt> at = live_paragraph(state, view.handle, *index);
  if (!at) return std::move(at).error();
  return at->paragraph->paragraph_properties.to_optional();
}

// Applies `edit` to the text body in a clone, reconciles the owner table with the result and then
// swaps the clone in. Each step that can fail comes before the swap or is the swap itself, and an
// early return drops the clone. The path returned is the one resolved before the edit.
Result<OwnerPath> run_text_transaction(const TextView& view, std::string_view kind, std::string_view suffix,
                                       std::string_view label, bool append,
                                       const std::function<Status(dt::TextBody&, const OwnerPath&)>& edit) {
  if (Status checked = check_text_handle(view, kind, suffix); !checked) return std::move(checked).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  // Keeps the presentation object alive to the end of the call, apart from the view that names it.
  PyRef keep = view.presentation;
  PresentationState& state = presentation_state(view.presentation.get());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, view.handle);
  if (!resolved) return owner_is_absent();
  engine::Presentation staged = engine::clone_document(*state.document);
  // A cell without a body gets one in the clone only, so a failed transaction leaves the live cell
  // as it was.
  dt::TextBody* body = staged_text_body_mut(staged, resolved->path);
  if (body == nullptr) return no_text_frame();
  if (Status done = edit(*body, resolved->path); !done) return std::move(done).error();
  // The proofs are taken from the live state, not from the clone. `append` selects the proof for
  // adding text instead of the one for changing it.
  auto proofs = append ? owners::prove_text_append_owner(state.owners, view.handle)
                       : owners::prove_text_mutation_owner(state, view.handle);
  if (!proofs) return std::move(proofs.error());
  // Must come before the commit, which takes both the clone and the inventory prepared here.
  auto prepared = owners::reconcile_owner_inventory(state, staged, label, *proofs);
  if (!prepared) return std::move(prepared.error());
  auto replaced = owners::commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  claim->release();
  // The replaced document is held in a local, so it is destroyed on return, after the claim has
  // been released.
  engine::Presentation released = std::move(*replaced);
  return std::move(resolved->path);
}

// Adds the new segment to the resolved path of `source`, so a parent whose stored path is out of
// date still gives a child at its present place.
Result<ElementHandle> capture_below(const TextView& source, SegmentKind kind, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(source.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(source.presentation.get());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, source.handle);
  if (!resolved) return owner_is_absent();
  return lift(capture_handle_owner(state, state.slide_inventory, resolved->path.with(kind, index)));
}

Result<ElementHandle> capture_frame_of(const TextView& paragraph) {
  Result<SharedClaim> claim = claim_presentation_shared(paragraph.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(paragraph.presentation.get());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, paragraph.handle);
  if (!resolved) return owner_is_absent();
  // A master text style has no frame to capture, so the paragraph's handle is returned as it is.
  if (resolved->path.contains(SegmentKind::MasterTextStyle)) return paragraph.handle;
  // For slide 0, shape 3, paragraph 2 the capture is made for slide 0, shape 3.
  const OwnerPath frame = resolved->path.without([](SegmentKind k) { return k == SegmentKind::Paragraph; });
  // The text scope of the frame goes with every edit that replaces its text.
  CaptureOptions options;
  options.requested_scope = ScopeKind::Text;
  auto handle = lift(capture_handle_owner(state, state.slide_inventory, frame, options));
  if (!handle) return std::move(handle).error();
  // The full path goes back in after the capture: the handle is tied to the frame as its owner but
  // still addresses the paragraph.
  handle->path = resolved->path;
  return std::move(*handle);
}

// Captures the path exactly as given, without resolving it, so it must be valid for the live
// document.
Result<ElementHandle> capture_text_handle(PyObject* presentation, const OwnerPath& path) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  return lift(capture_handle_owner(state, state.slide_inventory, path));
}

// Calls the Python enum class with the number, so a value that is not a member fails with the
// exception the class raises.
PyResult to_py_text_enum(std::string_view class_name, std::int64_t value) {
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.enum.text"));
  if (!module) return error_set;
  // The attribute lookup needs a null-terminated string, which a string_view does not promise.
  const std::string name(class_name);
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), name.c_str()));
  if (!cls) return error_set;
  PyRef number = py_int(value);
  if (!number) return error_set;
  // The trailing null ends the variable argument list.
  PyRef made = PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), number.get(), nullptr));
  if (!made) return error_set;
  return made;
}

}  // namespace kavlo::py
