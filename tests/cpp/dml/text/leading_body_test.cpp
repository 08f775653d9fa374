// A body read straight from the text it starts, which runs on past the
// body's end tag: the same model as the reading of the body's own text, or
// nothing, in which case the caller reads the body's own text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace leading_body_test {
namespace {

using testing::kA;
using testing::kP;
using testing::outcome;
using testing::slide;

struct Row {
  std::string body;
  bool taken;  // read straight on in the slide's scope
};

std::vector<Row> rows() {
  const std::string p = "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t></a:r></a:p>";
  return {
      {"<p:txBody><a:bodyPr/><a:lstStyle/>" + p + "</p:txBody>", true},
      {"<p:txBody><a:bodyPr wrap=\"square\"><a:spAutoFit/></a:bodyPr><a:lstStyle><a:lvl1pPr marL=\"0\"/></a:lstStyle>" +
           p + p + "</p:txBody>",
       true},
      {"<p:txBody><a:bodyPr/><!-- </p:txBody> -->" + p + "</p:txBody>", true},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"</p:txBody>\"/><a:t>x</a:t></a:r></a:p></p:txBody>", true},
      {"<p:txBody><a:bodyPr/><a:p><a:extLst><p:txBody/></a:extLst></a:p></p:txBody>", true},
      {"<p:txBody><a:bodyPr/>" + p + "</p:txBody >", true},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t><![CDATA[</p:txBody>]]></a:t></a:r></a:p></p:txBody>", true},
      {"<p:txBody><a:bodyPr/><?pi </p:txBody>?>" + p + "</p:txBody>", true},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t>a &amp; b</a:t></a:r></a:p></p:txBody>", true},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>x</a:t></a:r></a:p>"
       "</p:txBody>",
       true},
      {"<p:txBody xmlns:q=\"urn:q\"><a:bodyPr/><a:p><q:x/></a:p></p:txBody>", true},
      // Faults: never read straight on.
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:r></a:p></p:txBody>", false},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\" b=\"1\"/><a:t>x</a:t></a:r></a:p></p:txBody>", false},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"maybe\"/><a:t>x</a:t></a:r></a:p></p:txBody>", false},
      {"<p:txBody><a:bodyPr/><a:p><a:r><a:t>\xff</a:t></a:r></a:p></p:txBody>", false},
      {"<p:txBody><a:bodyPr/><!-- \xff -->" + p + "</p:txBody>", false},
      {"<p:txBody>" + p + "</p:txBody>", false},
      {"<p:txBody><a:bodyPr/><a:bodyPr/>" + p + "</p:txBody>", false},
      {"<p:txBody/>", false},
      {"<p:txBody><a:bodyPr/>" + p, false},
      {"<p:txBody><a:bodyPr/>" + p + "</p:txBod>", false},
      {"<p:other><a:bodyPr/>" + p + "</p:other>", false},
      {"<p:txBody xmlns:p=\"urn:not-presentation\"><a:bodyPr/>" + p + "</p:txBody>", false},
      // Read by the general reading only (a name beyond ASCII).
      {"<p:txBody><a:bodyPr/><a:lstStyle/><q:caf\xc3\xa9 xmlns:q=\"urn:q\"/></p:txBody>", false},
  };
}

TEST(LeadingTextBody, SameModelAsTheBodysOwnText) {
  const std::vector<std::string> trailers = {
      "", "</p:sp>", "<p:extLst/></p:sp></p:spTree>", "<", "\xff garbage </p:txBody>", "</p:txBody>",
  };
  const Bindings contexts[] = {slide(), Bindings{}, Bindings({{"a", kA}, {"p", kP}}),
                               Bindings({NamespaceBinding{"a", "urn:elsewhere"}})};
  for (const Row& row : rows())
    for (std::size_t c = 0; c < std::size(contexts); ++c)
      for (const std::string& trailer : trailers) {
        SCOPED_TRACE(row.body + " | " + trailer + " | context " + std::to_string(c));
        const ElementScope context = open_text_body_context(contexts[c]);
        const std::string input = row.body + trailer;
        TextBody body;
        const auto length = read_leading_text_body(body, input, "txBody", context, xml::ReaderOptions{});
        // A trailer that closes the body makes a body of another text.
        const bool closes = trailer.find("</p:txBody>") != std::string::npos;
        if (c == 0 && !closes) {
          EXPECT_EQ(length.has_value(), row.taken);
        }
        if (!length) continue;
        if (row.taken) {
          EXPECT_EQ(*length, row.body.size());
        }
        const auto reference = read_text_body(input.substr(0, *length), "txBody", context);
        ASSERT_TRUE(reference) << outcome(reference);
        EXPECT_TRUE(body == *reference);
        EXPECT_EQ(*write_text_body(body), *write_text_body(*reference));
      }
}

// A limit on the root's attribute texts keeps the first of those the
// unlimited reading gives (the tag's own, then the declarations it needs
// from outside) and changes nothing else.
TEST(LeadingTextBody, RootAttributeLimitKeepsTheFirstTexts) {
  std::vector<std::string> bodies;
  for (const Row& row : rows())
    if (row.taken) bodies.push_back(row.body);
  // Own attributes and declarations taken from outside, in several counts.
  const std::string p = "<a:p><a:r><a:rPr><a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>x</a:t></a:r><q:x/></a:p>";
  bodies.push_back("<p:txBody xmlns:z=\"urn:z\" z:k=\"1\"><a:bodyPr/>" + p + "</p:txBody>");
  bodies.push_back("<p:txBody xmlns:r=\"urn:own-r\"><a:bodyPr/>" + p + "</p:txBody>");
  const Bindings with_q({{"a", kA}, {"r", testing::kR}, {"p", kP}, {"q", "urn:q"}});
  const Bindings contexts[] = {slide(), with_q, Bindings{}};
  bool saw_declaration = false;
  for (const std::string& text : bodies)
    for (std::size_t c = 0; c < std::size(contexts); ++c) {
      const ElementScope context = open_text_body_context(contexts[c]);
      const std::string input = text + "</p:sp>";
      TextBody full;
      const auto full_length = read_leading_text_body(full, input, "txBody", context, xml::ReaderOptions{});
      if (!full_length) continue;
      saw_declaration = saw_declaration || full.root_attributes.size() > 1;
      for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(text + " | context " + std::to_string(c) + " | limit " + std::to_string(limit));
        TextBody limited;
        const auto length = read_leading_text_body(limited, input, "txBody", context, xml::ReaderOptions{}, limit);
        ASSERT_EQ(length, full_length);
        TextBody expected = full;
        if (expected.root_attributes.size() > limit) expected.root_attributes.resize(limit);
        EXPECT_EQ(limited.root_attributes, expected.root_attributes);
        EXPECT_TRUE(limited == expected);
      }
    }
  // The cases above include a root that gets declarations from outside.
  EXPECT_TRUE(saw_declaration);
}

// A body read with the buffer its input lies in names views of that buffer
// in its records: the same model and bytes as the reading that copies, and
// still whole once every other holder of the buffer has let it go.
TEST(LeadingTextBody, RecordsViewingTheBufferKeepItAlive) {
  const std::vector<std::string> extra = {
      "<p:txBody><a:bodyPr/><a:p><a:pPr marL=\"0\" indent=\"0\"><a:defRPr sz=\"1200\"/></a:pPr>"
      "<a:r><a:rPr lang=\"en-US\" altLang=\"en-GB\" dirty=\"0\"/><a:t xml:space=\"preserve\"> x </a:t></a:r>"
      "<a:fld id=\"{B0A0F7C4-8E50-4BE4-9F59-0E3F0A7F0F6B}\" type=\"slidenum\"><a:rPr lang=\"en-US\"/><a:t>1</a:t></a:fld>"
      "<a:endParaRPr lang=\"de-DE\" dirty=\"0\"/></a:p></p:txBody>",
      "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"2400\" b=\"1\"/>"
      "</a:lvl1pPr><a:lvl2pPr indent=\"-228600\"/></a:lstStyle><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>x</a:t>"
      "</a:r></a:p></p:txBody>",
  };
  std::vector<std::string> bodies = extra;
  for (const Row& row : rows())
    if (row.taken) bodies.push_back(row.body);
  const ElementScope context = open_text_body_context(slide());
  for (const std::string& text : bodies) {
    SCOPED_TRACE(text);
    const std::string input = text + "</p:sp>";
    TextBody copied;
    const auto copied_length = read_leading_text_body(copied, input, "txBody", context, xml::ReaderOptions{});
    ASSERT_TRUE(copied_length);
    auto buffer = std::make_shared<const std::string>(input);
    TextBody viewing;
    const auto length = read_leading_text_body(viewing, *buffer, "txBody", context, xml::ReaderOptions{}, SIZE_MAX,
                                               &buffer);
    ASSERT_EQ(length, copied_length);
    EXPECT_TRUE(viewing == copied);
    const RunProperties* rp = nullptr;
    for (const TextParagraph& p : viewing.paragraphs)
      for (const TextRunItem& item : p.items)
        if (const auto* run = std::get_if<TextRun>(&item); run && run->run_properties) rp = &*run->run_properties;
    auto within = [&](const AttributeTokens& tokens) {
      const std::string_view texts = tokens.texts();
      return texts.data() >= buffer->data() && texts.data() + texts.size() <= buffer->data() + buffer->size();
    };
    if (rp != nullptr && !rp->start_tag_tokens.empty()) {
      EXPECT_TRUE(within(rp->start_tag_tokens));
    }
    if (viewing.list_style) {
      const ListStyleBox& style = *viewing.list_style;
      if (style->levels[1]) {
        EXPECT_TRUE(within(style->levels[1]->start_tag_tokens));
      }
    }
    buffer.reset();
    const TextBody kept = viewing;
    viewing = TextBody{};
    EXPECT_TRUE(kept == copied);
    EXPECT_EQ(*write_text_body(kept), *write_text_body(copied));
  }
}

// The options given hold the reading to what the caller's reader takes:
// fewer open elements, shorter tokens, checked comments.
TEST(LeadingTextBody, ReaderOptionsBound) {
  const std::string deep_p = "<a:p><a:extLst><a:ext><a:ext><a:ext/></a:ext></a:ext></a:extLst></a:p>";
  const std::string body = "<p:txBody><a:bodyPr/><!-- a -- b -->" + deep_p + "</p:txBody>";
  const ElementScope context = open_text_body_context(slide());
  ASSERT_TRUE(read_text_body(body, "txBody", context));
  struct Case {
    std::size_t max_depth;
    std::size_t max_token_bytes;
    bool check_comments;
    bool taken;
  };
  const std::size_t tokens = xml::ReaderOptions{}.max_token_bytes;
  const Case cases[] = {
      {5, tokens, false, true},  {4, tokens, false, false}, {512, tokens, false, true},
      {512, 15, false, true},    {512, 14, false, false},   {512, tokens, true, false},
  };
  for (const Case& c : cases) {
    xml::ReaderOptions options;
    options.max_depth = c.max_depth;
    options.max_token_bytes = c.max_token_bytes;
    options.check_comments = c.check_comments;
    TextBody read;
    const auto length = read_leading_text_body(read, body + "</p:sp>", "txBody", context, options);
    EXPECT_EQ(length.has_value(), c.taken) << c.max_depth << " " << c.max_token_bytes << " " << c.check_comments;
  }
}

}  // namespace
}  // namespace leading_body_test
}  // namespace kavlo::dml::text
