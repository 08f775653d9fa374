#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/child_walk.h"

namespace kavlo::dml {
namespace child_walk_test {
namespace {

using xml::PartXmlError;

struct Walk {
  std::vector<std::string> children;  // names handed out, in order
  std::string others;                 // the raw bytes of the other events
  std::string end;                    // "closed", "input ended" or the error
  std::string after;                  // the next event once the walk is over
};

// Walks the children of the first element of `text`; a child named "read"
// is read through by the caller, every other one is left to the walk.
Walk walk(const std::string& text, const std::string& fail_on = "") {
  xml::Reader reader(text);
  Walk out;
  auto root = first_element_of(reader);
  if (!root || !*root) {
    out.end = "no root";
    return out;
  }
  auto end = walk_child_elements<std::string>(
      reader,
      [&](const xml::Event& child) -> std::expected<void, std::string> {
        out.children.emplace_back(child.name);
        if (child.name == fail_on) return std::unexpected("failed at " + std::string(child.name));
        if (child.name == "read" && child.kind == xml::EventKind::StartTag) {
          auto closing = reader.skip_to_end();
          if (!closing) return std::unexpected(std::string("skip failed"));
        }
        return {};
      },
      [](PartXmlError e) { return e.message(); }, [&](const xml::Event& e) { out.others += e.raw; });
  if (!end) {
    out.end = end.error();
  } else {
    out.end = *end == ChildWalkEnd::Closed ? "closed" : "input ended";
    auto next = reader.next();
    if (next) out.after = next->raw;
  }
  return out;
}

TEST(ChildWalk, HandsOutEachChildOnceAndStopsAtTheEndTag) {
  struct Case {
    std::string text;
    std::vector<std::string> children;
    std::string others, end, after;
  };
  const Case cases[] = {
      {"<r></r><z/>", {}, "", "closed", "<z/>"},
      {"<r> <a/>x<b><c/><d>t</d></b><!--n--></r><z/>", {"a", "b"}, " x<!--n-->", "closed", "<z/>"},
      {"<r><read><c/><c/></read><e/></r>", {"read", "e"}, "", "closed", ""},
      {"<r><a/><b>", {"a", "b"}, "", "input ended", ""},
      {"<r>&amp;<![CDATA[q]]><?p i?></r>", {}, "&amp;<![CDATA[q]]><?p i?>", "closed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Walk w = walk(c.text);
    EXPECT_EQ(w.children, c.children);
    EXPECT_EQ(w.others, c.others);
    EXPECT_EQ(w.end, c.end);
    EXPECT_EQ(w.after, c.after);
  }
}

TEST(ChildWalk, FailuresComeBackAsTheyAre) {
  // A child's own failure stops the walk there.
  const Walk stopped = walk("<r><a/><b/><c/></r>", "b");
  EXPECT_EQ(stopped.children, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stopped.end, "failed at b");
  // A reader error is the one the reader reports, wrapped as a part error.
  std::string mismatched = "<r><a></b></r>";
  xml::Reader reader(mismatched);
  ASSERT_TRUE(reader.next().has_value());
  ASSERT_TRUE(reader.next().has_value());
  const auto expected = xml::wrap_reader_error(reader.next().error()).message();
  EXPECT_EQ(walk(mismatched).end, expected);
}

TEST(ChildWalk, FirstElementSkipsWhatComesBeforeIt) {
  for (const std::string text : {"<?xml version=\"1.0\"?><!--c--> <r a='1'/>", "<r a='1'>x</r>"}) {
    xml::Reader reader(text);
    auto first = first_element_of(reader);
    ASSERT_TRUE(first && *first) << text;
    EXPECT_EQ((*first)->name, "r");
    EXPECT_EQ(reader.position(), (*first)->end);
  }
  xml::Reader none("<!--only a comment-->");
  auto first = first_element_of(none);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value());
}

}  // namespace
}  // namespace child_walk_test
}  // namespace kavlo::dml
