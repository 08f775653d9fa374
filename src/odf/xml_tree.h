// The XML reader of the OpenDocument import: a part becomes a small tree of
// elements (matched by namespace URI and local name) and text runs, read in
// one pass under the element, depth and text budgets of the format. No
// document type, no entity beyond the predefined ones, one root.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "odf/error.h"

namespace kavlo::odf {

struct OdpAttribute {
  std::string local_name;
  std::optional<std::string> namespace_uri;
  std::string value;
};

struct OdpElement;
// An element, or a text run as written (white space included).
using OdpNode = std::variant<OdpElement, std::string>;

struct OdpElement {
  std::string local_name;
  std::optional<std::string> namespace_uri;
  std::vector<OdpAttribute> attributes;
  std::vector<OdpNode> children;

  bool is(std::string_view ns, std::string_view local) const {
    return namespace_uri && *namespace_uri == ns && local_name == local;
  }
  // The value of the attribute (ns, local), if present.
  const std::string* attribute(std::string_view ns, std::string_view local) const;
};

// The tree of one part, or the `Odp` error with the part's name and the
// offset of the offending token.
OdpResult<OdpElement> parse_odp_xml(const std::string& part, std::string_view bytes);

// Calls `visit` for every element below `root`, depth first (the root itself
// excluded).
void visit_odp_descendants(const OdpElement& root, const std::function<void(const OdpElement&)>& visit);

}  // namespace kavlo::odf
