// Reading of the five fill elements over the pull reader.
#include <algorithm>

#include "dml/fill.h"
#include "dml/child_walk.h"
#include "dml/color_read.h"
#include "dml/attribute_table.h"
#include "xml/namespace.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = DrawingFillError;
using K = DrawingFillError::Kind;
// Short name for the result used by the helpers below; the public functions spell it `FillResult`,
// which is the same type.
template <class T>
using R = FillResult<T>;

// Copies the value, so the error stays valid after the event or scratch string behind the view is
// gone.
Error invalid(std::string_view element, std::string_view attribute, std::string_view value) {
  return Error::invalid_attribute(element, attribute, std::string(value));
}
// The callers pass the name as written, prefix included, so the error shows `x:foo` and not just
// `foo`.
Error unexpected_element(std::string_view name) {
  return Error::unexpected_element(Error::Context::Fill, std::string(name));
}
Error xml_error(PartXmlError e) { return Error::from_xml(std::move(e)); }

// Element readers call this before they read any attribute. a:alphaModFix is the exception: its
// binding is judged by `alpha_mod_fix_is_typed` before its reader runs.
R<void> guard(const AttributeTable& tag) {
  if (auto ok = tag.check_drawingml_namespace_binding(); !ok) return std::unexpected(xml_error(std::move(ok.error())));
  return {};
}

// `typed` must name exactly the attributes the caller puts into fields. A name listed but not read
// would be lost, and one read but not listed would be kept twice.
R<Attributes> retained(const AttributeTable& tag, std::initializer_list<std::string_view> typed) {
  auto attrs = tag.retained(typed);
  if (!attrs) return std::unexpected(xml_error(std::move(attrs.error())));
  return std::move(*attrs);
}

// The owning variant, for free text that is stored as it is: embed, link and prst. Numbers and
// tokens go through `attribute_view`, which can avoid the copy.
R<std::optional<TypedAttribute>> attribute(const AttributeTable& tag, std::string_view local) {
  auto a = tag.typed(local);
  if (!a) return std::unexpected(xml_error(std::move(a.error())));
  return std::move(*a);
}

// Typed attribute readers: absent stays absent, a bad text is InvalidAttribute.
// The typed attribute as a view, copied only when references were resolved.
R<std::optional<AttributeTable::TypedView>> attribute_view(const AttributeTable& tag, std::string_view local,
                                                           std::string& scratch) {
  // The view may point into `scratch`, so the caller has to keep `scratch` alive and unchanged
  // while it uses the result.
  auto a = tag.typed_view(local, scratch);
  if (!a) return std::unexpected(xml_error(std::move(a.error())));
  return *a;
}

// Parses the resolved value but reports the raw one. For example dpi="9&#54;" is parsed as 96,
// while a value that cannot be parsed is quoted in the error as the source spelled it.
template <class T, class Parse>
R<std::optional<T>> number(const AttributeTable& tag, std::string_view local, Parse parse) {
  std::string scratch;
  auto a = attribute_view(tag, local, scratch);
  KAVLO_TRY(a);
  // An absent attribute is an empty optional and not an error, so the caller can tell it from a
  // written 0.
  if (!*a) return std::optional<T>{};
  auto v = parse((*a)->value);
  if (!v) return std::unexpected(invalid(xml::local_name_of(tag.tag().name), local, (*a)->raw));
  return std::optional<T>{*v};
}
R<std::optional<std::int32_t>> i32(const AttributeTable& tag, std::string_view local) {
  return number<std::int32_t>(tag, local, parse_i32);
}
R<std::optional<std::int64_t>> i64(const AttributeTable& tag, std::string_view local) {
  return number<std::int64_t>(tag, local, parse_i64);
}
R<std::optional<bool>> boolean(const AttributeTable& tag, std::string_view local) {
  return number<bool>(tag, local, parse_bool);
}
// The match is exact and case-sensitive: for flip, "xy" passes while "XY" and "" are
// InvalidAttribute.
R<std::optional<std::string>> token(const AttributeTable& tag, std::string_view local,
                                    std::initializer_list<std::string_view> allowed) {
  std::string scratch;
  auto a = attribute_view(tag, local, scratch);
  KAVLO_TRY(a);
  if (!*a) return std::optional<std::string>{};
  if (std::find(allowed.begin(), allowed.end(), (*a)->value) == allowed.end())
    return std::unexpected(invalid(xml::local_name_of(tag.tag().name), local, (*a)->raw));
  // Copied here because the view may refer to the local `scratch`.
  return std::optional<std::string>{std::string((*a)->value)};
}


// Runs `on_child(child)` for every child element of `parent` (a start tag the
// reader has just returned) until its end tag; other events are dropped.
template <class OnChild>
R<void> children(xml::Reader& reader, const Event& parent, OnChild on_child) {
  // `on_child` has to consume its child through the end tag, as `keep` and the element readers do;
  // otherwise the loop would take grandchildren for children. The last callback makes the error
  // for text that ends before `parent` is closed.
  return read_child_elements<Error>(
      reader, std::move(on_child), [](PartXmlError e) { return xml_error(std::move(e)); },
      [&] { return xml_error(missing_closing(xml::local_name_of(parent.name))); });
}

// Consumes the child whole and stores its source bytes with the slot that tells the writer which
// typed children it goes between.
R<void> keep(xml::Reader& reader, const Event& child, Fragments& into, std::size_t slot) {
  auto bytes = capture_child(reader, child);
  if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
  into.push_back({std::move(*bytes), slot});
  return {};
}

// Children all kept at slot 0.
R<Fragments> all_children(xml::Reader& reader, const Event& tag) {
  Fragments out;
  // An empty element has no end tag of its own, so entering the loop would consume what follows it
  // in the enclosing element. The other readers test the kind for the same reason.
  if (tag.kind != EventKind::StartTag) return out;
  KAVLO_TRY(children(reader, tag, [&](const Event& c) { return keep(reader, c, out, 0); }));
  return out;
}

// Each edge is optional and not range-checked. With l="25000" alone, `l` is 25000 and `t`, `r` and
// `b` stay empty, which is not the same as 0.
R<RelativeRect> read_rect(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  RelativeRect rect;
  // `fields` and `names` run in parallel, so their order must agree.
  std::optional<std::int32_t>* fields[] = {&rect.l, &rect.t, &rect.r, &rect.b};
  const std::string_view names[] = {"l", "t", "r", "b"};
  for (int i = 0; i < 4; ++i) {
    auto v = i32(at, names[i]);
    KAVLO_TRY(v);
    *fields[i] = *v;
  }
  // Repeats the names of the table above; the two lists have to change together.
  auto attrs = retained(at, {"l", "t", "r", "b"});
  KAVLO_TRY(attrs);
  rect.attributes = std::move(*attrs);
  auto frags = all_children(reader, tag);
  KAVLO_TRY(frags);
  rect.fragments = std::move(*frags);
  return rect;
}

// The children of `tag` when it is a start tag: the last one named `local`
// read as a relative rectangle into `rect`, every other kept as a fragment
// at slot 0 before the first such rectangle, 1 after it.
R<void> read_rect_child(xml::Reader& reader, const Event& tag, std::string_view local,
                        std::optional<RelativeRect>& rect, Fragments& fragments) {
  // An empty element leaves both the rectangle and the fragments untouched.
  if (tag.kind != EventKind::StartTag) return {};
  std::size_t slot = 0;
  ReplacedChildren replaced;
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    // `slot` is read at the time of each call, so children met before the first rectangle get 0
    // and later ones get 1.
    if (xml::local_name_of(c.name) != local) return keep(reader, c, fragments, slot);
    auto read = read_rect(reader, c);
    KAVLO_TRY(read);
    rect = std::move(*read);
    // For children X, rect A, Y, rect B, the field ends up holding B, the text of A becomes a
    // fragment at slot 0 beside X, and Y stays at slot 1. `consumed_text` has to be taken here,
    // before the reader moves past this child.
    replaced.read(0, consumed_text(reader, c), fragments, 0);
    slot = 1;
    return {};
  }));
  // The text of a replaced rectangle is added at slot 0 after fragments of slot 1 may already be
  // in the list, so the order is restored once all children are read.
  sort_fragments(fragments);
  return {};
}

// The children of `tag`, one of the elements below, into `out`, through its end tag.
R<void> read_fill_color_children(xml::Reader& reader, const Event& tag, FillColor& out) {
  if (tag.kind != EventKind::StartTag) return {};
  std::size_t slot = 0;
  ReplacedChildren replaced;
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    // The test is by local name, so a colour element counts under any prefix. Everything else is
    // kept as text.
    if (!is_color_element_name(xml::local_name_of(c.name))) return keep(reader, c, out.fragments, slot);
    // A later colour replaces an earlier one, whose text becomes a fragment.
    ColorChoice& color = out.color ? *out.color : out.color.emplace();
    // The colour object exists before it is read, so a failed read can leave `color` set but
    // incomplete. The error is what tells the caller not to use it.
    KAVLO_TRY(read_color_choice_into(reader, c, color));
    replaced.read(0, consumed_text(reader, c), out.fragments, 0);
    slot = 1;
    return {};
  }));
  // A replaced colour goes to slot 0 even when slot 1 fragments came before it in the list.
  sort_fragments(out.fragments);
  return {};
}

// The colour loop of a:solidFill, a:gs, a:fgClr and a:bgClr.
// Reads into `out`, a fresh record the caller has put in its place, so the
// colour is built where it stays instead of being moved through results.
R<void> read_fill_color_into(xml::Reader& reader, const AttributeTable& at, std::initializer_list<std::string_view> typed,
                             FillColor& out) {
  // `typed` depends on the element: "pos" for a:gs, which has its own reader for it, and nothing
  // for the plain colour wrappers.
  auto attrs = retained(at, typed);
  KAVLO_TRY(attrs);
  out.attributes = std::move(*attrs);
  return read_fill_color_children(reader, at.tag(), out);
}

// Returns the record by value for the pattern wrappers, where the caller first has to see whether
// it is empty before it may overwrite the colour already held.
R<FillColor> read_fill_color(xml::Reader& reader, const AttributeTable& at, std::initializer_list<std::string_view> typed) {
  FillColor out;
  KAVLO_TRY(read_fill_color_into(reader, at, typed, out));
  return out;
}

// Appends the stop to `into`; on failure the whole read fails, so what was
// appended does not matter.
R<void> read_stop(xml::Reader& reader, const Event& tag, std::vector<FillGradientStop>& into) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  std::string scratch;
  auto pos = attribute_view(at, "pos", scratch);
  KAVLO_TRY(pos);
  // The position has no default here: a stop without it fails the whole fill.
  if (!*pos) {
    return std::unexpected(Error::missing_attribute("gs", "pos"));
  }
  auto value = parse_i32((*pos)->value);
  if (!value) return std::unexpected(invalid("gs", "pos", (*pos)->raw));
  // Both ends are allowed. A position of 100001 parses as a number and so gets the range error
  // carrying that number, while text that is no number gets InvalidAttribute.
  if (*value < 0 || *value > 100000) {
    Error e = Error::make(K::GradientStopOutOfRange);
    e.number = *value;
    return std::unexpected(std::move(e));
  }
  // The stop is added only after its position is accepted. The reference stays valid because
  // reading the colour does not touch the vector.
  FillGradientStop& stop = into.emplace_back();
  stop.pos = *value;
  return read_fill_color_into(reader, at, {"pos"}, stop.color);
}

// Adds to what `fill` already holds instead of replacing it. Two lists of 2 and 3 stops give one
// list of 5, and a fragment after the first stop of the second list gets slot 3.
R<void> read_stop_list(xml::Reader& reader, const Event& tag, GradientFill& fill) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  auto attrs = retained(at, {});
  KAVLO_TRY(attrs);
  for (auto& a : *attrs) {
    // All lists end up as one element, which cannot carry the same attribute twice, so the value
    // from the earliest list is the one kept.
    bool seen = std::any_of(fill.stop_list_attributes.begin(), fill.stop_list_attributes.end(),
                            [&](const RetainedAttribute& b) { return b.name == a.name; });
    if (!seen) fill.stop_list_attributes.push_back(std::move(a));
  }
  return children(reader, tag, [&](const Event& c) -> R<void> {
    // The slot is the number of stops read so far, over all lists of this gradient.
    if (xml::local_name_of(c.name) != "gs") return keep(reader, c, fill.stop_list_fragments, fill.stops.size());
    // Gradients hold a few stops as a rule: one allocation for them, and no
    // moves of stops already read.
    if (fill.stops.empty()) fill.stops.reserve(4);
    return read_stop(reader, c, fill.stops);
  });
}

R<LinearShade> read_lin(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  LinearShade lin;
  auto ang = i32(at, "ang");
  KAVLO_TRY(ang);
  // A missing ang and ang="0" both give 0; only `ang_absent` tells them apart, so that writing
  // does not add an attribute the source lacked.
  lin.ang = ang->value_or(0);
  lin.ang_absent = !ang->has_value();
  auto scaled = boolean(at, "scaled");
  KAVLO_TRY(scaled);
  lin.scaled = *scaled;
  auto attrs = retained(at, {"ang", "scaled"});
  KAVLO_TRY(attrs);
  lin.attributes = std::move(*attrs);
  auto frags = all_children(reader, tag);
  KAVLO_TRY(frags);
  lin.fragments = std::move(*frags);
  return lin;
}

R<PathShade> read_path(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  PathShade path;
  auto kind = token(at, "path", {"shape", "circle", "rect"});
  KAVLO_TRY(kind);
  // Both a missing path and path="rect" leave the kind at its default, Rect; this flag keeps the
  // difference. The comparisons below are false for an empty optional.
  path.path_absent = !kind->has_value();
  if (*kind == "shape") path.path = PathShadeKind::Shape;
  if (*kind == "circle") path.path = PathShadeKind::Circle;
  auto attrs = retained(at, {"path"});
  KAVLO_TRY(attrs);
  path.attributes = std::move(*attrs);
  // The attributes are done by now; this call takes the reader through the end tag of a:path.
  KAVLO_TRY(read_rect_child(reader, tag, "fillToRect", path.fill_to_rect, path.fragments));
  return path;
}

// Declared ahead because `read_gradient_fill` ends by calling it.
R<void> read_gradient_children(xml::Reader& reader, const Event& tag, GradientFill& fill);

// Attributes are read before children, so a bad flip or rotWithShape is reported before any fault
// inside the gradient.
R<void> read_gradient_fill(xml::Reader& reader, const AttributeTable& at, GradientFill& fill) {
  const Event& tag = at.tag();
  auto flip = token(at, "flip", {"none", "x", "y", "xy"});
  KAVLO_TRY(flip);
  fill.flip = std::move(*flip);
  auto rot = boolean(at, "rotWithShape");
  KAVLO_TRY(rot);
  fill.rot_with_shape = *rot;
  auto attrs = retained(at, {"flip", "rotWithShape"});
  KAVLO_TRY(attrs);
  fill.attributes = std::move(*attrs);
  return read_gradient_children(reader, tag, fill);
}

// The children of the gradient `tag` into `fill`, whose attributes are read.
R<void> read_gradient_children(xml::Reader& reader, const Event& tag, GradientFill& fill) {
  if (tag.kind != EventKind::StartTag) return {};
  // The slot for the next unknown child; it follows the typed children already met, in the
  // numbering given at `GradientFill::fragments`.
  std::size_t slot = 0;
  ReplacedChildren replaced;  // field 0 the shade, 1 the tile rectangle
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    std::string_view local = xml::local_name_of(c.name);
    // Only a start tag can be walked for stops. An empty `<a:gsLst/>` goes to the last branch and
    // is kept as text.
    if (local == "gsLst" && c.kind == EventKind::StartTag) {
      KAVLO_TRY(read_stop_list(reader, c, fill));
      // A list with nothing in it is not written, so it places nothing.
      if (!fill.stops.empty() || !fill.stop_list_fragments.empty() || !fill.stop_list_attributes.empty()) slot = 1;
    } else if (local == "lin") {
      auto lin = read_lin(reader, c);
      KAVLO_TRY(lin);
      fill.shade = std::move(*lin);
      // a:lin and a:path share field 0 because `shade` holds one of them. With a:lin followed by
      // a:path, the shade is the path and the text of the a:lin becomes a fragment at slot 1,
      // ahead of the shade.
      replaced.read(0, consumed_text(reader, c), fill.fragments, 1);
      slot = 2;
    } else if (local == "path") {
      auto path = read_path(reader, c);
      KAVLO_TRY(path);
      fill.shade = std::move(*path);
      replaced.read(0, consumed_text(reader, c), fill.fragments, 1);
      slot = 2;
    } else if (local == "tileRect") {
      auto rect = read_rect(reader, c);
      KAVLO_TRY(rect);
      fill.tile_rect = std::move(*rect);
      // The tile rectangle has its own field, so it never displaces a shade; an earlier a:tileRect
      // goes to slot 2, between the shade and the rectangle.
      replaced.read(1, consumed_text(reader, c), fill.fragments, 2);
      slot = 3;
    } else {
      return keep(reader, c, fill.fragments, slot);
    }
    return {};
  }));
  // Replaced elements are added with the slot before their field, which can be lower than that of
  // fragments already in the list.
  sort_fragments(fill.fragments);
  return {};
}

R<void> read_pattern_fill(xml::Reader& reader, const AttributeTable& at, PatternFill& fill) {
  const Event& tag = at.tag();
  auto prst = attribute(at, "prst");
  KAVLO_TRY(prst);
  // Any text is accepted; an absent attribute leaves `prst` empty.
  if (*prst) fill.prst = std::move((*prst)->value);
  auto attrs = retained(at, {"prst"});
  KAVLO_TRY(attrs);
  fill.attributes = std::move(*attrs);
  if (tag.kind != EventKind::StartTag) return {};
  std::size_t slot = 0;
  ReplacedChildren replaced;  // field 0 fgClr, 1 bgClr
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    std::string_view local = xml::local_name_of(c.name);
    if (local != "fgClr" && local != "bgClr") return keep(reader, c, fill.fragments, slot);
    const AttributeTable wrapper(c);
    KAVLO_TRY(guard(wrapper));
    // Read into a local first, so that an empty wrapper can be dropped without disturbing the
    // colour already in `fill`.
    auto color = read_fill_color(reader, wrapper, {});
    KAVLO_TRY(color);
    // A wrapper with no colour, child or attribute is not written, so it
    // neither replaces an earlier one nor places the fragments after it.
    if (!color->color && color->fragments.empty() && color->attributes.empty()) return {};
    (local == "fgClr" ? fill.fg : fill.bg) = std::move(*color);
    // One number serves twice: it identifies the field and is the slot just before it. For bgClr
    // it is 1, so a replaced a:bgClr lands at slot 1 and the children after the new one get slot
    // 2.
    const std::size_t field = local == "fgClr" ? 0 : 1;
    replaced.read(field, consumed_text(reader, c), fill.fragments, field);
    slot = field + 1;
    return {};
  }));
  sort_fragments(fill.fragments);
  return {};
}

// Whether an a:alphaModFix child of a:blip is bound to DrawingML, looking at
// the declarations of the alphaModFix, the blip and the blipFill only.
R<bool> alpha_mod_fix_is_typed(const Event& fill_tag, const Event& blip_tag, const Event& tag) {
  // The scopes are opened from the outside in, so a declaration on the inner element overrides one
  // on the blip or the blipFill.
  xml::NamespaceFrame frame;
  for (const Event* scope : {&fill_tag, &blip_tag, &tag}) {
    auto next = xml::open_element_scope(frame, *scope);
    if (!next) return std::unexpected(xml_error(std::move(next.error())));
    frame = std::move(*next);
  }
  std::string_view prefix = xml::prefix_of(tag.name);
  // An element without a prefix takes the default namespace; a prefixed one is looked up by its
  // prefix.
  auto uri = prefix.empty() ? frame.default_namespace() : frame.lookup(prefix);
  // The namespace decides first, so any prefix bound to DrawingML is typed. Without that binding,
  // a prefix other than `a` means the child is kept as a fragment.
  if (uri && *uri == kDrawingMlUri) return true;
  if (prefix != "a") return false;
  // `a` undeclared on these three elements is taken as DrawingML, since the declaration may stand
  // further out. Bound here to some other namespace, it is an error instead of a fragment.
  if (!uri) return true;
  return std::unexpected(
      xml_error(PartXmlError::invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace")));
}

R<BlipAlphaModFix> read_alpha_mod_fix(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  BlipAlphaModFix fix;
  // Nothing is passed as typed, so amt comes back in this list too. Matching the full name below
  // picks only the unprefixed amt, and a prefixed one stays among the attributes.
  auto attrs = retained(at, {});
  KAVLO_TRY(attrs);
  for (auto it = attrs->begin(); it != attrs->end(); ++it) {
    if (it->name != "amt") continue;
    auto raw = xml::get_attribute_value(tag, "amt");
    auto v = parse_i32(it->value);
    // 0 and 100000 are both accepted. A missing amt never gets here and keeps the default of
    // 100000.
    if (!v || *v < 0 || *v > 100000) return std::unexpected(invalid("alphaModFix", "amt", raw ? *raw : it->value));
    fix.amt = *v;
    // Erasing invalidates the iterator, so the loop has to stop right after it.
    attrs->erase(it);
    break;
  }
  fix.attributes = std::move(*attrs);
  if (tag.kind != EventKind::StartTag) return fix;
  // Nothing but white space inside: the first other content is refused.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // Taken while the reader stands just inside the start tag, so that the cursor knows which end
  // tag finishes this element.
  const std::size_t depth = reader.depth();
  bool content = false;
  auto child = cursor.next_child(depth, [&](const Event& e) {
    // An event that is not text counts as content as well, not just text with a character other
    // than space, tab or line break.
    if (e.kind != EventKind::Text || e.content.find_first_not_of(" \t\n\r") != std::string_view::npos) content = true;
  });
  // Content read before a reader error is what the walk met first.
  if (content) return std::unexpected(xml_error(PartXmlError::invalid_value("a:alphaModFix must not contain content")));
  if (!child) return std::unexpected(xml_error(std::move(child.error())));
  // The order of these tests picks the error: content before the child is reported first, then a
  // reader error, then the child element, then text that ends before the closing tag.
  if (*child != nullptr) return std::unexpected(unexpected_element((*child)->tag.name));
  if (cursor.at_end()) return std::unexpected(xml_error(missing_closing("alphaModFix")));
  return fix;
}

R<BlipReference> read_blip(xml::Reader& reader, const Event& fill_tag, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  BlipReference blip;
  // Both ids are matched by local name and stored as text; either, both or neither may be present.
  for (auto [name, field] : {std::pair{"embed", &blip.embed}, std::pair{"link", &blip.link}}) {
    auto a = attribute(at, name);
    KAVLO_TRY(a);
    if (*a) *field = std::move((*a)->value);
  }
  auto attrs = retained(at, {"embed", "link"});
  KAVLO_TRY(attrs);
  blip.attributes = std::move(*attrs);
  // The writer declares xmlns:r itself for the ids, in place of the source's.
  if (blip.embed || blip.link)
    std::erase_if(blip.attributes, [](const RetainedAttribute& a) { return a.name == "xmlns:r"; });
  if (tag.kind != EventKind::StartTag) return blip;
  std::size_t slot = 0;
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    // The first typed a:alphaModFix wins here, unlike the colours and rectangles, where the last
    // one does. A later one is kept as a fragment at slot 1 without a namespace check.
    if (blip.alpha_mod_fix || xml::local_name_of(c.name) != "alphaModFix") return keep(reader, c, blip.fragments, slot);
    auto typed = alpha_mod_fix_is_typed(fill_tag, tag, c);
    KAVLO_TRY(typed);
    // Same name but another namespace: it stays a fragment and does not move the slot, so a typed
    // one may still follow.
    if (!*typed) return keep(reader, c, blip.fragments, slot);
    auto fix = read_alpha_mod_fix(reader, c);
    KAVLO_TRY(fix);
    blip.alpha_mod_fix = std::move(*fix);
    slot = 1;
    return {};
  }));
  // No sorting is needed: nothing is replaced, and the slot only goes from 0 to 1, so the
  // fragments are already in order.
  return blip;
}

R<StretchMode> read_stretch(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  StretchMode mode;
  auto attrs = retained(at, {});
  KAVLO_TRY(attrs);
  mode.attributes = std::move(*attrs);
  // Leaves `fill_rect` empty when there is no a:fillRect, which differs from a rectangle with no
  // edges.
  KAVLO_TRY(read_rect_child(reader, tag, "fillRect", mode.fill_rect, mode.fragments));
  return mode;
}

// All six attributes are optional and an absent one stays empty. They are checked in the order
// read, so a bad tx is reported before a bad algn.
R<TileMode> read_tile(xml::Reader& reader, const Event& tag) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  TileMode tile;
  auto tx = i64(at, "tx");
  KAVLO_TRY(tx);
  auto ty = i64(at, "ty");
  KAVLO_TRY(ty);
  auto sx = i32(at, "sx");
  KAVLO_TRY(sx);
  auto sy = i32(at, "sy");
  KAVLO_TRY(sy);
  auto flip = token(at, "flip", {"none", "x", "y", "xy"});
  KAVLO_TRY(flip);
  auto algn = token(at, "algn", {"tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"});
  KAVLO_TRY(algn);
  tile.tx = *tx;
  tile.ty = *ty;
  tile.sx = *sx;
  tile.sy = *sy;
  tile.flip = std::move(*flip);
  tile.algn = std::move(*algn);
  auto attrs = retained(at, {"tx", "ty", "sx", "sy", "flip", "algn"});
  KAVLO_TRY(attrs);
  tile.attributes = std::move(*attrs);
  auto frags = all_children(reader, tag);
  KAVLO_TRY(frags);
  tile.fragments = std::move(*frags);
  return tile;
}

// Fills a record the caller has already put in place. On failure it keeps what was read up to
// then.
R<void> read_picture_fill_into(xml::Reader& reader, const Event& tag, PictureFill& fill) {
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  auto dpi = number<std::uint32_t>(at, "dpi", parse_u32);
  KAVLO_TRY(dpi);
  fill.dpi = *dpi;
  auto rot = boolean(at, "rotWithShape");
  KAVLO_TRY(rot);
  fill.rot_with_shape = *rot;
  auto attrs = retained(at, {"dpi", "rotWithShape"});
  KAVLO_TRY(attrs);
  fill.attributes = std::move(*attrs);
  if (tag.kind != EventKind::StartTag) return {};
  std::size_t slot = 0;
  ReplacedChildren replaced;  // field 0 the blip, 1 the source rectangle, 2 the mode
  KAVLO_TRY(children(reader, tag, [&](const Event& c) -> R<void> {
    std::string_view local = xml::local_name_of(c.name);
    if (local == "blip") {
      auto blip = read_blip(reader, tag, c);
      KAVLO_TRY(blip);
      fill.blip = std::move(*blip);
      replaced.read(0, consumed_text(reader, c), fill.fragments, 0);
      // Given a:srcRect before a:blip, the slot is already 2 and stays there instead of dropping
      // to 1.
      slot = std::max<std::size_t>(slot, 1);
    } else if (local == "srcRect") {
      auto rect = read_rect(reader, c);
      KAVLO_TRY(rect);
      fill.src_rect = std::move(*rect);
      replaced.read(1, consumed_text(reader, c), fill.fragments, 1);
      // Never back: what follows a child out of order stays after the
      // children read before it, so writing and reading again agree.
      slot = std::max<std::size_t>(slot, 2);
    } else if (local == "stretch") {
      auto mode = read_stretch(reader, c);
      KAVLO_TRY(mode);
      fill.mode = std::move(*mode);
      // a:stretch and a:tile share field 2, as `mode` holds one of them: the later one wins and
      // the text of the earlier one goes to slot 2.
      replaced.read(2, consumed_text(reader, c), fill.fragments, 2);
      // 3 is the highest slot, so it can be set without comparing.
      slot = 3;
    } else if (local == "tile") {
      auto mode = read_tile(reader, c);
      KAVLO_TRY(mode);
      fill.mode = std::move(*mode);
      replaced.read(2, consumed_text(reader, c), fill.fragments, 2);
      slot = 3;
    } else {
      return keep(reader, c, fill.fragments, slot);
    }
    return {};
  }));
  sort_fragments(fill.fragments);
  return {};
}

// The by-value form for a picture's p:blipFill, whose result is a `PictureFill` and not a
// `FillChoice`.
R<PictureFill> read_picture_fill(xml::Reader& reader, const Event& tag) {
  PictureFill fill;
  KAVLO_TRY(read_picture_fill_into(reader, tag, fill));
  return fill;
}

// A reader error and a text without an element are kept apart: the second gives `on_eof`, which
// each caller words for itself.
R<Event> first_element(xml::Reader& reader, PartXmlError on_eof) {
  auto first = first_element_of(reader);
  if (!first) return std::unexpected(xml_error(std::move(first.error())));
  if (!*first) return std::unexpected(xml_error(std::move(on_eof)));
  return std::move(**first);
}

}  // namespace

// Compares the name without its prefix, case included. A name added here also needs a branch in
// `read_fill_element_into`, whose last line takes whatever remains for a pattern.
bool is_fill_element_name(std::string_view local) {
  return local == "noFill" || local == "solidFill" || local == "gradFill" || local == "blipFill" ||
         local == "pattFill";
}

FillResult<void> read_fill_element_into(xml::Reader& reader, const Event& tag, FillChoice& out) {
  std::string_view local = xml::local_name_of(tag.name);
  // Tested before anything is emplaced, so an element that is no fill leaves `out` as it was.
  if (!is_fill_element_name(local)) return std::unexpected(unexpected_element(tag.name));
  // Handled ahead of the others because its reader makes its own attribute table and namespace
  // check. `out` has therefore already become a picture fill if that check fails, whereas for the
  // other kinds it still holds the old fill.
  if (local == "blipFill") return read_picture_fill_into(reader, tag, out.emplace<PictureFill>());
  const AttributeTable at(tag);
  KAVLO_TRY(guard(at));
  if (local == "noFill") {
    // `emplace` destroys the previous fill, and the reference then points at the new record inside
    // `out`.
    NoFill& none = out.emplace<NoFill>();
    auto attrs = retained(at, {});
    KAVLO_TRY(attrs);
    none.attributes = std::move(*attrs);
    auto frags = all_children(reader, tag);
    KAVLO_TRY(frags);
    none.fragments = std::move(*frags);
    return {};
  }
  if (local == "solidFill") return read_fill_color_into(reader, at, {}, out.emplace<FillColor>());
  if (local == "gradFill") return read_gradient_fill(reader, at, out.emplace<GradientFill>());
  // pattFill is the only name left after the test at the top.
  return read_pattern_fill(reader, at, out.emplace<PatternFill>());
}

FillResult<FillChoice> read_fill_element(xml::Reader& reader, const Event& tag) {
  // Builds the default fill inside the result and reads into it there, so the finished fill is not
  // moved from a local into the result.
  FillResult<FillChoice> out(std::in_place);
  KAVLO_TRY(read_fill_element_into(reader, tag, *out));
  return out;
}

FillResult<FillChoice> read_fill_choice(std::string_view text) {
  xml::Reader reader(text);
  // Text that holds no element at all is reported as a missing fill element.
  auto root = first_element(reader, PartXmlError::missing_element("DrawingML fill"));
  KAVLO_TRY(root);
  return read_fill_element(reader, *root);
}

FillResult<PictureFill> read_picture_blip_fill(std::string_view text) {
  xml::Reader reader(text);
  auto root = first_element(reader, missing_closing("blipFill"));
  KAVLO_TRY(root);
  // The prefix is ignored, so p:blipFill and a:blipFill both pass; any other element is refused,
  // even another kind of fill.
  if (xml::local_name_of(root->name) != "blipFill") return std::unexpected(unexpected_element(root->name));
  return read_picture_fill(reader, *root);
}

}  // namespace kavlo::dml
