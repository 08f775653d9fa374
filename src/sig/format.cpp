/*
 * Writes the manifest references of a signature and the texts of the issues found with it. The
 * central step is relationship_transform, which renders selected relationships as canonical XML
 * for hashing and notes each (source, Id) pair it covers. Signing reaches it through
 * write_relationships_reference, which selects the relationships itself and turns any issue into
 * an error. report_uncovered_relationships compares a source with the noted pairs, so it has to
 * run after the transforms that fill the set. The XML is put together as text, and its exact bytes
 * decide the digests.
 */
#include "sig/format.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/ascii.h"
#include "sig/canonical.h"
#include "sig/crypto.h"
#include "sig/names.h"

namespace kavlo::sig {

namespace {

void quoted(std::string_view value, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u{";
      if (b >= 16) out += kHex[b >> 4];
      out += kHex[b & 15];
      out += '}';
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string SignatureIssue::text() const {
  using I = SignatureIssue;
  std::string out;
  // Gives for example MissingPart { uri: "/a.xml" }. The views point into the issue's own strings,
  // which outlive the call.
  auto fields = [&](std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    out += name;
    out += " { ";
    bool first = true;
    for (const auto& [key, value] : list) {
      if (!first) out += ", ";
      first = false;
      out += key;
      out += ": ";
      quoted(value, out);
    }
    out += " }";
  };
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, I::MissingPart>) {
          fields("MissingPart", {{"uri", v.uri}});
        } else if constexpr (std::is_same_v<V, I::ChangedReference>) {
          fields("ChangedReference",
                 {{"uri", v.uri}, {"expected_digest", v.expected_digest}, {"actual_digest", v.actual_digest}});
        } else if constexpr (std::is_same_v<V, I::DuplicateReference>) {
          fields("DuplicateReference", {{"uri", v.uri}});
        } else if constexpr (std::is_same_v<V, I::MissingRelationship>) {
          fields("MissingRelationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}});
        } else if constexpr (std::is_same_v<V, I::DuplicateRelationship>) {
          fields("DuplicateRelationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}});
        } else if constexpr (std::is_same_v<V, I::ExternalRelationship>) {
          fields("ExternalRelationship",
                 {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}, {"target", v.target}});
        } else if constexpr (std::is_same_v<V, I::MissingRelationshipTarget>) {
          fields("MissingRelationshipTarget",
                 {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}, {"target", v.target}});
        } else if constexpr (std::is_same_v<V, I::UncoveredPart>) {
          fields("UncoveredPart", {{"part_name", v.part_name}});
        } else if constexpr (std::is_same_v<V, I::UncoveredRelationship>) {
          fields("UncoveredRelationship", {{"source_part", v.source_part}, {"relationship_id", v.relationship_id}});
        } else if constexpr (std::is_same_v<V, I::SignatureValueMismatch>) {
          // Has no fields, so it is written without braces.
          out += "SignatureValueMismatch";
        } else {
          // Takes whatever alternative is not named above, so a new kind of issue needs its own
          // branch before this one.
          fields("OrphanSignaturePart", {{"part_name", v.part_name}});
        }
      },
      value);
  return out;
}

// An empty list gives "[]".
std::string issue_list_text(std::span<const SignatureIssue> issues) {
  std::string out = "[";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += ", ";
    out += issues[i].text();
  }
  out += ']';
  return out;
}

// True for an empty list as well, so a caller that needs a signature to be present must test for
// that separately.
bool signatures_intact(std::span<const SignatureReport> reports) {
  return std::all_of(reports.begin(), reports.end(), [](const SignatureReport& r) {
    return !r.error && r.cryptographically_valid && r.coverage_complete;
  });
}

// An exact byte comparison. Signing and report_uncovered_relationships both leave these types out
// and must use the same test, or relationships that signing skipped would be reported as
// uncovered.
bool is_signature_relationship_type(std::string_view type) {
  return type == kSignatureOriginRelationshipType || type == kSignatureRelationshipType;
}

std::optional<std::string> relationship_transform(const opc::PartMap& parts, std::string_view source,
                                                  const opc::RelationshipList& relationships,
                                                  std::span<const std::string> selection,
                                                  CoveredRelationships& covered, std::vector<SignatureIssue>& issues) {
  // The list may already hold issues of other references, so failure is judged by growth, not by
  // whether it is empty.
  const std::size_t issues_before = issues.size();
  std::vector<const opc::Relationship*> kept;
  for (const std::string& id : selection) {
    const opc::Relationship* match = nullptr;
    std::size_t count = 0;
    // Scans the whole list instead of stopping at the first match, because a second relationship
    // with the same Id makes the selection ambiguous and has to be reported.
    for (const opc::Relationship& r : relationships)
      if (r.id == id) {
        match = &r;
        ++count;
      }
    if (count == 0) {
      issues.push_back({SignatureIssue::MissingRelationship{std::string(source), id}});
      continue;
    }
    if (count > 1) {
      issues.push_back({SignatureIssue::DuplicateRelationship{std::string(source), id}});
      continue;
    }
    // External targets lie outside the package, so only internal ones are resolved against the
    // source and looked up.
    if (!opc::is_external_target_mode(*match)) {
      const std::string target = opc::resolve_relationship_target(source, match->target);
      if (parts.find(target) == nullptr) {
        issues.push_back({SignatureIssue::MissingRelationshipTarget{std::string(source), id, target}});
        continue;
      }
    }
    // A pair already in `covered`, from this call or an earlier one, is not rendered again, so an
    // Id selected twice appears once.
    if (covered.emplace(std::string(source), id).second) kept.push_back(match);
  }
  // All selected Ids are checked before giving up, so the caller sees every issue at once. Pairs
  // that passed stay in `covered`.
  if (issues.size() != issues_before) return std::nullopt;
  // Ids are unique by now, as duplicates were refused and repeats dropped, so the order is fully
  // determined, whatever the order in the package.
  std::sort(kept.begin(), kept.end(), [](const opc::Relationship* a, const opc::Relationship* b) { return a->id < b->id; });
  // The text must already be canonical: attributes in name order (Id, Target, TargetMode, Type),
  // no whitespace between elements, and end tags written out instead of "/>". Any change here
  // changes the digest and breaks the match with existing signatures.
  std::string out = "<Relationships xmlns=\"";
  escape_canonical_attribute(kPackageRelationshipsNamespace, out);
  out += "\">";
  for (const opc::Relationship* r : kept) {
    out += "<Relationship Id=\"";
    escape_canonical_attribute(r->id, out);
    out += "\" Target=\"";
    escape_canonical_attribute(r->target, out);
    out += "\" TargetMode=\"";
    // An external relationship keeps its mode as written; an internal one
    // is made explicit.
    escape_canonical_attribute(opc::is_external_target_mode(*r) ? std::string_view(*r->target_mode) : "Internal", out);
    out += "\" Type=\"";
    escape_canonical_attribute(r->type, out);
    out += "\"></Relationship>";
  }
  out += "</Relationships>";
  return out;
}

std::string manifest_reference_uri(std::string_view part_name, std::string_view content_type) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : part_name) {
    // Unsigned, since a negative char shifted right would index outside kHex. A space becomes %20,
    // and the two UTF-8 bytes of "é" become %C3%A9.
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' ||
                      c == '.' || c == '/' || c == '_' || c == '~';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  out += "?ContentType=";
  // The content type is not percent-encoded; XML escaping of the whole URI is left to
  // write_manifest_reference.
  out += content_type;
  return out;
}

// `uri` is escaped here, but `transforms` is inserted as markup and has to be complete and escaped
// already, or empty. `data` must be the result of those transforms, because it is hashed as given.
// The ds prefix has to be declared by an enclosing element.
void write_manifest_reference(std::string& out, std::string_view uri, std::string_view data,
                              std::string_view transforms) {
  out += "<ds:Reference URI=\"";
  escape_canonical_attribute(uri, out);
  out += "\">";
  out += transforms;
  out += "<ds:DigestMethod Algorithm=\"";
  out += kSha256;
  out += "\"></ds:DigestMethod><ds:DigestValue>";
  out += base64_encode(base::sha256_bytes(data));
  out += "</ds:DigestValue></ds:Reference>";
}

std::string relationship_part_of(std::string_view source) {
  if (source == "/") return "/_rels/.rels";
  // "/word/document.xml" splits after its last slash into "/word/" and "document.xml", giving
  // "/word/_rels/document.xml.rels". Without a slash, npos + 1 wraps to 0 and the result starts
  // with "_rels/".
  const std::size_t slash = source.rfind('/');
  return std::string(source.substr(0, slash + 1)) + "_rels/" + std::string(source.substr(slash + 1)) + ".rels";
}

std::expected<void, opc::OpcError> write_relationships_reference(std::string& out, const opc::PartMap& parts,
                                                                 std::string_view source,
                                                                 const opc::RelationshipList& relationships,
                                                                 std::string_view canonicalization) {
  std::vector<std::string> selection;
  // An Id shared by two relationships enters twice; the transform then reports it as a duplicate
  // and signing fails.
  for (const opc::Relationship& r : relationships)
    if (!is_signature_relationship_type(r.type)) selection.push_back(r.id);
  // Success with nothing appended, so a caller cannot take success as proof that a reference was
  // written.
  if (selection.empty()) return {};
  std::sort(selection.begin(), selection.end());
  // Needed only for the call; the pairs are dropped afterwards.
  CoveredRelationships covered;
  std::vector<SignatureIssue> issues;
  auto output = relationship_transform(parts, source, relationships, selection, covered, issues);
  // `out` has not been touched yet, so it is unchanged on failure.
  if (!output)
    return std::unexpected(opc::OpcError::signature_creation_failed(
        "cannot authenticate relationships for " + std::string(source) + ": " + issue_list_text(issues)));
  std::string transforms = "<ds:Transforms><ds:Transform Algorithm=\"";
  transforms += kRelationshipTransform;
  transforms += "\">";
  for (const std::string& id : selection) {
    // The list is sorted, so equal Ids are neighbours and comparing with the previous element is
    // enough. The first has none, hence the address test before stepping back.
    if (&id != &selection.front() && id == *(&id - 1)) continue;
    transforms += "<mdssi:RelationshipReference SourceId=\"";
    escape_canonical_attribute(id, transforms);
    transforms += "\"></mdssi:RelationshipReference>";
  }
  transforms += "</ds:Transform><ds:Transform Algorithm=\"";
  // Only named here, not run: the transform's output is already in canonical form and is hashed
  // directly.
  transforms += canonicalization;
  transforms += "\"></ds:Transform></ds:Transforms>";
  write_manifest_reference(out, manifest_reference_uri(relationship_part_of(source), kRelationshipsContentType),
                           *output, transforms);
  return {};
}

// Goes two steps: from the package to each internal origin, then from the origin to its internal
// signature parts. The set merges parts reached more than once, and lookups must lower-case names
// the same way.
std::set<std::string> collect_signature_parts(const opc::Package& package) {
  std::set<std::string> out;
  for (const opc::Relationship& origin : package.package_relationships.relationships) {
    if (origin.type != kSignatureOriginRelationshipType || opc::is_external_target_mode(origin)) continue;
    const std::string origin_name = opc::resolve_relationship_target("/", origin.target);
    // The origin is added only if the package yields a key for it, while signature parts below are
    // added from the relationship alone, without such a lookup.
    if (auto key = package.part_key(origin_name)) out.insert(base::ascii_lower(*key));
    const opc::RelationshipSet* set = package.relationship_set(origin_name);
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (r.type != kSignatureRelationshipType || opc::is_external_target_mode(r)) continue;
      // Targets are relative to the origin part here, not to the package root.
      out.insert(base::ascii_lower(opc::normalize_part_path(opc::resolve_relationship_target(origin_name, r.target))));
    }
  }
  return out;
}

void report_uncovered_relationships(std::string_view source, const opc::RelationshipList& relationships,
                                    const CoveredRelationships& covered, std::vector<SignatureIssue>& issues) {
  std::vector<const opc::Relationship*> list;
  for (const opc::Relationship& r : relationships)
    if (!is_signature_relationship_type(r.type)) list.push_back(&r);
  // Ids may repeat in this list, and the stable sort keeps such entries in package order, so the
  // report comes out the same each time.
  std::stable_sort(list.begin(), list.end(), [](const opc::Relationship* a, const opc::Relationship* b) { return a->id < b->id; });
  // The lookup is exact, so `source` must be spelled as it was when relationship_transform
  // recorded the pair.
  for (const opc::Relationship* r : list)
    if (!covered.contains({std::string(source), r->id}))
      issues.push_back({SignatureIssue::UncoveredRelationship{std::string(source), r->id}});
}

}  // namespace kavlo::sig
