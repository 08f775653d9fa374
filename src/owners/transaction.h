// Structural edit transactions: the proofs that say which owners survive an
// edit and where, the reconciliation of the live owner table with the
// inventory of the staged document, the preparation of new tokens and the
// commit that makes the staged document live, advances the revision and
// stamps every retired token.
//
// Proofs come in two sizes. A part proof says that a whole slide, layout or
// master survives at a (possibly new) index; when the staged part is the
// same model with the same key, its block and tokens pass over without
// being inventoried again. An owner proof says the same of one owner and
// may claim that its text, XML child or grid scope changed. A part proof
// whose part did change is checked owner by owner. Proofs of parts an edit
// does not touch therefore cost nothing per owner.
//
// Nothing live changes before `commit_owner_publication`; dropping a
// prepared publication leaves the presentation as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/presentation_fwd.h"
#include "owners/inventory.h"
#include "owners/labels.h"
#include "owners/owner_path.h"
#include "owners/pending.h"
#include "owners/state.h"
#include "owners/tokens.h"

namespace kavlo::owners {

// One owner survives at `path` (and `layout_slot`, for a whole layout).
struct OwnerProof {
  OwnerPath path;
  std::optional<std::uint64_t> layout_slot;
  std::uint64_t token_id = 0;
  bool text_claim = false;
  bool xml_child_claim = false;
  bool grid_claim = false;

  bool operator==(const OwnerProof&) const = default;
};

// No part proof for a live part.
inline constexpr std::size_t kNoPartProof = static_cast<std::size_t>(-1);

// The part proofs of one kind of part, by live index: the index at which
// the part's owners survive, or kNoPartProof. A snapshot keeps every part at
// its own place, which is held without a list as long as the parts (with
// the few places that lost their proof listed, in increasing order), so a
// snapshot of a large deck and an edit of one of its parts write nothing per
// part. An edit of the slide list that inserts, removes or moves one part
// shifts the proofs held so as a range (`shift_in_place`), writing nothing
// per part either. The list is made when a proof moves a part elsewhere
// otherwise, or when the proofs are taken for change whole (`items`).
class PartProofList {
 public:
  // The proofs of parts that keep their place but those from `first` up to
  // `end`, which move by `by` places, and part `single`, which goes to
  // `single_to` (kNoPartProof: loses its proof); `single` is kNoPartProof
  // when no part is singled out.
  struct Shift {
    std::size_t first = 0;
    std::size_t end = 0;
    std::ptrdiff_t by = 0;
    std::size_t single = static_cast<std::size_t>(-1);
    std::size_t single_to = static_cast<std::size_t>(-1);

    std::size_t apply(std::size_t i) const {
      if (i == single) return single_to;
      if (first <= i && i < end) return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + by);
      return i;
    }
    bool operator==(const Shift&) const = default;
  };

  // Every part of `count` keeps its place.
  void assign_in_place(std::size_t count) {
    items_.clear();
    dropped_.clear();
    shift_ = Shift{};
    in_place_count_ = count;
    in_place_ = true;
  }
  // Moves every proof held in place as `shift` says, when no shift was made
  // yet; false (nothing changed) when the proofs are listed or shifted.
  bool shift_in_place(const Shift& shift) {
    if (!in_place_ || shift_ != Shift{}) return false;
    shift_ = shift;
    return true;
  }
  std::size_t size() const { return in_place_ ? in_place_count_ : items_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t operator[](std::size_t i) const {
    if (!in_place_) return items_[i];
    return std::binary_search(dropped_.begin(), dropped_.end(), i) ? kNoPartProof : shift_.apply(i);
  }
  // Gives part `i` the proof `to`.
  void set(std::size_t i, std::size_t to) {
    if (in_place_ && shift_ != Shift{}) (void)items();
    if (in_place_ && to == kNoPartProof) {
      const auto at = std::lower_bound(dropped_.begin(), dropped_.end(), i);
      if (at == dropped_.end() || *at != i) dropped_.insert(at, i);
      return;
    }
    if (in_place_ && to == i) {
      const auto at = std::lower_bound(dropped_.begin(), dropped_.end(), i);
      if (at != dropped_.end() && *at == i) dropped_.erase(at);
      return;
    }
    items()[i] = to;
  }
  // How many parts have no proof.
  std::size_t count_without_proof() const {
    if (in_place_) {
      const bool single_lost = shift_.single < in_place_count_ && shift_.single_to == kNoPartProof &&
                               !std::binary_search(dropped_.begin(), dropped_.end(), shift_.single);
      return dropped_.size() + (single_lost ? 1 : 0);
    }
    return static_cast<std::size_t>(std::count(items_.begin(), items_.end(), kNoPartProof));
  }
  // Equal when the proofs are, however each list holds them.
  friend bool operator==(const PartProofList& a, const PartProofList& b) {
    if (a.in_place_ && b.in_place_ && a.shift_ == b.shift_)
      return a.in_place_count_ == b.in_place_count_ && a.dropped_ == b.dropped_;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  // The proofs as a list, made first when they are held in place.
  std::vector<std::size_t>& items() {
    if (in_place_) {
      items_.resize(in_place_count_);
      for (std::size_t i = 0; i < in_place_count_; ++i) items_[i] = shift_.apply(i);
      for (std::size_t i : dropped_) items_[i] = kNoPartProof;
      dropped_.clear();
      shift_ = Shift{};
      in_place_ = false;
    }
    return items_;
  }

 private:
  std::vector<std::size_t> items_;
  std::vector<std::size_t> dropped_;
  Shift shift_;
  std::size_t in_place_count_ = 0;
  bool in_place_ = false;
};

struct OwnerProofs {
  // Part proofs: for each live slide, layout and master (indexed by kind,
  // then by its index), the index at which all its owners survive, with no
  // claims; `kNoPartProof` when the part has none (its owners retire, or
  // have owner proofs).
  PartProofList parts[3];
  // When set: every slide part proof keeps its slide's place (the slides'
  // part proofs hold i at i) except at these indices, in increasing order,
  // which have none. Only a collection that knows this sets it (a snapshot
  // does, and expanding one slide's proof at its place keeps the list), so
  // that the reconciliation need not look at every slide's proof; whatever
  // else changes the slides' part proofs afterwards resets it.
  std::optional<std::vector<std::size_t>> slides_without_part_proof;
  std::vector<OwnerProof> owners;
  // Scans of staged parts read while the proofs were collected, by kind and
  // index, each with the model it was read from. A staged part read again
  // into a block takes its scan from here while it still shares that model
  // (the kept model makes any later change copy it first), so a changed
  // part's shape tree is scanned once per publication.
  struct StagedScan {
    engine::SharedModel<pml::SlidePart> model;
    std::shared_ptr<const engine::ShapeTreeScan> scan;
  };
  // The scans of one kind of part, ordered by part index. They are taken in
  // that order and read back in it, so a list does what a hash map would
  // without a node and a lookup in cold memory for every part.
  class StagedScanList {
   public:
    using value_type = std::pair<std::size_t, StagedScan>;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(std::size_t count) { items_.reserve(count); }
    // The scan of part `index`, or null.
    const StagedScan* find(std::size_t index) const {
      const auto it = lower(index);
      return it != items_.end() && it->first == index ? &it->second : nullptr;
    }
    bool contains(std::size_t index) const { return find(index) != nullptr; }
    // The scan of part `index`; std::out_of_range when there is none.
    const StagedScan& at(std::size_t index) const;
    // Sets the scan of part `index`, replacing the one it had.
    void insert_or_assign(std::size_t index, StagedScan scan);

   private:
    std::vector<value_type>::const_iterator lower(std::size_t index) const {
      if (!items_.empty() && items_.back().first < index) return items_.end();
      return std::lower_bound(items_.begin(), items_.end(), index,
                              [](const value_type& item, std::size_t i) { return item.first < i; });
    }
    std::vector<value_type> items_;
  };
  StagedScanList staged_scans[3];

  PartProofList& of(PartKind kind) { return parts[static_cast<std::size_t>(kind)]; }
  const PartProofList& of(PartKind kind) const { return parts[static_cast<std::size_t>(kind)]; }
};

// Lets go of the token records of `block` of which no token is held any
// more. Such a record shows nothing: a handle asking for one of its tokens
// gets a new one, as it would from the record without any. An edit of a
// part whose handles were let go thus frees their records before it builds
// the part's new block. Only under the presentation's exclusive claim.
void release_unheld_tokens(PartBlock& block);
// The same for the block of the part `path` leads into, if any: an edit of
// one part calls it before it stages the edit, so that the memory of the
// handles taken and let go since the part was last edited (a walk over its
// shapes leaves a record of tokens per shape) is free for the edit's work.
void release_unheld_part_tokens(PresentationState& state, const OwnerPath& path);

// Every owner of `table` at its current place, without claims: one part
// proof per part, and no slide listed without one.
OwnerProofs snapshot_owner_proofs(const OwnerTable& table);

// Gives `proof` the place of `record` as the owner of part `kind` at `to`:
// the layout slot for a whole layout's entry, else the part's segment and
// the record's path below it; and the record's owner id.
void place_record_proof(OwnerProof& proof, const OwnerRecord& record, PartKind kind, std::size_t to);

// Takes away the part proof of part `kind` at `i`, which holds its own
// place. A slide's goes into the list of the slides without one, when the
// proofs keep that list.
void drop_part_proof_in_place(OwnerProofs& proofs, PartKind kind, std::size_t i);

// Replaces the part proof whose destination is part `kind` at `to` by one
// owner proof per owner of its block, in inventory order. False when there
// is no such part proof.
bool expand_part_proof(const OwnerTable& table, OwnerProofs& proofs, PartKind kind, std::size_t to);
// Expands every part proof, so that `proofs.owners` holds one proof per
// surviving owner as a plain list would.
void expand_all_part_proofs(const OwnerTable& table, OwnerProofs& proofs);

// The token part of a prepared publication.
struct PreparedTokens {
  std::vector<TokenRef> retiring;    // the root token first; emptied by the commit
  // One per retiring token, same scope. Reconciliation mints the successors
  // it hands out into the records that take them, and an owner that retires
  // without a successor taking its place gets none (its id is used up all
  // the same): those places come right after the root's and are not held
  // (see `successors_skipped`).
  std::vector<TokenRef> successors;
  // How many places after the root's `successors` leaves out: the successor
  // of retiring token p (counted after the root) is successors[1 + p -
  // successors_skipped], from p = successors_skipped on.
  std::size_t successors_skipped = 0;
  // New tokens, in order; reconciliation gives its born owners their
  // tokens directly, after the successors' ids, and leaves this empty.
  std::vector<TokenRef> births;
  DocumentIdentityRef identity;
  std::uint64_t revision = 0;
  std::uint64_t generation = 0;
  std::uint64_t new_generation = 0;
  std::string_view label;
  bool retire_root = true;
};

// Mints successors for the root and `retiring` and new tokens for `births`.
// Faults: `CounterOverflow`, `ForeignScope`, `RetiredScope`, `DuplicateScope`.
std::expected<PreparedTokens, PendingError> prepare_owner_publication(const OwnerCounter& counter,
                                                                      std::string_view label,
                                                                      const std::vector<TokenRef>& retiring,
                                                                      const std::vector<ScopeKind>& births);

// The successor of an inventory token put on the retiring list at
// `position` (successor `position` + 1, less the `skipped` places left out),
// or the token itself.
std::expected<TokenRef, PendingError> inventory_successor(std::optional<std::size_t> position,
                                                          const TokenRef& current,
                                                          const std::vector<TokenRef>& successors,
                                                          std::size_t skipped = 0);

struct PreparedPublication {
  PreparedTokens tokens;
  // The new table: the live blocks that pass over unchanged (borrowed from
  // the live table) and the new blocks (owned by `new_blocks` until commit).
  // When `slide_patches` is set, `slides` is left empty: the new slide list
  // is the live one (`live_slides`) with the blocks at the listed places
  // replaced, written over it at commit, so that an edit of a few slides of
  // a large deck copies no list as long as the deck.
  std::vector<PartBlock*> slides;
  std::vector<PartBlock*> layouts;
  std::vector<PartBlock*> masters;
  std::optional<std::vector<std::pair<std::size_t, PartBlock*>>> slide_patches;  // in place order
  const std::vector<PartBlock*>* live_slides = nullptr;
  std::vector<PartSummary> summaries[3];  // parallel to the three lists
  // For a kind whose list keeps its length and changes in a few places:
  // the summaries of those places, written over the live ones at commit,
  // instead of a whole new list in `summaries`.
  bool summaries_patched[3] = {false, false, false};
  std::vector<std::pair<std::size_t, PartSummary>> summary_patches[3];
  std::vector<std::unique_ptr<PartBlock>> new_blocks;
  // The owner id of every record of the new blocks with its place (block
  // `built` of `new_blocks`, record `index`), listed as the records got their
  // owners, so that the commit puts them into the token index without
  // reading the blocks again. Used only when `ids_listed` is set.
  struct IndexedOwner {
    std::uint64_t id = 0;
    std::uint32_t built = 0;
    std::uint32_t index = 0;
  };
  std::vector<IndexedOwner> new_ids;
  bool ids_listed = false;
  // Live blocks that the commit releases.
  std::vector<const PartBlock*> dropped_blocks;
  // Blocks whose index changes: (block, new index).
  std::vector<std::pair<PartBlock*, std::size_t>> moved_blocks;
  std::size_t record_count = 0;
  // What the edit changes the live key counts by.
  KeyCountChanges key_changes;
  TokenRef slide_inventory;
  TokenRef layout_inventory;
  TokenRef master_inventory;

  // The new table, for capturing handles before the commit. Valid only
  // while the live table it borrows from is unchanged. Records a capture
  // makes in it take ids after the publication's (`made_generation`) and
  // are put into the token index by the commit (`made_ids`).
  OwnerTableView view() const;
  mutable std::uint64_t made_generation = 0;
  mutable std::vector<RecordMint::Pending> made_ids;

 private:
  mutable RecordMint mint_;
  // The patched slide list, made when a view asks for it.
  mutable std::optional<std::vector<PartBlock*>> patched_slides_;
};

// Reconciles the live owner table of `state` with the inventory of `staged`
// under `label`. Every live owner without a proof retires; every staged
// owner no proof reaches is born. Changes nothing live.
std::expected<PreparedPublication, PendingError> reconcile_owner_inventory(const PresentationState& state,
                                                                           const engine::Presentation& staged,
                                                                           std::string_view label,
                                                                           const OwnerProofs& proofs,
                                                                           InventoryRetirement retire = {});

// Makes `staged` and the prepared table live: revision + 1, every retiring
// token stamped with (new revision, label, its scope). All checks come
// before any change; on failure nothing changed. Gives back the document it
// replaced, so that the caller can release it after giving up its claim
// (releasing a large deck takes time in proportion to its size).
std::expected<engine::Presentation, PendingError> commit_owner_publication(PresentationState& state,
                                                                           engine::Presentation staged,
                                                                           PreparedPublication prepared);

// The same for a staged document held behind a pointer, with the prepared
// table taken where it lies: the two documents change places by their
// pointers, so that neither is moved, and `staged` holds the replaced one
// afterwards. On failure nothing changed and `staged` is as it was.
std::expected<void, PendingError> commit_owner_publication(PresentationState& state,
                                                           std::unique_ptr<engine::Presentation>& staged,
                                                           PreparedPublication& prepared);

// Serialises both documents; publishes nothing when the packages are equal
// (false), else snapshot, reconcile and commit under `label` (true). The
// replaced document is released before returning.
std::expected<bool, PendingError> publish_if_package_changed(PresentationState& state, engine::Presentation staged,
                                                             std::string_view label);

// For tests and callers that need it: the new table's records as addresses.
std::vector<OwnerAddress> prepared_addresses(const PreparedPublication& prepared);

}  // namespace kavlo::owners
