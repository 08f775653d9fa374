/*
 * Replays the EMF+ data of a metafile's comments through the same Player that draws ordinary
 * records. play_emf_plus cuts each comment into records and PlusPlayer::record acts on them by
 * type: object records fill a table of 64 slots, and drawing records look up their brush, pen,
 * path, font or image there. World matrix, page unit and page scale are kept apart and folded into
 * the player's world transform by apply_transform, which has to run after a change to one of them.
 * Drawing borrows the player's pen and brush, and the player's whole state is put back at the end.
 */
#include "metafile/emf_plus.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "base/limits.h"
#include "media/byte_order.h"
#include "metafile/fields.h"
#include "media/names.h"

namespace kavlo::metafile {

namespace {

using detail::BrushObject;
using detail::Fields;
using detail::PenObject;
using detail::Xform;
using media::detail::le16;
using media::detail::le32;

// Two parallel arrays, one type byte a point. The points stay as the record gave them, so a stored
// path is mapped by the transform in force when it is drawn.
struct PlusPath {
  std::vector<Point> points;
  std::vector<std::uint8_t> types;
};
// The size stays in its own unit until text is drawn, because the page transform it is measured
// against may change in between.
struct PlusFont {
  double em = 12;
  std::uint32_t unit = 3;
  std::uint32_t style = 0;
  std::string family;
};
// The file is kept encoded; its pixels are not read here.
struct PlusImage {
  EncodedImage image;
};
using PlusObject = std::variant<std::monostate, BrushObject, PenObject, PlusPath, PlusFont, PlusImage>;

// Alpha is the top byte and blue the lowest, so 0x80FF0000 is red at alpha 128.
// Player::resolve_color reads the opposite byte order, with red lowest.
Color argb(std::uint32_t v) {
  return Color{static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
               static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 24)};
}

// Device units of one page unit, at the picture's logical resolution.
double unit_scale(std::uint32_t unit, double dpi) {
  // At 96 dpi unit 3 gives 96 / 72 = 1.33 and unit 6 gives 96 / 25.4 = 3.78. Units not listed
  // count as device units.
  switch (unit) {
    case 3: return dpi / 72;
    case 4: return dpi;
    case 5: return dpi / 300;
    case 6: return dpi / 25.4;
    default: return 1;
  }
}

// `at` is where the brush starts, which is 0 for a brush object but lies behind the optional
// fields inside a pen. For a type that gives none, a brush object leaves its slot as it was and a
// pen turns black.
std::optional<BrushObject> read_brush(const Fields& d, std::size_t at) {
  const std::uint32_t type = d.u32(at + 4);
  BrushObject brush;
  switch (type) {
    case 0: brush.color = argb(d.u32(at + 8)); break;
    case 1: brush.color = argb(d.u32(at + 12)); break;  // hatch: its foreground
    case 4: {
      // A linear gradient: the mean of its two colours.
      const Color a = argb(d.u32(at + 32)), b = argb(d.u32(at + 36));
      // The sums are taken as int, so 255 + 255 does not wrap before the halving; 255 and 0 give
      // 127.
      brush.color = Color{static_cast<std::uint8_t>((a.r + b.r) / 2), static_cast<std::uint8_t>((a.g + b.g) / 2),
                          static_cast<std::uint8_t>((a.b + b.b) / 2), static_cast<std::uint8_t>((a.a + b.a) / 2)};
      break;
    }
    default: return std::nullopt;
  }
  return brush;
}

std::vector<Point> read_points(const Fields& d, std::size_t at, std::uint32_t count, bool compressed) {
  std::vector<Point> out;
  const std::size_t stride = compressed ? 4 : 8;
  // The whole run is checked before the reserve, so a count larger than the record can hold stops
  // the picture instead of asking for that much memory.
  if (!d.has(at, std::size_t{count} * stride)) throw detail::Stop{"EMF+ points lie past their record"};
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t p = at + stride * i;
    out.push_back(compressed ? Point{double(d.s16(p)), double(d.s16(p + 2))} : Point{d.real(p), d.real(p + 4)});
  }
  return out;
}

Rect read_rect(const Fields& d, std::size_t at, bool compressed) {
  if (compressed) {
    // The record holds a corner and a size, the result holds edges: 10, 20, 30, 40 becomes left
    // 10, top 20, right 40, bottom 60. A negative size gives edges in reverse order.
    const double x = d.s16(at), y = d.s16(at + 2), w = d.s16(at + 4), h = d.s16(at + 6);
    return {x, y, x + w, y + h};
  }
  const double x = d.real(at), y = d.real(at + 4), w = d.real(at + 8), h = d.real(at + 12);
  return {x, y, x + w, y + h};
}

class PlusPlayer {
 public:
  PlusPlayer(Picture& picture, detail::Player& player, std::set<std::string>& skipped)
      : picture_(picture), player_(player), skipped_(skipped), base_world_(player.state.world) {}

  void record(std::uint32_t type, std::uint32_t flags, const Fields& d);

 private:
  void apply_transform();
  bool brush_for(bool inline_colour, std::uint32_t id);
  bool pen_for(std::uint32_t id);
  void object(std::uint32_t flags, const Fields& d);
  void shape(const PlusPath& path, bool fill, bool stroke);
  void skip(std::uint32_t type) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string h = "EMF+ record 0x";
    // Four hex digits, highest first, so type 0x401C is named "EMF+ record 0x401C". The names go
    // into a set, so a repeated kind is listed once.
    for (int shift = 12; shift >= 0; shift -= 4) h.push_back(hex[(type >> shift) & 15]);
    skipped_.insert(std::move(h));
  }

  Picture& picture_;
  detail::Player& player_;
  std::set<std::string>& skipped_;
  // The player's world transform as it stood at construction. apply_transform composes with this
  // copy, since composing with the player's current one would pile each change on top of the last.
  Xform base_world_;
  Xform world_;
  // Unit 2 and scale 1 make the page transform an identity until a record sets another.
  std::uint32_t unit_ = 2;
  double page_scale_ = 1;
  double dpi_ = 96;
  // Slots start out empty, so a get_if on a slot never filled fails like one on an object of the
  // wrong kind.
  std::array<PlusObject, 64> objects_{};
  // Each entry is the index the save record names, then world matrix, unit and page scale.
  std::vector<std::pair<std::uint32_t, std::pair<Xform, std::pair<std::uint32_t, double>>>> saved_;
};

void PlusPlayer::apply_transform() {
  // Points go through the EMF+ world first, then the page scale, then the base. With unit 3 at 96
  // dpi a world shift of 10 therefore moves a shape by 13.33 units of the base.
  const double s = unit_scale(unit_, dpi_) * page_scale_;
  player_.state.world = detail::then(detail::then(world_, Xform{s, 0, 0, s, 0, 0}), base_world_);
}

bool PlusPlayer::brush_for(bool inline_colour, std::uint32_t id) {
  // The same field is an ARGB colour or a slot number, depending on the record's flag. When this
  // returns false the player's brush is untouched and the caller drops its record.
  if (inline_colour) {
    player_.state.brush = BrushObject{0, argb(id), 0, {}};
    return true;
  }
  if (id >= objects_.size()) return false;
  const auto* brush = std::get_if<BrushObject>(&objects_[id]);
  if (!brush) return false;
  player_.state.brush = *brush;
  return true;
}

bool PlusPlayer::pen_for(std::uint32_t id) {
  if (id >= objects_.size()) return false;
  const auto* pen = std::get_if<PenObject>(&objects_[id]);
  if (!pen) return false;
  player_.state.pen = *pen;
  return true;
}

void PlusPlayer::object(std::uint32_t flags, const Fields& d) {
  // The low byte is the slot and the seven bits above it the kind: flags 0x0305 put a path (3)
  // into slot 5.
  const std::uint32_t id = flags & 0xFF, kind = (flags >> 8) & 0x7F;
  if (flags & 0x8000) return skip(0x4008);  // an object continued over records
  if (id >= objects_.size()) return;
  switch (kind) {
    case 1:
      if (auto brush = read_brush(d, 0)) objects_[id] = *brush;
      break;
    case 2: {
      const std::uint32_t pen_flags = d.u32(8), unit = d.u32(12);
      const double width = d.real(16);
      std::size_t at = 20;
      // The optional fields the flags announce, in order.
      if (pen_flags & 0x1) at += 24;
      // The values are not used, but each field present must be stepped over, as the pen's brush
      // follows the last of them. Flags 0x3 put it at 20 + 24 + 4 = 48.
      for (std::uint32_t bit : {0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x40u, 0x80u}) if (pen_flags & bit) at += 4;
      // From here on some fields carry their own length: a count of four-byte values for 0x100 and
      // 0x400, a count of bytes for 0x800 and 0x1000. Two values under 0x100 take 4 + 8 = 12
      // bytes.
      if (pen_flags & 0x100) at += 4 + std::size_t{d.u32(at)} * 4;
      if (pen_flags & 0x200) at += 4;
      if (pen_flags & 0x400) at += 4 + std::size_t{d.u32(at)} * 4;
      if (pen_flags & 0x800) at += 4 + std::size_t{d.u32(at)};
      if (pen_flags & 0x1000) at += 4 + std::size_t{d.u32(at)};
      PenObject pen;
      // current_stroke multiplies the width by the device scale, which includes the page scale, so
      // that is divided out here. A width of 2 in unit 3 at 96 dpi stays 2 on a page in unit 3 and
      // becomes 2.67 on one in unit 2. The floor keeps a page scale of zero from dividing by zero.
      pen.width = width * unit_scale(unit, dpi_) / std::max(unit_scale(unit_, dpi_) * page_scale_, 1e-9);
      // Zero and negative widths both become the one-pixel pen.
      pen.cosmetic = !(width > 0);
      const auto brush = read_brush(d, at);
      pen.color = brush ? brush->color : Color{0, 0, 0, 255};
      objects_[id] = pen;
      break;
    }
    case 3: {
      const std::uint32_t count = d.u32(4), path_flags = d.u32(8);
      PlusPath path;
      if (path_flags & 0x0800) return skip(0x4008);  // relative points
      path.points = read_points(d, 12, count, (path_flags & 0x4000) != 0);
      // The type bytes follow directly on the points: five compressed points end at 12 + 5 * 4 =
      // 32.
      const std::size_t types_at = 12 + std::size_t{count} * ((path_flags & 0x4000) ? 4 : 8);
      const std::string_view types = d.slice(types_at, count);
      path.types.assign(types.begin(), types.end());
      objects_[id] = std::move(path);
      break;
    }
    case 5: {
      // A bitmap image stored as a compressed file (PNG or JPEG).
      if (d.u32(4) != 1 || d.u32(24) != 1 || !d.has(28, 4)) return skip(0x401A);
      // The file runs from here to the end of the record. Its kind is told by its first bytes, and
      // other content is reported as skipped.
      const std::string_view file = d.slice(28, d.size() - 28);
      if (file.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        objects_[id] = PlusImage{EncodedImage{std::string(media::kPngContentType), std::string(file)}};
      else if (file.size() > 2 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xD8)
        objects_[id] = PlusImage{EncodedImage{std::string(media::kJpegContentType), std::string(file)}};
      else skip(0x401A);
      break;
    }
    case 6: {
      PlusFont font;
      font.em = d.real(4);
      font.unit = d.u32(8);
      font.style = d.u32(12);
      const std::uint32_t length = d.u32(20);
      // The length counts UTF-16 units, hence twice as many bytes.
      font.family = detail::decode_utf16_text(d.slice(24, std::size_t{length} * 2));
      objects_[id] = std::move(font);
      break;
    }
    default: break;  // string formats, attributes and caps change nothing drawn here
  }
}

void PlusPlayer::shape(const PlusPath& path, bool fill, bool stroke) {
  // Each figure as a poly-Bézier or polyline from its start point.
  std::vector<Point> figure;
  bool bezier = false;
  const auto flush = [&](bool closed) {
    if (figure.size() < 2) return figure.clear();
    if (bezier) {
      // A curved figure goes through the player's path, because poly takes its `closed` argument
      // as the wish to fill as well; fill_path takes fill and stroke separately.
      player_.begin_path();
      player_.move_to(figure.front());
      // move_to has already placed the first point, so only the rest is passed on: seven points
      // leave six, which make two cubics.
      player_.poly(std::span<const Point>(figure).subspan(1), false, true, true);
      if (closed) player_.close_figure();
      player_.fill_path(fill, stroke);
    } else {
      player_.poly(figure, closed && fill ? true : closed, false, false);
    }
    figure.clear();
    bezier = false;
  };
  for (std::size_t i = 0; i < path.points.size() && i < path.types.size(); ++i) {
    const std::uint8_t t = path.types[i];
    // Low bits 0 mark the first point of a new figure, so whatever was gathered before is drawn
    // open. Bit 0x80 marks a last point and is tested only after that point has been added.
    if ((t & 7) == 0) flush(false);
    if ((t & 7) == 3) bezier = true;
    figure.push_back(path.points[i]);
    if (t & 0x80) flush(true);
  }
  flush(false);
}

void PlusPlayer::record(std::uint32_t type, std::uint32_t flags, const Fields& d) {
  const bool compressed = (flags & 0x4000) != 0;
  const bool inline_colour = (flags & 0x8000) != 0;
  switch (type) {
    case 0x4001:
      // A resolution outside 1 to 9999 is ignored and the earlier one stays.
      if (const double dpi = d.u32(8); dpi > 0 && dpi < 10000) dpi_ = dpi;
      apply_transform();
      break;
    // These are passed over without being reported as skipped.
    case 0x4002: case 0x4003: case 0x4004: case 0x401D: case 0x401E: case 0x401F: case 0x4020: case 0x4021:
    case 0x4022: case 0x4023: case 0x4024: case 0x4039:
      break;
    case 0x4008: object(flags, d); break;
    case 0x402A: world_ = Xform{d.real(0), d.real(4), d.real(8), d.real(12), d.real(16), d.real(20)}, apply_transform(); break;
    case 0x402B: world_ = Xform{}, apply_transform(); break;
    case 0x402C: {
      const Xform m{d.real(0), d.real(4), d.real(8), d.real(12), d.real(16), d.real(20)};
      // With flag 0x2000 the new matrix acts after the world transform, without it before. Under a
      // world scale of 2, a shift by 5 moves shapes by 5 in the first case and by 10 in the
      // second.
      world_ = (flags & 0x2000) ? detail::then(world_, m) : detail::then(m, world_);
      apply_transform();
      break;
    }
    case 0x402D: case 0x402E: case 0x402F: {
      Xform m;
      if (type == 0x402D) m = Xform{1, 0, 0, 1, d.real(0), d.real(4)};
      else if (type == 0x402E) m = Xform{d.real(0), 0, 0, d.real(4), 0, 0};
      else {
        const double a = d.real(0) * 3.14159265358979323846 / 180;
        // A turn of 90 degrees takes (1, 0) to (0, 1), which is clockwise as seen with y growing
        // downwards.
        m = Xform{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      }
      world_ = (flags & 0x2000) ? detail::then(world_, m) : detail::then(m, world_);
      apply_transform();
      break;
    }
    case 0x4030: unit_ = flags & 0xFF, page_scale_ = d.real(0), apply_transform(); break;
    case 0x4025: case 0x4027:
      if (saved_.size() < 1024) saved_.push_back({d.u32(0), {world_, {unit_, page_scale_}}});
      break;
    case 0x4026: case 0x4028: {
      const std::uint32_t index = d.u32(0);
      // Saves may be nested, so entries above the wanted one are thrown away: after saves 1, 2 and
      // 3, restoring 1 drops 3 and 2 on the way.
      while (!saved_.empty()) {
        const auto back = saved_.back();
        saved_.pop_back();
        if (back.first == index) {
          world_ = back.second.first;
          unit_ = back.second.second.first;
          page_scale_ = back.second.second.second;
          apply_transform();
          break;
        }
      }
      break;
    }
    case 0x4031: player_.reset_clip(); break;
    case 0x4032: {
      const std::uint32_t mode = (flags >> 8) & 0xF;
      // Mode 0 replaces the clip, so the old one goes first and the intersection starts from
      // nothing.
      if (mode == 0) player_.reset_clip();
      player_.intersect_clip(read_rect(d, 0, false));
      break;
    }
    case 0x400A: case 0x400B: {
      // A fill has its brush field before the count and a draw does not, since its pen slot is in
      // the flags. The count is in the four bytes before the rectangles either way.
      const std::size_t at = type == 0x400A ? 8 : 4;
      const std::uint32_t count = d.u32(at - 4);
      if (type == 0x400A ? !brush_for(inline_colour, d.u32(0)) : !pen_for(flags & 0xFF)) break;
      // Player::rectangle both fills and strokes, so the side not wanted is set to null while the
      // record draws. Without the restore that null style would leak into later records.
      const auto saved_pen = player_.state.pen;
      const auto saved_brush = player_.state.brush;
      if (type == 0x400A) player_.state.pen.style = detail::kPenNull;
      else player_.state.brush.style = detail::kBrushNull;
      const std::size_t stride = compressed ? 8 : 16;
      // A count larger than the data draws the rectangles that are there, where read_points would
      // stop the picture.
      for (std::uint32_t i = 0; i < count && d.has(at + stride * i, stride); ++i)
        player_.rectangle(read_rect(d, at + stride * i, compressed));
      player_.state.pen = saved_pen;
      player_.state.brush = saved_brush;
      break;
    }
    case 0x400C: case 0x400D: case 0x4019: case 0x400E: case 0x400F: {
      const bool fill = type == 0x400C || type == 0x400E;
      if (fill ? !brush_for(inline_colour, d.u32(0)) : !pen_for(flags & 0xFF)) break;
      const auto saved_pen = player_.state.pen;
      const auto saved_brush = player_.state.brush;
      if (fill) player_.state.pen.style = detail::kPenNull;
      else player_.state.brush.style = detail::kBrushNull;
      const std::size_t at = fill ? 4 : 0;
      if (type == 0x400E || type == 0x400F) {
        player_.ellipse(read_rect(d, at, compressed));
      } else {
        if (flags & 0x0800) {
          skip(type);  // relative points
        } else {
          const auto pts = read_points(d, at + 4, d.u32(at), compressed);
          // poly fills a closed outline, so the null brush set above is what keeps a closed line
          // of type 0x400D hollow.
          if (type == 0x4019) player_.poly(pts, false, true, false);
          else player_.poly(pts, type == 0x400C || (flags & 0x2000), false, false);
        }
      }
      player_.state.pen = saved_pen;
      player_.state.brush = saved_brush;
      break;
    }
    case 0x4014: case 0x4015: {
      const std::uint32_t id = flags & 0xFF;
      if (id >= objects_.size()) break;
      const auto* path = std::get_if<PlusPath>(&objects_[id]);
      if (!path) break;
      const bool fill = type == 0x4014;
      // The flags already name the path's slot here, so the pen's slot comes from the data, unlike
      // in the other draws.
      if (fill ? !brush_for(inline_colour, d.u32(0)) : !pen_for(d.u32(0))) break;
      const auto saved_pen = player_.state.pen;
      const auto saved_brush = player_.state.brush;
      if (fill) player_.state.pen.style = detail::kPenNull;
      else player_.state.brush.style = detail::kBrushNull;
      shape(*path, fill, !fill);
      player_.state.pen = saved_pen;
      player_.state.brush = saved_brush;
      break;
    }
    case 0x401C: {
      const std::uint32_t id = flags & 0xFF;
      const auto* font = id < objects_.size() ? std::get_if<PlusFont>(&objects_[id]) : nullptr;
      if (!font) break;
      const std::uint32_t brush = d.u32(0), length = d.u32(8);
      const Rect layout = read_rect(d, 12, false);
      const std::string text = detail::decode_utf16_text(d.slice(28, std::size_t{length} * 2));
      // Text changes colours, alignment and font, so the whole state is kept rather than pen and
      // brush alone.
      const auto saved = player_.state;
      player_.state.text_color = inline_colour ? argb(brush) : Color{0, 0, 0, 255};
      if (!inline_colour && brush < objects_.size())
        if (const auto* b = std::get_if<BrushObject>(&objects_[brush])) player_.state.text_color = b->color;
      player_.state.opaque_background = false;
      // Alignment 0 hangs the text from its top left corner and leaves the current position alone.
      player_.state.text_align = 0;
      detail::FontObject f;
      const double world_units = std::max(unit_scale(unit_, dpi_) * page_scale_, 1e-9);
      // A negative height tells Player::text that this is an em size and not a cell height it
      // should reduce. A size of 12 in unit 3 at 96 dpi, on a page in unit 2, gives -16.
      f.height = -font->em * unit_scale(font->unit, dpi_) / world_units;
      f.weight = (font->style & 1) ? 700 : 400;
      f.italic = (font->style & 2) != 0;
      f.underline = (font->style & 4) != 0;
      f.strike = (font->style & 8) != 0;
      f.face = font->family;
      player_.state.font = f;
      player_.text({layout.left, layout.top}, text, 0, std::nullopt, std::nullopt, false);
      player_.state = saved;
      break;
    }
    case 0x401A: case 0x401B: {
      const std::uint32_t id = flags & 0xFF;
      const auto* image = id < objects_.size() ? std::get_if<PlusImage>(&objects_[id]) : nullptr;
      if (!image) {
        skip(type);
        break;
      }
      Rect dest;
      if (type == 0x401A) {
        dest = read_rect(d, 24, compressed);
      } else {
        const auto pts = read_points(d, 28, std::min<std::uint32_t>(d.u32(24), 3), compressed);
        // The points are the top left, top right and bottom left corners. Only an upright
        // placement can be put into a Rect, so the edges must line up exactly.
        if (pts.size() < 3 || pts[1].y != pts[0].y || pts[2].x != pts[0].x) {
          skip(type);  // a turned or sheared placement
          break;
        }
        dest = {pts[0].x, pts[0].y, pts[1].x, pts[2].y};
      }
      player_.bitmap(Bitmap{image->image}, dest, detail::kSrcCopy);
      break;
    }
    default: skip(type);
  }
}

}  // namespace

void play_emf_plus(std::span<const std::string_view> comments, Picture& picture, detail::Player& player,
                   std::set<std::string>& skipped) {
  // Built before anything is played, as it takes the player's present world transform for its
  // base.
  PlusPlayer plus(picture, player, skipped);
  const auto saved = player.state;
  std::size_t records = 0;
  for (const std::string_view data : comments) {
    std::size_t at = 0;
    while (data.size() - at >= 12) {
      const std::uint32_t type = le16(data, at), flags = le16(data, at + 2), size = le32(data, at + 4),
                          length = le32(data, at + 8);
      // A size below the 12 header bytes must be refused, since a size of 0 would never move `at`
      // on. As no size may pass the remaining bytes, `at` stays within the data and the
      // subtraction in the loop condition cannot wrap. The record count runs on over all comments,
      // while the break leaves only this one.
      if (size < 12 || size > data.size() - at || length > size - 12 || ++records > base::kMaxMetafileRecords) {
        skipped.insert("damaged EMF+ records");
        break;
      }
      // Only the stated length is handed over, so padding between it and the record's size is not
      // taken for fields.
      plus.record(type, flags, Fields(data.substr(at + 12, length)));
      at += size;
      if (player.over_budget()) break;
    }
  }
  player.state = saved;
}

}  // namespace kavlo::metafile
