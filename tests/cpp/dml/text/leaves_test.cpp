// Spacing, text font and bullet readers and writers: each edge case as a
// row, input to value or exact message, and the writers' bytes.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/properties/bullets.h"
#include "dml/text/properties/font.h"
#include "dml/text/properties/spacing.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace leaves_test {
namespace {

using testing::outcome;

// A case shared by the spacing, colour and size tests; the font and kind tests declare their own
// rows because they also need the local name to ask for. The enclosing named namespace keeps this
// type apart from a Row in another test.
struct Row {
  std::string xml;
  std::string expected;  // "ok" or the error's display
};

// The limits are inclusive: a plain percentage passes at 13200000 and fails at 13200001, and
// points pass from 0 to 158400. A decimal point needs digits on both sides, so 87.5% passes while
// 1.% and .5% fail. Stray text is tolerated beside the choice element but refused inside it, where
// only white space and comments pass.
TEST(TextSpacingReader, Cases) {
  const Row rows[] = {
      {R"(<a:lnSpc><a:spcPct val="150000"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="150%"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="87.5%"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="-20%"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="13200000"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="13200001"/></a:lnSpc>)", "DrawingML spcPct has invalid @val: 13200001"},
      {R"(<a:lnSpc><a:spcPct val="+100000"/></a:lnSpc>)", "ok"},
      {R"(<a:lnSpc><a:spcPct val="1e5%"/></a:lnSpc>)", "DrawingML spcPct has invalid @val: 1e5%"},
      {R"(<a:lnSpc><a:spcPct val="150 %"/></a:lnSpc>)", "DrawingML spcPct has invalid @val: 150 %"},
      {R"(<a:lnSpc><a:spcPct val="1.%"/></a:lnSpc>)", "DrawingML spcPct has invalid @val: 1.%"},
      {R"(<a:lnSpc><a:spcPct val=".5%"/></a:lnSpc>)", "DrawingML spcPct has invalid @val: .5%"},
      {R"(<a:spcBef><a:spcPts val="0"/></a:spcBef>)", "ok"},
      {R"(<a:spcBef><a:spcPts val="158400"/></a:spcBef>)", "ok"},
      {R"(<a:spcBef><a:spcPts val="158401"/></a:spcBef>)", "DrawingML spcPts has invalid @val: 158401"},
      {R"(<a:spcBef><a:spcPts val="-1"/></a:spcBef>)", "DrawingML spcPts has invalid @val: -1"},
      {R"(<a:lnSpc/>)", "unexpected DrawingML text element: lnSpc"},
      {"<a:lnSpc>  \n </a:lnSpc>", "unexpected DrawingML text element: lnSpc"},
      {R"(<a:spcBef><a:spcPct val="1"/><a:spcPts val="1"/></a:spcBef>)",
       "DrawingML text contains duplicate text spacing choice"},
      {R"(<a:spcBef><a:spcPts val="1"> <!--c--> </a:spcPts></a:spcBef>)", "ok"},
      {R"(<a:spcBef><a:spcPts val="1">x</a:spcPts></a:spcBef>)", "unexpected DrawingML text element: spcPts"},
      {R"(<a:spcBef><a:spcPts val="1"><a:b/></a:spcPts></a:spcBef>)", "unexpected DrawingML text element: a:b"},
      {R"(<a:spcAft>stray<a:spcPts val="1"/>text</a:spcAft>)", "ok"},
      {R"(<a:spcAft><a:spcPts val=""/></a:spcAft>)", "DrawingML spcPts requires @val"},
      {R"(<a:spcAft><a:spcPct/></a:spcAft>)", "DrawingML spcPct requires @val"},
      {R"(<a:spcAft><a:other/></a:spcAft>)", "unexpected DrawingML text element: a:other"},
      {R"(<a:spcAft><a:spcPts val="1"/>)", "missing required element: closing DrawingML spcAft"},
      {"", "missing required element: spcAft"},
      {R"(<a:spcBef><a:spcPts val="1"/></a:spcBef>)", "ok"},
      {R"(<a:spcAft xmlns:a="urn:x"><a:spcPts val="1"/></a:spcAft>)",
       "DrawingML DrawingML text has invalid @namespace: foreign root"},
      {R"(<a:spcAft><a:spcPts val="1"/></a:spcAft><x/>)", "unexpected DrawingML text element: trailing XML content"},
  };
  for (const Row& r : rows) {
    // Takes the name to ask for from the row itself: skip the three characters of "<a:" and stop
    // at the first space, ">" or "/". In "<a:lnSpc>" the ">" is at index 8, so 8 - 3 = 5
    // characters give "lnSpc". This works only while rows use a one-letter prefix. The empty row
    // has no name to cut, so it uses the one its expected message mentions.
    std::string local = r.xml.empty() ? "spcAft" : r.xml.substr(3, r.xml.find_first_of(" >/") - 3);
    EXPECT_EQ(outcome(read_text_spacing(r.xml, local)), r.expected) << r.xml;
  }
  // A percentage is kept as the text that was read, plus sign included, so that writing it back
  // does not change its spelling. Points, below, become a number.
  auto pct = read_text_spacing(R"(<a:lnSpc><a:spcPct val="+100000"/></a:lnSpc>)", "lnSpc");
  EXPECT_EQ(std::get<SpacingPercent>(*pct).value, "+100000");
  auto pts = read_text_spacing(R"(<a:lnSpc><a:spcPts val="1200"/></a:lnSpc>)", "lnSpc");
  EXPECT_EQ(std::get<SpacingPoints>(*pts).value, 1200);
  // The root must carry the name asked for. The mismatch is reported with its prefix, as a:spcBef,
  // whereas an empty element of the right name is reported by its local name alone.
  EXPECT_EQ(outcome(read_text_spacing(R"(<a:spcBef/>)", "lnSpc")), "unexpected DrawingML text element: a:spcBef");
}

TEST(TextSpacingWriter, Bytes) {
  std::string out;
  // The writer appends to the buffer, which is why it is cleared between the cases.
  ASSERT_TRUE(write_text_spacing(out, SpacingPercent{"150.5%"}, "a:lnSpc"));
  EXPECT_EQ(out, R"(<a:lnSpc><a:spcPct val="150.5%"/></a:lnSpc>)");
  out.clear();
  ASSERT_TRUE(write_text_spacing(out, SpacingPoints{158400}, "a:spcBef"));
  EXPECT_EQ(out, R"(<a:spcBef><a:spcPts val="158400"/></a:spcBef>)");
  // Values built in memory have not passed through the reader, so the writer has to apply the same
  // limits itself and report them in the same words.
  struct Bad {
    TextSpacing spacing;
    std::string message;
  } bad[] = {{SpacingPoints{158401}, "DrawingML spcPts has invalid @val: 158401"},
             {SpacingPoints{-1}, "DrawingML spcPts has invalid @val: -1"},
             {SpacingPercent{"150%%"}, "DrawingML spcPct has invalid @val: 150%%"},
             {SpacingPercent{"abc"}, "DrawingML spcPct has invalid @val: abc"}};
  for (const Bad& b : bad) {
    // The buffer starts with content so that a partial write would show. A refused value must
    // leave what the caller has already written exactly as it was.
    std::string o = "keep";
    EXPECT_EQ(outcome(write_text_spacing(o, b.spacing, "a:lnSpc")), b.message);
    EXPECT_EQ(o, "keep");
  }
}

TEST(TextFontReader, Cases) {
  // Only typeface gets a field of its own. The other attributes are kept as pairs in source order,
  // which lets the writer put them back.
  auto calibri = read_text_font(
      R"(<a:latin typeface="Calibri" panose="020F0502020204030204" pitchFamily="34" charset="0"/>)", "latin");
  ASSERT_TRUE(calibri);
  EXPECT_EQ(calibri->typeface, "Calibri");
  EXPECT_EQ(calibri->retained_attributes,
            (AttributePairs{{"panose", "020F0502020204030204"}, {"pitchFamily", "34"}, {"charset", "0"}}));
  // Entity references are decoded in the stored name, while the leading plus in the next case is
  // kept as part of the name.
  EXPECT_EQ(read_text_font(R"(<a:latin typeface="A &amp; B"/>)", "latin")->typeface, "A & B");
  EXPECT_EQ(read_text_font(R"(<a:ea typeface="+mj-ea"/>)", "ea")->typeface, "+mj-ea");
  // An empty typeface counts as missing, and so does a prefixed one: x:typeface does not stand in
  // for typeface. White space inside the element passes, but a child element is refused.
  const struct {
    const char* xml;
    const char* local;
    const char* expected;
  } rows[] = {
      {R"(<a:sym typeface=""/>)", "sym", "DrawingML sym requires @typeface"},
      {R"(<a:buFont/>)", "buFont", "DrawingML buFont requires @typeface"},
      {"<a:ea typeface=\"x\">\n  </a:ea>", "ea", "ok"},
      {R"(<a:ea typeface="x"><a:extLst/></a:ea>)", "ea", "unexpected DrawingML text element: a:extLst"},
      {R"(<a:latin typeface="x"/>)", "ea", "unexpected DrawingML text element: a:latin"},
      {R"(<a:latin x:typeface="x"/>)", "latin", "DrawingML latin requires @typeface"},
      {R"(<a:latin typeface="x">)", "latin", "missing required element: closing DrawingML latin"},
      {"", "cs", "missing required element: cs"},
      {R"(<a:latin xmlns:a="urn:p" typeface="x"/>)", "latin",
       "DrawingML DrawingML text has invalid @namespace: foreign root"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_text_font(r.xml, r.local)), r.expected) << r.xml;
}

TEST(TextFontWriter, TypefaceFirstThenRetained) {
  std::string out;
  // The tab has to come out as a character reference, because an XML parser turns a raw tab in an
  // attribute value into a space and the name would change on the next read.
  TextFont font{"Cal\tibri", {{"panose", "02"}, {"charset", "0"}}};
  ASSERT_TRUE(write_typeface_attributes(out, font, "a:latin"));
  EXPECT_EQ(out, R"(<a:latin typeface="Cal&#9;ibri" panose="02" charset="0"/>)");
  out.clear();
  // The reader calls an empty typeface missing, while the writer calls it invalid and names the
  // element as passed in, prefix included. Nothing is written.
  EXPECT_EQ(outcome(write_typeface_attributes(out, TextFont{}, "a:cs")), "DrawingML a:cs has invalid @typeface: ");
  EXPECT_EQ(out, "");
}

TEST(BulletReaders, Colour) {
  auto plain = read_bullet_colour(R"(<a:buClr><a:srgbClr val="FF0000"/></a:buClr>)");
  // Two layers are checked: the outer one says that the read succeeded, the inner one that the
  // colour is of a kind the model holds.
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ(std::get<RgbColor>((*plain)->colour.value).rgb, (Rgb{255, 0, 0}));
  EXPECT_TRUE((*plain)->retained_children.empty());
  auto slots = read_bullet_colour(R"(<a:buClr><a:extLst/><a:schemeClr val="tx1"/><a:extLst/></a:buClr>)");
  ASSERT_TRUE(slots && *slots);
  // The number beside each fragment is the count of modelled children before it: 0 stands before
  // the colour and 1 after it. The writer needs it to put fragments back on the right side.
  EXPECT_EQ((*slots)->retained_children, (Fragments{{"<a:extLst/>", 0}, {"<a:extLst/>", 1}}));
  // A legal colour the colour model does not read: kept whole by the caller.
  auto scrgb = read_bullet_colour(R"(<a:buClr><a:scrgbClr r="0" g="0" b="0"/></a:buClr>)");
  // Success with no value inside is a separate outcome from an error. Turning it into an error
  // would reject documents that use this colour form.
  ASSERT_TRUE(scrgb);
  EXPECT_FALSE(*scrgb);
  // Text and a comment between two colours do not hide the duplicate. The unexpected x:val is
  // reported ahead of the malformed "1" next to it; with val="1" alone, the six-digit rule is what
  // fails.
  const Row rows[] = {
      {R"(<a:buClr/>)", "unexpected DrawingML text element: buClr"},
      {R"(<a:buClr></a:buClr>)", "DrawingML buClr requires @colour choice"},
      {R"(<a:buClr><a:srgbClr val="000001"/>t<!--c--><a:srgbClr val="000002"/></a:buClr>)",
       "DrawingML text contains duplicate bullet colour"},
      {R"(<a:buClr><a:srgbClr val=""/></a:buClr>)", "DrawingML srgbClr requires @val"},
      {R"(<a:buClr><a:srgbClr val="1" x:val="2"/></a:buClr>)", "DrawingML srgbClr has invalid @x:val: 2"},
      {R"(<a:buClr xmlns:a="urn:x"><a:srgbClr val="1"/></a:buClr>)",
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {R"(<a:buClr><a:srgbClr val="000001"/>)", "missing required element: closing DrawingML buClr"},
      {R"(<a:buClr><a:srgbClr val="1"/></a:buClr>)",
       "invalid value: DrawingML RGB colour must be exactly six hexadecimal digits: 1"},
      {"", "missing required element: buClr"},
  };
  for (const Row& r : rows) EXPECT_EQ(outcome(read_bullet_colour(r.xml)), r.expected) << r.xml;
}

// The reader takes no element name and chooses by the root, so empty input can only be reported as
// a missing bullet. Points run from 100 to 400000. Percentages run from 25000 to 400000 when plain
// and from 25% to 400% with the sign, both ends included. A plain number is reported as parsed, so
// 024000 shows as 24000, while a signed percentage is reported as written.
TEST(BulletReaders, Size) {
  const Row rows[] = {
      {R"(<a:buSzPts val="100"/>)", "ok"},
      {R"(<a:buSzPts val="400000"/>)", "ok"},
      {R"(<a:buSzPts val="99"/>)", "DrawingML buSzPts has invalid @val: 99"},
      {R"(<a:buSzPts val="400001"/>)", "DrawingML buSzPts has invalid @val: 400001"},
      {R"(<a:buSzPts val="1e3"/>)", "DrawingML buSzPts has invalid @val: 1e3"},
      {R"(<a:buSzPts val=" 100"/>)", "DrawingML buSzPts has invalid @val:  100"},
      {R"(<a:buSzPts/>)", "DrawingML buSzPts requires @val"},
      {R"(<a:buSzPct val="25000"/>)", "ok"},
      {R"(<a:buSzPct val="400000"/>)", "ok"},
      {R"(<a:buSzPct val="25%"/>)", "ok"},
      {R"(<a:buSzPct val="400%"/>)", "ok"},
      {R"(<a:buSzPct val="62.5%"/>)", "ok"},
      {R"(<a:buSzPct val="400.0%"/>)", "ok"},
      {R"(<a:buSzPct val="24999"/>)", "DrawingML buSzPct has invalid @val: 24999"},
      {R"(<a:buSzPct val="400001"/>)", "DrawingML buSzPct has invalid @val: 400001"},
      {R"(<a:buSzPct val="024000"/>)", "DrawingML buSzPct has invalid @val: 24000"},
      {R"(<a:buSzPct val="24.9%"/>)", "DrawingML buSzPct has invalid @val: 24.9%"},
      {R"(<a:buSzPct val="400.1%"/>)", "DrawingML buSzPct has invalid @val: 400.1%"},
      {R"(<a:buSzPct val=".5%"/>)", "DrawingML buSzPct has invalid @val: .5%"},
      {R"(<a:buSzPct val="5.%"/>)", "DrawingML buSzPct has invalid @val: 5.%"},
      {R"(<a:buSzPct val="+50%"/>)", "DrawingML buSzPct has invalid @val: +50%"},
      {R"(<a:buSzPct val="50 %"/>)", "DrawingML buSzPct has invalid @val: 50 %"},
      {R"(<a:buSzPct val="1.2.3%"/>)", "DrawingML buSzPct has invalid @val: 1.2.3%"},
      {R"(<a:buSzPct val="50%"><a:extLst/></a:buSzPct>)", "unexpected DrawingML text element: a:extLst"},
      {R"(<a:buFont typeface="x"/>)", "unexpected DrawingML text element: a:buFont"},
      {"", "missing required element: DrawingML bullet"},
  };
  for (const Row& r : rows) EXPECT_EQ(outcome(read_bullet_size(r.xml)), r.expected) << r.xml;
  auto pct = read_bullet_size(R"(<a:buSzPct x="1" val="100%"/>)");
  EXPECT_EQ(std::get<BulletSizePercent>(pct->value).value, "100%");
  // The value attribute is taken out wherever it stands, and only the others are retained.
  EXPECT_EQ(pct->retained_attributes, (AttributePairs{{"x", "1"}}));
}

// The start number runs from 1 to 32767. An out-of-range one is reported as parsed, so "+0" shows
// as 0 and "040000" as 40000, while an empty one is invalid and not treated as absent. Scheme
// names are case-sensitive. A bullet character may be longer than one character, but not empty.
TEST(BulletReaders, Kind) {
  const struct {
    const char* xml;
    // Kept apart from the XML because the two may disagree: asking for buBlip fails on that name,
    // whatever the root is.
    const char* local;
    const char* expected;
  } rows[] = {
      {R"(<a:buAutoNum type="ArabicPeriod"/>)", "buAutoNum", "DrawingML buAutoNum has invalid @type: ArabicPeriod"},
      {R"(<a:buAutoNum/>)", "buAutoNum", "DrawingML buAutoNum requires @type"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="1"/>)", "buAutoNum", "ok"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="32767"/>)", "buAutoNum", "ok"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="0"/>)", "buAutoNum", "DrawingML buAutoNum has invalid @startAt: 0"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="+0"/>)", "buAutoNum",
       "DrawingML buAutoNum has invalid @startAt: 0"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="040000"/>)", "buAutoNum",
       "DrawingML buAutoNum has invalid @startAt: 40000"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="32768"/>)", "buAutoNum",
       "DrawingML buAutoNum has invalid @startAt: 32768"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt="-1"/>)", "buAutoNum",
       "DrawingML buAutoNum has invalid @startAt: -1"},
      {R"(<a:buAutoNum type="arabicPeriod" startAt=""/>)", "buAutoNum", "DrawingML buAutoNum has invalid @startAt: "},
      {R"(<a:buChar char=""/>)", "buChar", "DrawingML buChar requires @char"},
      {R"(<a:buChar char="ab"/>)", "buChar", "ok"},
      {"<a:buNone>  <!--c--> </a:buNone>", "buNone", "ok"},
      {R"(<a:buNone>x</a:buNone>)", "buNone", "unexpected DrawingML text element: buNone"},
      {R"(<a:buNone><a:extLst/></a:buNone>)", "buNone", "unexpected DrawingML text element: a:extLst"},
      {R"(<a:buNone>)", "buNone", "missing required element: closing DrawingML buNone"},
      {R"(<a:buNone/>)", "buBlip", "unexpected DrawingML text element: buBlip"},
      {"", "buChar", "missing required element: buChar"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_bullet_kind(r.xml, r.local)), r.expected) << r.xml;
  auto number = read_bullet_kind(R"(<a:buAutoNum type="arabicPeriod"/>)", "buAutoNum");
  // Schemes are stored as numbers, and this pins one of them. The writer test below relies on the
  // same pairing when it passes 8 and expects arabicPeriod.
  EXPECT_EQ(std::get<BulletAutoNumber>(*number).scheme, 8);
  // A missing start number stays empty and is not filled in with 1, so the model can tell an
  // absent attribute from a written one.
  EXPECT_FALSE(std::get<BulletAutoNumber>(*number).start_at);
  EXPECT_EQ(parse_autonumber_scheme("hindiAlpha1Period"), 40);
  // An unknown name gives a marker value here; read_bullet_kind turns such a name into an error.
  EXPECT_EQ(parse_autonumber_scheme("arabicperiod"), kUnknownAutoNumberScheme);
  auto plus = read_bullet_kind(R"(<a:buAutoNum type="arabicPeriod" startAt="+5"/>)", "buAutoNum");
  // The sign is lost because the start number is stored as an integer, unlike a spacing
  // percentage, which keeps its text.
  EXPECT_EQ(std::get<BulletAutoNumber>(*plus).start_at, 5);
  // Only the unprefixed char is the bullet, even though a:char comes first and uses the element's
  // own prefix. The character reference is decoded, and the two other attributes are retained in
  // order.
  auto bullet = read_bullet_kind(R"(<a:buChar a:char="x" char="&#x2022;" font="y"/>)", "buChar");
  ASSERT_TRUE(bullet);
  EXPECT_EQ(std::get<BulletCharacter>(*bullet).character, "\u2022");
  EXPECT_EQ(std::get<BulletCharacter>(*bullet).retained_attributes, (AttributePairs{{"a:char", "x"}, {"font", "y"}}));
}

TEST(BulletWriters, Bytes) {
  std::string out;
  // The initialiser gives the retained attributes, then the fragments with their slots, then the
  // colour, which is filled in on the next line.
  BulletColour colour{{{"k", "v"}}, {{"<a:extLst/>", 0}, {"<!--after-->", 1}}, {}};
  colour.colour = ColorChoice{SchemeColor{"tx1"}, {}, {}, {}};
  ASSERT_TRUE(write_bullet_colour(out, colour));
  // Slot 0 lands before the colour and slot 1 after it, mirroring what the reader records.
  EXPECT_EQ(out, R"(<a:buClr k="v"><a:extLst/><a:schemeClr val="tx1"/><!--after--></a:buClr>)");
  out.clear();
  // The value is written ahead of retained attributes, so an element read as x="1" val="100%"
  // comes back with the two swapped. Attribute order has no meaning in XML.
  ASSERT_TRUE(write_bullet_size(out, BulletSize{{{"x", "1"}}, BulletSizePercent{"25%"}}));
  EXPECT_EQ(out, R"(<a:buSzPct val="25%" x="1"/>)");
  out.clear();
  // The fields are the retained attributes, the start number and the scheme, in that order.
  // Swapping the two numbers would still compile.
  ASSERT_TRUE(write_bullet_kind(out, BulletAutoNumber{{}, 32767, 8}));
  EXPECT_EQ(out, R"(<a:buAutoNum type="arabicPeriod" startAt="32767"/>)");
  // The calls run while the table is being built, one after another, and all write to the buffer
  // that still holds the last good output. The loop below then only compares messages. 24.99% must
  // fail, so the value may not be rounded up to 25. With a single colour child the last slot is 1,
  // which makes a fragment at slot 2 an error rather than something to drop silently.
  const struct {
    std::string message;
    TextResult<void> result;
  } bad[] = {
      {"DrawingML buSzPts has invalid @val: 99", write_bullet_size(out, BulletSize{{}, BulletSizePoints{99}})},
      {"DrawingML buSzPct has invalid @val: 24.99%", write_bullet_size(out, BulletSize{{}, BulletSizePercent{"24.99%"}})},
      {"DrawingML buSzPct has invalid @val: 24000", write_bullet_size(out, BulletSize{{}, BulletSizePercent{"024000"}})},
      {"DrawingML buAutoNum has invalid @startAt: 0", write_bullet_kind(out, BulletAutoNumber{{}, 0, 8})},
      {"DrawingML buAutoNum has invalid @startAt: 32768", write_bullet_kind(out, BulletAutoNumber{{}, 32768, 8})},
      {"DrawingML buChar has invalid @char: ", write_bullet_kind(out, BulletCharacter{})},
      {"internal text writer error: fragment of a:buClr at slot 2 beyond its last slot 1",
       write_bullet_colour(out, BulletColour{{}, {{"<x/>", 2}}, {}})},
  };
  for (const auto& b : bad) EXPECT_EQ(outcome(b.result), b.message);
  // One check covers all the refused writes: had any of them left even part of an element behind,
  // the earlier output would no longer match.
  EXPECT_EQ(out, R"(<a:buAutoNum type="arabicPeriod" startAt="32767"/>)");
}

}  // namespace
}  // namespace leaves_test
}  // namespace kavlo::dml::text
