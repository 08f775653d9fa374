// Canonical XML of element subtrees of a signature document: exclusive
// canonicalization and Canonical XML 1.0, each with or without comments,
// as the W3C recommendations define them for a subtree with its document
// context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sig/xml_tree.h"

namespace kavlo::sig {

enum class C14nMethod : std::uint8_t { Exclusive, Inclusive };

struct C14nOptions {
  C14nMethod method = C14nMethod::Exclusive;
  bool with_comments = false;
};

// The options an algorithm URI names; none for any other URI.
std::optional<C14nOptions> c14n_options_of(std::string_view algorithm);

// The canonical form of `path.back()` and its subtree. The other elements
// of the path are its ancestors: Canonical XML 1.0 renders the namespaces
// in scope at the top and takes over the xml: attributes of the ancestors;
// exclusive canonicalization renders only the namespaces used.
std::string canonicalize(const ElementPath& path, C14nOptions options);
// The same for an element taken as the top of its document.
std::string canonicalize_element(const XmlElement& element, C14nOptions options);

// Appends an attribute value escaped as canonical XML writes it: tab, line
// feed and carriage return as character references, the double quote, "&"
// and "<" as entities, everything else as it is.
void escape_canonical_attribute(std::string_view text, std::string& out);
// Appends character data escaped as canonical XML writes it ("&", "<",
// ">" and carriage return).
void escape_canonical_text(std::string_view text, std::string& out);

}  // namespace kavlo::sig
