// Literal text replacement: the run rewriting rules over paragraphs, one
// text frame with an expected count, and whole documents (slides and
// notes; untouched parts keep sharing and keep their bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/text/replace_text.h"
#include "engine/text/shape_text.h"

namespace replace_text_test {

namespace {

using namespace deck_fixture;
namespace dt = kavlo::dml::text;
namespace engine = kavlo::engine;

dt::TextBody body_of(const std::string& inner) {
  const dt::Bindings scope({{"a", kDml}, {"r", kRelNs}, {"p", kPml}});
  auto body = dt::read_text_body("<p:txBody><a:bodyPr/>" + inner + "</p:txBody>", "txBody", scope);
  EXPECT_TRUE(body.has_value()) << inner;
  return body ? *body : dt::TextBody{};
}

std::string runs(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    out += "<a:r><a:rPr b=\"1\"/><a:t>" + text.substr(start, bar - start) + "</a:t></a:r>";
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

// Items as text: runs as [text], breaks as /, fields as {}.
std::string items_of(const dt::TextParagraph& p) {
  std::string out;
  for (const auto& item : p.items) {
    if (const auto* r = std::get_if<dt::TextRun>(&item)) out += "[" + r->text.text + "]";
    else if (std::holds_alternative<dt::TextLineBreak>(item)) out += "/";
    else out += "{}";
  }
  return out;
}

TEST(ReplaceTextInParagraphs, Cases) {
  const std::string field = R"(<a:fld id="{00000000-0000-0000-0000-000000000001}"><a:t>x</a:t></a:fld>)";
  const struct {
    std::string paragraph;
    std::string needle;
    std::string replacement;
    std::string items;
    std::uint64_t count;
  } rows[] = {
      {runs("Hello {{na|me}}|!"), "{{name}}", "Ada", "[Hello Ada][][!]", 1},
      {runs("{{|name|}}"), "{{name}}", "Ada", "[Ada][][]", 1},
      {runs("{{na") + "<a:br/>" + runs("me}}"), "{{name}}", "Ada", "[{{na]/[me}}]", 0},
      {runs("{{na") + field + runs("me}}"), "{{name}}", "Ada", "[{{na]{}[me}}]", 0},
      {runs("aaaa"), "aa", "b", "[bb]", 2},
      {runs("aaa"), "aa", "b", "[ba]", 1},
      {runs("aaa"), "a", "aa", "[aaaaaa]", 3},
      {runs("a|a|a"), "aaa", "", "[][][]", 1},
      {runs("x|ab|c"), "abc", "Z", "[x][Z][]", 1},
      {runs("|ab"), "ab", "Z", "[][Z]", 1},
      {runs("ab") + "<a:br/>" + runs("ab"), "ab", "c", "[c]/[c]", 2},
      {runs("caf\xC3\xA9|!"), "\xC3\xA9!", "e", "[cafe][]", 1},
  };
  for (const auto& r : rows) {
    dt::TextBody body = body_of("<a:p>" + r.paragraph + "</a:p>");
    EXPECT_EQ(engine::replace_text_in_paragraphs(body.paragraphs, r.needle, r.replacement), r.count) << r.paragraph;
    EXPECT_EQ(items_of(body.paragraphs.front()), r.items) << r.paragraph;
    // Every run keeps its properties.
    for (const auto& item : body.paragraphs.front().items)
      if (const auto* run = std::get_if<dt::TextRun>(&item)) {
        ASSERT_TRUE(run->run_properties.has_value());
        EXPECT_EQ(run->run_properties->bold, std::optional<bool>(true));
      }
  }
}

TEST(TryReplaceTextFrame, ExpectedCount) {
  const std::string xml = "<a:p>" + runs("a a a") + "</a:p>";
  const struct {
    std::optional<std::uint64_t> expect;
    std::string items;
  } rows[] = {
      {std::nullopt, "[b b b]"},
      {3, "[b b b]"},
      {2, "[a a a]"},
  };
  for (const auto& r : rows) {
    dt::TextBody body = body_of(xml);
    auto count = engine::try_replace_text_frame(body, "a", "b", r.expect);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 3u);
    EXPECT_EQ(items_of(body.paragraphs.front()), r.items);
  }
  dt::TextBody body = body_of(xml);
  auto empty = engine::try_replace_text_frame(body, "", "b", 1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "replace text failed: placeholder must not be empty");
  // The replacement is cleaned of characters XML forbids.
  ASSERT_TRUE(engine::try_replace_text_frame(body, "a", "\x01", std::nullopt).has_value());
  EXPECT_EQ(items_of(body.paragraphs.front()), "[_x0001_ _x0001_ _x0001_]");
}

std::string shape_xml(int id, const std::string& paragraphs) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"T\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs +
         "</p:txBody></p:sp>";
}

std::string with_shapes(std::string part, const std::string& shapes) {
  const std::string end = "</p:spTree>";
  part.replace(part.find(end), end.size(), shapes + end);
  return part;
}

std::string group_xml(const std::string& children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         children + "</p:grpSp>";
}

// Three slides: the first with the needle split over two runs and in its
// notes, the second in a group, the third without it; a layout with it.
Deck replace_deck() {
  Deck d = basic_deck(3);
  d.parts["/ppt/slides/slide1.xml"] =
      with_shapes(d.parts["/ppt/slides/slide1.xml"], shape_xml(2, "<a:p>" + runs("Hello {{n|}}!") + "</a:p>"));
  d.parts["/ppt/slides/slide2.xml"] = with_shapes(
      d.parts["/ppt/slides/slide2.xml"], group_xml(shape_xml(3, "<a:p>" + runs("{{n}}") + "</a:p>")));
  d.parts["/ppt/slides/slide3.xml"] =
      with_shapes(d.parts["/ppt/slides/slide3.xml"], shape_xml(2, "<a:p>" + runs("nothing") + "</a:p>"));
  d.parts["/ppt/notesSlides/notesSlide1.xml"] =
      with_shapes(d.parts["/ppt/notesSlides/notesSlide1.xml"], shape_xml(2, "<a:p>" + runs("note {{n}}") + "</a:p>"));
  d.parts["/ppt/slideLayouts/slideLayout1.xml"] =
      with_shapes(d.parts["/ppt/slideLayouts/slideLayout1.xml"], shape_xml(2, "<a:p>" + runs("{{n}}") + "</a:p>"));
  return d;
}

TEST(ReplaceTextInSlides, SlidesAndNotes) {
  engine::Presentation live = load_deck(replace_deck());
  engine::Presentation staged = engine::clone_document(live);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value()) << count.error().message();
  EXPECT_EQ(*count, 3u);
  // Untouched models keep sharing.
  EXPECT_TRUE(staged.slides[2].slide.shares_with(live.slides[2].slide));
  EXPECT_TRUE(staged.layouts[0].layout.shares_with(live.layouts[0].layout));
  EXPECT_FALSE(staged.slides[0].slide.shares_with(live.slides[0].slide));
  EXPECT_FALSE(staged.slides[0].notes->notes.shares_with(live.slides[0].notes->notes));

  auto package = engine::materialize_document_parts(staged, true);
  ASSERT_TRUE(package.has_value()) << package.error().message();
  const auto bytes = [&](const std::string& name) { return std::string(package->part_bytes(name)->view()); };
  const auto old_bytes = [&](const std::string& name) { return std::string(live.package.part_bytes(name)->view()); };
  EXPECT_NE(bytes("/ppt/slides/slide1.xml").find("<a:t>Hello Ann</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>!</a:t>"),
            std::string::npos)
      << bytes("/ppt/slides/slide1.xml");
  EXPECT_NE(bytes("/ppt/slides/slide2.xml").find("<a:t>Ann</a:t>"), std::string::npos);
  EXPECT_NE(bytes("/ppt/notesSlides/notesSlide1.xml").find("<a:t>note Ann</a:t>"), std::string::npos);
  for (const std::string name : {"/ppt/slides/slide3.xml", "/ppt/slideLayouts/slideLayout1.xml",
                                 "/ppt/slideMasters/slideMaster1.xml", "/ppt/presentation.xml"})
    EXPECT_EQ(bytes(name), old_bytes(name)) << name;
}

// Several bodies of one tree change, at several depths, and the next
// slide's too: each changed body takes the place of the one it was made
// from, and the bodies without a match stay as they were.
TEST(ReplaceTextInSlides, EveryChangedBodyTakesItsOwnPlace) {
  const auto group = [](int id, const std::string& children) {
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + children + "</p:grpSp>";
  };
  const auto text = [](int id, const std::string& t) { return shape_xml(id, "<a:p>" + runs(t) + "</a:p>"); };
  Deck d = basic_deck(2);
  d.parts["/ppt/slides/slide1.xml"] =
      with_shapes(d.parts["/ppt/slides/slide1.xml"],
                  text(2, "a {{n}}") + group(3, text(4, "b {{n}}") + group(5, text(6, "c {{n}}")) + text(7, "e")) +
                      text(8, "d {{n}} {{n}}") + text(9, "f"));
  d.parts["/ppt/slides/slide2.xml"] = with_shapes(d.parts["/ppt/slides/slide2.xml"],
                                                  group(2, text(3, "x {{n}}")) + text(4, "y") + text(5, "z {{n}}"));
  engine::Presentation live = load_deck(d);
  engine::Presentation staged = engine::clone_document(live);
  std::vector<std::size_t> touched;
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched);
  ASSERT_TRUE(count.has_value()) << count.error().message();
  EXPECT_EQ(*count, 7u);
  EXPECT_EQ(touched, (std::vector<std::size_t>{0, 1}));
  auto package = engine::materialize_document_parts(staged, true);
  ASSERT_TRUE(package.has_value()) << package.error().message();
  const struct {
    std::string part;
    std::vector<std::string> texts;  // in document order
  } rows[] = {
      {"/ppt/slides/slide1.xml", {"a Ann", "b Ann", "c Ann", "e", "d Ann Ann", "f"}},
      {"/ppt/slides/slide2.xml", {"x Ann", "y", "z Ann"}},
  };
  for (const auto& r : rows) {
    const std::string bytes(package->part_bytes(r.part)->view());
    EXPECT_EQ(bytes.find("{{n}}"), std::string::npos) << bytes;
    std::size_t at = 0;
    for (const std::string& t : r.texts) {
      const std::size_t found = bytes.find("<a:t>" + t + "</a:t>", at);
      ASSERT_NE(found, std::string::npos) << r.part << ": " << t << "\n" << bytes;
      at = found + 1;
    }
  }
}

TEST(ReplaceTextInSlides, NothingFoundTouchesNothing) {
  engine::Presentation live = load_deck(replace_deck());
  for (const std::string needle : {"zzz", ""}) {
    engine::Presentation staged = engine::clone_document(live);
    auto count = engine::replace_text_in_slides(staged, needle, "y");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0u);
    for (std::size_t i = 0; i < live.slides.size(); ++i)
      EXPECT_TRUE(staged.slides[i].slide.shares_with(live.slides[i].slide));
    EXPECT_TRUE(staged.slides[0].notes->notes.shares_with(live.slides[0].notes->notes));
  }
}

TEST(ShapeTextBody, ReadsInTheScopeOfItsPart) {
  // A prefix declared only on the part root reaches the body.
  Deck d = basic_deck(1);
  std::string slide = d.parts["/ppt/slides/slide1.xml"];
  slide.replace(slide.find("<p:sld ") + 7, 0, "xmlns:d=\"" + kDml + "\" ");
  d.parts["/ppt/slides/slide1.xml"] = with_shapes(
      slide, shape_xml(2, "<d:p><d:r><d:rPr b=\"1\"/><d:t>{{n}}</d:t></d:r></d:p>"));
  engine::Presentation live = load_deck(d);
  engine::Presentation staged = engine::clone_document(live);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 1u);
  auto package = engine::materialize_document_parts(staged, true);
  ASSERT_TRUE(package.has_value());
  const std::string bytes(package->part_bytes("/ppt/slides/slide1.xml")->view());
  EXPECT_NE(bytes.find(">Ann</d:t>"), std::string::npos) << bytes;
}

std::string cell_xml(const std::string& paragraphs) {
  return "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</a:txBody><a:tcPr/></a:tc>";
}

// A graphic frame holding a table of one row with the given cells.
std::string table_frame_xml(int id, const std::vector<std::string>& cells) {
  std::string grid, row;
  for (const auto& cell : cells) {
    grid += "<a:gridCol w=\"100\"/>";
    row += cell;
  }
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"200\" cy=\"50\"/></p:xfrm><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>" +
         grid + "</a:tblGrid><a:tr h=\"50\">" + row + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// Slide 1: a table with the needle split over runs in one cell and whole in
// another, beside a table without it (whose spelling a rewrite would
// change); slide 2: a table in a group and in the notes' shapes.
const std::string kPlainTable = "<a:tbl ><a:tblGrid><a:gridCol w='7'/></a:tblGrid><a:tr h=\"+5\">" +
                                cell_xml("<a:p>" + runs("keep") + "</a:p>") + "</a:tr></a:tbl >";

Deck table_deck() {
  Deck d = basic_deck(2);
  const std::string plain_frame = table_frame_xml(4, {cell_xml("")});
  std::string plain = plain_frame;
  const std::size_t at = plain.find("<a:tbl>");
  plain.replace(at, plain.find("</a:tbl>") + 8 - at, kPlainTable);
  d.parts["/ppt/slides/slide1.xml"] = with_shapes(
      d.parts["/ppt/slides/slide1.xml"],
      table_frame_xml(3, {cell_xml("<a:p>" + runs("Dear {{|n}}") + "</a:p>"), cell_xml("<a:p>" + runs("x") + "</a:p>"),
                          cell_xml("<a:p>" + runs("{{n}} and {{n}}") + "</a:p>")}) +
          plain);
  d.parts["/ppt/slides/slide2.xml"] = with_shapes(
      d.parts["/ppt/slides/slide2.xml"], group_xml(table_frame_xml(5, {cell_xml("<a:p>" + runs("{{n}}") + "</a:p>")})));
  return d;
}

TEST(ReplaceTextInSlides, TableCells) {
  engine::Presentation live = load_deck(table_deck());
  engine::Presentation staged = engine::clone_document(live);
  auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann");
  ASSERT_TRUE(count.has_value()) << count.error().message();
  EXPECT_EQ(*count, 4u);
  auto package = engine::materialize_document_parts(staged, true);
  ASSERT_TRUE(package.has_value()) << package.error().message();
  const std::string slide1(package->part_bytes("/ppt/slides/slide1.xml")->view());
  const std::string slide2(package->part_bytes("/ppt/slides/slide2.xml")->view());
  // Each run keeps its formatting; the other cells keep their text.
  EXPECT_NE(slide1.find("<a:rPr b=\"1\"/><a:t>Dear Ann</a:t></a:r><a:r><a:rPr b=\"1\"/>"), std::string::npos) << slide1;
  EXPECT_NE(slide1.find("<a:t>Ann and Ann</a:t>"), std::string::npos) << slide1;
  EXPECT_NE(slide1.find("<a:t>x</a:t>"), std::string::npos) << slide1;
  EXPECT_EQ(slide1.find("{{"), std::string::npos) << slide1;
  EXPECT_NE(slide2.find("<a:t>Ann</a:t>"), std::string::npos) << slide2;
  // The table without a match keeps its bytes in the rewritten slide.
  EXPECT_NE(slide1.find(kPlainTable), std::string::npos) << slide1;
  // The live document is untouched.
  const std::string old1(live.package.part_bytes("/ppt/slides/slide1.xml")->view());
  EXPECT_NE(old1.find("{{</a:t>"), std::string::npos);
}

TEST(ReplaceTextInSlides, CellReplacementsThatCancelOutKeepTheBytes) {
  engine::Presentation live = load_deck(table_deck());
  engine::Presentation staged = engine::clone_document(live);
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "@@").has_value());
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "@@", "{{n}}").has_value());
  const std::vector<std::size_t> every{0, 1};
  engine::restore_unchanged_bodies(staged, live, every);
  // The grouped table on slide 2 came back to its text: the slide shares the
  // live model again. On slide 1 the needle split over two runs now stands
  // in the first run alone, a real change.
  EXPECT_TRUE(staged.slides[1].slide.shares_with(live.slides[1].slide));
  EXPECT_FALSE(staged.slides[0].slide.shares_with(live.slides[0].slide));
}

TEST(ReplaceTextInSlides, RestoringNamedSlidesLeavesTheOthersAlone) {
  engine::Presentation live = load_deck(table_deck());
  engine::Presentation staged = engine::clone_document(live);
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "{{n}}", "@@").has_value());
  ASSERT_TRUE(engine::replace_text_in_slides(staged, "@@", "{{n}}").has_value());
  // Only slide 1 is named: slide 2 keeps its staged model though its text
  // came back; naming it too gives the result of the whole-deck pass, and
  // indices past the deck are ignored.
  const std::vector<std::size_t> first{0};
  engine::restore_unchanged_bodies(staged, live, first);
  EXPECT_FALSE(staged.slides[1].slide.shares_with(live.slides[1].slide));
  const std::vector<std::size_t> both{0, 1, 7};
  engine::restore_unchanged_bodies(staged, live, both);
  EXPECT_TRUE(staged.slides[1].slide.shares_with(live.slides[1].slide));
  EXPECT_FALSE(staged.slides[0].slide.shares_with(live.slides[0].slide));
}

}  // namespace

namespace {

// 70 slides, so that the slide list spans several chunks; slide 40 holds the
// paragraph `paragraph`, every other slide "nothing".
engine::Presentation chunked_deck(const std::string& paragraph) {
  Deck d = basic_deck(70);
  for (int i = 1; i <= 70; ++i) {
    const std::string name = "/ppt/slides/slide" + std::to_string(i) + ".xml";
    const std::string text = i == 41 ? paragraph : "<a:p>" + runs("nothing") + "</a:p>";
    d.parts[name] = with_shapes(d.parts[name], shape_xml(2, text));
  }
  return load_deck(d);
}

}  // namespace

// The search reads the slide list without taking it for change: only the
// chunk of the slide with a match stops being shared with the live list.
TEST(ReplaceTextInSlides, SearchLeavesUnmatchedSlidesShared) {
  struct Row {
    const char* name;
    std::string paragraph;
    std::uint64_t count;
  };
  const std::vector<Row> rows = {
      {"one run", "<a:p>" + runs("a {{n}} b") + "</a:p>", 1},
      {"over three runs", "<a:p>" + runs("a {{|n|}} b") + "</a:p>", 1},
      {"after a break", "<a:p>" + runs("x|y") + "<a:br/>" + runs("{{n}}") + "</a:p>", 1},
      {"a run after a joined stretch", "<a:p>" + runs("x|y") + "<a:br/>" + runs("z {{n}}") + runs("w") + "</a:p>", 1},
      {"split by a break", "<a:p>" + runs("{{") + "<a:br/>" + runs("n}}") + "</a:p>", 0},
      {"absent", "<a:p>" + runs("{{m}}") + "</a:p>", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const engine::Presentation live = chunked_deck(r.paragraph);
    engine::Presentation staged = engine::clone_document(live);
    std::vector<std::size_t> touched;
    auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched);
    ASSERT_TRUE(count.has_value()) << count.error().message();
    EXPECT_EQ(*count, r.count);
    EXPECT_EQ(touched, r.count == 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{40});
    const engine::SlideList& slides = staged.slides;  // read only: mutable access would copy chunks
    for (std::size_t i = 0; i < live.slides.size(); ++i) {
      const bool in_matched_chunk = r.count > 0 && i / engine::SlideList::chunk_size == 40 / engine::SlideList::chunk_size;
      EXPECT_EQ(slides.shares_element(live.slides, i), !in_matched_chunk) << i;
      EXPECT_EQ(slides[i].slide.shares_with(live.slides[i].slide), r.count == 0 || i != 40) << i;
    }
  }
}

namespace {

// One slide whose one shape holds `paragraph`.
engine::Presentation one_shape_deck(const std::string& paragraph) {
  Deck d = basic_deck(1);
  d.parts["/ppt/slides/slide1.xml"] = with_shapes(d.parts["/ppt/slides/slide1.xml"], shape_xml(2, paragraph));
  return load_deck(d);
}

}  // namespace

// The search over a run's text (or a joined stretch) finds a needle at every
// place it can stand and nowhere else: near misses that share the needle's
// first byte, or its first and last bytes, several of them before a match
// at the last place, and texts long and short.
TEST(ReplaceTextInSlides, SearchFindsTheNeedleWhereverItStands) {
  const std::string long_text(100, 'a');
  const struct {
    const char* name;
    std::string text;  // runs, split at '|'
    std::string needle;
    std::uint64_t count;
  } rows[] = {
      {"the whole text", "abc", "abc", 1},
      {"at the start", "abcx", "abc", 1},
      {"at the end", "xabc", "abc", 1},
      {"first and last bytes agree", "axc", "abc", 0},
      {"longer than the text", "ab", "abc", 0},
      {"cut off by the end", "xxxxxxxxxxab", "abc", 0},
      {"one byte", "ba", "a", 1},
      {"one byte absent", "b", "a", 0},
      {"two bytes at the second place", "aab", "ab", 1},
      {"near misses before the last place", "aXb aYb abb", "abb", 1},
      {"near misses only", "aXb aYb aZb", "abb", 0},
      {"placeholders sharing a prefix", "{{x}} {{nam}} {{name}}", "{{name}}", 1},
      {"placeholders sharing both ends", "{{nam}} {{namf}} {{namee}}", "{{name}}", 0},
      {"first, middle and last bytes agree", "aXcYe", "abcde", 0},
      {"only the middle byte differs", "abXde", "abcde", 0},
      {"only a byte beside the middle differs", "abcXe aXcde", "abcde", 0},
      {"an even length, only the middle byte differs", "abXd", "abcd", 0},
      {"an even length, whole", "xabcdx", "abcd", 1},
      {"texts sharing the needle's head and tail", "Slide 123 box Slide 501 box Slide 500 box", "Slide 500 box", 1},
      {"texts sharing the needle's head and tail only", "Slide 123 box|Slide 501 box", "Slide 500 box", 0},
      {"a long needle, a byte of its head differs", "Slidf 500 box", "Slide 500 box", 0},
      {"a long needle, head and last byte agree", "Slide 500 bOx", "Slide 500 box", 0},
      {"a long needle, at the last place", long_text + "Slide 500 box", "Slide 500 box", 1},
      {"a needle of one word, its last byte differs", "{{name}x {{name}}", "{{name}}", 1},
      {"repeated first bytes", "{{{{{{{{{{{{{{{{{{{{{n}}", "{{n}}", 1},
      {"a long text, at its end", long_text + "{{n}}", "{{n}}", 1},
      {"a long text, near its end", long_text + "{{n}", "{{n}}", 0},
      {"over a stretch of runs", "x{{|n}}", "{{n}}", 1},
      {"over a stretch with a near miss", "{{m}} {|{n|}}", "{{n}}", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const engine::Presentation live = one_shape_deck("<a:p>" + runs(r.text) + "</a:p>");
    engine::Presentation staged = engine::clone_document(live);
    std::vector<std::size_t> touched;
    auto count = engine::replace_text_in_slides(staged, r.needle, "#", &touched);
    ASSERT_TRUE(count.has_value()) << count.error().message();
    EXPECT_EQ(*count, r.count);
    EXPECT_EQ(touched.size(), r.count == 0 ? 0u : 1u);
    EXPECT_EQ(staged.slides[0].slide.shares_with(live.slides[0].slide), r.count == 0);
  }
}

// The search reads the slides ahead of the one it is at before it gets to
// them: trees of every make-up, in a deck longer than it reads ahead, are
// searched as they would be one by one, the first and the last slides too.
TEST(ReplaceTextInSlides, SearchOverTreesOfEveryMakeUp) {
  const std::string found = "<a:p>" + runs("a {{n}} b") + "</a:p>";
  const std::string bare_shape =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"B\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
  const struct {
    const char* name;
    std::string shapes;
    std::uint64_t count;
  } makes[] = {
      {"no shapes", "", 0},
      {"a shape with the needle", shape_xml(2, found), 1},
      {"a group first", group_xml(shape_xml(3, found)) + shape_xml(2, found), 2},
      {"a shape without a body first", bare_shape + shape_xml(2, found), 1},
      {"an empty paragraph first", shape_xml(2, "<a:p/>" + found), 1},
      {"a break first", shape_xml(2, "<a:p><a:br/>" + runs("{{n}}") + "</a:p>"), 1},
      {"a text longer than a string holds in place", shape_xml(2, "<a:p>" + runs(std::string(200, 'x') + "{{n}}") + "</a:p>"), 1},
      {"three shapes, the needle in the third", shape_xml(2, "<a:p/>") + bare_shape + shape_xml(4, found), 1},
      {"the needle absent", shape_xml(2, "<a:p>" + runs("{{m}}") + "</a:p>"), 0},
  };
  constexpr int kSlides = 61;
  Deck d = basic_deck(kSlides);
  std::uint64_t expected = 0;
  std::vector<std::size_t> expected_touched;
  for (int i = 0; i < kSlides; ++i) {
    const auto& make = makes[static_cast<std::size_t>(i) % std::size(makes)];
    const std::string name = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    d.parts[name] = with_shapes(d.parts[name], make.shapes);
    expected += make.count;
    if (make.count > 0) expected_touched.push_back(static_cast<std::size_t>(i));
  }
  const engine::Presentation live = load_deck(d);
  for (const std::size_t slides : {std::size_t{1}, std::size_t{2}, std::size_t{kSlides}}) {
    SCOPED_TRACE(slides);
    engine::Presentation staged = engine::clone_document(live);
    while (staged.slides.size() > slides) staged.slides.pop_back();
    std::vector<std::size_t> touched;
    auto count = engine::replace_text_in_slides(staged, "{{n}}", "Ann", &touched);
    ASSERT_TRUE(count.has_value()) << count.error().message();
    std::uint64_t want = 0;
    std::vector<std::size_t> want_touched;
    for (std::size_t i = 0; i < slides; ++i) want += makes[i % std::size(makes)].count;
    for (std::size_t i : expected_touched)
      if (i < slides) want_touched.push_back(i);
    EXPECT_EQ(*count, slides == kSlides ? expected : want);
    EXPECT_EQ(touched, want_touched);
  }
}

// The search tells its caller, through `after_quiet`, when it has gone a
// few slides past the changed ones with no change since: once per stretch
// of changes, not at all when the deck ends first, and the slides changed
// up to then are all reported before it.
TEST(ReplaceTextInSlides, QuietAfterChangesIsToldOncePerStretch) {
  constexpr std::size_t kSlides = 40;
  const std::size_t q = engine::kQuietSlides;
  const struct {
    const char* name;
    std::vector<std::size_t> changed;
    std::vector<std::size_t> quiet_after;  // the changed slides reported by each call
  } rows[] = {
      {"nothing changes", {}, {}},
      {"one slide", {3}, {1}},
      {"changes close together", {3, 4, 3 + q - 1}, {3}},
      {"two stretches", {2, 2 + q + 5}, {1, 2}},
      {"a change too near the end", {kSlides - q + 1}, {}},
      {"the last slide", {kSlides - 1}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Deck d = basic_deck(static_cast<int>(kSlides));
    for (std::size_t i : r.changed) {
      const std::string name = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
      d.parts[name] = with_shapes(d.parts[name], shape_xml(2, "<a:p>" + runs("{{n}}") + "</a:p>"));
    }
    engine::Presentation staged = engine::clone_document(load_deck(d));
    std::vector<std::size_t> touched, reported_at_quiet;
    std::size_t reported = 0;
    auto count = engine::replace_text_in_slides(
        staged, "{{n}}", "Ann", &touched, [&](std::size_t) { ++reported; },
        [&] { reported_at_quiet.push_back(reported); });
    ASSERT_TRUE(count.has_value()) << count.error().message();
    EXPECT_EQ(touched, r.changed);
    EXPECT_EQ(reported_at_quiet, r.quiet_after);
  }
}

// Releasing a replaced document's slides lets go of the ones only it holds,
// in order, and leaves every slide it shares with the live document whole.
TEST(ReleaseSlides, LetsGoOfOwnSlidesAndLeavesSharedOnesWhole) {
  const engine::Presentation live = chunked_deck("<a:p>" + runs("{{n}}") + "</a:p>");
  for (const std::size_t changed : {std::size_t{0}, std::size_t{40}, std::size_t{69}}) {
    SCOPED_TRACE(changed);
    engine::Presentation staged = engine::clone_document(live);
    // Slide `changed` and, through its chunk, the slides beside it are the
    // staged document's own; every slide of a fully replaced deck is too.
    staged.slides[changed].slide.mut();
    engine::Presentation whole = engine::clone_document(live);
    for (std::size_t i = 0; i < whole.slides.size(); ++i) whole.slides[i].slide.mut();
    engine::release_slides(staged);
    engine::release_slides(whole);
    EXPECT_EQ(staged.slides.size(), 0u);
    EXPECT_EQ(whole.slides.size(), 0u);
    ASSERT_EQ(live.slides.size(), 70u);
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < live.slides.size(); ++i) {
      EXPECT_EQ(live.slides[i].part_name, "/ppt/slides/slide" + std::to_string(i + 1) + ".xml");
      found += live.slides[i].slide->common_data.shape_tree.children.size();
    }
    EXPECT_EQ(found, 70u);
  }
}

}  // namespace replace_text_test
