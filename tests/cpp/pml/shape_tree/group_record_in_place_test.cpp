// A group record read in place over a shared buffer: the same tree, or the
// same error, as the reading of a copy of its text, with the kept texts
// slices of that buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shape_tree_testing.h"

namespace group_record_in_place_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

const std::string kBody = "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>";

TEST(GroupRecordInPlace, SameOutcomeAsFromACopy) {
  const std::vector<std::string> texts = {
      tree(""),
      tree(sp(2, kBody) + group(3, sp(4, kBody)) + kPic + kCxn),
      "  " + tree(sp(2, kBody)) + "  ",
      tree(sp(2, "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:r></a:p></p:txBody>")),
      tree(sp(2, kBody)).substr(0, 200),
      "<mc:AlternateContent" + kMcDecl + "/>",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto copied = read_group_record(text, {}, ShapeTreeRootKind::SpTree);
    const SharedBuffer buffer = std::make_shared<const std::string>(text);
    const auto in_place = read_group_record(buffer, *buffer, {}, ShapeTreeRootKind::SpTree);
    ASSERT_EQ(outcome(in_place), outcome(copied));
    if (!in_place) continue;
    EXPECT_EQ(write_tree(*in_place), write_tree(*copied));
    // Every body kept is a slice of the buffer read.
    auto check = [&](auto& self, const std::vector<ShapeTreeChild>& children) -> void {
      for (const auto& child : children) {
        if (const auto* g = child.get<GroupShape>()) self(self, g->children);
        const auto* shape = child.get<ShapeElement>();
        if (shape == nullptr || !shape->text_body) continue;
        EXPECT_EQ(shape->text_body->source().buffer(), buffer);
        EXPECT_EQ(shape->text_body->source().view(), kBody);
      }
    };
    check(check, in_place->children);
  }
}

}  // namespace

}  // namespace group_record_in_place_test
