/*
 * Turns an a:ln element into a LineProperties record and the record back into text. Reading
 * settles the namespace bindings, takes the attributes, then walks the children on one shared
 * xml::Reader, which each child reader must leave past the end of its element. Children with a
 * typed meaning fill fields; the others are captured as text with a slot number that says between
 * which fields they belong. Writing goes through the fields in a fixed order and emits the
 * fragments of each slot in between, so the slot numbers set in reading and those used in writing
 * must agree. Values out of range are refused in both directions with a DrawingLineError.
 */
#include "dml/line.h"
#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "dml/color_read.h"
#include "dml/write_whole.h"
#include "base/propagate.h"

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

// Indexed by PresetLineDash in both directions: the reader casts a position to the enum and the
// writer casts back. A new value must go to the same position in both, so "sysDot" at 2 is
// PresetLineDash::SysDot. The three tables below are tied to their enums in the same way.
constexpr std::string_view kDashNames[] = {"solid",     "dot",       "sysDot",       "dash",
                                           "sysDash",   "lgDash",    "dashDot",      "sysDashDot",
                                           "lgDashDot", "lgDashDotDot", "sysDashDotDot"};
constexpr std::string_view kEndTypes[] = {"none", "triangle", "stealth", "diamond", "oval", "arrow"};
constexpr std::string_view kEndSizes[] = {"sm", "med", "lg"};
constexpr std::string_view kCaps[] = {"rnd", "sq", "flat"};

template <std::size_t N>
int find_name(const std::string_view (&names)[N], std::string_view text) {
  // The comparison is exact, so "Solid" does not match "solid". Callers must test for -1 before
  // casting the result to an enum.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<int>(i);
  return -1;
}

Error internal(std::string_view element) { return Error::internal(fragment_slot_error(element)); }

// `typed` names the attributes the caller stores in fields of its own; the rest come back to be
// written after them.
R<Attributes> retained(const AttributeTable& tag, std::initializer_list<std::string_view> typed) {
  auto attrs = tag.retained(typed);
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  return std::move(*attrs);
}

// There are three outcomes: an error when the attribute cannot be read, an empty optional when it
// is absent, and a value. Callers therefore test twice, first the result and then the optional
// inside it.
R<std::optional<TypedAttribute>> attribute(const AttributeTable& tag, std::string_view local) {
  auto a = tag.typed(local);
  if (!a) return std::unexpected(Error::from_xml(std::move(a.error())));
  return std::move(*a);
}

// Each child element of the element `local` whose start tag the reader has
// just returned, through its end tag.
template <class OnChild>
R<void> children(xml::Reader& reader, std::string_view local, OnChild&& on_child) {
  // The callback has to read its child through to the end tag, by a typed reader or by
  // capture_child, or the walk would take up inside the child. The last lambda makes the error for
  // an element that is not closed, naming `local`.
  return read_child_elements<Error>(
      reader, std::forward<OnChild>(on_child), [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [&] { return Error::from_xml(missing_closing(local)); });
}

// Children of a typed sub-element, all kept at slot 0, up to its end tag.
R<Fragments> sub_children(xml::Reader& reader, const Event& tag) {
  Fragments out;
  // An empty-element tag has no end tag to come, so walking on from it would take the siblings
  // that follow for its children.
  if (tag.kind != EventKind::StartTag) return out;
  KAVLO_TRY(children(reader, xml::local_name_of(tag.name), [&](const Event& e) -> R<void> {
    auto bytes = capture_child(reader, e);
    if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
    out.push_back({std::move(*bytes), 0});
    return {};
  }));
  return out;
}

template <class T>
R<void> finish_sub(xml::Reader& reader, const AttributeTable& at, T& item, std::initializer_list<std::string_view> typed) {
  // Call this last in a typed reader, since it moves the reader past the element. `typed` must
  // list exactly the attributes the caller has stored: were "val" left out for prstDash, it would
  // also land in `attributes` and be written twice.
  const Event& tag = at.tag();
  auto attrs = retained(at, typed);
  KAVLO_TRY(attrs);
  item.attributes = std::move(*attrs);
  auto frags = sub_children(reader, tag);
  KAVLO_TRY(frags);
  item.fragments = std::move(*frags);
  return {};
}

R<std::int32_t> positive(const Event& tag, std::string_view element, std::string_view name, const TypedAttribute& a) {
  (void)tag;
  auto v = parse_i32(a.value);
  // Text that is no 32-bit integer is reported as it was read; a number below 1, such as 0 or -5,
  // is reported as parsed.
  if (!v) return std::unexpected(Error::invalid_attribute(element, name, a.value));
  if (*v < 1) return std::unexpected(Error::invalid_attribute(element, name, std::to_string(*v)));
  return *v;
}

R<PresetDash> read_preset_dash(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  PresetDash dash;
  auto val = attribute(at, "val");
  KAVLO_TRY(val);
  // A missing val leaves the default Solid. Since the writer puts val in every case, an a:prstDash
  // without it comes back with val="solid".
  if (*val) {
    int i = find_name(kDashNames, (*val)->value);
    if (i < 0) return std::unexpected(Error::invalid_attribute("prstDash", "val", (*val)->value));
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
    KAVLO_TRY(a);
    // Both lengths are required here, unlike val, lim and the line end attributes, which may be
    // absent. With both missing, the error names d, the first one looked up.
    if (!*a) return std::unexpected(Error::missing_attribute("ds", name));
    auto v = positive(tag, "ds", name, **a);
    KAVLO_TRY(v);
    *field = *v;
  }
  KAVLO_TRY(finish_sub(reader, at, stop, {"d", "sp"}));
  return stop;
}

R<CustomDash> read_custom_dash(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  CustomDash dash;
  auto attrs = retained(at, {});
  KAVLO_TRY(attrs);
  dash.attributes = std::move(*attrs);
  // The empty-element form gives a dash with no stops, which is accepted.
  if (tag.kind != EventKind::StartTag) return dash;
  KAVLO_TRY(children(reader, "custDash", [&](const Event& e) -> R<void> {
    if (xml::local_name_of(e.name) == "ds") {
      auto stop = read_dash_stop(reader, e);
      KAVLO_TRY(stop);
      dash.stops.push_back(std::move(*stop));
      return {};
    }
    auto bytes = capture_child(reader, e);
    if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
    // The slot is the number of stops read so far. For ds, x, ds the fragment x gets slot 1, and
    // write_dash emits it at k = 1, ahead of stops[1].
    dash.fragments.push_back({std::move(*bytes), dash.stops.size()});
    return {};
  }));
  return dash;
}

R<LineJoin> read_join(xml::Reader& reader, const Event& tag, LineJoinKind kind) {
  const AttributeTable at(tag);
  LineJoin join;
  join.kind = kind;
  if (kind == LineJoinKind::Miter) {
    auto lim = attribute(at, "lim");
    KAVLO_TRY(lim);
    if (*lim) {
      auto v = positive(tag, "miter", "lim", **lim);
      KAVLO_TRY(v);
      join.lim = *v;
    }
    KAVLO_TRY(finish_sub(reader, at, join, {"lim"}));
  } else {
    // With no typed names, a lim found on round or bevel stays among the retained attributes and
    // `join.lim` remains empty.
    KAVLO_TRY(finish_sub(reader, at, join, {}));
  }
  return join;
}

R<LineEnd> read_line_end(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  LineEnd end;
  // One function serves both line ends, so errors take the element name from the tag: headEnd or
  // tailEnd.
  std::string element(xml::local_name_of(tag.name));
  auto type = attribute(at, "type");
  KAVLO_TRY(type);
  if (*type) {
    int i = find_name(kEndTypes, (*type)->value);
    if (i < 0) return std::unexpected(Error::invalid_attribute(element, "type", (*type)->value));
    end.type = static_cast<LineEndType>(i);
  }
  for (auto [name, field] : {std::pair{"w", &end.w}, std::pair{"len", &end.len}}) {
    auto a = attribute(at, name);
    KAVLO_TRY(a);
    // An absent size stays unset instead of getting a default, so the writer leaves it out again.
    if (!*a) continue;
    int i = find_name(kEndSizes, (*a)->value);
    if (i < 0) return std::unexpected(Error::invalid_attribute(element, name, (*a)->value));
    *field = static_cast<LineEndSize>(i);
  }
  KAVLO_TRY(finish_sub(reader, at, end, {"type", "w", "len"}));
  return end;
}

// w and cap, matched by their whole names; every other attribute retained.
R<void> read_line_attributes(const AttributeTable& tag, LineProperties& line) {
  for (std::size_t i = 0; i < tag.checked_size(); ++i) {
    const std::string_view name = tag.name(i);
    auto value = tag.value(i);
    if (!value) return std::unexpected(Error::from_xml(std::move(value.error())));
    if (name == "w") {
      auto w = parse_u32(*value);
      if (!w) return std::unexpected(Error::invalid_attribute("ln", "w", *value));
      // The limit itself is accepted. The error carries the refused width in `number`, and
      // write_line makes the same check for records built in code.
      if (*w > kMaxLineWidth) {
        Error e = Error::make(K::WidthOutOfRange);
        e.number = *w;
        return std::unexpected(std::move(e));
      }
      line.w = *w;
    } else if (name == "cap") {
      int cap = find_name(kCaps, *value);
      if (cap < 0) return std::unexpected(Error::invalid_attribute("ln", "cap", *value));
      line.cap = static_cast<LineCap>(cap);
    } else {
      line.attributes.push_back({std::string(name), std::move(*value)});
    }
  }
  // Checked after the loop, so a failure can come when w, cap and retained attributes are already
  // stored in `line`.
  if (auto end = tag.checked_end(); !end) return std::unexpected(Error::from_xml(std::move(end.error())));
  return {};
}

// One DrawingML child of a:ln with a typed name; sets `slot`.
R<bool> read_typed_child(xml::Reader& reader, const Event& c, LineProperties& line, std::size_t& slot) {
  std::string_view local = xml::local_name_of(c.name);
  if (local == "noFill" || local == "solidFill" || local == "gradFill" || local == "pattFill") {
    auto fill = read_fill_element(reader, c);
    KAVLO_TRY(fill);
    line.fill = std::move(*fill);
    // Each field's slot is the position just after it: 1 after the fill, 2 after the dash, 3 after
    // the join, 4 after the head end and 5 after the tail end. write_line emits the same numbers
    // at those places.
    slot = 1;
  } else if (local == "prstDash") {
    auto dash = read_preset_dash(reader, c);
    KAVLO_TRY(dash);
    line.dash = std::move(*dash);
    slot = 2;
  } else if (local == "custDash") {
    auto dash = read_custom_dash(reader, c);
    KAVLO_TRY(dash);
    // Both dash forms share one field, so a custDash after a prstDash replaces it, and the other
    // way round.
    line.dash = std::move(*dash);
    slot = 2;
  } else if (local == "round" || local == "bevel" || local == "miter") {
    auto kind = local == "round" ? LineJoinKind::Round : local == "bevel" ? LineJoinKind::Bevel : LineJoinKind::Miter;
    auto join = read_join(reader, c, kind);
    KAVLO_TRY(join);
    line.join = std::move(*join);
    slot = 3;
  } else if (local == "headEnd" || local == "tailEnd") {
    auto end = read_line_end(reader, c);
    KAVLO_TRY(end);
    (local == "headEnd" ? line.head_end : line.tail_end) = std::move(*end);
    slot = local == "headEnd" ? 4 : 5;
  } else {
    // Nothing has been read from the reader at this point. The caller filters by kTyped first and
    // ignores the flag, so the names there and the branches here must stay the same.
    return false;
  }
  return true;
}

R<void> read_line_children(xml::Reader& reader, const NamespaceBindings& bindings, LineProperties& line) {
  // The furthest slot of a typed child read so far: a child kept as it is
  // stands after it, also when a typed child out of schema order (one of an
  // earlier slot) came between them, so that the order of the two kept as
  // read is the order written.
  std::size_t slot = 0;
  ReplacedChildren replaced;
  KAVLO_TRY(children(reader, "ln", [&](const Event& child) -> R<void> {
    const Event* e = &child;
    // Gives bindings_at_child a place for a set that belongs to this child alone. It is declared
    // outside the call because `child_bindings` may point into it until the child is done.
    std::optional<NamespaceBindings> own;
    auto scoped = bindings_at_child(*e, bindings, own);
    if (!scoped) return std::unexpected(Error::from_xml(std::move(scoped.error())));
    const NamespaceBindings* child_bindings = *scoped;
    // A copy, so that the extLst case below can change the slot of this one fragment without
    // moving `slot` for later children.
    std::size_t fragment_slot = slot;
    if (is_drawingml_element(e->name, *child_bindings)) {
      std::string_view local = xml::local_name_of(e->name);
      static constexpr std::string_view kTyped[] = {"noFill", "solidFill", "gradFill", "pattFill", "prstDash", "custDash",
                                                    "round",  "bevel",     "miter",    "headEnd",  "tailEnd"};
      // A name listed here but not handled by read_typed_child would leave `field` at 0, and
      // `field - 1` below would wrap to a huge slot.
      if (std::find(std::begin(kTyped), std::end(kTyped), local) != std::end(kTyped)) {
        if (auto ok = check_typed_binding(*child_bindings); !ok) return std::unexpected(Error::from_xml(std::move(ok.error())));
        std::size_t field = 0;
        auto typed = read_typed_child(reader, *e, line, field);
        KAVLO_TRY(typed);
        // The typed child's slot names its field; one it replaces stays just before it.
        replaced.read(field, consumed_text(reader, *e), line.fragments, field - 1);
        // For tailEnd, x, solidFill, y the slot goes 5, 5, 5, so x and y both get 5 and keep their
        // order. Taking `field` alone would give y slot 1 and write it before x.
        slot = std::max(slot, field);
        return {};
      }
      // An extLst goes after the tail end wherever it was read, even ahead of a headEnd.
      if (local == "extLst") fragment_slot = 5;
    }
    auto bytes = capture_child(reader, *e);
    if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
    line.fragments.push_back({std::move(*bytes), fragment_slot});
    return {};
  }));
  // Fragments are not added in slot order: an extLst read first has slot 5, an unknown child after
  // it slot 0.
  sort_fragments(line.fragments);
  return {};
}

}  // namespace

LineResult<LineProperties> read_line_properties(std::string_view text, const NamespaceBindings& inherited) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML line properties");
  if (!first) return std::unexpected(Error::from_xml(std::move(first.error())));
  Event root = std::move(*first);
  return read_line_element(reader, root, inherited);
}

namespace {

// Sub-elements: start tag already open with its attributes.
R<void> close_sub(std::string& out, std::string_view name, const Fragments& fragments, std::string_view local) {
  // Without fragments the short form is written, so an element read with separate start and end
  // tags but no children comes back as a single empty tag.
  if (fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(fragments);
  // These elements have slot 0 only. A fragment with slot 1, possible in a record built in code,
  // leaves the cursor unfinished and gives an internal error instead of being lost.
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
  // Runs one step past the last stop to emit the fragments that follow it: two stops give k = 0, 1
  // and 2, and the last round breaks after emitting.
  for (std::size_t k = 0; k <= custom.stops.size(); ++k) {
    if (!cursor.emit(out, k)) return std::unexpected(internal("custDash"));
    if (k == custom.stops.size()) break;
    const auto& stop = custom.stops[k];
    // The reader refuses lengths below 1, but a record built in code can hold them, so they are
    // checked again before the a:ds tag is opened.
    for (auto [name, v] : {std::pair{"d", stop.d}, std::pair{"sp", stop.sp}})
      if (v < 1) return std::unexpected(Error::invalid_attribute("ds", name, std::to_string(v)));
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
  // Indexed by LineJoinKind, so the order must follow the enum.
  static constexpr std::string_view kNames[] = {"a:round", "a:bevel", "a:miter"};
  std::string_view name = kNames[static_cast<int>(join.kind)];
  if (join.lim && *join.lim < 1)
    return std::unexpected(Error::invalid_attribute("miter", "lim", std::to_string(*join.lim)));
  open_tag(out, name);
  if (join.kind == LineJoinKind::Miter && join.lim) put_attribute(out, "lim", static_cast<std::int64_t>(*join.lim));
  put_attributes(out, join.attributes);
  // Dropping the two characters of "a:" gives the local name used in errors, "miter" from
  // "a:miter".
  return close_sub(out, name, join.fragments, name.substr(2));
}

R<void> write_end(std::string& out, std::string_view name, const LineEnd& end) {
  open_tag(out, name);
  // An unset type writes no attribute while LineEndType::None writes type="none", so the two stay
  // distinct after a round trip.
  if (end.type) put_attribute(out, "type", kEndTypes[static_cast<int>(*end.type)]);
  if (end.w) put_attribute(out, "w", kEndSizes[static_cast<int>(*end.w)]);
  if (end.len) put_attribute(out, "len", kEndSizes[static_cast<int>(*end.len)]);
  put_attributes(out, end.attributes);
  return close_sub(out, name, end.fragments, name.substr(2));
}

R<void> write_line(std::string& out, const LineProperties& line) {
  if (line.w && *line.w > kMaxLineWidth) {
    Error e = Error::make(K::WidthOutOfRange);
    e.number = *line.w;
    return std::unexpected(std::move(e));
  }
  // FillChoice can also hold a picture fill, which the reader does not accept as the fill of a
  // line: a blipFill there is kept as a fragment. A picture set in code is refused before anything
  // is written.
  if (line.fill && fill_kind(*line.fill) == FillKind::Picture) {
    return std::unexpected(Error::unexpected_element(Error::Context::Line, "a:blipFill"));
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
  // Once an emit fails, `ok` stays false and skips the remaining steps, so the single check at the
  // end reports it. Errors from the field writers return at once.
  bool ok = cursor.emit(out, 0);
  if (ok && line.fill) KAVLO_TRY(write_fill(out, *line.fill));
  ok = ok && cursor.emit(out, 1);
  if (ok && line.dash) KAVLO_TRY(write_dash(out, *line.dash));
  ok = ok && cursor.emit(out, 2);
  if (ok && line.join) KAVLO_TRY(write_join(out, *line.join));
  ok = ok && cursor.emit(out, 3);
  if (ok && line.head_end) KAVLO_TRY(write_end(out, "a:headEnd", *line.head_end));
  ok = ok && cursor.emit(out, 4);
  if (ok && line.tail_end) KAVLO_TRY(write_end(out, "a:tailEnd", *line.tail_end));
  // A fragment with a slot above 5 is still pending here, so done() fails and the write ends in
  // the internal error.
  ok = ok && cursor.emit(out, 5) && cursor.done();
  if (!ok) return std::unexpected(internal("ln"));
  end_tag(out, "a:ln");
  return {};
}

}  // namespace

LineResult<void> write_line_properties(std::string& out, const LineProperties& line) {
  // write_line appends piece by piece and can fail late, for instance on a dash stop after the
  // fill is written. write_whole keeps such a partial element out of the caller's string.
  return write_whole(out, [&](std::string& o) { return write_line(o, line); });
}

LineResult<std::string> line_to_xml(const LineProperties& line) {
  std::string out;
  KAVLO_TRY(write_line_properties(out, line));
  return out;
}

}  // namespace kavlo::dml

namespace kavlo::dml {

LineResult<LineProperties> read_line_element(xml::Reader& reader, const xml::Event& root,
                                             const NamespaceBindings& inherited) {
  // The record is built inside the result and filled in place. On failure the error is returned
  // and the partly filled record is dropped.
  LineResult<LineProperties> line(std::in_place);
  KAVLO_TRY(read_line_element_into(reader, root, inherited, *line));
  return line;
}

LineResult<void> read_line_element_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& line) {
  using Error = DrawingLineError;
  // Only the local name is compared, whatever the prefix, and the check comes before `line` is
  // touched.
  if (xml::local_name_of(root.name) != "ln") {
    return std::unexpected(Error::unexpected_element(Error::Context::Line, std::string(root.name)));
  }
  return read_line_content_into(reader, root, inherited, line);
}

LineResult<void> read_line_content_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& line) {
  // An a:ln inside shape properties rarely declares anything: it then reads
  // under the inherited bindings themselves instead of a copy of them.
  const AttributeTable attributes(root);
  // Must outlive `bindings`, which points into it when the element needs a set of its own.
  std::optional<NamespaceBindings> own;
  const NamespaceBindings* bindings = &inherited;
  // An empty inherited set is resolved even when the element declares nothing.
  if (inherited.empty() || may_declare_namespaces(root)) {
    auto resolved = resolve_property_bindings(attributes, inherited);
    if (!resolved) return std::unexpected(Error::from_xml(std::move(resolved.error())));
    own = std::move(*resolved);
    bindings = &*own;
  } else if (auto end = attributes.end(); !end) {
    // A malformed attribute fails as resolving the bindings would have met it.
    return std::unexpected(Error::from_xml(std::move(end.error())));
  }
  if (auto ok = check_typed_binding(*bindings); !ok) return std::unexpected(Error::from_xml(std::move(ok.error())));
  KAVLO_TRY(read_line_attributes(attributes, line));
  // Attributes come first because reading the children moves the reader past the element. An
  // empty-element root has no children, and the reader is left where it is.
  if (root.kind == xml::EventKind::StartTag) KAVLO_TRY(read_line_children(reader, *bindings, line));
  sort_fragments(line.fragments);
  return {};
}

}  // namespace kavlo::dml
