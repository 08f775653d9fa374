// Run properties, highlight and hyperlink readers and writers.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/equal.h"
#include "dml/text/properties/highlight.h"
#include "dml/text/hyperlink.h"
#include "dml/text/properties/run_properties.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace run_properties_test {
namespace {

using testing::outcome;

// The fragments below use the prefix a without declaring it, so this value has to be bound in the
// scope they are read with. The writers put the same text into the xmlns:a declarations that
// several tests expect.
const std::string kA(kDrawingMlNamespace);
const std::string kR(kRelationshipsNs);

// Binds a and r and no other prefix. A fragment that uses x or q must declare it itself or be read
// with a wider scope, as the hyperlink cases do.
ElementScope body_scope() { return open_text_body_context(Bindings({{"a", kA}, {"r", kR}})); }

TextResult<RunProperties> read(std::string_view text) { return parse_run_properties_fragment(text, body_scope()); }

// Folds both outcomes into one string, so a single EXPECT_EQ can check either the XML or the
// refusal. On failure whatever had reached out is dropped and the formatted error is returned
// behind "error: ".
std::string write(const RunProperties& rp, std::string_view name = "a:rPr") {
  std::string out;
  auto ok = write_text_run_properties(out, rp, name);
  return ok ? out : "error: " + format_text_error(ok.error());
}

// The limits are tested at the edge: sz takes 100 and 400000 but not 99, and spc takes -400000 but
// not 400001. The name in the message depends on the attribute: a bad sz or u on defRPr is
// reported against defRPr, while a bad spc on endParaRPr or baseline on defRPr is reported against
// rPr.
TEST(RunPropertiesReader, AttributeCases) {
  // A spc with a unit is strict about its form: -1.5mm passes, but a plus sign, an upper case
  // unit, a space before the unit, or a point without digits on both sides is refused. Among the
  // children, solidFill and noFill exclude one another and so do uLnTx and uLn, the second one
  // being named in the error, whereas grpFill after solidFill is accepted.
  const struct {
    const char* xml;
    // Holds "ok" or the whole formatted error, so a change to the wording of a message fails its
    // row.
    const char* expected;
  } rows[] = {
      {R"(<a:rPr sz="100"/>)", "ok"},
      {R"(<a:rPr sz="400000"/>)", "ok"},
      {R"(<a:rPr sz="99"/>)", "DrawingML rPr has invalid @sz: 99"},
      {R"(<a:defRPr sz="99"/>)", "DrawingML defRPr has invalid @sz: 99"},
      {R"(<a:rPr sz="12.5"/>)", "DrawingML rPr has invalid @sz: 12.5"},
      {R"(<a:rPr sz=" 1200"/>)", "DrawingML rPr has invalid @sz:  1200"},
      {R"(<a:rPr sz=""/>)", "DrawingML rPr has invalid @sz: "},
      {R"(<a:rPr spc="-400000"/>)", "ok"},
      {R"(<a:endParaRPr spc="400001"/>)", "DrawingML rPr has invalid @spc: 400001"},
      {R"(<a:rPr spc="12pt"/>)", "ok"},
      {R"(<a:rPr spc="-1.5mm"/>)", "ok"},
      {R"(<a:rPr spc="3pi"/>)", "ok"},
      {R"(<a:rPr spc="+12pt"/>)", "DrawingML rPr has invalid @spc: +12pt"},
      {R"(<a:rPr spc="12PT"/>)", "DrawingML rPr has invalid @spc: 12PT"},
      {R"(<a:rPr spc="12 pt"/>)", "DrawingML rPr has invalid @spc: 12 pt"},
      {R"(<a:rPr spc="1.pt"/>)", "DrawingML rPr has invalid @spc: 1.pt"},
      {R"(<a:rPr spc=".5pt"/>)", "DrawingML rPr has invalid @spc: .5pt"},
      {R"(<a:rPr baseline="30000"/>)", "ok"},
      {R"(<a:rPr baseline="-25%"/>)", "ok"},
      {R"(<a:rPr baseline="12.5%"/>)", "ok"},
      {R"(<a:defRPr baseline="100001"/>)", "DrawingML rPr has invalid @baseline: 100001"},
      {R"(<a:rPr baseline="%"/>)", "DrawingML rPr has invalid @baseline: %"},
      {R"(<a:rPr baseline="abc%"/>)", "DrawingML rPr has invalid @baseline: abc%"},
      {R"(<a:rPr b="true" i="1"/>)", "ok"},
      {R"(<a:rPr b="yes"/>)", "DrawingML rPr has invalid @b: yes"},
      {R"(<a:rPr b="TRUE"/>)", "DrawingML rPr has invalid @b: TRUE"},
      {R"(<a:rPr u="dotDotDashHeavy"/>)", "ok"},
      {R"(<a:defRPr u="single"/>)", "DrawingML defRPr has invalid @u: single"},
      {R"(<a:rPr strike="sng"/>)", "DrawingML rPr has invalid @strike: sng"},
      {R"(<a:rPr strike="sngStrike"/>)", "ok"},
      {R"(<a:rPr><a:ln/>)", "missing required element: closing DrawingML rPr"},
      {R"(<a:rPr><a:solidFill/><a:noFill/></a:rPr>)", "DrawingML text contains duplicate noFill"},
      {R"(<a:rPr><a:latin typeface="x"/><a:latin typeface="y"/></a:rPr>)", "DrawingML text contains duplicate latin"},
      {R"(<a:rPr><a:uLnTx/><a:uLn/></a:rPr>)", "DrawingML text contains duplicate uLn"},
      {R"(<a:rPr><a:solidFill/><a:grpFill/></a:rPr>)", "ok"},
      {R"(<a:rPr><a:latin/></a:rPr>)", "DrawingML latin requires @typeface"},
      {R"(<a:rPr xmlns:a="urn:x"/>)", "DrawingML DrawingML text has invalid @namespace: foreign root"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed XML tells which row
  // failed.
  for (const auto& r : rows) EXPECT_EQ(outcome(read(r.xml)), r.expected) << r.xml;
}

TEST(RunPropertiesReader, Values) {
  auto empty = read("<a:rPr/>");
  ASSERT_TRUE(empty);
  // The element name is kept with its prefix, not just as the local rPr. The round trip test below
  // strips it with local_name_of.
  EXPECT_EQ(empty->element_name, "a:rPr");
  EXPECT_TRUE(empty->retained_attributes.empty() && empty->retained_children.empty() && !empty->size);
  // A leading plus is accepted for sz and lost in the number: "+1200" gives 1200. The spc form
  // with a unit refuses the same sign.
  EXPECT_EQ(read(R"(<a:rPr sz="+1200"/>)")->size, 1200);
  // The baseline stays the text that was read and is not turned into a number, which lets forms
  // such as 30000 and -25% share one member.
  EXPECT_EQ(read(R"(<a:rPr baseline="30000"/>)")->rare->baseline, std::string("30000"));
  EXPECT_EQ(read(R"(<a:rPr u="dotDotDashHeavy"/>)")->underline, UnderlineKind::DotDotDashHeavy);
  // Capitals have three states. cap="all" sets all_caps and leaves small_caps unset, while
  // cap="none" sets both to false, which is not the same as having no cap at all.
  auto all = read(R"(<a:rPr cap="all" lang="en-US" altLang="ja-JP"/>)");
  EXPECT_EQ(all->all_caps, true);
  EXPECT_FALSE(all->small_caps);
  EXPECT_EQ(all->retained_attributes, (AttributePairs{{"lang", "en-US"}, {"altLang", "ja-JP"}}));
  auto none = read(R"(<a:rPr cap="none"/>)");
  EXPECT_EQ(none->all_caps, false);
  EXPECT_EQ(none->small_caps, false);
  // An unknown cap value is no error, unlike an unknown u or strike. Both flags stay unset and the
  // attribute is kept among the retained ones, so that it can be written again.
  auto odd = read(R"(<a:rPr cap="ALL"/>)");
  EXPECT_FALSE(odd->all_caps || odd->small_caps);
  EXPECT_EQ(odd->retained_attributes, (AttributePairs{{"cap", "ALL"}}));
  // A retained child gets a slot that places it among the typed children. The ln before the fill
  // has slot 0 and the ln2 after it has slot 2. The extLst gets 13 although latin still follows
  // it, so its slot does not come from where it stands.
  auto slots = read(R"(<a:rPr><a:ln/><a:solidFill/><a:ln2/><a:extLst/><a:latin typeface="x"/></a:rPr>)");
  ASSERT_TRUE(slots);
  EXPECT_EQ(slots->retained_children,
            (Fragments{{"<a:ln/>", 0}, {"<a:ln2/>", 2}, {"<a:extLst/>", 13}}));
  // The same ln that had slot 0 before a fill has slot 2 after one. White space and foreign
  // elements are kept as fragments too; the three here share slot 2, and their order in the list
  // is what keeps them in sequence.
  auto after_fill = read(R"(<a:rPr><a:solidFill/><a:ln/> <x:y xmlns:x="urn:x"/></a:rPr>)");
  EXPECT_EQ(after_fill->retained_children,
            (Fragments{{"<a:ln/>", 2}, {" ", 2}, {R"(<x:y xmlns:x="urn:x"/>)", 2}}));
}

TEST(RunPropertiesWriter, RoundTripKeepsSourceBytes) {
  const char* sources[] = {
      R"(<a:rPr lang="en-US" sz='1800' b="1" dirty="0"/>)",
      R"(<a:rPr lang="en-US"><a:ln w="1"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:effectLst/><a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:uLn/><a:latin typeface="Calibri" panose="020F"/><a:ea typeface="+mn-ea"/><a:hlinkClick r:id="rId2" tooltip="t"/><a:rtl/><a:extLst/></a:rPr>)",
      R"(<a:endParaRPr><!-- c -->
  <a:latin typeface="A"/>
</a:endParaRPr>)",
  };
  for (const char* src : sources) {
    auto rp = read(src);
    ASSERT_TRUE(rp) << format_text_error(rp.error());
    // The writer is given a qualified name by its caller, so the name is rebuilt from the element
    // read. The third source is an endParaRPr and would not match the default a:rPr.
    std::string name = std::string("a:") + std::string(xml::local_name_of(rp->element_name));
    std::string out = write(*rp, name);
    // Attributes keep their places and bytes; children come back as read.
    auto again = parse_run_properties_fragment(out, body_scope());
    ASSERT_TRUE(again) << out;
    // The second writing is compared with the first, not with the source. The second source gains
    // an xmlns:r declaration when first written, and from then on the bytes must not change.
    EXPECT_EQ(write(*again, name), out);
  }
  // For the first source the bytes themselves must match, including the single quotes around 1800,
  // which a fresh writing would turn into double quotes.
  EXPECT_EQ(write(*read(sources[0])), sources[0]);
  // A changed attribute takes its new value where it stood; an added one
  // follows the attributes read.
  auto changed = read(sources[0]);
  changed->size = 2000;
  changed->italic = true;
  EXPECT_EQ(write(*changed), R"(<a:rPr lang="en-US" sz="2000" b="1" dirty="0" i="1"/>)");
  // Resetting a member removes its attribute: b disappears and its neighbours stay where they
  // were.
  changed->bold.reset();
  EXPECT_EQ(write(*changed), R"(<a:rPr lang="en-US" sz="2000" dirty="0" i="1"/>)");
  // Written afresh, the element declares the prefixes its content uses
  // (r of the hyperlink); its children come back as read.
  std::string rest = std::string(sources[1]).substr(std::string_view(sources[1]).find('>'));
  EXPECT_EQ(write(*read(sources[1])), R"(<a:rPr lang="en-US" xmlns:r=")" + kR + "\"" + rest);
}

// The seldom set members live in one group made on first change: each one
// read lands there, and one set and cleared again leaves the properties
// equal to the ones read and writing the same bytes.
TEST(RunPropertiesSeldomSet, ReadIntoTheGroupAndClearedAsNeverSet) {
  using Clear = void (*)(RarelySetRunProperties&);
  // The lambdas capture nothing, so they convert to plain function pointers. Where a property has
  // a value and a source, the row tests both and clears both: the copy it is compared with has
  // neither.
  const struct {
    const char* xml;
    bool (*present)(const RarelySetRunProperties&);
    Clear clear;
  } rows[] = {
      {R"(<a:rPr spc="100"/>)", [](const RarelySetRunProperties& r) { return r.spacing.has_value(); },
       [](RarelySetRunProperties& r) { r.spacing.reset(); }},
      {R"(<a:rPr baseline="30000"/>)", [](const RarelySetRunProperties& r) { return r.baseline.has_value(); },
       [](RarelySetRunProperties& r) { r.baseline.reset(); }},
      {R"(<a:rPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.fill && r.fill_source; },
       [](RarelySetRunProperties& r) { r.fill.reset(), r.fill_source.reset(); }},
      {R"(<a:rPr><a:highlight><a:srgbClr val="FFFF00"/></a:highlight></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.highlight && r.highlight_source; },
       [](RarelySetRunProperties& r) { r.highlight.reset(), r.highlight_source.reset(); }},
      {R"(<a:rPr><a:latin typeface="A"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.latin && r.latin_source; },
       [](RarelySetRunProperties& r) { r.latin.reset(), r.latin_source.reset(); }},
      {R"(<a:rPr><a:ea typeface="A"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.east_asian && r.east_asian_source; },
       [](RarelySetRunProperties& r) { r.east_asian.reset(), r.east_asian_source.reset(); }},
      {R"(<a:rPr><a:cs typeface="A"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.complex_script && r.complex_script_source; },
       [](RarelySetRunProperties& r) { r.complex_script.reset(), r.complex_script_source.reset(); }},
      {R"(<a:rPr><a:sym typeface="A"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.symbol && r.symbol_source; },
       [](RarelySetRunProperties& r) { r.symbol.reset(), r.symbol_source.reset(); }},
      {R"(<a:rPr><a:hlinkClick r:id="rId2"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.click_hyperlink.has_value(); },
       [](RarelySetRunProperties& r) { r.click_hyperlink.reset(); }},
      {R"(<a:rPr><a:hlinkMouseOver r:id="rId2"/></a:rPr>)",
       [](const RarelySetRunProperties& r) { return r.mouse_over_hyperlink.has_value(); },
       [](RarelySetRunProperties& r) { r.mouse_over_hyperlink.reset(); }},
  };
  const auto plain = read("<a:rPr/>");
  ASSERT_TRUE(plain);
  // Reading an element without such members must not create the group. An eager allocation would
  // leave the equality checks below intact and be noticed only here.
  EXPECT_FALSE(plain->rare.allocated());
  for (const auto& r : rows) {
    auto rp = read(r.xml);
    ASSERT_TRUE(rp) << r.xml << ": " << format_text_error(rp.error());
    EXPECT_TRUE(r.present(*rp->rare)) << r.xml;
    // This copy stands for properties in which the member was not set: it keeps everything else
    // that was read and loses the whole group. It is taken before the clearing, so the two must
    // first differ and then agree.
    RunProperties never = *rp;
    never.rare.reset();
    EXPECT_NE(*rp, never) << r.xml;
    // Both operator== and run_properties_equal are checked, before and after the clearing, because
    // the two comparisons have to give the same answer.
    EXPECT_FALSE(run_properties_equal(*rp, never)) << r.xml;
    r.clear(rp->rare.edit());
    // Clearing the last member leaves an empty group allocated. The next checks therefore require
    // an empty group to equal a missing one, so equality must not depend on whether the group
    // exists.
    EXPECT_TRUE(rp->rare.allocated());
    EXPECT_EQ(*rp, never) << r.xml;
    EXPECT_TRUE(run_properties_equal(*rp, never)) << r.xml;
    EXPECT_EQ(write(*rp), write(never)) << r.xml;
  }
}

TEST(RunPropertiesWriter, TypedValuesAndChecks) {
  RunProperties rp;
  // Properties with nothing set write an empty element, which shows that unset members add no
  // attributes.
  EXPECT_EQ(write(rp), "<a:rPr/>");
  rp.size = 100;
  // False is not the same as unset: it is written as b="0". In the same way all_caps set to false,
  // with small_caps unset, gives cap="none".
  rp.bold = false;
  rp.italic = true;
  rp.all_caps = false;
  rp.underline = UnderlineKind::Sng;
  rp.strike = StrikeKind::DblStrike;
  rp.rare.edit().spacing = RunSpacingMeasure{"1.5pt"};
  // The baseline is checked and then written as stored, so the plus sign in "+5000" survives.
  rp.rare.edit().baseline = "+5000";
  EXPECT_EQ(write(rp),
            R"(<a:rPr sz="100" b="0" i="1" cap="none" u="sng" strike="dblStrike" spc="1.5pt" baseline="+5000"/>)");
  RunProperties bad;
  // One cap attribute cannot express both flags, so the writer refuses the pair and does not pick
  // one of them.
  bad.all_caps = bad.small_caps = true;
  EXPECT_EQ(write(bad), "error: DrawingML a:rPr has invalid @cap: conflicting all and small");
  // Starting from empty properties keeps the fault of the previous case from being reported in
  // place of the one under test.
  bad = {};
  bad.size = 99;
  EXPECT_EQ(write(bad, "a:endParaRPr"), "error: DrawingML a:endParaRPr has invalid @sz: 99");
  bad = {};
  // Spacing holds either a number or a text with a unit, and the writer checks both: 400001 is
  // past the limit that the reader applies, and px is not a unit it takes. These errors say rPr
  // even when the element is a:defRPr, while the sz error above carries the name passed in.
  bad.rare.edit().spacing = RunSpacingPoints{400001};
  EXPECT_EQ(write(bad, "a:defRPr"), "error: DrawingML rPr has invalid @spc: 400001");
  bad.rare.edit().spacing = RunSpacingMeasure{"12px"};
  EXPECT_EQ(write(bad), "error: DrawingML rPr has invalid @spc: 12px");
  bad = {};
  bad.rare.edit().baseline = "%";
  EXPECT_EQ(write(bad), "error: DrawingML rPr has invalid @baseline: %");
  bad = {};
  // A default font has an empty typeface, and the writer refuses it instead of writing latin with
  // an empty attribute.
  bad.rare.edit().latin = TextFont{};
  EXPECT_EQ(write(bad), "error: DrawingML a:latin has invalid @typeface: ");
  // A cap the model does not know survives only while no capitals are set.
  auto odd = read(R"(<a:rPr cap='ALL'/>)");
  EXPECT_EQ(write(*odd), R"(<a:rPr cap='ALL'/>)");
  // Setting a flag replaces the retained 'ALL'. The element must end with a single cap attribute,
  // since repeating an attribute would make the XML ill-formed.
  odd->small_caps = true;
  EXPECT_EQ(write(*odd), R"(<a:rPr cap="small"/>)");
  auto typed = read(R"(<a:rPr cap="all"/>)");
  EXPECT_EQ(write(*typed), R"(<a:rPr cap="all"/>)");
}

TEST(RunPropertiesWriter, ChangedFontWrittenAfresh) {
  // The double space and the single quotes show which path was taken: they survive while the
  // source is copied and vanish when the element is built from the model. The panose and charset
  // attributes must come through either way.
  auto rp = read(R"(<a:rPr><a:latin  typeface='Calibri' panose="020F" charset="0"/></a:rPr>)");
  EXPECT_EQ(write(*rp), R"(<a:rPr><a:latin  typeface='Calibri' panose="020F" charset="0"/></a:rPr>)");
  rp->rare.edit().latin->typeface = "Arial";
  EXPECT_EQ(write(*rp), R"(<a:rPr><a:latin typeface="Arial" panose="020F" charset="0"/></a:rPr>)");
}

// A font keeps only the bytes it was read from: the writer reads them again
// to tell whether the font still equals them. Each of the four fonts comes
// back as read while unchanged or changed back, and is written afresh while
// changed; a writer told the model is as read takes the bytes unread.
TEST(RunPropertiesWriter, FontSourceKeptWhileTheFontEqualsIt) {
  using R = RarelySetRunProperties;
  // Pointers to members let one loop body serve the four fonts. A row must pair a font with its
  // own source; a mixed pair would replace the wrong bytes in the last step of the loop.
  const struct {
    const char* local;
    Box<TextFont> R::* font;
    SourceText R::* source;
  } rows[] = {
      {"latin", &R::latin, &R::latin_source},
      {"ea", &R::east_asian, &R::east_asian_source},
      {"cs", &R::complex_script, &R::complex_script_source},
      {"sym", &R::symbol, &R::symbol_source},
  };
  for (const auto& r : rows) {
    // The double space and the single quotes would not survive a fresh writing, so equal bytes
    // prove that the source was used. The &amp; also makes sure that the comparison is made on the
    // decoded typeface, F&G.
    const std::string tag = std::string("<a:") + r.local + "  typeface='F&amp;G' panose=\"020F\"/>";
    const std::string source = "<a:rPr>" + tag + "</a:rPr>";
    auto rp = read(source);
    ASSERT_TRUE(rp) << source << ": " << format_text_error(rp.error());
    EXPECT_EQ(write(*rp), source);
    std::string as_read;
    ASSERT_TRUE(write_text_run_properties(as_read, *rp, "a:rPr", {.as_read = true}));
    EXPECT_EQ(as_read, source);
    RarelySetRunProperties& rare = rp->rare.edit();
    TextFont& font = *(rare.*r.font);
    EXPECT_EQ(font.typeface, "F&G") << source;
    font.typeface = "H";
    EXPECT_EQ(write(*rp), std::string("<a:rPr><a:") + r.local + " typeface=\"H\" panose=\"020F\"/></a:rPr>");
    // Restoring the value brings the source bytes back. A flag set on the first change could not
    // do this; the writer has to compare the font with what its source reads to.
    font.typeface = "F&G";
    EXPECT_EQ(write(*rp), source);
    font.retained_attributes.emplace_back("charset", "0");
    EXPECT_EQ(write(*rp),
              std::string("<a:rPr><a:") + r.local + " typeface=\"F&amp;G\" panose=\"020F\" charset=\"0\"/></a:rPr>");
    // Bytes that do not read as this font count as a change.
    font.retained_attributes.clear();
    // With panose put back, the font again equals the one read. The fresh writing expected at the
    // end of the loop can then come only from the replaced source.
    font.retained_attributes.emplace_back("panose", "020F");
    ASSERT_TRUE(rare.*r.source);
    EXPECT_EQ((rare.*r.source).view(), tag);
    // The new bytes carry the same attributes under another element name. They must not be copied,
    // or the output would hold a:other where the font belongs.
    rare.*r.source = SourceText("<a:other typeface='F&amp;G' panose=\"020F\"/>");
    EXPECT_EQ(write(*rp),
              std::string("<a:rPr><a:") + r.local + " typeface=\"F&amp;G\" panose=\"020F\"/></a:rPr>");
  }
}

TEST(RunPropertiesWriter, ReboundPrefixGetsOwnDeclaration) {
  // Here a means another namespace and x means DrawingML, the reverse of what a writer with a
  // fixed a prefix would rely on.
  ElementScope scope = open_text_body_context(Bindings({{"a", "urn:other"}, {"x", kA}}));
  auto rp = parse_run_properties_fragment(R"(<x:rPr><x:latin typeface="A"/></x:rPr>)", scope);
  ASSERT_TRUE(rp) << format_text_error(rp.error());
  rp->rare.edit().latin->typeface = "B";
  // The element keeps the name x:rPr it was read with, although write passes a:rPr. The rewritten
  // latin uses the prefix a, so it must declare a itself; otherwise a would resolve to urn:other
  // where this text is put back.
  EXPECT_EQ(write(*rp), R"(<x:rPr xmlns:x=")" + kA + R"("><a:latin typeface="B" xmlns:a=")" + kA + R"("/></x:rPr>)");
}

TEST(HighlightReader, Cases) {
  // The bindings are empty and the fragment declares nothing, yet the a: elements are recognised.
  // The result has two layers, the read itself and an optional highlight inside it, so both are
  // tested before use.
  auto plain = read_highlight(R"(<a:highlight><a:srgbClr val="FFFF00"/></a:highlight>)", Bindings{});
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ(std::get<RgbColor>((*plain)->colour.value).rgb, (Rgb{255, 255, 0}));
  // The offsets bound the colour element within the source, with the end one past its last
  // character. <a:highlight> is 13 characters long and the colour element 25, so the range is 13
  // to 38.
  EXPECT_EQ((*plain)->colour_start, 13u);
  EXPECT_EQ((*plain)->colour_end, 38u);
  auto scrgb = read_highlight(R"(<a:highlight><a:scrgbClr r="1" g="1" b="1"/></a:highlight>)", Bindings{});
  ASSERT_TRUE(scrgb);
  // A colour form the model does not carry is not an error: the read succeeds and holds no
  // highlight.
  EXPECT_FALSE(*scrgb);
  // The second row repeats the colour and has a val that is too short for RGB, and the duplicate
  // is what gets reported. The third shows that the local name srgbClr does not count in a foreign
  // namespace.
  const struct {
    const char* xml;
    const char* expected;
  } rows[] = {
      {"<a:highlight/>", "DrawingML highlight has invalid @colour: missing qualified colour"},
      {R"(<a:highlight><a:srgbClr val="1"/><a:prstClr val="red"/></a:highlight>)",
       "DrawingML text contains duplicate highlight colour"},
      {R"(<a:highlight><x:srgbClr xmlns:x="urn:x" val="1"/></a:highlight>)",
       "DrawingML highlight has invalid @colour: missing qualified colour"},
      {R"(<a:highlight><a:srgbClr val="1">)", "missing required element: closing DrawingML highlight"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(read_highlight(r.xml, Bindings{})), r.expected) << r.xml;
}

TEST(HighlightRoundTrip, UnreadableColourKeptWholeAndFreshHighlightDeclaresA) {
  const char* src = R"(<a:rPr><a:highlight><a:scrgbClr r="1" g="2" b="3"/></a:highlight><a:latin typeface="x"/></a:rPr>)";
  auto rp = read(src);
  ASSERT_TRUE(rp);
  // The typed highlight is absent, but the bytes are still held, so writing gives the whole source
  // back. A missing value here does not mean that the element had no highlight.
  EXPECT_FALSE(rp->rare->highlight);
  EXPECT_EQ(write(*rp), src);
  RunProperties fresh;
  // This highlight has no source, so it is built from the model and carries the xmlns:a
  // declaration on its own element, not on the a:rPr around it.
  fresh.rare.edit().highlight = ColorChoice{RgbColor{{255, 255, 0}}, {}, {}, {}};
  EXPECT_EQ(write(fresh), R"(<a:rPr><a:highlight xmlns:a=")" + kA + R"("><a:srgbClr val="FFFF00"/></a:highlight></a:rPr>)");
}

// A highlight read from XML is patched, never rebuilt: a replaced or removed
// colour that would lose content the model does not carry is refused with
// the content's name, and what the model carries writes as before.
TEST(HighlightWriter, RefusesToDropRetainedContent) {
  enum class Edit { Replace, Remove };
  // What blocks an edit depends on where the content sits. Unknown attributes or children of the
  // colour, and unknown attributes of a transform, block both edits; those of the wrapper block
  // removal alone, since a replacement leaves the wrapper standing. White space, a namespace
  // declaration, lastClr and a plain lumMod do not block removal.
  const struct {
    const char* highlight;
    Edit edit;
    const char* expected;  // empty: written
  } rows[] = {
      {R"(<a:highlight><a:srgbClr val="FFFF00"><a:lumMod val="1" x="y"/></a:srgbClr></a:highlight>)", Edit::Replace,
       "DrawingML highlight has invalid @transform: opaque transform attributes cannot be replaced or cleared"},
      {R"(<a:highlight><a:srgbClr val="FFFF00"><a:lumMod val="1" x="y"/></a:srgbClr></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @transform: opaque transform attributes cannot be replaced or cleared"},
      {R"(<a:highlight><a:srgbClr val="FFFF00"><a:extLst/></a:srgbClr></a:highlight>)", Edit::Replace,
       "DrawingML highlight has invalid @colour: opaque colour children cannot be replaced"},
      {R"(<a:highlight><a:srgbClr val="FFFF00"><a:extLst/></a:srgbClr></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @colour: opaque colour children cannot be cleared"},
      {R"(<a:highlight><a:srgbClr val="FFFF00" x="1"/></a:highlight>)", Edit::Replace,
       "DrawingML highlight has invalid @colour: opaque colour attributes cannot be replaced"},
      {R"(<a:highlight><a:srgbClr val="FFFF00" x="1"/></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @colour: opaque colour attributes cannot be cleared"},
      {R"(<a:highlight x="1"><a:srgbClr val="FFFF00"/></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @source: opaque wrapper attributes cannot be cleared"},
      {R"(<a:highlight><a:srgbClr val="FFFF00"/><a:extLst/></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @source: opaque wrapper children cannot be cleared"},
      {R"(<a:highlight><!-- c --><a:srgbClr val="FFFF00"/></a:highlight>)", Edit::Remove,
       "DrawingML highlight has invalid @source: opaque wrapper children cannot be cleared"},
      {R"(<a:highlight x="1"><a:srgbClr val="FFFF00"/><a:extLst/></a:highlight>)", Edit::Replace, ""},
      {R"(<a:highlight xmlns:q="urn:q"> <a:srgbClr val="FFFF00" lastClr="000000"/> </a:highlight>)", Edit::Remove,
       ""},
      {R"(<a:highlight><a:srgbClr val="FFFF00"><a:lumMod val="1"/></a:srgbClr></a:highlight>)", Edit::Remove, ""},
  };
  for (const auto& r : rows) {
    const std::string src = std::string("<a:rPr>") + r.highlight + "</a:rPr>";
    auto rp = read(src.c_str());
    // The colour must have been read into the model, or the edit below would not be a change to a
    // highlight that was read.
    ASSERT_TRUE(rp && rp->rare->highlight) << src;
    // The bytes 1, 2, 3 are written as 010203, the value searched for in the output below.
    if (r.edit == Edit::Replace) rp->rare.edit().highlight = ColorChoice{RgbColor{{1, 2, 3}}, {}, {}, {}};
    else rp->rare.edit().highlight.reset();
    std::string out;
    auto written = write_highlight(out, *rp);
    if (*r.expected == '\0') {
      ASSERT_TRUE(written) << src << ": " << format_text_error(written.error());
      // Removing the colour removes the wrapper with it, so nothing is written, not even an empty
      // highlight element.
      if (r.edit == Edit::Remove) EXPECT_EQ(out, "") << src;
      else EXPECT_NE(out.find("<a:srgbClr val=\"010203\"/><a:extLst/>"), std::string::npos) << out;
    } else {
      EXPECT_EQ(outcome(written), r.expected) << src;
    }
  }
}

// Fills and highlight colours are the DrawingML models: unchanged they write
// back their source bytes, edited they are written by the DrawingML writers.
TEST(RunPropertyColours, TypedAndKeptWhileUnchanged) {
  // The lower case hex digits, the spaces before the tag ends and the plus in "+50000" are details
  // a fresh writing would not reproduce. They show below whether the bytes were kept.
  const std::string src =
      R"(<a:rPr><a:solidFill><a:srgbClr val="ff0000" /></a:solidFill>)"
      R"(<a:highlight><a:schemeClr val="accent1" ><a:lumMod val="+50000"/></a:schemeClr></a:highlight></a:rPr>)";
  auto rp = read(src.c_str());
  ASSERT_TRUE(rp) << format_text_error(rp.error());
  ASSERT_TRUE(rp->rare->fill && rp->rare->highlight);
  const auto& solid = std::get<FillColor>(*rp->rare->fill);
  ASSERT_TRUE(solid.color);
  EXPECT_EQ(std::get<RgbColor>(solid.color->value).rgb, (Rgb{255, 0, 0}));
  EXPECT_EQ(std::get<SchemeColor>(rp->rare->highlight->value).name, "accent1");
  ASSERT_EQ(rp->rare->highlight->transforms.size(), 1u);
  // The sign is dropped in the model, where the value is the number 50000, while the unchanged
  // writing still shows "+50000".
  EXPECT_EQ(rp->rare->highlight->transforms[0].val, 50000);
  EXPECT_EQ(write(*rp), src);

  // The fill is replaced as a whole, whereas the highlight is changed inside: its transforms go
  // and the scheme colour stays. Both edits must show in one writing without disturbing each
  // other.
  rp->rare.edit().fill = FillChoice{NoFill{}};
  rp->rare.edit().highlight->transforms.clear();
  EXPECT_EQ(write(*rp),
            R"(<a:rPr><a:noFill/><a:highlight><a:schemeClr val="accent1"/></a:highlight></a:rPr>)");
  // A refused colour names the colour error.
  EXPECT_EQ(outcome(read(R"(<a:rPr><a:solidFill><a:srgbClr val="12"/></a:solidFill></a:rPr>)")),
            "invalid value: DrawingML RGB colour must be exactly six hexadecimal digits: 12");
}

TEST(HyperlinkReader, Cases) {
  ElementScope scope = body_scope();
  auto link = read_hyperlink_element(R"(<a:hlinkClick r:id="rId3"/>)", "hlinkClick", scope);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->relationship_id, "rId3");
  // The name is kept along with the value because the prefix is the document's choice; the
  // relationship id is recognised by its namespace, as the duplicate case below shows.
  EXPECT_EQ(link->relationship_id_name, "r:id");
  EXPECT_TRUE(link->retained_attributes.empty());
  // An attribute without a prefix belongs to no namespace, so a plain id is not the relationship
  // id. It is kept as an ordinary attribute.
  auto plain_id = read_hyperlink_element(R"(<a:hlinkClick id="rId3"/>)", "hlinkClick", scope);
  EXPECT_FALSE(plain_id->relationship_id);
  EXPECT_EQ(plain_id->retained_attributes, (AttributePairs{{"id", "rId3"}}));
  // The loose text x between the children is not kept and takes no slot: the three elements are
  // numbered 0, 1 and 2.
  auto kids = read_hyperlink_element(R"(<a:hlinkClick><a:snd/>x<a:extLst/><a:y/></a:hlinkClick>)", "hlinkClick", scope);
  EXPECT_EQ(kids->retained_children, (Fragments{{"<a:snd/>", 0}, {"<a:extLst/>", 1}, {"<a:y/>", 2}}));
  const struct {
    const char* xml;
    const char* local;
    const char* expected;
  } rows[] = {
      {R"(<a:hlinkClick r:id="1" q:id="2" xmlns:q="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/>)",
       "hlinkClick", "DrawingML text contains duplicate hyperlink relationship id"},
      {R"(<a:hlinkClick history="yes"/>)", "hlinkClick", "DrawingML hlinkClick has invalid @history: yes"},
      {R"(<a:hlinkMouseOver history="yes"/>)", "hlinkMouseOver", "DrawingML hlinkMouseOver has invalid @history: yes"},
      {R"(<a:hlinkClick><a:snd/><a:snd/></a:hlinkClick>)", "hlinkClick", "DrawingML text contains duplicate snd"},
      {R"(<a:hlinkClick/><x/>)", "hlinkClick", "unexpected DrawingML text element: trailing XML content"},
      {R"(<q:hlinkClick/>)", "hlinkClick", "DrawingML hyperlink has invalid @namespace: foreign owner"},
      {R"(<a:hlinkClick>)", "hlinkClick", "missing required element: closing DrawingML hlinkClick"},
      {"", "hlinkClick", "missing required element: hlinkClick"},
  };
  // Binding q to a foreign namespace makes <q:hlinkClick/> fail as a foreign owner and not as an
  // unbound prefix. The first row declares q anew on its own element, which overrides this
  // binding, so there q:id and r:id name the same attribute.
  ElementScope with_q = open_text_body_context(Bindings({{"a", kA}, {"r", kR}, {"q", "urn:q"}}));
  for (const auto& r : rows) EXPECT_EQ(outcome(read_hyperlink_element(r.xml, r.local, with_q)), r.expected) << r.xml;
}

TEST(HyperlinkWriter, FreshAndPatched) {
  TextHyperlink fresh;
  fresh.relationship_id = "rId1";
  std::string out;
  ASSERT_TRUE(write_text_hyperlink(out, fresh, "a:hlinkClick"));
  EXPECT_EQ(out, R"(<a:hlinkClick xmlns:r=")" + kR + R"(" r:id="rId1"/>)");
  // A tooltip holding a line feed and a tab is written as references.
  fresh.tooltip = "a\nb\tc";
  // Emptied before each further writing, so that the comparison sees the output of one call alone.
  out.clear();
  ASSERT_TRUE(write_text_hyperlink(out, fresh, "a:hlinkClick"));
  EXPECT_EQ(out, R"(<a:hlinkClick xmlns:r=")" + kR + R"(" r:id="rId1" tooltip="a&#10;b&#9;c"/>)");
  // An XML parser turns a raw line feed or tab in an attribute value into a space. Reading the
  // text back shows that the references keep both characters.
  auto back = read_hyperlink_element(out, "hlinkClick", body_scope());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tooltip, "a\nb\tc");
  // A prefix r taken by another namespace gives rLink1, always declared.
  TextHyperlink taken;
  taken.relationship_id = "rId2";
  taken.retained_attributes = {{"xmlns:r", "urn:x"}};
  out.clear();
  ASSERT_TRUE(write_text_hyperlink(out, taken, "a:hlinkClick"));
  EXPECT_EQ(out, R"(<a:hlinkClick xmlns:rLink1=")" + kR + R"(" rLink1:id="rId2" xmlns:r="urn:x"/>)");
  // Read, unchanged: byte for byte; a changed tooltip is patched in place.
  const char* src = R"(<a:hlinkClick  r:id='rId3' tooltip="old"><a:snd r:embed="rId4"/></a:hlinkClick>)";
  auto link = read_hyperlink_element(src, "hlinkClick", body_scope());
  ASSERT_TRUE(link);
  out.clear();
  ASSERT_TRUE(write_text_hyperlink(out, *link, "a:hlinkClick"));
  EXPECT_EQ(out, src);
  link->tooltip = "new";
  out.clear();
  ASSERT_TRUE(write_text_hyperlink(out, *link, "a:hlinkClick"));
  // The patch leaves the double space and the single quotes of r:id alone. Once changed, the
  // element also declares a and r, which its kept child uses; the unchanged writing above adds no
  // declarations.
  EXPECT_EQ(out, R"(<a:hlinkClick  r:id='rId3' tooltip="new" xmlns:a=")" + kA + R"(" xmlns:r=")" + kR +
                     R"("><a:snd r:embed="rId4"/></a:hlinkClick>)");
}

}  // namespace
}  // namespace run_properties_test
}  // namespace kavlo::dml::text
