/*
 * Reads, merges and writes the three list styles of p:txStyles, handling each as source text
 * instead of a parsed model. On reading, each child element goes through read_text_style_child,
 * which files it by index in a TextStylesState or retains it with a slot number, and the writer
 * uses that slot to put it back between the styles. A merge splits both list styles into tags,
 * levels and other nodes, then copies in the levels that only the default holds, provided their
 * prefixes mean the same in both scopes. merge_default_text_style does this for each style of a
 * master and stores the outcome after the last merge.
 */
#include "pml/text_styles.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pml/slide_part.h"
#include "pml/slide_reading.h"
#include "pml/names.h"

namespace kavlo::pml {

namespace {


using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// The order is shared: an index here is also the index into TextStylesState::styles and the
// `targets` and `own` arrays below, and index + 1 is the slot right after that style.
constexpr std::array<std::string_view, 3> kStyleNames = {"titleStyle", "bodyStyle", "otherStyle"};

// A list style taken apart: its start and end tag, the source of each level
// it holds, and its other top-level nodes in order.
struct SplitListStyle {
  // Always an opening tag, even when the source element was self-closing, so that levels can be
  // appended after it.
  std::string start_tag;
  std::string end_tag;
  // Indexed like kListStyleLevels; empty where the style has no such level.
  std::array<std::optional<std::string>, 10> levels;
  // Also holds a repeated level and level names from a foreign namespace.
  std::vector<std::string> others;
  NamespaceFrame frame;  // the scope inside the element
};

XmlResult<SplitListStyle> split_list_style(const ListStyleSource& style) {
  xml::Reader reader(style.bytes);
  SplitListStyle split;
  auto found = find_first_element(reader, true, "list style element");
  if (!found) return std::unexpected(std::move(found.error()));
  const Event root = *found;
  // The frame joins the stored bindings with the declarations on the element's own tag, since the
  // levels inside may rely on either.
  auto frame = xml::open_element_scope(xml::build_namespace_map(style.scope), root);
  if (!frame) return std::unexpected(std::move(frame.error()));
  split.frame = std::move(*frame);
  // A self-closing element is opened up: `<p:bodyStyle/>` yields `<p:bodyStyle>` and
  // `</p:bodyStyle>` with no levels between them.
  if (root.kind == EventKind::EmptyTag) {
    split.start_tag = "<" + std::string(root.content) + ">";
    split.end_tag = "</" + std::string(root.name) + ">";
    return split;
  }
  split.start_tag = std::string(root.raw);
  xml::ElementCursor cursor(reader, split.frame);
  const std::size_t depth = cursor.depth();
  auto keep_other = [&](const Event& ev) { split.others.emplace_back(ev.raw); };
  for (;;) {
    auto child = cursor.next_child(depth, keep_other);
    if (!child) return std::unexpected(std::move(child.error()));
    // A null child means either the closing tag or the end of the input; the latter is an error,
    // because there would be no end tag to write back.
    if (*child == nullptr) {
      if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element("closing list style element"));
      split.end_tag = std::string(cursor.closing().raw);
      return split;
    }
    auto text = cursor.capture();
    if (!text) return std::unexpected(std::move(text.error()));
    std::optional<std::size_t> level;
    // The namespace decides, not the prefix, so a level counts under whichever prefix is bound to
    // DrawingML.
    if ((*child)->in(kDrawingMlNamespace))
      for (std::size_t i = 0; i < 10; ++i)
        if ((*child)->local == kListStyleLevels[i]) level = i;
    // The first of two equal levels takes the place; the second is kept among the others, so its
    // text is not lost when the style is rebuilt.
    if (level && !split.levels[*level]) split.levels[*level] = std::string(*text);
    else split.others.emplace_back(*text);
  }
}

// Whether every name prefix used in `text` (and the default namespace, when
// an unprefixed element occurs) resolves alike in both frames, so that the
// text means the same when moved from one scope into the other.
XmlResult<bool> resolves_alike(std::string_view text, const NamespaceFrame& from, const NamespaceFrame& to) {
  xml::Reader reader(text);
  // The fragment is walked with an empty scope and unchecked, because its prefixes are normally
  // bound by elements outside it.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // Both optionals are compared whole: unbound on both sides is alike, bound on one side only is
  // not.
  auto same = [&](std::optional<std::string_view> a, std::optional<std::string_view> b) { return a == b; };
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(std::move(element.error()));
    if (*element == nullptr) return true;
    const Event& tag = (*element)->tag;
    std::string_view prefix = xml::prefix_of(tag.name);
    // An unprefixed element takes the default namespace, so that is what must agree for it.
    if (prefix.empty() ? !same(from.default_namespace(), to.default_namespace())
                       : !same(from.lookup(prefix), to.lookup(prefix)))
      return false;
    auto attributes = xml::collect_attributes(tag);
    if (!attributes) return std::unexpected(std::move(attributes.error()));
    for (const auto& attr : *attributes) {
      std::string_view p = xml::prefix_of(attr.first);
      // These do not depend on the scope: an unprefixed attribute has no namespace, xmlns
      // attributes are declarations, and xml is bound by the standard itself.
      if (p.empty() || p == "xmlns" || p == "xml") continue;
      if (!same(from.lookup(p), to.lookup(p))) return false;
    }
  }
}

}  // namespace

XmlResult<ListStyleSource> read_list_style_element(std::string_view bytes, const xml::NamespaceFrame& scope) {
  xml::Reader reader(bytes);
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == EventKind::Eof) return std::unexpected(XmlModelError::missing_element("list style element"));
    if (ev->is_element()) break;
  }
  // The bindings are stored beside the text because its prefixes may be declared on ancestors that
  // the bytes do not include; split_list_style rebuilds a frame from them.
  return ListStyleSource{std::string(bytes), capture_namespace_scope(bind_fixed_writer_prefixes(scope))};
}

// The name is given with its prefix, as in "p:titleStyle". The scope starts from an empty frame,
// so it holds just the fixed writer bindings.
ListStyleSource empty_list_style(std::string_view element_name) {
  return ListStyleSource{"<" + std::string(element_name) + "/>",
                         capture_namespace_scope(bind_fixed_writer_prefixes(NamespaceFrame{}))};
}

XmlResult<ListStyleSource> merge_list_styles(const ListStyleSource& own, const ListStyleSource& default_style) {
  auto mine = split_list_style(own);
  if (!mine) return std::unexpected(std::move(mine.error()));
  auto theirs = split_list_style(default_style);
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  bool adds = false;
  for (std::size_t i = 0; i < 10; ++i) {
    // Levels that will not be copied are not checked either. If `own` has lvl1pPr and the default
    // has lvl1pPr and lvl2pPr, only index 2 gets past this line.
    if (mine->levels[i] || !theirs->levels[i]) continue;
    auto alike = resolves_alike(*theirs->levels[i], theirs->frame, mine->frame);
    if (!alike) return std::unexpected(std::move(alike.error()));
    if (!*alike)
      return std::unexpected(XmlModelError::invalid_value("default text style level " +
                                                          std::string(kListStyleLevels[i]) +
                                                          " uses a prefix bound otherwise in the master"));
    adds = true;
  }
  // With nothing to add, `own` comes back byte for byte, including a self-closing tag and the
  // original order of its children.
  if (!adds) return own;
  std::string out = mine->start_tag;
  // Levels are written in kListStyleLevels order, whatever order either source had.
  for (std::size_t i = 0; i < 10; ++i) {
    if (mine->levels[i]) out.append(*mine->levels[i]);
    else if (theirs->levels[i]) out.append(*theirs->levels[i]);
  }
  // The other nodes follow all levels, so a comment that stood before lvl1pPr moves behind the
  // last level. The other nodes of the default are left out.
  for (const auto& other : mine->others) out.append(other);
  out.append(mine->end_tag);
  // The scope of `own` still fits, since every copied level was found to resolve alike in it.
  return ListStyleSource{std::move(out), own.scope};
}

XmlModelError missing_text_style_error(std::string_view name) {
  return XmlModelError::missing_element(std::string(name));
}

XmlResult<void> read_text_style_child(std::string_view local_name, bool presentation_ml, std::string bytes,
                                           const xml::NamespaceFrame& frame, TextStylesState& state) {
  std::optional<std::size_t> index;
  if (presentation_ml)
    for (std::size_t i = 0; i < kStyleNames.size(); ++i)
      if (local_name == kStyleNames[i]) index = i;
  // The current position becomes the slot: an unknown child right after p:bodyStyle gets 2.
  if (!index) {
    state.retained.push_back(RetainedFragment{std::move(bytes), state.position, {}});
    return {};
  }
  if (auto ok = check_fixed_prefix(frame, {"p", "a", "r"}); !ok) return ok;
  // A second style of the same name is an error and does not replace the first.
  if (state.styles[*index])
    return std::unexpected(duplicate_element_error(local_name));
  auto style = read_list_style_element(bytes, frame);
  if (!style) return std::unexpected(std::move(style.error()));
  state.styles[*index] = std::move(*style);
  // The position never goes back. After bodyStyle it is 2, and a titleStyle that follows leaves it
  // at 2 instead of 1, so the retained slots never decrease.
  state.position = std::max(state.position, *index + 1);
  return {};
}

XmlResult<TextStyles> read_master_text_styles(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = slide_reading::open_element(reader, frame, "p:txStyles");
  if (!root) return std::unexpected(std::move(root.error()));
  auto attributes = collect_retained_attributes(root->tag, {"p", "a", "r"});
  if (!attributes) return std::unexpected(std::move(attributes.error()));

  // Text, comments and the like between the styles are not kept.
  TextStylesState state;
  auto read = slide_reading::read_child_elements(
      reader, root->scope, "txStyles", "closing p:txStyles",
      [&](const Event& tag, const NamespaceFrame& child, std::string bytes) {
        const bool pml = in_namespace(child, tag.name, kPresentationMlNamespace);
        return read_text_style_child(xml::local_name_of(tag.name), pml, std::move(bytes), child, state);
      });
  if (!read) return std::unexpected(std::move(read.error()));
  TextStyles styles;
  ListStyleSource* targets[] = {&styles.title_style, &styles.body_style, &styles.other_style};
  // All three styles are required; the first one absent, in kStyleNames order, is the one
  // reported.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!state.styles[i]) return std::unexpected(missing_text_style_error("p:" + std::string(kStyleNames[i])));
    *targets[i] = std::move(*state.styles[i]);
  }
  styles.retained_attributes = std::move(*attributes);
  styles.retained_children = std::move(state.retained);
  return styles;
}

XmlResult<void> write_master_text_styles(std::string& out, const TextStyles& styles) {
  // Checked before the first append, so a failure here leaves `out` untouched.
  if (auto ok = check_retained_slots(styles.retained_children, 3, "p:txStyles"); !ok) return ok;
  out.append("<p:txStyles");
  append_retained_attributes(out, styles.retained_attributes);
  out.push_back('>');
  write_retained_at_slot(out, styles.retained_children, 0);
  out.append(styles.title_style.bytes);
  write_retained_at_slot(out, styles.retained_children, 1);
  out.append(styles.body_style.bytes);
  write_retained_at_slot(out, styles.retained_children, 2);
  out.append(styles.other_style.bytes);
  write_retained_at_slot(out, styles.retained_children, 3);
  out.append("</p:txStyles>");
  return {};
}

XmlResult<void> merge_default_text_style(SlidePart& master, const ListStyleSource& default_style) {
  if (master.part_kind != SlidePartKind::Master)
    return std::unexpected(XmlModelError::invalid_value("text styles belong to a slide master"));
  TextStyles merged;
  if (master.text_styles) {
    merged.retained_attributes = master.text_styles->retained_attributes;
    merged.retained_children = master.text_styles->retained_children;
  }
  // These point into the master's current styles, so master.text_styles may be replaced only after
  // the loop has read them. They stay null when the master has none.
  const ListStyleSource* own[3] = {nullptr, nullptr, nullptr};
  if (master.text_styles) {
    own[0] = &master.text_styles->title_style;
    own[1] = &master.text_styles->body_style;
    own[2] = &master.text_styles->other_style;
  }
  ListStyleSource* targets[] = {&merged.title_style, &merged.body_style, &merged.other_style};
  for (std::size_t i = 0; i < 3; ++i) {
    // An absent style starts out empty, so the merge copies in every level the default holds.
    const ListStyleSource base = own[i] ? *own[i] : empty_list_style("p:" + std::string(kStyleNames[i]));
    auto result = merge_list_styles(base, default_style);
    if (!result) return std::unexpected(std::move(result.error()));
    *targets[i] = std::move(*result);
  }
  master.text_styles = std::move(merged);
  return {};
}

}  // namespace kavlo::pml
