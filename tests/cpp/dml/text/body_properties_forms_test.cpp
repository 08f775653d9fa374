// a:bodyPr in every form it is written in: the outcome of each (a model, or
// the refusal with its message), and equal models for the same properties
// however they are written (quotes, white space, an empty element or a start
// and end tag).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/text/properties/body_properties.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace body_properties_forms_test {
namespace {

using testing::outcome;

// The attribute rows show what a value may look like. An inset may have a sign, or a fraction with
// a unit (-1.25cm, 0.5in), but a bare 1.5 is refused, and so is 2147483648, one more than a signed
// 32-bit integer holds. Enumerated names match in exact case: square reads, Square does not.
// Booleans take 0, 1 and false, but not yes. An attribute unknown to the reader, such as title,
// does not stop the reading, and neither does a rot under another prefix.
TEST(BodyPropertiesForms, EachFormReadsOrIsRefused) {
  // The byte in an attribute error is the offset in the text at which the offending attribute's
  // name starts. For the repeated wrap, the tag's opening takes bytes 0 to 8, a space is at 9, the
  // first wrap fills 10 to 20, another space is at 21, and the second wrap starts at 22. An
  // unclosed tag is reported at the byte where the tag itself begins, hence 0.
  const struct {
    // The root is known by its local name: b:bodyPr reads although the prefix differs, a:bodyPrx
    // is refused. Among the children, the autofit elements share one place, so normAutofit
    // followed by noAutofit is a duplicate, reported under the name of the second. The warp and
    // the autofit may come in either order. A repeated attribute is refused on the root but not on
    // normAutofit. What follows the end tag does not matter, while a missing end tag is an error.
    const char* text;
    // Compared whole, so a change to a message's wording, or to the value it quotes, has to be
    // made in these rows too.
    const char* outcome;  // "ok" or the refusal's message
  } rows[] = {
      // attributes
      {R"(<a:bodyPr/>)", "ok"},
      {R"(<a:bodyPr />)", "ok"},
      {R"(<a:bodyPr wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" rtlCol="0" anchor="ctr"/>)", "ok"},
      {R"(<a:bodyPr wrap='none' anchor='t' vert='vert270' spcFirstLastPara='1'/>)", "ok"},
      {R"(<a:bodyPr spcFirstLastPara="false" vertOverflow="clip" horzOverflow="overflow" numCol="2" spcCol="0"/>)", "ok"},
      {R"(<a:bodyPr lIns="-1.25cm" tIns="+0" rIns="-5" bIns="0.5in"/>)", "ok"},
      {"<a:bodyPr\n\twrap=\"none\"\r\n  rot=\"0\"/>", "ok"},
      {R"(<a:bodyPr rot="0" anchor="b" anchorCtr="0" upright="1" compatLnSpc="1" forceAA="0" fromWordArt="0"/>)", "ok"},
      {R"(<a:bodyPr lIns="2147483648"/>)", "DrawingML bodyPr has invalid @lIns: 2147483648"},
      {R"(<a:bodyPr lIns="1.5"/>)", "DrawingML bodyPr has invalid @lIns: 1.5"},
      {R"(<a:bodyPr anchor="middle"/>)", "DrawingML bodyPr has invalid @anchor: middle"},
      {R"(<a:bodyPr wrap="Square"/>)", "DrawingML bodyPr has invalid @wrap: Square"},
      {R"(<a:bodyPr vert="sideways"/>)", "DrawingML bodyPr has invalid @vert: sideways"},
      {R"(<a:bodyPr spcFirstLastPara="yes"/>)", "DrawingML bodyPr has invalid @spcFirstLastPara: yes"},
      {R"(<a:bodyPr wrap="none" wrap="square"/>)", "XML attribute error: error while parsing attribute: duplicate attribute wrap at byte 22"},
      {R"(<a:bodyPr rot="0" rot="1"/>)", "XML attribute error: error while parsing attribute: duplicate attribute rot at byte 18"},
      {R"(<a:bodyPr anchor = "ctr"/>)", "ok"},
      {R"(<a:bodyPr anchor="ctr"rot="0"/>)", "XML attribute error: error while parsing attribute: no white space before attribute at byte 22"},
      {R"(<a:bodyPr title="a &amp; b"/>)", "ok"},
      {R"(<a:bodyPr title="a > b" rot="0"/>)", "ok"},
      {R"(<a:bodyPr title="caf)" "\xc3\xa9" R"("/>)", "ok"},
      {R"(<a:bodyPr x:rot="0" xmlns:x="urn:x"/>)", "ok"},
      {R"(<a:bodyPr xmlns="urn:x" rot="0"/>)", "ok"},
      {R"(<a:bodyPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" rot="0"/>)", "ok"},
      {R"(<a:bodyPr xmlns:a="urn:other"/>)", "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:bodyPrx rot="0"/>)", "unexpected DrawingML text element: a:bodyPrx"},
      {R"(<b:bodyPr rot="0"/>)", "ok"},
      {R"(<a:bodyPr rot="0"></a:bodyPr>)", "ok"},
      // children
      {R"(<a:bodyPr rot="0"><a:normAutofit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:noAutofit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:spAutoFit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="92500" lnSpcReduction="10000"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit lnSpcReduction="20%" fontScale='62.5%'/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="999"/></a:bodyPr>)", "DrawingML normAutofit has invalid @fontScale: 999"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="100001"/></a:bodyPr>)", "DrawingML normAutofit has invalid @fontScale: 100001"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit lnSpcReduction="13200001"/></a:bodyPr>)", "DrawingML normAutofit has invalid @lnSpcReduction: 13200001"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="90000" fontScale="80000"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit other="1"/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit></a:normAutofit></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr wrap="square"><a:normAutofit/><a:noAutofit/></a:bodyPr>)", "DrawingML text contains duplicate noAutofit"},
      {R"(<a:bodyPr wrap="square"><!-- c --><a:normAutofit/></a:bodyPr>)", "ok"},
      {"<a:bodyPr wrap=\"square\">\n  <a:normAutofit/>\n</a:bodyPr>", "ok"},
      {R"(<a:bodyPr wrap="square">x<a:normAutofit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp><a:noAutofit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:noAutofit/><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:prstTxWarp prst="textArchUp"><a:avLst/></a:prstTxWarp></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp></a:bodyPr>)", "DrawingML text contains duplicate prstTxWarp"},
      {R"(<a:bodyPr><a:prstTxWarp prst="textArchUp"><a:avLst><a:gd name="adj" fmla="val 0"/></a:avLst></a:prstTxWarp></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:prstTxWarp><a:avLst/></a:prstTxWarp></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:scene3d><a:camera prst="orthographicFront"/><a:lightRig rig="threePt" dir="t"/></a:scene3d><a:normAutofit/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit/><a:extLst/></a:bodyPr>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit/></a:bodyPr><x/>)", "ok"},
      {R"(<a:bodyPr><a:normAutofit/>)", "missing required element: closing DrawingML bodyPr"},
      {R"(<a:bodyPr><a:normAutofit/></a:bodyPr >)", "ok"},
      {R"(<a:bodyPr rot="0)", "XML error: syntax error: unclosed tag at byte 0"},
      {R"(<a:bodyPr rot="0"/)", "XML error: syntax error: unclosed tag at byte 0"},
  };
  // One string stands for success and refusal alike, so a single comparison covers both. EXPECT
  // lets the remaining rows run after a failure, and the streamed text tells which row it was.
  for (const auto& r : rows) EXPECT_EQ(outcome(read_body_properties(r.text)), r.outcome) << r.text;
}

}  // namespace
}  // namespace body_properties_forms_test
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace body_properties_forms_test {
namespace {

// Each group holds the same properties written in different ways: every
// member reads to the first one's model.
TEST(BodyPropertiesForms, TheSamePropertiesHoweverWritten) {
  // Members of a group differ only in quote marks, in white space within tags or between children,
  // and in whether an element without content has an end tag. Attributes keep the same order
  // within a group, so nothing is claimed here about reordered ones.
  const std::vector<std::vector<std::string>> groups = {
      {R"(<a:bodyPr/>)", R"(<a:bodyPr />)", R"(<a:bodyPr></a:bodyPr>)", "<a:bodyPr>\n</a:bodyPr >"},
      {R"(<a:bodyPr wrap="none" anchor="t" lIns="0"/>)", R"(<a:bodyPr wrap='none' anchor='t' lIns='0'/>)",
       "<a:bodyPr\n\twrap=\"none\"  anchor = \"t\" lIns=\"0\" />", R"(<a:bodyPr wrap="none" anchor="t" lIns="0"></a:bodyPr>)"},
      {R"(<a:bodyPr rtlCol="0"><a:normAutofit fontScale="92500"/></a:bodyPr>)",
       R"(<a:bodyPr rtlCol='0'><a:normAutofit fontScale='92500' /></a:bodyPr>)",
       "<a:bodyPr rtlCol=\"0\">\n  <a:normAutofit fontScale=\"92500\"></a:normAutofit>\n</a:bodyPr>"},
      {R"(<a:bodyPr><a:spAutoFit/></a:bodyPr>)", R"(<a:bodyPr><a:spAutoFit></a:spAutoFit></a:bodyPr>)",
       "<a:bodyPr>\r\n<a:spAutoFit />\r\n</a:bodyPr>"},
  };
  for (const auto& group : groups) {
    // The first form is the yardstick for its group. Comparing each member with it is enough to
    // show that all of them read to one model.
    auto first = read_body_properties(group.front());
    // Fatal, because the loop below dereferences this result.
    ASSERT_TRUE(first.has_value()) << group.front() << ": " << outcome(first);
    // The first form is among those read here, so it is read a second time, and two readings of
    // one text have to be equal as well.
    for (const std::string& text : group) {
      auto read = read_body_properties(text);
      ASSERT_TRUE(read.has_value()) << text << ": " << outcome(read);
      EXPECT_TRUE(*read == *first) << text;
    }
  }
}

}  // namespace
}  // namespace body_properties_forms_test
}  // namespace kavlo::dml::text
