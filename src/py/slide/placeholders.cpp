/*
 * Finds placeholder shapes in a shape collection, by idx or as the title, and reads the idx and
 * type of a single placeholder. Collection calls claim the Python object, resolve its handle to a
 * path in the live document, search there and keep just the position found. The search asks the
 * part's prepared index first and walks the children when there is none. The position is then
 * turned into a shape handle, after the resolved document state has been let go.
 */
#include "py/slide/placeholders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/shapes/placeholder_index.h"
#include "engine/document/presentation.h"
#include "owners/inventory.h"
#include "owners/resolve.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

// The index of the part tree a part-level path names; none for a path that
// goes into a group, and for a part without a model.
std::shared_ptr<const engine::PlaceholderIndex> part_index(const engine::Presentation& document,
                                                           const OwnerPath& path) {
  // The index answers for the part's own tree, so a path that descends into a group must not use
  // it: a position from the top level would name the wrong child there.
  if (!collect_segment_indices(path).empty()) return nullptr;
  auto part = part_owner_of_path(path);
  // Guards the lookup below against a path whose part index lies past the current number of parts.
  if (!part || part->second >= document_part_count(document, part->first)) return nullptr;
  const auto* model = document_part_model(document, part->first, static_cast<std::size_t>(part->second));
  return model == nullptr ? nullptr : engine::part_placeholder_index(*model);
}

// The first child of the collection at `path` that `matches` accepts.
template <class Match>
std::optional<std::size_t> first_placeholder(const engine::Presentation& document, const OwnerPath& path,
                                             Match matches) {
  const auto* children = shape_collection_children(document, path);
  // The path leads to no collection, which the callers see as nothing found.
  if (children == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < children->size(); ++i) {
    // The position counts every child, not the placeholders alone, because make_shape_handle needs
    // a place among all shapes: with a picture first and a title second, the title is at 1.
    const pml::Placeholder* ph = pml::placeholder_of((*children)[i]);
    if (ph != nullptr && matches(*ph)) return i;
  }
  return std::nullopt;
}

// When the part has an index its answer is final: an idx missing from it is not searched for again
// by walking.
std::optional<std::size_t> find_by_idx(const engine::Presentation& document, const OwnerPath& path,
                                       std::uint32_t wanted) {
  if (auto index = part_index(document, path)) {
    auto it = index->first_by_idx.find(wanted);
    if (it == index->first_by_idx.end()) return std::nullopt;
    return it->second;
  }
  // A placeholder without an idx counts as idx 0, the default of the file format, so looking up 0
  // finds it.
  return first_placeholder(document, path, [&](const pml::Placeholder& ph) { return ph.idx.value_or(0) == wanted; });
}

std::optional<std::size_t> find_title(const engine::Presentation& document, const OwnerPath& path) {
  if (auto index = part_index(document, path)) return index->first_title;
  return first_placeholder(document, path, &pml::is_title_placeholder);
}

}  // namespace

PyResult make_placeholder_collection(PyObject* presentation, ElementHandle handle) {
  return made(new_object<PlaceholderCollectionPayload>(placeholder_collection_class(), PyRef::borrow(presentation),
                                                       std::move(handle)));
}

// The inner block ends the use of the resolved document before make_shape_handle starts; `found`,
// a plain number, is all that leaves it. A collection without a title gives None, not an error.
PyResult collection_title(ShapeCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::optional<std::size_t> found;
  {
    Result<CollectionAt> at =
        resolve_collection_at(self.presentation.get(), self.handle, "shape collection", ".shapes", "owner is absent");
    if (!at) return std::move(at).error();
    found = find_title(*at->state->document, at->path);
  }
  if (!found) return py_none();
  return make_shape_handle(self.presentation.get(), self.handle, *found);
}

PyResult collection_placeholders(ShapeCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  {
    // The result is not used: resolving makes an absent or stale owner fail here and not at the
    // first lookup in the new collection.
    Result<CollectionAt> at =
        resolve_collection_at(self.presentation.get(), self.handle, "shape collection", ".shapes", "owner is absent");
    if (!at) return std::move(at).error();
  }
  return make_placeholder_collection(self.presentation.get(), self.handle);
}

// The key is a placeholder's idx and not its position: a placeholder with idx 10 is found under 10
// even when it is the second shape. If several share an idx, the first one wins.
PyResult placeholder_collection_getitem(PlaceholderCollectionPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint32_t> wanted = arg_u32(key, "placeholder_idx");
  if (!wanted) return std::move(wanted).error();
  std::optional<std::size_t> found;
  {
    Result<CollectionAt> at = resolve_collection_at(self.presentation.get(), self.handle, "placeholder collection",
                                                    ".placeholders", "shape owner is absent");
    if (!at) return std::move(at).error();
    found = find_by_idx(*at->state->document, at->path, *wanted);
  }
  if (!found) return pending(PyExc::IndexError, "placeholder index out of range");
  return make_shape_handle(self.presentation.get(), self.handle, *found);
}

// Reports a missing idx as 0, in step with find_by_idx, so the value can be used as a key of the
// placeholder collection.
PyResult placeholder_format_idx(PlaceholderFormatPayload& self) {
  Result<ShapeRead> read = read_shape_at(borrow_flag_of(self), self.presentation.get(), self.handle);
  if (!read) return std::move(read).error();
  if (read->child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  const pml::Placeholder* ph = pml::placeholder_of(*read->child);
  if (ph == nullptr) return pending(PyExc::ValueError, "shape is not a placeholder");
  return to_python(ph->idx.value_or(0));
}

PyResult placeholder_format_type(PlaceholderFormatPayload& self) {
  // "obj" is what the file format assumes when a placeholder gives no type.
  std::string token = "obj";
  {
    // The block copies the type name into `token` so that the read has ended before the Python
    // enum is called below.
    Result<ShapeRead> read = read_shape_at(borrow_flag_of(self), self.presentation.get(), self.handle);
    if (!read) return std::move(read).error();
    if (read->child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
    const pml::Placeholder* ph = pml::placeholder_of(*read->child);
    if (ph == nullptr) return pending(PyExc::ValueError, "shape is not a placeholder");
    if (ph->ph_type) {
      if (const auto* type = std::get_if<pml::PlaceholderType>(&*ph->ph_type))
        token = std::string(pml::placeholder_type_name(*type));
      else
        token = std::get<std::string>(*ph->ph_type);
    }
  }
  return shape_enum_call("PP_PLACEHOLDER", "from_xml", to_python(token));
}

}  // namespace kavlo::py
