/*
 * Signs a package in place and returns the verifier's report on the new signature.
 * sign_package_with first checks the method, key and certificate, then refuses a relationship
 * graph that is broken or already signed, and only then adds the origin and signature parts. The
 * manifest is built after that, because it digests the content-type table with the new entries in
 * it. Digests go from the inside out: parts into the Manifest, the Object around it into
 * SignedInfo, and the canonical SignedInfo into the RSA signature. Last, the package is verified,
 * and a rejected report makes signing fail.
 */
#include "sig/sign.h"

#include <chrono>
#include <limits>

#include "base/sha256.h"
#include "base/ascii.h"
#include "base/propagate.h"
#include "opc/content_types.h"
#include "opc/package_io.h"
#include "sig/canonical.h"
#include "sig/crypto.h"
#include "sig/format.h"
#include "sig/material.h"
#include "sig/names.h"
#include "sig/verify.h"
#include "sig/xml_tree.h"

namespace kavlo::sig {

namespace {

using opc::OpcError;

// Signatures are made with Canonical XML 1.0 without comments, which every
// producer and verifier of package signatures supports.
constexpr std::string_view kSigningC14n = kInclusiveC14n;

OpcError creation_failed(std::string message) { return OpcError::signature_creation_failed(std::move(message)); }

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u{";
      if (b >= 16) out += kHex[b >> 4];
      out += kHex[b & 15];
      out += '}';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Passes when `source` has no signature relationship and relationship_transform accepts all its
// relationships. It is a dry run: the output and `covered` are dropped, and just the recorded
// issues reach the error text.
Result<void> check_relationships_for_signing(const opc::PartMap& parts, std::string_view source,
                                             const opc::RelationshipList& relationships) {
  for (const opc::Relationship& r : relationships)
    if (is_signature_relationship_type(r.type))
      return std::unexpected(
          creation_failed("unsigned package contains a digital-signature relationship from " + std::string(source)));
  std::vector<std::string> selection;
  for (const opc::Relationship& r : relationships) selection.push_back(r.id);
  CoveredRelationships covered;
  std::vector<SignatureIssue> issues;
  if (!relationship_transform(parts, source, relationships, selection, covered, issues))
    return std::unexpected(creation_failed("invalid relationship graph before signing: " + issue_list_text(issues)));
  return {};
}

// Accepts the name of an existing part in normal form: a leading slash, no trailing or doubled
// slash, and no `.` or `..` segment.
Result<void> check_relationship_source(const opc::PartMap& parts, std::string_view name) {
  bool ok = name.size() >= 2 && name.starts_with('/') && !name.ends_with('/') && name.find("//") == std::string_view::npos;
  if (ok) {
    // Starts after the leading slash: /a/../b yields `a`, `..` and `b`, and the second one fails.
    // After the last segment `at` becomes size + 1, which ends the loop.
    std::size_t at = 1;
    while (at <= name.size()) {
      std::size_t slash = name.find('/', at);
      if (slash == std::string_view::npos) slash = name.size();
      const std::string_view segment = name.substr(at, slash - at);
      if (segment == "." || segment == "..") ok = false;
      at = slash + 1;
    }
  }
  if (ok && parts.find(name) == nullptr) ok = false;
  if (!ok)
    return std::unexpected(
        creation_failed("relationship source is not an existing normalized package part: " + quoted_name(name)));
  return {};
}

// Whether a part, a relationship set's source or an Override has this name.
bool name_taken(const opc::Package& package, std::string_view name) {
  return package.parts.find(name) != nullptr || package.relationship_sets.find(name) != nullptr ||
         package.content_types.overrides.find(name) != nullptr;
}

// The Object that SignedInfo covers through its Id: the Manifest with the digests, and the time as
// a signature property. Since the time stands inside the Object, changing it later breaks the
// Object's digest.
std::string object_text(std::string_view references, std::string_view time) {
  std::string out = "<ds:Object xmlns:ds=\"";
  out += kXmlDsigNamespace;
  out += "\" xmlns:mdssi=\"";
  out += kPackageDigitalSignatureNamespace;
  out += "\" Id=\"";
  out += kPackageObjectId;
  out += "\"><ds:Manifest>";
  out += references;
  out += "</ds:Manifest><ds:SignatureProperties><ds:SignatureProperty Id=\"";
  out += kSignatureTimeId;
  out += "\" Target=\"#";
  out += kPackageSignatureId;
  out += "\"><mdssi:SignatureTime><mdssi:Format>";
  out += kSignatureTimeFormat;
  out += "</mdssi:Format><mdssi:Value>";
  out += time;
  out += "</mdssi:Value></mdssi:SignatureTime></ds:SignatureProperty></ds:SignatureProperties></ds:Object>";
  return out;
}

// Uses `c14n` both as the method for SignedInfo and as the single transform of the Object
// reference; the verifier demands exactly one canonicalization for a reference by Id. The first
// call passes an empty digest, just to have a document around the Object.
std::string signed_info_text(std::string_view object_digest, std::string_view c14n) {
  std::string out = "<ds:SignedInfo xmlns:ds=\"";
  out += kXmlDsigNamespace;
  out += "\"><ds:CanonicalizationMethod Algorithm=\"";
  out += c14n;
  out += "\"></ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"";
  out += kRsaSha256;
  out += "\"></ds:SignatureMethod><ds:Reference URI=\"#";
  out += kPackageObjectId;
  out += "\"><ds:Transforms><ds:Transform Algorithm=\"";
  out += c14n;
  out += "\"></ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"";
  out += kSha256;
  out += "\"></ds:DigestMethod><ds:DigestValue>";
  out += object_digest;
  out += "</ds:DigestValue></ds:Reference></ds:SignedInfo>";
  return out;
}

// Also builds the drafts with an empty digest or value. The final document must repeat the
// `object` that was digested and the `signed_info` that was signed, or verification fails.
std::string signature_document(std::string_view signed_info, std::string_view value, std::string_view certificate,
                               std::string_view object) {
  std::string out = "<?xml version=\"1.0\"?><ds:Signature xmlns:ds=\"";
  out += kXmlDsigNamespace;
  out += "\" xmlns:mdssi=\"";
  out += kPackageDigitalSignatureNamespace;
  out += "\" Id=\"";
  out += kPackageSignatureId;
  out += "\">";
  out += signed_info;
  out += "<ds:SignatureValue>";
  out += value;
  out += "</ds:SignatureValue><ds:KeyInfo><ds:X509Data><ds:X509Certificate>";
  out += certificate;
  out += "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>";
  out += object;
  out += "</ds:Signature>";
  return out;
}

// The canonical form of the child `local_name` of the signature document
// `document`, in its document context.
Result<std::string> canonical_child(std::string_view document, std::string_view local_name, std::string_view c14n) {
  // The whole document is parsed, not just the child, because inclusive canonicalization writes
  // the namespaces in scope from ds:Signature, here xmlns:mdssi, onto the child. Hashing
  // SignedInfo's own text would miss that declaration.
  auto tree = parse_signature_xml(document);
  KAVLO_TRY(tree);
  auto child = required_signature_child(**tree, local_name);
  KAVLO_TRY(child);
  C14nOptions options = c14n_options_of(c14n).value_or(C14nOptions{C14nMethod::Inclusive, false});
  // Comments never reach a same-document reference; none are written anyway.
  options.with_comments = false;
  return canonicalize(ElementPath{tree->get(), *child}, options);
}

}  // namespace

std::string format_signature_time_of(std::int64_t seconds) {
  // Rounds down before 1970, where plain division would round toward zero: -1 second gives day -1
  // and 86399 seconds into it, which is 1969-12-31T23:59:59Z.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t in_day = seconds - days * 86400;
  // Civil date from a day count (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // Days are counted from 0000-03-01 in eras of 400 years, or 146097 days, so a leap day falls at
  // the end of a counted year. For 2026-03-01 `days` is 20513 and `z` is 739981, which gives era 5
  // and day 9496 in it.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: day 9496 gives (9496 - 6) / 365 = 26, and
  // `doy` becomes 9496 - (9490 + 6) = 0, the first of March.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five in a row from there last 153 days. Day 364 gives `mp`
  // 11, so day 28 of month 2; January and February belong to the next civil year, hence the 1
  // added to `year`.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string y = std::to_string(year);
  while (y.size() < 4) y.insert(y.begin(), '0');
  return y + "-" + two(month) + "-" + two(day) + "T" + two(in_day / 3600) + ":" + two(in_day / 60 % 60) + ":" +
         two(in_day % 60) + "Z";
}

std::expected<std::string, OpcError> format_signature_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (seconds < 0) return std::unexpected(creation_failed("second time provided was later than self"));
  return format_signature_time_of(seconds);
}

// Must run before attach_signature_parts, which adds the kind of relationship this check refuses.
// For the same reason, a package that still has signature relationships cannot be signed again.
std::expected<void, OpcError> check_relationship_graph_for_signing(const opc::Package& package) {
  KAVLO_TRY(check_relationships_for_signing(package.parts, "/", package.package_relationships.relationships));
  for (const auto* entry : package.relationship_sets.sorted()) {
    KAVLO_TRY(check_relationship_source(package.parts, entry->key));
    KAVLO_TRY(check_relationships_for_signing(package.parts, entry->key, entry->value.relationships));
  }
  return {};
}

std::string choose_origin_part_name(const opc::Package& package) {
  const std::string first = std::string(kSignatureFolder) + "origin.sigs";
  if (!name_taken(package, first)) return first;
  auto fresh = fresh_signature_part_name(package, "origin", "sigs");
  return fresh ? *fresh : first;
}

// Takes one more than the highest number in use among parts, relationship sets and Overrides: with
// sig1.xml and sig7.xml present the next is sig8.xml, and gaps are not filled.
std::expected<std::string, OpcError> fresh_signature_part_name(const opc::Package& package, std::string_view stem,
                                                               std::string_view extension) {
  const std::string prefix = std::string(kSignatureFolder) + std::string(stem);
  const std::string suffix = "." + std::string(extension);
  std::uint64_t highest = 0;
  auto consider = [&](std::string_view name) {
    const std::string lower = base::ascii_lower(name);
    // The length test guards the subtraction below, which would wrap if prefix and suffix shared
    // characters.
    if (!lower.starts_with(prefix) || !lower.ends_with(suffix) || lower.size() < prefix.size() + suffix.size()) return;
    std::string_view digits = std::string_view(lower).substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return;
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so value * 10 + d cannot overflow; a number beyond 64 bits is
      // ignored, not cut short.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return;
      value = value * 10 + d;
    }
    highest = std::max(highest, value);
  };
  package.parts.for_each([&](const auto& e) { consider(e.key); });
  package.relationship_sets.for_each([&](const auto& e) { consider(e.key); });
  package.content_types.overrides.for_each([&](const auto& e) { consider(e.key); });
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  // When the largest number is in use, counting starts over at 1, and the loop walks past taken
  // names until one is free or it is back at `start`.
  const std::uint64_t start = highest == kLargest ? 1 : highest + 1;
  std::uint64_t candidate = start;
  do {
    const std::string name = prefix + std::to_string(candidate) + suffix;
    if (!name_taken(package, name)) return name;
    candidate = candidate == kLargest ? 1 : candidate + 1;
  } while (candidate != start);
  return std::unexpected(creation_failed("no free " + std::string(stem) + " part name"));
}

// Links the package to the origin and the origin to the signature, the path on which
// verify_package_signatures finds it. The origin gets empty bytes here; the signature part gets
// only its content type, and sign_package_with stores its bytes once they exist.
std::expected<void, OpcError> attach_signature_parts(opc::Package& package, std::string_view origin,
                                                     std::string_view signature) {
  package.set_part_bytes(origin, std::string());
  package.content_types.remove_content_type_override(origin);
  package.content_types.set_content_type_override(origin, kSignatureOriginContentType);
  package.content_types.remove_content_type_override(signature);
  package.content_types.set_content_type_override(signature, kSignatureContentType);
  // Targets are written relative: this one to the package root, the signature's to the origin's
  // folder, so kSignatureFolder + sig1.xml becomes sig1.xml.
  std::string_view origin_target = origin;
  while (origin_target.starts_with('/')) origin_target.remove_prefix(1);
  opc::add_relationship(package.package_relationships, kSignatureOriginRelationshipType, origin_target);
  if (!signature.starts_with(kSignatureFolder)) return std::unexpected(creation_failed("signature part is outside its origin"));
  opc::add_relationship(package.relationship_set_entry(origin), kSignatureRelationshipType,
                        signature.substr(kSignatureFolder.size()));
  return {};
}

// Needs the state after attach_signature_parts, since the table it digests must already list the
// signature's content types. Parts and relationship sets are taken in sorted order, so their order
// in the manifest is stable.
std::expected<std::string, OpcError> build_manifest_references(const opc::Package& package,
                                                              std::string_view canonicalization) {
  const std::set<std::string> signature_parts = collect_signature_parts(package);
  std::string out;
  auto table = opc::write_content_types_xml(package);
  KAVLO_TRY(table);
  write_manifest_reference(out, kContentTypesReferenceUri, table->view(), "");
  for (const auto* entry : package.parts.sorted()) {
    // A signature cannot hold a digest of its own bytes, so signature parts are left out;
    // check_coverage in verify.cpp exempts them too.
    if (signature_parts.contains(base::ascii_lower(entry->key))) continue;
    auto type = package.content_types.content_type_of(entry->key);
    if (!type) return std::unexpected(creation_failed("signed part has no content type: " + entry->key));
    auto bytes = package.stored_bytes(entry->key, entry->value).checked_view();
    if (!bytes) return std::unexpected(OpcError::io(bytes.error()));
    write_manifest_reference(out, manifest_reference_uri(entry->key, *type), *bytes, "");
  }
  KAVLO_TRY(write_relationships_reference(out, package.parts, "/", package.package_relationships.relationships,
                                          canonicalization));
  for (const auto* entry : package.relationship_sets.sorted()) {
    KAVLO_TRY(check_relationship_source(package.parts, entry->key));
    KAVLO_TRY(write_relationships_reference(out, package.parts, entry->key, entry->value.relationships, canonicalization));
  }
  return out;
}

std::expected<SignatureReport, OpcError> sign_package(opc::Package& package, std::string_view private_key,
                                                      std::string_view certificate, std::string_view signing_time) {
  return sign_package_with(package, private_key, certificate, signing_time, kSigningC14n);
}

std::expected<SignatureReport, OpcError> sign_package_with(opc::Package& package, std::string_view private_key,
                                                           std::string_view certificate, std::string_view signing_time,
                                                           std::string_view canonicalization) {
  if (!c14n_options_of(canonicalization))
    return std::unexpected(OpcError::unsupported_signature_algorithm("canonicalization", std::string(canonicalization)));
  KAVLO_TRY(opc::validate_package(package));
  auto certificate_der = decode_signing_material(certificate, "CERTIFICATE");
  if (!certificate_der) return std::unexpected(OpcError::invalid_signing_certificate(certificate_der.error()));
  auto key_der = decode_signing_material(private_key, "PRIVATE KEY");
  if (!key_der) return std::unexpected(OpcError::invalid_signing_key(key_der.error()));
  auto parsed = parse_signing_certificate(*certificate_der);
  KAVLO_TRY(parsed);
  if (parsed->key_algorithm != kRsaEncryptionOid)
    return std::unexpected(OpcError::unsupported_signature_algorithm("key algorithm", parsed->key_algorithm));
  if (parsed->unused_key_bits != 0)
    return std::unexpected(OpcError::invalid_signing_certificate("non-octet-aligned public key"));
  auto key = SigningKey::read(*key_der);
  if (!key) return std::unexpected(OpcError::invalid_signing_key(key.error()));
  // The verifier uses the certificate's key, so a signature made with another key could not pass;
  // the mismatch is caught before parts are added.
  if (key->public_key() != parsed->public_key)
    return std::unexpected(OpcError::invalid_signing_key("private key does not match certificate"));

  KAVLO_TRY(check_relationship_graph_for_signing(package));
  const std::string origin = choose_origin_part_name(package);
  auto signature_name = fresh_signature_part_name(package, "sig", "xml");
  KAVLO_TRY(signature_name);
  KAVLO_TRY(attach_signature_parts(package, origin, *signature_name));
  auto references = build_manifest_references(package, canonicalization);
  KAVLO_TRY(references);

  // `object` must stay unchanged from here on, because its canonical digest goes into SignedInfo
  // and the stored document repeats it.
  const std::string object = object_text(*references, signing_time);
  const std::string certificate_text = base64_encode(*certificate_der);
  // The Object and SignedInfo are canonicalized where they stand in the
  // signature document, as a verifier sees them.
  auto object_canonical =
      canonical_child(signature_document(signed_info_text("", canonicalization), "", certificate_text, object), "Object",
                      canonicalization);
  KAVLO_TRY(object_canonical);
  const std::string signed_info =
      signed_info_text(base64_encode(base::sha256_bytes(*object_canonical)), canonicalization);
  // The value is still empty here: it stands outside SignedInfo, whose canonical bytes are what
  // the key signs.
  auto signed_info_canonical =
      canonical_child(signature_document(signed_info, "", certificate_text, object), "SignedInfo", canonicalization);
  KAVLO_TRY(signed_info_canonical);
  auto value = key->sign(*signed_info_canonical);
  if (!value) return std::unexpected(creation_failed(value.error()));
  package.set_part_bytes(*signature_name,
                         signature_document(signed_info, base64_encode(*value), certificate_text, object));

  auto reports = verify_package_signatures(package);
  KAVLO_TRY(reports);
  // All reports must pass, not just the new one. A leftover .xml part in the signature folder that
  // no signature relationship names is reported as an orphan with both verdicts false, and so
  // stops signing here.
  for (const SignatureReport& report : *reports) {
    if (report.error) return std::unexpected(*report.error);
    if (!report.cryptographically_valid || !report.coverage_complete)
      return std::unexpected(creation_failed("staged verification rejected " + report.signature_part + " with " +
                                             issue_list_text(report.issues)));
  }
  for (SignatureReport& report : *reports) {
    if (report.signature_part != *signature_name) continue;
    return std::move(report);
  }
  return std::unexpected(creation_failed("staged signature was not discoverable"));
}

}  // namespace kavlo::sig
