// p:cSld and p:spTree are read straight from a slide's text, each element
// tokenized once, instead of being captured first and read from the copy.
// The direct reading must agree with the captured one on every input: the
// same model, or the same error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dml/text/read_support.h"
#include "slide_parts_testing.h"

namespace slide_direct_read_test {

using namespace kavlo;
using namespace kavlo::pml;
using slide_parts_testing::kClrMap;
using slide_parts_testing::kRootDecl;
using slide_parts_testing::kOverride;

namespace {

const std::string kTreeStart =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

std::string shape(const std::string& text, const std::string& extra = "", const std::string& body_pr = "<a:bodyPr/>") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>" + extra +
         "<p:txBody>" + body_pr + "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

const std::string kTree = kTreeStart + shape("Hi") + "</p:spTree>";

std::string slide(const std::string& body) { return "<p:sld" + kRootDecl + ">" + body + "</p:sld>"; }

// The part read with p:cSld and p:spTree read directly, and with every
// child captured first (`State` of the part's family, `read(text, state)`):
// equal models and read states, or equal errors. Whether it read.
template <class State, class Read>
bool agrees(const std::string& xml, Read&& read) {
  const base::SharedBytes payload{std::string(xml)};
  State direct_state;
  direct_state.payload = payload.buffer();
  auto direct = read(payload.view(), direct_state);
  State captured_state;
  captured_state.payload = payload.buffer();
  captured_state.capture_children = true;
  auto captured = read(payload.view(), captured_state);
  EXPECT_EQ(direct.has_value(), captured.has_value())
      << xml << "\n"
      << (direct ? captured.error().message() : direct.error().message());
  if (direct.has_value() != captured.has_value()) return false;
  if (direct) {
    EXPECT_EQ(*direct, *captured) << xml;
    EXPECT_EQ(direct_state.common_data_read, captured_state.common_data_read) << xml;
  } else {
    EXPECT_EQ(direct.error().message(), captured.error().message()) << xml;
  }
  return direct.has_value();
}

bool expect_agreement(const std::string& xml, SlidePartKind kind = SlidePartKind::Slide) {
  return agrees<SlideReadState>(
      xml, [&](std::string_view text, SlideReadState& state) { return read_slide_family_root(text, kind, state); });
}

void expect_notes_agreement(const std::string& xml, NotesPartKind kind) {
  agrees<NotesReadState>(
      xml, [&](std::string_view text, NotesReadState& state) { return read_notes_family_part(text, kind, state); });
}

TEST(SlideDirectRead, AgreesWithTheCapturedReading) {
  const std::string cases[] = {
      // Well-formed slides.
      slide("<p:cSld>" + kTree + "</p:cSld>"),
      slide("<p:cSld name=\"N\"><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>" + kTree +
            "<p:extLst><p:ext uri=\"u\"/></p:extLst></p:cSld>" + kOverride),
      slide("<p:cSld><!-- c -->" + kTreeStart + "<?pi x?>" + shape("A &amp; B") + "<!-- d --></p:spTree> </p:cSld>"),
      slide("<p:cSld>" + kTreeStart + "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/>"
            "</p:nvGrpSpPr><p:grpSpPr/>" + shape("In") + "</p:grpSp></p:spTree></p:cSld>"),
      slide("<p:cSld xmlns:x=\"urn:x\">" + kTreeStart + shape("x", "<x:y/>") + "</p:spTree></p:cSld>"),
      // Malformed inside the tree.
      slide("<p:cSld>" + kTreeStart + "<p:sp><p:nvSpPr></p:nvSpPrx></p:sp></p:spTree></p:cSld>"),
      slide("<p:cSld>" + kTreeStart + shape("&#0;") + "</p:spTree></p:cSld>"),
      slide("<p:cSld>" + kTreeStart + shape("&undefined;") + "</p:spTree></p:cSld>"),
      slide("<p:cSld>" + kTreeStart + shape("x", "<q:y/>") + "</p:spTree></p:cSld>"),
      slide("<p:cSld>" + kTreeStart + "<p:sp><p:spPr/></p:sp></p:spTree></p:cSld>"),
      "<p:sld" + kRootDecl + "><p:cSld>" + kTreeStart + shape("cut"),
      "<p:sld" + kRootDecl + "><p:cSld>" + kTreeStart + "<p:sp><p:nvSpPr",
      // Malformed in p:cSld after the tree, or around it.
      slide("<p:cSld>" + kTree + "<p:extLst><a:x></p:extLst></p:cSld>"),
      slide("<p:cSld>" + kTree + "<p:extLst>&bad;</p:extLst></p:cSld>"),
      slide("<p:cSld>" + kTree + "</p:cSldx>"),
      "<p:sld" + kRootDecl + "><p:cSld>" + kTree,
      "<p:sld" + kRootDecl + "><p:cSld>" + kTree + "</p:cSld>",
      slide("<p:cSld>" + kTree + kTree + "</p:cSld>"),
      slide("<p:cSld><p:bg/><p:bg/>" + kTree + "</p:cSld>"),
      slide("<p:cSld></p:cSld>"),
      slide("<p:cSld/>"),
      // The placement checks of p:cSld itself.
      slide("<p:cSld>" + kTree + "</p:cSld><p:cSld>" + kTree + "</p:cSld>"),
      slide(kOverride + "<p:cSld>" + kTree + "</p:cSld>"),
      slide("<p:cSld xmlns:a=\"urn:other\">" + kTree + "</p:cSld>"),
      slide("<p:cSld xmlns:p=\"urn:other\">" + kTree + "</p:cSld>"),
      slide("<x:cSld xmlns:x=\"http://schemas.openxmlformats.org/presentationml/2006/main\">" + kTree + "</x:cSld>"),
      slide("<p:cSld><p:spTree xmlns:a=\"urn:other\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
            "</p:spTree></p:cSld>"),
  };
  for (const auto& xml : cases) expect_agreement(xml);
}

TEST(SlideDirectRead, AgreesOnTheDepthLimitInsideTheTree) {
  // Elements nested inside a shape's extension list, around the depth at
  // which the part's reader refuses a start tag.
  for (std::size_t nested = 495; nested <= 512; ++nested) {
    std::string deep;
    for (std::size_t i = 0; i < nested; ++i) deep += "<a:x>";
    for (std::size_t i = 0; i < nested; ++i) deep += "</a:x>";
    const std::string extension = "<p:extLst><p:ext uri=\"u\">" + deep + "</p:ext></p:extLst>";
    const std::string tree = kTreeStart + "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"B\"/><p:cNvSpPr/><p:nvPr/>"
                                          "</p:nvSpPr><p:spPr/>" + extension + "</p:sp></p:spTree>";
    const bool read = expect_agreement(slide("<p:cSld>" + tree + "</p:cSld>"));
    // Six elements stand above the first a:x; the reader holds at most 512
    // open.
    EXPECT_EQ(read, nested <= 506) << nested;
    // The same depth in a text body, which the tree reads directly too.
    std::string body_deep;
    for (std::size_t i = 0; i < nested; ++i) body_deep += "<a:extLst>";
    for (std::size_t i = 0; i < nested; ++i) body_deep += "</a:extLst>";
    const bool body_read = expect_agreement(
        slide("<p:cSld>" + kTreeStart + shape("d", "", "<a:bodyPr>" + body_deep + "</a:bodyPr>") + "</p:spTree></p:cSld>"));
    EXPECT_EQ(body_read, nested <= 506) << nested;
  }
}

TEST(SlideDirectRead, LayoutsAndMastersAgreeToo) {
  const std::string layout = "<p:sldLayout" + kRootDecl + "><p:cSld name=\"L\">" + kTree + "</p:cSld></p:sldLayout>";
  expect_agreement(layout, SlidePartKind::Layout);
  const std::string master = "<p:sldMaster" + kRootDecl + "><p:cSld>" + kTree + "</p:cSld>" + kClrMap + "</p:sldMaster>";
  expect_agreement(master, SlidePartKind::Master);
  expect_agreement("<p:sldMaster" + kRootDecl + "><p:clrMap/><p:cSld>" + kTree + "</p:cSld></p:sldMaster>",
                   SlidePartKind::Master);
}

TEST(SlideDirectRead, NotesPartsAgreeToo) {
  const std::string notes = "<p:notes" + kRootDecl + ">";
  const struct {
    NotesPartKind kind;
    std::string xml;
  } cases[] = {
      {NotesPartKind::NotesSlide, notes + "<p:cSld>" + kTree + "</p:cSld></p:notes>"},
      {NotesPartKind::NotesSlide, notes + "<p:cSld>" + kTree + "</p:cSld><p:cSld>" + kTree + "</p:cSld></p:notes>"},
      {NotesPartKind::NotesSlide, notes + "<p:cSld>" + kTreeStart + shape("&#1;") + "</p:spTree></p:cSld></p:notes>"},
      {NotesPartKind::NotesSlide, notes + "<p:cSld>" + kTree + "<a:x></p:cSld></p:notes>"},
      {NotesPartKind::NotesSlide, notes + "<p:cSld xmlns:r=\"urn:other\">" + kTree + "</p:cSld></p:notes>"},
      {NotesPartKind::NotesSlide, notes + "<p:cSld>" + kTree},
      {NotesPartKind::NotesMaster, "<p:notesMaster" + kRootDecl + "><p:cSld>" + kTree + "</p:cSld><p:clrMap/></p:notesMaster>"},
      {NotesPartKind::HandoutMaster,
       "<p:handoutMaster" + kRootDecl + "><p:cSld>" + kTree + "</p:cSld><p:clrMap/></p:handoutMaster>"},
  };
  for (const auto& c : cases) expect_notes_agreement(c.xml, c.kind);
}

// A slide read from a plain view of its text (no payload given) equals the
// one read in place over a buffer holding the same text.
TEST(SlideDirectRead, PlainTextAndPayloadGiveOneModel) {
  const std::string xml = slide("<p:cSld>" + kTree + "</p:cSld>");
  auto plain = read_slide_part(xml);
  ASSERT_TRUE(plain) << plain.error().message();
  auto in_place = read_slide_family_payload(base::SharedBytes{std::string(xml)}, SlidePartKind::Slide);
  ASSERT_TRUE(in_place) << in_place.error().message();
  EXPECT_EQ(*plain, *in_place);
}

// Parts read one after another with one set of kept reads, as the parts of
// a deck are, read as each does alone, and their equal run properties and
// list styles are one shared record; a part whose text differs after an
// equal start is not taken for the part read before it.
TEST(SlideDirectRead, PartsReadWithSharedKeptReadsReadAsAlone) {
  const std::string styled =
      "<a:lstStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"2400\"/></a:lvl1pPr></a:lstStyle>"
      "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>";
  auto tree_with = [&](const std::string& text) {
    return kTreeStart +
           "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
           "<p:txBody><a:bodyPr/>" +
           styled + text + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree>";
  };
  const std::string layout = "<p:sldLayout" + kRootDecl + "><p:cSld>" + tree_with("a") + "</p:cSld></p:sldLayout>";
  const std::string other = "<p:sldLayout" + kRootDecl + "><p:cSld>" + tree_with("b") + "</p:cSld></p:sldLayout>";
  const std::string master =
      "<p:sldMaster" + kRootDecl + "><p:cSld>" + tree_with("a") + "</p:cSld>" + kClrMap + "</p:sldMaster>";
  const struct {
    std::string xml;
    SlidePartKind kind;
  } parts[] = {{layout, SlidePartKind::Layout}, {other, SlidePartKind::Layout}, {master, SlidePartKind::Master}};
  dml::text::KeptReads kept;
  std::vector<SlidePart> read;
  for (const auto& part : parts) {
    auto shared = read_slide_family_payload(base::SharedBytes{std::string(part.xml)}, part.kind, &kept);
    auto alone = read_slide_family_payload(base::SharedBytes{std::string(part.xml)}, part.kind);
    ASSERT_TRUE(shared && alone) << part.xml;
    EXPECT_EQ(*shared, *alone) << part.xml;
    read.push_back(std::move(*shared));
  }
  auto body_of = [](const SlidePart& part) -> const dml::text::TextBody& {
    const auto& child = part.common_data.shape_tree.children.at(0);
    return child.get<ShapeElement>()->text_body->get();
  };
  for (std::size_t i = 1; i < read.size(); ++i) {
    const auto& first = body_of(read[0]);
    const auto& later = body_of(read[i]);
    ASSERT_TRUE(first.list_style && later.list_style);
    EXPECT_TRUE(first.list_style->same(*later.list_style)) << i;
    const auto& run = std::get<dml::text::TextRun>(first.paragraphs.at(0).items.at(0));
    const auto& later_run = std::get<dml::text::TextRun>(later.paragraphs.at(0).items.at(0));
    EXPECT_TRUE(run.run_properties.same(later_run.run_properties)) << i;
    EXPECT_EQ(later_run.text.text, i == 1 ? "b" : "a");
  }
}

}  // namespace

}  // namespace slide_direct_read_test
