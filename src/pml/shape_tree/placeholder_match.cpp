/*
 * Finds, for a placeholder, the shapes it inherits from by comparing keys of effective type and
 * idx. One walker visits a tree with an explicit stack and takes the comparison as a predicate, so
 * the layout search and the master search differ only in the rule they pass in. Inheritance is
 * resolved in two steps: the slide's key picks a layout shape, then that shape's own key picks the
 * master shape. Results are pointers into the searched tree and hold only while it lives
 * unchanged.
 */
#include "pml/shape_tree/placeholder_match.h"

#include <vector>

namespace kavlo::pml {

namespace {

// A value that holds another alternative than PlaceholderType equals no known type, so it falls in
// none of the classes below and matches only by idx or by full equality.
bool is_type(const PlaceholderTypeValue& value, PlaceholderType type) {
  const auto* known = std::get_if<PlaceholderType>(&value);
  return known && *known == type;
}

bool in_footer_class(const PlaceholderTypeValue& v) {
  return is_type(v, PlaceholderType::DateTime) || is_type(v, PlaceholderType::SlideNumber) ||
         is_type(v, PlaceholderType::Footer);
}

const Placeholder* placeholder_of(const ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  return ph ? &*ph : nullptr;
}

}  // namespace

const Placeholder* placeholder_of(const ShapeTreeChild& child) {
  const NonVisualAppProperties* properties = nullptr;
  if (const auto* shape = child.get<ShapeElement>()) properties = &shape->non_visual.app_properties;
  if (const auto* picture = child.get<Picture>()) properties = &picture->non_visual.app_properties;
  return properties != nullptr && properties->placeholder ? &*properties->placeholder : nullptr;
}

PlaceholderTypeValue placeholder_type_of(const Placeholder& placeholder) {
  return placeholder.ph_type ? *placeholder.ph_type : PlaceholderTypeValue(PlaceholderType::Body);
}

PlaceholderKey placeholder_key_of(const Placeholder& placeholder) {
  return PlaceholderKey{placeholder_type_of(placeholder), placeholder.idx};
}

bool in_body_class(const PlaceholderTypeValue& v) {
  return is_type(v, PlaceholderType::Body) || is_type(v, PlaceholderType::Subtitle) ||
         is_type(v, PlaceholderType::Object);
}
bool in_title_class(const PlaceholderTypeValue& v) {
  return is_type(v, PlaceholderType::Title) || is_type(v, PlaceholderType::CenteredTitle);
}

bool is_title_placeholder(const Placeholder& placeholder) { return in_title_class(placeholder_type_of(placeholder)); }

namespace {

// Testing only the wanted side for a class is enough: if just the candidate is in the body or
// title class, the last comparison is between different types and fails.
bool types_match(const PlaceholderKey& wanted, const PlaceholderKey& candidate) {
  if (in_body_class(wanted.type)) return in_body_class(candidate.type);
  if (in_title_class(wanted.type)) return in_title_class(candidate.type);
  return wanted.type == candidate.type;
}

}  // namespace

bool placeholder_keys_match(const PlaceholderKey& wanted, const PlaceholderKey& candidate) {
  if (in_footer_class(wanted.type) && in_footer_class(candidate.type)) return wanted.type == candidate.type;
  // Two idx values settle it with no fallback to type: {Object, 1} matches {Title, 1} but not
  // {Object, 2}.
  if (wanted.idx && candidate.idx) return *wanted.idx == *candidate.idx;
  return types_match(wanted, candidate);
}

namespace {

template <class Matches>
const ShapeElement* find_placeholder_where(const GroupShape& tree, const Matches& matches) {
  struct Frame {
    const std::vector<ShapeTreeChild>* children;
    std::size_t next;
  };
  std::vector<Frame> stack{{&tree.children, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children->size()) {
      stack.pop_back();
      continue;
    }
    // `next` moves on before any push, so the walk resumes at the following sibling. A push may
    // also reallocate the stack, after which `top` must not be used.
    const ShapeTreeChild& child = (*top.children)[top.next++];
    if (const auto* shape = child.get<ShapeElement>()) {
      const Placeholder* ph = placeholder_of(*shape);
      if (ph && matches(placeholder_key_of(*ph))) return shape;
    } else if (const auto* group = child.get<GroupShape>()) {
      stack.push_back(Frame{&group->children, 0});
    } else if (const auto* alternate = child.get<AlternateContent>(); alternate && alternate->fallback_children) {
      stack.push_back(Frame{&*alternate->fallback_children, 0});
    }
  }
  return nullptr;
}

}  // namespace

const ShapeElement* find_matching_placeholder(const GroupShape& tree, const PlaceholderKey& wanted) {
  return find_placeholder_where(tree, [&](const PlaceholderKey& key) { return placeholder_keys_match(wanted, key); });
}

const ShapeElement* find_master_placeholder(const GroupShape& tree, const PlaceholderKey& wanted) {
  // A master holds one placeholder of each kind: the kind decides, and the
  // idx only where no placeholder of the kind is there.
  if (const ShapeElement* by_type = find_placeholder_where(tree, [&](const PlaceholderKey& key) {
        return in_footer_class(wanted.type) ? wanted.type == key.type : types_match(wanted, key);
      }))
    return by_type;
  // Every shape of the kind has been ruled out by now, so only an equal idx can still match.
  return find_matching_placeholder(tree, wanted);
}

std::pair<const ShapeElement*, const ShapeElement*> find_inherited_placeholders(const Placeholder& placeholder,
                                                                                const GroupShape* layout,
                                                                                const GroupShape* master) {
  if (layout == nullptr) return {nullptr, nullptr};
  const ShapeElement* from_layout = find_matching_placeholder(*layout, placeholder_key_of(placeholder));
  if (from_layout == nullptr || master == nullptr) return {from_layout, nullptr};
  const ShapeElement* from_master =
      find_master_placeholder(*master, placeholder_key_of(*placeholder_of(*from_layout)));
  return {from_layout, from_master};
}

}  // namespace kavlo::pml
