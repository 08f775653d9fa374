#include "owners/transaction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory_resource>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/prefetch.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/validate/validate.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "owners/allocation_fault.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

constexpr std::size_t kKinds = 3;
constexpr PartKind kAllKinds[kKinds] = {PartKind::Slide, PartKind::Layout, PartKind::Master};

std::size_t k_of(PartKind kind) { return static_cast<std::size_t>(kind); }

// A list the reconciliation keeps only while it runs, taken from its scratch
// storage; one per kind of part.
template <class T>
using ScratchList = std::pmr::vector<T>;
template <class T>
std::array<ScratchList<T>, kKinds> scratch_lists(std::pmr::memory_resource* scratch) {
  return {ScratchList<T>(scratch), ScratchList<T>(scratch), ScratchList<T>(scratch)};
}

// One small value for each of `count` parts of a kind, held as one value
// for every part with the few that differ listed apart: a reconciliation
// that passes all but a few slides over sets those few, however many slides
// the deck holds. Once more than a few differ, one value per part is held.
class PartValues {
 public:
  explicit PartValues(std::pmr::memory_resource* memory) : each_(memory), differing_(memory) {}

  // Every one of `count` parts takes `value`.
  void fill(std::size_t count, std::uint8_t value) {
    count_ = count;
    fill_ = value;
    each_.clear();
    differing_.clear();
    dense_ = false;
  }
  std::uint8_t operator[](std::size_t i) const {
    if (dense_) return each_[i];
    for (const auto& [at, value] : differing_)
      if (at == i) return value;
    return fill_;
  }
  void set(std::size_t i, std::uint8_t value) {
    if (dense_) {
      each_[i] = value;
      return;
    }
    for (auto& [at, held] : differing_)
      if (at == i) {
        held = value;
        return;
      }
    if (differing_.size() < kFew) {
      differing_.emplace_back(i, value);
      return;
    }
    each_.assign(count_, fill_);
    for (const auto& [at, held] : differing_) each_[at] = held;
    each_[i] = value;
    differing_.clear();
    dense_ = true;
  }

 private:
  static constexpr std::size_t kFew = 8;
  std::size_t count_ = 0;
  std::uint8_t fill_ = 0;
  bool dense_ = false;
  std::pmr::vector<std::uint8_t> each_;
  std::pmr::vector<std::pair<std::size_t, std::uint8_t>> differing_;
};

std::array<PartValues, kKinds> part_values(std::pmr::memory_resource* scratch) {
  return {PartValues(scratch), PartValues(scratch), PartValues(scratch)};
}

PendingError value_error(const char* message) { return pending(PyExc::ValueError, message); }

void append_block_proofs(const PartBlock& block, PartKind kind, std::size_t to, std::vector<OwnerProof>& out) {
  // Room for the block's proofs at once: a large block's proofs would
  // otherwise grow the list step by step, the last step leaving up to
  // twice their room held until the edit is done.
  const std::size_t needed = out.size() + block.records.size();
  if (needed > out.capacity()) out.reserve(std::max(needed, out.size() + out.size() / 2));
  for (const OwnerRecord& r : block.records) place_record_proof(out.emplace_back(), r, kind, to);
}

// The part an owner proof leads to.
std::optional<std::pair<PartKind, std::uint64_t>> destination_part(const OwnerProof& proof) {
  if (proof.layout_slot) return std::pair(PartKind::Layout, *proof.layout_slot);
  if (proof.path.empty()) return std::nullopt;
  const auto kind = part_kind_of_segment(proof.path[0].kind);
  if (!kind) return std::nullopt;
  return std::pair(*kind, proof.path[0].index);
}

// Whether the live block has the key of part `kind` at `index` of `document`.
bool same_key(const PartBlock& block, const engine::Presentation& document, PartKind kind, std::size_t index) {
  switch (kind) {
    case PartKind::Slide:
      return block.key.kind == PartKind::Slide && block.key.slide_id == document.slides[index].slide_id;
    case PartKind::Layout: return block.key.name() == document.layouts[index].part_name;
    case PartKind::Master: return block.key.name() == document.masters[index].part_name;
  }
  return false;
}

enum PartState : std::uint8_t { kUnproved = 0, kReused = 2, kExpanded = 3 };

// What the structural check needs of an owner proved by a proof given one
// by one, kept small.
struct Survival {
  const PartBlock* block = nullptr;  // of the current record
  PartBlock* destination = nullptr;
  std::uint32_t index = 0;  // of the current record

  const OwnerRecord& current() const { return block->records[index]; }
};

// Marks a claim (a survival's index, see `claims` in the reconciliation)
// whose survival replaces scopes, so that the survival is read only then.
constexpr std::int64_t kClaimReplacesScopes = std::int64_t{1} << 62;

// A set of token ids held in one open-addressed table, sized once for at
// most `capacity` ids: a large reconciliation proves an owner per record of
// every part it changed, and a node per id would cost an allocation and a
// scattered read each. The table is at most half full.
class IdSet {
 public:
  explicit IdSet(std::size_t capacity) {
    std::size_t slots = 16;
    while (slots < 2 * capacity) slots *= 2;
    slots_.assign(slots, kEmpty);
    mask_ = slots - 1;
  }
  // False when `id` was already in the set. At most `capacity` ids go in.
  bool insert(std::uint64_t id) {
    if (id == kEmpty) return !std::exchange(has_empty_id_, true);
    for (std::size_t at = slot_of(id);; at = (at + 1) & mask_) {
      if (slots_[at] == id) return false;
      if (slots_[at] == kEmpty) {
        slots_[at] = id;
        return true;
      }
    }
  }
  bool contains(std::uint64_t id) const {
    if (id == kEmpty) return has_empty_id_;
    for (std::size_t at = slot_of(id);; at = (at + 1) & mask_) {
      if (slots_[at] == id) return true;
      if (slots_[at] == kEmpty) return false;
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  std::size_t slot_of(std::uint64_t id) const {
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  bool has_empty_id_ = false;
};

// The tokens of a record that something holds: only those can be seen.
void push_record_tokens(const OwnerRecord& r, std::vector<TokenRef>& out) {
  if (!r.tokens) return;
  for (RecordScope scope : {RecordScope::Owner, RecordScope::Text, RecordScope::XmlChild, RecordScope::Grid})
    if (TokenRef token = r.token(scope)) out.push_back(std::move(token));
}

}  // namespace

void release_unheld_tokens(PartBlock& block) {
  for (OwnerRecord& r : block.records) {
    if (!r.tokens) continue;
    if (r.tokens->none_held()) r.tokens.reset();
  }
}

void release_unheld_part_tokens(PresentationState& state, const OwnerPath& path) {
  const auto at = path.first_part_segment();
  if (!at) return;
  const PartKind kind = *part_kind_of_segment(path[*at].kind);
  const auto& list = state.owners.list(kind);
  if (path[*at].index < list.size()) release_unheld_tokens(*list[static_cast<std::size_t>(path[*at].index)]);
}

void place_record_proof(OwnerProof& proof, const OwnerRecord& record, PartKind kind, std::size_t to) {
  if (record.layout_entry) {
    proof.layout_slot = to;
  } else {
    proof.path.add(part_segment_kind(kind), to);
    record.relative_path.append_to(proof.path);
  }
  proof.token_id = record.owner_id;
}

OwnerProofs snapshot_owner_proofs(const OwnerTable& table) {
  OwnerProofs proofs;
  for (PartKind kind : kAllKinds) proofs.of(kind).assign_in_place(table.list(kind).size());
  // Every slide keeps its place: an edit of one slide then reads only that
  // slide's proof, not every slide's.
  proofs.slides_without_part_proof.emplace();
  return proofs;
}

void drop_part_proof_in_place(OwnerProofs& proofs, PartKind kind, std::size_t i) {
  proofs.of(kind).set(i, kNoPartProof);
  if (kind != PartKind::Slide || !proofs.slides_without_part_proof) return;
  // The slide had its proof, so it was not listed; the list stays ordered.
  auto& without = *proofs.slides_without_part_proof;
  without.insert(std::lower_bound(without.begin(), without.end(), i), i);
}

bool expand_part_proof(const OwnerTable& table, OwnerProofs& proofs, PartKind kind, std::size_t to) {
  auto& parts = proofs.of(kind);
  const auto& list = table.list(kind);
  std::size_t from = kNoPartProof;
  if (to < parts.size() && parts[to] == to) {
    from = to;
  } else if (kind == PartKind::Slide && proofs.slides_without_part_proof) {
    // With the slides listed that have no part proof, every other slide's
    // proof holds its own place: no proof but the one at `to` can lead there.
    return false;
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i] == to) from = i;
  }
  if (from == kNoPartProof || from >= list.size()) return false;
  if (from == to) {
    drop_part_proof_in_place(proofs, kind, from);
  } else {
    parts.set(from, kNoPartProof);
    if (kind == PartKind::Slide) proofs.slides_without_part_proof.reset();
  }
  append_block_proofs(*list[from], kind, to, proofs.owners);
  return true;
}

void expand_all_part_proofs(const OwnerTable& table, OwnerProofs& proofs) {
  // Inventory order: slides, layout entries, layout shapes, masters.
  auto append = [&](PartKind kind, bool entries_only, bool skip_entries) {
    const auto& parts = proofs.of(kind);
    const auto& list = table.list(kind);
    for (std::size_t from = 0; from < parts.size() && from < list.size(); ++from) {
      if (parts[from] == kNoPartProof) continue;
      std::vector<OwnerProof> one;
      append_block_proofs(*list[from], kind, parts[from], one);
      for (std::size_t i = 0; i < one.size(); ++i) {
        if (entries_only && i != 0) continue;
        if (skip_entries && i == 0) continue;
        proofs.owners.push_back(std::move(one[i]));
      }
    }
  };
  append(PartKind::Slide, false, false);
  append(PartKind::Layout, true, false);
  append(PartKind::Layout, false, true);
  append(PartKind::Master, false, false);
  for (auto& parts : proofs.parts) std::fill(parts.items().begin(), parts.items().end(), kNoPartProof);
  proofs.slides_without_part_proof.reset();
}

namespace {

// Mints successors for the root and the retiring tokens and new tokens for
// `births`, taking the retiring tokens over; `born_after` more ids, which
// the caller mints itself, follow the successors' (with `births` empty). The
// retiring tokens before `first_succeeded` get an empty successor: their
// ids are used up all the same, so every token minted has the id it would
// have had, but an owner that retires without taking a successor's place
// costs no token. So do the `caller_succeeded` tokens from
// `first_succeeded` on, whose successors the caller mints itself (retiring
// token p, counted after the root, has successor id generation + 2 + p).
// Repeats are found through a table of token addresses sized once.
// `retiring` holds an empty place for the root first, which takes the root:
// the list becomes the prepared one as it is, without a copy. With
// `skip_unsucceeded`, the empty successors are left out of the list (see
// `PreparedTokens::successors_skipped`); they come first after the root's.
std::expected<PreparedTokens, PendingError> prepare_tokens(const OwnerCounter& counter, std::string_view label,
                                                           std::vector<TokenRef>&& retiring,
                                                           const std::vector<ScopeKind>& births,
                                                           std::size_t first_succeeded, std::uint64_t born_after = 0,
                                                           std::size_t caller_succeeded = 0,
                                                           bool skip_unsucceeded = false) {
  // Revisions count in 64 bits, token ids up to what a token holds.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t kMaxId = OwnerToken::kMaxId;
  const std::uint64_t r = counter.revision;
  const std::uint64_t g = counter.generation;
  if (retiring.empty() || retiring[0])
    return std::unexpected(internal_fault("a retiring list with the root's place"));
  const std::uint64_t k = retiring.size() - 1;
  if (births.size() > kMaxId || born_after > kMaxId - births.size())
    return std::unexpected(transaction_error(TransactionFault::CounterOverflow));
  const std::uint64_t b = births.size() + born_after;
  if (r == kMax || g > kMaxId - 1 || k > kMaxId || g + 1 > kMaxId - k || g + 1 + k > kMaxId - b)
    return std::unexpected(transaction_error(TransactionFault::CounterOverflow));

  PreparedTokens out;
  // A short list (an edit of a few owners) is checked for repeats by a
  // scan of the tokens taken so far (those before `taken`); a long one
  // through a table.
  constexpr std::size_t kShortList = 32;
  const bool short_list = k < kShortList;
  std::optional<IdSet> seen;
  if (!short_list) seen.emplace(k + 1);
  std::size_t taken = 0;
  auto repeated = [&](const OwnerToken* t) {
    if (!short_list) return !seen->insert(reinterpret_cast<std::uintptr_t>(t));
    return std::any_of(retiring.begin(), retiring.begin() + static_cast<std::ptrdiff_t>(taken),
                       [&](const TokenRef& o) { return o.get() == t; });
  };
  auto check = [&](const TokenRef& t) -> std::expected<void, PendingError> {
    if (!t || t->identity() != counter.identity.get())
      return std::unexpected(transaction_error(TransactionFault::ForeignScope));
    if (!t->live()) return std::unexpected(transaction_error(TransactionFault::RetiredScope));
    if (repeated(t.get())) return std::unexpected(transaction_error(TransactionFault::DuplicateScope));
    return {};
  };
  KAVLO_TRY(check(counter.root));
  retiring[0] = counter.root;
  // The tokens lie in their blocks' batches, one after another in no
  // order the list follows: each is asked for a few places ahead, so that
  // the checks of a long list do not wait on memory one token at a time.
  constexpr std::size_t kTokensAhead = 16;
  for (taken = 1; taken < retiring.size(); ++taken) {
    if (taken + kTokensAhead < retiring.size()) base::prefetch(retiring[taken + kTokensAhead].get());
    KAVLO_TRY(check(retiring[taken]));
  }
  out.retiring = std::move(retiring);

  std::uint64_t next = g;
  const std::size_t unsucceeded = std::min<std::size_t>(first_succeeded + caller_succeeded, out.retiring.size() - 1);
  out.successors_skipped = skip_unsucceeded ? unsucceeded : 0;
  out.successors.reserve(out.retiring.size() - out.successors_skipped);
  for (std::size_t i = 0; i < out.retiring.size(); ++i) {
    ++next;
    // Position i holds retiring token i - 1; the root (0) always has one.
    if (i == 0 || i - 1 >= unsucceeded)
      out.successors.push_back(make_token(counter.identity, next, out.retiring[i]->kind()));
    else if (!skip_unsucceeded)
      out.successors.emplace_back();
  }
  out.births.reserve(births.size());
  for (ScopeKind kind : births) out.births.push_back(make_token(counter.identity, ++next, kind));
  next += born_after;
  out.identity = counter.identity;
  out.revision = r;
  out.generation = g;
  out.new_generation = next;
  out.label = intern_label(label);
  out.retire_root = true;
  return out;
}

}  // namespace

std::expected<PreparedTokens, PendingError> prepare_owner_publication(const OwnerCounter& counter,
                                                                      std::string_view label,
                                                                      const std::vector<TokenRef>& retiring,
                                                                      const std::vector<ScopeKind>& births) {
  std::vector<TokenRef> list;
  list.reserve(retiring.size() + 1);
  list.emplace_back();
  list.insert(list.end(), retiring.begin(), retiring.end());
  return prepare_tokens(counter, label, std::move(list), births, 0);
}

std::expected<TokenRef, PendingError> inventory_successor(std::optional<std::size_t> position,
                                                          const TokenRef& current,
                                                          const std::vector<TokenRef>& successors,
                                                          std::size_t skipped) {
  if (!position) return current;
  if (*position < skipped || *position + 1 - skipped >= successors.size())
    return std::unexpected(internal_fault("inventory successor exists"));
  return successors[*position + 1 - skipped];
}

const OwnerProofs::StagedScan& OwnerProofs::StagedScanList::at(std::size_t index) const {
  const StagedScan* kept = find(index);
  if (kept == nullptr) throw std::out_of_range("no staged scan of that part");
  return *kept;
}

void OwnerProofs::StagedScanList::insert_or_assign(std::size_t index, StagedScan scan) {
  const auto at = items_.begin() + (lower(index) - items_.cbegin());
  if (at != items_.end() && at->first == index) at->second = std::move(scan);
  else items_.emplace(at, index, std::move(scan));
}

namespace {

// The scan the proofs kept of staged part `kind` at `index`, when its model
// is still the one scanned.
std::shared_ptr<const engine::ShapeTreeScan> kept_scan(const OwnerProofs& proofs, const engine::Presentation& staged,
                                                       PartKind kind, std::size_t index) {
  const OwnerProofs::StagedScan* kept = proofs.staged_scans[k_of(kind)].find(index);
  if (kept == nullptr) return nullptr;
  const auto* model = document_part_model(staged, kind, index);
  if (model == nullptr || !kept->model.shares_with(*model)) return nullptr;
  return kept->scan;
}

template <class T, std::size_t ChunkSize, class Digest, std::size_t PageChunks>
constexpr std::size_t chunk_size_of(const engine::ChunkedList<T, ChunkSize, Digest, PageChunks>*) {
  return ChunkSize;
}
constexpr std::size_t kSlideChunk = chunk_size_of(static_cast<const engine::SlideList*>(nullptr));

// The slides whose blocks may not pass over whole, in order, when no slide
// moves: those without a part proof, those an owner proof leads into
// (`owner_targeted`) and those whose staged entry is not known to be the
// one their block matched. A staged chunk still stamped as in
// `state.synced_slides` holds the entries the blocks were last matched
// with, so its slides need no look; the cost follows the chunks and the
// slides an edit changed, not every slide. Slides the staged list has
// beyond the live ones (an addition at the end) are listed too, as parts no
// proof leads to. None when the general pass is needed: no synced list, a
// slide count that falls, or a part proof that moves a slide.
std::optional<std::vector<std::size_t>> slides_to_check(const PresentationState& state,
                                                        const engine::Presentation& staged,
                                                        const OwnerProofs& proofs,
                                                        std::span<const std::size_t> owner_targeted) {
  const PartProofList& parts = proofs.of(PartKind::Slide);
  const std::optional<engine::ChunkStamps>& synced = state.synced_slides;
  const std::size_t live = state.owners.list(PartKind::Slide).size();
  const std::size_t n = staged.slides.size();
  if (!synced || synced->size != live || parts.size() != live || n < live) return std::nullopt;
  std::vector<std::size_t> out;
  out.reserve(owner_targeted.size() + kSlideChunk + (n - live));
  out.assign(owner_targeted.begin(), owner_targeted.end());
  if (const auto& without = proofs.slides_without_part_proof) {
    // The proofs say which slides lack a part proof; every other one keeps
    // its place, so only the chunks the synced list does not share are read.
    out.insert(out.end(), without->begin(), without->end());
    staged.slides.for_each_chunk_changed_since(*synced, [&](std::size_t c) {
      const std::size_t end = c + staged.slides.chunk_of(c).size();
      for (std::size_t i = c; i < live && i < end; ++i) out.push_back(i);
    });
    for (std::size_t i = live; i < n; ++i) out.push_back(i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  if (n != live) return std::nullopt;
  // A chunk at a time: whether any part proof of the chunk leaves its place
  // is one pass without branches, so a chunk whose slides all keep their
  // proofs and whose entries the synced list shares takes no look per slide.
  for (std::size_t c = 0, end = 0; c < n; c = end) {
    end = c + staged.slides.chunk_of(c).size();
    const bool shared = staged.slides.unchanged_since(*synced, c);
    std::size_t off_place = 0;
    for (std::size_t i = c; i < end; ++i) off_place |= parts[i] ^ i;
    if (off_place == 0 && shared) continue;
    for (std::size_t i = c; i < end; ++i) {
      if (parts[i] != i && parts[i] != kNoPartProof) return std::nullopt;
      if (!shared || parts[i] != i) out.push_back(i);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// One reconciliation of the live owner table with the inventory of a staged
// document, in named steps that `run` takes in order. Every step reads and
// writes the members below; nothing live changes.
//
// 1. `check_proof_counts` and `note_owner_targets`: the proofs fit the live
//    table; which staged parts an owner proof leads into.
// 2. `plan_parts`: for each kind, which live blocks pass over whole, which
//    part proofs are checked owner by owner (expanded) and which staged
//    parts are read again (`to_build`).
// 3. `gather_owner_proofs` and `list_replaced_parts`: the owner proofs with
//    those of the expanded part proofs; the live parts that do not pass over.
// 4. `prove_owners`: every owner proof finds its live record and its new
//    one (building the parts read again as late as it can), which takes the
//    tokens it keeps.
// 5. `check_structural_survivals`, `list_retiring`, `give_births`: the
//    structural check, the tokens that retire, new tokens for the rest.
// 6. `prepare_publication_tokens`, `assemble_lists`, `count_keys`,
//    `note_moved_blocks`, `carry_inventories`: the prepared publication.
class Reconciliation {
 public:
  Reconciliation(const PresentationState& state, const engine::Presentation& staged, std::string_view label,
                 const OwnerProofs& proofs, InventoryRetirement retire)
      : state_(state), staged_(staged), label_(label), proofs_(proofs), retire_(retire), live_(state.owners),
        part_state_(part_values(scratch_)), owner_target_(part_values(scratch_)),
        owner_targeted_slides_(scratch_), expanded_(scratch_), targeted_(scratch_lists<std::uint8_t>(scratch_)),
        to_build_(scratch_lists<std::size_t>(scratch_)), replaced_(scratch_lists<std::size_t>(scratch_)),
        built_index_(scratch_lists<std::int64_t>(scratch_)), built_few_(scratch_), built_keys_(scratch_), claimed_into_(scratch_), survivals_(scratch_),
        expanded_survivals_(scratch_),
        proved_start_(scratch_lists<std::size_t>(scratch_)), proved_records_(scratch_) {}

  std::expected<PreparedPublication, PendingError> run();

 private:
  struct Expanded {
    PartKind kind;
    std::size_t from;
    std::size_t to;
  };
  using Status = std::expected<void, PendingError>;
  using Destination = std::optional<std::pair<PartKind, std::uint64_t>>;

  Status check_proof_counts();
  void note_owner_targets();
  Status plan_parts();
  bool plan_slides_in_place();
  Status plan_kind(PartKind kind);
  void gather_owner_proofs();
  void list_replaced_parts();
  void prepare_builds();
  bool build_until(std::size_t last);
  bool build_through(std::size_t k, std::size_t to);
  void keep_built(std::size_t k, std::size_t to, std::unique_ptr<PartBlock> block);
  std::int64_t built_of(std::size_t k, std::size_t to) const;
  PartBlock* next_block(std::size_t k, std::size_t to, std::int64_t built) const;
  std::int64_t& claim_of(std::size_t built, std::size_t i) {
    // A built block gains records as proofs lead to owners below its shapes.
    auto& claims = claims_[built];
    if (i >= claims.size()) claims.resize(i + 1, -1);
    return claims[i];
  }
  void lay_out_proved_flags();
  std::size_t start_of(std::size_t k, std::size_t part) const;
  std::optional<RecordRef> current_of(const OwnerProof& op, const Destination& d) const;
  Status prove_owners();
  // `given`: one of the proofs given one by one, not of an expanded part.
  Status prove(const OwnerProof& op, bool given);
  std::optional<std::uint32_t> destination_index(const OwnerProof& op, const RecordRef& current,
                                                 PartBlock& destination, bool built) const;
  void take_survival(const OwnerProof& op, const RecordRef& current, PartBlock& destination, std::int64_t built,
                     std::uint32_t index, bool given);
  Status check_structural_survivals() const;
  Status check_survival(const PartBlock& block, const PartBlock& destination, const OwnerRecord& current) const;
  Status list_retiring();
  bool retire_unproved(std::size_t k, std::size_t part, std::size_t first, std::size_t last);
  void give_births();
  void note_births(std::size_t built, std::size_t first, std::size_t last);
  Status prepare_publication_tokens();
  void assemble_lists();
  void count_keys();
  void note_moved_blocks();
  Status carry_inventories();

  const PresentationState& state_;
  const engine::Presentation& staged_;
  std::string_view label_;
  const OwnerProofs& proofs_;
  InventoryRetirement retire_;
  const OwnerTable& live_;

  // The lists below live only while the reconciliation runs: they are taken
  // one after another from this storage, most of them from the stack,
  // rather than each from the heap (an edit of one slide makes some thirty).
  alignas(std::max_align_t) std::byte scratch_space_[4096];
  std::pmr::monotonic_buffer_resource scratch_storage_{scratch_space_, sizeof scratch_space_};
  std::pmr::memory_resource* const scratch_ = &scratch_storage_;

  std::size_t live_count_[kKinds] = {};
  std::size_t staged_count_[kKinds] = {};
  std::array<PartValues, kKinds> part_state_;
  std::array<PartValues, kKinds> owner_target_;
  ScratchList<std::size_t> owner_targeted_slides_;

  // Step 2. A kind whose summaries are patched (the slides' short pass) has
  // no new list: its new list is the live one with the parts read again
  // (`built_few_`) written over it.
  ScratchList<Expanded> expanded_;
  std::vector<PartBlock*> next_[kKinds];
  std::vector<PartSummary> next_summaries_[kKinds];
  std::array<ScratchList<std::uint8_t>, kKinds> targeted_;
  std::array<ScratchList<std::size_t>, kKinds> to_build_;
  std::size_t candidate_count_ = 0;
  bool any_moved_ = false;
  PreparedPublication prepared_;
  // The live parts that do not pass over whole, in order: the expanded ones
  // and those without a part proof (listed already by the slides' short
  // pass when `replaced_listed_`).
  std::array<ScratchList<std::size_t>, kKinds> replaced_;
  bool replaced_listed_[kKinds] = {false, false, false};

  // Step 3: the owner proofs as given, then those of the expanded part
  // proofs, one per record of their blocks, made one at a time as they are
  // proved (a large part's proofs are never all held at once).
  std::size_t owner_proof_count_ = 0;

  // Step 4. The blocks built, by staged index: a dense list, or for the
  // slides of the short pass the few (index, block) pairs in index order.
  std::array<ScratchList<std::int64_t>, kKinds> built_index_;
  ScratchList<std::pair<std::size_t, std::int64_t>> built_few_;
  // Per built block, in building order, per record: the proof that claims
  // it, or -1.
  std::vector<std::vector<std::int64_t>> claims_;
  // The kind and slide id of each built block's key, for pairing the blocks
  // with those they replace without reading either again.
  ScratchList<std::pair<PartKind, std::uint32_t>> built_keys_;
  // How many successors of claimed scopes each built block takes.
  ScratchList<std::uint32_t> claimed_into_;
  // The parts read again are built in order, by kind and then index, each
  // one as late as it can be: right before the first owner proof that leads
  // into it, so that the proofs of a part rebuilt with its owners (an edit
  // of its content) find its new block still at hand. `first_built_[k]` is
  // the place in that order of the first part of kind k. A failed build is
  // kept, and wins over a failed proof: the outcome is the one of building
  // every part first.
  std::size_t first_built_[kKinds + 1] = {0, 0, 0, 0};
  std::size_t build_kind_ = 0;
  std::size_t build_at_ = 0;
  std::optional<PendingError> build_error_;
  // Whether the candidate inventory is empty.
  bool no_candidates_ = true;

  std::optional<IdSet> proved_;
  // The survivals of the proofs given one by one, in order; then, for the
  // expanded part proofs, in order, each live block with the block its
  // records went to: every record of an expanded part survives into the
  // same block when the proofs hold, so a large part costs no list of its
  // records' survivals.
  ScratchList<Survival> survivals_;
  ScratchList<std::pair<const PartBlock*, const PartBlock*>> expanded_survivals_;
  std::size_t survival_count_ = 0;
  bool paths_moved_ = false;
  std::vector<TokenRef> claimed_;
  bool grid_claim_without_grid_ = false;
  // Which records of the replaced live parts a proof keeps, a flag per
  // record, each part's flags starting at `start_of(kind, index)`: the
  // retirement walk then reads only the records that retire, not the ids of
  // all of them. A kind with few replaced parts keeps their starts beside
  // its ordered list of them, so that an edit of a few slides of a large
  // deck fills no list as long as the deck; one with many keeps them by
  // part index.
  std::array<ScratchList<std::size_t>, kKinds> proved_start_;
  bool starts_by_index_[kKinds] = {false, false, false};
  ScratchList<std::uint8_t> proved_records_;
  // Whether the new blocks' owner ids are listed for the commit (see
  // `PreparedPublication::new_ids`): only for an edit of parts of at most
  // `kListedIdsAtMost` records.
  static constexpr std::size_t kListedIdsAtMost = std::size_t{1} << 16;
  bool list_ids_ = true;
  // The record a proof matched last, where the next one is looked for first.
  const PartBlock* last_block_ = nullptr;
  std::uint32_t last_index_ = 0;

  // Step 5. Retiring list: the root's place (the preparation puts the root
  // there), then the unproved owners of the parts not passed over, in
  // inventory order; then the claimed scopes; then the inventories.
  // Positions on it are counted after the root's place.
  std::vector<TokenRef> retiring_;
  std::size_t unproved_tokens_ = 0;
  std::size_t claimed_count_ = 0;
  std::optional<std::size_t> inventory_position_[kKinds];
  std::uint64_t last_id_ = 0;
  std::uint64_t born_ = 0;
  std::uint64_t successor_base_ = 0;
  // Step 6: the dropped blocks with their kind and live index.
  std::vector<std::pair<PartKind, std::size_t>> dropped_places_;
};

std::expected<PreparedPublication, PendingError> Reconciliation::run() {
  allocation_checkpoint();
  KAVLO_TRY(check_proof_counts());
  note_owner_targets();
  KAVLO_TRY(plan_parts());
  gather_owner_proofs();
  list_replaced_parts();
  prepare_builds();
  KAVLO_TRY(prove_owners());
  KAVLO_TRY(check_structural_survivals());
  KAVLO_TRY(list_retiring());
  give_births();
  KAVLO_TRY(prepare_publication_tokens());
  assemble_lists();
  count_keys();
  note_moved_blocks();
  prepared_.record_count = candidate_count_;
  KAVLO_TRY(carry_inventories());
  return std::move(prepared_);
}

// The live and staged part counts; no part proof beyond the live parts.
Reconciliation::Status Reconciliation::check_proof_counts() {
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    live_count_[k] = live_.list(kind).size();
    staged_count_[k] = document_part_count(staged_, kind);
    if (proofs_.parts[k].size() > live_count_[k])
      return std::unexpected(value_error("survival proof has no current owner"));
    part_state_[k].fill(live_count_[k], kUnproved);
    owner_target_[k].fill(staged_count_[k], 0);
  }
  return {};
}

// Marks the staged parts an owner proof leads into: their blocks cannot
// pass over whole.
void Reconciliation::note_owner_targets() {
  for (const OwnerProof& op : proofs_.owners) {
    if (auto d = destination_part(op); d && d->second < staged_count_[k_of(d->first)]) {
      PartValues& targets = owner_target_[k_of(d->first)];
      const auto at = static_cast<std::size_t>(d->second);
      if (d->first == PartKind::Slide && !targets[at]) owner_targeted_slides_.push_back(at);
      targets.set(at, 1);
    }
  }
}

// A part proof whose staged part is the same model with the same key, and
// that no owner proof reaches into, passes its block over whole; every
// other part proof is checked owner by owner, and every other staged part
// is read again.
Reconciliation::Status Reconciliation::plan_parts() {
  for (PartKind kind : kAllKinds) {
    if (kind == PartKind::Slide && plan_slides_in_place()) continue;
    if (auto ok = plan_kind(kind); !ok) return ok;
  }
  return {};
}

// The slides' short pass: when `slides_to_check` vouches for the untouched
// slides, every block passes over but those listed, which are checked as in
// `plan_kind`. Their blocks and summaries are written over the live ones at
// commit; the rest stay as they are, and no copy of the list is made. False
// when the general pass is needed.
bool Reconciliation::plan_slides_in_place() {
  const std::size_t k = k_of(PartKind::Slide);
  auto check = slides_to_check(state_, staged_, proofs_, owner_targeted_slides_);
  if (!check) return false;
  const auto& parts = proofs_.parts[k];
  const auto& summaries = live_.summaries(PartKind::Slide);
  prepared_.summaries_patched[k] = true;
  part_state_[k].fill(live_count_[k], kReused);
  // The table's records less those of the layouts and masters are the
  // slides' records.
  std::size_t records = live_.slide_record_count();
  for (std::size_t i : *check) {
    if (i >= live_count_[k]) {
      // A slide added at the end: no live part, read as a new one.
      to_build_[k].push_back(i);
      continue;
    }
    const PartSummary& summary = summaries[i];
    if (parts[i] == kNoPartProof) {
      part_state_[k].set(i, kUnproved);
    } else {
      const engine::SlideEntry& entry = staged_.slides[i];
      if (!owner_target_[k][i] && summary.model == &entry.slide.get() && summary.slide_id == entry.slide_id) continue;
      part_state_[k].set(i, kExpanded);
      expanded_.push_back({PartKind::Slide, i, i});
    }
    records -= summary.records;
    replaced_[k].push_back(i);
    to_build_[k].push_back(i);
  }
  candidate_count_ += records;
  replaced_listed_[k] = true;
  return true;
}

// One pass over the part proofs of `kind`, then over the staged parts no
// part proof leads to.
Reconciliation::Status Reconciliation::plan_kind(PartKind kind) {
  const std::size_t k = k_of(kind);
  const auto& parts = proofs_.parts[k];
  const auto& blocks = live_.list(kind);
  const auto& summaries = live_.summaries(kind);
  next_[k].resize(staged_count_[k]);
  next_summaries_[k].resize(staged_count_[k]);
  targeted_[k].assign(staged_count_[k], 0);
  std::size_t targets = 0;
  // The staged slides are met mostly in order: the chunk of the last one
  // met is kept at hand, so that each is found without locating it.
  std::span<const engine::SlideEntry> chunk;
  std::size_t chunk_first = 0;
  auto staged_slide = [&](std::size_t to) -> const engine::SlideEntry& {
    if (to < chunk_first || to - chunk_first >= chunk.size()) {
      chunk = staged_.slides.chunk_of(to);
      chunk_first = staged_.slides.chunk_start(to);
    }
    return chunk[to - chunk_first];
  };
  for (std::size_t from = 0; from < parts.size(); ++from) {
    const std::size_t to = parts[from];
    if (to == kNoPartProof) continue;
    part_state_[k].set(from, kExpanded);
    any_moved_ = any_moved_ || to != from;
    if (to >= staged_count_[k]) {
      expanded_.push_back({kind, from, to});
      continue;
    }
    if (targeted_[k][to]) return std::unexpected(value_error("two owners claim one destination"));
    targeted_[k][to] = 1;
    ++targets;
    bool same = false;
    const PartSummary& summary = summaries[from];
    if (!owner_target_[k][to]) {
      if (kind == PartKind::Slide) {
        const engine::SlideEntry& entry = staged_slide(to);
        same = summary.model == &entry.slide.get() && summary.slide_id == entry.slide_id;
      } else {
        const engine::SharedModel<pml::SlidePart>* model = document_part_model(staged_, kind, to);
        same = summary.model == (model != nullptr ? &model->get() : nullptr) &&
               same_key(*blocks[from], staged_, kind, to);
      }
    }
    if (same) {
      next_[k][to] = blocks[from];
      next_summaries_[k][to] = summary;
      part_state_[k].set(from, kReused);
      candidate_count_ += summary.records;
    } else {
      expanded_.push_back({kind, from, to});
      to_build_[k].push_back(to);
    }
  }
  if (targets != staged_count_[k]) {
    for (std::size_t to = 0; to < staged_count_[k]; ++to)
      if (!targeted_[k][to]) to_build_[k].push_back(to);
  }
  std::sort(to_build_[k].begin(), to_build_[k].end());
  return {};
}

void Reconciliation::gather_owner_proofs() {
  owner_proof_count_ = proofs_.owners.size();
  for (const Expanded& e : expanded_) owner_proof_count_ += live_.list(e.kind)[e.from]->records.size();
}

// The expanded parts and those without a proof, in order, for the kinds
// whose short pass did not list them.
void Reconciliation::list_replaced_parts() {
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    if (replaced_listed_[k]) continue;
    const auto& parts = proofs_.parts[k];
    std::size_t proved = 0;
    for (const Expanded& e : expanded_)
      if (e.kind == kind) replaced_[k].push_back(e.from);
    // Counting the parts without a proof needs a pass only when some have
    // none.
    if (parts.size() == live_count_[k])
      proved = live_count_[k] - parts.count_without_proof();
    if (proved != live_count_[k]) {
      for (std::size_t i = 0; i < live_count_[k]; ++i)
        if (part_state_[k][i] == kUnproved) replaced_[k].push_back(i);
    }
    std::sort(replaced_[k].begin(), replaced_[k].end());
  }
}

void Reconciliation::prepare_builds() {
  for (std::size_t k = 0; k < kKinds; ++k) first_built_[k + 1] = first_built_[k] + to_build_[k].size();
  for (PartKind kind : kAllKinds)
    if (!prepared_.summaries_patched[k_of(kind)]) built_index_[k_of(kind)].assign(staged_count_[k_of(kind)], -1);
  for (std::size_t k = 0; k < kKinds; ++k) no_candidates_ = no_candidates_ && staged_count_[k] == 0;
}

std::int64_t Reconciliation::built_of(std::size_t k, std::size_t to) const {
  if (!prepared_.summaries_patched[k]) return built_index_[k][to];
  auto it = std::lower_bound(built_few_.begin(), built_few_.end(), std::pair(to, std::int64_t{-1}));
  return it != built_few_.end() && it->first == to ? it->second : -1;
}

// The block at place `to` of kind `k` in the new table, given what
// `built_of` says of the place.
PartBlock* Reconciliation::next_block(std::size_t k, std::size_t to, std::int64_t built) const {
  if (!prepared_.summaries_patched[k]) return next_[k][to];
  return built >= 0 ? prepared_.new_blocks[static_cast<std::size_t>(built)].get() : live_.list(kAllKinds[k])[to];
}

// Builds the parts up to place `last` of the order (exclusive); false once
// a build failed.
bool Reconciliation::build_until(std::size_t last) {
  while (!build_error_ && prepared_.new_blocks.size() < last) {
    while (build_at_ >= to_build_[build_kind_].size()) {
      ++build_kind_;
      build_at_ = 0;
    }
    const std::size_t k = build_kind_;
    const PartKind kind = kAllKinds[k];
    const std::size_t to = to_build_[k][build_at_++];
    // The live part at the same place usually is the one the staged part
    // was edited from: its scan lends the new one what the two still share.
    const PartBlock* previous = to < live_count_[k] ? live_.list(kind)[to] : nullptr;
    auto block = build_document_block(staged_, kind, to, kept_scan(proofs_, staged_, kind, to), nullptr, previous);
    if (!block) {
      build_error_ = std::move(block.error());
      break;
    }
    keep_built(k, to, std::move(*block));
    // A failure here leaves some blocks built; they go with `prepared_`.
    allocation_checkpoint();
  }
  return !build_error_;
}

// Files a block just built of staged part `to` of kind `k`.
void Reconciliation::keep_built(std::size_t k, std::size_t to, std::unique_ptr<PartBlock> block) {
  block->position = to;
  const auto built = static_cast<std::int64_t>(prepared_.new_blocks.size());
  if (prepared_.summaries_patched[k]) {
    prepared_.summary_patches[k].emplace_back(to, summarize(*block));
    built_few_.emplace_back(to, built);
  } else {
    next_[k][to] = block.get();
    next_summaries_[k][to] = summarize(*block);
    built_index_[k][to] = built;
  }
  built_keys_.emplace_back(kAllKinds[k], block->key.slide_id);
  claims_.emplace_back(block->records.size(), -1);
  claimed_into_.push_back(0);
  candidate_count_ += block->owner_count;
  prepared_.new_blocks.push_back(std::move(block));
}

// Builds every part up to the one that staged part `to` of kind `k` is,
// when it is read again.
bool Reconciliation::build_through(std::size_t k, std::size_t to) {
  const auto& list = to_build_[k];
  const auto it = std::lower_bound(list.begin(), list.end(), to);
  if (it == list.end() || *it != to) return !build_error_;
  return build_until(first_built_[k] + static_cast<std::size_t>(it - list.begin()) + 1);
}

void Reconciliation::lay_out_proved_flags() {
  std::size_t flags = 0;
  std::size_t records = 0;
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& summaries = live_.summaries(kind);
    starts_by_index_[k] = replaced_[k].size() * 16 > live_count_[k];
    if (starts_by_index_[k]) proved_start_[k].assign(live_count_[k], kNoPartProof);
    else proved_start_[k].reserve(replaced_[k].size());
    for (std::size_t i : replaced_[k]) {
      if (starts_by_index_[k]) proved_start_[k][i] = flags;
      else proved_start_[k].push_back(flags);
      flags += i < summaries.size() ? summaries[i].records : live_.list(kind)[i]->owner_count;
      records += live_.list(kind)[i]->records.size();
    }
  }
  proved_records_.assign(flags, 0);
  // The new blocks of an edit of the parts' content have about as many
  // records as the ones they replace (not as many as their owners: those
  // below shapes have records only once asked for), and room for a few
  // more, so that the owners an edit adds do not double the list. A large
  // part's records are not listed: the commit reads its block instead, and
  // the edit holds no list as long as the part beside its two blocks.
  list_ids_ = records <= kListedIdsAtMost;
  if (list_ids_) prepared_.new_ids.reserve(records + records / 32 + 16);
}

std::size_t Reconciliation::start_of(std::size_t k, std::size_t part) const {
  if (starts_by_index_[k]) return proved_start_[k][part];
  const auto& parts = replaced_[k];
  const auto it = std::lower_bound(parts.begin(), parts.end(), part);
  return it != parts.end() && *it == part ? proved_start_[k][static_cast<std::size_t>(it - parts.begin())]
                                          : kNoPartProof;
}

// Proofs that leave their owner in its part list it in inventory order (an
// expanded part proof gives its block's records in order), so the live
// record is first looked for just after the one matched last, in the live
// part at the proof's destination, by the id its record holds; the token
// index is read only when that fails. Owner ids name one live record each,
// so both ways find the same record.
std::optional<RecordRef> Reconciliation::current_of(const OwnerProof& op, const Destination& d) const {
  constexpr std::uint32_t kNearbyRecords = 16;
  if (d && d->second < live_count_[k_of(d->first)]) {
    const PartBlock* b = live_.list(d->first)[static_cast<std::size_t>(d->second)];
    const auto n = static_cast<std::uint32_t>(b->records.size());
    std::uint32_t i = b == last_block_ ? last_index_ + 1 : 0;
    for (const std::uint32_t end = std::min(n, i + kNearbyRecords); i < end; ++i)
      if (b->records[i].owner_id == op.token_id) return RecordRef{b, b->position, i};
  }
  return live_.find_owner(op.token_id);
}

// Owner proofs, in order. While a proof's current and new records are at
// hand, the pass also notes whether it moves its owner (for the structural
// check), lists the scopes it claims (they retire after the unproved
// owners; positions here count from the first of them) and gives the new
// record the tokens it keeps, so that no later pass reads the two records
// again but to give a claimed scope its successor. The parts no proof leads
// into are built afterwards; a failed build is the outcome before a failed
// proof.
Reconciliation::Status Reconciliation::prove_owners() {
  // Only the proofs given one by one go into the set of proved ids: the
  // proofs of an expanded part are its block's records, whose ids are its
  // own, so one of them can repeat only an id given one by one, which the
  // set holds by the time they are proved.
  for (PartKind kind : kAllKinds)
    for (std::size_t i : replaced_[k_of(kind)]) release_unheld_tokens(*live_.list(kind)[i]);
  proved_.emplace(proofs_.owners.size());
  survivals_.reserve(proofs_.owners.size());
  lay_out_proved_flags();
  Status all_proved;
  for (const OwnerProof& op : proofs_.owners) {
    all_proved = prove(op, true);
    if (!all_proved || build_error_) break;
  }
  // The proofs of the expanded part proofs, one record at a time, in the
  // one proof reused for all of them.
  OwnerProof op;
  for (std::size_t e = 0; e < expanded_.size() && all_proved && !build_error_; ++e) {
    const Expanded& part = expanded_[e];
    const PartBlock& block = *live_.list(part.kind)[part.from];
    for (const OwnerRecord& r : block.records) {
      op.path.clear();
      op.layout_slot.reset();
      place_record_proof(op, r, part.kind, part.to);
      all_proved = prove(op, false);
      if (!all_proved || build_error_) break;
    }
  }
  build_until(first_built_[kKinds]);
  if (build_error_) return std::unexpected(std::move(*build_error_));
  return all_proved;
}

Reconciliation::Status Reconciliation::prove(const OwnerProof& op, bool given) {
  if (given ? !proved_->insert(op.token_id) : proved_->contains(op.token_id))
    return std::unexpected(value_error("duplicate owner survival proof"));
  const Destination d = destination_part(op);
  const bool staged_destination = d && d->second < staged_count_[k_of(d->first)];
  if (staged_destination && !build_through(k_of(d->first), static_cast<std::size_t>(d->second)))
    return {};  // the failed build is the outcome
  const auto current = current_of(op, d);
  if (!current) return std::unexpected(value_error("survival proof has no current owner"));
  const std::size_t current_kind = k_of(current->block->kind);
  if (part_state_[current_kind][current->position] == kReused)
    return std::unexpected(value_error("duplicate owner survival proof"));
  if (no_candidates_) return std::unexpected(value_error("survival destination is absent"));
  last_block_ = current->block;
  last_index_ = current->index;
  if (const std::size_t start = start_of(current_kind, current->position);
      start != kNoPartProof && start + current->index < proved_records_.size())
    proved_records_[start + current->index] = 1;

  std::optional<std::uint32_t> index;
  PartBlock* destination = nullptr;
  std::int64_t built = -1;
  if (staged_destination) {
    const std::size_t k = k_of(d->first);
    const auto to = static_cast<std::size_t>(d->second);
    built = built_of(k, to);
    destination = next_block(k, to, built);
    index = destination_index(op, *current, *destination, built >= 0);
  }
  if (!index) return std::unexpected(value_error("survival destination is absent"));
  if (built < 0) return std::unexpected(value_error("two owners claim one destination"));
  if (claim_of(static_cast<std::size_t>(built), *index) >= 0)
    return std::unexpected(value_error("two owners claim one destination"));
  const OwnerRecord& found = destination->records[*index];
  const OwnerRecord& old = current->record();
  if (!(found.identity == old.identity) || found.has_grid != old.has_grid)
    return std::unexpected(value_error("survival proof changes physical owner identity"));
  take_survival(op, *current, *destination, built, *index, given);
  return {};
}

// The record of `destination` the proof leads to, of the current record's
// kind; none when there is none.
std::optional<std::uint32_t> Reconciliation::destination_index(const OwnerProof& op, const RecordRef& current,
                                                               PartBlock& destination, bool built) const {
  const OwnerIdentity& identity = current.record().identity;
  std::optional<std::uint32_t> index;
  if (op.layout_slot) {
    if (op.path.empty() && destination.records[0].layout_entry) index = 0;
  } else {
    // A part read again with its owners where they were (an edit of its
    // content) has the proved owner at the index it had: that record is
    // looked at first, and the block's path index only when it is not the
    // one. Paths name one record each (with the text body flag), so both
    // ways find the same record.
    const OwnerPath relative = op.path.suffix(1);
    const bool text_body = identity.is_text_body();
    const std::uint32_t same = current.index;
    if (same < destination.records.size() && !destination.records[same].layout_entry &&
        destination.records[same].identity.is_text_body() == text_body &&
        destination.records[same].relative_path == relative)
      index = same;
    else if (built && !PartBlock::kept_from_start(identity.kind))
      index = destination.make_record(relative, text_body);  // a record of an owner below a shape, made now
    else
      index = destination.find(relative, text_body);
  }
  if (index && destination.records[*index].identity.kind != identity.kind) index.reset();
  return index;
}

// Record `index` of the built block `built` is the proved owner's: it takes
// the owner's token and the scopes the proof does not claim; the claimed
// ones are listed to retire.
void Reconciliation::take_survival(const OwnerProof& op, const RecordRef& current, PartBlock& destination,
                                   std::int64_t built, std::uint32_t index, bool given) {
  std::int64_t& claim = claim_of(static_cast<std::size_t>(built), index);
  claim = static_cast<std::int64_t>(survival_count_++);
  const OwnerRecord& old = current.record();
  if (given) survivals_.emplace_back(Survival{current.block, &destination, current.index});
  else if (expanded_survivals_.empty() || expanded_survivals_.back().first != current.block)
    expanded_survivals_.emplace_back(current.block, &destination);
  if (!paths_moved_) paths_moved_ = current.path() != op.path || current.layout_slot() != op.layout_slot;
  // A claimed scope whose token nothing holds has nothing to retire: the
  // new record mints its own when asked for.
  const std::size_t claimed_before = claimed_.size();
  if (op.xml_child_claim) {
    if (TokenRef t = old.token(RecordScope::XmlChild)) {
      claimed_.push_back(std::move(t));
    }
  }
  if (op.text_claim) {
    if (TokenRef t = old.token(RecordScope::Text)) {
      claimed_.push_back(std::move(t));
    }
  }
  if (op.grid_claim) {
    if (!old.has_grid) {
      grid_claim_without_grid_ = true;
    } else if (TokenRef t = old.token(RecordScope::Grid)) {
      claimed_.push_back(std::move(t));
    }
  }
  if (claimed_.size() != claimed_before) {
    claimed_into_[static_cast<std::size_t>(built)] += static_cast<std::uint32_t>(claimed_.size() - claimed_before);
    claim |= kClaimReplacesScopes;
  }
  OwnerRecord& r = destination.records[index];
  r.owner_id = old.owner_id;
  if (list_ids_) prepared_.new_ids.push_back({old.owner_id, static_cast<std::uint32_t>(built), index});
  // The tokens go over as they are but the claimed scopes, whose successors
  // are minted when a handle asks for them. Tokens nothing holds any more
  // are not carried: the new record mints them again when asked, as it
  // would anyway, so a part whose handles were all let go takes no token
  // record per owner into its new block.
  if (old.tokens) {
    const RecordTokens& held = *old.tokens;
    const bool any_held = !held.expired(RecordScope::Owner) || (!op.text_claim && !held.expired(RecordScope::Text)) ||
                          (!op.xml_child_claim && !held.expired(RecordScope::XmlChild)) ||
                          (!op.grid_claim && !held.expired(RecordScope::Grid));
    if (any_held) {
      r.tokens = std::make_shared<RecordTokens>(held);
      if (op.text_claim) r.tokens->reset(RecordScope::Text);
      if (op.xml_child_claim) r.tokens->reset(RecordScope::XmlChild);
      if (op.grid_claim) r.tokens->reset(RecordScope::Grid);
    }
  }
}

namespace {

// The live part an owner key names, with its shape tree; none when the key
// names no part of the document.
std::optional<std::pair<std::string_view, const pml::GroupShape*>> keyed_part(const engine::Presentation& document,
                                                                             const OwnerPartKey& key) {
  if (key.kind == PartKind::Slide) {
    for (const engine::SlideEntry& slide : document.slides)
      if (slide.slide_id == key.slide_id) return std::pair{std::string_view(slide.part_name), &slide.slide->common_data.shape_tree};
    return std::nullopt;
  }
  if (key.kind == PartKind::Layout) {
    for (const engine::LayoutEntry& layout : document.layouts)
      if (layout.part_name == key.name()) return std::pair{std::string_view(layout.part_name), &layout.layout->common_data.shape_tree};
    return std::nullopt;
  }
  for (const engine::MasterEntry& master : document.masters) {
    if (master.part_name != key.name()) continue;
    const auto* model = master.model();
    return std::pair{std::string_view(master.part_name), model ? &(*model)->common_data.shape_tree : nullptr};
  }
  return std::nullopt;
}

// The id text of the first child of `tree` (groups searched in document
// order) that should carry an id and has none.
std::optional<std::string> first_invalid_shape_id(const pml::GroupShape& tree) {
  std::vector<const std::vector<pml::ShapeTreeChild>*> pending{&tree.children};
  std::vector<std::size_t> next{0};
  while (!pending.empty()) {
    if (next.back() == pending.back()->size()) {
      pending.pop_back();
      next.pop_back();
      continue;
    }
    const pml::ShapeTreeChild& child = (*pending.back())[next.back()++];
    if (child.kind() == pml::ShapeTreeChildKind::AlternateContent) continue;
    if (!pml::shape_id(child)) return pml::shape_id_text(child).value_or(std::string());
    if (const auto* group = child.get<pml::GroupShape>()) {
      pending.push_back(&group->children);
      next.push_back(0);
    }
  }
  return std::nullopt;
}

// A structural edit refused for the shape ids of the part it touched: the
// part and the id named, as the edit's own error.
PendingError shape_id_refusal(std::string_view label, std::string_view part, std::string message) {
  return core_error_pending(engine::KavloError::InvalidShapeMutation{
      std::string(label), std::string(part.empty() ? std::string_view("a part") : part) + " " + std::move(message)});
}

}  // namespace

// Structural edits may only carry owners whose shape id names them alone in
// the parts the edit touched. A part whose shapes lack ids or share them
// refuses the edit with an error that names the part and the id (validate
// reports both).
Reconciliation::Status Reconciliation::check_structural_survivals() const {
  const bool counts_differ = live_.record_count() != candidate_count_ || any_moved_;
  if (!counts_differ && !paths_moved_) return {};
  for (const Survival& s : survivals_) KAVLO_TRY(check_survival(*s.block, *s.destination, s.current()));
  for (const auto& [block, destination] : expanded_survivals_)
    for (const OwnerRecord& r : block->records) KAVLO_TRY(check_survival(*block, *destination, r));
  return {};
}

// The structural check of one survival: `current`, a record of `block`,
// went to `destination`.
Reconciliation::Status Reconciliation::check_survival(const PartBlock& block, const PartBlock& destination,
                                                      const OwnerRecord& current) const {
  const OwnerIdentity& id = current.identity;
  if (id.kind != IdentityKind::Shape || id.shape_kind == engine::ShapeKind::AlternateContent) return {};
  if (id.shape_id && block.shape_id_count(*id.shape_id) == 1 && destination.shape_id_count(*id.shape_id) == 1)
    return {};
  const auto part = keyed_part(*state_.document, id.key);
  const std::string_view part_name = part ? part->first : std::string_view();
  if (!id.shape_id) {
    std::string text;
    if (part && part->second) text = first_invalid_shape_id(*part->second).value_or(std::string());
    std::string what = "has a shape without a shape id";
    if (!text.empty()) {
      what = "has a shape whose id ";
      engine::append_quoted_message_text(what, text);
      what += " is not a valid shape id";
    }
    return std::unexpected(shape_id_refusal(label_, part_name, std::move(what)));
  }
  return std::unexpected(
      shape_id_refusal(label_, part_name, "has more than one shape with id " + std::to_string(*id.shape_id)));
}

// The retiring list up to the inventories: the root's place, the unproved
// owners of the replaced parts in inventory order (layout entries before
// layout shapes), the claimed scopes, then the inventories that retire.
Reconciliation::Status Reconciliation::list_retiring() {
  // At most four scopes an unproved record, the claimed scopes and the
  // three inventories: room for all at once. Only the records a block holds
  // have tokens, not every owner of its part, and only those no proof kept
  // retire here: every survival is of a record of a replaced part.
  std::size_t records = 0;
  for (PartKind kind : kAllKinds)
    for (std::size_t i : replaced_[k_of(kind)]) records += live_.list(kind)[i]->records.size();
  retiring_.reserve(1 + kKinds + claimed_.size() + 4 * (records - std::min(records, survival_count_)));
  retiring_.emplace_back();
  bool retired_all = true;
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& list = live_.list(kind);
    const auto& parts = replaced_[k];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      read_blocks_ahead(j, parts.size(), 4, 2, [&](std::size_t at) { return list[parts[at]]; });
      const std::size_t i = parts[j];
      const std::size_t last = kind == PartKind::Layout ? std::min<std::size_t>(1, list[i]->records.size())
                                                        : list[i]->records.size();
      retired_all &= retire_unproved(k, i, 0, last);
    }
    if (kind == PartKind::Layout)
      for (std::size_t i : parts) retired_all &= retire_unproved(k, i, 1, list[i]->records.size());
  }
  if (!retired_all) return std::unexpected(internal_fault("owner table summaries match their blocks"));
  if (grid_claim_without_grid_) return std::unexpected(grid_change_on_non_table_error());
  // The owners retired so far take no successor's place; the claimed scopes
  // follow them.
  unproved_tokens_ = retiring_.size() - 1;
  claimed_count_ = claimed_.size();
  for (TokenRef& t : claimed_) retiring_.push_back(std::move(t));
  const TokenRef* inventory_tokens[kKinds] = {&state_.slide_inventory, &state_.layout_inventory,
                                              &state_.master_inventory};
  const bool retire_flags[kKinds] = {retire_.slides, retire_.layouts, retire_.masters};
  for (std::size_t k = 0; k < kKinds; ++k) {
    if (!retire_flags[k]) continue;
    inventory_position_[k] = retiring_.size() - 1;
    retiring_.push_back(*inventory_tokens[k]);
  }
  return {};
}

// Puts the tokens of the records `first` to `last` of live part `part` that
// no proof kept on the retiring list; false when the part has no flags.
bool Reconciliation::retire_unproved(std::size_t k, std::size_t part, std::size_t first, std::size_t last) {
  const PartBlock& b = *live_.list(kAllKinds[k])[part];
  const std::size_t start = start_of(k, part);
  if (start == kNoPartProof || start + last > proved_records_.size()) return false;
  const std::uint8_t* kept = proved_records_.data() + start;
  for (std::size_t i = first; i < last; ++i)
    if (!kept[i]) push_record_tokens(b.records[i], retiring_);
  return true;
}

// Births: the unclaimed records of the blocks read again, in inventory
// order (layout entries before layout shapes), get new tokens as they are
// visited. Their ids follow those of the successors (the root's, then one
// per retiring scope), which the preparation mints; it also checks that
// every id minted fits.
void Reconciliation::give_births() {
  const OwnerCounter& counter = state_.counter;
  last_id_ = counter.generation + static_cast<std::uint64_t>(retiring_.size());
  // Retiring position p, counted after the root, has id generation + 2 + p;
  // the claimed scopes follow the unproved owners' tokens.
  successor_base_ = counter.generation + 2 + unproved_tokens_;
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& parts = to_build_[k];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      // Every part read again is built by now, in this order: the one at
      // place j of the kind's list is block first_built_[k] + j.
      read_blocks_ahead(j, parts.size(), 4, 2,
                        [&](std::size_t at) { return prepared_.new_blocks[first_built_[k] + at].get(); });
      const std::size_t built = first_built_[k] + j;
      const std::size_t n = prepared_.new_blocks[built]->records.size();
      note_births(built, 0, kind == PartKind::Layout ? std::min<std::size_t>(n, 1) : n);
    }
    if (kind == PartKind::Layout) {
      for (std::size_t j = 0; j < parts.size(); ++j) {
        const std::size_t built = first_built_[k] + j;
        note_births(built, 1, prepared_.new_blocks[built]->records.size());
      }
    }
  }
  // Every record of the new blocks is now either a survivor's or born.
  prepared_.ids_listed = list_ids_;
}

void Reconciliation::note_births(std::size_t built, std::size_t first, std::size_t last) {
  PartBlock& b = *prepared_.new_blocks[built];
  for (std::size_t i = first; i < last; ++i) {
    // A survivor's record took its tokens over; the successors of its
    // claimed scopes have their ids reserved by the preparation and are
    // minted when a handle asks for them.
    if (claim_of(built, i) >= 0) continue;
    // A born owner takes its owner id; its tokens are minted when a handle
    // asks for it.
    OwnerRecord& r = b.records[i];
    r.owner_id = ++last_id_;
    if (list_ids_)
      prepared_.new_ids.push_back({last_id_, static_cast<std::uint32_t>(built), static_cast<std::uint32_t>(i)});
    ++born_;
  }
}

Reconciliation::Status Reconciliation::prepare_publication_tokens() {
  auto tokens = prepare_tokens(state_.counter, label_, std::move(retiring_), {}, unproved_tokens_, born_,
                               claimed_count_, true);
  KAVLO_TRY(tokens);
  prepared_.tokens = std::move(*tokens);
  return {};
}

// The new table's lists and summaries, and the live blocks that go.
void Reconciliation::assemble_lists() {
  if (prepared_.summaries_patched[0]) {
    auto& patches = prepared_.slide_patches.emplace();
    patches.reserve(built_few_.size());
    for (const auto& [to, built] : built_few_)
      patches.emplace_back(to, prepared_.new_blocks[static_cast<std::size_t>(built)].get());
    prepared_.live_slides = &live_.list(PartKind::Slide);
  } else {
    prepared_.slides = std::move(next_[0]);
  }
  prepared_.layouts = std::move(next_[1]);
  prepared_.masters = std::move(next_[2]);
  for (std::size_t k = 0; k < kKinds; ++k) prepared_.summaries[k] = std::move(next_summaries_[k]);
  for (PartKind kind : kAllKinds) {
    const auto& list = live_.list(kind);
    for (std::size_t i : replaced_[k_of(kind)]) {
      prepared_.dropped_blocks.push_back(list[i]);
      dropped_places_.emplace_back(kind, i);
    }
  }
}

// The changes of the key counts, which the commit makes in place. When the
// blocks read again carry, one for one, the keys of the blocks they replace
// (an edit of the parts' content), no key count changes. A slide's key is its slide
// id, which the live summaries and the built keys hold, so slides are
// paired without reading the dropped blocks, which have gone cold since the
// survivals were matched.
void Reconciliation::count_keys() {
  bool keys_paired = prepared_.dropped_blocks.size() == prepared_.new_blocks.size();
  const auto& slide_summaries = live_.summaries(PartKind::Slide);
  for (std::size_t i = 0; keys_paired && i < prepared_.new_blocks.size(); ++i) {
    const auto [kind, from] = dropped_places_[i];
    if (kind != built_keys_[i].first) keys_paired = false;
    else if (kind == PartKind::Slide && from < slide_summaries.size())
      keys_paired = slide_summaries[from].slide_id == built_keys_[i].second;
    else
      keys_paired = prepared_.dropped_blocks[i]->key == prepared_.new_blocks[i]->key;
  }
  std::unordered_map<OwnerPartKey, std::int64_t, OwnerPartKeyHash> key_delta;
  if (!keys_paired) {
    for (const PartBlock* b : prepared_.dropped_blocks) --key_delta[b->key];
    for (const auto& b : prepared_.new_blocks) ++key_delta[b->key];
  }
  for (const auto& [key, delta] : key_delta)
    if (delta != 0) prepared_.key_changes.emplace_back(key, delta);
}

// The live blocks that pass over to another index.
void Reconciliation::note_moved_blocks() {
  if (!any_moved_) return;
  for (PartKind kind : kAllKinds) {
    const auto& parts = proofs_.of(kind);
    for (std::size_t from = 0; from < parts.size(); ++from) {
      if (parts[from] != from && part_state_[k_of(kind)][from] == kReused)
        prepared_.moved_blocks.emplace_back(live_.list(kind)[from], parts[from]);
    }
  }
}

// Each inventory token: its successor when it retires, else itself.
Reconciliation::Status Reconciliation::carry_inventories() {
  const auto& successors = prepared_.tokens.successors;
  const std::size_t skipped = prepared_.tokens.successors_skipped;
  const TokenRef* current[kKinds] = {&state_.slide_inventory, &state_.layout_inventory, &state_.master_inventory};
  TokenRef* next[kKinds] = {&prepared_.slide_inventory, &prepared_.layout_inventory, &prepared_.master_inventory};
  std::expected<TokenRef, PendingError> carried[kKinds];
  for (std::size_t k = 0; k < kKinds; ++k)
    carried[k] = inventory_successor(inventory_position_[k], *current[k], successors, skipped);
  for (std::size_t k = 0; k < kKinds; ++k)
    if (!carried[k]) return std::unexpected(std::move(carried[k].error()));
  for (std::size_t k = 0; k < kKinds; ++k) *next[k] = std::move(*carried[k]);
  return {};
}

}  // namespace

std::expected<PreparedPublication, PendingError> reconcile_owner_inventory(const PresentationState& state,
                                                                           const engine::Presentation& staged,
                                                                           std::string_view label,
                                                                           const OwnerProofs& proofs,
                                                                           InventoryRetirement retire) {
  return Reconciliation(state, staged, label, proofs, retire).run();
}

namespace {

// Makes the prepared table the live one: blocks, token index, lists,
// summaries and counts.
void install_prepared_table(OwnerTable& table, PreparedPublication& prepared) {
  // The new blocks go into the token index first: an id of a dropped block
  // that a new block took over then no longer leads to the dropped block,
  // so each dropped block is taken out of the index and released in one
  // visit of its records.
  for (auto& [block, position] : prepared.moved_blocks) block->position = position;
  if (prepared.ids_listed) {
    for (const PreparedPublication::IndexedOwner& o : prepared.new_ids)
      table.index_record(o.id, prepared.new_blocks[o.built].get(), o.index);
  } else {
    for (auto& b : prepared.new_blocks) table.index_block(b.get());
  }
  for (auto& b : prepared.new_blocks) (void)b.release();
  // Releasing a block lets go of its model and its scan too: the scan and
  // the model's count are asked for after the block, the scan's nodes after
  // the scan.
  const auto& dropped = prepared.dropped_blocks;
  for (std::size_t j = 0; j < dropped.size(); ++j) {
    read_blocks_ahead(j, dropped.size(), 4, 2, [&](std::size_t at) { return dropped[at]; });
    if (j + 2 < dropped.size()) {
      const PartBlock* b = dropped[j + 2];
      base::prefetch(b->scan.get());
      if (b->model) b->model->prefetch_count();
    }
    if (j + 1 < dropped.size())
      if (const auto& scan = dropped[j + 1]->scan) scan->prefetch_storage();
    table.unindex_block(dropped[j]);
    delete dropped[j];
  }
  prepared.dropped_blocks.clear();
  table.settle_ids();
  if (prepared.slide_patches) {
    for (const auto& [place, block] : *prepared.slide_patches) table.patch_slide(place, block);
    table.set_lists(std::nullopt, std::move(prepared.layouts), std::move(prepared.masters));
  } else {
    table.set_lists(std::move(prepared.slides), std::move(prepared.layouts), std::move(prepared.masters));
  }
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    if (!prepared.summaries_patched[k]) table.set_summaries(kind, std::move(prepared.summaries[k]));
    else
      for (const auto& [index, summary] : prepared.summary_patches[k]) table.patch_summary(kind, index, summary);
  }
  table.set_record_count(prepared.record_count);
  table.change_key_counts(prepared.key_changes);
}

// The commit shared by both forms: every check first, then the table, the
// counter and the inventory tokens change, and `swap_documents` makes the
// staged document (whose slide list is `staged_slides`) the live one.
template <class SwapDocuments>
std::expected<void, PendingError> commit_prepared(PresentationState& state, const engine::SlideList& staged_slides,
                                                  PreparedPublication& prepared, SwapDocuments&& swap_documents) {
  // The last point at which an edit can fail: the staged document is
  // complete and nothing live has changed.
  allocation_checkpoint();
  OwnerCounter& counter = state.counter;
  PreparedTokens& t = prepared.tokens;
  if (t.identity.get() != counter.identity.get()) return std::unexpected(transaction_error(TransactionFault::ForeignScope));
  if (t.retiring.empty() || t.successors.empty())
    return std::unexpected(internal_fault("prepared publication retires the root token"));
  if (t.revision != counter.revision || t.generation != counter.generation || t.retiring[0].get() != counter.root.get())
    return std::unexpected(transaction_error(TransactionFault::StalePreparation));
  for (const TokenRef& token : t.retiring)
    if (!token->live()) return std::unexpected(transaction_error(TransactionFault::RetiredScope));
  // The only steps that allocate; nothing has changed yet. The new table
  // matches every slide of the staged document, whose list becomes the
  // live document's, chunks and all.
  const std::uint64_t generation = std::max(t.new_generation, prepared.made_generation);
  state.owners.reserve_ids(generation);
  state.owners.make_room_for_key_counts(prepared.key_changes);
  if (prepared.slide_patches) state.owners.make_room_for_slides(staged_slides.size());
  engine::ChunkStamps synced;
  staged_slides.stamps_into(synced);

  const std::uint64_t revision = t.revision + 1;
  // Every retiring token is stamped and let go in one visit, right after
  // the preparation looked at them all: a token that a dropped block holds
  // goes with the block below.
  for (std::size_t i = 0; i < t.retiring.size(); ++i) {
    if (i > 0 || t.retire_root) t.retiring[i]->retire(InvalidationCause{revision, t.label, t.retiring[i]->kind()});
    t.retiring[i].reset();
  }
  t.retiring.clear();
  counter.revision = revision;
  counter.generation = generation;
  counter.root = t.successors[0];

  install_prepared_table(state.owners, prepared);
  for (const RecordMint::Pending& made : prepared.made_ids) state.owners.index_record(made.id, made.block, made.index);
  prepared.made_ids.clear();

  swap_documents();
  state.synced_slides = std::move(synced);
  state.slide_inventory = std::move(prepared.slide_inventory);
  state.layout_inventory = std::move(prepared.layout_inventory);
  state.master_inventory = std::move(prepared.master_inventory);
  return {};
}

}  // namespace

std::expected<engine::Presentation, PendingError> commit_owner_publication(PresentationState& state,
                                                                           engine::Presentation staged,
                                                                           PreparedPublication prepared) {
  auto done = commit_prepared(state, staged.slides, prepared, [&] { std::swap(*state.document, staged); });
  KAVLO_TRY(done);
  return staged;
}

std::expected<void, PendingError> commit_owner_publication(PresentationState& state,
                                                           std::unique_ptr<engine::Presentation>& staged,
                                                           PreparedPublication& prepared) {
  if (!staged) return std::unexpected(internal_fault("a staged document to publish"));
  return commit_prepared(state, staged->slides, prepared, [&] { state.document.swap(staged); });
}

std::expected<bool, PendingError> publish_if_package_changed(PresentationState& state, engine::Presentation staged,
                                                             std::string_view label) {
  // The archive is a function of its entries, so equal entries mean equal
  // package bytes; comparing them saves compressing both packages.
  auto before = engine::serialize_document_entries(*state.document);
  if (!before) return std::unexpected(core_error_pending(before.error()));
  auto after = engine::serialize_document_entries(staged);
  if (!after) return std::unexpected(core_error_pending(after.error()));
  if (engine::package_entries_equal(*before, *after)) return false;
  const OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs);
  KAVLO_TRY(prepared);
  auto committed = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  KAVLO_TRY(committed);
  return true;
}

OwnerTableView PreparedPublication::view() const {
  made_generation = std::max(made_generation, tokens.new_generation);
  mint_ = RecordMint{tokens.identity, &made_generation, nullptr, &made_ids};
  if (!slide_patches) return {&slides, &layouts, &masters, &mint_};
  if (!patched_slides_) {
    patched_slides_.emplace(live_slides != nullptr ? *live_slides : std::vector<PartBlock*>());
    for (const auto& [place, block] : *slide_patches)
      if (place < patched_slides_->size()) (*patched_slides_)[place] = block;
      else if (place == patched_slides_->size()) patched_slides_->push_back(block);
  }
  return {&*patched_slides_, &layouts, &masters, &mint_};
}

std::vector<OwnerAddress> prepared_addresses(const PreparedPublication& prepared) {
  std::vector<OwnerAddress> out;
  prepared.view().for_each([&](const RecordRef& r) { out.push_back(r.address()); });
  return out;
}

}  // namespace kavlo::owners
