// Arranging the shapes of one collection (align, distribute): structural
// edits that publish only when the package bytes change. The placeholder
// lookups are in placeholders.cpp.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/shapes/arrange.h"
#include "engine/document/owner.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "owners/shape_edit_runner.h"
#include "pml/shape_tree/shape_tree.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

namespace shapes = engine::shapes;
namespace labels = owners::labels;

PendingError not_in_collection() {
  return pending(PyExc::ValueError, "shape owner is not in this presentation collection");
}

// --- Selection

struct Selection {
  engine::PartOwner owner;
  std::vector<std::size_t> collection;  // the group chain, empty for the part's tree
  std::vector<std::size_t> indices;     // sorted, unique
};

// Whether the collection at `path` can take edits: the part's tree or a
// group reached through groups only.
Status check_collection_for_edit(const PresentationState& state, const OwnerPath& path, engine::PartOwner owner,
                                 const std::vector<std::size_t>& chain) {
  if (chain.empty()) return {};
  auto tree = shapes::owner_tree(*state.document, owner);
  if (tree) {
    const pml::ShapeTreeChild* physical = shapes::follow_index_path((*tree)->children, chain);
    if (physical != nullptr && physical->get<pml::GroupShape>()) return {};
  }
  const pml::ShapeTreeChild* child = find_shape_child(*state.document, path);
  if (child != nullptr && child->get<pml::GroupShape>())
    return pending(PyExc::ValueError, "a group inside an mc:AlternateContent fallback cannot take new shapes");
  return pending(PyExc::ValueError, "shape is not a group");
}

Result<std::vector<PyRef>> collect_items(ShapeCollectionPayload& self, PyObject* iterable) {
  PyRef iterator = PyRef::steal(PyObject_GetIter(iterable));
  if (!iterator) return error_set;
  std::vector<PyRef> items;
  for (;;) {
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) return error_set;
      break;
    }
    Result<ShapePayload*> shape = arg_instance<ShapePayload>(item.get(), shape_class(), "shapes");
    if (!shape) return std::move(shape).error();
    Result<SharedClaim> claim = claim_shared(borrow_flag_of(**shape));
    if (!claim) return std::move(claim).error();
    if ((*shape)->presentation.get() != self.presentation.get()) return not_in_collection();
    items.push_back(std::move(item));
  }
  return items;
}

Result<Selection> build_selection(ShapeCollectionPayload& self, PyObject* iterable) {
  Result<std::vector<PyRef>> items = collect_items(self, iterable);
  if (!items) return std::move(items).error();
  Result<CollectionAt> at =
      resolve_collection_at(self.presentation.get(), self.handle, "shape collection", ".shapes", "owner is absent");
  if (!at) return std::move(at).error();
  auto part = part_owner_of_path(at->path);
  Selection out{engine_part_owner(part->first, part->second), {}, {}};
  for (std::uint64_t i : collect_segment_indices(at->path)) out.collection.push_back(static_cast<std::size_t>(i));
  if (Status editable = check_collection_for_edit(*at->state, at->path, out.owner, out.collection); !editable)
    return std::move(editable).error();
  for (const PyRef& item : *items) {
    const ShapePayload& shape = payload<ShapePayload>(item.get());
    if (Status checked = lift(check_handle(*at->state, shape.handle, "shape")); !checked)
      return std::move(checked).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(*at->state, shape.handle);
    if (!resolved) return pending(PyExc::IndexError, "shape owner absent");
    const OwnerPath& path = resolved->path;
    if (path.empty() || path.back().kind != SegmentKind::Shape)
      return pending(PyExc::ValueError, "shape has no physical member path");
    if (path.size() != at->path.size() + 1 || path.prefix(at->path.size()) != at->path) return not_in_collection();
    out.indices.push_back(static_cast<std::size_t>(path.back().index));
  }
  std::sort(out.indices.begin(), out.indices.end());
  if (std::adjacent_find(out.indices.begin(), out.indices.end()) != out.indices.end())
    return pending(PyExc::ValueError, "shape selection contains duplicates");
  return out;
}

// --- align and distribute

struct Keywords {
  std::string keyword;
  bool relative_to_slide = false;
};

Result<Keywords> read_keywords(PyObject* keyword, const char* keyword_name, PyObject* reference,
                               PyObject* relative_to, std::span<const std::string_view> accepted,
                               const char* unknown) {
  Result<std::string> text = arg_str(keyword, keyword_name);
  if (!text) return std::move(text).error();
  Result<std::optional<std::string>> ref = arg_optional_str(reference, "reference");
  if (!ref) return std::move(ref).error();
  Result<std::optional<std::string>> rel = arg_optional_str(relative_to, "relative_to");
  if (!rel) return std::move(rel).error();
  if (std::find(accepted.begin(), accepted.end(), *text) == accepted.end()) return pending(PyExc::ValueError, unknown);
  if (*ref && *rel && **ref != **rel) return pending(PyExc::ValueError, "reference and relative_to disagree");
  const std::string chosen = *rel ? **rel : (*ref ? **ref : std::string("selection"));
  if (chosen != "slide" && chosen != "selection") return pending(PyExc::ValueError, "unknown reference");
  return Keywords{std::move(*text), chosen == "slide"};
}

template <class Run>
PyResult arrange(ShapeCollectionPayload& self, PyObject* shapes_arg, const Keywords& keywords, Run run) {
  Result<Selection> selection = build_selection(self, shapes_arg);
  if (!selection) return std::move(selection).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  auto done = run(state, *selection, keywords);
  if (!done) return std::move(done.error());
  return py_none();
}

constexpr std::string_view kAlignments[] = {"left", "center", "right", "top", "middle", "bottom"};
constexpr std::string_view kDirections[] = {"horizontal", "vertical"};

}  // namespace

PyResult collection_align(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"shapes", "alignment", "reference", "relative_to", nullptr};
  PyObject *shapes_arg = nullptr, *alignment = nullptr, *reference = nullptr, *relative_to = nullptr;
  if (!parse_arguments(args, kwargs, "OO|O$O:align", keywords, &shapes_arg, &alignment, &reference, &relative_to))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Keywords> words =
      read_keywords(alignment, "alignment", reference, relative_to, kAlignments, "unknown alignment");
  if (!words) return std::move(words).error();
  return arrange(self, shapes_arg, *words, [](PresentationState& state, const Selection& s, const Keywords& k) {
    const auto at = std::find(std::begin(kAlignments), std::end(kAlignments), k.keyword) - std::begin(kAlignments);
    return run_align_shapes(state, labels::kShapeCollectionAlign, s.owner, s.collection, s.indices,
                            static_cast<shapes::Alignment>(at), k.relative_to_slide);
  });
}

PyResult collection_distribute(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"shapes", "direction", "reference", "relative_to", nullptr};
  PyObject *shapes_arg = nullptr, *direction = nullptr, *reference = nullptr, *relative_to = nullptr;
  if (!parse_arguments(args, kwargs, "OO|O$O:distribute", keywords, &shapes_arg, &direction, &reference,
                       &relative_to))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Keywords> words =
      read_keywords(direction, "direction", reference, relative_to, kDirections, "unknown direction");
  if (!words) return std::move(words).error();
  return arrange(self, shapes_arg, *words, [](PresentationState& state, const Selection& s, const Keywords& k) {
    const auto direction = k.keyword == "horizontal" ? shapes::Direction::Horizontal : shapes::Direction::Vertical;
    return run_distribute_shapes(state, labels::kShapeCollectionDistribute, s.owner, s.collection, s.indices,
                                 direction, k.relative_to_slide);
  });
}

}  // namespace kavlo::py
