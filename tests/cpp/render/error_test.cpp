/*
 * Pins the exact message that format_render_error gives for each error value in one table. A
 * single loop compares whole strings, so a change in wording, word order or number formatting
 * fails here and not first in a caller that shows the text.
 */
#include "render/error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kavlo::render {
namespace error_test {
namespace {

TEST(RenderErrorText, EveryVariantDisplaysItsFixedText) {
  // The owner enumerator comes out as a lower-case word inside the sentence. The value
  // 18446744073709551615 is the largest 64-bit unsigned integer, so a conversion to a signed type
  // on the way would show as a wrong number.
  const std::vector<std::pair<RenderError, std::string>> cases = {
      {RelationshipMissing{"rId7", RelationshipOwner::Slide}, "missing slide relationship rId7"},
      {RelationshipMissing{"rId2", RelationshipOwner::Layout}, "missing layout relationship rId2"},
      {RelationshipMissing{"rId3", RelationshipOwner::Master}, "missing master relationship rId3"},
      {MediaTargetMissing{"rId4", "../media/image9.png", RelationshipOwner::Layout},
       "missing media target ../media/image9.png for layout relationship rId4"},
      {SlideIndexOutOfRange{12, 3}, "slide index 12 is out of bounds for 3 slides"},
      {PictureMediaMissing{42}, "missing picture media 42"},
      {PictureMediaInvalid{18446744073709551615ULL, "truncated PNG"},
       "invalid picture media 18446744073709551615: truncated PNG"},
      {TooManyTiles{5, 1000001, 1000000}, "picture media 5 requests 1000001 tiles, above the 1000000 tile limit"},
      {TextLayoutFailed{"slide 2, shape 5 in draw order: layout error: x"},
       "text layout failed: slide 2, shape 5 in draw order: layout error: x"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_render_error(error), text);
}

}  // namespace
}  // namespace error_test
}  // namespace kavlo::render
