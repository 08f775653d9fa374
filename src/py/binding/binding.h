// The binding layer of kavlo._kavlo over the limited C API: references,
// failures, claims, class definitions and argument conversion.
//
// A class is one accessor that builds its definition once; each member is
// one line of it:
//
//   struct SlidePayload { ElementHandle handle; PyRef presentation; };
//
//   PyResult slide_name(SlidePayload& self);                          // getter body
//   Status set_slide_hidden(SlidePayload& self, PyObject* value);      // setter body
//   PyResult slide_save(SlidePayload& self, PyObject* args, PyObject* kwargs);
//
//   const ClassDef& slide_class() {
//     static const ClassDef def = Class<SlidePayload>("Slide")
//         .getter<&slide_name>("name")
//         .property<&slide_hidden, &set_slide_hidden>("hidden", "Whether the slide is hidden.")
//         .method<&slide_save>("save", "save($self, path)\n--\n\nSaves the slide.")
//         .compare<&slide_compare>()  // also static_method, constructor, len, getitem,
//                                     // setitem, delitem, iter, iter_self, next, repr,
//                                     // value_compare
//         .build();
//     return def;
//   }
//
// Record classes read their payload's fields directly: `.field<&Rec::x>("x")`
// converts the stored value on every read (`to_python`), and
// `.object_member<&Rec::obj>("obj")` returns a stored PyRef itself.
//
// Bodies are plain functions taking the payload by reference: (P&) for no
// arguments, (P&, args, kwargs) for positional and keyword arguments parsed
// with `parse_arguments`. They return `PyResult` (a new reference, a
// `PendingError`, or `error_set` when the interpreter's error indicator
// already holds the failure) or `Status`. Every C callback is generated
// behind the entry guard, so no C++ exception reaches the interpreter:
// std::bad_alloc becomes MemoryError, `InternalFault` (thrown by
// `throw_internal_fault`) and anything else RuntimeError. A `PendingError` is
// raised by `raise_pending`, which looks package classes up in `kavlo` then.
//
// Objects: `new_object<P>(cls, ...)` makes an instance whose payload is
// constructed from the arguments; `payload<P>(object)` and `object_of(payload)`
// convert between the two; a payload type belongs to exactly one class.
// `type_object(cls)` is the per-process accessor of the type object.
//
// Claims: every instance carries a borrow flag. `claim_shared` and
// `claim_exclusive` take one at once or fail with RuntimeError ("Already
// mutably borrowed" / "Already borrowed"); the claim is released when the
// returned guard goes. `without_gil` runs C++ work with the interpreter lock
// released while the claim stays held.
//
// Arguments: the strict converters `arg_bool`, `arg_str`, `arg_bytes`,
// `arg_path`, `arg_i64`, `arg_u64`, `arg_u32` (and `arg_optional_` forms that
// read None as absent) refuse other types with TypeError naming the argument.
//
// Sequences: `sequence_getitem` applies Python's integer and slice rules to a
// `__getitem__` key and makes the item or the list of items.
//
// Everything here runs with the interpreter lock held unless it says so.
#pragma once

#include "py/binding/ref.h"
#include "py/binding/failure.h"
#include "py/binding/entry_guard.h"
#include "py/binding/claims.h"
#include "py/binding/instances.h"
#include "py/binding/class_def.h"
#include "py/binding/to_python.h"
#include "py/binding/arguments.h"
#include "py/binding/sequence_keys.h"
#include "py/binding/class_builder.h"
