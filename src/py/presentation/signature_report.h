// The report of one package signature as a Python dictionary, as
// `Presentation.verify_signatures` and `Presentation.sign` return it.
#pragma once

#include "py/binding/binding.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavlo::sig {
struct SignatureReport;
}

namespace kavlo::py {

struct SignatureSigner {
  std::string subject;
  std::string issuer;
  std::string serial_number;
  std::string sha256_fingerprint;
};

struct SignatureRelationship {
  std::string source_part;
  std::string relationship_id;
};

// One finding of a verification, by kind with the fields its details carry.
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
};

struct SignatureReport {
  std::string signature_part;
  std::optional<SignatureSigner> signer;
  bool cryptographically_valid = false;
  bool coverage_complete = false;
  std::vector<std::string> covered_parts;
  std::vector<SignatureRelationship> covered_relationships;
  std::vector<SignatureIssue> issues;
  // The display text of the error that kept the signature part from being
  // verified; none for a verified one.
  std::optional<std::string> error;
};

// The verifier's report in this form.
SignatureReport signature_report_from_verifier(const sig::SignatureReport& report);

// A new dict with the keys "signature_part", "signer", "cryptographically_valid",
// "coverage_complete", "covered_parts", "covered_relationships", "issues" and
// "error" in that order; the signer has "subject", "issuer", "serial_number"
// and "sha256_fingerprint". Nothing partial is returned on failure.
PyResult signature_report_to_dict(const SignatureReport& report);

}  // namespace kavlo::py
