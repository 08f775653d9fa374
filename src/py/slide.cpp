// Classes 20 to 33 and the slide and layout iterators.
//
// Slides, layouts and masters, their collections and iterators are handles
// over the live document of their `Presentation` object: every member checks
// its handle, resolves it again and reads what is there now. The slide-list
// edits (`SlideCollection.move`, `SlideCollection.remove`) run as
// transactions: exclusive claim, staging copy, core edit, owner proofs,
// reconciliation under the member's label, commit.
#include "py/slide.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/load.h"
#include "engine/presentation.h"
#include "engine/resolve.h"
#include "engine/slide_ops.h"
#include "opc/package.h"
#include "pml/layout_list.h"
#include "py/element.h"
#include "py/owners/labels.h"
#include "py/owners/proofs.h"
#include "py/owners/resolve.h"
#include "py/owners/state.h"
#include "py/owners/transaction.h"
#include "py/presentation.h"
#include "xml/ascii.h"

namespace kavlo::py {

namespace {

// --- Small conversions

template <class T>
Result<T> lift(std::expected<T, PendingError> value) {
  // Moves the value out of the parameter. An error passes through unchanged as a PendingError,
  // from which the Result is built.
  if (value) return std::move(*value);
  return std::move(value.error());
}

// The form for checks that give no value: an empty Status stands for success, so callers can test
// it with `!checked`.
Status lift(std::expected<void, PendingError> value) {
  if (value) return {};
  return std::move(value.error());
}

// An object made by the binding, or the error it set.
PyResult made(PyRef object) {
  // error_set says that the interpreter already holds the exception, as after a failed CPython
  // call. An error built with pending travels inside the Result instead, so the two must not be
  // swapped.
  if (!object) return error_set;
  return object;
}

// Returned rather than raised: Python then tries the other operand's reflected method, and raises
// TypeError itself when that declines too.
PyRef not_implemented() { return PyRef::borrow(Py_NotImplemented); }

// The document state behind a `Presentation` object.
PresentationState& state_of(PyObject* presentation) { return presentation_state(presentation); }

// A handle captured for `path` at the current revision, under a shared claim
// that is given back before the handle is returned.
Result<ElementHandle> capture_now(PyObject* presentation, const OwnerPath& path) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // The same slide inventory is passed for layout and master paths, which the element getters of
  // those classes hand in.
  return lift(capture_handle_owner(state, state.slide_inventory, path));
}

// --- Counting the lists under a checked collection handle

Result<std::uint64_t> checked_count(PyObject* presentation, const ElementHandle& handle, std::string_view kind,
                                    std::string_view tail, std::size_t (*count)(const engine::Presentation&)) {
  // The claim lasts until the return and so covers both the handle check and the count. It has
  // ended when the caller sees the number, which is therefore a snapshot.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // Runs before the count, so a collection handle that fails its check gives an error and not a
  // length.
  if (Status checked = lift(check_handle(state, handle, kind, tail)); !checked) return std::move(checked).error();
  return static_cast<std::uint64_t>(count(state.document));
}

// Named functions with one shared signature, so that checked_count can take the list to measure as
// a plain function pointer.
std::size_t slide_count(const engine::Presentation& document) { return document.slides.size(); }
std::size_t layout_count(const engine::Presentation& document) { return document.layouts.size(); }
std::size_t master_count(const engine::Presentation& document) { return document.masters.size(); }

// Doubles as the validity check of a slide collection: several members call it first and go on
// only when it succeeds. An index bounded by this count can be out of date by the time it is used,
// so code that indexes the document later tests it again.
Result<std::uint64_t> slide_collection_count(PyObject* presentation, const ElementHandle& handle) {
  return checked_count(presentation, handle, "slide collection", ".slides", &slide_count);
}
Result<std::uint64_t> count_slide_layouts(PyObject* presentation, const ElementHandle& handle) {
  return checked_count(presentation, handle, "slide layout collection", ".slide_layouts", &layout_count);
}
Result<std::uint64_t> count_slide_masters(PyObject* presentation, const ElementHandle& handle) {
  return checked_count(presentation, handle, "slide master collection", ".slide_masters", &master_count);
}

// --- Sequence keys

// What a key of `__getitem__` selects: one position, or the positions of a
// slice in walking order.
struct KeyPositions {
  // Keeps an integer key apart from a slice that happens to select one item: `slides[2]` gives a
  // Slide, while `slides[2:3]` gives a list holding one Slide.
  bool single = false;
  // Holds exactly one entry when `single` is set. For a slice it may be empty, and it descends
  // when the step is negative.
  std::vector<std::uint64_t> positions;
};

// Python sequence rules over `count` items: an integer that fits 64 bits
// (negative counts from the end), or an object of exactly the slice type,
// walked with the slice's own `indices`. Anything else is TypeError "{item}
// indices must be integers or slices".
Result<KeyPositions> key_positions(PyObject* key, std::uint64_t count, std::string_view item) {
  // Signed, because negative keys and the bounds of a backward slice need values below zero.
  const auto length = static_cast<std::int64_t>(count);
  // True for any object with `__index__`, not just int. A bool passes as well, so `slides[True]`
  // selects position 1.
  if (PyIndex_Check(key)) {
    // This may run the key's own Python `__index__` and returns a new reference, which `steal`
    // takes over. An exception raised there is passed on as it is.
    PyRef number = PyRef::steal(PyNumber_Index(key));
    if (!number) return error_set;
    // The conversion returns -1 for a real -1, for a failure and for a value too large, so the
    // overflow flag is read first and PyErr_Occurred only after it. An integer such as 2**63 sets
    // the flag without raising; it then leaves this branch and ends at the TypeError below.
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (overflow == 0) {
      if (value == -1 && PyErr_Occurred()) return error_set;
      // Over 5 items, -1 becomes 4. A key outside the range comes back as the error and never
      // reaches `positions`.
      auto index = normalize_index(static_cast<std::int64_t>(value), length, item);
      if (!index) return std::move(index.error());
      return KeyPositions{true, {*index}};
    }
  } else if (Py_IS_TYPE(key, &PySlice_Type)) {
    // Python's own `slice.indices` fits the bounds to the length and raises ValueError for a zero
    // step. Over 5 items, `[::-2]` gives start 4, stop -1 and step -2, which walks 4, 2, 0;
    // `[1:99]` gives 1, 5, 1 and walks 1 to 4.
    PyRef indices = PyRef::steal(PyObject_CallMethod(key, "indices", "L", static_cast<long long>(length)));
    if (!indices) return error_set;
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (!PyArg_ParseTuple(indices.get(), "nnn", &start, &stop, &step)) return error_set;
    KeyPositions out;
    if (step > 0) {
      for (Py_ssize_t i = start; i < stop; i += step) out.positions.push_back(static_cast<std::uint64_t>(i));
    } else {
      // A backward stop of -1 means "down to and including position 0". For an empty list `[::-1]`
      // gives start -1 and stop -1, so the loop does not run and the negative start is never cast.
      for (Py_ssize_t i = start; i > stop; i += step) out.positions.push_back(static_cast<std::uint64_t>(i));
    }
    return out;
  }
  // Serves keys of other types as well as integers that do not fit 64 bits.
  return pending(PyExc::TypeError, std::string(item) + " indices must be integers or slices");
}

// The object for one key: `make(position)` for an integer, a new list of
// them for a slice.
template <class Make>
PyResult select(PyObject* key, std::uint64_t count, std::string_view item, Make make) {
  // The positions come from the count the caller passed in, and no presentation claim is held
  // here. That leaves each `make` free to take its own claim.
  Result<KeyPositions> positions = key_positions(key, count, item);
  if (!positions) return std::move(positions).error();
  // `front` is valid because key_positions fills in one position whenever it sets `single`.
  if (positions->single) return make(positions->positions.front());
  // An empty slice returns this list with nothing in it.
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  for (std::uint64_t position : positions->positions) {
    // A failure part way drops the list together with the objects made so far, so the caller gets
    // either the full selection or an error.
    PyResult object = make(position);
    if (!object) return std::move(object).error();
    // PyList_Append takes a reference of its own, so the one in `object` can go at the end of the
    // pass.
    if (PyList_Append(list.get(), object->get()) != 0) return error_set;
  }
  return list;
}

// --- Comparison of slides and layouts

// == and != by `equal(self, other_payload)`; the four orderings are not
// defined. Equality takes a shared claim on `self`; another object of the
// class that is held exclusively compares unequal.
template <class P, class Equal>
PyResult compare_handles(P& self, PyObject* other, int op, const ClassDef& cls, Equal equal) {
  switch (op) {
    case Py_EQ: {
      // Fails with an error while `self` is held exclusively. For the other operand the same state
      // gives False further down, so the outcome depends on which side the busy object stands.
      Result<SharedClaim> claim = claim_shared(borrow_flag_of(self));
      if (!claim) return std::move(claim).error();
      // Null when `other` is not of this class. The answer is then a plain False and not
      // NotImplemented, so Python does not go on to ask the other object's `__eq__`.
      P* that = payload_if<P>(other, cls);
      if (that == nullptr || borrow_flag(other).state() < 0) return to_python(false);
      // Handles of two Presentation objects never compare equal, even when both were loaded from
      // the same deck. The identity test comes first, so `equal` sees only payloads that share one
      // presentation.
      return to_python(self.presentation.get() == that->presentation.get() && equal(self, *that));
    }
    case Py_NE: {
      // Asks Python for == and negates it, so the two operators cannot disagree. No claim is held
      // in this branch, because the nested call takes its own.
      PyRef equal_result = PyRef::steal(PyObject_RichCompare(object_of(self), other, Py_EQ));
      if (!equal_result) return error_set;
      // PyObject_IsTrue has three outcomes: 1, 0, and -1 with an exception set, which must not be
      // read as a truth value.
      int truth = PyObject_IsTrue(equal_result.get());
      if (truth < 0) return error_set;
      return to_python(truth == 0);
    }
    case Py_LT:
    case Py_LE:
    case Py_GT:
    case Py_GE:
      // Makes `slide < other` a TypeError, unless the other operand's class defines the reflected
      // comparison.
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
  // No claim on the presentation may still be open in the caller, since an exclusive claim does
  // not go together with a shared one. The members that call this hold a claim on their own
  // collection object only.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // An additional reference for the length of the edit, independent of the object that passed the
  // pointer in.
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = state_of(presentation);
  // `edit` works on this copy alone. When it or a later step before the commit fails, the copy is
  // dropped and the live document has not been touched.
  engine::Presentation staged = engine::clone_document(state.document);
  if (auto edited = edit(staged); !edited) return core_error_pending(edited.error());
  // The proofs come from the owner table as it was before the edit, combined with `change`. So
  // `change` and `edit` must describe the same operation on the same positions; otherwise owners
  // would be matched to the wrong slides.
  auto proofs = collect_slide_owner_proofs(state.owners, change);
  if (!proofs) return std::move(proofs.error());
  // Compares layout and master counts before and after the edit. Both documents must still be in
  // place here, because the commit below moves `staged` away.
  InventoryRetirement retire = inventory_retirement(label, state.document.layouts.size(), staged.layouts.size(),
                                                    state.document.masters.size(), staged.masters.size());
  // Works out the new owner inventory from `staged` while it is still whole. Keeping this apart
  // from the commit lets it fail before anything is published.
  auto prepared = reconcile_owner_inventory(state, staged, label, *proofs, retire);
  if (!prepared) return std::move(prepared.error());
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // Releasing the replaced document takes time in proportion to the deck;
  // it happens after the claim is given back.
  claim->release();
  // Moving the old document into a local lets its destructor run at the end of the function, past
  // the release above.
  engine::Presentation released = std::move(*replaced);
  return {};
}

// --- Layouts of one master

// Part names folded for lookups; OPC part names compare ignoring ASCII case.
std::string folded(std::string_view name) {
  // Works on a copy and gives a lookup key, not a name to show or store:
  // "/PPT/SlideLayouts/SlideLayout1.XML" and "/ppt/slideLayouts/slideLayout1.xml" fold to the same
  // key.
  std::string out(name);
  for (char& c : out) c = xml::lower_ascii(c);
  return out;
}

// The layout indexes of master `m`, in the order of its layout list: the
// entries whose relationship leads to a layout of the document. Entries
// whose relationship is missing, of another type or leads to no known
// layout are passed over; an External target is refused.
std::expected<std::vector<std::uint64_t>, engine::KavloError> list_master_layouts(const engine::Presentation& document,
                                                                                 std::size_t m) {
  // The caller must have checked that `m` is within the masters, since there is no range test
  // here.
  const engine::MasterEntry& master = document.masters[m];
  // A master that did not parse keeps its error in its entry. It is reported here, before the
  // model is read.
  if (const std::string* error = master.parse_error())
    return std::unexpected(engine::malformed_part_with_message(master.part_name, *error));
  auto entries = pml::read_layout_id_list(master.model()->get());
  if (!entries) return std::unexpected(engine::malformed_part_error(master.part_name, entries.error()));
  std::vector<std::uint64_t> out;
  const opc::RelationshipSet* relationships = document.package.relationship_set(master.part_name);
  // A master without relationships, or with an empty layout list, gives an empty result and no
  // error.
  if (relationships == nullptr || entries->empty()) return out;
  // Built once for the call, so each entry of the layout list is found by one hash lookup and not
  // by a scan over all layouts.
  std::unordered_map<std::string, std::uint64_t> by_name;
  by_name.reserve(document.layouts.size());
  // try_emplace leaves an existing key alone, so when two part names fold to the same key the
  // first layout keeps it.
  for (std::size_t i = 0; i < document.layouts.size(); ++i) by_name.try_emplace(folded(document.layouts[i].part_name), i);
  for (const pml::LayoutIdEntry& entry : *entries) {
    const opc::Relationship* relationship =
        opc::find_relationship_by_id(relationships->relationships, entry.relationship_id);
    // The type is tested before the target. An external relationship of another type is thus
    // passed over, and the refusal below applies just to layout relationships.
    if (relationship == nullptr || relationship->type != engine::rel::kSlideLayout) continue;
    if (auto internal = engine::resolve_internal_target(master.part_name, *relationship); !internal)
      return std::unexpected(std::move(internal.error()));
    // Targets are relative to the master's own part: from "/ppt/slideMasters/slideMaster1.xml",
    // "../slideLayouts/slideLayout3.xml" leads to "/ppt/slideLayouts/slideLayout3.xml". The result
    // is folded in the same way as the keys of the map.
    auto found = by_name.find(folded(opc::resolve_relationship_target(master.part_name, relationship->target)));
    // Entries are not made unique: a layout listed twice appears twice in the result.
    if (found != by_name.end()) out.push_back(found->second);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Makers and resolution

PyResult make_slide_object(PyObject* presentation, ElementHandle handle) {
  // Expects a handle already captured for a slide. The new object holds a reference to the
  // presentation, which therefore lives at least as long as the slide object.
  return made(new_object<SlidePayload>(slide_class(), PyRef::borrow(presentation), std::move(handle)));
}

// `creation_index` is the layout's position when the object was made. resolve_layout_handle uses
// it for the text given to the handle check and finds the layout through the handle's owner, so a
// position that has since changed does no harm.
PyResult make_slide_layout_object(PyObject* presentation, ElementHandle handle, std::uint64_t creation_index) {
  return made(new_object<SlideLayoutPayload>(slide_layout_class(), PyRef::borrow(presentation), std::move(handle),
                                             creation_index));
}

PyResult new_slide_collection(PyObject* presentation) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // The empty path stands for the presentation as a whole; no segment picks out a slide.
  auto handle = capture_handle_owner(state, state.slide_inventory, OwnerPath{});
  if (!handle) return std::move(handle.error());
  return made(new_object<SlideCollectionPayload>(slide_collection_class(), PyRef::borrow(presentation),
                                                 std::move(*handle)));
}

PyResult new_slide_layout_collection(PyObject* presentation) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // Unlike the slide collection's handle, this one is put together directly from the state's
  // counter and one token, that of the layout inventory.
  auto handle = new_element_handle(state.counter, OwnerPath{}, TokenList{state.layout_inventory});
  if (!handle) return std::move(handle.error());
  return made(new_object<SlideLayoutCollectionPayload>(slide_layout_collection_class(), PyRef::borrow(presentation),
                                                       std::move(*handle)));
}

PyResult new_slide_master_collection(PyObject* presentation) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // Built as for layouts, but with the token of the master inventory.
  auto handle = new_element_handle(state.counter, OwnerPath{}, TokenList{state.master_inventory});
  if (!handle) return std::move(handle.error());
  return made(new_object<SlideMasterCollectionPayload>(slide_master_collection_class(), PyRef::borrow(presentation),
                                                       std::move(*handle)));
}

PyResult new_slide_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // There is no range test of the index here; an error from the capture is returned to the caller
  // as it is.
  auto handle = capture_handle_owner(state, state.slide_inventory, OwnerPath{{SegmentKind::Slide, index}});
  if (!handle) return std::move(handle.error());
  // The handle no longer needs the document, so the claim is given back before the Python object
  // is created.
  claim->release();
  return make_slide_object(presentation, std::move(*handle));
}

PyResult new_slide_layout_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  // Layouts have a resolver of their own, which takes the index and not a path; later lookups go
  // through the owner recorded in this handle.
  auto handle = resolve_layout_owner(state_of(presentation), index);
  if (!handle) return std::move(handle.error());
  claim->release();
  // The index is stored as the creation index too, next to the handle.
  return make_slide_layout_object(presentation, std::move(*handle), index);
}

PyResult new_slide_master_handle(PyObject* presentation, std::uint64_t index) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(presentation);
  // Needed here because the next statement reads the master entry directly by this index.
  if (index >= state.document.masters.size())
    return pending(PyExc::IndexError, "slide master index out of range");
  // A copy, taken while the claim protects the entry. The part name is the master's identity from
  // here on: resolve_master_handle searches by it and == compares it.
  std::string part_name = state.document.masters[index].part_name;
  auto handle = capture_handle_owner(state, state.master_inventory, OwnerPath{{SegmentKind::SlideMaster, index}});
  if (!handle) return std::move(handle.error());
  claim->release();
  return made(new_object<SlideMasterPayload>(slide_master_class(), PyRef::borrow(presentation), std::move(*handle),
                                             std::move(part_name)));
}

// Gives the slide's present index, which can differ from the one its handle was made with once
// slides have been moved or removed. The claim ends on return, so callers that read the document
// claim it again and test the index against the list.
Result<std::uint64_t> resolve_slide_handle(const SlidePayload& slide) {
  Result<SharedClaim> claim = claim_presentation_shared(slide.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(slide.presentation.get());
  // A handle that fails its check is reported before any lookup. A handle that passes but no
  // longer resolves to an owner gives IndexError below.
  if (Status checked = lift(check_handle(state, slide.handle, "slide")); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, slide.handle);
  if (!resolved) return pending(PyExc::IndexError, "owner is absent");
  // Reads the index from the resolved path, not from the path stored in the slide's handle.
  return lift(slide_index_of_path(resolved->path));
}

Result<std::uint64_t> resolve_layout_handle(const SlideLayoutPayload& layout) {
  Result<SharedClaim> claim = claim_presentation_shared(layout.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(layout.presentation.get());
  // For a layout fetched as number 2 this is ".slide_layouts[2]", and it stays so when the
  // layout's position changes.
  std::string tail = ".slide_layouts[" + std::to_string(layout.creation_index) + "]";
  if (Status checked = lift(check_handle(state, layout.handle, "slide layout", tail)); !checked)
    return std::move(checked).error();
  // Made ahead because the three lookups below share it: token id, owner record and layout slot
  // can each be missing, and each case means the same to the caller.
  PendingError absent = pending(PyExc::IndexError, "slide layout owner is absent");
  std::optional<std::uint64_t> id = handle_owner_token_id(layout.handle);
  if (!id) return absent;
  // The live owner table decides where the layout is now; neither the handle's path nor the
  // creation index takes part.
  std::optional<RecordRef> record = state.owners.find_owner(*id);
  if (!record) return absent;
  std::optional<std::uint64_t> slot = record->layout_slot();
  if (!slot) return absent;
  return *slot;
}

Result<std::uint64_t> resolve_master_handle(const SlideMasterPayload& master) {
  Result<SharedClaim> claim = claim_presentation_shared(master.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = state_of(master.presentation.get());
  if (Status checked = lift(check_handle(state, master.handle, "slide master", ".slide_masters")); !checked)
    return std::move(checked).error();
  // Searches by part name and returns the present position, so a change in the order of the
  // masters does not break the object. Names are compared exactly, without the case folding used
  // for relationship targets.
  const auto& masters = state.document.masters;
  for (std::size_t i = 0; i < masters.size(); ++i)
    if (masters[i].part_name == master.part_name) return static_cast<std::uint64_t>(i);
  return pending(PyExc::IndexError, "slide master owner is absent");
}

namespace {

// ---------------------------------------------------------------------------
// Slide

PyResult slide_compare(SlidePayload& self, PyObject* other, int op) {
  // Equality goes by owner and not by position: two Slide objects fetched separately are equal
  // when their handles carry the same owner token id.
  return compare_handles(self, other, op, slide_class(), [](const SlidePayload& a, const SlidePayload& b) {
    return handle_owner_token_id(a.handle) == handle_owner_token_id(b.handle);
  });
}

PyResult slide_slide_id(SlidePayload& self) {
  // The claim on the object itself comes first and the one on the presentation second. It keeps
  // the payload from being claimed exclusively while its handle is read.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  // resolve_slide_handle has given its claim back, so reading the document needs a new one, and
  // the index is tested again under it.
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const auto& slides = state_of(self.presentation.get()).document.slides;
  if (*index >= slides.size()) return pending(PyExc::IndexError, "slide owner is absent");
  return to_python(slides[*index].slide_id);
}

PyResult slide_hidden(SlidePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const auto& slides = state_of(self.presentation.get()).document.slides;
  // Only a flag equal to false counts as hidden. An index past the end reads as False here, where
  // `slide_id` raises IndexError; the size test must come first, as it guards the access to its
  // right.
  bool hidden = *index < slides.size() && slides[*index].slide->show_slide == false;
  return to_python(hidden);
}

// Written in place: no staging copy and no new revision. The show flag is
// stored explicitly, so showing a slide writes show="1" rather than
// dropping the attribute.
Status set_slide_hidden(SlidePayload& self, PyObject* value) {
  // The value is converted before any claim is taken, so an unsuitable one fails with nothing
  // held.
  Result<bool> hidden = arg_bool(value, "value");
  if (!hidden) return std::move(hidden).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  // Has to follow the resolver, whose shared claim is over by now; an exclusive claim could not be
  // had beside it.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto& slides = state_of(self.presentation.get()).document.slides;
  if (*index >= slides.size())
    return pending(PyExc::IndexError, "slide index " + std::to_string(*index) + " is out of range");
  // The sense is inverted: `hidden = True` stores false, the value that the getter looks for.
  slides[*index].slide.mut().show_slide = !*hidden;
  return {};
}

// The whole slide part as an `Element`, through a handle captured afresh
// for the slide's current index.
PyResult slide_element(SlidePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  // Wraps a new handle and leaves the slide's own unchanged. The index was resolved just before,
  // so the path names the slide where it stands now.
  Result<ElementHandle> handle = capture_now(self.presentation.get(), OwnerPath{{SegmentKind::Slide, *index}});
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::Slide);
}

// ---------------------------------------------------------------------------
// SlideCollection

Result<Py_ssize_t> slide_collection_len(SlideCollectionPayload& self) {
  // Claims the collection object, then lets the count claim the presentation and check the handle;
  // `len()` on a handle that fails the check raises and does not return 0.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = slide_collection_count(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return static_cast<Py_ssize_t>(*count);
}

PyResult slide_collection_getitem(SlideCollectionPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Comes before the key is looked at, so an outdated collection is reported even when the key is
  // unsuitable as well.
  Result<std::uint64_t> count = slide_collection_count(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  PyObject* presentation = self.presentation.get();
  // Each selected position becomes a new Slide object, made under its own short claim. `self`
  // keeps the presentation alive for the raw pointer that the lambda uses.
  return select(key, *count, "slide", [&](std::uint64_t i) { return new_slide_handle(presentation, i); });
}

PyResult slide_collection_iter(SlideCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The number itself is not used. The call makes `iter()` fail at once on an outdated collection,
  // instead of at the first step.
  Result<std::uint64_t> count = slide_collection_count(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  // The iterator gets the collection's handle, not a list of slides, and starts at position 0. It
  // can outlive the collection object, as it refers to the presentation itself.
  return made(new_object<SlideIteratorPayload>(slide_iterator_class(), self.presentation, self.handle,
                                               std::uint64_t{0}));
}

PyResult slide_collection_sld_id_lst(SlideCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // An outdated collection reports that error first; otherwise the member raises
  // NotImplementedError naming the two methods to use.
  Result<std::uint64_t> count = slide_collection_count(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return pending(PyExc::NotImplementedError,
                 "use prs.slides.remove(slide) to delete a slide and prs.slides.move(old_index, new_index) to "
                 "reorder");
}

PyResult slide_collection_move(SlideCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  // `from` is a reserved word in Python and could not be written as a keyword argument, hence the
  // trailing underscore.
  static const char* const keywords[] = {"from_", "to", nullptr};
  PyObject* from_arg = nullptr;
  PyObject* to_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OO:move", keywords, &from_arg, &to_arg)) return error_set;
  // Both numbers are converted before the collection is claimed, so a wrong argument type is
  // reported ahead of an outdated handle.
  Result<std::int64_t> from = arg_i64(from_arg, "from_");
  if (!from) return std::move(from).error();
  Result<std::int64_t> to = arg_i64(to_arg, "to");
  if (!to) return std::move(to).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = slide_collection_count(presentation, self.handle);
  if (!count) return std::move(count).error();
  const auto n = static_cast<std::int64_t>(*count);
  // Both ends follow the subscript rule against the same count: with 5 slides, `move(-1, 0)` gives
  // i = 4 and j = 0.
  auto i = normalize_index(*from, n, "slide");
  if (!i) return std::move(i.error());
  auto j = normalize_index(*to, n, "slide");
  if (!j) return std::move(j.error());
  // Tested after normalizing, so `move(-1, 4)` on 5 slides also counts as no move. It returns
  // before the transaction, with no copy of the document and no commit.
  if (*i == *j) return py_none();
  // The proofs and the core edit receive the same normalized pair, as the transaction requires.
  Status done = run_slide_list_edit(presentation, labels::kSlideCollectionMove, SlideListEdit::move(*i, *j),
                                    [&](engine::Presentation& staged) {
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
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = slide_collection_count(presentation, self.handle);
  if (!count) return std::move(count).error();
  Result<SlidePayload*> slide = arg_instance<SlidePayload>(slide_arg, slide_class(), "slide");
  if (!slide) return std::move(slide).error();
  // Compares the presentation objects themselves. An index taken from a slide of another deck
  // would name an unrelated slide in this one.
  if ((*slide)->presentation.get() != presentation)
    return pending(PyExc::ValueError, "slide is not in this collection");
  // Resolved now, so the slide removed is the one the object stands for, even if it has changed
  // position since it was fetched.
  Result<std::uint64_t> index = resolve_slide_handle(**slide);
  if (!index) return std::move(index).error();
  // One index serves both the owner proofs and the core edit, so they agree on which slide goes.
  Status done = run_slide_list_edit(presentation, labels::kSlideCollectionRemove, SlideListEdit::remove(*index),
                                    [&](engine::Presentation& staged) {
                                      return engine::remove_slide(staged, static_cast<std::size_t>(*index));
                                    });
  if (!done) return std::move(done).error();
  return py_none();
}

// The live iterator: one position a step against the slide count of the
// moment; a stale collection handle fails the step.
PyResult slide_iterator_next(SlideIteratorPayload& self) {
  // Exclusive, because a step changes `position`; a second step on the same iterator while this
  // one runs is refused.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = slide_collection_count(self.presentation.get(), self.collection);
  if (!count) return std::move(count).error();
  // An empty reference with no exception set is how a CPython iterator signals its end. `position`
  // stays as it is, so a later call compares it with the new count again.
  if (self.position >= *count) return PyRef();
  // Advanced before the object is made: if making it fails, the next call goes on with the
  // following position and does not repeat this one.
  std::uint64_t position = self.position++;
  return new_slide_handle(self.presentation.get(), position);
}

// ---------------------------------------------------------------------------
// SlideLayout

PyResult slide_layout_compare(SlideLayoutPayload& self, PyObject* other, int op) {
  // The same rule as for slides: the owner token id decides, and the creation index plays no part.
  return compare_handles(self, other, op, slide_layout_class(),
                         [](const SlideLayoutPayload& a, const SlideLayoutPayload& b) {
                           return handle_owner_token_id(a.handle) == handle_owner_token_id(b.handle);
                         });
}

PyResult slide_layout_name(SlideLayoutPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_layout_handle(self);
  if (!index) return std::move(index).error();
  // A second claim for the read, as in `slide_id`; the slot found under the first is checked
  // against the list before use.
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const auto& layouts = state_of(self.presentation.get()).document.layouts;
  if (*index >= layouts.size()) return pending(PyExc::IndexError, "slide layout owner is absent");
  return to_python(layouts[*index].layout->common_data.slide_name);
}

PyResult slide_layout_element(SlideLayoutPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_layout_handle(self);
  if (!index) return std::move(index).error();
  // A new handle for the layout's present slot, so the element does not depend on the position
  // stored at creation.
  Result<ElementHandle> handle =
      capture_now(self.presentation.get(), OwnerPath{{SegmentKind::SlideLayout, *index}});
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::SlideLayout);
}

// ---------------------------------------------------------------------------
// SlideLayoutCollection

Result<Py_ssize_t> slide_layout_collection_len(SlideLayoutCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = count_slide_layouts(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return static_cast<Py_ssize_t>(*count);
}

PyResult slide_layout_collection_getitem(SlideLayoutCollectionPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = count_slide_layouts(presentation, self.handle);
  if (!count) return std::move(count).error();
  // An integer gives one SlideLayout and a slice gives a list. Each object records the position it
  // was selected by as its creation index.
  return select(key, *count, "slide layout",
                [&](std::uint64_t i) { return new_slide_layout_handle(presentation, i); });
}

PyResult slide_layout_collection_iter(SlideLayoutCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Called for the handle check alone, as in the slide collection; the iterator reads the count
  // anew at each step.
  Result<std::uint64_t> count = count_slide_layouts(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return made(new_object<SlideLayoutIteratorPayload>(slide_layout_iterator_class(), self.presentation, self.handle,
                                                     std::uint64_t{0}));
}

PyResult slide_layout_collection_index(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide_layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:index", keywords, &layout_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = count_slide_layouts(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "slide_layout");
  if (!layout) return std::move(layout).error();
  // Layouts of another presentation are refused before their handle is resolved, since a slot in
  // that deck means nothing here.
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "layout not in this SlideLayouts collection");
  Result<std::uint64_t> index = resolve_layout_handle(**layout);
  if (!index) return std::move(index).error();
  // The layout's slot in the live document, which need not be the index it was fetched with.
  return to_python(*index);
}

PyResult slide_layout_iterator_next(SlideLayoutIteratorPayload& self) {
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = count_slide_layouts(self.presentation.get(), self.collection);
  if (!count) return std::move(count).error();
  // Compared with the count of the moment, so a layout list that has shrunk ends the loop early;
  // the empty reference ends the iteration.
  if (self.position >= *count) return PyRef();
  std::uint64_t position = self.position++;
  return new_slide_layout_handle(self.presentation.get(), position);
}

// ---------------------------------------------------------------------------
// SlideMaster

PyResult slide_master_compare(SlideMasterPayload& self, PyObject* other, int op) {
  // Masters compare by part name, the same key that resolve_master_handle searches by. Two objects
  // that are equal therefore resolve to the same master.
  return compare_handles(self, other, op, slide_master_class(),
                         [](const SlideMasterPayload& a, const SlideMasterPayload& b) {
                           return a.part_name == b.part_name;
                         });
}

PyResult slide_master_element(SlideMasterPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = resolve_master_handle(self);
  if (!index) return std::move(index).error();
  Result<ElementHandle> handle =
      capture_now(self.presentation.get(), OwnerPath{{SegmentKind::SlideMaster, *index}});
  if (!handle) return std::move(handle).error();
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::SlideMaster);
}

PyResult slide_master_slide_layouts(SlideMasterPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> master = resolve_master_handle(self);
  if (!master) return std::move(master).error();
  PyObject* presentation = self.presentation.get();
  std::vector<std::uint64_t> indexes;
  {
    // The claim covers the reading of the index list only. Each layout object made below takes a
    // claim of its own.
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const engine::Presentation& document = state_of(presentation).document;
    // list_master_layouts indexes the masters without a test, so this one has to come first.
    if (*master >= document.masters.size()) return pending(PyExc::IndexError, "slide master owner is absent");
    auto listed = list_master_layouts(document, static_cast<std::size_t>(*master));
    if (!listed) return core_error_pending(listed.error());
    indexes = std::move(*listed);
  }
  std::vector<PyRef> layouts;
  layouts.reserve(indexes.size());
  for (std::uint64_t index : indexes) {
    // Goes through the same maker as `prs.slide_layouts[index]`, so the objects compare equal to
    // those from the collection when they share an owner. One failure abandons the whole tuple.
    PyResult layout = new_slide_layout_handle(presentation, index);
    if (!layout) return std::move(layout).error();
    layouts.push_back(std::move(*layout));
  }
  // A master without listed layouts gives an empty tuple.
  return made(tuple_of(std::move(layouts)));
}

// ---------------------------------------------------------------------------
// SlideMasterCollection

Result<Py_ssize_t> slide_master_collection_len(SlideMasterCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = count_slide_masters(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return static_cast<Py_ssize_t>(*count);
}

PyResult slide_master_collection_getitem(SlideMasterCollectionPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = count_slide_masters(presentation, self.handle);
  if (!count) return std::move(count).error();
  // The maker tests the position again, because the claim behind the count is over when it runs.
  return select(key, *count, "slide master",
                [&](std::uint64_t i) { return new_slide_master_handle(presentation, i); });
}

// Iterates a tuple made at the call: later edits do not show in it.
PyResult slide_master_collection_iter(SlideMasterCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<std::uint64_t> count = count_slide_masters(presentation, self.handle);
  if (!count) return std::move(count).error();
  std::vector<PyRef> masters;
  masters.reserve(static_cast<std::size_t>(*count));
  // The bound was read once, before the loop. If a master is gone by its turn, its maker returns
  // an error and no iterator is made.
  for (std::uint64_t i = 0; i < *count; ++i) {
    PyResult master = new_slide_master_handle(presentation, i);
    if (!master) return std::move(master).error();
    masters.push_back(std::move(*master));
  }
  PyRef tuple = tuple_of(std::move(masters));
  if (!tuple) return error_set;
  // The iterator holds its own reference to the tuple, so dropping the local one on return is
  // fine.
  return made(PyRef::steal(PyObject_GetIter(tuple.get())));
}

}  // namespace

// ---------------------------------------------------------------------------
// Classes

const ClassDef& slide_master_class() {
  using P = SlideMasterPayload;
  // A function-local static is built on the first call and then kept, so each accessor here
  // returns the same definition every time. Callers may store its address and compare against it.
  static const ClassDef def =
      Class<P>("SlideMaster")
          .compare<&slide_master_compare>()
          .getter<&slide_master_element>("element")
          .getter<&slide_master_slide_layouts>("slide_layouts",
                                               "The layouts this master owns, as `prs.slide_layouts` members.")
          .build();
  return def;
}

const ClassDef& slide_master_collection_class() {
  using P = SlideMasterCollectionPayload;
  static const ClassDef def = Class<P>("SlideMasterCollection")
                                  .len<&slide_master_collection_len>()
                                  .getitem<&slide_master_collection_getitem>()
                                  .iter<&slide_master_collection_iter>()
                                  .build();
  return def;
}

const ClassDef& theme_class() {
  static const ClassDef def =
      Class<ThemePayload>("Theme", "A live view that resolves its original master part on every access.").build();
  return def;
}

const ClassDef& theme_colors_class() {
  using P = ThemeColorsPayload;
  static const ClassDef def =
      Class<P>("ThemeColors", "Live access to the twelve concrete color-scheme slots of the owning theme.")
          .len<&NotYet<P>::len>()
          .getitem<&NotYet<P>::getitem>()
          .setitem<&NotYet<P>::setitem>()
          .iter<&NotYet<P>::iter>()
          .build();
  return def;
}

const ClassDef& theme_fonts_class() {
  static const ClassDef def =
      Class<ThemeFontsPayload>("ThemeFonts", "The owning theme's heading and body font collections.").build();
  return def;
}

const ClassDef& theme_font_set_class() {
  static const ClassDef def =
      Class<ThemeFontSetPayload>("ThemeFontSet",
                                 "Live typefaces in one theme collection, empty when the source names none.")
          .build();
  return def;
}

const ClassDef& header_footer_class() {
  static const ClassDef def = Class<HeaderFooterPayload>("HeaderFooter").build();
  return def;
}

const ClassDef& slide_transition_class() {
  static const ClassDef def =
      Class<SlideTransitionPayload>("SlideTransition",
                                    "One slide's transition, read and written live (kavlo extension).\n"
                                    "\n"
                                    "`type` is one of `fade`, `push`, `wipe`, `split`, `cover`, `uncover`,\n"
                                    "`cut`, `zoom`, or `None`. Another producer's effect reads as its element\n"
                                    "name and cannot be assigned. Durations are in seconds.")
          .build();
  return def;
}

const ClassDef& slide_layout_class() {
  using P = SlideLayoutPayload;
  static const ClassDef def =
      Class<P>("SlideLayout")
          .compare<&slide_layout_compare>()
          .getter<&slide_layout_name>("name")
          .getter<&slide_layout_element>("element")
          .build();
  return def;
}

const ClassDef& slide_layout_collection_class() {
  using P = SlideLayoutCollectionPayload;
  // CPython takes the text before the `--` line as the method's signature for `help()` and
  // `inspect`, and shows only the rest as its docstring. The marker and the blank line after it
  // must stay as they are.
  static const ClassDef def =
      Class<P>("SlideLayoutCollection")
          .len<&slide_layout_collection_len>()
          .getitem<&slide_layout_collection_getitem>()
          .iter<&slide_layout_collection_iter>()
          .method<&slide_layout_collection_index>(
              "index", "index($self, slide_layout)\n--\n\nReturns the zero-based index of a layout of this presentation.")
          .build();
  return def;
}

const ClassDef& slide_class() {
  using P = SlidePayload;
  // `hidden` is the one member here with a setter; the others are read-only.
  static const ClassDef def = Class<P>("Slide")
                                  .compare<&slide_compare>()
                                  .getter<&slide_slide_id>("slide_id")
                                  .property<&slide_hidden, &set_slide_hidden>("hidden")
                                  .getter<&slide_element>("element")
                                  .build();
  return def;
}

const ClassDef& media_info_class() {
  using R = MediaInfoRecord;
  // The payload is the record itself. Its fields are bound by member pointer and read with no
  // handle or presentation involved, so later edits of the deck do not show in an existing object.
  static const ClassDef def = Class<R>("MediaInfo", "An immutable media inventory snapshot in slide draw order.")
                                  .field<&R::slide_index>("slide_index")
                                  .field<&R::shape_id>("shape_id")
                                  .field<&R::kind>("kind")
                                  .field<&R::part_name>("part_name")
                                  .field<&R::content_type>("content_type")
                                  .field<&R::target>("target")
                                  .field<&R::poster_relationship_id>("poster_relationship_id")
                                  .field<&R::trim_start_ms>("trim_start_ms")
                                  .field<&R::trim_end_ms>("trim_end_ms")
                                  .field<&R::volume>("volume")
                                  .field<&R::looped>("looped")
                                  .field<&R::show_when_stopped>("show_when_stopped")
                                  .field<&R::trigger>("trigger")
                                  .object_member<&R::diagnostics>("diagnostics")
                                  .build();
  return def;
}

const ClassDef& slide_collection_class() {
  using P = SlideCollectionPayload;
  // `_sldIdLst` is registered as a getter, so reading it gives the guiding NotImplementedError and
  // not an AttributeError.
  static const ClassDef def =
      Class<P>("SlideCollection")
          .len<&slide_collection_len>()
          .getitem<&slide_collection_getitem>()
          .iter<&slide_collection_iter>()
          .getter<&slide_collection_sld_id_lst>("_sldIdLst")
          .method<&slide_collection_move>(
              "move", "move($self, from_, to)\n--\n\nMoves the slide at `from_` so that it ends up at index `to`.")
          .method<&slide_collection_remove>(
              "remove", "remove($self, slide)\n--\n\nRemoves one slide of this presentation with its notes and owned media.")
          .build();
  return def;
}

const ClassDef& background_class() {
  static const ClassDef def = Class<BackgroundPayload>("Background", "The background of one slide.").build();
  return def;
}

const ClassDef& slide_iterator_class() {
  using P = SlideIteratorPayload;
  // `iter()` on the iterator returns the iterator itself, so two loops over one object share its
  // position and the second goes on where the first stopped.
  static const ClassDef def = Class<P>("PySlideIterator").iter_self().next<&slide_iterator_next>().build();
  return def;
}

const ClassDef& slide_layout_iterator_class() {
  using P = SlideLayoutIteratorPayload;
  // Shares its position between loops in the same way as the slide iterator.
  static const ClassDef def =
      Class<P>("PySlideLayoutIterator").iter_self().next<&slide_layout_iterator_next>().build();
  return def;
}

// Takes the record by value and moves it into the new object. A failed creation gives an empty
// reference, which the caller has to test.
PyRef make_media_info(MediaInfoRecord record) {
  return new_object<MediaInfoRecord>(media_info_class(), std::move(record));
}

Status register_slide_classes(PyObject* module) {
  // The pointers stay valid because each accessor returns a static definition. The two iterator
  // classes are not in this list; their definitions are built when a collection is first iterated.
  for (const ClassDef* cls :
       {&slide_master_class(), &slide_master_collection_class(), &theme_class(), &theme_colors_class(),
        &theme_fonts_class(), &theme_font_set_class(), &header_footer_class(), &slide_transition_class(),
        &slide_layout_class(), &slide_layout_collection_class(), &slide_class(), &media_info_class(),
        &slide_collection_class(), &background_class()}) {
    // Stops at the first failure and passes it on; classes registered before it are not taken back
    // out of the module.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
