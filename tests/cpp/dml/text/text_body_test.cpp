// Body properties and text bodies: reader cases, writer goldens.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/body_properties.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "base/limits.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace text_body_test {
namespace {

using testing::outcome;

using testing::kA;
using testing::kP;
using testing::kR;
using testing::slide;

// Each row compares the full outcome text, so a row fixes which fault is reported as well as that
// there is one. An inset may be a 32-bit integer or a measure with a unit: "+0" and "0.5in" pass,
// while "1.5" fails for want of a unit. Autofit kinds exclude one another, as do sp3d and flatTx,
// so a second one is called a duplicate even when its name differs, and the message names the
// second.
TEST(BodyPropertiesReader, Cases) {
  const struct {
    const char* xml;
    const char* expected;
  } rows[] = {
      {R"(<a:bodyPr lIns="91440" tIns="+0" rIns="-5" bIns="0.5in"/>)", "ok"},
      {R"(<a:bodyPr lIns="2147483648"/>)", "DrawingML bodyPr has invalid @lIns: 2147483648"},
      {R"(<a:bodyPr lIns="-1.25cm"/>)", "ok"},
      {R"(<a:bodyPr lIns="1.5"/>)", "DrawingML bodyPr has invalid @lIns: 1.5"},
      {R"(<a:bodyPr tIns=".5in"/>)", "DrawingML bodyPr has invalid @tIns: .5in"},
      {R"(<a:bodyPr rIns="1.in"/>)", "DrawingML bodyPr has invalid @rIns: 1.in"},
      {R"(<a:bodyPr bIns="5em"/>)", "DrawingML bodyPr has invalid @bIns: 5em"},
      {R"(<a:bodyPr anchor="center"/>)", "DrawingML bodyPr has invalid @anchor: center"},
      {R"(<a:bodyPr wrap="tight"/>)", "DrawingML bodyPr has invalid @wrap: tight"},
      {R"(<a:bodyPr vert="up"/>)", "DrawingML bodyPr has invalid @vert: up"},
      {R"(<a:bodyPr spcFirstLastPara="yes"/>)", "DrawingML bodyPr has invalid @spcFirstLastPara: yes"},
      {R"(<a:bodyPr><a:normAutofit fontScale="999"/></a:bodyPr>)", "DrawingML normAutofit has invalid @fontScale: 999"},
      {R"(<a:bodyPr><a:normAutofit fontScale="1000"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit fontScale="25%" lnSpcReduction="0"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit fontScale="-3.5%" lnSpcReduction="20000"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit lnSpcReduction="-1"/></a:bodyPr>)", "DrawingML normAutofit has invalid @lnSpcReduction: -1"},
      {R"(<a:bodyPr><a:normAutofit lnSpcReduction="13200001"/></a:bodyPr>)",
       "DrawingML normAutofit has invalid @lnSpcReduction: 13200001"},
      {R"(<a:bodyPr><a:noAutofit/><a:spAutoFit/></a:bodyPr>)", "DrawingML text contains duplicate spAutoFit"},
      {R"(<a:bodyPr><a:normAutofit/><a:normAutofit/></a:bodyPr>)", "DrawingML text contains duplicate normAutofit"},
      {R"(<a:bodyPr><a:sp3d/><a:flatTx/></a:bodyPr>)", "DrawingML text contains duplicate flatTx"},
      {R"(<a:bodyPr><a:normAutofit><a:x/></a:normAutofit></a:bodyPr>)", "unexpected DrawingML text element: a:x"},
      {R"(<a:bodyPr><a:normAutofit>t</a:normAutofit></a:bodyPr>)", "unexpected DrawingML text element: normAutofit"},
      {R"(<a:bodyPr><a:scene3d/>)", "missing required element: closing DrawingML bodyPr"},
      {R"(<a:bodyPr xmlns:a="urn:x"/>)", "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:bodyPr rot="0" spcFirstLastPara="1" vertOverflow="clip" horzOverflow="overflow" vert="horz" wrap="square")"
       R"( lIns="0" tIns="0" rIns="0" bIns="0" numCol="1" spcCol="0" rtlCol="0" anchor="b" anchorCtr="0" compatLnSpc="1"/>)",
       "ok"},
      {R"(<a:bodyPr rot="0" anchor="ctr" wrap="tight"/>)", "DrawingML bodyPr has invalid @wrap: tight"},
      {R"(<a:lstStyle/>)", "unexpected DrawingML text element: a:lstStyle"},
      {"", "missing required element: DrawingML body properties"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_body_properties(r.xml)), r.expected) << r.xml;
}

// Each typed attribute is found among all the tag's attributes, whatever
// their order; a repeated attribute fails the read.
TEST(BodyPropertiesReader, TypedAttributesAmongMany) {
  auto bp = read_body_properties(R"(<a:bodyPr numCol="1" bIns="45720" anchor="ctr" rtlCol="0" vert="eaVert" wrap="none")"
                                 R"( spcCol="0" lIns="1cm" spcFirstLastPara="0"/>)");
  ASSERT_TRUE(bp.has_value());
  EXPECT_EQ(bp->anchor, TextAnchor::Ctr);
  EXPECT_EQ(bp->wrap, TextWrap::None);
  EXPECT_EQ(bp->vertical, TextVertical::EaVert);
  // The field is optional, so equality with false also proves that the attribute was read. An
  // absent one would not compare equal.
  EXPECT_EQ(bp->space_first_last_paragraph, false);
  // A bare integer is held as a number of EMU, while a measure keeps its text, so "1cm" is not
  // converted on reading.
  EXPECT_TRUE(bp->bottom_inset == TextCoordinate(InsetEmu{45720}));
  EXPECT_TRUE(bp->left_inset == TextCoordinate(InsetMeasure{"1cm"}));
  EXPECT_FALSE(bp->top_inset.has_value());
  // Attributes without a typed field are retained in tag order: numCol, rtlCol, spcCol.
  ASSERT_EQ(bp->retained_attributes.size(), 3u);
  EXPECT_EQ(bp->retained_attributes[0].first, "numCol");
  EXPECT_EQ(bp->retained_attributes[2].first, "spcCol");
  // A repeated attribute is refused even when both values are equal, as in the second tag.
  for (const char* xml : {R"(<a:bodyPr anchor="ctr" numCol="1" anchor="b"/>)", R"(<a:bodyPr lIns="0" lIns="0"/>)"})
    EXPECT_FALSE(read_body_properties(xml).has_value()) << xml;
}

TEST(BodyPropertiesReader, Values) {
  auto bp = read_body_properties(R"(<a:bodyPr rot="5400000" lIns="91440" numCol="2" anchor="ctr" spcFirstLastPara="1"/>)");
  ASSERT_TRUE(bp);
  EXPECT_EQ(bp->left_inset, TextCoordinate(InsetEmu{91440}));
  EXPECT_EQ(bp->anchor, TextAnchor::Ctr);
  EXPECT_EQ(bp->space_first_last_paragraph, true);
  EXPECT_EQ(bp->retained_attributes, (AttributePairs{{"rot", "5400000"}, {"numCol", "2"}}));
  EXPECT_EQ(read_body_properties(R"(<a:bodyPr lIns="0.5in"/>)")->left_inset, TextCoordinate(InsetMeasure{"0.5in"}));
  // An element without attributes or children must equal a default-made value, so reading it
  // leaves no trace such as a retained source in what is compared.
  EXPECT_EQ(*read_body_properties("<a:bodyPr/>"), BodyProperties{});
  // The source of an autofit is kept only when it holds something the typed value cannot carry. A
  // fontScale alone is fully typed, while an unknown attribute or a comment inside would be lost
  // without the source.
  EXPECT_FALSE(read_body_properties(R"(<a:bodyPr><a:normAutofit fontScale="62500"/></a:bodyPr>)")->autofit_source);
  EXPECT_TRUE(read_body_properties(R"(<a:bodyPr><a:normAutofit fontScale="62500" x="1"/></a:bodyPr>)")->autofit_source);
  EXPECT_TRUE(read_body_properties(R"(<a:bodyPr><a:normAutofit><!--c--></a:normAutofit></a:bodyPr>)")->autofit_source);
  auto order = read_body_properties(R"(<a:bodyPr><a:extLst/><a:prstTxWarp/></a:bodyPr>)");
  // Slots do not fall back when children come out of their usual order: extLst takes 4, so the
  // prstTxWarp after it takes 5 and stays behind it.
  EXPECT_EQ(order->retained_children, (Fragments{{"<a:extLst/>", 4}, {"<a:prstTxWarp/>", 5}}));
  auto other = read_body_properties(R"(<a:bodyPr><a:other/><x:scene3d/><a:other/></a:bodyPr>)");
  // An unknown child takes the slot after the last known one, which is 0 at the start and 3 once
  // scene3d has taken 2. The scene3d here is placed by its local name although its prefix x is
  // unbound.
  EXPECT_EQ(other->retained_children, (Fragments{{"<a:other/>", 0}, {"<x:scene3d/>", 2}, {"<a:other/>", 3}}));
}

TEST(BodyPropertiesWriter, OrderAndAutofitPatches) {
  auto bp = read_body_properties(R"(<a:bodyPr numCol="2" anchor="b" lIns="0"><a:prstTxWarp/><a:normAutofit/></a:bodyPr>)");
  std::string out;
  ASSERT_TRUE(write_body_properties(out, *bp));
  // Typed attributes are written first, in the writer's own order, and retained ones follow. That
  // is why numCol moves from first to last.
  EXPECT_EQ(out, R"(<a:bodyPr lIns="0" anchor="b" numCol="2"><a:prstTxWarp/><a:normAutofit/></a:bodyPr>)");
  // Each source holds an x attribute, so it is kept and then patched, not rewritten. A changed
  // value is replaced between its quotes, a dropped attribute leaves the space before it, and an
  // added one goes at the end of the tag. Changing the kind renames both the start and the end
  // tag, keeps the prefix and the comment, and drops fontScale, which spAutoFit does not have.
  const struct {
    const char* source;
    TextAutofit autofit;
    const char* written;
  } rows[] = {
      {R"(<a:normAutofit  x='1' fontScale="90000"/>)", NormAutofit{"80000", std::nullopt},
       R"(<a:normAutofit  x='1' fontScale="80000"/>)"},
      {R"(<a:normAutofit x="1" fontScale="90000" lnSpcReduction="10000"/>)", NormAutofit{std::nullopt, "20%"},
       R"(<a:normAutofit x="1"  lnSpcReduction="20%"/>)"},
      {R"(<a:normAutofit x="1"/>)", NormAutofit{"50%", "10000"},
       R"(<a:normAutofit x="1" fontScale="50%" lnSpcReduction="10000"/>)"},
      {R"(<x:normAutofit x="1" fontScale="90000"><!--c--></x:normAutofit>)", SpAutoFit{},
       R"(<x:spAutoFit x="1" ><!--c--></x:spAutoFit>)"},
  };
  for (const auto& r : rows) {
    std::string text = std::string("<a:bodyPr>") + r.source + "</a:bodyPr>";
    auto read = read_body_properties(text);
    ASSERT_TRUE(read) << r.source << format_text_error(read.error());
    // Without a kept source the writer would build the element afresh, and the rows would no
    // longer test patching.
    ASSERT_TRUE(read->autofit_source);
    std::string same;
    ASSERT_TRUE(write_body_properties(same, *read));
    EXPECT_EQ(same, text);
    // Only the typed value changes and the kept source still holds the old text, so the writer has
    // to notice the difference and patch the source instead of copying it.
    read->autofit = r.autofit;
    std::string patched;
    ASSERT_TRUE(write_body_properties(patched, *read));
    EXPECT_EQ(patched, std::string("<a:bodyPr>") + r.written + "</a:bodyPr>");
  }
  BodyProperties bad;
  bad.bottom_inset = InsetMeasure{"5em"};
  // Values set in code have not passed the reader's checks, so the writer checks them again. Its
  // message says @inset for the bottom inset, where the reader names the attribute, such as @bIns.
  EXPECT_EQ(outcome(write_body_properties(out, bad)), "DrawingML bodyPr has invalid @inset: 5em");
  // Resetting clears the bad inset, which could otherwise be reported in place of the autofit
  // fault.
  bad = {};
  bad.autofit = NormAutofit{"999", std::nullopt};
  EXPECT_EQ(outcome(write_body_properties(out, bad)), "DrawingML normAutofit has invalid @fontScale: 999");
}

// The root is matched by local name, so a, p and the unbound q all serve for txBody. A prefix
// bound to an unrelated namespace is refused, while the chart namespace is accepted for txPr.
// bodyPr is the one required child: a body without paragraphs reads well, but paragraphs without
// bodyPr do not.
TEST(TextBodyReader, Cases) {
  const struct {
    std::string xml;
    std::string root;
    std::string expected;
  } rows[] = {
      {"<a:txBody/>", "txBody", "DrawingML txBody requires bodyPr"},
      {"<a:txBody><a:bodyPr/></a:txBody>", "txBody", "ok"},
      {"<a:txBody><a:p/></a:txBody>", "txBody", "DrawingML txBody requires bodyPr"},
      {"<a:txBody><a:bodyPr/><a:lstStyle/><a:lstStyle><a:lvl1pPr/></a:lstStyle></a:txBody>", "txBody",
       "DrawingML text contains duplicate lstStyle"},
      {"<a:txBody><a:bodyPr/><a:bodyPr/></a:txBody>", "txBody", "DrawingML text contains duplicate bodyPr"},
      {"<a:txBody><a:bodyPr/>", "txBody", "missing required element: closing DrawingML txBody"},
      {"<c:txPr xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><a:bodyPr/></c:txPr>", "txPr", "ok"},
      {"<c:txPr xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><a:bodyPr/></c:txPr>", "txBody",
       "unexpected DrawingML text element: c:txPr"},
      {"<p:txBody xmlns:p=\"urn:x\"><a:bodyPr/></p:txBody>", "txBody",
       "unexpected DrawingML text element: foreign text body namespace"},
      {"<q:txBody><a:bodyPr/></q:txBody>", "txBody", "ok"},
      {"<a:txBody><a:bodyPr/></a:txBody><x/>", "txBody", "unexpected DrawingML text element: trailing XML content"},
      {"", "txBody", "missing required element: DrawingML text body"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_text_body(r.xml, r.root, Bindings{})), r.expected) << r.xml;
  auto body = read_text_body("<p:txBody><a:bodyPr/><a:p/></p:txBody>", "txBody", slide());
  ASSERT_TRUE(body);
  // The root tag has no attributes of its own. These texts are the declarations it relies on from
  // the slide's bindings, kept so that the body can stand alone when written.
  EXPECT_EQ(body->root_attributes,
            (std::vector<std::string>{" xmlns:a=\"" + kA + "\"", " xmlns:p=\"" + kP + "\""}));
  auto order = read_text_body("<a:txBody><!--0--><a:p/><!--3--><a:bodyPr/>\n  <a:extLst/></a:txBody>", "txBody", Bindings{});
  ASSERT_TRUE(order);
  // Slot 0 lies before bodyPr, 1 before lstStyle and 2 before the first paragraph, and each
  // paragraph adds one. The comment after the only paragraph therefore gets 3, and the late bodyPr
  // does not bring the slot down again for what follows it.
  EXPECT_EQ(order->fragments, (Fragments{{"<!--0-->", 0}, {"<!--3-->", 3}, {"\n  ", 3}, {"<a:extLst/>", 3}}));
}

TEST(TextBodyWriter, Goldens) {
  const char* unchanged = "<p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr>\n<a:lstStyle/>"
                          "<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>Hello</a:t></a:r></a:p></p:txBody>";
  auto body = read_text_body(unchanged, "txBody", Bindings{});
  ASSERT_TRUE(body);
  std::string out;
  ASSERT_TRUE(write_text_body_fragment(out, *body, "p:txBody"));
  // The line break between bodyPr and lstStyle belongs to neither, so equality here also shows
  // that text between the children is kept.
  EXPECT_EQ(out, unchanged);
  // A body read with bindings around it keeps its a:bodyPr as captured.
  auto in_slide = read_text_body(unchanged, "txBody", slide());
  // The output is emptied so that the text searched for below can come only from this write.
  out.clear();
  ASSERT_TRUE(write_text_body_fragment(out, *in_slide, "p:txBody"));
  EXPECT_NE(out.find("<a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr>"), std::string::npos);
  in_slide->body_properties.anchor = TextAnchor::Ctr;
  out.clear();
  ASSERT_TRUE(write_text_body_fragment(out, *in_slide, "p:txBody"));
  // With a typed field changed, the tag is no longer the captured one: anchor and wrap are written
  // in the writer's order, then the retained rtlCol. The autofit child comes through unchanged.
  EXPECT_NE(out.find("<a:bodyPr anchor=\"ctr\" wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr>"), std::string::npos);
  // A body without paragraphs is written with one empty paragraph.
  TextBody made;
  EXPECT_EQ(*write_text_body(made), "<a:txBody><a:bodyPr/><a:p/></a:txBody>");
  // A root that binds a elsewhere is written under a fresh prefix.
  auto foreign = read_text_body("<a:txBody xmlns:a=\"" + kP + "\"><d:bodyPr xmlns:d=\"" + kA + "\"/></a:txBody>",
                                "txBody", Bindings{});
  ASSERT_TRUE(foreign) << format_text_error(foreign.error());
  // On the root, a keeps its other meaning and a1 is declared for DrawingML. The bodyPr keeps its
  // captured prefix d, and the added paragraph, written with the fixed prefix a, has to declare it
  // again on its own tag to be read as DrawingML.
  EXPECT_EQ(*write_text_body(*foreign), "<a1:txBody xmlns:a=\"" + kP + "\" xmlns:a1=\"" + kA + "\"><d:bodyPr xmlns:d=\"" +
                                            kA + "\"/><a:p xmlns:a=\"" + kA + "\"/></a1:txBody>");
  // A failed write leaves the caller's output as it was.
  TextBody bad;
  bad.paragraphs.emplace_back();
  // A paragraph without items ends at slot 2, so slot 9 has no place in it. The writer reports an
  // error, since skipping the fragment would lose content silently.
  bad.paragraphs[0].fragments = {{"<x/>", 9}};
  out = "before";
  EXPECT_EQ(outcome(write_text_body_fragment(out, bad, "p:txBody")),
            "internal text writer error: fragment of a:p at slot 9 beyond its last slot 2");
  EXPECT_EQ(out, "before");
  bad = {};
  // Slot 3 exists only once the body holds a paragraph. The empty one supplied on writing does not
  // count, so the last slot here is still 2.
  bad.fragments = {{"<x/>", 3}};
  EXPECT_EQ(outcome(write_text_body(bad)),
            "internal text writer error: fragment of a:txBody at slot 3 beyond its last slot 2");
}

TEST(TextBodyRoundTrip, DecisionRows) {
  // Written afresh, a run text holding CR comes out as a reference and reads back equal.
  TextBody body;
  body.paragraphs.emplace_back();
  TextRun run;
  run.text.text = "a\rb";
  body.paragraphs[0].items.emplace_back(run);
  auto bytes = write_text_body(body);
  ASSERT_TRUE(bytes);
  // An XML reader turns a raw carriage return into a line feed, so only a character reference
  // brings the same text back. The run has no properties set, and so no a:rPr is written.
  EXPECT_EQ(*bytes, "<a:txBody><a:bodyPr/><a:p><a:r><a:t>a&#13;b</a:t></a:r></a:p></a:txBody>");
  auto back = read_text_body(*bytes, "txBody", Bindings{});
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<TextRun>(back->paragraphs[0].items[0]).text.text, "a\rb");
}

}  // namespace
}  // namespace text_body_test
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace text_body_test {
namespace {

// The surrounding txBody, p, r and rPr are open as well, so the added elements go four levels past
// the limit. Every tag is closed, which leaves depth as the only fault. The whole read must fail,
// with no partly filled body returned.
TEST(TextBodyLimits, NestingAtTheTokenizerLimitInsideRunPropertiesLoadsNothing) {
  std::string deep;
  for (std::size_t i = 0; i < base::kMaxXmlDepth; ++i) deep += "<a:x>";
  for (std::size_t i = 0; i < base::kMaxXmlDepth; ++i) deep += "</a:x>";
  std::string text = "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr>" + deep + "</a:rPr><a:t>x</a:t></a:r></a:p></a:txBody>";
  auto body = read_text_body(text, "txBody", Bindings{});
  ASSERT_FALSE(body);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(format_text_error(body.error()).rfind("XML error: ill-formed document: nesting deeper than the limit of 512 elements", 0), 0u)
      << format_text_error(body.error());
}

}  // namespace
}  // namespace text_body_test
}  // namespace kavlo::dml::text
