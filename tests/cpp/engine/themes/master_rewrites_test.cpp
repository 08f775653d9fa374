// The in-place rewrites of master import: relationship Targets, layout ids
// of a copied master, and the master list of presentation.xml, each with the
// refusals that keep anything else from moving.
#include "engine/themes/master_rewrites.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pml/parts/presentation_part.h"

namespace kavlo::engine {
namespace master_rewrites_test {
namespace {

// Every builder below splices these namespace addresses into its markup.
const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Built from kR, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order they are defined.
const std::string kLayoutType = kR + "/slideLayout";

// The entries go in as raw markup, so a caller supplies finished elements and any white space it
// wants between them.
std::string rels(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         entries + "</Relationships>";
}
// Nothing is escaped here: an id or target holding & or < has to arrive already escaped. Text
// passed as extra lands directly after the closing quote of Target and so has to begin with a
// space.
std::string rel(const std::string& id, const std::string& target, const std::string& extra = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kLayoutType + "\" Target=\"" + target + "\"" + extra + "/>";
}

TEST(ImportedRelationships, RetargetOnlyTheMappedEntries) {
  // The second entry differs from what rel() writes: single quotes, two spaces, and Target ahead
  // of Id. The mapped entry can therefore be found only by reading its attributes, not by matching
  // a fixed layout.
  const std::string text =
      rels(rel("rId1", "../slideLayouts/slideLayout1.xml") + "\n  " +
           "<Relationship Target='../a.xml'  Id=\"rId2\" Type=\"" + kLayoutType + "\"/>");
  // Map values are plain text, not markup. The new target holds &, < and >, and the model in the
  // result must give them back unescaped.
  auto got = rewrite_imported_relationships(text, {{"rId2", "../slideLayouts/slide&Layout<9>.xml"}});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->relationships.size(), 2u);
  EXPECT_EQ(got->relationships[0].target, "../slideLayouts/slideLayout1.xml");
  EXPECT_EQ(got->relationships[1].target, "../slideLayouts/slide&Layout<9>.xml");
  // An empty map is a valid request rather than a refusal, and rId2 keeps the target it was
  // written with.
  auto empty = rewrite_imported_relationships(text, {});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->relationships[1].target, "../a.xml");
}

TEST(ImportedRelationships, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> map;
    // An empty message means that only the failure itself is checked, as for the malformed text,
    // whose wording is left open.
    std::string message;
  };
  const Case cases[] = {
      {"an Id the part lacks", rels(rel("rId1", "a.xml")), {{"rId7", "b.xml"}},
       "import relationships failed: selected qualified relationship is absent"},
      // The relationship reader refuses a repeated Id before the scan.
      {"two entries of the mapped Id", rels(rel("rId1", "a.xml") + rel("rId1", "c.xml")), {{"rId1", "b.xml"}},
       "invalid relationship XML"},
      {"a text that is not XML", rels(rel("rId1", "a.xml")) + "<", {{"rId1", "b.xml"}}, ""},
  };
  for (const Case& c : cases) {
    auto got = rewrite_imported_relationships(c.text, c.map);
    // The ASSERT form leaves the whole test at the first result that is not a refusal, so error()
    // is never called on a success. The cases after it in the table do not run then.
    ASSERT_FALSE(got) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(got.error().message(), c.message) << c.name;
    }
  }
}

// The list is inserted as raw markup after the colour map, the place the schema gives it. An empty
// string yields a master with no layout list at all.
std::string master(const std::string& list) {
  return "<p:sldMaster xmlns:p=\"" + kP + "\" xmlns:r=\"" + kR +
         "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/></p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
         "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
         "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>" +
         list + "</p:sldMaster>";
}

TEST(ImportedMasterXml, LayoutIdsAreReplacedInPlace) {
  // The second entry has its attributes reversed and two spaces before id. Both survive in the
  // expected text, which shows that only the digits between the quotes are replaced.
  const std::string text =
      master("<p:sldLayoutIdLst><p:sldLayoutId id=\"7\" r:id=\"rId1\"/>"
             "<p:sldLayoutId r:id=\"rId2\"  id=\"2147483649\"/></p:sldLayoutIdLst>");
  // The map goes from relationship id to new layout id, so rId1 turns 7 into 2147483700. These
  // values lie above 2147483647, the largest signed 32-bit number, hence the unsigned literals.
  auto got = rewrite_imported_master_xml(text, {{"rId1", 2147483700u}, {"rId2", 2147483701u}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, master("<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483700\" r:id=\"rId1\"/>"
                         "<p:sldLayoutId r:id=\"rId2\"  id=\"2147483701\"/></p:sldLayoutIdLst>"));
  // No list and no map: unchanged.
  auto none = rewrite_imported_master_xml(master(""), {});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, master(""));
}

TEST(ImportedMasterXml, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::uint32_t> map;
    // Holds the message without the prefix "import master failed: ", which the cases share and the
    // loop puts in front.
    std::string message;
  };
  // A map with the single key rId1. Cases that use it vary the list instead, so the refusal comes
  // from the markup.
  const std::map<std::string, std::uint32_t> one{{"rId1", 2147483700u}};
  // List and map have to match one to one. An entry with rId9 has no key in the map, a second
  // entry with rId1 would use one key twice, and the key rId2 with no entry stays unused; each of
  // these is refused. The id that gets replaced is the attribute without a prefix, so p:id does
  // not count as one.
  const Case cases[] = {
      {"another root", "<p:sldLayout xmlns:p=\"" + kP + "\"/>", {}, "qualified master root is required"},
      {"an entry without r:id", master("<p:sldLayoutIdLst><p:sldLayoutId id=\"1\"/></p:sldLayoutIdLst>"), one,
       "layout relationship ID is absent"},
      {"an r:id the map lacks",
       master("<p:sldLayoutIdLst><p:sldLayoutId id=\"1\" r:id=\"rId9\"/></p:sldLayoutIdLst>"), one,
       "layout list has an unsupported route"},
      {"an r:id named twice",
       master("<p:sldLayoutIdLst><p:sldLayoutId id=\"1\" r:id=\"rId1\"/><p:sldLayoutId id=\"2\" r:id=\"rId1\"/>"
              "</p:sldLayoutIdLst>"),
       one, "duplicate layout relationship"},
      {"a prefixed id is not the layout id",
       master("<p:sldLayoutIdLst><p:sldLayoutId p:id=\"1\" r:id=\"rId1\"/></p:sldLayoutIdLst>"), one,
       "layout ID is absent"},
      {"a map key the list lacks",
       master("<p:sldLayoutIdLst><p:sldLayoutId id=\"1\" r:id=\"rId1\"/></p:sldLayoutIdLst>"),
       {{"rId1", 2147483700u}, {"rId2", 2147483701u}}, "qualified layout inventory is incomplete"},
  };
  for (const Case& c : cases) {
    auto got = rewrite_imported_master_xml(c.text, c.map);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), "import master failed: " + c.message) << c.name;
  }
}

// The prefix is a parameter so that a document can bind the PresentationML namespace to something
// other than p, while r stays fixed. The children come ahead of the slide size, where the schema
// expects the master list.
std::string presentation(const std::string& children, const std::string& prefix = "p") {
  return "<" + prefix + ":presentation xmlns:" + prefix + "=\"" + kP + "\" xmlns:r=\"" + kR + "\">" + children +
         "<" + prefix + ":sldSz cx=\"9144000\" cy=\"6858000\"/><" + prefix + ":notesSz cx=\"6858000\" cy=\"9144000\"/></" +
         prefix + ":presentation>";
}

TEST(ImportedMasterIds, TheEntryJoinsOrMakesTheList) {
  // The inserted entry declares p and r itself, even where the root already does. The relationship
  // id is passed in as rId&9 and has to appear escaped in the markup.
  const std::string entry = "<p:sldMasterId xmlns:p=\"" + kP + "\" xmlns:r=\"" + kR +
                            "\" id=\"2147483648\" r:id=\"rId&amp;9\"/>";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The three starting states give three kinds of edit. With no list, a new one that also declares
  // p is put ahead of the slide list. An empty-element list is opened into a start and end tag
  // around the entry. A filled list gets the entry after those it already holds, so their order is
  // kept.
  const Case cases[] = {
      {"no list: made before the first child", presentation("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId5\"/></p:sldIdLst>"),
       presentation("<p:sldMasterIdLst xmlns:p=\"" + kP + "\">" + entry +
                    "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId5\"/></p:sldIdLst>")},
      {"an empty-element list", presentation("<p:sldMasterIdLst/>"),
       presentation("<p:sldMasterIdLst>" + entry + "</p:sldMasterIdLst>")},
      {"a list with entries", presentation("<p:sldMasterIdLst><p:sldMasterId id=\"2147483650\" r:id=\"rId1\"/></p:sldMasterIdLst>"),
       presentation("<p:sldMasterIdLst><p:sldMasterId id=\"2147483650\" r:id=\"rId1\"/>" + entry +
                    "</p:sldMasterIdLst>")},
  };
  for (const Case& c : cases) {
    auto got = add_imported_master_ids(c.text, 2147483648u, "rId&9");
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->text, c.expected) << c.name;
    // The model handed on is the one the text reads as.
    auto read = pml::read_presentation_part(got->text);
    ASSERT_TRUE(read) << c.name << ": " << read.error().message();
    EXPECT_EQ(got->model, *read) << c.name;
  }
  // Another prefix for the document: the entry declares its own.
  auto other = add_imported_master_ids(presentation("<q:sldMasterIdLst/>", "q"), 2147483648u, "rId&9");
  ASSERT_TRUE(other) << other.error().message();
  auto read = pml::read_presentation_part(other->text);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->slide_masters.entries.size(), 1u);
  // Reading undoes the escaping, so the id equals the plain text that was passed in.
  EXPECT_EQ(read->slide_masters.entries[0].rel_id, "rId&9");
}

TEST(ImportedMasterIds, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    // The full message, because the two refusals start with different prefixes: two lists are
    // reported as an import failure, a wrong root as a properties failure.
    std::string message;
  };
  const Case cases[] = {
      {"two master lists", presentation("<p:sldMasterIdLst/><p:sldMasterIdLst/>"),
       "import master failed: duplicate master ID lists"},
      {"another root", "<p:presentationX xmlns:p=\"" + kP + "\"></p:presentationX>",
       "properties failed: unqualified core owner"},
  };
  for (const Case& c : cases) {
    auto got = add_imported_master_ids(c.text, 2147483648u, "rId9");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace master_rewrites_test
}  // namespace kavlo::engine
