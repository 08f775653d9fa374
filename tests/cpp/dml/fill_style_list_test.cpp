#include <gtest/gtest.h>

#include <string>

#include "dml/fill_style_list.h"

namespace kavlo::dml {
namespace fill_style_list_test {
namespace {

FillStyleListResult<FillStyleList> read_list(std::string_view text, std::string_view local) {
  xml::Reader reader(text);
  auto start = reader.next();
  EXPECT_TRUE(start && start->is_element());
  return read_fill_style_list(reader, *start, local);
}

TEST(FillStyleList, ReadsFillsAndKeepsTheRest) {
  auto empty = read_list("<a:bgFillStyleLst></a:bgFillStyleLst>", "bgFillStyleLst");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->fills.empty());
  EXPECT_TRUE(empty->fragments.empty());

  const std::string text =
      R"(<a:fillStyleLst x="1"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:grpFill/><a:blipFill><a:blip/></a:blipFill></a:fillStyleLst>)";
  auto list = read_list(text, "fillStyleLst");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->fills.size(), 2u);
  EXPECT_EQ(fill_kind(list->fills[1]), FillKind::Picture);
  ASSERT_EQ(list->fragments.size(), 1u);
  EXPECT_EQ(list->fragments[0].slot, 1u);
  std::string out;
  ASSERT_TRUE(write_fill_style_list(out, *list, "fillStyleLst"));
  EXPECT_EQ(out, text);
}

TEST(FillStyleList, Errors) {
  auto open = read_list("<a:fillStyleLst><a:noFill/>", "fillStyleLst");
  ASSERT_FALSE(open);
  EXPECT_EQ(format_fill_style_list_error(open.error()), "missing required element: closing DrawingML fillStyleLst");
  auto bad = read_list(R"(<a:fillStyleLst><a:gradFill flip="q"/></a:fillStyleLst>)", "fillStyleLst");
  ASSERT_FALSE(bad);
  EXPECT_EQ(format_fill_style_list_error(bad.error()), "DrawingML gradFill has invalid @flip: q");
  EXPECT_EQ(format_fill_style_list_error(missing_style_list("lnStyleLst")), "DrawingML theme requires lnStyleLst");
}

}  // namespace
}  // namespace fill_style_list_test
}  // namespace kavlo::dml
