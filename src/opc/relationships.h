// Relationships, relationship sets, and the reading and writing of
// relationships parts, including in-place edits of their retained text.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/inline_vector.h"
#include "opc/error.h"
#include "opc/frequent_values.h"
#include "opc/names.h"
#include "xml/namespace.h"

namespace kavlo::opc {

struct Relationship {
  std::string id;
  // Nearly always a shared constant: see frequent_values.h.
  RelationshipTypeText type;
  std::string target;
  std::optional<std::string> target_mode;  // absent means internal

  bool operator==(const Relationship&) const = default;
};

// A list of relationships shared copy-on-write, held in chunks of at most
// `kChunkSize` that are shared on their own: copying a list copies a
// pointer, and a change of a shared list copies the chunk pointers and the
// chunks it touches, so that appending to a long list copies its last
// chunk, and removing one relationship copies the chunk that held it, not
// the list. A chunk is never empty; every chunk is full until a
// relationship is removed from one but the last. A set and the snapshot it
// was read with hold one list until the set is changed, so telling whether
// a set still holds the list it was read with is a pointer comparison.
class RelationshipList {
  using Chunk = std::vector<Relationship>;
  using ChunkRef = std::shared_ptr<Chunk>;
  struct Body;

 public:
  static constexpr std::size_t kChunkSize = 32;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Relationship;
    using difference_type = std::ptrdiff_t;
    using pointer = const Relationship*;
    using reference = const Relationship&;

    const_iterator() = default;
    const_iterator(const Body* body, std::size_t index) : body_(body), index_(index) { place(); }
    reference operator*() const { return (*body_->chunks[chunk_])[offset_]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() {
      ++index_;
      if (++offset_ == body_->chunks[chunk_]->size()) {
        ++chunk_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) { const_iterator old = *this; ++*this; return old; }
    const_iterator& operator--() {
      --index_;
      if (offset_ == 0) offset_ = body_->chunks[--chunk_]->size();
      --offset_;
      return *this;
    }
    const_iterator operator--(int) { const_iterator old = *this; --*this; return old; }
    const_iterator& operator+=(difference_type n) {
      index_ += static_cast<std::size_t>(n);
      place();
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }
    // The position in the list.
    std::size_t index() const { return index_; }

   private:
    friend class RelationshipList;
    void place() {
      if (body_ == nullptr) return;
      const auto [c, o] = body_->locate(index_);
      chunk_ = c;
      offset_ = o;
    }
    const Body* body_ = nullptr;
    std::size_t index_ = 0;
    std::size_t chunk_ = 0, offset_ = 0;  // where index_ stands
  };
  using iterator = const_iterator;
  using value_type = Relationship;
  using size_type = std::size_t;

  RelationshipList() = default;
  RelationshipList(std::vector<Relationship> list);  // NOLINT: a vector stands for a list
  RelationshipList& operator=(std::vector<Relationship> list) { return *this = RelationshipList(std::move(list)); }

  const_iterator begin() const { return {body_.get(), 0}; }
  const_iterator end() const { return {body_.get(), size()}; }
  std::size_t size() const { return body_ ? body_->size : 0; }
  bool empty() const { return size() == 0; }
  const Relationship& operator[](std::size_t i) const {
    const auto [c, o] = body_->locate(i);
    return (*body_->chunks[c])[o];
  }
  const Relationship& at(std::size_t i) const;
  const Relationship& front() const { return (*this)[0]; }
  const Relationship& back() const { return body_->chunks.back()->back(); }
  // The relationships as one vector (a copy).
  std::vector<Relationship> to_vector() const { return std::vector<Relationship>(begin(), end()); }

  // Changes; each copies first what another list shares.
  void push_back(Relationship r);
  void pop_back();
  void clear() { body_.reset(); }
  void reserve(std::size_t) {}
  // Removes the relationship at `i`; only its chunk is copied, the others
  // stay shared.
  void erase_at(std::size_t i);
  // Removes the relationships `remove` holds for; a list where it holds for
  // none is left as it is (still sharing what it shared). Returns how many
  // were removed.
  template <class Pred>
  std::size_t erase_if(Pred remove) {
    std::size_t removed = 0;
    for (const Relationship& r : *this)
      if (remove(r)) ++removed;
    if (removed == 0) return 0;
    std::vector<Relationship> kept;
    kept.reserve(size() - removed);
    for (const Relationship& r : *this)
      if (!remove(r)) kept.push_back(r);
    *this = RelationshipList(std::move(kept));
    return removed;
  }
  // Gives the relationships as one vector to `change`, then takes what it
  // left there as the list (shared with no other list then).
  template <class F>
  void edit(F change) {
    std::vector<Relationship> list = to_vector();
    change(list);
    *this = RelationshipList(std::move(list));
  }
  // The relationship at `i` for change (its chunk becomes the list's own);
  // the reference holds until the list is changed or copied.
  Relationship& at_mut(std::size_t i) {
    Body& body = own_body();
    body.bound_known = false;
    const auto [c, o] = body.locate(i);
    // The caller may change the Type: the chunk may hold any of them.
    body.type_bits[c] = ~std::uint64_t{0};
    return own_chunk(body, c)[o];
  }
  // Gives every relationship to `change` for change (every chunk is then
  // the list's own).
  template <class F>
  void edit_each(F change) {
    if (empty()) return;
    Body& body = own_body();
    body.bound_known = false;
    for (std::size_t c = 0; c < body.chunks.size(); ++c) {
      for (Relationship& r : own_chunk(body, c)) change(r);
      body.type_bits[c] = type_summary_of_chunk(c);
    }
  }

  // The largest number of an Id "rId<n>" of the list (0 when none has
  // one): kept up as relationships are appended and removed, and worked out
  // again after a change that could alter an Id. Makes the list the only
  // holder of its chunk pointers.
  std::uint32_t id_number_bound();
  // The same when it is known without a walk (an empty list, or a list
  // whose bound was worked out and kept up since); none otherwise.
  std::optional<std::uint32_t> known_id_number_bound() const {
    if (!body_) return std::uint32_t{0};
    if (!body_->bound_known) return std::nullopt;
    return body_->id_bound;
  }
  // False when the list cannot hold `id`: an Id "rId<n>" whose n is above
  // the list's known largest number. True otherwise (it may hold it).
  bool may_hold_id(std::string_view id) const;

  // Visits, in list order, every relationship whose Type is byte for byte
  // one of `types`. Each chunk keeps a summary of the Types it holds, so a
  // long list is read only in the chunks that may hold one of them.
  template <class F>
  void for_each_of_types(std::initializer_list<std::string_view> types, F&& visit) const {
    if (!body_) return;
    std::uint64_t wanted = 0;
    for (std::string_view type : types) wanted |= type_bit(type);
    for (std::size_t c = 0; c < body_->chunks.size(); ++c) {
      if ((body_->type_bits[c] & wanted) == 0) continue;
      for (const Relationship& r : *body_->chunks[c])
        if (std::find(types.begin(), types.end(), r.type) != types.end()) visit(r);
    }
  }
  // Whether some relationship's Type is one of `types`.
  bool holds_type_of(std::initializer_list<std::string_view> types) const;
  // Whether some chunk's summary holds one of the bits of `wanted` (an
  // union of type_bit values): false rules the Types out without reading a
  // relationship, for a caller that asks the same question of many lists.
  bool may_hold_type_bits(std::uint64_t wanted) const {
    if (!body_) return false;
    for (const std::uint64_t bits : body_->type_bits)
      if ((bits & wanted) != 0) return true;
    return false;
  }
  // The union of the chunks' summaries (see may_hold_type_bits).
  std::uint64_t type_bits() const {
    std::uint64_t all = 0;
    if (body_)
      for (const std::uint64_t bits : body_->type_bits) all |= bits;
    return all;
  }
  // The summary bit of a Type, one of 64; the summary of a chunk is the
  // union of its Types' bits, or every bit while a chunk may have been
  // changed through at_mut.
  static std::uint64_t type_bit(std::string_view type);
  // The summary of chunk `c` as kept (for tests: it must hold every bit
  // that type_summary_of_chunk works out from the chunk's relationships).
  std::uint64_t kept_type_summary(std::size_t c) const { return body_->type_bits[c]; }
  std::uint64_t type_summary_of_chunk(std::size_t c) const;
  std::size_t chunk_count() const { return body_ ? body_->chunks.size() : 0; }
  // Whether chunk `c` of the two lists is one shared chunk (for tests).
  bool shares_chunk_with(const RelationshipList& other, std::size_t c, std::size_t other_c) const {
    return body_->chunks[c] == other.body_->chunks[other_c];
  }

  // Whether the two hold one list (then they are equal without looking).
  bool shares_with(const RelationshipList& other) const { return body_ == other.body_; }
  // How many relationships from the start, and from the end, the two lists
  // hold alike; chunks they share are not looked into.
  std::size_t common_prefix(const RelationshipList& other) const;
  std::size_t common_suffix(const RelationshipList& other) const;

  friend bool operator==(const RelationshipList& a, const RelationshipList& b) {
    return a.shares_with(b) || (a.size() == b.size() && a.common_prefix(b) == a.size());
  }
  friend bool operator==(const RelationshipList& a, const std::vector<Relationship>& b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
  }

 private:
  // The chunk pointers of a list, the first held in place: most lists are
  // one chunk long, and cost no allocation for their chunk pointers.
  class ChunkRefs {
   public:
    std::size_t size() const { return rest_.empty() ? (first_ ? 1 : 0) : rest_.size(); }
    bool empty() const { return size() == 0; }
    const ChunkRef* begin() const { return rest_.empty() ? &first_ : rest_.data(); }
    const ChunkRef* end() const { return begin() + size(); }
    ChunkRef& operator[](std::size_t c) { return rest_.empty() ? first_ : rest_[c]; }
    const ChunkRef& operator[](std::size_t c) const { return rest_.empty() ? first_ : rest_[c]; }
    const ChunkRef& back() const { return (*this)[size() - 1]; }
    void reserve(std::size_t count) {
      if (count > 1) rest_.reserve(count);
    }
    void push_back(ChunkRef chunk) {
      if (rest_.empty()) {
        if (!first_ && rest_.capacity() == 0) {
          first_ = std::move(chunk);
          return;
        }
        rest_.reserve(std::max<std::size_t>(2, rest_.capacity()));
        if (first_) rest_.push_back(std::move(first_));
      }
      rest_.push_back(std::move(chunk));
    }
    void erase_at(std::size_t c) {
      if (rest_.empty()) first_.reset();
      else rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(c));
    }

   private:
    // The one chunk while `rest_` is empty; null otherwise.
    ChunkRef first_;
    std::vector<ChunkRef> rest_;
  };

  struct Body {
    ChunkRefs chunks;
    // The Type summary of each chunk (see type_bit); most lists are one or
    // two chunks long, whose summaries need no allocation.
    base::InlineVector<std::uint64_t, 2> type_bits;
    // The position of the first relationship of each chunk; empty while
    // every chunk but the last is full (chunk c then starts at
    // c * kChunkSize).
    std::vector<std::size_t> starts;
    std::size_t size = 0;
    // See id_number_bound; worked out on first use.
    std::uint32_t id_bound = 0;
    bool bound_known = false;

    // The chunk of position `i` and the place in it; past the end for size.
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const {
      if (starts.empty()) return {i / kChunkSize, i % kChunkSize};
      if (i >= size) return {chunks.size(), 0};
      const auto after = std::upper_bound(starts.begin(), starts.end(), i);
      const std::size_t c = static_cast<std::size_t>(after - starts.begin()) - 1;
      return {c, i - starts[c]};
    }
  };
  Body& own_body();
  static Chunk& own_chunk(Body& body, std::size_t c);

  // Null for an empty list never changed. Never changed while shared.
  std::shared_ptr<Body> body_;
};

struct RelationshipSnapshot {
  base::SharedBytes bytes;         // the relationships part as read
  RelationshipList relationships;  // the list as read
  bool ids_unique = false;         // no Id of the list occurs twice
  // `bytes` is the writer's own form of the list, not bytes read from
  // elsewhere: a later list is written by rewriting only the lines that differ.
  bool generated = false;
  // Where the element of each relationship of `relationships` stands in
  // `bytes` (its start and its end), in list order, when the text is known
  // to hold just those elements with the list's values; null when not known.
  std::shared_ptr<const std::vector<std::pair<std::size_t, std::size_t>>> element_spans = nullptr;
  // Every relationship of `relationships` is known to be one the writer
  // can write so that it reads back the same; false when not looked at.
  bool all_writable = false;
};

// A snapshot never changes once taken: the sets copied from one share it.
using SnapshotRef = std::shared_ptr<const RelationshipSnapshot>;
SnapshotRef make_snapshot(base::SharedBytes bytes, RelationshipList list);
// The same for a list whose Ids are known to be unique.
SnapshotRef make_snapshot_of_unique_ids(base::SharedBytes bytes, RelationshipList list);
// The same for bytes the writer generated from `list`.
SnapshotRef make_snapshot_of_generated_form(base::SharedBytes bytes, RelationshipList list);

struct RelationshipSet {
  RelationshipList relationships;
  // The part as read or last written, shared between copies of the set;
  // null for a set never read.
  SnapshotRef snapshot;
  std::uint32_t next_id = 0;  // counter from which new Ids are drawn

  // An empty set for a fresh source: the first Id drawn is rId1.
  static RelationshipSet fresh() {
    RelationshipSet s;
    s.next_id = 1;
    return s;
  }
};

using RelationshipIdMap = xml::RelationshipIdMap;

std::string next_relationship_id(RelationshipSet& set);
std::string add_relationship(RelationshipSet& set, std::string_view type, std::string_view target);
std::string add_external_relationship(RelationshipSet& set, std::string_view type, std::string_view target);
void put_relationship(RelationshipSet& set, std::string_view id, std::string_view type, std::string_view target);
// Appends `r`, whose Id the caller knows the set does not hold (a copy of a
// set's relationships under their own Ids), without searching the set, and
// raises the counter past its Id.
void append_relationship_with_free_id(RelationshipSet& set, Relationship r);
// The lookups give pointers into `list`, so a temporary list is refused.
const Relationship* find_relationship_by_id(const RelationshipList& list, std::string_view id);
const Relationship* find_relationship_by_id(RelationshipList&& list, std::string_view id) = delete;
const Relationship* find_relationship_by_type(const RelationshipList& list, std::string_view type);
const Relationship* find_relationship_by_type(RelationshipList&& list, std::string_view type) = delete;
std::vector<const Relationship*> relationships_of_type(const RelationshipList& list, std::string_view type);
std::vector<const Relationship*> relationships_of_type(RelationshipList&& list, std::string_view type) = delete;
bool relationships_equal(const RelationshipList& a, const RelationshipList& b);
bool relationships_equal(const RelationshipList& a, const std::vector<Relationship>& b);
// Whether no Id occurs twice (byte comparison).
bool relationship_ids_unique(const RelationshipList& list);
// The same for a set's list: a set that still holds its snapshot's list
// takes the snapshot's answer.
bool relationship_ids_unique(const RelationshipSet& set);
bool is_external_target_mode(const Relationship& r);
bool is_xml_referenced_relationship_type(std::string_view type);

std::expected<RelationshipSet, OpcError> read_relationships_xml(const base::SharedBytes& bytes);
// Unchanged sets come back as their snapshot bytes (shared, not copied).
std::expected<base::SharedBytes, OpcError> write_relationships_xml(const RelationshipSet& set);

// --- Retained text of relationships parts, located by byte spans.

struct AttributeSpan {
  std::string raw_name;
  std::string value;                    // normalised as the plain reader does
  std::optional<std::string> namespace_uri;
  std::string local_name;
  std::size_t value_start = 0, value_end = 0, lead_start = 0, end = 0;
};

struct RelationshipElementSpan {
  std::vector<AttributeSpan> attributes;
  std::size_t start = 0, end = 0, start_tag_end = 0;
  bool is_empty = false;
};

struct RelationshipSpanDocument {
  std::string root_name;
  std::vector<AttributeSpan> root_attributes;
  std::vector<RelationshipElementSpan> relationships;
  std::vector<std::pair<std::size_t, std::size_t>> child_spans;
  std::size_t content_start = 0, content_end = 0;
  bool root_is_empty = false;
};

struct SpanEdit {
  std::size_t start = 0, end = 0;
  std::string replacement;
};

std::expected<RelationshipSpanDocument, OpcError> read_relationship_spans(std::string_view payload);
std::expected<std::string, OpcError> apply_span_edits(std::string_view text, std::vector<SpanEdit> edits);

// Gives a set a new list, editing its retained text in place.
std::expected<RelationshipSet, OpcError> reconcile_relationship_set(const RelationshipSet& set,
                                                                    std::vector<Relationship> new_list,
                                                                    const RelationshipIdMap& ids);

// What reconcile_relationship_set gives for the set's list without the
// relationship at `index` (which must be a place of the list).
std::expected<RelationshipSet, OpcError> reconcile_leaving_out(const RelationshipSet& set, std::size_t index);

struct MergedRelationships {
  RelationshipSet set;
  RelationshipIdMap ids;  // every incoming Id to its Id in the merged set
};
std::expected<MergedRelationships, OpcError> merge_relationship_sets(const RelationshipSet& base,
                                                                     const RelationshipSet& incoming);
std::expected<bool, OpcError> retained_relationship_content_equal(const RelationshipSet& first,
                                                                  std::string_view first_id,
                                                                  const RelationshipSet& second,
                                                                  std::string_view second_id);

}  // namespace kavlo::opc
