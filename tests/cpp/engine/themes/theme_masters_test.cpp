/*
 * Tests the lookups that go from a master's index to its part name, its layouts and its theme,
 * together with two helpers for copying parts: one that picks a free part name and one that
 * decides whether an image can be taken over alone. Links are broken after loading through rel_of,
 * so the lookups meet them and not the loader. Refusals are mostly compared with their full
 * message, which also names the part held to be malformed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/theme_masters.h"

namespace kavlo::engine {
namespace theme_masters_test {
namespace {

using namespace deck_fixture;

const std::string kMasterPart = "/ppt/slideMasters/slideMaster1.xml";
const std::string kMainPart = "/ppt/presentation.xml";

// The list names rId2 before rId1, so the layouts must come back as slideLayout2 and then
// slideLayout1. An order taken from relationship ids or part names would fail the test.
std::string master_with_layouts() {
  return "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap +
         "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId2\"/>"
         "<p:sldLayoutId id=\"2147483650\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>";
}

// The basic deck with a layout id list on its master and a theme.
Deck themed_deck() {
  Deck d = basic_deck(1);
  d.parts[kMasterPart] = master_with_layouts();
  d.rel(kMasterPart, "rId9", kThemeType, "../theme/theme1.xml");
  d.parts["/ppt/theme/theme1.xml"] = "<a:theme xmlns:a=\"" + kDml + "\" name=\"T\"><a:themeElements/></a:theme>";
  return d;
}

// A relationship of the loaded document, to break after loading what loading checks.
opc::Relationship& rel_of(Presentation& doc, const std::string& source, std::string_view id) {
  // The reference points into the document's own relationship list, so assigning through it
  // changes doc. The source must have relationships, as the pointer is used unchecked; an unknown
  // id throws.
  opc::RelationshipList& list = doc.package.relationship_set_mut(source)->relationships;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return list.at_mut(i);
  throw std::logic_error("no such relationship");
}

TEST(MasterLookup, FindsMastersLayoutsAndThemes) {
  Presentation doc = load_deck(themed_deck());
  auto master = master_part_name(doc, 0);
  ASSERT_TRUE(master) << master.error().message();
  EXPECT_EQ(*master, std::optional<std::string>(kMasterPart));
  auto past = master_part_name(doc, 1);
  // An index past the end is no error for this lookup, just an empty optional, whereas the layout
  // and theme lookups refuse the same index with a message.
  ASSERT_TRUE(past);
  EXPECT_FALSE(*past);

  auto layouts = list_master_layouts(doc, 0);
  ASSERT_TRUE(layouts) << layouts.error().message();
  ASSERT_EQ(layouts->size(), 2u);
  EXPECT_EQ(doc.layouts[(*layouts)[0]].part_name, "/ppt/slideLayouts/slideLayout2.xml");
  EXPECT_EQ(doc.layouts[(*layouts)[1]].part_name, "/ppt/slideLayouts/slideLayout1.xml");

  auto theme = master_theme_part_name(doc, 0);
  ASSERT_TRUE(theme) << theme.error().message();
  EXPECT_EQ(*theme, "/ppt/theme/theme1.xml");
}

TEST(MasterLookup, RefusesBrokenLinksWithExactMessages) {
  struct Case {
    std::string name;
    std::function<void(Presentation&)> change;
    int lookup;  // 0 master, 1 layouts, 2 theme
    std::string message;
  };
  const Case cases[] = {
      {"master relationship of the layout type",
       [](Presentation& d) { rel_of(d, kMainPart, "rId1").type = kSlideLayoutType; }, 0,
       "malformed PresentationML part /ppt/presentation.xml: master relationship has the wrong type"},
      {"layout of another master",
       [](Presentation& d) {
         // The layout's link must lead to a master the document knows, so a copy of the first one
         // is added under the new name. What is left to refuse is that this master is not the one
         // being listed.
         rel_of(d, "/ppt/slideLayouts/slideLayout1.xml", "rId1").target = "../slideMasters/other.xml";
         MasterEntry other = d.masters[0];
         other.part_name = "/ppt/slideMasters/other.xml";
         d.masters.push_back(std::move(other));
       }, 1,
       "malformed PresentationML part /ppt/slideLayouts/slideLayout1.xml: layout points to a different master"},
      {"external layout relationship",
       [](Presentation& d) { rel_of(d, kMasterPart, "rId1").target_mode = "External"; }, 1,
       "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: master layout relationship has unsafe type or "
       "mode"},
      {"layout relationship missing", [](Presentation& d) { rel_of(d, kMasterPart, "rId2").id = "rId99"; }, 1,
       "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: master layout relationship is absent"},
      {"no theme relationship", [](Presentation& d) { rel_of(d, kMasterPart, "rId9").type = "urn:other"; }, 2,
       "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: master has no theme relationship"},
  };
  for (const auto& c : cases) {
    // A fresh document per case keeps one broken link from affecting the next.
    Presentation doc = load_deck(themed_deck());
    c.change(doc);
    std::string got;
    if (c.lookup == 0) got = master_part_name(doc, 0).error().message();
    if (c.lookup == 1) got = list_master_layouts(doc, 0).error().message();
    if (c.lookup == 2) got = master_theme_part_name(doc, 0).error().message();
    EXPECT_EQ(got, c.message) << c.name;
  }
  Presentation doc = load_deck(themed_deck());
  EXPECT_EQ(master_theme_part_name(doc, 1).error().message(), "edit theme failed: master index is out of range");
  EXPECT_EQ(list_master_layouts(doc, 1).error().message(), "master layouts failed: master index is out of range");
}

TEST(MasterLookup, ExternalThemeRelationshipIsRefused) {
  Presentation doc = load_deck(themed_deck());
  rel_of(doc, kMasterPart, "rId9").target_mode = "External";
  auto theme = master_theme_part_name(doc, 0);
  ASSERT_FALSE(theme);
  EXPECT_TRUE(theme.error().is<KavloError::ExternalRelationship>())
      << theme.error().message();
}

TEST(PartNaming, NamesCopiesAfterTheirSource) {
  Deck deck;
  deck.parts["/ppt/theme/theme1.xml"] = "<x/>";
  deck.parts["/ppt/theme/theme2.xml"] = "<x/>";
  deck.parts["/ppt/media/image1.png"] = "png";
  const opc::Package package = deck.package();
  // The new name keeps the folder, drops trailing digits from the stem and takes the lowest free
  // number from 1. With theme1 and theme2 present, theme.xml gives theme3.xml; with image1
  // present, image12.png gives image2.png. A stem made of digits alone becomes part, a missing
  // extension becomes xml, and a name without a folder gets a leading slash.
  const std::pair<std::string, std::string> cases[] = {
      {"/ppt/theme/theme.xml", "/ppt/theme/theme3.xml"},
      {"/ppt/theme/12.xml", "/ppt/theme/part1.xml"},
      {"/ppt/theme/theme3", "/ppt/theme/theme3.xml"},
      {"/ppt/media/image12.png", "/ppt/media/image2.png"},
      {"/ppt/slideLayouts/slideLayout7.xml", "/ppt/slideLayouts/slideLayout1.xml"},
      {"loose7.bin", "/loose1.bin"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(allocate_part_name_like(package, source), expected) << source;
}

TEST(ImageTransfer, OnlyPartsWithoutRelationshipsTravelAlone) {
  Deck deck;
  deck.parts["/ppt/media/image1.png"] = "png";
  deck.parts["/ppt/media/image2.png"] = "png";
  deck.parts["/ppt/media/image3.png"] = "png";
  // Indexing the map is enough to create the entry. A part with an empty relationship set is
  // accepted like one with no set, while image3 is refused because of its one relationship.
  deck.rels["/ppt/media/image2.png"];  // an empty set
  deck.rel("/ppt/media/image3.png", "rId1", "urn:t", "x.xml");
  const opc::Package package = deck.package();
  EXPECT_TRUE(check_transferable_image_part(package, "/ppt/media/image1.png", "import"));
  EXPECT_TRUE(check_transferable_image_part(package, "/ppt/media/image2.png", "import"));
  EXPECT_EQ(check_transferable_image_part(package, "/ppt/media/image3.png", "import").error().message(),
            "import failed: image part /ppt/media/image3.png owns relationships outside the bounded cross-presentation "
            "transfer");
  EXPECT_TRUE(check_transferable_image_part(package, "/ppt/media/none.png", "import").error().is<KavloError::MissingPart>());
}

}  // namespace
}  // namespace theme_masters_test
}  // namespace kavlo::engine
