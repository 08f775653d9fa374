/*
 * Brings the date, footer and slide-number placeholders of a deck in line with one request. The
 * deck-wide edit works on a staged clone: it first maps layouts to their masters, then edits a
 * copy of each slide, then updates the layouts, the presentation part and the masters in use, and
 * publishes only if something changed. For a slide, each placeholder type is removed, or copied
 * from a template when missing, and then filled; slide numbers are stored after that. One field id
 * allocator runs through the whole edit, and one set of used shape ids through each slide. Models
 * are replaced only when their edited copy differs.
 */
#include "engine/slides/header_footer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dml/text/edit.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/slides/slide_header_footer.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

constexpr std::string_view kLabel = "set the header and footer";

// Every refusal made here carries the same label, so callers see one operation name whichever
// check failed.
KavloError hf_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kLabel), std::move(message)};
}

// This order decides both how the types are handled and how missing placeholders are appended, so
// a slide lacking all three ends with date, footer, slide number.
constexpr std::array<PlaceholderType, 3> kOrder{PlaceholderType::DateTime, PlaceholderType::Footer,
                                                PlaceholderType::SlideNumber};

// The default case stands for the slide number, which holds because callers pass only the types in
// kOrder.
std::string_view type_words(PlaceholderType type) {
  switch (type) {
    case PlaceholderType::DateTime: return "date";
    case PlaceholderType::Footer: return "footer";
    default: return "slide number";
  }
}

// The content the request asks of a placeholder of `type`; none when it
// asks for no such placeholder.
std::optional<HeaderFooterContent> wanted(const HeaderFooterRequest& request, PlaceholderType type) {
  switch (type) {
    case PlaceholderType::DateTime:
      // A fixed date with an empty text still counts as content, so its placeholder is kept or
      // created; only monostate asks for none.
      if (const auto* fixed = std::get_if<FixedDate>(&request.date)) return FixedTextContent{fixed->text};
      if (const auto* automatic = std::get_if<AutoDate>(&request.date))
        return DateFieldContent{automatic->format, automatic->cache};
      return std::nullopt;
    case PlaceholderType::Footer:
      // The test is whether the optional is set, not whether the text is empty: a footer of ""
      // keeps the placeholder, an absent footer removes it.
      if (request.footer) return FixedTextContent{*request.footer};
      return std::nullopt;
    default:
      if (request.slide_number) return SlideNumberContent{};
      return std::nullopt;
  }
}

// Looks at this child alone. A group gives false even if it holds such a placeholder, so callers
// must descend themselves. A placeholder with no type, or with one that is not a known
// PlaceholderType, gives false too.
bool is_placeholder_of(const pml::ShapeTreeChild& child, PlaceholderType type) {
  const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value);
  if (shape == nullptr) return false;
  const auto& ph = (*shape)->non_visual.app_properties.placeholder;
  if (!ph || !ph->ph_type) return false;
  const auto* known = std::get_if<PlaceholderType>(&*ph->ph_type);
  return known != nullptr && *known == type;
}

// Relationship ids have meaning only within the part that holds them, so a shape copied to a slide
// would carry ids that point nowhere or at the wrong target. The shape is serialized and its text
// searched, and a single reference is enough to fail with `message`.
std::expected<void, KavloError> check_references(const pml::ShapeTreeChild& shape, std::string_view message) {
  auto text = pml::serialize_shape(shape);
  if (!text) return std::unexpected(hf_error(text.error().message()));
  auto refs = pml::collect_relationship_references(*text);
  if (!refs) return std::unexpected(hf_error(refs.error().message()));
  if (!refs->empty()) return std::unexpected(hf_error(std::string(message)));
  return {};
}

// A copy of the layout's (or master's) placeholder of `type`, appended to the slide tree.
std::expected<void, KavloError> copy_missing(pml::GroupShape& slide_tree, const pml::SlidePart& layout,
                                             const pml::SlidePart* master, std::string_view layout_name,
                                             PlaceholderType type, pml::UsedShapeIds& used, FieldIdAllocator& fields) {
  const auto& layout_children = layout.common_data.shape_tree.children;
  const std::vector<pml::ShapeTreeChild>* source = &layout_children;
  const pml::ShapeElement* templ = find_placeholder_by_type(layout_children, type);
  // The master is consulted only when the layout has no match. `source` must move together with
  // `templ`, because the copy below searches `source` again and has to find the very shape that
  // was checked.
  if (templ == nullptr && master != nullptr) {
    source = &master->common_data.shape_tree.children;
    templ = find_placeholder_by_type(*source, type);
  }
  if (templ == nullptr)
    return std::unexpected(hf_error("layout " + std::string(layout_name) + " and its master have no " +
                                    std::string(type_words(type)) +
                                    " placeholder to copy, add one to the master or layout first"));
  // Only the tree that supplies the template must be unambiguous: two footers in the layout fail,
  // but one in the layout and two in the master pass, since the master is not used then.
  const std::size_t in_layout = count_placeholders_by_type(layout_children, type);
  if (in_layout > 1 || (in_layout == 0 && master != nullptr &&
                        count_placeholders_by_type(master->common_data.shape_tree.children, type) > 1))
    return std::unexpected(hf_error("ambiguous template footer placeholder"));
  if (auto ok = check_effective_footer_geometry(*templ, layout_children, master); !ok) return ok;
  // Checks the template shape on its own; the copy may also bring an enclosing group, which is
  // checked separately below.
  if (auto ok = check_references(pml::ShapeTreeChild{pml::Boxed<pml::ShapeElement>(*templ)},
                                 "relationship-bearing footer template requires owner remapping");
      !ok)
    return ok;
  auto copy = copy_header_footer_template(*source, type, used, fields);
  KAVLO_TRY(copy);
  if (!*copy) return std::unexpected(hf_error("missing qualified template"));
  // A group can hold references of its own outside the placeholder, so the finished copy is
  // checked before it joins the slide tree.
  if (auto ok = check_references(**copy, "relationship-bearing footer group requires owner remapping"); !ok) return ok;
  slide_tree.children.push_back(std::move(**copy));
  return {};
}

// Creates the flags when the part has none, which by itself makes the part differ from its stored
// model. On a title layout all three end up false whatever the request says. No other flag is
// assigned.
void set_flags(pml::SlidePart& part, const HeaderFooterRequest& request, bool title) {
  if (!part.header_footer) part.header_footer = pml::HeaderFooterFlags{};
  part.header_footer->slide_number = request.slide_number && !title;
  part.header_footer->footer = request.footer.has_value() && !title;
  part.header_footer->date_time = !std::holds_alternative<std::monostate>(request.date) && !title;
}

bool is_title_layout(const pml::SlidePart& layout) {
  // The first attribute named "type" decides; a layout without one is not a title layout.
  for (const pml::RetainedAttribute& a : layout.root_attributes)
    if (a.name == "type") return a.value == "title";
  return false;
}

std::string layout_name_of(const pml::SlidePart& layout) { return layout.common_data.slide_name.value_or(""); }

}  // namespace

std::expected<void, KavloError> check_date_format(const HeaderFooterRequest& request) {
  if (request.footer)
    if (auto ok = xml::check_xml_chars("footer text", *request.footer); !ok)
      return std::unexpected(hf_error(ok.error().message()));
  // Points into the request, so nothing is copied. It stays null when there is no date, or an
  // automatic date without a cache, and the character check is then skipped.
  const std::string* date_text = nullptr;
  if (const auto* fixed = std::get_if<FixedDate>(&request.date)) date_text = &fixed->text;
  if (const auto* automatic = std::get_if<AutoDate>(&request.date); automatic != nullptr && automatic->cache)
    date_text = &*automatic->cache;
  if (date_text != nullptr)
    if (auto ok = xml::check_xml_chars("footer text", *date_text); !ok)
      return std::unexpected(hf_error(ok.error().message()));
  if (const auto* automatic = std::get_if<AutoDate>(&request.date)) {
    bool known = automatic->format == "datetime";
    // The match is on the exact string: "datetime7" passes, while "datetime0", "datetime07" and
    // "datetime14" are refused.
    for (int k = 1; k <= 13 && !known; ++k) known = automatic->format == "datetime" + std::to_string(k);
    if (!known) return std::unexpected(hf_error("use datetime1 to datetime13"));
  }
  return {};
}

void remove_placeholders_by_type(pml::GroupShape& group, PlaceholderType type) {
  const std::size_t n = group.children.size();
  // Maps each old child index to its index after removal, with one extra entry for content
  // standing after the last child. Removing the middle of three children gives 0, 1, 1, 2, so a
  // fragment at slot 2 moves to slot 1 and one at the end moves from 3 to 2.
  std::vector<std::uint32_t> new_slot(n + 1);
  std::vector<pml::ShapeTreeChild> kept;
  kept.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    new_slot[j] = static_cast<std::uint32_t>(kept.size());
    // The slot is recorded before the child is kept, so a removed child's entry names the next
    // kept one. The test must also come before the move, which empties the child.
    if (!is_placeholder_of(group.children[j], type)) kept.push_back(std::move(group.children[j]));
  }
  new_slot[n] = static_cast<std::uint32_t>(kept.size());
  // Retained content before a removed shape now stands before the next kept one.
  for (pml::ShapeFragment& f : group.fragments) f.slot = new_slot[std::min<std::size_t>(f.slot, n)];
  group.children = std::move(kept);
  // Each nested group remaps its own fragments in its own call, as slots count the children of one
  // group only.
  for (pml::ShapeTreeChild& child : group.children)
    if (auto* inner = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value)) remove_placeholders_by_type(**inner, type);
}

std::expected<void, KavloError> apply_header_footer(pml::GroupShape& slide_tree, const pml::SlidePart& layout,
                                                    const pml::SlidePart* master, std::string_view layout_name,
                                                    const HeaderFooterRequest& request, FieldIdAllocator& fields) {
  // Gathered once, before any removal, and shared by the three types, so copies made for one type
  // take ids that those for the next must avoid.
  pml::UsedShapeIds used = pml::collect_used_shape_ids(slide_tree);
  for (PlaceholderType type : kOrder) {
    // Tested even for a type that is about to be removed, so a slide with two footers is refused
    // rather than cleaned up. An error here can leave earlier types already edited in
    // `slide_tree`; the deck-wide caller therefore passes a copy.
    if (count_placeholders_by_type(slide_tree.children, type) > 1)
      return std::unexpected(hf_error("duplicate slide footer placeholder"));
    const auto content = wanted(request, type);
    if (!content) {
      if (find_placeholder_by_type(slide_tree.children, type) != nullptr) remove_placeholders_by_type(slide_tree, type);
      continue;
    }
    if (find_placeholder_by_type(slide_tree.children, type) == nullptr)
      if (auto copied = copy_missing(slide_tree, layout, master, layout_name, type, used, fields); !copied)
        return copied;
    // Searched afresh because a copied placeholder did not exist before, may sit inside a group,
    // and was appended to a vector that can reallocate.
    pml::ShapeElement* shape = find_placeholder_by_type(slide_tree.children, type);
    if (shape == nullptr) return std::unexpected(hf_error("missing qualified template"));
    if (auto ok = check_effective_footer_geometry(*shape, layout.common_data.shape_tree.children, master); !ok)
      return ok;
    // The filling step needs a body to work on, so a shape without one gets an empty one first.
    if (!shape->text_body) shape->text_body = pml::ShapeTextBody(dml::text::new_empty_text_body());
    // Only a body that changes is copied: an unchanged one keeps its bytes.
    dml::text::TextBody body = shape->text_body->get();
    insert_header_footer_field(body, *content, fields);
    if (!(body == shape->text_body->get())) shape->text_body = pml::ShapeTextBody(std::move(body));
  }
  return {};
}

namespace {

// Goes by field type, not placeholder type, so a "slidenum" field in an ordinary text box is
// updated as well, at any group depth.
void store_slide_number_in(std::vector<pml::ShapeTreeChild>& children, const std::string& number) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      store_slide_number_in(group->children, number);
      continue;
    }
    auto* shape = child.get<pml::ShapeElement>();
    if (!shape || !shape->text_body) continue;
    // A first pass over the fields only reads. A field with no text counts as stale, just like one
    // with a different number.
    bool stale = false;
    for (const auto& paragraph : shape->text_body->get().paragraphs)
      for (const auto& item : paragraph.items)
        if (const auto* field = std::get_if<dml::text::FieldBox>(&item);
            field && (*field)->field_type == "slidenum" && (!(*field)->text || (*field)->text->text != number))
          stale = true;
    if (!stale) continue;
    // Only a body that holds a stale number is copied.
    dml::text::TextBody body = shape->text_body->get();
    for (auto& paragraph : body.paragraphs)
      for (auto& item : paragraph.items)
        if (auto* field = std::get_if<dml::text::FieldBox>(&item); field && (**field).field_type == "slidenum") {
          if (!(**field).text) (**field).text = dml::text::TextContent{};
          (**field).text->text = number;
        }
    shape->text_body = pml::ShapeTextBody(std::move(body));
  }
}

}  // namespace

std::uint32_t first_slide_number_of(const Presentation& document) {
  // Both a failed read and a missing value fall back to 1, so a bad attribute does not stop the
  // edit.
  auto first = pml::read_first_slide_number(document.presentation->root_attributes);
  return first && *first ? **first : 1;
}

void store_slide_numbers(pml::GroupShape& slide_tree, std::uint32_t number) {
  store_slide_number_in(slide_tree.children, std::to_string(number));
}

void fill_header_footer_text(std::vector<pml::ShapeTreeChild>& children, const HeaderFooterRequest& request,
                             FieldIdAllocator& fields) {
  // Content that is not requested is skipped, so turning the footer off leaves the old text in the
  // layout or master; only the flags, set elsewhere, switch it off.
  for (PlaceholderType type : {PlaceholderType::Footer, PlaceholderType::DateTime}) {
    const auto content = wanted(request, type);
    if (!content) continue;
    pml::ShapeElement* shape = find_placeholder_by_type(children, type);
    if (shape == nullptr) continue;
    if (!shape->text_body) shape->text_body = pml::ShapeTextBody(dml::text::new_empty_text_body());
    dml::text::TextBody body = shape->text_body->get();
    insert_header_footer_field(body, *content, fields);
    if (!(body == shape->text_body->get())) shape->text_body = pml::ShapeTextBody(std::move(body));
  }
}

std::expected<bool, KavloError> set_header_footer(Presentation& document, const HeaderFooterRequest& request,
                                                  bool hide_on_title, const PublishOptions& options) {
  KAVLO_TRY(check_date_format(request));
  // From here on only the clone is edited, so any early return leaves `document` as it was.
  Presentation staged = clone_document(document);
  // Collected from the whole package because new fields go into slides, layouts and masters alike.
  FieldIdAllocator fields = collect_field_ids(staged.package);
  bool changed = false;

  // The master of every layout, each master once.
  std::vector<std::size_t> layout_master(staged.layouts.size());
  // Holds distinct master indexes in the order the layouts reach them. A master that no layout
  // belongs to never enters the list and is not updated.
  std::vector<std::size_t> masters;
  for (std::size_t k = 0; k < staged.layouts.size(); ++k) {
    auto master = master_of_layout(staged, k);
    KAVLO_TRY(master);
    if (!*master)
      return std::unexpected(
          KavloError::MalformedPart{staged.layouts[k].part_name, "layout has no slide master relationship"});
    layout_master[k] = **master;
    if (std::find(masters.begin(), masters.end(), **master) == masters.end()) masters.push_back(**master);
  }
  // One entry per layout, all false unless `hide_on_title` is set, so the later steps need only
  // this one lookup.
  const std::vector<bool> title = [&] {
    std::vector<bool> out(staged.layouts.size(), false);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = hide_on_title && is_title_layout(staged.layouts[k].layout.get());
    return out;
  }();

  const std::vector<std::optional<std::size_t>> slide_layouts = layout_indexes_of_slides(staged);
  // A default request has no footer, a monostate date and no slide number, so applying it removes
  // all three placeholders from slides on title layouts.
  const HeaderFooterRequest none{};
  const std::uint32_t first_number = first_slide_number_of(staged);
  for (std::size_t i = 0; i < staged.slides.size(); ++i) {
    if (!slide_layouts[i])
      return std::unexpected(
          KavloError::MalformedPart{staged.slides[i].part_name, "slide layout is not reached from a slide master"});
    const std::size_t k = *slide_layouts[i];
    const pml::SlidePart& layout = staged.layouts[k].layout.get();
    const pml::SlidePart* master = &staged.masters[layout_master[k]].model()->get();
    // Edited as a copy so that it can be compared with the stored model; an untouched slide keeps
    // its existing one.
    pml::SlidePart slide = staged.slides[i].slide.get();
    KAVLO_TRY(apply_header_footer(slide.common_data.shape_tree, layout, master, layout_name_of(layout),
                                           title[k] ? none : request, fields));
    // Runs after the placeholders are settled so that newly copied number fields are filled too.
    // Slides on title layouts still count: with a first number of 5, the slide at index 2 gets 7.
    store_slide_numbers(slide.common_data.shape_tree, first_number + static_cast<std::uint32_t>(i));
    if (!(slide == staged.slides[i].slide.get())) {
      staged.slides[i].slide = SharedModel<pml::SlidePart>(std::move(slide));
      changed = true;
    }
  }

  // Shared by layouts and masters. `is_title` affects only the flags: a title layout still
  // receives the footer and date texts, though its flags are off.
  auto update = [&](SharedModel<pml::SlidePart>& model, bool is_title) -> bool {
    pml::SlidePart part = model.get();
    set_flags(part, request, is_title);
    fill_header_footer_text(part.common_data.shape_tree.children, request, fields);
    if (part == model.get()) return false;
    model = SharedModel<pml::SlidePart>(std::move(part));
    return true;
  };
  for (std::size_t k = 0; k < staged.layouts.size(); ++k) {
    if (update(staged.layouts[k].layout, title[k])) {
      staged.layouts[k].changed = true;
      changed = true;
    }
  }

  {
    pml::PresentationPart part = staged.presentation.get();
    // Old entries are erased first so that at most one remains. When placeholders are not hidden
    // the attribute is left out, since its default in the format is to show them.
    std::erase_if(part.root_attributes,
                  [](const pml::RetainedAttribute& a) { return a.name == "showSpecialPlsOnTitleSld"; });
    if (hide_on_title) part.root_attributes.push_back(pml::RetainedAttribute{"showSpecialPlsOnTitleSld", "0"});
    if (!(part == staged.presentation.get())) {
      staged.presentation = SharedModel<pml::PresentationPart>(std::move(part));
      changed = true;
    }
  }

  for (std::size_t m : masters) {
    // A master is never treated as a title layout, so its flags follow the request even when
    // `hide_on_title` is set.
    if (update(*staged.masters[m].model(), false)) {
      staged.masters[m].changed = true;
      changed = true;
    }
  }

  if (!changed) return false;
  // The only write to `document`, reached after every part has been staged without error.
  KAVLO_TRY(publish_staged_document(document, std::move(staged), options));
  return true;
}

}  // namespace kavlo::engine
