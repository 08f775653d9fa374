/*
 * Reads and writes the p:txStyles element of a slide master and merges a default list style into
 * it. Reading sends each child through read_text_style_child, which gathers typed styles and
 * retained fragments in one TextStylesState; the model is built only once all three styles are
 * there. Writing walks the same three styles in fixed order and puts each retained fragment back
 * by the slot recorded while reading.
 */
#include "pml/parts/text_styles.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pml/parts/slide_part.h"
#include "pml/parts/slide_reading.h"
#include "pml/names.h"
#include "pml/shape_tree/text_scope.h"
#include "dml/text/properties/list_style.h"
#include "dml/text/error.h"
#include "dml/text/merge.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::NamespaceFrame;

// The index in this list ties everything together: the state's style array, the target and source
// arrays below and the slot numbers all follow title, body, other. A change of order here must be
// made in each of them.
constexpr std::array<std::string_view, 3> kStyleNames = {"titleStyle", "bodyStyle", "otherStyle"};

}  // namespace

XmlResult<ListStyle> read_list_style_element(std::string_view bytes, const xml::NamespaceFrame& scope,
                                             dml::text::KeptReads* kept,
                                             const std::shared_ptr<const std::string>* input_bytes) {
  const dml::text::ElementScope context = text_context_of(scope, kept);
  auto style = dml::text::read_list_style(bytes, context, input_bytes);
  if (!style) return std::unexpected(dml::text::text_error_to_string(style.error()));
  // The style is read with the surrounding scope, so the number of attributes on the element's own
  // tag is needed to tell its declarations from inherited ones. Inherited ones are dropped from
  // the standalone texts.
  auto own = own_attribute_count(bytes);
  KAVLO_TRY(own);
  drop_inherited_declarations(style->standalone_attribute_texts, *own);
  return std::move(*style);
}

ListStyle empty_list_style() { return ListStyle{}; }

XmlResult<void> write_list_style_element(std::string& out, const ListStyle& style, std::string_view element_name) {
  auto ok = dml::text::write_list_style(out, style, element_name);
  if (!ok) return std::unexpected(dml::text::text_error_to_string(ok.error()));
  return {};
}

XmlModelError missing_text_style_error(std::string_view name) {
  return XmlModelError::missing_element(std::string(name));
}

// Files one child of p:txStyles under its typed style or, when the name or namespace is not a
// modelled one, as a retained fragment at the current slot. A titleStyle from another namespace is
// therefore retained, not read as the title style.
XmlResult<void> read_text_style_child(std::string_view local_name, bool presentation_ml, std::string_view bytes,
                                           const xml::NamespaceFrame& frame, TextStylesState& state) {
  std::optional<std::size_t> index;
  if (presentation_ml)
    for (std::size_t i = 0; i < kStyleNames.size(); ++i)
      if (local_name == kStyleNames[i]) index = i;
  if (!index) {
    // `bytes` is a view into the reader's input, so the fragment takes its own copy.
    state.retained.push_back(RetainedFragment{std::string(bytes), state.position, {}});
    return {};
  }
  // Only modelled children are checked, since their markup is regenerated with the fixed prefixes
  // while retained ones keep their source text.
  if (auto ok = check_fixed_prefix(frame, {"p", "a", "r"}); !ok) return ok;
  if (state.styles[*index])
    return std::unexpected(duplicate_element_error(local_name));
  auto style = read_list_style_element(bytes, frame, state.kept, state.input_bytes);
  KAVLO_TRY(style);
  state.styles[*index] = std::move(*style);
  // The position is the slot after the furthest style read so far. After bodyStyle (index 1) it is
  // 2, so an unknown element that follows is stored in slot 2 and written just before otherStyle.
  state.position = std::max(state.position, *index + 1);
  return {};
}

XmlResult<TextStyles> read_master_text_styles(std::string_view bytes, const xml::NamespaceFrame& frame,
                                              dml::text::KeptReads* kept,
                                              const std::shared_ptr<const std::string>* input_bytes) {
  xml::Reader reader(bytes);
  auto root = slide_reading::open_element(reader, frame, "p:txStyles");
  KAVLO_TRY(root);
  auto attributes = collect_retained_attributes(root->tag, {"p", "a", "r"});
  KAVLO_TRY(attributes);

  // Text, comments and the like between the styles are not kept.
  TextStylesState state;
  state.kept = kept;
  state.input_bytes = input_bytes;
  auto read = slide_reading::read_child_views(
      reader, root->scope, "txStyles", "closing p:txStyles",
      [&](const Event& tag, const NamespaceFrame& child, std::string_view bytes) {
        const bool pml = in_namespace(child, tag.name, kPresentationMlNamespace);
        return read_text_style_child(xml::local_name_of(tag.name), pml, bytes, child, state);
      },
      [](const Event&) {});
  KAVLO_TRY(read);
  TextStyles styles;
  ListStyle* targets[] = {&styles.title_style, &styles.body_style, &styles.other_style};
  for (std::size_t i = 0; i < 3; ++i) {
    // All three styles are required; when several are missing, the error names the first in title,
    // body, other order.
    if (!state.styles[i]) return std::unexpected(missing_text_style_error("p:" + std::string(kStyleNames[i])));
    *targets[i] = std::move(*state.styles[i]);
  }
  styles.retained_attributes = std::move(*attributes);
  styles.retained_children = std::move(state.retained);
  return styles;
}

XmlResult<void> write_master_text_styles(std::string& out, const TextStyles& styles) {
  // Checked before anything is appended, so bad slots leave `out` untouched. A style that fails to
  // write later leaves the partial element in `out`, and the caller must discard it.
  if (auto ok = check_retained_slots(styles.retained_children, 3, "p:txStyles"); !ok) return ok;
  out.append("<p:txStyles");
  append_retained_attributes(out, styles.retained_attributes);
  out.push_back('>');
  const ListStyle* written[] = {&styles.title_style, &styles.body_style, &styles.other_style};
  for (std::size_t i = 0; i < 3; ++i) {
    // Slot i comes before style i, which leaves slot 3 for what follows otherStyle.
    write_retained_at_slot(out, styles.retained_children, i);
    if (auto ok = write_list_style_element(out, *written[i], "p:" + std::string(kStyleNames[i])); !ok) return ok;
  }
  write_retained_at_slot(out, styles.retained_children, 3);
  out.append("</p:txStyles>");
  return {};
}

XmlResult<void> merge_default_text_style(SlidePart& master, const ListStyle& default_style) {
  if (master.part_kind != SlidePartKind::Master)
    return std::unexpected(XmlModelError::invalid_value("text styles belong to a slide master"));
  TextStyles merged;
  if (master.text_styles) {
    // The merged styles replace the master's whole object at the end, so its retained content has
    // to be carried over here or it would be lost.
    merged.retained_attributes = master.text_styles->retained_attributes;
    merged.retained_children = master.text_styles->retained_children;
  }
  // These pointers refer to the master's current styles, which is why the result is built in
  // `merged` and assigned last. They stay null for a master without text styles, and the empty
  // list is then merged over the default instead.
  const ListStyle* own[3] = {nullptr, nullptr, nullptr};
  if (master.text_styles) {
    own[0] = &master.text_styles->title_style;
    own[1] = &master.text_styles->body_style;
    own[2] = &master.text_styles->other_style;
  }
  ListStyle* targets[] = {&merged.title_style, &merged.body_style, &merged.other_style};
  const ListStyle empty = empty_list_style();
  // Each style is merged over the default by the inherited-property merge,
  // the master's own list first; the master changes only if all three merge.
  for (std::size_t i = 0; i < 3; ++i) {
    auto style = dml::text::merge_list_styles(own[i] ? *own[i] : empty, default_style);
    if (!style) return std::unexpected(dml::text::text_error_to_string(style.error()));
    *targets[i] = std::move(*style);
  }
  master.text_styles = std::move(merged);
  return {};
}

}  // namespace kavlo::pml
