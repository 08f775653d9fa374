// What verification finds about one package signature: the signer, the two
// verdicts, what the signature covers and every finding as an issue.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "opc/error.h"

namespace kavlo::sig {

// One finding of the relationship transform, the coverage check or the
// verification of a signature.
struct SignatureIssue {
  struct MissingPart {
    std::string uri;
  };
  struct ChangedReference {
    std::string uri;
    std::string expected_digest;
    std::string actual_digest;
  };
  struct DuplicateReference {
    std::string uri;
  };
  struct MissingRelationship {
    std::string source_part;
    std::string relationship_id;
  };
  struct DuplicateRelationship {
    std::string source_part;
    std::string relationship_id;
  };
  struct ExternalRelationship {
    std::string source_part;
    std::string relationship_id;
    std::string target;
  };
  struct MissingRelationshipTarget {
    std::string source_part;
    std::string relationship_id;
    std::string target;
  };
  struct UncoveredPart {
    std::string part_name;
  };
  struct UncoveredRelationship {
    std::string source_part;
    std::string relationship_id;
  };
  struct SignatureValueMismatch {};
  struct OrphanSignaturePart {
    std::string part_name;
  };
  using Value = std::variant<MissingPart, ChangedReference, DuplicateReference, MissingRelationship,
                             DuplicateRelationship, ExternalRelationship, MissingRelationshipTarget, UncoveredPart,
                             UncoveredRelationship, SignatureValueMismatch, OrphanSignaturePart>;
  Value value;

  // The variant name, then " { name: \"value\", ... }" for variants with fields.
  std::string text() const;
};

// "[" + the issues' texts separated by ", " + "]".
std::string issue_list_text(std::span<const SignatureIssue> issues);

// (source part, relationship Id) pairs in byte order of both.
using CoveredRelationships = std::set<std::pair<std::string, std::string>>;
using CoveredParts = std::set<std::string>;

struct SignatureSigner {
  std::string subject;
  std::string issuer;
  std::string serial_number;
  // SHA-256 of the certificate's DER bytes, upper-case hexadecimal octets
  // separated by ":". Unlike the three names it cannot be forged by another
  // certificate.
  std::string sha256_fingerprint;
};

struct SignatureReport {
  std::string signature_part;
  std::optional<SignatureSigner> signer;
  // The signature value verifies with the certificate's key and every
  // reference processed matched its digest: integrity, not trust.
  bool cryptographically_valid = false;
  // Every issue is a changed reference or a signature value mismatch.
  bool coverage_complete = false;
  std::vector<std::string> covered_parts;
  std::vector<std::pair<std::string, std::string>> covered_relationships;
  std::vector<SignatureIssue> issues;
  // Set when the signature part could not be read or uses what is not
  // supported; the report then has no verdicts.
  std::optional<opc::OpcError> error;
};

// True when every report is valid and complete (so also for none).
bool signatures_intact(std::span<const SignatureReport> reports);

}  // namespace kavlo::sig
