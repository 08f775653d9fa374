// Adding slides from layouts: placeholders and their names, header and
// footer copies, slide ids, part names, and insertion at a position.
#include "engine/slides/add_slide.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_writer.h"

namespace kavlo::engine {
namespace add_slide_test {
namespace {

using namespace deck_fixture;

const std::string kMain = "/ppt/presentation.xml";
const std::string kLayout1 = "/ppt/slideLayouts/slideLayout1.xml";
const std::string kMaster = "/ppt/slideMasters/slideMaster1.xml";

// (id, name) of the top-level shapes of a slide.
using Shapes = std::vector<std::pair<std::uint32_t, std::string>>;
// Lists the top level only: a group counts as one entry and its children are left out. A missing
// id reads as 0 and a missing name as "?", so either shows up as a mismatch in the comparison.
Shapes shapes_of(const SlideEntry& slide) {
  Shapes out;
  for (const pml::ShapeTreeChild& child : slide.slide->common_data.shape_tree.children)
    out.emplace_back(pml::shape_id(child).value_or(0), pml::shape_name(child).value_or("?"));
  return out;
}

// Builds a layout shape whose ph markup goes in verbatim and whose body, if given, follows p:spPr.
// The name "Layout shape N" is one no test expects on a slide, so a shape that kept its layout
// name would fail.
std::string placeholder(int id, std::string_view ph, std::string_view body = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Layout shape " + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr>" + std::string(ph) +
         "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm></p:spPr>" +
         (body.empty() ? std::string() : std::string(body)) + "</p:sp>";
}
// The group's name is always "Group", which lets a test tell a copied group, whose name is kept,
// from the renamed placeholders inside it.
std::string group(int id, std::string_view children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + std::string(children) +
         "</p:grpSp>";
}
// Id 1 goes to the tree's own root group, so the shapes in these tests, on layouts and on new
// slides alike, start at 2.
std::string tree_of(std::string_view children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(children) + "</p:spTree>";
}
// The tail goes after p:clrMapOvr, where the tests place p:hf. A non-empty root_attrs must begin
// with a space, because it is joined straight onto the namespace declarations.
std::string layout_with(std::string_view children, std::string_view tail = "", std::string_view root_attrs = "") {
  return "<p:sldLayout" + kNs + std::string(root_attrs) + "><p:cSld name=\"Custom\">" + tree_of(children) +
         "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>" + std::string(tail) + "</p:sldLayout>";
}
// As in the layout, the tail comes after the colour map and carries p:hf when a test needs the
// master to set the footer policy.
std::string master_with(std::string_view children, std::string_view tail = "") {
  return "<p:sldMaster" + kNs + "><p:cSld>" + tree_of(children) + "</p:cSld>" + kClrMap + std::string(tail) +
         "</p:sldMaster>";
}

// basic_deck(0) whose first layout (and master) hold the given XML.
Presentation deck_with_layout(const std::string& layout, const std::string& master = master_xml(),
                              std::string_view presentation_attrs = "") {
  // Starting without slides means that the first slide added has index 0 and the rows can check
  // doc.slides[0].
  Deck d = basic_deck(0);
  // Only the XML of the two parts is replaced. Their relationships stay those of basic_deck, so
  // the layout still reaches its master.
  d.parts[kLayout1] = layout;
  d.parts[kMaster] = master;
  if (!presentation_attrs.empty()) {
    std::string& main = d.parts[kMain];
    // The attributes go in just before " saveSubsetFonts", so they must start with a space. The
    // presentation XML must hold that attribute, since otherwise find returns npos and insert
    // throws std::out_of_range.
    main.insert(main.find(" saveSubsetFonts"), presentation_attrs);
  }
  return load_deck(d);
}

// --- The embedded template

TEST(AddSlide, TemplateLayoutsGiveTheirContentPlaceholders) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc) << doc.error().message();
  // Comparing the result with a plain index also fails when add_slide returned an error, so no
  // separate check is needed.
  ASSERT_EQ(add_slide(*doc, 0), std::size_t{0});
  // For these placeholders the number in the name is one less than the shape id: id 2 gives "Title
  // 1" and id 3 gives "Subtitle 2".
  EXPECT_EQ(shapes_of(doc->slides[0]), (Shapes{{2, "Title 1"}, {3, "Subtitle 2"}}));
  EXPECT_EQ(doc->slides[0].slide_id, 256u);
  EXPECT_EQ(doc->slides[0].part_name, "/ppt/slides/slide1.xml");
  ASSERT_EQ(add_slide(*doc, 1), std::size_t{1});
  EXPECT_EQ(shapes_of(doc->slides[1]), (Shapes{{2, "Title 1"}, {3, "Content Placeholder 2"}}));
  EXPECT_EQ(doc->slides[1].slide_id, 257u);
  // The presentation's own id list must grow together with doc->slides, as the two describe the
  // same slides.
  EXPECT_EQ(doc->presentation->slides.entries.size(), 2u);

  // The staged result publishes and reloads with both slides on their layouts.
  auto bytes = serialize_document(*doc);
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto reopened = open_package_bytes(*bytes);
  ASSERT_TRUE(reopened) << reopened.error().message();
  ASSERT_EQ(reopened->slides.size(), 2u);
  EXPECT_EQ(shapes_of(reopened->slides[1]), shapes_of(doc->slides[1]));
  EXPECT_EQ(layout_index_of_slide(*reopened, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(layout_index_of_slide(*reopened, 1), std::optional<std::size_t>(1));
}

TEST(AddSlide, LayoutIndexOutOfRange) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc);
  // With 11 layouts the valid indices are 0 to 10, so 11 is the first one refused.
  auto r = add_slide(*doc, 11);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "layout index 11 is out of range for 11 layouts");
  EXPECT_TRUE(doc->slides.empty());
}

// --- Placeholder names

TEST(AddSlide, PlaceholderNamesFollowTypeOrientationAndId) {
  // The expected ids are those on the new slide, not on the layout. In the last row the table has
  // id 6 on the layout but becomes shape 2, "Table Placeholder 1", as nothing before it is copied.
  struct Case {
    std::string children;
    Shapes expected;
  };
  // A vertical orientation puts "Vertical" before the name, once only even when the type is
  // vertBody, and "horz" adds nothing. vertTitle needs no orientation to be vertical, and a p:ph
  // without a type counts as content. The unknown type "madeUp" falls back to plain "Placeholder"
  // and takes the shape id itself, 4, where a known type would take 3.
  const std::vector<Case> cases = {
      {placeholder(2, "<p:ph type=\"ctrTitle\"/>") + placeholder(3, "<p:ph type=\"subTitle\" idx=\"1\"/>"),
       {{2, "Title 1"}, {3, "Subtitle 2"}}},
      {placeholder(2, "<p:ph type=\"title\" orient=\"vert\"/>") +
           placeholder(3, "<p:ph type=\"body\" orient=\"vert\" idx=\"1\"/>") +
           placeholder(4, "<p:ph type=\"vertBody\" orient=\"vert\" idx=\"2\"/>") +
           placeholder(5, "<p:ph type=\"body\" orient=\"horz\" idx=\"3\"/>"),
       {{2, "Vertical Title 1"}, {3, "Vertical Text Placeholder 2"}, {4, "Vertical Text Placeholder 3"},
        {5, "Text Placeholder 4"}}},
      {placeholder(2, "<p:ph type=\"title\"/>") + placeholder(3, "<p:ph type=\"subTitle\" idx=\"1\"/>") +
           placeholder(4, "<p:ph type=\"madeUp\" idx=\"2\"/>"),
       {{2, "Title 1"}, {3, "Subtitle 2"}, {4, "Placeholder 4"}}},
      {placeholder(2, "<p:ph type=\"vertTitle\"/>") + placeholder(3, "<p:ph idx=\"1\"/>"),
       {{2, "Vertical Title 1"}, {3, "Content Placeholder 2"}}},
      // Footer-class placeholders, grouped placeholders and pictures are not content.
      {placeholder(2, "<p:ph type=\"dt\"/>") + group(3, placeholder(4, "<p:ph type=\"body\"/>")) +
           "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"P\"/><p:cNvPicPr/><p:nvPr><p:ph type=\"pic\" idx=\"9\"/>"
           "</p:nvPr></p:nvPicPr><p:blipFill/><p:spPr/></p:pic>" +
           placeholder(6, "<p:ph type=\"tbl\" idx=\"4\"/>"),
       {{2, "Table Placeholder 1"}}},
  };
  for (const Case& c : cases) {
    Presentation doc = deck_with_layout(layout_with(c.children));
    auto r = add_slide(doc, 0);
    ASSERT_TRUE(r) << r.error().message();
    // Rows have no name, so the layout markup is printed to tell which one failed.
    EXPECT_EQ(shapes_of(doc.slides[*r]), c.expected) << c.children;
  }
}

// --- Slide ids

TEST(AddSlide, SlideIdsAreOneAboveTheLargest) {
  struct Case {
    std::vector<std::string> ids;
    // No value marks a row that must be refused with the text in error.
    std::optional<std::uint32_t> expected;
    std::string error;
  };
  // The new id is the largest plus one, but at least 256: 300 gives 301, while 5 gives 6, which is
  // raised to 256. 2147483646 still yields the last valid id. From 2147483647 the next id is
  // outside the range, and from 4294967295 it no longer fits 32 bits, which has its own error
  // text.
  const std::vector<Case> cases = {
      {{}, 256, ""},
      {{"256", "300"}, 301, ""},
      {{"5"}, 256, ""},
      {{"2147483646"}, 2147483647u, ""},
      {{"2147483647"}, std::nullopt,
       "malformed PresentationML part /ppt/presentation.xml: invalid value: PowerPoint slide id 2147483648 is "
       "outside 256..=2147483647"},
      {{"4294967295"}, std::nullopt, "PowerPoint slide ids are exhausted"},
  };
  for (const Case& c : cases) {
    Deck d = basic_deck(static_cast<int>(c.ids.size()));
    IdList slides;
    // The deck's slide relationships are numbered from rId11, so the first id pairs with rId11 and
    // the second with rId12.
    for (std::size_t i = 0; i < c.ids.size(); ++i) slides.emplace_back(c.ids[i], "rId" + std::to_string(i + 11));
    // The master's id 2147483648 stands in the same part but must not count as a slide id: the row
    // without slides still expects 256.
    d.parts[kMain] = presentation_xml({{"2147483648", "rId1"}}, slides);
    Presentation doc = load_deck(d);
    const std::size_t before = doc.slides.size();
    auto r = add_slide(doc, 0);
    if (c.expected) {
      ASSERT_TRUE(r) << r.error().message();
      // The new id has to appear both on the loaded slide and in the presentation's list, which is
      // what gets written.
      EXPECT_EQ(doc.slides.back().slide_id, *c.expected);
      EXPECT_EQ(doc.presentation->slides.entries.back().id, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(doc.slides.size(), before);
      // The part the slide would have taken must not be left in the package. With one slide in the
      // deck that is slide2.xml.
      EXPECT_EQ(doc.package.part_bytes("/ppt/slides/slide" + std::to_string(before + 1) + ".xml"), nullptr);
    }
  }
}

TEST(AddSlide, SlideIdRangeCheck) {
  // Both ends of the range are included, so 256 and 2147483647 pass.
  EXPECT_TRUE(check_slide_id_range(256, "rId1"));
  EXPECT_TRUE(check_slide_id_range(2147483647, "rId1"));
  for (std::int64_t id : {std::int64_t{255}, std::int64_t{2147483648}, std::int64_t{4294967295}}) {
    // The function takes a signed 32-bit value, so ids above 2147483647 arrive negative:
    // 2147483648 as -2147483648 and 4294967295 as -1. The message must still print the unsigned
    // number.
    auto r = check_slide_id_range(static_cast<std::int32_t>(static_cast<std::uint32_t>(id)), "rId1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "invalid value: PowerPoint slide id " + std::to_string(id) + " is outside 256..=2147483647");
  }
}

// Slide 2 is renamed to slide 5, which leaves 2 to 4 free. Expecting slide6.xml rules out both
// filling the gap and counting the slides, which would give slide3.xml.
TEST(AddSlide, NewPartTakesTheNumberAfterTheHighest) {
  Deck d = basic_deck(2);
  d.parts["/ppt/slides/slide5.xml"] = d.parts["/ppt/slides/slide2.xml"];
  d.parts.erase("/ppt/slides/slide2.xml");
  // Relationships are keyed by their source part, so they have to move with the slide or
  // slide5.xml would lose its link to a layout.
  d.rels["/ppt/slides/slide5.xml"] = d.rels["/ppt/slides/slide2.xml"];
  d.rels.erase("/ppt/slides/slide2.xml");
  // The presentation reaches the slide through rId12, which would otherwise still point to the
  // erased part.
  d.find_rel(kMain, "rId12").target = "slides/slide5.xml";
  Presentation doc = load_deck(d);
  auto r = add_slide(doc, 1);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(doc.slides[*r].part_name, "/ppt/slides/slide6.xml");
  const opc::RelationshipSet* rels = doc.package.relationship_set("/ppt/slides/slide6.xml");
  ASSERT_NE(rels, nullptr);
  // A new slide starts with one relationship, the one to its layout. Layout index 1 is
  // slideLayout2.xml, and the target is relative to /ppt/slides, hence the "../".
  ASSERT_EQ(rels->relationships.size(), 1u);
  EXPECT_EQ(rels->relationships[0].type, kSlideLayoutType);
  EXPECT_EQ(rels->relationships[0].target, "../slideLayouts/slideLayout2.xml");
  // Follows the last entry of the slide list to its relationship by id, as a reader of the file
  // would. A null result means that the entry names an id the presentation does not have.
  const opc::Relationship* main_rel = nullptr;
  for (const opc::Relationship& rel : doc.package.relationship_set(kMain)->relationships)
    if (rel.id == doc.presentation->slides.entries.back().rel_id) main_rel = &rel;
  ASSERT_NE(main_rel, nullptr);
  // Relative to /ppt/presentation.xml, so the target has no leading slash and no "../".
  EXPECT_EQ(main_rel->target, "slides/slide6.xml");
  EXPECT_EQ(main_rel->type, kSlideType);
}

// --- Header and footer copies

const std::string kFooters =
    placeholder(4, "<p:ph type=\"dt\" sz=\"half\" idx=\"10\"/>") + placeholder(5, "<p:ph type=\"ftr\" idx=\"11\"/>") +
    placeholder(6, "<p:ph type=\"sldNum\" idx=\"12\"/>");
// One title, which becomes shape 2 on the slide, so copied footer shapes are numbered from 3.
const std::string kContent = placeholder(2, "<p:ph type=\"title\"/>");

// Writes the slide from its parsed form, so the text shows what add_slide built there and not the
// bytes stored in the package.
std::string slide_text(const Presentation& doc, std::size_t index) {
  return *pml::write_slide_part(doc.slides[index].slide.get());
}

TEST(AddSlide, FooterPolicyCopiesEnabledPlaceholders) {
  // The layout has no p:hf, so the master's applies. It switches off only the header, which leaves
  // date, footer and slide number on.
  Presentation doc = deck_with_layout(layout_with(kContent + kFooters), master_with("", "<p:hf hdr=\"0\"/>"));
  auto r = add_slide(doc, 0);
  ASSERT_TRUE(r) << r.error().message();
  // Footer copies come after the content and continue its ids. Unlike content names, their names
  // carry the id itself: shape 3 is "Date Placeholder 3".
  EXPECT_EQ(shapes_of(doc.slides[0]), (Shapes{{2, "Title 1"},
                                              {3, "Date Placeholder 3"},
                                              {4, "Footer Placeholder 4"},
                                              {5, "Slide Number Placeholder 5"}}));
  const std::string text = slide_text(doc, 0);
  // The slide number template has no text body, so the field, its id and its placeholder text must
  // all have been made for the copy.
  EXPECT_NE(text.find("type=\"slidenum\""), std::string::npos) << text;
  EXPECT_NE(text.find("{8C1E7A2B-5F3D-4B6E-9A40-000000000001}"), std::string::npos) << text;
  EXPECT_NE(text.find("\xE2\x80\xB9#\xE2\x80\xBA"), std::string::npos) << text;
  // This attribute stands on the date template alone, so finding it shows that the p:ph attributes
  // are carried over.
  EXPECT_NE(text.find("sz=\"half\""), std::string::npos) << text;
}

TEST(AddSlide, ExistingSlideNumberFieldIsKeptUnderANewId) {
  // Here the template brings its own slide number field, with an id of its own and a paragraph end
  // after it.
  const std::string body =
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" "
      "type=\"slidenum\"><a:t>&#8249;#&#8250;</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody>";
  Presentation doc = deck_with_layout(
      layout_with(kContent + placeholder(6, "<p:ph type=\"sldNum\" idx=\"12\"/>", body),
                  "<p:hf dt=\"0\" ftr=\"0\"/>"));
  auto r = add_slide(doc, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(shapes_of(doc.slides[0]), (Shapes{{2, "Title 1"}, {3, "Slide Number Placeholder 3"}}));
  const std::string text = slide_text(doc, 0);
  // The template's field id must not be repeated on the slide. The a:endParaRPr found below shows
  // that the rest of the paragraph was copied and not built anew.
  EXPECT_EQ(text.find("{B6F15528"), std::string::npos) << text;
  EXPECT_NE(text.find("{8C1E7A2B-5F3D-4B6E-9A40-000000000001}"), std::string::npos) << text;
  EXPECT_NE(text.find("<a:endParaRPr lang=\"en-US\"/>"), std::string::npos) << text;
}

TEST(AddSlide, FooterPolicyOutcomes) {
  struct Case {
    std::string name;
    std::string layout;
    std::string master;
    std::string presentation_attrs;
    // Compared only in rows whose error is empty. Rows that fail leave it blank.
    Shapes expected;
    std::string error;
  };
  // The leading space separates the attribute from the namespaces before it in layout_with.
  const std::string title_root = " type=\"title\"";
  // Without p:hf on layout or master no footer is copied, and an enabled type without a template
  // is skipped. The presentation's visibility attribute is read for title layouts only, so "no" is
  // an error there and ignored for "obj". In the group row the footer inside takes id 3 before its
  // group gets 4. The hyperlink row is refused because rId9 belongs to the layout, and a slide
  // that copied it would look the id up among its own relationships.
  const std::vector<Case> cases = {
      {"no p:hf anywhere", layout_with(kContent + kFooters), master_xml(), "", {{2, "Title 1"}}, ""},
      {"footer switched off without a footer placeholder",
       layout_with(kContent + placeholder(4, "<p:ph type=\"dt\"/>") + placeholder(6, "<p:ph type=\"sldNum\"/>"),
                   "<p:hf ftr=\"0\"/>"),
       master_xml(), "", {{2, "Title 1"}, {3, "Date Placeholder 3"}, {4, "Slide Number Placeholder 4"}}, ""},
      {"enabled types without any template add nothing", layout_with(kContent, "<p:hf/>"), master_xml(), "",
       {{2, "Title 1"}}, ""},
      {"enabled date without template beside a footer that has one",
       layout_with(kContent + placeholder(5, "<p:ph type=\"ftr\"/>"), "<p:hf sldNum=\"0\"/>"), master_xml(), "",
       {{2, "Title 1"}, {3, "Footer Placeholder 3"}}, ""},
      {"template from the master",
       layout_with(kContent, "<p:hf dt=\"0\" sldNum=\"0\"/>"), master_with(placeholder(7, "<p:ph type=\"ftr\"/>")),
       "", {{2, "Title 1"}, {3, "Footer Placeholder 3"}}, ""},
      {"two footers in the layout",
       layout_with(kContent + placeholder(5, "<p:ph type=\"ftr\"/>") + placeholder(6, "<p:ph type=\"ftr\"/>"),
                   "<p:hf dt=\"0\" sldNum=\"0\"/>"),
       master_xml(), "", {}, "add slide failed: ambiguous enabled footer template"},
      {"title layout hides footers", layout_with(kContent + kFooters, "<p:hf/>", title_root), master_xml(),
       " showSpecialPlsOnTitleSld=\"0\"", {{2, "Title 1"}}, ""},
      {"title layout shows footers on true", layout_with(kContent + kFooters, "<p:hf dt=\"0\" ftr=\"0\"/>", title_root),
       master_xml(), " showSpecialPlsOnTitleSld=\"true\"", {{2, "Title 1"}, {3, "Slide Number Placeholder 3"}}, ""},
      {"unknown visibility", layout_with(kContent + kFooters, "<p:hf/>", title_root), master_xml(),
       " showSpecialPlsOnTitleSld=\"no\"", {}, "add slide failed: invalid title-placeholder visibility"},
      {"visibility not read on other layouts", layout_with(kContent, "", " type=\"obj\""), master_xml(),
       " showSpecialPlsOnTitleSld=\"no\"", {{2, "Title 1"}}, ""},
      {"footer inside a group",
       layout_with(kContent + group(8, placeholder(9, "<p:ph type=\"ftr\"/>")), "<p:hf dt=\"0\" sldNum=\"0\"/>"),
       master_xml(), "", {{2, "Title 1"}, {4, "Group"}}, ""},
      {"relationship-bearing template",
       layout_with(kContent +
                       placeholder(5, "<p:ph type=\"ftr\"/>",
                                   "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId9\"/>"
                                   "</a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>"),
                   "<p:hf dt=\"0\" sldNum=\"0\"/>"),
       master_xml(), "", {}, "add slide failed: relationship-bearing footer template requires owner remapping"},
  };
  for (const Case& c : cases) {
    Presentation doc = deck_with_layout(c.layout, c.master, c.presentation_attrs);
    // Taken before the call, so a refused row can show that no part was added, beside the checks
    // that neither slide list grew.
    const std::size_t parts_before = doc.package.parts.size();
    auto r = add_slide(doc, 0);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(shapes_of(doc.slides[0]), c.expected) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
      EXPECT_TRUE(doc.slides.empty()) << c.name;
      EXPECT_TRUE(doc.presentation->slides.entries.empty()) << c.name;
      EXPECT_EQ(doc.package.parts.size(), parts_before) << c.name;
    }
  }
}

TEST(AddSlide, GroupedFooterCopyHoldsOnlyTheFooter) {
  // The group holds a footer and a body placeholder. Neither is content at the top level, so the
  // group reaches the slide only for the sake of its footer.
  Presentation doc = deck_with_layout(
      layout_with(kContent + group(8, placeholder(9, "<p:ph type=\"ftr\"/>") + placeholder(10, "<p:ph type=\"body\"/>")),
                  "<p:hf dt=\"0\" sldNum=\"0\"/>"));
  ASSERT_TRUE(add_slide(doc, 0));
  const auto& children = doc.slides[0].slide->common_data.shape_tree.children;
  ASSERT_EQ(children.size(), 2u);
  // get_if gives null unless the second child is a group, which the assertion below checks before
  // it is used.
  const auto* copied = std::get_if<pml::Boxed<pml::GroupShape>>(&children[1].value);
  ASSERT_NE(copied, nullptr);
  // The body placeholder is left out of the copied group. The footer inside gets id 3 first and
  // the group around it gets 4.
  ASSERT_EQ((*copied)->children.size(), 1u);
  EXPECT_EQ(pml::shape_name((*copied)->children[0]), "Footer Placeholder 3");
  EXPECT_EQ(pml::shape_id(children[1]), 4u);
}

// --- At a position

TEST(AddSlideAt, InsertsAtThePositionAndPublishes) {
  Presentation doc = load_deck(basic_deck(2));
  // Copied into strings, so that the later comparison does not lean on views into a package that
  // is about to change.
  const std::string layout_bytes(doc.package.part_bytes(kLayout1)->view());
  const std::string master_bytes(doc.package.part_bytes(kMaster)->view());
  // The layout index comes first, then the position.
  auto r = add_slide_at(doc, 0, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, 0u);
  ASSERT_EQ(doc.slides.size(), 3u);
  // Id and part number follow the highest in the deck, not the position: slides 256 and 257 exist,
  // so the slide placed first is 258 in slide3.xml, and the old first slide moves to index 1.
  EXPECT_EQ(doc.slides[0].slide_id, 258u);
  EXPECT_EQ(doc.slides[0].part_name, "/ppt/slides/slide3.xml");
  EXPECT_EQ(doc.slides[1].slide_id, 256u);
  EXPECT_EQ(doc.presentation->slides.entries[0].id, 258u);
  EXPECT_EQ(doc.package.part_bytes(kLayout1)->view(), layout_bytes);
  EXPECT_EQ(doc.package.part_bytes(kMaster)->view(), master_bytes);

  // A position equal to the number of slides, now 3, appends.
  auto appended = add_slide_at(doc, 1, 3);
  ASSERT_TRUE(appended) << appended.error().message();
  EXPECT_EQ(doc.slides.back().slide_id, 259u);
}

TEST(AddSlideAt, RefusesBeforeChangingAnything) {
  Presentation doc = load_deck(basic_deck(2));
  // Two slides allow the positions 0 to 2, so 3 is the first refused. The message counts those
  // three positions, not the two slides present.
  auto past = add_slide_at(doc, 0, 3);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "slide index 3 is out of range for 3 slides");
  auto layout = add_slide_at(doc, 2, 0);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().message(), "layout index 2 is out of range for 2 layouts");
  // Publishing is made to fail at its write step, after the arguments were accepted. The new slide
  // must then be gone from both the slide list and the package.
  auto failed = add_slide_at(doc, 0, 0, PublishOptions{PublishStep::Write});
  ASSERT_FALSE(failed);
  EXPECT_EQ(doc.slides.size(), 2u);
  EXPECT_EQ(doc.package.part_bytes("/ppt/slides/slide3.xml"), nullptr);
}

}  // namespace
}  // namespace add_slide_test
}  // namespace kavlo::engine
