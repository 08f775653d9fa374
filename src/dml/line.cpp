#include "dml/line.h"
#include "dml/attribute_table.h"
#include "dml/color_read.h"
#include "dml/error_build.h"
#include "dml/plain_attributes.h"
#include "dml/write_whole.h"
#include "xml/propagate.h"

#include <algorithm>

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = DrawingLineError;
using K = DrawingLineError::Kind;
template <class T>
using R = LineResult<T>;

constexpr std::string_view kDashNames[] = {"solid",     "dot",       "sysDot",       "dash",
                                           "sysDash",   "lgDash",    "dashDot",      "sysDashDot",
                                           "lgDashDot", "lgDashDotDot", "sysDashDotDot"};
constexpr std::string_view kEndTypes[] = {"none", "triangle", "stealth", "diamond", "oval", "arrow"};
constexpr std::string_view kEndSizes[] = {"sm", "med", "lg"};
constexpr std::string_view kCaps[] = {"rnd", "sq", "flat"};

template <std::size_t N>
int find_name(const std::string_view (&names)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<int>(i);
  return -1;
}

Error xml_error(PartXmlError e) { return xml_error_of<Error>(std::move(e)); }
Error attr_error(K kind, std::string_view element, std::string_view attribute, std::string value = {}) {
  return attribute_error_of<Error>(kind, element, attribute, std::move(value));
}
Error internal(std::string_view element) {
  Error out;
  out.kind = K::Internal;
  out.text = fragment_slot_error(element);
  return out;
}

R<Attributes> retained(const AttributeTable& tag, std::initializer_list<std::string_view> typed) {
  auto attrs = tag.retained(typed);
  if (!attrs) return std::unexpected(xml_error(std::move(attrs.error())));
  return std::move(*attrs);
}

R<std::optional<TypedAttribute>> attribute(const AttributeTable& tag, std::string_view local) {
  auto a = tag.typed(local);
  if (!a) return std::unexpected(xml_error(std::move(a.error())));
  return std::move(*a);
}

// Children of a typed sub-element, all kept at slot 0, up to its end tag.
R<Fragments> sub_children(xml::Reader& reader, const Event& tag) {
  Fragments out;
  if (tag.kind != EventKind::StartTag) return out;
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(e.error()))));
    if (e->kind == EventKind::EndTag) return out;
    if (e->kind == EventKind::Eof) return std::unexpected(xml_error(missing_closing(xml::local_name_of(tag.name))));
    if (!e->is_element()) continue;
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
    out.push_back({std::move(*bytes), 0});
  }
}

template <class T>
R<void> finish_sub(xml::Reader& reader, const AttributeTable& at, T& item, std::initializer_list<std::string_view> typed) {
  const Event& tag = at.tag();
  auto attrs = retained(at, typed);
  if (!attrs) return std::unexpected(std::move(attrs.error()));
  item.attributes = std::move(*attrs);
  auto frags = sub_children(reader, tag);
  if (!frags) return std::unexpected(std::move(frags.error()));
  item.fragments = std::move(*frags);
  return {};
}

R<std::int32_t> positive(const Event& tag, std::string_view element, std::string_view name, const TypedAttribute& a) {
  (void)tag;
  auto v = parse_i32(a.value);
  if (!v) return std::unexpected(attr_error(K::InvalidAttribute, element, name, a.value));
  if (*v < 1) return std::unexpected(attr_error(K::InvalidAttribute, element, name, std::to_string(*v)));
  return *v;
}

R<PresetDash> read_preset_dash(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  PresetDash dash;
  auto val = attribute(at, "val");
  if (!val) return std::unexpected(std::move(val.error()));
  if (*val) {
    int i = find_name(kDashNames, (*val)->value);
    if (i < 0) return std::unexpected(attr_error(K::InvalidAttribute, "prstDash", "val", (*val)->value));
    dash.val = static_cast<PresetLineDash>(i);
  }
  KAVLO_TRY(finish_sub(reader, at, dash, {"val"}));
  return dash;
}

R<DashStop> read_dash_stop(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  DashStop stop;
  for (auto [name, field] : {std::pair{"d", &stop.d}, std::pair{"sp", &stop.sp}}) {
    auto a = attribute(at, name);
    if (!a) return std::unexpected(std::move(a.error()));
    if (!*a) return std::unexpected(attr_error(K::MissingAttribute, "ds", name));
    auto v = positive(tag, "ds", name, **a);
    if (!v) return std::unexpected(std::move(v.error()));
    *field = *v;
  }
  KAVLO_TRY(finish_sub(reader, at, stop, {"d", "sp"}));
  return stop;
}

R<CustomDash> read_custom_dash(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  CustomDash dash;
  auto attrs = retained(at, {});
  if (!attrs) return std::unexpected(std::move(attrs.error()));
  dash.attributes = std::move(*attrs);
  if (tag.kind != EventKind::StartTag) return dash;
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(e.error()))));
    if (e->kind == EventKind::EndTag) return dash;
    if (e->kind == EventKind::Eof) return std::unexpected(xml_error(missing_closing("custDash")));
    if (!e->is_element()) continue;
    if (xml::local_name_of(e->name) == "ds") {
      auto stop = read_dash_stop(reader, *e);
      if (!stop) return std::unexpected(std::move(stop.error()));
      dash.stops.push_back(std::move(*stop));
      continue;
    }
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
    dash.fragments.push_back({std::move(*bytes), dash.stops.size()});
  }
}

R<LineJoin> read_join(xml::Reader& reader, const Event& tag, LineJoinKind kind) {
  const AttributeTable at(tag);
  LineJoin join;
  join.kind = kind;
  if (kind == LineJoinKind::Miter) {
    auto lim = attribute(at, "lim");
    if (!lim) return std::unexpected(std::move(lim.error()));
    if (*lim) {
      auto v = positive(tag, "miter", "lim", **lim);
      if (!v) return std::unexpected(std::move(v.error()));
      join.lim = *v;
    }
    KAVLO_TRY(finish_sub(reader, at, join, {"lim"}));
  } else {
    KAVLO_TRY(finish_sub(reader, at, join, {}));
  }
  return join;
}

R<LineEnd> read_line_end(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  LineEnd end;
  std::string element(xml::local_name_of(tag.name));
  auto type = attribute(at, "type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type) {
    int i = find_name(kEndTypes, (*type)->value);
    if (i < 0) return std::unexpected(attr_error(K::InvalidAttribute, element, "type", (*type)->value));
    end.type = static_cast<LineEndType>(i);
  }
  for (auto [name, field] : {std::pair{"w", &end.w}, std::pair{"len", &end.len}}) {
    auto a = attribute(at, name);
    if (!a) return std::unexpected(std::move(a.error()));
    if (!*a) continue;
    int i = find_name(kEndSizes, (*a)->value);
    if (i < 0) return std::unexpected(attr_error(K::InvalidAttribute, element, name, (*a)->value));
    *field = static_cast<LineEndSize>(i);
  }
  KAVLO_TRY(finish_sub(reader, at, end, {"type", "w", "len"}));
  return end;
}

// w and cap, matched by their whole names; every other attribute retained.
R<void> read_line_attributes(const Event& tag, LineProperties& line) {
  auto cursor = tag.attributes(true);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(xml_error(PartXmlError::from_attr(std::move(next.error()))));
    if (!*next) return {};
    const auto& attr = **next;
    auto value = xml::decode_attribute_value(attr.value, xml::ValueMode::Unescape, tag.offset_of(attr.value));
    if (!value) return std::unexpected(xml_error(PartXmlError::from_xml(std::move(value.error()))));
    if (attr.name == "w") {
      auto w = parse_u32(*value);
      if (!w) return std::unexpected(attr_error(K::InvalidAttribute, "ln", "w", *value));
      if (*w > kMaxLineWidth) {
        Error e;
        e.kind = K::WidthOutOfRange;
        e.width = *w;
        return std::unexpected(std::move(e));
      }
      line.w = *w;
    } else if (attr.name == "cap") {
      int i = find_name(kCaps, *value);
      if (i < 0) return std::unexpected(attr_error(K::InvalidAttribute, "ln", "cap", *value));
      line.cap = static_cast<LineCap>(i);
    } else {
      line.attributes.push_back({std::string(attr.name), std::move(*value)});
    }
  }
}

// The attributes of a plainly written a:ln typed as read_line_attributes
// types them; false, with `line` untouched, when a value would fail there,
// so that the general reading reports it.
bool take_plain_line_attributes(const PlainAttributes& plain, LineProperties& line) {
  std::optional<std::uint32_t> w;
  std::optional<LineCap> cap;
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const PlainAttribute a = plain[k];
    if (a.name == "w") {
      w = parse_u32(a.value);
      if (!w || *w > kMaxLineWidth) return false;
    } else if (a.name == "cap") {
      const int i = find_name(kCaps, a.value);
      if (i < 0) return false;
      cap = static_cast<LineCap>(i);
    }
  }
  line.w = w;
  line.cap = cap;
  // Room for every untyped attribute at once (cmpd and algn, as a rule).
  line.attributes.reserve(line.attributes.size() + plain.size() - (w ? 1 : 0) - (cap ? 1 : 0));
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const PlainAttribute a = plain[k];
    if (a.name != "w" && a.name != "cap") line.attributes.push_back({std::string(a.name), std::string(a.value)});
  }
  return true;
}

// The common empty prstDash, round, bevel and miter children, typed straight
// from their plain attributes; false for anything else (other attributes,
// content, a value the general reading would refuse).
bool take_plain_typed_child(const Event& c, std::string_view local, LineProperties& line, std::size_t& slot) {
  const bool dash = local == "prstDash";
  if (c.kind != EventKind::EmptyTag || !(dash || local == "round" || local == "bevel" || local == "miter")) return false;
  const PlainAttributes plain(c);
  if (!plain.plain()) return false;
  if (dash) {
    const auto val = plain.find("val");
    if (plain.size() != 1 || !val) return false;
    const int i = find_name(kDashNames, *val);
    if (i < 0) return false;
    PresetDash dash;
    dash.val = static_cast<PresetLineDash>(i);
    line.dash = std::move(dash);
    slot = 2;
    return true;
  }
  LineJoin join;
  if (local == "round" || local == "bevel") {
    if (plain.size() != 0) return false;
    join.kind = local == "round" ? LineJoinKind::Round : LineJoinKind::Bevel;
  } else if (local == "miter") {
    join.kind = LineJoinKind::Miter;
    if (plain.size() > 1) return false;
    if (plain.size() == 1) {
      const auto lim = plain.find("lim");
      const auto v = lim ? parse_i32(*lim) : std::nullopt;
      if (!v || *v < 1) return false;
      join.lim = *v;
    }
  } else {
    return false;
  }
  line.join = std::move(join);
  slot = 3;
  return true;
}

// A line end written plainly with no attribute but type, w and len, each
// valid, typed as read_line_end types it; false for anything else.
bool take_plain_line_end(const Event& c, LineEnd& end) {
  const PlainAttributes plain(c);
  if (!plain.plain()) return false;
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const PlainAttribute a = plain[k];
    if (a.name == "type") {
      const int i = find_name(kEndTypes, a.value);
      if (i < 0) return false;
      end.type = static_cast<LineEndType>(i);
    } else if (a.name == "w" || a.name == "len") {
      const int i = find_name(kEndSizes, a.value);
      if (i < 0) return false;
      (a.name == "w" ? end.w : end.len) = static_cast<LineEndSize>(i);
    } else {
      return false;
    }
  }
  return true;
}

// The child the walk has just handed out, when it is one of the common
// children of a plainly written a:ln: an a:noFill or an a:solidFill written
// bare around one plain colour, or a plain dash, join or line end. It is
// typed into `line` as the general reading types it and `slot` set to its
// field's slot; a solid fill's content is walked through. False for
// anything else, the walk then abandoned.
bool take_plain_line_child(theme::EmptyChildWalk& walk, const Event& c, LineProperties& line, std::size_t& slot) {
  const std::string_view name = c.name;
  if (!name.starts_with("a:")) return false;
  const std::string_view local = name.substr(2);
  if (c.kind == EventKind::StartTag) {
    // Only a:solidFill with no attribute, around one plain colour.
    if (local != "solidFill" || c.content != name) return false;
    FillColor& fill = std::get<FillColor>(line.fill.emplace(std::in_place_type<FillColor>));
    theme::EmptyChildWalk inner(walk, c);
    if (!walk_sole_plain_color(inner, fill.color)) return false;
    walk.resume_at(inner.end());
    slot = 1;
    return true;
  }
  if (local == "noFill") {
    if (c.content != name) return false;
    line.fill.emplace(std::in_place_type<NoFill>);
    slot = 1;
    return true;
  }
  if (local == "headEnd" || local == "tailEnd") {
    const bool head = local == "headEnd";
    std::optional<LineEnd>& end = head ? line.head_end : line.tail_end;
    if (!take_plain_line_end(c, end.emplace())) return false;
    slot = head ? 4 : 5;
    return true;
  }
  return take_plain_typed_child(c, local, line, slot);
}

// The common children of a:ln, each typed child at most once, in schema
// order, as take_plain_line_child takes them, typed from the input's bytes;
// the reader is moved past the end tag of `root`, which it has just
// returned. False, with `line` as it was and the reader unmoved, for any
// other content: the general reading then reads it. `bindings` are those of
// the children, which declare nothing.
bool read_plain_line_children(xml::Reader& reader, const Event& root, const NamespaceBindings& bindings,
                              LineProperties& line) {
  // A solid fill and its colour must open within the reader's depth limit,
  // and the children's prefix must be DrawingML's.
  if (reader.depth() + 1 >= reader.options().max_depth || !is_drawingml_element("a:ln", bindings)) return false;
  theme::EmptyChildWalk walk(reader, root);
  std::size_t last = 0;  // slot of the last typed child: each later one must be further on
  bool read = true;
  for (;;) {
    Event c;
    const auto step = walk.next_element(c);
    if (step == theme::EmptyChildWalk::Step::End) break;
    std::size_t slot = 0;
    if (step == theme::EmptyChildWalk::Step::Unusual || !take_plain_line_child(walk, c, line, slot) || slot <= last) {
      read = false;
      break;
    }
    last = slot;
  }
  if (!read) {
    line.fill.reset();
    line.dash.reset();
    line.join.reset();
    line.head_end.reset();
    line.tail_end.reset();
    return false;
  }
  reader.skip_read_element(walk.end());
  return true;
}

// One DrawingML child of a:ln with a typed name; sets `slot`.
R<bool> read_typed_child(xml::Reader& reader, const Event& c, LineProperties& line, std::size_t& slot) {
  std::string_view local = xml::local_name_of(c.name);
  if (take_plain_typed_child(c, local, line, slot)) return true;
  if (local == "noFill" || local == "solidFill" || local == "gradFill" || local == "pattFill") {
    auto fill = read_fill_element(reader, c);
    if (!fill) {
      Error e;
      e.kind = K::Fill;
      e.fill = std::move(fill.error());
      return std::unexpected(std::move(e));
    }
    line.fill = std::move(*fill);
    slot = 1;
  } else if (local == "prstDash") {
    auto dash = read_preset_dash(reader, c);
    if (!dash) return std::unexpected(std::move(dash.error()));
    line.dash = std::move(*dash);
    slot = 2;
  } else if (local == "custDash") {
    auto dash = read_custom_dash(reader, c);
    if (!dash) return std::unexpected(std::move(dash.error()));
    line.dash = std::move(*dash);
    slot = 2;
  } else if (local == "round" || local == "bevel" || local == "miter") {
    auto kind = local == "round" ? LineJoinKind::Round : local == "bevel" ? LineJoinKind::Bevel : LineJoinKind::Miter;
    auto join = read_join(reader, c, kind);
    if (!join) return std::unexpected(std::move(join.error()));
    line.join = std::move(*join);
    slot = 3;
  } else if (local == "headEnd" || local == "tailEnd") {
    auto end = read_line_end(reader, c);
    if (!end) return std::unexpected(std::move(end.error()));
    (local == "headEnd" ? line.head_end : line.tail_end) = std::move(*end);
    slot = local == "headEnd" ? 4 : 5;
  } else {
    return false;
  }
  return true;
}

// The first malformed attribute of `tag`, as resolving its bindings would
// meet it (names written twice are not looked for).
std::optional<xml::XmlError> first_attribute_error(const Event& tag) {
  auto cursor = tag.attributes(false);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::move(next.error());
    if (!*next) return std::nullopt;
  }
}

R<void> read_line_children(xml::Reader& reader, const NamespaceBindings& bindings, LineProperties& line) {
  std::size_t slot = 0;
  ReplacedChildren replaced;
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(e.error()))));
    if (e->kind == EventKind::EndTag) {
      sort_fragments(line.fragments);
      return {};
    }
    if (e->kind == EventKind::Eof) return std::unexpected(xml_error(missing_closing("ln")));
    if (!e->is_element()) continue;
    // Most children declare nothing and share their parent's bindings.
    std::optional<NamespaceBindings> own;
    if (may_declare_namespaces(*e)) {
      auto resolved = resolve_property_bindings(*e, bindings);
      if (!resolved) return std::unexpected(xml_error(std::move(resolved.error())));
      own = std::move(*resolved);
    }
    const NamespaceBindings* child_bindings = own ? &*own : &bindings;
    std::size_t fragment_slot = slot;
    if (is_drawingml_element(e->name, *child_bindings)) {
      std::string_view local = xml::local_name_of(e->name);
      static constexpr std::string_view kTyped[] = {"noFill", "solidFill", "gradFill", "pattFill", "prstDash", "custDash",
                                                    "round",  "bevel",     "miter",    "headEnd",  "tailEnd"};
      if (std::find(std::begin(kTyped), std::end(kTyped), local) != std::end(kTyped)) {
        if (auto ok = check_typed_binding(*child_bindings); !ok) return std::unexpected(xml_error(std::move(ok.error())));
        auto typed = read_typed_child(reader, *e, line, slot);
        if (!typed) return std::unexpected(std::move(typed.error()));
        // The typed child's slot names its field; one it replaces stays just before it.
        replaced.read(slot, consumed_text(reader, *e), line.fragments, slot - 1);
        continue;
      }
      if (local == "extLst") fragment_slot = 5;
    }
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
    line.fragments.push_back({std::move(*bytes), fragment_slot});
  }
}

}  // namespace

std::string format_line_error(const DrawingLineError& e) {
  switch (e.kind) {
    case K::Xml: return e.xml.message();
    case K::Fill: return format_fill_error(e.fill);
    case K::UnexpectedElement: return "unexpected DrawingML line element: " + e.text;
    case K::MissingAttribute: return "DrawingML " + e.element + " requires @" + e.attribute;
    case K::InvalidAttribute: return "DrawingML " + e.element + " has invalid @" + e.attribute + ": " + e.text;
    case K::WidthOutOfRange:
      return "DrawingML line width is outside 0 to " + std::to_string(kMaxLineWidth) + ": " + std::to_string(e.width);
    case K::Internal: return "internal error: " + e.text;
  }
  return {};
}

LineResult<LineProperties> read_line_properties(std::string_view text, const NamespaceBindings& inherited) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML line properties");
  if (!first) return std::unexpected(xml_error(std::move(first.error())));
  Event root = std::move(*first);
  return read_line_element(reader, root, inherited);
}

namespace {

// Sub-elements: start tag already open with its attributes.
R<void> close_sub(std::string& out, std::string_view name, const Fragments& fragments, std::string_view local) {
  if (fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(fragments);
  if (!cursor.emit(out, 0) || !cursor.done()) return std::unexpected(internal(local));
  end_tag(out, name);
  return {};
}

R<void> write_dash(std::string& out, const LineDash& dash) {
  if (auto* preset = std::get_if<PresetDash>(&dash)) {
    open_tag(out, "a:prstDash");
    put_attribute(out, "val", kDashNames[static_cast<int>(preset->val)]);
    put_attributes(out, preset->attributes);
    return close_sub(out, "a:prstDash", preset->fragments, "prstDash");
  }
  const auto& custom = std::get<CustomDash>(dash);
  open_tag(out, "a:custDash");
  put_attributes(out, custom.attributes);
  if (custom.stops.empty() && custom.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(custom.fragments);
  for (std::size_t k = 0; k <= custom.stops.size(); ++k) {
    if (!cursor.emit(out, k)) return std::unexpected(internal("custDash"));
    if (k == custom.stops.size()) break;
    const auto& stop = custom.stops[k];
    for (auto [name, v] : {std::pair{"d", stop.d}, std::pair{"sp", stop.sp}})
      if (v < 1) return std::unexpected(attr_error(K::InvalidAttribute, "ds", name, std::to_string(v)));
    open_tag(out, "a:ds");
    put_attribute(out, "d", static_cast<std::int64_t>(stop.d));
    put_attribute(out, "sp", static_cast<std::int64_t>(stop.sp));
    put_attributes(out, stop.attributes);
    KAVLO_TRY(close_sub(out, "a:ds", stop.fragments, "ds"));
  }
  if (!cursor.done()) return std::unexpected(internal("custDash"));
  end_tag(out, "a:custDash");
  return {};
}

R<void> write_join(std::string& out, const LineJoin& join) {
  static constexpr std::string_view kNames[] = {"a:round", "a:bevel", "a:miter"};
  std::string_view name = kNames[static_cast<int>(join.kind)];
  if (join.lim && *join.lim < 1)
    return std::unexpected(attr_error(K::InvalidAttribute, "miter", "lim", std::to_string(*join.lim)));
  open_tag(out, name);
  if (join.kind == LineJoinKind::Miter && join.lim) put_attribute(out, "lim", static_cast<std::int64_t>(*join.lim));
  put_attributes(out, join.attributes);
  return close_sub(out, name, join.fragments, name.substr(2));
}

R<void> write_end(std::string& out, std::string_view name, const LineEnd& end) {
  open_tag(out, name);
  if (end.type) put_attribute(out, "type", kEndTypes[static_cast<int>(*end.type)]);
  if (end.w) put_attribute(out, "w", kEndSizes[static_cast<int>(*end.w)]);
  if (end.len) put_attribute(out, "len", kEndSizes[static_cast<int>(*end.len)]);
  put_attributes(out, end.attributes);
  return close_sub(out, name, end.fragments, name.substr(2));
}

R<void> write_line(std::string& out, const LineProperties& line) {
  if (line.w && *line.w > kMaxLineWidth) {
    Error e;
    e.kind = K::WidthOutOfRange;
    e.width = *line.w;
    return std::unexpected(std::move(e));
  }
  if (line.fill && fill_kind(*line.fill) == FillKind::Picture) {
    Error e;
    e.kind = K::UnexpectedElement;
    e.text = "a:blipFill";
    return std::unexpected(std::move(e));
  }
  open_tag(out, "a:ln");
  if (line.w) put_attribute(out, "w", static_cast<std::int64_t>(*line.w));
  if (line.cap) put_attribute(out, "cap", kCaps[static_cast<int>(*line.cap)]);
  put_attributes(out, line.attributes);
  if (!line.fill && !line.dash && !line.join && !line.head_end && !line.tail_end && line.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(line.fragments);
  bool ok = cursor.emit(out, 0);
  if (ok && line.fill) {
    if (auto written = write_fill(out, *line.fill); !written) {
      Error e;
      e.kind = K::Fill;
      e.fill = std::move(written.error());
      return std::unexpected(std::move(e));
    }
  }
  ok = ok && cursor.emit(out, 1);
  if (ok && line.dash) KAVLO_TRY(write_dash(out, *line.dash));
  ok = ok && cursor.emit(out, 2);
  if (ok && line.join) KAVLO_TRY(write_join(out, *line.join));
  ok = ok && cursor.emit(out, 3);
  if (ok && line.head_end) KAVLO_TRY(write_end(out, "a:headEnd", *line.head_end));
  ok = ok && cursor.emit(out, 4);
  if (ok && line.tail_end) KAVLO_TRY(write_end(out, "a:tailEnd", *line.tail_end));
  ok = ok && cursor.emit(out, 5) && cursor.done();
  if (!ok) return std::unexpected(internal("ln"));
  end_tag(out, "a:ln");
  return {};
}

}  // namespace

LineResult<void> write_line_properties(std::string& out, const LineProperties& line) {
  return write_whole(out, [&](std::string& o) { return write_line(o, line); });
}

LineResult<std::string> line_to_xml(const LineProperties& line) {
  std::string out;
  if (auto ok = write_line_properties(out, line); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace kavlo::dml

namespace kavlo::dml {

LineResult<LineProperties> read_line_element(xml::Reader& reader, const xml::Event& root,
                                             const NamespaceBindings& inherited) {
  LineResult<LineProperties> line(std::in_place);
  if (auto ok = read_line_element_into(reader, root, inherited, *line); !ok) return std::unexpected(std::move(ok.error()));
  return line;
}

LineResult<void> read_line_element_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& line) {
  using Error = DrawingLineError;
  using K = DrawingLineError::Kind;
  if (xml::local_name_of(root.name) != "ln") {
    Error err;
    err.kind = K::UnexpectedElement;
    err.text = std::string(root.name);
    return std::unexpected(std::move(err));
  }
  return read_line_content_into(reader, root, inherited, line);
}

LineResult<void> read_line_content_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& line) {
  // An a:ln inside shape properties rarely declares anything: it then reads
  // under the inherited bindings themselves instead of a copy of them.
  std::optional<NamespaceBindings> own;
  const NamespaceBindings* bindings = &inherited;
  // Plainly written attributes are well formed and read as written.
  const PlainAttributes attributes(root);
  const bool plain = attributes.plain();
  if (inherited.empty() || may_declare_namespaces(root)) {
    auto resolved = resolve_property_bindings(root, inherited);
    if (!resolved) return std::unexpected(xml_error(std::move(resolved.error())));
    own = std::move(*resolved);
    bindings = &*own;
  } else if (!plain) {
    if (auto bad = first_attribute_error(root)) return std::unexpected(xml_error(PartXmlError::from_attr(std::move(*bad))));
  }
  if (auto ok = check_typed_binding(*bindings); !ok) return std::unexpected(xml_error(std::move(ok.error())));
  if (!plain || !take_plain_line_attributes(attributes, line)) KAVLO_TRY(read_line_attributes(root, line));
  if (root.kind == xml::EventKind::StartTag && !read_plain_line_children(reader, root, *bindings, line))
    KAVLO_TRY(read_line_children(reader, *bindings, line));
  sort_fragments(line.fragments);
  return {};
}

}  // namespace kavlo::dml
