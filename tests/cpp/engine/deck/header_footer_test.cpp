// Headers and footers: request checks, placing, filling and removing the
// date, footer and slide-number placeholders of a slide, and the deck-wide edit.
#include "engine/slides/header_footer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine {
namespace header_footer_test {
namespace {

using namespace deck_fixture;

// ph and text go in as raw markup, so a caller can pass whole runs or fields as the paragraph's
// content. The name follows the id, which tells shapes written by a test from placeholders the
// edit created.
std::string placeholder(int id, std::string_view ph, std::string_view text = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Shape " + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr>" + std::string(ph) +
         "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1\" y=\"1\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm></p:spPr>"
         "<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" +
         std::string(text) + "</a:p></p:txBody></p:sp>";
}
std::string group(int id, std::string_view children) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + std::string(children) +
         "</p:grpSp>";
}
// The root group takes id 1, so children start at 2, and 2 is also the first free id in an empty
// tree.
std::string tree_of(std::string_view children) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(children) + "</p:spTree>";
}
// A parse failure is reported and an empty slide returned, so the caller's own checks still run.
pml::SlidePart slide_of(std::string_view children) {
  auto slide = pml::read_slide_part("<p:sld" + kNs + "><p:cSld>" + tree_of(children) + "</p:cSld></p:sld>");
  if (slide) return std::move(*slide);
  ADD_FAILURE() << slide.error().message();
  return pml::SlidePart{};
}
// children must be well-formed markup, as the result is dereferenced directly.
pml::SlidePart layout_of(std::string_view children) {
  return *pml::read_slide_layout_part("<p:sldLayout" + kNs + "><p:cSld name=\"Custom\">" + tree_of(children) +
                                      "</p:cSld></p:sldLayout>");
}
pml::SlidePart master_of(std::string_view children) {
  return *pml::read_slide_master_part("<p:sldMaster" + kNs + "><p:cSld>" + tree_of(children) + "</p:cSld>" +
                                      kClrMap + "</p:sldMaster>");
}

using Shapes = std::vector<std::pair<std::uint32_t, std::string>>;
// Lists the top level in tree order and does not go down into groups. A child without an id shows
// as 0 and one without a name as a question mark, so neither drops out of the comparison.
Shapes shapes_of(const pml::GroupShape& tree) {
  Shapes out;
  for (const pml::ShapeTreeChild& child : tree.children)
    out.emplace_back(pml::shape_id(child).value_or(0), pml::shape_name(child).value_or("?"));
  return out;
}

// Date and slide number keep their defaults, which the edit treats as not wanted.
HeaderFooterRequest footer_only(std::string text) {
  HeaderFooterRequest r;
  r.footer = std::move(text);
  return r;
}

TEST(HeaderFooter, RequestChecks) {
  struct Case {
    HeaderFooterRequest request;
    std::string error;  // empty: accepted
  };
  // The cached text is optional, but when given it goes through the same character check as a
  // fixed date.
  auto automatic = [](std::string format, std::optional<std::string> cache = std::nullopt) {
    HeaderFooterRequest r;
    r.date = AutoDate{std::move(format), std::move(cache)};
    return r;
  };
  HeaderFooterRequest fixed;
  fixed.date = FixedDate{"x\x02"};
  // Accepted formats are the bare datetime and datetime1 to datetime13, matched by case, so
  // datetime14 and DATETIME1 fail. Text errors say "footer text" even when the bad character sits
  // in a fixed or cached date, and they count positions from 1.
  const std::vector<Case> cases = {
      {automatic("datetime"), ""},
      {automatic("datetime13"), ""},
      {automatic("datetime14"), "set the header and footer failed: use datetime1 to datetime13"},
      {automatic("DATETIME1"), "set the header and footer failed: use datetime1 to datetime13"},
      {footer_only("a\x01"),
       "set the header and footer failed: invalid value: footer text holds U+0001 at character 2, a character XML "
       "1.0 cannot carry"},
      {fixed,
       "set the header and footer failed: invalid value: footer text holds U+0002 at character 2, a character XML "
       "1.0 cannot carry"},
      {automatic("datetime1", std::string("\x01")),
       "set the header and footer failed: invalid value: footer text holds U+0001 at character 1, a character XML "
       "1.0 cannot carry"},
  };
  for (const Case& c : cases) {
    auto r = check_date_format(c.request);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(HeaderFooter, MissingPlaceholdersAreCopiedFromLayoutOrMaster) {
  // The layout has the slide number and the master has the footer, so one request draws on both
  // sources. The copies do not keep ids 5 and 7: the title holds 2, so the footer gets 3 and the
  // number 4, and their names end in these ids.
  pml::SlidePart slide = slide_of(placeholder(2, "<p:ph type=\"title\"/>"));
  const pml::SlidePart layout = layout_of(placeholder(5, "<p:ph type=\"sldNum\" idx=\"12\"/>"));
  const pml::SlidePart master = master_of(placeholder(7, "<p:ph type=\"ftr\" idx=\"3\"/>"));
  FieldIdAllocator fields;
  HeaderFooterRequest request = footer_only("Team");
  request.slide_number = true;
  auto r = apply_header_footer(slide.common_data.shape_tree, layout, &master, "Custom", request, fields);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(shapes_of(slide.common_data.shape_tree),
            (Shapes{{2, "Shape 2"}, {3, "Footer Placeholder 3"}, {4, "Slide Number Placeholder 4"}}));
  const std::string text = *pml::write_slide_part(slide);
  EXPECT_NE(text.find("<a:t>Team</a:t>"), std::string::npos) << text;
  // The number is a field of type slidenum, not fixed text.
  EXPECT_NE(text.find("type=\"slidenum\""), std::string::npos) << text;

  // The same request again changes nothing.
  const pml::SlidePart once = slide;
  ASSERT_TRUE(apply_header_footer(slide.common_data.shape_tree, layout, &master, "Custom", request, fields));
  // Equality covers field ids too: a body rewritten with a new id from the allocator would differ
  // from the copy.
  EXPECT_EQ(slide, once);
}

TEST(HeaderFooter, RefusalsName) {
  struct Case {
    std::string slide;
    std::string layout;
    HeaderFooterRequest request;
    std::string error;
  };
  HeaderFooterRequest nothing;
  HeaderFooterRequest date;
  date.date = FixedDate{"today"};
  // Duplicates on the slide are refused even when the request adds nothing. The date case has no
  // source to copy from, as the layout is empty and the master null. Two footers in the layout are
  // refused because either could be the one to copy.
  const std::vector<Case> cases = {
      {placeholder(2, "<p:ph type=\"sldNum\"/>") + placeholder(3, "<p:ph type=\"sldNum\"/>"), "", nothing,
       "set the header and footer failed: duplicate slide footer placeholder"},
      {"", "", date,
       "set the header and footer failed: layout Custom and its master have no date placeholder to copy, add one to "
       "the master or layout first"},
      {"", placeholder(2, "<p:ph type=\"ftr\"/>") + placeholder(3, "<p:ph type=\"ftr\"/>"), footer_only("x"),
       "set the header and footer failed: ambiguous template footer placeholder"},
  };
  for (const Case& c : cases) {
    pml::SlidePart slide = slide_of(c.slide);
    const pml::SlidePart before = slide;
    FieldIdAllocator fields;
    auto r = apply_header_footer(slide.common_data.shape_tree, layout_of(c.layout), nullptr, "Custom", c.request,
                                 fields);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(HeaderFooter, RemovalReachesIntoGroupsAndKeepsThem) {
  // The default request wants no placeholder, so date and footer go, including the footer one
  // level down. The title is not one of the three kinds and stays.
  pml::SlidePart slide = slide_of(placeholder(2, "<p:ph type=\"dt\"/>") +
                                  group(3, placeholder(4, "<p:ph type=\"ftr\"/>")) +
                                  placeholder(5, "<p:ph type=\"title\"/>"));
  FieldIdAllocator fields;
  ASSERT_TRUE(apply_header_footer(slide.common_data.shape_tree, layout_of(""), nullptr, "Custom",
                                  HeaderFooterRequest{}, fields));
  EXPECT_EQ(shapes_of(slide.common_data.shape_tree), (Shapes{{3, "Group"}, {5, "Shape 5"}}));
  // The date in front was removed, so the group is now child 0. It stays in the tree although its
  // last child is gone.
  const auto& kept = *std::get<pml::Boxed<pml::GroupShape>>(slide.common_data.shape_tree.children[0].value);
  EXPECT_TRUE(kept.children.empty());
}

TEST(HeaderFooter, BodiesAlreadyShowingTheContentStay) {
  struct Case {
    std::string ph;
    std::string paragraph;
    HeaderFooterRequest request;
    bool unchanged;
  };
  HeaderFooterRequest auto_date;
  auto_date.date = AutoDate{"datetime1", std::nullopt};
  const std::string field = "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"datetime\"><a:t>1 May</a:t></a:fld>";
  // The kind of content counts, not just the shown text. A footer holding the field is changed
  // though it already reads 1 May, and so is plain text 1 May when an automatic date is wanted. A
  // field of type datetime stays even though the request says datetime1.
  const std::vector<Case> cases = {
      {"<p:ph type=\"ftr\"/>", "<a:r><a:t>Team</a:t></a:r>", footer_only("Team"), true},
      {"<p:ph type=\"ftr\"/>", field, footer_only("1 May"), false},
      {"<p:ph type=\"dt\"/>", field, auto_date, true},
      {"<p:ph type=\"dt\"/>", "<a:r><a:t>1 May</a:t></a:r>", auto_date, false},
  };
  for (const Case& c : cases) {
    pml::SlidePart slide = slide_of(placeholder(2, c.ph, c.paragraph));
    const pml::SlidePart before = slide;
    FieldIdAllocator fields;
    auto r = apply_header_footer(slide.common_data.shape_tree, layout_of(""), nullptr, "Custom", c.request, fields);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(slide == before, c.unchanged) << c.paragraph;
  }
}

TEST(HeaderFooter, DeckWideEditSetsFlagsAndPublishesOnlyChanges) {
  Deck d = basic_deck(2);
  // The type attribute is what makes this a title layout. Its tree is empty, so it has no number
  // placeholder of its own to offer.
  d.parts["/ppt/slideLayouts/slideLayout2.xml"] =
      "<p:sldLayout" + kNs + " type=\"title\"><p:cSld name=\"Title\">" + tree_of("") + "</p:cSld></p:sldLayout>";
  d.parts["/ppt/slideMasters/slideMaster1.xml"] =
      "<p:sldMaster" + kNs + "><p:cSld>" + tree_of(placeholder(9, "<p:ph type=\"sldNum\" idx=\"4\"/>")) + "</p:cSld>" +
      kClrMap + "</p:sldMaster>";
  Presentation doc = load_deck(d);
  HeaderFooterRequest request;
  request.slide_number = true;
  // With true as the last argument, slides on a title layout are left without the placeholders and
  // the presentation root gets showSpecialPlsOnTitleSld set to 0.
  auto changed = set_header_footer(doc, request, true);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  // Slide 1 uses layout 1 and gets a number; slide 2 sits on the title layout.
  EXPECT_EQ(shapes_of(doc.slides[0].slide->common_data.shape_tree), (Shapes{{2, "Slide Number Placeholder 2"}}));
  EXPECT_TRUE(doc.slides[1].slide->common_data.shape_tree.children.empty());
  ASSERT_TRUE(doc.layouts[0].layout->header_footer);
  // The flags mirror the request: the wanted kind is true, and the unwanted footer is an explicit
  // false rather than unset.
  EXPECT_EQ(doc.layouts[0].layout->header_footer->slide_number, std::optional<bool>(true));
  EXPECT_EQ(doc.layouts[0].layout->header_footer->footer, std::optional<bool>(false));
  // The title layout gets false although the request asks for numbers, matching the slide that was
  // skipped.
  EXPECT_EQ(doc.layouts[1].layout->header_footer->slide_number, std::optional<bool>(false));
  const auto& root = doc.presentation->root_attributes;
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back().name, "showSpecialPlsOnTitleSld");
  EXPECT_EQ(root.back().value, "0");

  // The flags, the attribute and slide 1 already hold the requested state, so the second run
  // reports no change.
  auto again = set_header_footer(doc, request, true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace header_footer_test
}  // namespace kavlo::engine
