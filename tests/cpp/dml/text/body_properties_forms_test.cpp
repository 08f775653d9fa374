// a:bodyPr in every form it is written in: the outcome of each (a model, or
// the refusal with its message), and equal models for the same properties
// however they are written (quotes, white space, an empty element or a start
// and end tag).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dml/text/body_properties.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace {

using testing::outcome;

TEST(BodyPropertiesForms, PrintOutcomes) {
  const char* const rows[] = {
      // attributes
      R"(<a:bodyPr/>)",
      R"(<a:bodyPr />)",
      R"(<a:bodyPr wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" rtlCol="0" anchor="ctr"/>)",
      R"(<a:bodyPr wrap='none' anchor='t' vert='vert270' spcFirstLastPara='1'/>)",
      R"(<a:bodyPr spcFirstLastPara="false" vertOverflow="clip" horzOverflow="overflow" numCol="2" spcCol="0"/>)",
      R"(<a:bodyPr lIns="-1.25cm" tIns="+0" rIns="-5" bIns="0.5in"/>)",
      "<a:bodyPr\n\twrap=\"none\"\r\n  rot=\"0\"/>",
      R"(<a:bodyPr rot="0" anchor="b" anchorCtr="0" upright="1" compatLnSpc="1" forceAA="0" fromWordArt="0"/>)",
      R"(<a:bodyPr lIns="2147483648"/>)",
      R"(<a:bodyPr lIns="1.5"/>)",
      R"(<a:bodyPr anchor="middle"/>)",
      R"(<a:bodyPr wrap="Square"/>)",
      R"(<a:bodyPr vert="sideways"/>)",
      R"(<a:bodyPr spcFirstLastPara="yes"/>)",
      R"(<a:bodyPr wrap="none" wrap="square"/>)",
      R"(<a:bodyPr rot="0" rot="1"/>)",
      R"(<a:bodyPr anchor = "ctr"/>)",
      R"(<a:bodyPr anchor="ctr"rot="0"/>)",
      R"(<a:bodyPr title="a &amp; b"/>)",
      R"(<a:bodyPr title="a > b" rot="0"/>)",
      R"(<a:bodyPr title="caf)" "\xc3\xa9" R"("/>)",
      R"(<a:bodyPr x:rot="0" xmlns:x="urn:x"/>)",
      R"(<a:bodyPr xmlns="urn:x" rot="0"/>)",
      R"(<a:bodyPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" rot="0"/>)",
      R"(<a:bodyPr xmlns:a="urn:other"/>)",
      R"(<a:bodyPrx rot="0"/>)",
      R"(<b:bodyPr rot="0"/>)",
      R"(<a:bodyPr rot="0"></a:bodyPr>)",
      // children
      R"(<a:bodyPr rot="0"><a:normAutofit/></a:bodyPr>)",
      R"(<a:bodyPr><a:noAutofit/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:spAutoFit/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="92500" lnSpcReduction="10000"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit lnSpcReduction="20%" fontScale='62.5%'/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="999"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="100001"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit lnSpcReduction="13200001"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit fontScale="90000" fontScale="80000"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit other="1"/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit></a:normAutofit></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><a:normAutofit/><a:noAutofit/></a:bodyPr>)",
      R"(<a:bodyPr wrap="square"><!-- c --><a:normAutofit/></a:bodyPr>)",
      "<a:bodyPr wrap=\"square\">\n  <a:normAutofit/>\n</a:bodyPr>",
      R"(<a:bodyPr wrap="square">x<a:normAutofit/></a:bodyPr>)",
      R"(<a:bodyPr><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp><a:noAutofit/></a:bodyPr>)",
      R"(<a:bodyPr><a:noAutofit/><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp></a:bodyPr>)",
      R"(<a:bodyPr><a:prstTxWarp prst="textArchUp"><a:avLst/></a:prstTxWarp></a:bodyPr>)",
      R"(<a:bodyPr><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp><a:prstTxWarp prst="textNoShape"><a:avLst/></a:prstTxWarp></a:bodyPr>)",
      R"(<a:bodyPr><a:prstTxWarp prst="textArchUp"><a:avLst><a:gd name="adj" fmla="val 0"/></a:avLst></a:prstTxWarp></a:bodyPr>)",
      R"(<a:bodyPr><a:prstTxWarp><a:avLst/></a:prstTxWarp></a:bodyPr>)",
      R"(<a:bodyPr><a:scene3d><a:camera prst="orthographicFront"/><a:lightRig rig="threePt" dir="t"/></a:scene3d><a:normAutofit/></a:bodyPr>)",
      R"(<a:bodyPr><a:normAutofit/><a:extLst/></a:bodyPr>)",
      R"(<a:bodyPr><a:normAutofit/></a:bodyPr><x/>)",
      R"(<a:bodyPr><a:normAutofit/>)",
      R"(<a:bodyPr><a:normAutofit/></a:bodyPr >)",
      R"(<a:bodyPr rot="0)",
      R"(<a:bodyPr rot="0"/)",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    std::printf("@@%s\n", outcome(read_body_properties(text)).c_str());
  }
}

}  // namespace
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace {

// Each group holds the same properties written in different ways: every
// member reads to the first one's model.
TEST(BodyPropertiesForms, TheSamePropertiesHoweverWritten) {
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
    auto first = read_body_properties(group.front());
    ASSERT_TRUE(first.has_value()) << group.front() << ": " << outcome(first);
    for (const std::string& text : group) {
      auto read = read_body_properties(text);
      ASSERT_TRUE(read.has_value()) << text << ": " << outcome(read);
      EXPECT_TRUE(*read == *first) << text;
    }
  }
}

}  // namespace
}  // namespace kavlo::dml::text
