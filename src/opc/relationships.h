// Relationships, relationship sets, and the reading and writing of
// relationships parts, including in-place edits of their retained text.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "opc/error.h"
#include "opc/names.h"
#include "xml/namespace.h"

namespace kavlo::opc {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  std::optional<std::string> target_mode;  // absent means internal

  bool operator==(const Relationship&) const = default;
};

// A list of relationships shared copy-on-write: copying one copies a
// pointer, and the first change of a shared list gives it a list of its own.
// A set and the snapshot it was read with hold one list until the set is
// changed, so telling whether a set still holds the list it was read with is
// a pointer comparison. Reads see a plain vector.
class RelationshipList {
 public:
  using value_type = Relationship;
  using const_iterator = std::vector<Relationship>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  RelationshipList() = default;
  RelationshipList(std::vector<Relationship> list)  // NOLINT: a vector stands for a list
      : items_(list.empty() ? nullptr : std::make_shared<std::vector<Relationship>>(std::move(list))) {}
  RelationshipList& operator=(std::vector<Relationship> list) { return *this = RelationshipList(std::move(list)); }

  const std::vector<Relationship>& list() const { return items_ ? *items_ : empty_list(); }
  operator const std::vector<Relationship>&() const { return list(); }  // NOLINT: reads take the vector

  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Relationship& operator[](std::size_t i) const { return (*items_)[i]; }
  const Relationship& at(std::size_t i) const { return list().at(i); }
  const Relationship& front() const { return items_->front(); }
  const Relationship& back() const { return items_->back(); }

  // The list for change: copied first when another list shares it.
  std::vector<Relationship>& mut() {
    if (!items_) items_ = std::make_shared<std::vector<Relationship>>();
    else if (items_.use_count() != 1) items_ = std::make_shared<std::vector<Relationship>>(*items_);
    return *items_;
  }
  void push_back(Relationship r) { mut().push_back(std::move(r)); }
  void reserve(std::size_t n) { mut().reserve(n); }

  // Whether the two hold one list (then they are equal without looking).
  bool shares_with(const RelationshipList& other) const { return items_ == other.items_; }

  friend bool operator==(const RelationshipList& a, const RelationshipList& b) {
    return a.items_ == b.items_ || a.list() == b.list();
  }

 private:
  static const std::vector<Relationship>& empty_list() {
    static const std::vector<Relationship> none;
    return none;
  }
  // Null for an empty list never changed. Never changed while shared.
  std::shared_ptr<std::vector<Relationship>> items_;
};

struct RelationshipSnapshot {
  base::SharedBytes bytes;         // the relationships part as read
  RelationshipList relationships;  // the list as read
  bool ids_unique = false;         // no Id of the list occurs twice
  // `bytes` is the writer's own form of the list, not bytes read from
  // elsewhere: a later list is written by rewriting only the lines that differ.
  bool generated = false;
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
const Relationship* find_relationship_by_id(const std::vector<Relationship>& list, std::string_view id);
const Relationship* find_relationship_by_type(const std::vector<Relationship>& list, std::string_view type);
std::vector<const Relationship*> relationships_of_type(const std::vector<Relationship>& list, std::string_view type);
bool relationships_equal(const std::vector<Relationship>& a, const std::vector<Relationship>& b);
// Whether no Id occurs twice (byte comparison).
bool relationship_ids_unique(const std::vector<Relationship>& list);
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
