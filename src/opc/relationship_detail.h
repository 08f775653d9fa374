// Helpers shared by the relationship readers, the writer and the in-place
// rewriting of relationships parts. Not part of the public interface.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "opc/error.h"
#include "opc/relationships.h"
#include "xml/reader.h"

namespace kavlo::opc::detail {

inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_namespace_declaration(std::string_view raw_name) {
  return raw_name == "xmlns" || raw_name.starts_with("xmlns:");
}

// The part of a qualified name after its first colon, or all of it.
constexpr std::string_view local_after_first_colon(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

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
std::expected<std::vector<xml::Attribute>, OpcError> tag_attributes(const xml::Event& tag);

// The namespace bindings of the open elements, one hash lookup per name
// however many prefixes a hostile text declares. Each prefix maps to a stack
// of URIs; closing an element pops what it pushed.
class NamespaceScopes {
 public:
  // Applies the declarations among a tag's attributes (its own, in order).
  std::expected<void, OpcError> open(const xml::Event& tag, const std::vector<xml::Attribute>& attributes);
  // Undoes the most recent open().
  void close();
  // The URI bound to `prefix`; nothing when it is unbound.
  std::optional<std::string_view> lookup(std::string_view prefix) const;
  // The namespace of an element name: through its prefix (before the first
  // colon), or the default namespace for an unprefixed name. xmlns=""
  // leaves the default namespace as the empty text.
  std::optional<std::string_view> element_namespace(std::string_view qname) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> prefixes_;
  std::vector<std::string> default_;
  std::vector<std::vector<std::string>*> pushed_;  // every push, in order
  std::vector<std::size_t> marks_;                  // pushed_.size() at each open()
};

// A raw attribute value decoded as the relationship readers do: references
// resolved, literal tab, line feed and carriage return turned into spaces.
std::expected<std::string, OpcError> decode_value(const xml::Event& tag, const xml::Attribute& attribute);

// Appends a value escaped for a double-quoted attribute, so that reading it
// back yields the same text.
void append_escaped_value(std::string& out, std::string_view value);

}  // namespace kavlo::opc::detail
