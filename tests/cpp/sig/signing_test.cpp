// Signing packages and verifying their signatures: verdicts, coverage,
// issues and the texts of every refusal.
#include <gtest/gtest.h>

#include "base/sha256.h"

#include <functional>
#include <string>

#include "opc/names.h"
#include "opc/relationships.h"
#include "sig/crypto.h"
#include "sig/format.h"
#include "sig/names.h"
#include "sig/sign.h"
#include "sig/verify.h"
#include "signing_material.h"

namespace kavlo::sig {
namespace {

using testing::rsa2048;

const std::string kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
const std::string kTime = "2026-03-01T09:05:07Z";

// A small unsigned deck: a main part with a slide, an image and a web link.
opc::Package deck() {
  opc::Package p;
  p.package_relationships = opc::RelationshipSet::fresh();
  p.package_relationships.next_id = 1;
  opc::add_relationship(p.package_relationships, opc::kOfficeDocumentRelationshipType, "ppt/presentation.xml");
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p:presentation/>"));
  p.set_part_bytes("/ppt/slides/slide 1.xml", std::string("<p:sld/>"));
  p.set_part_bytes("/ppt/media/image1.png", std::string("png"));
  auto& main = p.relationship_set_entry("/ppt/presentation.xml");
  main.next_id = 1;
  opc::add_relationship(main, kSlideType, "slides/slide 1.xml");
  auto& slide = p.relationship_set_entry("/ppt/slides/slide 1.xml");
  slide.next_id = 1;
  opc::add_relationship(slide, opc::kImageRelationshipType, "../media/image1.png");
  opc::add_external_relationship(slide, opc::kHyperlinkRelationshipType, "https://example.com/?a=1&b=\"2\"");
  p.content_types.defaults.assign("xml", "application/xml");
  p.content_types.defaults.assign("png", "image/png");
  return p;
}

std::string signature_part_text(const opc::Package& p, std::string_view name = "/_xmlsignatures/sig1.xml") {
  return std::string(p.part_bytes(name)->view());
}

opc::Package signed_deck() {
  opc::Package p = deck();
  auto report = sign_package(p, rsa2048().key_pem, rsa2048().cert_pem, kTime);
  EXPECT_TRUE(report) << report.error().message();
  return p;
}

std::vector<std::string> kinds(const SignatureReport& report) {
  std::vector<std::string> out;
  for (const SignatureIssue& issue : report.issues) out.push_back(issue.text());
  return out;
}

TEST(PackageSigning, SignsEverythingAndVerifies) {
  opc::Package p = deck();
  auto report = sign_package(p, rsa2048().key_pem, rsa2048().cert_pem, kTime);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->signature_part, "/_xmlsignatures/sig1.xml");
  EXPECT_TRUE(report->cryptographically_valid);
  EXPECT_TRUE(report->coverage_complete);
  EXPECT_TRUE(report->issues.empty());
  EXPECT_FALSE(report->error);
  ASSERT_TRUE(report->signer);
  EXPECT_EQ(report->signer->subject, "CN=Signer,O=Example");
  EXPECT_EQ(report->signer->issuer, "CN=Signer,O=Example");
  EXPECT_EQ(report->signer->serial_number, "00:A3:5F");
  EXPECT_EQ(report->signer->sha256_fingerprint, hex_octets(base::sha256_bytes(rsa2048().cert_der)));
  EXPECT_EQ(report->covered_parts,
            (std::vector<std::string>{"/[Content_Types].xml", "/ppt/media/image1.png", "/ppt/presentation.xml",
                                      "/ppt/slides/slide 1.xml"}));
  EXPECT_EQ(report->covered_relationships,
            (std::vector<std::pair<std::string, std::string>>{{"/", "rId1"},
                                                              {"/ppt/presentation.xml", "rId1"},
                                                              {"/ppt/slides/slide 1.xml", "rId1"},
                                                              {"/ppt/slides/slide 1.xml", "rId2"}}));

  // The parts and relationships of the signature.
  EXPECT_NE(p.part_bytes("/_xmlsignatures/origin.sigs"), nullptr);
  EXPECT_EQ(p.part_bytes("/_xmlsignatures/origin.sigs")->view(), "");
  EXPECT_EQ(*p.content_types.content_type_of("/_xmlsignatures/origin.sigs"), kSignatureOriginContentType);
  EXPECT_EQ(*p.content_types.content_type_of("/_xmlsignatures/sig1.xml"), kSignatureContentType);
  const opc::Relationship* origin =
      opc::find_relationship_by_type(p.package_relationships.relationships, kSignatureOriginRelationshipType);
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->target, "_xmlsignatures/origin.sigs");
  EXPECT_EQ(p.relationship_set("/_xmlsignatures/origin.sigs")->relationships.at(0).target, "sig1.xml");

  const std::string text = signature_part_text(p);
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\"?><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                               "xmlns:mdssi=\"http://schemas.openxmlformats.org/package/2006/digital-signature\" "
                               "Id=\"idPackageSignature\"><ds:SignedInfo"));
  EXPECT_NE(text.find("<ds:X509Certificate>" + base64_encode(rsa2048().cert_der) + "</ds:X509Certificate>"),
            std::string::npos);
  EXPECT_NE(text.find("<mdssi:Value>2026-03-01T09:05:07Z</mdssi:Value>"), std::string::npos);
  EXPECT_NE(text.find("URI=\"/ppt/slides/slide%201.xml?ContentType=application/xml\""), std::string::npos);
  EXPECT_NE(text.find("URI=\"/%5BContent_Types%5D.xml\""), std::string::npos);
  EXPECT_EQ(text.find("/>"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(PackageSigning, KeysAndCertificatesInEveryForm) {
  const auto& m = rsa2048();
  const std::pair<std::string, std::string> forms[] = {
      {m.key_pem, m.cert_pem}, {m.key_der, m.cert_der}, {m.key_pem, m.cert_der}, {m.key_der, m.cert_pem},
      {" \t\r\n\f" + m.key_pem + "\r\n\f", "\n" + m.cert_pem + "  "}};
  for (const auto& [key, cert] : forms) {
    opc::Package p = deck();
    auto report = sign_package(p, key, cert, kTime);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->cryptographically_valid && report->coverage_complete);
  }
}

TEST(PackageSigning, RefusesBadMaterialWithItsText) {
  static const testing::Material ec = testing::make_ec();
  static const testing::Material small = testing::make_rsa(1024);
  static const testing::Material other = testing::make_rsa(2048);
  const auto& m = rsa2048();
  const struct {
    const char* name;
    std::string key;
    std::string cert;
    std::string expected;
  } rows[] = {
      {"empty key", "", m.cert_pem, "invalid signing key: signing material must contain between 1 byte and 1 MiB"},
      {"empty certificate", m.key_pem, "",
       "invalid signing certificate: signing material must contain between 1 byte and 1 MiB"},
      {"PKCS #1 key", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n", m.cert_pem,
       "invalid signing key: expected exactly one matching unencrypted PEM block"},
      {"elliptic-curve certificate", ec.key_pem, ec.cert_pem,
       "unsupported digital signature key algorithm: 1.2.840.10045.2.1"},
      {"elliptic-curve key with an RSA certificate", ec.key_pem, m.cert_pem,
       "invalid signing key: the private key is not an RSA key"},
      {"1024-bit key", small.key_pem, small.cert_pem,
       "invalid signing key: RSA key of 1024 bits is outside the accepted 2048 to 8192 bits"},
      {"key of another certificate", other.key_pem, m.cert_pem,
       "invalid signing key: private key does not match certificate"},
      {"certificate that is not DER", m.key_pem, "not a certificate", "invalid signing certificate: "},
      {"key that is not DER", "\x30\x03\x02\x01\x00", m.cert_pem, "invalid signing key: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opc::Package p = deck();
    auto report = sign_package(p, row.key, row.cert, kTime);
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().message().starts_with(row.expected)) << report.error().message();
  }
}

TEST(PackageSigning, RefusesPackagesItCannotSign) {
  const struct {
    const char* name;
    std::function<void(opc::Package&)> change;
    std::string expected;
  } rows[] = {
      {"signed already",
       [](opc::Package& p) { ASSERT_TRUE(sign_package(p, rsa2048().key_pem, rsa2048().cert_pem, kTime)); },
       "digital signature creation failed: unsigned package contains a digital-signature relationship from /"},
      {"missing target",
       [](opc::Package& p) { opc::add_relationship(p.relationship_set_entry("/ppt/presentation.xml"), kSlideType, "gone.xml"); },
       "digital signature creation failed: invalid relationship graph before signing: [MissingRelationshipTarget { "
       "source_part: \"/ppt/presentation.xml\", relationship_id: \"rId2\", target: \"/ppt/gone.xml\" }]"},
      {"part without content type", [](opc::Package& p) { p.set_part_bytes("/ppt/x.bin", std::string("x")); },
       "digital signature creation failed: signed part has no content type: /ppt/x.bin"},
      {"relationships of a part that does not exist",
       [](opc::Package& p) {
         auto& set = p.relationship_set_entry("/ppt/none.xml");
         set.next_id = 1;
         opc::add_relationship(set, kSlideType, "presentation.xml");
       },
       "digital signature creation failed: relationship source is not an existing normalized package part: "
       "\"/ppt/none.xml\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opc::Package p = deck();
    row.change(p);
    auto report = sign_package(p, rsa2048().key_pem, rsa2048().cert_pem, kTime);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), row.expected);
  }
}

TEST(PackageSigning, ChoosesFreeNames) {
  opc::Package p = deck();
  p.set_part_bytes("/_xmlsignatures/origin.sigs", std::string());
  p.content_types.overrides.assign("/_xmlsignatures/origin.sigs", std::string(kSignatureOriginContentType));
  p.content_types.overrides.assign("/_xmlsignatures/sig1.xml", "application/xml");
  p.content_types.overrides.assign("/_XMLSIGNATURES/SIG007.XML", "application/xml");
  p.content_types.overrides.assign("/_xmlsignatures/sigA.xml", "application/xml");
  EXPECT_EQ(choose_origin_part_name(p), "/_xmlsignatures/origin1.sigs");
  EXPECT_EQ(*fresh_signature_part_name(p, "sig", "xml"), "/_xmlsignatures/sig8.xml");
  auto report = sign_package(p, rsa2048().key_pem, rsa2048().cert_pem, kTime);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->signature_part, "/_xmlsignatures/sig8.xml");
}

TEST(SignatureVerification, ReportsWhatChanged) {
  const struct {
    const char* name;
    std::function<void(opc::Package&)> change;
    bool valid;
    bool complete;
    std::vector<std::string> issues;
  } rows[] = {
      {"nothing", [](opc::Package&) {}, true, true, {}},
      {"one byte of the slide",
       [](opc::Package& p) { p.set_part_bytes("/ppt/slides/slide 1.xml", std::string("<p:sLd/>")); }, false, true,
       {"ChangedReference { uri: \"/ppt/slides/slide%201.xml?ContentType=application/xml\", expected_digest: \"" +
            base64_encode(base::sha256_bytes("<p:sld/>")) + "\", actual_digest: \"" + base64_encode(base::sha256_bytes("<p:sLd/>")) + "\" }"}},
      {"a part removed", [](opc::Package& p) { p.take_part_bytes("/ppt/media/image1.png"); }, false, false,
       {"MissingPart { uri: \"/ppt/media/image1.png?ContentType=image/png\" }",
        "MissingRelationshipTarget { source_part: \"/ppt/slides/slide 1.xml\", relationship_id: \"rId1\", target: "
        "\"/ppt/media/image1.png\" }",
        "UncoveredRelationship { source_part: \"/ppt/slides/slide 1.xml\", relationship_id: \"rId1\" }"}},
      {"a part added",
       [](opc::Package& p) { p.set_part_bytes("/ppt/extra.xml", std::string("<x/>")); }, true, false,
       {"UncoveredPart { part_name: \"/ppt/extra.xml\" }"}},
      {"a relationship added",
       [](opc::Package& p) { opc::add_relationship(p.package_relationships, "urn:x", "ppt/presentation.xml"); },
       true, false, {"UncoveredRelationship { source_part: \"/\", relationship_id: \"rId3\" }"}},
      {"a relationship retargeted",
       [](opc::Package& p) { p.relationship_set_mut("/ppt/slides/slide 1.xml")->relationships.edit([&](auto& v) { v[1].target = "https://x"; }); },
       false, true, {"ChangedReference"}},
      {"a content type changed",
       [](opc::Package& p) { p.content_types.defaults.assign("png", "image/x-png"); }, false, true,
       {"ChangedReference"}},
  };
  const opc::Package original = signed_deck();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opc::Package p = original;
    row.change(p);
    auto reports = verify_package_signatures(p);
    ASSERT_TRUE(reports) << reports.error().message();
    ASSERT_EQ(reports->size(), 1u);
    const SignatureReport& report = reports->front();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.cryptographically_valid, row.valid);
    EXPECT_EQ(report.coverage_complete, row.complete);
    const auto got = kinds(report);
    ASSERT_EQ(got.size(), row.issues.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(row.issues[i])) << got[i];
  }
}

// A signed deck whose signature document is changed by `edit`; the report
// of the signature part.
SignatureReport verify_edited(const std::function<void(std::string&)>& edit) {
  opc::Package p = signed_deck();
  std::string text = signature_part_text(p);
  edit(text);
  p.set_part_bytes("/_xmlsignatures/sig1.xml", text);
  auto reports = verify_package_signatures(p);
  EXPECT_TRUE(reports);
  return reports ? reports->front() : SignatureReport{};
}

void replace(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Adds a reference to SignedInfo, where it is processed first.
void add_signed_info_reference(std::string& text, std::string_view uri, const std::string& transforms) {
  const std::string reference = "<ds:Reference URI=\"" + std::string(uri) + "\">" + transforms +
                                "<ds:DigestMethod Algorithm=\"" + std::string(kSha256) +
                                "\"/><ds:DigestValue>AAAA</ds:DigestValue></ds:Reference>";
  replace(text, "<ds:Reference URI=\"#idPackageObject\">", reference + "<ds:Reference URI=\"#idPackageObject\">");
}

TEST(SignatureVerification, AnUnreadableSignatureGetsItsErrorInItsReport) {
  const struct {
    const char* name;
    std::function<void(std::string&)> edit;
    std::string expected;
  } rows[] = {
      {"root in another namespace",
       [](std::string& t) { replace(t, "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"", "<ds:Signature xmlns:ds=\"urn:other\""); },
       "invalid digital signature XML: expected {http://www.w3.org/2000/09/xmldsig#}Signature, found ds:Signature"},
      {"rsa-sha1",
       [](std::string& t) { replace(t, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2000/09/xmldsig#rsa-sha1"); },
       "unsupported digital signature signature method: http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
      {"unknown canonicalization",
       [](std::string& t) { replace(t, "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"", "<ds:CanonicalizationMethod Algorithm=\"urn:c\""); },
       "unsupported digital signature canonicalization: urn:c"},
      {"same-document reference without transforms",
       [](std::string& t) {
         replace(t, "<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></ds:Transform></ds:Transforms>", "");
       },
       "unsupported digital signature same-document transform chain: #idPackageObject"},
      {"relationship transform after the canonicalization",
       [](std::string& t) {
         add_signed_info_reference(t, "/_rels/.rels?ContentType=x",
                                   "<ds:Transforms><ds:Transform Algorithm=\"" + std::string(kInclusiveC14n) +
                                       "\"/><ds:Transform Algorithm=\"" + std::string(kRelationshipTransform) +
                                       "\"><mdssi:RelationshipReference SourceId=\"rId1\"/></ds:Transform></ds:Transforms>");
       },
       "unsupported digital signature relationship transform chain: /_rels/.rels?ContentType=x"},
      {"a part reference with a transform",
       [](std::string& t) {
         add_signed_info_reference(t, "/ppt/presentation.xml",
                                   "<ds:Transforms><ds:Transform Algorithm=\"" + std::string(kInclusiveC14n) +
                                       "\"/></ds:Transforms>");
       },
       "unsupported digital signature part transform chain: /ppt/presentation.xml"},
      {"an unknown transform",
       [](std::string& t) {
         add_signed_info_reference(t, "/ppt/presentation.xml",
                                   "<ds:Transforms><ds:Transform Algorithm=\"urn:t\"/></ds:Transforms>");
       },
       "unsupported digital signature transform: urn:t"},
      {"bad percent escape", [](std::string& t) { add_signed_info_reference(t, "/ppt/slides/slide%2", ""); },
       "invalid digital signature XML: invalid percent escape in /ppt/slides/slide%2"},
      {"bad percent digits", [](std::string& t) { add_signed_info_reference(t, "/ppt/%GG.xml?x", ""); },
       "invalid digital signature XML: invalid percent escape in /ppt/%GG.xml"},
      {"reference outside the package", [](std::string& t) { add_signed_info_reference(t, "http://x/a", ""); },
       "invalid digital signature XML: non-package reference URI http://x/a"},
      {"reference to a missing Id", [](std::string& t) { add_signed_info_reference(t, "#nowhere", ""); },
       "invalid digital signature XML: missing same-document reference #nowhere"},
      {"a reference without URI",
       [](std::string& t) { replace(t, "<ds:Reference URI=\"#idPackageObject\">", "<ds:Reference>"); },
       "invalid digital signature XML: Reference has no URI"},
      {"missing certificate",
       [](std::string& t) {
         const std::size_t a = t.find("<ds:KeyInfo>");
         const std::size_t b = t.find("</ds:KeyInfo>") + 13;
         t.erase(a, b - a);
       },
       "invalid digital signature XML: missing X509Certificate"},
      {"malformed", [](std::string& t) { t.resize(t.size() / 2); }, "XML error: syntax error: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SignatureReport report = verify_edited(row.edit);
    ASSERT_TRUE(report.error);
    EXPECT_TRUE(report.error->message().starts_with(row.expected)) << report.error->message();
    EXPECT_FALSE(report.cryptographically_valid);
    EXPECT_FALSE(report.coverage_complete);
    EXPECT_EQ(report.signature_part, "/_xmlsignatures/sig1.xml");
  }
}

TEST(SignatureVerification, WrongSignatureValueIsTheOnlyIssue) {
  SignatureReport report = verify_edited([](std::string& t) {
    const std::size_t at = t.find("<ds:SignatureValue>") + 19;
    t[at] = t[at] == 'A' ? 'B' : 'A';
  });
  EXPECT_FALSE(report.error);
  EXPECT_FALSE(report.cryptographically_valid);
  EXPECT_TRUE(report.coverage_complete);
  EXPECT_EQ(kinds(report), std::vector<std::string>{"SignatureValueMismatch"});
}

TEST(SignatureVerification, OneBrokenSignatureLeavesTheOthersReported) {
  opc::Package p = signed_deck();
  p.set_part_bytes("/_xmlsignatures/sig2.xml", std::string("<not-a-signature/>"));
  opc::add_relationship(*p.relationship_set_mut("/_xmlsignatures/origin.sigs"), kSignatureRelationshipType, "sig2.xml");
  p.set_part_bytes("/_xmlsignatures/sig9.xml", std::string("<stray/>"));
  auto reports = verify_package_signatures(p);
  ASSERT_TRUE(reports) << reports.error().message();
  ASSERT_EQ(reports->size(), 3u);
  EXPECT_EQ((*reports)[0].signature_part, "/_xmlsignatures/sig1.xml");
  EXPECT_FALSE((*reports)[0].error);
  EXPECT_TRUE((*reports)[0].cryptographically_valid);
  // The stray part is neither covered nor a signature of the origin.
  EXPECT_EQ(kinds((*reports)[0]), std::vector<std::string>{"UncoveredPart { part_name: \"/_xmlsignatures/sig9.xml\" }"});
  EXPECT_EQ((*reports)[1].signature_part, "/_xmlsignatures/sig2.xml");
  ASSERT_TRUE((*reports)[1].error);
  EXPECT_EQ((*reports)[1].error->message(),
            "invalid digital signature XML: expected {http://www.w3.org/2000/09/xmldsig#}Signature, found not-a-signature");
  EXPECT_EQ((*reports)[2].signature_part, "/_xmlsignatures/sig9.xml");
  EXPECT_EQ(kinds((*reports)[2]), std::vector<std::string>{"OrphanSignaturePart { part_name: \"/_xmlsignatures/sig9.xml\" }"});
  EXPECT_FALSE(signatures_intact(*reports));
}

// Stray parts are told by their folder and extension, ASCII case ignored,
// and reported in byte order of their names after the signatures; in a
// package of many parts too, where they lie in few of its chunks.
TEST(SignatureVerification, OrphanPartsAreReportedInNameOrder) {
  for (int filler : {0, 3000}) {
    SCOPED_TRACE(filler);
    opc::Package p = signed_deck();
    for (int i = 0; i < filler; ++i) p.set_part_bytes("/ppt/media/filler" + std::to_string(i) + ".bin", std::string("x"));
    for (const char* name : {"/_xmlsignatures/sig9.xml", "/_XMLSignatures/b.XML", "/_xmlsignatures/a.xml",
                             "/_xmlsignatures/notes.txt", "/_xmlsignaturesx/c.xml", "/ppt/_xmlsignatures/d.xml"})
      p.set_part_bytes(name, std::string("<stray/>"));
    auto reports = verify_package_signatures(p);
    ASSERT_TRUE(reports) << reports.error().message();
    std::vector<std::string> parts;
    for (const SignatureReport& r : *reports) parts.push_back(r.signature_part);
    EXPECT_EQ(parts, (std::vector<std::string>{"/_xmlsignatures/sig1.xml", "/_XMLSignatures/b.XML",
                                               "/_xmlsignatures/a.xml", "/_xmlsignatures/sig9.xml"}));
    for (std::size_t i = 1; i < reports->size(); ++i)
      EXPECT_EQ(kinds((*reports)[i]),
                std::vector<std::string>{"OrphanSignaturePart { part_name: \"" + parts[i] + "\" }"});
  }
}

// A package without signatures reports a stray part of the signature
// folder while it holds one and no longer once it is gone, whatever its
// copies hold; a part whose folder merely hashes like the signature folder
// is never one.
TEST(SignatureVerification, OrphanPartsFollowTheirComingAndGoing) {
  opc::Package p;
  for (int i = 0; i < 3000; ++i) p.set_part_bytes("/ppt/slides/slide" + std::to_string(i) + ".xml", std::string("x"));
  p.set_part_bytes("/ppt/theme/theme1.xml", std::string("<theme/>"));
  auto orphans = [](const opc::Package& package) {
    auto reports = verify_package_signatures(package);
    EXPECT_TRUE(reports) << reports.error().message();
    std::vector<std::string> names;
    if (reports)
      for (const SignatureReport& r : *reports) names.push_back(r.signature_part);
    return names;
  };
  EXPECT_EQ(orphans(p), std::vector<std::string>{});
  p.set_part_bytes("/_XmlSignatures/sig1.xml", std::string("<stray/>"));
  EXPECT_EQ(orphans(p), std::vector<std::string>{"/_XmlSignatures/sig1.xml"});
  const opc::Package with_one = p;
  ASSERT_TRUE(p.take_part_bytes("/_XmlSignatures/sig1.xml"));
  EXPECT_EQ(orphans(p), std::vector<std::string>{});
  EXPECT_EQ(orphans(with_one), std::vector<std::string>{"/_XmlSignatures/sig1.xml"});
  p.set_part_bytes("/_xmlsignatures/sig2.xml", std::string("<stray/>"));
  EXPECT_EQ(orphans(p), std::vector<std::string>{"/_xmlsignatures/sig2.xml"});
}

TEST(SignatureVerification, StructureFaultsFailTheWholeVerification) {
  const struct {
    const char* name;
    std::function<void(opc::Package&)> change;
    std::string expected;
  } rows[] = {
      {"two relationships to one signature part",
       [](opc::Package& p) { opc::add_relationship(*p.relationship_set_mut("/_xmlsignatures/origin.sigs"), kSignatureRelationshipType, "SIG1.XML"); },
       "invalid digital signature XML: duplicate signature target /_xmlsignatures/sig1.xml"},
      {"external origin",
       [](opc::Package& p) { opc::add_external_relationship(p.package_relationships, kSignatureOriginRelationshipType, "https://x"); },
       "invalid digital signature XML: external signature origin relationship rId3"},
      {"origin without part",
       [](opc::Package& p) { p.take_part_bytes("/_xmlsignatures/origin.sigs"); },
       "invalid digital signature XML: signature origin target is missing: /_xmlsignatures/origin.sigs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opc::Package p = signed_deck();
    row.change(p);
    auto reports = verify_package_signatures(p);
    ASSERT_FALSE(reports);
    EXPECT_EQ(reports.error().message(), row.expected);
  }
}

TEST(SignatureVerification, EveryCanonicalizationMethodIsAccepted) {
  for (std::string_view method : {kExclusiveC14n, kExclusiveC14nWithComments, kInclusiveC14n, kInclusiveC14nWithComments}) {
    SCOPED_TRACE(method);
    opc::Package p = deck();
    auto report = sign_package_with(p, rsa2048().key_pem, rsa2048().cert_pem, kTime, method);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->cryptographically_valid);
    EXPECT_TRUE(report->coverage_complete);
    EXPECT_NE(signature_part_text(p).find(std::string("<ds:CanonicalizationMethod Algorithm=\"") + std::string(method)),
              std::string::npos);
  }
}

TEST(SignatureVerification, AManifestBehindAChangedObjectIsNotRead) {
  SignatureReport report = verify_edited([](std::string& t) { replace(t, "<mdssi:Value>2026", "<mdssi:Value>2027"); });
  EXPECT_FALSE(report.error);
  EXPECT_FALSE(report.cryptographically_valid);
  EXPECT_FALSE(report.coverage_complete);
  ASSERT_FALSE(report.issues.empty());
  EXPECT_TRUE(report.issues[0].text().starts_with("ChangedReference { uri: \"#idPackageObject\""));
  EXPECT_TRUE(report.issues[1].text().starts_with("UncoveredPart { part_name: \"/[Content_Types].xml\" }"));
}

}  // namespace
}  // namespace kavlo::sig
