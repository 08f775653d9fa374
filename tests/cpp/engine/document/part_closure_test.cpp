// The part-closure service: a part copied with everything its relationships
// reach, named after its source, each part copied once, images stored once
// by content, external targets carried untouched, and a bound on depth.
#include "engine/document/part_closure.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/document/media.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {
namespace part_closure_test {
namespace {

// The source and destination pictures are both made from these bytes, so an image can be
// recognised by content although its part name differs.
constexpr const char* kPng = "\x89PNG\r\n\x1a\n....";

void relate(opc::Package& package, const std::string& from, const std::string& id, std::string_view type,
            const std::string& target, bool external = false) {
  opc::RelationshipSet& set = package.relationship_set_entry(from);
  // A set that was only just made by the call above has its counter at 0; ids are counted from 1.
  if (set.next_id == 0) set.next_id = 1;
  opc::put_relationship(set, id, type, target);
  // The last relationship in the set is taken to be the one just put, so each call should use an
  // id that is new to its set.
  if (external) set.relationships.at_mut(set.relationships.size() - 1).target_mode = "External";
}

// Null stands for two cases, a part without a relationship set and a set without that id.
const opc::Relationship* relationship(const opc::Package& package, const std::string& part, const std::string& id) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  return set == nullptr ? nullptr : opc::find_relationship_by_id(set->relationships, id);
}

// A chart with a workbook and a picture, the workbook also reached from a
// second chart, and a cycle from the workbook back to the chart.
opc::Package source_package() {
  opc::Package source;
  source.set_part_bytes("/ppt/charts/chart1.xml", std::string("<c:chartSpace/>"));
  source.set_part_bytes("/ppt/charts/chart2.xml", std::string("<c:chartSpace/>"));
  source.set_part_bytes("/ppt/embeddings/Book1.xlsx", std::string("PK"));
  source.set_part_bytes("/ppt/media/image9.png", std::string(kPng));
  // Only chart1 gets an Override, so that a later check can see whether a copy under another name
  // carries the type along.
  source.content_types.set_content_type_override("/ppt/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
  relate(source, "/ppt/charts/chart1.xml", "rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package",
         "../embeddings/Book1.xlsx");
  relate(source, "/ppt/charts/chart1.xml", "rId2", opc::kImageRelationshipType, "../media/image9.png");
  relate(source, "/ppt/charts/chart1.xml", "rId3", opc::kHyperlinkRelationshipType, "https://example.com/x", true);
  relate(source, "/ppt/charts/chart2.xml", "rId7", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package",
         "../embeddings/Book1.xlsx");
  // This closes the cycle from chart1 to the workbook and back. A copy that did not remember the
  // parts it had reached would go round it again and again.
  relate(source, "/ppt/embeddings/Book1.xlsx", "rId1", "urn:back", "../charts/chart1.xml");
  return source;
}

TEST(PartClosure, CopiesEachReachedPartOnceUnderNamesLikeItsSource) {
  const opc::Package source = source_package();
  opc::Package destination;
  // With chart1 taken, the copy of the source's chart1 becomes chart2, and the copy of the
  // source's chart2 moves on to chart3.
  destination.set_part_bytes("/ppt/charts/chart1.xml", std::string("<taken/>"));
  destination.set_part_bytes("/ppt/media/image1.png", std::string(kPng));
  // The store is built after image1.png is in place, so the picture is already known when the
  // source's image9.png is reached.
  ImageStore store = inventory_media_parts(destination);
  // Both calls share this map from source names to destination names. With a fresh map for the
  // second call, the workbook would not be known as already copied.
  PartNameMap closure;
  auto first = copy_part_closure(source, destination, store, "/ppt/charts/chart1.xml", closure);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, "/ppt/charts/chart2.xml");
  auto second = copy_part_closure(source, destination, store, "/ppt/charts/chart2.xml", closure);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, "/ppt/charts/chart3.xml");
  // one workbook copy for both charts, and the cycle ends at the first copy
  EXPECT_EQ(closure.at("/ppt/embeddings/Book1.xlsx"), "/ppt/embeddings/Book1.xlsx");
  // The relationship keeps its id, rId7, and points at the workbook that the first call copied.
  EXPECT_EQ(relationship(destination, "/ppt/charts/chart3.xml", "rId7")->target, "../embeddings/Book1.xlsx");
  // The way back leads to chart2.xml, the new name of the source's chart1, and not to the part
  // that already held the name chart1.xml.
  EXPECT_EQ(relationship(destination, "/ppt/embeddings/Book1.xlsx", "rId1")->target, "../charts/chart2.xml");
  // the picture already in the destination is reused; the external link is kept as it was
  EXPECT_EQ(relationship(destination, "/ppt/charts/chart2.xml", "rId2")->target, "../media/image1.png");
  const opc::Relationship* link = relationship(destination, "/ppt/charts/chart2.xml", "rId3");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->target, "https://example.com/x");
  EXPECT_EQ(link->target_mode, std::optional<std::string>("External"));
  EXPECT_EQ(destination.content_types.content_type_of("/ppt/charts/chart2.xml"),
            source.content_types.content_type_of("/ppt/charts/chart1.xml"));
  // The name a second stored picture would be expected to take is still free, which confirms the
  // reuse.
  EXPECT_EQ(destination.part_bytes("/ppt/media/image2.png"), nullptr);
}

TEST(PartClosure, MissingTargetsAndDeepChainsAreRefused) {
  opc::Package source;
  source.set_part_bytes("/ppt/x/part1.xml", std::string("<a/>"));
  // The target is relative to the folder of the part that refers to it, so the missing part is
  // reported as /ppt/x/gone.xml.
  relate(source, "/ppt/x/part1.xml", "rId1", "urn:next", "gone.xml");
  opc::Package destination;
  ImageStore store = inventory_media_parts(destination);
  PartNameMap closure;
  auto missing = copy_part_closure(source, destination, store, "/ppt/x/part1.xml", closure);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), KavloError(KavloError::MissingPart{"/ppt/x/gone.xml"}).message());

  opc::Package chain;
  for (int i = 1; i <= 80; ++i) {
    const std::string name = "/ppt/x/p" + std::to_string(i) + "a.xml";
    chain.set_part_bytes(name, std::string("<a/>"));
    relate(chain, name, "rId1", "urn:next", "p" + std::to_string(i + 1) + "a.xml");
  }
  // The last link of the chain exists, so the copy cannot fail for a missing part and only the
  // depth is left to refuse it.
  chain.set_part_bytes("/ppt/x/p81a.xml", std::string("<a/>"));
  PartNameMap deep;
  auto refused = copy_part_closure(chain, destination, store, "/ppt/x/p1a.xml", deep);
  ASSERT_FALSE(refused);
  // p1a is the start, reached through no relationship, so p65a lies 64 relationships away and is
  // still allowed. p66a is the first at 65 and is the one named in the error.
  EXPECT_NE(refused.error().message().find("copy part closure failed: /ppt/x/p66a.xml is reached through more than 64 relationships"),
            std::string::npos)
      << refused.error().message();
}

TEST(SlideDependencies, ADuplicateDrawsNumberedIdsAfreshAndSharesObjectParts) {
  opc::Package package = source_package();
  package.set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld/>"));
  relate(package, "/ppt/slides/slide1.xml", "rId5", opc::kChartRelationshipType, "../charts/chart1.xml");
  // An id that is not of the numbered form, to be kept as it is, while the rId ids around it are
  // drawn anew.
  relate(package, "/ppt/slides/slide1.xml", "custom", opc::kImageRelationshipType, "../media/image9.png");
  relate(package, "/ppt/slides/slide1.xml", "rId9", pml::rel::kSlideLayout, "../slideLayouts/slideLayout1.xml");
  // A snapshot taken before the copy. Source and destination are the same deck here, so the
  // package can change while the relationships are read from an unchanging one.
  const opc::Package source = package;
  ImageStore store = inventory_media_parts(package);
  DependencyCopyOptions options;
  // The layout relationship is pointed at this name in place of its old target. Neither layout
  // part is in the package, so the target is set without the part being copied.
  options.layout_target = "/ppt/slideLayouts/slideLayout4.xml";
  auto copied = copy_slide_dependencies(source, package, store, "/ppt/slides/slide1.xml", "/ppt/slides/slide2.xml",
                                        source.relationship_set("/ppt/slides/slide1.xml"), options);
  ASSERT_TRUE(copied) << copied.error().message();
  // Fresh numbers are given in list order and skip the custom id: rId5 becomes rId1, custom stays,
  // and rId9 becomes rId2.
  EXPECT_EQ(copied->ids.at("rId5"), "rId1");
  EXPECT_EQ(copied->ids.at("custom"), "custom");
  EXPECT_EQ(copied->ids.at("rId9"), "rId2");
  const auto& list = copied->relationships.relationships;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].target, "../charts/chart1.xml");  // the chart is shared within the deck
  EXPECT_EQ(list[1].target, "../media/image9.png");   // the picture is found by content
  EXPECT_EQ(list[2].target, "../slideLayouts/slideLayout4.xml");
  // chart1 and chart2 are in use, so a copied chart would have been expected under chart3. Its
  // absence shows that the duplicate refers to the original chart.
  EXPECT_EQ(package.part_bytes("/ppt/charts/chart3.xml"), nullptr);
}

}  // namespace
}  // namespace part_closure_test
}  // namespace kavlo::engine
