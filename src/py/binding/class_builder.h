// The C callbacks of the type objects and the `Class<P>` builder of class
// definitions.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include "py/binding/sequence_keys.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Callbacks: the C functions the type objects call, one per body.

namespace detail {

template <class F>
struct body_traits;
template <class R, class P, class... A>
struct body_traits<R (*)(P&, A...)> {
  using payload = P;
  using result = R;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class P, class... A>
struct body_traits<R (*)(P&, A...) noexcept> : body_traits<R (*)(P&, A...)> {};

template <class M>
struct member_traits;
template <class T, class P>
struct member_traits<T P::*> {
  using payload = P;
  using type = T;
};

// The offset of a data member inside the payload, computed on storage that
// holds no object, as offsetof does.
template <class P, class T>
Py_ssize_t member_offset(T P::*member) {
  alignas(P) static unsigned char storage[sizeof(P)];
  P* probe = reinterpret_cast<P*>(storage);
  return static_cast<Py_ssize_t>(reinterpret_cast<unsigned char*>(&(probe->*member)) - storage);
}

template <class P>
void dealloc(PyObject* object) noexcept {
  payload<P>(object).~P();
  destroy_instance_memory(object);
}

template <auto F>
PyObject* method_noargs(PyObject* self, PyObject*) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
PyObject* method_keywords(PyObject* self, PyObject* args, PyObject* kwargs) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), args, kwargs)); });
}

template <auto F>
PyObject* static_keywords(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(args, kwargs)); });
}

template <auto F>
PyObject* getter(PyObject* self, void*) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
int setter(PyObject* self, PyObject* value, void* /*closure*/) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<int>(-1, [&] {
    if (!value) {
      PyErr_SetString(PyExc_AttributeError, "property has no deleter");
      return -1;
    }
    return into_status(F(payload<P>(self), value));
  });
}

template <auto M>
PyObject* field_getter(PyObject* self, void*) {
  using P = typename member_traits<decltype(M)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return to_python(payload<P>(self).*M).release(); });
}

template <auto F>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(type, args, kwargs)); });
}

template <auto F>
Py_ssize_t length(PyObject* self) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    Result<Py_ssize_t> n = F(payload<P>(self));
    if (n) return *n;
    raise_failure(std::move(n).error());
    return -1;
  });
}

template <auto F>
PyObject* subscript(PyObject* self, PyObject* key) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), key)); });
}

// The sequence item slot: the position as an int, through the same body.
template <auto F>
PyObject* sequence_item(PyObject* self, Py_ssize_t index) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(index));
    if (!key) return nullptr;
    return into_python(F(payload<P>(self), key.get()));
  });
}

// Item assignment and deletion share one slot; the bodies a class has are
// kept per payload type.
template <class P>
struct AssignBodies {
  static inline Status (*set)(P&, PyObject*, PyObject*) = nullptr;
  static inline Status (*del)(P&, PyObject*) = nullptr;
};

template <class P>
Status assign_item(P& self, PyObject* key, PyObject* value) {
  if (value) {
    if (!AssignBodies<P>::set) {
      return pending(PyExc::TypeError, "'" + type_name(object_of(self)) + "' object does not support item assignment");
    }
    return AssignBodies<P>::set(self, key, value);
  }
  if (!AssignBodies<P>::del) {
    return pending(PyExc::TypeError, "'" + type_name(object_of(self)) + "' object doesn't support item deletion");
  }
  return AssignBodies<P>::del(self, key);
}

template <class P>
int assign_subscript(PyObject* self, PyObject* key, PyObject* value) {
  return guarded<int>(-1, [&] { return into_status(assign_item(payload<P>(self), key, value)); });
}

template <class P>
int assign_sequence_item(PyObject* self, Py_ssize_t index, PyObject* value) {
  return guarded<int>(-1, [&]() -> int {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(index));
    if (!key) return -1;
    return into_status(assign_item(payload<P>(self), key.get(), value));
  });
}

template <auto F>
PyObject* unary(PyObject* self) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self))); });
}

template <auto F>
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  using P = typename body_traits<decltype(F)>::payload;
  return guarded<PyObject*>(nullptr, [&] { return into_python(F(payload<P>(self), other, op)); });
}

// Equal payloads compare equal; only == and != against the same class.
template <class P>
PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, Py_TYPE(self))) Py_RETURN_NOTIMPLEMENTED;
    bool equal = payload<P>(self) == payload<P>(other);
    return PyBool_FromLong((op == Py_EQ) == equal);
  });
}

}  // namespace detail

// Builds the `ClassDef` of a class whose instances hold a `P`.
template <class P>
class Class {
 public:
  // `doc` is the class docstring; a head "Name(params)\n--\n\n" gives the
  // text signature of the constructor.
  explicit Class(const char* name, const char* doc = nullptr) {
    static_assert(alignof(P) <= 16, "instances are allocated with 16-byte alignment");
    def_.name = name;
    def_.doc = doc ? doc : "";
    def_.basicsize = static_cast<int>(payload_offset<P> + sizeof(P));
    def_.payload = &payload_tag<P>;
    def_.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&detail::dealloc<P>)});
  }

  // Body: PyResult(P&) or PyResult(P&, PyObject* args, PyObject* kwargs).
  template <auto F>
  Class& method(const char* name, const char* doc = nullptr) {
    using Traits = detail::body_traits<decltype(F)>;
    static_assert(std::is_same_v<typename Traits::payload, P>);
    if constexpr (Traits::arity == 0) {
      def_.methods.push_back({name, reinterpret_cast<PyCFunction>(&detail::method_noargs<F>), METH_NOARGS, doc});
    } else {
      static_assert(Traits::arity == 2);
      def_.methods.push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                        &detail::method_keywords<F>)),
                              METH_VARARGS | METH_KEYWORDS, doc});
    }
    return *this;
  }

  // Body: PyResult(PyObject* args, PyObject* kwargs).
  template <auto F>
  Class& static_method(const char* name, const char* doc = nullptr) {
    def_.methods.push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                      &detail::static_keywords<F>)),
                            METH_VARARGS | METH_KEYWORDS | METH_STATIC, doc});
    return *this;
  }

  // Read-only property. Body: PyResult(P&).
  template <auto Get>
  Class& getter(const char* name, const char* doc = nullptr) {
    def_.getset.push_back({name, &detail::getter<Get>, nullptr, doc, nullptr});
    return *this;
  }

  // Property with a setter. Set: Status(P&, PyObject* value); deleting the
  // attribute raises AttributeError.
  template <auto Get, auto Set>
  Class& property(const char* name, const char* doc = nullptr) {
    def_.getset.push_back({name, &detail::getter<Get>, &detail::setter<Set>, doc,
                           const_cast<void*>(static_cast<const void*>(name))});
    return *this;
  }

  // Read-only attribute converted from a stored value on every read
  // (`to_python` of its type); `doc` is its docstring.
  template <auto M>
  Class& field(const char* name, const char* doc = nullptr) {
    static_assert(std::is_same_v<typename detail::member_traits<decltype(M)>::payload, P>);
    def_.getset.push_back({name, &detail::field_getter<M>, nullptr, doc, nullptr});
    return *this;
  }

  // Read-only object member returning the stored object itself. A required
  // member is never empty; an optional one reads None when empty. `doc` is
  // its docstring.
  template <auto M>
  Class& object_member(const char* name, const char* doc = nullptr) {
    return add_member<M>(name, T_OBJECT_EX, doc);
  }
  template <auto M>
  Class& optional_object_member(const char* name, const char* doc = nullptr) {
    return add_member<M>(name, T_OBJECT, doc);
  }

  // Constructor. Body: PyResult(PyTypeObject* type, PyObject* args, PyObject* kwargs),
  // which makes the object with `new_object<P>`. Without one, calling the
  // class raises TypeError "cannot create 'builtins.{Name}' instances".
  template <auto F>
  Class& constructor() {
    constructor_ = reinterpret_cast<void*>(&detail::constructor<F>);
    return *this;
  }

  // __len__. Body: Result<Py_ssize_t>(P&).
  template <auto F>
  Class& len() {
    def_.slots.push_back({Py_mp_length, reinterpret_cast<void*>(&detail::length<F>)});
    def_.slots.push_back({Py_sq_length, reinterpret_cast<void*>(&detail::length<F>)});
    return *this;
  }
  // __getitem__, also as the sequence item slot. Body: PyResult(P&, PyObject* key).
  template <auto F>
  Class& getitem() {
    def_.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&detail::subscript<F>)});
    def_.slots.push_back({Py_sq_item, reinterpret_cast<void*>(&detail::sequence_item<F>)});
    return *this;
  }
  // __setitem__. Body: Status(P&, PyObject* key, PyObject* value).
  template <auto F>
  Class& setitem() {
    detail::AssignBodies<P>::set = F;
    add_assignment_slots();
    return *this;
  }
  // __delitem__. Body: Status(P&, PyObject* key).
  template <auto F>
  Class& delitem() {
    detail::AssignBodies<P>::del = F;
    add_assignment_slots();
    return *this;
  }
  // __iter__. Body: PyResult(P&).
  template <auto F>
  Class& iter() {
    def_.slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // __iter__ returning the object itself (iterator classes).
  Class& iter_self() {
    def_.slots.push_back({Py_tp_iter, reinterpret_cast<void*>(&detail::new_reference_to_self)});
    return *this;
  }
  // __next__. Body: PyResult(P&); an empty PyRef without an error ends the
  // iteration.
  template <auto F>
  Class& next() {
    def_.slots.push_back({Py_tp_iternext, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // __repr__. Body: PyResult(P&).
  template <auto F>
  Class& repr() {
    def_.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&detail::unary<F>)});
    return *this;
  }
  // Rich comparison. Body: PyResult(P&, PyObject* other, int op).
  template <auto F>
  Class& compare() {
    def_.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::richcompare<F>)});
    return *this;
  }
  // Comparison by `P::operator==`: == and != between instances of the
  // class, NotImplemented otherwise (so no ordering, and identity against
  // other types).
  Class& value_compare() {
    def_.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::value_richcompare<P>)});
    return *this;
  }

  ClassDef build() {
    def_.slots.push_back(
        {Py_tp_new, constructor_ ? constructor_ : reinterpret_cast<void*>(&detail::refuse_construction)});
    // The interpreter reads these arrays up to a zeroed entry.
    if (!def_.methods.empty()) def_.methods.push_back({nullptr, nullptr, 0, nullptr});
    if (!def_.getset.empty()) def_.getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    if (!def_.members.empty()) def_.members.push_back({nullptr, 0, 0, 0, nullptr});
    return std::move(def_);
  }

 private:
  template <auto M>
  Class& add_member(const char* name, int kind, const char* doc) {
    using Traits = detail::member_traits<decltype(M)>;
    static_assert(std::is_same_v<typename Traits::payload, P> && std::is_same_v<typename Traits::type, PyRef>);
    Py_ssize_t offset = static_cast<Py_ssize_t>(payload_offset<P>) + detail::member_offset(M);
    def_.members.push_back({name, kind, offset, READONLY, doc});
    return *this;
  }
  void add_assignment_slots() {
    for (const PyType_Slot& slot : def_.slots) {
      if (slot.slot == Py_mp_ass_subscript) return;
    }
    def_.slots.push_back({Py_mp_ass_subscript, reinterpret_cast<void*>(&detail::assign_subscript<P>)});
    def_.slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&detail::assign_sequence_item<P>)});
  }

  ClassDef def_;
  void* constructor_ = nullptr;
};

// The definition of a class with a name, a docstring and no members yet,
// built on the first call and kept, as a class accessor keeps its own.
template <class P>
const ClassDef& plain_class(const char* name, const char* doc = nullptr) {
  static const ClassDef def = Class<P>(name, doc).build();
  return def;
}

// Bodies for special methods whose work comes later: each raises
// NotImplementedError "not available yet".
template <class P>
struct NotYet {
  static Result<Py_ssize_t> len(P&) { return not_available_yet(); }
  static PyResult getitem(P&, PyObject*) { return not_available_yet(); }
  static Status setitem(P&, PyObject*, PyObject*) { return not_available_yet(); }
  static Status delitem(P&, PyObject*) { return not_available_yet(); }
  static PyResult iter(P&) { return not_available_yet(); }
  static PyResult next(P&) { return not_available_yet(); }
  static PyResult compare(P&, PyObject*, int) { return not_available_yet(); }
  static PyResult construct(PyTypeObject*, PyObject*, PyObject*) { return not_available_yet(); }
};

}  // namespace kavlo::py
