// The fit report of a deck: the entry of each owner and page, the order of
// the entries (slides, then a slide's notes pages, then owners no slide
// shows), the copies of an owner's identity and head, and the text layout
// report's width-factor check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/autofit/fit_report.h"
#include "engine/autofit/autofit_authoring.h"
#include "engine/autofit/fit_frames.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/output/text_layout_report.h"
#include "generated_deck.h"

namespace kavlo::engine {
namespace fit_report_test {
namespace {

using test_support::deck_bytes;
using test_support::shape_tree;
using test_support::slide_part;

// Builds one text box of 4 in by 1 in (3657600 by 914400 EMU, at 914400 EMU to the inch) at the
// slide's origin. body_pr goes in verbatim, so it must be one complete bodyPr element; lines sets
// the number of 18 pt paragraphs and with it whether the text overflows.
std::string box(std::uint32_t id, const std::string& body_pr, std::size_t lines) {
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
                    "\" name=\"Box\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" "
                    "y=\"0\"/><a:ext cx=\"3657600\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
                    "</a:prstGeom></p:spPr><p:txBody>" +
                    body_pr + "<a:lstStyle/>";
  // The sz attribute counts hundredths of a point, so 1800 is 18 pt. With lines equal to 0 the
  // body gets no paragraph.
  for (std::size_t i = 0; i < lines; ++i) out += "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\"/><a:t>Line</a:t></a:r></a:p>";
  return out + "</p:txBody></p:sp>";
}

// Opens a package with one slide per tree, in the order given, so trees[0] is the part
// /ppt/slides/slide1.xml that the tests look up by name. The document is built as package bytes
// and read by the loader, then moved out of the result.
Presentation open_deck(const std::vector<std::string>& trees) {
  std::vector<std::string> parts;
  for (const std::string& tree : trees) parts.push_back(slide_part(shape_tree(tree)));
  auto doc = open_package_bytes(deck_bytes(parts));
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

// Normal autofit with no stored font scale. That differs from a stored scale of 100000: with
// nothing stored the layout picks a scale itself, with 100000 stored it draws at full size even
// when the text overflows.
const std::string kNorm = "<a:bodyPr><a:normAutofit/></a:bodyPr>";

// Fills just the fields the ordering tests vary: context, owner kind, part, child path and cell.
// The default cell, nullopt, marks an owner that is not a table cell; what is not set here keeps
// its default value.
FitFrameReport entry(std::string context, std::string kind, std::string part, std::vector<std::uint64_t> path,
                     FitCell cell = std::nullopt) {
  FitFrameReport out;
  out.context = std::move(context);
  out.update.owner_kind = std::move(kind);
  out.update.owner_part = std::move(part);
  out.update.child_path = std::move(path);
  out.update.cell = cell;
  return out;
}

// The list steps through the tie-breaks one at a time. Paths compare as numbers, so {2} precedes
// {10}, which text order would reverse; a path precedes its own extension {10, 0}; and cell (0, 1)
// of the first row precedes (1, 0) of the second.
TEST(FitReportOrder, SlidesThenNotesThenOwnersNoSlideShows) {
  const Presentation doc = open_deck({box(2, kNorm, 1), box(2, kNorm, 1)});
  const std::string s1 = "/ppt/slides/slide1.xml", s2 = "/ppt/slides/slide2.xml";
  // Listed in the order they must sort into.
  const std::vector<FitFrameReport> sorted = {
      entry(s1, "layout", "/ppt/slideLayouts/slideLayout2.xml", {2}),
      entry(s1, "master", "/ppt/slideMasters/slideMaster1.xml", {0}),
      entry(s1, "slide", s1, {0}),
      entry(s1, "slide", s1, {2}),
      entry(s1, "slide", s1, {10}),
      entry(s1, "slide", s1, {10, 0}),
      entry(s1, "slide", s1, {11}, std::pair<std::uint64_t, std::uint64_t>{0, 1}),
      entry(s1, "slide", s1, {11}, std::pair<std::uint64_t, std::uint64_t>{1, 0}),
      entry(s1 + ":notes", "notes-master", "/ppt/notesMasters/notesMaster1.xml", {1}),
      entry(s2, "slide", s2, {0}),
      entry("uninstantiated", "uninstantiated-shared", "/ppt/slideLayouts/slideLayout1.xml", {1}),
      entry("uninstantiated", "opaque-text", "/ppt/charts/chart1.xml", {0}),
  };
  // Compares each entry with all later ones, not just its neighbour, so a comparison that is right
  // for neighbours but not transitive is caught too.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // An entry must not be less than itself: sorting with the standard algorithms requires a
    // strict weak ordering.
    EXPECT_FALSE(fit_report_entry_is_less(doc, sorted[i], sorted[i])) << i;
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      // These two entries stand in the list in the reverse of their sort order, so this one pair
      // is checked with its arguments swapped: /ppt/charts precedes /ppt/slideLayouts.
      if (sorted[i].context == "uninstantiated" && sorted[j].context == "uninstantiated") {
        // Both without a slide: by owner part, a chart part before a layout.
        EXPECT_TRUE(fit_report_entry_is_less(doc, sorted[j], sorted[i])) << i << " " << j;
        continue;
      }
      EXPECT_TRUE(fit_report_entry_is_less(doc, sorted[i], sorted[j])) << i << " " << j;
      EXPECT_FALSE(fit_report_entry_is_less(doc, sorted[j], sorted[i])) << i << " " << j;
    }
  }
  // Entry 8 is the notes page of the first slide: its key has the zero-based index 0 of that slide
  // and the notes flag, which puts it after the slide's own entries and before slide 2. Entry 10
  // is shown by no slide, so its key has no slide index.
  const FitReportSortKey key = fit_report_sort_key(doc, sorted[8]);
  EXPECT_EQ(key.slide, 0u);
  EXPECT_TRUE(key.notes);
  EXPECT_FALSE(fit_report_sort_key(doc, sorted[10]).slide.has_value());
}

TEST(FitReportCopies, HeadCopiesEverythingButTheContexts) {
  // Each field gets a value of its own, and the two bounds arrays share no number, so a field that
  // is dropped or copied from the wrong place shows up in the comparisons.
  FitFrame frame;
  frame.owner_part = "/ppt/slides/slide1.xml";
  frame.child_path = {1, 2};
  frame.owner_xml = "<p:sp/>";
  frame.cell = std::pair<std::uint64_t, std::uint64_t>{3, 4};
  frame.status = "unchanged";
  frame.owner_kind = "slide";
  frame.name = "n";
  frame.shape_id = 7;
  frame.old_bounds = {1, 2, 3, 4};
  frame.new_bounds = {5, 6, 7, 8};
  frame.mode = kFitModeShape;
  // One context is added so that the empty context list of the copied head below proves that
  // contexts are left out; with none here that check would hold trivially.
  frame.contexts.emplace_back();
  const FitFrame identity = clone_owner_identity(frame);
  EXPECT_EQ(identity.owner_part, frame.owner_part);
  EXPECT_EQ(identity.child_path, frame.child_path);
  EXPECT_EQ(identity.owner_xml, frame.owner_xml);
  EXPECT_EQ(identity.cell, frame.cell);
  // The identity copy stops at part, path, XML and cell. Its status stays empty although the
  // source says unchanged, whereas the head copy below carries the status along.
  EXPECT_TRUE(identity.status.empty());
  const FitFrame head = clone_autofit_update_head(frame);
  EXPECT_EQ(head.status, "unchanged");
  EXPECT_EQ(head.name, "n");
  EXPECT_EQ(head.shape_id, 7u);
  EXPECT_EQ(head.new_bounds, frame.new_bounds);
  EXPECT_EQ(head.mode, kFitModeShape);
  EXPECT_TRUE(head.contexts.empty());
}

// Finds an entry by shape ID on slide 1. The part is compared too, because layouts and masters may
// use the same IDs in their own parts. The pointer goes into report.frames, so the report must
// outlive it; nullptr means no match, which callers assert against first.
const FitFrameReport* entry_of(const FitReport& report, std::uint32_t shape_id) {
  for (const FitFrameReport& e : report.frames)
    if (e.update.owner_part == "/ppt/slides/slide1.xml" && e.update.shape_id == shape_id) return &e;
  return nullptr;
}

TEST(FitReportNotes, ApproximationNotesNameTheirFamily) {
  // Each note is paired with the family expected from it; nullopt means the note must not be taken
  // for an approximation note. The wording has to match up to and including the colon and space,
  // with a capital F, but nothing need follow, as the third case shows.
  struct Case {
    const char* note;
    std::optional<std::string_view> family;
  };
  const Case cases[] = {
      {"Font 'Aptos Display' is approximate: measured with Carlito", "Aptos Display"},
      {"Font 'Aptos' is approximate: measured with Carlito", "Aptos"},
      {"Font 'Aptos' is approximate: ", "Aptos"},
      {"Font 'Aptos Narrow' is approximate: measured with Carlito", std::nullopt},
      {"Font 'Aptos' is approximately drawn", std::nullopt},
      {"font 'Aptos' is approximate: measured with Carlito", std::nullopt},
      {"Font 'Aptos", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(approximated_family(c.note), c.family) << c.note;
}

TEST(FitReport, EveryEntryOfAnOwnerShownOnSeveralPagesCarriesItsWholeHead) {
  // The master's and the layout's owners are shown on both slides: each of
  // their entries reports the owner in full, the last one as the first.
  const Presentation doc = open_deck({box(2, kNorm, 1), box(2, kNorm, 2)});
  auto report = build_fit_report(doc, {});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  std::size_t shared = 0;
  // Looks at each pair of entries once, with i before j, so b is the later entry of a shared
  // owner. If the head were moved into the first entry rather than copied, b would be the one left
  // empty.
  for (std::size_t i = 0; i < report->frames.size(); ++i) {
    for (std::size_t j = i + 1; j < report->frames.size(); ++j) {
      const FitFrame& a = report->frames[i].update;
      const FitFrame& b = report->frames[j].update;
      // Part, child path and cell together identify an owner; pairs that differ in one of them are
      // entries of different owners and are skipped.
      if (a.owner_part != b.owner_part || a.child_path != b.child_path || a.cell != b.cell) continue;
      ++shared;
      // The same owner may appear twice only for different pages, so equal contexts would mean a
      // duplicate entry.
      EXPECT_NE(report->frames[i].context, report->frames[j].context) << a.owner_part;
      EXPECT_FALSE(b.owner_xml.empty()) << b.owner_part;
      EXPECT_EQ(a.owner_xml, b.owner_xml) << a.owner_part;
      EXPECT_EQ(a.owner_kind, b.owner_kind) << a.owner_part;
      EXPECT_EQ(a.status, b.status) << a.owner_part;
      EXPECT_EQ(a.name, b.name) << a.owner_part;
      EXPECT_EQ(a.diagnostics, b.diagnostics) << a.owner_part;
      EXPECT_EQ(a.old_bounds, b.old_bounds) << a.owner_part;
    }
  }
  // Without this check the test would also pass if no owner were shared and the comparisons above
  // never ran.
  EXPECT_GT(shared, 0u);
}

TEST(FitReport, EntriesOfAnOverflowingAndAFittingOwner) {
  // Box 2 stores a full-size scale, so it is drawn at full size and
  // overflows; box 3 stores none, so drawing shrinks it until it fits.
  const Presentation doc = open_deck({box(2, "<a:bodyPr><a:normAutofit fontScale=\"100000\"/></a:bodyPr>", 5) +
                                      box(3, kNorm, 5) + box(4, kNorm, 1)});
  auto report = build_fit_report(doc, {});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  const FitFrameReport* over = entry_of(*report, 2);
  ASSERT_NE(over, nullptr);
  EXPECT_TRUE(over->overflow);
  // Scales and reductions are in thousandths of a percent: 70000 is 70 % font size and 20000 is 20
  // % less line spacing. This is the pair needed for five 18 pt lines in a 1 in high box, whatever
  // scale the box stores.
  EXPECT_EQ(over->needed_scale, 70000);
  EXPECT_EQ(over->needed_reduction, 20000);
  ASSERT_TRUE(over->quantized_trial.has_value());
  ASSERT_TRUE(over->persisted_trial.has_value());
  // Both trials fit while the stored layout overflows, so they show the needed pair and not the
  // layout as it is drawn.
  EXPECT_TRUE(over->quantized_trial->fits);
  EXPECT_TRUE(over->persisted_trial->fits);
  EXPECT_EQ(over->measured_font_scale, 1.0);
  EXPECT_EQ(over->current_line_spacing_reduction, 0.0);
  EXPECT_EQ(over->context, "/ppt/slides/slide1.xml");
  EXPECT_EQ(over->update.status, "unchanged");

  const FitFrameReport* shrunk = entry_of(*report, 3);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_FALSE(shrunk->overflow);
  ASSERT_TRUE(shrunk->measured_font_scale.has_value());
  // The drawn scale is below 1 and there is no overflow, yet the needed pair is the same as for
  // box 2: it depends on the five lines and the frame, not on what is stored.
  EXPECT_LT(*shrunk->measured_font_scale, 1.0);
  EXPECT_EQ(shrunk->needed_scale, 70000);

  const FitFrameReport* fits = entry_of(*report, 4);
  ASSERT_NE(fits, nullptr);
  EXPECT_FALSE(fits->overflow);
  // A single line fits at the first pair, so the needed values are full size with no reduction
  // rather than missing ones.
  EXPECT_EQ(fits->needed_scale, 100000);
  EXPECT_EQ(fits->needed_reduction, 0);

  // Every entry of a slide page comes before the owners no slide shows.
  bool past_slides = false;
  // The flag latches at the first owner that no slide shows; a slide entry met after that breaks
  // the order.
  for (const FitFrameReport& e : report->frames) {
    if (e.context == "uninstantiated") past_slides = true;
    else EXPECT_FALSE(past_slides) << e.context;
  }
}

// A table of one row whose first column has no width: cell (0, 0) has no
// room for its text, cell (0, 1) has.
std::string table_with_zero_width_column(const std::string& body_pr) {
  // Both cells get the same body properties and 18 pt text, so the column width is the one thing
  // that separates the cell without room from the one with it.
  const auto cell = [&](const char* text) {
    return "<a:tc><a:txBody>" + body_pr + "<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\"/><a:t>" + text +
           "</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>";
  };
  // The table has shape ID 5, apart from the box with ID 2 that shares its slide, since duplicate
  // IDs in a part fail the run. It starts 2 in down, below the box that ends at 1 in.
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"1828800\"/><a:ext cx=\"3657600\" cy=\"914400\"/>"
         "</p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
         "<a:tblGrid><a:gridCol w=\"0\"/><a:gridCol w=\"3657600\"/></a:tblGrid><a:tr h=\"914400\">" +
         cell("Squeezed") + cell("Roomy") + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// Looks in row 0, the table's single row, with the cell given as row, then column. A text box has
// no cell and so cannot match. Like entry_of, it returns a pointer into the report or nullptr.
const FitFrameReport* cell_entry(const FitReport& report, std::uint64_t column) {
  for (const FitFrameReport& e : report.frames)
    if (e.update.owner_part == "/ppt/slides/slide1.xml" && e.update.cell == FitCell{{0, column}}) return &e;
  return nullptr;
}

TEST(FitReport, AFrameWithoutRoomIsReportedUnsupportedAndTheRestMeasured) {
  const std::string s1 = "/ppt/slides/slide1.xml";
  // Runs once without autofit and once with it: the missing room makes the cell unsupported either
  // way, and the two runs differ only in what refreshing reports at the end.
  for (const std::string& body_pr : {std::string("<a:bodyPr/>"), kNorm}) {
    SCOPED_TRACE(body_pr);
    const Presentation doc = open_deck({box(2, kNorm, 1) + table_with_zero_width_column(body_pr)});
    auto report = build_fit_report(doc, {});
    ASSERT_TRUE(report.has_value()) << report.error().message();

    const FitFrameReport* squeezed = cell_entry(*report, 0);
    ASSERT_NE(squeezed, nullptr);
    EXPECT_EQ(squeezed->context, s1);
    EXPECT_EQ(squeezed->update.status, "unsupported");
    EXPECT_TRUE(squeezed->overflow);
    // No trial could be laid out, so the scales and the trial are absent instead of holding a
    // made-up value such as 0, while overflow is still set so that the cell stands out.
    EXPECT_FALSE(squeezed->needed_scale.has_value());
    EXPECT_FALSE(squeezed->measured_font_scale.has_value());
    EXPECT_FALSE(squeezed->quantized_trial.has_value());

    const FitFrameReport* roomy = cell_entry(*report, 1);
    ASSERT_NE(roomy, nullptr);
    EXPECT_EQ(roomy->update.status, "unchanged");
    EXPECT_FALSE(roomy->overflow);
    EXPECT_EQ(roomy->needed_scale, 100000);
    const FitFrameReport* text_box = entry_of(*report, 2);
    ASSERT_NE(text_box, nullptr);
    EXPECT_EQ(text_box->needed_scale, 100000);

    // The owner carries the layout's refusal, which fitting it reports.
    auto package = materialize_document_parts(doc, true);
    ASSERT_TRUE(package.has_value());
    auto frames = build_fit_contexts(doc, *package);
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    // The deck holds one table, so the cell alone identifies the owner. It keeps its context next
    // to the reason: the page is still listed although it cannot be measured.
    const auto owner = std::find_if(frames->begin(), frames->end(), [](const FitFrame& f) {
      return f.cell == FitCell{{0, 0}};
    });
    ASSERT_NE(owner, frames->end());
    EXPECT_EQ(owner->contexts.size(), 1u);
    EXPECT_EQ(owner->unsupported_reason, "text layout failed: autofit usable bounds must be finite and positive");

    // The text layout report must also get through the deck; one cell without room does not fail
    // it.
    auto layout = build_text_layout(doc, {}, 1.0);
    ASSERT_TRUE(layout.has_value()) << layout.error().message();

    // Refreshing skips the cell when it asks for no autofit and, when it
    // does, leaves it as stored with one report entry naming its reason.
    Presentation live = open_deck({box(2, kNorm, 1) + table_with_zero_width_column(body_pr)});
    auto refreshed = refresh_autofit_parts(live, {});
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().message();
    // The path is [1] because the table is the slide's second child after the box. Counting to
    // exactly 1 also catches a reason that is reported twice.
    if (body_pr == kNorm) {
      const std::string note = "autofit /ppt/slides/slide1.xml [1] cell Some((0, 0)): not refreshed: text layout "
                               "failed: autofit usable bounds must be finite and positive";
      EXPECT_EQ(std::count(refreshed->diagnostics.begin(), refreshed->diagnostics.end(), note), 1);
    }
  }
}

TEST(FitReport, AnEmptyFrameWithoutRoomStaysEmpty) {
  std::string table = table_with_zero_width_column("<a:bodyPr/>");
  // Removes the eight letters of the text but leaves the run in place, so the cell has a run with
  // nothing in it. With no text to lay out, the missing width causes neither an overflow nor an
  // unsupported status.
  table.replace(table.find("Squeezed"), 8, "");
  const Presentation doc = open_deck({table});
  auto report = build_fit_report(doc, {});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  const FitFrameReport* squeezed = cell_entry(*report, 0);
  ASSERT_NE(squeezed, nullptr);
  EXPECT_EQ(squeezed->update.status, "empty");
  EXPECT_FALSE(squeezed->overflow);
}

TEST(TextLayoutReport, WidthFactorMustBeFiniteAndPositive) {
  const Presentation doc = open_deck({box(2, "<a:bodyPr/>", 1)});
  // Each factor comes with the way the message prints it; negative zero keeps its sign, and
  // infinities and NaN have spellings of their own.
  const std::vector<std::pair<double, std::string>> refused = {
      {0.0, "0"}, {-0.0, "-0"}, {-2.5, "-2.5"}, {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& [factor, shown] : refused) {
    auto frames = build_text_layout(doc, {}, factor);
    ASSERT_FALSE(frames.has_value()) << shown;
    EXPECT_EQ(frames.error().message(),
              "presentation render failed: text layout width factor must be finite and positive, found " + shown);
  }
  // 1e-300 is absurdly small but finite and positive, so it passes: the check sets no lower limit
  // above zero. The slide's one box gives the one frame.
  auto tiny = build_text_layout(doc, {}, 1e-300);
  ASSERT_TRUE(tiny.has_value()) << tiny.error().message();
  ASSERT_EQ(tiny->size(), 1u);
  EXPECT_EQ((*tiny)[0].shape_id, 2u);
  EXPECT_EQ((*tiny)[0].autofit, "none");
}

}  // namespace
}  // namespace fit_report_test
}  // namespace kavlo::engine
