#include "pml/shape_tree/shape_tree_writer.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/prefetch.h"
#include "dml/text/write_support.h"
#include "dml/write_whole.h"
#include "xml/element_cursor.h"
#include "xml/writer.h"
#include "pml/names.h"
#include "base/propagate.h"

namespace kavlo::pml {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view kDeclarations[][2] = {
    {"xmlns:p", kPresentationMlNamespace},
    {"xmlns:a", kDrawingMlNamespace},
    {"xmlns:r", kRelationshipsNamespace},
    {"xmlns:mc", kMarkupCompatibilityNamespace},
};

bool has_attribute(const AttributeList& attributes, std::string_view name) {
  for (const auto& a : attributes)
    if (a.name == name) return true;
  return false;
}

// "<name", the fixed declarations (standalone form; `count` of them), then
// the retained attributes.
void open_tag(std::string& out, std::string_view name, const AttributeList& attributes, bool declare,
              std::size_t count = 4) {
  out.push_back('<');
  out.append(name);
  if (declare)
    for (std::size_t i = 0; i < count; ++i) {
      // A declaration the element keeps itself is not written twice.
      if (has_attribute(attributes, kDeclarations[i][0])) continue;
      xml::append_attribute(out, kDeclarations[i][0], kDeclarations[i][1]);
    }
  append_retained_attributes(out, attributes);
}

// The fragments of slot `at`, in stored order. Most elements keep none: the
// test for that is inline, the scan is not.
void slot_scan(std::string& out, std::span<const ShapeFragment> fragments, std::uint32_t at) {
  for (const auto& f : fragments)
    if (f.slot == at) out.append(f.bytes.view());
}

inline void slot(std::string& out, std::span<const ShapeFragment> fragments, std::uint32_t at) {
  if (!fragments.empty()) slot_scan(out, fragments, at);
}

// The fragments between the children of a group, written gap by gap in
// rising order: each fragment is visited once, so a tree with text between
// many children is written in linear time. A reader leaves the fragments in
// slot order; any other order is walked through a stably sorted index, which
// writes each gap's fragments in their stored order, as a scan per gap
// would.
class GapCursor {
 public:
  explicit GapCursor(std::span<const ShapeFragment> fragments) : fragments_(fragments) {
    const auto by_slot = [&](std::size_t a, std::size_t b) { return fragments_[a].slot < fragments_[b].slot; };
    bool sorted = true;
    for (std::size_t i = 1; i < fragments_.size() && sorted; ++i)
      sorted = fragments_[i - 1].slot <= fragments_[i].slot;
    if (sorted) return;
    order_.resize(fragments_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), by_slot);
  }

  // Writes the fragments of gap `at`; gaps are asked in rising order.
  void write_slot(std::string& out, std::uint32_t at) {
    while (next_ < fragments_.size() && fragment(next_).slot < at) ++next_;
    for (; next_ < fragments_.size() && fragment(next_).slot == at; ++next_) out.append(fragment(next_).bytes.view());
  }

 private:
  const ShapeFragment& fragment(std::size_t i) const { return fragments_[order_.empty() ? i : order_[i]]; }

  std::span<const ShapeFragment> fragments_;
  std::vector<std::size_t> order_;  // the positions in slot order, when the stored order is not
  std::size_t next_ = 0;
};

void texts(std::string& out, std::span<const SharedText> list) {
  for (const auto& t : list) out.append(t.view());
}

// An element whose content is only texts: start tag, texts, end tag, or the
// short form without any.
void element_of_texts(std::string& out, std::string_view name, const AttributeList& attributes,
                      std::span<const SharedText> content) {
  open_tag(out, name, attributes, false);
  if (content.empty()) {
    out.append("/>"sv);
    return;
  }
  out.push_back('>');
  texts(out, content);
  xml::append_end_tag(out, name);
}

void write_app_properties(std::string& out, const NonVisualAppProperties& app) {
  open_tag(out, "p:nvPr", app.attributes, false);
  if (!app.placeholder && app.fragments.empty()) {
    out.append("/>"sv);
    return;
  }
  out.push_back('>');
  slot(out, app.fragments, 0);
  if (app.placeholder) write_placeholder(out, *app.placeholder);
  slot(out, app.fragments, 1);
  out.append("</p:nvPr>"sv);
}

// p:nvSpPr or p:nvPicPr: p:cNvPr, the kind's own element and p:nvPr, with
// the fragments at their slots around them.
template <class NonVisual>
void write_nonvisual(std::string& out, std::string_view name, const NonVisual& nv, const SharedText& middle) {
  open_tag(out, name, nv.attributes, false);
  out.push_back('>');
  slot(out, nv.fragments, 0);
  out.append(nv.c_nv_pr_source.view());
  slot(out, nv.fragments, 1);
  out.append(middle.view());
  slot(out, nv.fragments, 2);
  write_app_properties(out, nv.app_properties);
  slot(out, nv.fragments, 3);
  xml::append_end_tag(out, name);
}

void write_shape_nonvisual(std::string& out, const ShapeNonVisual& nv) {
  write_nonvisual(out, "p:nvSpPr", nv, nv.c_nv_sp_pr_source);
}

void write_picture_nonvisual(std::string& out, const PictureNonVisual& nv) {
  write_nonvisual(out, "p:nvPicPr", nv, nv.c_nv_pic_pr_source);
}

void write_raw_element(std::string& out, const RawElement& raw, std::string_view name) {
  open_tag(out, name, raw.attributes, false);
  if (raw.short_form) {
    out.append("/>"sv);
    return;
  }
  out.push_back('>');
  out.append(raw.inner.view());
  xml::append_end_tag(out, name);
}

void write_connection_reference(std::string& out, const ConnectionReference& ref, std::string_view name) {
  out.push_back('<');
  out.append(name);
  xml::append_attribute(out, "id", std::to_string(ref.id));
  xml::append_attribute(out, "idx", std::to_string(ref.idx));
  append_retained_attributes(out, ref.retained_attributes);
  if (ref.inner.empty()) {
    out.append("/>"sv);
    return;
  }
  out.push_back('>');
  out.append(ref.inner.view());
  xml::append_end_tag(out, name);
}

XmlResult<void> write_payload(std::string& out, const GraphicPayload& payload) {
  return std::visit(
      [&](const auto& p) -> XmlResult<void> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, TablePayload>) return write_shape_table(out, p.table);
        else if constexpr (std::is_same_v<T, Boxed<DiagramPayload>>) out.append(p->source.view());
        else if constexpr (std::is_same_v<T, OlePayload>) out.append(p.source.view());
        else out.append(p.bytes.view());
        return {};
      },
      payload);
}

// A typed property element: its source bytes while unchanged, else what its
// writer builds; a writer's refusal becomes InvalidValue with its text.
template <class T, class Write, class Format>
XmlResult<void> write_typed(std::string& out, const dml::Preserved<T>& value, Write write, Format format) {
  auto ok = dml::write_preserving(out, value, write);
  if (!ok) return std::unexpected(XmlModelError::invalid_value(format(ok.error())));
  return {};
}

XmlResult<void> write_properties(std::string& out, const dml::ShapeProperties& properties) {
  auto ok = dml::write_shape_properties_preserving(out, properties, "p:spPr");
  if (!ok) return std::unexpected(XmlModelError::invalid_value(dml::format_shape_properties_error(ok.error())));
  return {};
}

XmlResult<void> write_transform(std::string& out, const dml::Preserved<dml::Transform2D>& transform,
                                std::string_view name) {
  return write_typed(
      out, transform, [&](std::string& o, const dml::Transform2D& t) { return dml::write_transform(o, t, name); },
      dml::format_transform_error);
}

XmlResult<void> write_group_properties(std::string& out, const GroupProperties& props) {
  open_tag(out, "p:grpSpPr", props.attributes, false);
  if (!props.transform && !props.effects && props.opaque_items.empty()) {
    out.append("/>"sv);
    return {};
  }
  out.push_back('>');
  if (props.transform)
    if (auto ok = write_transform(out, *props.transform, "a:xfrm"); !ok) return ok;
  slot(out, props.opaque_items, 0);
  if (props.effects) {
    auto ok = write_typed(out, *props.effects, dml::write_effect_list, dml::format_effect_error);
    if (!ok) return ok;
  }
  slot(out, props.opaque_items, 1);
  out.append("</p:grpSpPr>"sv);
  return {};
}

XmlResult<void> write_picture_fill(std::string& out, const PictureFill& fill) {
  return write_typed(
      out, fill.fill, [](std::string& o, const dml::PictureFill& f) { return dml::write_blip_fill(o, f, "p:blipFill"); },
      dml::format_fill_error);
}

// Hints, around the writing of child `k` of a list, for the records of the
// children after it: a large tree's records are far apart in memory and
// mostly out of the cache, and each is reached only through the one before
// it. Every step reads only pointers held in records an earlier step named
// (a child's writing or more before), so no hint waits on memory itself.
// Before a child: the child record three ahead, of any kind, and the first
// run of the child's own text body. After it: the text body record three
// ahead and the paragraph record two ahead. Shapes with a text body, the
// common child, are so followed furthest. The hints are split around the
// writing so that fewer are outstanding at once. A list short enough for
// its records to stay in the cache from their reading gets none: they
// would only cost.
constexpr std::size_t kHintedFrom = 512;

const dml::text::TextBody* body_of(const std::vector<ShapeTreeChild>& children, std::size_t k) {
  if (k >= children.size()) return nullptr;
  const auto* shape = children[k].get<ShapeElement>();
  return shape && shape->text_body ? &shape->text_body->get() : nullptr;
}

void prefetch_before(const std::vector<ShapeTreeChild>& children, std::size_t k) {
  if (const auto* body = body_of(children, k)) dml::text::prefetch_paragraph_records(*body);
  if (k + 3 < children.size())
    std::visit([](const auto& boxed) { base::prefetch_object(&*boxed); }, children[k + 3].value);
}

void prefetch_after(const std::vector<ShapeTreeChild>& children, std::size_t k) {
  if (const auto* body = body_of(children, k + 3)) dml::text::prefetch_body(*body);
  if (const auto* body = body_of(children, k + 2)) dml::text::prefetch_body_records(*body);
}

XmlModelError nesting_error(std::size_t depth) {
  return XmlModelError::invalid_value("group and alternate content nesting exceeds limit " +
                                      std::to_string(kMaxShapeTreeNesting) + ", offending depth " +
                                      std::to_string(depth));
}

}  // namespace

void write_placeholder(std::string& out, const Placeholder& ph) {
  out.append("<p:ph"sv);
  if (ph.ph_type) {
    if (const auto* known = std::get_if<PlaceholderType>(&*ph.ph_type))
      xml::append_attribute(out, "type", placeholder_type_name(*known));
    else
      xml::append_attribute(out, "type", std::get<std::string>(*ph.ph_type));
  }
  if (ph.idx) xml::append_attribute(out, "idx", std::to_string(*ph.idx));
  append_retained_attributes(out, ph.attributes);
  if (ph.children.empty()) {
    out.append("/>"sv);
    return;
  }
  out.push_back('>');
  texts(out, ph.children);
  out.append("</p:ph>"sv);
}

XmlResult<void> write_shape_style(std::string& out, const ShapeStyle& style) {
  open_tag(out, "p:style", style.attributes, false);
  out.push_back('>');
  for (std::uint32_t i = 0; i < 4; ++i) {
    slot(out, style.fragments, i);
    auto ok = write_typed(out, style.references[i], dml::write_style_reference, dml::format_style_reference_error);
    if (!ok) return ok;
  }
  slot(out, style.fragments, 4);
  out.append("</p:style>"sv);
  return {};
}

XmlResult<std::size_t> check_container_nesting(const std::vector<ShapeTreeChild>& children) {
  struct Item {
    const std::vector<ShapeTreeChild>* list;
    std::size_t depth;
  };
  // The lists still to walk: taken from the heap only for a tree that has
  // groups or alternate content with children, so that checking a flat tree
  // (or one of empty groups) allocates nothing. An empty list counts for its
  // depth and has nothing to walk.
  std::vector<Item> stack;
  std::size_t deepest = 0;
  Item item{&children, 0};
  for (;;) {
    for (const auto& child : *item.list) {
      const std::vector<ShapeTreeChild>* inner = nullptr;
      if (const auto* group = child.get<GroupShape>()) inner = &group->children;
      else if (const auto* alt = child.get<AlternateContent>()) {
        if (alt->fallback_children) inner = &*alt->fallback_children;
      } else {
        continue;
      }
      const std::size_t depth = item.depth + 1;
      if (depth > kMaxShapeTreeNesting) return std::unexpected(nesting_error(depth));
      deepest = std::max(deepest, depth);
      if (inner && !inner->empty()) stack.push_back(Item{inner, depth});
    }
    if (stack.empty()) break;
    item = stack.back();
    stack.pop_back();
  }
  return deepest;
}

XmlResult<void> write_shape(std::string& out, const ShapeElement& shape, bool declare) {
  open_tag(out, "p:sp", shape.root_attributes, declare);
  out.push_back('>');
  slot(out, shape.fragments, 0);
  write_shape_nonvisual(out, shape.non_visual);
  slot(out, shape.fragments, 1);
  if (auto ok = write_properties(out, shape.shape_properties); !ok) return ok;
  slot(out, shape.fragments, 2);
  if (shape.style)
    if (auto ok = write_shape_style(out, *shape.style); !ok) return ok;
  slot(out, shape.fragments, 3);
  if (shape.text_body)
    if (auto ok = write_shape_text_body(out, *shape.text_body); !ok) return ok;
  slot(out, shape.fragments, 4);
  slot(out, shape.fragments, 5);
  out.append("</p:sp>"sv);
  return {};
}

XmlResult<void> write_picture_element(std::string& out, const Picture& pic, bool declare) {
  open_tag(out, "p:pic", pic.root_attributes, declare);
  out.push_back('>');
  slot(out, pic.fragments, 0);
  write_picture_nonvisual(out, pic.non_visual);
  slot(out, pic.fragments, 1);
  if (pic.blip_fill)
    if (auto ok = write_picture_fill(out, *pic.blip_fill); !ok) return ok;
  slot(out, pic.fragments, 2);
  if (auto ok = write_properties(out, pic.shape_properties); !ok) return ok;
  for (std::uint32_t i = 3; i <= 5; ++i) slot(out, pic.fragments, i);
  out.append("</p:pic>"sv);
  return {};
}

XmlResult<void> write_graphic_frame(std::string& out, const GraphicFrame& frame, bool declare) {
  open_tag(out, "p:graphicFrame", frame.root_attributes, declare, 2);
  out.push_back('>');
  slot(out, frame.fragments, 0);
  element_of_texts(out, "p:nvGraphicFramePr", frame.non_visual.attributes, frame.non_visual.content_chunks);
  slot(out, frame.fragments, 1);
  if (auto ok = write_transform(out, frame.transform, "p:xfrm"); !ok) return ok;
  slot(out, frame.fragments, 2);
  const Graphic& graphic = frame.graphic;
  open_tag(out, "a:graphic", graphic.attributes, false);
  out.push_back('>');
  slot(out, graphic.fragments, 0);
  out.append("<a:graphicData"sv);
  xml::append_attribute(out, "uri", graphic.graphic_data.uri);
  append_retained_attributes(out, graphic.graphic_data.attributes);
  out.push_back('>');
  slot(out, graphic.graphic_data.fragments, 0);
  if (auto ok = write_payload(out, graphic.graphic_data.payload); !ok) return ok;
  slot(out, graphic.graphic_data.fragments, 1);
  out.append("</a:graphicData>"sv);
  slot(out, graphic.fragments, 1);
  out.append("</a:graphic>"sv);
  slot(out, frame.fragments, 3);
  if (frame.extension_list) out.append(frame.extension_list->view());
  slot(out, frame.fragments, 4);
  out.append("</p:graphicFrame>"sv);
  return {};
}

XmlResult<void> write_connector(std::string& out, const Connector& cxn, bool declare) {
  open_tag(out, "p:cxnSp", cxn.root_attributes, declare);
  out.push_back('>');
  slot(out, cxn.root_fragments, 0);
  open_tag(out, "p:nvCxnSpPr", cxn.non_visual_attributes, false);
  out.push_back('>');
  slot(out, cxn.non_visual_fragments, 0);
  write_raw_element(out, cxn.drawing_properties, "p:cNvPr");
  slot(out, cxn.non_visual_fragments, 1);
  open_tag(out, "p:cNvCxnSpPr", cxn.connection_attributes, false);
  if (cxn.locks || cxn.start_connection || cxn.end_connection || cxn.connection_extensions ||
      !cxn.connection_fragments.empty()) {
    out.push_back('>');
    slot(out, cxn.connection_fragments, 0);
    if (cxn.locks) out.append(cxn.locks->view());
    slot(out, cxn.connection_fragments, 1);
    if (cxn.start_connection) write_connection_reference(out, *cxn.start_connection, "a:stCxn");
    slot(out, cxn.connection_fragments, 2);
    if (cxn.end_connection) write_connection_reference(out, *cxn.end_connection, "a:endCxn");
    slot(out, cxn.connection_fragments, 3);
    if (cxn.connection_extensions) out.append(cxn.connection_extensions->view());
    slot(out, cxn.connection_fragments, 4);
    out.append("</p:cNvCxnSpPr>"sv);
  } else {
    out.append("/>"sv);
  }
  slot(out, cxn.non_visual_fragments, 2);
  write_raw_element(out, cxn.app_properties, "p:nvPr");
  slot(out, cxn.non_visual_fragments, 3);
  out.append("</p:nvCxnSpPr>"sv);
  slot(out, cxn.root_fragments, 1);
  if (auto ok = write_properties(out, cxn.shape_properties); !ok) return ok;
  slot(out, cxn.root_fragments, 2);
  if (cxn.style) {
    if (auto ok = write_shape_style(out, *cxn.style); !ok) return ok;
  } else if (cxn.style_text) {
    out.append(cxn.style_text->view());
  }
  slot(out, cxn.root_fragments, 3);
  if (cxn.extensions) out.append(cxn.extensions->view());
  slot(out, cxn.root_fragments, 4);
  out.append("</p:cxnSp>"sv);
  return {};
}

XmlResult<void> write_group_shape(std::string& out, const GroupShape& group, bool is_group, bool declare,
                                       const AttributeList* extra) {
  const std::string_view name = is_group ? "p:grpSp" : "p:spTree";
  if (extra) {
    out.push_back('<');
    out.append(name);
    append_retained_attributes(out, *extra);
    append_retained_attributes(out, group.attributes);
  } else {
    open_tag(out, name, group.attributes, declare);
  }
  out.push_back('>');
  for (const ShapeFragment& t : group.header_texts)
    if (t.slot == 0) out.append(t.bytes.view());
  element_of_texts(out, "p:nvGrpSpPr", group.non_visual.attributes, group.non_visual.child_texts);
  for (const ShapeFragment& t : group.header_texts)
    if (t.slot == 1) out.append(t.bytes.view());
  if (auto ok = write_group_properties(out, group.properties); !ok) return ok;
  const auto count = static_cast<std::uint32_t>(group.children.size());
  GapCursor gaps(group.fragments);
  const bool hinted = count >= kHintedFrom;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (hinted) prefetch_before(group.children, k);
    gaps.write_slot(out, k);
    if (auto ok = write_shape_child(out, group.children[k], false); !ok) return ok;
    if (hinted) prefetch_after(group.children, k);
  }
  gaps.write_slot(out, count);
  xml::append_end_tag(out, name);
  return {};
}

XmlResult<void> write_shape_child(std::string& out, const ShapeTreeChild& child, bool declare) {
  switch (child.kind()) {
    case ShapeTreeChildKind::Shape: return write_shape(out, *child.get<ShapeElement>(), declare);
    case ShapeTreeChildKind::Picture: return write_picture_element(out, *child.get<Picture>(), declare);
    case ShapeTreeChildKind::GraphicFrame: return write_graphic_frame(out, *child.get<GraphicFrame>(), declare);
    case ShapeTreeChildKind::Group: return write_group_shape(out, *child.get<GroupShape>(), true, declare);
    case ShapeTreeChildKind::Connector: return write_connector(out, *child.get<Connector>(), declare);
    case ShapeTreeChildKind::AlternateContent:
      out.append(child.get<AlternateContent>()->element.view());
      return {};
  }
  return {};
}

XmlResult<std::string> shape_tree_to_xml(const GroupShape& tree) {
  KAVLO_TRY(check_container_nesting(tree.children));
  std::string out;
  // Room for a typical shape per child at once: a large tree's output then
  // grows a few times instead of a dozen, each growth copying all of it.
  out.reserve(tree.children.size() * 384 + 1024);
  KAVLO_TRY(write_group_shape(out, tree, false, true));
  return out;
}

XmlResult<std::string> serialize_shape(const ShapeTreeChild& child) {
  if (const auto* group = child.get<GroupShape>()) {
    auto depth = check_container_nesting(group->children);
    KAVLO_TRY(depth);
    if (*depth + 1 > kMaxShapeTreeNesting) return std::unexpected(nesting_error(*depth + 1));
  }
  std::string out;
  KAVLO_TRY(write_shape_child(out, child, true));
  return out;
}

}  // namespace kavlo::pml

namespace kavlo::pml {

std::string declare_missing_fixed_prefixes(std::string_view element_text) {
  xml::Reader reader(element_text);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  auto ev = walk.next_event();
  if (!ev || !ev->is_element()) return std::string(element_text);
  bool has[3] = {false, false, false};
  constexpr std::string_view kNames[3] = {"xmlns:a", "xmlns:p", "xmlns:r"};
  constexpr std::string_view kUris[3] = {kDrawingMlNamespace, kPresentationMlNamespace, kRelationshipsNamespace};
  auto cursor = ev->attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::string(element_text);
    if (!*a) break;
    for (int i = 0; i < 3; ++i) has[i] = has[i] || (*a)->name == kNames[i];
  }
  std::string added;
  for (int i = 0; i < 3; ++i)
    if (!has[i]) xml::append_attribute(added, kNames[i], kUris[i]);
  const std::size_t at = static_cast<std::size_t>(ev->name.data() + ev->name.size() - element_text.data());
  std::string out(element_text.substr(0, at));
  out += added;
  out.append(element_text.substr(at));
  return out;
}

}  // namespace kavlo::pml
