/*
 * Reads ids and names from the children of a shape tree and locates children by path or by id.
 * Some kinds keep their cNvPr element as source text, which first_element_attribute reads anew on
 * each call; others hold a parsed id or an attribute list, so the per-kind switches choose where
 * to look. ShapeIdIndex walks the tree once and records a path for each id found, in the form
 * find_shape_child takes: one child index per level.
 */
#include "pml/shape_tree/ids/shape_ids.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// One leading plus is dropped, so "+7" and "007" both give 7, while "+" alone and "++7" give
// nothing.
std::optional<std::uint32_t> parse_shape_id_value(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps n within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the value is. For 4294967296 the last step makes
    // 429496729 * 10 + 6, one past the limit, and the value is refused.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

namespace {

// True when a raw attribute value has no reference and no byte outside
// ASCII: such a value cannot fail to decode.
bool is_plain_ascii_value(std::string_view raw) {
  for (char c : raw)
    if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The value of the attribute named exactly `wanted` on the first element of
// `text`; absent when the text has no readable first element, when any of
// its attributes is malformed, or when it has no such attribute. Every
// attribute is checked, but only the wanted one is decoded and copied: this
// runs for every shape an edit walks.
std::optional<std::string> first_element_attribute(std::string_view text, std::string_view wanted) {
  xml::Reader reader(text);
  xml::ElementCursor elements(reader, {}, xml::ScopeRule::Unchecked);
  auto first = elements.next_element();
  if (!first || *first == nullptr) return std::nullopt;
  const xml::Event& tag = (*first)->tag;
  std::optional<std::string> found;
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::nullopt;
    // The value is handed back only once the last attribute has been read, so a malformed
    // attribute after the wanted one still makes the result absent.
    if (!*a) return found;
    if (base::validate_utf8((*a)->name)) return std::nullopt;
    const std::string_view raw = (*a)->value;
    // The first match wins; a later attribute of the same name is only checked.
    const bool keep = !found && (*a)->name == wanted;
    // A value that cannot fail to decode needs no check, which spares a decoded copy for most
    // attributes; others are decoded below just to see whether they fail.
    if (!keep && is_plain_ascii_value(raw)) continue;
    auto value = xml::decode_attribute_value(raw, xml::ValueMode::Normalize10, tag.offset_of(raw));
    if (!value) return std::nullopt;
    if (keep) found = std::move(*value);
  }
}

}  // namespace

std::optional<std::uint32_t> parse_shape_id(std::string_view c_nv_pr_text) {
  auto id = first_element_attribute(c_nv_pr_text, "id");
  if (!id) return std::nullopt;
  return parse_shape_id_value(*id);
}

// The comparison is exact, so "TRUE" does not hide a picture, and neither does an element that
// cannot be read.
bool is_picture_hidden(const PictureNonVisual& non_visual) {
  const auto hidden = first_element_attribute(non_visual.c_nv_pr_source.view(), "hidden");
  return hidden && (*hidden == "1" || *hidden == "true");
}

std::optional<std::uint32_t> shape_id(const ShapeTreeChild& child) {
  switch (child.kind()) {
    case ShapeTreeChildKind::Shape: return parse_shape_id(child.get<ShapeElement>()->non_visual.c_nv_pr_source.view());
    case ShapeTreeChildKind::Picture: return parse_shape_id(child.get<Picture>()->non_visual.c_nv_pr_source.view());
    case ShapeTreeChildKind::GraphicFrame: return child.get<GraphicFrame>()->non_visual.id;
    case ShapeTreeChildKind::Group: return child.get<GroupShape>()->non_visual.id;
    case ShapeTreeChildKind::Connector:
      // The first attribute named id decides, even when its value does not parse.
      for (const auto& a : child.get<Connector>()->drawing_properties.attributes)
        if (a.name == "id") return parse_shape_id_value(a.value);
      return std::nullopt;
    case ShapeTreeChildKind::AlternateContent: {
      // Alternate content takes the id of its choice frame; without one it has none, and the
      // fallback children are not consulted.
      const auto& choice = child.get<AlternateContent>()->choice_frame;
      return choice ? (*choice)->non_visual.id : std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> frame_id_text(const GraphicFrame& frame) {
  const auto& nv = frame.non_visual;
  // The index is unset when the frame has no cNvPr chunk to read; it must be tested before it is
  // used as a subscript.
  if (!nv.c_nv_pr_index) return std::nullopt;
  return first_element_attribute(nv.content_chunks[*nv.c_nv_pr_index].view(), "id");
}

}  // namespace

// Gives the id as written, where shape_id gives the number: an id of "+7" comes back as "+7", and
// one of "abc" comes back here while shape_id finds none. Frames and groups are therefore read
// from their source texts, not from the stored number.
std::optional<std::string> shape_id_text(const ShapeTreeChild& child) {
  switch (child.kind()) {
    case ShapeTreeChildKind::Shape:
      return first_element_attribute(child.get<ShapeElement>()->non_visual.c_nv_pr_source.view(), "id");
    case ShapeTreeChildKind::Picture:
      return first_element_attribute(child.get<Picture>()->non_visual.c_nv_pr_source.view(), "id");
    case ShapeTreeChildKind::GraphicFrame: return frame_id_text(*child.get<GraphicFrame>());
    case ShapeTreeChildKind::Group: {
      const auto& nv = child.get<GroupShape>()->non_visual;
      if (!nv.c_nv_pr_position) return std::nullopt;
      return first_element_attribute(nv.child_texts[*nv.c_nv_pr_position].view(), "id");
    }
    case ShapeTreeChildKind::Connector:
      for (const auto& a : child.get<Connector>()->drawing_properties.attributes)
        if (a.name == "id") return a.value;
      return std::nullopt;
    case ShapeTreeChildKind::AlternateContent: {
      const auto& choice = child.get<AlternateContent>()->choice_frame;
      return choice ? frame_id_text(**choice) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> parse_shape_name(std::string_view c_nv_pr_text) {
  return first_element_attribute(c_nv_pr_text, "name");
}

namespace {

std::optional<std::string> frame_name(const GraphicFrame& frame) {
  const auto& nv = frame.non_visual;
  if (!nv.c_nv_pr_index) return std::nullopt;
  return parse_shape_name(nv.content_chunks[*nv.c_nv_pr_index].view());
}

}  // namespace

// Shapes and pictures return a stored name; frames and groups parse it from the cNvPr text on each
// call.
std::optional<std::string> shape_name(const ShapeTreeChild& child) {
  switch (child.kind()) {
    case ShapeTreeChildKind::Shape: return child.get<ShapeElement>()->non_visual.name;
    case ShapeTreeChildKind::Picture: return child.get<Picture>()->non_visual.name;
    case ShapeTreeChildKind::GraphicFrame: return frame_name(*child.get<GraphicFrame>());
    case ShapeTreeChildKind::Group: {
      const auto& nv = child.get<GroupShape>()->non_visual;
      if (!nv.c_nv_pr_position) return std::nullopt;
      return parse_shape_name(nv.child_texts[*nv.c_nv_pr_position].view());
    }
    case ShapeTreeChildKind::Connector:
      for (const auto& a : child.get<Connector>()->drawing_properties.attributes)
        if (a.name == "name") return a.value;
      return std::nullopt;
    case ShapeTreeChildKind::AlternateContent: {
      const auto& choice = child.get<AlternateContent>()->choice_frame;
      return choice ? frame_name(**choice) : std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// One body serves the const and the mutable lookup. Path {2, 0} means the first child of the
// tree's third child. An empty path gives null, as the root is not a child.
template <class Group, class Child>
Child* find_child(Group& tree, std::span<const std::uint64_t> path) {
  if (path.empty()) return nullptr;
  Group* group = &tree;
  Child* found = nullptr;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A child that is not a group leaves group null, so only the last step of a path may land on
    // one. The range test uses the full 64-bit index, before the cast could narrow it.
    if (!group || path[i] >= group->children.size()) return nullptr;
    found = &group->children[static_cast<std::size_t>(path[i])];
    group = found->template get<GroupShape>();
  }
  return found;
}

}  // namespace

const ShapeTreeChild* find_shape_child(const GroupShape& tree, std::span<const std::uint64_t> path) {
  return find_child<const GroupShape, const ShapeTreeChild>(tree, path);
}

ShapeTreeChild* find_shape_child(GroupShape& tree, std::span<const std::uint64_t> path) {
  return find_child<GroupShape, ShapeTreeChild>(tree, path);
}

// Visits children depth first, a parent before its children, using an explicit stack so that
// nesting depth does not use up the call stack. At the top of the loop path has one entry fewer
// than stack. For a tree holding a shape and then a group with one shape, the paths are {0}, {1}
// and {1, 0}.
ShapeIdIndex ShapeIdIndex::build(const GroupShape& tree) {
  ShapeIdIndex index;
  struct Frame {
    const GroupShape* group;
    std::size_t next;
  };
  std::vector<Frame> stack{{&tree, 0}};
  ShapeChildPath path;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.group->children.size()) {
      stack.pop_back();
      // The root's frame has no path entry, so path is already empty when that frame is popped.
      if (!path.empty()) path.pop_back();
      continue;
    }
    // The frame's position advances before any push, because push_back may move the frames and
    // leave top dangling.
    const std::size_t i = top.next++;
    const ShapeTreeChild& child = top.group->children[i];
    path.push_back(static_cast<std::uint32_t>(i));
    if (auto id = shape_id(child)) {
      index.by_id_[*id].push_back(path);
      ++index.count_;
    }
    // A group's entry stays on path while its children are visited and goes when its frame is
    // popped; any other child's entry is removed at once. Only groups are entered, so fallback
    // children of alternate content get no path.
    if (const auto* group = child.get<GroupShape>()) {
      stack.push_back(Frame{group, 0});
    } else {
      path.pop_back();
    }
  }
  return index;
}

// The span views storage inside the index, so it must not outlive it. Several paths under one id
// stand in visiting order; an unknown id gives an empty span.
std::span<const ShapeChildPath> ShapeIdIndex::find(std::uint32_t id) const {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return {};
  return it->second;
}

std::vector<std::uint32_t> ShapeIdIndex::duplicates() const {
  std::vector<std::uint32_t> out;
  for (const auto& [id, paths] : by_id_)
    if (paths.size() > 1) out.push_back(id);
  // Sorting makes the result ascending whatever order the map is walked in.
  std::sort(out.begin(), out.end());
  return out;
}

bool GroupShape::operator==(const GroupShape&) const = default;
bool AlternateContent::operator==(const AlternateContent&) const = default;

std::string_view shape_tree_child_kind_name(ShapeTreeChildKind kind) {
  switch (kind) {
    case ShapeTreeChildKind::Shape: return "Shape";
    case ShapeTreeChildKind::Picture: return "Picture";
    case ShapeTreeChildKind::GraphicFrame: return "GraphicFrame";
    case ShapeTreeChildKind::Group: return "Group";
    case ShapeTreeChildKind::Connector: return "Connector";
    case ShapeTreeChildKind::AlternateContent: return "AlternateContent";
  }
  // Reached only by a value outside the listed kinds, which gets an empty name.
  return {};
}

}  // namespace kavlo::pml
