// The relationship transform, reference URIs and issue texts.
#include <gtest/gtest.h>

#include <string>

#include "opc/names.h"
#include "opc/relationships.h"
#include "sig/format.h"
#include "sig/names.h"
#include "sig/sign.h"

namespace kavlo::sig {
namespace {

// The default relationship type; it differs from the signature relationship type, which gets
// special treatment in a later test.
const std::string kType = "urn:t";

// An absent mode stays distinct from an explicit "Internal", which lets the tests cover both
// spellings of the same meaning.
opc::Relationship rel(std::string id, std::string target, std::optional<std::string> mode = std::nullopt,
                      std::string type = kType) {
  return opc::Relationship{std::move(id), std::move(type), std::move(target), std::move(mode)};
}

// Every part gets the same one-byte content, as these tests depend only on which names exist.
opc::PartMap parts_of(std::initializer_list<std::string_view> names) {
  opc::PartMap parts;
  for (std::string_view name : names) parts.assign(name, base::SharedBytes(std::string("x")));
  return parts;
}

TEST(RelationshipTransform, SelectsSortsAndWritesCanonically) {
  const opc::PartMap parts = parts_of({"/a/x.xml", "/a/y.xml"});
  // rId4 is listed but never selected, so it must appear neither in the output nor among the
  // covered relationships. "Y.XML" has to find /a/y.xml, which needs a lookup that ignores case.
  const std::vector<opc::Relationship> list = {
      rel("rId2", "x.xml"),
      rel("rId10", "Y.XML", "Internal"),
      rel("rId3", "https://e.com/?a=1&b=\"2\">", "external"),
      rel("rId4", "x.xml"),
  };
  CoveredRelationships covered;
  std::vector<SignatureIssue> issues;
  // rId2 is named twice and must still be written once.
  const std::vector<std::string> selection = {"rId2", "rId10", "rId3", "rId2"};
  auto out = relationship_transform(parts, "/a/s.xml", list, selection, covered, issues);
  ASSERT_TRUE(out);
  EXPECT_TRUE(issues.empty());
  // Ids sort as text, so rId10 comes before rId2 because '1' is less than '2'. A missing mode is
  // written out as Internal, while "Y.XML" and "external" keep their own spelling.
  EXPECT_EQ(*out,
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId10\" Target=\"Y.XML\" TargetMode=\"Internal\" Type=\"urn:t\"></Relationship>"
            "<Relationship Id=\"rId2\" Target=\"x.xml\" TargetMode=\"Internal\" Type=\"urn:t\"></Relationship>"
            "<Relationship Id=\"rId3\" Target=\"https://e.com/?a=1&amp;b=&quot;2&quot;>\" TargetMode=\"external\" "
            "Type=\"urn:t\"></Relationship></Relationships>");
  EXPECT_EQ(covered, (CoveredRelationships{{"/a/s.xml", "rId10"}, {"/a/s.xml", "rId2"}, {"/a/s.xml", "rId3"}}));

  // An empty selection gives the bare root.
  CoveredRelationships none;
  EXPECT_EQ(*relationship_transform(parts, "/", {}, {}, none, issues),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
}

TEST(RelationshipTransform, ReportsWhatItCannotCover) {
  const opc::PartMap parts = parts_of({"/a/x.xml"});
  // Each selected id fails in its own way: rId1 occurs twice, rId2 resolves from /a/s.xml to
  // /gone.xml, which has no part, and rId9 isn't listed.
  const std::vector<opc::Relationship> list = {rel("rId1", "x.xml"), rel("rId1", "x.xml"), rel("rId2", "../gone.xml")};
  CoveredRelationships covered;
  std::vector<SignatureIssue> issues;
  const std::vector<std::string> selection = {"rId1", "rId2", "rId9"};
  // The transform fails as a whole, but only after collecting every issue, in the order of the
  // selection.
  EXPECT_FALSE(relationship_transform(parts, "/a/s.xml", list, selection, covered, issues));
  EXPECT_EQ(issue_list_text(issues),
            "[DuplicateRelationship { source_part: \"/a/s.xml\", relationship_id: \"rId1\" }, "
            "MissingRelationshipTarget { source_part: \"/a/s.xml\", relationship_id: \"rId2\", target: \"/gone.xml\" }, "
            "MissingRelationship { source_part: \"/a/s.xml\", relationship_id: \"rId9\" }]");
}

TEST(ReferenceUris, PercentEncodeEveryOtherByte) {
  EXPECT_EQ(manifest_reference_uri("/ppt/slides/slide 1.xml", "application/xml"),
            "/ppt/slides/slide%201.xml?ContentType=application/xml");
  // Encoding works on bytes: the two UTF-8 bytes of é become %C3%A9 and a literal percent sign
  // becomes %25, while slashes and ~_-. stay as they are.
  EXPECT_EQ(manifest_reference_uri("/a/\xc3\xa9%~_-.x", "t"), "/a/%C3%A9%25~_-.x?ContentType=t");
  // For the package root there is no file name to put before .rels; for a part, _rels goes in
  // front of its last segment.
  EXPECT_EQ(relationship_part_of("/"), "/_rels/.rels");
  EXPECT_EQ(relationship_part_of("/ppt/presentation.xml"), "/ppt/_rels/presentation.xml.rels");
}

TEST(ReferenceUris, SignatureRelationshipsGetNoReference) {
  const opc::PartMap parts = parts_of({"/_xmlsignatures/sig1.xml"});
  std::string out;
  // Success with nothing written: when only signature relationships exist, the reference is left
  // out altogether rather than written with an empty selection.
  ASSERT_TRUE(write_relationships_reference(
      out, parts, "/_xmlsignatures/origin.sigs",
      std::vector<opc::Relationship>{rel("rId1", "sig1.xml", std::nullopt, std::string(kSignatureRelationshipType))},
      kInclusiveC14n));
  EXPECT_EQ(out, "");
}

TEST(IssueTexts, NameTheVariantAndQuoteTheFields) {
  EXPECT_EQ(SignatureIssue{SignatureIssue::SignatureValueMismatch{}}.text(), "SignatureValueMismatch");
  // Quotes, backslashes and line feeds are escaped inside the quoted field, so an issue always
  // stays on one line.
  EXPECT_EQ(SignatureIssue{SignatureIssue::UncoveredPart{"/a \"b\"\\\n"}}.text(),
            "UncoveredPart { part_name: \"/a \\\"b\\\"\\\\\\n\" }");
  EXPECT_EQ(issue_list_text({}), "[]");
}

TEST(SignatureTime, IsUtcInWholeSeconds) {
  EXPECT_EQ(format_signature_time_of(0), "1970-01-01T00:00:00Z");
  // 1772355907 is 20513 whole days plus 32707 seconds, and those seconds make 09:05:07.
  EXPECT_EQ(format_signature_time_of(1772355907), "2026-03-01T09:05:07Z");
  // 2000 is a leap year because it divides by 400, though other century years are not.
  EXPECT_EQ(format_signature_time_of(951782400), "2000-02-29T00:00:00Z");
  // The year grows to five digits past 9999 instead of being cut or wrapped.
  EXPECT_EQ(format_signature_time_of(253402300800), "10000-01-01T00:00:00Z");
  auto now = format_signature_time();
  ASSERT_TRUE(now);
  // The current time can't be compared with a fixed text, so only its shape is checked: a
  // four-digit year gives 20 characters including the Z.
  EXPECT_EQ(now->size(), 20u);
  EXPECT_EQ(now->back(), 'Z');
}

}  // namespace
}  // namespace kavlo::sig
