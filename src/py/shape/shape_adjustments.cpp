// AdjustmentCollection: the preset adjustments of one p:sp as floats (1.0
// is the raw guide value 100000), recomputed from the live document on
// every access. Assigning one value changes the live document in place:
// no revision step, every handle stays valid.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/geometry/error.h"
#include "dml/geometry/presets.h"
#include "dml/geometry/reader.h"
#include "engine/document/presentation.h"
#include "engine/shapes/frame.h"
#include "owners/resolve.h"
#include "owners/shape_edit_runner.h"
#include "pml/shape_tree/shape_tree.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

struct Entry {
  std::string name;
  double raw = 0;
};

// The single number of a "val n" guide; none for any other formula.
std::optional<double> literal_value(const dml::geometry::Guide& guide) {
  if (guide.operation != dml::geometry::GuideOperation::Val || guide.operands.size() != 1 ||
      !guide.operands[0].is_literal())
    return std::nullopt;
  return guide.operands[0].number();
}

// The entries of a shape: the preset's guides in definition order, each
// with the shape's own "val" override or the preset default.
Result<std::vector<Entry>> entries_of(const pml::ShapeTreeChild& child) {
  std::vector<Entry> out;
  const auto* shape = child.get<pml::ShapeElement>();
  if (shape == nullptr || !shape->shape_properties.content().preset_geometry) return out;
  const dml::geometry::PresetGeometry* own = &*shape->shape_properties.content().preset_geometry;
  if (!dml::geometry::preset_geometry_xml(own->prst)) return out;
  auto definition = dml::geometry::preset_definition(own->prst);
  if (!definition)
    return core_error_pending(engine::KavloError::InvalidShapeMutation{
        "read adjustments", dml::geometry::format_geometry_error(definition.error())});
  if (!(*definition)->geometry.avLst) return out;
  for (const auto& guide : (*definition)->geometry.avLst->guides) {
    std::optional<double> value;
    if (own->avLst) {
      for (const auto& mine : own->avLst->guides) {
        if (mine.name != guide.name) continue;
        value = literal_value(mine);
        break;
      }
    }
    if (!value) value = literal_value(guide);
    if (value) out.push_back({guide.name, *value});
  }
  return out;
}

Result<std::vector<Entry>> resolve_entries(AdjustmentCollectionPayload& self) {
  PyObject* presentation = self.presentation.get();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, self.handle, "adjustments", ".adjustments")); !checked)
    return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  const pml::ShapeTreeChild* child = resolved ? find_shape_child(*state.document, resolved->path) : nullptr;
  if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  return entries_of(*child);
}

Result<std::size_t> entry_index(std::int64_t index, std::size_t count) {
  auto at = normalize_index(index, static_cast<std::int64_t>(count), "adjustment");
  if (!at) return std::move(at.error());
  return static_cast<std::size_t>(*at);
}

// The value's repr for the refusal, "?" when repr fails.
std::string repr_text(PyObject* value) {
  PyRef text = PyRef::steal(PyObject_Repr(value));
  if (!text) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Result<Py_ssize_t> adjustments_len(AdjustmentCollectionPayload& self) {
  Result<std::vector<Entry>> entries = resolve_entries(self);
  if (!entries) return std::move(entries).error();
  return static_cast<Py_ssize_t>(entries->size());
}

PyResult adjustments_getitem(AdjustmentCollectionPayload& self, PyObject* key) {
  Result<std::int64_t> index = arg_i64(key, "index");
  if (!index) return std::move(index).error();
  Result<std::vector<Entry>> entries = resolve_entries(self);
  if (!entries) return std::move(entries).error();
  Result<std::size_t> at = entry_index(*index, entries->size());
  if (!at) return std::move(at).error();
  return to_python((*entries)[*at].raw / 100000.0);
}

PyResult adjustments_iter(AdjustmentCollectionPayload& self) {
  Result<std::vector<Entry>> entries = resolve_entries(self);
  if (!entries) return std::move(entries).error();
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  for (const Entry& entry : *entries) {
    PyRef value = to_python(entry.raw / 100000.0);
    if (!value || PyList_Append(list.get(), value.get()) != 0) return error_set;
  }
  PyRef iterator = PyRef::steal(PyObject_GetIter(list.get()));
  if (!iterator) return error_set;
  return iterator;
}

Status adjustments_setitem(AdjustmentCollectionPayload& self, PyObject* key, PyObject* value) {
  Result<std::int64_t> index = arg_i64(key, "index");
  if (!index) return std::move(index).error();
  Result<std::vector<Entry>> entries = resolve_entries(self);
  if (!entries) return std::move(entries).error();
  Result<std::size_t> at = entry_index(*index, entries->size());
  if (!at) return std::move(at).error();
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return pending(PyExc::ValueError, "adjustment value must be numeric, got " + repr_text(value));
  }
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
  if (!resolved || find_shape_child(*state.document, resolved->path) == nullptr)
    return pending(PyExc::IndexError, "shape index out of range");
  auto part = part_owner_of_path(resolved->path);
  if (!part) return std::move(part.error());
  std::vector<std::size_t> chain;
  for (std::uint64_t i : collect_segment_indices(resolved->path)) chain.push_back(static_cast<std::size_t>(i));
  const double raw = std::trunc(number * 100000.0);
  const engine::PartOwner owner = engine_part_owner(part->first, part->second);
  auto done = run_shape_in_place_edit(state, [&](engine::Presentation& live) {
    return engine::shapes::edit_shape_geometry(live, owner, chain,
                                               engine::shapes::SetAdjustment{(*entries)[*at].name, raw});
  });
  if (!done) return std::move(done.error());
  return {};
}

Status adjustments_delitem(AdjustmentCollectionPayload&, PyObject*) {
  return pending(PyExc::NotImplementedError, "can't delete item");
}

PyResult shape_adjustments(ShapePayload& self) {
  OwnerPath path;
  {
    Result<ShapeRead> read = read_existing_shape(self);
    if (!read) return std::move(read).error();
    if (!read->child->get<pml::ShapeElement>()) return pending(PyExc::ValueError, "shape has no adjustments");
    std::optional<ElementHandle> resolved = resolve_owner_path(*read->state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "owner is absent");
    path = std::move(resolved->path);
  }
  Result<ElementHandle> handle = capture_shape_path(self.presentation.get(), path);
  if (!handle) return std::move(handle).error();
  PyRef out = new_object<AdjustmentCollectionPayload>(adjustment_collection_class(), self.presentation,
                                                      std::move(*handle));
  if (!out) return error_set;
  return out;
}

}  // namespace kavlo::py
