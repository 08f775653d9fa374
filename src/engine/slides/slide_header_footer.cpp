/*
 * Edits and reads the date, footer and slide number of one slide. An edit finds the layout and
 * master, changes a copy of the slide model, and clones and publishes the document only if that
 * copy differs from the original. The geometry check follows a placeholder from slide to layout to
 * master through find_inherited_placeholder. The read functions change nothing, and the policy
 * read reports its own failures under a separate label.
 */
#include "engine/slides/slide_header_footer.h"

#include <utility>
#include <variant>

#include "dml/text/edit.h"
#include "engine/document/field_ids.h"
#include "engine/slides/footer_templates.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

KavloError hf_error(std::string message) {
  return KavloError::InvalidSlideMutation{"set the header and footer", std::move(message)};
}

KavloError policy_error(std::string message) {
  return KavloError::InvalidSlideMutation{"read header/footer policy", std::move(message)};
}

const pml::Placeholder* placeholder_of(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  return ph ? &*ph : nullptr;
}

// Collects into `found` the p:sp placeholders of the tree whose key answers
// `key`, stopping at the second one.
void collect_inherited(const std::vector<pml::ShapeTreeChild>& children, const pml::PlaceholderKey& key,
                       std::vector<const pml::ShapeElement*>& found) {
  for (const pml::ShapeTreeChild& child : children) {
    // `found` is shared with the recursive calls, so a second match inside a group also stops the
    // loops outside it. Two are enough to prove the ambiguity.
    if (found.size() > 1) return;
    if (const auto* shape = child.get<pml::ShapeElement>()) {
      const pml::Placeholder* ph = placeholder_of(*shape);
      if (ph != nullptr && pml::placeholder_keys_match(key, pml::placeholder_key_of(*ph))) found.push_back(shape);
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      collect_inherited(group->children, key, found);
    }
  }
}

// Whether a transform decides a usable size: an extent of positive width and height.
bool has_usable_extent(const dml::Transform2D& transform) {
  // Both sides must be positive: an extent of 100 by 0 is refused, and so is a transform with no
  // extent.
  return transform.ext && transform.ext->first > 0 && transform.ext->second > 0;
}

// Hands out a reference into the shape, so the result must not be kept longer than the shape.
const std::optional<dml::Transform2D>& own_transform(const pml::ShapeElement& shape) {
  return shape.shape_properties.content().transform;
}

std::string plain_text(const pml::ShapeElement& shape) {
  if (!shape.text_body) return {};
  return dml::text::join_paragraph_texts(shape.text_body->get().paragraphs);
}

// The date a dt placeholder shows: a field whose type starts with
// "datetime" (at least 8 characters) found first among the typed fields is
// automatic, with the text of the first field of the first paragraph that
// holds one as its cache; anything else is the plain text.
DateSetting date_of(const pml::ShapeElement& shape) {
  // A placeholder without a text body counts as a fixed, empty date, which differs from having no
  // date placeholder at all.
  if (!shape.text_body) return FixedDate{};
  const auto& paragraphs = shape.text_body->get().paragraphs;
  const dml::text::TextField* typed = nullptr;
  for (const auto& paragraph : paragraphs) {
    for (const auto& item : paragraph.items) {
      const auto* field = std::get_if<dml::text::FieldBox>(&item);
      if (field != nullptr && (*field)->field_type) {
        typed = &**field;
        break;
      }
    }
    // The inner break leaves only the items of one paragraph; this one ends the search, so the
    // first typed field decides alone.
    if (typed != nullptr) break;
  }
  // A type such as "datetime1" is automatic. If a "slidenum" field comes before it, that field
  // decides and the date is read as fixed text.
  if (typed == nullptr || typed->field_type->size() < 8 || !typed->field_type->starts_with("datetime"))
    return FixedDate{plain_text(shape)};
  AutoDate date{*typed->field_type, std::nullopt};
  for (const auto& paragraph : paragraphs) {
    for (const auto& item : paragraph.items) {
      // Takes the first field of any kind, typed or not, and stops there even if it has no text.
      // With an untyped field "X" ahead of a "datetime1" field "Y", the type is "datetime1" and
      // the cache is "X".
      if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
        if ((*field)->text) date.cache = (*field)->text->text;
        return date;
      }
    }
  }
  return date;
}

// The order date, footer, slide number is what readers of HeaderFooterPolicy::flags rely on; an
// entry without a value means the flag was not given.
std::array<std::optional<bool>, 3> flags_of(const pml::HeaderFooterFlags& hf) {
  return {hf.date_time, hf.footer, hf.slide_number};
}

}  // namespace

std::expected<const pml::ShapeElement*, KavloError> find_inherited_placeholder(
    const std::vector<pml::ShapeTreeChild>& children, const pml::PlaceholderKey& key) {
  std::vector<const pml::ShapeElement*> found;
  collect_inherited(children, key, found);
  if (found.size() > 1) return std::unexpected(hf_error("ambiguous inherited footer geometry"));
  return found.empty() ? nullptr : found.front();
}

std::expected<void, KavloError> check_effective_footer_geometry(const pml::ShapeElement& shape,
                                                                const std::vector<pml::ShapeTreeChild>& layout_children,
                                                                const pml::SlidePart* master) {
  const KavloError missing = hf_error("missing effective footer geometry");
  // A transform on the shape itself ends the search, whether or not it is usable: one with zero
  // width fails here even if the layout has a good size.
  if (const auto& own = own_transform(shape)) {
    if (has_usable_extent(*own)) return {};
    return std::unexpected(missing);
  }
  const pml::Placeholder* ph = placeholder_of(shape);
  if (ph == nullptr) return std::unexpected(missing);
  auto in_layout = find_inherited_placeholder(layout_children, pml::placeholder_key_of(*ph));
  KAVLO_TRY(in_layout);
  if (*in_layout == nullptr) return std::unexpected(missing);
  // The same rule applies one level up: the master is asked only when the layout's placeholder has
  // no transform at all.
  if (const auto& inherited = own_transform(**in_layout)) {
    if (has_usable_extent(*inherited)) return {};
    return std::unexpected(missing);
  }
  const pml::Placeholder* layout_ph = placeholder_of(**in_layout);
  if (master == nullptr || layout_ph == nullptr) return std::unexpected(missing);
  // The key comes from the layout's placeholder, not the slide's, so each step matches against its
  // direct parent.
  auto in_master =
      find_inherited_placeholder(master->common_data.shape_tree.children, pml::placeholder_key_of(*layout_ph));
  KAVLO_TRY(in_master);
  if (*in_master == nullptr) return std::unexpected(missing);
  const auto& deciding = own_transform(**in_master);
  if (deciding && has_usable_extent(*deciding)) return {};
  return std::unexpected(missing);
}

std::expected<bool, KavloError> set_header_footer_field(Presentation& document, std::size_t slide_index,
                                                        const HeaderFooterRequest& request,
                                                        const PublishOptions& options) {
  // Checked before any lookup, so a request with a bad date format fails the same way whatever the
  // slide index.
  KAVLO_TRY(check_date_format(request));
  // The range test keeps an index past the end away from the layout lookup; both cases end in the
  // same error.
  const std::optional<std::size_t> layout_index =
      slide_index < document.slides.size() ? layout_index_of_slide(document, slide_index) : std::nullopt;
  if (!layout_index)
    return std::unexpected(KavloError::UnknownSlideIndex{slide_index, document.slides.size()});
  auto master = master_of_layout_part(document, *layout_index);
  KAVLO_TRY(master);
  const SharedModel<pml::SlidePart>* master_model = &master->second.master;
  const pml::SlidePart& layout = document.layouts[*layout_index].layout.get();
  const std::string layout_name = "\"" + layout.common_data.slide_name.value_or("") + "\"";
  // Gathers the field ids of the package, not just of this slide, before new fields may need one.
  FieldIdAllocator fields = collect_field_ids(document.package);

  // Works on a copy, so a failure while applying the request leaves the live slide untouched.
  pml::SlidePart slide = document.slides[slide_index].slide.get();
  KAVLO_TRY(apply_header_footer(slide.common_data.shape_tree, layout, &master_model->get(), layout_name,
                                         request, fields));
  // The index counts from zero: with a first number of 1, the slide at index 4 gets 5. This runs
  // before the comparison, so a changed number alone is enough to publish.
  store_slide_numbers(slide.common_data.shape_tree,
                      first_slide_number_of(document) + static_cast<std::uint32_t>(slide_index));
  // Comparing before the clone means that a request which changes nothing costs neither a copy of
  // the document nor a publication.
  if (slide == document.slides[slide_index].slide.get()) return false;
  Presentation staged = clone_document(document);
  staged.slides[slide_index].slide = SharedModel<pml::SlidePart>(std::move(slide));
  KAVLO_TRY(publish_staged_document(document, std::move(staged), options));
  return true;
}

SlideHeaderFooterState read_header_footer_state(const pml::GroupShape& slide_tree) {
  SlideHeaderFooterState state;
  if (const pml::ShapeElement* dt = find_placeholder_by_type(slide_tree.children, PlaceholderType::DateTime))
    state.date = date_of(*dt);
  state.slide_number = find_placeholder_by_type(slide_tree.children, PlaceholderType::SlideNumber) != nullptr;
  // An empty footer placeholder gives an empty string, while a missing one leaves the footer
  // without a value.
  if (const pml::ShapeElement* ftr = find_placeholder_by_type(slide_tree.children, PlaceholderType::Footer))
    state.footer = plain_text(*ftr);
  return state;
}

std::expected<HeaderFooterPolicy, KavloError> read_header_footer_policy(const Presentation& document,
                                                                        std::size_t slide_index) {
  if (slide_index >= document.slides.size()) return std::unexpected(policy_error("slide index out of range"));
  const std::optional<std::size_t> layout_index = layout_index_of_slide(document, slide_index);
  if (!layout_index) return std::unexpected(policy_error("slide layout is not reached from a master"));
  const pml::SlidePart& layout = document.layouts[*layout_index].layout.get();
  // The layout's flags are taken as a whole and not merged with the master's: if the layout gives
  // only the footer flag, the other two stay unset. Returning here also skips the master lookup
  // and its possible error.
  if (layout.header_footer) return HeaderFooterPolicy{"layout", flags_of(*layout.header_footer)};
  auto master = master_of_layout_part(document, *layout_index);
  KAVLO_TRY(master);
  const SharedModel<pml::SlidePart>* model = &master->second.master;
  // The source reads "master" even when the master has no flags either; the absent `flags` tells
  // that case apart.
  HeaderFooterPolicy policy{"master", std::nullopt};
  if (model->get().header_footer) policy.flags = flags_of(*model->get().header_footer);
  return policy;
}

}  // namespace kavlo::engine
