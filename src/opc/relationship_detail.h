// Helpers shared by the relationship readers, the writer and the in-place
// rewriting of relationships parts. Not part of the public interface.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/inline_vector.h"
#include "opc/error.h"
#include "opc/relationships.h"
#include "opc/written_runs.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::opc::detail {

inline std::unexpected<OpcError> invalid() { return std::unexpected(OpcError::invalid_relationship()); }

// write_relationships_xml for a set whose Ids are known to be unique.
// `written`, when given, is told which lines were written anew when the
// bytes are the set's earlier generated form with a few lines changed.
base::SharedBytes write_relationships_xml_of_unique_ids(const RelationshipSet& set, WrittenRuns* written = nullptr);


// The number of an Id of the form "rId" followed by an unsigned decimal
// number that fits in 32 bits (one leading "+" allowed); nothing otherwise.
std::optional<std::uint32_t> relationship_id_number(std::string_view id);

// The counter value after `n`: n + 1, wrapping past the largest value to 1.
constexpr std::uint32_t next_counter(std::uint32_t n) { return n == UINT32_MAX ? 1 : n + 1; }

// Draws a fresh Id from the set's counter. `taken` tells whether a candidate
// Id is carried by a relationship of the set's list.
template <class Taken>
std::string draw_relationship_id(RelationshipSet& set, Taken&& taken) {
  std::uint32_t n = set.next_id;
  if (set.relationships.empty()) {
    set.next_id = next_counter(n);
    return "rId" + std::to_string(n);
  }
  // The candidates are distinct, so at most one more than the list holds is tried.
  for (;;) {
    std::string candidate = "rId" + std::to_string(n);
    n = next_counter(n);
    if (!taken(candidate)) {
      set.next_id = n;
      return candidate;
    }
  }
}

// A key two attributes share exactly when their namespaces (both absent, or
// equal) and their local names are equal.
inline std::string expanded_name_key(const std::optional<std::string>& namespace_uri, std::string_view local) {
  std::string key = namespace_uri ? std::to_string(namespace_uri->size()) + ":" + *namespace_uri : "-";
  key.append(local);
  return key;
}

// Every attribute of a tag, in source order; malformed syntax and repeated
// names are XmlAttr errors.
// A tag's attributes: a Relationship holds four at most but for extensions,
// so they are kept without an allocation.
using TagAttributes = base::InlineVector<xml::Attribute, 8>;
std::expected<TagAttributes, OpcError> tag_attributes(const xml::Event& tag);
// The same into `out`, in place of what it held: one buffer serves a walk
// over many tags.
std::expected<void, OpcError> tag_attributes_into(const xml::Event& tag, TagAttributes& out);

// The namespace frame of an element: `parent` with the tag's declarations
// applied in order, after every attribute has been read (the Declarations
// scope rule). Lookups stay constant-time however many prefixes a hostile
// text declares on one element.
std::expected<xml::NamespaceFrame, OpcError> open_scope(const xml::NamespaceFrame& parent, const xml::Event& tag);

// An element cursor's or scope opener's error as the relationship readers
// report it. Only reader and attribute errors reach it, and both carry the reader's error.
inline OpcError cursor_error(const xml::PartXmlError& e) {
  const xml::XmlError* reader = e.reader_error();
  return reader != nullptr ? OpcError::from_xml(*reader) : OpcError::invalid_relationship();
}

// A raw attribute value decoded as the relationship readers do: references
// resolved, literal tab, line feed and carriage return turned into spaces.
std::expected<std::string, OpcError> decode_value(const xml::Event& tag, const xml::Attribute& attribute);
// The same as a view: the raw value itself when it needs no decoding, else
// the decoded text written into `scratch`.
std::expected<std::string_view, OpcError> decode_value_view(const xml::Event& tag, const xml::Attribute& attribute,
                                                            std::string& scratch);

}  // namespace kavlo::opc::detail
