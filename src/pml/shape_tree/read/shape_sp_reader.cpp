// p:sp with its non-visual properties, p:nvPr with the placeholder, p:style
// and the text body slice.
#include <array>
#include <utility>

#include "dml/attribute_table.h"
#include "dml/table/support.h"
#include "pml/shape_tree/shape_closure.h"
#include "pml/shape_tree/read/shape_dml_reading.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "pml/shape_tree/shape_nonvisual.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

// Indexed by the numeric value of PlaceholderType in both directions: title is 0 and vertObj is
// 18. Reordering or inserting a name here without the same change to the enum would shift the
// meaning of the entries after it.
constexpr std::array<std::string_view, 19> kPlaceholderTypeNames = {
    "title", "body", "ctrTitle", "subTitle", "dt",     "sldNum", "ftr",       "hdr",      "obj",    "chart",
    "tbl",   "clipArt", "dgm",   "media",    "sldImg", "pic",    "vertTitle", "vertBody", "vertObj"};

}  // namespace

std::string_view placeholder_type_name(PlaceholderType type) {
  // There is no range test, so the value must be one of the 19 listed types, as the enumerators
  // from parse_placeholder_type are.
  return kPlaceholderTypeNames[static_cast<std::size_t>(type)];
}

PlaceholderTypeValue parse_placeholder_type(std::string_view value) {
  for (std::size_t i = 0; i < kPlaceholderTypeNames.size(); ++i)
    if (kPlaceholderTypeNames[i] == value) return static_cast<PlaceholderType>(i);
  // An unlisted name is no error; its text is kept in place of an enumerator. The comparison is
  // exact, so "Title" is kept as text too.
  return std::string(value);
}

namespace shape_detail {

namespace {

// The reason an idx value is refused, or nothing for a valid value.
XmlResult<std::uint32_t> parse_placeholder_index(const std::string& value) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(invalid("invalid p:ph@idx " + value + ": " + std::string(reason)));
  };
  std::string_view digits = value;
  if (digits.empty()) return fail("cannot parse integer from empty string");
  // One plus sign is dropped, so +7 reads as 7. A lone + leaves nothing and fails the next test,
  // and -1 fails in the loop on its minus.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t n = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Pinning n at 2^32 keeps the next multiplication far inside 64 bits however many digits
    // follow. The loop runs on after an overflow, so 99999999999x is refused for its x and not for
    // its size. The largest value taken is 4294967295.
    if (n > 0xFFFFFFFFull) overflow = true, n = 0x100000000ull;
  }
  if (overflow) return fail("number too large to fit in target type");
  return static_cast<std::uint32_t>(n);
}

XmlResult<Placeholder> read_placeholder_children(xml::Reader& reader, const xml::Event& tag, const Source& source,
                                                 Placeholder ph);

XmlResult<Placeholder> read_placeholder(xml::Reader& reader, const xml::Event& tag, const Source& source) {
  Placeholder ph;
  // Its own attributes only: the shape's root carries the inherited
  // declarations, and a declaration of its own stays with it. Every one is
  // checked first; type and idx, never declarations, are then typed from
  // the same table.
  const dml::AttributeTable table(tag);
  // type and idx are left out of the retained list because the loop below gives them fields of
  // their own; keeping them here as well would store them twice.
  auto attributes = collect_retained_attribute_list(table, {"p", "a", "r", "mc"}, {"type", "idx"});
  KAVLO_TRY(attributes);
  if (!attributes->empty()) ph.attributes = std::move(*attributes);
  for (std::size_t i = 0; i < table.checked_size(); ++i) {
    const std::string_view name = table.name(i);
    if (name != "type" && name != "idx") continue;
    auto value = table.normalized_value(i);
    KAVLO_TRY(value);
    if (name == "type") {
      // This cannot fail, since an unknown type stays text, whereas a bad idx below ends the whole
      // read.
      ph.ph_type = parse_placeholder_type(*value);
      continue;
    }
    auto idx = parse_placeholder_index(*value);
    KAVLO_TRY(idx);
    ph.idx = *idx;
  }
  return read_placeholder_children(reader, tag, source, std::move(ph));
}

// Each child element of p:ph is captured whole and in document order, whatever its name. A
// self-closing p:ph must return before the walk, because no end tag will follow it.
XmlResult<Placeholder> read_placeholder_children(xml::Reader& reader, const xml::Event& tag, const Source& source,
                                                 Placeholder ph) {
  if (tag.kind == xml::EventKind::EmptyTag) return ph;
  auto ok = for_each_child(reader, "closing p:ph", [&](const xml::Event& child) -> XmlResult<void> {
    auto text = capture(reader, child, source);
    KAVLO_TRY(text);
    ph.children.push_back(std::move(*text));
    return {};
  });
  KAVLO_TRY(ok);
  return ph;
}

}  // namespace

XmlResult<NonVisualAppProperties> read_app_properties(xml::Reader& reader, const xml::Event& tag,
                                                           const xml::NamespaceFrame& scope, const Source& source) {
  NonVisualAppProperties props;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  props.attributes = std::move(*attributes);
  if (tag.kind == xml::EventKind::EmptyTag) return props;
  // The slot given to unmodelled children: 0 before p:ph and 1 after it. In a p:nvPr holding p:ph
  // and then p:extLst, the extension list is kept at slot 1, so its place relative to the
  // placeholder is not lost.
  std::uint32_t position = 0;
  auto ok = for_each_child(reader, "closing p:nvPr", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    if (!element_name(*frame, child).is(kPml, "ph")) {
      return keep_fragment(reader, child, source, props.fragments, position);
    }
    // The prefix rule applies to the modelled p:ph; the other children are kept as text without
    // this test.
    if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "mc"}); !fixed) return fixed;
    if (props.placeholder) return std::unexpected(invalid("duplicate p:ph"));
    auto ph = read_placeholder(reader, child, source);
    KAVLO_TRY(ph);
    props.placeholder = std::move(*ph);
    position = 1;
    return {};
  });
  KAVLO_TRY(ok);
  return props;
}

XmlResult<ShapeStyle> read_style(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                      const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(missing(std::string(tag.name) + " requires a:lnRef, a:fillRef, a:effectRef, and a:fontRef"));
  static constexpr std::array<std::string_view, 4> kReferences = {"lnRef", "fillRef", "effectRef", "fontRef"};
  ShapeStyle style;
  // Both the number of references read so far and the index of the one expected next, which is how
  // the order is enforced. It also serves as the slot of unmodelled children, so one found after
  // a:fillRef gets slot 2.
  std::uint32_t count = 0;
  auto ok = for_each_child(reader, "closing p:style", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    // The array size stands for "not a reference"; a match below replaces it with an index from 0
    // to 3.
    std::size_t kind = kReferences.size();
    if (name.in(kDml))
      for (std::size_t i = 0; i < kReferences.size(); ++i)
        if (name.local == kReferences[i]) kind = i;
    // The second test matters once all four references are read: count is then 4, the same as the
    // marker for an unmodelled child. If the in-place read gives nothing, the reader is still at
    // the child's tag and the capture below starts from there.
    if (kind == count && kind < kReferences.size())
      if (auto reference = read_style_reference_in_place(reader, child, source)) {
        style.references[kind] = std::move(*reference);
        ++count;
        return {};
      }
    auto text = capture(reader, child, source);
    KAVLO_TRY(text);
    if (kind == kReferences.size()) {
      style.fragments.push_back(ShapeFragment{std::move(*text), count});
      return {};
    }
    // After a:lnRef the count is 1, so a:effectRef (2) is out of order and a second a:lnRef (0) is
    // refused by the same test. The child has already been captured, so one cut off by the end of
    // input reports its missing end tag first.
    if (kind != count)
      return std::unexpected(invalid("p:style children must be a:lnRef, a:fillRef, a:effectRef, and a:fontRef in order"));
    auto reference = read_style_reference_text(*text);
    KAVLO_TRY(reference);
    style.references[kind] = std::move(*reference);
    ++count;
    return {};
  });
  KAVLO_TRY(ok);
  // The order is strict, so count names the first absent reference: with a:lnRef and a:fillRef
  // read, the error is for a:effectRef.
  if (count < kReferences.size()) return std::unexpected(missing("a:" + std::string(kReferences[count])));
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  style.attributes = std::move(*attributes);
  return style;
}

namespace {

// Tells the shared read_nonvisual which element names to expect for a shape, which member receives
// the p:cNvSpPr source, and the text of the error at the end of input.
constexpr NonVisualForm<ShapeNonVisual> kShapeNonVisual{"nvSpPr", "cNvSpPr", &ShapeNonVisual::c_nv_sp_pr_source, false,
                                                        "closing p:nvSpPr"};

}  // namespace

// Walks the children of p:sp once, as a small state machine over their order. Modelled children go
// to their own readers and anything else becomes a fragment with a slot. `bindings` must not be
// null, since it is dereferenced for the root attributes at the end.
XmlResult<ShapeElement> read_shape(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                   const SharedBindings& bindings, const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(missing(std::string(tag.name) + " requires p:nvSpPr and p:spPr"));
  if (!element_name(scope, tag).is(kPml, "sp"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(tag.name)));
  KAVLO_TRY(check_fixed_prefix(scope, {"p", "a", "mc"}));
  ShapeElement shape;
  // How far the modelled order has come: 0 at the start, 1 after p:nvSpPr, 2 after p:spPr, 3 after
  // p:style, 4 after p:txBody and 5 after p:extLst. It doubles as the slot of a fragment, so a
  // foreign element between p:spPr and p:txBody gets 2, or 3 if a style came before it.
  std::uint32_t position = 0;
  bool have_nv = false, have_sp_pr = false, have_style = false, have_body = false;
  auto ok = for_each_child(reader, "closing p:sp", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    auto keep = [&](std::uint32_t slot) -> XmlResult<void> {
      return keep_fragment(reader, child, source, shape.fragments, slot);
    };
    // Foreign children are allowed between the modelled ones and do not advance the position.
    if (!name.in(kPml)) return keep(position);
    // A child that declares nothing binds as the shape, checked above.
    auto fixed = [&]() -> XmlResult<void> {
      if (frame->shares_layers_with(scope)) return {};
      return check_fixed_prefix(*frame, {"p", "a", "mc"});
    };
    if (name.local == "nvSpPr") {
      if (auto f = fixed(); !f) return f;
      if (position != 0 || have_nv) return std::unexpected(invalid("p:nvSpPr must be the first modelled p:sp child"));
      auto nv = read_nonvisual(reader, child, *frame, source, kShapeNonVisual);
      KAVLO_TRY(nv);
      shape.non_visual = std::move(*nv);
      have_nv = true;
      position = 1;
      return {};
    }
    if (name.local == "spPr") {
      if (auto f = fixed(); !f) return f;
      if (position != 1 || have_sp_pr) return std::unexpected(invalid("p:spPr must immediately follow p:nvSpPr"));
      auto properties = read_shape_properties_child(reader, child, bindings, source);
      KAVLO_TRY(properties);
      shape.shape_properties = std::move(*properties);
      have_sp_pr = true;
      position = 2;
      return {};
    }
    if (name.local == "style") {
      if (auto f = fixed(); !f) return f;
      if (position != 2 || have_style)
        return std::unexpected(invalid("p:style must follow p:spPr and precede p:txBody"));
      auto style = read_style(reader, child, *frame, source);
      KAVLO_TRY(style);
      shape.style = std::move(*style);
      have_style = true;
      position = 3;
      return {};
    }
    if (name.local == "txBody") {
      if ((position != 2 && position != 3) || have_body)
        return std::unexpected(invalid("p:txBody must follow p:spPr and optional p:style"));
      if (auto f = fixed(); !f) return f;
      // Most bodies are read straight from the tree's text, the reading
      // finding the body's end on its way; the reader then moves past them
      // without tokenizing them twice. Bodies that reading does not take
      // are found by a light scan and read from that text; any other body is
      // captured and read as before, which gives its error.
      const dml::text::ElementScope& context = source.text_contexts.of(scope);
      if (auto body = read_leading_shape_text_body(reader, child, source.buffer, context)) {
        // Reading the body did not move the reader, so it is moved here, and only after success. A
        // body of 120 bytes whose tag starts at offset 500 puts the reader at 620.
        reader.skip_read_element(child.start + body->source().size());
        shape.text_body = std::move(*body);
        have_body = true;
        position = 4;
        return {};
      }
      if (const auto quick = dml::table::quick_subtree_view(reader, child)) {
        // A failure here is dropped on purpose of the fallback below: the reader has not moved, so
        // capture can still start from the child's tag and produce the error to report.
        if (auto body = read_shape_text_body(source.slice(*quick), context)) {
          reader.skip_read_element(child.start + quick->size());
          shape.text_body = std::move(*body);
          have_body = true;
          position = 4;
          return {};
        }
      }
      auto text = capture(reader, child, source);
      KAVLO_TRY(text);
      auto body = read_shape_text_body(*text, context);
      KAVLO_TRY(body);
      shape.text_body = std::move(*body);
      have_body = true;
      position = 4;
      return {};
    }
    if (name.local == "extLst") {
      if (position < 2 || position > 4) return std::unexpected(invalid("p:extLst must be the final p:sp child"));
      position = 5;
      // The slot is fixed at 4 whether or not a style or body came before. With just p:nvSpPr and
      // p:spPr read, the position goes from 2 straight to 5, after which a p:txBody or a second
      // p:extLst is refused.
      return keep(4);
    }
    return keep(position);
  });
  KAVLO_TRY(ok);
  // p:style and p:txBody are optional, so these two are the children that must have been seen by
  // the end tag.
  if (!have_nv) return std::unexpected(missing("p:nvSpPr"));
  if (!have_sp_pr) return std::unexpected(missing("p:spPr"));
  auto root = collect_root_attributes(tag, {"p", "a", "r", "mc"}, *bindings);
  KAVLO_TRY(root);
  shape.root_attributes = std::move(*root);
  return shape;
}

}  // namespace shape_detail

}  // namespace kavlo::pml
