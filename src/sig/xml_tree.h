// The element tree of a signature document.
//
// Signature parts are read into a small tree before anything in them is
// checked: verification needs a certificate anywhere in the document,
// elements found by Id and whole subtrees to canonicalize, which a pull
// reader alone does not give. Signing reads the texts it writes with the
// same reader, so that both sides canonicalize identical trees.
//
// The reader is bounded (nodes, nesting, attributes of one element), refuses
// a document type declaration and never recurses: every walk here keeps its
// own stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "opc/error.h"

namespace kavlo::sig {

// What the signature code's fallible steps return.
template <class T>
using Result = std::expected<T, opc::OpcError>;

// The namespace declarations of one element, linked to those of its parent.
struct NamespaceScope {
  std::shared_ptr<const NamespaceScope> parent;
  std::vector<std::pair<std::string, std::string>> declared;  // prefix ("" default) -> URI
};

struct XmlAttribute {
  std::string qualified_name;
  std::size_t prefix_length = 0;  // bytes before the ":", 0 without one
  std::string namespace_uri;      // empty without a prefix
  std::string value;              // normalised and unescaped

  std::string_view prefix() const { return std::string_view(qualified_name).substr(0, prefix_length); }
  std::string_view local_name() const {
    return std::string_view(qualified_name).substr(prefix_length == 0 ? 0 : prefix_length + 1);
  }
};

struct XmlElement;

struct XmlNode {
  enum class Kind : std::uint8_t { Element, Text, ProcessingInstruction, Comment };
  Kind kind = Kind::Text;
  std::string text;    // text, comment, or a processing instruction's content
  std::string target;  // a processing instruction's target
  std::unique_ptr<XmlElement> element;
};

struct XmlElement {
  std::string qualified_name;
  std::size_t prefix_length = 0;
  std::string namespace_uri;
  std::vector<XmlAttribute> attributes;  // namespace declarations are not among them
  std::vector<XmlNode> children;
  std::shared_ptr<const NamespaceScope> scope;

  std::string_view prefix() const { return std::string_view(qualified_name).substr(0, prefix_length); }
  std::string_view local_name() const {
    return std::string_view(qualified_name).substr(prefix_length == 0 ? 0 : prefix_length + 1);
  }
  bool is(std::string_view ns, std::string_view local) const { return namespace_uri == ns && local_name() == local; }
  // The URI bound to `prefix` here ("xml" always is); none when unbound.
  // The empty prefix gives the default namespace.
  std::optional<std::string_view> lookup(std::string_view prefix) const;
  // Every binding in scope but "xml", by prefix in byte order, the default
  // namespace first (also when it is empty, which undeclares it).
  std::vector<std::pair<std::string, std::string>> bindings_in_scope() const;
};

// An element with its ancestors: the root first, the element last.
using ElementPath = std::vector<const XmlElement*>;

// Reads a signature document; every error is an `OpcError`.
std::expected<std::unique_ptr<XmlElement>, opc::OpcError> parse_signature_xml(std::string_view bytes);

// The unique child in the XML-DSig namespace with that local name: none,
// or "duplicate {ns}name" when there are several.
std::expected<const XmlElement*, opc::OpcError> find_unique_signature_child(const XmlElement& element,
                                                                            std::string_view local_name);
// The same, "missing {ns}name" when there is none.
std::expected<const XmlElement*, opc::OpcError> required_signature_child(const XmlElement& element,
                                                                         std::string_view local_name);
// The value of the first attribute named Algorithm without namespace.
std::optional<std::string_view> find_algorithm_attribute(const XmlElement& element);
// The element's algorithm must be one of `accepted`; returns it.
std::expected<std::string_view, opc::OpcError> expect_algorithm(const XmlElement& element, std::string_view kind,
                                                                std::initializer_list<std::string_view> accepted);
// The value of the first attribute without namespace named `local_name`.
std::optional<std::string_view> plain_attribute(const XmlElement& element, std::string_view local_name);
// All text below the element, in document order, trimmed of Unicode white space.
std::string trimmed_element_text(const XmlElement& element);
// Base64 of a signature value with every white-space character removed:
// "invalid {label}: {reason}".
std::expected<std::string, opc::OpcError> decode_base64_value(std::string_view text, std::string_view label);
// The first element below `element` (itself excluded), depth first.
const XmlElement* find_descendant(const XmlElement& element, std::string_view ns, std::string_view local_name);
// Every element of the subtree (the root first, then depth first) whose
// first Id attribute without namespace is `id`, each with its path from `root`.
std::vector<ElementPath> find_elements_by_id(const XmlElement& root, std::string_view id);
// Every XML-DSig Manifest below `element`, depth first.
std::vector<const XmlElement*> collect_manifests(const XmlElement& element);

opc::OpcError invalid_signature_xml(std::string message);

}  // namespace kavlo::sig
