// Bookkeeping of the digital signatures of a package.
//
// The engine never re-signs a package it edits. It keeps the origin and
// signature parts exactly as they are and, once an edit changes a signed
// package, records in the package relationships (a marker relationship aimed
// at the origin part) that the signatures no longer match.
//
// Everything here checks the signature structure strictly and repairs
// nothing: publication and saving stop on the first problem.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/error.h"
#include "opc/names.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::engine {

// Relationship Types, always compared byte for byte.
using opc::kSignatureInvalidationMarkerType;

// Operation labels of the refusals (`InvalidEmbeddedMutation`).
inline constexpr std::string_view kInventoryEmbeddedContent = "inventory embedded content";
inline constexpr std::string_view kResolveEmbeddedContent = "resolve embedded content";
inline constexpr std::string_view kScanEmbeddedXml = "scan embedded XML";

// The signature structure of a signed package.
struct EmbeddedInventory {
  struct Origin {
    std::string relationship_id;  // of the package relationship
    std::string part_name;        // resolved, absolute
    bool operator==(const Origin&) const = default;
  };
  struct Signature {
    std::string origin_part_name;
    std::string part_name;  // resolved, absolute
    bool operator==(const Signature&) const = default;
  };
  Origin origin;
  std::vector<Signature> signatures;  // in the order of the origin's relationships

  bool operator==(const EmbeddedInventory&) const = default;
};

// Checks the signature structure of the package: none for an unsigned
// package, the inventory of a signed one, or the first problem found.
std::expected<std::optional<EmbeddedInventory>, KavloError> inventory_embedded_content(const opc::Package& package);
// For `changed`, a copy of `unsigned_package` (whose inventory is none)
// changed in a few relationship sets: true when the inventory of `changed`
// is none as well, told from its package relationships and the sets the two
// do not share. False when that does not tell; the full inventory then does.
bool inventory_stays_unsigned(const opc::Package& unsigned_package, const opc::Package& changed);

// The part a relationship of the signature structure points at, seen from
// `source_part`. Refuses external targets, control characters in the target
// and targets that climb above the package root.
std::expected<std::string, KavloError> resolve_embedded_content(std::string_view source_part,
                                                                const opc::Relationship& relationship);

// Refuses the first Id that occurs twice (byte comparison).
std::expected<void, KavloError> check_unique_relationship_ids(std::string_view source_part,
                                                              const opc::RelationshipList& relationships);

// The unescaped value of the first attribute of a signature-XML start tag
// whose qualified name is exactly `attribute_name`; none without one.
std::expected<std::optional<std::string>, KavloError> scan_embedded_xml(const xml::Event& start_tag,
                                                                        std::string_view attribute_name);

// The first relationship whose Type is not the signature Type, or null.
// (Both give pointers into `relationships`: a temporary list is refused.)
const opc::Relationship* first_non_signature_relationship(const opc::RelationshipList& relationships);
const opc::Relationship* first_non_signature_relationship(opc::RelationshipList&& relationships) = delete;
// Every relationship of the signature Type, in order.
std::vector<const opc::Relationship*> signature_relationships(const opc::RelationshipList& relationships);
std::vector<const opc::Relationship*> signature_relationships(opc::RelationshipList&& relationships) = delete;

// The inventory that writing goes by: like `inventory_embedded_content`,
// except that a signature structure holding no signature (signature
// relationships below an origin part that the package does not reach, an
// origin without a relationship set or without signature relationships)
// counts as unsigned, so that such a package still saves as it is.
std::expected<std::optional<EmbeddedInventory>, KavloError> inventory_for_writing(const opc::Package& package);

// Whether the package relationships hold the invalidation marker.
bool has_signature_invalidation_marker(const opc::Package& package);

// Adds the invalidation marker to a signed package that lacks one when
// `invalidated` is set; never removes one. Fails on a broken signature
// structure. Meant for the materialised copy that is about to be written.
std::expected<void, KavloError> apply_signature_invalidation_marker(opc::Package& package, bool invalidated);

// Whether writing `package` now invalidates its signatures: always once the
// document's flag is set; never for an unsigned package; otherwise what
// `package_changed` says, which is only asked for a signed package (it costs
// a full comparison of written packages).
template <class ChangeTest>
std::expected<bool, KavloError> decide_signature_invalidation(bool signatures_invalidated,
                                                              const opc::Package& package,
                                                              ChangeTest&& package_changed) {
  if (signatures_invalidated) return true;
  auto inventory = inventory_for_writing(package);
  KAVLO_TRY(inventory);
  if (!*inventory) return false;
  return std::forward<ChangeTest>(package_changed)();
}

// --- Verification
//
// The signature layer checks the signatures themselves; the engine keeps
// what decides the document's signature state: each part's two verdicts,
// or the first error of a signature part that cannot be verified.

struct SignatureReport {
  std::string signature_part_name;
  bool cryptographically_valid = false;
  bool coverage_complete = false;
};

std::expected<std::vector<SignatureReport>, opc::OpcError> verify_package_signatures(const opc::Package& package);

// True when every report is valid and complete (so also for none).
bool signatures_intact(std::span<const SignatureReport> reports);

}  // namespace kavlo::engine
