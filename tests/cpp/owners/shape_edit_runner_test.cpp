/*
 * Runs geometry, connector, distribute and align edits through the runner on a one-slide deck and
 * checks what becomes of the live state. A successful edit returns a bool that tells whether
 * anything was published, and the revision counter rises by one only when it is true. Edits that
 * are refused return an error with an exact message and leave revision, handle and slide content
 * as they were. Each test runs its edits in sequence on one state, so the expected revisions build
 * on the earlier calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owner_fixture.h"
#include "owners/labels.h"
#include "owners/shape_edit_runner.h"

namespace kavlo::owners {
namespace shape_edit_runner_test {
namespace {

using namespace owner_fixture;
using engine::PartOwner;
namespace shapes = engine::shapes;

// Size and y are fixed, so x alone decides the gaps between shapes.
std::string placed(std::string_view id, int x) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:sp>";
}

TEST(ShapeEditRunner, PublishesOnlyWhenBytesChange) {
  auto state = state_of({placed("2", 0) + placed("3", 300) + placed("4", 400)});
  const ElementHandle first = capture(*state, path({{S, 0}, {SH, 0}}));
  const ElementHandle third = capture(*state, path({{S, 0}, {SH, 2}}));
  const std::vector<std::size_t> shape{0};

  // The shape already stands at (0, 0), so the call succeeds but yields false and the revision
  // stays 0.
  auto same = run_shape_geometry_edit(*state, labels::kShapeLeft, PartOwner::slide(0), shape,
                                          shapes::SetPosition{0, 0});
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
  EXPECT_EQ(state->counter.revision, 0u);

  auto moved = run_shape_geometry_edit(*state, labels::kShapeLeft, PartOwner::slide(0), shape,
                                           shapes::SetPosition{50, 0});
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(*moved);
  EXPECT_EQ(state->counter.revision, 1u);
  EXPECT_EQ(check(*state, first), "");
  EXPECT_EQ(check(*state, third), "");
  // A passing check alone would not show which shape the handle names, so its path is compared
  // too.
  EXPECT_EQ(resolved(*state, third), debug_path(path({{S, 0}, {SH, 2}})));

  // The boxes now span 50-150, 300-400 and 400-500. The gaps of 150 and 0 are uneven, so spacing
  // them evenly has to move a shape and publish again.
  const std::vector<std::size_t> all{0, 1, 2};
  auto spread = run_distribute_shapes(*state, labels::kShapeCollectionDistribute, PartOwner::slide(0), {}, all,
                                          shapes::Direction::Horizontal, false);
  ASSERT_TRUE(spread.has_value());
  EXPECT_TRUE(*spread);
  EXPECT_EQ(state->counter.revision, 2u);
  EXPECT_EQ(check(*state, first), "");
}

TEST(ShapeEditRunner, FailureChangesNothing) {
  auto state = state_of({placed("2", 0) + placed("3", 300)});
  const ElementHandle handle = capture(*state, path({{S, 0}, {SH, 1}}));
  // Copied before the first edit, since comparing the live slide with itself at the end would
  // prove nothing.
  const engine::Presentation before = engine::clone_document(*state->document);
  const std::vector<std::size_t> shape{1};
  struct Case {
    std::string_view label;
    shapes::ShapeGeometryEdit edit;
    std::string message;
  };
  const Case cases[] = {
      {labels::kShapeWidth, shapes::SetSize{-5, 100}, "set size failed: negative extent"},
      {labels::kShapeEndX, shapes::SetConnectorEndpoint{1, 2, true}, "set connector endpoint is not supported for Shape"},
      {labels::kShapeAutoShapeType, shapes::SetAutoShapeType{"notAShape"},
       "set auto shape type failed: unknown DrawingML preset geometry: notAShape"},
  };
  for (const Case& c : cases) {
    auto done = run_shape_geometry_edit(*state, c.label, PartOwner::slide(0), shape, c.edit);
    ASSERT_FALSE(done.has_value()) << c.message;
    EXPECT_EQ(done.error().message, c.message);
  }
  // Index 1 is a plain shape, so it is refused as a connector here, just as in the endpoint case
  // above.
  auto glued = run_connect_connector(*state, labels::kShapeBeginConnect, PartOwner::slide(0), shape,
                                         shapes::ConnectorEnd::Begin, 2, 0);
  ASSERT_FALSE(glued.has_value());
  EXPECT_EQ(glued.error().message, "connect connector is not supported for Shape");
  auto aligned = run_align_shapes(*state, labels::kShapeCollectionAlign, PartOwner::slide(0), {},
                                      std::vector<std::size_t>{1, 1}, shapes::Alignment::Top, true);
  ASSERT_FALSE(aligned.has_value());
  EXPECT_EQ(aligned.error().message, "align shapes failed: shape index 1 is given twice");

  // Checked once after all five refusals, so a change left behind by any of them would show here.
  EXPECT_EQ(state->counter.revision, 0u);
  EXPECT_EQ(check(*state, handle), "");
  EXPECT_EQ(state->document->slides[0].slide.get(), before.slides[0].slide.get());
}

}  // namespace
}  // namespace shape_edit_runner_test
}  // namespace kavlo::owners
