/*
 * Checks how the flag for showing master shapes is read from an attribute list and how it is
 * switched off there. Both functions work on plain lists, so no part is parsed.
 */
#include "pml/parts/notes_master_flag.h"

#include <gtest/gtest.h>

namespace kavlo::pml {
namespace notes_master_flag_test {
namespace {

TEST(ReadShowMasterShapes, ReadsTheFirstFlagTrimmed) {
  struct Row {
    AttributeList attributes;
    std::optional<bool> expected;
  };
  // The first flag decides: the invalid second value in the third row goes unnoticed, though alone
  // it fails below. Trimming also takes the no-break space, and a missing flag gives nullopt, not
  // an error.
  const Row rows[] = {
      {{{"showMasterSp", "1"}}, true},
      {{{"showMasterSp", " true\u00A0"}}, true},
      {{{"showMasterSp", "0"}, {"showMasterSp", "yes"}}, false},
      {{{"xmlns:p", "urn:p"}}, std::nullopt},
  };
  for (const Row& row : rows) {
    auto got = read_show_master_shapes(row.attributes);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, row.expected);
  }
  auto bad = read_show_master_shapes({{"showMasterSp", "yes"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid value: invalid notes showMasterSp Boolean");
}

TEST(HideMasterShapes, LeavesOneFlagLast) {
  AttributeList attributes = {{"showMasterSp", "1"}, {"a", "x"}, {"showMasterSp", "true"}, {"b", "y"}};
  hide_master_shapes(attributes);
  EXPECT_EQ(attributes, (AttributeList{{"a", "x"}, {"b", "y"}, {"showMasterSp", "0"}}));
}

}  // namespace
}  // namespace notes_master_flag_test
}  // namespace kavlo::pml
