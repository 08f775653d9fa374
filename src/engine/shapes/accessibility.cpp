/*
 * Reads and edits the description, the title and the decorative flag of a shape, and the index of
 * its theme effect. Most kinds keep p:cNvPr as one piece of text, which is edited as a string and
 * swapped in whole, while a connector keeps separate attributes and inner text and so takes its
 * own branch. The setters resolve a path of child indexes to a shape, refuse kinds they cannot
 * edit, and leave the stored value alone when it already matches. Text edits are made on a copy
 * that is stored only once the edit has succeeded.
 */
#include "engine/shapes/accessibility.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dml/decorative.h"
#include "dml/names.h"
#include "engine/document/presentation.h"
#include "engine/document/geometry_edit.h"
#include "engine/document/owner.h"
#include "pml/names.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/retained.h"
#include "base/propagate.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kCharacterLabel = "shape accessibility text";
constexpr std::string_view kMissingCnvPr = "missing required element: p:cNvPr";

std::string_view attribute_name(AccessibilityText which) {
  return which == AccessibilityText::Description ? "descr" : "title";
}
std::string_view text_label(AccessibilityText which) {
  return which == AccessibilityText::Description ? kSetAltTextLabel : kSetTitleLabel;
}

// The retained p:cNvPr text of a kind that keeps one; null for a connector,
// alternate content and a frame or group without one.
const pml::SharedText* retained_cnvpr(const pml::ShapeTreeChild& child) {
  if (const auto* shape = child.get<pml::ShapeElement>()) return &shape->non_visual.c_nv_pr_source;
  if (const auto* picture = child.get<pml::Picture>()) return &picture->non_visual.c_nv_pr_source;
  if (const auto* frame = child.get<pml::GraphicFrame>()) {
    // Frames and groups keep their non-visual content as a list of texts plus the position of
    // p:cNvPr in it. A position that is unset or past the end counts as no p:cNvPr.
    const auto& at = frame->non_visual.c_nv_pr_index;
    if (at && *at < frame->non_visual.content_chunks.size()) return &frame->non_visual.content_chunks[*at];
  }
  if (const auto* group = child.get<pml::GroupShape>()) {
    const auto& at = group->non_visual.c_nv_pr_position;
    if (at && *at < group->non_visual.child_texts.size()) return &group->non_visual.child_texts[*at];
  }
  return nullptr;
}

pml::SharedText* retained_cnvpr(pml::ShapeTreeChild& child) {
  // This must come before the lookup. A pointer taken first would lead into the version still
  // shared with other holders, and writing through it would change theirs too.
  child.unshare();  // the pointer is written through
  return const_cast<pml::SharedText*>(retained_cnvpr(std::as_const(child)));
}

// The scope a p:cNvPr stands in: the fixed prefixes every shape tree part
// binds, and the declarations the shape's own root element carries.
xml::NamespaceFrame cnvpr_scope(const pml::ShapeTreeChild& child) {
  xml::NamespaceFrame frame;
  frame.bind("p", pml::kPresentationMlNamespace);
  frame.bind("a", dml::kDrawingMlNamespace);
  frame.bind("r", xml::kRelationshipsNamespace);
  frame.bind("mc", xml::kMarkupCompatibilityNamespace);
  const pml::AttributeList* root = nullptr;
  // A child is of one kind, so at most one of these tests assigns `root`. Groups and alternate
  // content match none of them and get the fixed prefixes only.
  if (const auto* shape = child.get<pml::ShapeElement>()) root = &shape->root_attributes;
  if (const auto* picture = child.get<pml::Picture>()) root = &picture->root_attributes;
  if (const auto* frame_child = child.get<pml::GraphicFrame>()) root = &frame_child->root_attributes;
  if (const auto* connector = child.get<pml::Connector>()) root = &connector->root_attributes;
  // The shape's own declarations are bound after the fixed ones. A plain "xmlns" does not start
  // with "xmlns:" and is passed over.
  if (root != nullptr)
    for (const auto& attribute : *root)
      if (attribute.name.starts_with("xmlns:")) frame.bind(attribute.name.substr(6), attribute.value);
  return frame;
}

// A connector's p:cNvPr children wrapped in a bare element, which is all the
// decorative flag looks at.
std::string connector_cnvpr_text(const pml::Connector& connector) {
  // The connector's attributes are left out, so this text must not be stored as a whole element.
  // set_decorative_at takes only the children back out of it.
  std::string text = "<p:cNvPr>";
  text.append(connector.drawing_properties.inner.view());
  text.append("</p:cNvPr>");
  return text;
}

// The one piece `matches` accepts; none when no piece or two of them do.
std::optional<std::size_t> single_match(const std::vector<std::string>& pieces,
                                        const std::function<bool(std::string_view)>& matches) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!matches(pieces[i])) continue;
    // A second match makes the answer ambiguous, so the search gives up instead of letting the
    // order of the pieces decide.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

bool is_element(std::string_view piece, const xml::NamespaceFrame& frame, std::string_view uri,
                std::string_view local) {
  // A piece that cannot be examined counts as no match: `hit` tells whether the test worked,
  // `*hit` what it found.
  auto hit = xml::fragment_is_element(piece, frame, uri, local);
  return hit && *hit;
}

// Goes down one level at a time, from p:cNvPr to a:extLst, to the a:ext with the decorative URI,
// to the decorative element and its val. A level that is absent, doubled or unreadable ends in
// false, so callers cannot tell malformed markup from a flag that is off.
bool read_decorative(std::string_view cnvpr, const xml::NamespaceFrame& scope) {
  auto split = xml::split_element_text(cnvpr);
  // Each level builds its scope from the one above and its own element text, so a prefix declared
  // on an inner element, such as a:ext, is known when its children are matched.
  auto frame = xml::fragment_scope(scope, cnvpr);
  if (!split || !frame) return false;
  auto list_at = single_match(split->children, [&](std::string_view piece) {
    return is_element(piece, *frame, dml::kDrawingMlNamespace, "extLst");
  });
  if (!list_at) return false;
  const std::string& list_text = split->children[*list_at];
  auto list = xml::split_element_text(list_text);
  auto list_frame = xml::fragment_scope(*frame, list_text);
  if (!list || !list_frame) return false;
  auto ext_at = single_match(list->children, [&](std::string_view piece) {
    if (!is_element(piece, *list_frame, dml::kDrawingMlNamespace, "ext")) return false;
    auto uri = xml::scan_start_tag_attributes(piece, "uri");
    // The three tests are, in order, that the scan worked, that the attribute is there, and that
    // its value matches.
    return uri && *uri && **uri == dml::kDecorativeExtensionUri;
  });
  if (!ext_at) return false;
  const std::string& ext_text = list->children[*ext_at];
  auto ext = xml::split_element_text(ext_text);
  auto ext_frame = xml::fragment_scope(*list_frame, ext_text);
  if (!ext || !ext_frame) return false;
  auto flag_at = single_match(ext->children, [&](std::string_view piece) {
    return is_element(piece, *ext_frame, dml::kDecorativeNamespace, "decorative");
  });
  if (!flag_at) return false;
  auto value = xml::scan_start_tag_attributes(ext->children[*flag_at], "val");
  // Just "1" and "true" switch the flag on. A missing val, "0" or "TRUE" all read as false.
  return value && *value && (**value == "1" || **value == "true");
}

// Common first step of the setters. `label` names the calling operation in the error, and the
// returned pointer leads into the document's own tree, so it holds only while the child lists
// above it stay unchanged.
std::expected<pml::ShapeTreeChild*, KavloError> shape_at(Presentation& document, PartOwner owner,
                                                          std::span<const std::size_t> path,
                                                          std::string_view label) {
  auto tree = owner_tree_mut(document, owner);
  KAVLO_TRY(tree);
  pml::ShapeTreeChild* child = follow_index_path((*tree)->children, path);
  if (child == nullptr) return std::unexpected(invalid_shape(label, "missing shape at " + path_text(path)));
  return child;
}

KavloError unsupported(std::string_view label, const pml::ShapeTreeChild& child) {
  return KavloError::UnsupportedShapeMutation{std::string(label), shape_kind_of(child)};
}

void set_connector_attribute(pml::Connector& connector, std::string_view name,
                             const std::optional<std::string>& value) {
  auto& attributes = connector.drawing_properties.attributes;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    // A new value is written in place, which keeps the order of the attributes. After an erase the
    // iterator is no longer valid, so the loop must be left at once.
    if (it->name != name) continue;
    if (value) it->value = *value;
    else attributes.erase(it);
    return;
  }
  // Reached only when no attribute has this name. Clearing one that is absent therefore does
  // nothing.
  if (value) attributes.push_back({std::string(name), *value});
}

}  // namespace

// None covers three cases: the attribute is absent, the child has no retained p:cNvPr, or its
// start tag cannot be scanned. A connector attribute with an empty value comes back as an empty
// string, not as none.
std::optional<std::string> accessibility_text(const pml::ShapeTreeChild& child, AccessibilityText which) {
  const std::string_view name = attribute_name(which);
  if (const auto* connector = child.get<pml::Connector>()) {
    for (const auto& attribute : connector->drawing_properties.attributes)
      if (attribute.name == name) return attribute.value;
    return std::nullopt;
  }
  const pml::SharedText* cnvpr = retained_cnvpr(child);
  if (cnvpr == nullptr) return std::nullopt;
  auto value = xml::scan_start_tag_attributes(cnvpr->view(), name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool decorative_flag(const pml::ShapeTreeChild& child) {
  if (const auto* connector = child.get<pml::Connector>())
    return read_decorative(connector_cnvpr_text(*connector), cnvpr_scope(child));
  const pml::SharedText* cnvpr = retained_cnvpr(child);
  return cnvpr != nullptr && read_decorative(cnvpr->view(), cnvpr_scope(child));
}

std::optional<std::uint32_t> theme_effect_index(const pml::ShapeTreeChild& child) {
  const pml::ShapeStyle* style = nullptr;
  if (const auto* shape = child.get<pml::ShapeElement>()) style = shape->style ? &*shape->style : nullptr;
  if (const auto* connector = child.get<pml::Connector>()) style = connector->style ? &*connector->style : nullptr;
  if (style == nullptr) return std::nullopt;
  // The references follow the order of p:style, which is line, fill, effect, font, so index 2 is
  // the effect. Its idx is a variant, and anything but a number gives none.
  const auto* idx = std::get_if<std::uint32_t>(&style->references[2].get().idx);
  if (idx == nullptr) return std::nullopt;
  return *idx;
}

// Passing none as `text` removes the attribute, while an empty string is a value like any other.
std::expected<void, KavloError> set_accessibility_text_at(Presentation& document, PartOwner owner,
                                                          std::span<const std::size_t> path, AccessibilityText which,
                                                          const std::optional<std::string>& text) {
  const std::string_view label = text_label(which);
  const std::string_view name = attribute_name(which);
  auto child = shape_at(document, owner, path, label);
  KAVLO_TRY(child);
  // Refused here because retained_cnvpr returns null for this kind, and the error further down
  // would wrongly speak of a missing p:cNvPr.
  if ((*child)->kind() == pml::ShapeTreeChildKind::AlternateContent) return std::unexpected(unsupported(label, **child));
  // Checked ahead of both write paths, so a connector, whose attribute is stored directly, gets
  // the same test as text that is edited as XML.
  if (text)
    if (auto ok = xml::check_xml_chars(kCharacterLabel, *text); !ok)
      return std::unexpected(invalid_shape(label, ok.error().message()));
  // None equals none, so clearing an absent attribute succeeds. That includes a frame or group
  // without p:cNvPr, for which setting a text fails below.
  if (accessibility_text(**child, which) == text) return {};
  if (auto* connector = (*child)->get<pml::Connector>()) {
    set_connector_attribute(*connector, name, text);
    return {};
  }
  pml::SharedText* cnvpr = retained_cnvpr(**child);
  if (cnvpr == nullptr) return std::unexpected(invalid_shape(label, std::string(kMissingCnvPr)));
  std::string edited(cnvpr->view());
  // Only borrows the characters of `text`. Left empty, it asks for the attribute to be removed.
  std::optional<std::string_view> value;
  if (text) value = *text;
  if (auto ok = xml::set_start_tag_attribute(edited, name, value); !ok)
    return std::unexpected(invalid_shape(label, ok.error().message()));
  *cnvpr = pml::SharedText(std::move(edited));
  return {};
}

std::expected<void, KavloError> set_decorative_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, bool flag) {
  auto child = shape_at(document, owner, path, kSetDecorativeLabel);
  KAVLO_TRY(child);
  pml::ShapeTreeChild& shape = **child;
  if (shape.kind() == pml::ShapeTreeChildKind::AlternateContent)
    return std::unexpected(unsupported(kSetDecorativeLabel, shape));
  // The same scope that decorative_flag reads with, so a flag written here is looked up under the
  // same prefixes.
  const xml::NamespaceFrame scope = cnvpr_scope(shape);
  if (auto* connector = shape.get<pml::Connector>()) {
    std::string text = connector_cnvpr_text(*connector);
    if (auto ok = dml::set_decorative_flag(text, flag, scope); !ok)
      return std::unexpected(invalid_shape(kSetDecorativeLabel, ok.error().message()));
    // The bare wrapper served only the edit. Splitting the text again and joining the children
    // drops it, and the connector's real attributes are never touched.
    auto split = xml::split_element_text(text);
    if (!split) return std::unexpected(invalid_shape(kSetDecorativeLabel, split.error().message()));
    std::string inner;
    for (const auto& piece : split->children) inner += piece;
    // With unchanged children the connector keeps its text and its short_form as they were.
    if (inner == connector->drawing_properties.inner.view()) return {};
    connector->drawing_properties.inner = pml::SharedText(std::move(inner));
    // Asked of the stored text, because `inner` has just been moved from. Removing the last child
    // sets short_form, and adding one to an empty element clears it.
    connector->drawing_properties.short_form = connector->drawing_properties.inner.empty();
    return {};
  }
  pml::SharedText* cnvpr = retained_cnvpr(shape);
  if (cnvpr == nullptr) return std::unexpected(invalid_shape(kSetDecorativeLabel, std::string(kMissingCnvPr)));
  std::string edited(cnvpr->view());
  if (auto ok = dml::set_decorative_flag(edited, flag, scope); !ok)
    return std::unexpected(invalid_shape(kSetDecorativeLabel, ok.error().message()));
  // The copy is stored only if its bytes differ, so setting a flag that already holds keeps the
  // existing text object.
  if (edited != cnvpr->view()) *cnvpr = pml::SharedText(std::move(edited));
  return {};
}

std::expected<void, KavloError> set_theme_effect_index_at(Presentation& document, PartOwner owner,
                                                          std::span<const std::size_t> path, std::uint32_t index) {
  auto child = shape_at(document, owner, path, kSetThemeEffectIndexLabel);
  KAVLO_TRY(child);
  pml::ShapeTreeChild& shape = **child;
  // Points at the box that holds the style, not at the style, so both kinds share the code below
  // and a missing style shows up as an empty box.
  base::Box<pml::ShapeStyle>* style = nullptr;
  if (auto* element = shape.get<pml::ShapeElement>()) style = &element->style;
  else if (auto* connector = shape.get<pml::Connector>()) style = &connector->style;
  else return std::unexpected(unsupported(kSetThemeEffectIndexLabel, shape));
  // No style is created for a shape without one, since a single index says nothing about the line,
  // fill and font references.
  if (!*style)
    return std::unexpected(
        invalid_shape(kSetThemeEffectIndexLabel, "the shape has no p:style with typed theme references"));
  // Comparing none with a number is false, so an effect reference whose idx is not a number goes
  // on and is overwritten.
  if (theme_effect_index(shape) == index) return {};
  (*style)->references[2].edit().idx = index;
  return {};
}

}  // namespace kavlo::engine::shapes
