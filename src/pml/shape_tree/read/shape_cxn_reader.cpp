// p:cxnSp with its non-visual properties and connection references.
#include <utility>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_dml_reading.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

namespace {

// These sentences answer a modelled child that repeats or comes out of turn at its level; a
// required child that never comes is reported through missing() instead.
constexpr std::string_view kCxnOrder =
    "p:cxnSp children must be p:nvCxnSpPr, p:spPr, optional p:style, and optional p:extLst in order";
constexpr std::string_view kNvOrder = "p:nvCxnSpPr children must be p:cNvPr, p:cNvCxnSpPr, and p:nvPr in order";
constexpr std::string_view kLocksOrder =
    "p:cNvCxnSpPr children must be a:cxnSpLocks, a:stCxn, a:endCxn, and a:extLst in order";

// Reads an element as attributes (descr and title keep their line breaks)
// and inner text.
XmlResult<RawElement> read_raw_element(xml::Reader& reader, const xml::Event& tag, const Source& source) {
  RawElement raw;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  raw.attributes = std::move(*attributes);
  for (auto& a : raw.attributes) {
    // Only these two are decoded a second time from the tag's raw value; the other attributes stay
    // as retained_attributes gave them.
    if (a.name != "descr" && a.name != "title") continue;
    auto cursor = tag.attributes(false);
    for (;;) {
      auto next = cursor.next();
      if (!next || !*next) break;
      if ((*next)->name != a.name) continue;
      auto value = xml::decode_attribute_value((*next)->value, xml::ValueMode::Unescape, tag.offset_of((*next)->value));
      // A value that fails to decode here is no error: the one already retained stays.
      if (value) a.value = std::move(*value);
      break;
    }
  }
  if (tag.kind == xml::EventKind::EmptyTag) {
    // Set only for an empty tag, which tells <p:nvPr/> from <p:nvPr></p:nvPr>, though the inner
    // text is empty in both.
    raw.short_form = true;
    return raw;
  }
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
  if (end->kind != xml::EventKind::EndTag) return std::unexpected(missing("closing " + std::string(tag.name)));
  // The inner text runs from the end of the opening tag to the start of the closing one, so for
  // <p:nvPr><x/></p:nvPr> it is the four characters <x/>. The subtraction needs both tags to be
  // views of the same input buffer.
  const char* first = tag.raw.data() + tag.raw.size();
  raw.inner = source.slice(std::string_view(first, static_cast<std::size_t>(end->raw.data() - first)));
  return raw;
}

// Names are compared as written, prefix included, so x:id does not stand in for id. The value is
// parsed by the shape id rule for whichever attribute is asked for, and a malformed value gets
// another message than an absent one.
XmlResult<std::uint32_t> required_u32(const xml::AttributeList& all, const xml::Event& tag, std::string_view name) {
  for (const auto& [qname, value] : all) {
    if (qname != name) continue;
    auto n = parse_shape_id_value(value);
    if (!n)
      return std::unexpected(invalid(std::string(tag.name) + " has malformed @" + std::string(name) + ": " + value));
    return *n;
  }
  return std::unexpected(invalid(std::string(tag.name) + " requires unqualified @" + std::string(name)));
}

XmlResult<ConnectionReference> read_connection_reference(xml::Reader& reader, const xml::Event& tag,
                                                              const Source& source) {
  auto all = xml::collect_attributes(tag);
  KAVLO_TRY(all);
  ConnectionReference ref;
  // Everything but the two typed attributes is kept in its source order, so nothing on the
  // endpoint is dropped.
  for (auto& [name, value] : *all)
    if (name != "id" && name != "idx") ref.retained_attributes.push_back(RetainedAttribute{name, value});
  // id is read ahead of idx, so an endpoint lacking both is refused for id.
  auto id = required_u32(*all, tag, "id");
  KAVLO_TRY(id);
  auto idx = required_u32(*all, tag, "idx");
  KAVLO_TRY(idx);
  ref.id = *id;
  ref.idx = *idx;
  if (tag.kind == xml::EventKind::StartTag) {
    auto end = reader.skip_to_end();
    if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
    if (end->kind != xml::EventKind::EndTag) return std::unexpected(missing("closing connector endpoint"));
    const char* first = tag.raw.data() + tag.raw.size();
    ref.inner = source.slice(std::string_view(first, static_cast<std::size_t>(end->raw.data() - first)));
  }
  return ref;
}

XmlResult<void> read_locks(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                const Source& source, Connector& cxn) {
  // An empty p:cNvCxnSpPr is valid, since all of its children are optional; only its attributes
  // are read then.
  if (tag.kind == xml::EventKind::StartTag) {
    // The slot reached so far: 1 after the locks, 2 after the start, 3 after the end, 4 after the
    // extension list. It only grows, which enforces both order and single occurrence.
    std::uint32_t position = 0;
    auto ok = for_each_child(reader, "closing p:cNvCxnSpPr", [&](const xml::Event& child) -> XmlResult<void> {
      auto frame = open_scope(scope, child);
      KAVLO_TRY(frame);
      const ElementName name = element_name(*frame, child);
      // The parent is a p: element, but these children belong to the DrawingML namespace; the same
      // local name in another namespace is kept as a fragment.
      const bool modelled = name.in(kDml) && (name.local == "cxnSpLocks" || name.local == "stCxn" ||
                                              name.local == "endCxn" || name.local == "extLst");
      if (!modelled) {
        // An unmodelled child is exempt from the order and prefix checks and leaves the slot as it
        // is; the slot is handed over with it to tell where among the modelled children it stood.
        return keep_fragment(reader, child, source, cxn.connection_fragments, position);
      }
      if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
      if (name.local == "cxnSpLocks" && position == 0 && !cxn.locks) {
        auto text = capture(reader, child, source);
        KAVLO_TRY(text);
        cxn.locks = std::move(*text);
        position = 1;
        return {};
      }
      // Earlier slots may be skipped but not returned to. An a:endCxn right after the locks is
      // taken at position 1 and sets it to 3; an a:stCxn after that fails position <= 1 and gets
      // the order error.
      if ((name.local == "stCxn" && position <= 1 && !cxn.start_connection) ||
          (name.local == "endCxn" && position <= 2 && !cxn.end_connection)) {
        auto ref = read_connection_reference(reader, child, source);
        KAVLO_TRY(ref);
        (name.local == "stCxn" ? cxn.start_connection : cxn.end_connection) = std::move(*ref);
        position = name.local == "stCxn" ? 2 : 3;
        return {};
      }
      if (name.local == "extLst" && position <= 3 && !cxn.connection_extensions) {
        auto text = capture(reader, child, source);
        KAVLO_TRY(text);
        cxn.connection_extensions = std::move(*text);
        position = 4;
        return {};
      }
      return std::unexpected(invalid(std::string(kLocksOrder)));
    });
    if (!ok) return ok;
  }
  // The tag's attributes are read after the children, so a fault in a child is reported ahead of
  // one in the attributes.
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  cxn.connection_attributes = std::move(*attributes);
  return {};
}

XmlResult<void> read_connector_nonvisual(xml::Reader& reader, const xml::Event& tag,
                                              const xml::NamespaceFrame& scope, const Source& source,
                                              Connector& cxn) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(missing("p:nvCxnSpPr requires p:cNvPr, p:cNvCxnSpPr, and p:nvPr"));
  std::uint32_t position = 0;
  auto ok = for_each_child(reader, "closing p:nvCxnSpPr", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    const bool modelled =
        name.in(kPml) && (name.local == "cNvPr" || name.local == "cNvCxnSpPr" || name.local == "nvPr");
    if (!modelled) {
      return keep_fragment(reader, child, source, cxn.non_visual_fragments, position);
    }
    if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
    // All three children are required, so the slot must be met exactly, unlike in read_locks. A
    // p:nvPr that comes first wants 2 at position 0, and a second p:cNvPr wants 0 at position 1;
    // both are refused.
    const std::uint32_t wanted = name.local == "cNvPr" ? 0 : name.local == "cNvCxnSpPr" ? 1 : 2;
    if (position != wanted) return std::unexpected(invalid(std::string(kNvOrder)));
    if (wanted == 1) {
      // The child's own frame is passed on, so that prefixes declared on p:cNvCxnSpPr resolve for
      // its children.
      if (auto locks = read_locks(reader, child, *frame, source, cxn); !locks) return locks;
    } else {
      auto raw = read_raw_element(reader, child, source);
      KAVLO_TRY(raw);
      (wanted == 0 ? cxn.drawing_properties : cxn.app_properties) = std::move(*raw);
    }
    position = wanted + 1;
    return {};
  });
  if (!ok) return ok;
  if (position < 2) return std::unexpected(missing(position == 0 ? "p:cNvCxnSpPr" : "p:cNvCxnSpPr"));
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  cxn.non_visual_attributes = std::move(*attributes);
  if (position < 3) return std::unexpected(missing("p:nvPr"));
  return {};
}

// A captured p:style read again on its own; `scope` is the style's own frame.
XmlResult<ShapeStyle> read_style_text(const SharedText& text, const xml::NamespaceFrame& scope, const Source& source) {
  // A separate reader over the captured text means a refused style cannot disturb the outer
  // reader. The text may use prefixes declared further out, which only `scope` can resolve.
  xml::Reader reader = make_reader(text.view());
  auto tag = first_element(reader, "p:style");
  KAVLO_TRY(tag);
  return read_style(reader, *tag, scope, source);
}

}  // namespace

// `scope` must be the connector's own frame, as both its name and its children are resolved from
// it. `bindings` is dereferenced for the root attributes and so must not be null.
XmlResult<Connector> read_connector(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                    const SharedBindings& bindings, const Source& source) {
  if (tag.kind == xml::EventKind::EmptyTag)
    return std::unexpected(missing(std::string(tag.name) + " requires p:nvCxnSpPr and p:spPr"));
  if (!element_name(scope, tag).is(kPml, "cxnSp"))
    return std::unexpected(XmlModelError::unexpected_element(std::string(tag.name)));
  KAVLO_TRY(check_fixed_prefix(scope, {"p", "a", "r", "mc"}));
  Connector cxn;
  // The next slot to fill: 1 after p:nvCxnSpPr, 2 after p:spPr, 3 after p:style, 4 after p:extLst.
  std::uint32_t position = 0;
  bool have_nv = false, have_sp_pr = false;
  auto ok = for_each_child(reader, "closing p:cxnSp", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    const bool modelled = name.in(kPml) && (name.local == "nvCxnSpPr" || name.local == "spPr" ||
                                            name.local == "style" || name.local == "extLst");
    if (!modelled) {
      return keep_fragment(reader, child, source, cxn.root_fragments, position);
    }
    if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "r", "mc"}); !fixed) return fixed;
    if (name.local == "nvCxnSpPr" && position == 0 && !have_nv) {
      if (auto nv = read_connector_nonvisual(reader, child, *frame, source, cxn); !nv) return nv;
      have_nv = true;
      position = 1;
      return {};
    }
    if (name.local == "spPr" && position == 1 && !have_sp_pr) {
      // The reader of p:spPr wants the bindings in scope at its parent, hence `bindings` and not
      // this child's `frame`.
      auto properties = read_shape_properties_child(reader, child, bindings, source);
      KAVLO_TRY(properties);
      cxn.shape_properties = std::move(*properties);
      have_sp_pr = true;
      position = 2;
      return {};
    }
    if (name.local == "style" && position == 2 && !cxn.style && !cxn.style_text) {
      // Typed when it reads; an unreadable style is no error and stays text.
      auto text = capture(reader, child, source);
      KAVLO_TRY(text);
      // The text is moved only when typing fails, so exactly one of style and style_text is set.
      // Both are tested above, so a second p:style is refused whichever way the first was kept.
      if (auto style = read_style_text(*text, *frame, source)) cxn.style = std::move(*style);
      else cxn.style_text = std::move(*text);
      position = 3;
      return {};
    }
    // Position 2 is the case without a p:style. After p:spPr and p:extLst the position is 4, so a
    // late p:style gets the order error.
    if (name.local == "extLst" && (position == 2 || position == 3) && !cxn.extensions) {
      auto text = capture(reader, child, source);
      KAVLO_TRY(text);
      cxn.extensions = std::move(*text);
      position = 4;
      return {};
    }
    return std::unexpected(invalid(std::string(kCxnOrder)));
  });
  KAVLO_TRY(ok);
  // Reached only when no modelled child came at all, since any other one at position 0 has already
  // failed with the order error. Likewise p:spPr is reported missing only when p:nvCxnSpPr stood
  // alone among the modelled children.
  if (!have_nv) return std::unexpected(missing("p:nvCxnSpPr"));
  if (!have_sp_pr) return std::unexpected(missing("p:spPr"));
  auto root = collect_root_attributes(tag, {"p", "a", "r", "mc"}, *bindings);
  KAVLO_TRY(root);
  cxn.root_attributes = std::move(*root);
  return cxn;
}

}  // namespace kavlo::pml::shape_detail
