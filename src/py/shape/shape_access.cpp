#include "py/binding/convert.h"
#include "py/shape/shape_access.h"

#include <utility>

#include "engine/document/presentation.h"
#include "owners/inventory.h"
#include "owners/resolve.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

Result<CollectionAt> resolve_collection_at(PyObject* presentation, const ElementHandle& handle,
                                           std::string_view kind, std::string_view tail, std::string_view absent) {
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const owners::PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, kind, tail)); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, std::string(absent));
  if (auto part = part_owner_of_path(resolved->path); !part) return std::move(part.error());
  return CollectionAt{std::move(*claim), &state, std::move(resolved->path)};
}


namespace {

}  // namespace

Result<ShapeRead> read_shape(ShapePayload& self) {
  return read_shape_at(borrow_flag_of(self), self.presentation.get(), self.handle);
}

Result<ShapeRead> read_shape_at(BorrowFlag& flag, PyObject* presentation, const ElementHandle& handle) {
  Result<SharedClaim> own = claim_shared(flag);
  if (!own) return std::move(own).error();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, "shape")); !checked) return std::move(checked).error();
  ShapeRead read{std::move(*own), std::move(*claim), &state, nullptr};
  if (std::optional<ElementHandle> resolved = resolve_owner_path(state, handle))
    read.child = find_shape_child(*state.document, resolved->path);
  return read;
}

Result<ShapeRead> read_existing_shape(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (read && read->child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  return read;
}

engine::PartOwner engine_part_owner(PartKind kind, std::uint64_t index) {
  const auto i = static_cast<std::size_t>(index);
  switch (kind) {
    case PartKind::Layout: return engine::PartOwner::layout(i);
    case PartKind::Master: return engine::PartOwner::master(i);
    case PartKind::Slide: break;
  }
  return engine::PartOwner::slide(i);
}

Result<ShapeEditTarget> begin_shape_edit(ShapePayload& self, std::string_view absent) {
  PyObject* presentation = self.presentation.get();
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    if (Status checked = lift(check_handle(presentation_state(presentation), self.handle, "shape")); !checked)
      return std::move(checked).error();
  }
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved) return pending(PyExc::IndexError, std::string(absent));
  auto part = part_owner_of_path(resolved->path);
  if (!part) return std::move(part.error());
  if (find_shape_child(*state.document, resolved->path) == nullptr)
    return pending(PyExc::IndexError, "shape index out of range");
  ShapeEditTarget target{std::move(*claim), &state, resolved->path, engine_part_owner(part->first, part->second), {}};
  for (std::uint64_t i : collect_segment_indices(target.path)) target.chain.push_back(static_cast<std::size_t>(i));
  return target;
}

PyResult length_or_none(std::optional<std::int64_t> emu) {
  if (!emu) return py_none();
  return to_py_length(*emu);
}

PyResult shape_enum_call(const char* class_name, const char* method, PyRef argument) {
  if (!argument) return error_set;
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.enum.shapes"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), class_name));
  if (!cls) return error_set;
  PyRef callee = cls;
  if (method != nullptr) {
    callee = PyRef::steal(PyObject_GetAttrString(cls.get(), method));
    if (!callee) return error_set;
  }
  PyRef out = PyRef::steal(PyObject_CallFunctionObjArgs(callee.get(), argument.get(), nullptr));
  if (!out) return error_set;
  return out;
}

}  // namespace kavlo::py
