// Notes pages: the notes master filled from each slide's notes slide, the
// slide picture in the slide-image placeholder, the page placeholders as the
// notes slide and p:hf leave them, and the refusals of broken notes parts.
#include "engine/output/notes_pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dml/text/edit.h"
#include "engine/slides/add_slide.h"
#include "engine/output/auxiliary_pages.h"
#include "engine/output/handout_pages.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/text/shape_text.h"
#include "pml/parts/notes_part.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "render/render.h"

namespace kavlo::engine {
namespace notes_pages_test {
namespace {

using pml::PlaceholderKey;
using pml::PlaceholderType;

// The string starts with a space so that it can follow an element name directly.
const std::string kNotesNs = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                        " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
                        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// A p:spTree must open with its own non-visual and group properties before any shape. Id 1 is used
// here, so the shapes in the tests start at 2.
const std::string kGroupHeader =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
const std::string kNotesClrMap =
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/>";

// A p:sp with a placeholder element (or none), a box in EMU and a text.
std::string shape_xml(int id, std::string_view name, std::string_view ph, std::string_view text,
                      std::string_view xfrm = "<a:xfrm><a:off x=\"685800\" y=\"1143000\"/>"
                                              "<a:ext cx=\"5486400\" cy=\"3086100\"/></a:xfrm>",
                      std::string_view style = "") {
  // The default box is 432 by 243 points at (54, 90). An empty xfrm leaves p:spPr without a
  // transform, which is how a notes placeholder gives up its own position. The style goes between
  // p:spPr and p:txBody, where the schema expects it.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + std::string(name) +
         "\"/><p:cNvSpPr/><p:nvPr>" + std::string(ph) + "</p:nvPr></p:nvSpPr><p:spPr>" + std::string(xfrm) +
         "</p:spPr>" + std::string(style) +
         "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + std::string(text) +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string tree_xml(const std::string& shapes) { return "<p:spTree>" + kGroupHeader + shapes + "</p:spTree>"; }

pml::GroupShape read_tree(const std::string& shapes) {
  // The shapes are wrapped as a notes slide even when a test uses the tree as a master, because
  // the shape tree is read the same way. A parse error is recorded with EXPECT, since ASSERT needs
  // a function that returns nothing, and an empty tree is returned.
  auto part = pml::read_notes_slide_part("<p:notes" + kNotesNs + "><p:cSld>" + tree_xml(shapes) + "</p:cSld></p:notes>");
  EXPECT_TRUE(part.has_value()) << part.error().message();
  return part ? part->common_data.shape_tree : pml::GroupShape{};
}

// Lists the names in tree order with brackets around the children of a group. A child that is not
// a group gives one entry whatever its kind, so an unexpected one shows up in the comparison.
std::vector<std::string> names_in(const std::vector<pml::ShapeTreeChild>& children) {
  std::vector<std::string> out;
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      out.push_back("group[");
      for (std::string& inner : names_in(group->children)) out.push_back(std::move(inner));
      out.push_back("]");
    } else {
      out.push_back(pml::shape_name(child).value_or("?"));
    }
  }
  return out;
}

std::string shown(const KavloError& error) {
  // Removes the prefix of render errors where it is present, so that the tests can state the bare
  // message.
  const std::string text = error.message();
  const std::string prefix = "presentation render failed: ";
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// --- Placeholder keys

TEST(NotesPages, PlaceholderKeysPrintTheirDebugText) {
  // Error messages and diagnostics quote a placeholder in this form, so a change of the format
  // also changes the texts expected further down.
  EXPECT_EQ(placeholder_key_debug_text({PlaceholderType::Body, 1}), "PlaceholderKey { ph_type: Body, idx: Some(1) }");
  EXPECT_EQ(placeholder_key_debug_text({PlaceholderType::SlideImage, std::nullopt}),
            "PlaceholderKey { ph_type: SlideImage, idx: None }");
  EXPECT_EQ(placeholder_key_debug_text({PlaceholderType::VerticalObject, 7}),
            "PlaceholderKey { ph_type: VerticalObject, idx: Some(7) }");
  // A type outside the known list is shown as Other with its text in quotes, and a quote inside
  // the text gets a backslash.
  EXPECT_EQ(placeholder_key_debug_text({std::string("odd\"one"), std::nullopt}),
            "PlaceholderKey { ph_type: Other(\"odd\\\"one\"), idx: None }");
}

TEST(NotesPages, PlaceholderKeysMatchByKindAndTellApartByIdx) {
  struct Case {
    PlaceholderKey a, b;
    bool same_kind;
    bool same_placeholder;
  };
  // The first flag compares types alone and the second also the idx. Body, object and subtitle
  // count as one kind, and so do the two titles. An idx missing on either side matches any, while
  // 1 against 3 tells two bodies apart. A type held as the string body is an unknown type and does
  // not match the known Body.
  const std::vector<Case> cases{
      {{PlaceholderType::Body, 1}, {PlaceholderType::Body, 3}, true, false},
      {{PlaceholderType::Body, 1}, {PlaceholderType::DateTime, 1}, false, false},
      {{PlaceholderType::Body, std::nullopt}, {PlaceholderType::Object, 4}, true, true},
      {{PlaceholderType::Subtitle, 2}, {PlaceholderType::Body, 2}, true, true},
      {{PlaceholderType::Title, std::nullopt}, {PlaceholderType::CenteredTitle, std::nullopt}, true, true},
      {{PlaceholderType::Title, std::nullopt}, {PlaceholderType::Body, std::nullopt}, false, false},
      {{PlaceholderType::SlideImage, 2}, {PlaceholderType::SlideImage, std::nullopt}, true, true},
      {{std::string("x"), std::nullopt}, {std::string("x"), std::nullopt}, true, true},
      {{std::string("x"), std::nullopt}, {std::string("y"), std::nullopt}, false, false},
      {{std::string("body"), std::nullopt}, {PlaceholderType::Body, std::nullopt}, false, false},
  };
  for (const Case& c : cases) {
    const std::string what = placeholder_key_debug_text(c.a) + " / " + placeholder_key_debug_text(c.b);
    EXPECT_EQ(notes_placeholder_types_match(c.a, c.b), c.same_kind) << what;
    // The order of the two keys must not matter, because either side may be the master's.
    EXPECT_EQ(notes_placeholder_types_match(c.b, c.a), c.same_kind) << what;
    EXPECT_EQ(notes_placeholder_keys_match(c.a, c.b), c.same_placeholder) << what;
  }
}

// --- The shapes of a page

TEST(NotesPages, TheNeutralMasterHasSixPlaceholdersAtTheirPlaces) {
  auto master = build_neutral_notes_master();
  ASSERT_TRUE(master.has_value()) << master.error().message();
  EXPECT_FALSE(master->common_data.background);
  EXPECT_FALSE(master->header_footer.has_value());
  EXPECT_FALSE(master->notes_style.has_value());
  struct Expected {
    PlaceholderType type;
    std::optional<std::uint32_t> idx;
    std::int64_t x, y, cx, cy;
  };
  // Positions and sizes are in EMU. The slide image is 432 by 243 points at (54, 90), the box that
  // the whole-deck tests expect. The footer row ends at 8685213 + 458787 = 9144000, which is 720
  // points.
  const std::vector<Expected> expected{
      {PlaceholderType::Header, std::nullopt, 0, 0, 2971800, 458788},
      {PlaceholderType::DateTime, 1, 3884613, 0, 2971800, 458788},
      {PlaceholderType::SlideImage, 2, 685800, 1143000, 5486400, 3086100},
      {PlaceholderType::Body, 3, 685800, 4400550, 5486400, 3600450},
      {PlaceholderType::Footer, 4, 0, 8685213, 2971800, 458787},
      {PlaceholderType::SlideNumber, 5, 3884613, 8685213, 2971800, 458787},
  };
  const auto& children = master->common_data.shape_tree.children;
  // The count is asserted before the loop, which indexes the children by the length of the
  // expected list.
  ASSERT_EQ(children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto* shape = children[i].get<pml::ShapeElement>();
    ASSERT_NE(shape, nullptr) << i;
    EXPECT_EQ(shape->non_visual.name, "Placeholder " + std::to_string(i + 1));
    // Ids and names are numbered from 1 in the order of the shapes, so the slide image is shape 3
    // although its idx is 2.
    EXPECT_EQ(pml::shape_id(children[i]), i + 1);
    const auto& ph = *shape->non_visual.app_properties.placeholder;
    EXPECT_EQ(ph.ph_type, std::optional<pml::PlaceholderTypeValue>(expected[i].type)) << i;
    EXPECT_EQ(ph.idx, expected[i].idx) << i;
    const auto& transform = shape->shape_properties.content().transform;
    ASSERT_TRUE(transform) << i;
    EXPECT_EQ(transform->off->first, expected[i].x) << i;
    EXPECT_EQ(transform->off->second, expected[i].y) << i;
    EXPECT_EQ(transform->ext->first, expected[i].cx) << i;
    EXPECT_EQ(transform->ext->second, expected[i].cy) << i;
    ASSERT_TRUE(shape->text_body.has_value()) << i;
  }
}

TEST(NotesPages, NotesPlaceholdersFillTheMastersOfTheirKind) {
  // A master as PowerPoint writes it (the date holds idx 1) and a notes
  // slide whose body has idx 1 and whose slide number has an idx of its own.
  pml::GroupShape master = read_tree(
      shape_xml(2, "Header", "<p:ph type=\"hdr\"/>", "Head") + shape_xml(3, "Date", "<p:ph type=\"dt\" idx=\"1\"/>", "D") +
      shape_xml(4, "Image", "<p:ph type=\"sldImg\" idx=\"2\"/>", "") +
      shape_xml(5, "Body", "<p:ph type=\"body\" idx=\"3\"/>", "Master text") +
      shape_xml(6, "Number", "<p:ph type=\"sldNum\" idx=\"5\"/>", "N") + shape_xml(7, "Logo", "", "Logo"));
  // The three notes placeholders differ in what they bring. The image has a transform of its own,
  // the body has none, and the number has no transform but a style.
  pml::GroupShape notes = read_tree(
      shape_xml(2, "Notes image", "<p:ph type=\"sldImg\"/>", "",
                "<a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"300\" cy=\"400\"/></a:xfrm>") +
      shape_xml(3, "Notes body", "<p:ph type=\"body\" idx=\"1\"/>", "Spoken words", "") +
      shape_xml(4, "Notes number", "<p:ph type=\"sldNum\" idx=\"10\"/>", "9", "",
                "<p:style><a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"0\">"
                "<a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/>"
                "</a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></a:fontRef></p:style>"));
  // Collecting comes first, because matching takes the list, marks the entries it uses and changes
  // the master's children in place.
  auto placeholders = collect_notes_placeholders(notes);
  ASSERT_TRUE(placeholders.has_value()) << placeholders.error().message();
  ASSERT_TRUE(match_notes_master_placeholders(master.children, *placeholders).has_value());
  // Header and date have no counterpart and go; the decoration stays.
  EXPECT_EQ(names_in(master.children), (std::vector<std::string>{"Image", "Body", "Notes number", "Logo"}));
  for (const NotesPlaceholder& entry : *placeholders) EXPECT_TRUE(entry.taken);

  // The notes slide's transform wins; the body keeps the master's box and
  // takes the notes text; with a style of its own the notes placeholder
  // brings its non-visual properties too.
  const auto& image = *master.children[0].get<pml::ShapeElement>();
  EXPECT_EQ(image.shape_properties.content().transform->ext->first, 300);
  const auto& body = *master.children[1].get<pml::ShapeElement>();
  EXPECT_EQ(body.shape_properties.content().transform->off->second, 1143000);
  EXPECT_EQ(dml::text::join_paragraph_texts(body.text_body->get().paragraphs), "Spoken words");
  // Without a style on the notes side the master's identity stays, so idx is still 3 and not the 1
  // of the notes body.
  EXPECT_EQ(body.non_visual.app_properties.placeholder->idx, 3u);
  const auto& number = *master.children[2].get<pml::ShapeElement>();
  EXPECT_TRUE(number.style);
  EXPECT_EQ(number.non_visual.app_properties.placeholder->idx, 10u);
}

TEST(NotesPages, PlaceholderMatchingRefusesWhatItCannotPair) {
  struct Case {
    std::string master;
    std::string notes;
    std::string message;
  };
  const std::string body = "<p:ph type=\"body\"/>";
  // In the first case a p:ph without a type counts as an object and so as a body, and with no idx
  // on either shape nothing tells them apart. In the second the master asks for idx 3 while the
  // notes offer 1 and 2, so the idx cannot choose. In the third the master itself holds two equal
  // keys.
  const std::vector<Case> cases{
      {shape_xml(2, "Body", "<p:ph type=\"body\" idx=\"3\"/>", "M"),
       shape_xml(2, "A", body, "a") + shape_xml(3, "B", "<p:ph/>", "b"),
       "notes slide has ambiguous placeholder PlaceholderKey { ph_type: Body, idx: None }"},
      {shape_xml(2, "Body", "<p:ph type=\"body\" idx=\"3\"/>", "M"),
       shape_xml(2, "A", "<p:ph type=\"body\" idx=\"1\"/>", "a") +
           shape_xml(3, "B", "<p:ph type=\"obj\" idx=\"2\"/>", "b"),
       "notes master placeholder PlaceholderKey { ph_type: Body, idx: Some(3) } matches multiple notes-slide "
       "placeholders"},
      {shape_xml(2, "Body", body, "M") + shape_xml(3, "Other body", body, "M2"), shape_xml(2, "A", body, "a"),
       "notes master has duplicate placeholder PlaceholderKey { ph_type: Body, idx: None }"},
  };
  for (const Case& c : cases) {
    pml::GroupShape master = read_tree(c.master);
    pml::GroupShape notes = read_tree(c.notes);
    auto placeholders = collect_notes_placeholders(notes);
    std::string message;
    // The message comes from whichever step refuses first. If neither does, it stays empty and the
    // comparison below fails.
    if (!placeholders) {
      message = shown(placeholders.error());
    } else if (auto matched = match_notes_master_placeholders(master.children, *placeholders); !matched) {
      message = shown(matched.error());
    }
    EXPECT_EQ(message, c.message);
  }
}

TEST(NotesPages, OfSeveralNotesPlaceholdersOfOneKindTheIdxChooses) {
  pml::GroupShape master = read_tree(shape_xml(2, "Body", "<p:ph type=\"body\" idx=\"2\"/>", "M"));
  // Both shapes are of the master's kind, so the idx decides. The master has idx 2, which picks
  // Second, and First stays untaken without causing an error.
  pml::GroupShape notes = read_tree(shape_xml(2, "First", "<p:ph type=\"body\" idx=\"1\"/>", "one") +
                                    shape_xml(3, "Second", "<p:ph type=\"body\" idx=\"2\"/>", "two"));
  auto placeholders = collect_notes_placeholders(notes);
  ASSERT_TRUE(placeholders.has_value());
  ASSERT_TRUE(match_notes_master_placeholders(master.children, *placeholders).has_value());
  const auto& body = *master.children[0].get<pml::ShapeElement>();
  EXPECT_EQ(dml::text::join_paragraph_texts(body.text_body->get().paragraphs), "two");
  EXPECT_FALSE((*placeholders)[0].taken);
  EXPECT_TRUE((*placeholders)[1].taken);
}

TEST(NotesPages, HiddenMasterShapesKeepOnlyPlaceholders) {
  const std::string group = "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"20\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/>"
                            "</p:nvGrpSpPr><p:grpSpPr/>";
  pml::GroupShape tree = read_tree(shape_xml(2, "Image", "<p:ph type=\"sldImg\"/>", "") + shape_xml(3, "Logo", "", "L") +
                                   group + shape_xml(21, "Inner logo", "", "x") + "</p:grpSp>" + group +
                                   shape_xml(22, "Inner date", "<p:ph type=\"dt\"/>", "d") +
                                   shape_xml(23, "Inner logo 2", "", "y") + "</p:grpSp>");
  // A group survives for the placeholders inside it. The first group held just a logo and goes as
  // a whole, while the second keeps its date and loses its logo.
  strip_non_placeholder_shapes(tree.children);
  EXPECT_EQ(names_in(tree.children), (std::vector<std::string>{"Image", "group[", "Inner date", "]"}));
  EXPECT_EQ(count_slide_image_placeholders(tree.children), 1u);
}

TEST(NotesPages, PagePlaceholdersFollowTheNotesSlide) {
  // The second body has nothing but white space, and the field type is written as SlideNum with
  // capitals. The number shape also has a plain run before its field, which shows whether the text
  // around the field is kept.
  const std::string shapes =
      shape_xml(2, "Body", "<p:ph type=\"body\" idx=\"1\"/>", "Words") +
      shape_xml(3, "Blank body", "<p:ph type=\"body\" idx=\"2\"/>", " \t ") +
      "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Number\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"sldNum\" idx=\"5\"/>"
      "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Page </a:t></a:r>"
      "<a:fld id=\"{00000000-0000-0000-0000-000000000001}\" type=\"SlideNum\"><a:t>&lt;#&gt;</a:t></a:fld></a:p>"
      "</p:txBody></p:sp>" +
      shape_xml(5, "Image", "<p:ph type=\"sldImg\"/>", "");
  {
    pml::GroupShape tree = read_tree(shapes);
    // With no p:hf every flag counts as on. The true argument says that there is a notes slide, so
    // a body with text stays and the blank one goes.
    filter_page_placeholders(tree.children, std::nullopt, true, 4);
    EXPECT_EQ(names_in(tree.children), (std::vector<std::string>{"Body", "Number", "Image"}));
    const auto& number = *tree.children[1].get<pml::ShapeElement>();
    EXPECT_EQ(number.non_visual.app_properties.placeholder->ph_type,
              std::optional<pml::PlaceholderTypeValue>(std::string("exportPageNumber")));
    // The field keeps its place and shows the page number.
    const auto& items = number.text_body->get().paragraphs[0].items;
    ASSERT_EQ(items.size(), 2u);
    const auto& field = std::get<dml::text::FieldBox>(items[1]);
    EXPECT_EQ(field->field_type, std::optional<std::string>("exportPageNumber"));
    EXPECT_EQ(field->text->text, "4");
    EXPECT_EQ(dml::text::join_paragraph_texts(number.text_body->get().paragraphs), "Page 4");
  }
  {
    // Without a notes slide no body shows and the number is the whole text.
    pml::GroupShape tree = read_tree(shapes);
    filter_page_placeholders(tree.children, std::nullopt, false, 12);
    EXPECT_EQ(names_in(tree.children), (std::vector<std::string>{"Number", "Image"}));
    const auto& number = *tree.children[0].get<pml::ShapeElement>();
    // The same shape now reads 12 and not Page 12, because on a master's number placeholder the
    // page number replaces the text.
    EXPECT_EQ(dml::text::join_paragraph_texts(number.text_body->get().paragraphs), "12");
  }
}

// --- Links and relationships

TEST(NotesPages, RelationshipsGetFreshIdsAndAbsoluteTargets) {
  opc::Package package;
  opc::RelationshipSet set = opc::RelationshipSet::fresh();
  // The ids are out of order and the external mode is in capitals. This checks that new ids follow
  // the place in the list and that the mode is recognised in any case.
  set.relationships = {
      {"rId7", "t/image", "../media/image1.png", std::nullopt},
      {"rId2", "t/link", "https://example.com/a", std::string("EXTERNAL")},
  };
  package.set_relationship_set("/ppt/notesSlides/notesSlide3.xml", set);
  auto renamed = reassign_relationship_ids(package, "/ppt/notesSlides/notesSlide3.xml", "kavloNotes");
  ASSERT_TRUE(renamed.has_value());
  ASSERT_EQ(renamed->relationships.size(), 2u);
  EXPECT_EQ(renamed->relationships[0].id, "kavloNotes1");
  // The target is resolved against the folder of the notes slide, so ../media/image1.png becomes
  // /ppt/media/image1.png. An absolute target still points to the same part when the relationship
  // is used from another part. External targets are left as they are.
  EXPECT_EQ(renamed->relationships[0].target, "/ppt/media/image1.png");
  EXPECT_EQ(renamed->relationships[1].id, "kavloNotes2");
  EXPECT_EQ(renamed->relationships[1].target, "https://example.com/a");
  EXPECT_EQ(renamed->relationships[1].target_mode, std::optional<std::string>("EXTERNAL"));
  // The map leads from old ids to new ones, so references inside the shapes can be rewritten.
  EXPECT_EQ(renamed->ids.at("rId7"), "kavloNotes1");

  // A second rId7 would make that map ambiguous, so the call fails and names the part and the id.
  set.relationships.push_back({"rId7", "t/other", "x.xml", std::nullopt});
  package.set_relationship_set("/ppt/notesSlides/notesSlide3.xml", set);
  auto duplicate = reassign_relationship_ids(package, "/ppt/notesSlides/notesSlide3.xml", "kavloNotes");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(shown(duplicate.error()), "/ppt/notesSlides/notesSlide3.xml: duplicate relationship id rId7");
}

// --- Whole runs over a deck

bool pages_render() {
  // Renders an empty input to find out whether this build can render pages at all, and the tests
  // below skip if it cannot.
  auto fonts = text::build_font_database({}, {});
  if (!fonts) return false;
  return render::render_document(render::RenderInput{}, *fonts, nullptr, 1).has_value();
}

// The template with three slides, the first two with notes.
Presentation notes_deck() {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(add_slide(*doc, 6).has_value());
  EXPECT_TRUE(add_notes_slide(*doc, 0, "Speaker words").has_value());
  // The second slide has a notes slide whose body is blank, and the third has no notes slide. The
  // two take different paths but neither may show a body.
  EXPECT_TRUE(add_notes_slide(*doc, 1, "   ").has_value());
  return std::move(*doc);
}

std::string part_text(const opc::Package& package, std::string_view name) {
  const base::SharedBytes* bytes = package.part_bytes(name);
  // A missing part is recorded as a failure and read as empty text, so the caller can go on
  // without a null pointer.
  EXPECT_NE(bytes, nullptr) << name;
  return bytes ? std::string(bytes->view()) : std::string();
}

void replace_in(opc::Package& package, std::string_view name, std::string_view from, std::string_view to) {
  std::string text = part_text(package, name);
  const std::size_t at = text.find(from);
  // ASSERT leaves this helper and not the test that called it. The package is then unchanged and
  // the calling test continues with the failure already recorded.
  ASSERT_NE(at, std::string::npos) << name << " lacks " << from;
  // The first occurrence alone is replaced, so callers choose a text whose first hit is the right
  // one.
  text.replace(at, from.size(), to);
  package.set_part_bytes(name, std::move(text));
}

void collect_texts(const std::vector<scene::PageItem>& items, std::string& out) {
  for (const scene::PageItem& item : items) {
    // Each run is followed by a bar. A search finds words within one run but not a phrase that was
    // split over two, so the tests look for single words.
    if (const auto* run = item.get<scene::GlyphRun>()) out += run->text + "|";
    if (const auto* glyphs = item.get<scene::PositionedGlyphs>()) out += glyphs->text + "|";
    if (const auto* group = item.get<scene::TransformGroup>()) collect_texts(group->children, out);
    if (const auto* group = item.get<scene::Group>()) collect_texts(group->children, out);
  }
}

std::string texts_of(const scene::PageModel& page) {
  std::string out;
  collect_texts(page.items, out);
  return out;
}

scene::ItemTransform compose(const scene::ItemTransform& outer, const scene::ItemTransform& inner) {
  const auto& [a1, b1, c1, d1, e1, f1] = outer;
  const auto& [a2, b2, c2, d2, e2, f2] = inner;
  // The result applies the inner map first and then the outer one. With an outer scale of 2 and
  // shift of 10 and an inner shift of 5, the combined shift is 2 * 5 + 10 = 20.
  return {a1 * a2 + c1 * b2, b1 * a2 + d1 * b2, a1 * c2 + c1 * d2,
          b1 * c2 + d1 * d2, a1 * e2 + c1 * f2 + e1, b1 * e2 + d1 * f2 + f1};
}

// The embedded slide pictures of a page (groups whose first child is the
// white sheet of a `width` wide page) with their maps to the page.
void find_embedded(const std::vector<scene::PageItem>& items, const scene::ItemTransform& map, double width,
                   std::vector<scene::ItemTransform>& out) {
  for (const scene::PageItem& item : items) {
    const auto* group = item.get<scene::TransformGroup>();
    if (group == nullptr) continue;
    // The map is built up on the way down, so a picture nested in several groups is still reported
    // in page coordinates.
    const scene::ItemTransform inner = compose(map, group->transform);
    const auto* sheet = group->children.empty() ? nullptr : group->children.front().get<scene::SolidRect>();
    // The width is compared exactly, so callers must compute it as the slide's EMU width divided
    // by 12700. The white colour tells the sheet from other rectangles of that width.
    if (sheet && sheet->rect.width == width && sheet->color == scene::ColorRgba{1, 1, 1, 1}) {
      out.push_back(inner);
      // The search does not go into a picture it has found, so each one is counted once.
      continue;
    }
    find_embedded(group->children, inner, width, out);
  }
}

TEST(NotesPages, EverySlideGetsANotesPage) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  Presentation doc = notes_deck();
  auto package = materialize_document_parts(doc, true);
  ASSERT_TRUE(package.has_value());
  auto pages = render_notes_pages(doc, *package, {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  ASSERT_EQ(pages->pages.size(), 3u);
  const double width = static_cast<double>(doc.presentation.get().notes_size.cx) / 12700.0;
  const double height = static_cast<double>(doc.presentation.get().notes_size.cy) / 12700.0;
  const double slide_width = static_cast<double>(doc.presentation.get().slide_size->cx) / 12700.0;
  const double slide_height = static_cast<double>(doc.presentation.get().slide_size->cy) / 12700.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const scene::PageModel& page = *pages->pages[i];
    EXPECT_EQ(page.page_number, i + 1);
    EXPECT_DOUBLE_EQ(page.width, width);
    EXPECT_DOUBLE_EQ(page.height, height);
    // One slide picture, fitted into the master's slide-image box (54, 90)
    // of 432 by 243 points, centred.
    std::vector<scene::ItemTransform> embedded;
    find_embedded(page.items, scene::kIdentityTransform, slide_width, embedded);
    ASSERT_EQ(embedded.size(), 1u) << i;
    // The smaller ratio decides. A slide of 720 by 540 points would get min(0.6, 0.45) = 0.45,
    // which makes it 324 wide and puts its left edge at 54 + (432 - 324) / 2 = 108.
    const double scale = std::min(432.0 / slide_width, 243.0 / slide_height);
    EXPECT_NEAR(embedded[0][0], scale, 1e-9);
    EXPECT_NEAR(embedded[0][4], 54 + (432 - scale * slide_width) / 2, 1e-6);
  }
  // The first page shows its notes; the second has only white space in its
  // body, the third no notes slide: neither shows a body.
  EXPECT_NE(texts_of(*pages->pages[0]).find("Speaker"), std::string::npos) << texts_of(*pages->pages[0]);
  // This also shows that the notes of one slide do not carry over to the page of the next.
  EXPECT_EQ(texts_of(*pages->pages[1]).find("Speaker"), std::string::npos);
  // Without a notes slide the master's page number shows the page number.
  EXPECT_NE(texts_of(*pages->pages[2]).find("3"), std::string::npos) << texts_of(*pages->pages[2]);
  EXPECT_FALSE(pages->font_uses.empty());

  // The caller's package never receives the export part.
  EXPECT_EQ(package->relationship_set(kNotesExportPart), nullptr);
}

TEST(NotesPages, ADeckWithoutSlidesHasNoNotesPages) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  auto pages = render_notes_pages(*doc, *package, {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  // No slides means no pages and no diagnostics, and the run still succeeds.
  EXPECT_TRUE(pages->pages.empty());
  EXPECT_TRUE(pages->diagnostics.empty());
}

TEST(NotesPages, ADeckWithoutANotesMasterUsesTheNeutralOne) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(add_slide(*doc, 6).has_value());
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  auto& relationships = package->relationship_set_entry(doc->main_part_name).relationships;
  // Removing the relationship is enough, since the master is found through it. The slides here
  // have no notes slides that could name a master themselves.
  relationships.erase_if([](const opc::Relationship& r) { return r.type.ends_with("/notesMaster"); });
  auto pages = render_notes_pages(*doc, *package, {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  ASSERT_EQ(pages->pages.size(), 2u);
  const double slide_width = static_cast<double>(doc->presentation.get().slide_size->cx) / 12700.0;
  std::vector<scene::ItemTransform> embedded;
  find_embedded(pages->pages[1]->items, scene::kIdentityTransform, slide_width, embedded);
  ASSERT_EQ(embedded.size(), 1u);
  // The slide fills the full height of the neutral box, so no vertical centring is added and the
  // shift is the top of the box, 90 points.
  EXPECT_NEAR(embedded[0][5], 1143000.0 / 12700.0, 1e-6);
  // The neutral master's page number placeholder has no text to fill: the
  // page shows its number all the same.
  EXPECT_NE(texts_of(*pages->pages[1]).find("2"), std::string::npos);
}

TEST(NotesPages, UnmatchedNotesPlaceholdersAreReported) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  Presentation doc = notes_deck();
  auto package = materialize_document_parts(doc, true);
  ASSERT_TRUE(package.has_value());
  const std::string notes = "/ppt/notesSlides/notesSlide1.xml";
  // The shapes go in front of the closing tag and so become the last ones in the tree. One is a
  // title, which the notes master has no place for, and the other is no placeholder at all.
  replace_in(*package, notes, "</p:spTree>",
             shape_xml(90, "Stray title", "<p:ph type=\"title\"/>", "Stray") + shape_xml(91, "Free", "", "Free text") +
                 "</p:spTree>");
  auto pages = render_notes_pages(doc, *package, {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  const auto& d = pages->diagnostics;
  // The stray title is skipped with a diagnostic while the run succeeds. The free shape needs no
  // counterpart on the master and is drawn.
  EXPECT_NE(std::find(d.begin(), d.end(),
                      "notes slide placeholder PlaceholderKey { ph_type: Title, idx: None } has no matching "
                      "notes-master placeholder and was skipped"),
            d.end());
  const std::string texts = texts_of(*pages->pages[0]);
  EXPECT_EQ(texts.find("Stray"), std::string::npos);
  EXPECT_NE(texts.find("Free"), std::string::npos) << texts;
}

TEST(NotesPages, BrokenNotesPartsEndTheRun) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  const std::string notes = "/ppt/notesSlides/notesSlide1.xml";
  const std::string master = "/ppt/notesMasters/notesMaster1.xml";
  struct Case {
    const char* what;
    // The change works on the finished package, after the document has been turned into parts. The
    // renderer must therefore read the notes parts from the package for a case to have any effect.
    std::function<void(opc::Package&, const Presentation&)> change;
    std::string message;
    bool notes = true;  // the deck's slides have notes slides
  };
  const std::vector<Case> cases{
      {"showMasterSp that is no Boolean",
       [&](opc::Package& p, const Presentation&) { replace_in(p, notes, "<p:notes ", "<p:notes showMasterSp=\"maybe\" "); },
       "invalid notes showMasterSp Boolean"},
      {"no slide image on the notes slide",
       [&](opc::Package& p, const Presentation&) { replace_in(p, notes, "type=\"sldImg\"", "type=\"hdr\""); },
       "notes master has 0 visible slide-image placeholders, expected exactly one"},
      {"two slide images on the master",
       [&](opc::Package& p, const Presentation&) {
         // The added image has no idx and so matches the key of the first one. Pairing with the
         // notes slide refuses the duplicate before the slide images are counted.
         replace_in(p, master, "</p:spTree>", shape_xml(80, "Second image", "<p:ph type=\"sldImg\"/>", "") +
                                                  "</p:spTree>");
       },
       "notes master has duplicate placeholder PlaceholderKey { ph_type: SlideImage, idx: None }"},
      {"two slide images on the master, no notes slides",
       [&](opc::Package& p, const Presentation&) {
         // The same master is used without notes slides, so there is no pairing to find the
         // duplicate. The count of slide images catches it instead, with another message.
         replace_in(p, master, "</p:spTree>", shape_xml(80, "Second image", "<p:ph type=\"sldImg\"/>", "") +
                                                  "</p:spTree>");
       },
       "notes master has 2 visible slide-image placeholders, expected exactly one", false},
      {"a slide image without width",
       [&](opc::Package& p, const Presentation&) {
         replace_in(p, master, "<a:ext cx=\"5486400\" cy=\"3086100\"/>", "<a:ext cx=\"0\" cy=\"3086100\"/>");
         // Slides without notes take the master's box as it is.
       },
       "notes surface and slide-image placeholder do not correspond"},
      {"a notes slide of another slide",
       [&](opc::Package& p, const Presentation& d) {
         // A notes slide points back to its slide. The one of slide 1 now names slide 2, and the
         // page must not be built from notes that belong elsewhere.
         p.relationship_set_entry(notes).relationships.edit_each([](opc::Relationship& r) {
           if (r.type.ends_with("/slide")) r.target = "../slides/slide2.xml";
         });
         (void)d;
       },
       notes + ": source slide /ppt/slides/slide2.xml differs from owner /ppt/slides/slide1.xml"},
      {"a notes slide of another content type",
       [&](opc::Package& p, const Presentation&) { p.content_types.set_content_type_override(notes, "application/xml"); },
       notes + ": expected notes-slide content type"},
      {"two notes masters named",
       [&](opc::Package& p, const Presentation&) {
         auto& list = p.relationship_set_entry(notes).relationships;
         const auto found = std::ranges::find_if(
             list, [](const opc::Relationship& r) { return r.type.ends_with("/notesMaster"); });
         ASSERT_NE(found, list.end());
         // The entry is copied before the list grows, because an insertion may invalidate the
         // iterator.
         opc::Relationship copy = *found;
         copy.id = "rId99";
         list.push_back(std::move(copy));
       },
       notes + ": found 2 relationships of type "
               "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster, expected exactly one"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh deck and package, so that one broken part cannot affect the next
    // case.
    Presentation doc = notes_deck();
    // This deck has a single slide and no notes slide, so its page comes from the master alone.
    if (!c.notes) {
      doc = *open_default_template();
      ASSERT_TRUE(add_slide(doc, 6).has_value());
    }
    auto package = materialize_document_parts(doc, true);
    ASSERT_TRUE(package.has_value());
    c.change(*package, doc);
    auto pages = render_notes_pages(doc, *package, {});
    ASSERT_FALSE(pages.has_value()) << c.what;
    EXPECT_EQ(shown(pages.error()), c.message) << c.what;
  }
}

TEST(NotesPages, AHandoutMasterWithASlideImageIsRefused) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  ASSERT_TRUE(add_slide(*doc, 6).has_value());
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  // The deck's notes master stands in as its handout master.
  const std::string main = doc->main_part_name;
  // The target is relative to the main part and has to lead to the part name used below. The id
  // must not be in use in that list already.
  opc::Relationship handout{"rId900", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/handoutMaster",
                            "handoutMasters/handoutMaster1.xml", std::nullopt};
  package->relationship_set_entry(main).relationships.push_back(handout);
  std::string xml = part_text(*package, "/ppt/notesMasters/notesMaster1.xml");
  // The notes master becomes a handout master by renaming its root element. The lengths 14 and 16
  // are those of the opening text, without its closing bracket, and of the whole end tag.
  xml.replace(xml.find("<p:notesMaster"), 14, "<p:handoutMaster");
  xml.replace(xml.rfind("</p:notesMaster>"), 16, "</p:handoutMaster>");
  const std::size_t style = xml.find("<p:notesStyle>");
  // A handout master has no notes style, so the element is cut out. The 15 is the length of its
  // end tag, which makes the erased range reach just past it.
  xml.erase(style, xml.find("</p:notesStyle>") + 15 - style);
  package->set_part_bytes("/ppt/handoutMasters/handoutMaster1.xml", xml);
  package->content_types.set_content_type_override(
      "/ppt/handoutMasters/handoutMaster1.xml",
      "application/vnd.openxmlformats-officedocument.presentationml.handoutMaster+xml");
  package->set_relationship_set("/ppt/handoutMasters/handoutMaster1.xml",
                                *package->relationship_set("/ppt/notesMasters/notesMaster1.xml"));
  auto pages = render_handout_pages(*doc, *package, 4, {});
  ASSERT_FALSE(pages.has_value());
  // A handout page shows several slides and has no single picture for a slide-image placeholder.
  // The run is refused with the same message as for a slide image without width.
  EXPECT_EQ(shown(pages.error()), "notes surface and slide-image placeholder do not correspond");
}

}  // namespace
}  // namespace notes_pages_test
}  // namespace kavlo::engine
