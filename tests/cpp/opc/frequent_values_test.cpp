// Relationship types and content types in one pointer: the frequent ones
// share a constant, others are held alone; read from a part either way, a
// value reads and compares as the text written (references resolved).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "opc/content_types.h"
#include "opc/frequent_values.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "xml/names.h"

namespace kavlo::opc {
namespace frequent_values_test {
namespace {

// Rows pair a text with whether it should resolve to a shared constant. The text must come back
// unchanged in both cases, so sharing affects storage and not the value.
TEST(FrequentValues, RelationshipTypesSharedOrHeldAlone) {
  // The slash is appended here because the namespace constants do not carry it. The row holding
  // the bare namespace therefore differs from the transitional prefix row by that one character,
  // and both must be held alone.
  const std::string transitional = std::string(xml::kRelationshipsNamespace) + "/";
  const std::string strict = std::string(xml::kStrictRelationshipsNamespace) + "/";
  const std::string package = std::string(xml::kPackageRelationshipsNamespace) + "/";
  const struct {
    std::string type;
    bool shared;
  } rows[] = {
      {transitional + "slideLayout", true},
      {strict + "slideLayout", true},
      {transitional + "slideMaster", true},
      {strict + "slideMaster", true},
      {transitional + "slide", true},
      {transitional + "theme", true},
      {strict + "extendedProperties", true},
      {transitional + "extended-properties", true},
      {strict + "metadata/thumbnail", true},
      {package + "metadata/thumbnail", true},
      {std::string(kOfficeDocumentRelationshipType), true},
      {std::string(kCorePropertiesRelationshipType), true},
      {std::string(kImageRelationshipType), true},
      {std::string(kSignatureOriginRelationshipType), true},
      {std::string(kSignatureRelationshipType), true},
      // Near misses: another case, a word not listed, a namespace alone,
      // a word under a namespace it is not listed for, text after it.
      {transitional + "SlideLayout", false},
      {transitional + "unknownWord", false},
      {transitional, false},
      {std::string(xml::kRelationshipsNamespace), false},
      {package + "slide", false},
      {transitional + "slide ", false},
      {std::string(kSignatureInvalidationMarkerType), false},
      {"slide", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    // Copy-initialization from a std::string needs an implicit conversion; the second object below
    // does the same from a string_view, so both ways in are covered.
    const RelationshipTypeText text = r.type;
    // Owned is the inverse of shared. For example, "slide" under the transitional prefix gives
    // false, while the same word with a trailing space gives true and must keep that space.
    EXPECT_EQ(text.owned(), !r.shared);
    EXPECT_EQ(text.str(), r.type);
    EXPECT_EQ(std::string_view(text), r.type);
    const RelationshipTypeText again = std::string_view(r.type);
    EXPECT_EQ(text, again);
    // Equal text is required of both kinds, but equal addresses only of shared values, since two
    // values held alone make no such promise.
    if (r.shared) {
      EXPECT_EQ(text.data(), again.data());  // one constant for both
    }
  }
  // Empty input is checked only for staying empty; whether it counts as owned is left open here.
  EXPECT_TRUE(RelationshipTypeText("").empty());
}

TEST(FrequentValues, ContentTypesSharedOrHeldAlone) {
  const struct {
    std::string type;
    bool shared;
  } rows[] = {
      {std::string(kOfficeDocumentContentTypeHead) + "presentationml.slideLayout+xml", true},
      {std::string(kOfficeDocumentContentTypeHead) + "presentationml.slide+xml", true},
      {std::string(kOfficeDocumentContentTypeHead) + "presentationml.presentation.main+xml", true},
      {std::string(kOfficeDocumentContentTypeHead) + "theme+xml", true},
      {std::string(kPackageContentTypeHead) + "core-properties+xml", true},
      {std::string(kRelationshipsContentType), true},
      {std::string(kXmlContentType), true},
      {"image/jpeg", true},
      {"image/png", true},
      {std::string(kOfficeDocumentContentTypeHead) + "presentationml.Slide+xml", false},
      {std::string(kOfficeDocumentContentTypeHead), false},
      {"image/jpeg2", false},
      {"text/plain", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    // Matching is exact here too: "image/jpeg" is shared, but "image/jpeg2" must not match on its
    // prefix.
    const ContentTypeText text = r.type;
    EXPECT_EQ(text.owned(), !r.shared);
    EXPECT_EQ(text.str(), r.type);
  }
}

// Values read from parts are the decoded text, shared when frequent even
// when written with references.
TEST(FrequentValues, ReadValuesAreTheDecodedText) {
  const std::string layout = std::string(xml::kRelationshipsNamespace) + "/slideLayout";
  // The reference &#x68; is the letter h and replaces the first character of the layout type, so
  // this decodes to the same text only while the namespace starts with h.
  const std::string escaped_layout = "&#x68;" + layout.substr(1);
  const std::string odd = std::string(xml::kRelationshipsNamespace) + "/a&amp;b";
  const std::string rels = std::string("<Relationships xmlns=\"") + std::string(xml::kPackageRelationshipsNamespace) +
                           "\"><Relationship Id=\"rId1\" Type=\"" + layout +
                           "\" Target=\"../slideLayouts/slideLayout1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                           escaped_layout + "\" Target=\"a&amp;b.xml\"/><Relationship Id=\"rId3\" Type=\"" + odd +
                           "\" Target=\"x.xml\"/></Relationships>";
  auto set = read_relationships_xml(base::SharedBytes(rels));
  // A fatal assertion, because the result is dereferenced next. The streamed message is evaluated
  // only on failure, so error() is not called on a successful result.
  ASSERT_TRUE(set) << set.error().message();
  const RelationshipList& list = set->relationships;
  // Must also be fatal: the checks below index entries 0 to 2.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, layout);
  EXPECT_FALSE(list[0].type.owned());
  EXPECT_EQ(list[1].type, layout);
  // The lookup has to see the decoded text, as the raw spelling starting with an ampersand equals
  // no listed type and would end up owned.
  EXPECT_FALSE(list[1].type.owned());
  EXPECT_EQ(list[1].target, "a&b.xml");
  EXPECT_EQ(list[2].type, std::string(xml::kRelationshipsNamespace) + "/a&b");
  // Decoding alone does not make a value shared: "a&b" is not a listed word, so this one keeps its
  // own text.
  EXPECT_TRUE(list[2].type.owned());

  const std::string slide = std::string(kOfficeDocumentContentTypeHead) + "presentationml.slide+xml";
  const std::string types = std::string("<Types xmlns=\"") + std::string(kContentTypesNamespace) +
                            "\"><Default Extension=\"xml\" ContentType=\"" + std::string(kXmlContentType) +
                            "\"/><Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" + slide +
                            "\"/><Override PartName=\"/a&amp;b.xml\" ContentType=\"&#x61;pplication/x-odd\"/></Types>";
  auto table = read_content_types(types);
  ASSERT_TRUE(table) << table.error().message();
  // The part's extension is xml, which the Default entry also covers, so this shows that an
  // Override takes precedence.
  EXPECT_EQ(table->content_type_of("/ppt/slides/slide1.xml"), slide);
  // Ownership is checked on the stored entry, because the comparison above only proves the text.
  EXPECT_FALSE(table->overrides.find("/ppt/slides/slide1.xml")->value.owned());
  // No Override names this part, so its xml extension selects the Default.
  EXPECT_EQ(table->content_type_of("/other.xml"), kXmlContentType);
  // Both sides of the entry are decoded: the part name is found with a plain ampersand, and &#x61;
  // in the type becomes the letter a.
  EXPECT_EQ(table->content_type_of("/a&b.xml"), "application/x-odd");
}

}  // namespace
}  // namespace frequent_values_test
}  // namespace kavlo::opc
