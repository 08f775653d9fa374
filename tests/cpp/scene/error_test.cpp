/*
 * Pins the exact display text of three kinds of style reference error, each passed to
 * describe_style_reference_error.
 */
#include "scene/error.h"

#include <gtest/gtest.h>

namespace kavlo::scene {
namespace error_test {
namespace {

TEST(SceneStyleError, DisplayTexts) {
  // The numbers are the index asked for and then the count of entries: index 4 among 3.
  EXPECT_EQ(describe_style_reference_error(IndexOutOfRange{"fill", 4, 3}),
            "fill style index 4 is outside the 3 available entries");
  EXPECT_EQ(describe_style_reference_error(UnresolvedPlaceholderColor{"line"}),
            "line style retains an unresolved phClr placeholder colour");
  EXPECT_EQ(describe_style_reference_error(UnresolvedValue{"scheme colour accent7", "no such colour"}),
            "cannot resolve scheme colour accent7 to a concrete value: no such colour");
}

}  // namespace
}  // namespace error_test
}  // namespace kavlo::scene
