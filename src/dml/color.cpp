#include "dml/color.h"
#include "dml/color_read.h"

#include <algorithm>
#include <charconv>

#include "dml/attribute_table.h"
#include "dml/theme/empty_children.h"
#include "xml/names.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

constexpr std::array<std::string_view, kColorTransformKinds> kTransformNames = {
    "tint",   "shade",    "comp",     "inv",    "gray",    "alpha",    "alphaOff", "alphaMod", "hue",    "hueOff",
    "hueMod", "sat",      "satOff",   "satMod", "lum",     "lumOff",   "lumMod",   "red",      "redOff", "redMod",
    "green",  "greenOff", "greenMod", "blue",   "blueOff", "blueMod",  "gamma",    "invGamma"};

DrawingColorError make(DrawingColorError::Kind kind, std::string text, std::string element = {},
                       std::string attribute = {}) {
  DrawingColorError e;
  e.kind = kind;
  e.text = std::move(text);
  e.element = std::move(element);
  e.attribute = std::move(attribute);
  return e;
}

DrawingColorError missing_attribute(std::string_view element, std::string_view attribute) {
  return make(DrawingColorError::Kind::MissingAttribute, {}, std::string(element), std::string(attribute));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_hex(std::string& out, Rgb rgb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::uint8_t v : {rgb.red, rgb.green, rgb.blue}) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
}

std::string hex_text(Rgb rgb) {
  std::string s;
  append_hex(s, rgb);
  return s;
}

std::string_view element_name_of(const ColorValue& value) {
  switch (value.index()) {
    case 0: return "a:srgbClr";
    case 1: return "a:schemeClr";
    case 2: return "a:sysClr";
    default: return "a:prstClr";
  }
}

void write_transform(std::string& out, const ColorTransform& t) {
  open_tag(out, "a:");
  out.append(color_transform_name(t.kind));
  if (color_transform_has_value(t.kind)) put_attribute(out, "val", static_cast<std::int64_t>(t.val));
  put_attributes(out, t.attributes);
  close_empty(out);
}

ColorResult<void> check_binding(const AttributeTable& tag) {
  if (auto ok = tag.check_drawingml_namespace_binding(); !ok)
    return std::unexpected(DrawingColorError::from_xml(std::move(ok.error())));
  return {};
}

}  // namespace

DrawingColorError DrawingColorError::from_xml(PartXmlError e) {
  DrawingColorError out;
  out.kind = Kind::Xml;
  out.xml = std::move(e);
  return out;
}

std::string format_color_error(const DrawingColorError& e) {
  using K = DrawingColorError::Kind;
  switch (e.kind) {
    case K::Xml: return e.xml.message();
    case K::InvalidRgb: return "DrawingML RGB colour must be exactly six hexadecimal digits: " + e.text;
    case K::UnresolvedColor: return "no concrete colour is available for: " + e.text;
    case K::MissingAttribute: return "DrawingML " + e.element + " requires @" + e.attribute;
    case K::UnexpectedElement: return "unexpected DrawingML colour element: " + e.text;
    case K::InvalidTransformValue: return "DrawingML " + e.element + " has invalid @val: " + e.text;
    case K::Internal: return "internal error: " + e.text;
  }
  return {};
}

std::string_view color_transform_name(ColorTransformKind kind) {
  return kTransformNames[static_cast<std::size_t>(kind)];
}

bool color_transform_has_value(ColorTransformKind kind) {
  using K = ColorTransformKind;
  return kind != K::Comp && kind != K::Inv && kind != K::Gray && kind != K::Gamma && kind != K::InvGamma;
}

namespace {

// The transform names by length and first byte: every colour child is looked
// up, so the lookup compares at most the few names that share both.
class TransformIndex {
 public:
  constexpr TransformIndex() {
    for (std::size_t i = 0; i < kTransformNames.size(); ++i) {
      auto& bucket = buckets_[key(kTransformNames[i])];
      bucket[count_[key(kTransformNames[i])]++] = static_cast<std::uint8_t>(i);
    }
  }
  constexpr std::optional<ColorTransformKind> find(std::string_view local) const {
    if (local.size() < 3 || local.size() > 8) return std::nullopt;
    const std::size_t k = key(local);
    for (std::size_t j = 0; j < count_[k]; ++j)
      if (kTransformNames[buckets_[k][j]] == local) return static_cast<ColorTransformKind>(buckets_[k][j]);
    return std::nullopt;
  }

 private:
  // Lengths 3 to 8 and the first byte's low five bits.
  static constexpr std::size_t key(std::string_view name) {
    return (name.size() - 3) * 32 + (static_cast<unsigned char>(name[0]) & 31);
  }
  static constexpr std::size_t kKeys = 6 * 32;
  std::array<std::array<std::uint8_t, kColorTransformKinds>, kKeys> buckets_{};
  std::array<std::uint8_t, kKeys> count_{};
};

constexpr TransformIndex kTransformIndex{};

}  // namespace

std::optional<ColorTransformKind> color_transform_kind(std::string_view local) { return kTransformIndex.find(local); }

bool is_color_element_name(std::string_view local) {
  return local == "srgbClr" || local == "schemeClr" || local == "prstClr" || local == "sysClr";
}

ColorResult<Rgb> parse_rgb_hex(std::string_view text) {
  if (text.size() != 6) return std::unexpected(make(DrawingColorError::Kind::InvalidRgb, std::string(text)));
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hex_digit(text[2 * i]);
    int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(make(DrawingColorError::Kind::InvalidRgb, std::string(text)));
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

namespace {

ColorResult<std::optional<ColorTransform>> transform_of(const AttributeTable& table) {
  std::string_view local = xml::local_name_of(table.tag().name);
  auto kind = color_transform_kind(local);
  if (!kind) return std::optional<ColorTransform>{};
  ColorTransform t;
  t.kind = *kind;
  if (color_transform_has_value(*kind)) {
    std::string scratch;
    auto val = table.typed_view("val", scratch);
    if (!val) return std::unexpected(DrawingColorError::from_xml(std::move(val.error())));
    if (!*val) return std::unexpected(missing_attribute(local, "val"));
    auto parsed = parse_i32((*val)->value);
    if (!parsed)
      return std::unexpected(
          make(DrawingColorError::Kind::InvalidTransformValue, std::string((*val)->raw), std::string(local)));
    t.val = *parsed;
  }
  auto attrs = color_transform_has_value(*kind) ? table.retained({"val"}) : table.retained({});
  if (!attrs) return std::unexpected(DrawingColorError::from_xml(std::move(attrs.error())));
  t.attributes = std::move(*attrs);
  return std::optional<ColorTransform>{std::move(t)};
}

// The value and the attributes of the colour tag, set into `color`.
ColorResult<void> color_value_into(const AttributeTable& table, ColorChoice& color) {
  const Event& tag = table.tag();
  std::string_view local = xml::local_name_of(tag.name);
  std::string scratch;
  auto val = table.typed_view("val", scratch);
  if (!val) return std::unexpected(DrawingColorError::from_xml(std::move(val.error())));
  if (!*val) return std::unexpected(missing_attribute(local, "val"));
  bool system = false;
  if (local == "srgbClr") {
    auto rgb = parse_rgb_hex((*val)->value);
    if (!rgb) return std::unexpected(make(DrawingColorError::Kind::InvalidRgb, std::string((*val)->raw)));
    color.value = RgbColor{*rgb};
  } else if (local == "schemeClr") {
    color.value = SchemeColor{std::string((*val)->value)};
  } else if (local == "prstClr") {
    color.value = PresetColor{std::string((*val)->value)};
  } else if (local == "sysClr") {
    system = true;
    SystemColor sys{std::string((*val)->value), std::nullopt};
    std::string last_scratch;
    auto last = table.typed_view("lastClr", last_scratch);
    if (!last) return std::unexpected(DrawingColorError::from_xml(std::move(last.error())));
    if (*last) {
      auto rgb = parse_rgb_hex((*last)->value);
      if (!rgb) return std::unexpected(make(DrawingColorError::Kind::InvalidRgb, std::string((*last)->raw)));
      sys.last_color = *rgb;
    }
    color.value = std::move(sys);
  } else {
    return std::unexpected(make(DrawingColorError::Kind::UnexpectedElement, std::string(tag.name)));
  }
  auto attrs = system ? table.retained({"val", "lastClr"}) : table.retained({"val"});
  if (!attrs) return std::unexpected(DrawingColorError::from_xml(std::move(attrs.error())));
  color.attributes = std::move(*attrs);
  return {};
}

ColorResult<ColorChoice> color_of(const AttributeTable& table, std::vector<ColorTransform> transforms,
                                  Fragments opaque) {
  ColorChoice color;
  if (auto ok = color_value_into(table, color); !ok) return std::unexpected(std::move(ok.error()));
  color.transforms = std::move(transforms);
  color.opaque = std::move(opaque);
  return color;
}

// The value of a tag whose only attribute is written ` val="..."` (white
// space may follow), when that value is ASCII without references, so that
// it reads as written; nothing for any other tag.
std::optional<std::string_view> plain_val_only(const Event& tag) {
  constexpr std::string_view kHead = " val=\"";
  const std::string_view area = tag.attribute_area();
  if (!area.starts_with(kHead)) return std::nullopt;
  const std::size_t close = area.find('"', kHead.size());
  if (close == std::string_view::npos) return std::nullopt;
  for (std::size_t i = close + 1; i < area.size(); ++i) {
    if (!xml::is_xml_space(area[i])) return std::nullopt;
  }
  const std::string_view value = area.substr(kHead.size(), close - kHead.size());
  for (char c : value) {
    if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  return value;
}

// The common transform, an empty <a:name val="n"/> with a valid n, typed
// straight from its bytes as transform_of types it; false for anything
// else, which the general reading then handles.
bool take_plain_transform(const Event& child, std::vector<ColorTransform>& transforms) {
  if (child.kind != EventKind::EmptyTag) return false;
  const auto kind = color_transform_kind(xml::local_name_of(child.name));
  if (!kind || !color_transform_has_value(*kind)) return false;
  const auto value = plain_val_only(child);
  if (!value) return false;
  const auto parsed = parse_i32(*value);
  if (!parsed) return false;
  if (transforms.empty()) transforms.reserve(4);
  ColorTransform& t = transforms.emplace_back();
  t.kind = *kind;
  t.val = *parsed;
  return true;
}

// The common colour element, val its only attribute: its value set into
// `color` as color_value_into sets it, its attributes emptied. False, with
// `color` untouched, for anything else (system colours included).
bool take_plain_color_value(const Event& tag, ColorChoice& color) {
  const std::string_view local = xml::local_name_of(tag.name);
  const bool rgb = local == "srgbClr";
  if (!rgb && local != "schemeClr" && local != "prstClr") return false;
  const auto value = plain_val_only(tag);
  if (!value) return false;
  if (rgb) {
    auto parsed = parse_rgb_hex(*value);
    if (!parsed) return false;
    color.value = RgbColor{*parsed};
  } else if (local == "schemeClr") {
    color.value = SchemeColor{std::string(*value)};
  } else {
    color.value = PresetColor{std::string(*value)};
  }
  color.attributes.clear();
  return true;
}

// One child of a colour element: a plain transform (an empty element, or one
// holding nothing but white space, comments and the like) is typed; anything
// else is kept as its source text. The source is copied only when kept.
ColorResult<void> read_color_child(xml::Reader& reader, const Event& child, std::vector<ColorTransform>& transforms,
                                   Fragments& opaque) {
  if (take_plain_transform(child, transforms)) return {};
  AttributeTable table(child);
  auto transform = transform_of(table);
  if (!transform) return std::unexpected(std::move(transform.error()));
  std::string_view bytes = child.raw;
  if (child.kind == EventKind::StartTag) {
    auto view = xml::element_subtree_view(reader, child);
    if (!view) return std::unexpected(DrawingColorError::from_xml(std::move(view.error())));
    bytes = *view;
  }
  bool plain = *transform && (child.kind == EventKind::EmptyTag || is_simple_element(bytes));
  if (!plain) {
    opaque.push_back({std::string(bytes), transforms.size()});
    return {};
  }
  if (auto ok = check_binding(table); !ok) return std::unexpected(std::move(ok.error()));
  if (transforms.empty()) transforms.reserve(4);  // colours carry a few: one allocation for all
  transforms.push_back(std::move(**transform));
  return {};
}

}  // namespace

ColorResult<std::optional<ColorTransform>> read_color_transform(const Event& tag) {
  return transform_of(AttributeTable(tag));
}

ColorResult<ColorChoice> read_color_attributes(const Event& tag, std::vector<ColorTransform> transforms,
                                               Fragments opaque) {
  return color_of(AttributeTable(tag), std::move(transforms), std::move(opaque));
}

ColorResult<ColorChoice> read_empty_color_choice(const Event& tag) {
  AttributeTable table(tag);
  if (auto ok = check_binding(table); !ok) return std::unexpected(std::move(ok.error()));
  return color_of(table, {}, {});
}

namespace {

// The children of the colour element `start` into `out`, through its end tag.
ColorResult<void> read_color_children(xml::Reader& reader, const Event& start, ColorChoice& out) {
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(DrawingColorError::from_xml(xml::wrap_reader_error(std::move(e.error()))));
    switch (e->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag:
        if (auto ok = read_color_child(reader, *e, out.transforms, out.opaque); !ok)
          return std::unexpected(std::move(ok.error()));
        break;
      case EventKind::EndTag:
        return {};
      case EventKind::Eof:
        return std::unexpected(DrawingColorError::from_xml(PartXmlError::missing_element(
            "closing " + std::string(xml::local_name_of(start.name)) + " colour element")));
      default:
        break;  // text, comments and the like between children are not kept
    }
  }
}

// Whether the bytes at `p` are those of the literal `text`; the caller knows
// that many bytes are there. Compared inline, without a library call.
template <std::size_t N>
bool bytes_are(const char* p, const char (&text)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (p[i] != text[i]) return false;
  }
  return true;
}

// A decimal written as at most nine digits after an optional "-": its value,
// the one parse_i32 gives, without the call. Nothing for any other text,
// which the caller then hands to parse_i32.
std::optional<std::int32_t> short_decimal(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() == first || text.size() - first > 9) return std::nullopt;
  std::int32_t value = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) return std::nullopt;
    value = value * 10 + static_cast<std::int32_t>(digit);
  }
  return negative ? -value : value;
}

// The common transform written exactly <name val="n"/> (n a valid decimal)
// as the walk's next child, typed from its bytes as take_plain_transform
// types the tag the reader would return; the walk moves past it. False, with
// the walk unmoved, for any other child.
bool take_written_transform(theme::EmptyChildWalk& walk, std::vector<ColorTransform>& transforms) {
  static constexpr std::size_t kMaxValue = 12;  // sign and ten digits, with room: longer values go the general way
  const std::string_view rest = walk.rest();
  const char* const p = rest.data();
  const std::size_t n = rest.size();
  // "</", "<!" and "<?" open no element.
  if (n < 2 || p[0] != '<' || p[1] == '/' || p[1] == '!' || p[1] == '?') return false;
  // The name runs as the reader's does, up to the first white space, "/",
  // ">", "<", quote or "=", which must be the space before val; the name the
  // reader reads is then the one typed here.
  static constexpr std::size_t kMaxName = 40;
  const std::size_t name_limit = std::min(n, kMaxName);
  std::size_t at = 1;
  while (at < name_limit && !xml::is_xml_space(p[at]) && p[at] != '/' && p[at] != '>' && p[at] != '<' &&
         p[at] != '"' && p[at] != '\'' && p[at] != '=')
    ++at;
  if (at >= name_limit || p[at] != ' ') return false;
  const std::string_view name(p + 1, at - 1);
  if (n - at < 6 || !bytes_are(p + at, " val=\"")) return false;
  at += 6;
  const std::size_t value_at = at;
  while (at < n && at - value_at <= kMaxValue && p[at] != '"') ++at;
  const std::string_view value(p + value_at, at - value_at);
  if (n - at < 3 || !bytes_are(p + at, "\"/>")) return false;
  at += 3;
  if (at > walk.max_token()) return false;
  const bool a_prefix = name.size() > 2 && name[0] == 'a' && name[1] == ':';
  const auto kind = color_transform_kind(a_prefix ? name.substr(2) : xml::local_name_of(name));
  if (!kind || !color_transform_has_value(*kind)) return false;
  auto parsed = short_decimal(value);
  if (!parsed) parsed = parse_i32(value);
  if (!parsed) return false;
  if (transforms.empty()) transforms.reserve(4);
  ColorTransform& t = transforms.emplace_back();
  t.kind = *kind;
  t.val = *parsed;
  walk.taken(at);
  return true;
}

// The walk over a colour's children through its end tag, each child a plain
// transform appended to `transforms`; false at the first other child.
bool walk_plain_transforms(theme::EmptyChildWalk& walk, std::vector<ColorTransform>& transforms) {
  Event child;
  for (;;) {
    if (take_written_transform(walk, transforms)) continue;
    const auto step = walk.next(child);
    if (step == theme::EmptyChildWalk::Step::End) return true;
    if (step == theme::EmptyChildWalk::Step::Unusual || !take_plain_transform(child, transforms)) return false;
  }
}

// The common children, nothing but plain transforms (empty <a:name val="n"/>
// separated by white space), typed straight from the input's bytes without
// the reader's events, which the reader is then moved past. False, with no
// transform kept and the reader unmoved, for anything else: the general
// reading then gives the result and its errors.
bool read_plain_color_children(xml::Reader& reader, const Event& start, ColorChoice& out) {
  theme::EmptyChildWalk walk(reader, start);
  if (!walk_plain_transforms(walk, out.transforms)) {
    out.transforms.clear();
    return false;
  }
  reader.skip_read_element(walk.end());
  return true;
}

}  // namespace

ColorResult<void> read_color_choice_into(xml::Reader& reader, const Event& start, ColorChoice& out) {
  // A tag with val alone declares nothing and its value cannot fail: it is
  // typed first, without the attribute table.
  if (take_plain_color_value(start, out)) {
    out.transforms.clear();
    out.opaque.clear();
    if (start.kind == EventKind::EmptyTag || read_plain_color_children(reader, start, out)) return {};
    return read_color_children(reader, start, out);
  }
  AttributeTable table(start);
  if (auto ok = check_binding(table); !ok) return std::unexpected(std::move(ok.error()));
  out.transforms.clear();
  out.opaque.clear();
  if (start.kind == EventKind::EmptyTag) return color_value_into(table, out);
  if (auto ok = read_color_children(reader, start, out); !ok) return ok;
  return color_value_into(table, out);
}

namespace {

// The common colour as the walk's next child, written exactly
// <a:name val="v"/> or <a:name val="v"> for an sRGB, scheme or preset colour
// with a value take_plain_color_value takes (and no "<" in it): typed from its bytes into
// `color` as that reading types it, then, for a start tag, its content
// walked as the plain transforms it must be. True with the walk after the
// colour; false for anything else, with the walk unmoved when nothing was
// taken (`taken` false) and abandoned otherwise.
bool take_written_color(theme::EmptyChildWalk& walk, ColorChoice& color, bool& taken) {
  taken = false;
  const std::string_view rest = walk.rest();
  const char* const p = rest.data();
  if (rest.size() < 16 || !bytes_are(p, "<a:")) return false;
  std::size_t name_size = 0;
  if (bytes_are(p + 3, "schemeClr")) {
    name_size = 11;
  } else if (bytes_are(p + 3, "srgbClr") || bytes_are(p + 3, "prstClr")) {
    name_size = 9;
  } else {
    return false;
  }
  std::size_t at = 1 + name_size;
  if (rest.size() < at + 6 || !bytes_are(p + at, " val=\"")) return false;
  at += 6;
  const std::size_t value_at = at;
  const std::size_t limit = std::min(rest.size(), walk.max_token());
  unsigned char high = 0;
  bool amp = false;
  while (at < limit && rest[at] != '"') {
    high |= static_cast<unsigned char>(rest[at]);
    amp |= rest[at] == '&' || rest[at] == '<';
    ++at;
  }
  if (at >= limit || high >= 0x80 || amp) return false;
  const std::string_view value = rest.substr(value_at, at - value_at);
  ++at;
  bool empty = false;
  if (at < limit && rest[at] == '>') {
    at += 1;
  } else if (at + 1 < limit && rest[at] == '/' && rest[at + 1] == '>') {
    empty = true;
    at += 2;
  } else {
    return false;
  }
  if (at > walk.max_token()) return false;
  const char kind = rest[3];
  if (kind == 's' && name_size == 9) {
    const auto rgb = parse_rgb_hex(value);
    if (!rgb) return false;
    color.value = RgbColor{*rgb};
  } else if (kind == 's') {
    color.value = SchemeColor{std::string(value)};
  } else {
    color.value = PresetColor{std::string(value)};
  }
  taken = true;
  walk.taken(at);
  if (empty) return true;
  Event start;
  start.name = rest.substr(1, name_size);
  start.end = walk.end();
  theme::EmptyChildWalk inner(walk, start);
  if (!walk_plain_transforms(inner, color.transforms)) return false;
  walk.resume_at(inner.end());
  return true;
}

}  // namespace

bool walk_sole_plain_color(theme::EmptyChildWalk& walk, std::optional<ColorChoice>& out) {
  using Step = theme::EmptyChildWalk::Step;
  if (out) return false;
  {
    bool taken = false;
    ColorChoice& color = out.emplace();
    Event after;
    if (take_written_color(walk, color, taken) && walk.next(after) == Step::End) return true;
    if (taken) {
      out.reset();
      return false;
    }
    out.reset();
  }
  Event tag;
  if (walk.next_element(tag) != Step::Child) return false;
  ColorChoice& color = out.emplace();
  bool read = take_plain_color_value(tag, color);
  if (read && tag.kind == EventKind::StartTag) {
    theme::EmptyChildWalk inner(walk, tag);
    read = walk_plain_transforms(inner, color.transforms);
    walk.resume_at(inner.end());
  }
  Event after;
  if (!read || walk.next(after) != Step::End) {
    out.reset();
    return false;
  }
  return true;
}

bool read_sole_plain_color(xml::Reader& reader, const Event& holder, std::optional<ColorChoice>& out) {
  // The colour's start tag must open within the reader's depth limit.
  if (reader.depth() >= reader.options().max_depth) return false;
  theme::EmptyChildWalk walk(reader, holder);
  if (!walk_sole_plain_color(walk, out)) return false;
  reader.skip_read_element(walk.end());
  return true;
}

ColorResult<ColorChoice> read_color_choice(xml::Reader& reader, const Event& start) {
  ColorChoice color;
  if (auto ok = read_color_choice_into(reader, start, color); !ok) return std::unexpected(std::move(ok.error()));
  return color;
}

ColorResult<ColorChoice> read_color_text(std::string_view text) {
  xml::Reader reader(text);
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(DrawingColorError::from_xml(xml::wrap_reader_error(std::move(e.error()))));
    if (e->kind == EventKind::Eof)
      return std::unexpected(DrawingColorError::from_xml(PartXmlError::missing_element("DrawingML colour")));
    if (e->is_element()) return read_color_choice(reader, *e);
  }
}

ColorResult<void> write_color_choice(std::string& out, const ColorChoice& color) {
  const std::size_t mark = out.size();
  std::string_view name = element_name_of(color.value);
  open_tag(out, name);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RgbColor>) {
          put_attribute(out, "val", hex_text(v.rgb));
        } else if constexpr (std::is_same_v<V, SystemColor>) {
          put_attribute(out, "val", v.name);
          if (v.last_color) put_attribute(out, "lastClr", hex_text(*v.last_color));
        } else {
          put_attribute(out, "val", v.name);
        }
      },
      color.value);
  put_attributes(out, color.attributes);
  if (color.transforms.empty() && color.opaque.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(color.opaque);
  for (std::size_t k = 0; k <= color.transforms.size(); ++k) {
    if (!cursor.emit(out, k)) break;
    if (k < color.transforms.size()) write_transform(out, color.transforms[k]);
  }
  if (!cursor.done()) {
    out.resize(mark);
    return std::unexpected(make(DrawingColorError::Kind::Internal, fragment_slot_error(name.substr(2))));
  }
  end_tag(out, name);
  return {};
}

}  // namespace kavlo::dml
