// The on-package form of a package signature: manifest references, the
// relationship transform, the signature part inventory and the reading
// rules both signing and verification share.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "opc/error.h"
#include "opc/package.h"
#include "sig/report.h"

namespace kavlo::sig {

// The output of the relationship transform over the relationships of
// `source` selected by `selection`: the selected relationships sorted by
// Id, each with an explicit TargetMode, canonical. Internal targets must
// exist; external relationships are covered as they are. Adds the covered
// pairs; returns none when it added issues.
std::optional<std::string> relationship_transform(const opc::PartMap& parts, std::string_view source,
                                                  const opc::RelationshipList& relationships,
                                                  std::span<const std::string> selection,
                                                  CoveredRelationships& covered, std::vector<SignatureIssue>& issues);

// The part name percent-encoded byte by byte (letters, digits and "-._~/"
// kept, the rest "%XX"), then "?ContentType=" and the content type.
std::string manifest_reference_uri(std::string_view part_name, std::string_view content_type);

// Appends one ds:Reference with its SHA-256 digest of `data`.
void write_manifest_reference(std::string& out, std::string_view uri, std::string_view data,
                              std::string_view transforms);

// Appends the reference to the relationship part of `source`, covering
// every relationship that is not of a signature type; nothing when there
// is none. `canonicalization` is the transform that follows the
// relationship transform.
std::expected<void, opc::OpcError> write_relationships_reference(std::string& out, const opc::PartMap& parts,
                                                                 std::string_view source,
                                                                 const opc::RelationshipList& relationships,
                                                                 std::string_view canonicalization);

// The relationship part name of a source: /_rels/.rels for "/",
// /dir/_rels/name.rels otherwise.
std::string relationship_part_of(std::string_view source);

// The ASCII-lower-cased names of the origin parts and of the signature
// parts they point to.
std::set<std::string> collect_signature_parts(const opc::Package& package);

// Adds `UncoveredRelationship` for every relationship of `source` that is
// of neither signature type and not covered, in byte order of the Ids.
void report_uncovered_relationships(std::string_view source, const opc::RelationshipList& relationships,
                                    const CoveredRelationships& covered, std::vector<SignatureIssue>& issues);

bool is_signature_relationship_type(std::string_view type);

}  // namespace kavlo::sig
