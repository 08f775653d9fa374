// The owner inventory: every addressable owner of a document (slides,
// layouts, masters, shapes at any depth, table cells, text bodies,
// paragraphs, runs), what identifies each physically, and the owner table
// that keeps the records with their tokens.
//
// Parts and shapes have their records from the start. The owners below a
// shape (table cells, text bodies, paragraphs, runs) are many and seldom
// asked for: their records are made when a handle is first captured for
// one (or when an edit carries such a record over), from the part's shape
// tree scan, which says which of them exist. An owner without a record has
// no token anyone holds, so an edit that replaces it changes nothing a
// handle can see; the table therefore costs memory in proportion to the
// shapes and to the owners handles were taken for, not to every run and
// cell of the deck.
//
// The table is kept in blocks, one per slide, layout and master. A block
// holds the records of its part with paths relative to the part, indexed by
// path, and remembers the part model it was built from. Blocks of parts that
// an edit leaves alone pass unchanged, with their tokens, to the next
// revision; only the parts an edit touches are inventoried again. Owner
// tokens are found by id through a dense index of the live table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/prefetch.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/shared_model.h"
#include "pml/parts/slide_part.h"
#include "engine/shapes/shape_scan.h"
#include "owners/owner_path.h"
#include "owners/pending.h"
#include "owners/tokens.h"

namespace kavlo::owners {

enum class PartKind : std::uint8_t { Slide = 0, Layout = 1, Master = 2 };

SegmentKind part_segment_kind(PartKind kind);
std::optional<PartKind> part_kind_of_segment(SegmentKind kind);

// The part an owner lives in: a slide by its id, a layout or master by its
// part name.
struct OwnerPartKey {
  PartKind kind = PartKind::Slide;
  std::uint32_t slide_id = 0;
  std::shared_ptr<const std::string> part_name;  // layouts and masters

  static OwnerPartKey slide(std::uint32_t id) { return {PartKind::Slide, id, nullptr}; }
  static OwnerPartKey named(PartKind kind, std::string name) {
    return {kind, 0, std::make_shared<const std::string>(std::move(name))};
  }
  std::string_view name() const { return part_name ? std::string_view(*part_name) : std::string_view(); }

  friend bool operator==(const OwnerPartKey& a, const OwnerPartKey& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == PartKind::Slide) return a.slide_id == b.slide_id;
    return a.name() == b.name();
  }
};

struct OwnerPartKeyHash {
  std::size_t operator()(const OwnerPartKey& key) const;
};

enum class IdentityKind : std::uint8_t { Master, Slide, Shape, Cell, Layout, TextBody, Paragraph, Run };

// Rows, columns, paragraphs and runs are counted in 32 bits: a part within
// the size limit cannot hold more of them.
struct CellAddress {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const CellAddress&) const = default;
};

// What makes an owner the same owner across edits. Fields a kind does not
// use keep their defaults, so that equality compares what the kind has:
// master and layout the part name (in `key`), slide the slide id (in `key`),
// shape the shape id, key and child kind, cell the frame's shape id, key and
// cell, text body, paragraph and run the optional cell, shape id, key and
// their indexes.
// The two one-byte kinds lead, then the shape id, the cell and the indexes,
// with the part key last, so that the identity packs into 56 bytes: every
// owner record holds one.
struct OwnerIdentity {
  IdentityKind kind = IdentityKind::Slide;
  engine::ShapeKind shape_kind = engine::ShapeKind::Shape;
  std::optional<std::uint32_t> shape_id;
  std::optional<CellAddress> cell;
  std::uint32_t paragraph = 0;
  std::uint32_t run = 0;
  OwnerPartKey key;

  bool operator==(const OwnerIdentity&) const = default;
  bool is_text_body() const { return kind == IdentityKind::TextBody; }
  bool is_text_owner() const { return kind == IdentityKind::Paragraph || kind == IdentityKind::Run; }
};

struct OwnerIdentityHash {
  std::size_t operator()(const OwnerIdentity& identity) const;
};

// One inventory entry with its absolute path.
struct OwnerAddress {
  OwnerPath path;
  std::optional<std::uint64_t> layout_slot;
  OwnerIdentity identity;
  bool has_grid = false;

  bool operator==(const OwnerAddress&) const = default;
};

// A record's path below its part segment, packed: up to five segments
// inline in two words, each in 25 bits (an index below 2^21 above, the
// kind in the low four bits); a longer path, or one with an index too
// large to pack, is kept whole on the heap. Compares and converts like the
// `OwnerPath` it stands for.
class RelativePath {
 public:
  RelativePath() = default;
  explicit RelativePath(const OwnerPath& path);
  RelativePath(const RelativePath& other);
  // A moved-from path is empty, its words clear like those of any empty path.
  RelativePath(RelativePath&& other) noexcept
      : words_(std::exchange(other.words_, Words{})), size_(std::exchange(other.size_, 0)) {}
  RelativePath& operator=(const RelativePath& other);
  RelativePath& operator=(RelativePath&& other) noexcept;
  ~RelativePath() {
    if (size_ == kSpilled) delete words_.heap;
  }

  std::size_t size() const { return size_ == kSpilled ? words_.heap->size() : size_; }
  bool empty() const { return size() == 0; }
  Segment operator[](std::size_t i) const {
    if (size_ == kSpilled) return (*words_.heap)[i];
    const std::uint64_t packed = segment_bits(i);
    return Segment{static_cast<SegmentKind>(packed & kKindMask), packed >> kKindBits};
  }
  // Appends the segments to `out`.
  void append_to(OwnerPath& out) const;
  OwnerPath path() const {
    OwnerPath out;
    append_to(out);
    return out;
  }
  operator OwnerPath() const { return path(); }

  friend bool operator==(const RelativePath& a, const OwnerPath& b);
  friend bool operator==(const RelativePath& a, const RelativePath& b);

 private:
  static constexpr std::size_t kInline = 5;
  static constexpr unsigned kSegmentBits = 25;
  static constexpr unsigned kKindBits = 4;
  static constexpr unsigned kIndexBits = kSegmentBits - kKindBits;
  static constexpr std::uint64_t kKindMask = (std::uint64_t{1} << kKindBits) - 1;
  static constexpr std::uint64_t kSegmentMask = (std::uint64_t{1} << kSegmentBits) - 1;
  static constexpr std::uint8_t kSpilled = 0xff;
  // The bits of inline segment `i`, which may straddle the two words.
  std::uint64_t segment_bits(std::size_t i) const {
    const unsigned __int128 all = words_.packed[0] | static_cast<unsigned __int128>(words_.packed[1]) << 64;
    return static_cast<std::uint64_t>(all >> (kSegmentBits * i)) & kSegmentMask;
  }
  union Words {
    std::uint64_t packed[2] = {};
    OwnerPath* heap;
  };
  Words words_;
  std::uint8_t size_ = 0;  // the inline count, or kSpilled
};

// The scopes of an owner record's tokens.
enum class RecordScope : std::uint8_t { Owner, Text, XmlChild, Grid };

// The tokens of a record, held weakly: a token lives as long as a handle
// (or a transaction retiring it) holds it. One that no handle holds can be
// seen by no one, so it is let go, and minted again (the owner token with
// the record's owner id, the others with new ids) when a handle next asks
// for it. Most handles hold only an owner token (a walk over a slide's
// shapes gives each shape a record of tokens), so the other scopes take
// room of their own only once one of them is minted.
class RecordTokens {
 public:
  RecordTokens() = default;
  RecordTokens(const RecordTokens& other)
      : owner_(other.owner_), others_(other.others_ ? std::make_unique<Others>(*other.others_) : nullptr) {}
  RecordTokens& operator=(const RecordTokens& other) {
    if (this != &other) *this = RecordTokens(other);
    return *this;
  }
  RecordTokens(RecordTokens&&) noexcept = default;
  RecordTokens& operator=(RecordTokens&&) noexcept = default;

  // The token of `scope` while something holds it; none otherwise.
  TokenRef lock(RecordScope scope) const {
    if (scope == RecordScope::Owner) return owner_.lock();
    return others_ ? others_->of(scope).lock() : TokenRef();
  }
  bool expired(RecordScope scope) const {
    if (scope == RecordScope::Owner) return owner_.expired();
    return !others_ || others_->of(scope).expired();
  }
  // Whether no token of any scope is held.
  bool none_held() const {
    return owner_.expired() && (!others_ || (others_->text.expired() && others_->xml_child.expired() &&
                                             others_->grid.expired()));
  }
  void set(RecordScope scope, const TokenRef& token) {
    if (scope == RecordScope::Owner) {
      owner_ = token;
      return;
    }
    if (!others_) others_ = std::make_unique<Others>();
    others_->of(scope) = token;
  }
  void reset(RecordScope scope) {
    if (scope == RecordScope::Owner) owner_.reset();
    else if (others_) others_->of(scope).reset();
  }

 private:
  struct Others {
    std::weak_ptr<OwnerToken> text;
    std::weak_ptr<OwnerToken> xml_child;
    std::weak_ptr<OwnerToken> grid;  // only when the record has a grid

    std::weak_ptr<OwnerToken>& of(RecordScope scope) {
      return scope == RecordScope::Text ? text : scope == RecordScope::XmlChild ? xml_child : grid;
    }
    const std::weak_ptr<OwnerToken>& of(RecordScope scope) const {
      return scope == RecordScope::Text ? text : scope == RecordScope::XmlChild ? xml_child : grid;
    }
  };
  std::weak_ptr<OwnerToken> owner_;
  std::unique_ptr<Others> others_;
};

// One owner of a block: its path below the part segment (the whole layout's
// entry has none and stands at the layout slot instead), its owner id, and
// the tokens handles hold of it (none until a handle first asks for the
// owner). Kept small, with what the walks over a whole block read (the id,
// the path and the two flags) first: a slide of many shapes has a record
// for each, and an edit of it holds two blocks of them for a while.
struct OwnerRecord {
  // The id of the owner token, which the record has from the start: the
  // walks over a block's records (proofs, retirement, the token index) read
  // no token.
  std::uint64_t owner_id = 0;
  RelativePath relative_path;
  bool layout_entry = false;
  bool has_grid = false;
  OwnerIdentity identity;
  std::shared_ptr<RecordTokens> tokens;

  // The token of `scope` while something holds it; none otherwise.
  TokenRef token(RecordScope scope) const {
    return tokens ? tokens->lock(scope) : TokenRef();
  }
};
static_assert(sizeof(OwnerIdentity) == 56 && sizeof(RelativePath) == 24 && sizeof(OwnerRecord) == 112);

// The owners of one slide, layout or master, in inventory order; record 0
// is the part's own entry.
struct PartBlock {
  PartKind kind = PartKind::Slide;
  OwnerPartKey key;
  // The model the block was read from; none for a master that did not read.
  std::optional<engine::SharedModel<pml::SlidePart>> model;
  std::shared_ptr<const engine::ShapeTreeScan> scan;
  // The part's entry, then its shapes in inventory order, then the records
  // of the owners below shapes made since (see `make_record`), in the order
  // they were made.
  std::vector<OwnerRecord> records;
  // How many owners the part has, records or not: what the inventory of the
  // part would list.
  std::uint32_t owner_count = 0;
  // The records made after the block was built, by the hash of their path
  // (as in `lookup`).
  std::unordered_multimap<std::uint32_t, std::uint32_t> made;
  // Both lookups of the block in one list, so that a block costs one
  // allocation for them: first, the records at each (relative path, text
  // body or not) but the whole layout's entry, as (hash of the pair, record
  // index), ordered (the records themselves hold the paths; `find` gives
  // the first); then, from `path_entries` on, how many shape owners carry
  // each shape id, as (id, count), ordered by id. An entry is 8 bytes, the
  // path hash cut to 32 bits: a large slide's index is built and searched
  // in half the memory, and the rare equal hashes only cost a path compare.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lookup;
  std::uint32_t path_entries = 0;
  // For a long path index only (a slide of many shapes): the index spread
  // by the top bits of the hash into a power of two of buckets, each
  // bucket's end in it; `find` then searches one short bucket.
  std::vector<std::uint32_t> path_buckets;
  // The block's index in its list of the live table.
  std::size_t position = 0;

  std::optional<std::uint32_t> find(const OwnerPath& relative, bool text_body) const;
  std::uint32_t shape_id_count(std::uint32_t id) const;
  // The identity of the owner below a shape (a cell, a text body, a
  // paragraph or a run) at `relative`, read from the scan; none when the
  // part has no such owner there.
  std::optional<OwnerIdentity> owner_below_shape(const OwnerPath& relative, bool text_body) const;
  // Whether the part has an owner at `relative`, with a record or not.
  bool has_owner(const OwnerPath& relative, bool text_body) const;
  // The record at `relative`; an owner below a shape without one gets a
  // record without tokens. None when there is no such owner.
  std::optional<std::uint32_t> make_record(const OwnerPath& relative, bool text_body);
  // The paths below the part of the owners below shapes whose identity is
  // `identity`, records or not, in inventory order of their shapes.
  std::vector<OwnerPath> paths_of_owner_below_shape(const OwnerIdentity& identity) const;
  // Whether owners of `kind` have their records from the start.
  static bool kept_from_start(IdentityKind kind) {
    return kind != IdentityKind::Cell && kind != IdentityKind::TextBody && kind != IdentityKind::Paragraph &&
           kind != IdentityKind::Run;
  }
  // Whether `model` is the model this block was read from.
  bool built_from(const engine::SharedModel<pml::SlidePart>* other) const;
  // The scan of `other`'s shape tree, sharing what it can with this block's
  // scan (see `engine::scan_shape_tree_from`).
  std::shared_ptr<const engine::ShapeTreeScan> scan_of(const engine::SharedModel<pml::SlidePart>& other) const;
};

// Read-ahead for a pass that visits blocks in order, each in storage of its
// own and gone cold since it was built or last read: at place `j` of `n`,
// the block `far` places ahead is asked for, and the records of the one
// `near` places ahead, whose block was asked for `far - near` places ago.
// `block_at(i)` gives the block of place i, or null for none.
template <class BlockAt>
inline void read_blocks_ahead(std::size_t j, std::size_t n, std::size_t far, std::size_t near, BlockAt&& block_at) {
  if (j + far < n) base::prefetch_object(block_at(j + far));
  if (j + near < n) {
    if (const PartBlock* b = block_at(j + near))
      base::prefetch_span(b->records.data(), b->records.size() * sizeof(OwnerRecord), 16);
  }
}

// Told of each record of a block as it is made, in record order, so that
// what is done with every record (the first inventory's tokens) is done
// while the record is at hand rather than in a pass over a block that may
// have gone cold.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Before the block's first record: how many records it has from the
  // start (each takes an owner id).
  virtual void begin(PartBlock& block, std::size_t records) = 0;
  // Record `index` of `block` is complete.
  virtual void took(PartBlock& block, std::uint32_t index) = 0;
};

// Reads one part into a block without tokens. `model` is none for a master
// that did not read. A shape tree that cannot be read gives `ValueError`
// with the display text of a `MalformedPart` core error. `sink`, when given,
// is told of the block and of each record. `previous`, when given, is a
// block read before (the one the new block replaces): its scan lends the
// new one the nodes of the leading shapes both models share (see
// `engine::scan_shape_tree_from`).
std::expected<std::unique_ptr<PartBlock>, PendingError> build_part_block(
    PartKind kind, OwnerPartKey key, std::string_view part_name, const engine::SharedModel<pml::SlidePart>* model,
    std::shared_ptr<const engine::ShapeTreeScan> scan = nullptr, RecordSink* sink = nullptr,
    const PartBlock* previous = nullptr);

// The block of slide, layout or master `index` of `document`; `scan`, when
// given, is the scan of that part's shape tree, which is then not read again.
std::expected<std::unique_ptr<PartBlock>, PendingError> build_document_block(
    const engine::Presentation& document, PartKind kind, std::size_t index,
    std::shared_ptr<const engine::ShapeTreeScan> scan = nullptr, RecordSink* sink = nullptr,
    const PartBlock* previous = nullptr);

// The part key of slide, layout or master `index` of `document`.
OwnerPartKey document_part_key(const engine::Presentation& document, PartKind kind, std::size_t index);
std::size_t document_part_count(const engine::Presentation& document, PartKind kind);
// The part's model; none for a master that did not read.
const engine::SharedModel<pml::SlidePart>* document_part_model(const engine::Presentation& document, PartKind kind,
                                                              std::size_t index);

// What reconciliation compares of a part without reaching into its block:
// the address of the model value the block was read from (none for a master
// that did not read), the slide id and the number of records.
struct PartSummary {
  const pml::SlidePart* model = nullptr;
  std::uint32_t slide_id = 0;
  std::uint32_t records = 0;
};
PartSummary summarize(const PartBlock& block);

// A record of a table (live or prepared) with the position of its block.
struct RecordRef {
  const PartBlock* block = nullptr;
  std::size_t position = 0;
  std::uint32_t index = 0;

  const OwnerRecord& record() const { return block->records[index]; }
  OwnerPath path() const;
  std::optional<std::uint64_t> layout_slot() const;
  OwnerAddress address() const;
};

class OwnerTable;

// How a record made on demand gets its tokens: fresh ids from `generation`,
// and its owner id put into the token index of `index`, or listed in
// `pending` for a prepared table whose commit puts it there.
struct RecordMint {
  struct Pending {
    std::uint64_t id = 0;
    PartBlock* block = nullptr;
    std::uint32_t index = 0;
  };
  DocumentIdentityRef identity;
  std::uint64_t* generation = nullptr;
  OwnerTable* index = nullptr;
  std::vector<Pending>* pending = nullptr;
};

// The three block lists of a table: the live one or a prepared one.
struct OwnerTableView {
  const std::vector<PartBlock*>* slides = nullptr;
  const std::vector<PartBlock*>* layouts = nullptr;
  const std::vector<PartBlock*>* masters = nullptr;
  // Where records made on demand take their tokens; none for a view that
  // only reads records.
  const RecordMint* mint = nullptr;

  const std::vector<PartBlock*>& list(PartKind kind) const;
  const PartBlock* block(PartKind kind, std::size_t position) const;
  // The first record at `path` without a layout slot, whose identity is a
  // text body or not as asked.
  std::optional<RecordRef> keyed(const OwnerPath& path, bool text_body) const;
  // The same, making the record (with an owner id) of an owner below a
  // shape that has none yet; without `mint`, as `keyed`. Records are made
  // only under the presentation's claim, on the thread that holds it.
  std::optional<RecordRef> keyed_or_made(const OwnerPath& path, bool text_body) const;
  // The record's token of `scope`, minted when nothing holds one (none for
  // the grid of a record without one, or without `mint` when nothing holds
  // it). The caller keeps it: the record holds it only weakly.
  TokenRef token(const RecordRef& record, RecordScope scope) const;
  // Whether there is an owner at `path`, with a record or not.
  bool has_owner(const OwnerPath& path, bool text_body) const;
  // The entry of the whole layout at `slot`.
  std::optional<RecordRef> layout_entry(std::uint64_t slot) const;
  // Calls `f` with every record in inventory order.
  void for_each(const std::function<void(const RecordRef&)>& f) const;
  std::size_t record_count() const;
};

// Where an owner token id leads in the live table. `RecordLocation{}` leads
// nowhere. Without member initialisers, so that the index's chunks are
// allocated without being written (see `OwnerIndex`).
struct RecordLocation {
  PartBlock* block;
  std::uint32_t index;
};

// Owner token id to record. Ids are dense and only grow, so the index is an
// array, grown a chunk at a time without moving what it holds; and an id
// once retired never leads to a record again, so a chunk of ids that are
// all minted and of which none leads to a record any more is let go: the
// index holds what the live owners need, not one entry for every id minted
// since the document was opened.
//
// Chunks are allocated when ids are reserved but their entries are written
// only as ids are placed, in id order: the entries below `written_` are
// valid, those above are not yet and read as leading nowhere. A large
// inventory thus writes each entry once, while it is in the cache, rather
// than clearing megabytes ahead that have left the cache by the time they
// are placed.
class OwnerIndex {
 public:
  // Makes room for every id up to `max_id`.
  void reserve(std::uint64_t max_id);
  // Where `id` leads; none for an id beyond the reserved ones or in a chunk
  // let go.
  const RecordLocation* at(std::uint64_t id) const;
  // Makes `id` (reserved) lead to `location`.
  void set(std::uint64_t id, RecordLocation location);
  // Makes `id` lead nowhere if it leads into `block`.
  void clear_if(std::uint64_t id, const PartBlock* block);
  // Lets go of the chunks of minted ids that lead nowhere; called once the
  // ids of a publication are all placed.
  void settle();
  // For tests: how many chunks are held.
  std::size_t held_chunks() const;

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  // The entry of `id`; none as for `at`.
  RecordLocation* slot(std::uint64_t id) const;
  std::vector<std::unique_ptr<RecordLocation[]>> chunks_;
  std::vector<std::uint32_t> placed_;  // per chunk: the ids leading to a record
  std::uint64_t reserved_ = 0;         // every id up to here has room
  std::uint64_t written_ = 0;          // the entries of ids below are valid
  std::size_t settled_ = 0;            // chunks below are let go when they empty
};

using KeyCounts = std::unordered_map<OwnerPartKey, std::uint32_t, OwnerPartKeyHash>;
// Changes of key counts: each key with what its count changes by (never 0).
using KeyCountChanges = std::vector<std::pair<OwnerPartKey, std::int64_t>>;

// The live owner table. It owns its blocks.
class OwnerTable {
 public:
  OwnerTable() = default;
  OwnerTable(const OwnerTable&) = delete;
  OwnerTable& operator=(const OwnerTable&) = delete;
  OwnerTable(OwnerTable&& other) noexcept;
  OwnerTable& operator=(OwnerTable&& other) noexcept;
  ~OwnerTable();

  OwnerTableView view() const {
    mint_.index = const_cast<OwnerTable*>(this);
    return {&slides_, &layouts_, &masters_, mint_.generation != nullptr ? &mint_ : nullptr};
  }
  // Where the records made on demand take their token ids from: the
  // presentation's counter, which must outlive the table.
  void set_mint(DocumentIdentityRef identity, std::uint64_t* generation) {
    mint_.identity = std::move(identity);
    mint_.generation = generation;
  }
  const std::vector<PartBlock*>& list(PartKind kind) const;
  // Parallel to `list(kind)`.
  const std::vector<PartSummary>& summaries(PartKind kind) const { return summaries_[static_cast<std::size_t>(kind)]; }
  std::size_t record_count() const { return record_count_; }
  // The records of the slides' blocks: the table's less those of the
  // layouts and masters, which are few.
  std::size_t slide_record_count() const {
    std::size_t n = record_count_;
    for (PartKind kind : {PartKind::Layout, PartKind::Master})
      for (const PartSummary& summary : summaries(kind)) n -= std::min<std::size_t>(n, summary.records);
    return n;
  }
  // The record whose `Owner` token has `id`.
  std::optional<RecordRef> find_owner(std::uint64_t id) const;
  // How many blocks have `key`.
  std::uint32_t key_count(const OwnerPartKey& key) const;

  // --- Changes, made only by initialisation and commit.
  void adopt(PartKind kind, std::unique_ptr<PartBlock> block);
  // Grows the token index to hold ids up to `generation`.
  void reserve_ids(std::uint64_t generation);
  void index_block(PartBlock* block);
  // The same for one record, whose owner id must be reserved.
  void index_record(PartBlock* block, std::uint32_t index);
  // Gives record `index` of `block` an owner id from `mint` when it has
  // none, and puts it into the token index (or the pending list).
  static void number_made_record(const RecordMint& mint, PartBlock* block, std::uint32_t index);
  // Record `index`'s token of `scope`: the one held, or a new one (the
  // owner token with the record's owner id, the others with new ids).
  static TokenRef mint_token(const RecordMint& mint, PartBlock* block, std::uint32_t index, RecordScope scope);
  // Makes `id` lead to record `index` of `block`.
  void index_record(std::uint64_t id, PartBlock* block, std::uint32_t index) {
    owner_index_.set(id, RecordLocation{block, index});
  }
  void unindex_block(const PartBlock* block);
  // Lets the token index go of what no live owner needs (see `OwnerIndex`).
  void settle_ids() { owner_index_.settle(); }
  const OwnerIndex& owner_index() const { return owner_index_; }
  // With no `slides`, the slide list stays, changed only by `patch_slide`.
  void set_lists(std::optional<std::vector<PartBlock*>> slides, std::vector<PartBlock*> layouts,
                 std::vector<PartBlock*> masters);
  // Replaces the slide block at `index`, or adds one at the end when
  // `index` is the list's length (room made by `make_room_for_slides`).
  void patch_slide(std::size_t index, PartBlock* block) {
    if (index == slides_.size()) slides_.push_back(block);
    else slides_[index] = block;
  }
  // Makes room for `count` slides in the slide list and its summaries, so
  // that patches that add slides at the end allocate nothing; the room
  // grows by half at least, so that slides added one by one move the lists
  // a few times only.
  void make_room_for_slides(std::size_t count);
  void set_summaries(PartKind kind, std::vector<PartSummary> summaries) {
    summaries_[static_cast<std::size_t>(kind)] = std::move(summaries);
  }
  // Replaces the summary at `index` of a list, or adds one at the end when
  // `index` is the list's length.
  void patch_summary(PartKind kind, std::size_t index, const PartSummary& summary) {
    auto& list = summaries_[static_cast<std::size_t>(kind)];
    if (index == list.size()) list.push_back(summary);
    else list[index] = summary;
  }
  void set_record_count(std::size_t count) { record_count_ = count; }
  void set_key_counts(KeyCounts counts) { key_counts_ = std::move(counts); }
  // Makes the room `change_key_counts(changes)` takes, so that it allocates
  // nothing: the keys it will count get entries of count 0, which count as
  // absent. Allocates, and changes nothing a reader sees.
  void make_room_for_key_counts(const KeyCountChanges& changes);
  // Applies the changes, each to the count of its key, in place; a key
  // whose count falls to 0 goes. Allocates nothing after the room is made.
  void change_key_counts(const KeyCountChanges& changes);

 private:
  void release();

  std::vector<PartBlock*> slides_;
  std::vector<PartBlock*> layouts_;
  std::vector<PartBlock*> masters_;
  std::vector<PartSummary> summaries_[3];
  OwnerIndex owner_index_;
  std::size_t record_count_ = 0;
  // Held by the table alone: an edit changes the counts of the keys it
  // touched in place instead of copying a count per part.
  KeyCounts key_counts_;
  mutable RecordMint mint_;
};

// Every owner of `document` in inventory order: each slide with its shapes,
// then every layout's entry, then every layout's shapes, then each master
// with its shapes.
std::expected<std::vector<OwnerAddress>, PendingError> build_owner_inventory(const engine::Presentation& document);
// The owners of one part, records or not, in inventory order: its entry
// (`entry`) and the owners below it (`below`), at part index `position`.
std::vector<OwnerAddress> part_owner_addresses(const PartBlock& block, std::size_t position, bool entry, bool below);

}  // namespace kavlo::owners
