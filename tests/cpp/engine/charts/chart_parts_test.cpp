// Chart frames: following a frame to its chart and workbook parts, reading
// its chart on demand, publishing new chart bytes (copying parts something
// else uses), and replacing a chart frame's XML.
#include "engine/charts/chart_parts.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/part_numbering.h"
#include "engine/document/part_reads.h"
#include "engine/elements/element_xml.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/output/render_pipeline.h"
#include "engine/elements/replace_element.h"
#include "engine/validate/validate.h"

namespace kavlo::engine::charts {
namespace chart_parts_test {
namespace {

using namespace deck_fixture;

const std::string kSlide1 = "/ppt/slides/slide1.xml";
const std::string kSlide2 = "/ppt/slides/slide2.xml";
const std::string kChart1 = "/ppt/charts/chart1.xml";
const std::string kChart2 = "/ppt/charts/chart2.xml";
const std::string kBook1 = "/ppt/embeddings/Workbook1.xlsx";
const std::string kChartRel = kDoc + "chart";
const std::string kPackageRel = kDoc + "package";
const std::string kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
const std::string kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
const std::string kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A one-point pie chart. `values` goes into c:v unescaped and unchecked, so a caller can plant
// text that is no number. With `external` false the element naming rId1, the chart's link to its
// workbook, is left out.
std::string chart_xml(std::string_view values = "1", bool external = true) {
  return "<c:chartSpace xmlns:c=\"" + kChartNs + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRelNs +
         "\"><c:chart><c:plotArea><c:pieChart><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef>"
         "<c:f>Sheet1!$B$2</c:f><c:numCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + std::string(values) +
         "</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:pieChart></c:plotArea></c:chart>" +
         (external ? "<c:externalData r:id=\"rId1\"/>" : "") + "</c:chartSpace>";
}

// The p, a and r prefixes are not declared here, so this text works only inside a slide that binds
// them; a standalone fragment needs the declarations added. The c prefix is bound on c:chart
// itself.
std::string frame(int id, std::string_view rid, std::string_view name = "Chart") {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + std::string(name) +
         "\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic><a:graphicData uri=\"" + kChartNs + "\"><c:chart xmlns:c=\"" +
         kChartNs + "\" r:id=\"" + std::string(rid) + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
}

// Slide 1 holds a chart frame (id 4, rId5) on chart 1, whose workbook is
// workbook 1; `shapes` follow it in the tree.
Deck chart_deck(std::string_view shapes = "") {
  // The second slide stays free of charts here, so that a test can make it a second user of chart
  // 1.
  Deck deck = basic_deck(2);
  std::string& slide = deck.parts[kSlide1];
  // The frame is inserted before `shapes`, and the lookup tests rely on that: its path in the tree
  // is {0}.
  slide.insert(slide.find("</p:spTree>"), frame(4, "rId5") + std::string(shapes));
  deck.parts[kChart1] = chart_xml();
  deck.parts[kBook1] = "PK workbook";
  deck.overrides[kChart1] = kChartType;
  deck.overrides[kBook1] = kSheetType;
  deck.rel(kSlide1, "rId5", kChartRel, "../charts/chart1.xml");
  // This id must match the r:id in chart_xml's externalData, because the workbook is reached
  // through that element and this relationship together.
  deck.rel(kChart1, "rId1", kPackageRel, "../embeddings/Workbook1.xlsx");
  return deck;
}

// Results are turned into text so that one comparison covers success and failure, and a failing
// test prints the actual error message.
std::string outcome(const std::expected<void, KavloError>& r) { return r ? "ok" : r.error().message(); }
std::string outcome(const std::expected<bool, KavloError>& r) {
  return r ? (*r ? "changed" : "unchanged") : r.error().message();
}

// The validation issues of `doc` that `before` does not have (the fixture
// deck has some of its own), or "no new issues".
std::string new_issues(const Presentation& doc, const Presentation& before) {
  std::vector<std::string> old;
  for (const ValidationIssue& issue : validate(before)) old.push_back(issue.message());
  std::string out;
  for (const ValidationIssue& issue : validate(doc))
    if (std::find(old.begin(), old.end(), issue.message()) == old.end()) out += (out.empty() ? "" : ", ") + issue.message();
  return out.empty() ? "no new issues" : out;
}

// Each row breaks one link of the chain from shape id to frame, relationship, chart part and
// workbook, and expects the error of that link. The text passed as the last argument comes back as
// the prefix of most messages, so callers can name their own operation.
TEST(ChartLookup, FollowsTheFrameAndRefusesEachBreak) {
  struct Row {
    const char* label;
    Deck deck;
    std::uint32_t shape_id;
    std::string expected;
  };
  Deck wrong_type = chart_deck();
  // Without its override the part falls back to the default type for the xml extension, which is
  // not the chart type.
  wrong_type.overrides.erase(kChart1);
  Deck no_workbook = chart_deck();
  // The relationship to the workbook is still there, but the chart no longer names it, and the
  // relationship alone is not enough.
  no_workbook.parts[kChart1] = chart_xml("1", false);
  Deck book_type = chart_deck();
  book_type.overrides[kBook1] = "application/zip";
  Deck missing_style = chart_deck();
  // The lookup also checks this further relationship of the chart. Its target does not exist, and
  // the error names the missing part without the operation prefix.
  missing_style.rel(kChart1, "rId2", kDoc + "chartUserShapes", "../drawings/drawing9.xml");
  // A second shape with id 4 makes the id ambiguous. The lookup refuses it and does not settle for
  // the first match, which would be the chart frame.
  Deck duplicate_id = chart_deck("<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>");
  Deck dangling = chart_deck();
  dangling.drop_rel(kSlide1, "rId5");
  const std::vector<Row> rows = {
      {"a chart frame", chart_deck(), 4, "ok"},
      {"no such shape", chart_deck(), 99, "read chart data failed: shape id 99 is missing or ambiguous"},
      {"id used twice", duplicate_id, 4, "read chart data failed: shape id 4 is missing or ambiguous"},
      {"not a frame", chart_deck("<p:sp><p:nvSpPr><p:cNvPr id=\"8\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>"),
       8, "read chart data failed: the selected shape is not a chart frame"},
      {"relationship gone", dangling, 4,
       "read chart data failed: relationship rId5 is missing or ambiguous in /ppt/slides/slide1.xml"},
      {"chart under the xml default", wrong_type, 4, "read chart data failed: chart target has an invalid content type"},
      {"no embedded workbook", no_workbook, 4, "read chart data failed: chart has no embedded workbook reference"},
      {"workbook type", book_type, 4, "read chart data failed: workbook target has an invalid content type"},
      {"missing chart drawing", missing_style, 4, "package part is missing: /ppt/drawings/drawing9.xml"},
  };
  for (const Row& row : rows) {
    const Presentation doc = load_deck(row.deck);
    auto found = lookup_chart_part(doc, 0, row.shape_id, "read chart data");
    EXPECT_EQ(found ? "ok" : found.error().message(), row.expected) << row.label;
    if (found) {
      EXPECT_EQ(found->chart_part, kChart1);
      EXPECT_EQ(found->workbook_part, kBook1);
      EXPECT_EQ(found->shape_path, (std::vector<std::uint64_t>{0}));
    }
  }
}

// Reading the chart model is separate from loading the document. The bad number causes an error at
// read_frame_chart, with the offending text in the message, and not before.
TEST(ChartLookup, ReadsTheChartOnDemandAndNotAtOpening) {
  Deck deck = chart_deck();
  deck.parts[kChart1] = chart_xml("not a number");
  // The deck opens, saves and validates with a chart its model refuses.
  Presentation doc = load_deck(deck);
  EXPECT_TRUE(serialize_document(doc).has_value());
  auto model = read_frame_chart(doc, 0, 4, "read chart data");
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message(), "read chart data failed: ChartML c:v has invalid value: not a number");
  auto good = read_frame_chart(load_deck(chart_deck()), 0, 4, "read chart data");
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->chart.plot_area.families->front().kind, chart::PlotFamilyKind::Pie);
}

TEST(ChartReads, EachRevisionReadOnceAndKeptWithTheDocument) {
  // A weak pointer watches the store of reads without keeping it alive. The block below ends the
  // life of the documents and of the reads taken from them, so the pointer expires if nothing else
  // holds the store.
  std::weak_ptr<PartReads> reads;
  {
    Presentation doc = load_deck(chart_deck());
    reads = doc.part_reads;
    auto first = chart_part_read(doc, kChart1);
    ASSERT_TRUE(first) << first.error().message();
    // The address of the stored result serves as its identity: an equal address later means the
    // part was not parsed again.
    const chart::ChartResult<chart::ChartSpace>* model = &first->space();
    ASSERT_TRUE(*model);
    auto second = chart_part_read(doc, kChart1);
    ASSERT_TRUE(second);
    EXPECT_EQ(&second->space(), model);
    EXPECT_EQ(doc.part_reads->size(), 1u);
    // The recorded weight exceeds the size of the part's bytes, so the limit on the store also
    // accounts for what is built from them.
    EXPECT_GT(doc.part_reads->weight(), doc.package.part_bytes(kChart1)->size_bound());
    // A staging copy reads the same buffers and shares what was kept.
    const Presentation staged = clone_document(doc);
    auto copied = chart_part_read(staged, kChart1);
    ASSERT_TRUE(copied);
    EXPECT_EQ(&copied->space(), model);
    // Another document of the same bytes keeps reads of its own.
    const Presentation other = load_deck(chart_deck());
    auto elsewhere = chart_part_read(other, kChart1);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(&elsewhere->space(), model);
    EXPECT_EQ(doc.part_reads->size(), 1u);
  }
  // The documents gone, nothing they read is kept anywhere.
  EXPECT_TRUE(reads.expired());
}

TEST(ChartReads, BoundedByWhatTheyHoldAndDroppedWithTheirBuffers) {
  PartReads reads;
  // The address of this variable, and not its value, identifies a kind of read. `other_kind` below
  // is also 0 and still counts as a different kind.
  const char kind = 0;
  int made = 0;
  // `made` counts the calls, so an unchanged count after find_or_make means a hit and a higher one
  // means the entry had to be built.
  auto make = [&] {
    ++made;
    return std::make_shared<int>(made);
  };
  // Two entries of this weight fit within the limit and a third does not, which makes each
  // eviction below predictable.
  const std::size_t half = PartReads::kMaxWeight / 2;
  std::vector<base::SharedBytes> buffers;
  for (int i = 0; i < 3; ++i) buffers.emplace_back(std::string("chart ") + std::to_string(i));
  for (const auto& bytes : buffers) reads.find_or_make(&kind, bytes, half, make);
  // Three halves do not fit: the least recently used went.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads.weight(), 2 * half);
  // A hit, which also marks buffer 2 as recently used. When buffer 0 is built again on the next
  // call, buffer 1 is the oldest entry and goes.
  reads.find_or_make(&kind, buffers[2], half, make);
  EXPECT_EQ(made, 3);
  reads.find_or_make(&kind, buffers[0], half, make);
  EXPECT_EQ(made, 4);
  // Another kind of read of the same buffer is kept apart.
  const char other_kind = 0;
  // Two halves plus 1 exceed the limit, so one entry must go. Buffer 0 was used last, which leaves
  // buffer 2 as the one to drop.
  reads.find_or_make(&other_kind, buffers[0], 1, make);
  EXPECT_EQ(made, 5);
  EXPECT_EQ(reads.size(), 2u);  // buffer 0's two reads; buffer 2's went to make room
  // A buffer let go of takes its entries with it.
  buffers[0] = base::SharedBytes(std::string("replaced"));
  // Buffer 1 was evicted earlier, so this is a miss and brings the count to 6. By the time the
  // call returns, both entries of the released buffer are gone, leaving one entry of weight 1.
  reads.find_or_make(&kind, buffers[1], 1, make);
  EXPECT_EQ(made, 6);
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads.weight(), 1u);
}

// Publication may overwrite a part only when the edited frame is its sole user. Otherwise the new
// bytes go to copies under the next free numbers and the edited frame is pointed at them, so other
// users keep what they had.
TEST(ChartPublication, OverwritesInPlaceOrCopiesSharedParts) {
  {  // One frame, one chart, one workbook: written where they are.
    Presentation doc = load_deck(chart_deck());
    ASSERT_EQ(outcome(publish_chart_parts(doc, 0, 4, chart_xml("2"), std::string("PK new"))), "ok");
    EXPECT_EQ(doc.package.part_bytes(kChart1)->view(), chart_xml("2"));
    EXPECT_EQ(doc.package.part_bytes(kBook1)->view(), "PK new");
    // No second chart part may appear when the first could be overwritten.
    EXPECT_EQ(doc.package.part_bytes(kChart2), nullptr);
    EXPECT_EQ(new_issues(doc, load_deck(chart_deck())), "no new issues");
  }
  {  // Slide 2 uses the chart too: the edited frame gets copies.
    Deck deck = chart_deck();
    std::string& slide2 = deck.parts[kSlide2];
    slide2.insert(slide2.find("</p:spTree>"), frame(3, "rId7"));
    // Slide 2 reaches chart 1 through a relationship of its own, so chart 1 now has two
    // references. Its workbook has to be copied as well, since chart 1 keeps using Workbook1.
    deck.rel(kSlide2, "rId7", kChartRel, "../charts/chart1.xml");
    Presentation doc = load_deck(deck);
    ASSERT_EQ(outcome(publish_chart_parts(doc, 0, 4, chart_xml("2"), std::string("PK new"))), "ok");
    EXPECT_EQ(doc.package.part_bytes(kChart1)->view(), chart_xml());
    EXPECT_EQ(doc.package.part_bytes(kChart2)->view(), chart_xml("2"));
    EXPECT_EQ(doc.package.part_bytes("/ppt/embeddings/Workbook2.xlsx")->view(), "PK new");
    EXPECT_EQ(doc.package.part_bytes(kBook1)->view(), "PK workbook");
    EXPECT_EQ(lookup_chart_part(doc, 0, 4, "read chart data")->chart_part, kChart2);
    EXPECT_EQ(lookup_chart_part(doc, 1, 3, "read chart data")->chart_part, kChart1);
    // The copy needs its own content type entry; under the xml default the next lookup would
    // refuse it.
    EXPECT_EQ(*doc.package.content_types.content_type_of(kChart2), kChartType);
    EXPECT_EQ(new_issues(doc, load_deck(deck)), "no new issues");
  }
  {  // Two frames share one relationship id: the edited one gets its own.
    // Here the package holds one relationship to chart 1 but two frames name it, so counting
    // relationships would miss the sharing. Redirecting rId5 itself would move both frames, hence
    // a new id for the edited one.
    Presentation doc = load_deck(chart_deck(frame(6, "rId5", "Other")));
    ASSERT_EQ(outcome(publish_chart_parts(doc, 0, 4, chart_xml("2"), std::nullopt)), "ok");
    auto edited = lookup_chart_part(doc, 0, 4, "read chart data");
    auto other = lookup_chart_part(doc, 0, 6, "read chart data");
    ASSERT_TRUE(edited && other);
    EXPECT_NE(edited->chart_relationship_id, "rId5");
    EXPECT_EQ(edited->chart_part, kChart2);
    EXPECT_EQ(other->chart_part, kChart1);
    // A legend edit passes no workbook: the copy still reaches the old one.
    EXPECT_EQ(edited->workbook_part, kBook1);
  }
  {  // A refused publication leaves the document as it was.
    Presentation doc = load_deck(chart_deck());
    // The comparison covers the whole serialized document, so a refusal that had already added a
    // part or relationship would show.
    const std::string before = *serialize_document(doc);
    EXPECT_EQ(outcome(publish_chart_parts(doc, 0, 9, chart_xml("2"), std::nullopt)),
              "publish chart parts failed: shape id 9 is missing or ambiguous");
    EXPECT_EQ(*serialize_document(doc), before);
  }
}

// The attribute to rewrite has to be found by its namespace and not by the letter r. A search for
// the text r:id would find nothing in these rows and leave the edited frame on the shared rId5.
TEST(ChartPublication, SharedFrameGetsItsOwnIdWhateverPrefixNamesIt) {
  // The edited frame's c:chart names its relationship through a prefix bound
  // on the slide, on a:graphicData or on the element itself.
  struct Row {
    std::string label, slide_declaration, data_declaration, chart_attributes;
  };
  const std::string q = " xmlns:q=\"" + kRelNs + "\"";
  for (const Row& row : std::vector<Row>{
           {"bound on the slide", q, "", "q:id=\"rId5\""},
           {"bound on graphicData", "", q, "q:id=\"rId5\""},
           {"bound on c:chart", "", "", "z:id=\"rId5\" xmlns:z=\"" + kRelNs + "\""},
           {"another prefix's id kept", q, "", "q:id=\"rId5\" x:id=\"rId5\" xmlns:x=\"urn:x\""},
       }) {
    std::string edited = frame(4, "rId5");
    // 11 is the length of r:id="rId5", so exactly that attribute is replaced by the row's version.
    edited.replace(edited.find("r:id=\"rId5\""), 11, row.chart_attributes);
    // The match starts at the quote that closes the uri value, so one past it is the place for
    // another attribute of a:graphicData. An empty declaration inserts nothing.
    edited.insert(edited.find("\"><c:chart") + 1, row.data_declaration);
    Deck deck = chart_deck(frame(6, "rId5", "Other"));
    std::string& slide = deck.parts[kSlide1];
    // The frame is found by its full original text, which includes id 4, so the second frame with
    // id 6 cannot match.
    slide.replace(slide.find(frame(4, "rId5")), frame(4, "rId5").size(), edited);
    // 6 is the length of "<p:sld", which puts the declaration right after the name of the root
    // element.
    slide.insert(slide.find("<p:sld") + 6, row.slide_declaration);
    Presentation doc = load_deck(deck);
    ASSERT_EQ(outcome(publish_chart_parts(doc, 0, 4, chart_xml("2"), std::nullopt)), "ok") << row.label;
    auto moved = lookup_chart_part(doc, 0, 4, "read chart data");
    auto other = lookup_chart_part(doc, 0, 6, "read chart data");
    ASSERT_TRUE(moved && other) << row.label;
    EXPECT_NE(moved->chart_relationship_id, "rId5") << row.label;
    EXPECT_EQ(moved->chart_part, kChart2) << row.label;
    EXPECT_EQ(other->chart_part, kChart1) << row.label;
    const std::string written(doc.package.part_bytes(kSlide1)->view());
    // An attribute with the same local name and value in another namespace must survive the
    // rewrite. The row that has x:id expects it in the written slide, and the other rows expect no
    // such text.
    EXPECT_EQ(written.find("x:id=\"rId5\"") != std::string::npos, row.chart_attributes.find("x:id") != std::string::npos)
        << row.label;
  }
}

// New names go one past the highest number, 7, and do not fill the gap from 2 to 6. chart0 and
// chartx do not disturb the result, and a folder without a matching name starts at 1.
TEST(ChartPartNames, NextFreeNumberAndReferenceCount) {
  Deck deck = chart_deck();
  deck.parts["/ppt/charts/chart7.xml"] = chart_xml();
  deck.parts["/ppt/charts/chart0.xml"] = chart_xml();
  deck.parts["/ppt/charts/chartx.xml"] = chart_xml();
  const Presentation doc = load_deck(deck);
  EXPECT_EQ(next_part_name_after_highest(doc.package, "/ppt/charts", "chart", "xml"), "/ppt/charts/chart8.xml");
  EXPECT_EQ(next_part_name_after_highest(doc.package, "/ppt/embeddings", "Other", "bin"), "/ppt/embeddings/Other1.bin");
  EXPECT_EQ(count_part_references(doc.package, kChart1), 1u);
  // Part names are compared without regard to case, so this spelling still finds the one reference
  // to the workbook.
  EXPECT_EQ(count_part_references(doc.package, "/PPT/Embeddings/workbook1.xlsx"), 1u);
}

TEST(ReplaceChartFrameXml, ChecksTheChartAndDropsWhatOnlyItUsed) {
  // A replacement frame with no chart at all. The literal already ends in a space, so the first
  // character of kNs is dropped.
  const std::string table =
      "<p:graphicFrame " + std::string(kNs.substr(1)) + "><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Chart\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
      "<a:gridCol w=\"100\"/></a:tblGrid><a:tr h=\"100\"><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr/></a:tc>"
      "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // Replacement XML is handed over on its own, outside the slide that binds its prefixes, so the
  // declarations are added to the frame's start tag.
  auto with_ns = [](std::string f) { return f.insert(std::string("<p:graphicFrame").size(), kNs); };
  struct Row {
    const char* label;
    std::string text;
    std::string expected;
    std::string validated;
    bool chart_left;
  };
  // Beside chart 1 the slide has relationships to three more charts: chart 2 is usable, chart 3
  // holds a value that is no number, and chart 4 has no content type override. All of them use
  // Workbook1, which matters for the cleanup check at the end.
  Deck deck = chart_deck();
  deck.parts[kChart2] = chart_xml("5");
  deck.overrides[kChart2] = kChartType;
  deck.parts["/ppt/charts/chart3.xml"] = chart_xml("x");
  deck.overrides["/ppt/charts/chart3.xml"] = kChartType;
  deck.parts["/ppt/charts/chart4.xml"] = chart_xml();
  deck.rel(kSlide1, "rId6", kChartRel, "../charts/chart2.xml");
  deck.rel(kSlide1, "rId7", kChartRel, "../charts/chart3.xml");
  deck.rel(kSlide1, "rId8", kChartRel, "../charts/chart4.xml");
  deck.rel(kChart2, "rId1", kPackageRel, "../embeddings/Workbook1.xlsx");
  deck.rel("/ppt/charts/chart3.xml", "rId1", kPackageRel, "../embeddings/Workbook1.xlsx");
  deck.rel("/ppt/charts/chart4.xml", "rId1", kPackageRel, "../embeddings/Workbook1.xlsx");
  // `chart_left` tells whether chart 1 should still exist. It goes when the frame turns to another
  // chart or to a table, and stays when the frame keeps using it or the replacement is refused.
  const std::vector<Row> rows = {
      {"same chart, renamed", with_ns(frame(4, "rId5", "Renamed")), "changed", "no new issues", true},
      {"other chart relationship", with_ns(frame(4, "rId6")), "changed", "no new issues", false},
      {"dangling id", with_ns(frame(4, "rId9")),
       "replace XML failed: relationship rId9 is absent from owner part /ppt/slides/slide1.xml", "no new issues", true},
      {"chart the model refuses", with_ns(frame(4, "rId7")),
       "replace XML failed: ChartML c:v has invalid value: x", "no new issues", true},
      {"chart under the xml default", with_ns(frame(4, "rId8")),
       "replace XML failed: chart relationship requires actual chart content type", "no new issues", true},
      {"chart removed", table, "changed", "no new issues", false},
  };
  for (const Row& row : rows) {
    Presentation doc = load_deck(deck);
    EXPECT_EQ(outcome(shapes::replace_element_xml(doc, ShapeSelector{PartOwner::slide(0), {0}}, row.text)), row.expected)
        << row.label;
    // The baseline is the same deck freshly loaded, so issues caused by its deliberately odd
    // charts cancel out and only the effect of the replacement is left.
    EXPECT_EQ(new_issues(doc, load_deck(deck)), row.validated) << row.label;
    EXPECT_EQ(doc.package.part_bytes(kChart1) != nullptr, row.chart_left) << row.label;
  }
  // Removing the chart drops the workbook nothing else uses; one another
  // chart still uses stays.
  Deck alone = chart_deck();
  Presentation doc = load_deck(alone);
  ASSERT_EQ(outcome(shapes::replace_element_xml(doc, ShapeSelector{PartOwner::slide(0), {0}}, table)), "changed");
  EXPECT_EQ(doc.package.part_bytes(kChart1), nullptr);
  EXPECT_EQ(doc.package.part_bytes(kBook1), nullptr);
  // The content type entry must go along with the part, or it would describe a part that no longer
  // exists.
  EXPECT_FALSE(doc.package.content_types.content_type_of(kChart1) == kChartType);
  // In this deck charts 2 to 4 still refer to the workbook, so removing chart 1 must stop there
  // and leave Workbook1 in place.
  Presentation shared = load_deck(deck);
  ASSERT_EQ(outcome(shapes::replace_element_xml(shared, ShapeSelector{PartOwner::slide(0), {0}}, table)), "changed");
  EXPECT_EQ(shared.package.part_bytes(kChart1), nullptr);
  EXPECT_NE(shared.package.part_bytes(kBook1), nullptr);
}

// A damaged or unsupported chart part is no error for opening, saving or
// rendering its deck: charts are read on demand, and the renderer draws a
// chart it cannot use as its fallback.
// The damaged bytes reach the archive as they stand (the package writer
// would refuse a control character in an XML part): a deck opened from a
// file holds them.
TEST(ChartPartDamage, NeverStopsOpenSaveOrRender) {
  const std::string good = chart_xml();
  // The cases are an empty part, XML cut off early and halfway, a bubble chart, two chart kinds in
  // one plot area, a document type declaration, and bytes that are not UTF-8. The last has an
  // explicit length of 5 because the zero byte in it would otherwise end the string.
  std::vector<std::string> parts = {
      "", "<c:chartSpace", good.substr(0, good.size() / 2),
      "<c:chartSpace xmlns:c=\"" + kChartNs + "\"><c:chart><c:plotArea><c:bubbleChart/></c:plotArea></c:chart></c:chartSpace>",
      "<c:chartSpace xmlns:c=\"" + kChartNs + "\"><c:chart><c:plotArea><c:barChart/><c:lineChart/></c:plotArea></c:chart></c:chartSpace>",
      "<!DOCTYPE x><x/>", std::string("\xff\xfe<\0c", 5)};
  // Copies of the good chart follow, each with one byte altered, 37 bytes apart. XOR with a
  // nonzero value always changes the byte: at position 0 the '<', 0x3C, becomes 0x1D, a control
  // character that XML does not allow.
  for (std::size_t at = 0; at < good.size(); at += 37) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
    parts.push_back(std::move(flipped));
  }
  // The fixture deck's master takes the default template's theme, so that
  // its slides render.
  auto template_doc = open_default_template();
  ASSERT_TRUE(template_doc);
  const base::SharedBytes* theme_bytes = template_doc->package.part_bytes("/ppt/theme/theme1.xml");
  ASSERT_NE(theme_bytes, nullptr);
  auto theme = opc::payload_view(*theme_bytes);
  ASSERT_TRUE(theme);
  for (const std::string& part : parts) {
    Deck deck = chart_deck();
    deck.parts["/ppt/theme/theme1.xml"] = std::string(*theme);
    deck.overrides["/ppt/theme/theme1.xml"] = "application/vnd.openxmlformats-officedocument.theme+xml";
    deck.rel("/ppt/slideMasters/slideMaster1.xml", "rId99", kThemeType, "../theme/theme1.xml");
    // raw_parts places the bytes in the archive unaltered, and read_back then yields a package as
    // if it had been opened from a file.
    deck.raw_parts[kChart1] = part;
    auto doc = load_presentation_model(deck.read_back());
    ASSERT_TRUE(doc) << doc.error().message() << " (chart part of " << part.size() << " bytes)";
    auto saved = serialize_document(*doc);
    ASSERT_TRUE(saved) << saved.error().message();
    // The chart part, never read, is stored as it came.
    const base::SharedBytes* stored = doc->package.part_bytes(kChart1);
    ASSERT_NE(stored, nullptr);
    // If the payload cannot be read, "?" stands in for it. None of the damaged parts is that text,
    // so a failed read shows up as a mismatch.
    EXPECT_EQ(opc::payload_view(*stored).value_or("?"), part);
    // and goes back into the saved archive as it came.
    auto reopened = opc::read_package_from_slice(std::string_view(*saved));
    ASSERT_TRUE(reopened) << reopened.error().message();
    const base::SharedBytes* saved_part = reopened->part_bytes(kChart1);
    ASSERT_NE(saved_part, nullptr);
    EXPECT_EQ(opc::payload_view(*saved_part).value_or("?"), part);
    // Rendering is the step that needs the chart itself, so it comes last, after the checks that
    // loading and saving left the stored bytes alone.
    auto rendered = render_all_pages(*doc, {});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().message());
  }
}

}  // namespace
}  // namespace chart_parts_test
}  // namespace kavlo::engine::charts
