/*
 * Turns the verification report of one package signature into plain Python objects.
 * signature_report_to_dict builds the outer dictionary from top to bottom, and small helpers make
 * each string, list and nested dictionary on the way. Issues take an extra step: describe flattens
 * the variant into a kind name and a list of named fields, which then become a dictionary of their
 * own. Two kinds of failure are kept apart: an object that one of the helpers cannot create is an
 * internal fault, while a failed insert leaves its Python error set and ends the conversion with
 * error_set.
 */
#include "py/presentation/signature_report.h"

#include <string_view>
#include <utility>

#include "sig/report.h"

namespace kavlo::py {

namespace {

// Every str and list made here is needed; failing to make one is a fault.
PyRef checked(PyRef value) {
  // The pending Python error is cleared first, so that the fault is the one failure reported and
  // no stale exception stays set beside it.
  if (!value) {
    PyErr_Clear();
    throw_internal_fault("cannot create a value of the signature report");
  }
  return value;
}

PyRef text(std::string_view value) { return checked(to_python(value)); }

// The dictionary takes its own reference to the value, so the one held by the parameter is given
// up on return whether or not the insert worked. False means that a Python error is set, which is
// why callers answer with error_set.
bool set(PyObject* dict, const char* key, PyRef value) {
  return PyDict_SetItemString(dict, key, value.get()) == 0;
}

PyRef new_dict() {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) {
    PyErr_Clear();
    throw_internal_fault("cannot create a dictionary of the signature report");
  }
  return dict;
}

PyRef new_list() { return checked(PyRef::steal(PyList_New(0))); }

// The details of one issue: its kind name and its fields in order.
struct IssueDetails {
  // Both the kind and the field values are views, not copies. The issue they were taken from must
  // outlive the details; the loop over the issues turns them into Python strings before it moves
  // on.
  std::string_view kind;
  std::vector<std::pair<const char*, std::string_view>> fields;
};

// Maps each alternative of the issue to a fixed kind name and its fields. A MissingPart with the
// uri "/a.xml" gives "missing_part" and the single pair "uri", "/a.xml"; a SignatureValueMismatch
// gives a kind with no fields, so its details end up as an empty dictionary.
IssueDetails describe(const sig::SignatureIssue& issue) {
  using I = sig::SignatureIssue;
  return std::visit(
      [](const auto& v) -> IssueDetails {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, I::MissingPart>) {
          return {"missing_part", {{"uri", v.uri}}};
        } else if constexpr (std::is_same_v<V, I::ChangedReference>) {
          return {"changed_reference",
                  {{"uri", v.uri}, {"expected_digest", v.expected_digest}, {"actual_digest", v.actual_digest}}};
        } else if constexpr (std::is_same_v<V, I::DuplicateReference>) {
          return {"duplicate_reference", {{"uri", v.uri}}};
        } else if constexpr (std::is_same_v<V, I::MissingRelationship>) {
          return {"missing_relationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}}};
        } else if constexpr (std::is_same_v<V, I::DuplicateRelationship>) {
          return {"duplicate_relationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}}};
        } else if constexpr (std::is_same_v<V, I::ExternalRelationship>) {
          return {"external_relationship",
                  {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}, {"target", v.target}}};
        } else if constexpr (std::is_same_v<V, I::MissingRelationshipTarget>) {
          return {"missing_relationship_target",
                  {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}, {"target", v.target}}};
        } else if constexpr (std::is_same_v<V, I::UncoveredPart>) {
          return {"uncovered_part", {{"part_name", v.part_name}}};
        } else if constexpr (std::is_same_v<V, I::UncoveredRelationship>) {
          return {"uncovered_relationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}}};
        } else if constexpr (std::is_same_v<V, I::SignatureValueMismatch>) {
          return {"signature_value_mismatch", {}};
        } else {
          // Keeps the chain complete: a new alternative without a branch of its own stops the
          // build here instead of being reported as an orphan part.
          static_assert(std::is_same_v<V, I::OrphanSignaturePart>);
          return {"orphan_signature_part", {{"part_name", v.part_name}}};
        }
      },
      issue.value);
}

}  // namespace

PyResult signature_report_to_dict(const sig::SignatureReport& report) {
  PyRef dict = new_dict();
  if (!set(dict.get(), "signature_part", text(report.signature_part))) return error_set;

  // Starts as None, so that the "signer" key is present even when the report names no signer.
  PyRef signer = py_none();
  if (report.signer) {
    signer = new_dict();
    if (!set(signer.get(), "subject", text(report.signer->subject)) ||
        !set(signer.get(), "issuer", text(report.signer->issuer)) ||
        !set(signer.get(), "serial_number", text(report.signer->serial_number)) ||
        !set(signer.get(), "sha256_fingerprint", text(report.signer->sha256_fingerprint))) {
      return error_set;
    }
  }
  if (!set(dict.get(), "signer", std::move(signer))) return error_set;
  if (!set(dict.get(), "cryptographically_valid", to_python(report.cryptographically_valid)) ||
      !set(dict.get(), "coverage_complete", to_python(report.coverage_complete))) {
    return error_set;
  }

  PyRef parts = new_list();
  for (const std::string& part : report.covered_parts) {
    // The list takes its own reference, and the temporary string drops its reference at the end of
    // the condition.
    if (PyList_Append(parts.get(), text(part).get()) != 0) return error_set;
  }
  if (!set(dict.get(), "covered_parts", std::move(parts))) return error_set;

  PyRef relationships = new_list();
  for (const auto& [source_part, relationship_id] : report.covered_relationships) {
    PyRef entry = new_dict();
    // The conditions run from left to right, so an entry joins the list only after both of its
    // keys are set.
    if (!set(entry.get(), "source_part", text(source_part)) ||
        !set(entry.get(), "relationship_id", text(relationship_id)) ||
        PyList_Append(relationships.get(), entry.get()) != 0) {
      return error_set;
    }
  }
  if (!set(dict.get(), "covered_relationships", std::move(relationships))) return error_set;

  PyRef issues = new_list();
  for (const sig::SignatureIssue& issue : report.issues) {
    IssueDetails described = describe(issue);
    PyRef details = new_dict();
    // Fields go in as describe lists them, and a dictionary keeps insertion order, so a changed
    // reference shows uri, expected_digest and actual_digest in that order.
    for (const auto& [key, value] : described.fields) {
      if (!set(details.get(), key, text(value))) return error_set;
    }
    PyRef entry = new_dict();
    if (!set(entry.get(), "kind", text(described.kind)) || !set(entry.get(), "details", std::move(details)) ||
        PyList_Append(issues.get(), entry.get()) != 0) {
      return error_set;
    }
  }
  if (!set(dict.get(), "issues", std::move(issues))) return error_set;
  if (!set(dict.get(), "error", report.error ? text(report.error->message()) : py_none())) return error_set;
  return dict;
}

}  // namespace kavlo::py
