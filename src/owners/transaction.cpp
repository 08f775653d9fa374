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
#include "engine/presentation.h"
#include "engine/publish.h"
#include "owners/allocation_fault.h"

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

PendingError value_error(const char* message) { return pending(PyExc::ValueError, message); }

void append_block_proofs(const PartBlock& block, PartKind kind, std::size_t to, std::vector<OwnerProof>& out) {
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

// What later passes need of a proved owner, kept small: one is written per
// proof and read again for the claimed ones.
struct Survival {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  const PartBlock* block = nullptr;  // of the current record
  PartBlock* destination = nullptr;
  std::uint32_t index = 0;  // of the current record
  // Positions among the claimed scopes of those this survival replaces, or
  // kNone.
  std::uint64_t text_position = kNone;
  std::uint64_t xml_child_position = kNone;
  std::uint64_t grid_position = kNone;

  const OwnerRecord& current() const { return block->records[index]; }
};

// Marks a claim (a survival's index, see `claims` in the reconciliation)
// whose survival replaces scopes, so that the survival is read only then.
constexpr std::int64_t kClaimReplacesScopes = std::int64_t{1} << 62;

// Counts part places up from a value, for filling a list of places in one
// pass without zeroing it first.
struct Place {
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::size_t*;
  using reference = std::size_t;

  std::size_t value = 0;
  std::size_t operator*() const { return value; }
  Place& operator++() {
    ++value;
    return *this;
  }
  Place operator++(int) { return Place{value++}; }
  bool operator==(const Place&) const = default;
};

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

void push_record_tokens(const OwnerRecord& r, std::vector<TokenRef>& out) {
  out.push_back(r.owner);
  out.push_back(r.text);
  out.push_back(r.xml_child);
  if (r.grid) out.push_back(r.grid);
}

}  // namespace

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
  for (PartKind kind : kAllKinds) {
    // Built from a counting range: one allocation, each place written once.
    proofs.of(kind).assign(Place{0}, Place{table.list(kind).size()});
  }
  // Every slide keeps its place: an edit of one slide then reads only that
  // slide's proof, not every slide's.
  proofs.slides_without_part_proof.emplace();
  return proofs;
}

void drop_part_proof_in_place(OwnerProofs& proofs, PartKind kind, std::size_t i) {
  proofs.of(kind)[i] = kNoPartProof;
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
    parts[from] = kNoPartProof;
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
  for (auto& parts : proofs.parts) std::fill(parts.begin(), parts.end(), kNoPartProof);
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
  if (auto ok = check(counter.root); !ok) return std::unexpected(std::move(ok.error()));
  retiring[0] = counter.root;
  // The tokens lie in their blocks' batches, one after another in no
  // order the list follows: each is asked for a few places ahead, so that
  // the checks of a long list do not wait on memory one token at a time.
  constexpr std::size_t kTokensAhead = 16;
  for (taken = 1; taken < retiring.size(); ++taken) {
    if (taken + kTokensAhead < retiring.size()) base::prefetch(retiring[taken + kTokensAhead].get());
    if (auto ok = check(retiring[taken]); !ok) return std::unexpected(std::move(ok.error()));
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

template <class T, std::size_t ChunkSize>
constexpr std::size_t chunk_size_of(const engine::ChunkedList<T, ChunkSize>*) {
  return ChunkSize;
}
constexpr std::size_t kSlideChunk = chunk_size_of(static_cast<const engine::SlideList*>(nullptr));

// The slides whose blocks may not pass over whole, in order, when no slide
// moves: those without a part proof, those an owner proof leads into
// (`owner_targeted`) and those whose staged entry is not known to be the
// one their block matched. A staged chunk still stamped as in
// `state.synced_slides` holds the entries the blocks were last matched
// with, so its slides need no look; the cost follows the chunks and the
// slides an edit changed, not every slide. None when the general pass is needed: no synced list, a
// changed slide count, or a part proof that moves a slide.
std::optional<std::vector<std::size_t>> slides_to_check(const PresentationState& state,
                                                        const engine::Presentation& staged,
                                                        const OwnerProofs& proofs,
                                                        std::span<const std::size_t> owner_targeted) {
  const std::vector<std::size_t>& parts = proofs.of(PartKind::Slide);
  const std::optional<engine::ChunkStamps>& synced = state.synced_slides;
  const std::size_t n = staged.slides.size();
  if (!synced || synced->size != n || parts.size() != n || state.owners.list(PartKind::Slide).size() != n)
    return std::nullopt;
  std::vector<std::size_t> out;
  out.reserve(owner_targeted.size() + kSlideChunk);
  out.assign(owner_targeted.begin(), owner_targeted.end());
  if (const auto& without = proofs.slides_without_part_proof; without && parts.size() == n) {
    // The proofs say which slides lack a part proof; every other one keeps
    // its place, so only the chunks the synced list does not share are read.
    out.insert(out.end(), without->begin(), without->end());
    for (std::size_t c = 0; c < n; c += kSlideChunk) {
      if (staged.slides.unchanged_since(*synced, c)) continue;
      for (std::size_t i = c; i < n && i < c + kSlideChunk; ++i) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // A chunk at a time: whether any part proof of the chunk leaves its place
  // is one pass without branches, so a chunk whose slides all keep their
  // proofs and whose entries the synced list shares takes no look per slide.
  const std::size_t* proof = parts.data();
  for (std::size_t c = 0; c < n; c += kSlideChunk) {
    const std::size_t end = std::min(n, c + kSlideChunk);
    const bool shared = staged.slides.unchanged_since(*synced, c);
    std::size_t off_place = 0;
    for (std::size_t i = c; i < end; ++i) off_place |= proof[i] ^ i;
    if (off_place == 0 && shared) continue;
    for (std::size_t i = c; i < end; ++i) {
      if (proof[i] != i && proof[i] != kNoPartProof) return std::nullopt;
      if (!shared || proof[i] != i) out.push_back(i);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::expected<PreparedPublication, PendingError> reconcile_owner_inventory(const PresentationState& state,
                                                                           const engine::Presentation& staged,
                                                                           std::string_view label,
                                                                           const OwnerProofs& proofs,
                                                                           InventoryRetirement retire) {
  allocation_checkpoint();
  // The lists below live only while the reconciliation runs: they are taken
  // one after another from this storage, most of them from the stack,
  // rather than each from the heap (an edit of one slide makes some thirty).
  alignas(std::max_align_t) std::byte scratch_space[4096];
  std::pmr::monotonic_buffer_resource scratch_storage(scratch_space, sizeof scratch_space);
  std::pmr::memory_resource* const scratch = &scratch_storage;
  const OwnerTable& live = state.owners;
  std::size_t live_count[kKinds];
  std::size_t staged_count[kKinds];
  auto part_state = scratch_lists<std::uint8_t>(scratch);
  auto owner_target = scratch_lists<std::uint8_t>(scratch);
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    live_count[k] = live.list(kind).size();
    staged_count[k] = document_part_count(staged, kind);
    if (proofs.parts[k].size() > live_count[k])
      return std::unexpected(value_error("survival proof has no current owner"));
    part_state[k].assign(live_count[k], kUnproved);
    owner_target[k].assign(staged_count[k], 0);
  }
  ScratchList<std::size_t> owner_targeted_slides(scratch);
  for (const OwnerProof& op : proofs.owners) {
    if (auto d = destination_part(op); d && d->second < staged_count[k_of(d->first)]) {
      std::uint8_t& target = owner_target[k_of(d->first)][static_cast<std::size_t>(d->second)];
      if (d->first == PartKind::Slide && !target) owner_targeted_slides.push_back(static_cast<std::size_t>(d->second));
      target = 1;
    }
  }

  // A part proof whose staged part is the same model with the same key, and
  // that no owner proof reaches into, passes its block over whole; every
  // other part proof is checked owner by owner, and every other staged part
  // is read again. One pass over the parts of each kind.
  struct Expanded {
    PartKind kind;
    std::size_t from;
    std::size_t to;
  };
  ScratchList<Expanded> expanded(scratch);
  // The new lists by kind. A kind whose summaries are patched (the slides'
  // short pass) has none: its new list is the live one with the parts read
  // again (`built_few`) written over it.
  std::vector<PartBlock*> next[kKinds];
  std::vector<PartSummary> next_summaries[kKinds];
  auto targeted = scratch_lists<std::uint8_t>(scratch);
  auto to_build = scratch_lists<std::size_t>(scratch);
  std::size_t candidate_count = 0;
  bool any_moved = false;
  PreparedPublication prepared;
  // The live parts that do not pass over whole, in order: the expanded ones
  // and those without a part proof (listed here by the slides' short pass).
  auto replaced = scratch_lists<std::size_t>(scratch);
  bool replaced_listed[kKinds] = {false, false, false};
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& parts = proofs.parts[k];
    const auto& blocks = live.list(kind);
    const auto& summaries = live.summaries(kind);
    if (kind == PartKind::Slide) {
      // No slide moves and the synced list vouches for the untouched ones:
      // every block passes over but those listed, which are checked as
      // below. The table's records less those of the layouts and masters
      // are the slides' records.
      if (auto check = slides_to_check(state, staged, proofs, owner_targeted_slides)) {
        // The blocks and summaries of the slides read again are written
        // over the live ones at commit; the rest stay as they are, and no
        // copy of the list is made.
        prepared.summaries_patched[k] = true;
        part_state[k].assign(live_count[k], kReused);
        std::size_t records = live.slide_record_count();
        for (std::size_t i : *check) {
          const PartSummary& summary = summaries[i];
          if (parts[i] == kNoPartProof) {
            part_state[k][i] = kUnproved;
          } else {
            const engine::SlideEntry& entry = staged.slides[i];
            if (!owner_target[k][i] && summary.model == &entry.slide.get() && summary.slide_id == entry.slide_id)
              continue;
            part_state[k][i] = kExpanded;
            expanded.push_back({kind, i, i});
          }
          records -= summary.records;
          replaced[k].push_back(i);
          to_build[k].push_back(i);
        }
        candidate_count += records;
        replaced_listed[k] = true;
        continue;
      }
    }
    next[k].resize(staged_count[k]);
    next_summaries[k].resize(staged_count[k]);
    targeted[k].assign(staged_count[k], 0);
    std::size_t targets = 0;
    for (std::size_t from = 0; from < parts.size(); ++from) {
      const std::size_t to = parts[from];
      if (to == kNoPartProof) continue;
      part_state[k][from] = kExpanded;
      any_moved = any_moved || to != from;
      if (to >= staged_count[k]) {
        expanded.push_back({kind, from, to});
        continue;
      }
      if (targeted[k][to]) return std::unexpected(value_error("two owners claim one destination"));
      targeted[k][to] = 1;
      ++targets;
      bool same = false;
      const PartSummary& summary = summaries[from];
      if (!owner_target[k][to]) {
        if (kind == PartKind::Slide) {
          const engine::SlideEntry& entry = staged.slides[to];
          same = summary.model == &entry.slide.get() && summary.slide_id == entry.slide_id;
        } else {
          const engine::SharedModel<pml::SlidePart>* model = document_part_model(staged, kind, to);
          same = summary.model == (model != nullptr ? &model->get() : nullptr) &&
                 same_key(*blocks[from], staged, kind, to);
        }
      }
      if (same) {
        next[k][to] = blocks[from];
        next_summaries[k][to] = summary;
        part_state[k][from] = kReused;
        candidate_count += summary.records;
      } else {
        expanded.push_back({kind, from, to});
        to_build[k].push_back(to);
      }
    }
    // Staged parts no part proof leads to are read again too.
    if (targets != staged_count[k]) {
      for (std::size_t to = 0; to < staged_count[k]; ++to)
        if (!targeted[k][to]) to_build[k].push_back(to);
    }
    std::sort(to_build[k].begin(), to_build[k].end());
  }
  // The owner proofs as given, with those of the expanded part proofs
  // after them; the given list is copied only when there are such parts.
  std::vector<OwnerProof> extended;
  if (!expanded.empty()) {
    extended = proofs.owners;
    for (const Expanded& e : expanded) append_block_proofs(*live.list(e.kind)[e.from], e.kind, e.to, extended);
  }
  const std::vector<OwnerProof>& owner_proofs = expanded.empty() ? proofs.owners : extended;
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    if (replaced_listed[k]) continue;
    const auto& parts = proofs.parts[k];
    std::size_t proved = 0;
    for (const Expanded& e : expanded)
      if (e.kind == kind) replaced[k].push_back(e.from);
    if (parts.size() == live_count[k]) {
      // Counting the parts without a proof needs a pass only when some
      // have none.
      proved = live_count[k] - static_cast<std::size_t>(std::count(parts.begin(), parts.end(), kNoPartProof));
    }
    if (proved != live_count[k]) {
      for (std::size_t i = 0; i < live_count[k]; ++i)
        if (part_state[k][i] == kUnproved) replaced[k].push_back(i);
    }
    std::sort(replaced[k].begin(), replaced[k].end());
  }

  // The candidate inventory: reused blocks and the parts read again. The
  // blocks built, by staged index: a dense list, or for the slides of the
  // short pass the few (index, block) pairs in index order.
  auto built_index = scratch_lists<std::int64_t>(scratch);
  ScratchList<std::pair<std::size_t, std::int64_t>> built_few(scratch);
  auto built_of = [&](std::size_t k, std::size_t to) -> std::int64_t {
    if (!prepared.summaries_patched[k]) return built_index[k][to];
    auto it = std::lower_bound(built_few.begin(), built_few.end(), std::pair(to, std::int64_t{-1}));
    return it != built_few.end() && it->first == to ? it->second : -1;
  };
  // Per record of the built blocks, in building order (block `b` starts at
  // `record_start[b]`): the proof that claims it, or -1.
  ScratchList<std::size_t> record_start(scratch);
  ScratchList<std::int64_t> claims(scratch);
  auto claim_of = [&](std::size_t built, std::size_t i) -> std::int64_t& { return claims[record_start[built] + i]; };
  // The kind and slide id of each built block's key, for pairing the blocks
  // with those they replace without reading either again.
  ScratchList<std::pair<PartKind, std::uint32_t>> built_keys(scratch);
  // How many successors of claimed scopes each built block takes.
  ScratchList<std::uint32_t> claimed_into(scratch);
  // The parts read again are built in order, by kind and then index, each
  // one as late as it can be: right before the first owner proof that leads
  // into it, so that the proofs of a part rebuilt with its owners (an edit
  // of its content) find its new block still at hand. `first_built[k]` is
  // the place in that order of the first part of kind k. A failed build is
  // kept, and wins over a failed proof: the outcome is the one of building
  // every part first.
  std::size_t first_built[kKinds + 1] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < kKinds; ++k) first_built[k + 1] = first_built[k] + to_build[k].size();
  std::size_t build_kind = 0;
  std::size_t build_at = 0;
  std::optional<PendingError> build_error;
  for (PartKind kind : kAllKinds)
    if (!prepared.summaries_patched[k_of(kind)]) built_index[k_of(kind)].assign(staged_count[k_of(kind)], -1);
  // Builds the parts up to place `last` of the order (exclusive); false once
  // a build failed.
  auto build_until = [&](std::size_t last) -> bool {
    while (!build_error && prepared.new_blocks.size() < last) {
      while (build_at >= to_build[build_kind].size()) {
        ++build_kind;
        build_at = 0;
      }
      const std::size_t k = build_kind;
      const PartKind kind = kAllKinds[k];
      const std::size_t to = to_build[k][build_at++];
      auto block = build_document_block(staged, kind, to, kept_scan(proofs, staged, kind, to));
      if (!block) {
        build_error = std::move(block.error());
        break;
      }
      (*block)->position = to;
      const auto built = static_cast<std::int64_t>(prepared.new_blocks.size());
      if (prepared.summaries_patched[k]) {
        prepared.summary_patches[k].emplace_back(to, summarize(**block));
        built_few.emplace_back(to, built);
      } else {
        next[k][to] = block->get();
        next_summaries[k][to] = summarize(**block);
        built_index[k][to] = built;
      }
      built_keys.emplace_back(kind, (*block)->key.slide_id);
      record_start.push_back(claims.size());
      claims.resize(claims.size() + (*block)->records.size(), -1);
      claimed_into.push_back(0);
      candidate_count += (*block)->records.size();
      prepared.new_blocks.push_back(std::move(*block));
      // A failure here leaves some blocks built; they go with `prepared`.
      allocation_checkpoint();
    }
    return !build_error;
  };
  // The block at place `to` of kind `k` in the new table, given what
  // `built_of` says of the place.
  auto next_block = [&](std::size_t k, std::size_t to, std::int64_t built) -> PartBlock* {
    if (!prepared.summaries_patched[k]) return next[k][to];
    return built >= 0 ? prepared.new_blocks[static_cast<std::size_t>(built)].get() : live.list(kAllKinds[k])[to];
  };
  // Builds every part up to the one that staged part `to` of kind `k` is,
  // when it is read again.
  auto build_through = [&](std::size_t k, std::size_t to) -> bool {
    const auto& list = to_build[k];
    const auto it = std::lower_bound(list.begin(), list.end(), to);
    if (it == list.end() || *it != to) return !build_error;
    return build_until(first_built[k] + static_cast<std::size_t>(it - list.begin()) + 1);
  };
  // Whether the candidate inventory is empty: every staged part is passed
  // over or read again, and every block has its part's own entry.
  bool no_candidates = true;
  for (std::size_t k = 0; k < kKinds; ++k) no_candidates = no_candidates && staged_count[k] == 0;

  // Owner proofs, in order. While a proof's current and new records are at
  // hand, the pass also notes whether it moves its owner (for the structural
  // check), lists the scopes it claims (they retire after the unproved
  // owners; positions here count from the first of them) and gives the new
  // record the tokens it keeps, so that no later pass reads the two records
  // again but to give a claimed scope its successor.
  IdSet proved(owner_proofs.size());
  ScratchList<Survival> survivals(scratch);
  survivals.reserve(owner_proofs.size());
  bool paths_moved = false;
  std::vector<TokenRef> claimed;
  bool grid_claim_without_grid = false;
  // Which records of the replaced live parts a proof keeps, a flag per
  // record, each part's flags starting at `start_of(kind, index)`: the
  // retirement walk below then reads only the records that retire, not the
  // ids of all of them. A kind with few replaced parts keeps their starts
  // beside its ordered list of them, so that an edit of a few slides of a
  // large deck fills no list as long as the deck; one with many keeps them
  // by part index.
  auto proved_start = scratch_lists<std::size_t>(scratch);
  bool starts_by_index[kKinds] = {false, false, false};
  ScratchList<std::uint8_t> proved_records(scratch);
  {
    std::size_t flags = 0;
    for (PartKind kind : kAllKinds) {
      const std::size_t k = k_of(kind);
      const auto& summaries = live.summaries(kind);
      starts_by_index[k] = replaced[k].size() * 16 > live_count[k];
      if (starts_by_index[k]) proved_start[k].assign(live_count[k], kNoPartProof);
      else proved_start[k].reserve(replaced[k].size());
      for (std::size_t i : replaced[k]) {
        if (starts_by_index[k]) proved_start[k][i] = flags;
        else proved_start[k].push_back(flags);
        flags += i < summaries.size() ? summaries[i].records : live.list(kind)[i]->records.size();
      }
    }
    proved_records.assign(flags, 0);
    // The new blocks of an edit of the parts' content have as many records
    // as the ones they replace.
    prepared.new_ids.reserve(flags);
  }
  auto start_of = [&](std::size_t k, std::size_t part) -> std::size_t {
    if (starts_by_index[k]) return proved_start[k][part];
    const auto& parts = replaced[k];
    const auto it = std::lower_bound(parts.begin(), parts.end(), part);
    return it != parts.end() && *it == part ? proved_start[k][static_cast<std::size_t>(it - parts.begin())]
                                            : kNoPartProof;
  };
  // Proofs that leave their owner in its part list it in inventory order
  // (an expanded part proof gives its block's records in order), so the
  // live record is first looked for just after the one matched last, in the
  // live part at the proof's destination, by the id its record holds; the
  // token index is read only when that fails. Owner ids name one live record
  // each, so both ways find the same record.
  constexpr std::uint32_t kNearbyRecords = 16;
  const PartBlock* last_block = nullptr;
  std::uint32_t last_index = 0;
  auto current_of = [&](const OwnerProof& op,
                        const std::optional<std::pair<PartKind, std::uint64_t>>& d) -> std::optional<RecordRef> {
    if (d && d->second < live_count[k_of(d->first)]) {
      const PartBlock* b = live.list(d->first)[static_cast<std::size_t>(d->second)];
      const auto n = static_cast<std::uint32_t>(b->records.size());
      std::uint32_t i = b == last_block ? last_index + 1 : 0;
      for (const std::uint32_t end = std::min(n, i + kNearbyRecords); i < end; ++i)
        if (b->records[i].owner_id == op.token_id) return RecordRef{b, b->position, i};
    }
    return live.find_owner(op.token_id);
  };
  auto prove = [&](const OwnerProof& op) -> std::expected<void, PendingError> {
    if (!proved.insert(op.token_id)) return std::unexpected(value_error("duplicate owner survival proof"));
    const auto d = destination_part(op);
    if (d && d->second < staged_count[k_of(d->first)] &&
        !build_through(k_of(d->first), static_cast<std::size_t>(d->second)))
      return {};  // the failed build is the outcome
    const auto current = current_of(op, d);
    if (!current) return std::unexpected(value_error("survival proof has no current owner"));
    const std::size_t current_kind = k_of(current->block->kind);
    if (part_state[current_kind][current->position] == kReused)
      return std::unexpected(value_error("duplicate owner survival proof"));
    if (no_candidates) return std::unexpected(value_error("survival destination is absent"));
    last_block = current->block;
    last_index = current->index;
    if (const std::size_t start = start_of(current_kind, current->position);
        start != kNoPartProof && start + current->index < proved_records.size())
      proved_records[start + current->index] = 1;
    const OwnerIdentity& identity = current->record().identity;

    std::optional<std::uint32_t> index;
    PartBlock* destination = nullptr;
    std::int64_t built = -1;
    if (d && d->second < staged_count[k_of(d->first)]) {
      const std::size_t k = k_of(d->first);
      const auto to = static_cast<std::size_t>(d->second);
      built = built_of(k, to);
      destination = next_block(k, to, built);
      if (op.layout_slot) {
        if (op.path.empty() && destination->records[0].layout_entry) index = 0;
      } else {
        // A part read again with its owners where they were (an edit of its
        // content) has the proved owner at the index it had: that record is
        // looked at first, and the block's path index only when it is not
        // the one. Paths name one record each (with the text body flag), so
        // both ways find the same record.
        const OwnerPath relative = op.path.suffix(1);
        const bool text_body = identity.is_text_body();
        const std::uint32_t same = current->index;
        if (same < destination->records.size() && !destination->records[same].layout_entry &&
            destination->records[same].identity.is_text_body() == text_body &&
            destination->records[same].relative_path == relative)
          index = same;
        else
          index = destination->find(relative, text_body);
      }
      if (index && destination->records[*index].identity.kind != identity.kind) index.reset();
    }
    if (!index) return std::unexpected(value_error("survival destination is absent"));
    if (built < 0) return std::unexpected(value_error("two owners claim one destination"));
    std::int64_t& claim = claim_of(static_cast<std::size_t>(built), *index);
    if (claim >= 0) return std::unexpected(value_error("two owners claim one destination"));
    claim = static_cast<std::int64_t>(survivals.size());
    const OwnerRecord& found = destination->records[*index];
    const OwnerRecord& old = current->record();
    if (!(found.identity == identity) || found.has_grid != old.has_grid)
      return std::unexpected(value_error("survival proof changes physical owner identity"));
    Survival& s = survivals.emplace_back(Survival{current->block, destination, current->index});
    if (!paths_moved) paths_moved = current->path() != op.path || current->layout_slot() != op.layout_slot;
    const std::size_t claimed_before = claimed.size();
    if (op.xml_child_claim) {
      s.xml_child_position = claimed.size();
      claimed.push_back(old.xml_child);
    }
    if (op.text_claim) {
      s.text_position = claimed.size();
      claimed.push_back(old.text);
    }
    if (op.grid_claim) {
      if (!old.grid) {
        grid_claim_without_grid = true;
      } else {
        s.grid_position = claimed.size();
        claimed.push_back(old.grid);
      }
    }
    if (claimed.size() != claimed_before) {
      claimed_into[static_cast<std::size_t>(built)] += static_cast<std::uint32_t>(claimed.size() - claimed_before);
      claim |= kClaimReplacesScopes;
    }
    OwnerRecord& r = destination->records[*index];
    r.owner = old.owner;
    r.owner_id = old.owner_id;
    prepared.new_ids.push_back({old.owner_id, static_cast<std::uint32_t>(built), *index});
    if (!op.text_claim) r.text = old.text;
    if (!op.xml_child_claim) r.xml_child = old.xml_child;
    if (!op.grid_claim) r.grid = old.grid;
    return {};
  };
  std::expected<void, PendingError> all_proved;
  for (const OwnerProof& op : owner_proofs) {
    all_proved = prove(op);
    if (!all_proved || build_error) break;
  }
  // The parts no proof leads into are read too; a failed build is the
  // outcome before a failed proof.
  build_until(first_built[kKinds]);
  if (build_error) return std::unexpected(std::move(*build_error));
  if (!all_proved) return std::unexpected(std::move(all_proved.error()));

  // Structural edits may only carry owners whose shape id names them alone
  // in the parts the edit touched.
  const bool counts_differ = live.record_count() != candidate_count || any_moved;
  const bool structural = counts_differ || paths_moved;
  if (structural) {
    for (const Survival& s : survivals) {
      const OwnerIdentity& id = s.current().identity;
      if (id.kind != IdentityKind::Shape || id.shape_kind == engine::ShapeKind::AlternateContent) continue;
      if (!id.shape_id) return std::unexpected(value_error("structural owner proof requires a shape id"));
      if (s.block->shape_id_count(*id.shape_id) != 1 || s.destination->shape_id_count(*id.shape_id) != 1)
        return std::unexpected(value_error("structural owner proof has an ambiguous shape id"));
    }
  }

  // Retiring list: the root's place (the preparation puts the root there),
  // then the unproved owners of the parts not passed over, in inventory
  // order; then the claimed scopes; then the inventories. Positions on it
  // are counted after the root's place.
  std::vector<TokenRef> retiring;
  {
    // At most four scopes a record, the claimed scopes and the three
    // inventories: room for all at once. The record counts come from the
    // summaries, so that no block is read.
    std::size_t bound = 1 + kKinds + claimed.size();
    for (PartKind kind : kAllKinds) {
      const auto& summaries = live.summaries(kind);
      for (std::size_t i : replaced[k_of(kind)])
        bound += 4 * (i < summaries.size() ? summaries[i].records : live.list(kind)[i]->records.size());
    }
    retiring.reserve(bound);
    retiring.emplace_back();
  }
  auto retire_unproved = [&](std::size_t k, std::size_t part, std::size_t first, std::size_t last) {
    const PartBlock& b = *live.list(kAllKinds[k])[part];
    const std::size_t start = start_of(k, part);
    if (start == kNoPartProof || start + last > proved_records.size()) return false;
    const std::uint8_t* kept = proved_records.data() + start;
    for (std::size_t i = first; i < last; ++i)
      if (!kept[i]) push_record_tokens(b.records[i], retiring);
    return true;
  };
  bool retired_all = true;
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& list = live.list(kind);
    const auto& parts = replaced[k];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      read_blocks_ahead(j, parts.size(), 4, 2, [&](std::size_t at) { return list[parts[at]]; });
      const std::size_t i = parts[j];
      const std::size_t last = kind == PartKind::Layout ? std::min<std::size_t>(1, list[i]->records.size())
                                                        : list[i]->records.size();
      retired_all &= retire_unproved(k, i, 0, last);
    }
    if (kind == PartKind::Layout)
      for (std::size_t i : replaced[k]) retired_all &= retire_unproved(k, i, 1, list[i]->records.size());
  }
  if (!retired_all) return std::unexpected(internal_fault("owner table summaries match their blocks"));
  // The owners retired so far take no successor's place; the claimed
  // scopes follow them.
  if (grid_claim_without_grid) return std::unexpected(grid_change_on_non_table_error());
  const std::size_t unproved_tokens = retiring.size() - 1;
  const std::size_t claimed_count = claimed.size();
  for (TokenRef& t : claimed) retiring.push_back(std::move(t));
  std::optional<std::size_t> inventory_position[kKinds];
  const TokenRef* inventory_tokens[kKinds] = {&state.slide_inventory, &state.layout_inventory,
                                              &state.master_inventory};
  const bool retire_flags[kKinds] = {retire.slides, retire.layouts, retire.masters};
  for (std::size_t k = 0; k < kKinds; ++k) {
    if (!retire_flags[k]) continue;
    inventory_position[k] = retiring.size() - 1;
    retiring.push_back(*inventory_tokens[k]);
  }

  // Births: the unclaimed records of the blocks read again, in inventory
  // order, get new tokens as they are visited. Their ids follow those of the
  // successors (the root's, then one per retiring scope), which the
  // preparation below mints; it also checks that every id minted fits.
  const OwnerCounter& counter = state.counter;
  std::uint64_t last_id = counter.generation + static_cast<std::uint64_t>(retiring.size());
  std::uint64_t born = 0;
  std::vector<ScopeKind> scopes;
  scopes.reserve(4);  // a record's scopes: owner, text, XML child and maybe grid
  // Each built block's births and claimed successors come from one minter,
  // made when the block's births are first noted, so that its new tokens
  // share batches.
  std::vector<std::optional<TokenMinter>> minters(prepared.new_blocks.size());
  auto minter_of = [&](std::size_t built) -> TokenMinter& {
    auto& minter = minters[built];
    if (!minter) {
      std::size_t count = claimed_into[built];
      const PartBlock& b = *prepared.new_blocks[built];
      for (std::size_t i = 0; i < b.records.size(); ++i)
        if (claim_of(built, i) < 0) count += b.records[i].has_grid ? 4 : 3;
      minter.emplace(count);
    }
    return *minter;
  };
  // A survivor's claimed scopes get their successors while its new record
  // is at hand, minted into the block's batches with the ids the
  // preparation below leaves for them (retiring position p, counted after
  // the root, has id generation + 2 + p; the claimed scopes follow the
  // unproved owners' tokens). A successor has its scope's kind:
  // a record's text and XML child tokens are text scopes and its grid token
  // a grid scope from their first minting on.
  const std::uint64_t successor_base = counter.generation + 2 + unproved_tokens;
  auto mint_successors = [&](const Survival& s, OwnerRecord& r, TokenMinter& minter) {
    if (s.text_position != Survival::kNone)
      r.text = minter.mint(counter.identity, successor_base + s.text_position, ScopeKind::Text);
    if (s.xml_child_position != Survival::kNone)
      r.xml_child = minter.mint(counter.identity, successor_base + s.xml_child_position, ScopeKind::Text);
    if (s.grid_position != Survival::kNone)
      r.grid = minter.mint(counter.identity, successor_base + s.grid_position, ScopeKind::Grid);
  };
  auto note_births = [&](std::size_t built, std::size_t first, std::size_t last) {
    PartBlock& b = *prepared.new_blocks[built];
    TokenMinter& minter = minter_of(built);
    for (std::size_t i = first; i < last; ++i) {
      if (const std::int64_t claim = claim_of(built, i); claim >= 0) {
        if (claim & kClaimReplacesScopes)
          mint_successors(survivals[static_cast<std::size_t>(claim & ~kClaimReplacesScopes)], b.records[i], minter);
        continue;
      }
      OwnerRecord& r = b.records[i];
      scopes.clear();
      append_record_scopes(r, scopes);
      TokenRef* slots[4] = {nullptr, &r.text, &r.xml_child, &r.grid};
      for (std::size_t n = 0; n < scopes.size() && n < 4; ++n) {
        TokenRef token = minter.mint(counter.identity, ++last_id, scopes[n]);
        if (n == 0) {
          prepared.new_ids.push_back({last_id, static_cast<std::uint32_t>(built), static_cast<std::uint32_t>(i)});
          r.set_owner(std::move(token));
        } else {
          *slots[n] = std::move(token);
        }
      }
      born += scopes.size();
    }
  };
  for (PartKind kind : kAllKinds) {
    const std::size_t k = k_of(kind);
    const auto& parts = to_build[k];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      // Every part read again is built by now, in this order: the one at
      // place j of the kind's list is block first_built[k] + j.
      read_blocks_ahead(j, parts.size(), 4, 2,
                        [&](std::size_t at) { return prepared.new_blocks[first_built[k] + at].get(); });
      const std::size_t built = first_built[k] + j;
      const std::size_t n = prepared.new_blocks[built]->records.size();
      note_births(built, 0, kind == PartKind::Layout ? std::min<std::size_t>(n, 1) : n);
    }
    if (kind == PartKind::Layout) {
      for (std::size_t j = 0; j < to_build[k].size(); ++j) {
        const std::size_t built = first_built[k] + j;
        note_births(built, 1, prepared.new_blocks[built]->records.size());
      }
    }
  }

  // Every record of the new blocks is now either a survivor's or born.
  prepared.ids_listed = true;

  auto tokens =
      prepare_tokens(state.counter, label, std::move(retiring), {}, unproved_tokens, born, claimed_count, true);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  prepared.tokens = std::move(*tokens);
  auto& successors = prepared.tokens.successors;

  // The new table's lists, the blocks that go, the blocks that move.
  if (prepared.summaries_patched[0]) {
    auto& patches = prepared.slide_patches.emplace();
    patches.reserve(built_few.size());
    for (const auto& [to, built] : built_few)
      patches.emplace_back(to, prepared.new_blocks[static_cast<std::size_t>(built)].get());
    prepared.live_slides = &live.list(PartKind::Slide);
  } else {
    prepared.slides = std::move(next[0]);
  }
  prepared.layouts = std::move(next[1]);
  prepared.masters = std::move(next[2]);
  for (std::size_t k = 0; k < kKinds; ++k) prepared.summaries[k] = std::move(next_summaries[k]);
  // The dropped blocks with their kind and live index.
  ScratchList<std::pair<PartKind, std::size_t>> dropped_places(scratch);
  for (PartKind kind : kAllKinds) {
    const auto& list = live.list(kind);
    for (std::size_t i : replaced[k_of(kind)]) {
      prepared.dropped_blocks.push_back(list[i]);
      dropped_places.emplace_back(kind, i);
    }
  }
  // When the blocks read again carry, one for one, the keys of the blocks
  // they replace (an edit of the parts' content), no key count changes and
  // no count of keys is made. A slide's key is its slide id, which the live
  // summaries and the built keys hold, so slides are paired without reading
  // the dropped blocks, which have gone cold since the survivals were
  // matched.
  bool keys_paired = prepared.dropped_blocks.size() == prepared.new_blocks.size();
  const auto& slide_summaries = live.summaries(PartKind::Slide);
  for (std::size_t i = 0; keys_paired && i < prepared.new_blocks.size(); ++i) {
    const auto [kind, from] = dropped_places[i];
    if (kind != built_keys[i].first) keys_paired = false;
    else if (kind == PartKind::Slide && from < slide_summaries.size())
      keys_paired = slide_summaries[from].slide_id == built_keys[i].second;
    else
      keys_paired = prepared.dropped_blocks[i]->key == prepared.new_blocks[i]->key;
  }
  std::unordered_map<OwnerPartKey, std::int64_t, OwnerPartKeyHash> key_delta;
  if (!keys_paired) {
    for (const PartBlock* b : prepared.dropped_blocks) --key_delta[b->key];
    for (const auto& b : prepared.new_blocks) ++key_delta[b->key];
  }
  if (any_moved) {
    for (PartKind kind : kAllKinds) {
      const auto& parts = proofs.of(kind);
      for (std::size_t from = 0; from < parts.size(); ++from) {
        if (parts[from] != from && part_state[k_of(kind)][from] == kReused)
          prepared.moved_blocks.emplace_back(live.list(kind)[from], parts[from]);
      }
    }
  }
  bool keys_changed = false;
  for (const auto& [key, delta] : key_delta) keys_changed = keys_changed || delta != 0;
  if (!keys_changed) {
    prepared.key_counts = live.key_counts();
  } else {
    auto counts = live.key_counts() ? std::make_shared<KeyCounts>(*live.key_counts()) : std::make_shared<KeyCounts>();
    for (const auto& [key, delta] : key_delta) {
      const std::int64_t n = static_cast<std::int64_t>((*counts)[key]) + delta;
      if (n <= 0) counts->erase(key);
      else (*counts)[key] = static_cast<std::uint32_t>(n);
    }
    prepared.key_counts = std::move(counts);
  }
  prepared.record_count = candidate_count;

  const std::size_t skipped = prepared.tokens.successors_skipped;
  auto slide_inventory = inventory_successor(inventory_position[0], state.slide_inventory, successors, skipped);
  auto layout_inventory = inventory_successor(inventory_position[1], state.layout_inventory, successors, skipped);
  auto master_inventory = inventory_successor(inventory_position[2], state.master_inventory, successors, skipped);
  if (!slide_inventory) return std::unexpected(std::move(slide_inventory.error()));
  if (!layout_inventory) return std::unexpected(std::move(layout_inventory.error()));
  if (!master_inventory) return std::unexpected(std::move(master_inventory.error()));
  prepared.slide_inventory = std::move(*slide_inventory);
  prepared.layout_inventory = std::move(*layout_inventory);
  prepared.master_inventory = std::move(*master_inventory);
  return prepared;
}

namespace {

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
  state.owners.reserve_ids(t.new_generation);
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
  counter.generation = t.new_generation;
  counter.root = t.successors[0];

  // The new blocks go into the token index first: an id of a dropped block
  // that a new block took over then no longer leads to the dropped block,
  // so each dropped block is taken out of the index and released in one
  // visit of its records.
  OwnerTable& table = state.owners;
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
  table.set_key_counts(std::move(prepared.key_counts));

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
  if (!done) return std::unexpected(std::move(done.error()));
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
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto committed = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!committed) return std::unexpected(std::move(committed.error()));
  return true;
}

OwnerTableView PreparedPublication::view() const {
  if (!slide_patches) return {&slides, &layouts, &masters};
  if (!patched_slides_) {
    patched_slides_.emplace(live_slides != nullptr ? *live_slides : std::vector<PartBlock*>());
    for (const auto& [place, block] : *slide_patches)
      if (place < patched_slides_->size()) (*patched_slides_)[place] = block;
  }
  return {&*patched_slides_, &layouts, &masters};
}

std::vector<OwnerAddress> prepared_addresses(const PreparedPublication& prepared) {
  std::vector<OwnerAddress> out;
  prepared.view().for_each([&](const RecordRef& r) { out.push_back(r.address()); });
  return out;
}

}  // namespace kavlo::owners
