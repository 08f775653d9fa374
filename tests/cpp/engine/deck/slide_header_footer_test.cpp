// One slide's header and footer: the geometry a footer placeholder takes
// from itself, its layout or its master; the one-slide edit; what the slide
// owns; and the p:hf policy it inherits.
#include "engine/slides/slide_header_footer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine {
namespace slide_header_footer_test {
namespace {

using namespace deck_fixture;

// A p:sp placeholder; `ext` is "cx cy" of its own transform, empty for none.
std::string ph_shape(int id, std::string_view ph, std::string_view ext = "", std::string_view paragraph = "") {
  // An empty ext leaves the shape without any a:xfrm, which is how the cases force a lookup in the
  // layout or master.
  std::string sp_pr = "<p:spPr/>";
  if (!ext.empty()) {
    // The text is split at its first blank, so "10 0" gives cx 10 and cy 0. Without a blank, find
    // returns npos, npos + 1 wraps to 0, and both attributes would receive the whole text.
    const std::size_t blank = ext.find(' ');
    sp_pr = "<p:spPr><a:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"" + std::string(ext.substr(0, blank)) + "\" cy=\"" +
            std::string(ext.substr(blank + 1)) + "\"/></a:xfrm></p:spPr>";
  }
  // The ph and paragraph arguments go in as raw XML, so callers can pass runs or fields, and must
  // escape plain text themselves.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Shape " + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr>" + std::string(ph) + "</p:nvPr></p:nvSpPr>" + sp_pr +
         "<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + std::string(paragraph) + "</a:p></p:txBody></p:sp>";
}
// Puts the children one level below the slide's own shapes, to show that placeholder searches
// descend into groups. The id belongs to the group and should differ from those of its children.
std::string grouped(int id, std::string_view children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + std::string(children) +
         "</p:grpSp>";
}
// The root group takes id 1, so the shapes in the cases are numbered from 2.
std::string tree_of(std::string_view children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(children) + "</p:spTree>";
}
// The function returns a value, which rules out the ASSERT macros, so a parse error is recorded
// with ADD_FAILURE and an empty part is handed back.
pml::SlidePart slide_of(std::string_view children) {
  auto slide = pml::read_slide_part("<p:sld" + kNs + "><p:cSld>" + tree_of(children) + "</p:cSld></p:sld>");
  if (slide) return std::move(*slide);
  ADD_FAILURE() << slide.error().message();
  return pml::SlidePart{};
}
pml::SlidePart layout_of(std::string_view children) {
  return *pml::read_slide_layout_part("<p:sldLayout" + kNs + "><p:cSld name=\"Custom\">" + tree_of(children) +
                                      "</p:cSld></p:sldLayout>");
}
pml::SlidePart master_of(std::string_view children) {
  return *pml::read_slide_master_part("<p:sldMaster" + kNs + "><p:cSld>" + tree_of(children) + "</p:cSld>" +
                                      kClrMap + "</p:sldMaster>");
}

constexpr std::string_view kFtr = "<p:ph type=\"ftr\" idx=\"11\"/>";
// The same message covers a transform that is absent and one that is present with a zero width or
// height.
const std::string kMissing = "set the header and footer failed: missing effective footer geometry";

// The lookup runs from the slide's shape to its layout match and then to the master. It stops at
// the first transform, usable or not: an own "10 0" is refused even though the layout offers "10
// 10".
TEST(FooterGeometry, TheFirstTransformFoundDecides) {
  struct Case {
    std::string name, slide, layout, master, error;  // error empty: usable
  };
  // The master is reached only through a layout match, so a footer of 7 by 7 there does not help
  // when the layout has none. Two layout matches are ambiguous even if just one has a transform,
  // and a footer without idx counts as a match for one with idx 11.
  const std::vector<Case> cases = {
      {"own transform", ph_shape(2, kFtr, "10 10"), "", "", ""},
      {"own zero height beats a usable layout", ph_shape(2, kFtr, "10 0"), ph_shape(3, kFtr, "10 10"), "", kMissing},
      {"layout transform", ph_shape(2, kFtr), ph_shape(3, kFtr, "10 10"), "", ""},
      {"layout match inside a group", ph_shape(2, kFtr), grouped(4, ph_shape(3, kFtr, "10 10")), "", ""},
      {"master transform", ph_shape(2, kFtr), ph_shape(3, kFtr), ph_shape(5, kFtr, "7 7"), ""},
      {"master zero width", ph_shape(2, kFtr), ph_shape(3, kFtr), ph_shape(5, kFtr, "0 7"), kMissing},
      {"no layout match, master not consulted", ph_shape(2, kFtr), "", ph_shape(5, kFtr, "7 7"), kMissing},
      {"no master match", ph_shape(2, kFtr), ph_shape(3, kFtr), "", kMissing},
      {"two layout matches", ph_shape(2, kFtr), ph_shape(3, kFtr, "1 1") + ph_shape(4, "<p:ph type=\"ftr\"/>"), "",
       "set the header and footer failed: ambiguous inherited footer geometry"},
  };
  for (const Case& c : cases) {
    const pml::SlidePart slide = slide_of(c.slide);
    const pml::SlidePart layout = layout_of(c.layout);
    const pml::SlidePart master = master_of(c.master);
    // Only the first child is checked, so each slide text has to begin with the footer shape and
    // not with a group.
    const auto* shape = slide.common_data.shape_tree.children.front().get<pml::ShapeElement>();
    ASSERT_NE(shape, nullptr) << c.name;
    auto r = check_effective_footer_geometry(*shape, layout.common_data.shape_tree.children, &master);
    // Success is mapped to the empty string, so one comparison covers both the usable and the
    // refused cases.
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.name;
  }
}

TEST(FooterGeometry, CopiedTemplateAndSlidePlaceholderAreChecked) {
  HeaderFooterRequest request;
  request.footer = "Team";
  FieldIdAllocator fields;
  // A template whose only transform has a zero extent is refused before any copy.
  pml::SlidePart slide = slide_of("");
  // The edit works on the tree in place, so a full copy is kept to show that a refusal leaves
  // nothing half inserted.
  const pml::SlidePart before = slide;
  const pml::SlidePart master = master_of("");
  // The slide has no footer, so the layout's would have to be copied. Its 0 by 0 extent decides
  // before the empty master matters.
  auto r = apply_header_footer(slide.common_data.shape_tree, layout_of(ph_shape(3, kFtr, "0 0")), &master, "Custom",
                               request, fields);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kMissing);
  EXPECT_EQ(slide, before);
  // A slide placeholder of its own with an empty extent is refused too.
  pml::SlidePart own = slide_of(ph_shape(2, kFtr, "5 0"));
  // The layout's 10 by 10 is usable here, so the refusal can only come from the slide's own 5 by
  // 0.
  r = apply_header_footer(own.common_data.shape_tree, layout_of(ph_shape(3, kFtr, "10 10")), &master, "Custom",
                          request, fields);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kMissing);
}

Deck deck_with(std::string_view slide_children, std::string_view layout_children, std::string_view master_children,
               std::string_view layout_hf = "", std::string_view master_hf = "") {
  // Only the first slide, the layout and the master are replaced. The second slide stays as the
  // fixture made it and serves as the untouched neighbour.
  Deck d = basic_deck(2);
  d.parts["/ppt/slides/slide1.xml"] =
      "<p:sld" + kNs + "><p:cSld>" + tree_of(slide_children) + "</p:cSld></p:sld>";
  // The layout name "Custom" is the one quoted by the missing-template message.
  d.parts["/ppt/slideLayouts/slideLayout1.xml"] = "<p:sldLayout" + kNs + "><p:cSld name=\"Custom\">" +
                                                  tree_of(layout_children) + "</p:cSld>" + std::string(layout_hf) +
                                                  "</p:sldLayout>";
  // The p:hf text follows the colour map because the schema fixes the order of a master's
  // children.
  d.parts["/ppt/slideMasters/slideMaster1.xml"] = "<p:sldMaster" + kNs + "><p:cSld>" + tree_of(master_children) +
                                                  "</p:cSld>" + kClrMap + std::string(master_hf) + "</p:sldMaster>";
  return d;
}

TEST(SlideHeaderFooter, OneSlideEditPublishesOnlyAChange) {
  // The layout footer has no transform and takes 100 by 20 from the master, while the slide number
  // has a template on the master alone. One request thus exercises both fallbacks.
  Presentation doc = load_deck(deck_with(ph_shape(2, "<p:ph type=\"title\"/>"), ph_shape(3, kFtr),
                                         ph_shape(4, kFtr, "100 20") + ph_shape(5, "<p:ph type=\"sldNum\"/>", "9 9")));
  // The raw pointer is kept because identity, not equality, shows that the second slide was never
  // replaced.
  const pml::SlidePart slide2 = doc.slides[1].slide.get();
  HeaderFooterRequest request;
  request.footer = "Team";
  request.slide_number = true;
  auto changed = set_header_footer_field(doc, 0, request);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  const SlideHeaderFooterState state = read_header_footer_state(doc.slides[0].slide->common_data.shape_tree);
  EXPECT_EQ(state.footer, std::optional<std::string>("Team"));
  EXPECT_TRUE(state.slide_number);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state.date));
  EXPECT_EQ(doc.slides[1].slide.get(), slide2);

  // Repeating the request finds the slide already in the wanted state, so the call succeeds but
  // reports false.
  auto again = set_header_footer_field(doc, 0, request);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(*again);
}

TEST(SlideHeaderFooter, OneSlideRefusalsLeaveTheDocument) {
  struct Case {
    std::string name, slide, layout, master;
    std::size_t index;
    HeaderFooterRequest request;
    std::string error;
  };
  HeaderFooterRequest footer;
  footer.footer = "x";
  HeaderFooterRequest date;
  date.date = FixedDate{"today"};
  HeaderFooterRequest bad_format;
  // The capital D is the whole error: format names are matched by case.
  bad_format.date = AutoDate{"Datetime1", std::nullopt};
  HeaderFooterRequest bad_text;
  // The control character sits at offset 1 and is reported as character 2, since the message
  // counts from one.
  bad_text.footer = std::string("a\x02", 2);
  // The format and text cases have no template anywhere, yet they report the bad value, so values
  // are checked before templates are sought. The duplicate case sends an empty request and pairs a
  // top-level slide number with a grouped one.
  const std::vector<Case> cases = {
      {"duplicate even when removing", ph_shape(2, "<p:ph type=\"sldNum\"/>", "1 1") +
                                           grouped(3, ph_shape(4, "<p:ph type=\"sldNum\"/>", "1 1")),
       "", "", 0, HeaderFooterRequest{}, "set the header and footer failed: duplicate slide footer placeholder"},
      {"no template, layout name quoted", "", "", "", 0, date,
       "set the header and footer failed: layout \"Custom\" and its master have no date placeholder to copy, add one "
       "to the master or layout first"},
      {"geometry", "", ph_shape(3, kFtr), "", 0, footer, kMissing},
      {"format", "", "", "", 0, bad_format, "set the header and footer failed: use datetime1 to datetime13"},
      {"text", "", "", "", 0, bad_text,
       "set the header and footer failed: invalid value: footer text holds U+0002 at character 2, a character XML "
       "1.0 cannot carry"},
      {"index", "", "", "", 5, footer, "slide index 5 is out of range for 2 slides"},
  };
  for (const Case& c : cases) {
    Presentation doc = load_deck(deck_with(c.slide, c.layout, c.master));
    const pml::SlidePart before = doc.slides[0].slide.get();
    auto r = set_header_footer_field(doc, c.index, c.request);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    // Comparing pointers is stricter than comparing content, as even an equal copy put in the
    // slide's place would fail.
    EXPECT_EQ(doc.slides[0].slide.get(), before) << c.name;
  }
}

TEST(SlideHeaderFooter, StateReadsWhatTheSlideOwns) {
  struct Case {
    std::string slide;
    SlideHeaderFooterState expected;
  };
  const std::string dt = "<p:ph type=\"dt\"/>";
  // The field type decides how a date reads: datetime4 gives an AutoDate, with no text when the
  // field has none, while a slidenum field in the date placeholder falls back to a FixedDate
  // holding "3".
  const std::vector<Case> cases = {
      {"", {}},
      {ph_shape(2, dt, "", "<a:r><a:t>1 May</a:t></a:r>"), {std::nullopt, FixedDate{"1 May"}, false}},
      {ph_shape(2, dt, "", "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"datetime4\"><a:t>May 1</a:t></a:fld>"),
       {std::nullopt, AutoDate{"datetime4", "May 1"}, false}},
      {ph_shape(2, dt, "", "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"datetime4\"/>"), {std::nullopt, AutoDate{"datetime4", std::nullopt}, false}},
      {ph_shape(2, dt, "", "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"slidenum\"><a:t>3</a:t></a:fld>"),
       {std::nullopt, FixedDate{"3"}, false}},
      {grouped(3, ph_shape(2, kFtr, "", "<a:r><a:t>Team</a:t></a:r>")) + ph_shape(4, "<p:ph type=\"sldNum\"/>"),
       {std::optional<std::string>("Team"), std::monostate{}, true}},
  };
  for (const Case& c : cases) {
    const pml::SlidePart slide = slide_of(c.slide);
    EXPECT_EQ(read_header_footer_state(slide.common_data.shape_tree), c.expected) << c.slide;
  }
}

TEST(SlideHeaderFooter, PolicyComesFromTheLayoutElseTheMaster) {
  using Flags = std::array<std::optional<bool>, 3>;
  struct Case {
    std::string layout_hf, master_hf;
    HeaderFooterPolicy expected;
  };
  // A layout's p:hf replaces the master's as a whole. In the first case the master's sldNum="0"
  // does not show through, and the third flag stays unset. With no p:hf in either, the source is
  // still "master", but without flags.
  const std::vector<Case> cases = {
      {"<p:hf dt=\"0\"/>", "<p:hf sldNum=\"0\"/>", {"layout", Flags{false, std::nullopt, std::nullopt}}},
      {"", "<p:hf sldNum=\"0\"/>", {"master", Flags{std::nullopt, std::nullopt, false}}},
      {"", "", {"master", std::nullopt}},
  };
  for (const Case& c : cases) {
    Presentation doc = load_deck(deck_with("", "", "", c.layout_hf, c.master_hf));
    auto policy = read_header_footer_policy(doc, 0);
    ASSERT_TRUE(policy) << policy.error().message();
    EXPECT_EQ(*policy, c.expected) << c.layout_hf << c.master_hf;
  }
  Presentation doc = load_deck(deck_with("", "", ""));
  // Index 2 is the first one past the end of a two-slide deck, which pins the boundary.
  EXPECT_EQ(read_header_footer_policy(doc, 2).error().message(),
            "read header/footer policy failed: slide index out of range");
}

}  // namespace
}  // namespace slide_header_footer_test
}  // namespace kavlo::engine
