/*
 * Turns an a:effectLst into a model and back, typing the first outer shadow and holding the other
 * children as raw bytes with a slot number. Reading goes from the list to its children, then into
 * the shadow's attributes and its colour. Writing emits slot 0, the typed child, then slot 1, at
 * both the list and the shadow level, so the slots given while reading decide where the bytes
 * land. The shadow's range checks run in both directions, so a model changed in between is checked
 * again before it is written.
 */
#include "dml/effect.h"
#include "base/limits.h"
#include "dml/child_walk.h"
#include "dml/attribute_table.h"
#include "dml/write_whole.h"

#include "base/utf8.h"
#include "base/propagate.h"

#include <algorithm>

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = DrawingEffectError;
using K = DrawingEffectError::Kind;
template <class T>
using R = EffectResult<T>;

// Indexed by RectAlignment, so the order must match the enumerators: "ctr" is entry 4, as is Ctr.
// A new alignment needs a change here, in the enum and in the bound of 9 in parse_rect_alignment.
constexpr std::string_view kAlignNames[] = {"tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"};
constexpr std::int64_t kMaxDistance = base::kMaxCoordinate;

// Each child element of the element `local` whose start tag the reader has
// just returned, through its end tag.
template <class OnChild>
R<void> children(xml::Reader& reader, std::string_view local, OnChild&& on_child) {
  return read_child_elements<Error>(
      reader, std::forward<OnChild>(on_child), [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [&] { return Error::from_xml(missing_closing(local)); });
}

Error invalid(std::string_view attribute, std::string value) {
  return Error::invalid_attribute("outerShdw", attribute, std::move(value));
}

// An absent attribute leaves the field empty, which is distinct from 0 and makes the writer omit
// it. A value that does not parse is reported in its raw form, not the one handed to the parser.
template <class T, class Parse>
R<void> number(const AttributeTable& tag, std::string_view local, std::optional<T>& field, Parse parse) {
  std::string scratch;
  auto a = tag.typed_view(local, scratch);
  if (!a) return std::unexpected(Error::from_xml(std::move(a.error())));
  if (!*a) return {};
  auto v = parse((*a)->value);
  if (!v) return std::unexpected(invalid(local, std::string((*a)->raw)));
  field = *v;
  return {};
}

// The calls fix which error wins: the first bad attribute in this order, not in source order, and
// a value that does not parse before one that is out of range.
R<void> read_shadow_attributes(const Event& shadow, OuterShadow& s) {
  AttributeTable tag(shadow);
  KAVLO_TRY(number(tag, "blurRad", s.blur_rad, parse_i64));
  KAVLO_TRY(number(tag, "dist", s.dist, parse_i64));
  KAVLO_TRY(number(tag, "dir", s.dir, parse_i32));
  KAVLO_TRY(number(tag, "sx", s.sx, parse_i32));
  KAVLO_TRY(number(tag, "sy", s.sy, parse_i32));
  KAVLO_TRY(number(tag, "kx", s.kx, parse_i32));
  KAVLO_TRY(number(tag, "ky", s.ky, parse_i32));
  KAVLO_TRY(number(tag, "algn", s.algn, parse_rect_alignment));
  KAVLO_TRY(number(tag, "rotWithShape", s.rot_with_shape, parse_bool));
  // These names must match the typed reads above; a typed attribute left out would also be
  // retained, and write_shadow would put it out twice.
  auto attrs = tag.retained({"blurRad", "dist", "dir", "sx", "sy", "kx", "ky", "algn", "rotWithShape"});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  s.attributes = std::move(*attrs);
  return validate_outer_shadow(s);
}

R<OuterShadow> read_shadow(xml::Reader& reader, const Event& tag) {
  OuterShadow s;
  KAVLO_TRY(read_shadow_attributes(tag, s));
  std::size_t slot = 0;
  KAVLO_TRY(children(reader, "outerShdw", [&](const Event& child) -> R<void> {
    const Event* e = &child;
    // Only the first colour is typed. A further one falls through to the opaque children in slot 1
    // and is written after it.
    if (!s.color && is_color_element_name(xml::local_name_of(e->name))) {
      auto color = read_color_choice(reader, *e);
      KAVLO_TRY(color);
      s.color = std::move(*color);
      slot = 1;
      return {};
    }
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
    s.opaque.push_back({std::move(*bytes), slot});
    return {};
  }));
  // A colour kept opaque, such as a:scrgbClr, leaves s.color empty, so an empty s.color alone is
  // not a failure. write_shadow applies the same test.
  if (!s.color && s.opaque.empty()) return std::unexpected(Error::make(K::MissingColor));
  return s;
}

// The effects that belong after an outer shadow get 1, other names 0. This matters when the list
// has no shadow: with blur and softEdge read, a shadow added later is written between them.
std::size_t schema_slot(std::string_view local) {
  return local == "prstShdw" || local == "reflection" || local == "softEdge" ? 1 : 0;
}

R<void> read_children(xml::Reader& reader, EffectList& list) {
  std::size_t slot = 0;
  KAVLO_TRY(children(reader, "effectLst", [&](const Event& child) -> R<void> {
    const Event* e = &child;
    std::string_view local = xml::local_name_of(e->name);
    if (local == "outerShdw" && !list.outer_shadow) {
      // An empty tag has no end tag for the child walk to stop at, and it can hold no colour, so
      // it fails before its attributes are looked at.
      if (e->kind == EventKind::EmptyTag) return std::unexpected(Error::make(K::MissingColor));
      auto shadow = read_shadow(reader, *e);
      KAVLO_TRY(shadow);
      list.outer_shadow = std::move(*shadow);
      slot = 1;
      return {};
    }
    // The slot never goes down. A second outerShdw has schema slot 0 but stays in 1, after the
    // typed one.
    slot = std::max(slot, schema_slot(local));
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
    list.opaque.push_back({std::move(*bytes), slot});
    return {};
  }));
  return {};
}

void put_optional(std::string& out, std::string_view name, const auto& field) {
  if (field) put_attribute(out, name, static_cast<std::int64_t>(*field));
}

}  // namespace

std::optional<RectAlignment> parse_rect_alignment(std::string_view text) {
  for (int i = 0; i < 9; ++i)
    if (kAlignNames[i] == text) return static_cast<RectAlignment>(i);
  return std::nullopt;
}

std::string_view rect_alignment_name(RectAlignment a) { return kAlignNames[static_cast<int>(a)]; }

// Empty fields pass, and sx and sy have no range here. The upper bound is included for blurRad and
// dist but not for the angles: dir 21599999 passes and 21600000 fails, kx -5400000 passes and
// 5400000 fails.
EffectResult<void> validate_outer_shadow(const OuterShadow& s) {
  for (auto [name, field] : {std::pair{"blurRad", &s.blur_rad}, std::pair{"dist", &s.dist}})
    if (*field && (**field < 0 || **field > kMaxDistance)) return std::unexpected(invalid(name, std::to_string(**field)));
  if (s.dir && (*s.dir < 0 || *s.dir >= 21600000)) return std::unexpected(invalid("dir", std::to_string(*s.dir)));
  for (auto [name, field] : {std::pair{"kx", &s.kx}, std::pair{"ky", &s.ky}})
    if (*field && (**field < -5400000 || **field >= 5400000))
      return std::unexpected(invalid(name, std::to_string(**field)));
  return {};
}

EffectResult<EffectList> read_effect_list(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML effect list");
  if (!first) return std::unexpected(Error::from_xml(std::move(first.error())));
  Event root = std::move(*first);
  return read_effect_list_element(reader, root);
}

namespace {

R<void> write_shadow(std::string& out, const OuterShadow& s) {
  KAVLO_TRY(validate_outer_shadow(s));
  if (!s.color && s.opaque.empty()) return std::unexpected(Error::make(K::MissingColor));
  open_tag(out, "a:outerShdw");
  put_optional(out, "blurRad", s.blur_rad);
  put_optional(out, "dist", s.dist);
  put_optional(out, "dir", s.dir);
  put_optional(out, "sx", s.sx);
  put_optional(out, "sy", s.sy);
  put_optional(out, "kx", s.kx);
  put_optional(out, "ky", s.ky);
  // Not through put_optional, whose integer cast would write Ctr as 4 instead of its name.
  if (s.algn) put_attribute(out, "algn", rect_alignment_name(*s.algn));
  if (s.rot_with_shape) put_attribute(out, "rotWithShape", *s.rot_with_shape ? "1" : "0");
  put_attributes(out, s.attributes);
  close_start(out);
  FragmentCursor cursor(s.opaque);
  bool ok = cursor.emit(out, 0);
  if (ok && s.color) KAVLO_TRY(write_color_choice(out, *s.color));
  // A fragment the cursor has not emitted by now would be lost from the output, so it becomes an
  // Internal error instead.
  if (!(ok && cursor.emit(out, 1) && cursor.done())) {
    return std::unexpected(Error::internal(fragment_slot_error("outerShdw")));
  }
  end_tag(out, "a:outerShdw");
  return {};
}

R<void> write_list(std::string& out, const EffectList& list) {
  open_tag(out, "a:effectLst");
  put_attributes(out, list.attributes);
  if (!list.outer_shadow && list.opaque.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(list.opaque);
  bool ok = cursor.emit(out, 0);
  if (ok && list.outer_shadow) KAVLO_TRY(write_shadow(out, *list.outer_shadow));
  if (!(ok && cursor.emit(out, 1) && cursor.done())) {
    return std::unexpected(Error::internal(fragment_slot_error("effectLst")));
  }
  end_tag(out, "a:effectLst");
  return {};
}

}  // namespace

EffectResult<void> write_effect_list(std::string& out, const EffectList& list) {
  // write_list can fail after it has appended the start tag, so it must not run on the caller's
  // string without write_whole.
  return write_whole(out, [&](std::string& o) { return write_list(o, list); });
}

// Looks only at the tag name after the first byte, whatever its prefix: "<a:hslClr hue=" gives
// "a:hslClr", then "hslClr". The length check also keeps substr(1) from throwing on empty input.
bool raw_fragment_is_color(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  std::string_view name = bytes.substr(1);
  name = name.substr(0, name.find_first_of(" \t\n\f\r/>"));
  std::string_view local = xml::local_name_of(name);
  return is_color_element_name(local) || local == "scrgbClr" || local == "hslClr";
}

bool shadow_has_opaque_color(const Fragments& opaque) {
  for (std::size_t slot : {0u, 1u})
    for (const auto& f : opaque)
      if (f.slot == slot && raw_fragment_is_color(f.bytes)) return true;
  return false;
}

}  // namespace kavlo::dml

namespace kavlo::dml {

EffectResult<EffectList> read_effect_list_element(xml::Reader& reader, const xml::Event& root) {
  EffectResult<EffectList> list(std::in_place);
  KAVLO_TRY(read_effect_list_element_into(reader, root, *list));
  return list;
}

// The list must start out default: if it already held an outer shadow, read_children would keep
// the next one as opaque bytes. Children are read before the attributes, so a child's error is the
// one reported when both are bad.
EffectResult<void> read_effect_list_element_into(xml::Reader& reader, const xml::Event& root, EffectList& list) {
  using Error = DrawingEffectError;
  if (xml::local_name_of(root.name) != "effectLst") {
    return std::unexpected(Error::unexpected_element(Error::Context::Effect, base::utf8_lossy(root.name)));
  }
  // A self-closed list has no children or end tag to read; walking on would take in what follows
  // it.
  if (root.kind == xml::EventKind::StartTag) KAVLO_TRY(read_children(reader, list));
  auto attrs = retained_attributes(root, {});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  list.attributes = std::move(*attrs);
  return {};
}

}  // namespace kavlo::dml
