/*
 * Checks where draw_picture puts an image and which groups it wraps around it for cropping,
 * clipping, opacity and rotation. A fill is either stretched over the item's box or repeated as
 * tiles, and both give page items in the item's own coordinates, with the origin at the corner of
 * the box. Faulty settings give an error that names the picture by a number, while damaged image
 * bytes are passed on as an image item. The helper draw makes a new context for each call, so
 * there the picture is number 1; a test that is about the numbering keeps one context across its
 * calls.
 */
#include "render/picture_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render_fixtures.h"
#include "scene/dump.h"

namespace kavlo::render {
namespace picture_drawing_test {
namespace {

using testing::items_dump;
using scene::PageItem;
using testing::box_item;
using testing::ContextFixture;
using testing::png_header;

// The plain outline of the box. For this shape the drawing code can leave out the geometry clip,
// which lets many dumps below consist of a bare image line.
std::vector<scene::GeometryPath> rect_paths(const scene::SceneItem& item) {
  return {scene::rectangle_path(0, 0, item.width, item.height)};
}

// The context lives only for this call, so the returned items must not depend on it.
std::expected<std::vector<PageItem>, RenderError> draw(const scene::SceneItem& item, const scene::PictureFill& fill) {
  ContextFixture f;
  return draw_picture(f.context, item, rect_paths(item), fill);
}

// The values of a PictureTile are, in order, offset x and y, scale x and y, flip, and alignment.
// With the default bytes and scale 1, a tile measures 75 x 37.5 points.
scene::PictureFill tiled(scene::PictureTile tile, std::string bytes = png_header(100, 50)) {
  scene::PictureFill fill = testing::picture(std::move(bytes));
  fill.mode = tile;
  return fill;
}

TEST(PictureStretch, CroppedOnAllFourSidesTheUncroppedPartFillsTheBox) {
  const scene::SceneItem item = box_item(100, 50);
  scene::PictureFill fill = testing::picture(png_header(10, 10));
  fill.crop = scene::PictureCrop{0.1, 0.2, 0.3, 0.4};
  auto drawn = draw(item, fill);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), 1u);
  // One clip group (the box) around the enlarged image; no geometry clip for
  // an unrotated rectangle.
  const auto* clip = (*drawn)[0].get<scene::TransformGroup>();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->clip, scene::rectangle_path(0, 0, 100, 50));
  ASSERT_EQ(clip->children.size(), 1u);
  const auto* image = clip->children[0].get<scene::Image>();
  ASSERT_TRUE(image);
  // The crop gives left, top, right and bottom as fractions. A part 1 - 0.1 - 0.3 = 0.6 of the
  // width stays visible and must fill 100 points, so the image is about 166.67 wide. The height
  // keeps 0.4 and becomes 125. The image then moves left by 16.67 and up by 25, so that the
  // cropped edges fall outside the clip.
  EXPECT_NEAR(image->rect.width, 100 / 0.6, 1e-9);
  EXPECT_NEAR(image->rect.height, 50 / 0.4, 1e-9);
  EXPECT_NEAR(image->rect.x, -0.1 * 100 / 0.6, 1e-9);
  EXPECT_NEAR(image->rect.y, -0.2 * 50 / 0.4, 1e-9);
  EXPECT_EQ(image->content_type, "image/png");
}

TEST(PictureStretch, FillRectangleInsetsTheBoxAndNegativeCropCountsAsZero) {
  const scene::SceneItem item = box_item(200, 100);
  scene::PictureFill fill = testing::picture(png_header(10, 10));
  fill.crop = scene::PictureCrop{-0.2, 0, 0, 0};
  // The insets are in units of 1/100000 of the box. Of 200 x 100, the left inset takes 50 and the
  // right one 100, leaving a width of 50. The top takes 12.5 and the missing bottom counts as 0,
  // leaving a height of 87.5.
  fill.mode = scene::PictureStretch{scene::StretchRect{25000, 12500, 50000, std::nullopt}};
  auto drawn = draw(item, fill);
  ASSERT_TRUE(drawn);
  // The absence of a clip group shows that the crop of -0.2 was treated as no crop. Taken at face
  // value it would have shrunk the image.
  EXPECT_EQ(items_dump(*drawn), "image image/png 45 bytes at (50 12.5 50 87.5)\n");

  // Four zero insets mean the whole box, the same as a stretch without insets.
  fill.mode = scene::PictureStretch{scene::StretchRect{0, 0, 0, 0}};
  drawn = draw(item, fill);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn), "image image/png 45 bytes at (0 0 200 100)\n");
}

// The wrappers have a fixed order: opacity outermost, then the clip to the geometry, then the
// image. A single opacity group around everything lets the picture fade as one.
TEST(PictureStretch, GeometryClipAlphaAndCounterRotation) {
  scene::SceneItem ellipse = box_item(100, 50, scene::SceneGeometry::Kind::Path);
  const std::vector<scene::GeometryPath> paths = {
      scene::GeometryPath{{testing::seg(scene::PathSegmentKind::Move, 0, 25), testing::cubic(0, 0, 100, 0, 100, 25),
                           testing::seg(scene::PathSegmentKind::ClosePath)},
                          1}};
  scene::PictureFill fill = testing::picture(png_header(10, 10));
  fill.alpha = 0.4;
  ContextFixture f;
  auto drawn = draw_picture(f.context, ellipse, paths, fill);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn),
            "group (1 0 0 1 0 0) opacity 0.4\n"
            "  group (1 0 0 1 0 0) clip even-odd [M 0 25 C 0 0 100 0 100 25 Z]\n"
            "    image image/png 45 bytes at (0 0 100 50)\n");

  // A rotated rectangle whose fill stays upright: the image covers the
  // turned box, is turned back, and is clipped to the rectangle.
  scene::SceneItem turned = box_item(100, 50);
  turned.rotation = 90;
  fill.alpha = 1;
  // The shape turns but its fill does not, so the drawing has to undo the shape's rotation around
  // the image.
  fill.rotate_with_shape = false;
  drawn = draw(turned, fill);
  ASSERT_TRUE(drawn);
  const auto* clip = (*drawn)[0].get<scene::TransformGroup>();
  ASSERT_TRUE(clip);
  // An unturned rectangle needs no clip, but this image reaches beyond the box once it is turned
  // back, so the clip to the rectangle has to be there.
  EXPECT_EQ(clip->clip, scene::rectangle_path(0, 0, 100, 50));
  const auto* back = clip->children[0].get<scene::TransformGroup>();
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->transform[1], -1, 1e-12);  // a turn of -90 degrees
  EXPECT_NEAR(back->transform[2], 1, 1e-12);
  const auto* image = back->children[0].get<scene::Image>();
  ASSERT_TRUE(image);
  // The turn is about the centre (50, 25). The 100 x 50 box becomes 50 wide and 100 high around
  // the same point, hence x = 50 - 25 = 25 and y = 25 - 50 = -25.
  EXPECT_NEAR(image->rect.x, 25, 1e-9);
  EXPECT_NEAR(image->rect.y, -25, 1e-9);
  EXPECT_NEAR(image->rect.width, 50, 1e-9);
  EXPECT_NEAR(image->rect.height, 100, 1e-9);
}

TEST(PictureTiles, MirroredTilesFollowTheGridAnchorAndShareOneBuffer) {
  // 100 x 50 pixels at 96 DPI: tiles of 75 x 37.5 points, two by two over
  // a 150 x 75 item; flip 3 mirrors odd columns and odd rows. All tiles are
  // one image item with the picture's own buffer, repeated by the output.
  const scene::SceneItem item = box_item(150, 75);
  scene::PictureFill fill = tiled(scene::PictureTile{0, 0, 1, 1, 3, 0});
  auto drawn = draw(item, fill);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn),
            "group (1 0 0 1 0 0) clip [M 0 0 L 150 0 L 150 75 L 0 75 Z]\n"
            "  image image/png 45 bytes at (0 0 75 37.5) tiled (0 0 75 37.5) over (0 0 150 75) mirror-x mirror-y\n");
  const auto* image = (*drawn)[0].get<scene::TransformGroup>()->children[0].get<scene::Image>();
  // Compares addresses and not contents: the image must share the bytes of the fill, so a picture
  // used many times is not copied.
  EXPECT_EQ(image->data.data(), fill.image.bytes.data());

  // Shifted by one tile: the first visible tile is an odd one of the grid,
  // so the cell (an unmirrored tile) starts one tile before the box.
  fill = tiled(scene::PictureTile{75, 0, 1, 1, 1, 0});
  drawn = draw(item, fill);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn),
            "group (1 0 0 1 0 0) clip [M 0 0 L 150 0 L 150 75 L 0 75 Z]\n"
            "  image image/png 45 bytes at (-75 0 75 37.5) tiled (-75 0 75 37.5) over (0 0 150 75) mirror-x\n");
}

TEST(PictureTiles, ManyTilesAreStillOneItem) {
  // Tiles of 0.75 x 0.375 points: 133 x 266 of them over a 100 x 100 box.
  auto drawn = draw(box_item(100, 100), tiled(scene::PictureTile{0, 0, 0.01, 0.01, 0, 0}));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn),
            "group (1 0 0 1 0 0) clip [M 0 0 L 100 0 L 100 100 L 0 100 Z]\n"
            "  image image/png 45 bytes at (0 0 0.75 0.375) tiled (0 0 0.75 0.375) over (0 0 100 100)\n");
}

TEST(PictureTiles, AlignmentResolutionScaleAndCrop) {
  // Centred 75 x 37.5 tile in a 100 x 50 item: the grid starts at -62.5, -31.25.
  const scene::SceneItem item = box_item(100, 50);
  // Centring puts a tile at (100 - 75) / 2 = 12.5 and (50 - 37.5) / 2 = 6.25. Going back one tile
  // in both directions reaches the first one that touches the box: 12.5 - 75 = -62.5 and 6.25 -
  // 37.5 = -31.25.
  auto drawn = draw(item, tiled(scene::PictureTile{0, 0, 1, 1, 0, 4}));
  ASSERT_TRUE(drawn);
  const auto* clip = (*drawn)[0].get<scene::TransformGroup>();
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->children.size(), 1u);
  EXPECT_EQ(clip->children[0].get<scene::Image>()->rect, (scene::PageRect{-62.5, -31.25, 75, 37.5}));
  // The area to cover is the item's box and does not move with the grid.
  EXPECT_EQ(clip->children[0].get<scene::Image>()->tiling->area, (scene::PageRect{0, 0, 100, 50}));

  // The file's own 192 DPI (7559 pixels per metre) halves the tile; a
  // declared DPI overrides it; the scale applies on top.
  drawn = draw(item, tiled(scene::PictureTile{0, 0, 2, 1, 0, 0}, png_header(100, 50, 7559)));
  ASSERT_TRUE(drawn);
  const auto* first = (*drawn)[0].get<scene::TransformGroup>()->children[0].get<scene::Image>();
  // 100 pixels at 192 DPI are 37.5 points, doubled by the scale to 75; 50 pixels are 18.75 at
  // scale 1. The tolerance is wide because 7559 pixels per metre is slightly less than 192 DPI.
  EXPECT_NEAR(first->rect.width, 75, 0.01);
  EXPECT_NEAR(first->rect.height, 18.75, 0.01);
  scene::PictureFill declared = tiled(scene::PictureTile{0, 0, 1, 1, 0, 0}, png_header(100, 50, 7559));
  // At 72 DPI a pixel is a point, so the tile is exactly 100 x 50 and can be compared without a
  // tolerance.
  declared.dpi = 72;
  drawn = draw(item, declared);
  ASSERT_TRUE(drawn);
  first = (*drawn)[0].get<scene::TransformGroup>()->children[0].get<scene::Image>();
  EXPECT_EQ(first->rect, (scene::PageRect{0, 0, 100, 50}));

  // A cropped tile is enlarged and clipped to its own rectangle.
  scene::PictureFill cropped = tiled(scene::PictureTile{0, 0, 1, 1, 0, 0});
  // Cutting off the left half doubles the image to 150 points and moves it to x = -75, while the
  // tile keeps its size of 75. The dump therefore shows the image rectangle and the tile rectangle
  // as different.
  cropped.crop = scene::PictureCrop{0.5, 0, 0, 0};
  drawn = draw(box_item(75, 37.5), cropped);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(items_dump(*drawn),
            "group (1 0 0 1 0 0) clip [M 0 0 L 75 0 L 75 37.5 L 0 37.5 Z]\n"
            "  image image/png 45 bytes at (-75 0 150 37.5) tiled (0 0 75 37.5) over (0 0 75 37.5)\n");
}

// Each case spoils one setting of an otherwise valid picture, so the text can be traced to that
// setting alone.
TEST(PictureErrors, EachFailureNamesTheMediaKeyAndTheReason) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    scene::PictureFill fill;
    std::string text;
  };
  auto with = [](auto change) {
    scene::PictureFill fill = testing::picture(png_header(100, 50));
    change(fill);
    return fill;
  };
  // Starts from a tiled fill, since the declared DPI, the scale and the offset matter for tiles
  // and not for a stretched picture.
  auto tile_with = [&](scene::PictureTile tile, auto change) {
    scene::PictureFill fill = tiled(tile);
    change(fill);
    return fill;
  };
  const auto nothing = [](scene::PictureFill&) {};
  // Limits worth knowing: crops of 0.6 and 0.4 add up to 1 and leave no width. An offset of 1e30
  // is so many tiles that a double can no longer tell odd from even. Tiles of 0.0375 points need
  // 2667 x 2667 = 7112889 over the box, and a count too large for 64 bits is reported as the
  // largest such value.
  const std::vector<Case> cases = {
      {"crop leaves nothing", with([](auto& f) { f.crop = scene::PictureCrop{0.6, 0, 0.4, 0}; }),
       "invalid picture media 1: source crop"},
      {"NaN crop", with([nan](auto& f) { f.crop = scene::PictureCrop{0, nan, 0, 0}; }),
       "invalid picture media 1: source crop"},
      {"fill rectangle leaves nothing",
       with([](auto& f) { f.mode = scene::PictureStretch{scene::StretchRect{0, 50000, 0, 50000}}; }),
       "invalid picture media 1: stretch fill rectangle"},
      {"declared DPI below zero", tile_with({}, [](auto& f) { f.dpi = -5; }),
       "invalid picture media 1: declared picture DPI is not finite and positive"},
      {"declared DPI too small", tile_with({}, [](auto& f) { f.dpi = 1e-300; }),
       "invalid picture media 1: picture DPI cannot produce a native size"},
      {"zero scale", tile_with(scene::PictureTile{0, 0, 0, 1, 0, 0}, nothing),
       "invalid picture media 1: tile size or translation is not finite and positive"},
      {"infinite offset", tile_with(scene::PictureTile{std::numeric_limits<double>::infinity(), 0, 1, 1, 0, 0}, nothing),
       "invalid picture media 1: tile size or translation is not finite and positive"},
      {"offset beyond the flip phase", tile_with(scene::PictureTile{1e30, 0, 1, 1, 0, 0}, nothing),
       "invalid picture media 1: tile translation cannot preserve flip phase"},
      {"too many tiles", tile_with(scene::PictureTile{0, 0, 0.0005, 0.001, 0, 0}, nothing),
       "picture media 1 requests 7112889 tiles, above the 1048576 tile limit"},
      {"tile count beyond counting", tile_with(scene::PictureTile{0, 0, 1e-300, 1e-300, 0, 0}, nothing),
       "picture media 1 requests 18446744073709551615 tiles, above the 1048576 tile limit"},
  };
  const scene::SceneItem item = box_item(100, 100);
  for (const auto& c : cases) {
    auto drawn = draw(item, c.fill);
    ASSERT_FALSE(drawn) << c.name;
    EXPECT_EQ(format_render_error(drawn.error()), c.text) << c.name;
  }
}

// A picture without bytes, or a tile whose bytes carry no image header,
// is placed once over the whole box: the output draws what it cannot decode
// as the picture's rectangle, with its diagnostic.
TEST(PictureErrors, DamagedMediaIsPlacedOverTheBoxForTheOutputToDraw) {
  struct Case {
    const char* name;
    scene::PictureFill fill;
    std::string dump;
  };
  // Begins as a valid picture and then loses its bytes, so the missing data is the one thing wrong
  // with it.
  scene::PictureFill empty = testing::picture(png_header(100, 50));
  empty.image.bytes = base::SharedBytes();
  scene::PictureFill empty_tile = tiled({});
  empty_tile.image.bytes = base::SharedBytes();
  scene::PictureFill headerless_tile = tiled({});
  // Three bytes are too few for an image header, so the pixel size is unknown and no tile grid can
  // be worked out. The dump still says image/png, because the content type is taken from the fill
  // and not from the bytes.
  headerless_tile.image.bytes = base::SharedBytes(std::string("GIF"));
  const std::vector<Case> cases = {
      {"empty media", empty, "image image/png 0 bytes at (0 0 100 100)\n"},
      {"empty tiled media", empty_tile, "image image/png 0 bytes at (0 0 100 100)\n"},
      {"tile without an image header", headerless_tile, "image image/png 3 bytes at (0 0 100 100)\n"},
  };
  const scene::SceneItem item = box_item(100, 100);
  for (const auto& c : cases) {
    auto drawn = draw(item, c.fill);
    ASSERT_TRUE(drawn) << c.name;
    EXPECT_EQ(items_dump(*drawn), c.dump) << c.name;
  }
}

TEST(PictureErrors, KeysNumberTheImagesOfACallInOrderOfFirstUse) {
  // One context for the whole test, as the numbers are remembered there from call to call.
  ContextFixture f;
  const scene::SceneItem item = box_item(10, 10);
  auto bad = [](const char* part) {
    // Both parts get identical bytes, so the number must go by the part name. Equal content under
    // another name is another picture.
    scene::PictureFill fill = testing::picture(png_header(1, 1), part);
    // Cropping the full width away makes the call fail, and the error text is where the number
    // becomes visible.
    fill.crop = scene::PictureCrop{1, 0, 0, 0};
    return fill;
  };
  const auto paths = rect_paths(item);
  std::vector<std::string> texts;
  // The order b, a, b tells first use apart from sorting by name and from counting calls: b.png
  // gets 1 and keeps it on the third call.
  for (const char* part : {"/ppt/media/b.png", "/ppt/media/a.png", "/ppt/media/b.png"})
    texts.push_back(format_render_error(draw_picture(f.context, item, paths, bad(part)).error()));
  EXPECT_EQ(texts, (std::vector<std::string>{"invalid picture media 1: source crop",
                                             "invalid picture media 2: source crop",
                                             "invalid picture media 1: source crop"}));
}

TEST(PictureFillBounds, TurnedBoxWhenTheFillStaysUpright) {
  scene::SceneItem item = box_item(100, 50);
  item.rotation = 90;
  // When the fill turns with the shape, the rotation plays no part and the bounds are the unturned
  // box in the item's own coordinates.
  EXPECT_EQ(picture_fill_bounds(item, true), (scene::PageRect{0, 0, 100, 50}));
  const scene::PageRect box = picture_fill_bounds(item, false);
  EXPECT_NEAR(box.x, 25, 1e-9);
  EXPECT_NEAR(box.y, -25, 1e-9);
  EXPECT_NEAR(box.width, 50, 1e-9);
  EXPECT_NEAR(box.height, 100, 1e-9);
  item.rotation = 0;
  // Without rotation both settings must agree exactly, so this is compared without a tolerance,
  // unlike the turned box.
  EXPECT_EQ(picture_fill_bounds(item, false), (scene::PageRect{0, 0, 100, 50}));
}

}  // namespace
}  // namespace picture_drawing_test
}  // namespace kavlo::render
