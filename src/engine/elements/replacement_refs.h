// The relationship references of replacement element XML and their check:
// every reference of the new XML must name a relationship the owner part
// already has, of the type its element and attribute call for, with an
// internal target that really holds what its content type claims.
// References the deck model does not type pass only when the old XML had
// exactly the same one. The check reads only.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "opc/package.h"

namespace kavlo::engine::shapes {

// One use of a relationship id: the element carrying it (namespace URI and
// local name), the attribute's local name in the relationships namespace,
// the id, and the element's unqualified "action" attribute.
struct RelationshipReference {
  std::string element_namespace;
  std::string element;
  std::string attribute;
  std::string id;
  std::optional<std::string> action;

  bool operator==(const RelationshipReference&) const = default;
};

// Every attribute in the relationships namespace of `text`, in document
// order; an XML error is an InvalidShapeMutation "replace XML" with its text.
std::expected<std::vector<RelationshipReference>, KavloError> collect_relationship_uses(std::string_view text);

// The canonical tokens of a fragment of text-body or table markup: element
// names by namespace URI and local name, attributes sorted with their
// values' references resolved, text as written. Nothing when the text
// leaves that markup (another element, attribute or namespace, a comment,
// CDATA or declaration), so that it compares with nothing; an XML error is
// an InvalidShapeMutation "replace XML" with its text.
std::expected<std::optional<std::vector<std::string>>, KavloError> canonical_fragment_tokens(std::string_view text);

// Whether two fragments mean the same markup: both have canonical tokens
// and they are equal.
std::expected<bool, KavloError> fragments_equivalent(std::string_view first, std::string_view second);

// Type, Target and TargetMode equal (an absent mode matching only an absent one).
bool same_relationship(const opc::Relationship& a, const opc::Relationship& b);

struct ReferenceCheckInput {
  // The package as it would be written now (stored bytes of unchanged
  // parts), made only when a target must be read from it, or the error of
  // making it.
  std::function<std::expected<const opc::Package*, KavloError>()> snapshot;
  // The document's package before the replacement.
  const opc::Package* staged = nullptr;
  std::string owner_part;
  const opc::RelationshipList* owner_relationships = nullptr;  // null: the part has none
  const std::vector<RelationshipReference>* old_references = nullptr;
  const std::vector<RelationshipReference>* new_references = nullptr;
};

// Nothing when every new reference passes; else the first failure.
std::expected<void, KavloError> check_replacement_references(const ReferenceCheckInput& input);

}  // namespace kavlo::engine::shapes
