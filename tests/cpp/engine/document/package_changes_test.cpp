#include "engine/document/package_changes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {
namespace package_changes_test {
namespace {

std::string slide_name(int n) { return "/ppt/slides/slide" + std::to_string(n) + ".xml"; }

opc::Package numbered_package(int count) {
  opc::Package package;
  for (int n = 1; n <= count; ++n) {
    package.set_part_bytes(slide_name(n), "<p:sld n=\"" + std::to_string(n) + "\"/>");
    opc::RelationshipSet set = opc::RelationshipSet::fresh();
    opc::add_relationship(set, "urn:layout", "../slideLayouts/slideLayout1.xml");
    package.set_relationship_set(slide_name(n), std::move(set));
  }
  return package;
}

// Every name of a copy is asked about after a few of its parts and sets
// changed: exactly the changed ones are reported, whatever the letter case
// of the name asked, among names that differ in a digit or two only.
TEST(PackageChanges, ReportsExactlyTheChangedNames) {
  const int count = 400;
  const opc::Package before = numbered_package(count);
  opc::Package now = before;
  const std::set<int> bytes_changed = {1, 7, 70, 123, 399};
  const std::set<int> sets_changed = {7, 8, 250};
  for (int n : bytes_changed) now.set_part_bytes(slide_name(n), std::string("<p:sld changed=\"1\"/>"));
  for (int n : sets_changed)
    opc::add_relationship(*now.relationship_set_mut(slide_name(n)), "urn:image", "../media/image1.png");
  now.take_part_bytes(slide_name(200));
  now.set_part_bytes(slide_name(count + 1), std::string("<p:sld/>"));
  // Bytes equal to the old ones in a new buffer are a change too: the test
  // is by buffer, not by content.
  now.set_part_bytes(slide_name(300), std::string("<p:sld n=\"300\"/>"));

  const PackageChanges changes(now, before);
  for (int n = 1; n <= count + 1; ++n) {
    const bool part = bytes_changed.contains(n) || n == 200 || n == count + 1 || n == 300;
    const bool set = sets_changed.contains(n);
    std::string upper = slide_name(n);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const std::string& name : {slide_name(n), upper}) {
      EXPECT_EQ(changes.part_changed(name), part) << name;
      EXPECT_EQ(changes.set_changed(name), set) << name;
    }
  }
  EXPECT_FALSE(changes.part_changed("/ppt/presentation.xml"));
  EXPECT_FALSE(changes.part_changed(""));
  EXPECT_FALSE(changes.part_changed("/x"));
}

// Copies that share every chunk differ nowhere; maps spread over other
// chunk counts are compared group by group, and differ exactly where their
// parts or relationship lists do.
TEST(PackageChanges, SharedAndUnrelatedPackages) {
  const opc::Package before = numbered_package(50);
  const opc::Package same = before;
  const PackageChanges none(same, before);
  for (int n = 1; n <= 50; ++n) {
    EXPECT_FALSE(none.part_changed(slide_name(n)));
    EXPECT_FALSE(none.set_changed(slide_name(n)));
  }
  opc::Package few = numbered_package(3);
  few.set_part_bytes(slide_name(2), *before.part_bytes(slide_name(2)));
  opc::add_relationship(*few.relationship_set_mut(slide_name(3)), "urn:other", "x.xml");
  const PackageChanges unrelated(few, before);
  // The parts of slides 1 and 3 hold other buffers; slide 2 keeps the very bytes.
  EXPECT_TRUE(unrelated.part_changed(slide_name(1)));
  EXPECT_FALSE(unrelated.part_changed(slide_name(2)));
  EXPECT_TRUE(unrelated.part_changed(slide_name(3)));
  // The lists of sets 1 and 2 are equal; set 3 gained a relationship.
  EXPECT_FALSE(unrelated.set_changed(slide_name(1)));
  EXPECT_FALSE(unrelated.set_changed(slide_name(2)));
  EXPECT_TRUE(unrelated.set_changed(slide_name(3)));
  for (int n = 4; n <= 50; ++n) {
    EXPECT_TRUE(unrelated.part_changed(slide_name(n))) << n;
    EXPECT_TRUE(unrelated.set_changed(slide_name(n))) << n;
  }
  EXPECT_FALSE(unrelated.part_changed("/ppt/presentation.xml"));
}

}  // namespace
}  // namespace package_changes_test
}  // namespace kavlo::engine
