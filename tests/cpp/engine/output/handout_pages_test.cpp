// Handout page composition: the cell grid on a page of the notes size, a
// rendered slide embedded into a box (scaled, centred, clipped, on white),
// and one thumbnail with its frame, number and writing lines.
#include "engine/output/handout_pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dml/text/edit.h"
#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/text/shape_text.h"
#include "pml/parts/notes_part.h"
#include "render/render.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {
namespace handout_pages_test {
namespace {

// The table pairs a slide count with the layout index that the other tests pass on, so six a page
// is index 4 and three a page is index 2. A count without a layout, such as 0, 5 or 7, gives an
// empty optional and not the nearest layout.
TEST(HandoutPages, SlidesPerPageMapToTheirLayouts) {
  // The last row is 262, whose low byte is 6. It has to be refused like the other unknown counts,
  // which would fail if the count were narrowed to eight bits before the lookup.
  const std::vector<std::pair<std::uint64_t, std::optional<std::size_t>>> cases{
      {1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 4}, {9, 5}, {0, std::nullopt}, {5, std::nullopt}, {7, std::nullopt},
      {255, std::nullopt}, {256 + 6, std::nullopt}};
  for (const auto& [count, index] : cases) EXPECT_EQ(handout_layout_index(count), index) << count;
}

// A letter-sized notes page: 612 x 792 points.
TEST(HandoutPages, CellsOfALetterPage) {
  // Cells count from zero along a row and then down. Six a page has two columns, so cell 2 opens
  // the second row and cell 5 is the bottom right one. The boxes are in points.
  struct Case {
    std::uint64_t per_page;
    std::size_t cell;
    scene::PageRect box;
  };
  // The numbers fit side margins of 36, top and bottom margins of 54 and gaps of 18. For six a
  // page a cell is (612 - 72 - 18) / 2 = 261 wide and (792 - 108 - 36) / 3 = 216 high, so the
  // second column starts at 36 + 261 + 18 = 315 and the second row at 54 + 216 + 18 = 288.
  const std::vector<Case> cases{
      {6, 0, {36, 54, 261, 202}},     {6, 1, {315, 54, 261, 202}},   {6, 2, {36, 288, 261, 202}},
      {6, 5, {315, 522, 261, 202}},   {1, 0, {36, 54, 540, 670}},    {2, 1, {36, 405, 540, 319}},
      {3, 2, {36, 522, 248.4, 202}},  {4, 3, {315, 405, 261, 319}},  {9, 4, {222, 288, 168, 202}},
  };
  for (const Case& c : cases) {
    const auto layout = handout_layout_index(c.per_page);
    ASSERT_TRUE(layout.has_value());
    const HandoutGeometry g = handout_geometry(612, 792, *layout);
    // The box is the part of a cell that the slide picture may fill. It is 14 points lower than
    // the cell, 202 of 216 at six a page, which leaves a strip below the picture for the slide
    // number.
    const scene::PageRect box = handout_thumbnail_box(g, c.cell);
    EXPECT_DOUBLE_EQ(box.x, c.box.x) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.y, c.box.y) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.width, c.box.width) << c.per_page << " cell " << c.cell;
    EXPECT_DOUBLE_EQ(box.height, c.box.height) << c.per_page << " cell " << c.cell;
  }
  const HandoutGeometry six = handout_geometry(612, 792, 4);
  EXPECT_DOUBLE_EQ(six.cell_width, 261);
  EXPECT_DOUBLE_EQ(six.cell_height, 216);
  // The writing lines stop at the right margin, 612 - 36 = 576.
  EXPECT_DOUBLE_EQ(handout_geometry(612, 792, 2).lines_end_x, 576);
}

TEST(HandoutPages, TinyPagesStillPlaceEveryCell) {
  // With nine a page the margins and gaps alone exceed 50 by 60 points, so plain subtraction would
  // give negative sizes. The box height has a floor of one point, which keeps later scaling away
  // from zero and negative boxes.
  const HandoutGeometry g = handout_geometry(50, 60, 5);
  for (std::size_t cell = 0; cell < 9; ++cell) {
    const scene::PageRect box = handout_thumbnail_box(g, cell);
    EXPECT_TRUE(std::isfinite(box.x) && std::isfinite(box.y)) << cell;
    EXPECT_GE(box.height, 1.0) << cell;
  }
  // One a page leaves 50 - 72 and 60 - 108 points for the cell, both below zero, and each is
  // raised to 1.
  EXPECT_DOUBLE_EQ(handout_geometry(50, 60, 0).cell_width, 1.0);
  EXPECT_DOUBLE_EQ(handout_geometry(50, 60, 0).cell_height, 1.0);
}

// Builds a slide page with one red rectangle as its content. The rectangle serves as a known item
// to look for after embedding, and an empty background stands for a slide that paints none.
scene::PageModel slide_page(double width, double height, std::optional<scene::Paint> background) {
  scene::PageModel page;
  page.width = width;
  page.height = height;
  page.background = std::move(background);
  page.items.push_back(scene::PageItem{scene::SolidRect{{10, 10, 50, 20}, {1, 0, 0, 1}}});
  return page;
}

TEST(HandoutPages, AnEmbeddedPageIsScaledCentredClippedAndOnWhite) {
  // A 4:3 slide in a 16:9 box: scaled to the box height, centred across.
  const scene::PageModel slide = slide_page(720, 540, scene::SolidPaint{0, 0, 1, 1});
  const EmbeddedPage embedded = embed_page_in_box(slide, {100, 50, 320, 180});
  const auto* group = embedded.group.get<scene::TransformGroup>();
  ASSERT_NE(group, nullptr);
  // The box allows 320 / 720 = 0.444 across and 180 / 540 = 0.333 down, and the smaller ratio wins
  // so that the whole slide fits. The picture is then 240 by 180, and its left edge moves to 100 +
  // (320 - 240) / 2 = 140.
  const double s = 180.0 / 540.0;
  EXPECT_DOUBLE_EQ(group->transform[0], s);
  EXPECT_DOUBLE_EQ(group->transform[3], s);
  // The two middle entries are the skew terms of the matrix. They stay zero because embedding
  // scales and shifts without turning the slide.
  EXPECT_DOUBLE_EQ(group->transform[1], 0);
  EXPECT_DOUBLE_EQ(group->transform[2], 0);
  EXPECT_DOUBLE_EQ(group->transform[4], 100 + (320 - s * 720) / 2);
  EXPECT_DOUBLE_EQ(group->transform[5], 50);
  // The placed rectangle is in page coordinates and covers the scaled picture, not the wider box,
  // so a caller can put a frame directly around the slide.
  EXPECT_DOUBLE_EQ(embedded.placed.x, group->transform[4]);
  EXPECT_DOUBLE_EQ(embedded.placed.width, 240);
  EXPECT_DOUBLE_EQ(embedded.placed.height, 180);
  // The clip is given in the slide's own coordinates, before scaling. It cuts off shapes that hang
  // over the slide edge, which would otherwise show on the sheet around the thumbnail.
  EXPECT_EQ(group->clip, scene::rectangle_path(0, 0, 720, 540));
  EXPECT_EQ(group->opacity, 1);
  EXPECT_TRUE(group->shadows.empty());
  // The order of the children is the painting order: the white sheet, then the slide background,
  // then the slide's items. The sheet has to come first or it would cover the rest.
  ASSERT_EQ(group->children.size(), 3u);
  EXPECT_EQ(group->children[0], (scene::PageItem{scene::SolidRect{{0, 0, 720, 540}, {1, 1, 1, 1}}}));
  const auto* background = group->children[1].get<scene::Path>();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->fill, std::optional<scene::Paint>(scene::SolidPaint{0, 0, 1, 1}));
  EXPECT_FALSE(background->stroke.has_value());
  EXPECT_EQ(group->children[2], slide.items[0]);

  // Without a background only the white rectangle comes before the items.
  const EmbeddedPage plain = embed_page_in_box(slide_page(720, 540, std::nullopt), {0, 0, 72, 54});
  ASSERT_EQ(plain.group.get<scene::TransformGroup>()->children.size(), 2u);
  // Both ratios agree here, 72 / 720 and 54 / 540, so the scale is 0.1 and no centring shift is
  // needed.
  EXPECT_DOUBLE_EQ(plain.group.get<scene::TransformGroup>()->transform[0], 0.1);
}

TEST(HandoutPages, AnEmptyPageScalesByTheRatioThatIsANumber) {
  // The width ratio is 0 / 0, which is not a number, while the height ratio is 270 / 540 = 0.5. A
  // comparison with NaN is false whichever way it is asked, so a plain minimum could return the
  // NaN and spoil the whole transform.
  const EmbeddedPage embedded = embed_page_in_box(slide_page(0, 540, std::nullopt), {0, 0, 0, 270});
  EXPECT_DOUBLE_EQ(embedded.group.get<scene::TransformGroup>()->transform[0], 0.5);
}

TEST(HandoutPages, AThumbnailIsFramedNumberedAndLinedForThreeAPage) {
  // The database is built from empty arguments, yet it must still offer a font with digits, since
  // the number glyph is checked further down.
  auto fonts = text::build_font_database({}, {});
  ASSERT_TRUE(fonts.has_value());
  const scene::PageModel slide = slide_page(960, 540, std::nullopt);

  scene::PageModel six;
  const HandoutGeometry g6 = handout_geometry(612, 792, 4);
  ASSERT_TRUE(append_handout_thumbnail(six, slide, 7, g6, 0, *fonts).has_value());
  ASSERT_EQ(six.items.size(), 6u);  // the slide, four frame lines, the number
  const auto* placed = six.items[0].get<scene::TransformGroup>();
  ASSERT_NE(placed, nullptr);
  const double x0 = placed->transform[4], y0 = placed->transform[5];
  // The slide is 960 by 540 and the box 261 by 202, so the width limits the scale. The picture is
  // 261 by 146.8125 points, and the frame must follow that picture and not the taller box.
  const double x1 = x0 + 261, y1 = y0 + 261 * 540.0 / 960.0;
  // The four sides run clockwise from the top left corner, each one starting where the one before
  // it ended.
  const std::vector<std::array<double, 4>> frame{{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* side = six.items[1 + i].get<scene::Line>();
    ASSERT_NE(side, nullptr) << i;
    EXPECT_DOUBLE_EQ(side->start.x, frame[i][0]) << i;
    EXPECT_DOUBLE_EQ(side->start.y, frame[i][1]) << i;
    EXPECT_DOUBLE_EQ(side->end.x, frame[i][2]) << i;
    EXPECT_DOUBLE_EQ(side->end.y, frame[i][3]) << i;
    EXPECT_EQ(side->width, 0.75);
    EXPECT_EQ(side->color, (scene::ColorRgba{0, 0, 0, 1}));
    EXPECT_FALSE(side->dash.has_value());
  }
  const auto* number = six.items[5].get<scene::PositionedGlyphs>();
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text, "7");
  EXPECT_EQ(number->font_size, 9);
  EXPECT_DOUBLE_EQ(number->origin.x, x0);
  // The number hangs from the bottom edge of the picture, 11 points down to its baseline. It moves
  // with the picture when a wide slide leaves part of the box empty.
  EXPECT_DOUBLE_EQ(number->origin.y, y1 + 11);
  EXPECT_EQ(number->glyph_ids.size(), 1u);
  // Glyph 0 is the missing-glyph entry of a font, so any other id shows that the font really has
  // the digit.
  EXPECT_NE(number->glyph_ids[0], 0) << "Carlito draws the digit";

  // Three a page: five writing lines from 18 points right of the box to 36
  // points from the page's right edge.
  scene::PageModel three;
  const HandoutGeometry g3 = handout_geometry(612, 792, 2);
  ASSERT_TRUE(append_handout_thumbnail(three, slide, 2, g3, 1, *fonts).has_value());
  // Eleven items are the six of a plain thumbnail followed by five writing lines, which therefore
  // sit at indexes 6 to 10.
  ASSERT_EQ(three.items.size(), 11u);
  const scene::PageRect box = handout_thumbnail_box(g3, 1);
  for (int m = 1; m <= 5; ++m) {
    const auto* writing = three.items[5 + m].get<scene::Line>();
    ASSERT_NE(writing, nullptr) << m;
    EXPECT_DOUBLE_EQ(writing->start.x, box.x + box.width + 18);
    EXPECT_DOUBLE_EQ(writing->end.x, 576);
    // The lines divide the box height into six equal strips, so none lies on the top or bottom
    // edge. For cell 1 the box starts at 288 and is 202 high, which puts the first line at 288 +
    // 202 / 6, about 321.7.
    EXPECT_DOUBLE_EQ(writing->start.y, box.y + m * box.height / 6);
    EXPECT_EQ(writing->width, 0.5);
  }
  // No room beside the box: no lines.
  scene::PageModel narrow;
  // On a page 100 points wide the lines would have to end at 100 - 36 = 64. The left margin and
  // the gap already take 36 + 18 = 54 points before the box width is added, so nothing is left to
  // write on.
  const HandoutGeometry tight = handout_geometry(100, 792, 2);
  ASSERT_TRUE(append_handout_thumbnail(narrow, slide, 1, tight, 0, *fonts).has_value());
  EXPECT_EQ(narrow.items.size(), 6u);
}

// --- Relationships and the master's placeholders

const std::string kRelDoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kNotesMasterContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml";

TEST(HandoutPages, SingleRelationshipsAreCountedResolvedAndTyped) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  const std::string main = doc->main_part_name;
  struct Case {
    const char* what;
    std::function<void(opc::Package&)> change;
    std::string type;
    std::string content_type;
    std::string message;  // empty: resolves
  };
  const std::string notes_master = kRelDoc + "notesMaster";
  // Returns a reference into the package, so the cases below can edit the relationship in place.
  // It finds the first match, which stays the template's own entry even after a copy is appended.
  const auto notes_relationship = [&](opc::Package& p) -> opc::Relationship& {
    opc::RelationshipList& list = p.relationship_set_entry(main).relationships;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].type == notes_master) return list.at_mut(i);
    // ADD_FAILURE records the failure but does not leave the lambda, so a reference still has to
    // be returned. The object is static because it must outlive the call.
    static opc::Relationship none;
    ADD_FAILURE() << "no notes master relationship";
    return none;
  };
  std::string target;
  {
    // The expected target is read from a package of its own. The cases change theirs, and one of
    // them removes this very part.
    auto package = materialize_document_parts(*doc, true);
    ASSERT_TRUE(package.has_value());
    target = opc::resolve_relationship_target(main, notes_relationship(*package).target);
  }
  // The braces around id in a message are filled in by the loop, because the relationship id is
  // read from the template at run time. An empty message marks the case that must resolve.
  const std::vector<Case> cases{
      {"one relationship of the type", [](opc::Package&) {}, notes_master, kNotesMasterContentType, ""},
      {"none of the type", [](opc::Package&) {}, kRelDoc + "handoutMaster", kNotesMasterContentType,
       main + ": found 0 relationships of type " + kRelDoc + "handoutMaster, expected exactly one"},
      {"two of the type",
       [&](opc::Package& p) {
         opc::Relationship copy = notes_relationship(p);
         copy.id = "rId900";
         p.relationship_set_entry(main).relationships.push_back(copy);
       },
       notes_master, kNotesMasterContentType,
       main + ": found 2 relationships of type " + notes_master + ", expected exactly one"},
      {"another content type", [](opc::Package&) {}, notes_master, "application/xml",
       main + ": relationship " + "{id}" + " targets " + target + " with content type Some(\"" + kNotesMasterContentType +
           "\"), expected application/xml"},
      {"no content type",
       [&](opc::Package& p) {
         // A part gets its content type from an override for its name or from a default for its
         // extension. Both tables are emptied so that neither can supply one.
         p.content_types.overrides = {};
         p.content_types.defaults = {};
       },
       notes_master, kNotesMasterContentType,
       main + ": relationship {id} targets " + target + " with content type None, expected " + kNotesMasterContentType},
      {"target not in the package", [&](opc::Package& p) { (void)p.take_part_bytes(target); }, notes_master,
       kNotesMasterContentType, "package part is missing: " + target},
      {"external target", [&](opc::Package& p) { notes_relationship(p).target_mode = "External"; }, notes_master,
       kNotesMasterContentType, main + ": relationship {id} has an external target"},
  };
  for (const Case& c : cases) {
    auto package = materialize_document_parts(*doc, true);
    ASSERT_TRUE(package.has_value());
    // The id is read before the change is applied, so it names the template's own relationship and
    // not the appended rId900.
    const std::string id = notes_relationship(*package).id;
    c.change(*package);
    auto resolved = resolve_single_relationship(*package, main, c.type, c.content_type);
    std::string expected = c.message;
    if (auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, id);
    if (expected.empty()) {
      ASSERT_TRUE(resolved.has_value()) << c.what << ": " << resolved.error().message();
      EXPECT_EQ(*resolved, target);
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.what;
      const std::string shown = resolved.error().message();
      // Render errors carry this prefix and others may not, so it is removed where present and the
      // table can list bare messages for both.
      const std::string prefix = "presentation render failed: ";
      EXPECT_EQ(shown.starts_with(prefix) ? shown.substr(prefix.size()) : shown, expected) << c.what;
    }
  }
}

std::string placeholder_shape(int id, std::string_view name, std::string_view ph, std::string_view text) {
  // The ph argument is placed as raw XML inside p:nvPr, and an empty one makes an ordinary shape.
  // The text also goes in unescaped, so callers must pass text that is valid XML.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + std::string(name) +
         "\"/><p:cNvSpPr/><p:nvPr>" + std::string(ph) +
         "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm>"
         "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// Flattens a shape tree to names in tree order, with a group shown as an opening entry, its
// children and a closing bracket. A comparison of two lists then checks nesting as well as order.
std::vector<std::string> names_in(const pml::GroupShape& tree) {
  std::vector<std::string> out;
  for (const pml::ShapeTreeChild& child : tree.children) {
    if (const auto* shape = child.get<pml::ShapeElement>()) out.push_back(shape->non_visual.name.value_or("?"));
    if (const auto* group = child.get<pml::GroupShape>()) {
      out.push_back("group[");
      for (std::string& inner : names_in(*group)) out.push_back(std::move(inner));
      out.push_back("]");
    }
  }
  return out;
}

TEST(HandoutPages, MasterPlaceholdersFollowTheHeaderFooterFlags) {
  const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                         " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  const std::string shapes =
      placeholder_shape(2, "Header", "<p:ph type=\"hdr\"/>", "Head") +
      placeholder_shape(3, "Date", "<p:ph type=\"dt\" idx=\"1\"/>", "Today") +
      placeholder_shape(4, "Body", "<p:ph type=\"body\" idx=\"2\"/>", "Notes") +
      placeholder_shape(5, "Number", "<p:ph type=\"sldNum\" idx=\"3\"/>", "99") +
      placeholder_shape(6, "Footer", "<p:ph type=\"ftr\" idx=\"4\"/>", "Foot") +
      placeholder_shape(7, "Untyped", "<p:ph idx=\"5\"/>", "Kept") +
      placeholder_shape(8, "Odd", "<p:ph type=\"unheardOf\"/>", "Kept too") +
      placeholder_shape(9, "Plain", "", "Decoration") +
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"10\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
      placeholder_shape(11, "Inner date", "<p:ph type=\"dt\"/>", "Inner") +
      placeholder_shape(12, "Inner plain", "", "Inner plain") + "</p:grpSp>";
  struct Case {
    std::string hf;  // the p:hf element, or nothing
    std::vector<std::string> kept;
  };
  // A missing flag counts as on, so the second row loses just the date, at the top level and
  // inside the group. Body is absent from all three rows because the filter is told that there is
  // no notes slide. Placeholders without a type or with an unknown one have no flag and stay.
  const std::vector<Case> cases{
      {"", {"Header", "Date", "Number", "Footer", "Untyped", "Odd", "Plain", "group[", "Inner date", "Inner plain", "]"}},
      {"<p:hf dt=\"0\" hdr=\"1\"/>",
       {"Header", "Number", "Footer", "Untyped", "Odd", "Plain", "group[", "Inner plain", "]"}},
      {"<p:hf sldNum=\"0\" ftr=\"0\" hdr=\"0\"/>",
       {"Date", "Untyped", "Odd", "Plain", "group[", "Inner date", "Inner plain", "]"}},
  };
  for (const Case& c : cases) {
    const std::string xml = "<p:handoutMaster" + ns +
                            "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                            "</p:nvGrpSpPr><p:grpSpPr/>" +
                            shapes +
                            "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                            "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                            "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>" +
                            c.hf + "</p:handoutMaster>";
    auto master = pml::read_handout_master_part(xml);
    ASSERT_TRUE(master.has_value()) << master.error().message();
    pml::GroupShape tree = master->common_data.shape_tree;
    // The filter edits the children in place. The false argument says that the page has no notes
    // slide, and 3 is the page number to show.
    filter_page_placeholders(tree.children, master->header_footer, false, 3);
    EXPECT_EQ(names_in(tree), c.kept) << c.hf;
    for (const pml::ShapeTreeChild& child : tree.children) {
      const auto* shape = child.get<pml::ShapeElement>();
      // Groups are children too and give a null shape, so the pointer is tested before the name.
      // In the row that hides sldNum no child passes and the checks below do not run.
      if (!shape || shape->non_visual.name != "Number") continue;
      EXPECT_EQ(shape->non_visual.app_properties.placeholder->ph_type,
                std::optional<pml::PlaceholderTypeValue>(std::string("exportPageNumber")));
      auto body = read_shape_text_body(*shape);
      ASSERT_TRUE(body.has_value());
      // The master's own text, 99, is replaced by the page number and not kept beside it.
      EXPECT_EQ(dml::text::join_paragraph_texts(body->paragraphs), "3");
    }
  }
}

// --- Whole handout runs (need page rendering)

bool pages_render() {
  // Renders an empty input as a probe. A build without page rendering reports an error here, and
  // the tests below then skip instead of failing.
  auto fonts = text::build_font_database({}, {});
  if (!fonts) return false;
  return render::render_document(render::RenderInput{}, *fonts, nullptr, 1).has_value();
}

TEST(HandoutPages, SevenSlidesAtSixAPageMakeTwoPages) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(add_slide(*doc, 6).has_value());
  // The package is made after the slides are added, so that it contains their parts.
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  auto pages = render_handout_pages(*doc, *package, *handout_layout_index(6), {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  ASSERT_EQ(pages->pages.size(), 2u);
  const scene::PageModel& second = *pages->pages[1];
  EXPECT_EQ(second.page_number, 2u);
  // Sizes are stored in EMU, of which 914400 make an inch and 12700 a point. A width of 6858000
  // EMU is 540 points.
  EXPECT_DOUBLE_EQ(second.width, static_cast<double>(doc->presentation.get().notes_size.cx) / 12700.0);
  // The second page holds one thumbnail, numbered 7, in the top-left cell.
  std::vector<std::string> labels;
  // The search stays at the top level of the page. Text inside an embedded slide lies in a
  // transform group, so it cannot be mistaken for a slide number.
  for (const scene::PageItem& item : second.items)
    if (const auto* glyphs = item.get<scene::PositionedGlyphs>()) labels.push_back(glyphs->text);
  EXPECT_EQ(labels, std::vector<std::string>{"7"});
  EXPECT_FALSE(pages->font_uses.empty());
}

TEST(HandoutPages, EveryLayoutPlacesItsThumbnailsCellByCell) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(add_slide(*doc, 6).has_value());
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  const double width = static_cast<double>(doc->presentation.get().notes_size.cx) / 12700.0;
  const double height = static_cast<double>(doc->presentation.get().notes_size.cy) / 12700.0;
  const double slide_width = static_cast<double>(doc->presentation.get().slide_size->cx) / 12700.0;
  const double slide_height = static_cast<double>(doc->presentation.get().slide_size->cy) / 12700.0;
  for (std::size_t layout = 0; layout < kHandoutLayoutCount; ++layout) {
    const std::size_t per_page = kHandoutSlidesPerPage[layout];
    auto pages = render_handout_pages(*doc, *package, layout, {});
    ASSERT_TRUE(pages.has_value()) << pages.error().message();
    // This is the page count rounded up. Seven slides at four a page give (7 + 3) / 4 = 2, and at
    // nine a page (7 + 8) / 9 = 1.
    ASSERT_EQ(pages->pages.size(), (7 + per_page - 1) / per_page) << per_page;
    const HandoutGeometry geometry = handout_geometry(width, height, layout);
    // The label runs on across the pages of one layout and starts again at 1 for the next layout.
    std::uint64_t next_label = 1;
    for (std::size_t p = 0; p < pages->pages.size(); ++p) {
      const scene::PageModel& page = *pages->pages[p];
      EXPECT_EQ(page.page_number, p + 1);
      // The neutral handout master draws nothing: the items are the
      // thumbnails, each the slide, four frame lines and the label, with
      // five writing lines at three a page.
      const std::size_t on_page = std::min<std::size_t>(per_page, 7 - p * per_page);
      const std::size_t each = geometry.writing_lines ? 11 : 6;
      ASSERT_EQ(page.items.size(), on_page * each) << per_page << " page " << p;
      for (std::size_t cell = 0; cell < on_page; ++cell) {
        // Each thumbnail adds a block of equal length, so its slide picture is at the start of the
        // block and its label five items later.
        const auto* slide = page.items[cell * each].get<scene::TransformGroup>();
        ASSERT_NE(slide, nullptr);
        const scene::PageRect box = handout_thumbnail_box(geometry, cell);
        const double scale = std::min(box.width / slide_width, box.height / slide_height);
        EXPECT_NEAR(slide->transform[0], scale, 1e-9) << per_page << " cell " << cell;
        EXPECT_NEAR(slide->transform[4], box.x + (box.width - scale * slide_width) / 2, 1e-9) << per_page << " cell " << cell;
        EXPECT_NEAR(slide->transform[5], box.y + (box.height - scale * slide_height) / 2, 1e-9) << per_page << " cell " << cell;
        const auto* label = page.items[cell * each + 5].get<scene::PositionedGlyphs>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, std::to_string(next_label++));
      }
    }
  }
}

TEST(HandoutPages, ADeckWithoutSlidesHasNoHandoutPages) {
  if (!pages_render()) GTEST_SKIP() << "page rendering is not in this build";
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  auto package = materialize_document_parts(*doc, true);
  ASSERT_TRUE(package.has_value());
  // A deck without slides is a success with zero pages and no diagnostics, not an error.
  auto pages = render_handout_pages(*doc, *package, 0, {});
  ASSERT_TRUE(pages.has_value()) << pages.error().message();
  EXPECT_TRUE(pages->pages.empty());
  EXPECT_TRUE(pages->diagnostics.empty());
}

}  // namespace
}  // namespace handout_pages_test
}  // namespace kavlo::engine
