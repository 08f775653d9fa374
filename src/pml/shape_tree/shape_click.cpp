/*
 * Finds the hyperlink element among the children of a shape's non-visual drawing text, and reads,
 * replaces or removes it by splicing strings, so that bytes outside the edited tag stay as
 * written. Reading and writing each pick the text by the kind of child: a whole element for
 * shapes, pictures, frames and groups, but only the inner text for connectors. Edits run from the
 * child's text to its list of children, then to the one link found there. Nothing here creates or
 * drops the relationship an id names.
 */
#include "pml/shape_tree/shape_click.h"

#include <cstddef>
#include <string_view>

#include "dml/names.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace kavlo::pml {
namespace {

// Links are matched by local name, so whatever prefix the text binds is accepted: "a:hlinkClick"
// gives "hlinkClick", and a name without a colon is returned whole.
std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The p:cNvPr text and the depth at which its children stand in it.
struct CnvPrText {
  std::string_view text;
  // 1 when `text` is the whole element, whose own tag stands at level 0; 0 when it is only the
  // inner text.
  std::size_t child_depth = 1;
};

// The view points into the child's own text, so it must not be used after that text is replaced.
// An index that is unset or past its list falls through to none.
std::optional<CnvPrText> cnvpr_text(const ShapeTreeChild& child) {
  if (const auto* shape = child.get<ShapeElement>()) return CnvPrText{shape->non_visual.c_nv_pr_source.view()};
  if (const auto* picture = child.get<Picture>()) return CnvPrText{picture->non_visual.c_nv_pr_source.view()};
  if (const auto* frame = child.get<GraphicFrame>()) {
    const auto& at = frame->non_visual.c_nv_pr_index;
    if (at && *at < frame->non_visual.content_chunks.size())
      return CnvPrText{frame->non_visual.content_chunks[*at].view()};
  }
  if (const auto* group = child.get<GroupShape>()) {
    const auto& at = group->non_visual.c_nv_pr_position;
    if (at && *at < group->non_visual.child_texts.size()) return CnvPrText{group->non_visual.child_texts[*at].view()};
  }
  if (const auto* connector = child.get<Connector>()) return CnvPrText{connector->drawing_properties.inner.view(), 0};
  return std::nullopt;
}

// The link's attributes; none when one of them cannot be read.
std::optional<ClickActionRef> attributes_of(const xml::Event& ev) {
  ClickActionRef out;
  auto cursor = ev.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::nullopt;
    if (!*a) break;
    const std::string_view name = (*a)->name;
    if (name == "action") out.action = std::string((*a)->value);
    else if (name != "id" && local_name(name) == "id") out.rel_id = std::string((*a)->value);
  }
  return out;
}

constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";

// Where the click action element lies in a run of sibling elements.
struct LocatedLink {
  // Offsets into the searched text. For `<a:hlinkClick r:id="rId2"><a:snd/></a:hlinkClick>`
  // standing first, start is 0, tag_end 26 and end 49: a rewrite replaces bytes 0 to 26, a removal
  // erases 0 to 49. The views borrow from the same text.
  std::size_t start = 0;       // of its start tag
  std::size_t tag_end = 0;     // just after its start tag
  std::size_t end = 0;         // just after the element
  xml::EventKind kind = xml::EventKind::EmptyTag;
  std::string_view name;
  std::string_view attributes;  // the start tag's bytes after its name
};

std::optional<LocatedLink> locate_link(std::string_view children) {
  xml::Reader reader(children);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_child(0);
    if (!element || *element == nullptr) return std::nullopt;
    const xml::Event& tag = (*element)->tag;
    // Only siblings at the top level are looked at, and the first match is the one edited.
    if (local_name(tag.name) != "hlinkClick") continue;
    LocatedLink found{tag.start, tag.end, tag.end, tag.kind, tag.name, tag.attribute_area()};
    if (tag.kind == xml::EventKind::EmptyTag) return found;
    auto whole = cursor.capture();
    // A link whose end tag never comes has no known end, so it is not reported as found.
    if (!whole || cursor.at_end()) return std::nullopt;
    found.end = tag.start + whole->size();
    return found;
  }
}

// Declares both prefixes on the link itself, since the text is edited without knowing which
// bindings surround it.
std::string new_link(const ClickActionEdit& edit) {
  std::string out = "<a:hlinkClick";
  xml::append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  xml::append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
  xml::append_attribute(out, "r:id", edit.rel_id);
  if (edit.slide_jump) xml::append_attribute(out, "action", kSlideJump);
  out += "/>";
  return out;
}

// The start tag of an existing link with the new id and action.
std::string rewritten_tag(const LocatedLink& at, const ClickActionEdit& edit) {
  std::string out = "<" + std::string(at.name);
  bool had_id = false;
  bool had_action = false;
  std::string_view area = at.attributes;
  xml::AttributeCursor cursor(area, area.data(), false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) break;
    const std::string_view name = (*a)->name;
    // `xmlns:id` also has the local name "id" but declares a prefix, so it is copied like other
    // attributes. The id keeps the prefix it was written with.
    if (name != "id" && local_name(name) == "id" && name != "xmlns:id" && !had_id) {
      had_id = true;
      xml::append_attribute(out, name, edit.rel_id);
    } else if (name == "action") {
      had_action = true;
      // Without a slide jump the old action is dropped here, because it would otherwise stay on a
      // link that now leads to an address.
      if (edit.slide_jump) xml::append_attribute(out, "action", kSlideJump);
    } else {
      out += ' ';
      out += (*a)->raw;
    }
  }
  if (!had_id) {
    xml::append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
    xml::append_attribute(out, "r:id", edit.rel_id);
  }
  if (!had_action && edit.slide_jump) xml::append_attribute(out, "action", kSlideJump);
  // The tag keeps its form, as the children and end tag of an open link stay in place after it.
  out += at.kind == xml::EventKind::EmptyTag ? "/>" : ">";
  return out;
}

}  // namespace

std::string edit_click_children(std::string_view children, const std::optional<ClickActionEdit>& edit) {
  std::optional<LocatedLink> at = locate_link(children);
  std::string out(children);
  if (!at) {
    if (edit) out.insert(0, new_link(*edit));
    return out;
  }
  if (!edit) {
    out.erase(at->start, at->end - at->start);
    return out;
  }
  // Only the start tag is replaced, up to tag_end and not end, which keeps the link's children.
  out.replace(at->start, at->tag_end - at->start, rewritten_tag(*at, *edit));
  return out;
}

std::string edit_click_element(std::string_view element, const std::optional<ClickActionEdit>& edit) {
  xml::Reader reader(element);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto ev = cursor.next_event();
  if (!ev || !ev->is_element()) return std::string(element);
  if (ev->kind == xml::EventKind::EmptyTag) {
    if (!edit) return std::string(element);
    std::string_view open = element.substr(0, ev->end);
    open.remove_suffix(2);  // "/>"
    return std::string(open) + ">" + new_link(*edit) + "</" + std::string(ev->name) + ">";
  }
  // The last "</" is the element's own end tag, since the text holds one whole element; everything
  // between the two tags is its children.
  const std::size_t close = element.rfind("</");
  if (close == std::string_view::npos || close < ev->end) return std::string(element);
  return std::string(element.substr(0, ev->end)) +
         edit_click_children(element.substr(ev->end, close - ev->end), edit) + std::string(element.substr(close));
}

bool write_click_action(ShapeTreeChild& child, const std::optional<ClickActionEdit>& edit) {
  // The new text is built in full from the old view before it is assigned over it.
  auto rewrite = [&](SharedText& text) { text = SharedText(edit_click_element(text.view(), edit)); };
  if (auto* shape = child.get<ShapeElement>()) {
    rewrite(shape->non_visual.c_nv_pr_source);
    return true;
  }
  if (auto* picture = child.get<Picture>()) {
    rewrite(picture->non_visual.c_nv_pr_source);
    return true;
  }
  if (auto* frame = child.get<GraphicFrame>()) {
    const auto& at = frame->non_visual.c_nv_pr_index;
    if (!at || *at >= frame->non_visual.content_chunks.size()) return false;
    rewrite(frame->non_visual.content_chunks[*at]);
    return true;
  }
  if (auto* group = child.get<GroupShape>()) {
    const auto& at = group->non_visual.c_nv_pr_position;
    if (!at || *at >= group->non_visual.child_texts.size()) return false;
    rewrite(group->non_visual.child_texts[*at]);
    return true;
  }
  if (auto* connector = child.get<Connector>()) {
    RawElement& raw = connector->drawing_properties;
    raw.inner = SharedText(edit_click_children(raw.inner.view(), edit));
    // The short form must follow the inner text: removing a sole link leaves it empty, and adding
    // one to an empty element ends the short form.
    raw.short_form = raw.inner.empty();
    return true;
  }
  return false;
}

std::string_view click_action_fault_text(ClickActionFault fault) {
  return fault == ClickActionFault::Duplicate ? "duplicate a:hlinkClick" : "malformed a:hlinkClick";
}

std::expected<std::optional<ClickActionRef>, ClickActionFault> read_click_action(const ShapeTreeChild& child) {
  std::optional<CnvPrText> source = cnvpr_text(child);
  if (!source) return std::nullopt;
  xml::Reader reader(source->text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  std::optional<ClickActionRef> found;
  for (;;) {
    auto element = cursor.next_element();
    // Unreadable text ends the walk just as the end of input does, so a link found before it still
    // counts.
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    // The level check leaves out a link nested deeper, such as one inside an extension. The walk
    // goes on after a match in order to notice a second one.
    if (e.level == source->child_depth && local_name(e.tag.name) == "hlinkClick") {
      if (found) return std::unexpected(ClickActionFault::Duplicate);
      // A link with neither attribute still yields a value with both fields unset, which keeps it
      // distinct from no link and lets the duplicate check see it.
      found = attributes_of(e.tag);
      if (!found) return std::unexpected(ClickActionFault::Malformed);
    }
  }
  return found;
}

}  // namespace kavlo::pml
