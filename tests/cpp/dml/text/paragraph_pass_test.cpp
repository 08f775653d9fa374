// The one-pass reading of common paragraphs against the general readers:
// both give the same model (or the same error), and the pass takes the
// shapes it is meant for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dml/text/properties/body_properties.h"
#include "dml/text/properties/list_style.h"
#include "dml/text/paragraph.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace paragraph_pass_test {
namespace {

using testing::outcome;

using testing::kA;
using testing::kP;
using testing::kR;
using testing::slide;

std::string body(const std::string& paragraphs) {
  return "<p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</p:txBody>";
}

// Both paths over `text` give the same model, or fail with the same text.
void expect_same_read(const std::string& text, const Bindings& bindings) {
  ElementScope context = open_text_body_context(bindings);
  auto fast = read_text_body(text, "txBody", context);
  auto general = read_text_body_general(text, "txBody", context);
  ASSERT_EQ(outcome(fast), outcome(general)) << text;
  if (!fast) return;
  EXPECT_TRUE(*fast == *general) << text;
  auto fast_xml = write_text_body(*fast);
  auto general_xml = write_text_body(*general);
  ASSERT_EQ(outcome(fast_xml), outcome(general_xml)) << text;
  if (fast_xml) {
    EXPECT_EQ(*fast_xml, *general_xml) << text;
  }
}

// Whether the pass takes the first a:p of the body, and when it does, that
// it gives what read_paragraph gives for the same element.
bool pass_takes_first_paragraph(const std::string& text, const Bindings& bindings) {
  ElementScope context = open_text_body_context(bindings);
  xml::Reader reader(text);
  auto root = testing::first_tag(reader);
  auto scope = read_element_attributes(root, context);
  EXPECT_TRUE(scope.has_value());
  if (!scope) return false;
  auto pass = ParagraphPass::for_scope(*scope);
  if (!pass) return false;
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return false;
    if (!e->is_element()) continue;
    if (e->kind == xml::EventKind::StartTag && xml::local_name_of(e->name) != "p") {
      (void)reader.skip_to_end();
      continue;
    }
    if (xml::local_name_of(e->name) != "p") continue;
    xml::Reader copy = reader;
    std::uint64_t used = 0;
    auto taken = read_paragraph_in_pass(reader, *e, *pass, used);
    if (!taken) return false;
    auto bytes = capture_child(copy, *e);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return false;
    auto general = read_paragraph(*bytes, *scope);
    EXPECT_EQ(outcome(general), "ok") << text;
    if (general) {
      EXPECT_TRUE(*taken == *general) << text;
    }
    return true;
  }
}

struct Case {
  const char* paragraphs;
  bool taken;  // whether the pass reads the first paragraph itself
};

// Paragraph shapes with the slide's bindings in force (a, r and p).
const Case kCases[] = {
    {"<a:p><a:r><a:t>Hello</a:t></a:r></a:p>", true},
    {"<a:p/>", true},
    {R"(<a:p><a:r><a:rPr lang="en-US" sz="1800" b="1" i="0" u="sng" strike="noStrike" spc="-50" baseline="30000")"
     R"( cap="all" dirty="0"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="Arial" panose="020B0604020202020204" pitchFamily="34" charset="0"/>)"
     R"(<a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:rPr><a:t>x</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"><a:hlinkClick r:id="rId2" tooltip="t"/></a:rPr><a:t>link</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr><a:highlight><a:srgbClr val="FFFF00"/></a:highlight></a:rPr><a:t>h</a:t></a:r></a:p>)", true},
    {R"(<a:p><a:pPr marL="342900" indent="-342900" algn="ctr" rtl="0"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc>)"
     R"(<a:buFont typeface="Arial"/><a:buChar char="&#8226;"/><a:defRPr sz="1200"/></a:pPr>)"
     R"(<a:r><a:t>a</a:t></a:r><a:br><a:rPr lang="en-US"/></a:br><a:br/>)"
     R"(<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum"><a:rPr lang="en-US"/><a:t>1</a:t></a:fld>)"
     R"(<a:endParaRPr lang="en-US" sz="1400" dirty="0"/></a:p>)",
     true},
    {"<a:p>\n  <a:pPr/>\n  <!-- note -->\n  <a:r><a:t>a</a:t></a:r>\n  <?pi x?><a:r><a:t>b</a:t></a:r>\n"
     "  <a:endParaRPr/>\n</a:p>",
     true},
    {"<a:p><a:r>\n<a:rPr/> <!--c--> <a:t>x</a:t> <a:extLst/></a:r></a:p>", true},
    {R"(<a:p><a:r><a:rPr lang="e&amp;n" altLang="a	b" kumimoji='1'/><a:t>a &amp; b&#10;&unknown;<![CDATA[<x>]]><!--c--></a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:t xml:space="preserve"> x </a:t></a:r><a:r><a:t> x</a:t></a:r><a:r><a:t xml:space="default">y </a:t></a:r>)"
     R"(<a:r><a:t/></a:r><a:r><a:t>&#160;</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:pPr/><a:pPr algn="r"/><a:r><a:t>x</a:t></a:r></a:p>)", true},
    {R"(<a:p><a:pPr><a:lnSpc><a:spcPct val="90%"/></a:lnSpc><a:spcBef><a:spcPts val="600"/></a:spcBef>)"
     R"(<a:spcAft> <!--c--> <a:spcPts val="0"/></a:spcAft><a:buSzPct val="100000"/>)"
     R"(<a:buAutoNum type="arabicPeriod" startAt="3" foo="1"/></a:pPr></a:p>)",
     true},
    {"<a:p><a:pPr><a:buSzPts val=\"1200\"/><a:buFont typeface=\"Wingdings\" pitchFamily=\"2\" charset=\"2\"/>"
     "<a:buChar char=\"\xC2\xA7\"/><a:tabLst/><a:buClrTx/></a:pPr></a:p>",
     true},
    // Bullets read one after another into the same record, the last one
    // refused in the second case.
    {R"(<a:p><a:pPr><a:buFont typeface="Arial" panose="020B0604020202020204" charset="0"/><a:buSzPct val="50%"/>)"
     R"(<a:buAutoNum type="romanLcPeriod"/></a:pPr><a:r><a:t>x</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:pPr><a:buFont typeface="Arial"/><a:buChar char="-"/><a:buSzPts val="99"/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:lnSpc><a:spcPct val="1"></a:spcPct></a:lnSpc></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:lnSpc/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:lnSpc><a:spcPct val="1"/><a:spcPts val="1"/></a:lnSpc></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:lnSpc><a:spcPts val="158401"/></a:lnSpc></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buAutoNum type="bogus"/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buAutoNum type="arabicPeriod" startAt="0"/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buSzPct val="10"/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buChar/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buNone/><a:buChar char="x"/></a:pPr></a:p>)", false},
    {R"(<a:p><a:pPr><a:buClrTx/><a:buClr><a:srgbClr val="FF0000"/></a:buClr></a:pPr></a:p>)", false},
    {R"(<a:p><a:br><a:rPr/><a:t>x</a:t><!--c--></a:br></a:p>)", true},
    {R"(<a:p><a:r><a:rPr cap="ALL" spc="12pt" baseline="-25%"/><a:t>x</a:t></a:r><a:r><a:rPr cap="none"/><a:t>y</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:t>x</a:t></a:r><a:extLst><a:ext uri="{X}"><p14:foo xmlns:p14="urn:p14" r:id="rId1"/></a:ext></a:extLst></a:p>)",
     true},
    {R"(<a:p><p:r><a:t>x</a:t></p:r><a:r><a:t>y</a:t></a:r></a:p>)", false},
    {R"(<a:p xmlns:x="urn:x"><a:r><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r xmlns:a="urn:other"><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><x:r xmlns:x="http://schemas.openxmlformats.org/drawingml/2006/main"><x:t>x</x:t></x:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr lang = "en"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr a1="1" a2="1" a3="1" a4="1" a5="1" a6="1" a7="1" a8="1" a9="1" a10="1" a11="1" a12="1" a13="1")"
     R"( a14="1" a15="1" a16="1" a17="1" a18="1" a19="1" a20="1" a21="1" a22="1" a23="1" a24="1" a25="1"/><a:t>x</a:t></a:r></a:p>)",
     false},
    // Run attributes by name: typed ones and near misses kept as written.
    {R"(<a:p><a:r><a:rPr i="true" u="dbl" strike="sngStrike" spc="0" baseline="-100000" cap="small"/><a:t>x</a:t></a:r>)"
     R"(<a:r><a:rPr B="1" bb="1" szz="1" s="1" capx="all" spcx="1" strikes="1" baselinE="1" cap="Small"/><a:t>y</a:t></a:r>)"
     R"(<a:r><a:rPr u="none" strike="dblStrike" spc="1.5pt" baseline="12.5%" cap="none"/><a:t>z</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr u="bogus"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr strike="x"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr spc="-400001"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr baseline="abc"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr i="2"/><a:t>x</a:t></a:r></a:p>)", false},
    // The same start tags over and over (their token lists are shared).
    {R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>a</a:t></a:r><a:r><a:rPr lang="en-US" dirty="0"/><a:t>b</a:t></a:r>)"
     R"(<a:r><a:rPr lang="en-US"  dirty="0"/><a:t>c</a:t></a:r><a:r><a:rPr lang='en-US' dirty="0"/><a:t>d</a:t></a:r></a:p>)",
     true},
    // Errors: the pass gives up and the general readers report them.
    {"<a:p><a:r/></a:p>", false},
    {R"(<a:p><a:r><a:rPr sz="99"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr b="yes"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr b="1" b="0"/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr/><a:rPr/><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr/></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:t>x</a:t><a:t>y</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:t>x<a:y/></a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:t xml:space="Preserve">x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:endParaRPr/><a:endParaRPr/></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:latin/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:solidFill/><a:noFill/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    // Fills of run properties, read in place.
    {R"(<a:p><a:r><a:rPr lang="en-US"><a:latin typeface="A"/><a:solidFill><a:srgbClr val="FF0000"><a:lumMod val="75000"/>)"
     R"(<a:alpha val="50000"/></a:srgbClr></a:solidFill></a:rPr><a:t>x</a:t></a:r>)"
     R"(<a:endParaRPr><a:solidFill> <!--c--> <a:prstClr val="black"/></a:solidFill></a:endParaRPr></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr><a:noFill/></a:rPr><a:t>x</a:t></a:r><a:r><a:rPr><a:solidFill/></a:rPr><a:t>y</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="accent1"><a:tint val="50000"/>)"
     R"(</a:schemeClr></a:gs><a:gs pos="100000"><a:srgbClr val="00FF00"/></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/>)"
     R"(</a:gradFill></a:rPr><a:t>x</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr><a:solidFill><a:schemeClr val="tx1"/><p14:x xmlns:p14="urn:p14" r:id="rId1"/></a:solidFill></a:rPr><a:t>x</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val="XYZ"/></a:solidFill></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:solidFill/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:solidFill a="1" a="2"><a:srgbClr val="FF0000"/></a:solidFill></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:latin typeface="A"/><a:latin typeface="B"/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:latin typeface=""/></a:rPr><a:t>x</a:t></a:r></a:p>)", false},
    {R"(<a:p><a:r><a:rPr><a:sym typeface="Wingdings" pitchFamily="2"/><a:latin typeface="A"></a:latin></a:rPr><a:t>x</a:t></a:r></a:p>)",
     true},
    {R"(<a:p><a:fld id="{b6f15528-21de-4faa-801e-634dddaf4b2b}" foo="1" type="datetime1"><a:t>d</a:t><a:pPr algn="r"/>)"
     R"(<!--c--><a:rPr lang="en-US"><a:hlinkClick r:id="rId1"/></a:rPr><a:extLst/></a:fld><a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}"/></a:p>)",
     true},
    {R"(<a:p><a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}"><a:pPr/><a:pPr/></a:fld></a:p>)", false},
    {R"(<a:p><a:fld type="slidenum"/></a:p>)", false},
    {R"(<a:p><a:fld id=""/></a:p>)", false},
    {R"(<a:p><a:fld id="nope"/></a:p>)", false},
    {R"(<a:p><a:pPr lvl="9"/></a:p>)", false},
    {R"(<a:p><a:r><a:rPr lang="&bogus;"/><a:t>x</a:t></a:r></a:p>)", false},
    {"<a:p><a:r><a:t>\xC3</a:t></a:r></a:p>", false},
    {R"(<a:p><a:extLst x="1" x="2"/></a:p>)", false},
    {R"(<a:p><a:r><a:t>x</a:t></a:r>)", false},
};

TEST(ParagraphPass, SameModelAsTheGeneralReaders) {
  for (const Case& c : kCases) {
    std::string text = body(c.paragraphs);
    expect_same_read(text, slide());
    expect_same_read(text, Bindings{});
    EXPECT_EQ(pass_takes_first_paragraph(text, slide()), c.taken) << c.paragraphs;
  }
}

TEST(ParagraphPass, DeclarationsTheElementsNeedComeFromTheirOwnText) {
  // The r binding is declared on the elements whose text uses it, and only there.
  std::string text = body(R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId2"/></a:rPr><a:t>a</a:t></a:r>)"
                          R"(<a:r><a:t>b</a:t></a:r></a:p>)");
  auto read = read_text_body(text, "txBody", slide());
  ASSERT_EQ(outcome(read), "ok");
  const auto& items = read->paragraphs.at(0).items;
  const auto& linked = std::get<TextRun>(items.at(0));
  ASSERT_EQ(linked.attribute_texts.size(), 1u);
  EXPECT_EQ(linked.attribute_texts[0], " xmlns:r=\"" + kR + "\"");
  EXPECT_EQ(linked.run_properties->source_namespace_declarations.list(), (std::vector<NamespaceBinding>{{"r", kR}}));
  EXPECT_TRUE(std::get<TextRun>(items.at(1)).attribute_texts.empty());
  EXPECT_EQ(read->paragraphs[0].attribute_texts, (std::vector<std::string>{" xmlns:r=\"" + kR + "\""}));
}

// A field keeps the texts of its attributes but id and type (which its
// writer puts itself), then the declarations its text needs, in a list of
// exactly that room: none at all for a field of id and type alone.
TEST(ParagraphPass, FieldsKeepTheirOtherAttributeTextsInTheirRoom) {
  const std::string id = "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}";
  const struct {
    const char* what;
    std::string field;
    std::vector<std::string> texts;
  } rows[] = {
      {"id and type", "<a:fld id=\"" + id + "\" type=\"slidenum\"><a:t>1</a:t></a:fld>", {}},
      {"id alone", "<a:fld id=\"" + id + "\"/>", {}},
      {"others around them", "<a:fld k=\"1\" id=\"" + id + "\" type=\"datetime1\" q=\"2\"><a:t>d</a:t></a:fld>",
       {" k=\"1\"", " q=\"2\""}},
      {"a binding used inside",
       "<a:fld type=\"slidenum\" id=\"" + id + "\"><a:rPr><a:hlinkClick r:id=\"rId1\"/></a:rPr><a:t>1</a:t></a:fld>",
       {" xmlns:r=\"" + kR + "\""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string text = body("<a:p>" + row.field + "</a:p>");
    EXPECT_TRUE(pass_takes_first_paragraph(text, slide()));
    expect_same_read(text, slide());
    auto read = read_text_body(text, "txBody", slide());
    ASSERT_EQ(outcome(read), "ok");
    const TextField& field = *std::get<FieldBox>(read->paragraphs.at(0).items.at(0));
    EXPECT_EQ(field.attribute_texts, row.texts);
    EXPECT_EQ(field.attribute_texts.capacity(), row.texts.size());
  }
}

TEST(ParagraphPass, UnusualBindingsInForce) {
  // A default namespace and the xml prefix bound around the body: elements
  // whose text uses them get their declarations, on either path.
  Bindings bindings({{"", "urn:default"}, {"a", kA}, {"xml", "http://www.w3.org/XML/1998/namespace"}, {"r", kR}});
  for (const Case& c : kCases) expect_same_read(body(c.paragraphs), bindings);
  std::string text = body(R"(<a:p><a:r><a:t xml:space="preserve"> a</a:t></a:r><a:extLst><x/></a:extLst></a:p>)");
  expect_same_read(text, bindings);
  EXPECT_TRUE(pass_takes_first_paragraph(text, bindings));
}

TEST(ParagraphPass, PrefixesSharingTheirLastLetters) {
  // Bound prefixes that end as a does, or as one another does, used only in
  // some elements' texts (in names, attribute names and inside longer
  // prefixes): each element declares exactly what its text uses.
  Bindings bindings({{"a", kA}, {"ca", "urn:ca"}, {"xa", "urn:xa"}, {"c", "urn:c"}, {"mc", "urn:mc"}, {"r", kR}});
  const char* const rows[] = {
      R"(<a:p><a:r><a:rPr lang="en-US" ca:v="1"/><a:t>a</a:t></a:r><a:r><a:rPr lang="en-US"/><a:t>b</a:t></a:r></a:p>)",
      R"(<a:p><a:r><a:rPr><a:latin typeface="A" xa:w="2"/></a:rPr><a:t>a</a:t></a:r></a:p>)",
      R"(<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr mc:Ignorable="c"/><a:t>a</a:t></a:r></a:p>)",
      R"(<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val="FF0000" c:k="1"/></a:solidFill></a:rPr><a:t>a</a:t></a:r></a:p>)",
      R"(<a:p><a:extLst><a:ext uri="u"><ca:x><xa:y/></ca:x></a:ext></a:extLst></a:p>)",
      R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId1"/></a:rPr><a:t>a:b ca: xa</a:t></a:r></a:p>)",
  };
  for (const char* paragraphs : rows) {
    std::string text = body(paragraphs);
    expect_same_read(text, bindings);
    EXPECT_TRUE(pass_takes_first_paragraph(text, bindings)) << paragraphs;
  }
}

TEST(ParagraphPass, LongBindingsDeclaredWhereUsed) {
  // Bindings too long to keep their declaration texts: declared as any other.
  const std::string long_uri = "urn:" + std::string(2000, 'z');
  Bindings bindings({{"a", kA}, {"r", long_uri}, {"p", kP}, {"q", "urn:" + std::string(600, 'q')}});
  for (const char* paragraphs :
       {R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId2"/></a:rPr><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r></a:p>)",
        R"(<a:p><a:r><a:rPr q:x="1"/><a:t>a</a:t></a:r><a:extLst><q:y r:id="1"/></a:extLst></a:p>)"}) {
    std::string text = body(paragraphs);
    expect_same_read(text, bindings);
    EXPECT_TRUE(pass_takes_first_paragraph(text, bindings)) << paragraphs;
    // Twice, as a second body of the same deck reads it.
    expect_same_read(text, bindings);
  }
  auto read = read_text_body(body(R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rId2"/></a:rPr><a:t>a</a:t></a:r></a:p>)"),
                             "txBody", bindings);
  ASSERT_EQ(outcome(read), "ok");
  EXPECT_EQ(std::get<TextRun>(read->paragraphs.at(0).items.at(0)).attribute_texts,
            (std::vector<std::string>{" xmlns:r=\"" + long_uri + "\""}));
}

TEST(ParagraphPass, BodiesAroundTheParagraphs) {
  // Body-level content is read as before, whatever the paragraphs.
  const char* bodies[] = {
      "<p:txBody><a:p><a:r><a:t>first</a:t></a:r></a:p><!--c--><a:bodyPr/></p:txBody>",
      "<p:txBody>\n  <a:bodyPr wrap=\"square\"><a:normAutofit/></a:bodyPr>\n  <a:lstStyle><a:lvl1pPr marL=\"0\"/></a:lstStyle>"
      "\n  <a:p><a:r><a:t>x</a:t></a:r></a:p>\n  <a:p/>\n</p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p><a:p><a:r/></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody><a:p/>",
      "<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody>",
      "<txBody xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><bodyPr/><p><r><t>x</t></r></p></txBody>",
      // The root's own declarations, and prefixes met only deep inside.
      "<p:txBody xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><a:bodyPr/><a:p><a:r><a:rPr>"
      "<a:hlinkClick r:id=\"rId1\"/></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>",
      "<a:txBody><a:bodyPr><a:extLst><a:ext><p:x/></a:ext></a:extLst></a:bodyPr><a:p/></a:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>caf\xC3\xA9</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody><!-- after -->",
      // A quote straight after an element's name, holding what looks like a tag.
      "<p:txBody><a:bodyPr><S\"><r:\"/></a:bodyPr></p:txBody>",
      // Bare children of the body, known and unknown, repeated and not.
      "<p:txBody><a:bodyPr/><a:extLst/><a:lstStyle/><a:p/><a:unknown/></p:txBody>",
      "<p:txBody><a:bodyPr /><a:lstStyle /><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:bodyPr/><a:p/></p:txBody>",
      "<p:txBody><a:lstStyle/><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><b:lstStyle/><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:\xC3\xA9/><a:p/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:\xC3/><a:p/></p:txBody>",
      "<p:txBody><a:p/></p:txBody>",
      // Bodies of many paragraphs and paragraphs of many items, the room for
      // which is counted ahead in the raw bytes: with a later paragraph the
      // pass gives up on, and tags inside character data counted too.
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>1</a:t></a:r><a:br/><a:r><a:t>2</a:t></a:r><a:fld id=\"{1}\" "
      "type=\"slidenum\"><a:t>3</a:t></a:fld></a:p><a:p/><a:p><a:r><a:t>4</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>1</a:t></a:r></a:p><a:p><a:r><a:t>2</a:t></a:r></a:p>"
      "<a:p xmlns:x=\"urn:x\"><a:r><a:t>3</a:t></a:r></a:p><a:p><a:r><a:t>4</a:t></a:r><a:r><a:t>5</a:t></a:r></a:p>"
      "</p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t><![CDATA[<a:r> <a:p> <a:br/>]]></a:t></a:r><a:r><a:t>x</a:t></a:r></a:p>"
      "<a:p><a:r><a:t><![CDATA[</a:p></p:txBody>]]></a:t></a:r></a:p></p:txBody>",
      // An attribute name that is not UTF-8 inside run properties.
      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a: \xBF=\"\"/></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>",
  };
  for (const char* b : bodies) {
    expect_same_read(b, slide());
    expect_same_read(b, Bindings{});
  }
  // Malformed markup before bytes that are not UTF-8: the markup error comes first on both paths.
  for (const std::string& b : {std::string("<txBody><\"/<\xFF></"), std::string("<txBody><\"/<a:p>\xFF</a:p></txBody>")}) {
    expect_same_read(b, slide());
    expect_same_read(b, Bindings{});
  }
  // Under the fixed-prefix checks of list styles both paths refuse the same.
  ElementScope checked = open_text_body_context(slide());
  checked.fixed_prefix_check = true;
  for (const Case& c : kCases) {
    std::string text = body(c.paragraphs);
    auto fast = read_text_body(text, "txBody", checked);
    auto general = read_text_body_general(text, "txBody", checked);
    ASSERT_EQ(outcome(fast), outcome(general)) << text;
    if (fast) {
      EXPECT_TRUE(*fast == *general) << text;
    }
  }
}

TEST(ParagraphPass, ElementsAheadCountsStartTagsBeforeTheEndTag) {
  struct AheadCase {
    std::string input;
    std::size_t from;
    std::string name;
    std::size_t expected;
  };
  const std::string p = "<a:p><a:r><a:t>x</a:t></a:r><a:br/><a:fld id=\"1\"><a:t>y</a:t></a:fld></a:p><a:r>";
  const std::vector<AheadCase> cases = {
      {p, 0, "a:p", 3},
      {p, 5, "a:p", 3},
      {p, 6, "a:p", 2},  // past the first run's "<"
      {p, p.size(), "a:p", 0},
      {p, p.size() + 10, "a:p", 0},
      {p, 0, "a:q", 4},  // no end tag: counted to the end of the input
      // Names that only start like the ones counted, and other prefixes.
      {"<a:p><a:rPr/><a:brk/><b:r/><a:fldSimple/><a:r\t/><a:br\n/></a:p>", 0, "a:p", 2},
      {"<a:p><a:r", 0, "a:p", 0},  // a name at the very end of the input
  };
  for (const AheadCase& c : cases)
    EXPECT_EQ(elements_ahead(c.input, c.from, c.name, "a:", {"r", "br", "fld"}), c.expected)
        << c.input << " from " << c.from;
  EXPECT_EQ(elements_ahead("<p:txBody><a:p/><a:p><a:r/></a:p><a:pPr/></p:txBody><a:p/>", 0, "p:txBody", "a:", {"p"}), 2u);
  EXPECT_EQ(elements_ahead("<p><r/><r/></p>", 0, "p", "", {"r"}), 2u);
}

TEST(ParagraphPass, ListStyleLevels) {
  const char* styles[] = {
      // An empty style followed by a cut tag: both paths refuse what follows the root.
      "<lstStyle/><a:",
      "<titleStyle></titleStyle><a:",
      "<titleStyle></titleStyle><a:>",
      "<a:lstStyle><a:lvl1pPr/></a:lstStyle><a:x>",
      // An attribute name that is not UTF-8, deep inside a level.
      "<p:titleStyle><a:lvl1pPr><a:defRPr><a: \xBF=\"\"/></a:defRPr></a:lvl1pPr></p:titleStyle>",
      // A malformed tag inside the root, then an element with an empty local name.
      "<p:titleStyle><=/><a:/></p:titleStyle>",
      R"(<p:titleStyle><a:lvl1pPr algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">)"
      R"(<a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:spcBef><a:spcPct val="0"/></a:spcBef><a:buNone/>)"
      R"(<a:defRPr sz="4400" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>)"
      R"(<a:latin typeface="+mj-lt"/><a:ea typeface="+mj-ea"/><a:cs typeface="+mj-cs"/></a:defRPr></a:lvl1pPr></p:titleStyle>)",
      "<p:bodyStyle>\n <a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr>\n <a:lvl2pPr marL=\"742950\" indent=\"-285750\">"
      "<a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8211;\"/><a:defRPr sz=\"2400\"/></a:lvl2pPr>\n <a:extLst/>\n</p:bodyStyle>",
      R"(<a:lstStyle><a:lvl1pPr><a:lnSpc xmlns:a="urn:other"><a:spcPct val="1"/></a:lnSpc></a:lvl1pPr></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr><a:spcBef><a:spcPts val="600" xmlns:a="urn:other"/></a:spcBef></a:lvl1pPr></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr marL="1"/><a:lvl1pPr marL="2"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr marL="-1"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr><a:defRPr/><a:defRPr/></a:lvl1pPr></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl3pPr xmlns:x="urn:x"><a:defRPr b="1"/></a:lvl3pPr><a:lvl10pPr/></a:lstStyle>)",
      R"(<p:otherStyle><a:lvl1pPr><a:defRPr><a:hlinkClick r:id="rId1"/></a:defRPr></a:lvl1pPr></p:otherStyle>)",
      R"(<a:lstStyle xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:defPPr/></a:lstStyle>)",
      R"(<a:lstStyle/>)",
      R"(<p:notesStyle/>)",
      // Children named under a that declare nothing, well formed or not.
      R"(<a:lstStyle><a:lvl1pPr marL="1" marL="2"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr marL="1"indent="2"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl0pPr/><a:lvl1pPr/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl1pPr/><a:lvl12pPr marL="1"/></a:lstStyle>)",
      R"(<a:lstStyle><a:foo x="1"/><a:lvl9pPr algn="r"/><a:extLst><a:ext uri="x"/></a:extLst></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl2pPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" marL="1"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl2pPr xmlns:a="urn:other" marL="1"/></a:lstStyle>)",
      R"(<a:lstStyle><a:lvl2pPr xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/></a:lstStyle>)",
      "<a:lstStyle><a:lvl1pPr/><a:lvl\xC3\xA9pPr/></a:lstStyle>",
      "<a:lstStyle><a:lvl1pPr/><a:\xC3/></a:lstStyle>",
      R"(<a:lstStyle><b:lvl1pPr/><a:defPPr/></a:lstStyle>)",
  };
  for (const Bindings& bindings : {slide(), Bindings{}}) {
    ElementScope context = open_text_body_context(bindings);
    for (const char* text : styles) {
      auto fast = read_list_style(text, context);
      auto general = read_list_style_general(text, context);
      ASSERT_EQ(outcome(fast), outcome(general)) << text;
      if (fast) {
        EXPECT_TRUE(*fast == *general) << text;
      }
    }
  }
}

TEST(ParagraphPass, ParagraphPropertiesTextReadAgain) {
  // The writer reads a kept a:pPr source again to compare: in one pass when
  // the text is exactly one element in the common shape.
  const struct {
    const char* text;
    bool taken;
  } rows[] = {
      {R"(<a:pPr marL="0" algn="ctr"><a:buNone/><a:defRPr b="1"><a:latin typeface="A"/></a:defRPr></a:pPr>)", true},
      {R"(<a:lvl2pPr/>)", true},
      {R"( <a:pPr/>)", false},
      {R"(<a:pPr/> )", false},
      {R"(<a:pPr xmlns:x="urn:x"/>)", false},
      {R"(<a:pPr lvl="9"/>)", false},
  };
  ElementScope scope = open_text_body_context(slide());
  for (const auto& r : rows) {
    auto quick = read_paragraph_properties_text_in_pass(r.text, scope);
    EXPECT_EQ(quick.has_value(), r.taken) << r.text;
    if (quick) {
      auto general = read_paragraph_properties(r.text, scope);
      ASSERT_EQ(outcome(general), "ok") << r.text;
      EXPECT_TRUE(*quick == *general) << r.text;
    }
  }
}

}  // namespace
}  // namespace paragraph_pass_test
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace paragraph_pass_test {
namespace {

// Text, values and names beyond ASCII: the declarations a root needs are
// noted on the way through the body or style as long as every name is ASCII;
// a name beyond it (valid or not) leaves the decision to the general reading.
TEST(ParagraphPass, TextsBeyondAscii) {
  const std::string bodies[] = {
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId1\"/></a:rPr>"
      "<a:t>caf\xC3\xA9</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"ja-JP\"><a:latin typeface=\"\xE6\xB8\xB8\"/></a:rPr><a:t>x</a:t>"
      "</a:r></a:p><a:p><a:fld id=\"{00000000-0000-0000-0000-000000000001}\"><a:t>\xE2\x80\x99</a:t></a:fld></a:p>"
      "</p:txBody>",
      "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:buChar char=\"\xE2\x80\xA2\"/></a:lvl1pPr></a:lstStyle>"
      "<a:p><a:r><a:t>\xC3\xA9</a:t></a:r></a:p></p:txBody>",
      // Names beyond ASCII: valid, then not UTF-8, in a paragraph, the body and the root.
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r><a:ext\xC3\xA9 r:id=\"1\"/></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:x\xC3\xA9/></a:rPr><a:t>\xC3\xA9</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:ext\xC3\xA9/><a:p><a:r><a:t>\xC3\xA9</a:t></a:r></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r><a:ext\xFF/></a:p></p:txBody>",
      "<p:txBody p\xC3\xA9=\"1\"><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>",
  };
  const Bindings wide({{"a", testing::kA}, {"r", testing::kR}, {"p", testing::kP}, {"x", "urn:x"}});
  for (const std::string& b : bodies) {
    expect_same_read(b, slide());
    expect_same_read(b, wide);
    expect_same_read(b, Bindings{});
  }
  const std::string styles[] = {
      "<p:titleStyle><a:lvl1pPr><a:defRPr><a:latin typeface=\"\xE6\xB8\xB8\"/><a:hlinkClick r:id=\"rId1\"/>"
      "</a:defRPr></a:lvl1pPr></p:titleStyle>",
      "<p:bodyStyle><a:lvl1pPr><a:buChar char=\"\xE2\x80\xA2\"/></a:lvl1pPr><a:ext\xC3\xA9/></p:bodyStyle>",
      "<p:otherStyle><a:lvl1pPr><a:defRPr><a:x\xC3\xA9/></a:defRPr></a:lvl1pPr></p:otherStyle>",
  };
  for (const Bindings& bindings : {slide(), wide, Bindings{}}) {
    ElementScope context = open_text_body_context(bindings);
    for (const std::string& text : styles) {
      auto fast = read_list_style(text, context);
      auto general = read_list_style_general(text, context);
      ASSERT_EQ(outcome(fast), outcome(general)) << text;
      if (fast) {
        EXPECT_TRUE(*fast == *general) << text;
      }
    }
  }
}

// Presentation styles whose a is the DrawingML namespace of ISO strict
// documents: the general reading keeps their children under a as they are,
// and the pass only notes prefixes on the way through. Both give the same
// style or the same error, whether a is declared on the root or around it.
TEST(ParagraphPass, StrictDrawingMlStyles) {
  const std::string strict_a = "http://purl.oclc.org/ooxml/drawingml/main";
  const std::string strict_p = "http://purl.oclc.org/ooxml/presentationml/main";
  const std::string declares = "xmlns:a=\"" + strict_a + "\" xmlns:p=\"" + strict_p + "\"";
  const std::string styles[] = {
      "<p1:bodyStyle " + declares + " xmlns:p1=\"" + std::string(kP) +
          "\"><a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr><a:lvl1pPr marL=\"0\" algn=\"l\"><a:defRPr sz=\"1800\">"
          "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></a:defRPr></a:lvl1pPr></p1:bodyStyle>",
      "<p:titleStyle><a:lvl1pPr><a:defRPr><a:hlinkClick r:id=\"rId1\"/></a:defRPr></a:lvl1pPr><a:extLst/></p:titleStyle>",
      "<p:otherStyle><a:lvl1pPr/><a:lvl1pPr marL=\"2\"/><!-- c --><a:lvl12pPr/><a:lvl0pPr/></p:otherStyle>",
      "<p:bodyStyle><a:lvl1pPr marL=\"1\" marL=\"2\"/></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr marL=\"1\"indent=\"2\"/></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr><a:defRPr></a:lvl1pPr></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr/></p:bodyStyle><a:x/>",
      "<p:bodyStyle><a:lvl1pPr/>",
      "<p:bodyStyle><a:lvl2pPr xmlns:a=\"" + std::string(kA) + "\" marL=\"1\"/><a:lvl3pPr/></p:bodyStyle>",
      "<p:bodyStyle><x:lvl2pPr xmlns:x=\"" + std::string(kA) + "\" marL=\"1\"/><a:lvl2pPr/></p:bodyStyle>",
      "<p:bodyStyle><x:lvl2pPr xmlns:x=\"" + std::string(kA) + "\" marL=\"-1\"/></p:bodyStyle>",
      "<p:bodyStyle><a:lvl2pPr xmlns:a=\"urn:other\"/><b:lvl1pPr/></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr/><a:lvl\xC3\xA9pPr/></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr><a:t>caf\xC3\xA9</a:t></a:lvl1pPr></p:bodyStyle>",
      "<p:bodyStyle><a:lvl1pPr/><a:\xC3/></p:bodyStyle>",
      "<p:bodyStyle x:y=\"1\"><a:lvl1pPr r:id=\"rId1\"/></p:bodyStyle>",
      "<p:bodyStyle xmlns:a=\"" + strict_a + "\"><a:lvl1pPr/></p:bodyStyle>",
      "<p:bodyStyle/>",
      "<a:lstStyle><a:lvl1pPr marL=\"1\"/></a:lstStyle>",
  };
  const Bindings strict({{"a", strict_a}, {"p", strict_p}, {"r", "http://purl.oclc.org/ooxml/officeDocument/relationships"},
                         {"x", "urn:x"}});
  const Bindings strict_a_only({{"a", strict_a}});
  for (const Bindings& bindings : {strict, strict_a_only, slide(), Bindings{}}) {
    ElementScope context = open_text_body_context(bindings);
    for (const std::string& text : styles) {
      auto fast = read_list_style(text, context);
      auto general = read_list_style_general(text, context);
      ASSERT_EQ(outcome(fast), outcome(general)) << text;
      if (!fast) continue;
      EXPECT_TRUE(*fast == *general) << text;
      auto fast_xml = write_list_style_xml(*fast);
      auto general_xml = write_list_style_xml(*general);
      ASSERT_EQ(outcome(fast_xml), outcome(general_xml)) << text;
      if (fast_xml) {
        EXPECT_EQ(*fast_xml, *general_xml) << text;
      }
    }
  }
  // The strict pass is made only where a is strict DrawingML, and reads no
  // level itself.
  const struct {
    Bindings bindings;
    bool strict_pass;
  } scopes[] = {{strict, true}, {strict_a_only, true}, {slide(), false}, {Bindings{}, false}};
  for (const auto& row : scopes) {
    ElementScope context = open_text_body_context(row.bindings);
    xml::Reader reader("<p:bodyStyle><a:lvl1pPr/></p:bodyStyle>");
    auto root = testing::first_tag(reader);
    auto scope = read_element_attributes(root, context);
    ASSERT_TRUE(scope.has_value());
    auto pass = ParagraphPass::for_strict_scope(*scope);
    EXPECT_EQ(pass.has_value(), row.strict_pass);
    if (pass) {
      EXPECT_FALSE(pass->reads_levels());
    }
    auto main = ParagraphPass::for_scope(*scope);
    if (main) {
      EXPECT_TRUE(main->reads_levels());
    }
  }
}

// A bare a:lstStyle in a body reads to the same style as the general reading
// gives, in every scope, and the body writes back the same.
TEST(ParagraphPass, BareListStyle) {
  const Bindings declares_a({{"a", testing::kA}});
  for (const Bindings& bindings : {slide(), declares_a, Bindings{}}) {
    ElementScope context = open_text_body_context(bindings);
    auto fast = read_list_style("<a:lstStyle/>", context);
    auto general = read_list_style_general("<a:lstStyle/>", context);
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(general.has_value());
    EXPECT_TRUE(*fast == *general);
    EXPECT_TRUE(fast->standalone_attribute_texts.empty());
    expect_same_read(body("<a:p><a:r><a:t>x</a:t></a:r></a:p>"), bindings);
  }
}

}  // namespace
}  // namespace paragraph_pass_test
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace paragraph_pass_test {
namespace {

// The bare a:bodyPr most bodies carry reads as the same element written out
// in full does.
TEST(ParagraphPass, BareBodyProperties) {
  auto bare = read_body_properties("<a:bodyPr/>");
  ASSERT_TRUE(bare.has_value());
  for (const char* text : {"<a:bodyPr></a:bodyPr>", "<a:bodyPr />"}) {
    auto full = read_body_properties(text);
    ASSERT_TRUE(full.has_value()) << text;
    EXPECT_TRUE(*bare == *full) << text;
  }
}

}  // namespace
}  // namespace paragraph_pass_test
}  // namespace kavlo::dml::text
