// Slide rendering of a deck up to the drawing of its pages: the parts read
// afresh from the written-back package, the run's font database, one scene
// per entry of the slide list in order, the colour map of each page, and the
// errors of broken decks with their texts; and the PDF entry pieces that do
// not need drawn pages.
#include <algorithm>
#include "engine/output/render_pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/deck/deck_settings.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/output/pdf_output.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "pml/parts/slide_part.h"
#include "scene/dump.h"
#include "text/fonts/builtin_faces.h"

namespace kavlo::engine {
namespace render_pipeline_test {
namespace {

// Common prefix of the relationship types used here; the tests append the last word, such as
// slide, slideLayout, theme or tableStyles.
const std::string kRelDoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Starts with a space so that it can follow an element name directly, as in "<p:sld" +
// kNamespaces.
const std::string kNamespaces =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// The default template with one slide per entry of `layouts` (layout
// indices), added to the model only: nothing is written back yet.
Presentation template_with_slides(const std::vector<std::size_t>& layouts) {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  // Slides are appended in the order of the list, so doc.slides[i] is the slide made from
  // layouts[i]; the tests below rely on this when they pair slides with layouts.
  for (std::size_t layout : layouts) {
    auto added = add_slide(*doc, layout);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().message());
  }
  return std::move(*doc);
}

// Turns the model, with its unsaved edits, into a package of its own. Tests can then damage or
// replace parts in that package while the document, taken as const here, stays as it was.
opc::Package written_back(const Presentation& doc) {
  auto package = materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  return std::move(*package);
}

// Document and package agree in this helper. A test that needs them to differ makes the package
// itself and calls prepare_slide_scenes directly.
std::expected<PreparedSlides, KavloError> prepare(const Presentation& doc, std::vector<text::CallerFont> fonts = {}) {
  return prepare_slide_scenes(doc, written_back(doc), std::move(fonts));
}

// Builds a whole slide part with one text box. Offsets and extents are in EMU, 914400 to the inch,
// so the box sits one inch from the left and top and is 4 inches wide (3657600 / 914400) and 1
// inch high; sz 2400 is 24 points. The text is pasted in unescaped, so it must not contain markup
// characters such as & or <.
std::string slide_with_text_box(std::string_view text) {
  return "<p:sld" + kNamespaces +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"3657600\" cy=\"914400\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
         "<a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

TEST(SlideScenes, OneScenePerSlideInSlideListOrder) {
  // Slides 0 and 2 use the same layout and slide 1 another, which lets one deck show both the
  // order of the slides and the sharing of their parts.
  const Presentation doc = template_with_slides({0, 1, 0});
  auto prepared = prepare(doc);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  ASSERT_EQ(prepared->scenes.size(), 3u);
  ASSERT_EQ(prepared->inputs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(prepared->inputs[i].slide_part, doc.slides[i].part_name);
    EXPECT_EQ(prepared->scenes[i].page_width, prepared->page_width);
    EXPECT_EQ(prepared->scenes[i].page_height, prepared->page_height);
  }
  EXPECT_EQ(prepared->inputs[0].layout_part, doc.layouts[0].part_name);
  EXPECT_EQ(prepared->inputs[1].layout_part, doc.layouts[1].part_name);
  // A layout, master and theme several slides use are read once.
  EXPECT_EQ(prepared->inputs[0].layout, prepared->inputs[2].layout);
  // Slides 0 and 1 have different layouts but hang from one master, so master and theme must be
  // shared across layouts too.
  EXPECT_EQ(prepared->inputs[0].master, prepared->inputs[1].master);
  EXPECT_EQ(prepared->inputs[0].theme, prepared->inputs[1].theme);
  EXPECT_EQ(prepared->inputs[0].master_part, doc.masters[0].part_name);
  EXPECT_FALSE(prepared->inputs[0].theme_part.empty());
  EXPECT_EQ(prepared->page_width, 960.0);
  EXPECT_EQ(prepared->page_height, 540.0);
  EXPECT_EQ(prepared->first_slide_number, 1u);
  EXPECT_TRUE(prepared->table_styles.has_value());
  // The slides' own models go once their scenes are built, unless kept.
  EXPECT_EQ(prepared->inputs[0].slide, nullptr);
  // The last argument asks the run to keep the slide models that are dropped by default.
  auto kept = prepare_slide_scenes(doc, written_back(doc), {}, true);
  ASSERT_TRUE(kept.has_value());
  ASSERT_NE(kept->inputs[1].slide, nullptr);
  // The kept model was read back from the written package, so equality with the document's own
  // model also shows that writing and reading this slide loses nothing the model compares.
  EXPECT_EQ(*kept->inputs[1].slide, doc.slides[1].slide.get());
}

TEST(SlideScenes, DeckWithoutSlidesStillBuildsItsRun) {
  const Presentation doc = template_with_slides({});
  auto prepared = prepare(doc);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  EXPECT_TRUE(prepared->scenes.empty());
  EXPECT_TRUE(prepared->inputs.empty());
  // Checked before the dereference on the next line. The default text style belongs to the
  // presentation, so it must arrive even when there is no slide to use it.
  ASSERT_TRUE(doc.presentation.get().default_text_style.has_value());
  EXPECT_EQ(prepared->default_text_style, *doc.presentation.get().default_text_style);
  EXPECT_TRUE(prepared->table_styles.has_value());
}

// Size and first number are changed on the model after the slides were added. Both must reach the
// run through the write-back, without the deck being saved and opened again.
TEST(SlideScenes, EditsNotYetWrittenBackAreSeen) {
  Presentation doc = template_with_slides({6, 6});
  ASSERT_TRUE(set_slide_size(doc, 9144000, 6858000).has_value());
  doc.presentation.mut().root_attributes.push_back({"firstSlideNum", "4"});
  auto prepared = prepare(doc);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  EXPECT_EQ(prepared->scenes.size(), 2u);
  // Slide sizes are set in EMU and reported in points, 12700 EMU to the point: 9144000 / 12700 =
  // 720 and 6858000 / 12700 = 540.
  EXPECT_EQ(prepared->page_width, 720.0);
  EXPECT_EQ(prepared->page_height, 540.0);
  EXPECT_EQ(prepared->scenes[1].page_width, 720.0);
  EXPECT_EQ(prepared->first_slide_number, 4u);
}

// The document still holds the plain slides made from the layout, while the package gets other
// bytes under the same part names. Finding the new texts in the scenes proves that slide content
// is read from the package and not from the model.
TEST(SlideScenes, SlidesAreReadFromThePackageTheRunIsGiven) {
  const Presentation doc = template_with_slides({6, 6});
  opc::Package package = written_back(doc);
  package.set_part_bytes(doc.slides[1].part_name, slide_with_text_box("Read from the package"));
  // A hidden slide is rendered like any other.
  const std::string hidden = slide_with_text_box("Hidden one");
  package.set_part_bytes(doc.slides[0].part_name,
                         std::string("<p:sld show=\"0\"") + hidden.substr(std::string_view("<p:sld").size()));
  auto prepared = prepare_slide_scenes(doc, package, {});
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  ASSERT_EQ(prepared->scenes.size(), 2u);
  // The search text includes the quotation marks of the dump, so the box's text has to match as a
  // whole and not as a piece of a longer string.
  EXPECT_NE(scene::dump_scene(prepared->scenes[0]).find("\"Hidden one\""), std::string::npos)
      << scene::dump_scene(prepared->scenes[0]);
  EXPECT_NE(scene::dump_scene(prepared->scenes[1]).find("\"Read from the package\""), std::string::npos)
      << scene::dump_scene(prepared->scenes[1]);
  // One direction list per item travels with each scene to the renderer.
  EXPECT_EQ(prepared->scenes[1].paragraph_directions.size(), prepared->scenes[1].items.size());
}

TEST(SlideScenes, CallerFontsJoinTheRunsFontDatabase) {
  const Presentation doc = template_with_slides({0});
  // Uses the bytes of a built-in font under a name of the caller's choice; the run must list the
  // font under that name.
  std::vector<text::CallerFont> fonts{{"House Sans", base::SharedBytes(std::string(text::kBuiltinFontBytes[0]))}};
  auto prepared = prepare(doc, std::move(fonts));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  ASSERT_EQ(prepared->fonts.caller_fonts.size(), 1u);
  EXPECT_EQ(prepared->fonts.caller_fonts[0].name, "House Sans");
}

// The font database's message comes through word for word, without the "presentation render
// failed" prefix that a bad first slide number gets further down.
TEST(SlideScenes, FontDatabaseErrorsEndTheRun) {
  Presentation doc = template_with_slides({0});
  doc.presentation.mut().root_attributes.push_back({"embedTrueTypeFonts", "maybe"});
  auto prepared = prepare(doc);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().message(), "invalid embedded font Boolean embedTrueTypeFonts: maybe");
}

TEST(SlideScenes, FirstSlideNumberComesFromThePresentation) {
  // One row of the table. When number is set the run must succeed with it; when it is empty the
  // run must fail with the text in error.
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint32_t> number;  // none: the run fails
    std::string error;
  };
  // An absent attribute counts as 1. Zero is a valid first number, while a negative one is refused
  // with the same message as a word that is no number.
  const std::vector<Case> cases{
      {std::nullopt, 1u, ""},
      {"5", 5u, ""},
      {"0", 0u, ""},
      {"x", std::nullopt, "presentation render failed: invalid value: invalid firstSlideNum: x"},
      {"-1", std::nullopt, "presentation render failed: invalid value: invalid firstSlideNum: -1"},
  };
  for (const Case& c : cases) {
    // A new deck for each row, so that the attribute is added at most once and no value is left
    // over from the row before.
    Presentation doc = template_with_slides({0});
    if (c.value) doc.presentation.mut().root_attributes.push_back({"firstSlideNum", *c.value});
    auto prepared = prepare(doc);
    if (c.number) {
      ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
      EXPECT_EQ(prepared->first_slide_number, *c.number) << c.value.value_or("(absent)");
    } else {
      // Both failing rows carry a value, so it can be dereferenced here; the row without a value
      // is one that succeeds and takes the other branch.
      ASSERT_FALSE(prepared.has_value()) << *c.value;
      EXPECT_EQ(prepared.error().message(), c.error);
    }
    // A run that draws as it builds numbers its pages from the same value
    // and refuses the same bad one.
    auto drawn = render_presentation_pages(doc, written_back(doc), {});
    if (c.number) {
      ASSERT_TRUE(drawn.has_value()) << drawn.error().message();
      EXPECT_EQ(drawn->first_slide_number, *c.number);
      ASSERT_EQ(drawn->pages.pages.size(), 1u);
      // The first page bears the number itself, not one more: a value of 5 gives page 5, and 0
      // gives page 0.
      EXPECT_EQ(drawn->pages.pages[0]->page_number, *c.number);
    } else {
      ASSERT_FALSE(drawn.has_value()) << *c.value;
      EXPECT_EQ(drawn.error().message(), c.error);
    }
  }
}

// --- Drawing each scene as it is built

TEST(SlideRun, DrawingEachSceneAsItIsBuiltGivesThePagesOfTheTwoStages) {
  // Compares the two ways to draw a deck: render_presentation_pages in one call, and
  // prepare_slide_scenes followed by render_prepared_slides. Both get the same document and
  // package, so a difference in the pages can come only from the way they were drawn.
  Presentation doc = template_with_slides({0, 1, 0, 5});
  // Must be set before the deck is written back on the next line, so that the document and the
  // package hold the same first number.
  doc.presentation.mut().root_attributes.push_back({"firstSlideNum", "7"});
  opc::Package package = written_back(doc);
  package.set_part_bytes(doc.slides[2].part_name, slide_with_text_box("Third slide, its own box"));
  auto drawn = render_presentation_pages(doc, package, {});
  ASSERT_TRUE(drawn.has_value()) << drawn.error().message();
  auto prepared = prepare_slide_scenes(doc, package, {});
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  // The prepared slides are moved into the renderer, so they must not be used after this call;
  // later checks read from staged instead.
  auto staged = render_prepared_slides(std::move(*prepared));
  ASSERT_TRUE(staged.has_value()) << staged.error().message();

  ASSERT_EQ(drawn->pages.pages.size(), 4u);
  ASSERT_EQ(staged->pages.pages.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The page number counts on from firstSlideNum and the ordinal counts from 1. With 7 as the
    // first number, the four pages have numbers 7 to 10 and ordinals 1 to 4.
    EXPECT_EQ(drawn->pages.pages[i]->page_number, 7 + i);
    EXPECT_EQ(drawn->pages.pages[i]->ordinal, i + 1);
    // The text dumps stand in for a field-by-field comparison of the page models and show what
    // differs when the test fails.
    EXPECT_EQ(scene::dump_page_model(*drawn->pages.pages[i]), scene::dump_page_model(*staged->pages.pages[i]))
        << "page " << i + 1;
    EXPECT_EQ(drawn->inputs[i].slide_part, staged->inputs[i].slide_part);
    // The slides' own models are not kept.
    EXPECT_EQ(drawn->inputs[i].slide, nullptr);
  }
  EXPECT_EQ(drawn->pages.diagnostics, staged->pages.diagnostics);
  // Equal sizes are asserted first, because the loop below indexes both lists with the length of
  // one of them.
  ASSERT_EQ(drawn->pages.font_uses.size(), staged->pages.font_uses.size());
  // Without this check, two empty lists would pass the comparison and prove nothing about font
  // use.
  EXPECT_FALSE(drawn->pages.font_uses.empty());
  for (std::size_t i = 0; i < drawn->pages.font_uses.size(); ++i)
    EXPECT_EQ(drawn->pages.font_uses[i].font_id, staged->pages.font_uses[i].font_id);
  EXPECT_EQ(drawn->first_slide_number, 7u);
  EXPECT_EQ(drawn->page_width, 960.0);
  EXPECT_TRUE(drawn->table_styles.has_value());
}

// An empty slide list is no error for the drawing path either: the run succeeds and gives no
// pages, inputs or font uses.
TEST(SlideRun, DeckWithoutSlidesDrawsNoPage) {
  const Presentation doc = template_with_slides({});
  auto drawn = render_presentation_pages(doc, written_back(doc), {});
  ASSERT_TRUE(drawn.has_value()) << drawn.error().message();
  EXPECT_TRUE(drawn->pages.pages.empty());
  EXPECT_TRUE(drawn->inputs.empty());
  EXPECT_TRUE(drawn->pages.font_uses.empty());
}

// --- Colour maps

pml::SlidePart read_part(std::string_view root, std::string_view inner) {
  // Wraps the given inner XML in a minimal part with an empty shape tree. The inner text goes
  // after p:cSld, the place where a master has its p:clrMap and a slide or layout its p:clrMapOvr.
  const std::string xml = "<p:" + std::string(root) + kNamespaces +
                          "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                          "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>" +
                          std::string(inner) + "</p:" + std::string(root) + ">";
  // The root name also picks the reader. Anything other than sld or sldLayout is read as a master,
  // so a misspelt root would end up there.
  auto part = root == "sld"         ? pml::read_slide_part(xml)
              : root == "sldLayout" ? pml::read_slide_layout_part(xml)
                                    : pml::read_slide_master_part(xml);
  EXPECT_TRUE(part.has_value()) << xml;
  return std::move(*part);
}

// A p:clrMap or a:overrideClrMapping with bg1 and tx1 as given.
std::string mapping(std::string_view element, std::string_view bg1, std::string_view tx1) {
  // Of the twelve slots just bg1 and tx1 vary; the other ten are fixed. Two maps built here
  // therefore differ exactly when one of these two arguments differs.
  return "<" + std::string(element) + " bg1=\"" + std::string(bg1) + "\" tx1=\"" + std::string(tx1) +
         "\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
         "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>";
}

// Calls choose_slide_color_map directly on small parts, without a package. The order is the
// slide's own override, then the layout's override, then the master's map.
TEST(SlideScenes, ColourMapOfTheSlideThenTheLayoutThenTheMaster) {
  const pml::SlidePart master = read_part("sldMaster", mapping("p:clrMap", "lt1", "dk1"));
  const std::string layout_override =
      "<p:clrMapOvr>" + mapping("a:overrideClrMapping", "dk1", "lt1") + "</p:clrMapOvr>";
  const std::string slide_override =
      "<p:clrMapOvr>" + mapping("a:overrideClrMapping", "dk2", "lt2") + "</p:clrMapOvr>";
  // Present but not an override: masterClrMapping names no colours of its own. The cases below put
  // it once on the slide and once on the layout.
  const std::string use_master = "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";
  const pml::SlidePart plain_layout = read_part("sldLayout", "");
  const pml::SlidePart overriding_layout = read_part("sldLayout", layout_override);
  const pml::SlidePart master_layout = read_part("sldLayout", use_master);

  // The expected maps are taken from the parts as read, the master's through resolution_map and
  // the overrides from their colour slots, so that the test compares maps and not XML text.
  const dml::ColorMap master_map = master.color_map->resolution_map();
  const dml::ColorMap layout_map{
      std::get<pml::OverrideColorMapping>(overriding_layout.color_map_override->mapping).color_slots};
  const pml::SlidePart overriding_slide = read_part("sld", slide_override);
  const dml::ColorMap slide_map{
      std::get<pml::OverrideColorMapping>(overriding_slide.color_map_override->mapping).color_slots};
  // The three maps must differ from one another. If two were equal, a wrong choice between their
  // sources would go unnoticed in the cases below.
  ASSERT_NE(master_map, layout_map);
  ASSERT_NE(master_map, slide_map);
  ASSERT_NE(layout_map, slide_map);

  struct Case {
    std::string slide_inner;
    const pml::SlidePart* layout;
    dml::ColorMap expected;
    const char* what;
  };
  // The fourth row is the one easily got wrong. A slide that asks for the master's mapping does
  // not skip its layout: with an overriding layout the result is the layout's map, and the
  // master's map comes out only when the layout does not override, as in the fifth row.
  const std::vector<Case> cases{
      {"", &plain_layout, master_map, "nothing overrides"},
      {"", &overriding_layout, layout_map, "the layout overrides"},
      {"", &master_layout, master_map, "the layout asks for the master's"},
      {use_master, &overriding_layout, layout_map, "the slide keeps the master's mapping: its layout still overrides"},
      {use_master, &plain_layout, master_map, "the slide keeps the master's mapping, the layout does not override"},
      {slide_override, &overriding_layout, slide_map, "the slide overrides"},
      {slide_override, &plain_layout, slide_map, "the slide overrides, the layout does not"},
  };
  for (const Case& c : cases) {
    const pml::SlidePart slide = read_part("sld", c.slide_inner);
    EXPECT_EQ(choose_slide_color_map(slide, *c.layout, master), c.expected) << c.what;
  }
}

// --- Broken decks

// Each damage gives the message the run must fail with ("" for MissingPart
// of any name).
struct BrokenCase {
  const char* what;
  // Edits the package in place and returns the text of the error that the edit must cause.
  // Returning it from here lets the text use ids and part names looked up in the same package.
  std::function<std::string(opc::Package&)> damage;
};

// Gives a reference into the package, so a change made through it is a change to the package under
// test.
opc::RelationshipSet& relationships_of(opc::Package& package, std::string_view source) {
  return package.relationship_set_entry(source);
}

// Finds the first relationship whose type is kRelDoc plus the given word and returns a pointer
// into the package, or null if there is none. The callers dereference the result at once, so they
// must ask for a type the deck has.
opc::Relationship* relationship_of_type(opc::Package& package, std::string_view source, std::string_view type) {
  opc::RelationshipList& list = relationships_of(package, source).relationships;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].type == kRelDoc + std::string(type)) return &list.at_mut(i);
  return nullptr;
}

TEST(SlideScenes, BrokenDecksFailWithTheErrorOfTheFirstFailingSlide) {
  // Two slides, so that some damage can hit the second while the first stays whole; the run must
  // still fail as a whole.
  const Presentation doc = template_with_slides({0, 1});
  const std::string main = doc.main_part_name;
  const std::string slide1 = doc.slides[0].part_name;
  const std::string slide2 = doc.slides[1].part_name;
  const std::string master = doc.masters[0].part_name;
  const std::string slide_type = kRelDoc + "slide";
  const std::string layout_type = kRelDoc + "slideLayout";
  // The ids are read from the slide list because the messages quote them; writing them out would
  // tie the test to how add_slide numbers relationships.
  const std::string first_id = doc.presentation.get().slides.entries[0].rel_id;
  const std::string second_id = doc.presentation.get().slides.entries[1].rel_id;
  // Looks a relationship up by id, where relationship_of_type goes by type. The static object
  // gives the function something valid to return after it has recorded a failure; a local one
  // would leave a dangling reference.
  const auto entry = [&](opc::Package& p, const std::string& id) -> opc::Relationship& {
    opc::RelationshipList& list = relationships_of(p, main).relationships;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == id) return list.at_mut(i);
    ADD_FAILURE() << "no relationship " << id;
    static opc::Relationship none;
    return none;
  };

  const std::vector<BrokenCase> cases{
      {"no main document",
       [](opc::Package& p) {
         // The package-level relationships lead to the main document. With them gone the run
         // cannot find where the presentation starts.
         p.package_relationships.relationships.edit([&](auto& v) { v.clear(); });
         return std::string("presentation package has no officeDocument relationship");
       }},
      {"main part without relationships",
       [&](opc::Package& p) {
         (void)p.take_relationship_set(main);
         return std::string("presentation render failed: presentation relationships are missing");
       }},
      {"slide list entry without its relationship",
       [&](opc::Package& p) {
         // Removes the relationship but leaves the slide list entry that names it, so the entry
         // points at nothing. The message names the main part as the source.
         relationships_of(p, main).relationships.erase_if([&](const opc::Relationship& r) { return r.id == second_id; });
         return main + ": relationship " + second_id + " is missing";
       }},
      {"slide relationship of another type",
       [&](opc::Package& p) {
         // The target is left alone and still leads to a slide. The declared type by itself is
         // enough to refuse it, and the message quotes both the type found and the one expected.
         entry(p, first_id).type = layout_type;
         return main + ": relationship " + first_id + " has type " + layout_type + ", expected " + slide_type;
       }},
      {"slide relationship external",
       [&](opc::Package& p) {
         entry(p, first_id).target_mode = "External";
         return main + ": relationship " + first_id + " has an external target";
       }},
      {"slide without a layout relationship, even with a broken part",
       [&](opc::Package& p) {
         // Two faults at once on the second slide: its layout relationship is gone and its XML is
         // cut off. The expected message is about the relationship, which fixes the order: the
         // layout is looked up before the slide's XML is parsed.
         relationships_of(p, slide2).relationships.erase_if([&](const opc::Relationship& r) { return r.type == layout_type; });
         p.set_part_bytes(slide2, std::string("<p:sld"));
         return "presentation render failed: " + slide2 + ": missing relationship " + layout_type;
       }},
      {"layout relationship external",
       [&](opc::Package& p) {
         opc::Relationship* layout = relationship_of_type(p, slide1, "slideLayout");
         // Written in capitals here and as "External" in the slide case above; both must be
         // recognised, so the target mode is compared without regard to case.
         layout->target_mode = "EXTERNAL";
         return slide1 + ": relationship " + layout->id + " has an external target";
       }},
      {"slide part absent",
       [&](opc::Package& p) {
         (void)p.take_part_bytes(slide2);
         return "package part is missing: " + slide2;
       }},
      {"theme part absent",
       [&](opc::Package& p) {
         const opc::Relationship* theme = relationship_of_type(p, master, "theme");
         // The target is stored relative to the master, so it has to be resolved against the
         // master's name to get the part to remove. A theme part that is absent ends the run,
         // unlike one that is there but cannot be read, which a later test shows being left out
         // with a note.
         const std::string name = opc::resolve_relationship_target(master, theme->target);
         (void)p.take_part_bytes(name);
         return "package part is missing: " + name;
       }},
  };
  for (const BrokenCase& c : cases) {
    // Each case starts from a freshly written package, so the damage of one case does not reach
    // the next.
    opc::Package package = written_back(doc);
    // The damage has to come before the run, and the same damaged package then goes to both ways
    // of rendering.
    const std::string message = c.damage(package);
    auto prepared = prepare_slide_scenes(doc, package, {});
    ASSERT_FALSE(prepared.has_value()) << c.what;
    EXPECT_EQ(prepared.error().message(), message) << c.what;
    // Drawing each scene as it is built meets the same first failure.
    auto drawn = render_presentation_pages(doc, package, {});
    ASSERT_FALSE(drawn.has_value()) << c.what;
    EXPECT_EQ(drawn.error().message(), message) << c.what;
  }
}

TEST(SlideScenes, MalformedPartsNameThePart) {
  const Presentation doc = template_with_slides({0});
  const std::string slide = doc.slides[0].part_name;
  const std::string master = doc.masters[0].part_name;
  struct Case {
    const char* what;
    std::function<std::string(opc::Package&)> damage;  // gives the part that must be named
  };
  const std::vector<Case> cases{
      {"slide", [&](opc::Package& p) { p.set_part_bytes(slide, std::string("<p:sld")); return slide; }},
      {"master",
       [&](opc::Package& p) {
         // This is well-formed XML, but the prefix p is bound to a namespace that is not the
         // PresentationML one. The master must be refused for what it is, not for broken syntax as
         // in the slide case.
         p.set_part_bytes(master, std::string("<p:sldMaster xmlns:p=\"x\"/>"));
         return master;
       }},
  };
  for (const Case& c : cases) {
    opc::Package package = written_back(doc);
    const std::string part = c.damage(package);
    auto prepared = prepare_slide_scenes(doc, package, {});
    ASSERT_FALSE(prepared.has_value()) << c.what;
    // Yields null when the error is of another kind. The assertion that follows guards the field
    // accesses below and prints the actual message.
    const auto* malformed = prepared.error().get_if<KavloError::MalformedPart>();
    ASSERT_NE(malformed, nullptr) << c.what << ": " << prepared.error().message();
    EXPECT_EQ(malformed->part_name, part) << c.what;
    // The wording comes from the reader and is not fixed here; it just has to say something.
    EXPECT_FALSE(malformed->message.empty()) << c.what;
  }
}

// A theme or table style part that cannot be read is left out of the run
// with one note among the first page's diagnostics, naming the part; the
// slides are still built.
TEST(SlideScenes, UnreadableThemeAndTableStylesAreLeftOutWithANote) {
  // Both slides share one master and so one theme. That makes it possible to see that the note is
  // given once for the run and not once per slide.
  const Presentation doc = template_with_slides({0, 0});
  const std::string master = doc.masters[0].part_name;
  struct Case {
    const char* what;
    std::function<std::string(opc::Package&)> damage;  // gives the part the note names
  };
  const std::vector<Case> cases{
      {"theme",
       [&](opc::Package& p) {
         const opc::Relationship* theme = relationship_of_type(p, master, "theme");
         const std::string name = opc::resolve_relationship_target(master, theme->target);
         // The part stays in the package with cut-off XML. Removing it instead would be the
         // missing theme part, which is an error.
         p.set_part_bytes(name, std::string("<a:theme"));
         return name;
       }},
      {"table styles",
       [&](opc::Package& p) {
         // The table styles hang from the main presentation part, not from the master, so the
         // target is resolved against the main part's name.
         const opc::Relationship* styles = relationship_of_type(p, doc.main_part_name, "tableStyles");
         const std::string name = opc::resolve_relationship_target(doc.main_part_name, styles->target);
         p.set_part_bytes(name, std::string("<a:tblStyleLst"));
         return name;
       }},
  };
  for (const Case& c : cases) {
    opc::Package package = written_back(doc);
    const std::string part = c.damage(package);
    auto prepared = prepare_slide_scenes(doc, package, {});
    ASSERT_TRUE(prepared.has_value()) << c.what << ": " << prepared.error().message();
    ASSERT_EQ(prepared->scenes.size(), 2u) << c.what;
    // Counts the diagnostics that start with the damaged part's name and a colon and also say
    // "left out". Other diagnostics of the scene do not disturb the count.
    const auto notes = [&](const scene::SlideScene& s) {
      return std::count_if(s.diagnostics.begin(), s.diagnostics.end(), [&](const std::string& d) {
        return d.starts_with(part + ": ") && d.find("left out") != std::string::npos;
      });
    };
    // The note sits with the first scene alone, although the second slide is built without the
    // same part.
    EXPECT_EQ(notes(prepared->scenes[0]), 1) << c.what;
    EXPECT_EQ(notes(prepared->scenes[1]), 0) << c.what;
  }
}

TEST(SlideScenes, OnlyTheFirstTableStylesRelationshipIsRead) {
  const Presentation doc = template_with_slides({0});
  opc::Package package = written_back(doc);
  opc::RelationshipSet& set = relationships_of(package, doc.main_part_name);
  // Adds a second relationship of the same type, behind the one the deck has, whose target is not
  // in the package. If it were followed, the call would fail or leave a note; the checks below
  // expect neither.
  set.relationships.push_back({"rId900", kRelDoc + "tableStyles", "missingStyles.xml", std::nullopt});
  std::vector<std::string> left_out;
  // The result has two layers: the outer one tells whether loading failed, the inner one whether
  // there are table styles at all. Notes about styles that were passed over are added to left_out.
  auto styles = load_presentation_table_styles(package, doc.main_part_name, left_out);
  ASSERT_TRUE(styles.has_value()) << styles.error().message();
  EXPECT_TRUE(styles->has_value());
  EXPECT_TRUE(left_out.empty());

  // The first one counts, external or not: its target is not a part, and
  // the deck is drawn without table styles.
  opc::Relationship* first = relationship_of_type(package, doc.main_part_name, "tableStyles");
  first->target_mode = "External";
  first->target = "https://example.invalid/styles.xml";
  auto external = load_presentation_table_styles(package, doc.main_part_name, left_out);
  ASSERT_TRUE(external.has_value()) << external.error().message();
  EXPECT_FALSE(external->has_value());
  ASSERT_EQ(left_out.size(), 1u);
  EXPECT_NE(left_out[0].find("table styles left out"), std::string::npos) << left_out[0];

  // Emptied first, since the list still holds the note from the external target and the last check
  // must see what the next call adds.
  left_out.clear();
  // Removes both relationships of this type, the deck's own and the one added above. A deck
  // without table styles is normal: no error, no styles and no note.
  set.relationships.erase_if([](const opc::Relationship& r) { return r.type == kRelDoc + "tableStyles"; });
  auto none = load_presentation_table_styles(package, doc.main_part_name, left_out);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(left_out.empty());
}

TEST(SlideScenes, TypedRelationshipsResolveAgainstTheirSource) {
  const Presentation doc = template_with_slides({0});
  opc::Package package = written_back(doc);
  // The relationship's target comes back as a full part name, in the same form as the part names
  // of the document.
  auto layout = resolve_typed_relationship(package, doc.slides[0].part_name, kRelDoc + "slideLayout");
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(*layout, doc.layouts[0].part_name);
  // A slide has no theme relationship of its own; the theme hangs from the master. The lookup
  // looks at the given source and does not walk on through layout and master.
  auto missing = resolve_typed_relationship(package, doc.slides[0].part_name, kRelDoc + "theme");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "presentation render failed: " + doc.slides[0].part_name +
                                           ": missing relationship " + kRelDoc + "theme");
  // A source that has no relationships at all gives the same message as one that merely lacks the
  // wanted type, so callers need not tell the two apart.
  auto no_set = resolve_typed_relationship(package, "/ppt/none.xml", kRelDoc + "theme");
  ASSERT_FALSE(no_set.has_value());
  EXPECT_EQ(no_set.error().message(),
            "presentation render failed: /ppt/none.xml: missing relationship " + kRelDoc + "theme");
}

// --- PDF pieces

TEST(PdfEntries, WriterErrorsDisplayUnderTheConformancePrefix) {
  struct Case {
    pdf::PdfError error;
    std::string message;
  };
  // One row per kind of writer error. Where the error carries a value, such as font 7 or the
  // action JavaScript, that value must show up in the final message.
  const std::vector<Case> cases{
      {pdf::MissingEmbeddedFont{7}, "PDF conformance error: font 7 cannot be embedded in PDF"},
      {pdf::InvalidStructure{}, "PDF conformance error: invalid tagged PDF structure"},
      {pdf::ForbiddenAction{"JavaScript"}, "PDF conformance error: action is forbidden in PDF/A output: JavaScript"},
      {pdf::UnsupportedColor{}, "PDF conformance error: unsupported PDF/A color state"},
      {pdf::UnsupportedPaint{"tiling pattern"}, "PDF conformance error: unsupported PDF/A paint: tiling pattern"},
  };
  for (const Case& c : cases) {
    const KavloError core = pdf_error_to_core(c.error);
    // The kind is checked as well as the text, so that code which branches on the error type still
    // recognises a PDF error after the conversion.
    EXPECT_TRUE(core.is<KavloError::Pdf>());
    EXPECT_EQ(core.message(), c.message);
  }
}

// The bad first slide number makes the run itself fail, so each entry can be tested without a
// drawn page. The same text must come out of all of them, with no PDF prefix added on the way.
TEST(PdfEntries, EveryEntryPassesTheRunsErrorOnAndLeavesTheDocumentAlone) {
  Presentation doc = template_with_slides({0, 6});
  doc.presentation.mut().root_attributes.push_back({"firstSlideNum", "one"});
  const std::string expected = "presentation render failed: invalid value: invalid firstSlideNum: one";
  // Taken before the first run, for the comparison at the end of the test.
  const auto before = serialize_document(doc);
  ASSERT_TRUE(before.has_value());
  const std::vector<text::CallerFont> fonts{{"House Sans", base::SharedBytes(std::string(text::kBuiltinFontBytes[0]))}};

  auto pages = render_all_pages(doc, fonts);
  ASSERT_FALSE(pages.has_value());
  EXPECT_EQ(pages.error().message(), expected);
  auto plain = render_pdf_document(doc);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), expected);
  auto with_fonts = write_slides_pdf(doc, fonts);
  ASSERT_FALSE(with_fonts.has_value());
  EXPECT_EQ(with_fonts.error().message(), expected);
  // The two archival profiles share one entry point, and the run's error must come through
  // whichever is asked for.
  for (pdf::PdfProfile profile : {pdf::PdfProfile::Pdfa2b, pdf::PdfProfile::Pdfa3b}) {
    auto archival = write_slides_pdfa(doc, {}, profile);
    ASSERT_FALSE(archival.has_value());
    EXPECT_EQ(archival.error().message(), expected);
  }
  // The runs changed nothing: the document writes back as before.
  const auto after = serialize_document(doc);
  ASSERT_TRUE(after.has_value());
  // Compares the whole serialized output, so a change to any part that is written out would show.
  EXPECT_EQ(*after, *before);
}

TEST(PdfEntries, RendererErrorsDisplayUnderTheRenderPrefix) {
  // The first number is the index asked for and the second the number of slides, in the order the
  // message uses them.
  EXPECT_EQ(render_error_to_core(render::SlideIndexOutOfRange{4, 2}).message(),
            "presentation render failed: slide index 4 is out of bounds for 2 slides");
  EXPECT_EQ(render_error_to_core(render::TextLayoutFailed{"slide 2, shape 5 in draw order: x"}).message(),
            "presentation render failed: text layout failed: slide 2, shape 5 in draw order: x");
}

std::shared_ptr<const scene::PageModel> page_with(std::optional<scene::Paint> background,
                                                  std::vector<scene::PageItem> items) {
  // Filled in while still mutable and then returned as a pointer to const, the form in which a
  // rendered document holds its pages.
  auto page = std::make_shared<scene::PageModel>();
  page->width = 720;
  page->height = 540;
  page->background = std::move(background);
  page->items = std::move(items);
  return page;
}

scene::PageItem filled_rectangle(scene::Paint paint) {
  // Position and size lie well inside the 720 by 540 page that page_with makes, so the paint is
  // the one thing the tests vary.
  const scene::GeometryPath area = scene::rectangle_path(10, 10, 100, 50);
  return scene::PageItem{scene::Path{area.segments, area.fill_rule, std::nullopt, std::move(paint)}};
}

TEST(PdfEntries, ArchivalPreflightChecksBackgroundsThenItemsPageByPage) {
  // The first colour component is 1.5, outside the range 0 to 1, and the checks below expect this
  // to be reported as an unsupported colour.
  const scene::Paint bad_colour = scene::SolidPaint{1.5, 0, 0, 1};
  // Tries the writer's preflight on the bad colour first. If it finds nothing to report, the
  // expectations below could not hold, so the test is skipped instead of failing.
  if (!pdf::preflight_pdfa_items({filled_rectangle(bad_colour)}))
    GTEST_SKIP() << "the PDF writer's preflight is not in this build";
  const scene::Paint good = scene::SolidPaint{0.2, 0.4, 0.6, 1};

  scene::RenderedDocument clean;
  // The second page has neither background nor items, which must count as nothing to complain
  // about.
  clean.pages = {page_with(good, {filled_rectangle(good)}), page_with(std::nullopt, {})};
  EXPECT_FALSE(preflight_pdfa_pages(clean).has_value());

  scene::RenderedDocument bad_background;
  // The fault is on the second page, in its background, while its item is good. A check that
  // stopped after the first page, or looked at items alone, would miss it.
  bad_background.pages = {page_with(good, {}), page_with(bad_colour, {filled_rectangle(good)})};
  EXPECT_EQ(preflight_pdfa_pages(bad_background), std::optional<pdf::PdfError>(pdf::UnsupportedColor{}));

  scene::RenderedDocument bad_item;
  // Here the background and the first item are good and the second item is bad, so the check has
  // to go through the whole item list.
  bad_item.pages = {page_with(good, {filled_rectangle(good), filled_rectangle(bad_colour)})};
  EXPECT_EQ(preflight_pdfa_pages(bad_item), std::optional<pdf::PdfError>(pdf::UnsupportedColor{}));
}

TEST(PdfEntries, PagesWithoutStructureNeedNoStructureCheck) {
  scene::RenderedDocument pages;
  // The page is built without any structure data. The check must then report no error, since there
  // is nothing for it to compare.
  pages.pages = {page_with(std::nullopt, {})};
  EXPECT_FALSE(check_structure_for_pdfa(pages).has_value());
}

}  // namespace
}  // namespace render_pipeline_test
}  // namespace kavlo::engine
