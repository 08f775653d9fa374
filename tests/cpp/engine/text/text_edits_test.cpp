// Master text-style levels, fields added to slide paragraphs, field ids
// indexed by payload, and run hyperlinks on a small deck.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/text/equal.h"
#include "dml/text/model.h"
#include "engine/document/field_ids.h"
#include "engine/slides/master_text_styles.h"
#include "engine/document/materialize.h"
#include "engine/hyperlinks/run_hyperlinks.h"
#include "engine/hyperlinks/shape_hyperlinks.h"
#include "engine/text/text_fields.h"
#include "pml/parts/text_styles.h"

namespace text_edits_test {

namespace {

using namespace deck_fixture;
namespace engine = kavlo::engine;
namespace dt = kavlo::dml::text;

// One text box with shape id 5, holding one paragraph with a single bold run. Later tests rely on
// each of these: the run locator uses id 5, the added field is expected to be bold, and run 4 must
// not exist. The shape hyperlink test also searches for the exact text of its `p:cNvPr`, so
// reordering the attributes or renaming the box breaks that search.
const std::string kBox =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Box\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr/>"
    "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b=\"1\"/><a:t>one</a:t></a:r></a:p></p:txBody></p:sp>";

// Puts the box at the end of the first slide's shape tree. The field tests reach it by the path
// {0}, which holds only while the fixture slide brings no shape of its own. The second slide stays
// plain and serves as a jump target and as a part whose stored bytes can be altered separately.
Deck deck_with_box(std::string master_styles = "") {
  Deck d = basic_deck(2);
  std::string slide = slide_xml("Slide 1");
  // Replacing zero characters is an insertion before the end tag. If the fixture ever lost that
  // tag, `find` would give `npos` and `replace` would throw, so the test cannot go on with a slide
  // that lacks the box.
  slide.replace(slide.find("</p:spTree>"), 0, kBox);
  d.parts["/ppt/slides/slide1.xml"] = slide;
  // Callers may pass whatever belongs just before the master's end tag, an extension list
  // included, not only text styles. With an empty string the deck keeps the master it came with.
  if (!master_styles.empty()) {
    std::string master = master_xml();
    master.replace(master.find("</p:sldMaster>"), 0, master_styles);
    d.parts["/ppt/slideMasters/slideMaster1.xml"] = master;
  }
  return d;
}

// Reads the master as it would be written out, not as it is stored, so edits held in either place
// show up. The bytes are copied into a string because the materialised package ends with this
// function.
std::string master_text(const engine::Presentation& doc) {
  auto package = engine::materialize_document_parts(doc, true);
  EXPECT_TRUE(package);
  return std::string(package->part_bytes("/ppt/slideMasters/slideMaster1.xml")->view());
}

// The smallest record that can be told apart from an empty one. Only the alignment is set, so a
// level written from it carries `algn="ctr"` and nothing else, which is what `centred_level`
// spells out.
dt::ParagraphProperties centred() {
  dt::ParagraphProperties p;
  p.alignment = dt::TextAlignment::Ctr;
  return p;
}

TEST(MasterTextStyles, SelectorChecksInOrder) {
  engine::Presentation doc = load_deck(deck_with_box());
  struct Case {
    std::size_t master;
    const char* style;
    std::size_t level;
    const char* message;
  };
  // The second row breaks all three rules at once, with level 10, master 9 and a capitalised
  // style, and still gets the level message. The level is therefore judged before the master is
  // looked up or the style name is compared.
  for (const Case& c : std::vector<Case>{{0, "body", 0, "level must be from 1 through 9"},
                                         {9, "Title", 10, "level must be from 1 through 9"},
                                         {9, "body", 1, "master owner is absent or malformed"},
                                         {0, "Title", 1, "style must be title, body or other"}}) {
    auto got = engine::check_master_text_style_selector(doc, c.master, c.style, c.level);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), std::string("master text style failed: ") + c.message);
  }
  // A valid selector for a level the master does not declare is a success holding an empty
  // optional. Callers must test both layers: the outer one for a refused selector, the inner one
  // for a level that is not set.
  auto none = engine::check_master_text_style_selector(doc, 0, "body", 2);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Begins with a space so that it can be appended directly after another attribute. It is needed
// where a whole new block is written and the block declares the `a` prefix itself.
const std::string kDeclaredA = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// The level as spliced where `a` already stands for DrawingML.
std::string centred_level(int n) { return "<a:lvl" + std::to_string(n) + "pPr algn=\"ctr\"/>"; }

// The master part's text with its text styles: the master text of the
// fixture with `styles` before its end tag.
std::string master_with(const std::string& styles) {
  // Works on plain text without loading a deck, so it can also build masters the loader refuses
  // and hand them straight to the splice.
  std::string master = master_xml();
  master.replace(master.find("</p:sldMaster>"), 0, styles);
  return master;
}

// Compares the complete master text before and after each edit, so a change anywhere outside the
// expected spot fails the test, even one that would mean the same as XML.
TEST(MasterTextStyles, OnlyTheLevelIsSplicedIntoTheMasterText) {
  const std::string body =
      "<p:bodyStyle><a:lvl1pPr marL=\"1\"/><a:lvl2pPr marL=\"2\"/>"
      "<a:lvl5pPr marL=\"5\"/><a:extLst><a:ext uri=\"{X}\"/></a:extLst></p:bodyStyle>";
  // Levels 1, 2 and 5 are declared and 3, 4 and 6 to 9 are not, which leaves room for an insertion
  // in the middle and one at the end. The empty title style covers the self-closing form.
  const std::string styles = "<p:txStyles><p:titleStyle/>" + body + "<p:otherStyle/></p:txStyles>";
  struct Case {
    const char* style;
    std::size_t level;
    std::string before;  // the text the edit takes out
    std::string after;   // and what it puts in its place
  };
  const std::vector<Case> cases = {
      // Between its neighbours.
      {"body", 3, "<a:lvl5pPr", centred_level(3) + "<a:lvl5pPr"},
      // An existing level is replaced where it stands.
      {"body", 2, "<a:lvl2pPr marL=\"2\"/>", centred_level(2)},
      // After every level: at the end of the style, past its extension list.
      {"body", 9, "</a:extLst></p:bodyStyle>", "</a:extLst>" + centred_level(9) + "</p:bodyStyle>"},
      // A self-closing style is opened around the level.
      {"title", 1, "<p:titleStyle/>", "<p:titleStyle>" + centred_level(1) + "</p:titleStyle>"},
  };
  // Every case loads its own deck. With a shared one, the level 3 added by the first case would
  // appear in the text the later cases start from.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.level));
    engine::Presentation doc = load_deck(deck_with_box(styles));
    const std::string before = master_text(doc);
    ASSERT_TRUE(engine::edit_master_text_style(doc, 0, c.style, c.level, centred()));
    std::string expected = before;
    // Only the first match is replaced, so `before` has to name a spot whose first occurrence is
    // the right one. For body level 3, `<a:lvl5pPr` turns into the new level followed by
    // `<a:lvl5pPr`, which puts level 3 after level 2 and ahead of level 5.
    expected.replace(expected.find(c.before), c.before.size(), c.after);
    EXPECT_EQ(master_text(doc), expected);
    // The edit shows in the materialised text although the master model is not flagged as changed.
    EXPECT_FALSE(doc.masters[0].changed);
    // The level reads back as the record set, so setting it again changes nothing.
    auto level = engine::check_master_text_style_selector(doc, 0, c.style, c.level);
    // The first test is for an accepted selector, the second for a level that is present. Both
    // must hold before the double dereference below.
    ASSERT_TRUE(level && *level);
    EXPECT_TRUE(dt::paragraph_properties_equal(**level, centred()));
  }
}

TEST(MasterTextStyles, TheSameRecordAgainChangesNothing) {
  engine::Presentation doc = load_deck(deck_with_box("<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles>"));
  ASSERT_TRUE(engine::edit_master_text_style(doc, 0, "body", 3, centred()));
  // Looks at the stored payload directly, so the first edit must already have reached the package
  // without a materialise step in between.
  const auto* payload = doc.package.part_bytes("/ppt/slideMasters/slideMaster1.xml");
  ASSERT_NE(payload, nullptr);
  // Copied before the second edit, because that edit could replace the payload the pointer leads
  // to. The final comparison then ties the materialised text to the bytes stored after the first
  // edit.
  const std::string once(payload->view());
  ASSERT_TRUE(engine::edit_master_text_style(doc, 0, "body", 3, centred()));
  EXPECT_EQ(master_text(doc), once);
}

TEST(MasterTextStyles, AMasterWithoutTextStylesGainsThem) {
  // All three styles are created even though only the body style receives a level. The two others
  // are written as a start and end tag pair, not self-closing, and the text comparison depends on
  // that form.
  const std::string block = "<p:txStyles xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"" +
                            kDeclaredA + "><p:titleStyle></p:titleStyle><p:bodyStyle>" + centred_level(2) +
                            "</p:bodyStyle><p:otherStyle></p:otherStyle></p:txStyles>";
  const std::string extensions = "<p:extLst><p:ext uri=\"{Y}\"/></p:extLst>";
  // The block goes directly before the master's end tag, or before the extension list when there
  // is one, since the schema puts `p:extLst` last in a slide master.
  for (const std::string& tail : {std::string(), extensions}) {
    SCOPED_TRACE(tail);
    engine::Presentation doc = load_deck(deck_with_box(tail));
    const std::string before = master_text(doc);
    ASSERT_TRUE(engine::edit_master_text_style(doc, 0, "body", 2, centred()));
    std::string expected = before;
    expected.insert(tail.empty() ? expected.find("</p:sldMaster>") : expected.find("<p:extLst>"), block);
    EXPECT_EQ(master_text(doc), expected);
    auto level = engine::check_master_text_style_selector(doc, 0, "body", 2);
    ASSERT_TRUE(level && *level);
    EXPECT_EQ((*level)->alignment, dt::TextAlignment::Ctr);
  }
}

// Refusals are tested by two routes. Bad selectors go through the full edit on a loaded document,
// whose text must stay the same, while malformed masters are given to the splice function as text.
TEST(MasterTextStyles, RefusalsLeaveTheDocumentAsItWas) {
  const std::string part = "/ppt/slideMasters/slideMaster1.xml";
  const std::string two_levels =
      "<p:txStyles><p:titleStyle/><p:bodyStyle><a:lvl2pPr marL=\"1\"/><a:lvl2pPr marL=\"2\"/></p:bodyStyle>"
      "<p:otherStyle/></p:txStyles>";
  struct Case {
    std::string styles;  // what the master holds before its end tag
    std::size_t master;
    const char* style;
    std::size_t level;
    std::string message;
  };
  const std::string three = "<p:titleStyle/><p:bodyStyle/><p:otherStyle/>";
  const std::vector<Case> cases = {
      {"", 0, "body", 0, "master text style failed: level must be from 1 through 9"},
      {"", 0, "body", 10, "master text style failed: level must be from 1 through 9"},
      {"", 3, "body", 1, "master text style failed: master owner is absent or malformed"},
      {"", 0, "Body", 1, "master text style failed: style must be title, body or other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Deck deck = deck_with_box();
    deck.parts[part] = master_with(c.styles);
    engine::Presentation doc = load_deck(deck);
    // Keeps the row with master 3 meaningful: with exactly one master, that index is out of range.
    ASSERT_EQ(doc.masters.size(), 1u);
    const std::string before = master_text(doc);
    auto edited = engine::edit_master_text_style(doc, c.master, c.style, c.level, centred());
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message(), c.message);
    EXPECT_EQ(master_text(doc), before);
  }
  // Masters that do not load: the splice refuses them all the same.
  const std::vector<std::pair<std::string, std::string>> unloadable = {
      {"<p:txStyles>" + three + "</p:txStyles><p:txStyles>" + three + "</p:txStyles>",
       "master has ambiguous text styles"},
      {"<p:txStyles><p:titleStyle/><p:bodyStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles>",
       "selected master style is absent or ambiguous"},
      {"<p:txStyles><p:titleStyle/><p:otherStyle/></p:txStyles>", "selected master style is absent or ambiguous"},
      {two_levels, "selected master level is ambiguous"},
  };
  // A style that is missing and one that occurs twice share a message, while doubled `p:txStyles`
  // and a doubled level each have their own. The splice puts the part name in front, unlike the
  // selector errors above.
  for (const auto& [styles, message] : unloadable) {
    auto spliced = engine::splice_master_text_style_level(part, master_with(styles), "body", 2, centred_level(2));
    ASSERT_FALSE(spliced) << styles;
    EXPECT_EQ(spliced.error().message(), "malformed PresentationML part " + part + ": " + message);
  }
  // Another level of the style with a doubled level takes the edit.
  auto other = engine::splice_master_text_style_level(part, master_with(two_levels), "body", 4, centred_level(4));
  // Ambiguity is judged for the selected level only. Level 2 is doubled here, yet level 4 is
  // accepted and lands after both copies, at the end of the body style.
  ASSERT_TRUE(other);
  EXPECT_NE(other->find("<a:lvl2pPr marL=\"2\"/>" + centred_level(4) + "</p:bodyStyle>"), std::string::npos);
}

TEST(TextFields, SupportedTypes) {
  // Accepted are `slidenum`, a bare `datetime`, and `datetime` with a number from 1 to 13.
  for (const char* type : {"slidenum", "datetime", "datetime1", "datetime9", "datetime13"})
    EXPECT_TRUE(engine::is_supported_field_type(type)) << type;
  // Matching is exact: case counts, a leading zero as in `datetime01` is refused, and 0 and 14 lie
  // just outside the range.
  for (const char* type : {"SlideNum", "datetime0", "datetime14", "datetime01", "datetime-1", "", "date"})
    EXPECT_FALSE(engine::is_supported_field_type(type)) << type;
}

TEST(TextFields, AFieldTakesTheLastRunFormatAndTheNextId) {
  engine::Presentation doc = load_deck(deck_with_box());
  engine::FieldIdAllocator ids;
  // With 1 and 2 taken, the next counter is 3, which appears below as the twelve digits
  // 000000000003 at the end of the id.
  ids.used = {1, 2};
  const std::vector<std::size_t> shape{0};
  ASSERT_TRUE(engine::add_paragraph_field(doc, 0, shape, 0, "slidenum", std::nullopt, ids));
  const auto& body = doc.slides[0].slide->common_data.shape_tree.children[0].get<kavlo::pml::ShapeElement>()
                         ->text_body->get();
  // The field is appended after the existing run, so it is the paragraph's last item. Its bold
  // setting can only come from that run, as the call passes no format.
  const auto& field = std::get<dt::FieldBox>(body.paragraphs[0].items.back());
  EXPECT_EQ(field->id, "{8C1E7A2B-5F3D-4B6E-9A40-000000000003}");
  EXPECT_EQ(field->field_type, "slidenum");
  ASSERT_TRUE(field->run_properties);
  EXPECT_EQ(field->run_properties->bold, true);

  struct Case {
    std::size_t slide;
    std::vector<std::size_t> shapes;
    std::size_t paragraph;
    const char* type;
    const char* message;
  };
  // An unsupported type and a bad position are reported under different labels. Shape 7 and
  // paragraph 3 do not exist, as the box is addressed as shape 0 and has a single paragraph.
  for (const Case& c : std::vector<Case>{
           {0, {0}, 0, "datetime14", "add a field failed: field type datetime14 is not supported, use slidenum or "
                                     "datetime1 to datetime13"},
           {0, {7}, 0, "slidenum", "Paragraph.add_field failed: text owner path is absent"},
           {0, {0}, 3, "slidenum", "Paragraph.add_field failed: paragraph index is absent"}}) {
    auto got = engine::add_paragraph_field(doc, c.slide, c.shapes, c.paragraph, c.type, std::nullopt, ids);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// The one reading of generated ids that both collections use: twelve hex
// digits in either case and the brace, in parts whose name ends in .xml.
TEST(FieldIds, ScanReadsOnlyTheGeneratedFormInXmlParts) {
  // The counter is the last group read as a hexadecimal number, so 0A gives 10 and ff gives 255.
  // Results keep the order of the text and are not sorted, as {255, 1} shows.
  const struct {
    std::string text;
    std::vector<std::uint64_t> counters;
  } rows[] = {
      {"{8C1E7A2B-5F3D-4B6E-9A40-00000000000A}", {10}},
      {"x{8C1E7A2B-5F3D-4B6E-9A40-0000000000ff}y{8C1E7A2B-5F3D-4B6E-9A40-000000000001}", {255, 1}},
      {"{8C1E7A2B-5F3D-4B6E-9A40-00000000000A", {}},             // no brace
      {"{8C1E7A2B-5F3D-4B6E-9A40-0000000000A}", {}},             // eleven digits
      {"{8C1E7A2B-5F3D-4B6E-9A40-00000000000G}", {}},            // not a digit
      {"{8c1e7a2b-5f3d-4b6e-9a40-00000000000A}", {}},            // the prefix is exact
  };
  for (const auto& row : rows) EXPECT_EQ(engine::scan_field_ids(row.text), row.counters) << row.text;
  // The same bytes, which contain no id, are used for all four names, so the differing answers
  // come from the name alone. The extension matches in any case, needs its dot, and must be the
  // very end, which rules out `.xml.rels`.
  const kavlo::base::SharedBytes bytes(std::string("<a/>"));
  EXPECT_TRUE(engine::holds_field_ids("/ppt/slides/slide1.xml", bytes));
  EXPECT_TRUE(engine::holds_field_ids("/ppt/slides/slide1.XmL", bytes));
  EXPECT_FALSE(engine::holds_field_ids("/ppt/slides/_rels/slide1.xml.rels", bytes));
  EXPECT_FALSE(engine::holds_field_ids("xml", bytes));
}

TEST(FieldIds, IndexedCollectionMatchesAScanAndFollowsNewPayloads) {
  engine::Presentation doc = load_deck(deck_with_box());
  std::string slide(doc.package.part_bytes("/ppt/slides/slide1.xml")->view());
  slide.replace(slide.find("</a:p>"), 0,
                "<a:fld id=\"{8C1E7A2B-5F3D-4B6E-9A40-00000000000A}\" type=\"slidenum\"><a:t>1</a:t></a:fld>");
  // Replaces the stored bytes only; the slide model is not touched. That is enough here because
  // both collectors compared below read the package.
  doc.package.set_part_bytes("/ppt/slides/slide1.xml", slide);
  auto first = engine::collect_field_ids_indexed(doc.package);
  EXPECT_EQ(first.used, engine::collect_field_ids(doc.package).used);
  EXPECT_TRUE(first.used.contains(10));
  // Asked again, the same; a replaced payload is scanned afresh.
  EXPECT_EQ(engine::collect_field_ids_indexed(doc.package).used, first.used);
  // Changes the last digit from A to B, so the counter goes from 10 to 11. The index must gain the
  // new id and also drop the old one, or an entry for the replaced payload would linger.
  slide.replace(slide.find("00A}"), 4, "00B}");
  doc.package.set_part_bytes("/ppt/slides/slide1.xml", slide);
  auto again = engine::collect_field_ids_indexed(doc.package);
  EXPECT_TRUE(again.used.contains(11));
  EXPECT_FALSE(again.used.contains(10));
}

// The ids of a document are those of the package its models would write,
// whether slide models changed, a stored payload went stale or another part
// changed too.
TEST(FieldIds, DocumentCollectionMatchesTheMaterialisedPackage) {
  // The reference answer: write the whole document out, then scan every id afresh. The document
  // collector may take a shorter way but has to give the same set at each stage below.
  auto materialised = [](const engine::Presentation& doc) {
    auto package = engine::materialize_document_parts(doc, true);
    EXPECT_TRUE(package);
    return engine::collect_field_ids(*package).used;
  };
  engine::Presentation doc = load_deck(deck_with_box());
  auto unchanged = engine::collect_document_field_ids(doc);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->used, materialised(doc));

  engine::FieldIdAllocator ids;
  ids.used = {1, 2};
  const std::vector<std::size_t> shape{0};
  // This changes the slide model, so the id 3 must be found although the test has not written the
  // document back.
  ASSERT_TRUE(engine::add_paragraph_field(doc, 0, shape, 0, "slidenum", std::nullopt, ids));
  auto added = engine::collect_document_field_ids(doc);
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->used.contains(3));
  EXPECT_EQ(added->used, materialised(doc));

  // A stored payload whose id the model no longer holds does not count.
  std::string slide(doc.package.part_bytes("/ppt/slides/slide2.xml")->view());
  slide.replace(slide.find("</p:spTree>"), 0,
                "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"F\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody>"
                "<a:bodyPr/><a:lstStyle/><a:p><a:fld id=\"{8C1E7A2B-5F3D-4B6E-9A40-00000000000A}\" type=\"slidenum\">"
                "<a:t>2</a:t></a:fld></a:p></p:txBody></p:sp>");
  // Slide 2's model was loaded earlier and knows nothing of this field. Materialising writes from
  // the model, so counter 10 must be missing from both answers.
  doc.package.set_part_bytes("/ppt/slides/slide2.xml", slide);
  auto stale = engine::collect_document_field_ids(doc);
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->used.contains(10));
  EXPECT_EQ(stale->used, materialised(doc));

  // With a layout flagged as changed the whole document is materialised.
  doc.layouts[0].changed = true;
  auto flagged = engine::collect_document_field_ids(doc);
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->used, materialised(doc));
}

TEST(RunHyperlinks, AddressesShareARelationshipAndTheLastUserReleasesIt) {
  engine::Presentation doc = load_deck(deck_with_box());
  // Shape id, paragraph and run, the last two counted from zero, as the wording of the final
  // refusal in this test shows.
  const engine::RunLocator run{5, 0, 0};
  ASSERT_TRUE(engine::check_hyperlink_address(doc, 0, run, "https://a.example/"));
  const auto* rels = doc.package.relationship_set("/ppt/slides/slide1.xml");
  ASSERT_TRUE(rels);
  // The count is kept by value and the relationship set is fetched again after each later call, so
  // nothing depends on the earlier pointer still being current.
  const auto count = rels->relationships.size();
  // The same address again changes nothing.
  ASSERT_TRUE(engine::check_hyperlink_address(doc, 0, run, "https://a.example/"));
  EXPECT_EQ(doc.package.relationship_set("/ppt/slides/slide1.xml")->relationships.size(), count);
  // A jump to slide 2 drops the address relationship no one uses any more.
  ASSERT_TRUE(engine::set_run_target_slide(doc, 0, run, 1));
  auto target = engine::read_run_target_slide(doc, 0, run);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, std::optional<std::size_t>(1));
  for (const auto& r : doc.package.relationship_set("/ppt/slides/slide1.xml")->relationships)
    EXPECT_NE(r.target, "https://a.example/");
  // The tab inside the address is the control character that gets it refused.
  auto refused = engine::check_hyperlink_address(doc, 0, run, "https://a\tb");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "set run hyperlink failed: a hyperlink address must be non-empty text without control characters");
  auto missing = engine::check_hyperlink_address(doc, 0, engine::RunLocator{5, 0, 4}, "https://b.example/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "set run hyperlink failed: shape id 5 has no ordinary shape run 4 in paragraph 0");
}

}  // namespace

namespace {

TEST(ShapeHyperlinks, ShapeIdsFailUnderTheCallersLabelAndAnEditTouchesOnlyTheShape) {
  Deck deck = basic_deck(1);
  std::string slide = slide_xml("Slide 1");
  const std::string twin =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"7\" name=\"T\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
  // Both twins carry id 7, which makes that id ambiguous, while 77 belongs to no shape. The two
  // situations share one message, prefixed with the label the caller passes in.
  slide.replace(slide.find("</p:spTree>"), 0, kBox + twin + twin);
  deck.parts["/ppt/slides/slide1.xml"] = slide;
  engine::Presentation doc = load_deck(deck);
  ASSERT_EQ(doc.slides.size(), 1u);
  for (std::uint32_t id : {7u, 77u}) {
    auto refused = engine::set_shape_hyperlink(doc, "set shape hyperlink", engine::PartOwner::slide(0), id,
                                               std::string("https://example.com/"));
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().message(), "set shape hyperlink failed: shape id is missing or ambiguous");
  }
  auto package = engine::materialize_document_parts(doc, true);
  ASSERT_TRUE(package);
  // Taken from a materialised package, like the text after the edit, so the comparison shows the
  // effect of the edit and not of writing the document out. It is copied because `package` is
  // assigned again below.
  const std::string before(package->part_bytes("/ppt/slides/slide1.xml")->view());
  ASSERT_TRUE(engine::set_shape_hyperlink(doc, "set shape hyperlink", engine::PartOwner::slide(0), 5,
                                          std::string("https://example.com/")));
  package = engine::materialize_document_parts(doc, true);
  ASSERT_TRUE(package);
  const std::string after(package->part_bytes("/ppt/slides/slide1.xml")->view());
  const std::string old_cnvpr = "<p:cNvPr id=\"5\" name=\"Box\"/>";
  const std::size_t at = before.find(old_cnvpr);
  ASSERT_NE(at, std::string::npos);
  // The text up to the box's `p:cNvPr` must match, and so must everything after it. Only the
  // stretch between may grow, so the new relationship id need not be known here.
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  const std::string tail = before.substr(at + old_cnvpr.size());
  // Without this check, a shorter result would make the unsigned subtraction in the next line wrap
  // around.
  ASSERT_GE(after.size(), tail.size());
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
  // The self-closing element has to be opened with its attributes unchanged and the link as its
  // first child.
  EXPECT_NE(after.find("<p:cNvPr id=\"5\" name=\"Box\"><a:hlinkClick"), std::string::npos) << after;
}

}  // namespace

}  // namespace text_edits_test
