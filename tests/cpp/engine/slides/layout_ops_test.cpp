// Removing layouts, listing the slides of a layout, the show-master-shapes
// flag, and the relationship splice that layout removal edits masters with.
#include "engine/slides/layout_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "deck_fixture.h"
#include "engine/slides/layout_relationship_splice.h"
#include "engine/document/load.h"
#include "engine/document/publish.h"
#include "engine/slides/relationship_index.h"
#include "opc/package_io.h"

namespace kavlo::engine {
namespace layout_ops_test {
namespace {

using namespace deck_fixture;

const std::string kMaster = "/ppt/slideMasters/slideMaster1.xml";
const std::string kImageType = kDoc + "image";
// The length is given because these are raw bytes. Only the eight-byte PNG signature is real: what
// follows is no image data, so the part can be carried about but not decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fixture";
const std::string kLayoutContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
// Kept as exact text, because the removal test cuts this very string out of the master to get the
// bytes it expects.
const std::string kEntry2 = "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/>";

// Numbers count from 1 as in the part names, while indices into doc.layouts count from 0.
// layout_index translates between them.
std::string layout_name(int n) { return "/ppt/slideLayouts/slideLayout" + std::to_string(n) + ".xml"; }

// A master listing its two layouts, with content after the list.
std::string listing_master(std::string_view entries) {
  // The entries go in verbatim, so a test controls which relationships are listed and can compare
  // the master byte for byte.
  return "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap +
         "<p:sldLayoutIdLst>" + std::string(entries) + "</p:sldLayoutIdLst></p:sldMaster>";
}

// One slide on layout 1; layout 2 is unused and alone holds an image.
Deck layout_deck() {
  Deck d = basic_deck(1);
  // Replaces the master's XML only. Its relationships rId1 and rId2 to the two layouts come from
  // basic_deck and must match the entries listed here.
  d.parts[kMaster] = listing_master("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>" + kEntry2);
  // Each layout gets a content type override under its own name, so tests can see the entry vanish
  // on removal and appear for a copy.
  for (int i = 1; i <= 2; ++i) d.overrides[layout_name(i)] = kLayoutContentType;
  // No other part reaches this image, so removing layout 2 leaves it without any inbound
  // relationship.
  d.rel(layout_name(2), "rId2", kImageType, "../media/image1.png");
  d.parts["/ppt/media/image1.png"] = kPng;
  return d;
}

std::string part_text(const Presentation& doc, std::string_view name) {
  const base::SharedBytes* b = doc.package.part_bytes(name);
  return b ? std::string(b->view()) : std::string("<none>");
}
// Gives the relationships as the writer puts them out. A missing set and a failed write each have
// their own marker.
std::string rels_text(const Presentation& doc, std::string_view source) {
  const opc::RelationshipSet* set = doc.package.relationship_set(source);
  if (set == nullptr) return "<none>";
  auto bytes = opc::write_relationships_xml(*set);
  return bytes ? std::string(bytes->view()) : std::string("<error>");
}
// Finds a layout by part name, so the tests do not depend on the order of doc.layouts. Without a
// match it records a failure and returns the list's size, an index the operations refuse.
std::size_t layout_index(const Presentation& doc, std::string_view part) {
  for (std::size_t i = 0; i < doc.layouts.size(); ++i)
    if (doc.layouts[i].part_name == part) return i;
  ADD_FAILURE() << "no layout " << part;
  return doc.layouts.size();
}
// Turns success into "ok" and failure into its message, so one string comparison covers both and
// prints the actual error.
std::string error_of(const std::expected<void, KavloError>& r) { return r ? "ok" : r.error().message(); }

// --- Removing

TEST(RemoveLayout, TakesOutAnUnusedLayoutAndKeepsEveryOtherByte) {
  const Presentation before = load_deck(layout_deck());
  // The operation works on a copy, and before stays as loaded to supply the expected bytes.
  Presentation doc = before;
  const std::string master_before = part_text(before, kMaster);
  const std::string rels_before = rels_text(before, kMaster);
  ASSERT_EQ(error_of(remove_layout(doc, layout_index(doc, layout_name(2)))), "ok");

  EXPECT_EQ(doc.layouts.size(), 1u);
  EXPECT_EQ(doc.layouts[0].part_name, layout_name(1));
  // Everything that existed only for the layout has to go: the part, its relationships, its
  // content type entry and the image that nothing else reaches.
  EXPECT_EQ(doc.package.part_bytes(layout_name(2)), nullptr);
  EXPECT_EQ(doc.package.relationship_set(layout_name(2)), nullptr);
  EXPECT_EQ(doc.package.content_types.overrides.find(layout_name(2)), nullptr);
  EXPECT_EQ(doc.package.part_bytes("/ppt/media/image1.png"), nullptr);

  std::string expected_master = master_before;
  // The expected master is the old text with one entry cut out, so any reformatting elsewhere in
  // the part would fail the comparison.
  expected_master.erase(expected_master.find(kEntry2), kEntry2.size());
  EXPECT_EQ(part_text(doc, kMaster), expected_master);
  const std::string rels_after = rels_text(doc, kMaster);
  EXPECT_EQ(rels_after.find("slideLayout2.xml"), std::string::npos) << rels_after;
  EXPECT_NE(rels_after.find("slideLayout1.xml"), std::string::npos) << rels_after;
  EXPECT_EQ(part_text(doc, layout_name(1)), part_text(before, layout_name(1)));
}

TEST(RemoveLayout, RefusesEveryLayoutItCannotProveUnused) {
  struct Row {
    const char* label;
    // Edits the deck before it is loaded, so each row differs from layout_deck in one respect.
    std::function<void(Deck&)> change;
    std::string layout;
    std::string error;
  };
  const std::string prefix = "remove layout failed: ";
  // A layout may go only if its sole inbound relationship is one from a master that lists it.
  // Layout 1 fails because slide 1 uses it. The next rows break the link between master and layout
  // 2, first by leaving rId2 out of the list, then by listing a second relationship to the same
  // layout. The last two add a source other than a master, and the package root has its own
  // message.
  const std::vector<Row> rows = {
      {"used by a slide", [](Deck&) {}, layout_name(1), prefix + "layout is used or has an unsupported inbound relationship"},
      {"master relationship not listed",
       [](Deck& d) { d.parts[kMaster] = listing_master("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"); },
       layout_name(2), prefix + "layout is used or has an unsupported inbound relationship"},
      {"two listed master relationships",
       [](Deck& d) {
         d.rel(kMaster, "rId3", kSlideLayoutType, "../slideLayouts/slideLayout2.xml");
         d.parts[kMaster] = listing_master("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>" + kEntry2 +
                                           "<p:sldLayoutId id=\"2147483651\" r:id=\"rId3\"/>");
       },
       layout_name(2), prefix + "layout is used or has an unsupported inbound relationship"},
      {"reached from another layout",
       [](Deck& d) { d.rel(layout_name(1), "rId5", kDoc + "chart", "slideLayout2.xml"); }, layout_name(2),
       prefix + "layout is used or has an unsupported inbound relationship"},
      {"reached from the package root", [](Deck& d) { d.rel("/", "rId9", kDoc + "custom", "ppt/slideLayouts/slideLayout2.xml"); },
       layout_name(2), prefix + "layout has an unsupported package-root relationship"},
  };
  for (const Row& row : rows) {
    Deck deck = layout_deck();
    row.change(deck);
    Presentation doc = load_deck(deck);
    // Captures the whole package, so the comparison after the refusal covers every part and not
    // just the master and layout.
    const opc::PackageEntries before = *serialize_document_entries(doc);
    const auto r = remove_layout(doc, layout_index(doc, row.layout));
    EXPECT_EQ(error_of(r), row.error) << row.label;
    // Reached only when the call failed, since reading the error of a successful result is not
    // allowed.
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::InvalidShapeMutation>()) << row.label;
    }
    EXPECT_TRUE(package_entries_equal(*serialize_document_entries(doc), before)) << row.label;
  }
  // The deck has two layouts, so index 2 is the first outside it.
  Presentation doc = load_deck(layout_deck());
  EXPECT_EQ(error_of(remove_layout(doc, 2)), prefix + "layout index is out of range");
}

TEST(RemoveLayout, AFailedPublicationChangesNothing) {
  Presentation doc = load_deck(layout_deck());
  const opc::PackageEntries before = *serialize_document_entries(doc);
  // The layout is removable and the index valid, so the only cause of failure is the publication,
  // stopped at its write step. Both the layout list and the package must be as before.
  const auto r = remove_layout(doc, layout_index(doc, layout_name(2)), PublishOptions{PublishStep::Write});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(doc.layouts.size(), 2u);
  EXPECT_TRUE(package_entries_equal(*serialize_document_entries(doc), before));
}

// --- Duplicating

// layout_deck with layouts 3 to 11 too, all listed by the master.
Deck eleven_layout_deck() {
  Deck d = layout_deck();
  std::string entries;
  for (int i = 1; i <= 11; ++i) {
    const std::string rid = "rId" + std::to_string(i);
    // The unsigned suffix keeps the sum in 32-bit unsigned arithmetic. Ids run from 2147483649 for
    // layout 1 to 2147483659 for layout 11.
    entries += "<p:sldLayoutId id=\"" + std::to_string(2147483648u + i) + "\" r:id=\"" + rid + "\"/>";
    // Layouts 1 and 2 already have their parts and relationships from layout_deck and need only
    // the list entry made above.
    if (i <= 2) continue;
    d.rel(kMaster, rid, kSlideLayoutType, "../slideLayouts/slideLayout" + std::to_string(i) + ".xml");
    d.parts[layout_name(i)] = layout_xml("Layout " + std::to_string(i));
    d.rel(layout_name(i), "rId1", kSlideMasterType, "../slideMasters/slideMaster1.xml");
    d.overrides[layout_name(i)] = kLayoutContentType;
  }
  // Set after the loop, when all eleven entries are collected. It replaces the list of two that
  // layout_deck wrote.
  d.parts[kMaster] = listing_master(entries);
  return d;
}

// Eleven layouts separate numeric from text order: as text, slideLayout9 is the highest name and
// the next would be slideLayout10, which is taken. The same goes for rId9 and rId10, so part name
// and relationship id must both come from the number 11.
TEST(DuplicateLayout, CopiesTheBytesUnderTheNextNameAndSharesTheImage) {
  const Presentation before = load_deck(eleven_layout_deck());
  Presentation doc = before;
  const std::string master_before = part_text(before, kMaster);
  auto index = duplicate_layout(doc, layout_index(doc, layout_name(2)));
  ASSERT_TRUE(index.has_value()) << index.error().message();
  const std::string copy = layout_name(12);
  // Stops the test before the index is used on the list, as a wrong one would read past its end.
  ASSERT_LT(*index, doc.layouts.size());
  EXPECT_EQ(doc.layouts[*index].part_name, copy);
  EXPECT_EQ(part_text(doc, copy), part_text(before, layout_name(2)));
  EXPECT_EQ(doc.package.content_types.content_type_of(copy), std::optional<std::string_view>(kLayoutContentType));
  // Same Ids, same targets: the image is shared, not copied.
  const opc::RelationshipSet* set = doc.package.relationship_set(copy);
  ASSERT_NE(set, nullptr);
  // Equal ids let the copied bytes keep their r:id references unchanged, and equal targets mean
  // that both layouts reach the same image1.png.
  EXPECT_EQ(set->relationships, doc.package.relationship_set(layout_name(2))->relationships);
  EXPECT_EQ(doc.package.part_bytes("/ppt/media/image2.png"), nullptr);

  // The master gains one entry with the next id and one relationship.
  const std::string master_after = part_text(doc, kMaster);
  const std::size_t list_end = master_before.find("</p:sldLayoutIdLst>");
  // Up to the end of the list the master must not change at all, so the new entry can only have
  // been put last.
  EXPECT_EQ(master_after.substr(0, list_end), master_before.substr(0, list_end));
  // The highest id listed is 2147483659, so the copy gets 2147483660. Only the end of the new tag
  // is compared, which leaves open how its start is written.
  EXPECT_TRUE(master_after.ends_with(" id=\"2147483660\" r:id=\"rId12\"/>" + master_before.substr(list_end)))
      << master_after;
  const std::string rels_after = rels_text(doc, kMaster);
  EXPECT_NE(rels_after.find("Id=\"rId12\" Type=\"" + kSlideLayoutType + "\" Target=\"../slideLayouts/slideLayout12.xml\""),
            std::string::npos)
      << rels_after;
  // Compares pointers, not contents: duplicating a layout must keep the parsed slide that before
  // and doc share, not replace it with an equal one.
  EXPECT_EQ(doc.slides[0].slide.get(), before.slides[0].slide.get());
}

// Each row breaks one condition for copying layout 2, and each refusal must leave the package
// entry for entry as it was.
TEST(DuplicateLayout, RefusalsHaveTheirTexts) {
  struct Row {
    const char* label;
    std::function<void(Deck&)> change;
    std::string error;
  };
  const std::string prefix = "duplicate layout failed: ";
  // A chart is refused as a dependency, although the image the layout already has is accepted and
  // shared. An external link is refused here because its type is image, not hyperlink. 4294967295
  // is the largest 32-bit value, so no id follows it. In the last row the master still has the
  // relationship to the layout but does not list it, so its list holds no entry for that layout.
  const std::vector<Row> rows = {
      {"chart dependency",
       [](Deck& d) {
         d.rel(layout_name(2), "rId3", kDoc + "chart", "../charts/chart1.xml");
         d.parts["/ppt/charts/chart1.xml"] = "<c/>";
       },
       prefix + "unsupported selected layout dependency"},
      {"external non-hyperlink",
       [](Deck& d) { d.rel(layout_name(2), "rId3", kImageType, "https://example.invalid/a.png", "External"); },
       prefix + "unsupported external relationship in selected layout"},
      {"ids exhausted",
       [](Deck& d) {
         d.parts[kMaster] = listing_master("<p:sldLayoutId id=\"4294967295\" r:id=\"rId1\"/>" + kEntry2);
       },
       prefix + "master layout IDs are exhausted"},
      {"not listed by its master",
       [](Deck& d) { d.parts[kMaster] = listing_master("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"); },
       prefix + "layout is absent from its master's qualified ID list"},
  };
  for (const Row& row : rows) {
    Deck deck = layout_deck();
    row.change(deck);
    Presentation doc = load_deck(deck);
    const opc::PackageEntries before = *serialize_document_entries(doc);
    const auto r = duplicate_layout(doc, layout_index(doc, layout_name(2)));
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_EQ(r.error().message(), row.error) << row.label;
    EXPECT_TRUE(package_entries_equal(*serialize_document_entries(doc), before)) << row.label;
  }
  // The unchanged deck has the indices 0 and 1, so 2 is refused before any of the layout
  // conditions matter.
  Presentation doc = load_deck(layout_deck());
  EXPECT_EQ(duplicate_layout(doc, 2).error().message(), prefix + "layout index is out of range");
}

// Layout 1 is used by the slide and could not itself be removed, but its copy starts without
// slides and can. Taking it out must give back the exact master text, so insertion and removal
// have to be inverse to the byte.
TEST(DuplicateLayout, ThenRemovingTheCopyGivesTheDeckBack) {
  const Presentation before = load_deck(layout_deck());
  Presentation doc = before;
  auto index = duplicate_layout(doc, layout_index(doc, layout_name(1)));
  ASSERT_TRUE(index.has_value()) << index.error().message();
  EXPECT_EQ(doc.layouts[*index].part_name, layout_name(3));
  ASSERT_EQ(error_of(remove_layout(doc, *index)), "ok");
  EXPECT_EQ(part_text(doc, kMaster), part_text(before, kMaster));
  EXPECT_EQ(doc.layouts.size(), 2u);
}

// --- Moving a slide to another layout

std::string title_shape(std::string_view sp_pr) {
  // sp_pr is the whole p:spPr element, so the same title can be made with a position of its own
  // or, with an empty element, without one.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
         "</p:nvSpPr>" + std::string(sp_pr) + "</p:sp>";
}
// Four different numbers, so a swapped offset or size would show in the text.
const std::string kPlaced = "<p:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm></p:spPr>";

// Puts the children last in the shape tree by inserting before the first closing tag. The XML must
// hold that tag, or insert throws on npos. The string is taken by value, so the caller's copy
// stays as it is.
std::string with_tree_children(std::string xml, std::string_view children) {
  xml.insert(xml.find("</p:spTree>"), children);
  return xml;
}

// Slide 1 (on layout 1) has a title placed by nothing but layout 1.
Deck title_deck() {
  Deck d = layout_deck();
  // Layout 2 gets no title here, so moving the slide there would lose the position unless it is
  // written to the slide.
  d.parts[layout_name(1)] = with_tree_children(d.parts[layout_name(1)], title_shape(kPlaced));
  d.parts["/ppt/slides/slide1.xml"] = with_tree_children(d.parts["/ppt/slides/slide1.xml"], title_shape("<p:spPr/>"));
  return d;
}

TEST(SetSlideLayout, KeepsInheritedPositionsAndRetargetsTheRelationship) {
  Presentation doc = load_deck(title_deck());
  // Both indices are looked up before the move and used after it, which holds because moving a
  // slide leaves the list of layouts alone.
  const std::size_t first = layout_index(doc, layout_name(1)), second = layout_index(doc, layout_name(2));
  ASSERT_EQ(error_of(set_slide_layout(doc, 0, second)), "ok");
  const std::string slide = part_text(doc, "/ppt/slides/slide1.xml");
  // The slide's own title had an empty p:spPr. The offset and size found here are those it used to
  // inherit from layout 1, now written to the slide itself.
  EXPECT_NE(slide.find("<a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/>"), std::string::npos) << slide;
  // The relationship keeps its id and only its target changes, so there is no second layout
  // relationship beside the old one.
  EXPECT_NE(rels_text(doc, "/ppt/slides/slide1.xml").find("Id=\"rId1\" Type=\"" + kSlideLayoutType +
                                                           "\" Target=\"../slideLayouts/slideLayout2.xml\""),
            std::string::npos)
      << rels_text(doc, "/ppt/slides/slide1.xml");
  // The usage list has to follow the new relationship: layout 2 now has slide 0, and layout 1 has
  // none.
  EXPECT_EQ(*used_by_slides(doc, second), std::vector<std::size_t>{0});
  EXPECT_EQ(*used_by_slides(doc, first), std::vector<std::size_t>{});
  // Now layout 1 is unused and can go.
  EXPECT_EQ(error_of(remove_layout(doc, first)), "ok");
}

TEST(SetSlideLayout, APlaceholderTheNewLayoutPlacesStaysWithoutTransform) {
  Deck deck = title_deck();
  // Layout 2 now places a title too, so the slide's title can go on inheriting and needs no
  // transform of its own.
  deck.parts[layout_name(2)] = with_tree_children(deck.parts[layout_name(2)], title_shape(kPlaced));
  Presentation doc = load_deck(deck);
  ASSERT_EQ(error_of(set_slide_layout(doc, 0, layout_index(doc, layout_name(2)))), "ok");
  // Searches the whole slide, so it fails if a transform was written for any shape and not just
  // for the title.
  EXPECT_EQ(part_text(doc, "/ppt/slides/slide1.xml").find("a:xfrm"), std::string::npos);
}

TEST(SetSlideLayout, TheCurrentLayoutPublishesNothingAndIndicesAreChecked) {
  Presentation doc = load_deck(title_deck());
  const std::size_t first = layout_index(doc, layout_name(1));
  // A publication would fail at the given step, so "ok" shows that the call returned before
  // starting one.
  EXPECT_EQ(error_of(set_slide_layout(doc, 0, first, PublishOptions{PublishStep::Materialize})), "ok");
  // One slide and two layouts make 1 and 2 the first indices refused. Each message names which of
  // the two was wrong.
  EXPECT_EQ(error_of(set_slide_layout(doc, 1, first)), "slide index 1 is out of range for 1 slides");
  EXPECT_EQ(error_of(set_slide_layout(doc, 0, 2)), "layout index 2 is out of range for 2 layouts");
}

// --- Slides of a layout

TEST(UsedBySlides, ListsTheSlidesWhoseLayoutRelationshipReachesTheLayout) {
  Deck deck = basic_deck(3);  // slides 1 and 3 on layout 1, slide 2 on layout 2
  const Presentation doc = load_deck(deck);
  // The result holds slide indices from 0 in deck order: slides 1 and 3 are 0 and 2.
  EXPECT_EQ(*used_by_slides(doc, layout_index(doc, layout_name(1))), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(*used_by_slides(doc, layout_index(doc, layout_name(2))), (std::vector<std::size_t>{1}));
  // An index past the layouts is an error and not an empty list, which would read as an unused
  // layout.
  const auto out_of_range = used_by_slides(doc, 2);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().message(), "layout index 2 is out of range for 2 layouts");
}

// --- Show master shapes

TEST(ShowMasterShapes, SetsAndClearsTheFlagAndPublishesOnlyChanges) {
  // The flag has three states: no value leaves the attribute out, false writes "0" and true writes
  // "1". The slide starts without the attribute.
  Presentation doc = load_deck(basic_deck(1));
  // An unchanged value publishes nothing, so a failing publication is not reached.
  EXPECT_EQ(error_of(set_show_master_shapes(doc, PartOwner::slide(0), std::nullopt, PublishOptions{PublishStep::Materialize})),
            "ok");
  ASSERT_EQ(error_of(set_show_master_shapes(doc, PartOwner::slide(0), false)), "ok");
  EXPECT_NE(part_text(doc, "/ppt/slides/slide1.xml").find("showMasterSp=\"0\""), std::string::npos);
  // The parsed slide must carry the new value as well as the part's bytes, since later edits work
  // from it.
  EXPECT_EQ(doc.slides[0].slide->show_master_shapes, std::optional<bool>(false));

  const std::size_t layout = layout_index(doc, layout_name(2));
  ASSERT_EQ(error_of(set_show_master_shapes(doc, PartOwner::layout(layout), true)), "ok");
  EXPECT_NE(part_text(doc, layout_name(2)).find("showMasterSp=\"1\""), std::string::npos) << part_text(doc, layout_name(2));
  // Clearing removes the attribute altogether. Writing "1" instead would leave the flag set
  // explicitly, which the search below would find.
  ASSERT_EQ(error_of(set_show_master_shapes(doc, PartOwner::layout(layout), std::nullopt)), "ok");
  EXPECT_EQ(part_text(doc, layout_name(2)).find("showMasterSp"), std::string::npos) << part_text(doc, layout_name(2));

  // The two owners are refused in different words: a slide by its index and the slide count, a
  // layout as a missing part owner.
  EXPECT_EQ(error_of(set_show_master_shapes(doc, PartOwner::slide(1), true)), "slide index 1 is out of range for 1 slides");
  EXPECT_EQ(error_of(set_show_master_shapes(doc, PartOwner::layout(7), true)), "part owner failed: missing Layout(7)");
}

// --- Relationship splice

const std::string kRels = "http://schemas.openxmlformats.org/package/2006/relationships";

// Declaration and root tag are fixed text, so the results of a splice can be compared byte for
// byte.
std::string rels(std::string_view entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" + kRels + "\">" +
         std::string(entries) + "</Relationships>";
}
// Has no target mode, which means that the TargetMode attribute is absent. Tests that need one set
// it afterwards.
opc::Relationship layout_rel(std::string id, std::string target) {
  return opc::Relationship{std::move(id), kSlideLayoutType, std::move(target), std::nullopt};
}

// The splice edits text: an insertion goes directly before the root's end tag, here after the
// comment, and everything already there keeps its bytes.
TEST(LayoutRelationshipSplice, InsertsBeforeTheRootEndAndRemovesOneEntryExactly) {
  const std::string one = "<Relationship Id=\"rId1\" Type=\"" + kSlideLayoutType + "\" Target=\"a.xml\"/>";
  const std::string comment = "<!-- keep -->\n";
  auto inserted = splice_layout_relationships(rels(one + comment), layout_rel("rId2", "b&c.xml"), false);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
  // The new element declares the namespace itself, so it reads correctly whatever prefix the root
  // uses. The ampersand is escaped in the text but plain in the parsed list checked below.
  EXPECT_EQ(std::string(inserted->snapshot->bytes.view()),
            rels(one + comment + "<Relationship xmlns=\"" + kRels + "\" Id=\"rId2\" Type=\"" + kSlideLayoutType +
                 "\" Target=\"b&amp;c.xml\"/>"));
  ASSERT_EQ(inserted->relationships.size(), 2u);
  EXPECT_EQ(inserted->relationships[1].target, "b&c.xml");

  // An empty list works as long as the root has a separate end tag to insert before. The
  // self-closing root is among the refusals in the next test.
  auto empty = splice_layout_relationships(rels(""), layout_rel("rId1", "a.xml"), false);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->relationships.size(), 1u);

  // An entry written with an end tag must go as a whole, from the start of its start tag to the
  // end of its end tag. The newline before it is not part of it and stays.
  const std::string long_form = "<Relationship Id=\"rId2\" Type=\"" + kSlideLayoutType + "\" Target=\"b.xml\"></Relationship>";
  auto removed = splice_layout_relationships(rels(one + "\n" + long_form), layout_rel("rId2", "b.xml"), true);
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_EQ(std::string(removed->snapshot->bytes.view()), rels(one + "\n"));
}

TEST(LayoutRelationshipSplice, RefusalsHaveTheirTexts) {
  const std::string one = "<Relationship Id=\"rId1\" Type=\"" + kSlideLayoutType + "\" Target=\"a.xml\"/>";
  const std::string prefix = "layout relationship failed: ";
  opc::Relationship external = layout_rel("rId5", "x.xml");
  external.target_mode = "External";
  // OPC reads a missing mode as Internal, so this differs from the plain relationship only in
  // stating the mode.
  opc::Relationship internal_mode = layout_rel("rId5", "x.xml");
  internal_mode.target_mode = "Internal";
  struct Row {
    const char* label;
    std::string text;
    opc::Relationship selected;
    bool remove;
    std::string error;
  };
  // An insertion needs an internal layout relationship whose id is not taken, and a removal needs
  // one whose id is there. The self-closing root has no end tag to insert before. The explicit
  // Internal mode gets past those checks and is refused under another message, so callers have to
  // leave the mode unset.
  const std::vector<Row> rows = {
      {"wrong type", rels(one), opc::Relationship{"rId5", kDoc + "image", "x.png", std::nullopt}, false,
       prefix + "selected ownership does not match source"},
      {"external", rels(one), external, false, prefix + "selected ownership does not match source"},
      {"Id present on insert", rels(one), layout_rel("rId1", "a.xml"), false, prefix + "selected ownership does not match source"},
      {"Id absent on remove", rels(one), layout_rel("rId5", "a.xml"), true, prefix + "selected ownership does not match source"},
      {"self-closing root", "<Relationships xmlns=\"" + kRels + "\"/>", layout_rel("rId5", "a.xml"), false,
       prefix + "unsupported relationship root"},
      {"explicit Internal mode", rels(one), internal_mode, false, prefix + "source splice changed unrelated relationships"},
  };
  for (const Row& row : rows) {
    auto r = splice_layout_relationships(row.text, row.selected, row.remove);
    ASSERT_FALSE(r.has_value()) << row.label;
    EXPECT_EQ(r.error().message(), row.error) << row.label;
  }
}

// A set that still holds the list its text reads as splices as that text
// does: the same bytes, list and counter, whatever the text holds around the
// root's end (a prefix, white space, a comment after the root, which the
// text splice alone places by). A set changed since it was read splices as
// its written text.
TEST(LayoutRelationshipSplice, ASetSplicesAsItsText) {
  const std::string one = "<Relationship Id=\"rId1\" Type=\"" + kSlideLayoutType + "\" Target=\"a.xml\"/>";
  // The ids 1 and 7 leave a gap, so the number of entries and the highest id are not the same and
  // a counter based on the wrong one would differ.
  const std::string seven = "<Relationship Id=\"rId7\" Type=\"" + kDoc + "theme\" Target=\"../theme/theme1.xml\"/>";
  // Combines a prefixed root, a space inside the end tag and a line break after it, so looking for
  // the plain end tag would find nothing.
  const std::string prefixed = "<?xml version=\"1.0\"?><r:Relationships xmlns:r=\"" + kRels +
                               "\"><r:Relationship Id=\"rId3\" Type=\"" + kSlideLayoutType +
                               "\" Target=\"c.xml\"/></r:Relationships >\r\n";
  // Neither the first nor the last "</Relationships>" in a text is reliably the root's end. In the
  // second row the first match lies in a comment, and in the last two rows the last match lies in
  // a comment or processing instruction after the root.
  const std::pair<const char*, std::string> texts[] = {
      {"plain", rels(one + seven)},
      {"a comment inside", rels(one + "<!-- </Relationships> -->" + seven)},
      {"a prefixed root and white space after it", prefixed},
      {"a comment after the root", rels(one) + "<!-- </Relationships> -->"},
      {"a processing instruction after the root", rels(one) + "\n<?pi </Relationships>?>\n"},
  };
  for (const auto& [label, text] : texts) {
    auto set = opc::read_relationships_xml(base::SharedBytes(text));
    ASSERT_TRUE(set.has_value()) << label;
    // The relationship is added to a copy to get a fresh id for it, while *set stays as read and
    // still matches its text. The reference taken below stays valid because the copy is not
    // changed again.
    opc::RelationshipSet with = *set;
    opc::add_relationship(with, kSlideLayoutType, "new&layout.xml");
    const opc::Relationship& added = with.relationships.back();
    auto by_set = splice_layout_relationships(*set, added, false);
    auto by_text = splice_layout_relationships(text, added, false);
    ASSERT_TRUE(by_set.has_value()) << label << ": " << by_set.error().message();
    ASSERT_TRUE(by_text.has_value()) << label;
    // The overload that takes the set must give what the one taking the text gives, in bytes, list
    // and next id alike.
    EXPECT_EQ(std::string(by_set->snapshot->bytes.view()), std::string(by_text->snapshot->bytes.view())) << label;
    EXPECT_TRUE(opc::relationships_equal(by_set->relationships, by_text->relationships)) << label;
    EXPECT_EQ(by_set->next_id, by_text->next_id) << label;
    // The spliced set is unchanged since its text: it writes that text.
    auto written = opc::write_relationships_xml(*by_set);
    ASSERT_TRUE(written.has_value()) << label;
    EXPECT_EQ(std::string(written->view()), std::string(by_set->snapshot->bytes.view())) << label;

    // Adding a relationship makes the set differ from the text it was read from, so splicing into
    // that old text would lose the image.
    opc::RelationshipSet changed = *set;
    opc::add_relationship(changed, kDoc + "image", "../media/image1.png");
    opc::RelationshipSet changed_with = changed;
    opc::add_relationship(changed_with, kSlideLayoutType, "b.xml");
    // The reference result comes from writing the changed set first and splicing its text, which
    // is what the overload for sets has to match.
    auto changed_text = opc::write_relationships_xml(changed);
    ASSERT_TRUE(changed_text.has_value()) << label;
    // Here the bytes alone are compared. For sets as read, the list and counter were compared
    // above.
    auto changed_by_set = splice_layout_relationships(changed, changed_with.relationships.back(), false);
    auto changed_by_text = splice_layout_relationships(changed_text->view(), changed_with.relationships.back(), false);
    ASSERT_TRUE(changed_by_set.has_value() && changed_by_text.has_value()) << label;
    EXPECT_EQ(std::string(changed_by_set->snapshot->bytes.view()), std::string(changed_by_text->snapshot->bytes.view()))
        << label;
  }

  // The refusals are the text splice's.
  auto set = opc::read_relationships_xml(base::SharedBytes(rels(one)));
  ASSERT_TRUE(set.has_value());
  opc::Relationship external = layout_rel("rId5", "x.xml");
  external.target_mode = "External";
  opc::Relationship internal_mode = layout_rel("rId5", "x.xml");
  internal_mode.target_mode = "Internal";
  // The messages stand without their common prefix, which is added in the comparison. The rows
  // cover insertions only, through the overload that takes a set.
  const std::pair<opc::Relationship, std::string> refused[] = {
      {opc::Relationship{"rId5", kDoc + "image", "x.png", std::nullopt}, "selected ownership does not match source"},
      {external, "selected ownership does not match source"},
      {layout_rel("rId1", "a.xml"), "selected ownership does not match source"},
      {internal_mode, "source splice changed unrelated relationships"},
  };
  for (const auto& [selected, message] : refused) {
    auto r = splice_layout_relationships(*set, selected, false);
    ASSERT_FALSE(r.has_value()) << message;
    EXPECT_EQ(r.error().message(), "layout relationship failed: " + message);
  }
}

// --- Relationship index

TEST(RelationshipTargetIndex, IndexesInternalRelationshipsByResolvedTarget) {
  Deck deck = basic_deck(3);
  // The target resolves to the same path as layout 1, but the mode is External, so it must not
  // turn up among the relationships that reach the layout.
  deck.rel("/ppt/slides/slide1.xml", "rId8", kDoc + "hyperlink", "../slideLayouts/slideLayout1.xml", "External");
  const opc::Package package = deck.read_back();
  const RelationshipTargetIndex index(package);
  std::vector<std::string> sources;
  // Joins source and id into one string, so that a missing or surplus relationship is readable in
  // the failure message.
  for (const InboundRelationship& in : index.reaching(layout_name(1))) sources.push_back(in.source + "#" + in.relationship.id);
  // Sorted because the test does not fix the order in which reaching lists its results.
  std::sort(sources.begin(), sources.end());
  // Slides 1 and 3 and the master reach layout 1, each through rId1. The capital M sorts before
  // the small s, which puts the master first, and rId8 of slide 1 is absent.
  EXPECT_EQ(sources, (std::vector<std::string>{kMaster + "#rId1", "/ppt/slides/slide1.xml#rId1", "/ppt/slides/slide3.xml#rId1"}));
  EXPECT_EQ(index.reaching("/ppt/presentation.xml").size(), 1u);
  // A target that nothing reaches gives an empty result and not an error, so callers can loop over
  // it directly.
  EXPECT_TRUE(index.reaching("/nothing.xml").empty());
}

}  // namespace
}  // namespace layout_ops_test
}  // namespace kavlo::engine
