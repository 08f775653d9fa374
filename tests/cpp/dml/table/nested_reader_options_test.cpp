// A second reader over the rest of the input from an element's start tag,
// with the options nested_reader_options gives, reads through the element
// only where the first reader would and where a default reader over the
// element's own text would, and ends where they end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/table/support.h"
#include "xml/reader.h"

namespace kavlo::dml::table {
namespace nested_reader_options_test {
namespace {

// The defaults stand for a refusal; end means something only when ok is true.
struct Through {
  bool ok = false;
  std::size_t end = 0;
};

// Reads through the element whose start tag `reader` has just returned.
Through read_through(xml::Reader reader) {
  // The reader is a by-value copy, so the caller's own stays just after the start tag and can
  // still be asked for nested options.
  auto end = reader.skip_to_end();
  // Reaching the end of input means the element was never closed, which counts as a failure just
  // as a reader error does.
  if (!end || end->kind == xml::EventKind::Eof) return {};
  return {true, reader.position()};
}

// Reads the whole text with default options. The depth check at the end turns down text that
// leaves an element open.
bool reads_alone(std::string_view text) {
  xml::Reader reader(text);
  for (;;) {
    auto e = reader.next();
    if (!e) return false;
    if (e->kind == xml::EventKind::Eof) return reader.depth() == 0;
  }
}

TEST(NestedReaderOptions, RefuseWhatEitherReaderRefuses) {
  auto levels = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<c>";
    for (int i = 0; i < n; ++i) s += "</c>";
    return s;
  };
  // The CDATA section and the processing instruction hold "</a:b>" as plain content, which must
  // not end the element early.
  std::vector<std::string> contents = {
      "", "text", "<c v=\"a long attribute value\"/>", "<!-- a -- b -->", "<c></d>", "<c>", "<![CDATA[</a:b>]]>",
      "<?pi </a:b>?>",
  };
  // With a depth limit of 6, r, s and a:b use three levels, so levels(3) still fits and levels(4)
  // is refused.
  for (int n = 1; n <= 6; ++n) contents.push_back(levels(n));
  struct Outer {
    std::size_t max_depth;
    std::size_t max_token_bytes;
    bool check_comments;
    bool check_end_names;
  };
  const std::size_t tokens = xml::ReaderOptions{}.max_token_bytes;
  // The first row is the baseline, and each later row changes one option from it.
  const Outer outers[] = {
      {512, tokens, false, true}, {6, tokens, false, true}, {8, tokens, false, true}, {4, tokens, false, true},
      {512, 12, false, true},     {512, 20, false, true},   {512, tokens, true, true}, {512, tokens, false, false},
  };
  for (const Outer& o : outers)
    for (const std::string& inner : contents) {
      const std::string text = "<r><s><a:b>" + inner + "</a:b></s></r>";
      SCOPED_TRACE(text + " depth " + std::to_string(o.max_depth) + " tokens " + std::to_string(o.max_token_bytes) +
                   (o.check_comments ? " comments" : "") + (o.check_end_names ? "" : " unchecked names"));
      xml::ReaderOptions options;
      options.max_depth = o.max_depth;
      options.max_token_bytes = o.max_token_bytes;
      options.check_comments = o.check_comments;
      options.check_end_names = o.check_end_names;
      xml::Reader reader(text, options);
      xml::Event tag;
      bool found = false;
      for (int i = 0; i < 3; ++i) {
        auto e = reader.next();
        if (!e) break;
        tag = *e;
        found = tag.name == "a:b";
      }
      if (!found) continue;  // refused before the element
      const Through outer = read_through(reader);
      // The short circuit matters: after a refusal outer.end is 0, and subtracting tag.start would
      // wrap around.
      const bool alone = outer.ok && reads_alone(std::string_view(text).substr(tag.start, outer.end - tag.start));
      const auto nested_options = nested_reader_options(reader);
      ASSERT_TRUE(nested_options);
      // The input runs on past the element into "</s></r>", so the second reader has to find the
      // element's end itself.
      xml::Reader second(std::string_view(text).substr(tag.start), *nested_options);
      auto root = second.next();
      ASSERT_TRUE(root);
      ASSERT_EQ(root->kind, xml::EventKind::StartTag);
      const Through nested = read_through(second);
      // With end names unchecked, the outer reader accepts "<c></d>", so only one direction is
      // required: whatever the nested reader accepts, both others must accept.
      if (o.check_end_names) {
        EXPECT_EQ(nested.ok, outer.ok && alone);
      } else if (nested.ok) {
        EXPECT_TRUE(outer.ok && alone);
      }
      if (nested.ok) {
        // Nested positions count from the start tag. For empty content the tag starts at 6 and the
        // nested read ends at 11, giving the outer end of 17.
        EXPECT_EQ(tag.start + nested.end, outer.end);
      }
    }
}

// No options are given before the first event, nor after "<r/>", which leaves no element open to
// read through.
TEST(NestedReaderOptions, NothingOutsideAnElement) {
  xml::Reader reader("<r/>");
  EXPECT_FALSE(nested_reader_options(reader));
  ASSERT_TRUE(reader.next());
  EXPECT_FALSE(nested_reader_options(reader));
}

}  // namespace
}  // namespace nested_reader_options_test
}  // namespace kavlo::dml::table
