/*
 * Runs the edits that add, move, remove, group, crop and replace shapes on small decks and checks
 * the tree, the package and the error messages they leave. A deck is made by inserting
 * hand-written shape XML into the first slide and loading it; an edit then takes the document, the
 * owning part and usually a group path or child positions. Results are read either from the live
 * model or from the slide XML written out of it. Refusals are often checked by comparing that XML
 * before and after, which shows that no half-finished edit stayed behind. Positions shift with
 * edits, so later steps in a test rely on the order the earlier ones left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "dml/geometry/presets.h"
#include "engine/document/materialize.h"
#include "engine/shapes/add.h"
#include "engine/shapes/crop.h"
#include "engine/document/geometry_edit.h"
#include "engine/shapes/group.h"
#include "engine/document/owner.h"
#include "engine/shapes/picture.h"
#include "engine/shapes/picture_replace.h"
#include "engine/shapes/remove.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo {
namespace shape_ops_test {
namespace {

using namespace deck_fixture;
using engine::PartOwner;
using engine::Presentation;
using std::string_literals::operator""s;
namespace shapes = engine::shapes;

const PartOwner kSlide = PartOwner::slide(0);
// The empty path means the slide's own tree; a path such as {0} would mean the inside of child 0.
const std::vector<std::size_t> kTop;

std::string xfrm(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// The name is S followed by the id, which lets tests find a shape in the written XML. The last
// argument replaces the p:nvPr element, for instance to make the shape a placeholder.
std::string sp(int id, const std::string& xfrm_text, std::string_view nv_pr = "<p:nvPr/>") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
         "\"/><p:cNvSpPr/>" + std::string(nv_pr) + "</p:nvSpPr><p:spPr>" + xfrm_text +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:sp>";
}

// The deck has two slides so that a test can also use a second owner; the shapes go to the first
// slide.
Presentation deck_with(const std::string& shapes_xml) {
  Deck d = basic_deck(2);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  part.insert(part.find("</p:spTree>"), shapes_xml);
  return load_deck(d);
}

// Refers to the live tree, so positions and references taken from it are out of date after an
// edit.
const std::vector<pml::ShapeTreeChild>& children(const Presentation& doc) {
  return doc.slides[0].slide->common_data.shape_tree.children;
}

// Lists the top-level ids in tree order without entering groups; a child without an id shows as 0.
std::vector<std::uint32_t> ids(const Presentation& doc) {
  std::vector<std::uint32_t> out;
  for (const auto& c : children(doc)) out.push_back(pml::shape_id(c).value_or(0));
  return out;
}

// Writes the model out to parts first, so the text includes edits that were not published. The
// result is a copy because the package it comes from ends with this function.
std::string slide_text(const Presentation& doc) {
  auto package = engine::materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  return std::string(package->part_bytes("/ppt/slides/slide1.xml")->view());
}

// The lookup gives a null pointer for a shape without a transform, such as a new empty group. Use
// this only where a transform is known to exist.
const dml::Transform2D& transform_at(const Presentation& doc, std::size_t i) {
  return *shapes::shape_transform(children(doc)[i]);
}

// PNG stores its integers with the high byte first. The shift binds tighter than the mask, so each
// round takes one byte.
void put_be32(std::string& b, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<char>(v >> shift & 0xFF));
}

// Just enough of a PNG for its size to be read: signature, a 13-byte IHDR (two 4-byte sizes and
// five single bytes), the extra chunks and an empty IDAT. The checksums are filler, so these bytes
// suit only code that reads headers. The s suffix matters, since without it a literal would end at
// its first zero byte.
std::string png(std::uint32_t w, std::uint32_t h, const std::string& chunks = "") {
  std::string b = "\x89PNG\r\n\x1A\n"s;
  put_be32(b, 13);
  b += "IHDR";
  put_be32(b, w);
  put_be32(b, h);
  b += "\x08\x02\0\0\0"s;
  b += "CRC!";
  b += chunks;
  put_be32(b, 0);
  b += "IDAT";
  b += "CRC!";
  return b;
}

// A pHYs chunk has 9 data bytes: the density across, the density down, and a unit byte where 1
// means per metre. It has to stand before IDAT, which is where png puts its extra chunks.
std::string phys(std::uint32_t per_metre) {
  std::string b;
  put_be32(b, 9);
  b += "pHYs";
  put_be32(b, per_metre);
  put_be32(b, per_metre);
  b.push_back('\x01');
  b += "CRC!";
  return b;
}

TEST(ShapeAdd, IdsFillTheFirstGapFromTwo) {
  Presentation doc = deck_with(sp(2, xfrm(0, 0, 10, 10)) + sp(4, xfrm(0, 0, 10, 10)));
  ASSERT_TRUE(shapes::add_auto_shape(doc, kSlide, kTop, "rect", {0, 0, 5, 5}));
  ASSERT_TRUE(shapes::add_textbox(doc, kSlide, kTop, {0, 0, 5, 5}));
  // With 2 and 4 taken, the first new shape gets 3 and the next one 5. New shapes go to the end of
  // the tree whatever their id, and the id also ends their default name.
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{2, 4, 3, 5}));
  EXPECT_EQ(pml::shape_name(children(doc)[2]), "Shape 3");
  EXPECT_EQ(pml::shape_name(children(doc)[3]), "TextBox 5");
  const std::string xml = slide_text(doc);
  EXPECT_NE(xml.find("txBox=\"1\""), std::string::npos);
  EXPECT_NE(xml.find("<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/>"), std::string::npos) << xml;
}

TEST(ShapeAdd, EveryPresetAddsAShape) {
  Presentation doc = deck_with("");
  ASSERT_EQ(dml::geometry::preset_count(), 187u);
  // The index serves as the x offset too, so no two shapes share a place.
  for (std::size_t i = 0; i < dml::geometry::preset_count(); ++i) {
    const std::string_view name = dml::geometry::preset_name(i);
    auto added = shapes::add_auto_shape(doc, kSlide, kTop, name, {static_cast<std::int64_t>(i), 0, 100, 100});
    ASSERT_TRUE(added) << name << ": " << added.error().message();
  }
  EXPECT_EQ(children(doc).size(), 187u);
  EXPECT_TRUE(engine::verify_owner_part_serializes(doc, kSlide));
}

TEST(ShapeAdd, RefusalsLeaveTheDocument) {
  struct Case {
    std::string name;
    std::function<std::expected<std::size_t, engine::KavloError>(Presentation&)> run;
    std::string message;
  };
  // Preset names are matched with their case, so "RoundRect" is unknown. The last row gives the
  // path of a plain shape where a group is needed.
  const std::vector<Case> cases = {
      {"capitalised preset",
       [](Presentation& d) { return shapes::add_auto_shape(d, kSlide, kTop, "RoundRect", {0, 0, 1, 1}); },
       "add shape failed: unknown DrawingML preset geometry: RoundRect"},
      {"negative width",
       [](Presentation& d) { return shapes::add_auto_shape(d, kSlide, kTop, "rect", {0, 0, -1, 1}); },
       "add shape failed: negative extent"},
      {"negative textbox height", [](Presentation& d) { return shapes::add_textbox(d, kSlide, kTop, {0, 0, 1, -5}); },
       "add textbox failed: negative extent"},
      {"horizontal span",
       [](Presentation& d) {
         // The width would be 2^64 - 1, which a signed 64-bit number cannot hold. The vertical row
         // is a closer miss: from the maximum to -2 is 2^63 + 1.
         return shapes::add_connector(d, kSlide, kTop, 1, INT64_MIN, 0, INT64_MAX, 0);
       },
       "add connector failed: horizontal endpoint span exceeds the EMU range"},
      {"vertical span",
       [](Presentation& d) { return shapes::add_connector(d, kSlide, kTop, 2, 0, INT64_MAX, 0, -2); },
       "add connector failed: vertical endpoint span exceeds the EMU range"},
      {"picture bytes",
       [](Presentation& d) { return shapes::add_picture(d, kSlide, kTop, "not an image", "logo", 0, 0, 10, 10); },
       "picture logo has unsupported image bytes"},
      {"picture negative",
       [](Presentation& d) { return shapes::add_picture(d, kSlide, kTop, png(2, 2), "a.png", 0, 0, -1, 10); },
       "add picture failed: negative extent"},
      {"not a group",
       [](Presentation& d) { return shapes::add_textbox(d, kSlide, std::vector<std::size_t>{0}, {0, 0, 1, 1}); },
       "shape collection failed: path is not a physical group"},
  };
  for (const Case& c : cases) {
    // Each case gets its own deck, so a failure cannot spill into the next one.
    Presentation doc = deck_with(sp(2, xfrm(0, 0, 10, 10)));
    const std::string before = slide_text(doc);
    auto result = c.run(doc);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.message) << c.name;
    EXPECT_EQ(slide_text(doc), before) << c.name;
  }
}

// The offset is the smaller coordinate of the two ends and the extent is their distance; a flip
// records that the end lies left of or above the start. From (500, 400) to (100, 100) gives offset
// (100, 100), extent 400 by 300 and both flips. Equal coordinates give extent 0 and no flip.
TEST(ShapeAdd, ConnectorPlacementFromItsEnds) {
  struct Case {
    std::int64_t bx, by, ex, ey;
    std::int64_t x, y, cx, cy;
    bool flip_h, flip_v;
  };
  for (const Case& c : {Case{500, 400, 100, 100, 100, 100, 400, 300, true, true},
                        Case{100, 100, 500, 100, 100, 100, 400, 0, false, false},
                        Case{100, 200, 300, 50, 100, 50, 200, 150, false, true}}) {
    Presentation doc = deck_with("");
    auto index = shapes::add_connector(doc, kSlide, kTop, 3, c.bx, c.by, c.ex, c.ey);
    ASSERT_TRUE(index);
    const dml::Transform2D& t = transform_at(doc, *index);
    EXPECT_EQ(t.off->first, c.x);
    EXPECT_EQ(t.off->second, c.y);
    EXPECT_EQ(t.ext->first, c.cx);
    EXPECT_EQ(t.ext->second, c.cy);
    EXPECT_EQ(t.flip_h, c.flip_h);
    EXPECT_EQ(t.flip_v, c.flip_v);
    EXPECT_EQ(pml::shape_name(children(doc)[*index]), "Connector 2");
  }
}

TEST(ShapeAdd, GroupsRefitAroundNewMembers) {
  Presentation doc = deck_with("");
  auto group = shapes::add_group_shape(doc, kSlide, kTop);
  ASSERT_TRUE(group);
  // A new group has no members to measure and therefore no transform yet.
  EXPECT_EQ(shapes::shape_transform(children(doc)[0]), nullptr);
  const std::vector<std::size_t> into{*group};
  ASSERT_TRUE(shapes::add_auto_shape(doc, kSlide, into, "rect", {100, 200, 300, 400}));
  // The first member gives the group its box, and the child space is set equal to it, so the
  // member is drawn at scale 1.
  const dml::Transform2D& t = transform_at(doc, 0);
  EXPECT_EQ(t.off->first, 100);
  EXPECT_EQ(t.off->second, 200);
  EXPECT_EQ(t.ext->first, 300);
  EXPECT_EQ(t.ch_off->first, 100);
  EXPECT_EQ(t.ch_ext->second, 400);
  // A scaled group keeps its scale: chExt 100 shown at 200.
  pml::GroupShape g;
  dml::Transform2D scaled;
  scaled.off = dml::TransformPair{1000, 1000, {}};
  scaled.ext = dml::TransformPair{200, 200, {}};
  scaled.ch_off = dml::TransformPair{0, 0, {}};
  scaled.ch_ext = dml::TransformPair{100, 100, {}};
  g.properties.transform.emplace(scaled);
  Presentation one = deck_with(sp(2, xfrm(0, 0, 100, 100)) + sp(3, xfrm(100, 100, 50, 50)));
  // The members are copied from a loaded deck, which saves building shape models by hand.
  g.children = children(one);
  shapes::refresh_group_bounds(g, false);
  const dml::Transform2D& r = g.properties.transform->get();
  // The members reach from 0 to 150, so the child extent grows from 100 to 150. The scale of 2 is
  // kept, which makes the shown extent 300, and the offset stays because the members still begin
  // at 0.
  EXPECT_EQ(r.ch_ext->first, 150);
  EXPECT_EQ(r.ext->first, 300);
  EXPECT_EQ(r.off->first, 1000);
}

TEST(ShapeAdd, NestingLimitCountsTheGroupPath) {
  Presentation doc = deck_with("");
  std::vector<std::size_t> path;
  for (int depth = 0; depth < 32; ++depth) {
    auto group = shapes::add_group_shape(doc, kSlide, path);
    ASSERT_TRUE(group) << depth << ": " << group.error().message();
    // Each new group goes inside the one before it, so the path grows by one level a round.
    path.push_back(*group);
  }
  // A plain shape inside the 32nd group adds no level and is accepted, while one more group would
  // be the 33rd.
  EXPECT_TRUE(shapes::add_auto_shape(doc, kSlide, path, "rect", {0, 0, 1, 1}));
  auto too_deep = shapes::add_group_shape(doc, kSlide, path);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(),
            "append shape failed: group and alternate content nesting exceeds limit 32, offending depth 33");
}

TEST(PictureAdd, SizesFromTheImage) {
  struct Case {
    std::string bytes;
    std::optional<std::int64_t> w, h;
    std::int64_t cx, cy;
  };
  // An image without a density counts as 72 pixels per inch, or 12700 EMU a pixel: 96 * 12700 =
  // 1219200. When one side is given, the other follows the image's proportions. 5669 pixels per
  // metre is about 144 per inch, so 100 pixels come to about 635000.
  for (const Case& c : {Case{png(96, 48), {}, {}, 1219200, 609600}, Case{png(96, 48), 914400, {}, 914400, 457200},
                        Case{png(96, 48), {}, 457200, 914400, 457200},
                        Case{png(100, 50, phys(5669)), {}, {}, 635000, 317500}}) {
    auto extent = shapes::picture_extent(c.bytes, "p.png", c.w, c.h);
    ASSERT_TRUE(extent);
    // The tolerance covers density rounding: 100 pixels at exactly 5669 per metre are about 635034
    // EMU, against 635000 at 144 per inch.
    EXPECT_NEAR(static_cast<double>(extent->first), static_cast<double>(c.cx), 50.0);
    EXPECT_NEAR(static_cast<double>(extent->second), static_cast<double>(c.cy), 50.0);
  }
  // The width given is the largest positive coordinate of the file format. The height would be
  // 100000 times that, which still fits in 64 bits, so the check has to use the format's limit.
  auto huge = shapes::picture_extent(png(1, 100000), "tall.png", 27273042316900, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "picture tall.png has an inferred height outside the EMU range");
  // Giving only the height means the width must come from the image's own proportions, and these
  // bytes offer none.
  auto no_size = shapes::picture_extent("<svg/>", "v.svg", std::nullopt, 10);
  ASSERT_FALSE(no_size);
  EXPECT_EQ(no_size.error().message(), "picture v.svg has no usable native dimensions");
}

TEST(PictureAdd, IdenticalImagesAreStoredOnce) {
  Presentation doc = deck_with("");
  const std::string image = png(4, 4);
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, image, "a.png", 0, 0, std::nullopt, std::nullopt));
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, image, "b.png", 10, 10, 50, 50));
  // The same bytes on the other slide must also find the stored image, so sharing reaches across
  // the whole document.
  ASSERT_TRUE(shapes::add_picture(doc, PartOwner::slide(1), kTop, image, "c.png", 0, 0, 5, 5));
  EXPECT_EQ(doc.image_store.entry_count(), 1u);
  const auto* set = doc.package.relationship_set("/ppt/slides/slide1.xml");
  std::size_t images = 0;
  for (const auto& r : set->relationships) images += r.type == opc::kImageRelationshipType ? 1 : 0;
  // Two pictures on this slide use the image, yet they share a single relationship.
  EXPECT_EQ(images, 1u);
  EXPECT_EQ(pml::shape_name(children(doc)[1]), "Picture 3");
  // Unrecognised bytes take their type from the name, never a guess.
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, "GIFISH", "logo.GIF", 0, 0, 5, 5));
  bool gif = false;
  doc.package.parts.for_each([&](const auto& e) { gif = gif || e.key.ends_with(".gif"); });
  EXPECT_TRUE(gif);
  // The extension is taken from the name in lower case, and the number follows the PNG stored as
  // image1.
  EXPECT_EQ(doc.package.content_types.content_type_of("/ppt/media/image2.gif"), "image/gif");
}

TEST(ShapeMove, SplicesTheTreeText) {
  Presentation doc = deck_with(sp(2, xfrm(0, 0, 1, 1)) + sp(3, xfrm(0, 0, 1, 1)) + sp(4, xfrm(0, 0, 1, 1)) +
                               sp(5, xfrm(0, 0, 1, 1)));
  // The target is the position after the move: taking shape 2 out leaves 3, 4, 5, and putting it
  // at 2 gives 3, 4, 2, 5.
  ASSERT_TRUE(shapes::move_shape(doc, kSlide, 0, 2));
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{3, 4, 2, 5}));
  ASSERT_TRUE(shapes::move_shape(doc, kSlide, 3, 1));
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{3, 5, 4, 2}));
  auto out = shapes::move_shape(doc, kSlide, 5, 0);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "move shape failed: shape index 5 is out of range for 4 shapes");
}

// A move edits the tree in place: unmodelled content keeps its place among
// the shapes it stood between, and moving a shape back gives the tree it was
// read as, so the part keeps its source bytes.
TEST(ShapeMove, KeepsFragmentsInPlaceAndMovingBackRestoresTheSource) {
  // An element the shape model does not know; the tree has to carry it along as raw text.
  const std::string keep = "<x:keep xmlns:x=\"urn:x\"/>";
  Deck d = basic_deck(2);
  std::string& part = d.parts["/ppt/slides/slide1.xml"];
  part.insert(part.find("</p:spTree>"),
              sp(2, xfrm(0, 0, 1, 1)) + sp(3, xfrm(0, 0, 1, 1)) + keep + sp(4, xfrm(0, 0, 1, 1)));
  const std::string source = d.parts["/ppt/slides/slide1.xml"];
  Presentation doc = load_deck(d);
  // Shape 2 moves past the fragment, giving 3, fragment, 4, 2. The position 2 counts shapes only,
  // not the fragment.
  ASSERT_TRUE(shapes::move_shape(doc, kSlide, 0, 2));
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{3, 4, 2}));
  std::string moved = slide_text(doc);
  EXPECT_NE(moved.find("name=\"S3\"/>"), std::string::npos);
  EXPECT_LT(moved.find("name=\"S3\""), moved.find(keep));
  EXPECT_LT(moved.find(keep), moved.find("name=\"S4\""));
  EXPECT_LT(moved.find("name=\"S4\""), moved.find("name=\"S2\""));
  ASSERT_TRUE(shapes::move_shape(doc, kSlide, 2, 0));
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{2, 3, 4}));
  // Equal bytes show that the part went back to its source text and was not merely written out in
  // an equivalent form.
  EXPECT_EQ(slide_text(doc), source);
  // From the far end to the front: the fragment stays before shape 4.
  ASSERT_TRUE(shapes::move_shape(doc, kSlide, 2, 0));
  moved = slide_text(doc);
  EXPECT_LT(moved.find("name=\"S4\""), moved.find("name=\"S2\""));
  EXPECT_LT(moved.find("name=\"S3\""), moved.find(keep));
  // The order is now 4, 2, 3 and then the fragment, which kept its place behind shape 3 and so
  // ends the tree.
  EXPECT_EQ(moved.find(keep) + keep.size(), moved.find("</p:spTree>"));
}

TEST(ShapeIdLookup, CountsToTwoAndKeepsTheFirstPath) {
  const std::string group = "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/>"
                            "</p:nvGrpSpPr><p:grpSpPr/>" +
                            sp(3, xfrm(0, 0, 1, 1)) + sp(4, xfrm(0, 0, 1, 1)) + "</p:grpSp>";
  // Id 4 occurs twice, inside the group and after it. The walk goes into a group before the next
  // sibling, so the path kept is {1, 1} and not {2}.
  Presentation doc = deck_with(sp(2, xfrm(0, 0, 1, 1)) + group + sp(4, xfrm(0, 0, 1, 1)));
  struct Case {
    std::uint32_t id;
    std::size_t count;
    std::optional<shapes::ChildPath> path;
  };
  for (const Case& c : {Case{2, 1, shapes::ChildPath{0}}, Case{3, 1, shapes::ChildPath{1, 0}},
                        Case{9, 1, shapes::ChildPath{1}}, Case{4, 2, shapes::ChildPath{1, 1}}, Case{7, 0, {}}}) {
    shapes::ShapeIdLookup found = shapes::lookup_shape_id(children(doc), c.id);
    EXPECT_EQ(found.count, c.count) << c.id;
    EXPECT_EQ(found.path, c.path) << c.id;
    // An id that is absent is not unique either: only a count of exactly 1 passes.
    EXPECT_EQ(found.unique(), c.count == 1) << c.id;
  }
  // One walk for many ids finds what one walk per id finds.
  const auto all = shapes::lookup_shape_ids(children(doc), {2, 3, 4, 7, 9});
  // Five ids are asked for but 7 is not in the tree, so it has no entry at all, rather than one
  // with count 0.
  EXPECT_EQ(all.size(), 4u);
  for (const Case& c : {Case{2, 1, shapes::ChildPath{0}}, Case{3, 1, shapes::ChildPath{1, 0}},
                        Case{9, 1, shapes::ChildPath{1}}, Case{4, 2, shapes::ChildPath{1, 1}}, Case{7, 0, {}}}) {
    const auto it = all.find(c.id);
    if (c.count == 0) {
      EXPECT_EQ(it, all.end()) << c.id;
      continue;
    }
    ASSERT_NE(it, all.end()) << c.id;
    EXPECT_EQ(it->second.count, c.count) << c.id;
    EXPECT_EQ(it->second.path, c.path) << c.id;
  }
  EXPECT_TRUE(shapes::lookup_shape_ids(children(doc), {}).empty());
}

TEST(ShapeRemove, DropsWhatOnlyTheShapeUsed) {
  Presentation doc = deck_with(sp(2, xfrm(0, 0, 1, 1)));
  const std::string image = png(4, 4);
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, image, "a.png", 0, 0, 5, 5));
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, image, "a.png", 0, 0, 5, 5));
  // Position 1 is removed twice: after the first removal the second picture has moved up into it.
  ASSERT_TRUE(shapes::remove_shape(doc, kSlide, 1));
  // The other picture still uses the image, so the part must outlive the first removal and go with
  // the second.
  EXPECT_NE(doc.package.part_bytes("/ppt/media/image1.png"), nullptr);
  ASSERT_TRUE(shapes::remove_shape(doc, kSlide, 1));
  EXPECT_EQ(doc.package.part_bytes("/ppt/media/image1.png"), nullptr);
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{2}));
  auto out = shapes::remove_shape(doc, kSlide, 3);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "remove shape failed: shape index 3 is out of range for 1 shapes");
  Presentation twice = deck_with(sp(5, xfrm(0, 0, 1, 1)) + sp(5, xfrm(0, 0, 1, 1)) + sp(6, xfrm(0, 0, 1, 1)));
  // Removal refuses a shape whose id is shared within the part. The rule concerns the removed
  // shape alone, so shape 6 in the same tree can still go.
  auto duplicate = shapes::remove_shape(twice, kSlide, 0);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message(), "remove shape failed: shape id 5 is not unique in the owning part");
  EXPECT_TRUE(shapes::remove_shape(twice, kSlide, 2));
}

TEST(ShapeGroup, SelectionChecksAndBounds) {
  // Shapes 1 and 2 have boxes that matter for the bounds below; shape 4 is a title placeholder,
  // which the last refusal needs.
  const std::string five = sp(2, xfrm(0, 0, 1, 1)) + sp(3, xfrm(100, 100, 200, 100)) + sp(4, xfrm(400, 300, 100, 100)) +
                           sp(5, xfrm(0, 0, 1, 1)) + sp(6, xfrm(0, 0, 1, 1), "<p:nvPr><p:ph type=\"title\"/></p:nvPr>");
  struct Case {
    std::vector<std::size_t> selection;
    std::string message;
  };
  // Positions 1 and 3 leave out the shape between them. Grouping them would change the drawing
  // order, as a group takes a single place in the tree.
  for (const Case& c : {Case{{1, 3}, "group shapes failed: group selection must be contiguous"},
                        Case{{2, 2}, "group shapes failed: shape index 2 is given twice"},
                        Case{{}, "group shapes failed: no shapes were given"},
                        Case{{3, 4}, "group shapes failed: shape 4 is a placeholder, which PowerPoint does not group; "
                                     "remove it from the list"}}) {
    Presentation doc = deck_with(five);
    auto out = shapes::group_shapes(doc, kSlide, kTop, c.selection);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.message);
  }
  Presentation doc = deck_with(five);
  // The selection is given backwards to show that its order does not matter; the group takes the
  // lowest position, 1.
  auto group = shapes::group_shapes(doc, kSlide, kTop, std::vector<std::size_t>{2, 1});
  ASSERT_TRUE(group);
  EXPECT_EQ(*group, 1u);
  // Ids 2 to 6 are in use, counting the members now inside the group, so the group gets 7.
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{2, 7, 5, 6}));
  const dml::Transform2D& t = transform_at(doc, 1);
  EXPECT_EQ(t.off->first, 100);
  EXPECT_EQ(t.off->second, 100);
  // The boxes span x from 100 to 500 and y from 100 to 400, hence 400 by 300.
  EXPECT_EQ(t.ext->first, 400);
  EXPECT_EQ(t.ext->second, 300);
  // Child space equals the group's own box, so the members keep their numbers and do not move on
  // the page.
  EXPECT_EQ(t.ch_off, t.off);
  EXPECT_EQ(t.ch_ext, t.ext);
  auto members = shapes::ungroup_shape(doc, kSlide, kTop, 1);
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, 2u);
  // Ungrouping puts the members back at the group's position in their old order, and their ids
  // never changed.
  EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(transform_at(doc, 2).off->first, 400);
  auto not_group = shapes::ungroup_shape(doc, kSlide, kTop, 0);
  ASSERT_FALSE(not_group);
  EXPECT_EQ(not_group.error().message(), "ungroup shapes is not supported for Shape");
}

TEST(ShapeUngroup, MembersFollowTheGroupMap) {
  dml::Transform2D group;
  group.off = dml::TransformPair{1000, 1000, {}};
  group.ext = dml::TransformPair{200, 200, {}};
  group.ch_off = dml::TransformPair{0, 0, {}};
  group.ch_ext = dml::TransformPair{100, 100, {}};
  dml::Transform2D member;
  member.off = dml::TransformPair{10, 20, {}};
  member.ext = dml::TransformPair{30, 40, {}};
  auto mapped = shapes::map_member_transform(member, dml::group_child_matrix(group));
  ASSERT_TRUE(mapped);
  // The group shows 100 units at 200, so x becomes 1000 + 2 * 10 = 1020, y becomes 1000 + 2 * 20 =
  // 1040, and the extent doubles to 60 by 80.
  EXPECT_EQ(mapped->off->first, 1020);
  EXPECT_EQ(mapped->off->second, 1040);
  EXPECT_EQ(mapped->ext->first, 60);
  EXPECT_EQ(mapped->ext->second, 80);
  EXPECT_EQ(mapped->rot, 0);
  // Rotations are in 60000ths of a degree: 5400000 is 90 degrees, and the two quarter turns add up
  // to 180.
  group.rot = 5400000;
  member.rot = 5400000;
  auto turned = shapes::map_member_transform(member, dml::group_child_matrix(group));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->rot, 10800000);
  // A non-uniform scale of a rotated member is a skew.
  group.rot = 0;
  group.ext = dml::TransformPair{200, 100, {}};
  // 45 degrees under a scale of 2 across and 1 down turns the rectangle into a slanted figure,
  // which offset, extent and rotation cannot express.
  member.rot = 2700000;
  auto skew = shapes::map_member_transform(member, dml::group_child_matrix(group));
  ASSERT_FALSE(skew);
  EXPECT_EQ(skew.error(), "singular or skew group composition");
  // A turn of 1e-7 radians is a third of the smallest rotation step: the
  // rotation rounds to 0, which moves the far corners of a large member by
  // about 10 EMU.
  dml::Transform2D large;
  large.off = dml::TransformPair{0, 0, {}};
  large.ext = dml::TransformPair{100000000, 100000000, {}};
  const double t = 1e-7;
  auto corners = shapes::map_member_transform(large, dml::AffineMatrix{std::cos(t), std::sin(t), -std::sin(t),
                                                                       std::cos(t), 0, 0});
  ASSERT_FALSE(corners);
  EXPECT_EQ(corners.error(), "rounded transform cannot preserve four corners");
  // The same member under a whole step keeps its corners.
  const double step = std::acos(-1.0) / 180.0 / 60000.0;
  EXPECT_TRUE(shapes::map_member_transform(
      large, dml::AffineMatrix{std::cos(step), std::sin(step), -std::sin(step), std::cos(step), 0, 0}));
}

// A member of a rotated or reflected group takes the group's turn as its
// rotation, and a reflection as a vertical flip: a horizontally flipped
// group turns the member half way and flips it vertically.
TEST(ShapeGroups, MembersOfFlippedGroupsKeepTheirPlaceOnThePage) {
  // The first fields describe the group and the member, and those from x on are what the member
  // must have once it stands outside the group.
  struct Case {
    const char* name;
    std::int32_t group_rot;
    bool group_flip_h, group_flip_v, member_flip_h;
    std::int64_t x, y;
    std::int32_t rot;
    bool flip_v;
  };
  // The member fills the top left quarter of a group 1000 wide. The quarter turn about (500, 500)
  // carries its centre from (250, 250) to (750, 250), hence offset (500, 0). In the last row the
  // two reflections cancel, which leaves only the change of place.
  const Case cases[] = {
      {"turned a quarter", 5400000, false, false, false, 500, 0, 5400000, false},
      {"flipped horizontally", 0, true, false, false, 500, 0, 10800000, true},
      {"flipped vertically", 0, false, true, false, 0, 500, 0, true},
      {"flipped both ways", 0, true, true, false, 500, 500, 10800000, false},
      {"a flipped member in a flipped group", 0, true, false, true, 500, 0, 0, false},
  };
  for (const Case& c : cases) {
    dml::Transform2D group;
    group.off = dml::TransformPair{0, 0, {}};
    group.ext = dml::TransformPair{1000, 1000, {}};
    group.ch_off = dml::TransformPair{0, 0, {}};
    group.ch_ext = dml::TransformPair{1000, 1000, {}};
    group.rot = c.group_rot;
    group.flip_h = c.group_flip_h;
    group.flip_v = c.group_flip_v;
    dml::Transform2D member;
    member.off = dml::TransformPair{0, 0, {}};
    member.ext = dml::TransformPair{500, 500, {}};
    member.flip_h = c.member_flip_h;
    auto mapped = shapes::map_member_transform(member, dml::group_child_matrix(group));
    ASSERT_TRUE(mapped) << c.name << ": " << mapped.error();
    EXPECT_EQ(mapped->off->first, c.x) << c.name;
    EXPECT_EQ(mapped->off->second, c.y) << c.name;
    EXPECT_EQ(mapped->ext->first, 500) << c.name;
    EXPECT_EQ(mapped->ext->second, 500) << c.name;
    EXPECT_EQ(mapped->rot, c.rot) << c.name;
    // A reflection is expressed as a vertical flip, so the horizontal flip stays off, even when
    // the member had one before.
    EXPECT_FALSE(mapped->flip_h) << c.name;
    EXPECT_EQ(mapped->flip_v, c.flip_v) << c.name;
  }
}

// An empty transform text leaves p:grpSpPr empty, which makes a group with no transform at all.
std::string group_of(int id, const std::string& xfrm_text, const std::string& members) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + xfrm_text + "</p:grpSpPr>" + members +
         "</p:grpSp>";
}

std::string group_xfrm(std::string_view inner) { return "<a:xfrm>" + std::string(inner) + "</a:xfrm>"; }

TEST(ShapeUngroup, IncompleteGroupTransformsAreRefused) {
  const std::string off = "<a:off x=\"0\" y=\"0\"/>";
  const std::string ext = "<a:ext cx=\"100\" cy=\"100\"/>";
  const std::string ch_off = "<a:chOff x=\"0\" y=\"0\"/>";
  const std::string ch_ext = "<a:chExt cx=\"100\" cy=\"100\"/>";
  struct Case {
    const char* name;
    std::string xfrm_text;
    std::string message;  // empty: the ungroup succeeds
  };
  // The two messages tell apart a child extent that is absent and one that is present but
  // unusable. A group with no transform lacks the extent and gives the first; a zero side or an
  // absent offset gives the second.
  const std::string extent = "ungroup shapes failed: member 0: missing group child extent";
  const std::string singular = "ungroup shapes failed: member 0: singular or incomplete group transform";
  const std::vector<Case> cases = {
      {"complete", group_xfrm(off + ext + ch_off + ch_ext), ""},
      {"no transform", "", extent},
      {"no child extent", group_xfrm(off + ext + ch_off), extent},
      {"zero child width", group_xfrm(off + ext + ch_off + "<a:chExt cx=\"0\" cy=\"100\"/>"), singular},
      {"zero child height", group_xfrm(off + ext + ch_off + "<a:chExt cx=\"100\" cy=\"0\"/>"), singular},
      {"no child offset", group_xfrm(off + ext + ch_ext), singular},
      {"no offset", group_xfrm(ext + ch_off + ch_ext), singular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The group needs a member for these refusals, since the transform is used to map members.
    Presentation doc = deck_with(group_of(3, c.xfrm_text, sp(4, xfrm(10, 10, 20, 20))));
    ASSERT_EQ(children(doc).size(), 1u);
    const std::string before = slide_text(doc);
    auto out = shapes::ungroup_shape(doc, kSlide, kTop, 0);
    if (c.message.empty()) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(ids(doc), (std::vector<std::uint32_t>{4}));
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message(), c.message);
      EXPECT_EQ(slide_text(doc), before);
    }
  }
  // An empty group needs no child space.
  Presentation empty = deck_with(group_of(3, "", ""));
  // With no member to map, the absent transform does not matter, and the group simply goes.
  ASSERT_TRUE(shapes::ungroup_shape(empty, kSlide, kTop, 0));
  EXPECT_TRUE(ids(empty).empty());
}

TEST(PictureCrop, ChangedSidesOnly) {
  Presentation doc = deck_with(sp(2, xfrm(0, 0, 1, 1)));
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, png(4, 4), "a.png", 0, 0, 5, 5));
  const std::vector<std::size_t> picture{1};
  const std::string before = slide_text(doc);
  // The picture has no crop, so a crop of zeros is no change and must not write an a:srcRect.
  ASSERT_TRUE(shapes::set_picture_crop_edit(doc, kSlide, picture, {0, 0, 0, 0}));
  EXPECT_EQ(slide_text(doc), before);
  // Crop sides are in thousandths of a percent, so 25000 cuts a quarter off the left. Sides that
  // stay 0 are not written.
  ASSERT_TRUE(shapes::set_picture_crop_edit(doc, kSlide, picture, {25000, 0, 0, 0}));
  EXPECT_NE(slide_text(doc).find("<a:srcRect l=\"25000\"/>"), std::string::npos) << slide_text(doc);
  ASSERT_TRUE(shapes::set_picture_crop_edit(doc, kSlide, picture, {0, 0, 0, 0}));
  // Setting the sides back to 0 removes the attributes but leaves the element, so the XML differs
  // from that of a picture never cropped.
  EXPECT_NE(slide_text(doc).find("<a:srcRect/>"), std::string::npos);
  auto shape = shapes::set_picture_crop_edit(doc, kSlide, std::vector<std::size_t>{0}, {1, 0, 0, 0});
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().message(), "set crop is not supported for Shape");
}

TEST(PictureReplace, OverwritesOrStoresAnew) {
  Presentation doc = deck_with("");
  ASSERT_TRUE(shapes::add_picture(doc, kSlide, kTop, png(4, 4), "a.png", 0, 0, 5, 5));
  // The 2 is the shape id, not a position: the picture is the only child, and 2 is the first id
  // handed out. The new image is a PNG like the old one, so the same part takes the new bytes.
  ASSERT_TRUE(shapes::replace_picture_image(doc, kSlide, 2, png(8, 8), "b.png"));
  EXPECT_EQ(doc.package.part_bytes("/ppt/media/image1.png")->view(), png(8, 8));
  auto bad = shapes::replace_picture_image(doc, kSlide, 2, "nothing", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "replace picture image failed: replacement bytes are not a supported image");
  const std::string jpeg = "\xFF\xD8\xFF\xE0rest"s;
  ASSERT_TRUE(shapes::replace_picture_image(doc, kSlide, 2, jpeg, "c.jpg"));
  // A JPEG does not fit a part named .png, so it is stored under a new name, and the old part goes
  // because nothing else uses it.
  EXPECT_EQ(doc.package.part_bytes("/ppt/media/image1.png"), nullptr);
  EXPECT_NE(doc.package.part_bytes("/ppt/media/image2.jpeg"), nullptr);
}

}  // namespace
}  // namespace shape_ops_test
}  // namespace kavlo
