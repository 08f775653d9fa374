#include "owners/inventory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/document/error.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

// A path's hash with the text-body flag, finished so that its top bits are
// as evenly spread as the rest (the path index is bucketed by them), and
// cut to the 32 bits a path index entry holds. Its lowest bit is the flag
// itself, so that two equal hashes have the same flag and `find` need not
// read a record's identity to tell them apart.
std::uint32_t path_key_hash(const OwnerPath& path, bool text_body) {
  std::uint64_t h = static_cast<std::uint64_t>(OwnerPathHash{}(path)) * 2 + (text_body ? 1 : 0);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return (static_cast<std::uint32_t>(h >> 32) & ~std::uint32_t{1}) | (text_body ? 1u : 0u);
}

// The identity of an owner of `kind` in the block's part, on the shape
// `shape_id` when it has one.
OwnerIdentity block_identity(const PartBlock& block, IdentityKind kind, std::optional<std::uint32_t> shape_id) {
  OwnerIdentity id;
  id.kind = kind;
  id.key = block.key;
  id.shape_id = shape_id;
  return id;
}

// A shape's identity, with its kind.
OwnerIdentity shape_identity(const PartBlock& block, const engine::ShapeScanNode& node) {
  OwnerIdentity id = block_identity(block, IdentityKind::Shape, node.shape_id);
  id.shape_kind = node.kind;
  return id;
}

// Whether the shape is a graphic frame holding a table, whose cells are
// owners too.
bool holds_table(const engine::ShapeScanNode& node) {
  return node.kind == engine::ShapeKind::GraphicFrame && node.has_table;
}

// The shape ids of a block's records while it is built: a slide of a few
// shapes keeps them inline, so that building its block (at every edit of
// it) takes no allocation for them.
using ShapeIdList = base::InlineVector<std::uint32_t, 32>;

// Appends the records of a part's shape tree below `prefix`, with each
// record's entry of the path index (its path hash) taken while the path is
// at hand, and each shape id with a count of one.
class BlockBuilder {
 public:
  // `shape_ids` receives the id of each shape record that has one, in
  // record order.
  BlockBuilder(PartBlock& block, const engine::ShapeTreeScan& scan, ShapeIdList& shape_ids, RecordSink* sink)
      : block_(block), scan_(scan), shape_ids_(shape_ids), sink_(sink) {}

  void shapes() {
    for (std::size_t k = 0; k < scan_.children.size(); ++k)
      shape(scan_.node(scan_.children[k]), OwnerPath{}.with(SegmentKind::Shape, k));
  }

 private:
  OwnerRecord& add(const OwnerPath& path, OwnerIdentity identity, bool has_grid = false) {
    const auto index = static_cast<std::uint32_t>(block_.records.size());
    OwnerRecord& record = block_.records.emplace_back();
    record.relative_path = RelativePath(path);
    record.identity = std::move(identity);
    record.has_grid = has_grid;
    block_.lookup.emplace_back(path_key_hash(path, record.identity.is_text_body()), index);
    if (record.identity.kind == IdentityKind::Shape && record.identity.shape_id)
      shape_ids_.push_back(*record.identity.shape_id);
    if (sink_ != nullptr) sink_->took(block_, index);
    return record;
  }

  OwnerIdentity identity(IdentityKind kind, std::optional<std::uint32_t> shape_id) const {
    return block_identity(block_, kind, shape_id);
  }

  void shape(const engine::ShapeScanNode& node, const OwnerPath& path) {
    OwnerIdentity id = shape_identity(block_, node);
    const bool table = holds_table(node);
    add(path, std::move(id), table);
    // A group's children, and those of an alternate-content element's
    // fallback, which shape collections list (read-only). The cells and
    // text owners below a shape get their records when asked for.
    if (node.kind == engine::ShapeKind::Group || node.kind == engine::ShapeKind::AlternateContent) {
      for (std::size_t n = 0; n < node.children.size(); ++n)
        shape(scan_.node(node.children[n]), path.with(SegmentKind::Shape, n));
    }
  }

  PartBlock& block_;
  const engine::ShapeTreeScan& scan_;
  ShapeIdList& shape_ids_;
  RecordSink* sink_;
};

using LookupEntry = std::pair<std::uint32_t, std::uint32_t>;

// Path lists at least this long are kept in buckets (see sort_path_entries).
constexpr std::size_t kBucketedPathEntries = 512;

// Orders a block's path entries by hash, and entries of one hash by record
// index: a path index is looked up by binary search. A long list is first
// spread in place into buckets by the top bits of the hash, whose bits are
// evenly spread, so that sorting costs about the same per entry for a
// slide of ten thousand shapes as for one of a hundred; each bucket is then
// short and sorted on its own. The buckets' ends are kept in `bucket_ends`
// (left empty for a short list): a lookup in a long list then reads its
// bucket's end and a few entries, rather than halving its way through the
// whole list, whose far steps are not in the cache on a large slide.
void sort_path_entries(std::vector<LookupEntry>& entries, std::vector<std::uint32_t>& bucket_ends) {
  bucket_ends.clear();
  const std::size_t n = entries.size();
  if (n < kBucketedPathEntries) {
    std::sort(entries.begin(), entries.end());
    return;
  }
  // About eight entries a bucket, in at most 8,192 buckets.
  const unsigned bits = std::min<unsigned>(13, static_cast<unsigned>(std::bit_width(n / 8)));
  const unsigned shift = 32 - bits;
  const std::size_t buckets = std::size_t{1} << bits;
  auto bucket_of = [shift](const LookupEntry& e) { return static_cast<std::size_t>(e.first >> shift); };
  std::vector<std::uint32_t> ends(buckets, 0);
  for (const LookupEntry& e : entries) ++ends[bucket_of(e)];
  std::vector<std::uint32_t> next(buckets, 0);
  std::uint32_t at = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    next[b] = at;
    at += ends[b];
    ends[b] = at;
  }
  // Each entry is copied to its bucket in a second list, read in order:
  // the copies do not wait on one another, where moving the entries in
  // place would read each next one from where the last went (a miss on a
  // large slide, one after the other). The list is then copied back, in
  // order too, so that the entries keep the room reserved for the shape
  // ids and the second list needs room for the entries only.
  {
    auto spread = std::make_unique_for_overwrite<LookupEntry[]>(n);
    for (const LookupEntry& e : entries) spread[next[bucket_of(e)]++] = e;
    std::copy_n(spread.get(), n, entries.begin());
  }
  std::uint32_t first = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const auto begin = entries.begin() + first;
    const auto end = entries.begin() + ends[b];
    first = ends[b];
    if (end - begin > 32) {
      std::sort(begin, end);
      continue;
    }
    // Insertion sort: the buckets are short.
    for (auto it = begin; it != end; ++it) {
      const LookupEntry e = *it;
      auto hole = it;
      for (; hole != begin && e < *std::prev(hole); --hole) *hole = *std::prev(hole);
      *hole = e;
    }
  }
  bucket_ends = std::move(ends);
}

// How many records `BlockBuilder` adds for a text body, a shape and a
// tree: the block's record list is sized once, so that building it moves
// no record.
std::size_t text_record_count(const engine::TextBodyScan& body) {
  std::size_t n = 1 + body.paragraph_runs.size();
  for (std::uint32_t runs : body.paragraph_runs) n += runs;
  return n;
}

// Besides the records of a tree: how many of them are shapes with an id,
// and how many hold a grid (the table frames).
struct TreeTally {
  std::size_t with_ids = 0;
  std::size_t grids = 0;
  std::size_t shapes = 0;
};

std::size_t shape_record_count(const engine::ShapeTreeScan& scan, const engine::ShapeScanNode& node,
                               TreeTally& tally) {
  std::size_t n = 1;
  ++tally.shapes;
  if (node.shape_id) ++tally.with_ids;
  if (node.kind == engine::ShapeKind::GraphicFrame && node.has_table) {
    ++tally.grids;
    for (const auto& row : node.rows)
      for (const auto& cell : row) n += 1 + (cell.text_body ? text_record_count(*cell.text_body) : 0);
  }
  if (node.kind == engine::ShapeKind::Group || node.kind == engine::ShapeKind::AlternateContent)
    for (std::uint32_t child : node.children) n += shape_record_count(scan, scan.node(child), tally);
  if (node.kind == engine::ShapeKind::Shape && node.text_body) n += text_record_count(*node.text_body);
  return n;
}

// The records of a tree, with its tally.
std::size_t tree_record_count(const engine::ShapeTreeScan& scan, TreeTally& tally) {
  std::size_t n = 0;
  for (std::uint32_t child : scan.children) n += shape_record_count(scan, scan.node(child), tally);
  return n;
}

}  // namespace

SegmentKind part_segment_kind(PartKind kind) {
  switch (kind) {
    case PartKind::Slide: return SegmentKind::Slide;
    case PartKind::Layout: return SegmentKind::SlideLayout;
    case PartKind::Master: return SegmentKind::SlideMaster;
  }
  return SegmentKind::Slide;
}

std::optional<PartKind> part_kind_of_segment(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Slide: return PartKind::Slide;
    case SegmentKind::SlideLayout: return PartKind::Layout;
    case SegmentKind::SlideMaster: return PartKind::Master;
    default: return std::nullopt;
  }
}

std::size_t OwnerPartKeyHash::operator()(const OwnerPartKey& key) const {
  std::uint64_t h = static_cast<std::uint64_t>(key.kind);
  if (key.kind == PartKind::Slide) return static_cast<std::size_t>(mix(h, key.slide_id));
  return static_cast<std::size_t>(mix(h, std::hash<std::string_view>{}(key.name())));
}

std::size_t OwnerIdentityHash::operator()(const OwnerIdentity& id) const {
  std::uint64_t h = static_cast<std::uint64_t>(id.kind);
  h = mix(h, OwnerPartKeyHash{}(id.key));
  h = mix(h, id.shape_id ? *id.shape_id + 1ULL : 0);
  h = mix(h, static_cast<std::uint64_t>(id.shape_kind));
  if (id.cell) h = mix(mix(h, id.cell->row + 1), id.cell->column);
  h = mix(mix(h, id.paragraph), id.run);
  return static_cast<std::size_t>(h);
}

RelativePath::RelativePath(const OwnerPath& path) {
  bool packs = path.size() <= kInline;
  for (std::size_t i = 0; packs && i < path.size(); ++i)
    packs = (path[i].index >> kIndexBits) == 0 && static_cast<std::uint64_t>(path[i].kind) <= kKindMask;
  if (!packs) {
    words_.heap = new OwnerPath(path);
    size_ = kSpilled;
    return;
  }
  unsigned __int128 all = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    all |= static_cast<unsigned __int128>((path[i].index << kKindBits) | static_cast<std::uint64_t>(path[i].kind))
           << (kSegmentBits * i);
  words_.packed[0] = static_cast<std::uint64_t>(all);
  words_.packed[1] = static_cast<std::uint64_t>(all >> 64);
  size_ = static_cast<std::uint8_t>(path.size());
}

RelativePath::RelativePath(const RelativePath& other) : words_(other.words_), size_(other.size_) {
  if (size_ == kSpilled) words_.heap = new OwnerPath(*other.words_.heap);
}

RelativePath& RelativePath::operator=(const RelativePath& other) {
  if (this != &other) *this = RelativePath(other);
  return *this;
}

RelativePath& RelativePath::operator=(RelativePath&& other) noexcept {
  if (this == &other) return *this;
  if (size_ == kSpilled) delete words_.heap;
  words_ = std::exchange(other.words_, Words{});
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void RelativePath::append_to(OwnerPath& out) const {
  if (size_ == kSpilled) {
    for (const Segment& s : *words_.heap) out.push_back(s);
    return;
  }
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
}

bool operator==(const RelativePath& a, const OwnerPath& b) {
  if (a.size_ == RelativePath::kSpilled) return *a.words_.heap == b;
  if (a.size_ != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

bool operator==(const RelativePath& a, const RelativePath& b) {
  if (a.size_ != RelativePath::kSpilled && b.size_ != RelativePath::kSpilled) {
    // Unused bits are clear, so equal paths have equal words.
    return a.size_ == b.size_ && a.words_.packed[0] == b.words_.packed[0] && a.words_.packed[1] == b.words_.packed[1];
  }
  return a == b.path();
}

std::optional<std::uint32_t> PartBlock::find(const OwnerPath& relative, bool text_body) const {
  const std::uint32_t hash = path_key_hash(relative, text_body);
  auto begin = lookup.begin();
  auto end = lookup.begin() + path_entries;
  if (!path_buckets.empty()) {
    // The buckets are a power of two in number, taken by the hash's top bits.
    const auto shift = static_cast<unsigned>(32 - std::countr_zero(path_buckets.size()));
    const auto b = static_cast<std::size_t>(hash >> shift);
    begin = lookup.begin() + (b == 0 ? 0 : path_buckets[b - 1]);
    end = lookup.begin() + path_buckets[b];
  }
  auto it = std::lower_bound(begin, end, std::pair<std::uint32_t, std::uint32_t>(hash, 0));
  // An entry's hash holds the record's text-body flag (see `path_key_hash`),
  // so only the path is compared.
  for (; it != end && it->first == hash; ++it)
    if (records[it->second].relative_path == relative) return it->second;
  if (!made.empty()) {
    for (auto [at, last] = made.equal_range(hash); at != last; ++at)
      if (records[at->second].relative_path == relative) return at->second;
  }
  return std::nullopt;
}

std::optional<OwnerIdentity> PartBlock::owner_below_shape(const OwnerPath& relative, bool text_body) const {
  if (!scan || relative.empty() || relative[0].kind != SegmentKind::Shape) return std::nullopt;
  const engine::ShapeTreeScan& s = *scan;
  if (relative[0].index >= s.children.size()) return std::nullopt;
  const engine::ShapeScanNode* node = &s.node(s.children[static_cast<std::size_t>(relative[0].index)]);
  std::size_t i = 1;
  for (; i < relative.size() && relative[i].kind == SegmentKind::Shape; ++i) {
    if (node->kind != engine::ShapeKind::Group && node->kind != engine::ShapeKind::AlternateContent) return std::nullopt;
    if (relative[i].index >= node->children.size()) return std::nullopt;
    node = &s.node(node->children[static_cast<std::size_t>(relative[i].index)]);
  }
  OwnerIdentity id;
  id.key = key;
  id.shape_id = node->shape_id;
  const engine::TextBodyScan* body = nullptr;
  if (i + 1 < relative.size() && relative[i].kind == SegmentKind::TableRow &&
      relative[i + 1].kind == SegmentKind::TableColumn) {
    if (node->kind != engine::ShapeKind::GraphicFrame || !node->has_table) return std::nullopt;
    const std::uint64_t r = relative[i].index;
    const std::uint64_t c = relative[i + 1].index;
    if (r >= node->rows.size() || c >= node->rows[static_cast<std::size_t>(r)].size()) return std::nullopt;
    const auto& cell = node->rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    id.cell = CellAddress{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
    i += 2;
    if (i == relative.size() && !text_body) {
      id.kind = IdentityKind::Cell;
      return id;
    }
    if (!cell.text_body) return std::nullopt;
    body = &*cell.text_body;
  } else {
    if (node->kind != engine::ShapeKind::Shape || !node->text_body) return std::nullopt;
    body = &*node->text_body;
  }
  if (i == relative.size()) {
    if (!text_body) return std::nullopt;  // the shape itself, or a cell done above
    id.kind = IdentityKind::TextBody;
    return id;
  }
  if (text_body || relative[i].kind != SegmentKind::Paragraph) return std::nullopt;
  const std::uint64_t p = relative[i].index;
  if (p >= body->paragraph_runs.size()) return std::nullopt;
  id.paragraph = static_cast<std::uint32_t>(p);
  if (i + 1 == relative.size()) {
    id.kind = IdentityKind::Paragraph;
    return id;
  }
  if (i + 2 != relative.size() || relative[i + 1].kind != SegmentKind::Run) return std::nullopt;
  const std::uint64_t r = relative[i + 1].index;
  if (r >= body->paragraph_runs[static_cast<std::size_t>(p)]) return std::nullopt;
  id.kind = IdentityKind::Run;
  id.run = static_cast<std::uint32_t>(r);
  return id;
}

bool PartBlock::has_owner(const OwnerPath& relative, bool text_body) const {
  return find(relative, text_body).has_value() || owner_below_shape(relative, text_body).has_value();
}

std::optional<std::uint32_t> PartBlock::make_record(const OwnerPath& relative, bool text_body) {
  if (auto found = find(relative, text_body)) return found;
  auto identity = owner_below_shape(relative, text_body);
  if (!identity) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(records.size());
  OwnerRecord& record = records.emplace_back();
  record.relative_path = RelativePath(relative);
  record.identity = std::move(*identity);
  made.emplace(path_key_hash(relative, text_body), index);
  return index;
}

std::vector<OwnerPath> PartBlock::paths_of_owner_below_shape(const OwnerIdentity& identity) const {
  std::vector<OwnerPath> out;
  if (kept_from_start(identity.kind) || !(identity.key == key)) return out;
  const bool text_body = identity.is_text_body();
  for (const OwnerRecord& r : records) {
    if (r.identity.kind != IdentityKind::Shape || r.identity.shape_id != identity.shape_id) continue;
    OwnerPath path = r.relative_path.path();
    if (identity.cell) {
      path.add(SegmentKind::TableRow, identity.cell->row);
      path.add(SegmentKind::TableColumn, identity.cell->column);
    }
    if (identity.kind == IdentityKind::Paragraph || identity.kind == IdentityKind::Run)
      path.add(SegmentKind::Paragraph, identity.paragraph);
    if (identity.kind == IdentityKind::Run) path.add(SegmentKind::Run, identity.run);
    if (auto found = owner_below_shape(path, text_body); found && *found == identity) out.push_back(std::move(path));
  }
  return out;
}

std::uint32_t PartBlock::shape_id_count(std::uint32_t id) const {
  const auto begin = lookup.begin() + path_entries;
  auto it = std::lower_bound(begin, lookup.end(), std::pair<std::uint32_t, std::uint32_t>(id, 0));
  return it != lookup.end() && it->first == id ? it->second : 0;
}

bool PartBlock::built_from(const engine::SharedModel<pml::SlidePart>* other) const {
  if (!model || other == nullptr) return !model && other == nullptr;
  return model->shares_with(*other);
}

std::shared_ptr<const engine::ShapeTreeScan> PartBlock::scan_of(
    const engine::SharedModel<pml::SlidePart>& other) const {
  if (built_from(&other) && scan) return scan;
  const pml::GroupShape& tree = other.get().common_data.shape_tree;
  if (scan && model) return engine::scan_shape_tree_from(tree, model->get().common_data.shape_tree, scan);
  auto scanned = engine::scan_shape_tree(tree);
  if (!scanned) return nullptr;
  return std::make_shared<const engine::ShapeTreeScan>(std::move(*scanned));
}

std::expected<std::unique_ptr<PartBlock>, PendingError> build_part_block(
    PartKind kind, OwnerPartKey key, std::string_view part_name, const engine::SharedModel<pml::SlidePart>* model,
    std::shared_ptr<const engine::ShapeTreeScan> scan, RecordSink* sink, const PartBlock* previous) {
  auto block = std::make_unique<PartBlock>();
  block->kind = kind;
  block->key = std::move(key);

  if (model != nullptr) {
    block->model = *model;
    if (!scan && previous != nullptr && previous->scan && previous->model)
      scan = engine::scan_shape_tree_from(model->get().common_data.shape_tree,
                                          previous->model->get().common_data.shape_tree, previous->scan);
    if (!scan) {
      auto scanned = engine::scan_shape_tree(model->get().common_data.shape_tree);
      if (!scanned)
        return std::unexpected(
            core_error_as_value_error(engine::malformed_part_error(std::string(part_name), scanned.error())));
      scan = std::make_shared<const engine::ShapeTreeScan>(std::move(*scanned));
    }
    block->scan = std::move(scan);
  }
  TreeTally tally;
  const std::size_t owner_count = 1 + (block->scan && model != nullptr ? tree_record_count(*block->scan, tally) : 0);
  block->owner_count = static_cast<std::uint32_t>(owner_count);
  const std::size_t record_count = 1 + tally.shapes;
  block->records.reserve(record_count);
  block->lookup.reserve(record_count + tally.with_ids);
  if (sink != nullptr) sink->begin(*block, record_count);

  OwnerRecord entry;
  entry.layout_entry = kind == PartKind::Layout;
  entry.identity.kind = kind == PartKind::Slide    ? IdentityKind::Slide
                        : kind == PartKind::Layout ? IdentityKind::Layout
                                                   : IdentityKind::Master;
  entry.identity.key = block->key;
  block->records.push_back(std::move(entry));
  if (sink != nullptr) sink->took(*block, 0);
  // The whole layout's entry is found by its slot, not its path.
  if (kind != PartKind::Layout) block->lookup.emplace_back(path_key_hash(OwnerPath{}, false), 0);
  ShapeIdList shape_ids;
  shape_ids.reserve(tally.with_ids);
  if (model != nullptr) BlockBuilder(*block, *block->scan, shape_ids, sink).shapes();

  // The path index, then the shape ids with their counts: the ids are
  // sorted (they usually come in order already) and equal ids merged.
  auto& lookup = block->lookup;
  block->path_entries = static_cast<std::uint32_t>(lookup.size());
  sort_path_entries(lookup, block->path_buckets);
  if (!std::is_sorted(shape_ids.begin(), shape_ids.end())) std::sort(shape_ids.begin(), shape_ids.end());
  for (std::uint32_t id : shape_ids) {
    if (lookup.size() > block->path_entries && lookup.back().first == id) ++lookup.back().second;
    else lookup.emplace_back(id, 1);
  }
  return block;
}

std::size_t document_part_count(const engine::Presentation& document, PartKind kind) {
  switch (kind) {
    case PartKind::Slide: return document.slides.size();
    case PartKind::Layout: return document.layouts.size();
    case PartKind::Master: return document.masters.size();
  }
  return 0;
}

OwnerPartKey document_part_key(const engine::Presentation& document, PartKind kind, std::size_t index) {
  switch (kind) {
    case PartKind::Slide: return OwnerPartKey::slide(document.slides[index].slide_id);
    case PartKind::Layout: return OwnerPartKey::named(kind, document.layouts[index].part_name);
    case PartKind::Master: return OwnerPartKey::named(kind, document.masters[index].part_name);
  }
  return {};
}

const engine::SharedModel<pml::SlidePart>* document_part_model(const engine::Presentation& document, PartKind kind,
                                                              std::size_t index) {
  switch (kind) {
    case PartKind::Slide: return &document.slides[index].slide;
    case PartKind::Layout: return &document.layouts[index].layout;
    case PartKind::Master: return document.masters[index].model();
  }
  return nullptr;
}

static const std::string& document_part_name(const engine::Presentation& document, PartKind kind, std::size_t index) {
  switch (kind) {
    case PartKind::Slide: return document.slides[index].part_name;
    case PartKind::Layout: return document.layouts[index].part_name;
    default: return document.masters[index].part_name;
  }
}

std::expected<std::unique_ptr<PartBlock>, PendingError> build_document_block(
    const engine::Presentation& document, PartKind kind, std::size_t index,
    std::shared_ptr<const engine::ShapeTreeScan> scan, RecordSink* sink, const PartBlock* previous) {
  return build_part_block(kind, document_part_key(document, kind, index), document_part_name(document, kind, index),
                          document_part_model(document, kind, index), std::move(scan), sink, previous);
}

PartSummary summarize(const PartBlock& block) {
  return PartSummary{block.model ? &block.model->get() : nullptr, block.key.slide_id, block.owner_count};
}

// --- Records and views

OwnerPath RecordRef::path() const {
  const OwnerRecord& r = record();
  if (r.layout_entry) return {};
  OwnerPath out;
  out.add(part_segment_kind(block->kind), position);
  r.relative_path.append_to(out);
  return out;
}

std::optional<std::uint64_t> RecordRef::layout_slot() const {
  if (record().layout_entry) return position;
  return std::nullopt;
}

OwnerAddress RecordRef::address() const {
  const OwnerRecord& r = record();
  return OwnerAddress{path(), layout_slot(), r.identity, r.has_grid};
}

const std::vector<PartBlock*>& OwnerTableView::list(PartKind kind) const {
  switch (kind) {
    case PartKind::Slide: return *slides;
    case PartKind::Layout: return *layouts;
    default: return *masters;
  }
}

const PartBlock* OwnerTableView::block(PartKind kind, std::size_t position) const {
  const auto& l = list(kind);
  return position < l.size() ? l[position] : nullptr;
}

std::optional<RecordRef> OwnerTableView::keyed(const OwnerPath& path, bool text_body) const {
  if (path.empty()) return std::nullopt;
  const auto kind = part_kind_of_segment(path[0].kind);
  if (!kind) return std::nullopt;
  const PartBlock* b = block(*kind, static_cast<std::size_t>(path[0].index));
  if (b == nullptr || path[0].index != static_cast<std::size_t>(path[0].index)) return std::nullopt;
  auto index = b->find(path.suffix(1), text_body);
  if (!index) return std::nullopt;
  return RecordRef{b, static_cast<std::size_t>(path[0].index), *index};
}

std::optional<RecordRef> OwnerTableView::keyed_or_made(const OwnerPath& path, bool text_body) const {
  if (auto found = keyed(path, text_body)) return found;
  if (mint == nullptr || path.empty()) return std::nullopt;
  const auto kind = part_kind_of_segment(path[0].kind);
  if (!kind) return std::nullopt;
  const PartBlock* b = block(*kind, static_cast<std::size_t>(path[0].index));
  if (b == nullptr || path[0].index != static_cast<std::size_t>(path[0].index)) return std::nullopt;
  // The view reads blocks it does not own; the owner's record is made in
  // the block under the claim its caller holds.
  PartBlock* made = const_cast<PartBlock*>(b);
  const OwnerPath relative = path.suffix(1);
  if (!made->has_owner(relative, text_body)) return std::nullopt;
  // The records of the owners above it below the shape (its cell, its text
  // body, its paragraph) are made first, so that a block lists the records
  // it made in inventory order along each path, as the passes over a
  // block's records expect.
  std::size_t i = 0;
  while (i < relative.size() && relative[i].kind == SegmentKind::Shape) ++i;
  base::InlineVector<std::pair<std::size_t, bool>, 6> steps;
  if (i + 1 < relative.size() && relative[i].kind == SegmentKind::TableRow) {
    i += 2;
    steps.push_back({i, false});
    if (i < relative.size() || text_body) steps.push_back({i, true});
  } else if (i < relative.size() || text_body) {
    steps.push_back({i, true});
  }
  for (std::size_t n = i + 1; n <= relative.size(); ++n) steps.push_back({n, false});
  std::optional<std::uint32_t> index;
  for (const auto& [length, body] : steps) {
    auto at = made->make_record(relative.prefix(length), body);
    if (!at) continue;
    OwnerTable::number_made_record(*mint, made, *at);
    if (length == relative.size() && body == text_body) index = at;
  }
  if (!index) {
    index = made->make_record(relative, text_body);
    if (!index) return std::nullopt;
    OwnerTable::number_made_record(*mint, made, *index);
  }
  return RecordRef{b, static_cast<std::size_t>(path[0].index), *index};
}

bool OwnerTableView::has_owner(const OwnerPath& path, bool text_body) const {
  if (keyed(path, text_body)) return true;
  if (path.empty()) return false;
  const auto kind = part_kind_of_segment(path[0].kind);
  if (!kind) return false;
  const PartBlock* b = block(*kind, static_cast<std::size_t>(path[0].index));
  return b != nullptr && b->owner_below_shape(path.suffix(1), text_body).has_value();
}

TokenRef OwnerTableView::token(const RecordRef& record, RecordScope scope) const {
  if (mint == nullptr) return record.record().token(scope);
  return OwnerTable::mint_token(*mint, const_cast<PartBlock*>(record.block), record.index, scope);
}

std::optional<RecordRef> OwnerTableView::layout_entry(std::uint64_t slot) const {
  const PartBlock* b = slot < layouts->size() ? (*layouts)[static_cast<std::size_t>(slot)] : nullptr;
  if (b == nullptr || b->records.empty() || !b->records[0].layout_entry) return std::nullopt;
  return RecordRef{b, static_cast<std::size_t>(slot), 0};
}

void OwnerTableView::for_each(const std::function<void(const RecordRef&)>& f) const {
  for (std::size_t i = 0; i < slides->size(); ++i)
    for (std::uint32_t r = 0; r < (*slides)[i]->records.size(); ++r) f(RecordRef{(*slides)[i], i, r});
  for (std::size_t i = 0; i < layouts->size(); ++i) f(RecordRef{(*layouts)[i], i, 0});
  for (std::size_t i = 0; i < layouts->size(); ++i)
    for (std::uint32_t r = 1; r < (*layouts)[i]->records.size(); ++r) f(RecordRef{(*layouts)[i], i, r});
  for (std::size_t i = 0; i < masters->size(); ++i)
    for (std::uint32_t r = 0; r < (*masters)[i]->records.size(); ++r) f(RecordRef{(*masters)[i], i, r});
}

std::size_t OwnerTableView::record_count() const {
  std::size_t n = 0;
  for (const auto* l : {slides, layouts, masters})
    for (const PartBlock* b : *l) n += b->owner_count;
  return n;
}

// --- The live table

void OwnerIndex::reserve(std::uint64_t max_id) {
  const std::uint64_t chunks = (max_id >> kChunkBits) + 1;
  if (chunks > chunks_.size()) {
    chunks_.reserve(chunks);
    placed_.reserve(chunks);
    while (chunks_.size() < chunks) {
      chunks_.push_back(std::make_unique_for_overwrite<RecordLocation[]>(kChunk));
      placed_.push_back(0);
    }
  }
  reserved_ = std::max(reserved_, max_id);
}

RecordLocation* OwnerIndex::slot(std::uint64_t id) const {
  if (id >= written_) return nullptr;
  const std::uint64_t chunk = id >> kChunkBits;
  if (chunk >= chunks_.size() || !chunks_[chunk]) return nullptr;
  return &chunks_[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(id & (kChunk - 1))];
}

const RecordLocation* OwnerIndex::at(std::uint64_t id) const { return slot(id); }

void OwnerIndex::set(std::uint64_t id, RecordLocation location) {
  if (id > reserved_ || (id >> kChunkBits) >= chunks_.size()) return;
  // Ids are placed about in order: the entries up to this one are cleared
  // now, next to where they are written.
  for (; written_ <= id; ++written_) {
    const std::uint64_t chunk = written_ >> kChunkBits;
    if (chunks_[chunk]) {
      const std::size_t from = static_cast<std::size_t>(written_ & (kChunk - 1));
      const std::size_t to = chunk == (id >> kChunkBits) ? static_cast<std::size_t>(id & (kChunk - 1)) + 1 : kChunk;
      std::fill(&chunks_[chunk][from], &chunks_[chunk][0] + to, RecordLocation{});
      written_ += to - from - 1;
    } else {
      written_ |= kChunk - 1;  // a chunk let go: on to the next
    }
  }
  RecordLocation* at = slot(id);
  if (at == nullptr) return;
  if (at->block == nullptr && location.block != nullptr) ++placed_[id >> kChunkBits];
  if (at->block != nullptr && location.block == nullptr) --placed_[id >> kChunkBits];
  *at = location;
}

void OwnerIndex::clear_if(std::uint64_t id, const PartBlock* block) {
  RecordLocation* at = slot(id);
  if (at == nullptr || block == nullptr || at->block != block) return;
  *at = RecordLocation{};
  // A settled chunk holds only minted ids: once none leads anywhere, none
  // ever will again.
  const std::uint64_t chunk = id >> kChunkBits;
  if (--placed_[chunk] == 0 && chunk < settled_) chunks_[chunk].reset();
}

void OwnerIndex::settle() {
  // The chunks whose every id is minted: ids above `reserved_` are not.
  const std::size_t full = static_cast<std::size_t>((reserved_ + 1) >> kChunkBits);
  for (; settled_ < full && settled_ < chunks_.size(); ++settled_)
    if (placed_[settled_] == 0) chunks_[settled_].reset();
}

std::size_t OwnerIndex::held_chunks() const {
  return static_cast<std::size_t>(std::count_if(chunks_.begin(), chunks_.end(), [](const auto& c) { return c != nullptr; }));
}

OwnerTable::OwnerTable(OwnerTable&& other) noexcept { *this = std::move(other); }

OwnerTable& OwnerTable::operator=(OwnerTable&& other) noexcept {
  if (this == &other) return *this;
  release();
  slides_ = std::move(other.slides_);
  layouts_ = std::move(other.layouts_);
  masters_ = std::move(other.masters_);
  for (std::size_t k = 0; k < 3; ++k) summaries_[k] = std::move(other.summaries_[k]);
  owner_index_ = std::move(other.owner_index_);
  record_count_ = other.record_count_;
  key_counts_ = std::move(other.key_counts_);
  other.slides_.clear();
  other.layouts_.clear();
  other.masters_.clear();
  other.owner_index_ = OwnerIndex{};
  other.record_count_ = 0;
  return *this;
}

OwnerTable::~OwnerTable() { release(); }

void OwnerTable::release() {
  for (auto* l : {&slides_, &layouts_, &masters_}) {
    for (PartBlock* b : *l) delete b;
    l->clear();
  }
}

const std::vector<PartBlock*>& OwnerTable::list(PartKind kind) const {
  switch (kind) {
    case PartKind::Slide: return slides_;
    case PartKind::Layout: return layouts_;
    default: return masters_;
  }
}

std::optional<RecordRef> OwnerTable::find_owner(std::uint64_t id) const {
  const RecordLocation* at = owner_index_.at(id);
  if (at == nullptr || at->block == nullptr) return std::nullopt;
  return RecordRef{at->block, at->block->position, at->index};
}

std::uint32_t OwnerTable::key_count(const OwnerPartKey& key) const {
  auto it = key_counts_.find(key);
  return it == key_counts_.end() ? 0 : it->second;
}

void OwnerTable::make_room_for_key_counts(const KeyCountChanges& changes) {
  for (const auto& [key, delta] : changes)
    if (delta > 0) key_counts_.try_emplace(key, 0);
}

void OwnerTable::change_key_counts(const KeyCountChanges& changes) {
  for (const auto& [key, delta] : changes) {
    // Every rise found its entry made; a fall finds the key counted.
    auto it = key_counts_.find(key);
    if (it == key_counts_.end()) continue;
    const std::int64_t n = static_cast<std::int64_t>(it->second) + delta;
    if (n <= 0) key_counts_.erase(it);
    else it->second = static_cast<std::uint32_t>(n);
  }
}

void OwnerTable::adopt(PartKind kind, std::unique_ptr<PartBlock> block) {
  auto& l = kind == PartKind::Slide ? slides_ : kind == PartKind::Layout ? layouts_ : masters_;
  block->position = l.size();
  record_count_ += block->owner_count;
  summaries_[static_cast<std::size_t>(kind)].push_back(summarize(*block));
  l.push_back(block.release());
}

void OwnerTable::reserve_ids(std::uint64_t generation) {
  owner_index_.reserve(generation);
}

void OwnerTable::index_block(PartBlock* block) {
  for (std::uint32_t i = 0; i < block->records.size(); ++i) index_record(block, i);
}

void OwnerTable::index_record(PartBlock* block, std::uint32_t index) {
  owner_index_.set(block->records[index].owner_id, RecordLocation{block, index});
}

void OwnerTable::number_made_record(const RecordMint& mint, PartBlock* block, std::uint32_t index) {
  OwnerRecord& r = block->records[index];
  if (r.owner_id != 0) return;
  r.owner_id = ++*mint.generation;
  if (mint.index != nullptr) {
    mint.index->reserve_ids(r.owner_id);
    mint.index->index_record(block, index);
  } else if (mint.pending != nullptr) {
    mint.pending->push_back(RecordMint::Pending{r.owner_id, block, index});
  }
}

TokenRef OwnerTable::mint_token(const RecordMint& mint, PartBlock* block, std::uint32_t index, RecordScope scope) {
  OwnerRecord& r = block->records[index];
  if (scope == RecordScope::Grid && !r.has_grid) return nullptr;
  if (TokenRef held = r.token(scope)) return held;
  number_made_record(mint, block, index);
  if (!r.tokens) r.tokens = std::make_shared<RecordTokens>();
  TokenRef token;
  switch (scope) {
    case RecordScope::Owner: token = make_token(mint.identity, r.owner_id, ScopeKind::Owner); break;
    case RecordScope::Grid: token = make_token(mint.identity, ++*mint.generation, ScopeKind::Grid); break;
    default: token = make_token(mint.identity, ++*mint.generation, ScopeKind::Text); break;
  }
  r.tokens->set(scope, token);
  return token;
}

void OwnerTable::unindex_block(const PartBlock* block) {
  for (const OwnerRecord& r : block->records) owner_index_.clear_if(r.owner_id, block);
}

void OwnerTable::make_room_for_slides(std::size_t count) {
  auto grow = [count](auto& list) {
    if (list.capacity() < count) list.reserve(std::max(count, list.capacity() + list.capacity() / 2));
  };
  grow(slides_);
  grow(summaries_[static_cast<std::size_t>(PartKind::Slide)]);
}

void OwnerTable::set_lists(std::optional<std::vector<PartBlock*>> slides, std::vector<PartBlock*> layouts,
                           std::vector<PartBlock*> masters) {
  if (slides) slides_ = std::move(*slides);
  layouts_ = std::move(layouts);
  masters_ = std::move(masters);
}

// --- Whole inventories

namespace {

// Every owner of a part below its entry, in inventory order, as addresses:
// the shapes with their cells and text owners, read from the scan.
class AddressWalk {
 public:
  AddressWalk(const PartBlock& block, std::size_t position, std::vector<OwnerAddress>& out)
      : block_(block), out_(out) {
    prefix_.add(part_segment_kind(block.kind), position);
  }

  void shapes() {
    if (!block_.scan || !block_.model) return;
    const engine::ShapeTreeScan& scan = *block_.scan;
    for (std::size_t k = 0; k < scan.children.size(); ++k)
      shape(scan.node(scan.children[k]), prefix_.with(SegmentKind::Shape, k));
  }

 private:
  OwnerIdentity identity(IdentityKind kind, std::optional<std::uint32_t> shape_id) const {
    return block_identity(block_, kind, shape_id);
  }

  void shape(const engine::ShapeScanNode& node, const OwnerPath& path) {
    OwnerIdentity id = shape_identity(block_, node);
    const bool table = holds_table(node);
    out_.push_back(OwnerAddress{path, std::nullopt, std::move(id), table});
    if (table) {
      for (std::uint32_t r = 0; r < node.rows.size(); ++r) {
        for (std::uint32_t c = 0; c < node.rows[r].size(); ++c) {
          const OwnerPath cell_path = path.with(SegmentKind::TableRow, r).with(SegmentKind::TableColumn, c);
          OwnerIdentity cell = identity(IdentityKind::Cell, node.shape_id);
          cell.cell = CellAddress{r, c};
          out_.push_back(OwnerAddress{cell_path, std::nullopt, std::move(cell), false});
          if (const auto& body = node.rows[r][c].text_body) text(*body, cell_path, node.shape_id, CellAddress{r, c});
        }
      }
    }
    if (node.kind == engine::ShapeKind::Group || node.kind == engine::ShapeKind::AlternateContent) {
      for (std::size_t n = 0; n < node.children.size(); ++n)
        shape(block_.scan->node(node.children[n]), path.with(SegmentKind::Shape, n));
    }
    if (node.kind == engine::ShapeKind::Shape && node.text_body) text(*node.text_body, path, node.shape_id, std::nullopt);
  }

  void text(const engine::TextBodyScan& body, const OwnerPath& path, std::optional<std::uint32_t> shape_id,
            std::optional<CellAddress> cell) {
    OwnerIdentity id = identity(IdentityKind::TextBody, shape_id);
    id.cell = cell;
    out_.push_back(OwnerAddress{path, std::nullopt, id, false});
    for (std::uint32_t i = 0; i < body.paragraph_runs.size(); ++i) {
      const OwnerPath paragraph_path = path.with(SegmentKind::Paragraph, i);
      OwnerIdentity paragraph = id;
      paragraph.kind = IdentityKind::Paragraph;
      paragraph.paragraph = i;
      out_.push_back(OwnerAddress{paragraph_path, std::nullopt, paragraph, false});
      for (std::uint32_t j = 0; j < body.paragraph_runs[i]; ++j) {
        OwnerIdentity run = paragraph;
        run.kind = IdentityKind::Run;
        run.run = j;
        out_.push_back(OwnerAddress{paragraph_path.with(SegmentKind::Run, j), std::nullopt, std::move(run), false});
      }
    }
  }

  const PartBlock& block_;
  std::vector<OwnerAddress>& out_;
  OwnerPath prefix_;
};

}  // namespace

std::vector<OwnerAddress> part_owner_addresses(const PartBlock& block, std::size_t position, bool entry,
                                               bool below) {
  std::vector<OwnerAddress> out;
  if (entry) out.push_back(RecordRef{&block, position, 0}.address());
  if (below) AddressWalk(block, position, out).shapes();
  return out;
}

std::expected<std::vector<OwnerAddress>, PendingError> build_owner_inventory(const engine::Presentation& document) {
  std::vector<std::unique_ptr<PartBlock>> lists[3];
  for (PartKind kind : {PartKind::Slide, PartKind::Layout, PartKind::Master}) {
    const auto k = static_cast<std::size_t>(kind);
    for (std::size_t i = 0; i < document_part_count(document, kind); ++i) {
      auto block = build_document_block(document, kind, i);
      KAVLO_TRY(block);
      lists[k].push_back(std::move(*block));
    }
  }
  std::vector<OwnerAddress> out;
  auto append = [&](std::vector<OwnerAddress> more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  for (std::size_t i = 0; i < lists[0].size(); ++i) append(part_owner_addresses(*lists[0][i], i, true, true));
  for (std::size_t i = 0; i < lists[1].size(); ++i) append(part_owner_addresses(*lists[1][i], i, true, false));
  for (std::size_t i = 0; i < lists[1].size(); ++i) append(part_owner_addresses(*lists[1][i], i, false, true));
  for (std::size_t i = 0; i < lists[2].size(); ++i) append(part_owner_addresses(*lists[2][i], i, true, true));
  return out;
}

}  // namespace kavlo::owners
