// Part names and the package's lookups by name.
#include "opc/package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavlo::opc {
namespace package_test {
namespace {

// Row type for the tables that map one name to one result. The input is also streamed on failure,
// so a failing row can be told from the others.
struct NameCase {
  std::string input;
  std::string expected;
};

// The archive cache finds an entry by its exact folded name, whatever the
// order the entries were added in: names that are prefixes of one another
// stay apart, a name added twice finds its first entry, and other names
// find nothing.
TEST(ArchiveCaches, FindEachEntryByItsExactNameInAnyOrder) {
  // The places in this list double as checksums below, so a hit shows which entry it came from.
  // "/ppt/a" begins both "/ppt/a.xml" and "/ppt/ab", and the two slide names part where one has a
  // dot and the other a zero.
  const std::vector<std::string> names = {"/ppt/slides/slide10.xml", "/ppt/slides/slide1.xml", "/ppt/a",
                                          "/ppt/a.xml", "/ppt/ab", "/", "/ppt/media/image1.png"};
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The second inner list holds two reverse iterators, which do not convert to numbers, so it
  // builds a vector from that range. A new order has to name each of the seven places once, since
  // the lookups below expect every name to be there.
  const std::vector<std::vector<std::size_t>> orders = {order, {order.rbegin(), order.rend()}, {3, 0, 6, 2, 5, 1, 4}};
  for (const auto& o : orders) {
    ArchiveCache cache;
    cache.reserve(o.size() + 1, 0);  // the names buffer grows past its room
    for (std::size_t i : o)
      cache.add(names[i], ArchiveCacheEntry{base::SharedBytes(names[i]), PrecompressedEntry{{}, std::uint32_t(i)}});
    // A second "/ppt/a" with another payload and checksum. If find gave this one, the check for
    // place 2 would see "second" and 99 instead of the name and 2.
    cache.add(names[2], ArchiveCacheEntry{base::SharedBytes(std::string("second")), PrecompressedEntry{{}, 99}});
    cache.seal();
    // The repeated name is not dropped: 7 names and 1 repeat count as 8.
    EXPECT_EQ(cache.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const ArchiveCacheEntry* hit = cache.find(names[i]);
      ASSERT_NE(hit, nullptr) << names[i];
      EXPECT_EQ(hit->payload.view(), names[i]);
      EXPECT_EQ(hit->compressed.crc32, i);
    }
    // The empty name sorts before the seven stored ones and "/zzz" after them, so the search is
    // tried at both ends. "/ppt" and "/ppt/a.x" are prefixes of stored names, and "/PPT/a" shows
    // that find compares bytes and leaves folding to its caller.
    for (std::string_view miss : {"", "/ppt", "/ppt/a.x", "/PPT/a", "/ppt/slides/slide100.xml", "/zzz"})
      EXPECT_EQ(cache.find(miss), nullptr) << miss;
  }
  EXPECT_EQ(ArchiveCache().find("/a"), nullptr);
}

// The result has one leading slash and no trailing one, unless it is the root. A ".." with nothing
// left to drop is ignored: in "../../a/../../b" the first two do nothing, the third drops "a", the
// fourth does nothing, and "/b" remains.
TEST(PartNames, NormalizeDropsEmptyAndDotSegmentsAndResolvesDotDot) {
  const std::vector<NameCase> cases = {
      {"/ppt/slides/slide1.xml", "/ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "/ppt/slides/slide1.xml"},
      {"/ppt/./slides//slide1.xml", "/ppt/slides/slide1.xml"},
      {"/ppt/slides/../media/a.png", "/ppt/media/a.png"},
      {"/ppt/slides/", "/ppt/slides"},
      {"/../a", "/a"},
      {"../../a/../../b", "/b"},
      {"/a/b/c/../../d", "/a/d"},
      {"/a/bc/..", "/a"},
      {"/ab/..", "/"},
      {"/a/./b/../../c/./d/", "/c/d"},
      {"", "/"},
      {"/", "/"},
      {"//./..", "/"},
      // Only "/", "." and ".." segments are special.
      {"/a\\b/../c", "/c"},
      {"/a\\..\\b", "/a\\..\\b"},
      {"/a/.../b", "/a/.../b"},
      {"/a%2F/b#x?y", "/a%2F/b#x?y"},
      {"/a/..b/.c", "/a/..b/.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_part_path(c.input), c.expected) << c.input;
}

// Folding normalises too: "ppt//./SLIDES/../X.xml" becomes "/ppt/x.xml". The last row holds the
// characters right before and after both ASCII letter ranges, so a bound that is off by one would
// change a neighbour.
TEST(PartNames, FoldLowersAsciiLettersOnly) {
  const std::vector<NameCase> cases = {
      {"/PPT/Slides/Slide1.XML", "/ppt/slides/slide1.xml"},
      {"ppt//./SLIDES/../X.xml", "/ppt/x.xml"},
      {"/ppt/\xC3\x84.xml", "/ppt/\xC3\x84.xml"},  // Ä keeps its case
      {"/[Content_Types].xml", "/[content_types].xml"},
      {"/@AZ[`az{", "/@az[`az{"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_part_name(c.input), c.expected) << c.input;
}

// The expected value is the definition itself: a name is folded when folding returns it unchanged.
// The empty name is not, as it folds to "/", while "/a/.b/..c" is, since its dots only begin
// longer segments.
TEST(PartNames, FoldedNamesAreExactlyTheNamesFoldingKeeps) {
  for (std::string_view name :
       {"/ppt/slides/slide1.xml", "/PPT/slides/slide1.xml", "ppt/slides/slide1.xml", "/", "", "/ppt//x.xml",
        "/ppt/./x.xml", "/ppt/../x.xml", "/ppt/x.xml/", "/a/.b/..c", "/ppt/\xC3\x84.xml", "/[content_types].xml",
        "/[Content_Types].xml", "/@az[`{"})
    EXPECT_EQ(is_folded_part_name(name), fold_part_name(name) == name) << name;
}

// ASCII letter case is all this comparison overlooks. Names with a doubled slash or without the
// leading one are unequal here, although a package lookup would fold them to the same part.
TEST(PartNames, EqualIgnoringAsciiCaseWithoutNormalising) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"/ppt/slides/slide1.xml", "/PPT/Slides/Slide1.XML", true},
      {"/ppt/slides//slide1.xml", "/ppt/slides/slide1.xml", false},
      {"ppt/slides/slide1.xml", "/ppt/slides/slide1.xml", false},
      {"/ppt/\xC3\xA4.xml", "/ppt/\xC3\x84.xml", false},
      {"", "", true},
      {"a", "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(part_names_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// The target is taken from the source's folder: "/ppt/slides/slide1.xml" loses its last segment,
// then "../slideLayouts/slideLayout2.xml" climbs to "/ppt" and goes down again. A target with a
// leading slash leaves the source out, and an empty one gives the folder itself.
TEST(PartNames, ResolveRelationshipTarget) {
  struct Case {
    std::string source, target, expected;
  };
  // The function gets no target mode, so a web address is resolved like a relative path and its
  // double slash closes up. Whether a target is external has to be known from elsewhere.
  const std::vector<Case> cases = {
      {"/ppt/slides/slide1.xml", "../slideLayouts/slideLayout2.xml", "/ppt/slideLayouts/slideLayout2.xml"},
      {"/ppt/presentation.xml", "media/image1.png", "/ppt/media/image1.png"},
      {"/", "ppt/presentation.xml", "/ppt/presentation.xml"},
      {"/ppt/slides/slide1.xml", "", "/ppt/slides"},
      {"/ppt/slides/slide1.xml", "../../../a.xml", "/a.xml"},
      {"/ppt/slides/slide1.xml", "/ppt/./media//x.png", "/ppt/media/x.png"},
      {"presentation.xml", "x.xml", "/x.xml"},
      {"/ppt/./slides//slide1.xml", "a.xml", "/ppt/slides/a.xml"},
      {"/ppt/slides/slide1.xml", "./../x//y.xml", "/ppt/x/y.xml"},
      {"ppt/slides/slide1.xml", "../../../a", "/a"},
      {"/ppt/slides/slide1.xml", "../..", "/"},
      // Plain text: fragments, queries and escapes stay.
      {"/ppt/slides/slide1.xml", "media/a%20b.png#frag?q", "/ppt/slides/media/a%20b.png#frag?q"},
      {"/ppt/slides/slide1.xml", "http://example.com/x", "/ppt/slides/http:/example.com/x"},
  };
  // The buffer form gives the same, whatever the buffer held before.
  std::string buffer = "/left/over/from/an/earlier/target/that/was/much/longer.xml";
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_relationship_target(c.source, c.target), c.expected) << c.source << " + " << c.target;
    resolve_relationship_target_into(buffer, c.source, c.target);
    EXPECT_EQ(buffer, c.expected) << c.source << " + " << c.target;
  }
}

// The target gets a leading slash when it has none, but is not normalised. Package lookups fold
// the name they are given, so "/ppt/../ppt/presentation.xml" can still be used to find the part.
TEST(PartNames, MainDocumentIsTheFirstOfficeDocumentRelationship) {
  const std::string office(kOfficeDocumentRelationshipType);
  auto rel = [](std::string id, std::string type, std::string target) {
    return Relationship{std::move(id), std::move(type), std::move(target), std::nullopt};
  };
  struct Case {
    std::string name;
    std::vector<Relationship> rels;
    std::optional<std::string> expected;
  };
  std::string upper_type = office;
  upper_type[0] = 'H';
  const std::vector<Case> cases = {
      {"relative target gains a slash", {rel("rId1", office, "ppt/presentation.xml")}, "/ppt/presentation.xml"},
      {"absolute target kept, not normalised",
       {rel("rId1", office, "/ppt/../ppt/presentation.xml")},
       "/ppt/../ppt/presentation.xml"},
      {"type compared byte for byte", {rel("rId1", upper_type, "ppt/presentation.xml")}, std::nullopt},
      {"first match wins",
       {rel("rId1", "urn:other", "a.xml"), rel("rId2", office, "b.xml"), rel("rId3", office, "c.xml")},
       "/b.xml"},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(main_document_part_name(c.rels), c.expected) << c.name;
}

// The name is split after its last slash, "_rels/" goes between the pieces, ".rels" at the end,
// and a leading slash is dropped. For the root both pieces are empty, which leaves "_rels/.rels".
TEST(PartNames, RelationshipsPartNameOfSource) {
  const std::vector<NameCase> cases = {
      {"/ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels"},
      {"/presentation.xml", "_rels/presentation.xml.rels"},
      {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"},
      {"/", "_rels/.rels"},
      {"", "_rels/.rels"},
      // Built from the name as stored: no normalisation.
      {"/ppt//x.xml", "ppt//_rels/x.xml.rels"},
  };
  for (const auto& c : cases) EXPECT_EQ(relationships_part_name(c.input), c.expected) << c.input;
}

// The last "_rels/" and a closing ".rels" are cut in any letter case, and a leading slash is put
// in front. Either cut happens without the other: "ppt/a.xml.rels" has just the ending,
// "ppt/_rels/a.txt" just the folder. "_rels" without its slash is kept as a name.
TEST(PartNames, SourcePartOfRelationshipsPart) {
  const std::vector<NameCase> cases = {
      {"ppt/slides/_rels/slide1.xml.rels", "/ppt/slides/slide1.xml"},
      {"_rels/.rels", "/"},
      {"PPT/_RELS/Presentation.xml.RELS", "/PPT/Presentation.xml"},
      {"a/_rels/b/_rels/c.rels", "/a/_rels/b/c"},
      {"ppt/a.xml.rels", "/ppt/a.xml"},
      {"/x/_rels/y.rels", "/x/y"},
      {"ppt/_rels/a.txt", "/ppt/a.txt"},
      {"_ReLs/x.xml.rels", "/x.xml"},
      {"_rels/", "/"},
      {"/_rels/", "/"},
      {"a.rels", "/a"},
      {"x_rels/y.rels", "/xy"},
      {"_rels", "/_rels"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_part_of_relationships_part(c.input), c.expected) << c.input;
}

// --- Parts

TEST(PackageParts, LookupFoldsTheRequestedName) {
  // One part, asked for in five spellings. The request is folded, so
  // "/ppt/media/../slides/slide1.xml" loses "media" and matches; part_key returns the key as
  // stored, not as asked.
  Package p;
  p.set_part_bytes("/ppt/slides/slide1.xml", std::string("slide"));
  for (std::string name :
       {"/ppt/slides/slide1.xml", "ppt/slides/slide1.xml", "/PPT/Slides/Slide1.XML", "/ppt/./slides//slide1.xml",
        "/ppt/media/../slides/slide1.xml"}) {
    const base::SharedBytes* bytes = p.part_bytes(name);
    ASSERT_NE(bytes, nullptr) << name;
    EXPECT_EQ(bytes->view(), "slide") << name;
    EXPECT_EQ(p.part_key(name), "/ppt/slides/slide1.xml") << name;
  }
  EXPECT_EQ(p.part_bytes("/ppt/slides/slide2.xml"), nullptr);
  EXPECT_EQ(p.part_key("/ppt/slides/slide2.xml"), std::nullopt);
}

TEST(PackageParts, LookupFoldsNamesOfEveryLength) {
  // Names are folded on the stack up to a bound and on the heap past it;
  // both find the same part, and so do names that need normalising.
  struct Case {
    std::string stored, asked;
  };
  const std::string folder(300, 'f');
  // The two rows of repeated letters lie on either side of the stack bound: "/ppt/" is 5
  // characters, so 249 letters make 254, which fits, and 250 make 255, which does not. If the
  // bound changes, these counts have to move with it.
  const std::vector<Case> cases = {
      {"/ppt/slideLayouts/slideLayout1.xml", "/ppt/slidelayouts/slidelayout1.xml"},
      {"/ppt/slidelayouts/slidelayout1.xml", "/PPT/slideLayouts/slideLayout1.xml"},
      {"/ppt/" + std::string(249, 'a'), "/PPT/" + std::string(249, 'A')},  // just fits the buffer
      {"/ppt/" + std::string(250, 'a'), "/PPT/" + std::string(250, 'A')},  // just does not
      {"/" + folder + "/x.xml", "/" + std::string(300, 'F') + "/X.xml"},
      {"/" + folder + "/x.xml", "/" + folder + "/./X.xml"},
      {"/ppt/slides/slide1.xml", "/PPT//Slides/../slides/Slide1.xml"},
      {"/ppt/slides/slide1.xml", "PPT/slides/slide1.xml"},
  };
  for (const auto& c : cases) {
    Package p;
    p.set_part_bytes(c.stored, std::string("payload"));
    p.set_part_bytes("/ppt/other.xml", std::string("other"));
    const base::SharedBytes* bytes = p.part_bytes(c.asked);
    ASSERT_NE(bytes, nullptr) << c.asked;
    EXPECT_EQ(bytes->view(), "payload") << c.asked;
    EXPECT_EQ(p.part_key(c.asked), c.stored) << c.asked;
  }
}

TEST(PackageParts, SetKeepsTheStoredKeyOrStoresTheNameAsGiven) {
  Package p;
  p.set_part_bytes("/ppt/x.xml", std::string("old"));
  // Folds to the key stored above, so the bytes are replaced and the key keeps its first spelling.
  p.set_part_bytes("/PPT/x.xml", std::string("new"));
  EXPECT_EQ(p.parts.size(), 1u);
  EXPECT_EQ(p.part_key("/ppt/x.xml"), "/ppt/x.xml");
  EXPECT_EQ(p.part_bytes("/ppt/x.xml")->view(), "new");

  // No stored key folds to this name, so a new entry is made with its capitals kept. It is still
  // found below by the name in small letters.
  p.set_part_bytes("/PPT/Y.xml", std::string("y"));
  EXPECT_EQ(p.part_key("/ppt/y.xml"), "/PPT/Y.xml");
  // Neither normalised nor folded when stored.
  p.set_part_bytes("ppt//z.xml", std::string("z"));
  EXPECT_EQ(p.part_key("/ppt/z.xml"), "ppt//z.xml");
}

// The bytes 0x84 and 0xA4 differ by 0x20, just as an ASCII capital differs from its small letter,
// so folding by that bit alone would merge the two parts.
TEST(PackageParts, OnlyAsciiLettersFold) {
  Package p;
  p.set_part_bytes("/ppt/\xC3\x84.xml", std::string("upper"));
  p.set_part_bytes("/ppt/\xC3\xA4.xml", std::string("lower"));
  EXPECT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(p.part_bytes("/ppt/\xC3\x84.xml")->view(), "upper");
  EXPECT_EQ(p.part_bytes("/PPT/\xC3\xA4.XML")->view(), "lower");
}

TEST(PackageParts, TakeRemovesTheBytesOnly) {
  Package p;
  p.set_part_bytes("/ppt/slides/slide1.xml", std::string("s"));
  // Makes a relationship set under the part's name. Bytes and sets are held apart, so taking the
  // bytes leaves the set in place.
  p.relationship_set_entry("/ppt/slides/slide1.xml");
  auto taken = p.take_part_bytes("/PPT/SLIDES/slide1.xml");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->view(), "s");
  EXPECT_EQ(p.part_bytes("/ppt/slides/slide1.xml"), nullptr);
  EXPECT_NE(p.relationship_set("/ppt/slides/slide1.xml"), nullptr);
  EXPECT_FALSE(p.take_part_bytes("/ppt/slides/slide1.xml"));
}

TEST(PackageParts, KeysThatFoldAlikeAnswerWithTheSmallest) {
  Package p;
  // insert_exact stores the key as it stands, which lets three keys that fold to "/ppt/a.xml"
  // stand side by side; set_part_bytes would replace the first entry instead.
  p.parts.insert_exact("/ppt/a.xml", base::SharedBytes(std::string("lower")));
  p.parts.insert_exact("/ppt/A.xml", base::SharedBytes(std::string("upper")));
  p.parts.insert_exact("/ppt/./a.xml", base::SharedBytes(std::string("dotted")));
  ASSERT_EQ(p.parts.size(), 3u);
  // "/ppt/./a.xml" < "/ppt/A.xml" < "/ppt/a.xml" in byte order.
  for (std::string name : {"/ppt/a.xml", "/ppt/A.xml", "/PPT/A.XML", "ppt/a.xml"}) {
    EXPECT_EQ(p.part_key(name), "/ppt/./a.xml") << name;
    EXPECT_EQ(p.part_bytes(name)->view(), "dotted") << name;
  }
  // Setting follows the rule of looking up: the bytes go to the smallest key, even though
  // "/ppt/a.xml" is there letter for letter.
  p.set_part_bytes("/ppt/a.xml", std::string("replaced"));
  EXPECT_EQ(p.parts.find_exact("/ppt/./a.xml")->value.view(), "replaced");
  EXPECT_EQ(p.parts.find_exact("/ppt/a.xml")->value.view(), "lower");
  // Taking removes the smallest; the next one answers after it.
  ASSERT_TRUE(p.take_part_bytes("/ppt/a.xml"));
  EXPECT_EQ(p.part_key("/ppt/a.xml"), "/ppt/A.xml");
  ASSERT_TRUE(p.take_part_bytes("/ppt/a.xml"));
  EXPECT_EQ(p.part_key("/ppt/a.xml"), "/ppt/a.xml");
}

// The longer key is inserted first, so the answer comes from comparing keys and not from the order
// of insertion. Both fold to "/ppt/x.xml", as a trailing slash is dropped.
TEST(PackageParts, AShorterKeyIsSmallerThanItsExtension) {
  Package p;
  p.relationship_sets.insert_exact("/ppt/x.xml/", RelationshipSet{});
  p.relationship_sets.insert_exact("/ppt/x.xml", RelationshipSet{});
  EXPECT_EQ(p.relationship_set_key("/ppt/x.xml/"), "/ppt/x.xml");
}

// --- Relationship sets

TEST(PackageRelationshipSets, EntryCreatesAnEmptySetOnceWithCounterZero) {
  Package p;
  RelationshipSet& first = p.relationship_set_entry("/ppt/slides/slide9.xml");
  EXPECT_TRUE(first.relationships.empty());
  EXPECT_FALSE(first.snapshot);
  EXPECT_EQ(first.next_id, 0u);
  first.relationships.push_back(Relationship{"rId0", "t", "x.xml", std::nullopt});
  // Another spelling of the same name gives the same object, with the relationship added above,
  // not a new empty set.
  RelationshipSet& second = p.relationship_set_entry("/PPT/slides/slide9.xml");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.relationships.size(), 1u);
  EXPECT_EQ(p.relationship_set_key("/ppt/slides/slide9.xml"), "/ppt/slides/slide9.xml");
}

TEST(PackageRelationshipSets, LookupSetAndTakeFollowTheFoldedName) {
  Package p;
  RelationshipSet set;
  set.relationships.push_back(Relationship{"rId1", "t", "a.xml", std::nullopt});
  p.set_relationship_set("/ppt/Slides/slide1.xml", set);
  ASSERT_NE(p.relationship_set("ppt/slides/slide1.xml"), nullptr);
  EXPECT_EQ(p.relationship_set("ppt/slides/slide1.xml")->relationships.size(), 1u);

  RelationshipSet replacement;
  p.set_relationship_set("/ppt/slides/slide1.xml", replacement);
  EXPECT_EQ(p.relationship_sets.size(), 1u);
  EXPECT_EQ(p.relationship_set_key("/ppt/slides/slide1.xml"), "/ppt/Slides/slide1.xml");
  EXPECT_TRUE(p.relationship_set("/ppt/slides/slide1.xml")->relationships.empty());

  // Writes into the stored set; the 7 that comes back from the take shows that no copy was handed
  // out.
  p.relationship_set_mut("/PPT/SLIDES/SLIDE1.XML")->next_id = 7;
  auto taken = p.take_relationship_set("/ppt/slides/slide1.xml");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->next_id, 7u);
  EXPECT_EQ(p.relationship_set("/ppt/slides/slide1.xml"), nullptr);
  EXPECT_EQ(p.relationship_set_mut("/ppt/slides/slide1.xml"), nullptr);
  EXPECT_FALSE(p.take_relationship_set("/ppt/slides/slide1.xml"));
}

TEST(PackageRelationshipSets, PackageRelationshipsAreNotASetUnderTheRoot) {
  Package p;
  p.package_relationships.relationships.push_back(Relationship{"rId1", "t", "a.xml", std::nullopt});
  // The package's own relationships sit in a field apart from the sets, so the root has no set
  // until one is stored under "/". The empty name then finds it, as it folds to "/".
  EXPECT_EQ(p.relationship_set("/"), nullptr);
  p.set_relationship_set("/", RelationshipSet{});
  EXPECT_NE(p.relationship_set(""), nullptr);
}

// Every chunk of relationship sets that holds an internal target may end
// in that target's last segment, as its digest tells, through edits that
// add, change and remove sets and relationships; a chunk the digest rules
// out holds no such target. Compared with the targets themselves.
TEST(PackageRelationshipSets, TargetEndsOfAChunkAreThoseItsDigestAllows) {
  auto set_of = [](std::vector<std::pair<std::string, bool>> targets) {
    RelationshipSet set;
    std::size_t n = 0;
    for (auto& [target, external] : targets)
      set.relationships.push_back(Relationship{"rId" + std::to_string(++n), "t", std::move(target),
                                               external ? std::optional<std::string>("External") : std::nullopt});
    return set;
  };
  Package p;
  // Seven layout names are spread over the 400 sets, while each notes name occurs once.
  // slide1077.xml comes up as an external target alone, so no set counts as holding it.
  for (int i = 1; i <= 400; ++i)
    p.set_relationship_set("/ppt/slides/slide" + std::to_string(i) + ".xml",
                           set_of({{"../slideLayouts/slideLayout" + std::to_string(i % 7) + ".xml", false},
                                   {"../notesSlides/notesSlide" + std::to_string(i) + ".xml", false},
                                   {"https://example.com/slide" + std::to_string(i + 1000) + ".xml", true}}));
  // A long set, as the main part's is.
  std::vector<std::pair<std::string, bool>> listed;
  for (int i = 1; i <= 400; ++i) listed.emplace_back("slides/slide" + std::to_string(i) + ".xml", false);
  p.set_relationship_set("/ppt/presentation.xml", set_of(listed));

  struct Case {
    const char* label;
    void (*edit)(Package& p);
  };
  // The edits run in this order on one package and add up. They reach the sets in different ways,
  // through a pointer to a stored set, by changing a relationship in place, and by taking and
  // setting whole sets, and the digests have to follow each.
  const std::vector<Case> cases = {
      {"as made", [](Package&) {}},
      {"a jump added", [](Package& p) {
         add_relationship(*p.relationship_set_mut("/ppt/slides/slide17.xml"), "t", "slide9000.xml");
       }},
      {"a folder target added", [](Package& p) {
         add_relationship(*p.relationship_set_mut("/ppt/slides/slide18.xml"), "t", "../slides/x/..");
       }},
      {"a target changed", [](Package& p) {
         p.relationship_set_mut("/ppt/slides/slide19.xml")->relationships.at_mut(0).target = "slide9001.xml";
       }},
      {"a set removed and one added", [](Package& p) {
         p.take_relationship_set("/ppt/slides/slide20.xml");
         p.set_relationship_set("/ppt/slides/slide9002.xml", RelationshipSet{});
         add_relationship(*p.relationship_set_mut("/ppt/slides/slide9002.xml"), "t", "./slide9003.xml");
       }},
  };
  std::vector<std::string> ends = {"slide9000.xml", "slide9001.xml", "slide9003.xml", "slideLayout3.xml",
                                   "notesSlide77.xml", "slide1077.xml", "slide5.xml", "nowhere.xml"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.edit(p);
    for (const std::string& end : ends) {
      SCOPED_TRACE(end);
      // A digest may say yes where no target ends so, but a no has to be right. The check
      // therefore runs one way: a set that holds the target must be among the allowed, and extra
      // allowed sets are no failure.
      const std::size_t bit = RelationshipSetDigest::end_bit(end);
      // The sets of every chunk the digest allows, and of every chunk.
      std::vector<std::string> allowed, holding;
      p.relationship_sets.for_each_in_digested_chunks(
          [&](const RelationshipSetDigest::Value& digest) { return digest.may_end_in(bit); },
          [&](const auto& entry) { allowed.push_back(entry.key); });
      p.relationship_sets.for_each([&](const auto& entry) {
        for (const Relationship& r : entry.value.relationships) {
          if (is_external_target_mode(r)) continue;
          const std::string_view last = target_last_segment(r.target);
          // A target that is empty or ends in "." or ".." does not tell by its last segment what
          // it reaches, so its set counts as holding whatever end is asked for. The case that adds
          // "../slides/x/.." depends on this.
          if (last == end || last.empty() || last == "." || last == "..") {
            holding.push_back(entry.key);
            break;
          }
        }
      });
      for (const std::string& key : holding)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), key), allowed.end()) << key;
    }
    // A segment no target ends in rules out most chunks: only those holding
    // a long set or a target that may reach any part are read.
    std::size_t allowed_sets = 0;
    const std::size_t bit = RelationshipSetDigest::end_bit("nowhere.xml");
    p.relationship_sets.for_each_in_digested_chunks(
        [&](const RelationshipSetDigest::Value& digest) { return digest.may_end_in(bit); },
        [&](const auto&) { ++allowed_sets; });
    // There are 401 sets, also after one was removed and one added, so fewer than 200 may be read.
    // A digest that said yes to everything would pass the checks above but not this one.
    EXPECT_LT(allowed_sets, p.relationship_sets.size() / 2);
  }
}

// A merged list holds the flagged buffers of the known list and the added
// ones, found by buffer identity, not by content.
TEST(XmlCleanBuffersTest, MergedKeepsTheFlaggedKnownBuffersAndTheAddedOnes) {
  std::vector<base::SharedBytes> buffers;
  for (int i = 0; i < 6; ++i) buffers.emplace_back(std::string("<x/>"));
  const base::SharedBytes slice = buffers[0].slice(1, 2);
  XmlCleanBuffers known;
  for (int i = 0; i < 4; ++i) known.add(buffers[i]);
  known.seal();
  std::vector<bool> kept(known.size());
  // The flags go by position in the sealed list, which need not be the order of adding, so they
  // are placed through position_of, after seal.
  for (int i : {0, 2}) kept[known.position_of(buffers[i])] = true;

  // Buffers 0 and 2 come over from the known list, buffer 4 and the slice are added, which makes
  // the size of 4 checked below. Buffers 1 and 3 were known but not flagged, and 5 was in neither
  // list.
  const XmlCleanBuffers merged = XmlCleanBuffers::merged(&known, kept, {buffers[4], slice});
  const std::vector<bool> expected = {true, false, true, false, true, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(merged.contains(buffers[i]), expected[i]) << i;
  EXPECT_TRUE(merged.contains(slice));
  EXPECT_FALSE(merged.contains(buffers[0].slice(1, 3)));
  EXPECT_EQ(merged.size(), 4u);
  EXPECT_EQ(known.position_of(buffers[5]), XmlCleanBuffers::npos);

  // Without a known list there is nothing to keep, so the flags are empty and the result holds the
  // added buffers alone.
  const XmlCleanBuffers fresh = XmlCleanBuffers::merged(nullptr, {}, {buffers[5], buffers[1]});
  EXPECT_TRUE(fresh.contains(buffers[5]));
  EXPECT_TRUE(fresh.contains(buffers[1]));
  EXPECT_FALSE(fresh.contains(buffers[0]));
}

// Slices that start at one address differ by their length only, and a
// buffer with the same bytes elsewhere is another buffer: each listed one is
// found, in a sealed list and in a merged one, and nothing else is.
TEST(XmlCleanBuffersTest, TellsApartSlicesThatShareTheirStart) {
  const base::SharedBytes whole(std::string("<a><b/><c/></a>"));
  const base::SharedBytes twin(std::string("<a><b/><c/></a>"));
  std::vector<base::SharedBytes> slices;
  // One slice for each length from 0 to 15, so a slice's place in the vector is its length.
  for (std::size_t length = 0; length <= whole.size(); ++length) slices.push_back(whole.slice(0, length));
  const std::vector<std::size_t> listed = {0, 3, 4, 9, whole.size()};
  XmlCleanBuffers sealed;
  for (std::size_t length : listed) sealed.add(slices[length]);
  sealed.add(whole.slice(3, 4));
  sealed.seal();
  // Keeps the six sealed entries and adds a slice of the twin. Its two bytes equal those of the
  // whole's slice of length 2, which was not listed and still has to be missed below.
  const XmlCleanBuffers merged =
      XmlCleanBuffers::merged(&sealed, std::vector<bool>(sealed.size(), true), {twin.slice(0, 2)});
  for (const XmlCleanBuffers* list : {static_cast<const XmlCleanBuffers*>(&sealed), &merged}) {
    for (std::size_t length = 0; length < slices.size(); ++length) {
      const bool expected = std::find(listed.begin(), listed.end(), length) != listed.end();
      EXPECT_EQ(list->contains(slices[length]), expected) << length;
    }
    EXPECT_TRUE(list->contains(whole.slice(3, 4)));
    EXPECT_FALSE(list->contains(whole.slice(3, 3)));
    EXPECT_FALSE(list->contains(twin));
  }
  EXPECT_TRUE(merged.contains(twin.slice(0, 2)));
  EXPECT_FALSE(sealed.contains(twin.slice(0, 2)));
}

TEST(PackageClone, CopiesShareThePayloadBuffers) {
  Package p;
  p.set_part_bytes("/ppt/a.bin", std::string(1000, 'x'));
  Package copy = p;
  EXPECT_TRUE(copy.part_bytes("/ppt/a.bin")->same_buffer(*p.part_bytes("/ppt/a.bin")));
  // Gives the copy a new buffer instead of writing into the shared one, so the original keeps its
  // 1000 bytes.
  copy.set_part_bytes("/ppt/a.bin", std::string("changed"));
  EXPECT_EQ(p.part_bytes("/ppt/a.bin")->size(), 1000u);
}

}  // namespace
}  // namespace package_test
}  // namespace kavlo::opc
