// The property edits on whole documents: which part they write, what they
// refuse, and that a refusal leaves the document as it was.
#include "engine/deck/document_properties.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/publish.h"
#include "opc/relationships.h"

namespace document_properties_test {

namespace {

using namespace deck_fixture;
using kavlo::engine::Presentation;
namespace engine = kavlo::engine;
namespace pml = kavlo::pml;

// A missing part and an empty one both read as an empty string, so a find on the result fails the
// test instead of going through a null pointer.
std::string part_text(const Presentation& doc, std::string_view name) {
  const auto* bytes = doc.package.part_bytes(name);
  return bytes ? std::string(bytes->view()) : std::string();
}

// Counts the relationships of the package itself, not those held by parts. A count of 1 after an
// edit shows that the relationship was neither lost nor added twice.
std::size_t relationships_of(const Presentation& doc, std::string_view type) {
  return kavlo::opc::relationships_of_type(doc.package.package_relationships.relationships, type).size();
}

// A failed write is recorded as a test failure before the empty string is returned, so two failed
// writes cannot pass as an unchanged document.
std::string serialized(const Presentation& doc) {
  auto bytes = engine::serialize_document(doc);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? *bytes : std::string();
}

TEST(CorePropertiesEdit, SplicesTheExistingPartAndKeepsTheRestOfTheDeck) {
  Presentation doc = load_deck(basic_deck(1));
  const std::string slide_before = part_text(doc, "/ppt/slides/slide1.xml");
  // Starting from the stored record keeps the other fields equal, so the subject is the one value
  // the edit has to write.
  pml::CoreProperties wanted = *engine::core_properties_of(doc);
  wanted.subject = "New & <subject>";
  ASSERT_TRUE(engine::update_core_properties(doc, wanted));
  EXPECT_EQ(*engine::core_properties_of(doc), wanted);
  // The record comparison sees the unescaped value; this one looks at the stored text, where the
  // ampersand and angle brackets must appear as entities.
  EXPECT_NE(part_text(doc, "/docProps/core.xml").find("New &amp; &lt;subject&gt;"), std::string::npos);
  EXPECT_EQ(part_text(doc, "/ppt/slides/slide1.xml"), slide_before);
  EXPECT_EQ(relationships_of(doc, kCoreType), 1u);
}

TEST(CorePropertiesEdit, AnEqualRecordPublishesNothing) {
  Presentation doc = load_deck(basic_deck(1));
  // Comparing serialized bytes also catches a rewrite that keeps the values but changes the XML
  // around them.
  const std::string before = serialized(doc);
  ASSERT_TRUE(engine::update_core_properties(doc, *engine::core_properties_of(doc)));
  EXPECT_EQ(serialized(doc), before);
}

TEST(CorePropertiesEdit, CreatesTheMissingPartOrRefusesAnOccupiedName) {
  Deck deck = basic_deck(0);
  // Both the relationship and the part go: a part left behind without its relationship is the
  // occupied case further down.
  deck.drop_rel("/", "rId2");
  deck.parts.erase("/docProps/core.xml");
  Presentation doc = load_deck(deck);
  ASSERT_EQ(engine::core_properties_of(doc), nullptr);
  pml::CoreProperties wanted;
  wanted.title = "Made";
  ASSERT_TRUE(engine::update_core_properties(doc, wanted));
  EXPECT_EQ(engine::core_properties_of(doc)->title, "Made");
  EXPECT_EQ(relationships_of(doc, kCoreType), 1u);
  EXPECT_EQ(doc.package.content_types.content_type_of("/docProps/core.xml"),
            "application/vnd.openxmlformats-package.core-properties+xml");

  // The relationship is still absent from this deck, so the document has no core record although
  // the default name is taken. Creating the part would overwrite this content.
  deck.parts["/docProps/core.xml"] = "<other/>";
  Presentation occupied = load_deck(deck);
  auto refused = engine::update_core_properties(occupied, wanted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "cannot create core properties at occupied package part /docProps/core.xml");
  EXPECT_EQ(part_text(occupied, "/docProps/core.xml"), "<other/>");
}

TEST(CorePropertiesEdit, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    const char* what;
    std::string core;
    std::string expected;
  };
  const std::string ns = " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
                         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  // The inputs load and give a record; it is the edit that refuses them. Two subject elements
  // leave no single one to replace, replacing a nested value would drop its child, and the last
  // root is not the core properties element.
  const Case cases[] = {
      {"duplicate element", "<cp:coreProperties" + ns + "><dc:subject>a</dc:subject><dc:subject>b</dc:subject>"
                                                         "</cp:coreProperties>",
       "core properties failed: duplicate owned subject"},
      {"nested value", "<cp:coreProperties" + ns + "><dc:subject>a<b/></dc:subject></cp:coreProperties>",
       "properties failed: opaque nested property value cannot be changed safely"},
      {"foreign root", "<x:root xmlns:x=\"urn:x\"" + ns + "><dc:subject>a</dc:subject></x:root>",
       "properties failed: unqualified core owner"},
  };
  for (const Case& c : cases) {
    Deck deck = basic_deck(0);
    deck.parts["/docProps/core.xml"] = c.core;
    Presentation doc = load_deck(deck);
    // Taken after loading, so differences that loading itself may cause do not count against the
    // edit.
    const std::string before = serialized(doc);
    pml::CoreProperties wanted = *engine::core_properties_of(doc);
    wanted.subject = "c";
    auto refused = engine::update_core_properties(doc, wanted);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message(), c.expected) << c.what;
    EXPECT_EQ(serialized(doc), before) << c.what;
  }
}

TEST(AppPropertiesEdit, CreatesOrSplicesThePart) {
  Presentation doc = load_deck(basic_deck(0));
  // The outer dereference unwraps the result; the value inside is a pointer that is null while the
  // document has no application part.
  ASSERT_EQ(*engine::app_properties_of(doc), nullptr);
  pml::AppProperties wanted;
  wanted.slides = 3;
  ASSERT_TRUE(engine::write_app_properties_part(doc, wanted));
  EXPECT_NE(part_text(doc, "/docProps/app.xml").find("<Slides>3</Slides>"), std::string::npos);
  EXPECT_EQ(relationships_of(doc, kAppType), 1u);

  // The second write starts from the stored record, so slides stays 3 and the company is the sole
  // change to splice in.
  pml::AppProperties next = **engine::app_properties_of(doc);
  next.company = "C\tD";
  ASSERT_TRUE(engine::write_app_properties_part(doc, next));
  const std::string xml = part_text(doc, "/docProps/app.xml");
  EXPECT_NE(xml.find("<Slides>3</Slides>"), std::string::npos);
  // The tab is stored as a character reference and reads back as a real tab below.
  EXPECT_NE(xml.find(">C&#9;D</ap:Company>"), std::string::npos) << xml;
  EXPECT_EQ((*engine::app_properties_of(doc))->company, "C\tD");
}

TEST(AppPropertiesEdit, RefusesForbiddenCharactersAndBadVersionsOnANewPart) {
  Presentation doc = load_deck(basic_deck(0));
  // One document serves both cases: a refusal creates no part, so the second case also meets the
  // path for a new part.
  const std::string before = serialized(doc);
  struct Case {
    pml::AppProperties wanted;
    std::string message;
  };
  Case cases[2];
  // Positions in the message count from 1: the bad character has index 1 here and is reported as
  // character 2.
  cases[0].wanted.company = std::string("a\x01", 2);
  cases[0].message = "application properties failed: invalid value: application property holds U+0001 at "
                     "character 2, a character XML 1.0 cannot carry";
  // One digit follows the dot, where the pattern needs four.
  cases[1].wanted.application_version = "16.0";
  cases[1].message = "application properties failed: application_version must be XX.YYYY";
  for (const Case& c : cases) {
    auto refused = engine::write_app_properties_part(doc, c.wanted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.message);
    EXPECT_EQ(serialized(doc), before);
  }
}

TEST(PropertyPartStore, RefusesAnUnownedPartAtTheDefaultName) {
  Deck deck = basic_deck(0);
  // No relationship leads to this part, so the edit would have to create the custom part at a name
  // already in use.
  deck.parts["/docProps/custom.xml"] = "<kept/>";
  Presentation doc = load_deck(deck);
  auto refused = engine::set_custom_property(doc, "p", pml::CustomValue::integer(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "properties failed: unowned property part collision");
  EXPECT_EQ(part_text(doc, "/docProps/custom.xml"), "<kept/>");
}

TEST(CustomPropertiesEdit, SetsDeletesAndRefuses) {
  Presentation doc = load_deck(basic_deck(0));
  ASSERT_TRUE(engine::set_custom_property(doc, "a", pml::CustomValue::lpwstr("x\ny")));
  ASSERT_TRUE(engine::set_custom_property(doc, "b", pml::CustomValue::flag(true)));
  const auto* custom = *engine::custom_properties_of(doc);
  ASSERT_NE(custom, nullptr);
  ASSERT_EQ(custom->properties.size(), 2u);
  EXPECT_EQ(custom->properties[0].value, pml::CustomValue::lpwstr("x\ny"));
  // Pids of custom properties start at 2, so the second property gets 3.
  EXPECT_EQ(custom->properties[1].pid, 3);
  EXPECT_NE(part_text(doc, "/docProps/custom.xml").find("x&#10;y"), std::string::npos);

  ASSERT_TRUE(engine::delete_custom_property(doc, "a"));
  EXPECT_EQ((*engine::custom_properties_of(doc))->properties.size(), 1u);

  // Taken after the deletion and compared once after both refusals, so a trace left by either of
  // them fails the test.
  const std::string before = serialized(doc);
  const std::pair<std::string, std::string> refusals[] = {
      {"", "custom properties failed: property name must not be empty"},
      {std::string("n\x02", 2), "custom properties failed: invalid value: custom property name holds U+0002 at "
                                "character 2, a character XML 1.0 cannot carry"},
  };
  for (const auto& [name, message] : refusals) {
    auto refused = engine::set_custom_property(doc, name, pml::CustomValue::integer(1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), message);
  }
  EXPECT_EQ(serialized(doc), before);
}

}  // namespace

}  // namespace document_properties_test
