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

struct RelationshipSnapshot {
  base::SharedBytes bytes;                   // the relationships part as read
  std::vector<Relationship> relationships;  // the list as read
};

// A snapshot never changes once taken: the sets copied from one share it.
using SnapshotRef = std::shared_ptr<const RelationshipSnapshot>;
inline SnapshotRef make_snapshot(base::SharedBytes bytes, std::vector<Relationship> list) {
  return std::make_shared<const RelationshipSnapshot>(RelationshipSnapshot{std::move(bytes), std::move(list)});
}

struct RelationshipSet {
  std::vector<Relationship> relationships;
  // The part as read or last written, shared between copies of the set, so
  // that copying a set copies its list once; null for a set never read.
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
