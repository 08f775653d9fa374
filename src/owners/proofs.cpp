#include "owners/proofs.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/prefetch.h"
#include "engine/document/presentation.h"
#include "owners/resolve.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr PartKind kAllKinds[] = {PartKind::Slide, PartKind::Layout, PartKind::Master};

// Turns into owner proofs the part proof a path leads into (every part
// proof for the empty path).
void expand_for_path(const OwnerTable& table, OwnerProofs& proofs, const OwnerPath& path) {
  if (path.empty()) {
    expand_all_part_proofs(table, proofs);
    return;
  }
  const auto kind = part_kind_of_segment(path[0].kind);
  if (kind) expand_part_proof(table, proofs, *kind, static_cast<std::size_t>(path[0].index));
}

bool is_part_or_shape(SegmentKind kind) { return is_part_segment(kind) || kind == SegmentKind::Shape; }

OwnerPath frame_path_of(const OwnerPath& path) {
  return path.without([](SegmentKind k) { return !is_part_or_shape(k); });
}

// Whether `path` continues `collection` with a shape segment; its index.
std::optional<std::uint64_t> shape_below(const OwnerPath& path, const OwnerPath& collection) {
  if (path.size() <= collection.size() || !path.extends(collection)) return std::nullopt;
  const Segment& s = path[collection.size()];
  if (s.kind != SegmentKind::Shape) return std::nullopt;
  return s.index;
}

// Scans of document parts, taken from the live table's blocks where the
// model is the same and read once otherwise. Each document's scans of each
// kind of part sit in one list ordered by part index: the proofs visit the
// parts in increasing order, so a new scan goes at the end, and a lookup
// touches a few dense entries rather than a tree node per part.
class ScanCache {
 public:
  explicit ScanCache(const OwnerTable& table) : table_(table) {}

  // Room for `count` scans of parts of `kind` of `document`, so that its
  // list is not moved as it grows.
  void reserve(const engine::Presentation& document, PartKind kind, std::size_t count) {
    list_of(document, kind).reserve(count);
  }

  // The node of the shape at `path` in `document`; none when the path leads
  // to no shape.
  const engine::ShapeScanNode* shape(const engine::Presentation& document, const OwnerPath& path) {
    const auto at = path.first_part_segment();
    if (!at) return nullptr;
    const PartKind kind = *part_kind_of_segment(path[*at].kind);
    if (path[*at].index >= document_part_count(document, kind)) return nullptr;
    const auto index = static_cast<std::size_t>(path[*at].index);
    base::InlineVector<std::uint64_t, 8> chain;
    for (const Segment& s : path)
      if (s.kind == SegmentKind::Shape) chain.push_back(s.index);
    if (chain.empty()) return nullptr;
    const engine::SharedModel<pml::SlidePart>* model = document_part_model(document, kind, index);
    if (model == nullptr) return nullptr;
    const engine::ShapeTreeScan* scan = scan_of(document, kind, index, *model);
    if (scan == nullptr) return nullptr;
    return scan->find(std::span<const std::uint64_t>(chain.data(), chain.size()));
  }

  // The text body at `path`: a cell's body when `cell` is set, else the
  // body of a p:sp. It stays valid while the cache lives.
  const engine::TextBodyScan* body(const engine::Presentation& document, const OwnerPath& path,
                                   const std::optional<CellAddress>& cell) {
    const engine::ShapeScanNode* node = shape(document, path);
    if (node == nullptr) return nullptr;
    if (cell) {
      if (node->kind != engine::ShapeKind::GraphicFrame || !node->has_table || cell->row >= node->rows.size())
        return nullptr;
      const auto& row = node->rows[static_cast<std::size_t>(cell->row)];
      if (cell->column >= row.size()) return nullptr;
      const auto& body = row[static_cast<std::size_t>(cell->column)].text_body;
      return body ? &*body : nullptr;
    }
    if (node->kind != engine::ShapeKind::Shape || !node->text_body) return nullptr;
    return &*node->text_body;
  }

  // Hands the scans taken of `staged` parts over to `proofs`, for the
  // reconciliation that reads those parts into blocks. The scans and their
  // models move: the cache is done with once they are handed over, and a
  // copy would touch each one's shared count twice more.
  void keep_staged(const engine::Presentation& staged, OwnerProofs& proofs) && {
    for (Lists& lists : documents_) {
      if (lists.document != &staged) continue;
      for (PartKind kind : kAllKinds) {
        auto& list = lists.by_kind[static_cast<std::size_t>(kind)];
        auto& kept = proofs.staged_scans[static_cast<std::size_t>(kind)];
        std::size_t fresh = 0;
        for (const Entry& e : list) fresh += e.owned ? 1 : 0;
        kept.reserve(kept.size() + fresh);
        for (Entry& e : list)
          if (e.owned) kept.insert_or_assign(e.index, OwnerProofs::StagedScan{std::move(*e.model), std::move(e.owned)});
      }
    }
  }

 private:
  // The scan of one part whose block has no scan of the same model: one
  // read here and owned by the entry, which then holds the model it was
  // read from (taken while the model is at hand, so that handing the scan
  // over reads neither the part nor the model again). A part whose tree gave
  // no scan has neither.
  struct Entry {
    std::size_t index = 0;
    const engine::ShapeTreeScan* scan = nullptr;
    std::shared_ptr<const engine::ShapeTreeScan> owned;
    std::optional<engine::SharedModel<pml::SlidePart>> model;
  };
  struct Lists {
    const engine::Presentation* document = nullptr;
    std::vector<Entry> by_kind[3];
  };

  std::vector<Entry>& list_of(const engine::Presentation& document, PartKind kind) {
    for (Lists& lists : documents_)
      if (lists.document == &document) return lists.by_kind[static_cast<std::size_t>(kind)];
    documents_.push_back(Lists{&document, {}});
    return documents_.back().by_kind[static_cast<std::size_t>(kind)];
  }

  const engine::ShapeTreeScan* scan_of(const engine::Presentation& document, PartKind kind, std::size_t index,
                                       const engine::SharedModel<pml::SlidePart>& model) {
    // The block's own scan is found again directly, without an entry: the
    // common case of a live part costs no write here.
    const auto& blocks = table_.list(kind);
    if (index < blocks.size() && blocks[index]->scan && blocks[index]->built_from(&model))
      return blocks[index]->scan.get();
    std::vector<Entry>& list = list_of(document, kind);
    auto at = list.end();
    if (!list.empty() && list.back().index >= index) {
      at = std::lower_bound(list.begin(), list.end(), index,
                            [](const Entry& e, std::size_t i) { return e.index < i; });
      if (at != list.end() && at->index == index) return at->scan;
    }
    Entry entry;
    entry.index = index;
    // A staged part edited from the live one at its place shares most of
    // its shapes with it, and so most of its scan.
    if (index < blocks.size()) {
      entry.owned = blocks[index]->scan_of(model);
    } else if (auto scanned = engine::scan_shape_tree(model.get().common_data.shape_tree)) {
      entry.owned = std::make_shared<const engine::ShapeTreeScan>(std::move(*scanned));
    }
    if (entry.owned) {
      entry.scan = entry.owned.get();
      entry.model = model;
    }
    return list.insert(at, std::move(entry))->scan;
  }

  const OwnerTable& table_;
  // One per document looked at: the live one and the staged one.
  std::vector<Lists> documents_;
};

bool bodies_differ(const engine::TextBodyScan* a, const engine::TextBodyScan* b) {
  if ((a == nullptr) != (b == nullptr)) return true;
  return a != nullptr && !a->same_content(*b);
}

bool notes_differ(const engine::SlideEntry& a, const engine::SlideEntry& b) {
  if (a.notes.has_value() != b.notes.has_value()) return true;
  return a.notes && !(a.notes->notes == b.notes->notes);
}

bool shares_model(const engine::Presentation& a, const engine::Presentation& b, PartKind kind, std::size_t index) {
  const auto* ma = document_part_model(a, kind, index);
  const auto* mb = document_part_model(b, kind, index);
  if (ma == nullptr || mb == nullptr) return ma == nullptr && mb == nullptr;
  return ma->shares_with(*mb);
}

// Paths of changed text bodies, kept by their first segment: a text owner
// is checked only against the bodies of its own part, so that a change on
// every slide costs in proportion to the slides, not to their square.
class ChangedPaths {
 public:
  void add(const OwnerPath& path) { by_part_[key_of(path)].push_back(path); }
  bool empty() const { return by_part_.empty(); }
  // Whether `path` extends one of the paths added.
  bool extended_by(const OwnerPath& path) const {
    auto it = by_part_.find(key_of(path));
    if (it == by_part_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const OwnerPath& p) { return path.extends(p); });
  }

 private:
  // An empty path has a key of its own; it extends only the empty path.
  static std::uint64_t key_of(const OwnerPath& path) {
    if (path.empty()) return kMax;
    return path[0].index * 16 + static_cast<std::uint64_t>(path[0].kind);
  }
  std::unordered_map<std::uint64_t, std::vector<OwnerPath>> by_part_;
};

}  // namespace

namespace {

// How one insertion (of one slide or of several together), removal or move
// moves the places of a list of `count` parts that all keep their places, as
// a range; none for other edits.
std::optional<PartProofList::Shift> shift_of(SlideListEdit edit, std::size_t count) {
  const std::size_t a = static_cast<std::size_t>(edit.first);
  const std::size_t b = static_cast<std::size_t>(edit.second);
  switch (edit.kind) {
    case SlideListEdit::Kind::Insert:
      return PartProofList::Shift{a, count, 1};
    case SlideListEdit::Kind::Remove:
      return PartProofList::Shift{a + 1, count, -1, a, kNoPartProof};
    case SlideListEdit::Kind::Move:
      if (a < b) return PartProofList::Shift{a + 1, b + 1, -1, a, b};
      return PartProofList::Shift{b, a, 1, a, b};
    case SlideListEdit::Kind::InsertMany:
      if (b > static_cast<std::size_t>(PTRDIFF_MAX)) break;
      return PartProofList::Shift{a, count, static_cast<std::ptrdiff_t>(b)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<OwnerProofs, PendingError> collect_slide_owner_proofs(const OwnerTable& table, SlideListEdit edit) {
  OwnerProofs proofs = snapshot_owner_proofs(table);
  const std::uint64_t a = edit.first;
  const std::uint64_t b = edit.second;
  bool overflow = false;
  auto shift = [&](std::uint64_t f) -> std::optional<std::uint64_t> {
    switch (edit.kind) {
      case SlideListEdit::Kind::Insert: return f >= a ? f + 1 : f;
      case SlideListEdit::Kind::InsertMany:
        if (f < a) return f;
        if (f > kMax - b) overflow = true;
        return f + b;
      case SlideListEdit::Kind::Remove:
        if (f == a) return std::nullopt;
        return f > a ? f - 1 : f;
      case SlideListEdit::Kind::Move:
        if (f == a) return b;
        if (a >= b) return (f < a && f >= b) ? f + 1 : f;
        return (f > a && f <= b) ? f - 1 : f;
    }
    return f;
  };
  PartProofList& slides = proofs.of(PartKind::Slide);
  // Slides inserted after the last one move no proof: what the snapshot
  // knows of the slides without one still holds, and the reconciliation
  // then reads the new slides alone.
  const bool appended = (edit.kind == SlideListEdit::Kind::Insert || edit.kind == SlideListEdit::Kind::InsertMany) &&
                        a >= slides.size();
  if (!appended) proofs.slides_without_part_proof.reset();
  // Held in place, the proofs shift as a range, writing nothing per slide.
  const auto range = shift_of(edit, slides.size());
  if (!range || !slides.shift_in_place(*range)) {
    for (std::size_t& to : slides.items()) {
      if (to == kNoPartProof) continue;
      auto shifted = shift(to);
      to = shifted ? static_cast<std::size_t>(*shifted) : kNoPartProof;
    }
  }
  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    if (p.path.empty() || p.path[0].kind != SegmentKind::Slide) return false;
    auto to = shift(p.path[0].index);
    if (!to) return true;
    p.path[0].index = *to;
    return false;
  });
  if (overflow) return std::unexpected(internal_fault("native slide count was checked"));
  return proofs;
}

OwnerProofs collect_move_proofs(const OwnerTable& table, const OwnerPath& collection, std::uint64_t from,
                                std::uint64_t to) {
  OwnerProofs proofs = snapshot_owner_proofs(table);
  if (collection.empty()) return proofs;
  expand_for_path(table, proofs, collection);
  const std::size_t n = collection.size();
  for (OwnerProof& p : proofs.owners) {
    if (p.layout_slot) continue;
    const auto j = shape_below(p.path, collection);
    if (!j) continue;
    std::uint64_t moved = *j;
    if (*j == from) moved = to;
    else if (from < to && from < *j && *j <= to) moved = *j - 1;
    else if (to < from && to <= *j && *j < from) moved = *j + 1;
    p.path[n].index = moved;
  }
  return proofs;
}

OwnerProofs collect_removal_proofs(const OwnerTable& table, const OwnerPath& collection, std::uint64_t removed) {
  OwnerProofs proofs = snapshot_owner_proofs(table);
  if (collection.empty()) return proofs;
  expand_for_path(table, proofs, collection);
  const std::size_t n = collection.size();
  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    if (p.layout_slot) return false;
    const auto j = shape_below(p.path, collection);
    if (!j) return false;
    if (*j == removed) return true;
    if (*j > removed) p.path[n].index = *j - 1;
    return false;
  });
  return proofs;
}

std::expected<OwnerProofs, PendingError> prove_group_children(const OwnerTable& table, const OwnerPath& collection,
                                                              std::uint64_t group, std::uint64_t children) {
  OwnerProofs proofs = snapshot_owner_proofs(table);
  if (collection.empty()) return proofs;
  expand_for_path(table, proofs, collection);
  const std::size_t n = collection.size();
  const OwnerPath group_path = collection.with(SegmentKind::Shape, group);
  std::erase_if(proofs.owners, [&](const OwnerProof& p) { return !p.layout_slot && p.path == group_path; });
  for (OwnerProof& p : proofs.owners) {
    if (p.layout_slot) continue;
    const auto t = shape_below(p.path, collection);
    if (!t) continue;
    if (*t == group) {
      if (p.path.size() <= n + 1 || p.path[n + 1].kind != SegmentKind::Shape)
        return std::unexpected(pending(PyExc::ValueError, "invalid group child proof"));
      const std::uint64_t v = p.path[n + 1].index;
      if (v >= children) return std::unexpected(pending(PyExc::ValueError, "group child proof out of range"));
      if (group > kMax - v) return std::unexpected(pending(PyExc::OverflowError, "ungroup index overflow"));
      OwnerPath rewritten = p.path.prefix(n);
      rewritten.add(SegmentKind::Shape, group + v);
      for (std::size_t i = n + 2; i < p.path.size(); ++i) rewritten.push_back(p.path[i]);
      p.path = std::move(rewritten);
    } else if (*t > group) {
      if (children > 0 && *t > kMax - (children - 1))
        return std::unexpected(pending(PyExc::OverflowError, "ungroup index overflow"));
      p.path[n].index = children == 0 ? *t - 1 : *t + (children - 1);
    }
  }
  return proofs;
}

std::expected<OwnerProofs, PendingError> collect_group_span_proofs(const OwnerTable& table,
                                                                   const OwnerPath& collection, std::uint64_t start,
                                                                   std::uint64_t count) {
  if (start > kMax - count) return std::unexpected(pending(PyExc::OverflowError, "group range overflow"));
  OwnerProofs proofs = snapshot_owner_proofs(table);
  if (collection.empty()) return proofs;
  expand_for_path(table, proofs, collection);
  const std::size_t n = collection.size();
  const std::uint64_t end = start + count;
  for (OwnerProof& p : proofs.owners) {
    if (p.layout_slot) continue;
    const auto w = shape_below(p.path, collection);
    if (!w) continue;
    if (*w >= start && *w < end) {
      OwnerPath rewritten = p.path.prefix(n);
      rewritten.add(SegmentKind::Shape, start);
      rewritten.add(SegmentKind::Shape, *w - start);
      for (std::size_t i = n + 1; i < p.path.size(); ++i) rewritten.push_back(p.path[i]);
      p.path = std::move(rewritten);
    } else if (*w >= end) {
      p.path[n].index = *w - count + 1;
    }
  }
  return proofs;
}

OwnerProofs collect_layout_removal_proofs(const OwnerTable& table, std::uint64_t removed) {
  OwnerProofs proofs = snapshot_owner_proofs(table);
  for (std::size_t& to : proofs.of(PartKind::Layout).items()) {
    if (to == kNoPartProof) continue;
    if (to == removed) to = kNoPartProof;
    else if (to > removed) --to;
  }
  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    if (p.layout_slot) {
      if (*p.layout_slot == removed) return true;
      if (*p.layout_slot > removed) --*p.layout_slot;
      return false;
    }
    if (p.path.empty() || p.path[0].kind != SegmentKind::SlideLayout) return false;
    if (p.path[0].index == removed) return true;
    if (p.path[0].index > removed) --p.path[0].index;
    return false;
  });
  return proofs;
}

std::expected<OwnerProofs, PendingError> prove_table_grid_survival(const PresentationState& state,
                                                                   const ElementHandle& table_handle) {
  const auto resolved = resolve_owner_path(state, table_handle);
  if (!resolved) return std::unexpected(pending(PyExc::ValueError, "grid owner is absent"));
  const OwnerPath frame = frame_path_of(resolved->path);
  const auto record = state.owners.view().keyed(frame, false);
  if (!record) return std::unexpected(pending(PyExc::ValueError, "table owner is absent"));
  OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  expand_for_path(state.owners, proofs, frame);
  const std::size_t n = frame.size();
  std::erase_if(proofs.owners, [&](const OwnerProof& p) {
    return p.path.size() > n && p.path.extends(frame) && p.path[n].kind == SegmentKind::TableRow;
  });
  const std::uint64_t id = record->record().owner_id;
  for (OwnerProof& p : proofs.owners) {
    if (p.token_id != id) continue;
    p.grid_claim = true;
    return proofs;
  }
  return std::unexpected(internal_fault("table inventory supplied survival proof"));
}

OwnerProofs collect_cell_range_proofs(const PresentationState& state, const OwnerPath& table_path,
                                      std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_column,
                                      std::uint64_t last_column) {
  const OwnerPath frame = frame_path_of(table_path);
  OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  if (frame.empty()) return proofs;
  expand_for_path(state.owners, proofs, frame);
  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    const auto record = state.owners.find_owner(p.token_id);
    if (!record || record->layout_slot() || !record->path().extends(frame)) return false;
    const OwnerIdentity& id = record->record().identity;
    const bool celled = (id.kind == IdentityKind::Cell || id.kind == IdentityKind::TextBody || id.is_text_owner()) &&
                        id.cell.has_value();
    if (!celled) {
      p.text_claim = false;
      return false;
    }
    const bool inside = id.cell->row >= first_row && id.cell->row <= last_row && id.cell->column >= first_column &&
                        id.cell->column <= last_column;
    if (!inside) {
      p.text_claim = false;
      return false;
    }
    if (id.is_text_owner()) return true;
    p.text_claim = true;
    return false;
  });
  return proofs;
}

std::expected<OwnerProofs, PendingError> prove_text_mutation_owner(const PresentationState& state,
                                                                   const ElementHandle& handle) {
  const auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return std::unexpected(pending(PyExc::ValueError, "text mutation owner is absent"));
  const auto bound = handle_owner_token_id(handle);
  if (!bound) return std::unexpected(pending(PyExc::ValueError, "text mutation needs a bound owner"));
  const bool paragraph_mode = resolved->path.contains(SegmentKind::Paragraph);
  const OwnerPath text_path =
      resolved->path.without([](SegmentKind k) { return k == SegmentKind::Paragraph || k == SegmentKind::Run; });
  const auto body = state.owners.view().keyed(text_path, true);
  const std::optional<std::uint64_t> body_id =
      body ? std::optional<std::uint64_t>(body->record().owner_id) : std::nullopt;

  OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  const auto bound_record = state.owners.find_owner(*bound);
  if (bound_record && bound_record->record().identity.kind == IdentityKind::Slide) {
    expand_for_path(state.owners, proofs, bound_record->path());
    for (OwnerProof& p : proofs.owners) {
      if (p.token_id != *bound) continue;
      p.text_claim = true;
      return proofs;
    }
    return std::unexpected(internal_fault("unchanged slide proof"));
  }
  expand_for_path(state.owners, proofs, text_path);
  if (bound_record) expand_for_path(state.owners, proofs, bound_record->path());

  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    const auto record = state.owners.find_owner(p.token_id);
    if (record) {
      const OwnerIdentity& id = record->record().identity;
      if (!paragraph_mode && id.is_text_owner() && record->path().extends(text_path)) return true;
      if (paragraph_mode && id.kind == IdentityKind::Run && record->path().extends(resolved->path)) return true;
    }
    if (p.token_id == *bound || (!paragraph_mode && body_id && p.token_id == *body_id)) p.text_claim = true;
    return false;
  });
  return proofs;
}

std::expected<OwnerProofs, PendingError> prove_text_append_owner(const OwnerTable& table,
                                                                 const ElementHandle& handle) {
  const auto bound = handle_owner_token_id(handle);
  if (!bound) return std::unexpected(pending(PyExc::ValueError, "text append needs a bound owner"));
  const auto bound_record = table.find_owner(*bound);
  if (!bound_record) return std::unexpected(pending(PyExc::ValueError, "text append owner is absent"));
  const OwnerPath bound_path = bound_record->path();
  OwnerProofs proofs = snapshot_owner_proofs(table);
  expand_for_path(table, proofs, bound_path);
  // An append adds a paragraph after the last one, or a run or field after
  // the paragraph's last item: every paragraph and run there was keeps its
  // place and its index (runs are counted among regular runs only), and no
  // text is replaced, so every owner survives where it is with its scopes.
  // The collections bound to the frame's text scope then count the new
  // item at their next access.
  return proofs;
}

std::expected<OwnerProofs, PendingError> collect_slide_wide_owner_proofs(const PresentationState& state,
                                                                         const engine::Presentation& staged) {
  const OwnerTable& table = state.owners;
  ScanCache scans(table);

  // The staged parts by key, for matching owners of changed parts.
  std::unordered_map<OwnerPartKey, std::vector<std::pair<PartKind, std::size_t>>, OwnerPartKeyHash> staged_by_key;
  for (PartKind kind : kAllKinds)
    for (std::size_t i = 0; i < document_part_count(staged, kind); ++i)
      staged_by_key[document_part_key(staged, kind, i)].emplace_back(kind, i);

  // Candidate blocks of the staged parts, with an index of identities.
  struct Candidates {
    std::unique_ptr<PartBlock> owned;
    const PartBlock* block = nullptr;
    std::unordered_map<OwnerIdentity, std::pair<std::uint32_t, std::uint32_t>, OwnerIdentityHash> by_identity;
  };
  std::map<std::pair<int, std::size_t>, Candidates> candidates;
  auto candidates_of = [&](PartKind kind, std::size_t index) -> std::expected<const Candidates*, PendingError> {
    auto key = std::pair(static_cast<int>(kind), index);
    auto it = candidates.find(key);
    if (it != candidates.end()) return &it->second;
    Candidates c;
    const auto& list = table.list(kind);
    if (index < list.size() && list[index]->built_from(document_part_model(staged, kind, index)) &&
        list[index]->key == document_part_key(staged, kind, index)) {
      c.block = list[index];
    } else {
      auto built = build_document_block(staged, kind, index);
      KAVLO_TRY(built);
      c.owned = std::move(*built);
      c.block = c.owned.get();
    }
    for (std::uint32_t i = 0; i < c.block->records.size(); ++i) {
      auto [at, fresh] = c.by_identity.try_emplace(c.block->records[i].identity, i, 0);
      ++at->second.second;
      (void)fresh;
    }
    return &candidates.emplace(key, std::move(c)).first->second;
  };

  OwnerProofs proofs;
  ChangedPaths changed_text;
  for (PartKind kind : kAllKinds) {
    const auto& list = table.list(kind);
    proofs.of(kind).items().assign(list.size(), kNoPartProof);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const PartBlock& block = *list[i];
      if (i < document_part_count(staged, kind) && block.built_from(document_part_model(staged, kind, i)) &&
          block.key == document_part_key(staged, kind, i)) {
        proofs.of(kind).items()[i] = i;
        continue;
      }
      const auto matches = staged_by_key.find(block.key);
      for (std::uint32_t r = 0; r < block.records.size(); ++r) {
        const RecordRef record{&block, i, r};
        const OwnerRecord& owner = block.records[r];
        const OwnerPath path = record.path();
        if (owner.identity.is_text_owner() && changed_text.extended_by(path)) continue;
        std::optional<OwnerPath> found;
        std::optional<std::uint64_t> found_slot;
        std::uint32_t count = 0;
        // Owners below shapes are matched in the scans of the candidate
        // parts, since they have records only where handles asked for them.
        const bool below_shape = !PartBlock::kept_from_start(owner.identity.kind);
        if (matches != staged_by_key.end()) {
          for (const auto& [k, index] : matches->second) {
            auto c = candidates_of(k, index);
            KAVLO_TRY(c);
            if (below_shape) {
              std::vector<OwnerPath> paths = (*c)->block->paths_of_owner_below_shape(owner.identity);
              count += static_cast<std::uint32_t>(paths.size());
              if (!found && !paths.empty()) {
                OwnerPath at;
                at.add(part_segment_kind(k), index);
                for (const Segment& segment : paths.front()) at.push_back(segment);
                found = std::move(at);
              }
              continue;
            }
            auto hit = (*c)->by_identity.find(owner.identity);
            if (hit == (*c)->by_identity.end()) continue;
            count += hit->second.second;
            if (!found) {
              const RecordRef at{(*c)->block, index, hit->second.first};
              found = at.path();
              found_slot = at.layout_slot();
            }
          }
        }
        if (count == 0) continue;
        if (count > 1) return std::unexpected(pending(PyExc::ValueError, "footer owner identity is ambiguous"));
        const OwnerPath destination = *found;
        bool claim = false;
        if (owner.identity.kind == IdentityKind::Shape) {
          claim = bodies_differ(scans.body(*state.document, path, std::nullopt),
                                scans.body(staged, destination, std::nullopt));
        } else if (owner.identity.kind == IdentityKind::TextBody) {
          claim = bodies_differ(scans.body(*state.document, path, owner.identity.cell),
                                scans.body(staged, destination, owner.identity.cell));
          if (claim) changed_text.add(path);
        }
        OwnerProof proof;
        proof.path = destination;
        proof.layout_slot = found_slot;
        proof.token_id = owner.owner_id;
        proof.text_claim = claim;
        proofs.owners.push_back(std::move(proof));
      }
    }
  }
  return proofs;
}

namespace {

// Whether relative path `path` begins with `prefix` (equal paths included).
bool relative_extends(const RelativePath& path, const RelativePath& prefix) {
  const std::size_t n = prefix.size();
  if (path.size() < n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (!(path[k] == prefix[k])) return false;
  return true;
}

// The text claim of a slide's own owner: whether the slide's notes changed,
// or the slide is on one side only.
std::expected<bool, PendingError> slide_text_claim(const engine::Presentation& live,
                                                   const engine::Presentation& staged, const OwnerPath& path) {
  const auto index = slide_index_of_path(path);
  KAVLO_TRY(index);
  const bool live_has = *index < live.slides.size();
  const bool staged_has = *index < staged.slides.size();
  if (live_has && staged_has)
    return notes_differ(live.slides[static_cast<std::size_t>(*index)], staged.slides[static_cast<std::size_t>(*index)]);
  return live_has != staged_has;
}

// The owner proofs of live block `block`, whose part proof kept its place
// `i` among the parts of `kind`, turned from that part proof: one per
// record in inventory order, read from the records directly, with the text
// claims of the bodies whose content changed and of a slide whose notes
// changed. The claims are found first, so that the paragraphs and runs
// below a changed body are left out rather than written and dropped again.
std::expected<void, PendingError> prove_kept_part(const engine::Presentation& live,
                                                  const engine::Presentation& staged, ScanCache& scans,
                                                  OwnerProofs& proofs, const PartBlock& block, PartKind kind,
                                                  std::size_t i) {
  const auto count = static_cast<std::uint32_t>(block.records.size());
  // The records of the bodies whose text changed, in order.
  base::InlineVector<std::uint32_t, 8> changed;
  for (std::uint32_t q = 0; q < count; ++q) {
    const OwnerRecord& r = block.records[q];
    if (r.identity.kind != IdentityKind::TextBody) continue;
    const OwnerPath path = RecordRef{&block, block.position, q}.path();
    if (bodies_differ(scans.body(live, path, r.identity.cell), scans.body(staged, path, r.identity.cell)))
      changed.push_back(q);
  }
  // Whether text owner `r` lies below a changed body. Both are of this
  // block, so their paths share the part's segment; an entry at the layout
  // slot has the empty path, which extends only itself.
  const auto below_changed = [&](const OwnerRecord& r) {
    return std::any_of(changed.begin(), changed.end(), [&](std::uint32_t c) {
      const OwnerRecord& body = block.records[c];
      if (body.layout_entry || r.layout_entry) return body.layout_entry && r.layout_entry;
      return relative_extends(r.relative_path, body.relative_path);
    });
  };
  drop_part_proof_in_place(proofs, kind, i);
  std::size_t next_changed = 0;
  for (std::uint32_t q = 0; q < count; ++q) {
    const OwnerRecord& r = block.records[q];
    const bool claimed = next_changed < changed.size() && changed[next_changed] == q;
    if (claimed) ++next_changed;
    else if (!changed.empty() && r.identity.is_text_owner() && below_changed(r)) continue;
    OwnerProof& p = proofs.owners.emplace_back();
    place_record_proof(p, r, kind, i);
    p.text_claim = claimed;
    if (r.identity.kind == IdentityKind::Slide) {
      auto claim = slide_text_claim(live, staged, RecordRef{&block, block.position, q}.path());
      KAVLO_TRY(claim);
      p.text_claim = *claim;
    }
  }
  return {};
}

// The text claims of one part of `kind` at `i` whose model `staged` may no
// longer share with the live document: its part proof turns into owner
// proofs, text bodies whose content changed (and slides whose notes
// changed) get the text claim, and the paragraphs and runs below a changed
// body are dropped. Every path of a part starts with the part's own
// segment, so the owners below this part's changed bodies are among the
// proofs this part gave, which are looked at again while they are at hand.
std::expected<void, PendingError> prove_changed_text_part(const PresentationState& state,
                                                          const engine::Presentation& staged, ScanCache& scans,
                                                          OwnerProofs& proofs, PartKind kind, std::size_t i) {
  const OwnerTable& table = state.owners;
  const engine::Presentation& live = *state.document;
  const bool in_live = i < document_part_count(live, kind);
  const bool in_staged = i < document_part_count(staged, kind);
  bool same = in_live && in_staged && shares_model(live, staged, kind, i);
  if (kind == PartKind::Slide && in_live && in_staged && notes_differ(live.slides[i], staged.slides[i])) same = false;
  if (kind == PartKind::Slide && in_live != in_staged) same = false;
  if (same) return {};
  // A part proof that keeps its place turns into its block's records, one
  // proof per record in order: those records are read directly rather than
  // found again by token id.
  const auto& list = table.list(kind);
  const auto& parts = proofs.of(kind);
  if (i < parts.size() && parts[i] == i && i < list.size())
    return prove_kept_part(live, staged, scans, proofs, *list[i], kind, i);
  const std::size_t first = proofs.owners.size();
  expand_part_proof(table, proofs, kind, i);
  std::vector<OwnerPath> changed;  // the bodies of this part whose text changed
  for (std::size_t q = first; q < proofs.owners.size(); ++q) {
    OwnerProof& p = proofs.owners[q];
    const auto record = table.find_owner(p.token_id);
    if (!record) continue;
    const OwnerIdentity& id = record->record().identity;
    if (id.kind == IdentityKind::TextBody) {
      const OwnerPath path = record->path();
      if (bodies_differ(scans.body(live, path, id.cell), scans.body(staged, path, id.cell))) {
        p.text_claim = true;
        changed.push_back(path);
      }
    } else if (id.kind == IdentityKind::Slide) {
      auto claim = slide_text_claim(live, staged, record->path());
      KAVLO_TRY(claim);
      p.text_claim = *claim;
    }
  }
  if (changed.empty()) return {};
  // The paragraphs and runs below the changed bodies go; the order of the
  // rest is kept.
  const auto below_changed = [&](std::size_t q) {
    const auto record = table.find_owner(proofs.owners[q].token_id);
    if (!record || !record->record().identity.is_text_owner()) return false;
    const OwnerPath path = record->path();
    return std::any_of(changed.begin(), changed.end(), [&](const OwnerPath& body) {
      return body.empty() ? path.empty() : path.extends(body);  // an empty path extends only itself
    });
  };
  // Kept in order, as a removal would keep them.
  std::size_t out = first;
  const std::size_t end = proofs.owners.size();
  for (std::size_t q = first; q < end; ++q) {
    if (below_changed(q)) continue;
    if (out != q) proofs.owners[out] = std::move(proofs.owners[q]);
    ++out;
  }
  proofs.owners.erase(proofs.owners.begin() + static_cast<std::ptrdiff_t>(out), proofs.owners.end());
  return {};
}

// Whether only slide and notes models can differ: the slide list keeps its
// length and every layout and master model is shared.
bool only_slides_may_differ(const engine::Presentation& live, const engine::Presentation& staged) {
  if (live.slides.size() != staged.slides.size()) return false;
  for (PartKind kind : {PartKind::Layout, PartKind::Master}) {
    const std::size_t n = document_part_count(live, kind);
    if (n != document_part_count(staged, kind)) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!shares_model(live, staged, kind, i)) return false;
  }
  return true;
}

// `touched` in increasing order without repeats.
std::vector<std::size_t> sorted_slides(std::span<const std::size_t> touched) {
  std::vector<std::size_t> slides(touched.begin(), touched.end());
  std::sort(slides.begin(), slides.end());
  slides.erase(std::unique(slides.begin(), slides.end()), slides.end());
  return slides;
}

}  // namespace

std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged) {
  const OwnerTable& table = state.owners;
  ScanCache scans(table);
  OwnerProofs proofs = snapshot_owner_proofs(table);
  for (PartKind kind : kAllKinds) {
    const std::size_t count = table.list(kind).size();
    for (std::size_t i = 0; i < count; ++i)
      KAVLO_TRY(prove_changed_text_part(state, staged, scans, proofs, kind, i));
  }
  std::move(scans).keep_staged(staged, proofs);
  return proofs;
}

std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged,
                                                                     std::span<const std::size_t> touched_slides) {
  if (!only_slides_may_differ(*state.document, staged)) return collect_changed_text_owners(state, staged);
  const OwnerTable& table = state.owners;
  const std::vector<std::size_t> slides = sorted_slides(touched_slides);
  ScanCache scans(table);
  scans.reserve(staged, PartKind::Slide, slides.size());
  OwnerProofs proofs = snapshot_owner_proofs(table);
  const std::size_t count = table.list(PartKind::Slide).size();
  // A visited slide whose model changed gives at most one owner proof per
  // record of its block: room for all of them at once, so that the list is
  // not moved as it grows.
  std::size_t records = 0;
  const auto& summaries = table.summaries(PartKind::Slide);
  for (std::size_t i : slides)
    if (i < summaries.size()) records += summaries[i].records;
  proofs.owners.reserve(records);
  for (std::size_t i : slides) {
    if (i >= count) continue;
    KAVLO_TRY(prove_changed_text_part(state, staged, scans, proofs, PartKind::Slide, i));
  }
  // The proofs, begun from a snapshot, list the visited slides left
  // without a part proof.
  std::move(scans).keep_staged(staged, proofs);
  return proofs;
}

// What the prover took: the proofs so far (the snapshot with the given
// slides' part proofs turned into owner proofs), the scans they read and
// the slides given.
struct ChangedTextProver::Taken {
  explicit Taken(const OwnerTable& table) : scans(table), proofs(snapshot_owner_proofs(table)) {}
  ScanCache scans;
  OwnerProofs proofs;
  std::vector<std::size_t> slides;
};

ChangedTextProver::ChangedTextProver(const PresentationState& state, const engine::Presentation& staged)
    : state_(state), staged_(staged) {}

ChangedTextProver::~ChangedTextProver() = default;

void ChangedTextProver::read_ahead(std::span<const std::size_t> slides, std::size_t at) const {
  const auto& blocks = state_.owners.list(PartKind::Slide);
  auto block_at = [&](std::size_t k) -> const PartBlock* {
    return slides[k] < blocks.size() ? blocks[slides[k]] : nullptr;
  };
  read_blocks_ahead(at, slides.size(), 2, 1, block_at);
  if (at + 1 < slides.size())
    if (const PartBlock* block = block_at(at + 1); block != nullptr && block->scan) {
      base::prefetch(block->scan.get());
      block->scan->prefetch_storage();
    }
}

void ChangedTextProver::add_slide(std::size_t i) {
  if (gave_up_) return;
  const OwnerTable& table = state_.owners;
  const std::size_t count = table.list(PartKind::Slide).size();
  // Room is taken in two steps. The first slide gets room for itself and a
  // few after it: a change of one slide or a few (the usual edit) then takes
  // no large block of memory, whose allocation and release cost more than
  // the proofs themselves on a large deck. Once a change goes on past that
  // room, it gets room for every slide still to come and all their records'
  // proofs at once, so that nothing taken is moved again as the lists grow
  // (room that is not used is never touched). A very large deck gets room
  // for a bounded part of that, so that a change of one slide early in it
  // does not take room for all.
  constexpr std::size_t kFirstSlides = 8;
  constexpr std::size_t kMostSlides = std::size_t{1} << 13;
  constexpr std::size_t kMostProofs = std::size_t{1} << 15;
  auto make_room = [&](std::size_t slides) {
    const std::size_t rest = std::min(count > i ? count - i : 1, slides);
    taken_->slides.reserve(taken_->slides.size() + rest);
    taken_->scans.reserve(staged_, PartKind::Slide, taken_->slides.size() + rest);
    // The records of the slides from `i` on, reckoned from the slides'
    // share of the table rather than summed slide by slide: a change of one
    // slide in a large deck reads no summary of the slides after it. A
    // guess short of the need lets the list grow as lists do.
    std::size_t records = table.slide_record_count();
    if (count > 0) records = records / count * rest + records % count;
    taken_->proofs.owners.reserve(taken_->proofs.owners.size() + std::min(records, kMostProofs));
  };
  if (!taken_) {
    taken_ = std::make_unique<Taken>(table);
    make_room(kFirstSlides);
  } else if (taken_->slides.back() >= i) {
    taken_.reset();
    gave_up_ = true;
    return;
  } else if (taken_->slides.size() == kFirstSlides) {
    make_room(kMostSlides);
  }
  taken_->slides.push_back(i);
  if (i >= count) return;
  if (!prove_changed_text_part(state_, staged_, taken_->scans, taken_->proofs, PartKind::Slide, i)) {
    taken_.reset();
    gave_up_ = true;
  }
}

std::expected<OwnerProofs, PendingError> collect_changed_text_owners(const PresentationState& state,
                                                                     const engine::Presentation& staged,
                                                                     std::span<const std::size_t> touched_slides,
                                                                     ChangedTextProver& prover) {
  std::unique_ptr<ChangedTextProver::Taken> taken = std::move(prover.taken_);
  if (taken && &prover.state_ == &state && &prover.staged_ == &staged &&
      only_slides_may_differ(*state.document, staged) && sorted_slides(touched_slides) == taken->slides) {
    std::move(taken->scans).keep_staged(staged, taken->proofs);
    return std::move(taken->proofs);
  }
  taken.reset();
  return collect_changed_text_owners(state, staged, touched_slides);
}

void retain_unchanged_owners(OwnerProofs& proofs, const OwnerTable& table, std::uint64_t target_token_id,
                             ElementKind element, const OwnerPath& target_path) {
  if (const auto target = table.find_owner(target_token_id)) {
    const OwnerPath path = target->record().layout_entry
                               ? OwnerPath{}.with(SegmentKind::SlideLayout, target->position)
                               : target->path();
    expand_for_path(table, proofs, path);
  }
  expand_for_path(table, proofs, target_path);
  std::erase_if(proofs.owners, [&](OwnerProof& p) {
    const auto record = table.find_owner(p.token_id);
    if (!record) return false;
    const OwnerRecord& r = record->record();
    if (p.token_id == target_token_id) {
      if (element != ElementKind::Table) p.xml_child_claim = true;
      if (element != ElementKind::Run) p.text_claim = true;
      if (r.has_grid) p.grid_claim = true;
      return false;
    }
    const OwnerPath path = r.layout_entry ? OwnerPath{}.with(SegmentKind::SlideLayout, record->position)
                                          : record->path();
    if (!path.extends(target_path)) return false;
    switch (element) {
      case ElementKind::TextFrame: return r.identity.is_text_owner();
      case ElementKind::Paragraph: return r.identity.kind == IdentityKind::Run;
      case ElementKind::Run: return false;
      default: return true;
    }
  });
}

void retain_owners_outside_path(OwnerProofs& proofs, const OwnerTable& table, const OwnerPath& path) {
  expand_for_path(table, proofs, path);
  std::erase_if(proofs.owners, [&](const OwnerProof& p) { return !p.layout_slot && p.path.extends(path); });
}

void retain_owners_by_token(std::vector<GradientStopOwner>& owners, const ElementHandle& handle,
                            std::uint32_t fill_target) {
  const auto bound = handle_owner_token_id(handle);
  if (!bound) return;
  std::erase_if(owners, [&](const GradientStopOwner& o) {
    return o.owner_token_id == *bound && o.fill_target == fill_target;
  });
}

}  // namespace kavlo::owners
