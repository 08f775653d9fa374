// Element sources kept by the text readers: a source lying in the buffer of
// the input is viewed there (and keeps that buffer alive), any other is
// copied; either way it reads, compares and writes back as the bytes it
// holds. Paragraph and item lists take their room once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dml/text/properties/attribute_tokens.h"
#include "dml/text/properties/list_style.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace source_text_test {
namespace {

using testing::outcome;
using testing::slide;

bool lies_in(std::string_view part, const std::string& whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(SourceText, ViewsBytesOnlyWithinTheBuffer) {
  auto buffer = std::make_shared<const std::string>("<a:pPr marL=\"5\"/><a:pPr/>");
  const std::string elsewhere = "<a:pPr marL=\"5\"/>";
  struct Case {
    const char* what;
    std::string_view text;
    const std::shared_ptr<const std::string>* bytes;
    bool viewed;
  };
  const std::shared_ptr<const std::string> none;
  const Case cases[] = {
      {"within the buffer", std::string_view(*buffer).substr(0, 17), &buffer, true},
      {"the buffer's last element", std::string_view(*buffer).substr(17), &buffer, true},
      {"outside the buffer", elsewhere, &buffer, false},
      {"no buffer named", std::string_view(*buffer).substr(0, 17), nullptr, false},
      {"a null buffer", std::string_view(*buffer).substr(0, 17), &none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceText s(c.text, c.bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.view(), c.text);
    EXPECT_EQ(s.view().data() == c.text.data(), c.viewed);
    EXPECT_TRUE(s == SourceText(c.text));  // viewed or copied, equal by bytes
    const SourceText copy = s;
    EXPECT_EQ(copy.view().data(), s.view().data());  // copies share the bytes
  }
}

TEST(SourceText, AbsentDiffersFromEmpty) {
  const SourceText absent;
  const SourceText empty{std::string_view()};
  EXPECT_FALSE(absent);
  EXPECT_TRUE(empty);
  EXPECT_FALSE(absent == empty);
  EXPECT_FALSE(absent == std::string_view());
  EXPECT_TRUE(empty == std::string_view());
  SourceText reset = SourceText(std::string_view("<a:pPr/>"));
  reset.reset();
  EXPECT_TRUE(reset == absent);
}

TEST(SourceText, ViewKeepsItsBufferAlive) {
  auto buffer = std::make_shared<const std::string>("<a:bodyPr wrap=\"square\" rtlCol=\"0\"/>");
  const std::weak_ptr<const std::string> watch = buffer;
  SourceText s(*buffer, &buffer);
  buffer.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(s.view(), "<a:bodyPr wrap=\"square\" rtlCol=\"0\"/>");
  s.reset();
  EXPECT_TRUE(watch.expired());
}

// A body read from the start of a buffer views the sources of its body and
// paragraph properties, its fonts and fills there, and reads as the same body
// read from its own text, which copies them.
TEST(SourceText, LeadingBodyViewsItsSources) {
  const std::string body =
      "<p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr><a:lstStyle/>"
      "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"x\"/></a:pPr>"
      "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:latin typeface=\"Georgia\" panose=\"02040502050405020303\"/></a:rPr><a:t>one</a:t></a:r></a:p>"
      "</p:txBody>";
  auto buffer = std::make_shared<const std::string>(body + "<p:spPr/>");
  const ElementScope context = open_text_body_context(slide());
  TextBody leading;
  const auto length = read_leading_text_body(leading, *buffer, "txBody", context, xml::ReaderOptions{}, SIZE_MAX,
                                             &buffer);
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, body.size());
  ASSERT_TRUE(leading.body_properties_source);
  EXPECT_TRUE(lies_in(leading.body_properties_source->source.view(), *buffer));
  const TextParagraph& p = leading.paragraphs.at(0);
  ASSERT_TRUE(p.paragraph_properties);
  EXPECT_TRUE(lies_in(p.paragraph_properties->source.view(), *buffer));
  const RunProperties& rp = *std::get<TextRun>(p.items.at(0)).run_properties;
  ASSERT_TRUE(rp.rare->latin_source && rp.rare->fill_source);
  EXPECT_TRUE(lies_in(rp.rare->latin_source.view(), *buffer));
  EXPECT_TRUE(lies_in(rp.rare->fill_source.view(), *buffer));

  const auto own = read_text_body(body, "txBody", context);
  ASSERT_TRUE(own) << outcome(own);
  EXPECT_FALSE(lies_in(own->paragraphs.at(0).paragraph_properties->source.view(), *buffer));
  EXPECT_TRUE(leading == *own);
  const auto written = write_text_body(leading);
  const auto reference = write_text_body(*own);
  ASSERT_TRUE(written && reference);
  EXPECT_EQ(*written, *reference);

  // A font changed, then changed back, writes the same from either reading:
  // afresh while changed, from the bytes it was read from once equal again.
  TextBody copied = *own;
  TextBody* bodies[] = {&leading, &copied};
  const auto font_of = [](TextBody& b) -> TextFont& {
    auto& run = std::get<TextRun>(b.paragraphs.at(0).items.at(0));
    return *(*run.run_properties).rare.edit().latin;
  };
  for (TextBody* b : bodies) font_of(*b).typeface = "Arial";
  const auto changed = write_text_body(leading);
  const auto changed_reference = write_text_body(copied);
  ASSERT_TRUE(changed && changed_reference);
  EXPECT_EQ(*changed, *changed_reference);
  EXPECT_NE(changed->find("<a:latin typeface=\"Arial\" panose=\"02040502050405020303\"/>"), std::string::npos)
      << *changed;
  for (TextBody* b : bodies) font_of(*b).typeface = "Georgia";
  const auto back = write_text_body(leading);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *reference);
  const auto back_reference = write_text_body(copied);
  ASSERT_TRUE(back_reference);
  EXPECT_EQ(*back_reference, *back);
}

// A list style read from text in no shared buffer views the sources of its
// levels, their fonts and fills in one copy of that text, which its records
// share and hold alive; it reads and writes as the general reading does.
TEST(SourceText, ListStyleWithoutBufferViewsOneCopy) {
  const std::string text =
      "<p:defaultTextStyle><a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr>"
      "<a:lvl1pPr marL=\"0\" algn=\"l\"><a:defRPr sz=\"1800\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
      "<a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr>"
      "<a:lvl2pPr marL=\"457200\" algn=\"l\"><a:defRPr sz=\"1800\"/></a:lvl2pPr></p:defaultTextStyle>";
  const ElementScope context = open_text_body_context(slide());
  auto style = read_list_style(text, context);
  ASSERT_TRUE(style) << outcome(style);
  ASSERT_TRUE(style->levels[1] && style->levels[2]);
  const std::string_view first = style->levels[1]->source.view();
  const std::string_view second = style->levels[2]->source.view();
  ASSERT_FALSE(first.empty() || second.empty());
  EXPECT_FALSE(lies_in(first, text));  // a copy, not the caller's text
  // Both levels stand in one copy, as far apart as in the text.
  EXPECT_EQ(second.data() - first.data(),
            static_cast<std::ptrdiff_t>(text.find(std::string(second)) - text.find(std::string(first))));
  const RunProperties& rp = *style->levels[1]->default_run_properties;
  ASSERT_TRUE(rp.rare->latin_source && rp.rare->fill_source);
  for (const std::string_view inner : {rp.rare->latin_source.view(), rp.rare->fill_source.view()}) {
    EXPECT_TRUE(inner.data() >= first.data() && inner.data() + inner.size() <= first.data() + first.size()) << inner;
  }
  const auto general = read_list_style_general(text, context);
  ASSERT_TRUE(general) << outcome(general);
  EXPECT_TRUE(*style == *general);
  std::string written, reference;
  ASSERT_TRUE(write_list_style(written, *style, "p:defaultTextStyle"));
  ASSERT_TRUE(write_list_style(reference, *general, "p:defaultTextStyle"));
  EXPECT_EQ(written, reference);
}

// Bodies of several paragraphs, and paragraphs of several items, hold their
// lists in exactly the room they need.
TEST(ListRoom, ParagraphsAndItemsTakeTheirRoomOnce) {
  const std::string run = "<a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t></a:r>";
  const std::string items[] = {run, "<a:br/>", run, "<a:fld id=\"{00000000-0000-0000-0000-000000000001}\"/>", run};
  for (std::size_t paragraphs : {1u, 2u, 3u, 5u, 9u}) {
    for (std::size_t count : {1u, 2u, 3u, 5u}) {
      SCOPED_TRACE(std::to_string(paragraphs) + " paragraphs of " + std::to_string(count) + " items");
      std::string p = "<a:p>";
      for (std::size_t i = 0; i < count; ++i) p += items[i];
      p += "</a:p>";
      std::string xml = "<p:txBody><a:bodyPr/><a:lstStyle/>";
      for (std::size_t i = 0; i < paragraphs; ++i) xml += p;
      xml += "</p:txBody>";
      const auto body = read_text_body(xml, "txBody", slide());
      ASSERT_TRUE(body) << outcome(body);
      ASSERT_EQ(body->paragraphs.size(), paragraphs);
      EXPECT_EQ(body->paragraphs.capacity(), paragraphs);
      for (const TextParagraph& read : body->paragraphs) {
        ASSERT_EQ(read.items.size(), count);
        EXPECT_EQ(read.items.capacity(), count);
      }
    }
  }
}

}  // namespace
}  // namespace source_text_test
}  // namespace kavlo::dml::text
