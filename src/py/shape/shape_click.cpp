// Click actions of shapes, read side: Shape.click_action, its hyperlink view
// and the slide a click action jumps to or the address it opens, read from
// the shape's a:hlinkClick and its part's relationships on every access.
#include <optional>
#include <string>
#include <utility>

#include "engine/hyperlinks/hyperlink_rules.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/hyperlinks/shape_hyperlinks.h"
#include "owners/resolve.h"
#include "owners/shape_edit_runner.h"
#include "pml/shape_tree/shape_click.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"
#include "py/slide/slide.h"

namespace kavlo::py {
namespace {

// The shape's click action under a shared claim: the resolved path and
// what its a:hlinkClick says.
struct ClickAt {
  // Holding the claim as a member keeps the presentation claimed for as long as the result lives.
  // `state`, and whatever is reached through it, may be used only during that time. Being the
  // first member, the claim is destroyed last.
  SharedClaim claim;
  const PresentationState* state = nullptr;
  OwnerPath path;
  // Empty when the shape has no click action; a click action that cannot be read is an error of
  // locate_click instead. When it is filled, its action and its relationship id may each still be
  // missing.
  std::optional<pml::ClickActionRef> action;
};

// `kind` and `tail` describe the Python object that holds the handle and go into the handle check,
// while `label` names the operation if the click action itself is faulty. That lets the click
// action and its hyperlink share this lookup and still report errors as their own.
Result<ClickAt> locate_click(PyObject* presentation, const ElementHandle& handle, std::string_view kind,
                             std::string_view tail, std::string_view label) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, kind, tail)); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, "shape owner is absent");
  // The id itself is not needed for reading. Resolving it makes a read fail for a shape whose id
  // cannot be resolved, just as set_link fails for it on writing.
  if (auto id = resolve_shape_by_qualified_id(state, handle); !id) return std::move(id.error());
  const pml::ShapeTreeChild* child = find_shape_child(*state.document, resolved->path);
  if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  auto action = pml::read_click_action(*child);
  if (!action)
    return core_error_pending(engine::KavloError::InvalidShapeMutation{
        std::string(label), std::string(pml::click_action_fault_text(action.error()))});
  // The claim is moved into the result and not released here, since `state` points into the
  // presentation it covers.
  return ClickAt{std::move(*claim), &state, std::move(resolved->path), std::move(*action)};
}

// Sets the click action in place under the exclusive claim: no revision
// step, every handle stays valid.
Status set_link(PyObject* presentation, const ElementHandle& handle, std::string_view kind, std::string_view tail,
                std::string_view label, bool needs_slide, const engine::ShapeLinkTarget& target) {
  {
    // This shared claim serves the handle check alone and ends with the block, before the
    // exclusive claim is requested. Nothing found here is reused: path and shape id are resolved
    // afresh under the exclusive claim.
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    if (Status checked = lift(check_handle(presentation_state(presentation), handle, kind, tail)); !checked)
      return std::move(checked).error();
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, "shape owner is absent");
  auto id = resolve_shape_by_qualified_id(state, handle);
  if (!id) return std::move(id.error());
  engine::PartOwner owner;
  // A jump to a slide needs an owner that is itself a slide, so a path without one fails here. An
  // address may be set on a shape of whatever part part_owner_of_path can name. The two callers
  // choose with `needs_slide`.
  if (needs_slide) {
    auto slide = slide_index_of_path(resolved->path);
    if (!slide) return std::move(slide.error());
    owner = engine::PartOwner::slide(static_cast<std::size_t>(*slide));
  } else {
    auto part = part_owner_of_path(resolved->path);
    if (!part) return std::move(part.error());
    owner = engine_part_owner(part->first, part->second);
  }
  // The lambda receives the live document and not a staging copy, unlike the chart edits. The
  // shape is found by `owner` and `*id`, and `target` may be a slide index, an address or its
  // default value.
  auto done = run_shape_in_place_edit(state, [&](engine::Presentation& live) {
    return engine::set_shape_hyperlink(live, label, owner, *id, target);
  });
  if (!done) return std::move(done.error());
  return {};
}

}  // namespace

// Does not look for an a:hlinkClick, so a shape without a click action still gets an object, whose
// target slide and address then read as None. The path leaves the block so that the read has ended
// before the handle is captured.
PyResult shape_click_action(ShapePayload& self) {
  OwnerPath path;
  {
    Result<ShapeRead> read = read_shape(self);
    if (!read) return std::move(read).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(*read->state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "owner is absent");
    path = std::move(resolved->path);
  }
  Result<ElementHandle> handle = capture_shape_path(self.presentation.get(), path);
  if (!handle) return std::move(handle).error();
  PyRef out = new_object<ShapeClickActionPayload>(shape_click_action_class(), self.presentation, std::move(*handle));
  if (!out) return error_set;
  return out;
}

PyResult click_action_hyperlink(ShapeClickActionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  {
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(self.presentation.get());
    if (Status checked = lift(check_handle(state, self.handle, "shape click action", ".click_action")); !checked)
      return std::move(checked).error();
  }
  // The hyperlink object carries the same handle as the click action. Whether there is a link at
  // all is found out only when its address is read.
  PyRef out = new_object<ShapeHyperlinkPayload>(shape_hyperlink_class(), self.presentation, self.handle);
  if (!out) return error_set;
  return out;
}

PyResult click_action_target_slide(ShapeClickActionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Filled inside the block and used after it: the claim inside `at` is gone before the slide
  // object is created.
  std::optional<std::size_t> target;
  {
    Result<ClickAt> at =
        locate_click(self.presentation.get(), self.handle, "shape click action", ".click_action", "shape target slide");
    if (!at) return std::move(at).error();
    auto slide = slide_index_of_path(at->path);
    if (!slide) return std::move(slide.error());
    if (at->action) {
      // These are views of text belonging to `at`, so they must not leave this block. Each stays
      // empty when the click action lacks that part.
      std::optional<std::string_view> action, rel_id;
      if (at->action->action) action = *at->action->action;
      if (at->action->rel_id) rel_id = *at->action->rel_id;
      // The index of the shape's own slide goes along because a relationship id has a meaning only
      // within the part that uses it: the same id on two slides can lead to different targets.
      target = engine::resolve_jump_target(*at->state->document, static_cast<std::size_t>(*slide), action, rel_id);
    }
  }
  if (!target) return py_none();
  return new_slide_handle(self.presentation.get(), *target);
}

Status set_click_action_target_slide(ShapeClickActionPayload& self, PyObject* value) {
  // For None this keeps its default value, the same one that set_hyperlink_address passes on for
  // None or an empty text. A size_t in it stands for a slide and a string for an address.
  engine::ShapeLinkTarget target;
  if (value != Py_None) {
    Result<SlidePayload*> slide = arg_instance<SlidePayload>(value, slide_class(), "slide");
    if (!slide) return std::move(slide).error();
    // Compares the presentation objects by identity, so a slide of a second presentation opened
    // from the same file is refused too. Without this its index would be applied to the wrong
    // document.
    if ((*slide)->presentation.get() != self.presentation.get())
      return pending(PyExc::ValueError, "slide is not in this presentation");
    Result<std::uint64_t> index = resolve_slide_handle(**slide);
    if (!index) return std::move(index).error();
    target = static_cast<std::size_t>(*index);
  }
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return set_link(self.presentation.get(), self.handle, "shape click action", ".click_action",
                  "set shape target slide", true, target);
}

Status set_hyperlink_address(ShapeHyperlinkPayload& self, PyObject* value) {
  engine::ShapeLinkTarget target;
  if (value != Py_None) {
    Result<std::string> address = arg_str(value, "value");
    if (!address) return std::move(address).error();
    // An empty address is treated like None and leaves `target` at its default, so no empty link
    // target is passed on.
    if (!address->empty()) target = std::move(*address);
  }
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return set_link(self.presentation.get(), self.handle, "shape hyperlink", ".click_action.hyperlink",
                  "set shape hyperlink", false, target);
}

PyResult hyperlink_address(ShapeHyperlinkPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ClickAt> at = locate_click(self.presentation.get(), self.handle, "shape hyperlink",
                                    ".click_action.hyperlink", "shape hyperlink");
  if (!at) return std::move(at).error();
  auto part = part_owner_of_path(at->path);
  if (!part) return std::move(part.error());
  // A click action without a relationship id, such as a jump to the next slide, has no address to
  // look up and reads as None.
  if (!at->action || !at->action->rel_id) return py_none();
  const engine::Presentation& document = *at->state->document;
  const std::string& part_name = engine::owner_part_name(document, engine_part_owner(part->first, part->second));
  const opc::RelationshipSet* set = document.package.relationship_set(part_name);
  if (set == nullptr) return py_none();
  // Relationship ids are unique within one part, so the first match is the answer, and its target
  // is returned as stored. An id that the set does not contain gives None, not an error.
  for (const opc::Relationship& relationship : set->relationships)
    if (relationship.id == *at->action->rel_id) return to_python(relationship.target);
  return py_none();
}

}  // namespace kavlo::py
