/*
 * Converts between a transform element's XML and a Transform2D. Reading takes the root's
 * attributes first, then captures the children one by one, binding a child to its typed field or
 * keeping its text with a slot number. Both public readers end in read_transform_element. Writing
 * puts the typed children out in schema order with the kept texts between them, and cuts the
 * output back to its old length if a text has no place.
 */
#include "dml/transform.h"
#include "dml/child_walk.h"
#include "base/propagate.h"
#include "dml/attribute_table.h"

#include <algorithm>

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = DrawingTransformError;
template <class T>
using R = TransformResult<T>;

// Each child element of the element `local` whose start tag the reader has
// just returned, through its end tag.
template <class OnChild>
R<void> children(xml::Reader& reader, std::string_view local, OnChild&& on_child) {
  // The two callbacks turn the walk's failures into this module's error: one for XML errors, one
  // for an element whose end tag never comes.
  return read_child_elements<Error>(
      reader, std::forward<OnChild>(on_child), [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [&] { return Error::from_xml(missing_closing(local)); });
}

// The index plus one is the kind number. field_of, the extent test in read_pair and the arrays in
// write_transform rely on this same order.
constexpr std::string_view kChildNames[] = {"off", "ext", "chOff", "chExt"};

int child_kind(std::string_view local) {
  for (int i = 0; i < 4; ++i)
    if (kChildNames[i] == local) return i + 1;
  return 0;
}

// The typed attribute as a view, copied into `scratch` only when references were resolved.
R<std::optional<AttributeTable::TypedView>> attribute(const AttributeTable& tag, std::string_view local,
                                                      std::string& scratch) {
  // The returned view may point into scratch, so it must be used before scratch is reused for the
  // next attribute or goes away.
  auto a = tag.typed_view(local, scratch);
  if (!a) return std::unexpected(Error::from_xml(std::move(a.error())));
  return *a;
}

// An absent attribute leaves the field's default, and one that does not parse fails with its raw
// text. An explicit rot="0" reads the same as no rot and is not written back.
R<void> read_root_attributes(const Event& root, Transform2D& t) {
  AttributeTable tag(root);
  std::string scratch;
  auto rot = attribute(tag, "rot", scratch);
  KAVLO_TRY(rot);
  if (*rot) {
    auto v = parse_i32((*rot)->value);
    if (!v) return std::unexpected(Error::invalid_attribute("xfrm", "rot", std::string((*rot)->raw)));
    t.rot = *v;
  }
  for (auto [name, field] : {std::pair{"flipH", &t.flip_h}, std::pair{"flipV", &t.flip_v}}) {
    auto a = attribute(tag, name, scratch);
    KAVLO_TRY(a);
    if (!*a) continue;
    auto v = parse_bool((*a)->value);
    if (!v) return std::unexpected(Error::invalid_attribute("xfrm", name, std::string((*a)->raw)));
    *field = *v;
  }
  auto attrs = tag.retained({"rot", "flipH", "flipV"});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  t.attributes = std::move(*attrs);
  return {};
}

R<TransformPair> read_pair(const Event& child, int kind) {
  AttributeTable tag(child);
  std::string_view local = kChildNames[kind - 1];
  // Even kinds are extents and use cx and cy; odd kinds are offsets and use x and y.
  bool extent = kind == 2 || kind == 4;
  std::string_view names[2] = {extent ? "cx" : "x", extent ? "cy" : "y"};
  std::int64_t values[2];
  std::string scratch;
  for (int i = 0; i < 2; ++i) {
    auto a = attribute(tag, names[i], scratch);
    KAVLO_TRY(a);
    if (!*a) return std::unexpected(Error::missing_attribute(local, names[i]));
    auto v = parse_i64((*a)->value);
    if (!v) return std::unexpected(Error::invalid_attribute(local, names[i], std::string((*a)->raw)));
    values[i] = *v;
  }
  // Offsets may be negative, extents may not. This runs after both values are parsed, so with
  // cx="-5" and no cy the missing cy is what gets reported.
  if (extent)
    for (int i = 0; i < 2; ++i)
      if (values[i] < 0) return std::unexpected(Error::invalid_attribute(local, names[i], std::to_string(values[i])));
  auto attrs = tag.retained({names[0], names[1]});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  return TransformPair{values[0], values[1], std::move(*attrs)};
}

// Kind 0 would fall through to ch_ext, so callers must rule it out first.
std::optional<TransformPair>& field_of(Transform2D& t, int kind) {
  switch (kind) {
    case 1: return t.off;
    case 2: return t.ext;
    case 3: return t.ch_off;
    default: return t.ch_ext;
  }
}

R<void> read_children(xml::Reader& reader, Transform2D& t) {
  std::size_t slot = 0;
  KAVLO_TRY(children(reader, "xfrm", [&](const Event& child) -> R<void> {
    const Event* e = &child;
    int kind = child_kind(xml::local_name_of(e->name));
    // The text is captured before deciding whether to bind, so a child that cannot be bound is
    // kept whole.
    auto text = child_text(reader, *e);
    if (!text) return std::unexpected(Error::from_xml(std::move(text.error())));
    const std::string_view bytes = *text;
    // The test for kind 0 must stay ahead of field_of. A second a:off finds its field filled and
    // is kept as text instead of replacing the first.
    bool bindable = kind != 0 && !field_of(t, kind) && (e->kind == EventKind::EmptyTag || is_simple_element(bytes));
    if (!bindable) {
      t.opaque.push_back({std::string(bytes), slot});
      return {};
    }
    // Once a child counts as bindable, a bad or missing attribute fails the whole read; it does
    // not fall back to kept text.
    auto pair = read_pair(*e, kind);
    KAVLO_TRY(pair);
    field_of(t, kind) = std::move(*pair);
    // The maximum keeps slots from going backwards: after ext and then off the slot stays 2, so a
    // following unknown child is written after a:ext.
    slot = std::max<std::size_t>(slot, static_cast<std::size_t>(kind));
    return {};
  }));
  return {};
}

void write_pair(std::string& out, std::string_view name, const TransformPair& p, bool extent) {
  open_tag(out, name);
  put_attribute(out, extent ? "cx" : "x", p.first);
  put_attribute(out, extent ? "cy" : "y", p.second);
  put_attributes(out, p.attributes);
  close_empty(out);
}

}  // namespace

std::string element_local_name(const Event& tag) {
  return base::utf8_lossy(xml::local_name_of(tag.name));
}

TransformResult<Transform2D> read_transform(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "a:xfrm");
  if (!first) return std::unexpected(Error::from_xml(std::move(first.error())));
  Event root = std::move(*first);
  return read_transform_element(reader, root);
}

TransformResult<void> write_transform(std::string& out, const Transform2D& t, std::string_view name) {
  // Remembers the old length, so a failure can remove everything appended here.
  const std::size_t mark = out.size();
  open_tag(out, name);
  if (t.rot != 0) put_attribute(out, "rot", static_cast<std::int64_t>(t.rot));
  if (t.flip_h) put_attribute(out, "flipH", "1");
  if (t.flip_v) put_attribute(out, "flipV", "1");
  put_attributes(out, t.attributes);
  if (!t.off && !t.ext && !t.ch_off && !t.ch_ext && t.opaque.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(t.opaque);
  bool ok = cursor.emit(out, 0);
  const std::optional<TransformPair>* fields[] = {&t.off, &t.ext, &t.ch_off, &t.ch_ext};
  const std::string_view names[] = {"a:off", "a:ext", "a:chOff", "a:chExt"};
  for (int i = 0; i < 4 && ok; ++i) {
    if (*fields[i]) write_pair(out, names[i], **fields[i], i == 1 || i == 3);
    // Runs even when the typed child is absent, so a text at slot 2 still comes out before a:chOff
    // when there is no a:ext.
    ok = cursor.emit(out, static_cast<std::size_t>(i + 1));
  }
  // Texts left over, such as one at slot 5, count as a failure instead of being dropped silently.
  if (!ok || !cursor.done()) {
    out.resize(mark);
    return std::unexpected(Error::internal(fragment_slot_error("xfrm")));
  }
  end_tag(out, name);
  return {};
}

TransformResult<std::string> transform_to_xml(const Transform2D& transform) {
  std::string out;
  KAVLO_TRY(write_transform(out, transform));
  return out;
}

}  // namespace kavlo::dml

namespace kavlo::dml {

TransformResult<Transform2D> read_transform_element(xml::Reader& reader, const xml::Event& root) {
  using Error = DrawingTransformError;
  if (xml::local_name_of(root.name) != "xfrm") {
    return std::unexpected(Error::unexpected_element(Error::Context::Transform, base::utf8_lossy(root.name)));
  }
  Transform2D t;
  KAVLO_TRY(read_root_attributes(root, t));
  // An empty tag has no end tag of its own, so walking for children would run on into whatever
  // follows the element.
  if (root.kind == xml::EventKind::StartTag)
    KAVLO_TRY(read_children(reader, t));
  return t;
}

}  // namespace kavlo::dml
