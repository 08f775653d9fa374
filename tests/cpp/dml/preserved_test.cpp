#include <gtest/gtest.h>

#include <string>

#include "dml/preserved.h"
#include "dml/style_ref.h"
#include "dml/transform.h"

namespace kavlo::dml {
namespace {

TEST(Preserved, UntouchedElementsKeepTheirBytes) {
  const std::string text = R"(<p:xfrm  rot="+0" ><a:off x="1" y="2"/><!-- c --></p:xfrm>)";
  auto frame = read_preserved(text, read_transform);
  ASSERT_TRUE(frame);
  auto write = [](std::string& out, const Transform2D& t) { return write_transform(out, t, "p:xfrm"); };
  std::string out;
  ASSERT_TRUE(write_preserving(out, *frame, write));
  EXPECT_EQ(out, text);

  auto copy = *frame;
  copy.edit().off->first = 5;
  EXPECT_TRUE(frame->unchanged());
  EXPECT_FALSE(copy.unchanged());
  out.clear();
  ASSERT_TRUE(write_preserving(out, copy, write));
  EXPECT_EQ(out, R"(<p:xfrm><a:off x="5" y="2"/></p:xfrm>)");
  copy.edit().off->first = 1;
  EXPECT_TRUE(copy.unchanged());
}

TEST(Preserved, BuiltInMemoryIsAlwaysWritten) {
  Preserved<StyleReference> ref(StyleReference{StyleReferenceKind::LnRef, {}, std::nullopt, std::uint32_t{2}, {}});
  EXPECT_FALSE(ref.unchanged());
  std::string out;
  ASSERT_TRUE(write_preserving(out, ref, [](std::string& o, const StyleReference& r) { return write_style_reference(o, r); }));
  EXPECT_EQ(out, R"(<a:lnRef idx="2"/>)");
}

}  // namespace
}  // namespace kavlo::dml
