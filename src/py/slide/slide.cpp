// The slide, layout, master and theme classes and their iterators.
//
// Slides, layouts and masters, their collections and iterators are handles
// over the live document of their `Presentation` object: every member checks
// its handle, resolves it again and reads what is there now. The slide-list
// edits (`SlideCollection.move`, `SlideCollection.remove`) run as
// transactions: exclusive claim, staging copy, core edit, owner proofs,
// reconciliation under the member's label, commit.
#include "py/slide/slide.h"
#include "py/text/text.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/slides/slide_ops.h"
#include "opc/package.h"
#include "pml/parts/layout_list.h"
#include "py/dml/dml.h"
#include "py/binding/element.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/state.h"
#include "owners/transaction.h"
#include "py/presentation/presentation.h"
#include "py/slide/master_theme.h"
#include "py/slide/placeholders.h"
#include "py/shape/shape.h"
#include "py/slide/slide_layout_members.h"
#include "py/slide/slide_comments.h"
#include "py/slide/slide_media.h"
#include "py/slide/slide_members.h"
#include "base/ascii.h"
#include "base/propagate.h"

namespace kavlo::py {

namespace {

// --- Small conversions

// An object made by the binding, or the error it set.

PyRef not_implemented() { return PyRef::borrow(Py_NotImplemented); }

// The document state behind a `Presentation` object.
PresentationState& state_of(PyObject* presentation) { return presentation_state(presentation); }

// A handle captured for `path` at the current revision, under a shared claim
// that is given back before the handle is returned.
Result<ElementHandle> capture_now(PyObject* presentation, const OwnerPath& path) {
  // The claim covers the capture, which reads the owner records, and ends on return. The handle
  // therefore describes the document as of this call.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // The slide inventory token is used whatever the path's segment is, so handles captured here for
  // layouts and masters carry it as well.
  return lift(capture_handle_owner(state, state.slide_inventory, path));
}

// The document state under a shared claim on the `Presentation` object, once
// `handle` has passed the foreign and stale checks under `kind` and `tail`.
struct CheckedState {
  // The pointer below may be used only while this claim is held. Both travel in one struct so that
  // a caller keeps the claim for as long as it keeps the pointer.
  SharedClaim claim;
  const PresentationState* state;
};

// The claim comes before the handle check because the check itself reads the state. On success the
// claim is moved into the result and never dropped in between, so what was checked still holds
// when the caller reads.
Result<CheckedState> check_now(PyObject* presentation, const ElementHandle& handle, std::string_view kind,
                               std::string_view tail = {}) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  if (Status checked = lift(check_handle(state, handle, kind, tail)); !checked) return std::move(checked).error();
  return CheckedState{std::move(*claim), &state};
}

// --- The slide, layout and master lists

// What tells the three lists apart: the collection payload, the kind and
// access tail of its stale message, the item name of the sequence messages,
// the list's length and the maker of one item.
struct SlideList {
  using Collection = SlideCollectionPayload;
  using Iterator = SlideIteratorPayload;
  // The constants go into messages shown to Python users: kind and tail into the one for a stale
  // handle, item into the index errors.
  static constexpr std::string_view kind = "slide collection";
  static constexpr std::string_view tail = ".slides";
  static constexpr std::string_view item = "slide";
  static std::size_t size(const engine::Presentation& document) { return document.slides.size(); }
  // Takes no claim itself; new_slide_handle claims the presentation, so callers must not hold it
  // exclusively here.
  static PyResult make(PyObject* presentation, std::uint64_t index) { return new_slide_handle(presentation, index); }
  static const ClassDef& iterator_class() { return slide_iterator_class(); }
};

// Has the same members as SlideList, since the collection templates use them by name. The index
// runs over the document's whole layout list, not over the layouts of one master.
struct LayoutList {
  using Collection = SlideLayoutCollectionPayload;
  using Iterator = SlideLayoutIteratorPayload;
  static constexpr std::string_view kind = "slide layout collection";
  static constexpr std::string_view tail = ".slide_layouts";
  static constexpr std::string_view item = "slide layout";
  static std::size_t size(const engine::Presentation& document) { return document.layouts.size(); }
  static PyResult make(PyObject* presentation, std::uint64_t index) {
    return new_slide_layout_handle(presentation, index);
  }
  static const ClassDef& iterator_class() { return slide_layout_iterator_class(); }
};

// Has no Iterator type and no iterator_class, because masters are iterated through a tuple in
// slide_master_collection_iter. Using collection_iter or iterator_next with this list would not
// compile.
struct MasterList {
  using Collection = SlideMasterCollectionPayload;
  static constexpr std::string_view kind = "slide master collection";
  static constexpr std::string_view tail = ".slide_masters";
  static constexpr std::string_view item = "slide master";
  static std::size_t size(const engine::Presentation& document) { return document.masters.size(); }
  static PyResult make(PyObject* presentation, std::uint64_t index) {
    return new_slide_master_handle(presentation, index);
  }
};

// The list's current length, read under a shared claim on `presentation`
// after the collection handle's checks.
template <class List>
Result<std::uint64_t> list_count(PyObject* presentation, const ElementHandle& handle) {
  // The claim inside `checked` ends on return, so the number tells the length at this moment; an
  // edit made later can outdate it.
  Result<CheckedState> checked = check_now(presentation, handle, List::kind, List::tail);
  if (!checked) return std::move(checked).error();
  return static_cast<std::uint64_t>(List::size(*checked->state->document));
}

// What every collection member starts with: a shared claim on the
// collection object, held for the whole member, and the list's checked
// length.
struct Counted {
  // This claim is on the collection object alone. The presentation is free again, which lets
  // collection members start an edit that claims it exclusively while they still hold a Counted.
  SharedClaim own;
  std::uint64_t count;
};

// Claims the object first and the presentation second, and gives the second claim back before
// returning. The count is therefore a reading and not a guarantee once other code has run.
template <class List>
Result<Counted> claim_and_count(typename List::Collection& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = list_count<List>(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return Counted{std::move(*own), *count};
}

// A failed handle check becomes a Python exception here, so a stale collection never passes for an
// empty one.
template <class List>
Result<Py_ssize_t> collection_len(typename List::Collection& self) {
  Result<Counted> counted = claim_and_count<List>(self);
  if (!counted) return std::move(counted).error();
  return static_cast<Py_ssize_t>(counted->count);
}

// sequence_getitem interprets the key and calls the lambda for the positions it selects; the count
// passed in is the one taken before the key was converted.
template <class List>
PyResult collection_getitem(typename List::Collection& self, PyObject* key) {
  Result<Counted> counted = claim_and_count<List>(self);
  if (!counted) return std::move(counted).error();
  PyObject* presentation = self.presentation.get();
  return sequence_getitem(key, counted->count, List::item, [&](std::uint64_t i) -> PyResult {
    // Converting the key runs Python code, which may have changed the deck:
    // check the collection again before making each item.
    Result<Counted> now = claim_and_count<List>(self);
    if (!now) return std::move(now).error();
    // An example: the key was worked out against five slides, and its conversion removed two.
    // Position 4 then meets a count of 3 and raises IndexError instead of reaching past the list.
    if (i >= now->count) return pending(PyExc::IndexError, std::string(List::item) + " index out of range");
    return List::make(presentation, i);
  });
}

// The live iterator over the list, from its first position.
template <class List>
PyResult collection_iter(typename List::Collection& self) {
  Result<Counted> counted = claim_and_count<List>(self);
  if (!counted) return std::move(counted).error();
  // The iterator gets the collection's handle and the position 0, with no copy of the list, so the
  // length is asked for anew at each step.
  return made(new_object<typename List::Iterator>(List::iterator_class(), self.presentation, self.handle,
                                                  std::uint64_t{0}));
}

// One step of a live iterator: one position a step against the length of
// the moment; a stale collection handle fails the step.
template <class List>
PyResult iterator_next(typename List::Iterator& self) {
  // Exclusive, because the step changes `position`: a second call that enters while this one runs
  // is refused and cannot hand out the same position twice.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = list_count<List>(self.presentation.get(), self.collection);
  if (!count) return std::move(count).error();
  // An empty result without an error ends the loop. The position stays where it is, so if the list
  // has grown by a later call, and the handle still passes its checks, the iterator goes on from
  // there.
  if (self.position >= *count) return PyRef();
  // The position advances before the item is made. If making it fails, the next call moves on to
  // the following item and does not repeat the failure.
  std::uint64_t position = self.position++;
  return List::make(self.presentation.get(), position);
}

// A collection object bound to one inventory token of the presentation.
template <class P>
PyResult new_inventory_collection(PyObject* presentation, const ClassDef& cls,
                                  TokenRef PresentationState::*inventory) {
  // The pointer to member chooses the inventory token, so one body serves layouts and masters. The
  // claim keeps the state still while the token is copied into the handle.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // The path is empty because the handle stands for the list as a whole and names no item; the
  // inventory token is what ties it to the presentation.
  auto handle = new_element_handle(state.counter, OwnerPath{}, TokenList{state.*inventory});
  if (!handle) return std::move(handle.error());
  return made(new_object<P>(cls, PyRef::borrow(presentation), std::move(*handle)));
}

// --- Members of one slide, layout or master

// What those members start with: a shared claim on the object, held for the
// whole member, and the index `resolve` finds for it now.
struct Claimed {
  SharedClaim own;
  // Found under a presentation claim that has since been given back. Members that index a vector
  // with it compare it with the size again under their own claim.
  std::uint64_t index;
};

// `resolve` is one of resolve_slide_handle, resolve_layout_handle and resolve_master_handle;
// passing it in lets the three classes share this opening. The claim on the object is taken first,
// so a member that works on an object held exclusively fails before it looks at the document.
template <class P>
Result<Claimed> claim_and_resolve(P& self, Result<std::uint64_t> (*resolve)(const P&)) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  return Claimed{std::move(*own), *index};
}

// The same, with a shared claim on the `Presentation` object under which
// the member reads the document.
struct Reading {
  Claimed at;
  SharedClaim claim;
  // Points into the presentation's state and is valid while `claim` above is held. Moving a
  // Reading is harmless, since the claim moves along with the pointer.
  const engine::Presentation* document;
};

// The presentation is claimed twice, once inside `resolve` and once here, with a gap between the
// two. That is why the members below test the index against the list again before using it.
template <class P>
Result<Reading> claim_and_read(P& self, Result<std::uint64_t> (*resolve)(const P&)) {
  Result<Claimed> at = claim_and_resolve(self, resolve);
  if (!at) return std::move(at).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return Reading{std::move(*at), std::move(*claim), state_of(self.presentation.get()).document.get()};
}

// The whole part as an `Element`, through a handle captured afresh for the
// object's current index.
template <class P>
PyResult part_element(P& self, Result<std::uint64_t> (*resolve)(const P&), SegmentKind segment,
                      ElementOwnerKind kind) {
  // `at` stays alive to the end of the function, so the object remains claimed while the new
  // handle and view are made.
  Result<Claimed> at = claim_and_resolve(self, resolve);
  if (!at) return std::move(at).error();
  // The object's own handle is not reused: this one is made for the bare part path at the index
  // just found. `segment` and `kind` have to name the same sort of part, since one builds the path
  // and the other tells the element view what it shows.
  Result<ElementHandle> handle = capture_now(self.presentation.get(), OwnerPath{{segment, at->index}});
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, kind);
}

// The children of the part's shape tree, through a collection handle
// captured afresh for the object's current index.
template <class P>
PyResult part_shapes(P& self, Result<std::uint64_t> (*resolve)(const P&), SegmentKind segment) {
  Result<Claimed> at = claim_and_resolve(self, resolve);
  if (!at) return std::move(at).error();
  // A path with a single segment addresses the part's top-level shape tree; paths into groups
  // would have further segments.
  Result<ElementHandle> handle = capture_now(self.presentation.get(), OwnerPath{{segment, at->index}});
  if (!handle) return std::move(handle).error();
  return make_shape_collection(self.presentation.get(), std::move(*handle));
}

// The placeholder lookup of the part's shape tree, through a collection
// handle captured afresh for the object's current index.
template <class P>
PyResult part_placeholders(P& self, Result<std::uint64_t> (*resolve)(const P&), SegmentKind segment) {
  Result<Claimed> at = claim_and_resolve(self, resolve);
  if (!at) return std::move(at).error();
  // The same path as in part_shapes. With no group segment in it, the placeholder lookups can use
  // the index kept for the part.
  Result<ElementHandle> handle = capture_now(self.presentation.get(), OwnerPath{{segment, at->index}});
  if (!handle) return std::move(handle).error();
  return make_placeholder_collection(self.presentation.get(), std::move(*handle));
}

// --- Comparison of slides, layouts and masters

// Slides and layouts are the same when their handles are bound to the same
// owner.
template <class P>
bool same_owner(const P& a, const P& b) {
  // Positions play no part, so two Slide objects taken before and after a move are equal if they
  // are bound to the same owner. Token ids are compared by compare_handles only after it has found
  // both objects to belong to one presentation.
  return handle_owner_token_id(a.handle) == handle_owner_token_id(b.handle);
}

// == and != by `equal(self, other_payload)`; the four orderings are not
// defined. Equality takes a shared claim on `self`; another object of the
// class that is held exclusively compares unequal.
template <class P, class Equal>
PyResult compare_handles(P& self, PyObject* other, int op, const ClassDef& cls, Equal equal) {
  switch (op) {
    case Py_EQ: {
      Result<SharedClaim> claim = claim_shared(borrow_flag_of(self));
      if (!claim) return std::move(claim).error();
      // An object of another class gives False and not NotImplemented, so comparing a slide with a
      // string is simply unequal.
      P* that = payload_if<P>(other, cls);
      // A negative borrow state means that the other object is held exclusively. Its members may
      // be changing, so they are not read.
      if (that == nullptr || borrow_flag(other).state() < 0) return to_python(false);
      // The presentations are compared by identity first, because the keys `equal` looks at have
      // meaning within one deck only: two decks can each have a master with the same part name.
      return to_python(self.presentation.get() == that->presentation.get() && equal(self, *that));
    }
    case Py_NE: {
      // Answers by asking for == and inverting the result, so the two operators cannot disagree
      // and an error raised by == is passed on. No claim is taken here, as the == call takes its
      // own.
      PyRef equal_result = PyRef::steal(PyObject_RichCompare(object_of(self), other, Py_EQ));
      if (!equal_result) return error_set;
      int truth = PyObject_IsTrue(equal_result.get());
      if (truth < 0) return error_set;
      return to_python(truth == 0);
    }
    case Py_LT:
    case Py_LE:
    case Py_GT:
    case Py_GE:
      // NotImplemented makes Python try the other operand and then raise TypeError, so sorting
      // slides fails instead of giving an arbitrary order.
      return not_implemented();
    default:
      throw_internal_fault("invalid compareop");
  }
}

// --- The transaction of a slide-list edit

// Runs `edit` on a staging copy of the live document under the exclusive
// claim, proves the slide owners by `change`, reconciles under `label` and
// commits. Any failure leaves the presentation as it was.
template <class Edit>
Status run_slide_list_edit(PyObject* presentation, std::string_view label, SlideListEdit change, Edit edit) {
  // Exclusive from the clone to the commit: a change made by someone else in between would be lost
  // when the staged document takes the live one's place.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // Holds the presentation alive on the function's own account, since `state` is a reference into
  // it.
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = state_of(presentation);
  engine::Presentation staged = engine::clone_document(*state.document);
  // `edit` has touched only the clone, so returning here discards the attempt and the live
  // document keeps its slides.
  if (auto edited = edit(staged); !edited) return core_error_pending(edited.error());
  // The proofs link the owners known before the edit with their places after it, worked out from
  // `change`. They are taken from the live records, so this has to come before the commit replaces
  // them.
  auto proofs = collect_slide_owner_proofs(state.owners, change);
  if (!proofs) return std::move(proofs.error());
  // Compares the numbers of layouts and masters before and after the edit, so that the retirement
  // can take account of an edit that altered them too.
  InventoryRetirement retire = inventory_retirement(label, state.document->layouts.size(), staged.layouts.size(),
                                                    state.document->masters.size(), staged.masters.size());
  // All that can still fail for want of matching owners is done here, ahead of the publication;
  // its result is handed to the commit as a whole.
  auto prepared = reconcile_owner_inventory(state, staged, label, *proofs, retire);
  if (!prepared) return std::move(prepared.error());
  // On success the staged document is live and the previous one comes back in `replaced`, so that
  // this function decides when to free it.
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // Releasing the replaced document takes time in proportion to the deck;
  // it happens after the claim is given back.
  claim->release();
  engine::Presentation released = std::move(*replaced);
  return {};
}

// --- Layouts of one master

// Part names folded for lookups; OPC part names compare ignoring ASCII case.
std::string folded(std::string_view name) {
  // Works byte by byte on ASCII letters, so bytes of multi-byte characters pass through unchanged.
  // Both the map keys and the lookups must go through this, or names that differ in case would not
  // meet.
  std::string out(name);
  for (char& c : out) c = base::lower_ascii(c);
  return out;
}

// The layout indexes of master `m`, in the order of its layout list: the
// entries whose relationship leads to a layout of the document. Entries
// whose relationship is missing, of another type or leads to no known
// layout are passed over; an External target is refused.
std::expected<std::vector<std::uint64_t>, engine::KavloError> list_master_layouts(const engine::Presentation& document,
                                                                                 std::size_t m) {
  const engine::MasterEntry& master = document.masters[m];
  // An entry the list cannot hold is left out here (validate() reports it):
  // the layouts the other entries name are still listed.
  auto readable = pml::read_readable_layout_id_list(master.master.get());
  // A failure of the list as a whole is an error that names the master part, in contrast to single
  // unreadable entries, which are left out.
  if (!readable) return std::unexpected(engine::malformed_part_error(master.part_name, readable.error()));
  const std::vector<pml::LayoutIdEntry>* entries = &readable->entries;
  std::vector<std::uint64_t> out;
  const opc::RelationshipSet* relationships = document.package.relationship_set(master.part_name);
  // Without relationships no entry can lead anywhere, so the answer is an empty list and not an
  // error. Returning now also spares building the name map.
  if (relationships == nullptr || entries->empty()) return out;
  std::unordered_map<std::string, std::uint64_t> by_name;
  by_name.reserve(document.layouts.size());
  // try_emplace keeps the first index if two layout names fold to the same key, so the earlier
  // layout wins.
  for (std::size_t i = 0; i < document.layouts.size(); ++i) by_name.try_emplace(folded(document.layouts[i].part_name), i);
  for (const pml::LayoutIdEntry& entry : *entries) {
    const opc::Relationship* relationship =
        opc::find_relationship_by_id(relationships->relationships, entry.relationship_id);
    // The type is tested before the target, so only layout relationships can fail the external
    // check in the next step.
    if (relationship == nullptr || relationship->type != engine::rel::kSlideLayout) continue;
    // An error here leaves the whole function: one external layout target refuses the list,
    // whereas a missing relationship only skips its entry.
    KAVLO_TRY(engine::resolve_internal_target(master.part_name, *relationship));
    // Targets are usually relative to the master's folder: "../slideLayouts/slideLayout2.xml" in a
    // master under ppt/slideMasters leads to ppt/slideLayouts/slideLayout2.xml. The resolved name
    // is folded before the lookup.
    auto found = by_name.find(folded(opc::resolve_relationship_target(master.part_name, relationship->target)));
    // The index is into the document's layout list, while the order of `out` is the master's. Two
    // entries that lead to the same layout list it twice.
    if (found != by_name.end()) out.push_back(found->second);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Makers and resolution

PyResult make_slide_object(PyObject* presentation, ElementHandle handle) {
  // The handle is taken over as it is, so the caller must have captured it for a slide of this
  // presentation. The new object keeps its own reference to the presentation.
  return made(new_object<SlidePayload>(slide_class(), PyRef::borrow(presentation), std::move(handle)));
}

// creation_index serves the text of the stale message in resolve_layout_handle. It is not kept up
// to date and must not be used as the layout's position.
PyResult make_slide_layout_object(PyObject* presentation, ElementHandle handle, std::uint64_t creation_index) {
  return made(new_object<SlideLayoutPayload>(slide_layout_class(), PyRef::borrow(presentation), std::move(handle),
                                             creation_index));
}

PyResult new_slide_collection(PyObject* presentation) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // An empty path again means the list itself, but here the handle goes through
  // capture_handle_owner and not through new_inventory_collection as for the two other lists.
  auto handle = capture_handle_owner(state, state.slide_inventory, OwnerPath{});
  if (!handle) return std::move(handle.error());
  return made(new_object<SlideCollectionPayload>(slide_collection_class(), PyRef::borrow(presentation),
                                                 std::move(*handle)));
}

// Bound to the layout inventory, so this collection's validity depends on that token and not on
// the slide one.
PyResult new_slide_layout_collection(PyObject* presentation) {
  return new_inventory_collection<SlideLayoutCollectionPayload>(presentation, slide_layout_collection_class(),
                                                                &PresentationState::layout_inventory);
}

PyResult new_slide_master_collection(PyObject* presentation) {
  return new_inventory_collection<SlideMasterCollectionPayload>(presentation, slide_master_collection_class(),
                                                                &PresentationState::master_inventory);
}

PyResult new_slide_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  auto handle = capture_handle_owner(state, state.slide_inventory, OwnerPath{{SegmentKind::Slide, index}});
  if (!handle) return std::move(handle.error());
  // The claim is given back before the Python object is made, because an allocation can set off
  // garbage collection and with it other Python code, which may want the document for itself.
  claim->release();
  return make_slide_object(presentation, std::move(*handle));
}

// Layout handles come from resolve_layout_owner and not from a captured path, and
// resolve_layout_handle later finds the layout through its owner record. The index given here is
// remembered only as the creation index.
PyResult new_slide_layout_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  auto handle = resolve_layout_owner(state_of(presentation), index);
  if (!handle) return std::move(handle.error());
  claim->release();
  return make_slide_layout_object(presentation, std::move(*handle), index);
}

PyResult new_slide_master_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // Tested here because the next statement indexes the vector directly, which an index past the
  // end would make undefined.
  if (index >= state.document->masters.size())
    return pending(PyExc::IndexError, "slide master index out of range");
  // Copied while the claim is held, since the document's own string may be gone once it ends. This
  // name is the master's identity from now on: resolve_master_owner searches for it and ==
  // compares it.
  std::string part_name = state.document->masters[index].part_name;
  auto handle = capture_handle_owner(state, state.master_inventory, OwnerPath{{SegmentKind::SlideMaster, index}});
  if (!handle) return std::move(handle.error());
  claim->release();
  return made(new_object<SlideMasterPayload>(slide_master_class(), PyRef::borrow(presentation), std::move(*handle),
                                             std::move(part_name)));
}

// Unpacks the payload into the form resolve_slide_owner takes. It claims the presentation but not
// the slide object, which is left to the caller.
Result<std::uint64_t> resolve_slide_handle(const SlidePayload& slide) {
  return resolve_slide_owner(slide.presentation.get(), slide.handle);
}

// Unlike claim_and_count, this takes no claim on the collection object; a caller that needs the
// object held for longer than the count has to claim it.
Result<std::uint64_t> slide_collection_count(const SlideCollectionPayload& collection) {
  return list_count<SlideList>(collection.presentation.get(), collection.handle);
}

Result<std::uint64_t> slide_layout_collection_count(const SlideLayoutCollectionPayload& collection) {
  return list_count<LayoutList>(collection.presentation.get(), collection.handle);
}

// Two questions are asked in turn: whether the handle is still valid for this presentation, and
// where its owner is now. The answer is the present index, so a slide whose owner has moved from
// position 3 to position 0 resolves to 0.
Result<std::uint64_t> resolve_slide_owner(PyObject* presentation, const ElementHandle& handle) {
  Result<CheckedState> checked = check_now(presentation, handle, "slide");
  if (!checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(*checked->state, handle);
  // The handle passed its checks, but no path leads to its owner any more; this gets a message of
  // its own, apart from the stale one.
  if (!resolved) return pending(PyExc::IndexError, "owner is absent");
  return lift(slide_index_of_path(resolved->path));
}

Result<std::uint64_t> resolve_layout_handle(const SlideLayoutPayload& layout) {
  // A layout whose owner retired was removed or replaced: the index it had
  // names another layout now, or none, so the hint names the layout list.
  bool owner_live = true;
  // The token list may be absent, in which case the owner counts as live and the hint keeps its
  // index.
  if (layout.handle.tokens)
    for (const TokenRef& token : *layout.handle.tokens)
      if (token && token->kind() == ScopeKind::Owner) owner_live = token->live();
  // A layout made at index 2 whose owner is live is pointed to as ".slide_layouts[2]"; if the
  // owner has retired, the hint is ".slide_layouts" alone.
  std::string tail =
      owner_live ? ".slide_layouts[" + std::to_string(layout.creation_index) + "]" : std::string(".slide_layouts");
  Result<CheckedState> checked = check_now(layout.presentation.get(), layout.handle, "slide layout", tail);
  if (!checked) return std::move(checked).error();
  // Built ahead because three lookups below can end in the same message. It is an error value and
  // not yet a raised exception, so on success it is dropped without trace.
  PendingError absent = pending(PyExc::IndexError, "slide layout owner is absent");
  std::optional<std::uint64_t> id = handle_owner_token_id(layout.handle);
  if (!id) return absent;
  std::optional<RecordRef> record = checked->state->owners.find_owner(*id);
  if (!record) return absent;
  // The record knows the layout's present slot. This is the returned index, whatever
  // creation_index says.
  std::optional<std::uint64_t> slot = record->layout_slot();
  if (!slot) return absent;
  return *slot;
}

Result<std::uint64_t> resolve_master_handle(const SlideMasterPayload& master) {
  return resolve_master_owner(master.presentation.get(), master.handle, master.part_name);
}

// Masters are found by part name and not through an owner record. The handle decides whether the
// object is still valid, and the name decides which entry it means.
Result<std::uint64_t> resolve_master_owner(PyObject* presentation, const ElementHandle& handle,
                                           std::string_view part_name) {
  Result<CheckedState> checked = check_now(presentation, handle, "slide master", ".slide_masters");
  if (!checked) return std::move(checked).error();
  const auto& masters = checked->state->document->masters;
  // A scan in document order with an exact comparison. The index is worked out at each call, so it
  // follows a master whose place in the list has changed.
  for (std::size_t i = 0; i < masters.size(); ++i)
    if (masters[i].part_name == part_name) return static_cast<std::uint64_t>(i);
  return pending(PyExc::IndexError, "slide master owner is absent");
}

namespace {

// ---------------------------------------------------------------------------
// Slide

PyResult slide_compare(SlidePayload& self, PyObject* other, int op) {
  return compare_handles(self, other, op, slide_class(), &same_owner<SlidePayload>);
}

PyResult slide_slide_id(SlidePayload& self) {
  Result<Reading> read = claim_and_read(self, &resolve_slide_handle);
  if (!read) return std::move(read).error();
  const std::uint64_t index = read->at.index;
  const auto& slides = read->document->slides;
  // The index was resolved under an earlier claim, so it is tested against the list as it stands
  // under this one.
  if (index >= slides.size()) return pending(PyExc::IndexError, "slide owner is absent");
  return to_python(slides[index].slide_id);
}

PyResult slide_hidden(SlidePayload& self) {
  Result<Reading> read = claim_and_read(self, &resolve_slide_handle);
  if (!read) return std::move(read).error();
  const std::uint64_t index = read->at.index;
  const auto& slides = read->document->slides;
  // Only a show flag equal to false counts as hidden. An index past the end gives False here,
  // where slide_id raises.
  bool hidden = index < slides.size() && slides[index].slide->show_slide == false;
  return to_python(hidden);
}

// Written in place: no staging copy and no new revision. The show flag is
// stored explicitly, so showing a slide writes show="1" rather than
// dropping the attribute.
Status set_slide_hidden(SlidePayload& self, PyObject* value) {
  // The argument is converted before any claim is taken, so a wrong type leaves without having
  // touched the slide or the document.
  Result<bool> hidden = arg_bool(value, "value");
  if (!hidden) return std::move(hidden).error();
  Result<Claimed> at = claim_and_resolve(self, &resolve_slide_handle);
  if (!at) return std::move(at).error();
  // Taken only after the slide has been resolved, because resolving needs a shared claim on the
  // same presentation. The claim on the slide object stays held throughout.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto& slides = state_of(self.presentation.get()).document->slides;
  // Needed again after the change of claims: the index was found under the shared one, which has
  // ended.
  if (at->index >= slides.size())
    return pending(PyExc::IndexError, "slide index " + std::to_string(at->index) + " is out of range");
  // The value is inverted because the property says hidden while the stored flag says shown:
  // hidden = True stores false.
  slides[at->index].slide.mut().show_slide = !*hidden;
  return {};
}

// The index is resolved at the call, so the element belongs to the slide wherever it now stands in
// the deck.
PyResult slide_element(SlidePayload& self) {
  return part_element(self, &resolve_slide_handle, SegmentKind::Slide, ElementOwnerKind::Slide);
}

PyResult slide_shapes(SlidePayload& self) { return part_shapes(self, &resolve_slide_handle, SegmentKind::Slide); }
PyResult slide_placeholders(SlidePayload& self) {
  return part_placeholders(self, &resolve_slide_handle, SegmentKind::Slide);
}

// ---------------------------------------------------------------------------
// SlideCollection

PyResult slide_collection_sld_id_lst(SlideCollectionPayload& self) {
  // The count is not used. The check lets a stale collection report that first; a valid one gets
  // the message below, which names the calls that do the work.
  Result<Counted> counted = claim_and_count<SlideList>(self);
  if (!counted) return std::move(counted).error();
  return pending(PyExc::NotImplementedError,
                 "use prs.slides.remove(slide) to delete a slide and prs.slides.move(old_index, new_index) to "
                 "reorder");
}

PyResult slide_collection_move(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"from_", "to", nullptr};
  PyObject* from_arg = nullptr;
  PyObject* to_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OO:move", keywords, &from_arg, &to_arg)) return error_set;
  // Both arguments are converted before the collection is claimed and counted, so the count below
  // cannot be outdated by Python code that a conversion runs.
  Result<std::int64_t> from = arg_i64(from_arg, "from_");
  if (!from) return std::move(from).error();
  Result<std::int64_t> to = arg_i64(to_arg, "to");
  if (!to) return std::move(to).error();
  Result<Counted> counted = claim_and_count<SlideList>(self);
  if (!counted) return std::move(counted).error();
  const auto n = static_cast<std::int64_t>(counted->count);
  // Both indexes are brought into range against the same count, and either one out of range ends
  // the call before a transaction starts.
  auto i = normalize_index(*from, n, "slide");
  if (!i) return std::move(i.error());
  auto j = normalize_index(*to, n, "slide");
  if (!j) return std::move(j.error());
  // Moving a slide onto its own place returns at once, so it costs no clone and leaves no commit
  // behind.
  if (*i == *j) return py_none();
  // The change is described twice, as a SlideListEdit for the owner proofs and as the engine call
  // on the staged document. Both must get the same pair of indexes, or slide objects would end up
  // bound to other slides.
  Status done = run_slide_list_edit(self.presentation.get(), labels::kSlideCollectionMove,
                                    SlideListEdit::move(*i, *j), [&](engine::Presentation& staged) {
                                      return engine::move_slide(staged, static_cast<std::size_t>(*i),
                                                                static_cast<std::size_t>(*j));
                                    });
  if (!done) return std::move(done).error();
  return py_none();
}

PyResult slide_collection_remove(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide", nullptr};
  PyObject* slide_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove", keywords, &slide_arg)) return error_set;
  Result<Counted> counted = claim_and_count<SlideList>(self);
  if (!counted) return std::move(counted).error();
  PyObject* presentation = self.presentation.get();
  Result<SlidePayload*> slide = arg_instance<SlidePayload>(slide_arg, slide_class(), "slide");
  if (!slide) return std::move(slide).error();
  // Compared by identity of the presentation and before resolving, so that a slide of another deck
  // gives ValueError and not a message about its handle.
  if ((*slide)->presentation.get() != presentation)
    return pending(PyExc::ValueError, "slide is not in this collection");
  // Finds where the slide is now, so an object obtained before other slides moved still removes
  // the right one. A slide already removed fails here and starts no transaction.
  Result<std::uint64_t> index = resolve_slide_handle(**slide);
  if (!index) return std::move(index).error();
  // As in the move, the proofs and the engine get the same index; the proofs have to leave out
  // exactly the owner whose slide the engine takes away.
  Status done = run_slide_list_edit(presentation, labels::kSlideCollectionRemove, SlideListEdit::remove(*index),
                                    [&](engine::Presentation& staged) {
                                      return engine::remove_slide(staged, static_cast<std::size_t>(*index));
                                    });
  if (!done) return std::move(done).error();
  return py_none();
}

// ---------------------------------------------------------------------------
// SlideLayout

PyResult slide_layout_compare(SlideLayoutPayload& self, PyObject* other, int op) {
  return compare_handles(self, other, op, slide_layout_class(), &same_owner<SlideLayoutPayload>);
}

PyResult slide_layout_name(SlideLayoutPayload& self) {
  // Holds the presentation claim until the name has been converted, since the string is read
  // straight from the document's layout.
  Result<Reading> read = claim_and_read(self, &resolve_layout_handle);
  if (!read) return std::move(read).error();
  const std::uint64_t index = read->at.index;
  const auto& layouts = read->document->layouts;
  if (index >= layouts.size()) return pending(PyExc::IndexError, "slide layout owner is absent");
  return to_python(layouts[index].layout->common_data.slide_name);
}

// Goes through resolve_layout_handle and so follows the owner record; the creation index has no
// part in which layout is shown.
PyResult slide_layout_element(SlideLayoutPayload& self) {
  return part_element(self, &resolve_layout_handle, SegmentKind::SlideLayout, ElementOwnerKind::SlideLayout);
}

PyResult slide_layout_placeholders(SlideLayoutPayload& self) {
  return part_placeholders(self, &resolve_layout_handle, SegmentKind::SlideLayout);
}
PyResult slide_layout_shapes(SlideLayoutPayload& self) {
  return part_shapes(self, &resolve_layout_handle, SegmentKind::SlideLayout);
}

// ---------------------------------------------------------------------------
// SlideLayoutCollection

PyResult slide_layout_collection_index(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide_layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:index", keywords, &layout_arg)) return error_set;
  Result<Counted> counted = claim_and_count<LayoutList>(self);
  if (!counted) return std::move(counted).error();
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "slide_layout");
  if (!layout) return std::move(layout).error();
  // Deck identity is tested first, for the same reason as in slide_collection_remove: a foreign
  // layout should raise ValueError.
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "layout not in this SlideLayouts collection");
  Result<std::uint64_t> index = resolve_layout_handle(**layout);
  if (!index) return std::move(index).error();
  return to_python(*index);
}

// ---------------------------------------------------------------------------
// SlideMaster

PyResult slide_master_compare(SlideMasterPayload& self, PyObject* other, int op) {
  // Masters are compared by part name, the same key by which resolve_master_owner finds them, and
  // not by owner token as slides and layouts are.
  return compare_handles(self, other, op, slide_master_class(),
                         [](const SlideMasterPayload& a, const SlideMasterPayload& b) {
                           return a.part_name == b.part_name;
                         });
}

PyResult slide_master_element(SlideMasterPayload& self) {
  return part_element(self, &resolve_master_handle, SegmentKind::SlideMaster, ElementOwnerKind::SlideMaster);
}

PyResult slide_master_placeholders(SlideMasterPayload& self) {
  return part_placeholders(self, &resolve_master_handle, SegmentKind::SlideMaster);
}
PyResult slide_master_shapes(SlideMasterPayload& self) {
  return part_shapes(self, &resolve_master_handle, SegmentKind::SlideMaster);
}

// Works in two stages: the layout indexes are gathered under one shared claim, then the Python
// objects are made without it. new_slide_layout_handle claims the presentation itself and
// allocates, so the document is not kept claimed meanwhile.
PyResult slide_master_slide_layouts(SlideMasterPayload& self) {
  Result<Claimed> master = claim_and_resolve(self, &resolve_master_handle);
  if (!master) return std::move(master).error();
  PyObject* presentation = self.presentation.get();
  std::vector<std::uint64_t> indexes;
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const engine::Presentation& document = *state_of(presentation).document;
    // The master's index comes from an earlier claim, and list_master_layouts uses it on the
    // vector without a test of its own.
    if (master->index >= document.masters.size())
      return pending(PyExc::IndexError, "slide master owner is absent");
    auto listed = list_master_layouts(document, static_cast<std::size_t>(master->index));
    if (!listed) return core_error_pending(listed.error());
    indexes = std::move(*listed);
  }
  std::vector<PyRef> layouts;
  layouts.reserve(indexes.size());
  for (std::uint64_t index : indexes) {
    PyResult layout = new_slide_layout_handle(presentation, index);
    // One failure ends the call, and the objects made so far are released with the vector, so no
    // partial tuple is returned.
    if (!layout) return std::move(layout).error();
    layouts.push_back(std::move(*layout));
  }
  return made(tuple_of(std::move(layouts)));
}

// ---------------------------------------------------------------------------
// SlideMasterCollection

// Iterates a tuple made at the call: later edits do not show in it.
PyResult slide_master_collection_iter(SlideMasterCollectionPayload& self) {
  Result<Counted> counted = claim_and_count<MasterList>(self);
  if (!counted) return std::move(counted).error();
  PyObject* presentation = self.presentation.get();
  std::vector<PyRef> masters;
  masters.reserve(static_cast<std::size_t>(counted->count));
  // Runs to the count taken at the start. If the list has become shorter meanwhile, the range test
  // in new_slide_master_handle raises IndexError.
  for (std::uint64_t i = 0; i < counted->count; ++i) {
    PyResult master = new_slide_master_handle(presentation, i);
    if (!master) return std::move(master).error();
    masters.push_back(std::move(*master));
  }
  PyRef tuple = tuple_of(std::move(masters));
  if (!tuple) return error_set;
  // The iterator keeps its own reference to the tuple, so the local one may go when the function
  // returns.
  return made(PyRef::steal(PyObject_GetIter(tuple.get())));
}

}  // namespace

// ---------------------------------------------------------------------------
// Classes

const ClassDef& slide_master_class() {
  using P = SlideMasterPayload;
  static const ClassDef def =
      Class<P>("SlideMaster", "A slide master: the slide that gives its layouts, and through them the slides, their background, "
          "placeholders, text styles and theme. Masters come from `prs.slide_masters`.")
          .compare<&slide_master_compare>()
          .getter<&slide_master_theme>("theme", "The theme this master uses, read when accessed. A live `Theme`.")
          .getter<&slide_master_element>("element", "The master's XML root element as an `Element`.")
          .getter<&slide_master_shapes>("shapes", "The shapes on the master, as a live `ShapeCollection`.")
          .getter<&slide_master_placeholders>("placeholders", "The master's placeholders, as a `PlaceholderCollection` indexed by placeholder idx.")
          .getter<&slide_master_background>("background", "The master's background, as a `Background`.")
          .getter<&slide_master_slide_layouts>("slide_layouts",
                                               "The layouts this master owns, as `prs.slide_layouts` members. A tuple of `SlideLayout`.")
          .getter<&slide_master_text_styles>("text_styles", "The master's title, body and other text styles, as `MasterTextStyles`.")
          .build();
  return def;
}

// Length and indexing come from the shared templates, while iteration uses the tuple-based
// function, since MasterList has no live iterator.
const ClassDef& slide_master_collection_class() {
  using P = SlideMasterCollectionPayload;
  static const ClassDef def = Class<P>("SlideMasterCollection", "The slide masters of a deck (`prs.slide_masters`), a live sequence: `len()`, indexing from 0 and "
      "iteration give `SlideMaster` objects; an index out of range raises `IndexError`.")
                                  .len<&collection_len<MasterList>>()
                                  .getitem<&collection_getitem<MasterList>>()
                                  .iter<&slide_master_collection_iter>()
                                  .build();
  return def;
}

// A property given a second function can be assigned to; those declared with getter alone are
// read-only from Python, such as shapes and slide_master.
const ClassDef& slide_layout_class() {
  using P = SlideLayoutPayload;
  static const ClassDef def =
      Class<P>("SlideLayout", "A slide layout: the arrangement of placeholders a slide starts from. Layouts come from "
          "`prs.slide_layouts` and `master.slide_layouts`; pass one to `prs.slides.add_slide`.")
          .compare<&slide_layout_compare>()
          .property<&slide_layout_name, &set_slide_layout_name>("name", "The layout's name, such as \"Title and Content\". Assigning a `str` renames it.")
          .getter<&slide_layout_element>("element", "The layout's XML root element as an `Element`.")
          .getter<&slide_layout_shapes>("shapes", "The shapes on the layout, as a live `ShapeCollection`.")
          .getter<&slide_layout_placeholders>("placeholders", "The layout's placeholders, as a `PlaceholderCollection` indexed by placeholder idx.")
          .getter<&slide_layout_slide_master>("slide_master", "The `SlideMaster` that owns the layout.")
          .getter<&slide_layout_used_by_slides>("used_by_slides", "The slides that use this layout, a tuple of `Slide` in show order.")
          .property<&slide_layout_show_master_shapes, &set_slide_layout_show_master_shapes>("show_master_shapes", "Whether the master's shapes (other than placeholders) show on slides of this layout, `None` when the layout does not say (they show).")
          .property<&slide_layout_follow_master_background, &set_slide_layout_follow_master_background>(
              "follow_master_background", "Whether the layout takes its background from its master.")
          .getter<&slide_layout_background>("background", "The layout's background, as a `Background`.")
          .build();
  return def;
}

// The collection works across all masters, so positions here differ from those in a master's own
// slide_layouts tuple.
const ClassDef& slide_layout_collection_class() {
  using P = SlideLayoutCollectionPayload;
  static const ClassDef def =
      Class<P>("SlideLayoutCollection", "The slide layouts of a deck (`prs.slide_layouts`), a live sequence over the layouts of all masters: "
          "`len()`, indexing from 0 and iteration give `SlideLayout` objects; an index out of range raises "
          "`IndexError`.")
          .len<&collection_len<LayoutList>>()
          .getitem<&collection_getitem<LayoutList>>()
          .iter<&collection_iter<LayoutList>>()
          .method<&slide_layout_collection_index>(
              "index", "index($self, slide_layout)\n--\n\n"
                  "Returns the zero-based index of a layout of this presentation. A layout of another deck raises "
                  "`ValueError`.")
          .method<&slide_layout_collection_remove>(
              "remove",
              "remove($self, layout)\n--\n\n"
                  "Removes an unused layout only after the complete inbound graph is checked. Raises `kavlo.KavloError` when a slide still uses the layout.")
          .method<&slide_layout_collection_duplicate>(
              "duplicate", "duplicate($self, layout)\n--\n\n"
                  "Duplicates one layout into a fresh part owned by the same master. Returns the new `SlideLayout`, added after the master's other layouts.")
          .build();
  return def;
}

// slide_collection_remove uses this definition to accept its argument, and compare_handles to tell
// whether the other operand is a slide. A static local keeps it one object for both.
const ClassDef& slide_class() {
  using P = SlidePayload;
  static const ClassDef def = Class<P>("Slide", "One slide of a deck. Slides come from `prs.slides` (indexing from 0, iteration) and "
      "`prs.slides.add_slide(layout)`.\n\n"
      "`shapes` holds what the slide shows and `placeholders` the placeholders its layout placed; "
      "`notes_text` reads and writes the speaker notes; `background`, `transition`, `header_footer`, "
      "`hidden` and `slide_layout` shape how it shows; `comments`, `add_comment` and the other comment "
      "methods edit its comments, and `media`, `extract_media`, `replace_media` and `remove_media` its "
      "video and audio.")
                                  .compare<&slide_compare>()
                                  .getter<&slide_slide_id>("slide_id", "The slide's id, unique in the deck and kept when slides move.")
                                  .property<&slide_hidden, &set_slide_hidden>("hidden", "Whether the slide is hidden in a slide show. Assigning a `bool` hides or shows it.")
                                  .getter<&slide_element>("element", "The slide's XML root element as an `Element`.")
                                  .getter<&slide_shapes>("shapes", "The shapes on the slide, as a live `ShapeCollection` in z-order.")
                                  .getter<&slide_placeholders>("placeholders", "The slide's placeholders, as a `PlaceholderCollection` indexed by placeholder idx.")
                                  .property<&slide_notes_text, &set_slide_notes_text>(
                                      "notes_text", "Replaces the speaker notes, creating the notes slide when absent.\n\n"
                                          "Reads the speaker notes as a `str`, `None` without notes; paragraphs are separated by line feeds.")
                                  .getter<&slide_has_notes_slide>("has_notes_slide", "Whether the slide has a notes page.")
                                  .getter<&slide_notes_slide>("notes_slide", "The slide's notes page as a `NotesSlide`, created when the slide has none.")
                                  .property<&slide_slide_layout, &set_slide_slide_layout>(
                                      "slide_layout",
                                      "Moves the slide to another layout of this presentation.\n\n"
                                          "Placeholders the new layout does not place keep the geometry they\n"
                                          "inherited, and the revision advances once. Reads the `SlideLayout` the slide uses; a layout of "
                                          "another deck raises `ValueError`.")
                                  .property<&slide_show_master_shapes, &set_slide_show_master_shapes>(
                                      "show_master_shapes", "Whether the master's shapes (other than placeholders) show on this slide, `None` when the slide does not say (they show).")
                                  .property<&slide_follow_master_background, &set_slide_follow_master_background>(
                                      "follow_master_background",
                                      "Whether the slide inherits its background from its layout and master. Assigning `False` stops the slide inheriting it; give it its own through `background.fill`.")
                                  .getter<&slide_header_footer>("header_footer", "The slide's footer, date and slide number, as a live `HeaderFooter`.")
                                  .getter<&slide_transition>("transition", "The slide's transition effect and timing, as a live `SlideTransition`.")
                                  .method<&slide_try_replace_text>(
                                      "try_replace_text",
                                      "try_replace_text($self, placeholder, replacement, *, expect=None, notes=True)\n--\n\n"
                                      "Replaces literal text on this slide, and in its speaker notes when `notes` is\n"
                                      "true, and returns the count.\n\n"
                                      "The contract is `Presentation.try_replace_text` restricted to this slide:\n"
                                      "with `expect`, a count that differs raises and leaves the presentation and\n"
                                      "its revision as they were, and the revision advances once only when\n"
                                      "something was replaced. The native call works on a copy of this slide alone.")
                                  .getter<&slide_background>("background", "The slide's background, as a `Background`.")
                                  .getter<&slide_media>("media", "The video and audio clips on the slide, a tuple of `MediaInfo` in draw order.")
                                  .method<&slide_extract_media>("extract_media", "extract_media($self, shape_id)\n--\n\n"
                                      "Returns the bytes of the media file the shape with id `shape_id` plays, or `None` when it links to "
                                      "a file outside the deck. A shape id that is no media shape raises `kavlo.KavloError`.")
                                  .method<&slide_replace_media>(
                                      "replace_media", "replace_media($self, shape_id, media_file, mime_type=None)\n--\n\n"
                                          "Replaces the media file the shape with id `shape_id` plays with `media_file` (a path, bytes or "
                                          "binary file). `mime_type` defaults to the one its extension names. Raises `FileNotFoundError` for a missing file and `kavlo.KavloError` for an unknown shape id or data that does not match the type.")
                                  .method<&slide_remove_media>("remove_media", "remove_media($self, shape_id)\n--\n\n"
                                      "Removes the media shape with id `shape_id` and the media file only it used. An unknown shape id "
                                      "raises `ValueError`.")
                                  .getter<&slide_comments>("comments", "The comment threads on the slide, a tuple of `Comment` in order.")
                                  .method<&slide_add_comment>(
                                      "add_comment",
                                      "add_comment($self, *, id, author_id, created, text, shape_id=None, text_start=None, text_length=None)\n--\n\n"
                                          "Adds a comment thread and returns its `Comment`. `id` is a new GUID, `author_id` the id of a "
                                          "`CommentAuthor` of the deck, `created` the RFC 3339 time (such as \"2024-01-01T09:30:00Z\") and `text` the comment; `shape_id` anchors "
                                          "it to a shape, `text_start` and `text_length` to a range of that shape's text. Raises `kavlo.KavloError` for a malformed or repeated id, an unknown author or shape.")
                                  .method<&slide_reply_to_comment>(
                                      "reply_to_comment",
                                      "reply_to_comment($self, comment_id, *, id, author_id, created, text)\n--\n\n"
                                          "Adds a reply to the thread `comment_id` and returns its `CommentReply`; the keywords are as for "
                                          "`add_comment`. Raises `kavlo.KavloError` for an unknown thread or author.")
                                  .method<&slide_resolve_comment>(
                                      "resolve_comment",
                                      "resolve_comment($self, comment_id)\n--\n\n"
                                          "Marks one comment thread resolved. A reply id is an unknown id. Raises `kavlo.KavloError` for an unknown id.")
                                  .method<&slide_remove_comment>(
                                      "remove_comment",
                                      "remove_comment($self, comment_id)\n--\n\n"
                                          "Removes one comment thread with its replies, or one reply. Raises `kavlo.KavloError` for an unknown id.")
                                  .method<&slide_move_comment>("move_comment", "move_comment($self, from_, to)\n--\n\n"
                                      "Moves the comment thread at index `from_` to index `to` (zero-based). An index out of range, or a slide without comments, raises `kavlo.KavloError`.")
                                  .method<&slide_move_reply>("move_reply",
                                                             "move_reply($self, comment_id, from_, to)\n--\n\n"
                                      "Moves the reply at index `from_` of thread `comment_id` to index `to` (zero-based). An unknown thread or an index out of range raises `kavlo.KavloError`.")
                                  .build();
  return def;
}

// Describes a plain record and not a handle: an object holds the values it was made with and does
// not follow later edits of the deck. `diagnostics` uses object_member because it is handed out as
// a Python object and not as a simple value.
const ClassDef& media_info_class() {
  using R = MediaInfoRecord;
  static const ClassDef def = Class<R>("MediaInfo", "An immutable media inventory snapshot in slide draw order. Returned by `Slide.media`; one per video "
      "or audio clip.")
                                  .field<&R::slide_index>("slide_index", "The zero-based index of the slide.")
                                  .field<&R::shape_id>("shape_id", "The id of the shape that plays the clip.")
                                  .field<&R::kind>("kind", "\"video\" or \"audio\".")
                                  .field<&R::part_name>("part_name", "The package part that holds the media file, or `None` for a linked file.")
                                  .field<&R::content_type>("content_type", "The media file's MIME type, or `None` for a linked file.")
                                  .field<&R::target>("target", "The linked file's address, or `None` for an embedded clip.")
                                  .field<&R::poster_relationship_id>("poster_relationship_id", "The relationship id of the poster frame image, or `None`.")
                                  .field<&R::trim_start_ms>("trim_start_ms", "Milliseconds trimmed from the start of the clip, or `None`.")
                                  .field<&R::trim_end_ms>("trim_end_ms", "Milliseconds trimmed from the end of the clip, or `None`.")
                                  .field<&R::volume>("volume", "The playback volume in thousandths of a percent, from 0 to 100000 (full volume, the default).")
                                  .field<&R::looped>("looped", "Whether the clip loops until stopped.")
                                  .field<&R::show_when_stopped>("show_when_stopped", "Whether the shape stays visible when the clip is not playing.")
                                  .field<&R::trigger>("trigger", "What starts the clip: \"on_click\", \"automatic\" or \"in_click_sequence\".")
                                  .object_member<&R::diagnostics>("diagnostics", "What could not be read about the clip, a tuple of `(issue, detail)` pairs, `detail` being `None` where there is nothing to add.")
                                  .build();
  return def;
}

// `_sldIdLst` is present so that code written for other libraries gets a message naming remove and
// move, and not a bare AttributeError; reading it never succeeds.
const ClassDef& slide_collection_class() {
  using P = SlideCollectionPayload;
  static const ClassDef def =
      Class<P>("SlideCollection", "The slides of a deck (`prs.slides`) in show order, a live sequence: `len()`, indexing from 0 (and "
          "slices) and iteration give `Slide` objects; an index out of range raises `IndexError`.\n\n"
          "`add_slide(layout)` appends a slide, `add_slide_at` inserts one, `duplicate`, `move` and `remove` "
          "edit the order, and `import_slide` and `import_slides` copy slides from another deck.")
          .len<&collection_len<SlideList>>()
          .getitem<&collection_getitem<SlideList>>()
          .iter<&collection_iter<SlideList>>()
          .getter<&slide_collection_sld_id_lst>("_sldIdLst", "The slide list's XML element, under the name other libraries use.")
          .method<&slide_collection_add_slide>("add_slide", "add_slide($self, layout)\n--\n\n"
              "Appends a new slide made from `layout` (a `SlideLayout` of this deck) and returns it. A layout of "
              "another deck raises `ValueError`; an object that is no layout `TypeError`.")
          .method<&slide_collection_add_slide_at>(
              "add_slide_at",
              "add_slide_at($self, layout, position)\n--\n\n"
                  "Inserts a new slide at a final zero-based position, including append. Returns the new `Slide`; a "
                  "position out of range raises `IndexError`.")
          .method<&slide_collection_duplicate>(
              "duplicate",
              "duplicate($self, slide)\n--\n\nDuplicates one slide of this presentation with its notes right after\n"
              "the source, and returns the new slide.")
          .method<&slide_collection_import_slide>(
              "import_slide",
              "import_slide($self, slide, layout=None, index=None, *, keep_source_formatting=False)\n--\n\n"
                  "Imports one slide, appending by default, with optional source formatting.\n\n"
                  "Copies `slide` (a `Slide` of another deck) with its pictures, media and notes into this deck, at "
                  "`index` or at the end, and returns the new `Slide`. It takes `layout`, or else the layout of this deck named as the source slide's layout; with `keep_source_formatting` the source's layout and master come along, or an equivalent one of this deck is reused.")
          .method<&slide_collection_import_slide_with_diagnostics>(
              "import_slide_with_diagnostics",
              "import_slide_with_diagnostics($self, slide, layout=None, index=None, *, keep_source_formatting=False)\n--\n\n"
                  "Imports one slide and returns every dropped-jump diagnostic.\n\n"
                  "As `import_slide`, but returns `(slide, diagnostics)`, the diagnostics listing links to slides that "
                  "were not copied and were dropped.")
          .method<&slide_collection_import_slides>(
              "import_slides",
              "import_slides($self, source, indexes=None, *, layout=None, index=None, keep_source_formatting=False, keep_sections=False, slide_map=None)\n--\n\n"
                  "Imports selected source indexes in caller order, or all source slides.\n"
                  "Slide maps contain source and existing destination indexes before insertion.\n\n"
                  "`source` is another `Presentation` and `indexes` the zero-based slides to copy, all by default. The "
                  "slides go to `index` or the end, in the order given; `keep_sections` copies their sections; "
                  "`slide_map` maps source slide indexes to slides of this deck for links between slides. Returns the "
                  "new slides. An index out of range raises `IndexError`.")
          .method<&slide_collection_move>(
              "move", "move($self, from_, to)\n--\n\n"
                  "Moves the slide at `from_` so that it ends up at index `to`. Indices are zero-based; one out of "
                  "range raises `IndexError`.")
          .method<&slide_collection_remove>(
              "remove", "remove($self, slide)\n--\n\n"
                  "Removes one slide of this presentation with its notes and owned media. A slide of another deck "
                  "raises `ValueError`.")
          .build();
  return def;
}

const ClassDef& background_class() {
  static const ClassDef def = Class<BackgroundPayload>("Background", "The background of one slide. Its `fill` reads and sets the background.")
                                  .getter<&background_fill>(
                                      "fill", "The slide's own background fill. Reading it never changes the slide. A live `FillFormat`; choosing "
                                          "a fill gives the slide a background of its own.")
                                  .build();
  return def;
}

// iter_self makes the iterator its own iterator, so two loops over one iterator object share its
// position. Asking the collection again gives a new one that starts at 0.
const ClassDef& slide_iterator_class() {
  using P = SlideIteratorPayload;
  static const ClassDef def = Class<P>("PySlideIterator", "Iterates over the slides of a `SlideCollection`, in show order.").iter_self().next<&iterator_next<SlideList>>().build();
  return def;
}

// Needs a definition of its own, since its payload type and the list it steps through differ from
// those of the slide iterator.
const ClassDef& slide_layout_iterator_class() {
  using P = SlideLayoutIteratorPayload;
  static const ClassDef def =
      Class<P>("PySlideLayoutIterator", "Iterates over the layouts of a `SlideLayoutCollection`.").iter_self().next<&iterator_next<LayoutList>>().build();
  return def;
}

// The record comes in by value and is moved into the new object, so its strings are copied only if
// the caller passes a record it keeps.
PyRef make_media_info(MediaInfoRecord record) {
  return new_object<MediaInfoRecord>(media_info_class(), std::move(record));
}

// Registers in the order of the list and stops at the first failure, whose error it returns;
// classes ahead of it have been added by then. The two iterator classes are not in the list, so
// this adds no module names for them, and they are reached by iterating a collection.
Status register_slide_classes(PyObject* module) {
  for (const ClassDef* cls :
       {&slide_master_class(), &slide_master_collection_class(), &theme_class(), &theme_colors_class(),
        &theme_fonts_class(), &theme_font_set_class(), &header_footer_class(), &slide_transition_class(),
        &slide_layout_class(), &slide_layout_collection_class(), &slide_class(), &media_info_class(),
        &slide_collection_class(), &background_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
