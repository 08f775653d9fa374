// Slides, layouts and masters: reading, the common slide data, colour maps,
// header/footer flags, master text styles and the writers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pml/shape_tree/shape_tree_writer.h"
#include "pml/parts/slide_part.h"
#include "slide_parts_testing.h"

namespace slide_part_test {

using namespace kavlo::pml;
using namespace slide_parts_testing;

namespace {

// Sends the XML to the entry point for its root, so a table row can pick the reader by data alone.
// The three readers share one result type, which lets a single loop handle slides, layouts and
// masters.
XmlResult<SlidePart> read_kind(SlidePartKind kind, std::string_view xml) {
  switch (kind) {
    case SlidePartKind::Slide: return read_slide_part(xml);
    case SlidePartKind::Layout: return read_slide_layout_part(xml);
    case SlidePartKind::Master: return read_slide_master_part(xml);
  }
  // Reached only by a value that is none of the three enumerators. Without this return such a
  // value would run off the end of a non-void function, which is undefined behaviour.
  return read_slide_part(xml);
}

// Flattens success and failure into one string, so a row can expect either a part or an error with
// the same equality check.
std::string read_outcome(SlidePartKind kind, std::string_view xml) {
  return outcome(read_kind(kind, xml), [](const SlidePart& p) { return describe(p); });
}

// Short names for the kind column of the tables below.
const SlidePartKind kSlide = SlidePartKind::Slide;
const SlidePartKind kLayout = SlidePartKind::Layout;
const SlidePartKind kMaster = SlidePartKind::Master;

// Both branches carry a p:transition, so a transition is found whichever branch is selected. The
// rows that use it expect the whole wrapper to count as the part's one transition, with the order
// and duplicate checks of a plain p:transition and with errors that name p:transition. The string
// is built during static initialisation, so kMc has to be constructed before it.
const std::string kChoiceTransition =
    "<mc:AlternateContent xmlns:mc=\"" + kMc + "\"><mc:Choice xmlns:p14=\"http://schemas.microsoft.com/office/"
    "powerpoint/2010/main\" Requires=\"p14\"><p:transition spd=\"slow\" p14:dur=\"1200\"><p14:prism/>"
    "</p:transition></mc:Choice><mc:Fallback><p:transition spd=\"slow\"><p:fade/></p:transition></mc:Fallback>"
    "</mc:AlternateContent>";
// The only p:transition here sits in a Choice that requires a namespace the reader does not know,
// and the Fallback holds something else. No transition is selected, so the wrapper is retained as
// an opaque child and a real p:transition after it is not a duplicate.
const std::string kChoiceWithoutTransition =
    "<mc:AlternateContent xmlns:mc=\"" + kMc + "\"><mc:Choice xmlns:x=\"urn:unknown\" Requires=\"x\">"
    "<p:transition/></mc:Choice><mc:Fallback><p:custData/></mc:Fallback></mc:AlternateContent>";

// ---------------------------------------------------------------------------
// Reading slides, layouts and masters

struct ReadCase {
  // Streamed into the assertion message, where it is the only thing that tells which row failed.
  const char* name;
  SlidePartKind kind;
  std::string xml;
  // A describe() string reads from left to right: the modelled children that are present, the show
  // flags, retained root attributes as @name=value, then retained children as name@slot. So "cSld
  // p:hf@1" is a part with its p:cSld and an unmodelled p:hf kept at slot 1.
  std::string expected;  // describe() of the part, or "error: " and the display text
};

// The rows pin which fault wins when there are several. A repeated child is reported as a
// duplicate even where it is also out of order: p:cSld, p:clrMapOvr, p:cSld gives "duplicate", not
// "out of schema order". A master lacking both required children reports p:clrMap first, and
// p:cSld only once p:clrMap is there. Elements modelled for another kind, such as p:hf in a slide,
// are no error; they are retained.
TEST(SlideFamilyReader, ReadsChildrenAndRefusesMisplacedOnes) {
  // A slot is the schema position reached when a retained child is met. In a slide, p:cSld moves
  // it to 1, p:clrMapOvr to 2, p:transition to 3 and p:timing to 4. An extension list jumps to its
  // own slot whatever was left out: 4 in a slide, 5 in a layout, 7 in a master. What follows it
  // gets one more, and a modelled child after it is out of order. In a master, p:transition leads
  // to 4, so a layout list behind it is at 4 instead of 2.
  const std::vector<ReadCase> cases = {
      {"slide with every child", kSlide, part("p:sld", kCsld + kOverride + kTransition + kTiming + kExtLst),
       "cSld clrMapOvr transition timing p:extLst@4"},
      {"layout with every child", kLayout,
       part("p:sldLayout", kCsld + kOverride + kTransition + kTiming + kHf + kExtLst),
       "cSld clrMapOvr transition timing hf p:extLst@5"},
      {"master with every child", kMaster,
       part("p:sldMaster", kCsld + kClrMap + "<p:sldLayoutIdLst/>" + kTransition + kTiming + kHf + kTxStyles + kExtLst),
       "cSld clrMap transition timing hf txStyles p:sldLayoutIdLst@2 p:extLst@7"},
      {"layout with p:hf before p:transition", kLayout, part("p:sldLayout", kCsld + kHf + kTransition),
       "error: invalid value: p:transition is out of schema order"},
      {"slide with p:timing before p:transition", kSlide, part("p:sld", kCsld + kTiming + kTransition),
       "error: invalid value: p:transition is out of schema order"},
      {"p:clrMapOvr after p:timing", kSlide, part("p:sld", kCsld + kTiming + kOverride),
       "error: invalid value: p:clrMapOvr is out of schema order"},
      {"p:cSld after p:clrMapOvr", kLayout, part("p:sldLayout", kOverride + kCsld),
       "error: invalid value: p:cSld is out of schema order"},
      {"master p:txStyles before p:hf", kMaster, part("p:sldMaster", kCsld + kClrMap + kTxStyles + kHf),
       "error: invalid value: p:hf is out of schema order"},
      {"second p:cSld standing last", kSlide, part("p:sld", kCsld + kOverride + kCsld),
       "error: invalid value: duplicate PresentationML cSld"},
      {"second p:timing", kSlide, part("p:sld", kCsld + kTiming + kTiming),
       "error: invalid value: duplicate PresentationML timing"},
      {"second p:clrMap", kMaster, part("p:sldMaster", kCsld + kClrMap + kClrMap),
       "error: invalid value: duplicate PresentationML clrMap"},
      {"master without p:cSld and p:clrMap", kMaster, part("p:sldMaster", kTxStyles),
       "error: missing required element: p:clrMap"},
      {"master with p:clrMap, without p:cSld", kMaster, part("p:sldMaster", kClrMap),
       "error: missing required element: p:cSld"},
      {"slide without p:cSld", kSlide, part("p:sld", kOverride), "error: missing required element: p:cSld"},
      {"p:hf in a slide is retained", kSlide, part("p:sld", kCsld + kHf), "cSld p:hf@1"},
      {"p:clrMap in a layout is retained", kLayout, part("p:sldLayout", kCsld + kClrMap), "cSld p:clrMap@1"},
      {"p:txStyles in a slide is retained", kSlide, part("p:sld", kCsld + kOverride + kTxStyles),
       "cSld clrMapOvr p:txStyles@2"},
      {"p:clrMapOvr in a master is retained", kMaster, part("p:sldMaster", kCsld + kClrMap + kOverride),
       "cSld clrMap p:clrMapOvr@2"},
      {"master layout list after p:clrMap", kMaster, part("p:sldMaster", kCsld + kClrMap + "<p:sldLayoutIdLst/>"),
       "cSld clrMap p:sldLayoutIdLst@2"},
      {"master layout list after p:transition", kMaster,
       part("p:sldMaster", kCsld + kClrMap + kTransition + "<p:sldLayoutIdLst/>"),
       "cSld clrMap transition p:sldLayoutIdLst@4"},
      {"slide extension list right after p:cSld takes slot 4", kSlide,
       part("p:sld", kCsld + kExtLst + "<x:z xmlns:x=\"u\"/>"), "cSld p:extLst@4 x:z@5"},
      {"layout extension list right after p:cSld takes slot 5", kLayout,
       part("p:sldLayout", kCsld + kExtLst + "<x:z xmlns:x=\"u\"/>"), "cSld p:extLst@5 x:z@6"},
      {"master extension list right after p:clrMap takes slot 7", kMaster,
       part("p:sldMaster", kCsld + kClrMap + kExtLst + "<x:z xmlns:x=\"u\"/>"), "cSld clrMap p:extLst@7 x:z@8"},
      {"p:extLst before p:timing takes its base slot", kSlide, part("p:sld", kCsld + kExtLst + kTiming),
       "error: invalid value: p:timing is out of schema order"},
      {"unprefixed root and children in the default namespace", kSlide,
       "<sld xmlns=\"" + kPml + "\"><cSld><spTree><nvGrpSpPr/><grpSpPr/></spTree></cSld><clrMapOvr><a:masterClrMapping xmlns:a=\"" + kDml +
           "\"/></clrMapOvr></sld>",
       "cSld clrMapOvr @xmlns=" + kPml},
      {"root with another local name", kSlide, "<p:slide" + kRootDecl + ">" + kCsld + "</p:slide>",
       "error: unexpected element: p:slide"},
      {"default-namespace root binding p to DrawingML", kSlide,
       "<sld xmlns=\"" + kPml + "\" xmlns:p=\"" + kDml + "\"><cSld/></sld>",
       "error: invalid value: xmlns:p conflicts with the fixed writer namespace"},
      {"p:sld whose p is DrawingML", kSlide, "<p:sld xmlns:p=\"" + kDml + "\">" + kCsld + "</p:sld>",
       "error: unexpected element: p:sld"},
      {"r bound to another URI", kSlide, "<p:sld xmlns:p=\"" + kPml + "\" xmlns:r=\"urn:x\">" + kCsld + "</p:sld>",
       "error: invalid value: xmlns:r conflicts with the fixed writer namespace"},
      {"a modelled child binding a elsewhere", kSlide,
       part("p:sld", "<p:cSld xmlns:a=\"urn:x\">" + kTree + "</p:cSld>"),
       "error: invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"self-closing root", kSlide, "<p:sld" + kRootDecl + "/>", "error: missing required element: p:sld requires p:cSld"},
      {"no root", kLayout, "<?xml version=\"1.0\"?><!-- nothing -->",
       "error: missing required element: p:sldLayout"},
      {"show true", kSlide, part("p:sld", kCsld, " show=\"true\""), "cSld show=1"},
      {"show 1", kSlide, part("p:sld", kCsld, " show=\"1\""), "cSld show=1"},
      {"show false, showMasterSp 0", kSlide, part("p:sld", kCsld, " show=\"false\" showMasterSp=\"0\""),
       "cSld show=0 showMasterSp=0"},
      {"show yes", kSlide, part("p:sld", kCsld, " show=\"yes\""),
       "error: invalid value: invalid boolean @show value yes"},
      {"show with a blank", kSlide, part("p:sld", kCsld, " show=\" 1\""),
       "error: invalid value: invalid boolean @show value  1"},
      {"show missing stays absent", kSlide, part("p:sld", kCsld), "cSld"},
      {"show on a layout stays a root attribute", kLayout, part("p:sldLayout", kCsld, " show=\"1\" type=\"title\""),
       "cSld @show=1 @type=title"},
      {"show flags on a master stay root attributes", kMaster,
       part("p:sldMaster", kCsld + kClrMap, " show=\"0\" showMasterSp=\"yes\""),
       "cSld clrMap @show=0 @showMasterSp=yes"},
      {"blank text, a comment and an instruction after the root", kSlide,
       part("p:sld", kCsld) + " \r\n\t<!-- done --><?app x?>\n", "cSld"},
      {"a second root after the first", kSlide, part("p:sld", kCsld) + part("p:sld", kCsld),
       "error: invalid value: trailing presentation part XML content"},
      {"text after the root", kSlide, part("p:sld", kCsld) + "x",
       "error: invalid value: trailing presentation part XML content"},
      {"comment between p:cSld and p:clrMapOvr is dropped", kSlide,
       part("p:sld", kCsld + "<!-- note -->\n" + kOverride), "cSld clrMapOvr"},
      {"foreign element between p:cSld and p:clrMapOvr is kept", kSlide,
       part("p:sld", kCsld + "<x:note xmlns:x=\"urn:x\"/>" + kOverride), "cSld clrMapOvr x:note@1"},
      {"element without namespace is kept", kSlide, part("p:sld", "<note/>" + kCsld), "cSld note@0"},
      {"alternate content holding a transition", kSlide, part("p:sld", kCsld + kChoiceTransition + kTiming),
       "cSld transition timing"},
      {"alternate content transition, then p:transition", kSlide,
       part("p:sld", kCsld + kChoiceTransition + kTransition),
       "error: invalid value: duplicate PresentationML transition"},
      {"alternate content transition after p:timing", kSlide, part("p:sld", kCsld + kTiming + kChoiceTransition),
       "error: invalid value: p:transition is out of schema order"},
      {"alternate content without a selected transition is kept whole", kSlide,
       part("p:sld", kCsld + kChoiceWithoutTransition + kTransition), "cSld transition mc:AlternateContent@1"},
      {"input ends inside p:sld after p:cSld", kSlide, "<p:sld" + kRootDecl + ">" + kCsld,
       "error: missing required element: closing p:sld"},
      {"input ends inside a child", kMaster, "<p:sldMaster" + kRootDecl + ">" + kCsld + "<p:clrMap" + kMapAttrs + ">",
       "error: missing required element: closing mapping element"},
  };
  // EXPECT, not ASSERT, so one failing row does not hide the results of the rows after it.
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.kind, c.xml), c.expected) << c.name;
}

// Three things happen to root attributes: the declarations of a and p are dropped, since the
// writer supplies its own; showMasterSp moves into a modelled field; the rest are retained,
// including the xmlns:mc declaration that mc:Ignorable depends on.
TEST(SlideFamilyReader, KeepsRootAttributesInSourceOrderWithoutFixedDeclarations) {
  const std::string xml = "<p:sldLayout xmlns:a=\"" + kDml + "\" xmlns:mc=\"" + kMc + "\" xmlns:p=\"" + kPml +
                          "\" mc:Ignorable=\"x\" preserve=\"1\" showMasterSp=\"0\" userDrawn=\"1\">" + kCsld +
                          "</p:sldLayout>";
  // showMasterSp stands between preserve and userDrawn in the source but comes first here, because
  // modelled flags are printed before the retained list. The retained four keep their relative
  // order.
  EXPECT_EQ(read_outcome(kLayout, xml), "cSld showMasterSp=0 @xmlns:mc=" + kMc + " @mc:Ignorable=x @preserve=1 @userDrawn=1");
}

// The helper must give the same text the reader gives when input stops after p:cSld, which the
// truncated slide row in the table above expects.
TEST(SlideFamilyReader, ClosingSlideErrorIsTheReadersOwn) {
  EXPECT_EQ(error_text(closing_slide_error()), "error: missing required element: closing p:sld");
}

// ---------------------------------------------------------------------------
// Common slide data, colour maps, overrides and header/footer flags

std::string describe_map(const ColorMap& m) {
  // Prints the theme colour each slot maps to, not the slot's own name. The order is that of
  // color_slots, beginning bg1, tx1, bg2, tx2, so the usual map starts "lt1 dk1 lt2 dk2".
  std::string out;
  for (auto slot : m.color_slots) add_word(out, true, theme_color_index_name(slot));
  describe_tail(out, m.retained_attributes, m.retained_children);
  return out;
}

// The bar separates two owners of retained content. What stands before it belongs to p:clrMapOvr,
// what stands after it to the mapping element inside. "master @z=1 | @q=2 a:extLst@0" therefore
// has z on the outer element and q with the extension list on the inner one.
std::string describe_override(const ColorMapOverride& o) {
  std::string out;
  // The mapping holds one of two alternatives. get_if yields null for the other one, which is the
  // master mapping and has no slots to print.
  if (const auto* replaced = std::get_if<OverrideColorMapping>(&o.mapping)) {
    out = "override";
    for (auto slot : replaced->color_slots) out += " " + std::string(theme_color_index_name(slot));
  } else {
    out = "master";
  }
  describe_tail(out, o.retained_attributes, o.retained_children);
  out += " |";
  describe_tail(out, o.mapping_attributes, o.mapping_children);
  return out;
}

// Keeps three states apart for each flag: "1", "0" and "-" for an attribute that was not written.
// Folding "-" into a default would hide a reader that fills in values the source never stated.
std::string describe_flags(const HeaderFooterFlags& f) {
  // Presence is tested before the value, since an absent flag has no value to look at.
  auto flag = [](const OptionalBool& b) { return b ? (*b ? "1" : "0") : "-"; };
  std::string out = std::string("sldNum=") + flag(f.slide_number) + " hdr=" + flag(f.header) +
                    " ftr=" + flag(f.footer) + " dt=" + flag(f.date_time);
  describe_tail(out, f.retained_attributes, f.retained_children);
  return out;
}

std::string describe_csld(const CommonSlideData& d) {
  // A name that is present but empty prints as "name=", while a missing attribute prints as "no
  // name". The two must stay distinct, because the source differs too.
  std::string out = d.slide_name ? "name=" + *d.slide_name : "no name";
  if (d.background) out += " bg";
  // A read p:cSld always holds its tree.
  if (!(d.shape_tree == GroupShape{})) out += " tree";
  describe_tail(out, d.retained_attributes, d.retained_children);
  return out;
}

// The colour map with each (from, to) replacement applied.
std::string edited_map(std::vector<std::pair<std::string, std::string>> edits) {
  // Edits work on a copy, so kClrMap itself stays intact for the other rows.
  std::string s = kClrMap;
  // The edits run in order, each on the first match in the text as the earlier ones left it. Each
  // "from" text must occur: if find gives npos, replace throws std::out_of_range. An empty "to"
  // removes an attribute, and its "from" then includes the leading blank: " folHlink=\"folHlink\""
  // goes without leaving a double space.
  for (const auto& [from, to] : edits) s.replace(s.find(from), from.size(), to);
  return s;
}

// Row type shared by the tests that feed one element, rather than a whole part, to its own reader.
struct PieceCase {
  const char* name;
  std::string xml;
  // Either the describing string of the piece under test or "error: " with the message. The text
  // style rows hold the rewritten XML here instead.
  std::string expected;
};

// Slots are judged one at a time in their fixed order, and the first fault ends the read, whether
// the slot is missing or wrong. With a bad bg1 and no folHlink the message is about bg1's value;
// with no bg1 and a bad folHlink it is about the missing bg1. Values match by exact case, so "DK2"
// is refused. Text, comments and instructions inside the element are retained here, unlike in
// p:cSld.
TEST(ColourMapReader, ReadsTwelveSlotsAndKeepsTheRest) {
  const std::string all = "lt1 dk1 lt2 dk2 accent1 accent2 accent3 accent4 accent5 accent6 hlink folHlink";
  const std::vector<PieceCase> cases = {
      {"all twelve", kClrMap, all},
      {"without folHlink", edited_map({{" folHlink=\"folHlink\"", ""}}),
       "error: missing required element: colour map requires @folHlink"},
      {"tx2 differing in case", edited_map({{"tx2=\"dk2\"", "tx2=\"DK2\""}}),
       "error: invalid value: invalid colour-map slot DK2"},
      {"bad bg1, missing folHlink", edited_map({{" folHlink=\"folHlink\"", ""}, {"bg1=\"lt1\"", "bg1=\"light\""}}),
       "error: invalid value: invalid colour-map slot light"},
      {"missing bg1, bad folHlink", edited_map({{" bg1=\"lt1\"", ""}, {"folHlink=\"folHlink\"", "folHlink=\"x\""}}),
       "error: missing required element: colour map requires @bg1"},
      {"extra attribute and extension list kept",
       "<p:clrMap" + kMapAttrs + " x:y=\"1\" xmlns:x=\"urn:x\"><a:extLst><a:ext uri=\"u\"/></a:extLst></p:clrMap>",
       all + " @x:y=1 @xmlns:x=urn:x a:extLst@0"},
      {"text and comments inside are kept",
       "<p:clrMap" + kMapAttrs + "> <!--c--><?pi?></p:clrMap>", all + " text@0 comment@0 pi@0"},
      {"no element", "<!-- none -->", "error: missing required element: colour map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_color_map(c.xml, part_frame()), describe_map), c.expected) << c.name;
  // The scope handed in by the caller is checked as well as the element's own declarations.
  // Binding a to another URI there is refused, although kClrMap is the same text that reads well
  // in the first row.
  auto bad_scope = kavlo::xml::build_namespace_map({{"a", "urn:x"}});
  EXPECT_EQ(outcome(read_color_map(kClrMap, bad_scope), describe_map),
            "error: invalid value: xmlns:a conflicts with the fixed writer namespace");
}

// Exactly one mapping is allowed, and it is recognised by namespace, not by local name alone: a
// p:masterClrMapping is merely retained. Retained children get slot 0 before the mapping and 1
// after it. An override mapping goes through the same slot checks as a colour map, down to the
// wording of the error.
TEST(ColourMapOverrideReader, ReadsTheMappingChoice) {
  // Also the source for the row with a missing slot. That row cuts 14 characters from the match of
  // " hlink": a blank, hlink, an equals sign and the quoted value of seven characters, 1 + 5 + 1 +
  // 7. A change to the hlink entry in kMapAttrs would need another count there.
  const std::string over = "<a:overrideClrMapping" + kMapAttrs + "/>";
  const std::vector<PieceCase> cases = {
      {"master mapping", kOverride, "master |"},
      {"override mapping", "<p:clrMapOvr>" + over + "</p:clrMapOvr>",
       "override lt1 dk1 lt2 dk2 accent1 accent2 accent3 accent4 accent5 accent6 hlink folHlink |"},
      {"both mappings", "<p:clrMapOvr><a:masterClrMapping/>" + over + "</p:clrMapOvr>",
       "error: invalid value: duplicate PresentationML colour-map override choice"},
      {"neither mapping", "<p:clrMapOvr><x:y xmlns:x=\"urn:x\"/></p:clrMapOvr>",
       "error: missing required element: a:masterClrMapping or a:overrideClrMapping"},
      {"foreign element before and after the mapping",
       "<p:clrMapOvr><x:a xmlns:x=\"urn:x\"/><a:masterClrMapping/><x:b xmlns:x=\"urn:x\"/></p:clrMapOvr>",
       "master x:a@0 x:b@1 |"},
      {"masterClrMapping outside DrawingML is retained",
       "<p:clrMapOvr><p:masterClrMapping/><a:masterClrMapping/></p:clrMapOvr>", "master p:masterClrMapping@0 |"},
      {"mapping attributes and children",
       "<p:clrMapOvr z=\"1\"><a:masterClrMapping q=\"2\"><a:extLst/></a:masterClrMapping></p:clrMapOvr>",
       "master @z=1 | @q=2 a:extLst@0"},
      {"self-closing p:clrMapOvr", "<p:clrMapOvr/>", "error: missing required element: p:clrMapOvr"},
      {"input ends inside", "<p:clrMapOvr><a:masterClrMapping/>", "error: missing required element: closing p:clrMapOvr"},
      {"mapping binding a elsewhere", "<p:clrMapOvr><a:masterClrMapping xmlns:r=\"urn:x\"/></p:clrMapOvr>",
       "error: invalid value: xmlns:r conflicts with the fixed writer namespace"},
      {"override mapping missing a slot",
       "<p:clrMapOvr>" + std::string(over).replace(over.find(" hlink"), 14, "") + "</p:clrMapOvr>",
       "error: missing required element: colour map requires @hlink"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_color_map_override(c.xml, part_frame()), describe_override), c.expected) << c.name;
}

// Judging happens after decoding. "&#49;" counts as 1, and a tab becomes a blank, so "\t1" is
// refused as " 1": nothing is trimmed. Flags are judged in the order sldNum, hdr, ftr, dt, not in
// source order.
TEST(HeaderFooterReader, ReadsFlagsWithoutDefaults) {
  // Byte offsets in the messages count from zero at the opening bracket. In the duplicate row the
  // first hdr begins at byte 6 and the second at 14, which is the one reported. In the reference
  // row the ampersand stands at byte 19. Another element is passed over when it is a self-closing
  // tag, as p:footer is, but refused when it is a start tag, as a:hf is.
  const std::vector<PieceCase> cases = {
      {"no attributes", "<p:hf/>", "sldNum=- hdr=- ftr=- dt=-"},
      {"sldNum 0 only", "<p:hf sldNum=\"0\"/>", "sldNum=0 hdr=- ftr=- dt=-"},
      {"all four", "<p:hf dt=\"true\" ftr=\"false\" hdr=\"1\" sldNum=\"0\"/>", "sldNum=0 hdr=1 ftr=0 dt=1"},
      {"hdr off", "<p:hf hdr=\"off\"/>", "error: invalid value: invalid boolean @hdr value off"},
      {"first invalid in the order sldNum, hdr, ftr, dt", "<p:hf dt=\"x\" ftr=\"y\"/>",
       "error: invalid value: invalid boolean @ftr value y"},
      {"a flag written with a reference", "<p:hf hdr=\"&#49;\" ftr=\"f&#97;lse\"/>", "sldNum=- hdr=1 ftr=0 dt=-"},
      {"a flag normalised before it is judged", "<p:hf hdr=\"\t1\"/>",
       "error: invalid value: invalid boolean @hdr value  1"},
      // Every attribute is read before a flag is judged: a fault later in
      // the tag comes first.
      {"an undecodable value after an invalid flag", "<p:hf hdr=\"off\" x=\"&bad;\"/>",
       "error: XML error: ill-formed document: cannot resolve reference &bad; at byte 19"},
      {"a flag written twice", "<p:hf hdr=\"1\" hdr=\"0\"/>",
       "error: XML attribute error: error while parsing attribute: duplicate attribute hdr at byte 14"},
      {"a name beyond UTF-8 after an invalid flag", "<p:hf hdr=\"off\" \xFF=\"1\"/>",
       "error: UTF-8 error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"other attributes and children kept", "<p:hf x=\"1\" sldNum=\"1\"> <a:extLst/></p:hf>",
       "sldNum=1 hdr=- ftr=- dt=- @x=1 text@0 a:extLst@0"},
      {"another element", "<p:footer/><p:hf/>", "sldNum=- hdr=- ftr=- dt=-"},
      {"another start tag", "<a:hf></a:hf>", "error: unexpected element: a:hf"},
      {"no element", " ", "error: missing required element: p:hf"},
      {"input ends inside", "<p:hf>", "error: missing required element: closing mapping element"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_header_footer(c.xml, part_frame()), describe_flags), c.expected) << c.name;
}

// The tree is required, the background is not, and neither may occur twice. Slots run from 0
// before the background and 1 after it. p:controls lands at 3, and the p:custDataLst and x:c
// behind it at 4. The extension list is at 4 even directly after the tree, and a child after it
// gets 5. Comments are dropped here.
TEST(CommonSlideDataReader, ReadsNameBackgroundTreeAndRetainedChildren) {
  // A background with real content, since an empty p:bg is refused by its own reader. The last row
  // shows that this error comes out of the p:cSld reader unchanged.
  const std::string bg = "<p:bg><p:bgRef idx=\"1001\"/></p:bg>";
  const std::vector<PieceCase> cases = {
      {"name, extra attribute, background, tree and extension list",
       "<p:cSld name=\"Title\" x:k=\"v\" xmlns:x=\"urn:x\">" + bg + kTree + kExtLst + "</p:cSld>",
       "name=Title bg tree @x:k=v @xmlns:x=urn:x p:extLst@4"},
      {"empty name is present", "<p:cSld name=\"\">" + kTree + "</p:cSld>", "name= tree"},
      {"no name", kCsld, "no name tree"},
      {"without p:spTree", "<p:cSld>" + bg + "</p:cSld>", "error: missing required element: p:spTree"},
      {"a comment inside is not kept", "<p:cSld><!-- c -->" + kTree + "</p:cSld>", "no name tree"},
      {"children at every slot",
       "<p:cSld><x:a xmlns:x=\"u\"/>" + bg + "<x:b xmlns:x=\"u\"/>" + kTree +
           "<p:controls/><p:custDataLst/><x:c xmlns:x=\"u\"/></p:cSld>",
       "no name bg tree x:a@0 x:b@1 p:controls@3 p:custDataLst@4 x:c@4"},
      {"a child after the extension list", "<p:cSld>" + kTree + kExtLst + "<x:d xmlns:x=\"u\"/></p:cSld>",
       "no name tree p:extLst@4 x:d@5"},
      {"second background", "<p:cSld>" + bg + bg + kTree + "</p:cSld>",
       "error: invalid value: duplicate PresentationML bg"},
      {"second tree", "<p:cSld>" + kTree + kTree + "</p:cSld>", "error: invalid value: duplicate PresentationML spTree"},
      {"self-closing p:cSld", "<p:cSld/>", "error: missing required element: p:cSld"},
      {"input ends inside", "<p:cSld>" + kTree, "error: missing required element: closing p:cSld"},
      {"a background the reader refuses", "<p:cSld><p:bg/>" + kTree + "</p:cSld>",
       "error: missing required element: p:bg requires p:bgPr or p:bgRef"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_common_slide_data(c.xml, part_frame()), describe_csld), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// Master text styles

TEST(MasterTextStyles, ReadAndWrittenBack) {
  // Reads a p:txStyles and writes it straight back, so a row compares XML with XML. An error from
  // either half takes the place of the output, and a failed write discards whatever had been
  // appended by then.
  auto round = [](const std::string& xml) {
    auto styles = read_master_text_styles(xml, part_frame());
    if (!styles) return error_text(styles.error());
    std::string out;
    auto ok = write_master_text_styles(out, *styles);
    return ok ? out : error_text(ok.error());
  };
  // The title style alone has content, so a row can tell that a style's inner markup survives as
  // well as its position.
  const std::string title = "<p:titleStyle><a:lvl1pPr algn=\"ctr\"/></p:titleStyle>";
  const std::string body = "<p:bodyStyle/>";
  const std::string other = "<p:otherStyle/>";
  // The three styles are required and are written as title, body, other, whatever order they came
  // in; a missing one is reported in that same order. Slots are 0 before the title, 1 after it, 2
  // after the body, 3 after the other style. With body, title, x:e, other as input, the body has
  // already moved the position to 2 and the late title does not pull it back to 1, so x:e is
  // written after the body.
  const std::vector<PieceCase> cases = {
      {"empty element", "<p:txStyles/>", "error: missing required element: p:txStyles"},
      {"other style only", "<p:txStyles>" + other + "</p:txStyles>", "error: missing required element: p:titleStyle"},
      {"title and other", "<p:txStyles>" + title + other + "</p:txStyles>",
       "error: missing required element: p:bodyStyle"},
      {"two title styles", "<p:txStyles>" + title + title + body + other + "</p:txStyles>",
       "error: invalid value: duplicate PresentationML titleStyle"},
      {"other, title, body come out title, body, other", "<p:txStyles>" + other + title + body + "</p:txStyles>",
       "<p:txStyles>" + title + body + other + "</p:txStyles>"},
      {"a style read late does not move the position back",
       "<p:txStyles>" + body + title + "<x:e xmlns:x=\"u\"/>" + other + "</p:txStyles>",
       "<p:txStyles>" + title + body + "<x:e xmlns:x=\"u\"/>" + other + "</p:txStyles>"},
      {"extension list after all three", "<p:txStyles>" + title + body + other + kExtLst + "</p:txStyles>",
       "<p:txStyles>" + title + body + other + kExtLst + "</p:txStyles>"},
      {"element between title and body", "<p:txStyles>" + title + "<x:e xmlns:x=\"u\"/>" + body + other + "</p:txStyles>",
       "<p:txStyles>" + title + "<x:e xmlns:x=\"u\"/>" + body + other + "</p:txStyles>"},
      {"title style of another namespace is retained",
       "<p:txStyles><x:titleStyle xmlns:x=\"u\"/>" + body + other + "</p:txStyles>",
       "error: missing required element: p:titleStyle"},
      {"foreign title style kept before the real one",
       "<p:txStyles><x:titleStyle xmlns:x=\"u\"/>" + title + body + other + "</p:txStyles>",
       "<p:txStyles><x:titleStyle xmlns:x=\"u\"/>" + title + body + other + "</p:txStyles>"},
      {"blanks and comments between styles dropped",
       "<p:txStyles>\n  " + title + "<!-- b -->\n  " + body + "\n  " + other + "\n</p:txStyles>",
       "<p:txStyles>" + title + body + other + "</p:txStyles>"},
      {"attributes kept", "<p:txStyles x=\"1\" xmlns:p=\"" + kPml + "\">" + title + body + other + "</p:txStyles>",
       "<p:txStyles x=\"1\">" + title + body + other + "</p:txStyles>"},
      {"style binding a elsewhere",
       "<p:txStyles><p:titleStyle xmlns:a=\"urn:x\"/>" + body + other + "</p:txStyles>",
       "error: invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"input ends inside", "<p:txStyles>" + title, "error: missing required element: closing p:txStyles"},
  };
  for (const auto& c : cases) EXPECT_EQ(round(c.xml), c.expected) << c.name;
}

// Merging fills in only what the master leaves unstated, for the three styles alike, and spells
// the result out on nine levels. The expected strings are put together from small builders because
// the same inherited text recurs at each level.
TEST(MasterTextStyles, MergeDefaultStyleBeneathTheMasters) {
  // States a language for all levels and margins for the first two only. Levels 3 to 9 must
  // therefore end up with the language but no marL: a level does not inherit from the level above
  // it.
  const std::string default_style =
      "<p:defaultTextStyle><a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr><a:lvl1pPr marL=\"0\"/>"
      "<a:lvl2pPr marL=\"457200\"/></p:defaultTextStyle>";
  auto style = [&](const std::string& xml) { return *read_list_style_element(xml, part_frame()); };
  struct MergeCase {
    const char* name;
    std::string master;  // a master part
    std::string expected;  // its p:txStyles after the merge, or the error
  };
  // Each style covers another case. The title has a level with a property of its own and no
  // a:defPPr. The body has an a:defPPr and two levels that are present but empty. The other style
  // is empty. The attribute x and the extension list check that the merge leaves the rest of
  // p:txStyles alone.
  const std::string own = "<p:txStyles x=\"1\"><p:titleStyle><a:lvl1pPr algn=\"ctr\"/></p:titleStyle>"
                          "<p:bodyStyle><a:defPPr/><a:lvl1pPr/><a:lvl2pPr/></p:bodyStyle><p:otherStyle/>" +
                          kExtLst + "</p:txStyles>";
  // Every level states what it inherits: the default's defaults, the
  // default's level, the master's defaults, the master's level. Elements
  // copied in from the default carry the declarations of its scope.
  const std::string decl = " xmlns:a=\"" + kDml + "\" xmlns=\"\"";
  const std::string lang = "<a:defRPr lang=\"en-US\"/>";
  // For places where a:defRPr itself was copied into an element that is not a copy. Where the
  // enclosing a:defPPr was copied whole, the declarations stand on that element and the plain form
  // above is used inside it.
  const std::string lang_decl = "<a:defRPr lang=\"en-US\"" + decl + "/>";
  // The attributes text has to bring its own leading blank, as in level(2, " marL=\"457200\"",
  // lang_decl), because it follows the element name directly.
  auto level = [](int n, const std::string& attributes, const std::string& inner) {
    const std::string name = "a:lvl" + std::to_string(n) + "pPr";
    return "<" + name + attributes + ">" + inner + "</" + name + ">";
  };
  // Levels 3 to 9, which neither the default nor any of the master's styles states. Their content
  // is the a:defRPr just as the merged a:defPPr holds it, so the caller passes the form with or
  // without declarations to match.
  auto upper_levels = [&](const std::string& inner) {
    std::string out;
    for (int n = 3; n <= 9; ++n) out += level(n, "", inner);
    return out;
  };
  // What a style with nothing of its own becomes: the default's a:defPPr, its two levels, each now
  // with the language, and seven levels that hold only the language.
  const std::string from_default = "<a:defPPr" + decl + ">" + lang + "</a:defPPr>" +
                                   level(1, " marL=\"0\"", lang_decl) + level(2, " marL=\"457200\"", lang_decl) +
                                   upper_levels(lang);
  auto styles = [](const std::string& title, const std::string& body, const std::string& other) {
    return "<p:titleStyle>" + title + "</p:titleStyle><p:bodyStyle>" + body + "</p:bodyStyle><p:otherStyle>" +
           other + "</p:otherStyle>";
  };
  // Differs from the pure default in level 1 only: the master's algn stays and the default's marL
  // is added behind it.
  const std::string own_title = "<a:defPPr" + decl + ">" + lang + "</a:defPPr>" +
                                level(1, " algn=\"ctr\" marL=\"0\"", lang_decl) +
                                level(2, " marL=\"457200\"", lang_decl) + upper_levels(lang);
  // The body already had an a:defPPr, so only the a:defRPr is copied into it, with the
  // declarations on it. Levels 3 to 9 repeat that form, hence lang_decl where the title has lang.
  const std::string own_body = "<a:defPPr>" + lang_decl + "</a:defPPr>" + level(1, " marL=\"0\"", lang_decl) +
                               level(2, " marL=\"457200\"", lang_decl) + upper_levels(lang_decl);
  const std::vector<MergeCase> cases = {
      {"master without text styles", part("p:sldMaster", kCsld + kClrMap),
       "<p:txStyles>" + styles(from_default, from_default, from_default) + "</p:txStyles>"},
      {"the master's own levels win over the default beneath them", part("p:sldMaster", kCsld + kClrMap + own),
       "<p:txStyles x=\"1\">" + styles(own_title, own_body, from_default) + kExtLst + "</p:txStyles>"},
  };
  // The merge changes the master in place, so each row reads a fresh one.
  for (const auto& c : cases) {
    auto master = read_slide_master_part(c.master);
    // ASSERT leaves the test here, because the lines below dereference the result.
    ASSERT_TRUE(master) << c.name;
    auto merged = merge_default_text_style(*master, style(default_style));
    std::string got;
    // Writing is tried only after a successful merge. That order matters for the first row: its
    // master was read without text styles, and the merge is what creates the object dereferenced
    // in the write call.
    if (!merged) got = error_text(merged.error());
    else if (auto ok = write_master_text_styles(got, *master->text_styles); !ok) got = error_text(ok.error());
    EXPECT_EQ(got, c.expected) << c.name;
  }

  // A default level under another prefix for DrawingML comes with its own
  // declaration and reads back as that level.
  auto master = read_slide_master_part(part("p:sldMaster", kCsld + kClrMap));
  ASSERT_TRUE(master);
  // The empty frame binds no prefixes, so the xmlns:d on the element is the only thing that makes
  // it DrawingML.
  auto foreign = read_list_style_element("<d:lstStyle xmlns:d=\"" + kDml + "\"><d:lvl3pPr algn=\"r\"/></d:lstStyle>",
                                         kavlo::xml::NamespaceFrame{});
  ASSERT_TRUE(foreign) << error_text(foreign.error());
  ASSERT_TRUE(merge_default_text_style(*master, *foreign));
  std::string written;
  ASSERT_TRUE(write_master_text_styles(written, *master->text_styles));
  // Reading the written text again tests the meaning, not the spelling: the level counts only if
  // its prefix still resolves to DrawingML in the output.
  auto reread = read_master_text_styles(written, part_frame());
  ASSERT_TRUE(reread) << written;
  // The index is the level number, so levels[3] is the lvl3pPr from the source and not a fourth
  // level.
  ASSERT_TRUE(reread->title_style.levels[3].has_value()) << written;
  EXPECT_EQ(reread->title_style.levels[3]->alignment, kavlo::dml::text::TextAlignment::R);

  // The function takes any SlidePart, so the kind has to be checked at run time. A slide is
  // refused with an error and is not given text styles.
  auto slide = read_slide_part(part("p:sld", kCsld));
  ASSERT_TRUE(slide);
  auto refused = merge_default_text_style(*slide, style(default_style));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "error: invalid value: text styles belong to a slide master");
}

// ---------------------------------------------------------------------------
// Writers

struct WriteCase {
  const char* name;
  SlidePartKind kind;
  // Deliberately unlike the expected text in many rows: the writer builds output from the model
  // and does not echo the source.
  std::string input;
  std::string expected;  // the written part, or the error
};

// Beyond the exact text, each row checks that the output reads back to an equal model and that the
// size hint does not influence the result.
TEST(SlideFamilyWriter, RegeneratesPartsInSchemaOrder) {
  // Layout ids are not modelled, so this list travels as a retained child. It shows that such a
  // child returns to its slot between p:clrMap and p:transition with its content untouched.
  const std::string list = "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>";
  const std::string over = "<a:overrideClrMapping" + kMapAttrs + "/>";
  // Modelled values are written in one canonical form: booleans as 1 and 0, flags in a fixed order
  // ahead of retained attributes, an element without content as one empty tag. Tab, line feed and
  // carriage return in values must be written as references: a literal line end in an attribute is
  // read as a blank, so "a&#10;b" written raw would come back as "a b". Unprefixed elements gain
  // p:, while their xmlns declaration is still retained.
  const std::vector<WriteCase> cases = {
      {"declarations in fixed order, show as 0", kSlide,
       "<p:sld xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRel + "\" xmlns:p=\"" + kPml + "\" show=\"false\">" + kCsld +
           "</p:sld>",
       "<p:sld" + kRootDecl + " show=\"0\">" + kCsld + "</p:sld>"},
      {"absent show writes nothing", kSlide, part("p:sld", kCsld), part("p:sld", kCsld)},
      {"show before showMasterSp before the retained attributes", kSlide,
       part("p:sld", kCsld, " x=\"1\" showMasterSp=\"true\" show=\"1\""),
       part("p:sld", kCsld, " show=\"1\" showMasterSp=\"1\" x=\"1\"")},
      {"slide children in schema order", kSlide, part("p:sld", kCsld + kOverride + kTransition + kTiming + kExtLst),
       part("p:sld", kCsld + kOverride + kTransition + kTiming + kExtLst)},
      {"layout children in schema order", kLayout,
       part("p:sldLayout", kCsld + kOverride + kTransition + kTiming + kHf + kExtLst),
       part("p:sldLayout", kCsld + kOverride + kTransition + kTiming + kHf + kExtLst)},
      {"master layout list back before the transition", kMaster,
       part("p:sldMaster", kCsld + kClrMap + list + kTransition + kTxStyles),
       part("p:sldMaster", kCsld + kClrMap + list + kTransition + kTxStyles)},
      {"override mapping as one empty tag", kSlide,
       part("p:sld", kCsld + "<p:clrMapOvr>" + over + "</p:clrMapOvr>"),
       part("p:sld", kCsld + "<p:clrMapOvr>" + over + "</p:clrMapOvr>")},
      {"header/footer without flags as one empty tag", kLayout, part("p:sldLayout", kCsld + "<p:hf></p:hf>"),
       part("p:sldLayout", kCsld + "<p:hf/>")},
      {"header/footer flags as 1 and 0", kLayout,
       part("p:sldLayout", kCsld + "<p:hf x=\"y\" dt=\"false\" sldNum=\"true\"/>"),
       part("p:sldLayout", kCsld + "<p:hf sldNum=\"1\" dt=\"0\" x=\"y\"/>")},
      {"cSld name escaped", kSlide, part("p:sld", "<p:cSld name=\"a &amp; &quot;b&quot; 'c' &lt;\">" + kTree + "</p:cSld>"),
       part("p:sld", "<p:cSld name=\"a &amp; &quot;b&quot; &apos;c&apos; &lt;\">" + kTree + "</p:cSld>")},
      {"tab, line feed and carriage return in values as references", kSlide,
       part("p:sld", "<p:cSld name=\"a&#9;b&#10;c&#13;d\">" + kTree + "</p:cSld>", " x=\"&#10;\""),
       part("p:sld", "<p:cSld name=\"a&#9;b&#10;c&#13;d\">" + kTree + "</p:cSld>", " x=\"&#10;\"")},
      {"literal line ends in values are blanks", kSlide, part("p:sld", kCsld, " x=\"a\nb\""),
       part("p:sld", kCsld, " x=\"a b\"")},
      {"declaration, blanks and comments between children go", kSlide,
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld" + kRootDecl + ">\n  " + kCsld +
           "\n  <!-- c -->\n</p:sld>\n",
       part("p:sld", kCsld)},
      {"unprefixed source comes out with the fixed prefixes", kSlide,
       "<sld xmlns=\"" + kPml + "\"><cSld name=\"n\"><spTree><nvGrpSpPr/><grpSpPr/></spTree></cSld></sld>",
       "<p:sld" + kRootDecl + " xmlns=\"" + kPml + "\"><p:cSld name=\"n\"><p:spTree xmlns=\"" + kPml +
           "\"><p:nvGrpSpPr/><p:grpSpPr/></p:spTree></p:cSld></p:sld>"},
      {"cSld children after its extension list stay last", kSlide,
       part("p:sld", "<p:cSld><x:a xmlns:x=\"u\"/>" + kTree + kExtLst + "<x:z xmlns:x=\"u\"/></p:cSld>"),
       part("p:sld", "<p:cSld><x:a xmlns:x=\"u\"/>" + kTree + kExtLst + "<x:z xmlns:x=\"u\"/></p:cSld>")},
      {"extension list and what follows it stay last", kMaster,
       part("p:sldMaster", kCsld + kClrMap + kExtLst + "<x:z xmlns:x=\"u\"/>"),
       part("p:sldMaster", kCsld + kClrMap + kExtLst + "<x:z xmlns:x=\"u\"/>")},
      {"retained children at their slots", kSlide,
       part("p:sld", "<x:a xmlns:x=\"u\"/>" + kCsld + "<x:b xmlns:x=\"u\"/>" + kTiming + "<x:c xmlns:x=\"u\"/>"),
       part("p:sld", "<x:a xmlns:x=\"u\"/>" + kCsld + "<x:b xmlns:x=\"u\"/>" + kTiming + "<x:c xmlns:x=\"u\"/>")},
  };
  for (const auto& c : cases) {
    auto model = read_kind(c.kind, c.input);
    ASSERT_TRUE(model) << c.name << ": " << error_text(model.error());
    auto written = write_slide_family_part(*model);
    // A refused write yields the error text here, so it shows up as a readable mismatch instead of
    // a crash on an empty result.
    EXPECT_EQ(written ? *written : error_text(written.error()), c.expected) << c.name;
    if (written) {
      auto again = read_kind(c.kind, *written);
      // Compares models rather than strings, which also catches a fault that both the text and its
      // expectation might share, such as a value whose escaping does not survive a read.
      EXPECT_TRUE(again && *again == *model) << c.name << ": the written part reads back differently";
    }
    // Room taken ahead for the output, too little or too much, changes
    // nothing of it; a part of another kind is refused as by the plain writer.
    const std::string plain = [&] {
      // This writer takes slides only. For layout and master rows, plain is therefore its refusal,
      // and the sized writer has to give the same refusal for each hint.
      auto w = write_slide_part(*model);
      return w ? *w : error_text(w.error());
    }();
    // The hints cover no room, far too little, the size of the expected part and four times that
    // size. The braces give the first two the type size_t, so that the list has one element type.
    for (std::size_t hint : {std::size_t{0}, std::size_t{1}, c.expected.size(), 4 * c.expected.size()}) {
      auto sized = write_slide_part_sized(*model, hint);
      EXPECT_EQ(sized ? *sized : error_text(sized.error()), plain) << c.name << ", room for " << hint;
    }
  }
}

struct RefusalCase {
  const char* name;
  SlidePartKind kind;
  std::string input;
  // Applied to the model after reading and before writing. It sets up states directly in memory,
  // such as a slot past the last one, that the input text does not have to express.
  std::function<void(SlidePart&)> change;
  std::string expected;
};

// The writer must report a retained child it has no place for; skipping it would lose content
// without a word. The slot rows each use the first number past the valid range: slides go up to 5,
// layouts to 6, masters to 8, p:txStyles to 3, and a colour map knows only slot 0.
TEST(SlideFamilyWriter, RefusesWhatItCannotPlace) {
  // Groups and alternate content (through its fallback) in turn.
  auto nested_tree = [](int depth) {
    // Put into each p:grpSp as well as the tree itself, as the two property elements that open a
    // group.
    const std::string header = "<p:nvGrpSpPr/><p:grpSpPr/>";
    std::string open, close;
    // Even steps open a group, odd steps an alternate content with its fallback. Closing tags are
    // put in front of those collected so far, so the innermost closes first. A depth of 2 gives a
    // group around a fallback; 32 gives 16 of each, and the surrounding p:spTree is not counted.
    for (int i = 0; i < depth; ++i) {
      open += i % 2 ? "<mc:AlternateContent xmlns:mc=\"" + kMc + "\"><mc:Fallback>" : "<p:grpSp>" + header;
      close = (i % 2 ? "</mc:Fallback></mc:AlternateContent>" : "</p:grpSp>") + close;
    }
    return "<p:cSld><p:spTree>" + header + open + close + "</p:spTree></p:cSld>";
  };
  // One more group level below the deepest container of a nested tree.
  auto deepen = [](SlidePart& p) {
    // Walks by pointer down the last child of each container, since the vector to be changed is
    // inside the model and must not be copied.
    std::vector<ShapeTreeChild>* children = &p.common_data.shape_tree.children;
    for (;;) {
      // An empty container is the deepest one. For nested_tree(32) that is the fallback of the
      // sixteenth alternate content.
      if (children->empty()) break;
      ShapeTreeChild& c = children->back();
      // Groups and alternate content both lead one level down. An alternate content without a
      // fallback has no list to enter, so its presence is checked before it is dereferenced.
      if (auto* g = c.get<GroupShape>()) children = &g->children;
      else if (auto* a = c.get<AlternateContent>(); a && a->fallback_children) children = &*a->fallback_children;
      else break;
    }
    // Adds one group in the container found, which takes the tree from depth 32 to the 33 named in
    // the expected message.
    children->push_back(ShapeTreeChild{Boxed<GroupShape>()});
  };
  // The pair of nesting rows starts from the same input, which shows that 32 itself is accepted
  // and that one more level makes the difference. The last row removes a colour map that the
  // master reader insists on, so the writer has to check for it on its own.
  const std::vector<RefusalCase> cases = {
      {"slide child at slot 6", kSlide, part("p:sld", kCsld),
       [](SlidePart& p) { p.retained_children.push_back({"<x/>", 6, {}}); },
       "error: invalid value: retained p:sld child at unknown slot 6"},
      {"layout child at slot 7", kLayout, part("p:sldLayout", kCsld),
       [](SlidePart& p) { p.retained_children.push_back({"<x/>", 7, {}}); },
       "error: invalid value: retained p:sldLayout child at unknown slot 7"},
      {"master child at slot 9", kMaster, part("p:sldMaster", kCsld + kClrMap),
       [](SlidePart& p) { p.retained_children.push_back({"<x/>", 9, {}}); },
       "error: invalid value: retained p:sldMaster child at unknown slot 9"},
      {"cSld child at slot 6", kSlide, part("p:sld", kCsld),
       [](SlidePart& p) { p.common_data.retained_children.push_back({"<x/>", 6, {}}); },
       "error: invalid value: retained p:cSld child at unknown slot 6"},
      {"override child at slot 2", kSlide, part("p:sld", kCsld + kOverride),
       [](SlidePart& p) { p.color_map_override->retained_children.push_back({"<x/>", 2, {}}); },
       "error: invalid value: retained p:clrMapOvr child at unknown slot 2"},
      {"mapping child at slot 1", kSlide, part("p:sld", kCsld + kOverride),
       [](SlidePart& p) { p.color_map_override->mapping_children.push_back({"<x/>", 1, {}}); },
       "error: invalid value: retained a:masterClrMapping child at unknown slot 1"},
      {"colour map child at slot 1", kMaster, part("p:sldMaster", kCsld + kClrMap),
       [](SlidePart& p) { p.color_map->retained_children.push_back({"<x/>", 1, {}}); },
       "error: invalid value: retained p:clrMap child at unknown slot 1"},
      {"header/footer child at slot 1", kLayout, part("p:sldLayout", kCsld + kHf),
       [](SlidePart& p) { p.header_footer->retained_children.push_back({"<x/>", 1, {}}); },
       "error: invalid value: retained p:hf child at unknown slot 1"},
      {"text styles child at slot 4", kMaster, part("p:sldMaster", kCsld + kClrMap + kTxStyles),
       [](SlidePart& p) { p.text_styles->retained_children.push_back({"<x/>", 4, {}}); },
       "error: invalid value: retained p:txStyles child at unknown slot 4"},
      {"nesting at the limit", kSlide, part("p:sld", nested_tree(32)), [](SlidePart&) {}, "ok"},
      {"nesting past the limit", kSlide, part("p:sld", nested_tree(32)), deepen,
       "error: invalid value: group and alternate content nesting exceeds limit 32, offending depth 33"},
      {"master without a colour map", kMaster, part("p:sldMaster", kCsld + kClrMap),
       [](SlidePart& p) { p.color_map.reset(); }, "error: invalid value: p:sldMaster needs a colour map"},
  };
  for (const auto& c : cases) {
    auto model = read_kind(c.kind, c.input);
    // The input must be readable before the change; otherwise a read error could pass for the
    // refusal under test.
    ASSERT_TRUE(model) << c.name << ": " << error_text(model.error());
    // Works on the model in place, so the write below sees the change.
    c.change(*model);
    auto written = write_slide_family_part(*model);
    EXPECT_EQ(written ? std::string("ok") : error_text(written.error()), c.expected) << c.name;
  }
  // A writer called with the wrong kind refuses and names both roots, its own first and then that
  // of the part it was given.
  auto slide = read_slide_part(part("p:sld", kCsld));
  ASSERT_TRUE(slide);
  auto wrong = write_slide_master_part(*slide);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(error_text(wrong.error()), "error: invalid value: the p:sldMaster writer was given a p:sld part");
}

// ---------------------------------------------------------------------------
// Real parts

TEST(SlideFamilyFixtures, ReadWriteAndReadAgain) {
  struct FixtureCase {
    const char* file;
    SlidePartKind kind;
    // Only the description is pinned for these larger files; their full text is checked through
    // the round trip below.
    std::string expected;
  };
  const std::vector<FixtureCase> cases = {
      {"slide_master.xml", kMaster, "cSld clrMap txStyles p:sldLayoutIdLst@2"},
      {"slide_with_alternate_transition.xml", kSlide, "cSld clrMapOvr transition timing"},
      {"slide_layout_with_hf.xml", kLayout, "cSld clrMapOvr hf @type=vertTx @preserve=1"},
  };
  for (const auto& c : cases) {
    const std::string source = fixture(c.file);
    auto model = read_kind(c.kind, source);
    ASSERT_TRUE(model) << c.file << ": " << error_text(model.error());
    EXPECT_EQ(describe(*model), c.expected) << c.file;
    auto written = write_slide_family_part(*model);
    ASSERT_TRUE(written) << c.file;
    // The fixed declarations come directly after the root name, whatever order or extra
    // declarations the source has.
    EXPECT_TRUE(written->starts_with("<" + std::string(slide_part_root_name(c.kind)) + kRootDecl)) << c.file;
    auto again = read_kind(c.kind, *written);
    ASSERT_TRUE(again) << c.file;
    // Equal models show that nothing the model holds was lost or moved on the way through the
    // text.
    EXPECT_EQ(*again, *model) << c.file;
    // The second write must match the first byte for byte: regenerated text is stable, even where
    // it differs from the source file.
    EXPECT_EQ(*write_slide_family_part(*again), *written) << c.file;
    // The tree is written by the shape-tree writers, in the form they use
    // inside a part.
    std::string tree;
    // Writes the tree on its own and looks for that text inside the part, so a part writer that
    // formatted the tree differently would be noticed.
    ASSERT_TRUE(write_group_shape(tree, model->common_data.shape_tree, false, false));
    EXPECT_NE(written->find(tree), std::string::npos) << c.file;
    if (model->slide_transition) {
      // The transition is stored as source text, so it must be found in the file literally,
      // without any rewriting.
      EXPECT_NE(source.find(model->slide_transition->source), std::string::npos) << c.file;
    }
  }
  auto slide = read_slide_part(fixture("slide_with_alternate_transition.xml"));
  ASSERT_TRUE(slide);
  // For alternate content the stored text begins at the wrapper, not at the selected p:transition,
  // so the unselected branch is kept as well.
  EXPECT_TRUE(slide->slide_transition->source.starts_with("<mc:AlternateContent"));
  EXPECT_EQ(slide->common_data.retained_children.size(), 1u);  // the p:extLst inside p:cSld
  // Slot 4 is where an extension list goes inside p:cSld, the same number as in the table for that
  // reader.
  EXPECT_EQ(slide->common_data.retained_children[0].slot, 4u);
  auto layout = read_slide_layout_part(fixture("slide_layout_with_hf.xml"));
  ASSERT_TRUE(layout);
  // All four flags are written as 0 in this file. The zeros show that an explicit "off" is kept
  // and not treated as absent, which would print as "-".
  EXPECT_EQ(describe_flags(*layout->header_footer), "sldNum=0 hdr=0 ftr=0 dt=0");
}

}  // namespace

}  // namespace slide_part_test
