/*
 * Edits a container's child list together with the fragments that sit between the children, so
 * that slot numbers keep matching child positions. Wrapping a run builds a named group, moves the
 * run's children and inner fragments into it, then hands that group to the general splice as a
 * one-child replacement. The splice composes a new fragment list from the old one before it
 * touches the children, and installs it last. Bounds and names are checked ahead of the first
 * move.
 */
#include "pml/shape_tree/shape_span.h"

#include <algorithm>
#include <span>
#include <cstdint>
#include <string>
#include <utility>

#include "pml/shape_tree/shape_text.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/retained.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;

// Fragments of `from` whose slot lies in [low, high], by increasing slot and
// in list order within a slot, each slot mapped by `shift`.
template <class Out, class Shift>
void append_slots(Out& out, std::span<const ShapeFragment> from, std::size_t low,
                  std::size_t high, Shift shift) {
  // Pointers are sorted rather than fragments, so the source list stays untouched and can be read
  // again for another slot range.
  std::vector<const ShapeFragment*> picked;
  for (const ShapeFragment& f : from)
    if (f.slot >= low && f.slot <= high) picked.push_back(&f);
  // Stability matters: fragments sharing a slot must keep their list order, which is their order
  // in the document.
  std::stable_sort(picked.begin(), picked.end(),
                   [](const ShapeFragment* a, const ShapeFragment* b) { return a->slot < b->slot; });
  for (const ShapeFragment* f : picked) out.push_back(ShapeFragment{f->bytes, static_cast<std::uint32_t>(shift(f->slot))});
}

// Tested before adding, since a wrapped sum could pass a bounds check: SIZE_MAX + 1 gives 0.
bool add_overflows(std::size_t a, std::size_t b) { return a > SIZE_MAX - b; }

}  // namespace

XmlResult<void> set_group_name(GroupShape& group, std::string_view name) {
  auto& nv = group.non_visual;
  if (!nv.c_nv_pr_position || *nv.c_nv_pr_position >= nv.child_texts.size())
    return std::unexpected(PartXmlError::missing_element("p:cNvPr"));
  KAVLO_TRY(xml::check_xml_chars("shape name", name));
  // Shared text is immutable, so the name is written into a copy that replaces the entry only once
  // writing succeeded.
  std::string text(nv.child_texts[*nv.c_nv_pr_position].view());
  KAVLO_TRY(xml::write_shape_name_attribute(text, name));
  nv.child_texts[*nv.c_nv_pr_position] = SharedText(std::move(text));
  return {};
}

XmlResult<GroupShape> build_new_group(std::uint32_t id, std::string_view name) {
  GroupShape group;
  group.non_visual.child_texts = {SharedText("<p:cNvPr id=\"" + std::to_string(id) + "\"/>"),
                                  SharedText(std::string("<p:cNvGrpSpPr/>")), SharedText(std::string("<p:nvPr/>"))};
  // The position must be set before naming, because set_group_name finds the p:cNvPr through it.
  group.non_visual.c_nv_pr_position = 0;
  group.non_visual.id = id;
  KAVLO_TRY(set_group_name(group, name));
  return group;
}

XmlResult<void> replace_children_span(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                                      std::size_t start, std::size_t count, std::vector<ShapeTreeChild> replacement,
                                      std::vector<ShapeFragment> replacement_fragments) {
  const std::size_t n = children.size();
  if (add_overflows(start, count) || start + count > n)
    return std::unexpected(PartXmlError::invalid_value("replacement span outside parent"));
  const std::size_t r = replacement.size();
  if (add_overflows(start, r)) return std::unexpected(PartXmlError::invalid_value("replacement boundary overflow"));

  // With five children, start 1, count 2 and one replacement, slots 0 and 1 stay, slot 2 is
  // dropped, and slots 3, 4 and 5 become 2, 3 and 4.
  std::vector<ShapeFragment> merged;
  merged.reserve(fragments.size() + replacement_fragments.size());
  append_slots(merged, fragments, 0, start, [](std::size_t s) { return s; });
  append_slots(merged, replacement_fragments, 0, r, [start](std::size_t t) { return start + t; });
  // An insertion (count 0) leaves the fragments of slot `start` before the
  // new children, once.
  const std::size_t after = count == 0 ? start + 1 : start + count;
  append_slots(merged, fragments, after, n, [=](std::size_t s) { return s - count + r; });

  children.erase(children.begin() + static_cast<std::ptrdiff_t>(start),
                 children.begin() + static_cast<std::ptrdiff_t>(start + count));
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(start), std::make_move_iterator(replacement.begin()),
                  std::make_move_iterator(replacement.end()));
  fragments = std::move(merged);
  return {};
}

XmlResult<void> replace_group_span(std::vector<ShapeTreeChild>& children, base::SharedList<ShapeFragment>& fragments,
                                   const AttributeList& container_attributes, std::size_t start, std::size_t count,
                                   std::uint32_t id, std::string_view name) {
  if (add_overflows(start, count) || start + count > children.size())
    return std::unexpected(PartXmlError::invalid_value("group span outside parent"));
  // Built before any child is moved, so a rejected name leaves the container as it was.
  auto group = build_new_group(id, name);
  KAVLO_TRY(group);
  // The members move into the group: the splice below drops their old
  // slots, and nothing after this point can fail.
  group->children.reserve(count);
  for (std::size_t i = start; i < start + count; ++i) group->children.push_back(std::move(children[i]));
  for (const RetainedAttribute& attribute : container_attributes)
    if (xml::is_namespace_declaration(attribute.name)) group->attributes.push_back(attribute);
  // For start 2 and count 3, slots 3 and 4 become 1 and 2 inside the group. The guard also keeps
  // start + count - 1 from wrapping when both are 0, which would select every later fragment.
  if (count > 1)
    append_slots(group->fragments, fragments, start + 1, start + count - 1, [start](std::size_t s) { return s - start; });
  std::vector<ShapeTreeChild> replacement;
  replacement.push_back(ShapeTreeChild{Boxed<GroupShape>(std::move(*group))});
  return replace_children_span(children, fragments, start, count, std::move(replacement), {});
}

}  // namespace kavlo::pml
