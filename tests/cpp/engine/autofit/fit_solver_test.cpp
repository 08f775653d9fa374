// The autofit owners of a deck and the solver over them: the owner scan of
// XML texts, the contexts every owner gets per page, the admitted ladder of
// pairs with the trial of one pair, the search over every context of an
// owner, and the font diagnostics of a measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/autofit/fit_frames.h"
#include "engine/autofit/fit_measure.h"
#include "engine/autofit/fit_owners.h"
#include "engine/autofit/fit_search.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "generated_deck.h"
#include "render/error.h"

namespace kavlo::engine {
namespace fit_solver_test {
namespace {

using test_support::deck_bytes;
using test_support::shape_tree;
using test_support::slide_part;

// These are namespace declarations to splice into the root tag of a test document. The scan goes
// by namespace, not by prefix or local name alone, so each fragment has to bind the prefixes it
// uses.
const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
const std::string kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kC = "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

// ---- owner scan --------------------------------------------------------------

struct ScanCase {
  const char* name;
  std::string xml;
  // One number for each owner expected, in document order: 0 for no autofit, 1 for normal autofit,
  // 2 for shape autofit. An empty list means the XML has no owner, which differs from {0}, an
  // owner without autofit.
  std::vector<std::uint8_t> owners;
};

TEST(AutofitOwnerScan, ListsOwnersInDocumentOrderWithTheirAutofit) {
  // An owner is a bodyPr directly inside a text body, chart text properties or chart rich text.
  // The autofit must be a direct child of that bodyPr, the last such child decides, and an element
  // of an unknown vocabulary hides the bodies below it, while both branches of alternate content
  // are counted.
  const std::vector<ScanCase> cases = {
      {"norm then empty",
       "<p:sld " + kP + " " + kA +
           "><p:sp><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr></p:txBody></p:sp>"
           "<p:sp><p:txBody><a:bodyPr/></p:txBody></p:sp></p:sld>",
       {1, 0}},
      {"shape autofit", "<p:txBody " + kP + " " + kA + "><a:bodyPr><a:spAutoFit/></a:bodyPr></p:txBody>", {2}},
      {"no autofit", "<p:txBody " + kP + " " + kA + "><a:bodyPr><a:noAutofit/></a:bodyPr></p:txBody>", {0}},
      {"later child wins",
       "<p:txBody " + kP + " " + kA + "><a:bodyPr><a:spAutoFit/><a:normAutofit/></a:bodyPr></p:txBody>", {1}},
      {"table cell body", "<a:tc " + kA + "><a:txBody><a:bodyPr><a:normAutofit/></a:bodyPr></a:txBody></a:tc>", {1}},
      {"chart text properties and rich text",
       "<c:chartSpace " + kC + " " + kA +
           "><c:txPr><a:bodyPr><a:normAutofit/></a:bodyPr></c:txPr><c:rich><a:bodyPr/></c:rich></c:chartSpace>",
       {1, 0}},
      {"body properties outside a text body", "<p:sp " + kP + " " + kA + "><a:bodyPr><a:normAutofit/></a:bodyPr></p:sp>",
       {}},
      {"autofit nested one level deeper",
       "<p:txBody " + kP + " " + kA + "><a:bodyPr><a:extLst><a:normAutofit/></a:extLst></a:bodyPr></p:txBody>", {0}},
      {"foreign vocabulary around the body",
       "<p:sld " + kP + " " + kA + " xmlns:x=\"urn:x\"><x:ext><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr>"
           "</p:txBody></x:ext></p:sld>",
       {}},
      {"diagram namespace text body is no owner",
       "<d:txBody xmlns:d=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" " + kA +
           "><a:bodyPr><a:normAutofit/></a:bodyPr></d:txBody>",
       {}},
      {"both branches of alternate content",
       "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" " + kP + " " +
           kA +
           "><mc:Choice Requires=\"a\"><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr></p:txBody></mc:Choice>"
           "<mc:Fallback><p:txBody><a:bodyPr/></p:txBody></mc:Fallback></mc:AlternateContent>",
       {1, 0}},
      {"no owner at all", "<p:sld " + kP + "/>", {}},
  };
  for (const ScanCase& c : cases) {
    // The scan takes plain text and returns a result, so a failed case stops here with its name
    // before the list is read.
    auto owners = find_autofit_owners(c.xml);
    ASSERT_TRUE(owners.has_value()) << c.name << ": " << owners.error().message();
    EXPECT_EQ(*owners, c.owners) << c.name;
  }
}

TEST(AutofitOwnerScan, MalformedXmlIsARenderError) {
  // Which input the scan refuses depends on the reader below it, so the test tries an unclosed
  // document first and falls back to a tag broken in the middle.
  auto owners = find_autofit_owners("<p:txBody " + kP + "><a:bodyPr>");
  if (owners) {
    // An unclosed document is accepted by the pull reader; a broken tag is not.
    owners = find_autofit_owners("<p:txBody " + kP + "><a:bodyPr </p:txBody>");
  }
  ASSERT_FALSE(owners.has_value());
  // Compares just the prefix, because the rest of the message is the XML reader's own wording.
  EXPECT_TRUE(owners.error().message().starts_with("presentation render failed: autofit owner XML: "))
      << owners.error().message();
}

// ---- ladder and trial ------------------------------------------------------

TEST(AutofitLadder, AdmitsExactlyTheFourteenPairsInOrder) {
  // Pairs are font scale and line spacing reduction in thousandths of a percent. The order
  // matters, since the search takes the first pair that fits: reduction is tried before a smaller
  // font, then the scale falls in steps of 7.5 points down to 25 %, with the reduction fixed at 20
  // % from 85 % on.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {100000, 0},     {100000, 10000}, {92500, 0},      {92500, 10000}, {92500, 20000},
      {85000, 20000},  {77500, 20000},  {70000, 20000},  {62500, 20000}, {55000, 20000},
      {47500, 20000},  {40000, 20000},  {32500, 20000},  {25000, 20000}};
  // The sizes are asserted equal first, so the loop can index both lists with one counter.
  ASSERT_EQ(kAutofitLadder.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kAutofitLadder[i].font_scale, expected[i].first) << i;
    EXPECT_EQ(kAutofitLadder[i].line_spacing_reduction, expected[i].second) << i;
  }
  // Each refused pair misses the ladder in its own way: a scale between steps, a scale on the
  // ladder with too little or too much reduction, a reduction of 30 %, and the step that would
  // follow below the 25 % floor (25 - 7.5 = 17.5).
  for (const AutofitPair refused : {AutofitPair{90000, 10000}, AutofitPair{85000, 0}, AutofitPair{100000, 20000},
                                    AutofitPair{25000, 30000}, AutofitPair{17500, 20000}})
    EXPECT_FALSE(autofit_pair_admitted(refused)) << refused.font_scale << " " << refused.line_spacing_reduction;
}

// Makes a paragraph with one run per entry of run_sizes, so item i is run i. A line break always
// follows the runs, which means that code walking the items must cope with one that is not a run.
// nullopt leaves a size unset.
scene::PreparedParagraph paragraph_of(std::vector<std::optional<double>> run_sizes, std::optional<double> end_size) {
  scene::PreparedParagraph paragraph;
  for (const auto& size : run_sizes) {
    scene::PreparedRun run;
    run.text = "x";
    run.style.size = size;
    paragraph.items.emplace_back(run);
  }
  paragraph.items.emplace_back(scene::PreparedLineBreak{});
  paragraph.end_style.size = end_size;
  return paragraph;
}

TEST(AutofitQuantization, RoundsEverySizeToWholePointsAtTheScale) {
  struct Case {
    std::optional<double> size;
    double scale;
    double expected;
  };
  // Halves round up: 18 x 0.25 = 4.5 gives 5. An unset run size counts as 18 pt, so 18 x 0.7 =
  // 12.6 gives 13. A size may also stay where it was: 1 x 0.55 = 0.55 gives 1.
  const std::vector<Case> cases = {{18.0, 0.925, 17.0}, {18.0, 0.25, 5.0}, {std::nullopt, 0.7, 13.0},
                                   {24.0, 1.0, 24.0},   {10.5, 0.85, 9.0}, {1.0, 0.55, 1.0}};
  for (const Case& c : cases) {
    auto out = quantize_paragraph_sizes({paragraph_of({c.size}, std::nullopt)}, c.scale);
    ASSERT_TRUE(out.has_value());
    const auto& run = std::get<scene::PreparedRun>((*out)[0].items[0]);
    EXPECT_EQ(run.style.size, c.expected) << c.scale;
    EXPECT_FALSE((*out)[0].end_style.size.has_value());  // an unset end size stays unset
  }
  // A set end size is scaled like a run size. 20 x 0.625 = 12.5 gives 13, which rounding halves to
  // the even number would turn into 12.
  auto ends = quantize_paragraph_sizes({paragraph_of({}, 20.0)}, 0.625);
  ASSERT_TRUE(ends.has_value());
  EXPECT_EQ((*ends)[0].end_style.size, 13.0);
}

TEST(AutofitQuantization, SizesThatCannotBeScaledArRefused) {
  // Zero, negative, infinite and NaN sizes are refused even at scale 1, where scaling itself
  // changes nothing.
  for (const double size : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto out = quantize_paragraph_sizes({paragraph_of({size}, std::nullopt)}, 1.0);
    ASSERT_FALSE(out.has_value()) << size;
    EXPECT_EQ(render::format_render_error(out.error()),
              "text layout failed: autofit quantized point size is not positive and representable");
  }
  // A valid size can become invalid by rounding: 1 x 0.475 = 0.475 rounds to 0, which is not
  // positive. Compare 0.55 above, which still rounds up to 1.
  auto tiny = quantize_paragraph_sizes({paragraph_of({1.0}, std::nullopt)}, 0.475);
  ASSERT_FALSE(tiny.has_value());
}

// Whether quantizing leaves every size as it is, so that the quantized trial
// may lay the context's own body out.
TEST(AutofitQuantization, KeepsSizesOnlyWhenEverySizeIsSetAndWhole) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> runs;
    std::optional<double> end;
    double scale;
    bool kept;
  };
  const double nan = std::nan("");
  // An unset end size counts as kept because quantizing leaves it unset, but an unset run size
  // does not, because quantizing writes 18 into it. Sizes that quantizing would refuse also count
  // as not kept, so the answer is false rather than an error.
  const Case cases[] = {
      {"whole sizes at full scale", {18.0, 24.0}, 20.0, 1.0, true},
      {"no runs, unset end", {}, std::nullopt, 1.0, true},
      {"an unset run size becomes 18", {18.0, std::nullopt}, std::nullopt, 1.0, false},
      {"a fractional run size is rounded", {10.5}, std::nullopt, 1.0, false},
      {"a fractional end size is rounded", {18.0}, 10.5, 1.0, false},
      {"a smaller scale changes whole sizes", {18.0}, std::nullopt, 0.925, false},
      {"a size that scales to itself", {1.0}, std::nullopt, 0.55, true},
      {"a refused size", {0.0}, std::nullopt, 1.0, false},
      {"a size that is not a number", {nan}, std::nullopt, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<scene::PreparedParagraph> paragraphs{paragraph_of(c.runs, c.end)};
    EXPECT_EQ(quantization_keeps_sizes(paragraphs, c.scale), c.kept);
    // For the kept cases the claim is checked against the quantizer itself: its output must equal
    // the input paragraph for paragraph, or laying out the original body instead would give a
    // different trial.
    if (!c.kept) continue;
    auto out = quantize_paragraph_sizes(paragraphs, c.scale);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, paragraphs);
  }
}

// ---- decks -----------------------------------------------------------------

// A text box at 1 in, 1 in of 4 in × `height_emu` whose body properties are
// `body_pr`, with one 18 pt paragraph per entry of `lines`.
std::string text_box(std::uint32_t id, const std::string& body_pr, const std::vector<std::string>& lines,
                     std::int64_t height_emu = 914400, std::string_view font = "") {
  // The ID also goes into the name, so box 2 is called Box 2 and the tests can check both.
  // height_emu changes the frame's height alone; the width stays 4 in.
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Box " + std::to_string(id) +
                    "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"914400\" "
                    "y=\"914400\"/><a:ext cx=\"3657600\" cy=\"" +
                    std::to_string(height_emu) +
                    "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody>" + body_pr +
                    "<a:lstStyle/>";
  // An empty string still gives a paragraph with a run, but one without text, which is how the
  // tests make an owner that counts as empty.
  for (const std::string& line : lines) {
    out += "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\">";
    // A font is written for the Latin face only; with no font given the run inherits its face from
    // the theme and styles.
    if (!font.empty()) out += "<a:latin typeface=\"" + std::string(font) + "\"/>";
    out += "</a:rPr><a:t>" + line + "</a:t></a:r></a:p>";
  }
  return out + "</p:txBody></p:sp>";
}

// Each tree becomes a slide in the given order, so slide_trees[0] is /ppt/slides/slide1.xml with
// slide index 0. Part names count from one and indices from zero throughout these tests.
Presentation open_deck(const std::vector<std::string>& slide_trees) {
  std::vector<std::string> parts;
  for (const std::string& tree : slide_trees) parts.push_back(slide_part(shape_tree(tree)));
  auto doc = open_package_bytes(deck_bytes(parts));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return std::move(*doc);
}

// Writes the document's parts into a package first, then builds the owners from both. Callers pass
// temporary documents and use the frames after document and package are gone, so a frame must not
// point into either. On failure the test is marked failed and the list is empty.
std::vector<FitFrame> contexts_of(const Presentation& doc) {
  auto package = materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  auto frames = build_fit_contexts(doc, *package);
  EXPECT_TRUE(frames.has_value()) << (frames ? "" : frames.error().message());
  return frames ? std::move(*frames) : std::vector<FitFrame>{};
}

// Finds an owner by part and child path and passes over table cells, which would share the path of
// their table. The pointer is into frames, so the caller must keep that vector alive and
// unchanged; nullptr means the owner is not listed.
const FitFrame* owner_at(const std::vector<FitFrame>& frames, std::string_view part, std::vector<std::uint64_t> path) {
  for (const FitFrame& f : frames)
    if (f.owner_part == part && f.child_path == path && !f.cell) return &f;
  return nullptr;
}

// Asks for normal autofit without storing a scale, so the text takes whatever scale a search or a
// drawing finds for it.
const std::string kNorm = "<a:bodyPr><a:normAutofit/></a:bodyPr>";

TEST(FitContexts, SlideOwnersCarryOneContextPerPageAndTheirIdentity) {
  // Slide 1 has a box with text and one whose run is empty; slide 2 has a box that grows with its
  // text. The three together cover the normal, none and shape modes as well as the empty status.
  const Presentation doc = open_deck({text_box(2, kNorm, {"Hello"}) + text_box(3, "<a:bodyPr/>", {""}),
                                      text_box(2, "<a:bodyPr><a:spAutoFit/></a:bodyPr>", {"Two"})});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* first = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->owner_kind, "slide");
  EXPECT_EQ(first->slide_index, 0u);
  EXPECT_EQ(first->status, "unchanged");
  EXPECT_EQ(first->mode, kFitModeNormal);
  EXPECT_EQ(first->name, "Box 2");
  EXPECT_EQ(first->shape_id, 2u);
  // Bounds are x, y, width and height in EMU, here 1 in, 1 in, 4 in and 1 in. Building the
  // contexts changes nothing yet, so the new bounds equal the old ones.
  EXPECT_EQ(first->old_bounds, (std::array<std::int64_t, 4>{914400, 914400, 3657600, 914400}));
  EXPECT_EQ(first->new_bounds, first->old_bounds);
  ASSERT_EQ(first->contexts.size(), 1u);
  EXPECT_EQ(first->contexts[0].context, "/ppt/slides/slide1.xml");
  EXPECT_EQ(first->contexts[0].slide_index, 0u);
  EXPECT_FALSE(first->unsupported_reason.has_value());

  // An empty owner is listed rather than left out, with a status that tells it apart from one that
  // has text.
  const FitFrame* blank = owner_at(frames, "/ppt/slides/slide1.xml", {1});
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->empty);
  EXPECT_EQ(blank->status, "empty");
  EXPECT_EQ(blank->mode, kFitModeNone);

  const FitFrame* grown = owner_at(frames, "/ppt/slides/slide2.xml", {0});
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->mode, kFitModeShape);
  EXPECT_EQ(grown->slide_index, 1u);

  // Master owners are laid out once per slide, in slide order, and sorted
  // by part, then path.
  bool master_seen = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Neighbours are compared with <= on the path and not <, because owners that share a part and
    // path, such as the cells of one table, may follow each other.
    if (i > 0) {
      const FitFrame& a = frames[i - 1];
      const FitFrame& b = frames[i];
      EXPECT_TRUE(a.owner_part < b.owner_part || (a.owner_part == b.owner_part && a.child_path <= b.child_path));
    }
    // A master's owner belongs to no single slide, so its own slide index is unset and the slides
    // are found in its contexts: index 0 first, then 1.
    if (frames[i].owner_kind == "master" && frames[i].contexts.size() == 2) {
      master_seen = true;
      EXPECT_FALSE(frames[i].slide_index.has_value());
      EXPECT_EQ(frames[i].contexts[0].slide_index, 0u);
      EXPECT_EQ(frames[i].contexts[1].slide_index, 1u);
    }
  }
  EXPECT_TRUE(master_seen);
}

TEST(FitContexts, NotesPagesGiveNotesMasterAndNotesSlideOwners) {
  Presentation doc = open_deck({text_box(2, kNorm, {"one"}), text_box(2, kNorm, {"two"})});
  // The slide argument counts from zero, so the notes go to the second slide and the first has
  // none.
  auto added = add_notes_slide(doc, 1, "Speaker notes");
  ASSERT_TRUE(added.has_value()) << added.error().message();
  ASSERT_TRUE(doc.slides[1].notes.has_value());
  const std::string notes_part = doc.slides[1].notes->part_name;
  const std::vector<FitFrame> frames = contexts_of(doc);
  bool master_owner = false, notes_owner = false;
  for (const FitFrame& f : frames) {
    // The notes master's owners get a context for each slide, including slide 1, which has no
    // notes slide. Their contexts are named after the slide with :notes appended, because there
    // may be no notes part to name.
    if (f.owner_kind == "notes-master" && f.contexts.size() == 2) {
      master_owner = true;
      EXPECT_FALSE(f.slide_index.has_value());
      EXPECT_EQ(f.contexts[0].context, "/ppt/slides/slide1.xml:notes");
      EXPECT_EQ(f.contexts[1].context, "/ppt/slides/slide2.xml:notes");
      EXPECT_EQ(f.contexts[1].slide_index, 1u);
    }
    // Owners without text are passed over, so the checks apply to the notes shapes that hold some.
    // Unlike the notes master's, this owner's context is named after the notes part itself.
    if (f.owner_kind == "notes-slide" && f.owner_part == notes_part && !f.empty) {
      notes_owner = true;
      EXPECT_EQ(f.slide_index, 1u);
      ASSERT_EQ(f.contexts.size(), 1u);
      EXPECT_EQ(f.contexts[0].context, notes_part);
      // The snapshot is the stored shape, without the master's geometry.
      EXPECT_EQ(f.owner_xml.find("<a:off"), std::string::npos) << f.owner_xml;
    }
  }
  EXPECT_TRUE(master_owner);
  EXPECT_TRUE(notes_owner);
}

// A deck of empty slides, each on the template layout `layout` of its entry
// and, with `own_colors`, with a colour map of its own that swaps text and
// background colours; `edit` may change the package's parts first.
struct SlideOnLayout {
  // The number in the layout's part name, counted from one: 2 stands for slideLayout2.xml, not for
  // an index into the document's layouts.
  int layout = 2;
  bool own_colors = false;
  std::string tree = "";  // the slide's shape-tree children
};
Presentation deck_on_layouts(const std::vector<SlideOnLayout>& slides,
                             const std::function<void(opc::Package&)>& edit = {}) {
  // Background 1 takes the theme's dark colour and text 1 the light one, and likewise for the
  // second pair; accents and links map to themselves. Text that uses these colours therefore
  // changes its paint and nothing else.
  const std::string own_map =
      "<a:overrideClrMapping bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" tx2=\"lt2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
      "folHlink=\"folHlink\"/>";
  std::vector<std::string> parts;
  for (const SlideOnLayout& slide : slides) {
    std::string part = slide_part(shape_tree(slide.tree));
    // 21 is the length of the masterClrMapping tag that is replaced, so the override takes exactly
    // its place in the slide.
    if (slide.own_colors) part.replace(part.find("<a:masterClrMapping/>"), 21, own_map);
    parts.push_back(part);
  }
  auto package = opc::read_package_from_slice(deck_bytes(parts));
  EXPECT_TRUE(package.has_value());
  // Gives each slide a fresh relationship set whose one entry is the layout. The target is
  // relative to the slide's folder, hence the leading step up, and n counts from one to match the
  // part names while slides is indexed with n - 1.
  for (std::size_t n = 1; n <= slides.size(); ++n) {
    opc::RelationshipSet rels = opc::RelationshipSet::fresh();
    opc::add_relationship(rels, test_support::kRelationshipsNamespace + "/slideLayout",
                          "../slideLayouts/slideLayout" + std::to_string(slides[n - 1].layout) + ".xml");
    package->set_relationship_set("/ppt/slides/slide" + std::to_string(n) + ".xml", std::move(rels));
  }
  // The edit runs after the relationships are set and before the package is zipped and read again,
  // so the loader sees the edited parts as if they had been stored that way.
  if (edit) edit(*package);
  auto zip = opc::write_package_zip(*package);
  EXPECT_TRUE(zip.has_value());
  auto doc = open_package_bytes(*zip);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return std::move(*doc);
}

// Replaces the first `from` of part `name` with `to`.
void replace_in_part(opc::Package& package, std::string_view name, std::string_view from, std::string_view to) {
  // Works on a copy of the part's text and stores it back as a whole. The search text must be
  // present: without the assertion a template that words the element differently would leave the
  // part unedited and the test would check something else.
  std::string text(package.part_bytes(name)->view());
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  package.set_part_bytes(name, text);
}

// Finds a template's owner by its shape name, where the child path is not known beforehand. The
// first match wins, table cells are passed over, and the pointer is valid as long as frames is.
const FitFrame* named_owner(const std::vector<FitFrame>& frames, std::string_view part, std::string_view name) {
  for (const FitFrame& f : frames)
    if (f.owner_part == part && f.name == name && !f.cell) return &f;
  return nullptr;
}

// The style of the first item of the first paragraph. An owner without paragraphs, or one that
// starts with something other than a run, throws here instead of giving a wrong style. The
// reference is into the context.
const scene::RunStyle& first_run_style(const FitContext& context) {
  return std::get<scene::PreparedRun>(context.body.paragraphs.at(0).items.at(0)).style;
}

// A master's owner is laid out on every slide with that slide's layout and
// colour map: slides that share both get equal contexts, the others their
// own (the caption layout's title style sets 32 pt; the swapped colour map
// paints the text in the background's colour).
TEST(FitContexts, AMasterOwnerHasEachSlidesOwnFrame) {
  // Slides 1 and 3 agree in layout and colour map, slide 2 has another layout, and slide 4 has the
  // layout of slide 1 but its own colours. Each way in which a page can differ is therefore
  // compared with the first slide.
  const Presentation doc = deck_on_layouts({{2, false}, {8, false}, {2, false}, {2, true}});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* title = named_owner(frames, "/ppt/slideMasters/slideMaster1.xml", "Title Placeholder 1");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->owner_kind, "master");
  EXPECT_FALSE(title->slide_index.has_value());
  ASSERT_EQ(title->contexts.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(title->contexts[i].slide_index, i);
    EXPECT_EQ(title->contexts[i].context, "/ppt/slides/slide" + std::to_string(i + 1) + ".xml");
  }
  // Compares what decides the layout: geometry, rotation, body and directions. Slide index and
  // context name are left out, since they differ between pages even when the frames are equal.
  const auto same_page = [](const FitContext& a, const FitContext& b) {
    return a.item.x == b.item.x && a.item.y == b.item.y && a.item.width == b.item.width &&
           a.item.height == b.item.height && a.item.rotation == b.item.rotation && a.body == b.body &&
           a.directions == b.directions;
  };
  EXPECT_TRUE(same_page(title->contexts[0], title->contexts[2]));
  EXPECT_FALSE(same_page(title->contexts[0], title->contexts[1]));
  EXPECT_FALSE(same_page(title->contexts[0], title->contexts[3]));
  EXPECT_EQ(first_run_style(title->contexts[1]).size, 32.0);
  EXPECT_NE(first_run_style(title->contexts[0]).size, 32.0);
  // The swapped colour map changes the paint but not the size, so the difference between pages 1
  // and 4 comes from colour alone.
  EXPECT_EQ(first_run_style(title->contexts[3]).size, first_run_style(title->contexts[0]).size);
  EXPECT_NE(first_run_style(title->contexts[3]).paint, first_run_style(title->contexts[0]).paint);

  // The layout's own owners are listed once per layout, each with the
  // slides that show it.
  const FitFrame* content_title = named_owner(frames, "/ppt/slideLayouts/slideLayout2.xml", "Title 1");
  ASSERT_NE(content_title, nullptr);
  ASSERT_EQ(content_title->contexts.size(), 3u);
  // Positions in the context list are not slide indices: the second slide uses another layout, so
  // the three contexts belong to slides 0, 2 and 3.
  EXPECT_EQ(content_title->contexts[0].slide_index, 0u);
  EXPECT_EQ(content_title->contexts[1].slide_index, 2u);
  EXPECT_EQ(content_title->contexts[2].slide_index, 3u);
  EXPECT_TRUE(same_page(content_title->contexts[0], content_title->contexts[1]));
  const FitFrame* caption_title = named_owner(frames, "/ppt/slideLayouts/slideLayout8.xml", "Title 1");
  ASSERT_NE(caption_title, nullptr);
  ASSERT_EQ(caption_title->contexts.size(), 1u);
  EXPECT_EQ(caption_title->contexts[0].slide_index, 1u);
}

// A placeholder of the slide tree with one paragraph per entry of `levels`.
std::string placeholder(std::uint32_t id, const std::string& ph, const std::vector<int>& levels) {
  // ph is the attribute text of the placeholder element and must start with a space, since it
  // follows the tag name directly. The shape has no geometry and the runs no size, so both have to
  // come from the layout and master.
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"P " + std::to_string(id) +
                    "\"/><p:cNvSpPr/><p:nvPr><p:ph" + ph + "/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
                    "<a:lstStyle/>";
  // Each paragraph takes its indent level from the list, so its runs inherit that level's style.
  // The end size of 11 pt is set explicitly, which makes it differ from the inherited run size.
  for (const int level : levels)
    out += "<a:p><a:pPr lvl=\"" + std::to_string(level) + "\"/><a:r><a:rPr lang=\"en-US\"/><a:t>Level " +
           std::to_string(level) + "</a:t></a:r><a:endParaRPr sz=\"1100\"/></a:p>";
  return out + "</p:txBody></p:sp>";
}

// Slides on several layouts, two of them on one layout with different
// colour maps, with placeholders of several classes and a text box.
std::vector<SlideOnLayout> mixed_slides() {
  // The slides hold nine shapes with text, 2 + 2 + 2 + 2 + 1, and the renderer comparison counts
  // on that number; adding a shape here means changing the count there.
  return {
      {2, false, placeholder(2, " type=\"title\"", {0}) + placeholder(3, " idx=\"1\"", {0, 1, 2})},
      {8, false, placeholder(2, " type=\"title\"", {0}) + text_box(3, kNorm, {"Box"})},
      {2, true, placeholder(2, " type=\"title\"", {0}) + placeholder(3, " idx=\"1\"", {1})},
      {1, false, placeholder(2, " type=\"ctrTitle\"", {0}) + placeholder(3, " type=\"subTitle\" idx=\"1\"", {0})},
      {2, false, placeholder(2, " type=\"dt\" sz=\"half\" idx=\"10\"", {0})},
  };
}

// Two contexts count as the same frame when geometry, rotation, body and directions agree. The
// slide index must stay out of it, because slide i of the deck is compared with slide 0 of a deck
// that holds it alone.
bool same_frame(const FitContext& a, const FitContext& b) {
  return a.item.x == b.item.x && a.item.y == b.item.y && a.item.width == b.item.width &&
         a.item.height == b.item.height && a.item.rotation == b.item.rotation && a.body == b.body &&
         a.directions == b.directions;
}

// Slides that share their layout's or master's work with other slides get
// the frames a deck of that slide alone gives them: each master and layout
// owner's context of slide i equals the one-slide deck's.
TEST(FitContexts, ASlidesFramesDoNotDependOnTheOtherSlidesOfTheDeck) {
  const std::vector<SlideOnLayout> slides = mixed_slides();
  // The whole deck is built once, and each slide is then built again by itself. Work reused
  // between slides under too coarse a key would give a slide another slide's frame and show up as
  // a difference.
  const std::vector<FitFrame> deck = contexts_of(deck_on_layouts(slides));
  for (std::uint64_t i = 0; i < slides.size(); ++i) {
    SCOPED_TRACE("slide " + std::to_string(i));
    const std::vector<FitFrame> alone = contexts_of(deck_on_layouts({slides[i]}));
    std::size_t compared = 0;
    for (const FitFrame& single : alone) {
      // Only master and layout owners are compared, as these are the ones that several slides
      // show.
      if (single.owner_kind != "master" && single.owner_kind != "layout") continue;
      const FitFrame* shared = owner_at(deck, single.owner_part, single.child_path);
      ASSERT_NE(shared, nullptr) << fit_owner_message(single, "");
      // In the full deck the slide has index i, so its context is searched for by slide index; its
      // position in the list may be lower when other slides do not show this owner.
      const auto on_page = std::find_if(shared->contexts.begin(), shared->contexts.end(),
                                        [&](const FitContext& c) { return c.slide_index == i; });
      // The owner must be shown on the slide in both decks or in neither; only then is there a
      // pair of frames to compare, and the next line skips the owners without one.
      ASSERT_EQ(on_page != shared->contexts.end(), !single.contexts.empty()) << fit_owner_message(single, "");
      if (single.contexts.empty()) continue;
      ASSERT_EQ(single.contexts.size(), 1u) << fit_owner_message(single, "");
      EXPECT_TRUE(same_frame(*on_page, single.contexts[0])) << fit_owner_message(single, "");
      ++compared;
    }
    // Guards against a loop that skips everything: at least two owners per slide must really have
    // been compared.
    EXPECT_GE(compared, 2u);
  }
}

// What the fit lays out for a slide's owner is the frame the renderer
// builds for that shape on that page.
TEST(FitContexts, SlideOwnersCarryTheFramesTheRendererBuilds) {
  const Presentation doc = deck_on_layouts(mixed_slides());
  const std::vector<FitFrame> frames = contexts_of(doc);
  auto package = materialize_document_parts(doc, true);
  ASSERT_TRUE(package.has_value());
  // The renderer gets the same document and package as the fit, so a difference between the frames
  // comes from how they are built and not from their input.
  auto rendered = prepare_slide_scenes(doc, *package, {}, true);
  ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
  std::size_t compared = 0;
  for (const FitFrame& frame : frames) {
    // Table cells are left out, because a cell is not an item of its own in the slide's scene that
    // could be looked up by its shape.
    if (frame.owner_kind != "slide" || frame.cell) continue;
    ASSERT_EQ(frame.contexts.size(), 1u) << fit_owner_message(frame, "");
    const FitContext& context = frame.contexts[0];
    const std::uint64_t i = context.slide_index;
    const std::vector<pml::ShapeTreeChild>& tree = rendered->inputs.at(i).slide->common_data.shape_tree.children;
    ASSERT_EQ(frame.child_path.size(), 1u);
    // The shape is identified by its address in the tree that the renderer's result holds. That
    // works because the scene's sources point into the same tree, so rendered must stay alive and
    // its trees must not be copied.
    const pml::ShapeTreeChild* child = &tree.at(frame.child_path[0]);
    const scene::SlideScene& scene = rendered->scenes.at(i);
    // Sources and items run in parallel, so the position of the matching source is also that of
    // its item. If no source matches, the index ends past the last one and the assertion stops the
    // test before it is used.
    std::size_t at = 0;
    while (at < scene.item_sources.size() && scene.item_sources[at].child != child) ++at;
    ASSERT_LT(at, scene.items.size()) << fit_owner_message(frame, "");
    const scene::SceneItem& item = scene.items[at];
    const auto* text = std::get_if<scene::TextContent>(&item.content);
    ASSERT_NE(text, nullptr) << fit_owner_message(frame, "");
    EXPECT_EQ(context.body, text->body) << fit_owner_message(frame, "");
    EXPECT_EQ(context.item.x, item.x);
    EXPECT_EQ(context.item.y, item.y);
    EXPECT_EQ(context.item.width, item.width);
    EXPECT_EQ(context.item.height, item.height);
    ++compared;
  }
  // One comparison for each of the nine shapes of the mixed slides; a lower count would mean that
  // an owner was not listed at all.
  EXPECT_EQ(compared, 9u);
}

// A master owner whose autofit comes from the layout differs between two
// layouts: the run goes on, and the owner, whichever slides came first,
// carries the reason and the mode that asks for autofit, so that a refresh
// still refuses it.
TEST(FitContexts, AMasterOwnerWhoseModeDiffersByLayoutIsUnsupported) {
  // Takes the autofit out of the master's title, so that its mode has to come from the layout, and
  // makes layout 8 ask for shape autofit while layout 2 stays without any.
  const auto edit = [](opc::Package& package) {
    replace_in_part(package, "/ppt/slideMasters/slideMaster1.xml", "anchor=\"ctr\"><a:normAutofit/></a:bodyPr>",
                    "anchor=\"ctr\"/>");
    replace_in_part(package, "/ppt/slideLayouts/slideLayout8.xml", "<a:bodyPr anchor=\"b\"/>",
                    "<a:bodyPr anchor=\"b\"><a:spAutoFit/></a:bodyPr>");
  };
  // Tries the differing layout last, first and in the middle. Neither the reason nor the mode may
  // depend on which slide is seen first, and the three contexts are kept although the owner cannot
  // be fitted.
  for (const std::vector<SlideOnLayout>& slides : std::vector<std::vector<SlideOnLayout>>{
           {{2}, {2}, {8}}, {{8}, {8}, {2}}, {{2}, {8}, {2}}}) {
    const std::vector<FitFrame> frames = contexts_of(deck_on_layouts(slides, edit));
    const FitFrame* title = named_owner(frames, "/ppt/slideMasters/slideMaster1.xml", "Title Placeholder 1");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->unsupported_reason, std::optional<std::string>("inconsistent inherited autofit mode across contexts"));
    EXPECT_EQ(title->mode, kFitModeShape);
    EXPECT_EQ(title->contexts.size(), 3u);
  }
  // On one layout alone the master's title has the layout's mode.
  const std::vector<FitFrame> frames = contexts_of(deck_on_layouts({{8}, {8}}, edit));
  const FitFrame* title = named_owner(frames, "/ppt/slideMasters/slideMaster1.xml", "Title Placeholder 1");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->mode, kFitModeShape);
  EXPECT_EQ(title->contexts.size(), 2u);
}

// An edit the document holds but has not saved is what the owners show: the
// edited layout is written into the run's package and read from there.
TEST(FitContexts, AnUnsavedLayoutEditIsWhatTheOwnersShow) {
  Presentation doc = deck_on_layouts({{2}, {2}});
  // The document's layouts are indexed from zero, so entry 1 is slideLayout2; the next line
  // confirms it before anything is erased.
  LayoutEntry& layout = doc.layouts.at(1);
  ASSERT_EQ(layout.part_name, "/ppt/slideLayouts/slideLayout2.xml");
  const std::vector<FitFrame> before = contexts_of(doc);
  const FitFrame* title = named_owner(before, layout.part_name, "Title 1");
  ASSERT_NE(title, nullptr);
  // The path is copied because title points into the earlier list of frames. Its first number is
  // the title's index among the layout's children, which is what the erase below needs.
  const std::vector<std::uint64_t> path = title->child_path;

  std::vector<pml::ShapeTreeChild>& children = layout.layout.mut().common_data.shape_tree.children;
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(path.at(0)));
  // The shape is erased directly in the tree and not through an editing call, so the layout is
  // marked as changed by hand.
  layout.changed = true;
  const std::vector<FitFrame> after = contexts_of(doc);
  EXPECT_EQ(named_owner(after, layout.part_name, "Title 1"), nullptr);
  // The master's title no longer inherits from the layout's, but is still
  // laid out on both slides.
  const FitFrame* master_title = named_owner(after, "/ppt/slideMasters/slideMaster1.xml", "Title Placeholder 1");
  ASSERT_NE(master_title, nullptr);
  EXPECT_EQ(master_title->contexts.size(), 2u);
}

TEST(FitContexts, DuplicateShapeIdsOfAPartFailTheRun) {
  // Both boxes on the slide have ID 5. Unlike an owner without room, which is listed with a
  // reason, this is an error for the whole run, because the ID no longer tells the shapes of the
  // part apart.
  const Presentation doc = open_deck({text_box(5, kNorm, {"a"}) + text_box(5, kNorm, {"b"})});
  auto package = materialize_document_parts(doc, true);
  ASSERT_TRUE(package.has_value());
  auto frames = build_fit_contexts(doc, *package);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error().message(),
            "presentation render failed: autofit /ppt/slides/slide1.xml: duplicate shape ID 5");
}

TEST(FitContexts, PathsSortNumerically) {
  std::string tree;
  // Eleven boxes are needed to see the difference: indices 0 to 10 sorted as text would give 0, 1,
  // 10, 2. The IDs 10 to 20 are distinct, as duplicates would fail the run.
  for (std::uint32_t i = 0; i < 11; ++i) tree += text_box(10 + i, kNorm, {"t"});
  const std::vector<FitFrame> frames = contexts_of(open_deck({tree}));
  std::vector<std::uint64_t> order;
  for (const FitFrame& f : frames)
    if (f.owner_part == "/ppt/slides/slide1.xml") order.push_back(f.child_path.at(0));
  ASSERT_EQ(order.size(), 11u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(FitContexts, PlaceholderKeysPrintTheirDebugText) {
  // Pins the exact text of a key, because messages are compared as whole strings. A known type
  // prints its name, a type given as a string prints quoted inside Other, and the index prints as
  // Some or None.
  EXPECT_EQ(placeholder_key_debug({pml::PlaceholderType::Body, 1}), "PlaceholderKey { ph_type: Body, idx: Some(1) }");
  EXPECT_EQ(placeholder_key_debug({pml::PlaceholderType::CenteredTitle, std::nullopt}),
            "PlaceholderKey { ph_type: CenteredTitle, idx: None }");
  EXPECT_EQ(placeholder_key_debug({std::string("odd"), std::nullopt}),
            "PlaceholderKey { ph_type: Other(\"odd\"), idx: None }");
}

TEST(FitOwnerMessages, NameThePartThePathAndTheCell) {
  FitFrame frame;
  frame.owner_part = "/ppt/slides/slide1.xml";
  frame.child_path = {0, 2};
  // The path is always in brackets, even when it is empty, and the cell prints as Some with row
  // and column or as None, so each message has the same parts in the same order.
  EXPECT_EQ(fit_owner_message(frame, "boom"), "autofit /ppt/slides/slide1.xml [0, 2] cell None: boom");
  frame.cell = std::pair<std::uint64_t, std::uint64_t>{1, 3};
  frame.child_path = {};
  EXPECT_EQ(fit_owner_message(frame, "boom"), "autofit /ppt/slides/slide1.xml [] cell Some((1, 3)): boom");
}

// ---- search ----------------------------------------------------------------

// The pair the search finds for a 4 in wide normAutofit box of
// `height_emu` holding `lines` 18 pt paragraphs, laid out with the built-in
// faces.
std::optional<AutofitPair> pair_for_lines(std::size_t lines, std::int64_t height_emu) {
  // Builds the deck, its contexts and its fonts for this one box and runs the search without
  // keeping its trials. A failed step marks the test failed and gives nullopt, which is also the
  // answer when no pair fits.
  std::vector<std::string> texts(lines, "Line");
  const Presentation doc = open_deck({text_box(2, kNorm, texts, height_emu)});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  EXPECT_NE(owner, nullptr);
  if (!owner) return std::nullopt;
  auto fonts = prepare_fit_fonts(doc, {});
  EXPECT_TRUE(fonts.has_value());
  auto pair = search_autofit_scale(*owner, *fonts);
  EXPECT_TRUE(pair.has_value()) << (pair ? "" : pair.error().message());
  return pair ? *pair : std::nullopt;
}

TEST(AutofitSearch, EachOverflowGetsTheFirstLadderPairThatFits) {
  struct Case {
    std::size_t lines;
    // The frame's height in EMU, with 12700 to the point. 914400 is 72 pt, and 7.2 pt of top and
    // bottom insets leave 64.8 pt for the lines.
    std::int64_t height;
    std::optional<AutofitPair> pair;
  };
  // Small changes in height pick neighbouring pairs: for four lines, going from 1080000 to 1050000
  // EMU takes away about 2.4 pt and moves the answer from 100 % to 92.5 % at the same reduction. A
  // change in line metrics or insets would therefore shift these expectations.
  const std::vector<Case> cases = {
      {3, 914400, AutofitPair{100000, 0}},       // fits as it is
      {4, 1080000, AutofitPair{100000, 10000}},  // the line spacing alone shrinks first
      {4, 1050000, AutofitPair{92500, 10000}},
      {4, 1020000, AutofitPair{92500, 20000}},
      {4, 914400, AutofitPair{85000, 20000}},   // below 92.5 % always with 20 %
      {5, 1005840, AutofitPair{77500, 20000}},
      {5, 914400, AutofitPair{70000, 20000}},
      {6, 1005840, AutofitPair{62500, 20000}},
      {6, 914400, AutofitPair{55000, 20000}},
      {7, 914400, AutofitPair{47500, 20000}},
      {8, 914400, AutofitPair{40000, 20000}},
      {40, 914400, std::nullopt},  // nothing below the 25 % floor
  };
  for (const Case& c : cases) {
    const std::optional<AutofitPair> found = pair_for_lines(c.lines, c.height);
    // Whether a pair exists is asserted first, so that the comparisons below read two values that
    // are present.
    ASSERT_EQ(found.has_value(), c.pair.has_value()) << c.lines << " lines, " << c.height;
    if (found) {
      EXPECT_EQ(found->font_scale, c.pair->font_scale) << c.lines << " lines, " << c.height;
      EXPECT_EQ(found->line_spacing_reduction, c.pair->line_spacing_reduction) << c.lines << " lines, " << c.height;
    }
  }
}

// The first ladder pair at which both trials fit in every context, tried
// pair by pair as the rule states it.
std::optional<AutofitPair> pair_by_rule(const FitFrame& frame, text::FontDatabase& fonts) {
  // The reference for the search: it walks the ladder from the start without any shortcut. The
  // order of the ladder makes the first hit the largest admitted size that fits.
  text::LayoutWorkspace workspace;
  for (const AutofitPair& pair : kAutofitLadder) {
    bool every = true;
    for (const FitContext& context : frame.contexts) {
      // Slides are numbered from one in the layout call, hence slide_index + 1.
      auto trial = evaluate_autofit_trial(context, context.body, fonts, workspace, context.slide_index + 1,
                                          context.directions, pair.font_scale, pair.line_spacing_reduction);
      EXPECT_TRUE(trial.has_value());
      // One context in which either trial fails rules the pair out for the whole owner, so the
      // remaining contexts need not be tried.
      if (!trial || !trial->quantized.fits || !trial->persisted.fits) {
        every = false;
        break;
      }
    }
    // With no contexts the flag stays true and the first pair is returned, in line with the search
    // on such an owner.
    if (every) return pair;
  }
  return std::nullopt;
}

TEST(AutofitSearch, HalvingTheShrinkingStepsFindsThePairTheRuleFinds) {
  // Texts whose lines grow with the scale are searched by halving; small
  // runs, exact line heights and spacings above single lines are searched
  // pair by pair. Both give the rule's pair and its trials.
  struct Variant {
    const char* name;
    // Changes a body in place; it is applied to a copy of the owner, so no variant sees the
    // changes of another.
    std::function<void(scene::PreparedTextBody&)> change;
  };
  const Variant variants[] = {
      {"as written", [](scene::PreparedTextBody&) {}},
      {"7 pt runs",
       [](scene::PreparedTextBody& body) {
         // At 7 pt rounding makes neighbouring steps alike: 7 x 0.925 = 6.475 and 7 x 0.85 = 5.95
         // both give 6 pt, so the scale falls while the rounded size stays.
         for (auto& paragraph : body.paragraphs)
           for (auto& item : paragraph.items)
             if (auto* run = std::get_if<scene::PreparedRun>(&item)) run->style.size = 7.0;
       }},
      {"exact line heights",
       [](scene::PreparedTextBody& body) {
         // A spacing given in points is a fixed 16 pt per line, in contrast to a percentage, which
         // follows the font size.
         for (auto& paragraph : body.paragraphs) paragraph.line_spacing = {scene::SpacingValue::Kind::Points, 16};
       }},
      {"one and a half lines",
       [](scene::PreparedTextBody& body) {
         // The factor 1.5 is above single spacing, so the lines stand further apart than the
         // font's own height.
         for (auto& paragraph : body.paragraphs) paragraph.line_spacing = {scene::SpacingValue::Kind::Percentage, 1.5};
       }},
  };
  // Ranges from three lines, which fit at full size, to sixty, which fit at no pair as written,
  // with answers at various steps in between, so the halving has to end near both ends of the
  // ladder as well as inside it.
  const std::pair<std::size_t, std::int64_t> texts[] = {{3, 914400}, {4, 1050000}, {5, 914400}, {7, 914400},
                                                        {12, 914400}, {25, 914400}, {60, 914400}};
  for (const auto& [lines, height] : texts) {
    const Presentation doc = open_deck({text_box(2, kNorm, std::vector<std::string>(lines, "Line"), height)});
    const std::vector<FitFrame> frames = contexts_of(doc);
    const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
    ASSERT_NE(owner, nullptr);
    auto fonts = prepare_fit_fonts(doc, {});
    ASSERT_TRUE(fonts.has_value());
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(variant.name) + ", " + std::to_string(lines) + " lines");
      // Starts again from the owner as built, then changes the body in each context before either
      // search sees it.
      FitFrame frame = *owner;
      for (FitContext& context : frame.contexts) variant.change(context.body);
      text::LayoutWorkspace workspace;
      std::vector<TrialPair> trials;
      // The trials come back through the last argument, next to the pair, so that a caller need
      // not lay the text out again at the pair found.
      auto found = search_autofit_scale(frame, *fonts, workspace, trials);
      ASSERT_TRUE(found.has_value());
      const std::optional<AutofitPair> expected = pair_by_rule(frame, *fonts);
      ASSERT_EQ(found->has_value(), expected.has_value());
      if (!expected) {
        // When no pair fits there are no trials to keep either; leftovers of the last failed
        // attempt would look like a result.
        EXPECT_TRUE(trials.empty());
        continue;
      }
      // The first star unwraps the search's result, the second the pair it may or may not hold;
      // both were checked above.
      EXPECT_EQ(**found, *expected);
      // There is one entry per context, in the order of the contexts.
      ASSERT_EQ(trials.size(), frame.contexts.size());
      const FitContext& context = frame.contexts.front();
      // Evaluates the expected pair afresh and compares complete trials, not just whether they
      // fit, so that text reused during the search cannot alter the numbers it returns.
      auto by_rule = evaluate_autofit_trial(context, context.body, *fonts, workspace, context.slide_index + 1,
                                            context.directions, expected->font_scale,
                                            expected->line_spacing_reduction);
      ASSERT_TRUE(by_rule.has_value());
      EXPECT_EQ(trials.front().quantized, by_rule->quantized);
      EXPECT_EQ(trials.front().persisted, by_rule->persisted);
    }
  }
}

// The trials of one pair by the rule itself: the sizes rounded at the
// scale laid out at scale 1, and the body as it is laid out at the scale,
// each layout preparing its text afresh.
std::optional<TrialPair> trials_by_rule(const FitContext& context, text::FontDatabase& fonts, AutofitPair pair) {
  text::LayoutWorkspace workspace;
  // Turns thousandths of a percent into factors: 70000 becomes 0.7 and 20000 becomes 0.2.
  const double scale = pair.font_scale / 100000.0;
  const double reduction = pair.line_spacing_reduction / 100000.0;
  // Sizes that cannot be rounded at this scale give no trial at all, which the caller treats as a
  // failure.
  auto rounded = quantize_paragraph_sizes(context.body.paragraphs, scale);
  if (!rounded) return std::nullopt;
  // The rounded sizes go into a copy, because the persisted trial below still needs the body with
  // its original sizes.
  scene::PreparedTextBody copy = context.body;
  copy.paragraphs = *rounded;
  // The scale is 1 here because the sizes already contain it; passing the real scale as well would
  // shrink the text twice. For 18 pt at 0.7 this trial sets 13 pt, the persisted one 12.6 pt.
  auto quantized = layout_fit_context(context, copy, fonts, workspace, context.slide_index + 1, context.directions,
                                      render::FixedAutofit{1.0, reduction});
  auto persisted = layout_fit_context(context, context.body, fonts, workspace, context.slide_index + 1,
                                      context.directions, render::FixedAutofit{scale, reduction});
  if (!quantized || !persisted) return std::nullopt;
  return TrialPair{*quantized, *persisted};
}

TEST(AutofitSearch, SharedTextAndAlikeContextsGiveEachContextsOwnTrials) {
  struct Case {
    std::size_t lines;
    std::int64_t height;
  };
  // Fits at once, needs a reduction at full size, needs rounded sizes, fits
  // at no pair.
  const std::vector<Case> cases = {{3, 914400}, {4, 1080000}, {5, 914400}, {6, 914400}, {40, 914400}};
  // Each case puts contexts that are equal, that differ only in the slide and that differ in
  // height or sizes side by side, so that a layout reused for the wrong context changes a trial.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines in " + std::to_string(c.height));
    const Presentation doc = open_deck({text_box(2, kNorm, std::vector<std::string>(c.lines, "Line"), c.height)});
    const std::vector<FitFrame> frames = contexts_of(doc);
    const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->contexts.size(), 1u);
    // The owner on five pages: twice as it is (once on another slide), once
    // in a taller frame, once with every run size unset (read as 18 pt),
    // and once more as it is.
    FitFrame frame = *owner;
    // A copy and not a reference, as it is the starting point for the other contexts and goes into
    // the list twice.
    const FitContext own = owner->contexts[0];
    FitContext other_slide = own;
    // Body and frame stay the same and only the slide changes, to the number 4 in the layout call.
    // The text shows no slide number, so its trials are expected to equal those of the first
    // context.
    other_slide.slide_index = 3;
    FitContext taller = own;
    // Item sizes are in points, so the frame grows from 72 to 92 pt in the 1 in case. It has more
    // room than the others and must not pass its fit on to them.
    taller.item.height += 20;
    FitContext unset = own;
    for (scene::PreparedParagraph& paragraph : unset.body.paragraphs)
      for (scene::PreparedTextItem& item : paragraph.items)
        if (auto* run = std::get_if<scene::PreparedRun>(&item)) run->style.size.reset();
    // The first context appears again at the end, apart from its twin, so reuse has to work across
    // the different ones in between.
    frame.contexts = {own, other_slide, taller, unset, own};

    auto fonts = prepare_fit_fonts(doc, {});
    ASSERT_TRUE(fonts.has_value());
    // The first pair every context accepts, each trial by the rule.
    std::optional<AutofitPair> expected;
    std::vector<TrialPair> expected_trials;
    for (const AutofitPair& pair : kAutofitLadder) {
      // The list is started anew for each pair, as trials of a pair that failed in a later context
      // must not stay in it.
      expected_trials.clear();
      for (const FitContext& context : frame.contexts) {
        const std::optional<TrialPair> trial = trials_by_rule(context, *fonts, pair);
        ASSERT_TRUE(trial.has_value());
        if (!trial->quantized.fits || !trial->persisted.fits) break;
        expected_trials.push_back(*trial);
      }
      // The loop above breaks at the first context that does not fit, so a full list means that
      // the pair fits in each of them.
      if (expected_trials.size() == frame.contexts.size()) {
        expected = pair;
        break;
      }
    }

    // As the report runs: the measurement prepares each context's text and
    // the search lays it out at its pairs.
    text::LayoutWorkspace workspace;
    std::vector<FitTrial> stored;
    std::vector<ContextText> prepared;
    // The measurement must come first: it fills stored with the as-stored layout of each context
    // and prepared with the text the search then lays out at its pairs.
    ASSERT_TRUE(measure_fit_frame(frame, *fonts, workspace, std::nullopt, &stored, &prepared).has_value());
    EXPECT_EQ(prepared.size(), frame.contexts.size());
    std::vector<std::optional<FitTrial>> full_size;
    // Gives the search those as-stored layouts that are the first pair's trial already. An entry
    // is empty where the stored layout was shrunk or reduced, and the list keeps the order of the
    // contexts.
    for (std::size_t k = 0; k < stored.size(); ++k) full_size.push_back(full_size_layout(frame.contexts[k], stored[k]));
    std::vector<TrialPair> trials;
    auto found = search_autofit_scale(frame, *fonts, workspace, trials, prepared, &full_size);
    ASSERT_TRUE(found.has_value());
    // Both sides are optional, so this also covers the case in which neither finds a pair.
    EXPECT_EQ(*found, expected);
    if (!expected) {
      EXPECT_TRUE(trials.empty());
      continue;
    }
    ASSERT_EQ(trials.size(), expected_trials.size());
    for (std::size_t k = 0; k < trials.size(); ++k) {
      EXPECT_EQ(trials[k].quantized, expected_trials[k].quantized) << "context " << k;
      EXPECT_EQ(trials[k].persisted, expected_trials[k].persisted) << "context " << k;
      // The pair's trials as one evaluation gives them.
      auto alone = evaluate_autofit_trial(frame.contexts[k], frame.contexts[k].body, *fonts, workspace,
                                          frame.contexts[k].slide_index + 1, frame.contexts[k].directions,
                                          expected->font_scale, expected->line_spacing_reduction);
      // Evaluating one context alone has to agree with the rule as well, which shows that sharing
      // between contexts saves work but does not change a result.
      ASSERT_TRUE(alone.has_value());
      EXPECT_EQ(alone->quantized, expected_trials[k].quantized) << "context " << k;
      EXPECT_EQ(alone->persisted, expected_trials[k].persisted) << "context " << k;
    }
    // The as-stored layouts are those of a measurement that keeps nothing.
    std::vector<FitTrial> plain;
    // Measures again without asking for the prepared text. Keeping that text is an extra and must
    // not affect the layouts.
    ASSERT_TRUE(measure_fit_frame(frame, *fonts, workspace, std::nullopt, &plain).has_value());
    EXPECT_EQ(stored, plain);
  }
}

TEST(AutofitSearch, AnAsStoredLayoutIsTheFirstPairsOnlyAtFullSizeWithoutReduction) {
  using M = scene::AutofitMode;
  struct Case {
    const char* name;
    M mode;
    std::optional<double> reduction;
    // The scale the layout really used, which can differ from what is stored: without a stored
    // scale it is 1 or less, depending on how far the text was shrunk.
    double laid_out_scale;
    bool first_pair;
  };
  // The stored reduction counts in the normal modes and is ignored for none and shape, which is
  // why 0.2 is harmless in the second case and rules the layout out in the last. A stored
  // reduction of 0 is the same as none.
  const Case cases[] = {
      {"no autofit", M::None, {}, 1, true},
      {"no autofit keeps no reduction", M::None, 0.2, 1, true},
      {"shape autofit", M::Shape, 0.1, 1, true},
      {"shrunk at its first step", M::NormalWithoutScale, {}, 1, true},
      {"shrunk further", M::NormalWithoutScale, {}, 0.975, false},
      {"stored reduction", M::NormalWithoutScale, 0.1, 1, false},
      {"stored zero reduction", M::NormalWithScale, 0.0, 1, true},
      {"stored scale", M::NormalWithScale, {}, 0.7, false},
      {"stored scale 1 with reduction", M::NormalWithScale, 0.2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitContext context;
    context.body.autofit_mode = c.mode;
    context.body.line_spacing_reduction = c.reduction;
    FitTrial as_stored;
    as_stored.font_scale = c.laid_out_scale;
    // An arbitrary height that serves as a marker: the layout handed back must be the one passed
    // in and not a fresh one.
    as_stored.physical_height = 12.5;
    const std::optional<FitTrial> full = full_size_layout(context, as_stored);
    ASSERT_EQ(full.has_value(), c.first_pair);
    if (full) {
      EXPECT_EQ(*full, as_stored);
    }
  }
}

TEST(AutofitSearch, AFrameWithoutContextsTakesTheFirstPair) {
  FitFrame frame;
  // No deck is needed, as there is no text to lay out; a font database built from empty arguments
  // is enough for the call.
  auto fonts = text::build_font_database({}, {});
  ASSERT_TRUE(fonts.has_value());
  auto pair = search_autofit_scale(frame, *fonts);
  ASSERT_TRUE(pair.has_value());
  ASSERT_TRUE(pair->has_value());
  // Nothing can fail to fit, so the answer is the first pair and not a missing one.
  EXPECT_EQ(**pair, (AutofitPair{100000, 0}));
}

TEST(AutofitTrial, RefusesPairsOffTheLadderAndGivesBothTrials) {
  const Presentation doc = open_deck({text_box(2, kNorm, {"Line", "Line", "Line", "Line", "Line"})});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->contexts.size(), 1u);
  auto fonts = prepare_fit_fonts(doc, {});
  ASSERT_TRUE(fonts.has_value());
  const FitContext& context = owner->contexts[0];
  text::LayoutWorkspace workspace;
  // 10000 is a reduction that the ladder has, but not together with a scale of 90000. Such a pair
  // is refused before any layout, so the refusal is an error and not a trial that does not fit.
  auto off = evaluate_autofit_trial(context, context.body, *fonts, workspace, 1, context.directions, 90000, 10000);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(render::format_render_error(off.error()), "text layout failed: autofit pair is outside the admitted policy");

  // Five 18 pt lines are too much for a 1 in high box at full size, so both trials are returned
  // with fits unset: not fitting is a normal result.
  auto full = evaluate_autofit_trial(context, context.body, *fonts, workspace, 1, context.directions, 100000, 0);
  ASSERT_TRUE(full.has_value());
  EXPECT_FALSE(full->quantized.fits);
  EXPECT_FALSE(full->persisted.fits);
  EXPECT_DOUBLE_EQ(full->quantized.font_scale, 1.0);
  EXPECT_DOUBLE_EQ(full->persisted.font_scale, 1.0);
  auto small = evaluate_autofit_trial(context, context.body, *fonts, workspace, 1, context.directions, 70000, 20000);
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->quantized.fits);
  EXPECT_TRUE(small->persisted.fits);
  // The quantized trial reports scale 1 although the pair is 70 %, because its sizes were rounded
  // beforehand (18 x 0.7 = 12.6, so 13 pt). The persisted trial keeps the 18 pt and reports the
  // 0.7.
  EXPECT_DOUBLE_EQ(small->quantized.font_scale, 1.0);
  EXPECT_DOUBLE_EQ(small->persisted.font_scale, 0.7);
  EXPECT_LT(small->persisted.physical_height, full->persisted.physical_height);
  // The usable box is the frame less its insets: 288 - 14.4 by 72 - 7.2.
  EXPECT_NEAR(small->quantized.usable.width, 273.6, 1e-9);
  EXPECT_NEAR(small->quantized.usable.height, 64.8, 1e-9);
}

// ---- measurement -----------------------------------------------------------

std::vector<std::string> measured_notes(const std::string& tree, const std::optional<AutofitValue>& value = {}) {
  const Presentation doc = open_deck({tree});
  const std::vector<FitFrame> frames = contexts_of(doc);
  // The tree's first shape is the owner that is measured; further shapes would be ignored.
  const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  EXPECT_NE(owner, nullptr);
  if (!owner) return {};
  auto fonts = prepare_fit_fonts(doc, {});
  EXPECT_TRUE(fonts.has_value());
  // With a value the text is measured as that value would change it, without one as it is stored.
  // What comes back are the notes about fonts, not the layouts.
  auto notes = measure_fit_frame(*owner, *fonts, value);
  EXPECT_TRUE(notes.has_value()) << (notes ? "" : notes.error().message());
  return notes ? *notes : std::vector<std::string>{};
}

TEST(FitMeasurement, NotesRequestedFamiliesMeasuredWithAnotherFace) {
  // Two paragraphs ask for the same face and still give one note, so notes are not repeated per
  // run.
  const std::vector<std::string> missing = measured_notes(text_box(2, kNorm, {"a", "b"}, 914400, "No Such Face"));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].starts_with(
      "/ppt/slides/slide1.xml [0]: requested font \"No Such Face\" measured with \""))
      << missing[0];
  // Family names are matched without regard to case, so CARLITO is found and needs no note.
  EXPECT_TRUE(measured_notes(text_box(2, kNorm, {"a"}, 914400, "CARLITO")).empty());
  EXPECT_TRUE(measured_notes(text_box(2, kNorm, {"a"}, 914400, "Liberation Sans")).empty());
}

TEST(FitMeasurement, AContextLaidOutForAnotherOwnerIsSharedAndKeepsItsOwnNotes) {
  const std::string same = text_box(2, kNorm, {"same text"}, 914400, "No Such Face");
  // Slides 1 and 2 have the same box, and slide 3 the same box with other text. Each slide is a
  // part of its own, so the owners differ even where their contexts are alike.
  const Presentation doc = open_deck({same, same, text_box(2, kNorm, {"other text"}, 914400, "No Such Face")});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* first = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  const FitFrame* second = owner_at(frames, "/ppt/slides/slide2.xml", {0});
  const FitFrame* other = owner_at(frames, "/ppt/slides/slide3.xml", {0});
  ASSERT_TRUE(first && second && other);
  auto fonts = prepare_fit_fonts(doc, {});
  ASSERT_TRUE(fonts.has_value());
  text::LayoutWorkspace workspace;
  SharedFitLayouts shared;
  // Nothing has been laid out yet, so even a context that will be shared later is not found.
  EXPECT_EQ(shared.find(second->contexts.front()), nullptr);
  std::vector<FitTrial> layouts;
  std::vector<ContextText> prepared;
  // Passing the shared store makes the measurement leave its layouts there for owners that follow.
  auto first_notes = measure_fit_frame(*first, *fonts, workspace, std::nullopt, &layouts, &prepared, &shared);
  ASSERT_TRUE(first_notes.has_value());
  // Found although slide 2 has not been measured: the lookup goes by what is laid out, not by
  // owner or slide. The context with other text is not found.
  EXPECT_NE(shared.find(second->contexts.front()), nullptr);
  EXPECT_EQ(shared.find(other->contexts.front()), nullptr);

  for (const FitFrame* frame : {second, other}) {
    SCOPED_TRACE(frame->owner_part);
    std::vector<FitTrial> shared_layouts, own_layouts;
    std::vector<ContextText> shared_prepared, own_prepared;
    // Measures each owner once with the store and once without. Notes and layouts must agree, so
    // the store can only save work.
    auto with = measure_fit_frame(*frame, *fonts, workspace, std::nullopt, &shared_layouts, &shared_prepared, &shared);
    auto alone = measure_fit_frame(*frame, *fonts, workspace, std::nullopt, &own_layouts, &own_prepared);
    ASSERT_TRUE(with.has_value());
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*with, *alone);
    EXPECT_EQ(shared_layouts, own_layouts);
    // Only the shared context is not laid out again.
    EXPECT_EQ(shared_prepared.front().has_value(), frame == other);
    // The note names the owner's own part. Notes taken over unchanged from the store would name
    // slide 1 for the box on slide 2.
    ASSERT_EQ(with->size(), 1u);
    EXPECT_TRUE((*with)[0].starts_with(frame->owner_part + " [0]: requested font")) << (*with)[0];
  }
}

TEST(FitMeasurement, AptosGetsTheApproximationNoteOnly) {
  // Aptos has a note of its own for being approximated, so the general note about another face is
  // not added to it, and two paragraphs still give one note.
  const std::vector<std::string> notes = measured_notes(text_box(2, kNorm, {"a", "b"}, 914400, "Aptos"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Font 'Aptos' is approximate: selected '")) << notes[0];
}

TEST(FitMeasurement, ZeroWidthTextAreaIsTheOwnerPrefixedLayoutError) {
  // The box is 100000 EMU wide, about 7.9 pt. The side insets take 14.4 pt, so the usable width
  // would be negative and the layout refuses it.
  const std::string tree =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Thin\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>"
      "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100000\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom></p:spPr><p:txBody>" +
      kNorm + "<a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>";
  const Presentation doc = open_deck({tree});
  const std::vector<FitFrame> frames = contexts_of(doc);
  const FitFrame* owner = owner_at(frames, "/ppt/slides/slide1.xml", {0});
  ASSERT_NE(owner, nullptr);
  auto fonts = prepare_fit_fonts(doc, {});
  ASSERT_TRUE(fonts.has_value());
  auto notes = measure_fit_frame(*owner, *fonts, std::nullopt);
  // Measuring the owner directly is an error that names part, path and cell, so the caller has to
  // decide whether the rest of a run goes on.
  ASSERT_FALSE(notes.has_value());
  EXPECT_EQ(notes.error().message(),
            "presentation render failed: autofit /ppt/slides/slide1.xml [0] cell None: text layout failed: autofit "
            "usable bounds must be finite and positive");
  // The search meets the same refusal and must word it the same way, so that the message does not
  // depend on which of the two ran first.
  auto searched = search_autofit_scale(*owner, *fonts);
  ASSERT_FALSE(searched.has_value());
  EXPECT_EQ(searched.error().message(), notes.error().message());
}

TEST(FitMeasurement, AnOwnerWithoutContextsHasNoNotes) {
  FitFrame frame;
  auto fonts = text::build_font_database({}, {});
  ASSERT_TRUE(fonts.has_value());
  // Measuring loops over the contexts, so an owner without any gives an empty list and no error.
  auto notes = measure_fit_frame(frame, *fonts, std::nullopt);
  ASSERT_TRUE(notes.has_value());
  EXPECT_TRUE(notes->empty());
}

TEST(FitMeasurement, APointSizeValueSetsEveryRunOfTheCopy) {
  scene::PreparedTextBody body;
  // Wrapping starts switched off so that the check on the copy shows that a point size value
  // switches it on.
  body.wrap = false;
  // One run has a size and one has none, and the end size differs from both. The value has to set
  // both runs, whether or not they had a size.
  body.paragraphs = {paragraph_of({18.0, std::nullopt}, 30.0)};
  AutofitValue value;
  value.kind = AutofitValue::Kind::PointSize;
  value.point_size = 12;
  // A single family is written to the Latin, East Asian and complex script faces, so text in any
  // of these scripts uses it.
  value.family = "Caladea";
  const scene::PreparedTextBody out = apply_autofit_value(body, value);
  EXPECT_TRUE(out.wrap);
  // Stops after the two runs, since item 2 is the line break that paragraph_of adds and reading it
  // as a run would throw.
  for (int i = 0; i < 2; ++i) {
    const auto& run = std::get<scene::PreparedRun>(out.paragraphs[0].items[i]);
    EXPECT_EQ(run.style.size, 12.0);
    EXPECT_EQ(run.style.latin, "Caladea");
    EXPECT_EQ(run.style.east_asian, "Caladea");
    EXPECT_EQ(run.style.complex_script, "Caladea");
  }
  // The value applies to runs, so the size of the paragraph end stays at 30 pt.
  EXPECT_EQ(out.paragraphs[0].end_style.size, 30.0);
  // The body passed in keeps its 18 pt: the value is applied to a copy, so the same body can be
  // measured with several values in turn.
  EXPECT_EQ(std::get<scene::PreparedRun>(body.paragraphs[0].items[0]).style.size, 18.0);
}

}  // namespace
}  // namespace fit_solver_test
}  // namespace kavlo::engine
