/*
 * Finds date, footer and slide-number placeholders in a layout or its master, copies them for a
 * new slide, and puts header and footer content into text bodies. footer_policy_copies drives the
 * copying: it picks the flags, looks up a template per type, copies it with any groups around it,
 * and refuses copies that carry relationship references. Two allocators passed by reference, one
 * for shape ids and one for field ids, keep new ids distinct across the copies.
 * insert_header_footer_field works on a text body alone and is also used here to give a
 * slide-number copy its field.
 */
#include "engine/slides/footer_templates.h"

#include <array>
#include <string>
#include <utility>

#include "dml/text/edit.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/retained.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

constexpr std::string_view kAddLabel = "add slide";
// Used for failures while copying a single shape; add_error covers the choice and checking of
// templates. Failures in copy_group_around carry a label of their own.
constexpr std::string_view kCopyLabel = "add a header or footer";

KavloError add_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kAddLabel), std::move(message)};
}
KavloError copy_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kCopyLabel), std::move(message)};
}

// A placeholder that has no type, or one not held as a known PlaceholderType, matches nothing.
bool is_placeholder_of(const pml::ShapeElement& shape, PlaceholderType type) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  if (!ph || !ph->ph_type) return false;
  const auto* known = std::get_if<PlaceholderType>(&*ph->ph_type);
  return known != nullptr && *known == type;
}

// Calls back into find_placeholder_by_type for a group, so the search goes depth first through
// nested groups. Other kinds of child yield null.
const pml::ShapeElement* find_in_child(const pml::ShapeTreeChild& child, PlaceholderType type) {
  if (const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value))
    return is_placeholder_of(**shape, type) ? &**shape : nullptr;
  if (const auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value))
    return find_placeholder_by_type((*group)->children, type);
  return nullptr;
}

std::string_view copy_base_name(PlaceholderType type) {
  switch (type) {
    case PlaceholderType::DateTime: return "Date Placeholder";
    case PlaceholderType::Footer: return "Footer Placeholder";
    // Slide numbers come through here, as would any type other than the two above.
    default: return "Slide Number Placeholder";
  }
}

// Every field of the body under a new id.
void renumber_fields(pml::ShapeTextBody& body, FieldIdAllocator& fields) {
  // Looks through read access first, so that edit() is called only when there is a field to
  // change.
  bool any = false;
  for (const auto& p : body->paragraphs)
    for (const auto& item : p.items) any = any || std::holds_alternative<dml::text::FieldBox>(item);
  if (!any) return;
  for (auto& p : body.edit().paragraphs)
    for (auto& item : p.items)
      if (auto* field = std::get_if<dml::text::FieldBox>(&item)) (*field)->id = new_field_id(fields);
}

// Copies one shape under a fresh shape id, a name built from that id, and new ids for the fields
// in its text. The source shape stays as it is.
std::expected<pml::ShapeTreeChild, KavloError> copy_placeholder(const pml::ShapeElement& shape, PlaceholderType type,
                                                                pml::UsedShapeIds& used, FieldIdAllocator& fields) {
  const std::uint32_t id = pml::take_free_shape_id(used);
  pml::ShapeElement copy = shape;
  // The id is replaced inside the stored source text of the element, so the rest of that start tag
  // is carried over. A source without an id is an error; none is added for it.
  std::string c_nv_pr(copy.non_visual.c_nv_pr_source.view());
  auto old_id = xml::scan_start_tag_attributes(c_nv_pr, "id");
  if (!old_id || !*old_id)
    return std::unexpected(
        copy_error(xml::PartXmlError::missing_element("placeholder cNvPr id").message()));
  if (auto set = xml::set_start_tag_attribute(c_nv_pr, "id", std::to_string(id)); !set)
    return std::unexpected(copy_error(set.error().message()));
  copy.non_visual.c_nv_pr_source = pml::SharedText(std::move(c_nv_pr));
  // The name ends in the shape id itself: a footer copied under id 7 becomes "Footer Placeholder
  // 7". Copies therefore get different names as long as their ids differ.
  const std::string name = std::string(copy_base_name(type)) + " " + std::to_string(id);
  if (auto renamed = pml::set_shape_name(copy.non_visual, name); !renamed)
    return std::unexpected(copy_error(renamed.error().message()));
  if (copy.text_body) renumber_fields(*copy.text_body, fields);
  return pml::ShapeTreeChild{pml::Boxed<pml::ShapeElement>(std::move(copy))};
}

// Keeps the group's own properties but replaces its children with the one copied child, so
// siblings of the placeholder do not reach the new slide.
std::expected<pml::ShapeTreeChild, KavloError> copy_group_around(const pml::GroupShape& group,
                                                                 pml::ShapeTreeChild inner,
                                                                 pml::UsedShapeIds& used) {
  pml::GroupShape copy = group;
  copy.children.clear();
  copy.children.push_back(std::move(inner));
  // Retained content among the old children had its slots there; it stays behind.
  copy.fragments.clear();
  // The group's cNvPr is one of several stored child texts, found by position. A missing or
  // out-of-range position is refused before the text is indexed.
  const auto at = copy.non_visual.c_nv_pr_position;
  if (!at || *at >= copy.non_visual.child_texts.size())
    return std::unexpected(KavloError::InvalidSlideMutation{
        "set the header and footer", xml::PartXmlError::missing_element("p:cNvPr").message()});
  const std::uint32_t id = pml::take_free_shape_id(used);
  std::string text(copy.non_visual.child_texts[*at].view());
  if (auto set = xml::set_start_tag_attribute(text, "id", std::to_string(id)); !set)
    return std::unexpected(
        KavloError::InvalidSlideMutation{"set the header and footer", set.error().message()});
  copy.non_visual.child_texts[*at] = pml::SharedText(std::move(text));
  // The group's id is held twice, in the stored text and in this field, and both have to change
  // together.
  copy.non_visual.id = id;
  return pml::ShapeTreeChild{pml::Boxed<pml::GroupShape>(std::move(copy))};
}

// An unset flag counts as on, so a header/footer record without attributes enables all three
// types.
bool flag(const pml::OptionalBool& value) { return value.value_or(true); }

// The slide-number placeholder of a copy (the copy itself, or the one
// shape inside its copied groups).
pml::ShapeElement* copied_shape(pml::ShapeTreeChild& copy) {
  // Following the first child is enough, because copy_group_around leaves exactly one child in
  // each copied group.
  if (auto* s = std::get_if<pml::Boxed<pml::ShapeElement>>(&copy.value)) return &**s;
  if (auto* g = std::get_if<pml::Boxed<pml::GroupShape>>(&copy.value))
    return (*g)->children.empty() ? nullptr : copied_shape((*g)->children.front());
  return nullptr;
}

// Whether the first field with a type, in reading order, is a slide number.
bool first_typed_field_is_slide_number(const dml::text::TextBody& body) {
  // Fields without a type are passed over, and the first one with a type settles the answer: a
  // date field ahead of a slide number gives false.
  for (const auto& p : body.paragraphs)
    for (const auto& item : p.items)
      if (const auto* field = std::get_if<dml::text::FieldBox>(&item); field != nullptr && (*field)->field_type)
        return (*field)->field_type->starts_with("slidenum");
  return false;
}

bool holds_field(const dml::text::TextBody& body) {
  for (const auto& p : body.paragraphs)
    for (const auto& item : p.items)
      if (std::holds_alternative<dml::text::FieldBox>(item)) return true;
  return false;
}

// Treats "datetime" and "datetime1" as the same format, so a body that has one is not rebuilt when
// the other is asked for.
std::string_view normalized_date_type(std::string_view type) { return type == "datetime" ? "datetime1" : type; }

bool shows_date_field(const dml::text::TextBody& body, const DateFieldContent& date) {
  // Only a body made of a single paragraph with a single item can match; a date field with text
  // beside it counts as different and gets rebuilt.
  if (body.paragraphs.size() != 1 || body.paragraphs[0].items.size() != 1) return false;
  const auto* field = std::get_if<dml::text::FieldBox>(&body.paragraphs[0].items[0]);
  if (field == nullptr || !(*field)->field_type) return false;
  if (normalized_date_type(*(*field)->field_type) != normalized_date_type(date.format)) return false;
  // Without a cached text in the request, matching types are enough. With one, the field's own
  // text must equal it.
  if (!date.cache) return true;
  return (*field)->text && (*field)->text->text == *date.cache;
}

// The run properties the first paragraph's text is shown with: those of
// its first run or field that has any.
std::optional<dml::text::RunProperties> borrowed_run_properties(const dml::text::TextBody& body) {
  if (body.paragraphs.empty()) return std::nullopt;
  for (const auto& item : body.paragraphs.front().items) {
    if (const auto* run = std::get_if<dml::text::TextRun>(&item); run != nullptr && run->run_properties)
      return run->run_properties;
    if (const auto* field = std::get_if<dml::text::FieldBox>(&item); field != nullptr && (*field)->run_properties)
      return (*field)->run_properties;
  }
  return std::nullopt;
}

// The body becomes one paragraph, formatted like its first, holding `field`.
void rebuild_with_field(dml::text::TextBody& body, dml::text::TextField field) {
  // Has to run before the body's text is reset, since the formatting is taken from the old first
  // paragraph. Properties already set on the field win.
  if (!field.run_properties) field.run_properties = borrowed_run_properties(body);
  dml::text::set_text_body_text(body, "");
  // Removes whatever items the reset left, so the field becomes the paragraph's only one.
  body.paragraphs.front().items.clear();
  body.paragraphs.front().items.emplace_back(dml::text::FieldBox(std::move(field)));
}

dml::text::TextField new_field(FieldIdAllocator& fields, std::string type, const std::optional<std::string>& text) {
  dml::text::TextField field;
  field.id = new_field_id(fields);
  field.field_type = std::move(type);
  // Without a text, the field's text stays unset, which differs from an empty text.
  if (text) {
    field.text = dml::text::TextContent{};
    field.text->text = *text;
  }
  return field;
}

}  // namespace

// Each branch first checks whether the body already shows the wanted content and then leaves it
// untouched, which keeps its existing formatting and field ids.
void insert_header_footer_field(dml::text::TextBody& body, const HeaderFooterContent& content,
                                FieldIdAllocator& fields) {
  if (std::holds_alternative<SlideNumberContent>(content)) {
    if (!first_typed_field_is_slide_number(body))
      rebuild_with_field(body, new_field(fields, "slidenum", std::string("\xE2\x80\xB9#\xE2\x80\xBA")));
  } else if (const auto* fixed = std::get_if<FixedTextContent>(&content)) {
    // A body with a field is rewritten even when its joined text equals the fixed text, because a
    // field is not plain fixed text.
    if (holds_field(body) || dml::text::join_paragraph_texts(body.paragraphs) != fixed->text)
      dml::text::set_text_body_text(body, fixed->text);
  } else {
    const auto& date = std::get<DateFieldContent>(content);
    if (!shows_date_field(body, date)) rebuild_with_field(body, new_field(fields, date.format, date.cache));
  }
}

pml::ShapeElement* find_placeholder_by_type(std::vector<pml::ShapeTreeChild>& children, PlaceholderType type) {
  // Found by the const walk, then reached again through non-const access,
  // which gives the path down to the shape records of their own.
  for (pml::ShapeTreeChild& child : children) {
    // Children without a match are skipped through read access alone. Once this check passes, the
    // lookups below reach the same shape or group, so the search ends at this child.
    if (find_in_child(std::as_const(child), type) == nullptr) continue;
    if (auto* shape = child.get<pml::ShapeElement>()) return shape;
    if (auto* group = child.get<pml::GroupShape>()) return find_placeholder_by_type(group->children, type);
  }
  return nullptr;
}

const pml::ShapeElement* find_placeholder_by_type(const std::vector<pml::ShapeTreeChild>& children,
                                                  PlaceholderType type) {
  for (const pml::ShapeTreeChild& child : children)
    if (const pml::ShapeElement* found = find_in_child(child, type)) return found;
  return nullptr;
}

// Counts through nested groups as well, so that a second placeholder hidden in a group still makes
// a template ambiguous.
std::size_t count_placeholders_by_type(const std::vector<pml::ShapeTreeChild>& children, PlaceholderType type) {
  std::size_t n = 0;
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value))
      n += is_placeholder_of(**shape, type) ? 1 : 0;
    else if (const auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value))
      n += count_placeholders_by_type((*group)->children, type);
  }
  return n;
}

// Copies the first match in document order and wraps it again in each group it was found in, from
// the inside out. For a footer in group B inside group A, the result is A holding B holding the
// footer, with an id taken for the footer first, then B, then A.
std::expected<std::optional<pml::ShapeTreeChild>, KavloError> copy_header_footer_template(
    const std::vector<pml::ShapeTreeChild>& children, PlaceholderType type, pml::UsedShapeIds& used,
    FieldIdAllocator& fields) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value)) {
      if (!is_placeholder_of(**shape, type)) continue;
      auto copy = copy_placeholder(**shape, type, used, fields);
      KAVLO_TRY(copy);
      return std::optional<pml::ShapeTreeChild>(std::move(*copy));
    }
    if (const auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value)) {
      auto inner = copy_header_footer_template((*group)->children, type, used, fields);
      KAVLO_TRY(inner);
      // A group without a match is passed over before its own copy is made, so it uses up no shape
      // id.
      if (!*inner) continue;
      auto copy = copy_group_around(**group, std::move(**inner), used);
      KAVLO_TRY(copy);
      return std::optional<pml::ShapeTreeChild>(std::move(*copy));
    }
  }
  return std::optional<pml::ShapeTreeChild>();
}

// Follows the layout's first slide-master relationship to an index in document.masters. No
// relationship set, or none of that type, gives an empty result; a target that is not among the
// masters is an error.
std::expected<std::optional<std::size_t>, KavloError> master_of_layout(const Presentation& document,
                                                                       std::size_t layout_index) {
  const std::string& layout_part = document.layouts[layout_index].part_name;
  const opc::RelationshipSet* set = document.package.relationship_set(layout_part);
  if (set == nullptr) return std::optional<std::size_t>();
  for (const opc::Relationship& r : set->relationships) {
    if (r.type != pml::rel::kSlideMaster) continue;
    // Called only for its error; the part name compared below is resolved separately.
    KAVLO_TRY(resolve_internal_target(layout_part, r));
    const std::string target = opc::resolve_relationship_target(layout_part, r.target);
    for (std::size_t m = 0; m < document.masters.size(); ++m) {
      if (document.masters[m].part_name != target) continue;
      return std::optional<std::size_t>(m);
    }
    return std::unexpected(KavloError::MalformedPart{target, "master is absent from the presentation inventory"});
  }
  return std::optional<std::size_t>();
}

std::expected<std::vector<pml::ShapeTreeChild>, KavloError> footer_policy_copies(const Presentation& document,
                                                                                 std::size_t layout_index,
                                                                                 pml::UsedShapeIds& used) {
  // layout_index is used unchecked here and in master_of_layout, so the caller must have tested it
  // against the layout count, as add_slide does.
  const pml::SlidePart& layout = document.layouts[layout_index].layout.get();
  auto master_index = master_of_layout(document, layout_index);
  KAVLO_TRY(master_index);
  const pml::SlidePart* master = nullptr;
  if (*master_index) master = &document.masters[**master_index].model()->get();

  // The layout's flags replace the master's as a whole. If the layout has a record with one flag
  // unset, that flag counts as on, whatever the master says.
  const pml::HeaderFooterFlags* flags = nullptr;
  if (layout.header_footer) flags = &*layout.header_footer;
  else if (master != nullptr && master->header_footer) flags = &*master->header_footer;
  std::vector<pml::ShapeTreeChild> out;
  // Neither level has a record: no placeholder is copied, and the package is not searched for
  // field ids.
  if (flags == nullptr) return out;

  // One allocator serves all three types, so fields in the date, footer and number copies do not
  // receive the same new id.
  FieldIdAllocator fields = collect_field_ids(document.package);
  const auto& layout_children = layout.common_data.shape_tree.children;
  // The order here is also the order of the copies in the result, and so of the shapes add_slide
  // appends.
  const std::array<std::pair<PlaceholderType, bool>, 3> policy{{
      {PlaceholderType::DateTime, flag(flags->date_time)},
      {PlaceholderType::Footer, flag(flags->footer)},
      {PlaceholderType::SlideNumber, flag(flags->slide_number)},
  }};
  for (const auto& [type, enabled] : policy) {
    const std::vector<pml::ShapeTreeChild>* source = &layout_children;
    const pml::ShapeElement* templ = find_placeholder_by_type(layout_children, type);
    // The fallback is decided per type: a date can come from the layout while the footer comes
    // from the master.
    if (templ == nullptr && master != nullptr) {
      source = &master->common_data.shape_tree.children;
      templ = find_placeholder_by_type(*source, type);
    }
    if (!enabled) continue;
    // A type switched on with no placeholder to copy in the layout or its
    // master adds nothing: the slide simply has no such placeholder.
    if (templ == nullptr) continue;
    // Two matches leave no single template to choose. The master is counted only when the layout
    // has none: one in the layout and two in the master is accepted, none and two is refused.
    const std::size_t in_layout = count_placeholders_by_type(layout_children, type);
    if (in_layout > 1 ||
        (in_layout == 0 && master != nullptr &&
         count_placeholders_by_type(master->common_data.shape_tree.children, type) > 1))
      return std::unexpected(add_error("ambiguous enabled footer template"));

    auto copy = copy_header_footer_template(*source, type, used, fields);
    KAVLO_TRY(copy);
    if (!*copy) return std::unexpected(add_error("missing qualified footer template"));
    // The copy is serialised just to look for relationship ids. These refer to the relationships
    // of the layout or master part, and the new slide has its own set, so a copy that names any is
    // refused.
    auto text = pml::serialize_shape(**copy);
    if (!text) return std::unexpected(add_error(text.error().message()));
    auto refs = pml::collect_relationship_references(*text);
    if (!refs) return std::unexpected(add_error(refs.error().message()));
    if (!refs->empty())
      return std::unexpected(add_error("relationship-bearing footer template requires owner remapping"));
    if (type == PlaceholderType::SlideNumber) {
      if (pml::ShapeElement* shape = copied_shape(**copy)) {
        // A template without a text body gets an empty one, so there is somewhere to put the
        // field.
        if (!shape->text_body) shape->text_body = pml::ShapeTextBody(dml::text::new_empty_text_body());
        // Tested here as well as inside the call, so edit() is not requested for a body that
        // already has its slide number.
        if (!first_typed_field_is_slide_number(shape->text_body->get()))
          insert_header_footer_field(shape->text_body->edit(), SlideNumberContent{}, fields);
      }
    }
    out.push_back(std::move(**copy));
  }
  return out;
}

}  // namespace kavlo::engine
