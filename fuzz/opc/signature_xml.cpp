// Fuzz target for the signature XML reader, the canonicalizers and the
// verifier.
//
// The whole input is a signature document. Whatever reads canonicalizes
// under all four methods to text that reads again and canonicalizes to the
// same bytes; the reading helpers answer without fault. The input is then
// the signature part of a small signed-looking package and is verified:
// verification ends in reports or an error, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "opc/names.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "sig/canonical.h"
#include "sig/names.h"
#include "sig/verify.h"
#include "sig/xml_tree.h"

using namespace kavlo;

#define CHECK(cond)               \
  do {                            \
    if (!(cond)) std::abort();    \
  } while (false)

namespace {

void check_tree(std::string_view text) {
  auto tree = sig::parse_signature_xml(text);
  if (!tree) {
    CHECK(!tree.error().message().empty());
    return;
  }
  const sig::XmlElement& root = **tree;
  for (std::string_view uri : {sig::kExclusiveC14n, sig::kExclusiveC14nWithComments, sig::kInclusiveC14n,
                               sig::kInclusiveC14nWithComments}) {
    const sig::C14nOptions options = *sig::c14n_options_of(uri);
    const std::string once = sig::canonicalize_element(root, options);
    auto again = sig::parse_signature_xml(once);
    CHECK(again.has_value());
    CHECK(sig::canonicalize_element(**again, options) == once);
    for (const sig::ElementPath& path : sig::find_elements_by_id(root, "idPackageObject")) {
      CHECK(!path.empty() && path.front() == &root);
      (void)sig::canonicalize(path, options);
    }
  }
  (void)sig::trimmed_element_text(root);
  (void)sig::find_descendant(root, sig::kXmlDsigNamespace, "X509Certificate");
  (void)sig::collect_manifests(root);
  (void)sig::find_unique_signature_child(root, "SignedInfo");
}

void check_verification(std::string_view text) {
  opc::Package p;
  p.package_relationships = opc::RelationshipSet::fresh();
  p.package_relationships.next_id = 1;
  opc::add_relationship(p.package_relationships, opc::kOfficeDocumentRelationshipType, "ppt/presentation.xml");
  opc::add_relationship(p.package_relationships, sig::kSignatureOriginRelationshipType, "_xmlsignatures/origin.sigs");
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p/>"));
  p.set_part_bytes("/_xmlsignatures/origin.sigs", std::string());
  p.set_part_bytes("/_xmlsignatures/sig1.xml", std::string(text));
  auto& origin = p.relationship_set_entry("/_xmlsignatures/origin.sigs");
  origin.next_id = 1;
  opc::add_relationship(origin, sig::kSignatureRelationshipType, "sig1.xml");
  p.content_types.defaults.assign("xml", std::string(sig::kSignatureContentType));
  auto reports = sig::verify_package_signatures(p);
  CHECK(reports.has_value());
  CHECK(reports->size() == 1);
  const sig::SignatureReport& report = reports->front();
  CHECK(report.signature_part == "/_xmlsignatures/sig1.xml");
  if (report.error) CHECK(!report.cryptographically_valid && !report.coverage_complete);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_tree(text);
  check_verification(text);
  return 0;
}
