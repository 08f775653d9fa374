// Writing of the five fill elements. Every element name carries the prefix
// "a" (a picture fill may take its caller's name); typed attributes come
// first, then the retained ones; fragments go back at their slots.
#include "dml/fill.h"
#include "dml/write_whole.h"
#include "base/propagate.h"

namespace kavlo::dml {

namespace {

using Error = DrawingFillError;
using K = DrawingFillError::Kind;
template <class T>
using R = FillResult<T>;

// A writer step failed; the caller truncates the output.
struct Failure {
  Error error;
};

Error slot_error(std::string_view element) { return Error::internal(fragment_slot_error(element)); }

// Emits a fragment list at each slot of its owner; remembers the first failure.
class Slots {
 public:
  // The name is kept as a view and used only for the error in finish(), so its text must outlive
  // this object.
  Slots(const Fragments& fragments, std::string_view element) : cursor_(fragments), element_(element) {}
  // Once a slot fails, the short circuit turns later calls into no-ops, so callers can ask for
  // every slot in rising order and check once through finish().
  void at(std::string& out, std::size_t slot) { ok_ = ok_ && cursor_.emit(out, slot); }
  // Also fails when fragments remain at slots that were not asked for. Callers check this before
  // the end tag.
  R<void> finish() {
    if (ok_ && cursor_.done()) return {};
    return std::unexpected(slot_error(element_));
  }

 private:
  FragmentCursor cursor_;
  std::string_view element_;
  bool ok_ = true;
};

// Elements whose content is only a fragment list at slot 0.
R<void> write_simple(std::string& out, std::string_view name, const Fragments& fragments) {
  // Expects the start tag to be still open with its attributes already put; this function decides
  // between the self-closing form and a separate end tag.
  if (fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  // Drops the "a:" prefix, so "a:noFill" is reported as "noFill". The name needs at least two
  // characters, or substr throws.
  Slots slots(fragments, name.substr(2));
  slots.at(out, 0);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, name);
  return {};
}

R<void> write_rect(std::string& out, std::string_view name, const RelativeRect& rect) {
  open_tag(out, name);
  // The two arrays pair up by index and must keep the same order. An unset edge is omitted, which
  // keeps it distinct from an edge set to 0.
  const std::optional<std::int32_t>* fields[] = {&rect.l, &rect.t, &rect.r, &rect.b};
  const std::string_view names[] = {"l", "t", "r", "b"};
  for (int i = 0; i < 4; ++i)
    if (*fields[i]) put_attribute(out, names[i], static_cast<std::int64_t>(**fields[i]));
  put_attributes(out, rect.attributes);
  return write_simple(out, name, rect.fragments);
}

// a:solidFill, a:gs, a:fgClr, a:bgClr after their typed attributes.
R<void> write_fill_color_body(std::string& out, std::string_view name, const FillColor& color) {
  // The start tag is still open here, which lets write_stops put pos ahead of the retained
  // attributes.
  put_attributes(out, color.attributes);
  if (!color.color && color.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  // Slot 0 lies before the color and slot 1 after it. Both are asked for even when there is no
  // color, and a fragment at slot 2 or above makes finish() fail.
  Slots slots(color.fragments, name.substr(2));
  slots.at(out, 0);
  if (color.color)
    KAVLO_TRY(write_color_choice(out, *color.color));
  slots.at(out, 1);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, name);
  return {};
}

R<void> write_wrapper(std::string& out, std::string_view name, const FillColor& color) {
  open_tag(out, name);
  return write_fill_color_body(out, name, color);
}

// Does not use the self-closing form: a list with attributes alone gets a start and an end tag.
// write_gradient calls this only when the list has stops, fragments or attributes.
R<void> write_stops(std::string& out, const GradientFill& fill) {
  open_tag(out, "a:gsLst");
  put_attributes(out, fill.stop_list_attributes);
  close_start(out);
  Slots slots(fill.stop_list_fragments, "gsLst");
  for (std::size_t k = 0; k <= fill.stops.size(); ++k) {
    slots.at(out, k);
    if (k == fill.stops.size()) break;
    const auto& stop = fill.stops[k];
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and is refused,
    // while 0 and 100000 pass. By now earlier stops are already in the output, so a failure leaves
    // partial text behind.
    if (static_cast<std::uint32_t>(stop.pos) > 100000u) {
      Error e = Error::make(K::GradientStopOutOfRange);
      e.number = stop.pos;
      return std::unexpected(std::move(e));
    }
    open_tag(out, "a:gs");
    put_attribute(out, "pos", static_cast<std::int64_t>(stop.pos));
    if (auto ok = write_fill_color_body(out, "a:gs", stop.color); !ok) return ok;
  }
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, "a:gsLst");
  return {};
}

std::string_view path_name(PathShadeKind kind) {
  switch (kind) {
    case PathShadeKind::Shape: return "shape";
    case PathShadeKind::Circle: return "circle";
    case PathShadeKind::Rect: return "rect";
  }
  // A kind that matches no case is written as "rect".
  return "rect";
}

// Writes nothing and succeeds when the variant holds neither a linear nor a path shade, so
// write_gradient can call it unconditionally.
R<void> write_shade(std::string& out, const GradientFill& fill) {
  if (auto* lin = std::get_if<LinearShade>(&fill.shade)) {
    open_tag(out, "a:lin");
    // The attribute is omitted only when the angle is 0 and flagged absent, so a list that had
    // none does not gain one. If the angle is later changed to 5400000 with the flag still set, it
    // is written.
    if (!(lin->ang == 0 && lin->ang_absent)) put_attribute(out, "ang", static_cast<std::int64_t>(lin->ang));
    if (lin->scaled) put_attribute(out, "scaled", *lin->scaled ? "1" : "0");
    put_attributes(out, lin->attributes);
    return write_simple(out, "a:lin", lin->fragments);
  }
  if (auto* path = std::get_if<PathShade>(&fill.shade)) {
    open_tag(out, "a:path");
    // Same rule as for ang: the flag counts only while the kind is still Rect, so a change to
    // Circle is written even with path_absent set.
    if (!(path->path == PathShadeKind::Rect && path->path_absent)) put_attribute(out, "path", path_name(path->path));
    put_attributes(out, path->attributes);
    if (!path->fill_to_rect && path->fragments.empty()) {
      close_empty(out);
      return {};
    }
    close_start(out);
    Slots slots(path->fragments, "path");
    slots.at(out, 0);
    if (path->fill_to_rect)
      if (auto ok = write_rect(out, "a:fillToRect", *path->fill_to_rect); !ok) return ok;
    slots.at(out, 1);
    if (auto ok = slots.finish(); !ok) return ok;
    end_tag(out, "a:path");
  }
  return {};
}

R<void> write_gradient(std::string& out, const GradientFill& fill) {
  open_tag(out, "a:gradFill");
  if (fill.flip) put_attribute(out, "flip", *fill.flip);
  if (fill.rot_with_shape) put_attribute(out, "rotWithShape", *fill.rot_with_shape ? "1" : "0");
  put_attributes(out, fill.attributes);
  bool has_shade = fill.shade.index() != 0;
  // Attributes or fragments alone count as a stop list; testing only the stops would lose them on
  // output.
  bool has_stop_list = !fill.stops.empty() || !fill.stop_list_fragments.empty() || !fill.stop_list_attributes.empty();
  if (!has_stop_list && !has_shade && !fill.tile_rect && fill.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  // Slots here are fixed positions, not counts of children: 0 before the stop list, 1 before the
  // shade, 2 before the tile rectangle, 3 after it. A missing child does not shift them, so a
  // fragment at slot 2 keeps its place without a shade.
  Slots slots(fill.fragments, "gradFill");
  slots.at(out, 0);
  if (has_stop_list)
    if (auto ok = write_stops(out, fill); !ok) return ok;
  slots.at(out, 1);
  if (auto ok = write_shade(out, fill); !ok) return ok;
  slots.at(out, 2);
  if (fill.tile_rect)
    if (auto ok = write_rect(out, "a:tileRect", *fill.tile_rect); !ok) return ok;
  slots.at(out, 3);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, "a:gradFill");
  return {};
}

// A wrapper that is set but has no color, fragments or attributes is treated like an unset one, so
// no empty a:fgClr or a:bgClr is written.
bool wrapper_has_content(const std::optional<FillColor>& c) {
  return c && (c->color || !c->fragments.empty() || !c->attributes.empty());
}

R<void> write_pattern(std::string& out, const PatternFill& fill) {
  open_tag(out, "a:pattFill");
  if (fill.prst) put_attribute(out, "prst", *fill.prst);
  put_attributes(out, fill.attributes);
  bool fg = wrapper_has_content(fill.fg), bg = wrapper_has_content(fill.bg);
  if (!fg && !bg && fill.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  // Slot 0 is before the foreground, 1 between the two colors and 2 after the background,
  // whichever of them are present.
  Slots slots(fill.fragments, "pattFill");
  slots.at(out, 0);
  if (fg)
    if (auto ok = write_wrapper(out, "a:fgClr", *fill.fg); !ok) return ok;
  slots.at(out, 1);
  if (bg)
    if (auto ok = write_wrapper(out, "a:bgClr", *fill.bg); !ok) return ok;
  slots.at(out, 2);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, "a:pattFill");
  return {};
}

R<void> write_blip(std::string& out, const BlipReference& blip) {
  // Accepts 0 to 100000 with the same unsigned cast as the gradient stops. Testing before open_tag
  // means a refused amount leaves no half-written a:blip.
  if (blip.alpha_mod_fix && static_cast<std::uint32_t>(blip.alpha_mod_fix->amt) > 100000u) {
    return std::unexpected(Error::invalid_attribute("alphaModFix", "amt", std::to_string(blip.alpha_mod_fix->amt)));
  }
  open_tag(out, "a:blip");
  bool ids = blip.embed || blip.link;
  // The prefix is declared on the element itself, so r:embed and r:link resolve whatever the
  // enclosing document declares.
  if (ids) put_attribute(out, "xmlns:r", kRelationshipsUri);
  if (blip.embed) put_attribute(out, "r:embed", *blip.embed);
  if (blip.link) put_attribute(out, "r:link", *blip.link);
  // A retained xmlns:r is skipped when one was put above, since a repeated attribute makes the XML
  // ill-formed. Without embed or link it is kept, because other retained content may use the
  // prefix.
  for (const auto& a : blip.attributes)
    if (!(ids && a.name == "xmlns:r")) put_attribute(out, a.name, a.value);
  if (!blip.alpha_mod_fix && blip.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  Slots slots(blip.fragments, "blip");
  slots.at(out, 0);
  // This child is always self-closing: it carries amt and retained attributes only. Slot 0 comes
  // before it and slot 1 after it.
  if (blip.alpha_mod_fix) {
    open_tag(out, "a:alphaModFix");
    put_attribute(out, "amt", static_cast<std::int64_t>(blip.alpha_mod_fix->amt));
    put_attributes(out, blip.alpha_mod_fix->attributes);
    close_empty(out);
  }
  slots.at(out, 1);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, "a:blip");
  return {};
}

// Writes a:stretch or a:tile for the alternative held, and nothing for a fill without a mode.
R<void> write_mode(std::string& out, const PictureFill& fill) {
  if (auto* stretch = std::get_if<StretchMode>(&fill.mode)) {
    open_tag(out, "a:stretch");
    put_attributes(out, stretch->attributes);
    if (!stretch->fill_rect && stretch->fragments.empty()) {
      close_empty(out);
      return {};
    }
    close_start(out);
    Slots slots(stretch->fragments, "stretch");
    slots.at(out, 0);
    if (stretch->fill_rect)
      if (auto ok = write_rect(out, "a:fillRect", *stretch->fill_rect); !ok) return ok;
    slots.at(out, 1);
    if (auto ok = slots.finish(); !ok) return ok;
    end_tag(out, "a:stretch");
  } else if (auto* tile = std::get_if<TileMode>(&fill.mode)) {
    open_tag(out, "a:tile");
    if (tile->tx) put_attribute(out, "tx", *tile->tx);
    if (tile->ty) put_attribute(out, "ty", *tile->ty);
    if (tile->sx) put_attribute(out, "sx", static_cast<std::int64_t>(*tile->sx));
    if (tile->sy) put_attribute(out, "sy", static_cast<std::int64_t>(*tile->sy));
    if (tile->flip) put_attribute(out, "flip", *tile->flip);
    if (tile->algn) put_attribute(out, "algn", *tile->algn);
    put_attributes(out, tile->attributes);
    return write_simple(out, "a:tile", tile->fragments);
  }
  return {};
}

R<void> write_picture(std::string& out, const PictureFill& fill, std::string_view name) {
  open_tag(out, name);
  if (fill.dpi) put_attribute(out, "dpi", static_cast<std::int64_t>(*fill.dpi));
  if (fill.rot_with_shape) put_attribute(out, "rotWithShape", *fill.rot_with_shape ? "1" : "0");
  put_attributes(out, fill.attributes);
  // Index 0 of the mode variant stands for no mode, the case in which write_mode adds nothing.
  if (!fill.blip && fill.mode.index() == 0 && !fill.src_rect && fill.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  // Slot errors say "blipFill" even when the caller chose another element name, while both tags
  // use that name so that they match. Slots 0 to 3 surround the blip, the source rectangle and the
  // mode in that order.
  Slots slots(fill.fragments, "blipFill");
  slots.at(out, 0);
  if (fill.blip)
    if (auto ok = write_blip(out, *fill.blip); !ok) return ok;
  slots.at(out, 1);
  if (fill.src_rect)
    if (auto ok = write_rect(out, "a:srcRect", *fill.src_rect); !ok) return ok;
  slots.at(out, 2);
  if (auto ok = write_mode(out, fill); !ok) return ok;
  slots.at(out, 3);
  if (auto ok = slots.finish(); !ok) return ok;
  end_tag(out, name);
  return {};
}

R<void> write_any(std::string& out, const FillChoice& fill) {
  // fill_kind must agree with the alternative held, because std::get throws on a mismatch. A new
  // kind needs a case here, or it would succeed with nothing written.
  switch (fill_kind(fill)) {
    case FillKind::None: {
      const auto& none = std::get<NoFill>(fill);
      open_tag(out, "a:noFill");
      put_attributes(out, none.attributes);
      return write_simple(out, "a:noFill", none.fragments);
    }
    case FillKind::Solid: return write_wrapper(out, "a:solidFill", std::get<FillColor>(fill));
    case FillKind::Gradient: return write_gradient(out, std::get<GradientFill>(fill));
    case FillKind::Picture: return write_picture(out, std::get<PictureFill>(fill), "a:blipFill");
    case FillKind::Pattern: return write_pattern(out, std::get<PatternFill>(fill));
  }
  return {};
}

}  // namespace

// The writers above return at the first failure with tags still open, so outside callers enter
// through write_whole rather than write_any.
FillResult<void> write_fill(std::string& out, const FillChoice& fill) {
  return write_whole(out, [&](std::string& o) { return write_any(o, fill); });
}

// The element name is written exactly as given and must include its prefix.
FillResult<void> write_blip_fill(std::string& out, const PictureFill& fill, std::string_view element_name) {
  return write_whole(out, [&](std::string& o) { return write_picture(o, fill, element_name); });
}

FillResult<std::string> fill_to_xml(const FillChoice& fill) {
  std::string out;
  KAVLO_TRY(write_fill(out, fill));
  return out;
}

}  // namespace kavlo::dml
