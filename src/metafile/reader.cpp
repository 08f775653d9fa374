/*
 * Turns the bytes of a Windows metafile, WMF or EMF, into a Picture of drawn items, bounds, pixel
 * size and diagnostics. read_metafile picks the format and runs play_wmf or play_emf, which walk
 * the records in file order and forward them to one Player. That Player holds the drawing state,
 * the object table and the drawing budget, so a record's effect depends on those before it. Damage
 * is raised through stop and caught in read_metafile, which keeps what was drawn until then. EMF+
 * data is gathered during the EMF walk and replayed afterwards if it is the sole drawing.
 */
#include "metafile/reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/limits.h"
#include "media/byte_order.h"
#include "metafile/dib.h"
#include "metafile/emf_plus.h"
#include "metafile/fields.h"
#include "metafile/player.h"

namespace kavlo::metafile {

namespace {

using detail::BrushObject;
using detail::Fields;
using detail::FontObject;
using detail::PaletteObject;
using detail::PenObject;
using detail::Player;
using detail::RegionObject;
using media::detail::le16;
using media::detail::le32;

// Ends the replay from any depth. read_metafile catches the exception and reports the reason as a
// diagnostic, and the items already in the picture stay, so text passed here should read well
// after "drawn up to its damage:".
[[noreturn]] void stop(std::string reason) { throw detail::Stop{std::move(reason)}; }

// ---- WMF ---------------------------------------------------------------

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

// Takes x from the lower offset and y from the next word, which is the order inside the point
// arrays of polygon records.
Point wpt(const Fields& f, std::size_t at) { return {double(f.s16(at)), double(f.s16(at + 2))}; }

// Reads a packed DIB, where header, colour table and pixels follow one another up to the end of
// the record. The length of the first two is computed from the header itself, and the rest is
// split there. On failure the result is empty and problem says why.
std::optional<Bitmap> wmf_dib(const Fields& f, std::size_t at, bool palette_indexes, const Player& player,
                              std::string& problem) {
  if (!f.has(at, 4)) {
    problem = "bitmap is cut short";
    return std::nullopt;
  }
  const std::string_view rest = f.slice(at, f.size() - at);
  const auto header = dib_header_length(rest, palette_indexes);
  if (!header) {
    // This call is made for its error text: read_dib gets no pixels and its result is dropped, so
    // that problem names the actual defect of the header. The general message on the next line is
    // used if it leaves none.
    read_dib(rest, {}, palette_indexes, player.state.palette, false, problem);
    if (problem.empty()) problem = "bitmap header cannot be read";
    return std::nullopt;
  }
  // The computed length comes from fields in the data and may exceed what the record holds.
  // Without this test the second substr below would throw std::out_of_range, which read_metafile
  // does not catch.
  if (*header > rest.size()) {
    problem = "bitmap colour table is cut short";
    return std::nullopt;
  }
  return read_dib(rest.substr(0, *header), rest.substr(*header), palette_indexes, player.state.palette, false,
                  problem);
}

// Crops a bitmap to the source rectangle (from the top-left), when it lies
// inside and is not the whole.
void crop(Bitmap& bmp, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  // A bitmap held in another form than Pixels has no rows to cut here and passes through whole.
  auto* px = std::get_if<Pixels>(&bmp);
  // A negative width or height, as in a mirrored source, also leaves the bitmap uncropped instead
  // of failing.
  if (!px || w <= 0 || h <= 0 || x < 0 || y < 0) return;
  // The sums are made in 64 bits, so source values that came from 16-bit or 32-bit fields cannot
  // overflow and slip past this test.
  if (x + w > px->width || y + h > px->height) return;
  if (x == 0 && y == 0 && w == px->width && h == px->height) return;
  Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
  // Copies one row at a time, since the source rows are wider than the result. With a source 10
  // pixels wide and x = 2, y = 1, the first row starts at byte (1 * 10 + 2) * 4 = 48.
  for (std::int64_t row = 0; row < h; ++row)
    std::memcpy(out.rgba.data() + std::size_t(row) * std::size_t(w) * 4,
                px->rgba.data() + (std::size_t(y + row) * px->width + std::size_t(x)) * 4, std::size_t(w) * 4);
  *px = std::move(out);
}

// A DIB's rows in the source rectangle of a StretchDIBits or
// SetDIBitsToDevice, whose y counts from the bottom of a bottom-up bitmap.
void crop_bottom_up(Bitmap& bmp, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  // Converts y to a distance from the top and lets crop do the rest. In a bitmap 100 rows high, y
  // = 10 and h = 30 give 100 - 10 - 30 = 60, so rows 60 to 89 from the top are kept. A rectangle
  // reaching above the bitmap gives a negative y, which crop ignores.
  auto* px = std::get_if<Pixels>(&bmp);
  if (!px) return;
  crop(bmp, x, std::int64_t{px->height} - y - h, w, h);
}

// Reads a LOGFONT with 16-bit measures. The word at offset 6, the orientation, is passed over and
// the escapement alone sets the angle.
FontObject wmf_font(const Fields& f, std::size_t at) {
  FontObject font;
  font.height = f.s16(at);
  font.width = f.s16(at + 2);
  font.escapement = f.s16(at + 4);
  // The field is signed in the file but unsigned in FontObject. A negative weight becomes 0
  // instead of wrapping to a huge number.
  font.weight = static_cast<std::uint32_t>(std::max(0, f.s16(at + 8)));
  font.italic = f.u8(at + 10) != 0;
  font.underline = f.u8(at + 11) != 0;
  font.strike = f.u8(at + 12) != 0;
  font.charset = f.u8(at + 13);
  std::string face;
  // The face name takes at most 32 bytes and ends at a zero byte, at the end of that space or at
  // the end of the record, whichever comes first, so a record with a shortened name still gives a
  // font.
  for (std::size_t i = at + 18; i < at + 50 && f.has(i, 1); ++i) {
    const char c = static_cast<char>(f.u8(i));
    if (c == 0) break;
    face.push_back(c);
  }
  // The name is decoded with character set 0, not with the font's own character set, which applies
  // to the text drawn with it.
  font.face = detail::decode_8bit_text(face, 0);
  return font;
}

std::vector<Rect> wmf_region_rects(const Fields& f, std::size_t at) {
  // nextInChain, ObjectType, ObjectCount, RegionSize, ScanCount, maxScan,
  // bounding box, then the scans.
  std::vector<Rect> rects;
  const std::uint32_t scans = f.u16(at + 10);
  const Rect box{double(f.s16(at + 14)), double(f.s16(at + 16)), double(f.s16(at + 18)), double(f.s16(at + 20))};
  std::size_t p = at + 22;
  // A list that ends early is not an error: the scans read so far are used.
  for (std::uint32_t i = 0; i < scans && f.has(p, 6); ++i) {
    const std::uint32_t count = f.u16(p);
    const double top = f.s16(p + 2), bottom = f.s16(p + 4);
    p += 6;
    // The count is of x coordinates, two to a rectangle. A scan with count 4 gives two rectangles
    // with the same top and bottom and moves p on by 8 bytes. The k + 1 test keeps an odd count
    // from forming half a pair.
    for (std::uint32_t k = 0; k + 1 < count && f.has(p, 4); k += 2, p += 4)
      rects.push_back(Rect{double(f.s16(p)), top, double(f.s16(p + 2)), bottom});
    p += 2;  // the count again
  }
  // A region without usable scans falls back to its bounding box, provided that box has an area.
  if (rects.empty() && box.right > box.left && box.bottom > box.top) rects.push_back(box);
  return rects;
}

// Works in three steps: the optional placeable header, the standard 18-byte header, then the
// records. The frame must be settled before the replay starts, so a file without a placeable
// header is scanned once ahead of it. Returns at the end-of-file record and leaves through stop on
// damage.
void play_wmf(std::string_view b, Picture& picture, Player& player, std::set<std::string>& skipped) {
  std::size_t at = 0;
  player.frame_origin_viewport = true;
  if (b.size() >= 4 && le32(b, 0) == kPlaceableKey) {
    if (b.size() < 22) stop("placeable header is cut short");
    const Fields f(b.substr(0, 22));
    const double l = f.s16(6), t = f.s16(8), r = f.s16(10), bo = f.s16(12);
    const double inch = f.u16(14);
    // A frame without width or height is ignored, which leaves frame_known unset and lets the scan
    // further down look for a window instead. The corners may come in either order and are sorted.
    if (r != l && bo != t) {
      player.frame = Rect{std::min(l, r), std::min(t, bo), std::max(l, r), std::max(t, bo)};
      player.frame_known = true;
    }
    // The header states units per inch, and there are 25.4 mm to an inch: 1440 units give about
    // 56.7 per millimetre. A zero keeps the player's own value.
    if (inch > 0) player.device_per_mm_x = player.device_per_mm_y = inch / 25.4;
    at = 22;
  }
  if (b.size() - at < 18) stop("header is cut short");
  const Fields header(b.substr(at, 18));
  const std::uint32_t type = header.u16(0), header_words = header.u16(2);
  // The type is 1 or 2 and the header measures nine 16-bit words, the same 18 bytes checked above.
  if ((type != 1 && type != 2) || header_words != 9) stop("header is not one of a Windows metafile");
  player.reserve_objects(header.u16(10));
  at += 18;
  if (player.frame_known) picture.bounds = player.frame;
  // Without a placeable header, the first window the records set is the
  // picture's frame.
  if (!player.frame_known) {
    std::optional<Point> org, ext;
    // Looks ahead for the first window origin and the first window extent and stops once it has
    // both. It changes no drawing state, and on a malformed record it just ends, because the main
    // loop meets the same record and reports it.
    for (std::size_t p = at, n = 0; p + 6 <= b.size() && n < base::kMaxMetafileRecords && !(org && ext); ++n) {
      const std::uint64_t size = std::uint64_t{le32(b, p)} * 2;
      const std::uint32_t fn = le16(b, p + 4);
      if (size < 6 || size > b.size() - p || fn == 0) break;
      // The parameters are stored y first, so y is at p + 6 and x at p + 8. Ten bytes are the six
      // of the record head plus these two words.
      if (fn == 0x020B && size >= 10 && !org) org = Point{double(std::int16_t(le16(b, p + 8))), double(std::int16_t(le16(b, p + 6)))};
      if (fn == 0x020C && size >= 10 && !ext) ext = Point{double(std::int16_t(le16(b, p + 8))), double(std::int16_t(le16(b, p + 6)))};
      p += static_cast<std::size_t>(size);
    }
    // An extent may be negative when an axis is flipped, hence the min and max. Origin (0, 100)
    // with extent (200, -100) gives a frame from (0, 0) to (200, 100). A missing origin counts as
    // (0, 0).
    if (ext && ext->x != 0 && ext->y != 0) {
      const Point o = org.value_or(Point{});
      player.frame = Rect{std::min(o.x, o.x + ext->x), std::min(o.y, o.y + ext->y), std::max(o.x, o.x + ext->x),
                          std::max(o.y, o.y + ext->y)};
      player.frame_known = true;
      picture.bounds = player.frame;
    }
  }
  std::size_t records = 0;
  while (true) {
    // The offset never passes the end of the data, because a record is checked to fit before it is
    // stepped over, so this unsigned subtraction cannot wrap.
    if (b.size() - at < 6) stop("records end before the end-of-file record");
    // Sizes are counted in 16-bit words. Doubling in 64 bits matters: 0x80000001 words would wrap
    // to 2 bytes in 32-bit arithmetic. The minimum of 6 bytes is the record head itself, and it
    // also ensures that the loop moves on.
    const std::uint64_t size = std::uint64_t{le32(b, at)} * 2;
    const std::uint32_t fn = le16(b, at + 4);
    if (size < 6 || size > b.size() - at) stop("record size " + std::to_string(size) + " does not fit the file");
    if (size > base::kMaxMetafileRecordBytes) stop("record is larger than the record bound");
    if (++records > base::kMaxMetafileRecords) stop("more records than the record bound");
    // Tested once per record, so a single record may still overshoot the bound before the replay
    // ends.
    if (player.over_budget()) stop("the picture draws more than the drawing bound");
    // The view starts after the size and function number, so offset 0 in the cases below is the
    // first parameter.
    const Fields f(b.substr(at + 6, static_cast<std::size_t>(size) - 6));
    // Moves on before the switch, so a case may break at any point and the next record is still
    // found.
    at += static_cast<std::size_t>(size);
    auto& s = player.state;
    switch (fn) {
      case 0x0000: return;
      case 0x0102: s.opaque_background = f.u16(0) == 2; break;
      case 0x0103: s.map_mode = f.u16(0); break;
      case 0x0106: s.winding = f.u16(0) == 2; break;
      case 0x012E: s.text_align = f.u16(0); break;
      case 0x0201: s.background = player.resolve_color(f.u32(0)); break;
      case 0x0209: s.text_color = player.resolve_color(f.u32(0)); break;
      // Parameters lie in the reverse of the call's order: y at offset 0, x at offset 2. The same
      // holds for the other origin, extent and move records.
      case 0x020B: s.window_org = {double(f.s16(2)), double(f.s16(0))}; break;
      case 0x020C: s.window_ext = {double(f.s16(2)), double(f.s16(0))}; break;
      // The extra flag records that the file itself chose a viewport, which the values alone could
      // not tell from a default.
      case 0x020D: s.viewport_org = {double(f.s16(2)), double(f.s16(0))}, s.viewport_org_set = true; break;
      case 0x020E: s.viewport_ext = {double(f.s16(2)), double(f.s16(0))}, s.viewport_ext_set = true; break;
      case 0x020F: s.window_org = {s.window_org.x + f.s16(2), s.window_org.y + f.s16(0)}; break;
      case 0x0211: s.viewport_org = {s.viewport_org.x + f.s16(2), s.viewport_org.y + f.s16(0)}; break;
      case 0x0410:
      case 0x0412: {
        // yDenom, yNum, xDenom, xNum.
        const double yd = f.s16(0), yn = f.s16(2), xd = f.s16(4), xn = f.s16(6);
        // A zero divisor leaves the extent as it was.
        if (xd == 0 || yd == 0) break;
        Point& e = fn == 0x0410 ? s.window_ext : s.viewport_ext;
        // Scales the current extent in place: an x extent of 1000 with numerator 1 and denominator
        // 2 becomes 500.
        e = {e.x * xn / xd, e.y * yn / yd};
        break;
      }
      case 0x001E:
        if (!player.save()) stop("saved states exceed the bound");
        break;
      // A zero is turned into -1, the relative form that means the most recently saved state.
      case 0x0127: player.restore(f.s16(0) == 0 ? -1 : f.s16(0)); break;
      // Palettes and regions are selected through the same call further down, as one object table
      // holds every kind and the index alone names the entry.
      case 0x012D: player.select_object(f.u16(0)); break;
      case 0x01F0: player.delete_object(f.u16(0)); break;
      case 0x0234: player.select_object(f.u16(0)); break;
      case 0x02FA: {
        PenObject pen;
        pen.style = f.u16(0);
        pen.width = f.s16(2);
        pen.color = player.resolve_color(f.u32(6));
        // A pen of width 0 is one device pixel wide at any scale, hence cosmetic.
        pen.cosmetic = pen.width == 0;
        // WMF create records do not name an index; the table position follows from the order of
        // creation and deletion. A record that is skipped without creating something would shift
        // the objects that later select records refer to.
        if (!player.create_object(pen)) stop("objects exceed the object bound");
        break;
      }
      case 0x02FC: {
        if (!player.create_object(player.logical_brush(f.u16(0), f.u32(2), f.u16(6))))
          stop("objects exceed the object bound");
        break;
      }
      case 0x0142: {
        BrushObject brush;
        brush.style = 5;
        const bool pal = f.u16(2) == 1;
        std::string problem;
        auto bmp = wmf_dib(f, 4, pal, player, problem);
        // An unreadable pattern does not end the replay. A mid-grey brush of style 0 takes its
        // place, so that the table position is still filled.
        if (bmp && std::holds_alternative<Pixels>(*bmp)) brush.pattern = std::get<Pixels>(std::move(*bmp));
        else brush.style = 0, brush.color = Color{128, 128, 128, 255};
        if (!player.create_object(std::move(brush))) stop("objects exceed the object bound");
        break;
      }
      case 0x02FB:
        if (!player.create_object(wmf_font(f, 0))) stop("objects exceed the object bound");
        break;
      case 0x00F7: {
        PaletteObject pal;
        const std::uint32_t n = f.u16(2);
        // The stated entry count is trusted only as far as the record reaches, and shorter
        // palettes keep the entries that are there. The fourth byte of an entry holds flags, so
        // alpha is set to opaque.
        for (std::uint32_t i = 0; i < n && f.has(4 + 4 * i, 4); ++i)
          pal.colors.push_back(Color{f.u8(4 + 4 * i), f.u8(5 + 4 * i), f.u8(6 + 4 * i), 255});
        if (!player.create_object(std::move(pal))) stop("objects exceed the object bound");
        break;
      }
      case 0x06FF:
        if (!player.create_object(RegionObject{wmf_region_rects(f, 0)})) stop("objects exceed the object bound");
        break;
      case 0x012C: player.select_object(f.u16(0)); break;
      case 0x0228:
      case 0x012B: {
        // std::get_if gives null both for a null pointer and for an object of another kind, so an
        // index that names no region draws nothing.
        const auto* region = std::get_if<RegionObject>(player.object(f.u16(0)));
        if (!region) break;
        // 0x0228 names its own brush, while 0x012B paints with the one selected at the moment.
        const BrushObject* brush = fn == 0x0228 ? std::get_if<BrushObject>(player.object(f.u16(2))) : &s.brush;
        if (brush) player.fill_rects_with(region->rects, *brush, true);
        break;
      }
      case 0x0214: player.move_to({double(f.s16(2)), double(f.s16(0))}); break;
      case 0x0213: player.line_to({double(f.s16(2)), double(f.s16(0))}); break;
      case 0x0324:
      case 0x0325: {
        const std::uint32_t n = f.u16(0);
        // The check precedes the allocation, so the vector is never larger than the points present
        // in the record.
        if (!f.has(2, std::size_t{n} * 4)) stop("polygon points lie past the record");
        std::vector<Point> pts(n);
        for (std::uint32_t i = 0; i < n; ++i) pts[i] = wpt(f, 2 + 4 * i);
        player.poly(pts, fn == 0x0324, false, false);
        break;
      }
      case 0x0538: {
        const std::uint32_t polys = f.u16(0);
        if (!f.has(2, std::size_t{polys} * 2)) stop("polygon counts lie past the record");
        std::vector<std::uint32_t> counts(polys);
        std::size_t total = 0;
        // Sums the counts while reading them. At most 65535 polygons of 65535 points each give
        // 4294836225, which still fits 32 bits.
        for (std::uint32_t i = 0; i < polys; ++i) total += counts[i] = f.u16(2 + 2 * i);
        const std::size_t p0 = 2 + std::size_t{polys} * 2;
        if (!f.has(p0, total * 4)) stop("polygon points lie past the record");
        std::vector<Point> pts(total);
        for (std::size_t i = 0; i < total; ++i) pts[i] = wpt(f, p0 + 4 * i);
        player.poly_polygon(pts, counts, true);
        break;
      }
      case 0x041B:
        player.rectangle({double(f.s16(6)), double(f.s16(4)), double(f.s16(2)), double(f.s16(0))});
        break;
      case 0x0418: player.ellipse({double(f.s16(6)), double(f.s16(4)), double(f.s16(2)), double(f.s16(0))}); break;
      case 0x061C:
        player.round_rectangle({double(f.s16(10)), double(f.s16(8)), double(f.s16(6)), double(f.s16(4))},
                               f.s16(2), f.s16(0));
        break;
      case 0x0817:
      case 0x081A:
      case 0x0830:
        player.arc({double(f.s16(14)), double(f.s16(12)), double(f.s16(10)), double(f.s16(8))}, wpt(f, 4), wpt(f, 0),
                   fn == 0x0817 ? 0 : fn == 0x0830 ? 1 : 2);
        break;
      case 0x0415:
      case 0x0416: {
        const Rect r{double(f.s16(6)), double(f.s16(4)), double(f.s16(2)), double(f.s16(0))};
        if (fn == 0x0416) player.intersect_clip(r);
        else player.exclude_clip(r);
        break;
      }
      case 0x0220: player.offset_clip(f.s16(2), f.s16(0)); break;
      case 0x041F: {
        const Point p{double(f.s16(6)), double(f.s16(4))};
        const Color c = player.resolve_color(f.u32(0));
        // A single pixel is drawn as a filled square one unit wide, from the given point to the
        // point plus one.
        player.fill_rects_with(std::vector<Rect>{Rect{p.x, p.y, p.x + 1, p.y + 1}}, BrushObject{0, c, 0, {}}, true);
        break;
      }
      case 0x0521: {
        const std::uint32_t n = f.u16(0);
        // The string is padded to an even length, and the position follows it. For n = 5 the
        // padded length is 6, so y is at offset 8 and x at 10; for n = 4 it stays 4.
        const std::size_t padded = (std::size_t{n} + 1) & ~std::size_t{1};
        const std::string_view str = f.slice(2, n);
        const Point p{double(f.s16(2 + padded + 2)), double(f.s16(2 + padded))};
        player.text(p, detail::decode_8bit_text(str, s.font.charset), 0, std::nullopt, std::nullopt, false);
        break;
      }
      case 0x0A32: {
        const Point p{double(f.s16(2)), double(f.s16(0))};
        const std::uint32_t n = f.u16(4), options = f.u16(6);
        std::size_t p0 = 8;
        std::optional<Rect> rect;
        // The rectangle is present in the record only if it is used, as background (0x0002) or as
        // clip (0x0004). With neither, the string begins 8 bytes earlier.
        if (options & 0x0006) {
          rect = Rect{double(f.s16(8)), double(f.s16(10)), double(f.s16(12)), double(f.s16(14))};
          p0 += 8;
        }
        const std::string_view str = f.slice(p0, n);
        double advance = 0;
        const std::size_t dx_at = p0 + ((std::size_t{n} + 1) & ~std::size_t{1});
        // The spacing array is optional. If it is missing or incomplete, advance stays 0;
        // otherwise the entries are summed into the total width of the text and the single
        // distances are not kept.
        if (f.has(dx_at, std::size_t{n} * 2))
          for (std::uint32_t i = 0; i < n; ++i) advance += f.s16(dx_at + 2 * i);
        player.text(p, detail::decode_8bit_text(str, s.font.charset), advance,
                    (options & 0x0002) ? rect : std::nullopt, (options & 0x0004) ? rect : std::nullopt, false);
        break;
      }
      case 0x061D: {
        const std::uint32_t rop = f.u32(0);
        const double h = f.s16(4), w = f.s16(6), y = f.s16(8), x = f.s16(10);
        player.pattern_blit({x, y, x + w, y + h}, rop);
        break;
      }
      case 0x0940:
      case 0x0B41: {
        // DIBBITBLT: rop, ySrc, xSrc, height, width, yDest, xDest, DIB;
        // DIBSTRETCHBLT: rop, srcHeight, srcWidth, ySrc, xSrc, destHeight,
        // destWidth, yDest, xDest, DIB. Without a bitmap the record has one
        // reserved word more and paints with the brush.
        const bool stretch = fn == 0x0B41;
        const std::size_t fixed = stretch ? 20 : 16;
        const std::uint32_t rop = f.u32(0);
        const bool no_bitmap = f.size() == fixed;
        const std::size_t o = no_bitmap ? 2 : 0;
        double sx, sy, sw, sh, dx, dy, dw, dh;
        if (stretch) {
          sh = f.s16(4), sw = f.s16(6), sy = f.s16(8), sx = f.s16(10);
          dh = f.s16(12 + o), dw = f.s16(14 + o), dy = f.s16(16 + o), dx = f.s16(18 + o);
        } else {
          sy = f.s16(4), sx = f.s16(6), dh = f.s16(8 + o), dw = f.s16(10 + o), dy = f.s16(12 + o), dx = f.s16(14 + o);
          // This record has no source size of its own, since it does not scale: the source is as
          // large as the destination.
          sw = dw, sh = dh;
        }
        if (no_bitmap) {
          player.pattern_blit({dx, dy, dx + dw, dy + dh}, rop);
          break;
        }
        std::string problem;
        auto bmp = wmf_dib(f, fixed, false, player, problem);
        // Unlike an unreadable pattern brush, an unreadable picture ends the replay here, with the
        // reason from wmf_dib.
        if (!bmp) stop(problem);
        crop(*bmp, std::int64_t(sx), std::int64_t(sy), std::int64_t(sw), std::int64_t(sh));
        player.bitmap(std::move(*bmp), {dx, dy, dx + dw, dy + dh}, rop);
        break;
      }
      case 0x0F43: {
        // rop, colour use, srcHeight, srcWidth, ySrc, xSrc, destHeight,
        // destWidth, yDest, xDest, DIB.
        const std::uint32_t rop = f.u32(0);
        const bool pal = f.u16(4) == 1;
        const double sh = f.s16(6), sw = f.s16(8), sy = f.s16(10), sx = f.s16(12);
        const double dh = f.s16(14), dw = f.s16(16), dy = f.s16(18), dx = f.s16(20);
        std::string problem;
        auto bmp = wmf_dib(f, 22, pal, player, problem);
        if (!bmp) stop(problem);
        // The source y counts from the bottom here, unlike in the two blit records above, which
        // crop from the top.
        crop_bottom_up(*bmp, std::int64_t(sx), std::int64_t(sy), std::int64_t(sw), std::int64_t(sh));
        player.bitmap(std::move(*bmp), {dx, dy, dx + dw, dy + dh}, rop);
        break;
      }
      case 0x0D33: {
        // colour use, scan count, start scan, yDib, xDib, height, width,
        // yDest, xDest, DIB.
        const bool pal = f.u16(0) == 1;
        const double sy = f.s16(6), sx = f.s16(8), h = f.s16(10), w = f.s16(12), dy = f.s16(14), dx = f.s16(16);
        std::string problem;
        auto bmp = wmf_dib(f, 18, pal, player, problem);
        if (!bmp) stop(problem);
        crop_bottom_up(*bmp, std::int64_t(sx), std::int64_t(sy), std::int64_t(w), std::int64_t(h));
        // There is no scaling and no raster operation in this record, so the source size also
        // serves as the destination size and the pixels are copied.
        player.bitmap(std::move(*bmp), {dx, dy, dx + w, dy + h}, detail::kSrcCopy);
        break;
      }
      case 0x01F9:
        // A pattern brush of an old device-dependent bitmap: its slot is
        // taken, and it paints grey.
        if (!player.create_object(BrushObject{0, Color{128, 128, 128, 255}, 0, {}}))
          stop("objects exceed the object bound");
        break;
      case 0x0104: case 0x0105: case 0x0107: case 0x0108: case 0x020A: case 0x0231: case 0x0035: case 0x0037:
      case 0x0139: case 0x0149: case 0x0626: case 0x0436:
        break;  // state that changes nothing drawn here
      // Names the record by four hex digits, highest first, for example "WMF record 0x0940". The
      // set merges repeats, so a record type that occurs many times is reported once.
      default: skipped.insert("WMF record 0x" + [fn] {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string h;
        for (int shift = 12; shift >= 0; shift -= 4) h.push_back(hex[(fn >> shift) & 15]);
        return h;
      }());
    }
  }
}

// ---- EMF ---------------------------------------------------------------

constexpr std::uint32_t kEmfSignature = 0x464D4520;
// A handle with the top bit set names one of the system's stock objects; the remaining bits are
// its number. Other handles are indexes into the file's own objects.
constexpr std::uint32_t kStock = 0x80000000;

Rect erect(const Fields& f, std::size_t at) {
  return {double(f.s32(at)), double(f.s32(at + 4)), double(f.s32(at + 8)), double(f.s32(at + 12))};
}
Point ept(const Fields& f, std::size_t at) { return {double(f.s32(at)), double(f.s32(at + 4))}; }

detail::Xform xform_at(const Fields& f, std::size_t at) {
  return {f.real(at), f.real(at + 4), f.real(at + 8), f.real(at + 12), f.real(at + 16),
          f.real(at + 20)};
}

// Header and pixels are two separate blocks, each with its own offset and length. With
// record_offset 8, an off_bmi of 80 is field offset 72. The lower bounds are tested first because
// the unsigned subtraction would otherwise wrap.
std::optional<Bitmap> emf_dib(const Fields& f, std::size_t record_offset, std::uint32_t off_bmi, std::uint32_t cb_bmi,
                              std::uint32_t off_bits, std::uint32_t cb_bits, bool pal, bool alpha,
                              const Player& player, std::string& problem) {
  // Offsets count from the record's start, eight bytes before its fields.
  if (off_bmi < record_offset || off_bits < record_offset || !f.has(off_bmi - record_offset, cb_bmi) ||
      !f.has(off_bits - record_offset, cb_bits)) {
    problem = "bitmap lies past its record";
    return std::nullopt;
  }
  return read_dib(f.slice(off_bmi - record_offset, cb_bmi), f.slice(off_bits - record_offset, cb_bits), pal,
                  player.state.palette, alpha, problem);
}

// Folds an AlphaBlend blend function into the pixels' own alpha, so the bitmap can then be drawn
// as an ordinary one. Bits 16 to 23 are the constant alpha, and bit 24 says that the bitmap
// carries alpha per pixel.
void alpha_blend(Bitmap& bmp, std::uint32_t blend) {
  auto* px = std::get_if<Pixels>(&bmp);
  if (!px) return;
  const std::uint32_t constant = (blend >> 16) & 0xFF;
  const bool per_pixel = ((blend >> 24) & 1) != 0;
  for (std::size_t i = 0; i + 3 < px->rgba.size(); i += 4) {
    std::uint8_t* p = px->rgba.data() + i;
    // Such colours arrive already multiplied by their alpha and are divided back here: 64 at alpha
    // 128 becomes 64 * 255 / 128 = 127. Alpha 0 would divide by zero, and at 255 the colour is
    // unchanged. The min caps colours larger than their alpha.
    if (per_pixel && p[3] != 0 && p[3] != 255) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, p[c] * 255u / p[3]));
    }
    // Both alphas multiply: a pixel alpha of 128 with a constant of 128 gives 128 * 128 / 255 =
    // 64. Without per-pixel alpha the stored value is ignored and 255 stands in for it.
    p[3] = static_cast<std::uint8_t>(std::uint32_t{per_pixel ? p[3] : 255u} * constant / 255);
  }
}

// Reads count points that are stride bytes apart, with read turning an offset into a point, so
// 16-bit and 32-bit records share it. The length is checked before the vector is allocated, so a
// false count cannot claim memory.
template <class Read>
std::vector<Point> points(const Fields& f, std::size_t at, std::uint32_t count, std::size_t stride, Read read) {
  if (!f.has(at, std::size_t{count} * stride)) stop("points lie past their record");
  std::vector<Point> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = read(at + stride * i);
  return out;
}

// Sets scale and frame from the header, then replays the records up to the end-of-file record. The
// entries added to emf_plus are views into b, so b must outlive them. emf_plus_only is written at
// the end-of-file record alone; a damaged file leaves it as the caller set it.
void play_emf(std::string_view b, Picture& picture, Player& player, std::set<std::string>& skipped,
              bool& emf_plus_only, std::vector<std::string_view>& emf_plus) {
  if (b.size() < 88) stop("header is cut short");
  const Fields h(b.substr(8, std::min<std::size_t>(le32(b, 4), b.size()) - 8));
  if (le32(b, 0) != 1 || h.u32(32) != kEmfSignature) stop("header is not one of an enhanced metafile");
  const Rect bounds = erect(h, 0), frame = erect(h, 16);
  const double dev_x = h.s32(64), dev_y = h.s32(68), mm_x = h.s32(72), mm_y = h.s32(76);
  // Device size in pixels over size in millimetres gives the scale. If one of the four is not
  // positive, the player's own scale stays. This must come before the frame, which is converted
  // with it.
  if (dev_x > 0 && dev_y > 0 && mm_x > 0 && mm_y > 0) {
    player.device_per_mm_x = dev_x / mm_x;
    player.device_per_mm_y = dev_y / mm_y;
  }
  // The frame is in hundredths of a millimetre; the picture's bounds are
  // it in device units.
  if (frame.right > frame.left && frame.bottom > frame.top) {
    // With a device of 1920 pixels over 480 mm the scale is 4, so a frame edge at 21000, or 210
    // mm, lands at 840.
    player.frame = Rect{frame.left * player.device_per_mm_x / 100, frame.top * player.device_per_mm_y / 100,
                        frame.right * player.device_per_mm_x / 100, frame.bottom * player.device_per_mm_y / 100};
  } else {
    // The header's bounds include their last pixel, so 0 to 99 is 100 wide and the right and
    // bottom edges need one more.
    player.frame = Rect{bounds.left, bounds.top, bounds.right + 1, bounds.bottom + 1};
  }
  player.frame_known = player.frame.width() > 0 && player.frame.height() > 0;
  picture.bounds = player.frame;
  player.reserve_objects(h.u16(44));
  bool drew_emf = false;
  bool saw_plus = false, plus_dual = false;
  std::size_t at = 0, records = 0;
  while (true) {
    if (b.size() - at < 8) stop("records end before the end-of-file record");
    const std::uint32_t type = le32(b, at), size = le32(b, at + 4);
    // Sizes here are in bytes and cover the type and size fields, and records keep to multiples of
    // four. The minimum of 8 keeps the loop moving.
    if (size < 8 || size % 4 != 0 || size > b.size() - at)
      stop("record size " + std::to_string(size) + " does not fit the file");
    if (size > base::kMaxMetafileRecordBytes) stop("record is larger than the record bound");
    if (++records > base::kMaxMetafileRecords) stop("more records than the record bound");
    if (player.over_budget()) stop("the picture draws more than the drawing bound");
    // Field offsets count from after the 8-byte record head, so a documented record offset of 24
    // is read at 16.
    const Fields f(b.substr(at + 8, size - 8));
    at += size;
    auto& s = player.state;
    // Compared after the switch to learn whether this record added an item to the picture.
    const std::size_t items_before = picture.items.size();
    switch (type) {
      // The walk starts at offset 0, so the header comes by as the first record; it has been read
      // above.
      case 1: break;
      case 14:
        // EMF+ is played if it was present, was not marked as dual and no plain record drew
        // anything. In a dual file the plain records hold the whole picture already, and playing
        // both would draw it twice.
        emf_plus_only = saw_plus && !plus_dual && !drew_emf;
        return;
      case 2: case 3: case 4: case 5: case 6: case 85: case 86: case 87: case 88: case 89: {
        const bool small = type >= 85;
        const std::uint32_t n = f.u32(16);
        const auto pts = small ? points(f, 20, n, 4, [&](std::size_t p) { return Point{double(f.s16(p)), double(f.s16(p + 2))}; })
                               : points(f, 20, n, 8, [&](std::size_t p) { return ept(f, p); });
        // The 16-bit forms run parallel to the 32-bit ones, so 85 becomes 2 and 89 becomes 6.
        const std::uint32_t kind = small ? type - 83 : type;
        // The three flags of poly are, in order: closed, Bezier curves, and continuing from the
        // current position.
        switch (kind) {
          case 2: player.poly(pts, false, true, false); break;
          case 3: player.poly(pts, true, false, false); break;
          case 4: player.poly(pts, false, false, false); break;
          case 5: player.poly(pts, false, true, true); break;
          case 6: player.poly(pts, false, false, true); break;
        }
        break;
      }
      case 7: case 8: case 90: case 91: {
        const bool small = type >= 90;
        const std::uint32_t polys = f.u32(16), total = f.u32(20);
        if (!f.has(24, std::size_t{polys} * 4)) stop("polygon counts lie past the record");
        std::vector<std::uint32_t> counts(polys);
        for (std::uint32_t i = 0; i < polys; ++i) counts[i] = f.u32(24 + 4 * i);
        const std::size_t p0 = 24 + std::size_t{polys} * 4;
        const auto pts = small ? points(f, p0, total, 4, [&](std::size_t p) { return Point{double(f.s16(p)), double(f.s16(p + 2))}; })
                               : points(f, p0, total, 8, [&](std::size_t p) { return ept(f, p); });
        const bool closed = type == 8 || type == 91;
        if (closed) {
          player.poly_polygon(pts, counts, true);
        } else {
          std::size_t k = 0;
          for (std::uint32_t c : counts) {
            // A count larger than the points left ends the list, and the lines before it stay
            // drawn. k never exceeds the number of points, so the subtraction cannot wrap.
            if (c > pts.size() - k) break;
            player.poly(std::span<const Point>(pts).subspan(k, c), false, false, false);
            k += c;
          }
        }
        break;
      }
      case 9: s.window_ext = ept(f, 0); break;
      case 10: s.window_org = ept(f, 0); break;
      case 11: s.viewport_ext = ept(f, 0), s.viewport_ext_set = true; break;
      case 12: s.viewport_org = ept(f, 0), s.viewport_org_set = true; break;
      case 31: case 32: {
        const double xn = f.s32(0), xd = f.s32(4), yn = f.s32(8), yd = f.s32(12);
        if (xd == 0 || yd == 0) break;
        // 32 scales the window and 31 the viewport, with the numerator ahead of the denominator
        // and x ahead of y, unlike in WMF.
        Point& e = type == 32 ? s.window_ext : s.viewport_ext;
        e = {e.x * xn / xd, e.y * yn / yd};
        break;
      }
      case 17: s.map_mode = f.u32(0); break;
      case 18: s.opaque_background = f.u32(0) == 2; break;
      case 19: s.winding = f.u32(0) == 2; break;
      case 22: s.text_align = f.u32(0); break;
      case 24: s.text_color = player.resolve_color(f.u32(0)); break;
      case 25: s.background = player.resolve_color(f.u32(0)); break;
      case 57: s.clockwise_arcs = f.u32(0) == 2; break;
      case 27: player.move_to(ept(f, 0)); break;
      case 54: player.line_to(ept(f, 0)); break;
      case 29: player.exclude_clip(erect(f, 0)); break;
      case 30: player.intersect_clip(erect(f, 0)); break;
      case 26: player.offset_clip(f.s32(0), f.s32(4)); break;
      case 33:
        if (!player.save()) stop("saved states exceed the bound");
        break;
      case 34: player.restore(f.s32(0)); break;
      case 35: s.world = xform_at(f, 0); break;
      case 36: {
        const detail::Xform x = xform_at(f, 0);
        // The order of the two transforms matters. Mode 2 applies the new one before the current
        // world transform, mode 3 after it; mode 1 resets to identity and mode 4 replaces.
        switch (f.u32(24)) {
          case 1: s.world = detail::Xform{}; break;
          case 2: s.world = detail::then(x, s.world); break;
          case 3: s.world = detail::then(s.world, x); break;
          case 4: s.world = x; break;
        }
        break;
      }
      case 37: {
        const std::uint32_t ih = f.u32(0);
        if (ih & kStock) player.select_stock_object(ih & ~kStock);
        else player.select_object(ih);
        break;
      }
      case 40: player.delete_object(f.u32(0)); break;
      case 48: {
        const std::uint32_t ih = f.u32(0);
        // Whatever stock handle a palette record carries, stock object 15, the default palette, is
        // selected.
        if (ih & kStock) player.select_stock_object(15);
        else player.select_object(ih);
        break;
      }
      case 38: {
        PenObject pen;
        pen.style = f.u32(4);
        pen.width = f.s32(8);
        pen.color = player.resolve_color(f.u32(16));
        pen.cosmetic = pen.width == 0;
        // Unlike in WMF, the record names the index its object goes to, so a gap in the table does
        // no harm to later records.
        if (!player.place_object(f.u32(0), pen)) stop("object index past the object bound");
        break;
      }
      case 95: {
        PenObject pen;
        pen.style = f.u32(20);
        pen.width = f.u32(24);
        const std::uint32_t brush_style = f.u32(28);
        pen.color = player.resolve_color(f.u32(32));
        // A pen without the geometric bit 0x00010000 is cosmetic whatever its width.
        pen.cosmetic = (pen.style & 0x00010000) == 0 || pen.width == 0;
        // A pen whose brush is null draws nothing. The low four bits of the style hold the line
        // pattern, so they are replaced by the null pen and the remaining bits are kept.
        if (brush_style == 1) pen.style = (pen.style & ~0x0Fu) | detail::kPenNull;
        if (!player.place_object(f.u32(0), pen)) stop("object index past the object bound");
        break;
      }
      case 39: {
        if (!player.place_object(f.u32(0), player.logical_brush(f.u32(4), f.u32(8), f.u32(12))))
          stop("object index past the object bound");
        break;
      }
      case 93: case 94: {
        BrushObject brush;
        brush.style = 5;
        std::string problem;
        auto bmp = emf_dib(f, 8, f.u32(8), f.u32(12), f.u32(16), f.u32(20), f.u32(4) == 1, false, player, problem);
        if (bmp && std::holds_alternative<Pixels>(*bmp)) {
          auto& px = std::get<Pixels>(*bmp);
          if (type == 93) {
            // A monochrome brush: its set bits in the text colour, the rest in
            // the background colour.
            for (std::size_t i = 0; i + 3 < px.rgba.size(); i += 4) {
              const bool set = px.rgba[i] > 127;
              const Color c = set ? s.background : s.text_color;
              px.rgba[i] = c.r, px.rgba[i + 1] = c.g, px.rgba[i + 2] = c.b;
            }
          }
          brush.pattern = std::move(px);
        } else {
          brush.style = 0, brush.color = Color{128, 128, 128, 255};
        }
        if (!player.place_object(f.u32(0), std::move(brush))) stop("object index past the object bound");
        break;
      }
      case 82: {
        FontObject font;
        font.height = f.s32(4);
        font.width = f.s32(8);
        font.escapement = f.s32(12);
        font.weight = static_cast<std::uint32_t>(std::max(0, f.s32(20)));
        font.italic = f.u8(24) != 0;
        font.underline = f.u8(25) != 0;
        font.strike = f.u8(26) != 0;
        font.charset = f.u8(27);
        std::string_view name = f.has(32, 64) ? f.slice(32, 64) : std::string_view{};
        // Steps by whole UTF-16 units. A zero byte alone is the upper half of a Latin letter, so
        // the name ends only at an aligned pair of zeros, or after all 64 bytes.
        for (std::size_t i = 0; i + 1 < name.size(); i += 2)
          if (name[i] == 0 && name[i + 1] == 0) {
            name = name.substr(0, i);
            break;
          }
        font.face = detail::decode_utf16_text(name);
        if (!player.place_object(f.u32(0), std::move(font))) stop("object index past the object bound");
        break;
      }
      case 49: {
        PaletteObject pal;
        const std::uint32_t n = f.u16(6);
        for (std::uint32_t i = 0; i < n && f.has(8 + 4 * i, 4); ++i)
          pal.colors.push_back(Color{f.u8(8 + 4 * i), f.u8(9 + 4 * i), f.u8(10 + 4 * i), 255});
        if (!player.place_object(f.u32(0), std::move(pal))) stop("object index past the object bound");
        break;
      }
      case 42: player.ellipse(erect(f, 0)); break;
      case 43: player.rectangle(erect(f, 0)); break;
      case 44: player.round_rectangle(erect(f, 0), f.s32(16), f.s32(20)); break;
      case 45: case 46: case 47: case 55:
        // The shape number is 1 for a chord, 2 for a pie and 0 for an open arc. The last flag
        // marks the ArcTo form, which joins the arc to the current position.
        player.arc(erect(f, 0), ept(f, 16), ept(f, 24), type == 46 ? 1 : type == 47 ? 2 : 0, type == 55);
        break;
      case 41: player.angle_arc(ept(f, 0), f.u32(8), f.real(12), f.real(16)); break;
      case 15: {
        const Point p = ept(f, 0);
        const Color c = player.resolve_color(f.u32(8));
        player.fill_rects_with(std::vector<Rect>{Rect{p.x, p.y, p.x + 1, p.y + 1}}, BrushObject{0, c, 0, {}}, true);
        break;
      }
      case 59: player.begin_path(); break;
      case 60: player.end_path(); break;
      case 61: player.close_figure(); break;
      // The two flags are fill and stroke: 62 fills, 63 does both and 64 strokes.
      case 62: player.fill_path(true, false); break;
      case 63: player.fill_path(true, true); break;
      case 64: player.fill_path(false, true); break;
      case 67: player.select_clip_path(f.u32(0)); break;
      case 68: player.abort_path(); break;
      case 65: case 66: break;  // the path stays as it is: curves are kept, widening is not modelled
      case 75: {
        const std::uint32_t cb = f.u32(0), mode = f.u32(4);
        // Without region data, mode 5 (copy) removes the clip, and other modes leave it alone.
        if (cb == 0 || !f.has(8, 32)) {
          if (mode == 5) player.reset_clip();
          break;
        }
        // The region data begins at 8 with a 32-byte header that holds the rectangle count 8 bytes
        // in. The rectangles therefore start at 40, at 16 bytes each.
        const std::uint32_t count = f.u32(16);
        if (!f.has(40, std::size_t{count} * 16)) stop("clip region lies past its record");
        std::vector<Rect> rects(count);
        for (std::uint32_t i = 0; i < count; ++i) rects[i] = erect(f, 40 + 16 * i);
        player.select_clip_rects(rects, mode);
        break;
      }
      case 71: case 74: {
        // FILLRGN: bounds, cbRgnData, ihBrush, data; PAINTRGN: bounds,
        // cbRgnData, data.
        const std::size_t data = type == 71 ? 24 : 20;
        const BrushObject* brush = &s.brush;
        BrushObject stock;
        if (type == 71) {
          const std::uint32_t ih = f.u32(20);
          if (ih & kStock) {
            // A stock brush is fetched by selecting it and copying the result out of the state.
            // The current brush is put back afterwards, because filling a region must not change
            // the selection.
            const BrushObject keep = s.brush;
            player.select_stock_object(ih & ~kStock);
            stock = s.brush;
            s.brush = keep;
            brush = &stock;
          } else {
            brush = std::get_if<BrushObject>(player.object(ih));
          }
        }
        if (!brush) break;
        const std::uint32_t count = f.u32(data + 8);
        if (!f.has(data + 32, std::size_t{count} * 16)) stop("region lies past its record");
        std::vector<Rect> rects(count);
        for (std::uint32_t i = 0; i < count; ++i) rects[i] = erect(f, data + 32 + 16 * i);
        player.fill_rects_with(rects, *brush, false);
        break;
      }
      case 83: case 84: {
        // bounds, graphics mode, x and y scale, then the text: reference,
        // count, string offset, options, rectangle, dx offset.
        const Point ref = ept(f, 28);
        const std::uint32_t n = f.u32(36), off = f.u32(40), options = f.u32(44);
        const Rect rect = erect(f, 48);
        const std::uint32_t off_dx = f.u32(64);
        const std::size_t unit = type == 84 ? 2 : 1;
        // The offset counts from the record's start, and a value below 8 would wrap in the
        // subtraction.
        if (off < 8 || !f.has(off - 8, std::size_t{n} * unit)) stop("text lies past its record");
        const std::string_view str = f.slice(off - 8, std::size_t{n} * unit);
        double advance = 0;
        if (off_dx >= 8 && f.has(off_dx - 8, std::size_t{n} * 4)) {
          // With pairs, an entry is a horizontal and a vertical distance. The stride of 8 sums the
          // horizontal ones, and the loop makes its own check because the test above covers four
          // bytes per character.
          const std::size_t stride = (options & 0x2000) ? 8 : 4;  // ETO_PDY: pairs
          for (std::uint32_t i = 0; i < n && f.has(off_dx - 8 + stride * i, 4); ++i) advance += f.s32(off_dx - 8 + stride * i);
        }
        // Writers may set the options and leave the rectangle empty. Such a rectangle is dropped,
        // since clipping to it would hide the text.
        const bool empty_rect = !(rect.right > rect.left && rect.bottom > rect.top);
        std::string text = type == 84 && !(options & 0x0010) ? detail::decode_utf16_text(str)
                                                             : detail::decode_8bit_text(str, s.font.charset);
        if (options & 0x0010) {
          text.clear();  // glyph indexes of a face not at hand: nothing to shape from
          skipped.insert("EMF text of glyph indexes");
        }
        player.text(ref, std::move(text), advance, (options & 0x0002) && !empty_rect ? std::optional(rect) : std::nullopt,
                    (options & 0x0004) && !empty_rect ? std::optional(rect) : std::nullopt, false);
        break;
      }
      case 76: case 77: case 114: case 116: {
        // bounds, xDest, yDest, cxDest, cyDest, rop, xSrc, ySrc, xform,
        // background, usage, offBmi, cbBmi, offBits, cbBits[, cxSrc, cySrc].
        const double dx = f.s32(16), dy = f.s32(20), dw = f.s32(24), dh = f.s32(28);
        const std::uint32_t rop = f.u32(32);
        const double sx = f.s32(36), sy = f.s32(40);
        const std::uint32_t usage = f.u32(72), off_bmi = f.u32(76), cb_bmi = f.u32(80), off_bits = f.u32(84),
                            cb_bits = f.u32(88);
        double sw = dw, sh = dh;
        // A plain BitBlt has no source size fields and uses the destination size; the other three
        // types store theirs after the shared part.
        if (type != 76) sw = f.s32(92), sh = f.s32(96);
        const Rect dest{dx, dy, dx + dw, dy + dh};
        // Without a bitmap, BitBlt and StretchBlt still paint with the brush, whereas AlphaBlend
        // and TransparentBlt have nothing to draw.
        if (cb_bmi == 0) {
          if (type == 76 || type == 77) player.pattern_blit(dest, rop);
          break;
        }
        std::string problem;
        auto bmp = emf_dib(f, 8, off_bmi, cb_bmi, off_bits, cb_bits, usage == 1, type == 114, player, problem);
        if (!bmp) stop(problem);
        crop(*bmp, std::int64_t(sx), std::int64_t(sy), std::int64_t(sw), std::int64_t(sh));
        // AlphaBlend stores its blend function in the field where the blits keep their raster
        // operation.
        if (type == 114) alpha_blend(*bmp, rop);
        if (type == 116) {
          // TransparentBlt: the colour in the raster operation's place
          // shows through.
          if (auto* px = std::get_if<Pixels>(&*bmp)) {
            const Color key = player.resolve_color(rop);
            // Compares colour alone and ignores alpha. Matching pixels become fully transparent
            // and the rest keep their alpha.
            for (std::size_t i = 0; i + 3 < px->rgba.size(); i += 4)
              if (px->rgba[i] == key.r && px->rgba[i + 1] == key.g && px->rgba[i + 2] == key.b) px->rgba[i + 3] = 0;
          }
        }
        // For types 114 and 116 the rop value was used up above and is no raster operation, so
        // they are drawn as a plain copy.
        player.bitmap(std::move(*bmp), dest, type == 76 || type == 77 ? rop : detail::kSrcCopy);
        break;
      }
      case 80: case 81: {
        // SETDIBITSTODEVICE: bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc,
        // offBmi, cbBmi, offBits, cbBits, usage, startScan, scans.
        // STRETCHDIBITS: bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc,
        // offBmi, cbBmi, offBits, cbBits, usage, rop, cxDest, cyDest.
        const double dx = f.s32(16), dy = f.s32(20), sx = f.s32(24), sy = f.s32(28), sw = f.s32(32), sh = f.s32(36);
        const std::uint32_t off_bmi = f.u32(40), cb_bmi = f.u32(44), off_bits = f.u32(48), cb_bits = f.u32(52),
                            usage = f.u32(56);
        std::uint32_t rop = detail::kSrcCopy;
        double dw = sw, dh = sh;
        // Only StretchDIBits has a raster operation and a destination size of its own; the other
        // type copies unscaled.
        if (type == 81) rop = f.u32(60), dw = f.s32(64), dh = f.s32(68);
        std::string problem;
        auto bmp = emf_dib(f, 8, off_bmi, cb_bmi, off_bits, cb_bits, usage == 1, false, player, problem);
        if (!bmp) stop(problem);
        crop_bottom_up(*bmp, std::int64_t(sx), std::int64_t(sy), std::int64_t(sw), std::int64_t(sh));
        player.bitmap(std::move(*bmp), {dx, dy, dx + dw, dy + dh}, rop);
        break;
      }
      case 108: {
        // SMALLTEXTOUT: x, y, count, options, graphics mode, x and y scale,
        // a rectangle unless ETO_NO_RECT, then 8-bit text with
        // ETO_SMALL_CHARS, else UTF-16.
        const Point ref = ept(f, 0);
        const std::uint32_t n = f.u32(8), options = f.u32(12);
        // The text follows the 28 bytes of fixed fields, or comes 16 bytes later if a rectangle
        // lies between them.
        const std::size_t at = (options & 0x0100) ? 28 : 44;
        const bool small_chars = (options & 0x0200) != 0;
        const std::string_view str = f.slice(at, std::size_t{n} * (small_chars ? 1 : 2));
        player.text(ref, small_chars ? detail::decode_8bit_text(str, s.font.charset) : detail::decode_utf16_text(str), 0,
                    std::nullopt, std::nullopt, false);
        break;
      }
      case 118: {
        // GRADIENTFILL: bounds, vertex count, piece count, mode; vertices
        // (x, y, 16-bit red, green, blue, alpha), then rectangles (two
        // vertex indexes) or triangles (three).
        const std::uint32_t nv = f.u32(16), np = f.u32(20), mode = f.u32(24);
        if (!f.has(28, std::size_t{nv} * 16)) stop("gradient vertices lie past their record");
        const auto vertex = [&](std::uint32_t i) { return ept(f, 28 + 16 * std::size_t{i}); };
        const auto colour = [&](std::uint32_t i) {
          const std::size_t at = 28 + 16 * std::size_t{i} + 8;
          // Vertex colours have 16 bits a channel and the upper byte is kept, so 0xFF00 becomes
          // 255. Vertex alpha is not used.
          return Color{static_cast<std::uint8_t>(f.u16(at) >> 8), static_cast<std::uint8_t>(f.u16(at + 2) >> 8),
                       static_cast<std::uint8_t>(f.u16(at + 4) >> 8), 255};
        };
        const std::size_t pieces = 28 + std::size_t{nv} * 16;
        const std::size_t stride = mode == 2 ? 12 : 8;
        if (!f.has(pieces, std::size_t{np} * stride)) stop("gradient pieces lie past their record");
        for (std::uint32_t k = 0; k < np; ++k) {
          const std::size_t at = pieces + stride * k;
          const std::uint32_t a = f.u32(at), b = f.u32(at + 4);
          // A piece that refers to a missing vertex is left out and the others are still drawn.
          if (a >= nv || b >= nv) continue;
          if (mode == 2) {
            // A triangle: filled in the mean of its corners' colours.
            const std::uint32_t c = f.u32(at + 8);
            if (c >= nv) continue;
            const Color ca = colour(a), cb = colour(b), cc = colour(c);
            const Color mean{static_cast<std::uint8_t>((ca.r + cb.r + cc.r) / 3),
                             static_cast<std::uint8_t>((ca.g + cb.g + cc.g) / 3),
                             static_cast<std::uint8_t>((ca.b + cb.b + cc.b) / 3), 255};
            const Point tri[3] = {vertex(a), vertex(b), vertex(c)};
            player.fill_logical(tri, Fill{mean, std::nullopt, std::nullopt, std::nullopt});
            continue;
          }
          const Point p0 = vertex(a), p1 = vertex(b);
          const Point corners[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
          // The gradient runs along one axis: down the left edge in mode 1, along the top edge
          // otherwise. The first vertex's colour lies at its start.
          const Point end = mode == 1 ? Point{p0.x, p1.y} : Point{p1.x, p0.y};
          player.fill_logical(corners, Fill{colour(a), std::nullopt, std::nullopt, Gradient{p0, end, colour(a), colour(b)}});
        }
        break;
      }
      case 70: {
        // A comment; EMF+ records travel in comments marked "EMF+".
        if (f.size() >= 8 && f.u32(4) == 0x2B464D45) {
          const std::uint32_t cb = f.u32(0);
          // The byte count includes the four bytes of the marker, so the EMF+ data is cb - 4 bytes
          // long, beginning after the marker.
          if (cb >= 4 && f.has(4, cb)) {
            const std::string_view data = f.slice(8, cb - 4);
            // The first EMF+ block should open with the EMF+ header record, whose lowest flag bit
            // marks a dual file. Later blocks do not change the answer.
            if (!saw_plus && data.size() >= 12 && le16(data, 0) == 0x4001) plus_dual = (le16(data, 2) & 1) != 0;
            saw_plus = true;
            emf_plus.push_back(data);
          }
        }
        break;
      }
      case 13: case 16: case 20: case 21: case 23: case 28: case 50: case 51: case 52: case 58: case 98: case 99:
      case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 115: case 120: case 121:
      case 122:
        break;  // state that changes nothing drawn here
      default: skipped.insert("EMF record " + std::to_string(type));
    }
    if (picture.items.size() != items_before) drew_emf = true;
  }
}

}  // namespace

// Does not throw for damaged data: a wrong format, oversized input, damage and lack of memory end
// up as diagnostics, and a partial picture may come with them. Bounds and pixel size are worked
// out after the replay, also when it stopped early.
Picture read_metafile(std::string_view bytes, media::ImageFormat format) {
  Picture picture;
  if (format != media::ImageFormat::Wmf && format != media::ImageFormat::Emf) {
    picture.diagnostics.push_back("metafile: not a WMF or EMF picture");
    return picture;
  }
  const char* kind = format == media::ImageFormat::Wmf ? "WMF" : "EMF";
  if (bytes.size() > base::kMaxMetafileInputBytes) {
    picture.diagnostics.push_back(std::string("metafile: ") + kind + " picture is larger than the input bound");
    return picture;
  }
  Player player(picture);
  player.set_budget(base::kMaxMetafileSegments);
  // Being a set, it lists each name once and in text order, so "EMF record 110" comes ahead of
  // "EMF record 69".
  std::set<std::string> skipped;
  try {
    if (format == media::ImageFormat::Wmf) {
      play_wmf(bytes, picture, player, skipped);
    } else {
      bool plus_only = false;
      std::vector<std::string_view> plus;
      play_emf(bytes, picture, player, skipped, plus_only, plus);
      // Runs after the whole EMF walk, because whether plain records drew something is known only
      // at its end.
      if (plus_only) play_emf_plus(plus, picture, player, skipped);
    }
  } catch (const detail::Stop& damaged) {
    picture.diagnostics.push_back(std::string("metafile: damaged ") + kind + " picture drawn up to its damage: " +
                                  damaged.reason);
  } catch (const std::bad_alloc&) {
    picture.diagnostics.push_back(std::string("metafile: ") + kind + " picture needs more memory than there is");
  }
  if (!skipped.empty()) {
    std::string text = std::string("metafile: ") + kind + " records not drawn: ";
    bool first = true;
    for (const auto& name : skipped) {
      if (!first) text += ", ";
      text += name;
      first = false;
    }
    picture.diagnostics.push_back(std::move(text));
  }
  // Gives the size of a 96 dpi pixel in picture units: at 1440 units per inch it is 1440 / 96 =
  // 15. A scale that is not finite and positive gives 1.
  picture.pixel = std::isfinite(player.device_per_mm_x) && player.device_per_mm_x > 0
                      ? player.device_per_mm_x * 25.4 / 96
                      : 1;
  if (!(picture.bounds.width() > 0 && picture.bounds.height() > 0)) {
    // No frame: the bounds of what is drawn.
    double l = 1e300, t = 1e300, r = -1e300, bo = -1e300;
    // The limits start far outside in reverse, so the first point sets all four of them.
    const auto grow = [&](Point p) {
      l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), bo = std::max(bo, p.y);
    };
    for (const Item& item : picture.items) {
      if (const auto* p = std::get_if<PathItem>(&item)) {
        // A cubic segment has three points, control points included, a closing segment has none
        // and other kinds have one. Control points may lie off the curve, so the box can be larger
        // than the drawing.
        for (const Segment& s : p->shape.segments)
          for (int i = 0; i < (s.kind == SegmentKind::Cubic ? 3 : s.kind == SegmentKind::Close ? 0 : 1); ++i) grow(s.p[i]);
      } else if (const auto* t2 = std::get_if<TextItem>(&item)) {
        // Text counts with its reference point alone, since its extent is not measured here.
        grow(t2->reference);
      } else if (const auto* bm = std::get_if<BitmapItem>(&item)) {
        grow(bm->origin), grow(bm->x_end), grow(bm->y_end);
      }
    }
    // If nothing was drawn, or everything lies on one horizontal or vertical line, the bounds are
    // a default Rect.
    picture.bounds = r > l && bo > t ? Rect{l, t, r, bo} : Rect{};
  }
  return picture;
}

}  // namespace kavlo::metafile
