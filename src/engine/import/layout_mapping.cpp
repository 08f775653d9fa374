/*
 * Tries ever looser tests to find the destination layout that stands in for a source slide's own.
 * map_import_layout resolves the slide to its layout model, then hands one predicate after another
 * to first_layout, so the lowest index wins a tie and a later test runs only when the earlier ones
 * found nothing. Both presentations are only read. The result is an index, so it holds only while
 * the destination's layout list keeps its order.
 */
#include "engine/import/layout_mapping.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/document/resolve.h"
#include "engine/import/classify.h"
#include "pml/shape_tree/placeholder_match.h"

namespace kavlo::engine {

namespace {

// Borrows the model from `document`; null for an index past the end, which the caller treats like
// a slide with no resolvable layout.
const pml::SlidePart* layout_model(const Presentation& document, std::size_t index) {
  return index < document.layouts.size() ? &document.layouts[index].layout.get() : nullptr;
}

// The layout type as written; "cust" (a user-drawn layout) when absent.
std::string_view layout_type_of(const pml::SlidePart& layout) {
  // The returned view points into the layout's own attribute, so it must not outlive the layout.
  for (const pml::RetainedAttribute& a : layout.root_attributes)
    if (a.name == "type") return a.value;
  return "cust";
}

// The kinds of a layout's placeholders, sorted, the footer kinds left out
// and body and content counted as one kind: two layouts with the same list
// hold their slides' text in the same places.
std::vector<std::string> placeholder_signature(const pml::SlidePart& layout) {
  // Duplicates are kept, so a layout with two bodies differs from one with a single body. A title,
  // an object and a footer give two entries: "body" and the title's name.
  std::vector<std::string> kinds;
  for (const pml::ShapeTreeChild& child : layout.common_data.shape_tree.children) {
    const pml::Placeholder* ph = pml::placeholder_of(child);
    if (ph == nullptr) continue;
    const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*ph);
    const auto* known = std::get_if<pml::PlaceholderType>(&type);
    // A type outside the known enumeration is kept as written, so it matches only the same
    // spelling.
    if (known == nullptr) {
      kinds.push_back(std::get<std::string>(type));
      continue;
    }
    switch (*known) {
      case pml::PlaceholderType::DateTime:
      case pml::PlaceholderType::SlideNumber:
      case pml::PlaceholderType::Footer:
      case pml::PlaceholderType::Header:
        continue;
      case pml::PlaceholderType::Body:
      case pml::PlaceholderType::Object:
        kinds.emplace_back("body");
        break;
      default:
        kinds.emplace_back(pml::placeholder_type_name(*known));
    }
  }
  // Sorting makes the comparison independent of the order of shapes in the tree.
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

template <typename Pred>
std::optional<std::size_t> first_layout(const Presentation& destination, Pred pred) {
  for (std::size_t i = 0; i < destination.layouts.size(); ++i)
    if (pred(destination.layouts[i].layout.get())) return i;
  return std::nullopt;
}

std::string quoted_name(const pml::SlidePart& layout) {
  const auto& name = layout.common_data.slide_name;
  return name ? "\"" + *name + "\"" : std::string("without a name");
}

// The destination's Title and Content layout: by that name, else the first
// of type obj, else the first layout.
std::size_t default_layout(const Presentation& destination) {
  // Index 0 as the last resort is valid only for a non-empty layout list, which map_import_layout
  // checks first.
  if (auto named = first_layout(destination, [](const pml::SlidePart& l) {
        return l.common_data.slide_name && *l.common_data.slide_name == "Title and Content";
      }))
    return *named;
  return first_layout(destination, [](const pml::SlidePart& l) { return layout_type_of(l) == "obj"; }).value_or(0);
}

}  // namespace

std::expected<LayoutChoice, KavloError> map_import_layout(const Presentation& destination, const Presentation& source,
                                                          std::size_t source_index) {
  // Must come before everything else: `told` and the default both index into this list.
  if (destination.layouts.empty())
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(kImportSlideLabel), "this presentation has no layout, pass a deck with a slide layout"});
  const std::optional<std::size_t> index = layout_index_of_slide(source, source_index);
  const pml::SlidePart* layout = index ? layout_model(source, *index) : nullptr;
  const std::string prefix = "source slide " + std::to_string(source_index) + " layout ";
  // Builds a line such as: source slide 2 layout "Agenda": mapped to destination layout 0 "Cover"
  // by its placeholders. Both numbers are printed as the indexes used here.
  auto told = [&](std::size_t chosen, std::string_view how) {
    return LayoutChoice{chosen, prefix + (layout != nullptr ? quoted_name(*layout) : std::string("unresolved")) +
                                    ": mapped to destination layout " + std::to_string(chosen) + " " +
                                    quoted_name(destination.layouts[chosen].layout.get()) + " " + std::string(how)};
  };
  if (layout == nullptr) return told(default_layout(destination), "as the default");
  // Names must match exactly, case included. An unnamed destination layout never equals a name,
  // and an unnamed source layout goes straight on to the type test.
  if (const auto& name = layout->common_data.slide_name)
    if (auto same = first_layout(destination, [&](const pml::SlidePart& l) { return l.common_data.slide_name == *name; }))
      return LayoutChoice{*same, std::nullopt};
  const std::string_view type = layout_type_of(*layout);
  // "cust" also stands for a missing type, so matching on it would pair unrelated user-drawn
  // layouts before their placeholders are compared.
  if (type != "cust")
    if (auto same = first_layout(destination, [&](const pml::SlidePart& l) { return layout_type_of(l) == type; }))
      return told(*same, "by its type " + std::string(type));
  const std::vector<std::string> signature = placeholder_signature(*layout);
  if (auto same = first_layout(destination,
                               [&](const pml::SlidePart& l) { return placeholder_signature(l) == signature; }))
    return told(*same, "by its placeholders");
  return told(default_layout(destination), "as the default");
}

}  // namespace kavlo::engine
