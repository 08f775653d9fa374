/*
 * Replaces a group in its container's child list with the group's own children, and carries the
 * raw XML fragments held beside those children along with them. dissolve_group is the entry: it
 * finds the group, has check_group_owned refuse what would be lost with it, has
 * relocated_fragments rewrite the fragments through relocate_raw_member, and then makes one call
 * to replace_children_span. The checks and rewrites before that call read the group and build new
 * strings, so a refusal by them leaves the caller's lists as they were.
 */
#include "pml/shape_tree/shape_dissolve.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dml/names.h"
#include "pml/names.h"
#include "pml/shape_tree/shape_span.h"
#include "xml/names.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

constexpr std::string_view kOwnedMetadata =
    "ungroup cannot preserve unsupported group-owned metadata or effects in a different schema owner";

bool only_declarations(const AttributeList& attributes) {
  return std::all_of(attributes.begin(), attributes.end(),
                     [](const RetainedAttribute& a) { return xml::is_namespace_declaration(a.name); });
}

// p, a, r and mc, then the declarations of `attributes` lists, in order.
xml::NamespaceFrame header_scope(std::initializer_list<const AttributeList*> lists) {
  // The lists must be given from the outer element to the inner one, because their declarations
  // are applied in that order on top of the four fixed prefixes.
  xml::NamespaceFrame frame;
  frame.bind("p", kPresentationMlNamespace);
  frame.bind("a", dml::kDrawingMlNamespace);
  frame.bind("r", xml::kRelationshipsNamespace);
  frame.bind("mc", xml::kMarkupCompatibilityNamespace);
  for (const AttributeList* list : lists)
    for (const RetainedAttribute& a : *list)
      if (xml::is_namespace_declaration(a.name)) xml::apply_namespace_declaration(frame, a.name, a.value);
  return frame;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Whether one p:nvGrpSpPr child text is a bare element the container can do
// without: nothing but one PresentationML cNvPr (id, name, descr, title),
// cNvGrpSpPr or nvPr with no content. Text with no element passes.
bool bare_header_child(std::string_view text, const xml::NamespaceFrame& outside) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, outside);
  // Blank text and end tags may stand around the element; comments,
  // processing instructions, CDATA and references may not.
  bool other = false;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == xml::EventKind::EndTag) return;
    if (ev.kind != xml::EventKind::Text || !is_blank(ev.raw)) other = true;
  };
  bool seen = false;
  for (;;) {
    auto element = cursor.next_element(on_other);
    // The flag is tested before the null that marks the end, so a comment after the last element
    // still fails the text. A read error also counts as not bare, which makes the caller refuse
    // instead of dropping what could not be read.
    if (!element || other) return false;
    if (*element == nullptr) return true;
    // next_element goes down into children as well, so this one test catches both a second sibling
    // and an element nested in the first, such as an a:hlinkClick inside p:cNvPr.
    if (seen) return false;
    seen = true;
    const xml::CursorElement& e = **element;
    if (!e.in(kPresentationMlNamespace)) return false;
    if (e.local != "cNvPr" && e.local != "cNvGrpSpPr" && e.local != "nvPr") return false;
    auto attributes = xml::collect_attributes(e.tag);
    if (!attributes) return false;
    for (const auto& [name, value] : *attributes) {
      if (xml::is_namespace_declaration(name)) continue;
      // The four names are accepted on cNvPr alone. The same name on cNvGrpSpPr or nvPr falls
      // through to the refusal below.
      if (e.local == "cNvPr" && (name == "id" || name == "name" || name == "descr" || name == "title")) continue;
      return false;
    }
  }
}

XmlResult<void> check_group_owned(const GroupShape& group) {
  const auto refuse = [] { return std::unexpected(PartXmlError::invalid_value(std::string(kOwnedMetadata))); };
  if (!only_declarations(group.attributes) || !only_declarations(group.non_visual.attributes) ||
      !only_declarations(group.properties.attributes))
    return refuse();
  if (group.properties.effects || !group.properties.opaque_items.empty()) return refuse();
  // Retained content around the header would be lost with the group.
  if (!group.header_texts.empty()) return refuse();
  // The child texts are parsed apart from their parents, so the prefixes declared on the group and
  // its header have to be supplied here for their names to resolve.
  const xml::NamespaceFrame scope = header_scope({&group.attributes, &group.non_visual.attributes});
  for (const SharedText& text : group.non_visual.child_texts)
    if (!bare_header_child(text.view(), scope)) return refuse();
  return {};
}

// The first element of a fragment, or none.
XmlResult<std::optional<xml::Event>> first_element(xml::Reader& reader) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto element = cursor.next_element();
  KAVLO_TRY(element);
  if (*element == nullptr) return std::optional<xml::Event>{};
  return std::optional<xml::Event>((*element)->tag);
}

XmlResult<std::vector<ShapeFragment>> relocated_fragments(const GroupShape& group,
                                                          const AttributeList& container_attributes,
                                                          bool identity_map) {
  std::vector<const ShapeFragment*> ordered;
  for (const ShapeFragment& f : group.fragments) ordered.push_back(&f);
  // Stable, so fragments that share a slot keep their stored order: slots 2, 0, 2 become 0, the
  // first 2, the second 2. Sorting pointers leaves the const group alone and copies no text.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ShapeFragment* a, const ShapeFragment* b) { return a->slot < b->slot; });
  const xml::NamespaceFrame scope = header_scope({&group.attributes});
  std::vector<ShapeFragment> out;
  for (const ShapeFragment* fragment : ordered) {
    xml::Reader reader(fragment->bytes.view());
    auto root = first_element(reader);
    KAVLO_TRY(root);
    if (!*root) return std::unexpected(PartXmlError::missing_element("raw group member"));
    auto frame = xml::open_element_scope(scope, **root);
    KAVLO_TRY(frame);
    // The frame includes the root's own declarations, so an extLst is recognised by namespace
    // under whatever prefix it uses. It is refused before the map is looked at, hence with an
    // identity map too.
    const auto ns = xml::resolve_element_namespace(*frame, (*root)->name);
    if (ns && *ns == kPresentationMlNamespace && xml::local_name_of((*root)->name) == "extLst")
      return std::unexpected(
          PartXmlError::invalid_value("ungroup cannot relocate group-owned p:extLst to a different schema owner"));
    // The test sits inside the loop, so a nonidentity map is refused only when the group really
    // has a fragment. Fragments are moved as text, and nothing here could rescale coordinates
    // inside them.
    if (!identity_map)
      return std::unexpected(
          PartXmlError::invalid_value("ungroup cannot transform an unmodeled member under a nonidentity group map"));
    auto moved = relocate_raw_member(fragment->bytes.view(), group.attributes, container_attributes);
    KAVLO_TRY(moved);
    out.push_back(ShapeFragment{SharedText(std::move(*moved)), fragment->slot});
  }
  return out;
}

}  // namespace

XmlResult<std::string> relocate_raw_member(std::string_view text, const AttributeList& group_attributes,
                                           const AttributeList& container_attributes) {
  xml::Reader reader(text);
  auto root = first_element(reader);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(PartXmlError::missing_element("relocated raw root"));
  auto own = xml::collect_attributes(**root);
  KAVLO_TRY(own);
  std::string insertion;
  for (const RetainedAttribute& declaration : group_attributes) {
    if (!xml::is_namespace_declaration(declaration.name)) continue;
    // The name alone decides here: the root's own declaration already overrides the group's, and a
    // second attribute of that name would make the tag malformed.
    const bool on_root = std::any_of(own->begin(), own->end(), [&](const auto& a) { return a.first == declaration.name; });
    // The value has to match as well. If the group binds x to one namespace and the container
    // binds x to another, the group's declaration must be added or the fragment would change
    // meaning.
    const bool in_container = std::any_of(container_attributes.begin(), container_attributes.end(), [&](const auto& a) {
      return a.name == declaration.name && a.value == declaration.value;
    });
    if (on_root || in_container) continue;
    xml::append_attribute(insertion, declaration.name, declaration.value);
  }
  if (insertion.empty()) return std::string(text);
  const xml::Event& tag = **root;
  if (tag.end == 0 || text[tag.end - 1] != '>')
    return std::unexpected(PartXmlError::invalid_value("invalid relocated root span"));
  // The insertion goes before the closing characters of the tag, which are two for an empty tag
  // and one for a start tag. With the tag ending at offset 6, that is offset 4 or 5.
  const std::size_t at = tag.kind == xml::EventKind::EmptyTag ? tag.end - 2 : tag.end - 1;
  std::string out(text.substr(0, at));
  out += insertion;
  out.append(text.substr(at));
  return out;
}

XmlResult<void> dissolve_group(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                               const AttributeList& container_attributes, std::size_t position,
                               std::vector<ShapeTreeChild> members, bool identity_map) {
  // This points into children, so it is valid only until replace_children_span changes that
  // vector; the uses of it all come before that call.
  const GroupShape* group = position < children.size() ? children[position].get<GroupShape>() : nullptr;
  if (group == nullptr) return std::unexpected(PartXmlError::invalid_value("ungroup owner is not a group"));
  if (members.size() != group->children.size())
    return std::unexpected(PartXmlError::invalid_value("ungroup child count changed"));
  KAVLO_TRY(check_group_owned(*group));
  auto moved = relocated_fragments(*group, container_attributes, identity_map);
  KAVLO_TRY(moved);
  return replace_children_span(children, fragments, position, 1, std::move(members), std::move(*moved));
}

}  // namespace kavlo::pml
