#include <gtest/gtest.h>

#include <string>

#include "dml/preserved.h"
#include "dml/style_ref.h"
#include "dml/transform.h"

namespace kavlo::dml {
namespace preserved_test {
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


// Default-made values share one default until edited; an edit, of a default
// or of a value read, shows only in the model edited.
TEST(Preserved, EditsShowOnlyInTheModelEdited) {
  Preserved<Transform2D> a;
  Preserved<Transform2D> b;
  a.edit().rot = 5;
  EXPECT_EQ(b.get(), Transform2D{});
  EXPECT_EQ(Preserved<Transform2D>().get(), Transform2D{});
  EXPECT_NE(a.get(), b.get());

  const std::string text = R"(<a:xfrm rot="60000"><a:off x="1" y="2"/></a:xfrm>)";
  auto read = read_preserved(text, read_transform);
  ASSERT_TRUE(read);
  const Transform2D as_read = read->get();
  auto copy = *read;
  EXPECT_TRUE(copy.unchanged());
  copy.edit().rot = 1;
  copy.edit().off->first = 9;
  EXPECT_EQ(read->get(), as_read);
  EXPECT_TRUE(read->unchanged());
  EXPECT_FALSE(copy.unchanged());
  EXPECT_EQ(copy.source(), text);
  // The model read, edited itself while a copy still holds the value read.
  auto held = *read;
  read->edit().rot = 2;
  EXPECT_EQ(held.get(), as_read);
  EXPECT_TRUE(held.unchanged());
  EXPECT_FALSE(read->unchanged());
  // Copies of a moved-from model's value keep it.
  auto moved = std::move(held);
  EXPECT_TRUE(moved.unchanged());
  EXPECT_EQ(moved.source(), text);
}

}  // namespace
}  // namespace preserved_test
}  // namespace kavlo::dml
