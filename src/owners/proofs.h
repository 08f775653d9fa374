// The proofs particular edits hand to reconciliation in place of the plain
// snapshot: index shifts for slide-list and z-order edits, dropped owners
// for removals, rewritten paths for grouping and ungrouping, and the text,
// XML child and grid claims of edits that replace an owner's content.
//
// Every builder starts from `snapshot_owner_proofs` and turns into owner
// proofs only the part proofs of the parts its edit reaches into; the other
// parts stay whole. None changes anything live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "engine/document/presentation_fwd.h"
#include "owners/handles.h"
#include "owners/inventory.h"
#include "owners/owner_path.h"
#include "owners/pending.h"
#include "owners/state.h"
#include "owners/transaction.h"

namespace kavlo::owners {

// The change a slide-list edit made.
struct SlideListEdit {
  enum class Kind : std::uint8_t { Insert = 0, InsertMany = 1, Remove = 2, Move = 3 };
  Kind kind = Kind::Insert;
  std::uint64_t first = 0;   // insert: at; remove: index; move: from
  std::uint64_t second = 0;  // insert many: count; move: to

  static SlideListEdit insert(std::uint64_t at) { return {Kind::Insert, at, 0}; }
  static SlideListEdit insert_many(std::uint64_t at, std::uint64_t count) { return {Kind::InsertMany, at, count}; }
  static SlideListEdit remove(std::uint64_t index) { return {Kind::Remove, index, 0}; }
  static SlideListEdit move(std::uint64_t from, std::uint64_t to) { return {Kind::Move, from, to}; }
};

// Slides shift by the edit; the owners of a removed slide retire.
std::expected<OwnerProofs, PendingError> collect_slide_owner_proofs(const OwnerTable& table, SlideListEdit edit);

// Shape `from` of the collection at `collection` (a part or a group) moved
// to z-order index `to`; its subtree moves with it.
OwnerProofs collect_move_proofs(const OwnerTable& table, const OwnerPath& collection, std::uint64_t from,
                                std::uint64_t to);
// Shape `removed` of the collection and its subtree retire; later ones shift.
OwnerProofs collect_removal_proofs(const OwnerTable& table, const OwnerPath& collection, std::uint64_t removed);
// The group at `group` with `children` children was dissolved into its
// collection: the group retires, its children take its place.
std::expected<OwnerProofs, PendingError> prove_group_children(const OwnerTable& table, const OwnerPath& collection,
                                                              std::uint64_t group, std::uint64_t children);
// Children `start` to `start + count - 1` of the collection became the
// children of a new group at `start`.
std::expected<OwnerProofs, PendingError> collect_group_span_proofs(const OwnerTable& table,
                                                                   const OwnerPath& collection, std::uint64_t start,
                                                                   std::uint64_t count);
// Layout `removed` retires with its shapes; later layouts shift.
OwnerProofs collect_layout_removal_proofs(const OwnerTable& table, std::uint64_t removed);

// A row or column edit of the table the handle addresses: every cell and
// text owner of the table retires; the frame gets a new grid token.
std::expected<OwnerProofs, PendingError> prove_table_grid_survival(const PresentationState& state,
                                                                   const ElementHandle& table_handle);
// A merge or split of the inclusive cell range of the table at `table_path`.
OwnerProofs collect_cell_range_proofs(const PresentationState& state, const OwnerPath& table_path,
                                      std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_column,
                                      std::uint64_t last_column);
// The text of the handle's text body or paragraph was replaced.
std::expected<OwnerProofs, PendingError> prove_text_mutation_owner(const PresentationState& state,
                                                                   const ElementHandle& handle);
// A paragraph, run or field was appended below the handle's owner.
std::expected<OwnerProofs, PendingError> prove_text_append_owner(const OwnerTable& table, const ElementHandle& handle);

// Header, footer and transition edits that may rewrite placeholders on any
// slide: owners of the parts the edit changed are matched by identity.
std::expected<OwnerProofs, PendingError> collect_slide_wide_owner_proofs(const PresentationState& state,
                                                                         const engine::Presentation& staged);
// Text replacements: text bodies whose bytes changed get the text claim and
// lose their paragraphs and runs; slides whose notes changed get the text
// claim.
std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged);
// The same for an edit that changed at most the slide and notes models of
// `touched_slides` (any order, repeats allowed): only those slides are
// visited, so the cost follows the change rather than the deck. When the
// slide count, a layout or a master differs, every part is visited.
std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged,
                                                                     std::span<const std::size_t> touched_slides);

// The proofs of a text replacement taken slide by slide while the
// replacement runs: each slide is proved as soon as the replacement is done
// with it, while its staged slide model is still in the cache, rather than
// in a pass over the changed slides after the whole run, when at a large
// deck they have gone cold. It reads `state` and `staged` and changes
// nothing; both must outlive it, and `state` must not change while it
// lives. Nothing is allocated before the first slide is given, so a
// replacement that changes nothing costs nothing here.
class ChangedTextProver {
 public:
  ChangedTextProver(const PresentationState& state, const engine::Presentation& staged);
  ~ChangedTextProver();
  ChangedTextProver(const ChangedTextProver&) = delete;
  ChangedTextProver& operator=(const ChangedTextProver&) = delete;

  // Proves slide `i`, whose slide and notes models in `staged` will not
  // change again. Slides are given in increasing order; one given out of
  // order, or a proof that fails, makes the prover give up, and the proofs
  // are then collected after the run as without it (the failure, if any,
  // is reported there).
  void add_slide(std::size_t i);
  // Read-ahead while slide `slides[at]` is about to be given, the later
  // ones to follow: the live block of the slide two places on, the records
  // and scan of the one a place on. Changes nothing.
  void read_ahead(std::span<const std::size_t> slides, std::size_t at) const;
  // Whether it holds the proofs of the slides given so far: false before
  // the first, after it gave up and once the proofs were collected.
  bool holds_proofs() const { return taken_ != nullptr; }

 private:
  struct Taken;
  friend std::expected<OwnerProofs, PendingError> collect_changed_text_owners(
      const PresentationState& state, const engine::Presentation& staged, std::span<const std::size_t> touched_slides,
      ChangedTextProver& prover);

  const PresentationState& state_;
  const engine::Presentation& staged_;
  std::unique_ptr<Taken> taken_;
  bool gave_up_ = false;
};

// The proofs of the touched slides as the overload above gives them, taking
// those `prover` took during the run when it was given exactly the touched
// slides (and only slide and notes models differ); otherwise collected
// here. `prover` is left empty.
std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged,
                                                                     std::span<const std::size_t> touched_slides,
                                                                     ChangedTextProver& prover);

// The element an `Element` view stands for.
enum class ElementKind : std::uint8_t { Shape, Table, Cell, Slide, SlideLayout, SlideMaster, TextFrame, Paragraph, Run };

// Filters `proofs` for a replacement of the XML of the element at
// `target_path` (for a whole layout, [layout slot]) bound to the owner with
// `target_token_id`.
void retain_unchanged_owners(OwnerProofs& proofs, const OwnerTable& table, std::uint64_t target_token_id,
                             ElementKind element, const OwnerPath& target_path);
// Drops the owners at `path` and below.
void retain_owners_outside_path(OwnerProofs& proofs, const OwnerTable& table, const OwnerPath& path);

// Removes the gradient-stop entries of the handle's bound owner for
// `fill_target`, keeping the order of the rest.
void retain_owners_by_token(std::vector<GradientStopOwner>& owners, const ElementHandle& handle,
                            std::uint32_t fill_target);

}  // namespace kavlo::owners
