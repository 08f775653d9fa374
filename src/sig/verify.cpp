/*
 * Verifies the signatures of a package and reports on each. verify_package_signatures follows
 * relationships from the package to the origin and on to the signature parts, then adds parts in
 * the signature folder that no signature relationship names. Within a signature, the references in
 * SignedInfo are digested first; a same-document element that matched leads to the manifests in
 * it, and their references to parts and relationships. One ReferenceState gathers matches,
 * coverage and issues over that walk, so check_coverage has to run after it. Malformed or
 * unsupported input ends as an error, while a changed or uncovered item becomes an issue.
 */
#include "sig/verify.h"

#include <algorithm>
#include <deque>
#include <set>

#include "base/sha256.h"
#include "base/ascii.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "opc/content_types.h"
#include "sig/canonical.h"
#include "sig/crypto.h"
#include "sig/format.h"
#include "sig/names.h"
#include "sig/xml_tree.h"

namespace kavlo::sig {

namespace {

using opc::OpcError;

constexpr std::initializer_list<std::string_view> kCanonicalizations = {kExclusiveC14n, kInclusiveC14n,
                                                                         kExclusiveC14nWithComments,
                                                                         kInclusiveC14nWithComments};

// An algorithm that is neither a canonicalization nor the relationship transform is refused while
// parsing, so an empty `canonical` means a relationship transform. The chain checks in
// reference_digest_input rely on that.
struct Transform {
  std::optional<C14nOptions> canonical;  // set for a canonicalization
  std::vector<std::string> source_ids;   // of a relationship transform
};

struct Reference {
  std::string uri;
  std::string digest_value;
  std::vector<Transform> transforms;
};

// Shared by SignedInfo and the manifests of one signature, so duplicates and the reference limit
// count across them. Its element pointers point into the parsed tree, which must outlive it.
struct ReferenceState {
  std::set<std::string> uris_seen;
  CoveredParts covered_parts;
  CoveredRelationships covered_relationships;
  std::vector<SignatureIssue> issues;
  bool all_matched = true;
  std::vector<const XmlElement*> reached;
  std::deque<const XmlElement*> manifests;
  std::set<const XmlElement*> processed;
  std::size_t references = 0;
};

// Turns one ds:Reference into plain values and refuses algorithms it does not know. The digest is
// kept as raw bytes, and transforms keep document order, since the chain checks go by position.
Result<Reference> parse_reference(const XmlElement& element) {
  Reference out;
  auto uri = plain_attribute(element, "URI");
  if (!uri) return std::unexpected(invalid_signature_xml("Reference has no URI"));
  out.uri = std::string(*uri);
  auto method = required_signature_child(element, "DigestMethod");
  KAVLO_TRY(method);
  KAVLO_TRY(expect_algorithm(**method, "digest method", {kSha256}));
  auto value = required_signature_child(element, "DigestValue");
  KAVLO_TRY(value);
  auto digest = decode_base64_value(trimmed_element_text(**value), "DigestValue");
  KAVLO_TRY(digest);
  out.digest_value = std::move(*digest);
  auto transforms = find_unique_signature_child(element, "Transforms");
  KAVLO_TRY(transforms);
  // Without Transforms the chain is empty, which a plain part requires but a same-document or
  // relationship reference may not have.
  if (*transforms == nullptr) return out;
  for (const XmlNode& node : (*transforms)->children) {
    if (node.kind != XmlNode::Kind::Element || !node.element->is(kXmlDsigNamespace, "Transform")) continue;
    const XmlElement& t = *node.element;
    auto algorithm = find_algorithm_attribute(t);
    if (!algorithm) return std::unexpected(invalid_signature_xml("Transform has no Algorithm"));
    Transform transform;
    if (auto c14n = c14n_options_of(*algorithm)) {
      transform.canonical = c14n;
    } else if (*algorithm == kRelationshipTransform) {
      for (const XmlNode& child : t.children) {
        if (child.kind != XmlNode::Kind::Element) continue;
        const XmlElement& r = *child.element;
        if (!r.is(kPackageDigitalSignatureNamespace, "RelationshipReference"))
          return std::unexpected(OpcError::unsupported_signature_algorithm("relationship transform child", r.qualified_name));
        auto id = plain_attribute(r, "SourceId");
        if (!id) return std::unexpected(invalid_signature_xml("RelationshipReference has no SourceId"));
        if (std::find(transform.source_ids.begin(), transform.source_ids.end(), *id) != transform.source_ids.end())
          return std::unexpected(invalid_signature_xml("duplicate relationship SourceId " + std::string(*id)));
        transform.source_ids.emplace_back(*id);
      }
    } else {
      return std::unexpected(OpcError::unsupported_signature_algorithm("transform", std::string(*algorithm)));
    }
    out.transforms.push_back(std::move(transform));
  }
  return out;
}

// The element a "#id" URI names, with its path; none for other URIs.
Result<std::optional<ElementPath>> resolve_same_document_reference(const XmlElement& root, std::string_view uri) {
  if (!uri.starts_with('#')) return std::nullopt;
  const std::string_view id = uri.substr(1);
  auto found = find_elements_by_id(root, id);
  // The Id must name exactly one element; with two, it would be open which of them the digest
  // stands for.
  if (found.empty()) return std::unexpected(invalid_signature_xml("missing same-document reference #" + std::string(id)));
  if (found.size() > 1) return std::unexpected(invalid_signature_xml("duplicate same-document Id " + std::string(id)));
  return std::move(found.front());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string_view> view_of(const base::SharedBytes& bytes) {
  auto view = bytes.checked_view();
  if (!view) return std::unexpected(OpcError::io(view.error()));
  return *view;
}

// The bytes a reference stands for; none when an issue was recorded instead.
Result<std::optional<std::string>> reference_digest_input(const opc::Package& package, const XmlElement& root,
                                                          const Reference& reference, ReferenceState& state) {
  const std::string& uri = reference.uri;
  if (uri.starts_with('#')) {
    auto path = resolve_same_document_reference(root, uri);
    KAVLO_TRY(path);
    if (reference.transforms.size() != 1 || !reference.transforms.front().canonical)
      return std::unexpected(OpcError::unsupported_signature_algorithm("same-document transform chain", uri));
    // A same-document reference by Id leaves comments out whatever the method.
    C14nOptions options = *reference.transforms.front().canonical;
    options.with_comments = false;
    return canonicalize(**path, options);
  }
  // Cuts off the query, so /a.xml?ContentType=text/xml looks up /a.xml.
  const std::string_view path = std::string_view(uri).substr(0, uri.find('?'));
  if (path.empty() || !path.starts_with('/'))
    return std::unexpected(invalid_signature_xml("non-package reference URI " + uri));
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded += path[i];
      continue;
    }
    // Escapes are decoded byte by byte: %5B gives 5 * 16 + 11 = 91, the character `[`. A `%`
    // without two hex digits after it is an error.
    const int hi = i + 1 < path.size() ? hex_digit(path[i + 1]) : -1;
    const int lo = i + 2 < path.size() ? hex_digit(path[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::unexpected(invalid_signature_xml("invalid percent escape in " + std::string(path)));
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked after decoding, since one character may come as several escapes, such as %C3%A9.
  if (!base::is_valid_utf8(decoded)) return std::unexpected(invalid_signature_xml("reference URI is not UTF-8"));

  // A relationship part: the package's own or a part's.
  std::optional<std::string> source;
  const opc::RelationshipList* relationships = nullptr;
  if (base::ascii_iequals(decoded, "/_rels/.rels")) {
    source = "/";
    relationships = &package.package_relationships.relationships;
  } else {
    const std::string lower = base::ascii_lower(decoded);
    const std::size_t at = lower.find("/_rels/");
    // The last test leaves room for .rels after /_rels/, so the length computed below cannot wrap.
    if (at != std::string::npos && lower.ends_with(".rels") && lower.size() - (at + 7) >= 5) {
      // Maps the relationship part to its source: /ppt/_rels/presentation.xml.rels has `at` = 4
      // and gives /ppt/ + presentation.xml. If no relationship set has that name, `source` stays
      // empty and the URI is treated as an ordinary part.
      const std::string name = decoded.substr(0, at + 1) + decoded.substr(at + 7, decoded.size() - (at + 7) - 5);
      if (auto key = package.relationship_set_key(name)) {
        source = *key;
        relationships = &package.relationship_set(*key)->relationships;
      }
    }
  }
  if (source) {
    const auto& t = reference.transforms;
    // The relationship transform must come first, either alone or followed by exactly one
    // canonicalization.
    const bool chain_ok = (t.size() == 1 && !t[0].canonical) || (t.size() == 2 && !t[0].canonical && t[1].canonical);
    if (!chain_ok) return std::unexpected(OpcError::unsupported_signature_algorithm("relationship transform chain", uri));
    auto output = relationship_transform(package.parts, *source, *relationships, t[0].source_ids,
                                         state.covered_relationships, state.issues);
    if (!output) return std::nullopt;
    return std::move(*output);
  }

  // A part is digested over its stored bytes as they are, so a transform on it is refused.
  if (!reference.transforms.empty())
    return std::unexpected(OpcError::unsupported_signature_algorithm("part transform chain", uri));
  // The table is written out anew from the package, as build_manifest_references does when
  // signing, so both sides hash the same form.
  if (base::ascii_iequals(decoded, kContentTypesPartName)) {
    auto table = opc::write_content_types_xml(package);
    KAVLO_TRY(table);
    state.covered_parts.insert(std::string(kContentTypesPartName));
    return std::string(table->view());
  }
  auto key = package.part_key(decoded);
  if (!key) {
    state.issues.push_back({SignatureIssue::MissingPart{uri}});
    return std::nullopt;
  }
  // Marked as covered before the digest is compared. An altered part is therefore reported as
  // changed, not as uncovered.
  state.covered_parts.insert(*key);
  const base::SharedBytes* payload = package.part_bytes(*key);
  auto bytes = view_of(package.stored_bytes(*key, *payload));
  KAVLO_TRY(bytes);
  return std::string(*bytes);
}

bool check_reference_digest(const Reference& reference, const std::optional<std::string>& input,
                            std::vector<SignatureIssue>& issues) {
  // Without input the cause is already among the issues, so just the failed match is passed on.
  if (!input) return false;
  const std::string actual = base::sha256_bytes(*input);
  if (actual == reference.digest_value) return true;
  issues.push_back({SignatureIssue::ChangedReference{reference.uri, base64_encode(reference.digest_value),
                                                     base64_encode(actual)}});
  return false;
}

// Digests each ds:Reference directly under `container`. A mismatch clears `all_matched` and the
// loop goes on, so later differences are reported too; an error stops it at once.
Result<void> process_references(const opc::Package& package, const XmlElement& root, const XmlElement& container,
                                ReferenceState& state) {
  for (const XmlNode& node : container.children) {
    if (node.kind != XmlNode::Kind::Element || !node.element->is(kXmlDsigNamespace, "Reference")) continue;
    // Counts over the whole signature: reference 200,001 is refused, whether it stands in
    // SignedInfo or in a manifest.
    if (++state.references > base::kMaxSignatureReferences)
      return std::unexpected(invalid_signature_xml("signature holds more than " +
                                                   std::to_string(base::kMaxSignatureReferences) + " references"));
    auto reference = parse_reference(*node.element);
    KAVLO_TRY(reference);
    // Compares the URI as written. A repeat is not digested; it becomes an issue and makes the
    // signature invalid even if its digest would match.
    if (!state.uris_seen.insert(reference->uri).second) {
      state.issues.push_back({SignatureIssue::DuplicateReference{reference->uri}});
      state.all_matched = false;
      continue;
    }
    auto input = reference_digest_input(package, root, *reference, state);
    KAVLO_TRY(input);
    if (!check_reference_digest(*reference, *input, state.issues)) {
      state.all_matched = false;
      continue;
    }
    // Runs only after a matching digest, so manifests in altered elements are not followed from
    // here. A URI without `#` yields none.
    auto target = resolve_same_document_reference(root, reference->uri);
    KAVLO_TRY(target);
    if (*target) state.reached.push_back((*target)->back());
  }
  return {};
}

// The element may itself be a Manifest or hold some deeper down, and both are queued.
void queue_reached(ReferenceState& state) {
  for (const XmlElement* element : state.reached) {
    if (element->is(kXmlDsigNamespace, "Manifest")) state.manifests.push_back(element);
    for (const XmlElement* manifest : collect_manifests(*element)) state.manifests.push_back(manifest);
  }
  state.reached.clear();
}

// Takes manifests first in, first out. In a signature made by sign.cpp, SignedInfo reaches the
// Object, the Object holds the Manifest, and its references reach the parts. A matched reference
// in a manifest may reach further ones, hence the second queue_reached.
Result<void> process_manifests(const opc::Package& package, const XmlElement& root, ReferenceState& state) {
  queue_reached(state);
  while (!state.manifests.empty()) {
    const XmlElement* manifest = state.manifests.front();
    state.manifests.pop_front();
    // A manifest can be queued more than once; walking it again would report its references as
    // duplicates.
    if (!state.processed.insert(manifest).second) continue;
    KAVLO_TRY(process_references(package, root, *manifest, state));
    queue_reached(state);
  }
  return {};
}

// Hands the certificate's key back through `public_key`, because SignatureSigner has no field for
// it. The fingerprint is taken over the decoded DER bytes, not over the Base64 text.
Result<SignatureSigner> read_signer(const XmlElement& root, std::string& public_key) {
  const XmlElement* element = find_descendant(root, kXmlDsigNamespace, "X509Certificate");
  if (element == nullptr) return std::unexpected(invalid_signature_xml("missing X509Certificate"));
  auto der = decode_base64_value(trimmed_element_text(*element), "X509Certificate");
  KAVLO_TRY(der);
  auto certificate = parse_signing_certificate(*der);
  KAVLO_TRY(certificate);
  if (certificate->key_algorithm != kRsaEncryptionOid)
    return std::unexpected(OpcError::unsupported_signature_algorithm("key algorithm", certificate->key_algorithm));
  if (certificate->unused_key_bits != 0)
    return std::unexpected(OpcError::invalid_signing_certificate("non-octet-aligned public key"));
  public_key = std::move(certificate->public_key);
  return SignatureSigner{std::move(certificate->subject), std::move(certificate->issuer),
                         std::move(certificate->serial_number), hex_octets(base::sha256_bytes(*der))};
}

// Lists what no reference reached. It needs the covered sets in full, so calling it before
// process_manifests would list signed parts as uncovered.
void check_coverage(const opc::Package& package, const ReferenceState& state, std::vector<SignatureIssue>& issues) {
  if (!state.covered_parts.contains(std::string(kContentTypesPartName)))
    issues.push_back({SignatureIssue::UncoveredPart{std::string(kContentTypesPartName)}});
  const std::set<std::string> signature_parts = collect_signature_parts(package);
  for (const auto* entry : package.parts.sorted()) {
    if (signature_parts.contains(base::ascii_lower(opc::normalize_part_path(entry->key)))) continue;
    if (!state.covered_parts.contains(entry->key)) issues.push_back({SignatureIssue::UncoveredPart{entry->key}});
  }
  report_uncovered_relationships("/", package.package_relationships.relationships, state.covered_relationships, issues);
  for (const auto* entry : package.relationship_sets.sorted())
    report_uncovered_relationships(entry->key, entry->value.relationships, state.covered_relationships, issues);
}

}  // namespace

// Both verdicts keep their default of false and no signer is set, so an orphan makes
// signatures_intact false.
SignatureReport orphan_signature_report(std::string part_name) {
  SignatureReport report;
  report.signature_part = part_name;
  report.issues.push_back({SignatureIssue::OrphanSignaturePart{std::move(part_name)}});
  return report;
}

// Algorithms and signer are checked before the references, so an unsupported signature costs no
// digesting of parts. An early return gives an error in place of a report, whereas digest and
// value mismatches are recorded and the work goes on.
std::expected<SignatureReport, OpcError> verify_signature_part(const opc::Package& package,
                                                               std::string_view part_name) {
  const base::SharedBytes* payload = package.part_bytes(part_name);
  if (payload == nullptr) return std::unexpected(invalid_signature_xml("missing signature part " + std::string(part_name)));
  auto bytes = view_of(*payload);
  KAVLO_TRY(bytes);
  auto tree = parse_signature_xml(*bytes);
  KAVLO_TRY(tree);
  const XmlElement& root = **tree;
  if (!root.is(kXmlDsigNamespace, "Signature"))
    return std::unexpected(invalid_signature_xml("expected {" + std::string(kXmlDsigNamespace) + "}Signature, found " +
                                                 root.qualified_name));
  auto signed_info = required_signature_child(root, "SignedInfo");
  KAVLO_TRY(signed_info);
  auto c14n_method = required_signature_child(**signed_info, "CanonicalizationMethod");
  KAVLO_TRY(c14n_method);
  auto c14n = expect_algorithm(**c14n_method, "canonicalization", kCanonicalizations);
  KAVLO_TRY(c14n);
  auto signature_method = required_signature_child(**signed_info, "SignatureMethod");
  KAVLO_TRY(signature_method);
  KAVLO_TRY(expect_algorithm(**signature_method, "signature method", {kRsaSha256}));
  std::string public_key;
  auto signer = read_signer(root, public_key);
  KAVLO_TRY(signer);

  ReferenceState state;
  KAVLO_TRY(process_references(package, root, **signed_info, state));
  KAVLO_TRY(process_manifests(package, root, state));

  // The root is in the path so that namespaces declared on it count. The dereference depends on
  // each method in kCanonicalizations having options, so one added there needs them too. Unlike in
  // a reference by Id, a WithComments method keeps comments here.
  const std::string canonical = canonicalize(ElementPath{&root, *signed_info}, *c14n_options_of(*c14n));
  auto value_element = required_signature_child(root, "SignatureValue");
  KAVLO_TRY(value_element);
  auto value = decode_base64_value(trimmed_element_text(**value_element), "SignatureValue");
  KAVLO_TRY(value);
  const bool value_ok = verify_rsa_sha256(public_key, canonical, *value);
  if (!value_ok) state.issues.push_back({SignatureIssue::SignatureValueMismatch{}});
  check_coverage(package, state, state.issues);

  SignatureReport report;
  report.signature_part = std::string(part_name);
  report.signer = std::move(*signer);
  report.cryptographically_valid = value_ok && state.all_matched;
  // A changed item is still covered, so these two kinds do not count against coverage. If the sole
  // issue is one altered part, the report is complete but not valid; if it is one part without a
  // reference, it is valid but not complete. No issues give true.
  report.coverage_complete = std::all_of(state.issues.begin(), state.issues.end(), [](const SignatureIssue& i) {
    return std::holds_alternative<SignatureIssue::ChangedReference>(i.value) ||
           std::holds_alternative<SignatureIssue::SignatureValueMismatch>(i.value);
  });
  report.covered_parts.assign(state.covered_parts.begin(), state.covered_parts.end());
  report.covered_relationships.assign(state.covered_relationships.begin(), state.covered_relationships.end());
  report.issues = std::move(state.issues);
  return report;
}

// A fault in the origin or signature relationships fails the whole call, because the list of
// signatures is then uncertain. A fault inside one signature goes into its own report, and the
// others are still verified. Without signatures or orphans the list is empty.
std::expected<std::vector<SignatureReport>, OpcError> verify_package_signatures(const opc::Package& package) {
  std::vector<std::string> names;
  // Lower-case names with two uses: a signature named twice is an error, and a part found here is
  // no orphan.
  std::set<std::string> folded;
  for (const opc::Relationship& origin : package.package_relationships.relationships) {
    if (origin.type != kSignatureOriginRelationshipType) continue;
    if (opc::is_external_target_mode(origin))
      return std::unexpected(invalid_signature_xml("external signature origin relationship " + origin.id));
    const std::string resolved = opc::resolve_relationship_target("/", origin.target);
    auto origin_name = package.part_key(resolved);
    if (!origin_name) return std::unexpected(invalid_signature_xml("signature origin target is missing: " + resolved));
    const opc::RelationshipSet* set = package.relationship_set(*origin_name);
    if (set == nullptr)
      return std::unexpected(invalid_signature_xml("signature origin has no relationships: " + *origin_name));
    for (const opc::Relationship& r : set->relationships) {
      if (r.type != kSignatureRelationshipType) continue;
      if (opc::is_external_target_mode(r))
        return std::unexpected(invalid_signature_xml("external signature relationship " + r.id));
      const std::string target = opc::resolve_relationship_target(*origin_name, r.target);
      // A missing target keeps its resolved name, so verify_signature_part can report the failure
      // under that name.
      std::string name = package.part_key(target).value_or(target);
      if (!folded.insert(base::ascii_lower(opc::normalize_part_path(name))).second)
        return std::unexpected(invalid_signature_xml("duplicate signature target " + name));
      names.push_back(std::move(name));
    }
  }
  // Parts in the signature folder that no signature relationship names. One
  // walk in map order, over the chunks that hold a name in that folder, tests
  // each name in place; the few found are sorted. The map's merged digest
  // rules out a package without any such name before a chunk is looked at.
  std::vector<std::string> orphans;
  constexpr std::string_view kXml = ".xml";
  auto may_hold = [](const opc::PartNameDigest::Value& digest) { return digest.signature_parts; };
  package.parts.for_each_in_digested_chunks(may_hold, [&](const opc::PartMap::Entry& entry) {
    const std::string_view key = entry.key;
    // The length test goes first, so both substr calls stay in range and folder and ending cannot
    // overlap. Other endings, such as the origin's .sigs, are passed over.
    if (key.size() < kSignatureFolder.size() + kXml.size() ||
        !base::ascii_iequals(key.substr(0, kSignatureFolder.size()), kSignatureFolder) ||
        !base::ascii_iequals(key.substr(key.size() - kXml.size()), kXml))
      return;
    if (!folded.contains(base::ascii_lower(opc::normalize_part_path(key)))) orphans.push_back(entry.key);
  });
  // Sorting makes the reports independent of relationship and map order: named signatures come
  // first, then orphans.
  std::sort(orphans.begin(), orphans.end());
  std::sort(names.begin(), names.end());

  std::vector<SignatureReport> reports;
  for (const std::string& name : names) {
    auto report = verify_signature_part(package, name);
    if (report) {
      reports.push_back(std::move(*report));
    } else {
      // The verdicts stay false next to the error, so a signature that could not be read does not
      // pass as intact.
      SignatureReport failed;
      failed.signature_part = name;
      failed.error = std::move(report.error());
      reports.push_back(std::move(failed));
    }
  }
  for (std::string& name : orphans) reports.push_back(orphan_signature_report(std::move(name)));
  return reports;
}

}  // namespace kavlo::sig
