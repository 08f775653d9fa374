/*
 * Reads and edits slide layouts for the Python layer. Handles are resolved to current indexes
 * first; a read then takes what it needs from the document, while an edit goes through
 * run_owner_edit, which holds the exclusive claim around one of the layout runners. The layout
 * name is the exception: it is written straight into the live entry. Indexes are resolved afresh
 * in every call, because removing a layout shifts the ones after it. Handles returned to Python
 * are made after the reading or the edit has ended.
 */
#include "py/slide/slide_layout_members.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/slides/layout_ops.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "owners/layout_runners.h"
#include "owners/pending.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide_access.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::py {

namespace {

using LayoutReading = OwnReading;

// Checks the index against the layout list once, so callers can subscript `layouts` with
// `read->at.index` without a test of their own.
Result<LayoutReading> read_layout(SlideLayoutPayload& self) {
  Result<LayoutReading> reading = read_own(self, &resolve_layout_handle);
  if (reading && reading->at.index >= reading->document->layouts.size())
    return pending(PyExc::IndexError, "slide layout owner is absent");
  return reading;
}

// Runs `run` on the presentation's state under the exclusive claim. `run` must return an
// expected-like value that holds the replaced document on success and a pending error on failure;
// the document is dropped here and the caller gets a bare Status.
template <class Run>
Status run_owner_edit(PyObject* presentation, Run run) {
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // Holds a strong reference, so the state passed to `run` outlives whatever the edit does to
  // other references.
  PyRef keep = PyRef::borrow(presentation);
  auto replaced = run(presentation_state(presentation));
  if (!replaced) return std::move(replaced.error());
  // The claim is given back before the old document is moved into a local that dies at the return,
  // so tearing down a large document does not happen under the claim.
  claim->release();
  auto released = std::move(*replaced);
  return {};
}

// The layout argument of remove and duplicate: a `SlideLayout` of the
// collection's presentation, at its current index.
Result<std::uint64_t> layout_argument(SlideLayoutCollectionPayload& self, PyObject* layout_arg) {
  Result<SlideLayoutPayload*> layout = arg_instance<SlideLayoutPayload>(layout_arg, slide_layout_class(), "layout");
  if (!layout) return std::move(layout).error();
  // Compares object identity. An index resolved in another presentation would name an unrelated
  // layout in this one.
  if ((*layout)->presentation.get() != self.presentation.get())
    return pending(PyExc::ValueError, "layout is not in this presentation");
  return resolve_layout_handle(**layout);
}

// Takes the collection's own shared claim and hands it to the caller, who must keep it alive for
// the whole edit. The count is asked for because it fails when the collection's handle no longer
// resolves; its value is unused.
Result<SharedClaim> claim_collection(SlideLayoutCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Result<std::uint64_t> count = slide_layout_collection_count(self); !count) return std::move(count).error();
  return std::move(*own);
}

}  // namespace

// Written in place: no staging copy, no new revision; the layout part is
// written from its model when the package is next written. A name XML 1.0
// cannot carry is refused, since the part could not be written.
Status set_slide_layout_name(SlideLayoutPayload& self, PyObject* value) {
  Result<std::optional<std::string>> name = arg_optional_str(value, "name");
  if (!name) return std::move(name).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_layout_handle);
  if (!at) return std::move(at).error();
  // An empty optional, from None, has no characters to check and clears the name below.
  if (*name)
    if (auto ok = xml::check_xml_chars("layout name", **name); !ok)
      return core_error_pending(engine::KavloError::InvalidSlideMutation{"set layout name", ok.error().message()});
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto& layouts = presentation_state(self.presentation.get()).document->layouts;
  // The index was resolved before the exclusive claim was taken, so it is checked against the list
  // as it stands now.
  if (at->index >= layouts.size()) return pending(PyExc::IndexError, "slide layout owner is absent");
  engine::LayoutEntry& layout = layouts[at->index];
  // Setting the name it already has returns before mut() and the `changed` flag, so the layout is
  // not marked for rewriting.
  if (layout.layout->common_data.slide_name == *name) return {};
  layout.layout.mut().common_data.slide_name = std::move(*name);
  layout.changed = true;
  return {};
}

PyResult slide_layout_show_master_shapes(SlideLayoutPayload& self) {
  Result<LayoutReading> read = read_layout(self);
  if (!read) return std::move(read).error();
  return to_python(read->document->layouts[read->at.index].layout->show_master_shapes);
}

// None becomes an empty optional, which is a third state beside true and false and is passed on as
// such.
Status set_slide_layout_show_master_shapes(SlideLayoutPayload& self, PyObject* value) {
  std::optional<bool> flag;
  if (value != Py_None) {
    Result<bool> given = arg_bool(value, "value");
    if (!given) return std::move(given).error();
    flag = *given;
  }
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_layout_handle);
  if (!at) return std::move(at).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_set_show_master_shapes(state, engine::PartOwner::layout(static_cast<std::size_t>(at->index)), flag);
  });
}

// True exactly when the layout holds no background of its own.
PyResult slide_layout_follow_master_background(SlideLayoutPayload& self) {
  Result<LayoutReading> read = read_layout(self);
  if (!read) return std::move(read).error();
  return to_python(!read->document->layouts[read->at.index].layout->common_data.background.has_value());
}

Status set_slide_layout_follow_master_background(SlideLayoutPayload& self, PyObject* value) {
  Result<bool> follow = arg_bool(value, "value");
  if (!follow) return std::move(follow).error();
  Result<OwnIndex> at = claim_own_and_resolve(self, &resolve_layout_handle);
  if (!at) return std::move(at).error();
  return run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_follow_master_background(state, engine::PartOwner::layout(static_cast<std::size_t>(at->index)),
                                        *follow);
  });
}

// The inner block ends the reading before the master's handle is made; only the index is carried
// out of it.
PyResult slide_layout_slide_master(SlideLayoutPayload& self) {
  std::size_t master = 0;
  {
    Result<LayoutReading> read = read_layout(self);
    if (!read) return std::move(read).error();
    auto found = engine::layout_master_index(*read->document, static_cast<std::size_t>(read->at.index));
    if (!found) return core_error_pending(found.error());
    master = *found;
  }
  return new_slide_master_handle(self.presentation.get(), master);
}

// The indexes are collected during the reading and turned into slide handles afterwards. If one
// handle fails, those already made are released with `out` and the error is returned. A layout
// without users gives an empty tuple.
PyResult slide_layout_used_by_slides(SlideLayoutPayload& self) {
  std::vector<std::size_t> slides;
  {
    Result<LayoutReading> read = read_layout(self);
    if (!read) return std::move(read).error();
    auto used = engine::used_by_slides(*read->document, static_cast<std::size_t>(read->at.index));
    if (!used) return core_error_pending(used.error());
    slides = std::move(*used);
  }
  std::vector<PyRef> out;
  out.reserve(slides.size());
  for (std::size_t i : slides) {
    PyResult slide = new_slide_handle(self.presentation.get(), i);
    if (!slide) return std::move(slide).error();
    out.push_back(std::move(*slide));
  }
  return made(tuple_of(std::move(out)));
}

// The collection is claimed and checked before the layout argument is looked at, so a stale
// collection is reported ahead of a wrong layout.
PyResult slide_layout_collection_remove(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove", keywords, &layout_arg)) return error_set;
  Result<SharedClaim> own = claim_collection(self);
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = layout_argument(self, layout_arg);
  if (!index) return std::move(index).error();
  Status done = run_owner_edit(self.presentation.get(), [&](PresentationState& state) {
    return run_remove_layout(state, static_cast<std::size_t>(*index));
  });
  if (!done) return std::move(done).error();
  return py_none();
}

PyResult slide_layout_collection_duplicate(SlideLayoutCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"layout", nullptr};
  PyObject* layout_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:duplicate", keywords, &layout_arg)) return error_set;
  Result<SharedClaim> own = claim_collection(self);
  if (!own) return std::move(own).error();
  Result<std::uint64_t> index = layout_argument(self, layout_arg);
  if (!index) return std::move(index).error();
  // run_owner_edit passes back a Status alone, so the new layout's index leaves the lambda through
  // this captured variable. It is meaningful once `done` has been tested.
  std::size_t added = 0;
  Status done = run_owner_edit(self.presentation.get(), [&](PresentationState& state)
                                                            -> std::expected<engine::Presentation, PendingError> {
    auto duplicated = run_duplicate_layout(state, static_cast<std::size_t>(*index));
    KAVLO_TRY(duplicated);
    added = duplicated->layout_index;
    return std::move(duplicated->replaced);
  });
  if (!done) return std::move(done).error();
  // Made after the edit, since the index names a layout that exists only in the new document.
  return new_slide_layout_handle(self.presentation.get(), added);
}

}  // namespace kavlo::py
