// Signing a document: the signed document carries one more signature that
// verifies and covers the package, the document signed stays as it was, and
// key material that cannot sign is refused with nothing made.
#include "engine/signing/signing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/publish.h"
#include "signing_material.h"

namespace kavlo::engine {
namespace {

// The PEM and DER forms of one RSA pair go through the same checks, so a failure in one row alone
// points to the reading of that encoding.
TEST(DocumentSigning, TheSignedDocumentVerifiesAndTheOriginalIsUnchanged) {
  const sig::testing::Material material = sig::testing::make_rsa(2048);
  struct Case {
    const char* name;
    // A std::string can hold the zero bytes that DER data may contain, so one field type serves
    // both encodings.
    std::string key, certificate;
  };
  const std::vector<Case> cases = {
      {"PEM", material.key_pem, material.cert_pem},
      {"DER", material.key_der, material.cert_der},
  };
  for (const Case& c : cases) {
    const Presentation doc = deck_fixture::load_deck(deck_fixture::basic_deck(2));
    // Written before signing, as the baseline for the comparison that closes the loop.
    const auto before = serialize_document(doc);
    ASSERT_TRUE(before);
    auto signed_doc = sign_document(doc, c.key, c.certificate);
    ASSERT_TRUE(signed_doc) << c.name << ": " << signed_doc.error().message();
    EXPECT_TRUE(signed_doc->report.cryptographically_valid) << c.name;
    EXPECT_TRUE(signed_doc->report.coverage_complete) << c.name;
    EXPECT_TRUE(signed_doc->report.issues.empty()) << c.name;
    ASSERT_TRUE(signed_doc->report.signer) << c.name;

    // Verifies the signed document afresh instead of relying on the report sign_document returned;
    // both must name the same signature part.
    auto reports = verify_document_signatures(signed_doc->document);
    ASSERT_TRUE(reports) << reports.error().message();
    ASSERT_EQ(reports->size(), 1u) << c.name;
    EXPECT_TRUE((*reports)[0].cryptographically_valid) << c.name;
    EXPECT_EQ((*reports)[0].signature_part, signed_doc->report.signature_part) << c.name;

    // The document signed has no signature and writes what it wrote before.
    auto unsigned_reports = verify_document_signatures(doc);
    ASSERT_TRUE(unsigned_reports);
    EXPECT_TRUE(unsigned_reports->empty()) << c.name;
    const auto after = serialize_document(doc);
    ASSERT_TRUE(after);
    // This also needs serialize_document to be repeatable: two writes of one unchanged document
    // must be equal.
    EXPECT_EQ(*after, *before) << c.name;
  }
}

TEST(DocumentSigning, MaterialThatCannotSignIsRefused) {
  const sig::testing::Material material = sig::testing::make_rsa(2048);
  // The last row depends on this second call giving a different key. Type and size match the
  // first, so only the pairing of key and certificate is wrong there.
  const sig::testing::Material other = sig::testing::make_rsa(2048);
  struct Case {
    const char* name;
    std::string key, certificate;
  };
  const std::vector<Case> cases = {
      {"no key", "", material.cert_pem},
      {"garbage key", "not a key", material.cert_pem},
      {"no certificate", material.key_pem, ""},
      {"garbage certificate", material.key_pem, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"},
      {"another key's certificate", material.key_pem, other.cert_pem},
  };
  // One const document serves every row, since a refused call has nothing to change in it.
  const Presentation doc = deck_fixture::load_deck(deck_fixture::basic_deck(1));
  for (const Case& c : cases) {
    auto signed_doc = sign_document(doc, c.key, c.certificate);
    EXPECT_FALSE(signed_doc) << c.name;
  }
}

}  // namespace
}  // namespace kavlo::engine
