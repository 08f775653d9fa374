// The metafile reader over tiny WMF and EMF files built in the test: one
// table of cases per record family, and the damage every record may carry.
#include "metafile/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/limits.h"
#include "metafile_builder.h"

namespace kavlo::metafile::reader_test {
namespace {

using media::ImageFormat;
using test::dib;
using test::dwords;
using test::Emf;
using test::Wmf;
using test::words;

// The size is that of the frame in pixels; the mapping tests rely on it not scaling the records.
Picture emf(const Emf& e, std::int32_t w = 100, std::int32_t h = 100) {
  return read_metafile(e.finish(w, h), ImageFormat::Emf);
}
// With the placeable header the builder's default box gives bounds of 0, 0, 1000, 1000, which the
// window cases below scale onto.
Picture wmf(const Wmf& w, bool placeable = true) { return read_metafile(w.finish(placeable), ImageFormat::Wmf); }

template <class T>
std::vector<T> all(const Picture& p) {
  // Items of the wanted type are copied out in drawing order; other types are skipped, so a test
  // that cares about them has to ask for them separately.
  std::vector<T> out;
  for (const auto& item : p.items)
    if (const auto* t = std::get_if<T>(&item)) out.push_back(*t);
  return out;
}

// The device-space corners (left, top) and (right, bottom) of a drawn
// rectangle: its first and third points.
std::array<double, 4> corners(const PathItem& item) {
  const auto& s = item.shape.segments;
  // A shape too short to be a rectangle gives four zeros, so the comparison can fail in the
  // ordinary way instead of reading past the segments.
  if (s.size() < 3) return {};
  return {s[0].p[0].x, s[0].p[0].y, s[2].p[0].x, s[2].p[0].y};
}

void expect_near(const std::array<double, 4>& got, const std::array<double, 4>& want, const char* name) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << name << " corner value " << i;
}

// EMF records used throughout.
constexpr std::uint32_t kSelect = 37, kRectangle = 43, kEof = 14;
// Stock objects carry the top bit in their handle and are selected without being created. The
// constants are 64-bit because these values do not fit a signed 32-bit integer.
constexpr std::int64_t kNullBrush = 0x80000005, kNullPen = 0x80000008;

// ---- mapping -----------------------------------------------------------------

TEST(MetafileMapping, WindowsViewportsAndModesPlaceTheRecords) {
  // WMF parameters run backwards: y before x, bottom-right before top-left.
  const auto rect = [](Wmf& w, std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) {
    // Callers pass left, top, right, bottom, and the lambda turns them into the record's order.
    w.rec(0x041B, {b, r, t, l});
  };
  struct Case {
    const char* name;
    Wmf file;
    std::array<double, 4> want;
  };
  std::vector<Case> cases;
  {
    Wmf w;  // no mapping mode: logical units are device units
    rect(w, 10, 10, 20, 20);
    cases.push_back({"text mode", w, {10, 10, 20, 20}});
  }
  {
    Wmf w;  // a window without a viewport fills the placeable box
    // Mode 8 is anisotropic. The window of 100 by 100 is stretched over the box of 1000 by 1000, a
    // factor of 10, so 10 and 20 land on 100 and 200.
    w.rec(0x0103, {8}).rec(0x020B, {0, 0}).rec(0x020C, {100, 100});
    rect(w, 10, 10, 20, 20);
    cases.push_back({"window onto the frame", w, {100, 100, 200, 200}});
  }
  {
    Wmf w;
    // The origin is subtracted before scaling: (50 - 50) * 10 = 0 and (60 - 50) * 10 = 100.
    w.rec(0x0103, {8}).rec(0x020B, {50, 50}).rec(0x020C, {100, 100});
    rect(w, 50, 50, 60, 60);
    cases.push_back({"window origin", w, {0, 0, 100, 100}});
  }
  {
    Wmf w;
    // An explicit viewport of 500 takes the place of the box: 500 / 100 = 5, so 10 lands on 50 and
    // 20 on 100.
    w.rec(0x0103, {8}).rec(0x020C, {100, 100}).rec(0x020D, {0, 0}).rec(0x020E, {500, 500});
    rect(w, 10, 10, 20, 20);
    cases.push_back({"own viewport", w, {50, 50, 100, 100}});
  }
  {
    Wmf w;  // y upwards: the window's height is negative
    // The origin record gives y = 100 and x = 0. With a height of -100 the y factor is -10: (90 -
    // 100) * -10 = 100 and (80 - 100) * -10 = 200, so the higher logical y ends up nearer the top.
    w.rec(0x0103, {8}).rec(0x020B, {100, 0}).rec(0x020C, {-100, 100});
    rect(w, 10, 90, 20, 80);
    cases.push_back({"flipped window", w, {100, 100, 200, 200}});
  }
  {
    Wmf w;  // isotropic: the smaller scale on both axes
    // The extent is 200 high and 100 wide, which alone would give factors of 5 and 10. Mode 7
    // needs one factor for both axes, and 5 is the one that fits.
    w.rec(0x0103, {7}).rec(0x020C, {200, 100});
    rect(w, 10, 10, 20, 20);
    cases.push_back({"isotropic", w, {50, 50, 100, 100}});
  }
  {
    Wmf w;
    // The four values are denominator and numerator for y, then for x. Both extents grow from 100
    // to 200, the factor drops from 10 to 5, and 20 lands on 100.
    w.rec(0x0103, {8}).rec(0x020C, {100, 100}).rec(0x0410, {1, 2, 1, 2});  // window extent doubled
    rect(w, 20, 20, 40, 40);
    cases.push_back({"scaled window", w, {100, 100, 200, 200}});
  }
  for (auto& c : cases) {
    const Picture p = wmf(c.file);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name;
    // The bounds come from the placeable box and must not move with the window or viewport a case
    // sets.
    EXPECT_EQ(p.bounds, (Rect{0, 0, 1000, 1000})) << c.name;
    const auto paths = all<PathItem>(p);
    ASSERT_EQ(paths.size(), 1u) << c.name;
    expect_near(corners(paths[0]), c.want, c.name);
  }
}

TEST(MetafileMapping, AWindowsMetafileDeviceIsItsFrameInEveryMode) {
  // A placeable box off the origin, its window set and a clip taken in the
  // text mode before the mapping mode changes: both name the same places.
  Wmf w;
  // The window equals the box: origin y = -100, x = -200, extent 200 high and 400 wide. Mode 8
  // therefore maps one to one.
  w.rec(0x020B, {-100, -200}).rec(0x020C, {200, 400});
  w.rec(0x0416, {0, 0, -100, -200});  // IntersectClipRect bottom, right, top, left
  // The mode changes between the clip and the rectangle. If the text mode placed the origin
  // anywhere but at the box's corner, clip and rectangle would drift apart by (200, 100).
  w.rec(0x0103, {8}).rec(0x041B, {0, 0, -100, -200});
  const Picture p = read_metafile(w.finish(true, -200, -100, 200, 100, 1440), ImageFormat::Wmf);
  EXPECT_EQ(p.bounds, (Rect{-200, -100, 200, 100}));
  const auto paths = all<PathItem>(p);
  ASSERT_EQ(paths.size(), 1u);
  expect_near(corners(paths[0]), {-200, -100, 0, 0}, "rectangle");
  // The clip number counts from 1, so clip 1 is p.clips[0]; 0 stands for no clip.
  ASSERT_EQ(paths[0].clip, 1u);
  const auto& clip = p.clips[0][0].segments;
  EXPECT_EQ(clip[0].p[0], (Point{-200, -100}));
  EXPECT_EQ(clip[2].p[0], (Point{0, 0}));
}

TEST(MetafileMapping, WorldTransformsAndFixedModesOfEnhancedMetafiles) {
  // Record 35 takes six floats alone, while record 36 has a mode after them. A negative mode means
  // the first form, with nothing appended.
  const auto xform = [](std::initializer_list<float> m, std::int64_t mode = -1) {
    std::string b;
    for (float v : m) test::put_float(b, v);
    if (mode >= 0) test::put32(b, mode);
    return b;
  };
  struct Case {
    const char* name;
    Emf file;
    std::array<double, 4> want;
  };
  std::vector<Case> cases;
  const auto with_rect = [](Emf e, std::array<std::int64_t, 4> r) {
    // The null pen leaves the default brush to draw the rectangle; with neither pen nor brush
    // there would be no path to measure.
    e.rec(kSelect, {kNullPen}).rec(kRectangle, {r[0], r[1], r[2], r[3]});
    return e;
  };
  {
    Emf e;
    // The matrix doubles and then moves by 5: 2 * 10 + 5 = 25 and 2 * 20 + 5 = 45.
    e.raw(35, xform({2, 0, 0, 2, 5, 5}));
    cases.push_back({"set world transform", with_rect(e, {10, 10, 20, 20}), {25, 25, 45, 45}});
  }
  {
    Emf e;
    // Mode 2 applies the new matrix before the old one, so the shift is doubled too: (0 + 10) * 2
    // = 20 and (10 + 10) * 2 = 40.
    e.raw(35, xform({2, 0, 0, 2, 0, 0})).raw(36, xform({1, 0, 0, 1, 10, 0}, 2));
    cases.push_back({"left multiply", with_rect(e, {0, 0, 10, 10}), {20, 0, 40, 20}});
  }
  {
    Emf e;
    // Mode 3 applies the new matrix after the old one, so the shift stays at 10: 0 * 2 + 10 = 10
    // and 10 * 2 + 10 = 30.
    e.raw(35, xform({2, 0, 0, 2, 0, 0})).raw(36, xform({1, 0, 0, 1, 10, 0}, 3));
    cases.push_back({"right multiply", with_rect(e, {0, 0, 10, 10}), {10, 0, 30, 20}});
  }
  {
    Emf e;
    // Mode 1 resets to the identity and has to ignore the matrix in the record; the zeros here
    // would collapse the rectangle to a point if they were used.
    e.raw(35, xform({2, 0, 0, 2, 0, 0})).raw(36, xform({0, 0, 0, 0, 0, 0}, 1));
    cases.push_back({"identity again", with_rect(e, {10, 10, 20, 20}), {10, 10, 20, 20}});
  }
  {
    Emf e;  // hundredths of a millimetre, y upwards; 96 pixels to the inch
    // 2540 hundredths of a millimetre are one inch, hence 96 pixels. Since y runs upwards, -2540
    // lands at +96.
    e.rec(17, {3});
    cases.push_back({"high metric", with_rect(e, {0, 0, 2540, -2540}), {0, 0, 96, 96}});
  }
  {
    Emf e;
    // 1440 twips make an inch: 1440 gives 96 pixels across, and -720 gives 48 down.
    e.rec(17, {6});  // twips
    cases.push_back({"twips", with_rect(e, {0, 0, 1440, -720}), {0, 0, 96, 48}});
  }
  {
    Emf e;
    // In these records x comes before y, unlike in WMF. The factor is 100 / 1000 and the viewport
    // origin adds 5, so 100 gives 15 and 200 gives 25.
    e.rec(17, {8}).rec(9, {1000, 1000}).rec(11, {100, 100}).rec(10, {0, 0}).rec(12, {5, 5});
    cases.push_back({"anisotropic", with_rect(e, {100, 100, 200, 200}), {15, 15, 25, 25}});
  }
  for (auto& c : cases) {
    const Picture p = emf(c.file);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name;
    const auto paths = all<PathItem>(p);
    ASSERT_EQ(paths.size(), 1u) << c.name;
    expect_near(corners(paths[0]), c.want, c.name);
  }
}

TEST(MetafileMapping, BoundsComeFromThePlaceableBoxTheFrameOrTheFirstWindow) {
  // The frame is kept in hundredths of a millimetre: 200 pixels are 5291.
  const Rect frame = emf(Emf{}, 200, 50).bounds;
  // The whole-number frame loses a little: 5291 / 2540 * 96 is about 199.97, which is why the
  // tolerance is 0.05.
  EXPECT_NEAR(frame.width(), 200, 0.05);
  EXPECT_NEAR(frame.height(), 50, 0.05);
  Wmf w;
  // Values are y before x, so the window starts at x = -20, y = -10 and is 400 wide and 300 high,
  // which puts its far corner at (380, 290). Without a placeable header it supplies the bounds;
  // with one, the box wins.
  w.rec(0x020B, {-10, -20}).rec(0x020C, {300, 400});
  EXPECT_EQ(read_metafile(w.finish(false), ImageFormat::Wmf).bounds, (Rect{-20, -10, 380, 290}));
  EXPECT_EQ(read_metafile(w.finish(true, 5, 6, 105, 56, 1440), ImageFormat::Wmf).bounds, (Rect{5, 6, 105, 56}));
}

TEST(MetafileStates, RestoringADeviceContextBringsBackItsObjectsAndMapping) {
  Emf e;
  // Colours are stored with red in the lowest byte, so 0x0000FF is red and 0x00FF00 green.
  e.rec(39, {1, 0, 0x0000FF, 0}).rec(kSelect, {1}).rec(kSelect, {kNullPen});  // red brush
  e.rec(33, {});                                                              // save
  // Brush, mapping mode and both extents change inside the save, so the restore has several kinds
  // of state to bring back. The viewport is ten times the window, so a unit square becomes 10 by
  // 10.
  e.rec(39, {2, 0, 0x00FF00, 0}).rec(kSelect, {2}).rec(17, {8}).rec(9, {10, 10}).rec(11, {100, 100});
  e.rec(kRectangle, {0, 0, 1, 1});
  // -1 names the most recent save. The rectangle that follows has the same coordinates as the one
  // before, so a difference in the output comes from the state.
  e.rec(34, {-1});  // restore
  e.rec(kRectangle, {0, 0, 1, 1});
  const auto paths = all<PathItem>(emf(e));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].fill->color, (Color{0, 255, 0, 255}));
  expect_near(corners(paths[0]), {0, 0, 10, 10}, "inside the save");
  EXPECT_EQ(paths[1].fill->color, (Color{255, 0, 0, 255}));
  expect_near(corners(paths[1]), {0, 0, 1, 1}, "restored");
}

// ---- pens and brushes ----------------------------------------------------------

TEST(MetafilePens, StyleWidthCapAndJoin) {
  struct Case {
    const char* name;
    Emf pen;
    // No value means that the pen draws nothing; since the brush is null as well, the path is then
    // absent altogether.
    std::optional<Stroke> want;
  };
  const Color blue{0, 0, 255, 255};
  const auto create = [](std::int64_t style, std::int64_t width) {
    Emf e;
    // The fields are handle, style, width as x and y, and colour; 0xFF0000 is blue, with blue in
    // the third byte.
    e.rec(38, {1, style, width, 0, 0xFF0000});
    return e;
  };
  const auto ext = [](std::int64_t style, std::int64_t width) {
    Emf e;
    // The four zeros after the handle say that the pen has no bitmap. Style and width follow, then
    // the brush style, colour, hatch and the number of custom dash entries.
    e.rec(95, {1, 0, 0, 0, 0, style, width, 0, 0xFF0000, 0, 0});
    return e;
  };
  Emf scaled = create(0, 3);
  {
    std::string m;
    for (float v : {2.f, 0.f, 0.f, 2.f, 0.f, 0.f}) test::put_float(m, v);
    // The transform comes after the pen's creation and before the drawing, so the width has to be
    // scaled when it is used: 3 * 2 = 6.
    scaled.raw(35, m);
  }
  // The last two stroke values are cap and join, in the reader's own numbering. Flat 0x200 gives
  // cap 0, round 1, square 0x100 gives 2; miter 0x2000 gives join 0, round 1, bevel 0x1000 gives
  // 2. The bit 0x10000 makes an extended pen geometric. Without it the pen is cosmetic and its
  // width of 4 is read as 0.
  const std::vector<Case> cases = {
      {"cosmetic solid", create(0, 0), Stroke{blue, 0, Dash::Solid, 1, 1}},
      {"dash", create(1, 0), Stroke{blue, 0, Dash::Dash, 1, 1}},
      {"dot", create(2, 0), Stroke{blue, 0, Dash::Dot, 1, 1}},
      {"dash dot", create(3, 0), Stroke{blue, 0, Dash::DashDot, 1, 1}},
      {"dash dot dot", create(4, 0), Stroke{blue, 0, Dash::DashDotDot, 1, 1}},
      {"null", create(5, 0), std::nullopt},
      {"wide, round by default", create(0, 3), Stroke{blue, 3, Dash::Solid, 1, 1}},
      {"wide under a doubling world", scaled, Stroke{blue, 6, Dash::Solid, 1, 1}},
      {"geometric flat bevel", ext(0x10000 | 0x200 | 0x1000, 4), Stroke{blue, 4, Dash::Solid, 0, 2}},
      {"geometric square miter", ext(0x10000 | 0x100 | 0x2000, 4), Stroke{blue, 4, Dash::Solid, 2, 0}},
      {"cosmetic extended pen", ext(0, 4), Stroke{blue, 0, Dash::Solid, 1, 1}},
  };
  for (auto c : cases) {
    // The case is copied so that these records can be added to it. The null brush leaves the pen
    // as the one thing that can produce a path.
    c.pen.rec(kSelect, {1}).rec(kSelect, {kNullBrush}).rec(kRectangle, {0, 0, 10, 10});
    const auto paths = all<PathItem>(emf(c.pen));
    if (!c.want) {
      EXPECT_TRUE(paths.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(paths.size(), 1u) << c.name;
    EXPECT_FALSE(paths[0].fill) << c.name;
    EXPECT_EQ(paths[0].stroke, c.want) << c.name;
  }
}

TEST(MetafileBrushes, SolidHatchedNullAndPatternBrushes) {
  // Pixels are stored blue, green, red, and each six-byte row is padded to eight. The explicit
  // lengths are needed because the bytes include zeros, at which a plain literal would end.
  const std::string two_by_two_rows = std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8) +  // bottom: red, white
                                      std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);   // top: blue, green
  const std::string bitmap = dib(2, 2, 24, 0, "", two_by_two_rows);
  struct Case {
    const char* name;
    Emf brush;
    std::optional<Fill> want;
  };
  const auto create = [](std::int64_t style, std::int64_t color, std::int64_t hatch) {
    Emf e;
    e.rec(39, {1, style, color, hatch});
    return e;
  };
  Emf transparent = create(2, 0x00FF00, 3);
  // Mode 1 makes the background transparent. It is set after the brush is created, so the hatch
  // must not fix its background at creation.
  transparent.rec(18, {1});
  Emf pattern;
  {
    // Offsets count from the start of the record: 8 bytes of type and size plus 24 of these fields
    // make 32, and the 40-byte bitmap header puts the pixels at 72.
    std::string fields = dwords({1, 0, 32, 40, 72, static_cast<std::int64_t>(two_by_two_rows.size())});
    fields += bitmap;
    pattern.raw(94, fields);
  }
  // The same four pixels as above, now red first, with alpha, and from the top row down: blue,
  // green, red, white.
  Pixels tile{2, 2, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}};
  // The colour 0x336699 reads backwards as red 0x99, green 0x66, blue 0x33. A hatch takes the
  // default white as its background, and a pattern fill carries its pixels as a tile beside a
  // plain white colour.
  const std::vector<Case> cases = {
      {"solid", create(0, 0x336699, 0), Fill{Color{0x99, 0x66, 0x33, 255}, std::nullopt, std::nullopt, std::nullopt}},
      {"hatched, opaque background", create(2, 0x00FF00, 3),
       Fill{Color{0, 255, 0, 255}, Hatch{3, Color{255, 255, 255, 255}}, std::nullopt, std::nullopt}},
      {"hatched, transparent background", transparent, Fill{Color{0, 255, 0, 255}, Hatch{3, std::nullopt}, std::nullopt, std::nullopt}},
      {"null", create(1, 0, 0), std::nullopt},
      {"pattern", pattern, Fill{Color{255, 255, 255, 255}, std::nullopt, tile, std::nullopt}},
  };
  for (auto c : cases) {
    // The null pen isolates the brush, so a null brush has to leave no path.
    c.brush.rec(kSelect, {1}).rec(kSelect, {kNullPen}).rec(kRectangle, {0, 0, 10, 10});
    const auto paths = all<PathItem>(emf(c.brush));
    if (!c.want) {
      EXPECT_TRUE(paths.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(paths.size(), 1u) << c.name;
    EXPECT_EQ(paths[0].fill, c.want) << c.name;
  }
}

// ---- paths and primitives ------------------------------------------------------

std::vector<SegmentKind> kinds(const PathItem& item) {
  std::vector<SegmentKind> out;
  // Just the kinds are kept, so an outline can be compared by structure without its coordinates.
  for (const auto& s : item.shape.segments) out.push_back(s.kind);
  return out;
}

TEST(MetafilePrimitives, EveryShapeRecordGivesItsOutline) {
  using K = SegmentKind;
  // The 16-bit point records still keep bounds and counts as 32-bit values; just the coordinates
  // are short.
  const auto raw16 = [](std::initializer_list<std::int64_t> ints, std::initializer_list<std::int64_t> shorts) {
    return dwords(ints) + words(shorts);
  };
  struct Case {
    const char* name;
    Emf file;
    std::vector<K> want;
    bool filled;
    Point last;  // the end of the last drawing segment
  };
  std::vector<Case> cases;
  const auto make = [](auto&& f) {
    Emf e;
    f(e);
    return e;
  };
  // Four zeros for the bounds and then the point count come before the points. Three points give a
  // move, two lines and the closing segment.
  cases.push_back({"polygon16", make([&](Emf& e) { e.raw(86, raw16({0, 0, 0, 0, 3}, {0, 0, 10, 0, 10, 10})); }),
                   {K::Move, K::Line, K::Line, K::Close}, true, {10, 10}});
  cases.push_back({"polygon", make([](Emf& e) { e.rec(3, {0, 0, 0, 0, 3, 0, 0, 10, 0, 10, 10}); }),
                   {K::Move, K::Line, K::Line, K::Close}, true, {10, 10}});
  // A polyline stays open and unfilled even though the default brush is selected.
  cases.push_back({"polyline16", make([&](Emf& e) { e.raw(87, raw16({0, 0, 0, 0, 2}, {1, 2, 3, 4})); }),
                   {K::Move, K::Line}, false, {3, 4}});
  // After the bounds come the number of polygons, the total of points and the size of each
  // polygon. Both triangles belong to one item, so the fill rule can work across them.
  cases.push_back({"polypolygon16",
                   make([&](Emf& e) { e.raw(91, raw16({0, 0, 0, 0, 2, 6, 3, 3}, {0, 0, 1, 0, 1, 1, 5, 5, 6, 5, 6, 6})); }),
                   {K::Move, K::Line, K::Line, K::Close, K::Move, K::Line, K::Line, K::Close}, true, {6, 6}});
  // A curve of n cubics takes 3n + 1 points; the four here are a start and one cubic.
  cases.push_back({"polybezier16", make([&](Emf& e) { e.raw(85, raw16({0, 0, 0, 0, 4}, {0, 0, 1, 5, 9, 5, 10, 0})); }),
                   {K::Move, K::Cubic}, false, {10, 0}});
  // The record has one point; the opening move comes from the current position, (2, 2), set just
  // before.
  cases.push_back({"polylineto from the current position",
                   make([&](Emf& e) { e.rec(27, {2, 2}).raw(89, raw16({0, 0, 0, 0, 1}, {7, 8})); }),
                   {K::Move, K::Line}, false, {7, 8}});
  // Four quarter curves start and end at the rightmost point, (100, 25).
  cases.push_back({"ellipse", make([](Emf& e) { e.rec(42, {0, 0, 100, 50}); }),
                   {K::Move, K::Cubic, K::Cubic, K::Cubic, K::Cubic, K::Close}, true, {100, 25}});
  // The corner ellipse is 20 by 20, so its radii are 10 and the last corner ends at (10, 0), where
  // the top edge begins.
  cases.push_back({"round rectangle", make([](Emf& e) { e.rec(44, {0, 0, 100, 50, 20, 20}); }),
                   {K::Move, K::Line, K::Cubic, K::Line, K::Cubic, K::Line, K::Cubic, K::Line, K::Cubic, K::Close},
                   true, {10, 0}});
  // A quarter counterclockwise, as seen, from the right to the top.
  cases.push_back({"arc", make([](Emf& e) { e.rec(45, {0, 0, 100, 100, 100, 50, 50, 0}); }), {K::Move, K::Cubic},
                   false, {50, 0}});
  // Direction 2 is clockwise. The same two end points now lie three quarters of a turn apart,
  // which takes three cubics instead of one.
  cases.push_back({"clockwise arc", make([](Emf& e) { e.rec(57, {2}).rec(45, {0, 0, 100, 100, 100, 50, 50, 0}); }),
                   {K::Move, K::Cubic, K::Cubic, K::Cubic}, false, {50, 0}});
  // A chord closes straight from the end of the arc to its start.
  cases.push_back({"chord", make([](Emf& e) { e.rec(46, {0, 0, 100, 100, 100, 50, 50, 0}); }),
                   {K::Move, K::Cubic, K::Close}, true, {50, 0}});
  // A pie begins at the centre, runs out to the start of the arc, and closes back to the centre.
  cases.push_back({"pie", make([](Emf& e) { e.rec(47, {0, 0, 100, 100, 100, 50, 50, 0}); }),
                   {K::Move, K::Line, K::Cubic, K::Close}, true, {50, 0}});
  cases.push_back({"line to", make([](Emf& e) { e.rec(27, {1, 1}).rec(54, {9, 9}); }), {K::Move, K::Line}, false,
                   {9, 9}});
  // Two records have to join into one item; as separate items they would fail the count below, and
  // the corner between them would lose its join.
  cases.push_back({"lines drawn on join", make([](Emf& e) { e.rec(27, {1, 1}).rec(54, {9, 9}).rec(54, {9, 1}); }),
                   {K::Move, K::Line, K::Line}, false, {9, 1}});
  for (auto& c : cases) {
    const Picture p = emf(c.file);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name;
    const auto paths = all<PathItem>(p);
    ASSERT_EQ(paths.size(), 1u) << c.name;
    EXPECT_EQ(kinds(paths[0]), c.want) << c.name;
    EXPECT_EQ(paths[0].fill.has_value(), c.filled) << c.name;
    EXPECT_TRUE(paths[0].stroke) << c.name;
    const auto& segs = paths[0].shape.segments;
    // Walks back over a closing segment, whose end is not the point the case names.
    const auto it = std::find_if(segs.rbegin(), segs.rend(), [](const Segment& s) { return s.kind != K::Close; });
    ASSERT_NE(it, segs.rend()) << c.name;
    // A cubic keeps two control points first and its end third; a move or line has its point at
    // index 0.
    const Point end = it->kind == K::Cubic ? it->p[2] : it->p[0];
    EXPECT_NEAR(end.x, c.last.x, 1e-6) << c.name;
    EXPECT_NEAR(end.y, c.last.y, 1e-6) << c.name;
  }
}

TEST(MetafilePaths, TheBracketFillsStrokesOrClips) {
  const auto figure = [](Emf& e) {
    // Record 59 opens the bracket and 60 ends it, with 61 closing the figure. Lines between them
    // are collected and not drawn, so the single item comes from the record that follows.
    e.rec(59, {}).rec(27, {0, 0}).rec(54, {10, 0}).rec(54, {10, 10}).rec(61, {}).rec(60, {});
  };
  struct Case {
    const char* name;
    std::uint32_t record;
    bool fill, stroke;
  } cases[] = {{"fill", 62, true, false}, {"stroke", 64, false, true}, {"stroke and fill", 63, true, true}};
  for (const auto& c : cases) {
    Emf e;
    figure(e);
    e.rec(c.record, {0, 0, 10, 10});
    const auto paths = all<PathItem>(emf(e));
    ASSERT_EQ(paths.size(), 1u) << c.name;
    EXPECT_EQ(kinds(paths[0]), (std::vector{SegmentKind::Move, SegmentKind::Line, SegmentKind::Line,
                                             SegmentKind::Close}))
        << c.name;
    EXPECT_EQ(paths[0].fill.has_value(), c.fill) << c.name;
    EXPECT_EQ(paths[0].stroke.has_value(), c.stroke) << c.name;
  }
  Emf clip;
  figure(clip);
  // Mode 5 replaces the clip with the path. The path itself is not painted, so the rectangle is
  // the one item, and 68 afterwards must leave it untouched.
  clip.rec(67, {5}).rec(kRectangle, {0, 0, 10, 10}).rec(68, {});
  const Picture p = emf(clip);
  const auto paths = all<PathItem>(p);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].clip, 1u);
  ASSERT_EQ(p.clips.size(), 1u);
  EXPECT_EQ(p.clips[0].size(), 1u);
  // Move, two lines and the close: the clip keeps the path's outline as drawn.
  EXPECT_EQ(p.clips[0][0].segments.size(), 4u);
}

TEST(MetafileClips, RectanglesRegionsAndTheirUndoing) {
  struct Case {
    const char* name;
    Emf file;
    std::vector<std::size_t> shapes_per_item;  // 0: unclipped
    bool even_odd_last;
  };
  const auto make = [](auto&& f) {
    Emf e;
    f(e);
    e.rec(kRectangle, {0, 0, 10, 10});
    return e;
  };
  // The region's header gives its own size of 32 bytes, its type, two rectangles in 32 bytes, and
  // the enclosing box; the rectangles follow as left, top, right, bottom.
  const std::string region = dwords({32, 1, 2, 32, 0, 0, 10, 10, 0, 0, 5, 5, 5, 5, 10, 10});
  std::vector<Case> cases;
  cases.push_back({"intersect", make([](Emf& e) { e.rec(30, {0, 0, 5, 5}); }), {1}, false});
  // The two rectangles stay separate shapes in one clip and are not reduced to their overlap.
  cases.push_back({"intersect twice", make([](Emf& e) { e.rec(30, {0, 0, 5, 5}).rec(30, {1, 1, 4, 4}); }), {2}, false});
  // Exclusion gives one shape under the even-odd rule, by which a rectangle inside a larger
  // outline becomes a hole.
  cases.push_back({"exclude", make([](Emf& e) { e.rec(29, {0, 0, 5, 5}); }), {1}, true});
  cases.push_back({"region copy", make([&](Emf& e) { e.raw(75, dwords({48, 5}) + region); }), {1}, false});
  // A copy with zero bytes of region data removes the clip that was set before it.
  cases.push_back({"region reset",
                   make([&](Emf& e) { e.rec(30, {0, 0, 5, 5}).raw(75, dwords({0, 5})); }), {0}, false});
  // The clip belongs to the saved state, so restoring drops one taken after the save.
  cases.push_back({"restored",
                   make([](Emf& e) { e.rec(33, {}).rec(30, {0, 0, 5, 5}).rec(34, {-1}); }), {0}, false});
  for (auto& c : cases) {
    const Picture p = emf(c.file);
    const auto paths = all<PathItem>(p);
    ASSERT_EQ(paths.size(), c.shapes_per_item.size()) << c.name;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (c.shapes_per_item[i] == 0) {
        EXPECT_EQ(paths[i].clip, 0u) << c.name;
        continue;
      }
      ASSERT_GT(paths[i].clip, 0u) << c.name;
      ASSERT_LE(paths[i].clip, p.clips.size()) << c.name;
      // Subtracting 1 is valid because 0, the unclipped value, has been ruled out above.
      const auto& shapes = p.clips[paths[i].clip - 1];
      EXPECT_EQ(shapes.size(), c.shapes_per_item[i]) << c.name;
      EXPECT_EQ(shapes.back().even_odd, c.even_odd_last) << c.name;
    }
  }
  // A WMF region selected as the clip.
  Wmf w;
  // next in chain, type, object count, size, one scan, its maximum, the box;
  // then the scan: two edges, top, bottom, left, right, two again.
  w.raw(0x06FF, words({0, 6, 0, 0, 0, 1, 0, 0, 0, 10, 10}) + words({2, 0, 10, 0, 10, 2}));
  // The region was the first object created, so it has index 0; selecting it sets the clip.
  w.rec(0x012C, {0}).rec(0x041B, {10, 10, 0, 0});
  const Picture p = wmf(w);
  const auto paths = all<PathItem>(p);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].clip, 1u);
}

// ---- text ----------------------------------------------------------------------

std::string font_record(std::int32_t height, std::int32_t escapement, std::int32_t weight, bool italic,
                        std::uint8_t charset, std::u16string_view face) {
  // Handle 1 comes first, then height, width, escapement, orientation and weight. Zero widths and
  // orientations leave those at their defaults.
  std::string b = dwords({1, height, 0, escapement, 0, weight});
  b.push_back(italic ? 1 : 0);
  b.push_back(0);
  b.push_back(0);
  b.push_back(static_cast<char>(charset));
  b += std::string(4, '\0');
  // The face name has a fixed room of 32 UTF-16 units, filled up with zeros. The loop would cut
  // off a longer name.
  for (std::size_t i = 0; i < 32; ++i) test::put16(b, i < face.size() ? face[i] : 0);
  return b;
}

std::string text_record(std::int32_t x, std::int32_t y, std::string_view units, std::size_t count, std::uint32_t options,
                        std::initializer_list<std::int64_t> dx = {}) {
  // The string's offset from the start of the record: 8 bytes of type and size, 64 for the sixteen
  // values below, and 4 for the offset of the spacing array make 76.
  const std::size_t string_at = 76;
  std::string b = dwords({0, 0, 0, 0, 1, 0, 0, x, y, static_cast<std::int64_t>(count),
                          static_cast<std::int64_t>(string_at), options, 0, 0, 100, 20});
  // The string is padded to four bytes so that the spacing array after it is aligned. The ten
  // bytes of the wide "Hello" grow to twelve, which puts the array at 88. Without spacing values
  // the offset is 0.
  std::string str(units);
  while (str.size() % 4) str.push_back('\0');
  const std::int64_t dx_at = dx.size() ? static_cast<std::int64_t>(string_at + str.size()) : 0;
  b += dwords({dx_at});
  b += str;
  b += dwords(dx);
  return b;
}

TEST(MetafileText, RunsCarryTheirFontAlignmentAndColours) {
  // The length is given because each letter is followed by a zero byte; count in the record is in
  // characters, 5, not bytes.
  const std::string hello_w = std::string("H\0e\0l\0l\0o\0", 10);
  struct Case {
    const char* name;
    Emf file;
    TextItem want;
  };
  std::vector<Case> cases;
  const auto base = [](std::int32_t height, std::int32_t esc, std::int32_t weight, bool italic, std::uint8_t charset,
                       std::u16string_view face) {
    Emf e;
    e.raw(82, font_record(height, esc, weight, italic, charset, face)).rec(kSelect, {1});
    return e;
  };
  {
    Emf e = base(-20, 0, 700, true, 0, u"Arial");
    // Alignment 24 | 6 means baseline and centre, and background mode 1 is transparent. The five
    // spacings of 10 add up to the advance of 50, and the negative font height of -20 is a
    // character height of 20.
    e.rec(22, {24 | 6}).rec(24, {0x0000FF}).rec(18, {1}).raw(84, text_record(30, 40, hello_w, 5, 0, {10, 10, 10, 10, 10}));
    TextItem t;
    t.text = "Hello", t.face = "Arial", t.reference = {30, 40}, t.height = 20, t.advance = 50, t.weight = 700;
    t.italic = true, t.anchor_x = TextAnchorX::Center, t.anchor_y = TextAnchorY::Baseline, t.color = {255, 0, 0, 255};
    cases.push_back({"wide text, centred on its baseline", e, t});
  }
  {
    Emf e = base(-12, 900, 400, false, 2, u"Wingdings");
    // Alignment 2 | 8 is right and bottom. Mode 2 is opaque, so the background colour 0x00FFFF,
    // yellow, travels with the text. The escapement of 900 is in tenths of a degree and comes out
    // as 90.
    e.rec(22, {2 | 8}).rec(25, {0x00FFFF}).rec(18, {2}).raw(83, text_record(5, 6, "n", 1, 0));
    TextItem t;
    t.text = "n", t.face = "Wingdings", t.reference = {5, 6}, t.height = 12, t.escapement = 90, t.charset = 2;
    t.anchor_x = TextAnchorX::Right, t.anchor_y = TextAnchorY::Bottom, t.background = Color{255, 255, 0, 255};
    cases.push_back({"symbol face, turned, opaque background", e, t});
  }
  {
    Emf e = base(20, 0, 400, false, 0, u"Times New Roman");
    // Alignment 1 takes the position from the state, so (7, 8) is expected and not the record's
    // (0, 0). A positive font height measures the cell, and the reader takes 0.87 of it: 20
    // becomes 17.4.
    e.rec(22, {1}).rec(27, {7, 8}).rec(18, {1}).raw(83, text_record(0, 0, "ab", 2, 0));
    TextItem t;
    t.text = "ab", t.face = "Times New Roman", t.reference = {7, 8}, t.height = 20 * 0.87;
    cases.push_back({"at the current position, a cell height", e, t});
  }
  for (auto& c : cases) {
    const Picture p = emf(c.file);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name;
    const auto texts = all<TextItem>(p);
    ASSERT_EQ(texts.size(), 1u) << c.name;
    TextItem got = texts[0];
    EXPECT_NEAR(got.height, c.want.height, 1e-9) << c.name;
    // The height has been compared with a tolerance; copying it over lets the rest be compared
    // exactly in one step.
    got.height = c.want.height;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(MetafileText, WindowsMetafileTextInItsCodePage) {
  const auto font = [](std::uint8_t charset, std::string_view face) {
    // The WMF font uses 16-bit numbers and a face of single bytes, padded to 32.
    std::string b = words({-10, 0, 0, 0, 400});
    b.push_back(0), b.push_back(0), b.push_back(0), b.push_back(static_cast<char>(charset));
    b += std::string(4, '\0');
    std::string name(face);
    name.resize(32, '\0');
    return b + name;
  };
  // In the western code page 0x80 is the euro sign and 0xE9 an accented e. Under the symbol
  // charset the bytes keep their numbers as code points, so 0xA7 becomes U+00A7.
  struct Case {
    const char* name;
    std::uint8_t charset;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"western", 0, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"symbol", 2, "\x6E\xA7", "n\xC2\xA7"},
  };
  for (const auto& c : cases) {
    Wmf w;
    w.raw(0x02FB, font(c.charset, "Courier")).rec(0x012D, {0});
    std::string params = words({static_cast<std::int64_t>(c.bytes.size())}) + c.bytes;
    // Records are made of 16-bit words, so a string of odd length gets one filler byte before the
    // coordinates.
    if (params.size() % 2) params.push_back('\0');
    // y = 20 comes before x = 10, hence the expected reference of (10, 20).
    params += words({20, 10});
    w.raw(0x0521, params);
    // ExtTextOut with an opaque rectangle: y, x, count, options, rectangle.
    std::string ext = words({40, 30, static_cast<std::int64_t>(c.bytes.size()), 2, 0, 0, 5, 5}) + c.bytes;
    w.raw(0x0A32, ext);
    const Picture p = wmf(w);
    const auto texts = all<TextItem>(p);
    ASSERT_EQ(texts.size(), 2u) << c.name;
    EXPECT_EQ(texts[0].text, c.want) << c.name;
    EXPECT_EQ(texts[0].reference, (Point{10, 20})) << c.name;
    EXPECT_EQ(texts[0].face, "Courier") << c.name;
    EXPECT_EQ(texts[1].text, c.want) << c.name;
    EXPECT_EQ(texts[1].reference, (Point{30, 40})) << c.name;
    EXPECT_FALSE(texts[1].background) << c.name;  // the opaque rectangle is drawn instead
    // The one path is the opaque rectangle of the second text record.
    EXPECT_EQ(all<PathItem>(p).size(), 1u) << c.name;
  }
}

TEST(MetafileText, SmallTextOutInBothWidths) {
  struct Case {
    const char* name;
    std::uint32_t options;
    std::string text;
  } cases[] = {
      {"8-bit without a rectangle", 0x0100 | 0x0200, "Hi"},
      {"UTF-16 with a rectangle", 0, std::string(16, '\0') + std::string("H\0i\0", 4)},
  };
  for (const auto& c : cases) {
    Emf e;
    // The fields are x, y, character count, options, graphics mode and two scales. Option 0x0100
    // says that no rectangle follows and 0x0200 that characters are single bytes. Without 0x0100,
    // sixteen bytes of rectangle have to be skipped to reach the text.
    e.raw(108, dwords({12, 34, 2, c.options, 1, 0, 0}) + c.text);
    const auto texts = all<TextItem>(emf(e));
    ASSERT_EQ(texts.size(), 1u) << c.name;
    EXPECT_EQ(texts[0].text, "Hi") << c.name;
    EXPECT_EQ(texts[0].reference, (Point{12, 34})) << c.name;
  }
}

TEST(MetafileGradients, RectanglesBlendAndTrianglesTakeTheirMeanColour) {
  const auto vertex = [](std::int32_t x, std::int32_t y, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    // Vertex colours are 16 bits wide with the visible value in the high byte, so 0xFF00 is read
    // as 255.
    return dwords({x, y}) + words({r, g, b, 0});
  };
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::string pieces;
    std::optional<Gradient> want;
    Color colour;
  } cases[] = {
      {"horizontal", 0, dwords({0, 1}), Gradient{{0, 0}, {50, 0}, {255, 0, 0, 255}, {0, 0, 255, 255}}, {255, 0, 0, 255}},
      {"vertical", 1, dwords({0, 1}), Gradient{{0, 0}, {0, 40}, {255, 0, 0, 255}, {0, 0, 255, 255}}, {255, 0, 0, 255}},
      {"triangle", 2, dwords({0, 1, 2}), std::nullopt, {85, 85, 85, 255}},
  };
  for (const auto& c : cases) {
    Emf e;
    // After the bounds come three vertices, one piece and the mode. A rectangle names two opposite
    // corners, (0, 0) and (50, 40), and blends along x in mode 0 and along y in mode 1. The
    // triangle has one red, one blue and one green corner, so its mean is 255 / 3 = 85 in each
    // channel.
    e.raw(118, dwords({0, 0, 0, 0, 3, 1, c.mode}) + vertex(0, 0, 0xFF00, 0, 0) + vertex(50, 40, 0, 0, 0xFF00) +
                   vertex(0, 40, 0, 0xFF00, 0) + c.pieces);
    const auto paths = all<PathItem>(emf(e));
    ASSERT_EQ(paths.size(), 1u) << c.name;
    ASSERT_TRUE(paths[0].fill) << c.name;
    EXPECT_FALSE(paths[0].stroke) << c.name;
    EXPECT_EQ(paths[0].fill->gradient, c.want) << c.name;
    EXPECT_EQ(paths[0].fill->color, c.colour) << c.name;
  }
}

// ---- bitmaps -------------------------------------------------------------------

std::string stretch_dibits(const std::string& bitmap, std::size_t header_bytes, std::int32_t w, std::int32_t h,
                           std::uint32_t rop, std::uint32_t usage = 0) {
  // The bitmap follows 8 bytes of type and size and eighteen values of 4 bytes: 8 + 72 = 80. The
  // header part includes palette or masks, and the pixels come straight after it. The destination
  // is ten times the source size, so scaling shows in the corners.
  const std::size_t bmi_at = 80;
  const std::size_t bits_at = bmi_at + header_bytes;
  return dwords({0, 0, 0, 0, 0, 0, 0, 0, w, h, static_cast<std::int64_t>(bmi_at), static_cast<std::int64_t>(header_bytes),
                 static_cast<std::int64_t>(bits_at), static_cast<std::int64_t>(bitmap.size() - header_bytes), usage, rop,
                 w * 10, h * 10}) +
         bitmap;
}

std::vector<std::array<int, 4>> rgba(const BitmapItem& item) {
  std::vector<std::array<int, 4>> out;
  const auto* px = std::get_if<Pixels>(&item.bitmap);
  // An image kept in encoded form has no pixels and gives an empty list, which fails a comparison
  // with expected colours.
  if (!px) return out;
  for (std::size_t i = 0; i + 3 < px->rgba.size(); i += 4)
    out.push_back({px->rgba[i], px->rgba[i + 1], px->rgba[i + 2], px->rgba[i + 3]});
  return out;
}

TEST(MetafileBitmaps, EveryDepthAndCompressionDecodes) {
  const std::string black_white = std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
  const std::string red_green = std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
  using Px = std::vector<std::array<int, 4>>;
  const std::array<int, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255},
      clear{0, 0, 0, 0};
  struct Case {
    const char* name;
    std::string bitmap;
    // The bytes before the pixels: 40 for the header, plus 4 for each palette colour or mask. Two
    // colours make 48 and three masks 52.
    std::size_t header;
    std::int32_t w, h;
    Px want;
  };
  // The first pixel sits in the highest bits, so 0x80 and 0x10 both read as index 1, then 0. Plain
  // 16-bit pixels have five bits per channel: 0x7C00 is red, 0x03E0 green. In the 8-bit run-length
  // case, 02 01 is two pixels of colour 1, 00 00 ends the line and 00 01 the bitmap; the third
  // pixel is never written and stays transparent. In the 4-bit case, 02 10 alternates between
  // colours 1 and 0.
  const std::vector<Case> cases = {
      {"1 bit", dib(2, 1, 1, 0, black_white, std::string("\x80\0\0\0", 4)), 48, 2, 1, {white, black}},
      {"4 bits", dib(2, 1, 4, 0, black_white, std::string("\x10\0\0\0", 4), 40, 2), 48, 2, 1, {white, black}},
      {"8 bits", dib(2, 1, 8, 0, red_green, std::string("\x01\x00\0\0", 4), 40, 2), 48, 2, 1, {green, red}},
      {"16 bits", dib(2, 1, 16, 0, "", std::string("\x00\x7C\xE0\x03", 4)), 40, 2, 1, {red, green}},
      {"16 bits of fields", dib(2, 1, 16, 3, dwords({0xF800, 0x07E0, 0x001F}), std::string("\xE0\x07\x1F\x00", 4)), 52,
       2, 1, {green, {0, 0, 255, 255}}},
      {"24 bits", dib(2, 1, 24, 0, "", std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8)), 40, 2, 1, {red, green}},
      {"32 bits, alpha byte ignored", dib(1, 1, 32, 0, "", std::string("\x00\xFF\x00\x00", 4)), 40, 1, 1, {green}},
      {"two rows, bottom up", dib(1, 2, 24, 0, "", std::string("\x00\x00\xFF\0\x00\xFF\x00\0", 8)), 40, 1, 2,
       {green, red}},
      {"two rows, top down", dib(1, -2, 24, 0, "", std::string("\x00\x00\xFF\0\x00\xFF\x00\0", 8)), 40, 1, 2,
       {red, green}},
      {"run-length 8", dib(3, 1, 8, 1, red_green, std::string("\x02\x01\x00\x00\x00\x01", 6), 40, 2), 48, 3, 1,
       {green, green, clear}},
      {"run-length 4", dib(2, 1, 4, 2, red_green, std::string("\x02\x10\x00\x01", 4), 40, 2), 48, 2, 1, {green, red}},
  };
  for (const auto& c : cases) {
    Emf e;
    // A negative height in the bitmap header means rows run from the top; the record's own size
    // stays positive, or the picture would be mirrored as well.
    e.raw(81, stretch_dibits(c.bitmap, c.header, c.w, std::abs(c.h), 0x00CC0020));
    const Picture p = emf(e);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name << ": " << (p.diagnostics.empty() ? "" : p.diagnostics[0]);
    const auto bitmaps = all<BitmapItem>(p);
    ASSERT_EQ(bitmaps.size(), 1u) << c.name;
    EXPECT_EQ(rgba(bitmaps[0]), c.want) << c.name;
    EXPECT_EQ(bitmaps[0].origin, (Point{0, 0})) << c.name;
    // The item is placed by its origin and the ends of its two edges, ten units for each source
    // pixel.
    EXPECT_EQ(bitmaps[0].x_end, (Point{c.w * 10.0, 0})) << c.name;
    EXPECT_EQ(bitmaps[0].y_end, (Point{0, std::abs(c.h) * 10.0})) << c.name;
  }
  // An embedded JPEG is kept as its file.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not decoded here";
  Emf e;
  // Compression 4 marks JPEG data. The bytes have no valid image after their first marker, so this
  // passes just because the reader does not decode them.
  e.raw(81, stretch_dibits(dib(4, 4, 0, 4, "", jpeg), 40, 4, 4, 0x00CC0020));
  const auto bitmaps = all<BitmapItem>(emf(e));
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0].bitmap, Bitmap(EncodedImage{"image/jpeg", jpeg}));
}

TEST(MetafileBitmaps, RasterOperationsMakeMasksAndPatternFills) {
  const std::string mask = dib(2, 1, 24, 0, "", std::string("\xFF\xFF\xFF\x00\x00\x00\0\0", 8));
  const std::string image = dib(2, 1, 24, 0, "", std::string("\x00\x00\x00\x00\x00\xFF\0\0", 8));
  Emf pair;
  // The first operation ANDs the mask and the second ORs the image onto the same place. White in
  // the mask leaves the background alone and black clears it for the image, so the pair becomes
  // one bitmap: transparent where the mask is white, opaque red where it is black.
  pair.raw(81, stretch_dibits(mask, 40, 2, 1, 0x008800C6)).raw(81, stretch_dibits(image, 40, 2, 1, 0x00EE0086));
  auto bitmaps = all<BitmapItem>(emf(pair));
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(rgba(bitmaps[0]), (std::vector<std::array<int, 4>>{{0, 0, 0, 0}, {255, 0, 0, 255}}));

  Emf alone;
  alone.raw(81, stretch_dibits(image, 40, 2, 1, 0x00EE0086));
  bitmaps = all<BitmapItem>(emf(alone));
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(rgba(bitmaps[0])[0][3], 0);  // ORing black changes nothing

  struct Case {
    const char* name;
    std::uint32_t rop;
    Color want;
  } fills[] = {{"blackness", 0x00000042, {0, 0, 0, 255}},
               {"whiteness", 0x00FF0062, {255, 255, 255, 255}},
               {"pattern copy", 0x00F00021, {0, 0, 255, 255}}};
  for (const auto& c : fills) {
    Emf e;
    // The blue brush matters to the pattern copy alone; blackness and whiteness have to ignore it.
    e.rec(39, {1, 0, 0xFF0000, 0}).rec(kSelect, {1});
    // BitBlt without a source bitmap.
    e.rec(76, {0, 0, 0, 0, 1, 2, 3, 4, c.rop, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto paths = all<PathItem>(emf(e));
    ASSERT_EQ(paths.size(), 1u) << c.name;
    EXPECT_EQ(paths[0].fill->color, c.want) << c.name;
    // The record gives position (1, 2) and size 3 by 4, so the far corner is (4, 6).
    expect_near(corners(paths[0]), {1, 2, 4, 6}, c.name);
  }
}

TEST(MetafileBitmaps, PaletteIndexesNameTheSelectedPalette) {
  Emf e;
  // Palette entries are stored red first, unlike a bitmap's own colour table, which starts with
  // blue.
  e.raw(49, dwords({1}) + words({0x300, 2}) + std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8));
  e.rec(48, {1});
  // The colour table holds 16-bit indexes into the selected palette, so two entries take 4 bytes
  // and the header part is 44. Pixel 0 goes through table entry 1 to the palette's second colour,
  // and pixel 1 through 0 to its first.
  const std::string bitmap = dib(2, 1, 8, 0, words({1, 0}), std::string("\x00\x01\0\0", 4), 40, 2);
  e.raw(81, stretch_dibits(bitmap, 44, 2, 1, 0x00CC0020, 1));
  const auto bitmaps = all<BitmapItem>(emf(e));
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(rgba(bitmaps[0]), (std::vector<std::array<int, 4>>{{0x40, 0x50, 0x60, 255}, {0x10, 0x20, 0x30, 255}}));
}

TEST(MetafileBitmaps, WindowsMetafileBitmapRecords) {
  const std::string bitmap = dib(1, 1, 24, 0, "", std::string("\x00\x00\xFF\x00", 4));
  struct Case {
    const char* name;
    std::uint16_t function;
    std::string params;
    std::array<double, 4> want;  // origin x, y, x end x, y end y
  } cases[] = {
      {"stretch dib", 0x0F43, dwords({0x00CC0020}) + words({0, 1, 1, 0, 0, 20, 30, 5, 4}) + bitmap, {4, 5, 34, 25}},
      {"dib stretch blt", 0x0B41, dwords({0x00CC0020}) + words({1, 1, 0, 0, 20, 30, 5, 4}) + bitmap, {4, 5, 34, 25}},
      {"dib bit blt", 0x0940, dwords({0x00CC0020}) + words({0, 0, 1, 1, 5, 4}) + bitmap, {4, 5, 5, 6}},
      {"set dib to device", 0x0D33, words({0, 1, 0, 0, 0, 1, 1, 5, 4}) + bitmap, {4, 5, 5, 6}},
  };
  for (const auto& c : cases) {
    Wmf w;
    w.raw(c.function, c.params);
    const Picture p = wmf(w);
    EXPECT_TRUE(p.diagnostics.empty()) << c.name;
    const auto bitmaps = all<BitmapItem>(p);
    ASSERT_EQ(bitmaps.size(), 1u) << c.name;
    EXPECT_EQ(rgba(bitmaps[0]), (std::vector<std::array<int, 4>>{{255, 0, 0, 255}})) << c.name;
    EXPECT_EQ(bitmaps[0].origin, (Point{c.want[0], c.want[1]})) << c.name;
    EXPECT_EQ(bitmaps[0].x_end.x, c.want[2]) << c.name;
    EXPECT_EQ(bitmaps[0].y_end.y, c.want[3]) << c.name;
  }
}

// ---- damage ----------------------------------------------------------------------

TEST(MetafileDamage, ADamagedRecordEndsThePictureWithOneDiagnostic) {
  // What was drawn before the damage stays.
  Wmf before;
  // This rectangle is in each damaged WMF below and has to survive the damage that follows it.
  before.rec(0x041B, {10, 10, 0, 0});
  const std::string rect_wmf = before.finish();
  Emf before_emf;
  before_emf.rec(kRectangle, {0, 0, 5, 5});
  const std::string rect_emf = before_emf.finish();
  const auto with = [](std::string b, std::size_t at, std::string_view bytes) {
    // Overwrites as many bytes as it is given, so the file's length and later offsets stay the
    // same.
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // A bitmap header that says 32 bytes where 40 are: no such header.
  Wmf bad_header = before;
  bad_header.raw(0x0F43, dwords({0x00CC0020}) + words({0, 1, 1, 0, 0, 1, 1, 0, 0}) +
                             dib(1, 1, 24, 0, "", std::string(4, '\0'), 32));
  // The declared size would need about 30,000,000,000 bytes of pixels. The expected reason is the
  // picture bound and not the missing data, so the size has to be checked before the length and
  // before memory is set aside.
  Wmf huge_bitmap = before;
  huge_bitmap.raw(0x0F43, dwords({0x00CC0020}) + words({0, 1, 1, 0, 0, 1, 1, 0, 0}) +
                              dib(100000, 100000, 24, 0, "", std::string(4, '\0')));
  // This size is within bounds but needs 64 * 64 * 3 = 12,288 bytes where four are present.
  Wmf short_bits = before;
  short_bits.raw(0x0F43, dwords({0x00CC0020}) + words({0, 1, 1, 0, 0, 1, 1, 0, 0}) +
                             dib(64, 64, 24, 0, "", std::string(4, '\0')));
  Wmf short_polygon = before;
  // The count promises 1000 points, 4000 bytes, and the record holds one point.
  short_polygon.rec(0x0324, {1000, 1, 2});
  Emf text_past = before_emf;
  text_past.raw(84, text_record(0, 0, "ab", 5000, 0));
  Emf object_past = before_emf;
  // One more than the highest accepted handle. Taking the limit from base keeps the case at the
  // edge when the limit changes.
  object_past.rec(39, {base::kMaxMetafileObjects + 1, 0, 0, 0});
  Emf saves = before_emf;
  // The loop runs to the limit inclusive, one save more than is accepted.
  for (std::size_t i = 0; i <= base::kMaxMetafileSavedStates; ++i) saves.rec(33, {});
  // The offsets point at the size of the record after the rectangle. In the WMF, 22 bytes of
  // placeable header, 18 of header and 14 of rectangle lead to 54. In the EMF, 88 of header, 24 of
  // rectangle and 4 of record type lead to 116. A size of zero has to be refused, since a reader
  // stepping by it would never move on.
  struct Case {
    const char* name;
    std::string bytes;
    ImageFormat format;
    std::string reason;
  } cases[] = {
      {"bitmap header of 32 bytes", bad_header.finish(), ImageFormat::Wmf, "bitmap header size 32"},
      {"bitmap past the picture bound", huge_bitmap.finish(), ImageFormat::Wmf, "outside the picture bounds"},
      {"bitmap bits cut short", short_bits.finish(), ImageFormat::Wmf, "cut short"},
      {"polygon points past the record", short_polygon.finish(), ImageFormat::Wmf, "past the record"},
      {"wmf without its end", rect_wmf.substr(0, rect_wmf.size() - 6), ImageFormat::Wmf, "end-of-file"},
      {"wmf record of no size", with(rect_wmf, 54, std::string(4, '\0')), ImageFormat::Wmf, "does not fit"},
      {"emf record past the end", with(rect_emf, 116, "\xF0\xFF\x00\x00"), ImageFormat::Emf, "does not fit"},
      {"emf record of no size", with(rect_emf, 116, std::string(4, '\0')), ImageFormat::Emf, "does not fit"},
      {"emf without its end", rect_emf.substr(0, rect_emf.size() - 20), ImageFormat::Emf, "end-of-file"},
      {"text past its record", text_past.finish(), ImageFormat::Emf, "text lies past"},
      {"object past the bound", object_past.finish(), ImageFormat::Emf, "object bound"},
      {"saved states past the bound", saves.finish(), ImageFormat::Emf, "saved states"},
  };
  for (const auto& c : cases) {
    const Picture p = read_metafile(c.bytes, c.format);
    ASSERT_EQ(p.diagnostics.size(), 1u) << c.name;
    EXPECT_NE(p.diagnostics[0].find("damaged"), std::string::npos) << c.name << ": " << p.diagnostics[0];
    EXPECT_NE(p.diagnostics[0].find(c.reason), std::string::npos) << c.name << ": " << p.diagnostics[0];
    // The rectangle drawn before the damage is still there, and nothing from the damaged record
    // was added.
    EXPECT_EQ(all<PathItem>(p).size(), 1u) << c.name;
  }
}

TEST(MetafileDamage, UnreadableHeadersGiveAnEmptyPicture) {
  const std::string e = Emf{}.finish();
  const std::string w = Wmf{}.finish();
  // The EMF signature is at byte 40. The WMF header size, counted in words, is at 24, after the 22
  // bytes of placeable header and the 2 of type. The last case passes a well-formed EMF under
  // another format, so the argument decides and not the content.
  const struct {
    const char* name;
    std::string bytes;
    ImageFormat format;
  } cases[] = {
      {"emf without its signature", std::string(e).replace(40, 4, "XXXX"), ImageFormat::Emf},
      {"emf header cut", e.substr(0, 60), ImageFormat::Emf},
      {"wmf header cut", w.substr(0, 30), ImageFormat::Wmf},
      {"wmf of another header size", std::string(w).replace(24, 2, "\x07\x00"), ImageFormat::Wmf},
      {"not a metafile format", e, ImageFormat::Png},
  };
  for (const auto& c : cases) {
    const Picture p = read_metafile(c.bytes, c.format);
    EXPECT_TRUE(p.items.empty()) << c.name;
    EXPECT_EQ(p.diagnostics.size(), 1u) << c.name;
  }
}

TEST(MetafileDamage, RecordsNotDrawnAreNamedOnce) {
  Emf e;
  // The rectangle comes after the unknown records, so they must be stepped over without ending the
  // picture. Record 999 appears twice and before 53, yet the message names it once and in
  // numerical order.
  e.rec(999, {}).rec(999, {}).rec(53, {0, 0, 0, 0}).rec(kRectangle, {0, 0, 1, 1});
  const Picture p = emf(e);
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0], "metafile: EMF records not drawn: EMF record 53, EMF record 999");
  EXPECT_EQ(all<PathItem>(p).size(), 1u);
}

// ---- EMF+ ------------------------------------------------------------------------

std::string plus_comment(std::initializer_list<std::string> records) {
  // The signature is the text "EMF+" read as a little-endian number; it tells these comments from
  // ordinary ones.
  std::string data = dwords({0x2B464D45});
  for (const auto& r : records) data += r;
  // The leading length counts the signature together with the records.
  return dwords({static_cast<std::int64_t>(data.size())}) + data;
}
std::string plus_record(std::uint16_t type, std::uint16_t flags, std::string data) {
  // The record's size includes its 12 bytes of type, flags and two lengths; the second length
  // counts the data alone.
  return words({type, flags}) + dwords({static_cast<std::int64_t>(12 + data.size()), static_cast<std::int64_t>(data.size())}) +
         data;
}
std::string floats(std::initializer_list<float> values) {
  std::string b;
  for (float v : values) test::put_float(b, v);
  return b;
}

TEST(MetafilePlus, DualFilesDrawTheirEnhancedRecordsAndPlusOnlyFilesTheirOwn) {
  // Flag 1 in the header marks a dual file, which holds the same drawing in both kinds of record;
  // 0 marks one that has EMF+ records alone.
  const std::string header_dual = plus_record(0x4001, 1, dwords({0xDBC01002, 1, 96, 96}));
  const std::string header_only = plus_record(0x4001, 0, dwords({0xDBC01002, 1, 96, 96}));
  // Flag 0x8000 says that the first value is a colour and not the number of a brush: 0xFF00FF00 is
  // opaque green, alpha first. The rectangle is x, y, width, height, so its far corner is 10 + 20
  // = 30.
  const std::string fill = plus_record(0x400A, 0x8000, dwords({0xFF00FF00, 1}) + floats({10, 10, 20, 20}));
  const std::string unknown = plus_record(0x4038, 0, "");
  Emf dual;
  // Drawing both sets would give two paths, so the single path at (0, 0, 5, 5) shows that the EMF+
  // fill was passed over.
  dual.raw(70, plus_comment({header_dual, fill})).rec(kSelect, {kNullPen}).rec(kRectangle, {0, 0, 5, 5});
  Picture p = emf(dual);
  EXPECT_TRUE(p.diagnostics.empty());
  auto paths = all<PathItem>(p);
  ASSERT_EQ(paths.size(), 1u);
  expect_near(corners(paths[0]), {0, 0, 5, 5}, "dual");

  Emf only;
  only.raw(70, plus_comment({header_only, fill, unknown}));
  p = emf(only);
  paths = all<PathItem>(p);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].fill->color, (Color{0, 255, 0, 255}));
  EXPECT_FALSE(paths[0].stroke);
  expect_near(corners(paths[0]), {10, 10, 30, 30}, "plus only");
  // The unknown EMF+ record is reported, and the fill before it is still drawn.
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_NE(p.diagnostics[0].find("EMF+ record 0x4038"), std::string::npos) << p.diagnostics[0];
}

}  // namespace
}  // namespace kavlo::metafile::reader_test
