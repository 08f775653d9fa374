// ShapeCollection.move, .remove and .group, Shape.ungroup,
// Shape.insert_picture and Shape.replace_image.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/publish.h"
#include "engine/shapes/group.h"
#include "engine/shapes/picture.h"
#include "engine/shapes/picture_replace.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "engine/shapes/remove.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "py/binding/arguments.h"
#include "py/binding/image_input.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops.h"
#include "py/shape/shape_ops_support.h"

namespace kavlo::py {

namespace {

namespace labels = owners::labels;

PendingError not_in_collection() {
  return pending(PyExc::ValueError, "shape owner is not in this presentation collection");
}

// A top-level collection (a part's tree) for move and remove.
Result<CollectionTarget> top_level_collection(ShapeCollectionPayload& self) {
  Result<CollectionTarget> target = resolve_collection_for_edit(self.presentation.get(), self.handle);
  if (!target) return std::move(target).error();
  // The chain is empty only for a collection that is a part's own tree. The move and remove edits
  // below pass no chain to the core, so this test is what keeps them on the right level.
  if (!target->chain.empty())
    return pending(PyExc::ValueError, "nested shape collections cannot remove or move shapes");
  return target;
}

// Normalises a Python index against `count`.
Result<std::uint64_t> normalize(std::int64_t index, std::uint64_t count) {
  // With a count of 5, index -1 becomes 4, while -6 becomes -1 and is refused, as is 5. With a
  // count of 0 every index is refused. Unlike a Python slice, nothing is clamped to the ends.
  std::int64_t i = index;
  if (i < 0) i += static_cast<std::int64_t>(count);
  if (i < 0 || static_cast<std::uint64_t>(i) >= count) return pending(PyExc::IndexError, "shape index out of range");
  return static_cast<std::uint64_t>(i);
}

// The index of `shape` among the children of the collection at `collection`
// (the segments before its last one must equal the collection's path).
Result<std::uint64_t> child_index_in(PyObject* presentation, const OwnerPath& collection, PyObject* shape_object,
                                     std::string_view absent) {
  Result<ShapePayload*> shape = arg_instance<ShapePayload>(shape_object, shape_class(), "shape");
  if (!shape) return std::move(shape).error();
  // The presentations are compared by identity, so a shape from another presentation object is
  // refused even if both decks hold the same content.
  if ((*shape)->presentation.get() != presentation) return not_in_collection();
  // Both shared claims end when this function returns. The callers need that, because they ask for
  // an exclusive claim on the same presentation afterwards.
  Result<SharedClaim> claim = claim_shared(borrow_flag_of(**shape));
  if (!claim) return std::move(claim).error();
  Result<SharedClaim> document = claim_presentation_shared(presentation);
  if (!document) return std::move(document).error();
  const PresentationState& state = presentation_state(presentation);
  if (auto checked = check_handle(state, (*shape)->handle, "shape"); !checked) return std::move(checked.error());
  // The handle is turned into a current path before anything is compared, since the index wanted
  // is the one the shape has now. The caller supplies the text for a shape that no longer
  // resolves.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, (*shape)->handle);
  if (!resolved) return pending(PyExc::IndexError, std::string(absent));
  const OwnerPath& path = resolved->path;
  // A direct child has exactly one segment more than its collection. For a collection at Slide 0,
  // the path Slide 0, Shape 2 yields index 2, while Slide 0, Shape 2, Shape 1 lies one level too
  // deep and is refused.
  if (path.size() != collection.size() + 1) return not_in_collection();
  for (std::size_t i = 0; i < collection.size(); ++i)
    if (!(path[i] == collection[i])) return not_in_collection();
  if (path[path.size() - 1].kind != SegmentKind::Shape) return not_in_collection();
  return path[path.size() - 1].index;
}

Result<std::vector<std::size_t>> build_selection(ShapeCollectionPayload& self, const OwnerPath& collection,
                                                 PyObject* shapes) {
  // Any iterable will do, including a generator, so each step of the loop may run Python code. No
  // claim on the presentation taken here is held across those steps.
  PyRef iterator = PyRef::steal(PyObject_GetIter(shapes));
  if (!iterator) return error_set;
  std::vector<std::size_t> selected;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    Result<std::uint64_t> index = child_index_in(self.presentation.get(), collection, item.get(), "shape owner absent");
    if (!index) return std::move(index).error();
    selected.push_back(static_cast<std::size_t>(*index));
  }
  // PyIter_Next returns null both at the end and on an exception. Without this test an iterable
  // that fails halfway would pass for a shorter selection.
  if (PyErr_Occurred()) return error_set;
  // A copy is sorted so that equal indices become neighbours, and the selection itself keeps the
  // order given. For 4, 1, 4 the copy reads 1, 4, 4 and the pair of fours is found.
  std::vector<std::size_t> sorted = selected;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return pending(PyExc::ValueError, "shape selection contains duplicates");
  return selected;
}

}  // namespace

// Both positions are Python indices into the same collection and are normalised against one count,
// taken when the collection was resolved. Type errors in either argument come before any complaint
// about the collection.
PyResult collection_move(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"from_", "to", nullptr};
  PyObject *from_object = nullptr, *to_object = nullptr;
  if (!parse_arguments(args, kwargs, "OO:move", kKeywords, &from_object, &to_object)) return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::int64_t> from_value = arg_i64(from_object, "from_");
  if (!from_value) return std::move(from_value).error();
  Result<std::int64_t> to_value = arg_i64(to_object, "to");
  if (!to_value) return std::move(to_value).error();
  Result<CollectionTarget> target = top_level_collection(self);
  if (!target) return std::move(target).error();
  Result<std::uint64_t> from = normalize(*from_value, target->count);
  if (!from) return std::move(from).error();
  Result<std::uint64_t> to = normalize(*to_value, target->count);
  if (!to) return std::move(to).error();
  // The comparison follows normalisation, so from_ -1 and to 4 in a collection of five count as
  // the same place. The call then succeeds without cloning or committing anything.
  if (*from == *to) return PyRef::borrow(Py_None);
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  // The move is tried on the clone, so an error from the core leaves the live document as it was.
  if (auto moved = engine::shapes::move_shape(staged, target->owner, *from, *to); !moved)
    return owners::core_error_pending(moved.error());
  // The shapes between the two positions change their indices as well, so the proofs are built
  // from both indices. They come from the live owners before the commit.
  const owners::OwnerProofs proofs = owners::collect_move_proofs(state.owners, target->path, *from, *to);
  if (Status done = commit_structural_edit(*claim, state, std::move(staged), labels::kShapeCollectionMove, proofs); !done)
    return std::move(done).error();
  return PyRef::borrow(Py_None);
}

PyResult collection_remove(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"shape", nullptr};
  PyObject* shape = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove", kKeywords, &shape)) return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The collection is resolved first because its path is what the shape is compared with. A nested
  // collection is therefore refused before the shape argument is even examined.
  Result<CollectionTarget> target = top_level_collection(self);
  if (!target) return std::move(target).error();
  PyObject* presentation = self.presentation.get();
  // This must finish before the exclusive claim below is requested, because it takes shared claims
  // on the shape and on the presentation itself.
  Result<std::uint64_t> index = child_index_in(presentation, target->path, shape, "shape owner is absent");
  if (!index) return std::move(index).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto removed = engine::shapes::remove_shape(staged, target->owner, static_cast<std::size_t>(*index)); !removed)
    return owners::core_error_pending(removed.error());
  // Removing a shape moves its later siblings down by one: taking out index 2 of five turns 3 and
  // 4 into 2 and 3. The removed index lets the proofs account for that shift.
  const owners::OwnerProofs proofs = owners::collect_removal_proofs(state.owners, target->path, *index);
  if (Status done = commit_structural_edit(*claim, state, std::move(staged), labels::kShapeCollectionRemove, proofs);
      !done)
    return std::move(done).error();
  return PyRef::borrow(Py_None);
}

PyResult collection_group(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"shapes", nullptr};
  PyObject* shapes = nullptr;
  if (!parse_arguments(args, kwargs, "O:group", kKeywords, &shapes)) return error_set;
  // A shared claim is taken here, unlike in move and remove, because the argument is iterated
  // under it. Code run by the iterable can still take shared claims on this collection.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<CollectionTarget> target = resolve_collection_for_edit(presentation, self.handle);
  if (!target) return std::move(target).error();
  Result<std::vector<std::size_t>> selection = build_selection(self, target->path, shapes);
  if (!selection) return std::move(selection).error();
  // An empty iterable is an error and not a silent success, as there would be no group to return.
  if (selection->empty()) return pending(PyExc::ValueError, "empty group selection");
  // The reader of the iterable may have changed the deck.
  target = resolve_collection_for_edit(presentation, self.handle);
  if (!target) return std::move(target).error();
  OwnerPath group_path;
  {
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    PyRef keep = PyRef::borrow(presentation);
    PresentationState& state = presentation_state(presentation);
    engine::Presentation staged = engine::clone_document(*state.document);
    // The core answers with the index at which the new group stands. That index serves twice, for
    // the proofs of the regrouped shapes and for the path of the returned shape.
    auto first = engine::shapes::group_shapes(staged, target->owner, target->chain, *selection);
    if (!first) return owners::core_error_pending(first.error());
    // Collecting these proofs can itself fail. It happens before the commit, so in that case the
    // staged group is dropped and the deck stays as it was.
    auto proofs = owners::collect_group_span_proofs(state.owners, target->path, *first, selection->size());
    if (!proofs) return std::move(proofs.error());
    group_path = target->path.with(SegmentKind::Shape, *first);
    if (Status done = commit_structural_edit(*claim, state, std::move(staged), labels::kShapeCollectionGroup, *proofs);
        !done)
      return std::move(done).error();
  }
  // The shape object is built from the path once the block has ended and the exclusive claim with
  // it.
  return make_shape_at(presentation, group_path);
}

PyResult shape_ungroup(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<ShapeTarget> target = resolve_shape_for_edit(self, "group owner absent");
  if (!target) return std::move(target).error();
  // The parent path is the group's path without its last segment, and the parent chain is likewise
  // the group's chain without its last index. A group at Slide 0, Shape 3 with chain {3} gives the
  // parent Slide 0, index 3 and an empty chain.
  OwnerPath parent;
  for (std::size_t i = 0; i + 1 < target->path.size(); ++i) parent.push_back(target->path[i]);
  std::vector<std::size_t> chain = target->chain;
  const std::size_t index = chain.back();
  chain.pop_back();
  std::size_t count = 0;
  {
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    PyRef keep = PyRef::borrow(presentation);
    PresentationState& state = presentation_state(presentation);
    engine::Presentation staged = engine::clone_document(*state.document);
    // The core reports how many members were freed. The count is needed for the proofs and, after
    // the block, for building the result.
    auto members = engine::shapes::ungroup_shape(staged, target->owner, chain, index);
    if (!members) return owners::core_error_pending(members.error());
    count = *members;
    auto proofs = owners::prove_group_children(state.owners, parent, index, count);
    if (!proofs) return std::move(proofs.error());
    if (Status done = commit_structural_edit(*claim, state, std::move(staged), labels::kShapeUngroup, *proofs); !done)
      return std::move(done).error();
  }
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  // The freed members take consecutive places starting where the group stood. With index 3 and two
  // members the list holds the shapes at 3 and 4, and with no members it is empty. The edit is
  // already committed here, so an error in this loop does not bring the group back.
  for (std::size_t j = index; j < index + count; ++j) {
    PyResult shape = make_shape_at(presentation, parent.with(SegmentKind::Shape, j));
    if (!shape) return shape;
    // PyList_Append takes its own reference, so the one held by shape may go at the end of each
    // turn.
    if (PyList_Append(list.get(), shape->get()) != 0) return error_set;
  }
  return list;
}

PyResult shape_insert_picture(ShapePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"image_file", nullptr};
  PyObject* image = nullptr;
  if (!parse_arguments(args, kwargs, "O:insert_picture", kKeywords, &image)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    // A stale handle is reported before the image is read, so the reader is not called in vain.
    // The shared claim is confined to this block and is gone when the reader's Python code runs.
    if (auto checked = check_handle(presentation_state(presentation), self.handle, "shape"); !checked)
      return std::move(checked.error());
  }
  Result<ImageInput> input = read_image_input(image);
  if (!input) return std::move(input).error();
  OwnerPath path;
  {
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    PyRef keep = PyRef::borrow(presentation);
    PresentationState& state = presentation_state(presentation);
    // Reading the image may have changed the deck, so the handle is checked again, now under the
    // claim that also covers the edit.
    if (auto checked = check_handle(state, self.handle, "shape"); !checked) return std::move(checked.error());
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "placeholder owner is absent");
    path = resolved->path;
    // Every segment must be a Slide or a Shape. A path that runs through another kind of owner is
    // refused here, before anything is cloned.
    for (const Segment& segment : path)
      if (segment.kind != SegmentKind::Slide && segment.kind != SegmentKind::Shape)
        return pending(PyExc::ValueError, "picture insertion requires a physical slide placeholder");
    auto slide = slide_index_of_path(path);
    if (!slide) return std::move(slide.error());
    // The indices come as 64-bit integers and are copied into the size_t chain that the core
    // expects.
    const std::vector<std::uint64_t> indices = collect_segment_indices(path);
    const std::vector<std::size_t> chain(indices.begin(), indices.end());
    engine::Presentation staged = engine::clone_document(*state.document);
    if (auto filled = engine::shapes::insert_picture_into_placeholder(staged, static_cast<std::size_t>(*slide), chain,
                                                                      input->bytes, input->name);
        !filled)
      return owners::core_error_pending(filled.error());
    // The snapshot starts with the current owners and is then narrowed with respect to the path of
    // the filled placeholder. This has to be done before the commit, which takes the result.
    owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
    owners::retain_owners_outside_path(proofs, state.owners, path);
    if (Status done = commit_structural_edit(*claim, state, std::move(staged), labels::kShapeInsertPicture, proofs);
        !done)
      return std::move(done).error();
  }
  // The picture takes the place of the placeholder, so the new shape object is made at the very
  // path that was resolved for the edit.
  return make_shape_at(presentation, path);
}

PyResult shape_replace_image(ShapePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"image_file", nullptr};
  PyObject* image = nullptr;
  if (!parse_arguments(args, kwargs, "O:replace_image", kKeywords, &image)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // The picture is remembered by its shape id and not by its index. The reader may run Python code
  // that reorders the shapes, and an index taken before it could then point at a different one.
  std::uint32_t id = 0;
  Result<ShapeTarget> target = resolve_shape_for_edit(self, "shape index out of range");
  if (!target) return std::move(target).error();
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const pml::ShapeTreeChild* child = live_child(*presentation_state(presentation).document, target->path);
    if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
    // The kind is checked before the image is read, so a call on a shape that is no picture fails
    // without touching the image argument.
    if (child->get<pml::Picture>() == nullptr) return pending(PyExc::ValueError, "shape is not a picture");
    auto found = pml::shape_id(*child);
    if (!found) return owners::core_error_pending(engine::KavloError::InvalidShapeMutation{
        "replace picture image", "picture has no shape id"});
    id = *found;
  }
  // The shared claim from the block above has ended, so the reader may use the presentation.
  // Everything needed afterwards, the owner and the id, has been copied out.
  Result<ImageInput> input = read_image_input(image);
  if (!input) return std::move(input).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  // The picture is searched for by id in a clone of the document as it is now. If the replacement
  // fails, the clone is dropped and the live document keeps its image.
  if (auto replaced = engine::shapes::replace_picture_image(staged, target->owner, id, input->bytes, input->name);
      !replaced)
    return owners::core_error_pending(replaced.error());
  // In place: the revision stays and every handle stays valid.
  engine::Presentation previous = std::exchange(*state.document, std::move(staged));
  // The claim is given up by hand because previous still holds the old document. Locals are
  // destroyed in reverse order, so without this line the old document would be torn down while the
  // presentation was still claimed.
  claim->release();
  return PyRef::borrow(Py_None);
}

}  // namespace kavlo::py
