// Run.hyperlink and the Hyperlink class: the click hyperlink of one run,
// pointed at an address or at a slide in place (the slide part's
// relationships change, the revision does not).
#include <string>

#include "engine/document/presentation.h"
#include "engine/hyperlinks/run_hyperlinks.h"
#include "owners/resolve.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

constexpr std::string_view kKind = "hyperlink";
constexpr std::string_view kSuffix = ".hyperlink";

// The run a hyperlink addresses in the live document: its slide, shape id,
// paragraph and run, and its current run properties.
struct LinkedRun {
  // The path after owner resolution, which can differ from the one in the handle. The slide,
  // paragraph and run indices of this record are read from it.
  OwnerPath path;
  // Empty when the path has no slide segment. The run still resolves in that case, and the callers
  // raise `IndexError` at the point where they need the slide.
  std::optional<std::uint64_t> slide;
  std::optional<std::uint32_t> shape_id;
  // Carries shape id 0 when the shape has no id, so it must not reach the engine before
  // check_editable has passed.
  engine::RunLocator locator;
  std::optional<dt::RunProperties> properties;
  bool in_cell = false;
};

// Walks from the handle to the run in stages, so that each missing level reports its own error.
// The caller must hold a claim on the presentation, because the shape record and the text body are
// read from the live state through pointers.
Result<LinkedRun> resolve_hyperlink_run(const PresentationState& state, const ElementHandle& handle) {
  if (auto checked = check_handle(state, handle, kKind, kSuffix); !checked) return std::move(checked.error());
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, "run owner is absent");
  LinkedRun out;
  out.path = resolved->path;
  std::optional<std::uint64_t> paragraph = paragraph_segment(out.path);
  if (!paragraph) return pending(PyExc::IndexError, "paragraph index is missing");
  std::optional<std::uint64_t> run = run_segment(out.path);
  if (!run) return pending(PyExc::IndexError, "run index is missing");
  std::optional<ShapeHit> hit = find_shape_record(state, out.path);
  if (!hit) return pending(PyExc::IndexError, "shape owner is absent");
  // Both table segments are required; a path with a row or a column alone does not count as a cell
  // here.
  out.in_cell = out.path.contains(SegmentKind::TableRow) && out.path.contains(SegmentKind::TableColumn);
  const dt::TextBody* body = find_text_body(state, handle);
  // A missing body and a paragraph index past the end report the same error as a missing run. With
  // 2 paragraphs, index 2 stops here, before the vector is indexed.
  if (body == nullptr || *paragraph >= body->paragraphs.size()) return run_out_of_range();
  const dt::TextRun* found = find_nth_run(body->paragraphs[static_cast<std::size_t>(*paragraph)], *run);
  if (found == nullptr) return run_out_of_range();
  out.properties = found->run_properties;
  out.shape_id = hit->node->shape_id;
  out.locator = engine::RunLocator{out.shape_id.value_or(0), static_cast<std::size_t>(*paragraph),
                                   static_cast<std::size_t>(*run)};
  if (std::optional<std::size_t> at = out.path.first_of(SegmentKind::Slide)) out.slide = out.path[*at].index;
  return out;
}

// The checks the edits and the target read share, in their order.
Status check_editable(const LinkedRun& run) {
  // The order decides which error is seen: a run in a cell of a shape without an id reports the
  // cell. Once all three tests pass, `slide` and `shape_id` hold values, which the callers rely on
  // when they dereference `slide`.
  if (run.in_cell) return pending(PyExc::ValueError, "cell hyperlink assignment is not supported");
  if (!run.shape_id) return pending(PyExc::ValueError, "shape has no id");
  if (!run.slide) return pending(PyExc::IndexError, "slide index is missing");
  return {};
}

// Goes from the run's relationship id to the relationship set of the slide part and returns the
// target found there. It does not call check_editable, so the address of a run in a table cell can
// be read although assigning one is refused.
PyResult link_address(HyperlinkPayload& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(self.presentation.get());
  Result<LinkedRun> run = resolve_hyperlink_run(state, self.handle);
  if (!run) return std::move(run).error();
  if (!run->properties || !run->properties->rare->click_hyperlink) return py_none();
  const auto& id = run->properties->rare->click_hyperlink->relationship_id;
  // A click hyperlink may have no relationship id, or an empty one; both read as `None` because
  // there is nothing to look up.
  if (!id || id->empty()) return py_none();
  if (!run->slide) return pending(PyExc::IndexError, "slide index is missing");
  const engine::Presentation& document = *state.document;
  // From here on a failed lookup gives `None` instead of an error: a slide index past the end, a
  // slide part without relationships, or an id that the set does not hold.
  if (*run->slide >= document.slides.size()) return py_none();
  const opc::RelationshipSet* set = document.package.relationship_set(document.slides[*run->slide].part_name);
  if (set == nullptr) return py_none();
  const opc::Relationship* found = opc::find_relationship_by_id(set->relationships, *id);
  if (found == nullptr) return py_none();
  return to_python(found->target);
}

// The Python value is converted before the exclusive claim is taken, so a value of the wrong type
// is reported without claiming the presentation.
Status set_link_address(HyperlinkPayload& self, PyObject* value) {
  Result<std::optional<std::string>> address = arg_optional_str(value, "value");
  if (!address) return std::move(address).error();
  // The empty string and `None` become the same empty optional, so the engine sees one form for
  // "no address".
  if (*address && (*address)->empty()) address->reset();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  Result<LinkedRun> run = resolve_hyperlink_run(state, self.handle);
  if (!run) return std::move(run).error();
  if (Status ok = check_editable(*run); !ok) return ok;
  std::optional<std::string_view> text;
  // A view into `address`, which must therefore stay alive and unchanged until the engine call
  // returns.
  if (*address) text = **address;
  if (auto set = engine::check_hyperlink_address(*state.document, static_cast<std::size_t>(*run->slide),
                                                 run->locator, text);
      !set)
    return core_error_pending(set.error());
  return {};
}

// Reads the index of the target slide under a shared claim and wraps it in a slide object after
// the claim has ended. The inner block sets the lifetime of the claim, so new_slide_handle runs
// without it; `target` is declared outside to carry the plain index across.
PyResult link_target_slide(HyperlinkPayload& self) {
  std::optional<std::size_t> target;
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(self.presentation.get());
    Result<LinkedRun> run = resolve_hyperlink_run(state, self.handle);
    if (!run) return std::move(run).error();
    if (Status ok = check_editable(*run); !ok) return std::move(ok).error();
    auto read = engine::read_run_target_slide(*state.document, static_cast<std::size_t>(*run->slide), run->locator);
    if (!read) return core_error_pending(read.error());
    target = *read;
  }
  if (!target) return py_none();
  return new_slide_handle(self.presentation.get(), *target);
}

// The slide argument is resolved to an index before the exclusive claim starts, so
// resolve_slide_handle does not run while this method holds the presentation. `None` leaves
// `target` empty, which reaches the engine as an empty optional.
Status set_link_target_slide(HyperlinkPayload& self, PyObject* value) {
  std::optional<std::uint64_t> target;
  if (value != Py_None) {
    Result<SlidePayload*> slide = arg_instance<SlidePayload>(value, slide_class(), "value");
    if (!slide) return std::move(slide).error();
    Result<std::uint64_t> index = resolve_slide_handle(**slide);
    if (!index) return std::move(index).error();
    target = *index;
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  Result<LinkedRun> run = resolve_hyperlink_run(state, self.handle);
  if (!run) return std::move(run).error();
  if (Status ok = check_editable(*run); !ok) return ok;
  std::optional<std::size_t> to;
  if (target) to = static_cast<std::size_t>(*target);
  if (auto set = engine::set_run_target_slide(*state.document, static_cast<std::size_t>(*run->slide), run->locator, to);
      !set)
    return core_error_pending(set.error());
  return {};
}

// Returns a Hyperlink even when the run has no link, because the object stores the run's handle
// and no link data. Its properties look the run up again at each access, so it shows later edits
// too.
PyResult run_hyperlink(RunPayload& self) {
  if (Status checked = check_text_handle(self, "run", {}); !checked) return std::move(checked).error();
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    // Raises at once for a run whose owner is gone, instead of handing out an object that would
    // fail at its first use.
    if (!resolve_owner_path(presentation_state(self.presentation.get()), self.handle)) return owner_is_absent();
  }
  PyRef made = new_object<HyperlinkPayload>(hyperlink_class(), TextView{self.presentation, self.handle});
  if (!made) return error_set;
  return made;
}

}  // namespace

// Returns the same builder it was given, so that the run class can go on chaining members.
Class<RunPayload>& add_run_hyperlink_members(Class<RunPayload>& cls) {
  return cls.getter<&run_hyperlink>("hyperlink", "The run's click hyperlink, as a live `Hyperlink`.");
}

const ClassDef& hyperlink_class() {
  using P = HyperlinkPayload;
  // Built at the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const ClassDef def =
      Class<P>("Hyperlink", "The click hyperlink of one run. Read and set its `address`, or `target_slide` to jump to a slide of "
          "the deck.")
          .property<&link_address, &set_link_address>(
              "address",
              "The address the run's click hyperlink opens, or `None` without one.\n\nAssigning a text points the "
              "hyperlink at it; `None` or the empty string\nremoves it, and the relationship of the old hyperlink "
              "goes when nothing\nelse on the slide uses it.")
          .property<&link_target_slide, &set_link_target_slide>(
              "target_slide",
              "The checked named slide-jump target, or None for another click action.\n\n"
                  "Replaces the click target with an owned slide, or clears it for None. Reads the `Slide` the run "
                  "jumps to, or `None`; assigning a `Slide` of this deck makes the run jump to it.")
          .build();
  return def;
}

}  // namespace kavlo::py
