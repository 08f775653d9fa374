// The steps every Shape member shares: reading the shape a handle names
// under shared claims, starting an edit of it under the exclusive claim,
// and building the `kavlo` package's values (Length, the shape
// enumerations) that members hand back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/document/resolve.h"
#include "py/binding/binding.h"
#include "py/shape/shape.h"

namespace kavlo::pml {
struct ShapeTreeChild;
}

namespace kavlo::py {

// A shape collection's resolved path, under a shared claim on its
// Presentation held while this lives.
struct CollectionAt {
  SharedClaim claim;
  const owners::PresentationState* state;
  OwnerPath path;
};

// The handle check of a collection (`kind` and access-path `tail` name it in
// the stale text), then its resolved path, which must lie in a slide, layout
// or master; IndexError `absent` when the owner no longer resolves.
Result<CollectionAt> resolve_collection_at(PyObject* presentation, const ElementHandle& handle,
                                           std::string_view kind, std::string_view tail, std::string_view absent);

// A shape as the live document holds it now. The claims (on the shape object
// and on its Presentation) are held while this lives; `child` is null when
// the handle's path no longer leads to a child.
struct ShapeRead {
  SharedClaim own;
  SharedClaim claim;
  const owners::PresentationState* state = nullptr;
  const pml::ShapeTreeChild* child = nullptr;

  // Gives both claims back (before calling into Python).
  void release() {
    claim.release();
    own.release();
  }
};

// Claims the shape object, checks the handle as "shape", claims the
// Presentation object and resolves the path; a missing child is no error.
Result<ShapeRead> read_shape(ShapePayload& self);
// The same for any object bound to a shape's path (the placeholder view).
Result<ShapeRead> read_shape_at(BorrowFlag& own, PyObject* presentation, const ElementHandle& handle);
// The same; IndexError "shape index out of range" when the child is missing.
Result<ShapeRead> read_existing_shape(ShapePayload& self);

// Where an edit of a shape applies, under the exclusive claim on the
// Presentation object.
struct ShapeEditTarget {
  ExclusiveClaim claim;
  owners::PresentationState* state = nullptr;
  OwnerPath path;
  engine::PartOwner owner;
  std::vector<std::size_t> chain;  // the shape indices through groups
};

// Checks the handle as "shape", takes the exclusive claim and resolves the
// path: IndexError `absent` when the owner is gone, "shape part owner is
// missing" without a part segment. The caller holds its claim on `self`.
Result<ShapeEditTarget> begin_shape_edit(ShapePayload& self, std::string_view absent);

// The engine's name for the part a path segment names.
engine::PartOwner engine_part_owner(PartKind kind, std::uint64_t index);

// A `kavlo.Length` of `emu`, or None when absent.
PyResult length_or_none(std::optional<std::int64_t> emu);

// `kavlo.enum.shapes.{class_name}` called with `argument`, or its method
// `method` called with it; import and call errors pass through.
PyResult shape_enum_call(const char* class_name, const char* method, PyRef argument);

}  // namespace kavlo::py
