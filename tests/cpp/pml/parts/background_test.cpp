// Backgrounds: reading p:bg, building one from a fill, replacing its fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/fill.h"
#include "pml/parts/background.h"
#include "slide_parts_testing.h"

namespace background_test {

using namespace kavlo::pml;
using namespace slide_parts_testing;

namespace {

// Ranges are half-open byte offsets into source, so the length is end minus start. A missing range
// gives "none" instead of a slice.
std::string slice(const std::string& source, const std::optional<ByteRange>& range) {
  return range ? source.substr(range->start, range->end - range->start) : "none";
}

// The typed view and the text each recorded range covers.
std::string describe_background(const SlideBackground& bg) {
  // The choice holds one of three alternatives: properties, a reference, or an unsupported form
  // with only a short reason. Fills and references are shown with their recorded text, so a wrong
  // range fails the same comparison as a wrong value.
  if (const auto* props = std::get_if<BackgroundProperties>(&bg.choice)) {
    // Covers both an empty p:bgPr and one that has only effects; neither has a fill range to
    // slice.
    if (!props->fill) return "properties without fill";
    // Indexed by the position of the alternative in the fill variant, so the names must stand in
    // the same order and a new alternative needs a name here.
    static const char* kFills[] = {"noFill", "solidFill", "gradFill", "blipFill", "pattFill"};
    return "properties " + std::string(kFills[props->fill->index()]) + " " +
           slice(bg.source, bg.fill_span);
  }
  if (const auto* ref = std::get_if<BackgroundReference>(&bg.choice)) {
    // Same rule as for the fills: the order follows the colour variant.
    static const char* kColours[] = {"srgbClr", "schemeClr", "sysClr", "prstClr"};
    // typed=1 means the typed view holds all that the reference says; typed=0 means something,
    // such as a comment or a foreign attribute, lives only in the source text.
    return "reference idx=" + std::to_string(ref->idx) +
           " colour=" + (ref->colour ? kColours[ref->colour->value.index()] : "none") +
           " typed=" + (bg.reference_is_typed ? "1" : "0") + " " + slice(bg.source, bg.reference_span);
  }
  return "unsupported " + std::get<BackgroundUnsupported>(bg.choice).what;
}

// Turns a success into its description and a failure into its "error: " text, so one string column
// covers both. part_frame supplies the p and a prefixes that the fragments use without declaring
// them.
std::string read_outcome(const std::string& xml) {
  return outcome(read_background(xml, part_frame()), describe_background);
}

// Spelled exactly as the writer spells it, so that the same text can serve as input and as
// expected output.
const std::string kSolid = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
const std::string kScheme = "<a:schemeClr val=\"bg1\"/>";

// A fill that cannot be read is recorded as a failure and replaced by a default one, so that a
// case table under construction is still completed.
kavlo::dml::FillChoice fill_of(const std::string& xml) {
  auto fill = kavlo::dml::read_fill_choice(xml);
  EXPECT_TRUE(fill) << xml;
  return fill ? *fill : kavlo::dml::FillChoice{};
}

// A gradient whose one stop lies outside what the writer accepts.
kavlo::dml::FillChoice stop_out_of_range() {
  kavlo::dml::GradientFill gradient;
  // One past the upper bound of 100000. The typed value can hold it; the refusal comes only when
  // the fill is written.
  gradient.stops.push_back({100001, {}});
  return gradient;
}

struct ReadCase {
  const char* name;
  std::string xml;
  std::string expected;
};

// A colour kind outside the four typed ones makes the whole reference unsupported, even next to a
// usable colour. Foreign attributes, foreign children and comments only clear the typed flag,
// while blank text and namespace declarations leave it set.
TEST(BackgroundReader, ReadsTheChoiceAndItsRange) {
  const std::string ref = "<p:bgRef idx=\"1001\">" + kScheme + "</p:bgRef>";
  // The order of checks shows in the errors. In a p:bg with both choices the second is read before
  // the duplicate is reported, so a p:bgRef without idx there fails for idx. The idx is an
  // unsigned 32-bit number: +7 reads as 7, while -1, a leading blank and 4294967296, one past the
  // largest, are refused.
  const std::vector<ReadCase> cases = {
      {"empty p:bg", "<p:bg/>", "error: missing required element: p:bg requires p:bgPr or p:bgRef"},
      {"empty p:bg of another prefix", "<q:bg xmlns:q=\"" + kPml + "\"/>",
       "error: missing required element: q:bg requires p:bgPr or p:bgRef"},
      {"both choices", "<p:bg><p:bgPr/>" + ref + "</p:bg>",
       "error: invalid value: duplicate PresentationML background choice"},
      {"a failing second choice is reported first", "<p:bg><p:bgPr/><p:bgRef/></p:bg>",
       "error: missing required element: p:bgRef requires @idx"},
      {"only a foreign child", "<p:bg><x:y xmlns:x=\"u\"/></p:bg>", "error: missing required element: p:bgPr or p:bgRef"},
      {"empty reference without idx", "<p:bg><p:bgRef/></p:bg>", "error: missing required element: p:bgRef requires @idx"},
      {"idx with a plus sign", "<p:bg><p:bgRef idx=\"+7\"/></p:bg>",
       "reference idx=7 colour=none typed=1 <p:bgRef idx=\"+7\"/>"},
      {"empty idx", "<p:bg><p:bgRef idx=\"\"/></p:bg>",
       "error: parse int error: cannot parse integer from empty string"},
      {"negative idx", "<p:bg><p:bgRef idx=\"-1\"/></p:bg>", "error: parse int error: invalid digit found in string"},
      {"idx past 32 bits", "<p:bg><p:bgRef idx=\"4294967296\"/></p:bg>",
       "error: parse int error: number too large to fit in target type"},
      {"idx with a blank", "<p:bg><p:bgRef idx=\" 7\"/></p:bg>", "error: parse int error: invalid digit found in string"},
      {"empty reference with idx 1001", "<p:bg><p:bgRef idx=\"1001\"/></p:bg>",
       "reference idx=1001 colour=none typed=1 <p:bgRef idx=\"1001\"/>"},
      {"reference with a scheme colour", "<p:bg>" + ref + "</p:bg>", "reference idx=1001 colour=schemeClr typed=1 " + ref},
      {"colour with transforms",
       "<p:bg><p:bgRef idx=\"2\"><a:sysClr val=\"window\" lastClr=\"FFFFFF\"><a:lumMod val=\"5\"/><a:inv/>"
       "</a:sysClr></p:bgRef></p:bg>",
       "reference idx=2 colour=sysClr typed=1 <p:bgRef idx=\"2\"><a:sysClr val=\"window\" lastClr=\"FFFFFF\">"
       "<a:lumMod val=\"5\"/><a:inv/></a:sysClr></p:bgRef>"},
      {"reference holding hslClr", "<p:bg><p:bgRef idx=\"1\"><a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/></p:bgRef></p:bg>",
       "unsupported reference colour"},
      {"reference holding a colour and scrgbClr",
       "<p:bg><p:bgRef idx=\"1\">" + kScheme + "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></p:bgRef></p:bg>",
       "unsupported reference colour"},
      {"two colours", "<p:bg><p:bgRef idx=\"1\">" + kScheme + kScheme + "</p:bgRef></p:bg>",
       "error: invalid value: duplicate PresentationML background reference colour"},
      {"colour binding a elsewhere",
       "<p:bg><p:bgRef idx=\"1\"><d:schemeClr xmlns:d=\"" + kDml + "\" xmlns:a=\"urn:x\" val=\"bg1\"/></p:bgRef></p:bg>",
       "error: invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {"reference holding a comment", "<p:bg><p:bgRef idx=\"1\"><!-- c -->" + kScheme + "</p:bgRef></p:bg>",
       "reference idx=1 colour=schemeClr typed=0 <p:bgRef idx=\"1\"><!-- c -->" + kScheme + "</p:bgRef>"},
      {"reference with a foreign attribute", "<p:bg><p:bgRef idx=\"1\" x=\"y\"/></p:bg>",
       "reference idx=1 colour=none typed=0 <p:bgRef idx=\"1\" x=\"y\"/>"},
      {"reference with a foreign child", "<p:bg><p:bgRef idx=\"1\"><x:y xmlns:x=\"u\"/></p:bgRef></p:bg>",
       "reference idx=1 colour=none typed=0 <p:bgRef idx=\"1\"><x:y xmlns:x=\"u\"/></p:bgRef>"},
      {"transform with a foreign attribute",
       "<p:bg><p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\"><a:tint val=\"1\" x=\"2\"/></a:schemeClr></p:bgRef></p:bg>",
       "reference idx=1 colour=schemeClr typed=0 <p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\"><a:tint val=\"1\" "
       "x=\"2\"/></a:schemeClr></p:bgRef>"},
      {"colour with a foreign attribute", "<p:bg><p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\" x=\"1\"/></p:bgRef></p:bg>",
       "reference idx=1 colour=schemeClr typed=0 <p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\" x=\"1\"/></p:bgRef>"},
      {"lastClr on a colour other than sysClr",
       "<p:bg><p:bgRef idx=\"1\"><a:srgbClr val=\"000000\" lastClr=\"FFFFFF\"/></p:bgRef></p:bg>",
       "reference idx=1 colour=srgbClr typed=0 <p:bgRef idx=\"1\"><a:srgbClr val=\"000000\" lastClr=\"FFFFFF\"/>"
       "</p:bgRef>"},
      {"transform below a transform",
       "<p:bg><p:bgRef idx=\"1\"><a:prstClr val=\"red\"><a:tint val=\"1\"><a:alpha val=\"2\"/></a:tint></a:prstClr>"
       "</p:bgRef></p:bg>",
       "reference idx=1 colour=prstClr typed=0 <p:bgRef idx=\"1\"><a:prstClr val=\"red\"><a:tint val=\"1\">"
       "<a:alpha val=\"2\"/></a:tint></a:prstClr></p:bgRef>"},
      {"valueless transform with a value",
       "<p:bg><p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\"><a:gray val=\"1\"/></a:schemeClr></p:bgRef></p:bg>",
       "reference idx=1 colour=schemeClr typed=0 <p:bgRef idx=\"1\"><a:schemeClr val=\"bg1\"><a:gray val=\"1\"/>"
       "</a:schemeClr></p:bgRef>"},
      {"blank text and declarations pass the check",
       "<p:bg><p:bgRef xmlns:p=\"" + kPml + "\" idx=\"1\">\n  " + kScheme + "\n</p:bgRef></p:bg>",
       "reference idx=1 colour=schemeClr typed=1 <p:bgRef xmlns:p=\"" + kPml + "\" idx=\"1\">\n  " + kScheme +
           "\n</p:bgRef>"},
      {"properties with a fill and effects", "<p:bg><p:bgPr shadeToTitle=\"1\">" + kSolid + "<a:effectLst/></p:bgPr></p:bg>",
       "properties solidFill " + kSolid},
      {"properties with effects only", "<p:bg><p:bgPr><a:effectLst/></p:bgPr></p:bg>", "properties without fill"},
      {"empty properties", "<p:bg><p:bgPr/></p:bg>", "properties without fill"},
      {"properties with group fill", "<p:bg><p:bgPr><a:grpFill/></p:bgPr></p:bg>", "unsupported group fill"},
      {"two fills", "<p:bg><p:bgPr>" + kSolid + "<a:noFill/></p:bgPr></p:bg>",
       "error: invalid value: duplicate PresentationML background fill"},
      {"fill of a foreign namespace is passed over", "<p:bg><p:bgPr><x:solidFill xmlns:x=\"u\"/><a:noFill/></p:bgPr></p:bg>",
       "properties noFill <a:noFill/>"},
      {"any prefixes", "<x:bg xmlns:x=\"" + kPml + "\" xmlns:d=\"" + kDml + "\"><x:bgPr><d:gradFill/></x:bgPr></x:bg>",
       "properties gradFill <d:gradFill/>"},
      {"another first element", "<p:fg><p:bgPr/></p:fg>", "error: unexpected element: p:fg"},
      {"no element", "<!-- none -->", "error: missing required element: p:bg"},
      {"input ends inside", "<p:bg><p:bgPr/>", "error: missing required element: closing p:bg"},
      {"input ends inside the properties", "<p:bg><p:bgPr>" + kSolid,
       "error: missing required element: closing p:bgPr"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.xml), c.expected) << c.name;
}

struct SetCase {
  const char* name;
  std::string xml;
  kavlo::dml::FillChoice fill;
  std::string expected;  // the new source, or the error
};

// An edit rewrites one recorded range and leaves the bytes around it alone: the fill inside
// p:bgPr, or the whole p:bgRef, which then becomes a p:bgPr. Without a range the edit is refused,
// and so is a reference with typed=0, whose comment, attribute or foreign child would be lost.
TEST(BackgroundFill, ReplacesOnlyTheRecordedRange) {
  const kavlo::dml::FillChoice solid = fill_of(kSolid);
  // A reference turned into properties gets an element that declares p and a itself, even where
  // both are already bound outside.
  const std::string bgpr_open = "<p:bgPr xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\">";
  // Prefixes decide how the new fill is spelled. It is written with a, whatever prefix the old
  // fill had; where a is bound to urn:x at that place, the fill carries its own xmlns:a so that it
  // still means DrawingML. A fill the writer refuses gives the same error for properties and for a
  // reference.
  const std::vector<SetCase> cases = {
      {"reference holding hslClr", "<p:bg><p:bgRef idx=\"1\"><a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/></p:bgRef></p:bg>",
       solid, "error: invalid value: cannot replace a background that has no safe direct fill range"},
      {"group fill", "<p:bg><p:bgPr><a:grpFill/></p:bgPr></p:bg>", solid,
       "error: invalid value: cannot replace a background that has no safe direct fill range"},
      {"effects only", "<p:bg><p:bgPr><a:effectLst/></p:bgPr></p:bg>", solid,
       "error: invalid value: cannot replace a background that has no safe direct fill range"},
      {"reference holding a comment", "<p:bg><p:bgRef idx=\"1\"><!-- c --></p:bgRef></p:bg>", solid,
       "error: invalid value: background reference has opaque source that cannot move to a fill"},
      {"reference with a foreign attribute", "<p:bg><p:bgRef idx=\"1\" x=\"y\"/></p:bg>", solid,
       "error: invalid value: background reference has opaque source that cannot move to a fill"},
      {"reference with a foreign child", "<p:bg><p:bgRef idx=\"1\"><x:y xmlns:x=\"u\"/></p:bgRef></p:bg>", solid,
       "error: invalid value: background reference has opaque source that cannot move to a fill"},
      {"reference with a scheme colour becomes properties",
       "<p:bg bwMode=\"white\">\n  <p:bgRef idx=\"1001\">" + kScheme + "</p:bgRef>\n</p:bg>", solid,
       "<p:bg bwMode=\"white\">\n  " + bgpr_open + kSolid + "</p:bgPr>\n</p:bg>"},
      {"properties keep their attributes and effects",
       "<p:bg><p:bgPr shadeToTitle=\"1\"><a:noFill/><a:effectLst/></p:bgPr></p:bg>", solid,
       "<p:bg><p:bgPr shadeToTitle=\"1\">" + kSolid + "<a:effectLst/></p:bgPr></p:bg>"},
      {"a fill of another prefix", "<p:bg xmlns:d=\"" + kDml + "\"><p:bgPr><d:noFill/></p:bgPr></p:bg>", solid,
       "<p:bg xmlns:d=\"" + kDml + "\"><p:bgPr>" + kSolid + "</p:bgPr></p:bg>"},
      {"a bound elsewhere where the fill stands",
       "<p:bg xmlns:d=\"" + kDml + "\"><p:bgPr xmlns:a=\"urn:x\"><d:noFill/></p:bgPr></p:bg>", solid,
       "<p:bg xmlns:d=\"" + kDml + "\"><p:bgPr xmlns:a=\"urn:x\"><a:solidFill xmlns:a=\"" + kDml +
           "\"><a:srgbClr val=\"FF0000\"/></a:solidFill></p:bgPr></p:bg>"},
      {"a fill the writer refuses", "<p:bg><p:bgPr><a:noFill/></p:bgPr></p:bg>", stop_out_of_range(),
       "error: invalid value: DrawingML gradient stop is outside 0 to 100000: 100001"},
      {"a reference given a fill the writer refuses", "<p:bg><p:bgRef idx=\"1001\">" + kScheme + "</p:bgRef></p:bg>",
       stop_out_of_range(), "error: invalid value: DrawingML gradient stop is outside 0 to 100000: 100001"},
      {"a typed fill is written in the DrawingML form", "<p:bg><p:bgPr><a:noFill/></p:bgPr></p:bg>",
       fill_of("<a:solidFill><a:srgbClr val=\"ff0000\" /></a:solidFill>"),
       "<p:bg><p:bgPr>" + kSolid + "</p:bgPr></p:bg>"},
  };
  for (const auto& c : cases) {
    auto bg = read_background(c.xml, part_frame());
    ASSERT_TRUE(bg) << c.name << ": " << error_text(bg.error());
    // set_background_fill edits in place, so a copy is needed to show that a refused edit left the
    // background as it was.
    const SlideBackground before = *bg;
    auto set = set_background_fill(*bg, c.fill);
    // A row that expects success but fails still shows up, since its expected XML never equals an
    // error text. The continue skips the checks that need an edited background.
    if (!set) {
      EXPECT_EQ(error_text(set.error()), c.expected) << c.name;
      EXPECT_EQ(*bg, before) << c.name << ": a failed edit changed the background";
      continue;
    }
    EXPECT_EQ(bg->source, c.expected) << c.name;
    // The edited background is what reading its new text gives.
    auto reread = read_background(bg->source, part_frame());
    ASSERT_TRUE(reread) << c.name;
    EXPECT_EQ(*reread, *bg) << c.name;
    // A second edit replaces the fill just placed.
    const kavlo::dml::FillChoice none = kavlo::dml::NoFill{};
    // The next edit goes by the range the first one left, so that range must follow the new
    // length. In the shadeToTitle row 11 bytes at 31 give way to 52, moving the end from 42 to 83;
    // a stale end would leave part of the old fill behind.
    ASSERT_TRUE(set_background_fill(*bg, none)) << c.name;
    // Nineteen characters reach just past the opening bracket of the fill. The rest may differ,
    // since the fill carries a declaration where a is bound elsewhere.
    EXPECT_EQ(describe_background(*bg).substr(0, 19), "properties noFill <") << c.name;
  }
}

TEST(BackgroundFill, BuildsANewBackground) {
  // The new background declares no prefixes, so its text is only complete where p and a are bound;
  // that is why it is read back with part_frame.
  auto bg = write_background(fill_of(kSolid));
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->source, "<p:bg><p:bgPr>" + kSolid + "</p:bgPr></p:bg>");
  ASSERT_TRUE(bg->fill_span);
  // The opening p:bg tag takes 6 bytes and the p:bgPr tag 8, so the fill starts at 14.
  EXPECT_EQ(bg->fill_span->start, 14u);
  EXPECT_EQ(describe_background(*bg), "properties solidFill " + kSolid);
  auto reread = read_background(bg->source, part_frame());
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *bg);
  auto bad = write_background(stop_out_of_range());
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "error: invalid value: DrawingML gradient stop is outside 0 to 100000: 100001");
}

TEST(BackgroundFill, ReadsFragmentsThatDeclareTheirOwnPrefixes) {
  const std::string fragment = "<p:bg xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\"><p:bgRef idx=\"1002\">" +
                               kScheme + "</p:bgRef></p:bg>";
  // The recorded range is that of the p:bgRef alone; the declarations on the surrounding p:bg are
  // not in it.
  EXPECT_EQ(outcome(read_background_fragment(fragment), describe_background),
            "reference idx=1002 colour=schemeClr typed=1 <p:bgRef idx=\"1002\">" + kScheme + "</p:bgRef>");
  // No frame is passed here, so an undeclared p stands for nothing and the root element is
  // rejected by name.
  EXPECT_EQ(outcome(read_background_fragment("<p:bg><p:bgPr/></p:bg>"), describe_background),
            "error: unexpected element: p:bg");
}

TEST(BackgroundFill, AnUnchangedBackgroundIsWrittenAsRead) {
  // Spellings that a rewrite from typed values would lose: a blank before a closing bracket,
  // single quotes, a comment, a processing instruction and other prefixes. They must come back
  // byte for byte.
  const std::vector<std::string> backgrounds = {
      "<p:bg><p:bgPr>" + kSolid + "<a:effectLst/></p:bgPr></p:bg>",
      "<p:bg bwMode=\"ltGray\" >\n  <!-- theme -->\n  <p:bgRef idx='1001' ><a:schemeClr val=\"bg1\" /></p:bgRef>\n</p:bg>",
      "<q:bg xmlns:q=\"" + kPml + "\" xmlns:d=\"" + kDml + "\"><?x y?><q:bgPr><d:noFill/><d:extLst/></q:bgPr></q:bg>",
  };
  for (const auto& bg : backgrounds) {
    // Read and written as part of a whole slide, with no edit between, so the comparison also
    // covers the text around the background.
    auto slide = read_slide_part(part("p:sld", "<p:cSld>" + bg + kTree + "</p:cSld>"));
    ASSERT_TRUE(slide) << bg << ": " << error_text(slide.error());
    auto written = write_slide_part(*slide);
    ASSERT_TRUE(written) << bg;
    EXPECT_EQ(*written, part("p:sld", "<p:cSld>" + bg + kTree + "</p:cSld>")) << bg;
  }
}

}  // namespace

}  // namespace background_test
