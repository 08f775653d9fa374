// The entry guard: no C++ exception crosses into the interpreter.
// Part of the binding layer; see py/binding/binding.h for the whole.
#pragma once

#include <cxxabi.h>

#include "py/binding/failure.h"

namespace kavlo::py {

// ---------------------------------------------------------------------------
// Entry guard

// Runs `body` so that no C++ exception crosses into the interpreter; on one,
// sets the matching Python exception and returns `failed`.
//
// The one unwind let through is the thread's own end: a thread that takes
// the interpreter lock back while the interpreter is finalising is ended by
// it with pthread_exit, which unwinds the stack as a forced unwind. That
// unwind must reach the thread's start, so this frame may not be noexcept
// and must not swallow it (either would abort the process).
template <class R, class F>
R guarded(R failed, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const InternalFault& fault) {
    PyErr_SetString(PyExc_RuntimeError, fault.what());
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
  }
  return failed;
}

// A body result as the interpreter wants it: a new reference, or null with
// the error raised. A successful but empty PyRef is null without an error
// (the end of an iteration).
inline PyObject* into_python(PyResult&& result) {
  if (result) return (*std::move(result)).release();
  raise_failure(std::move(result).error());
  return nullptr;
}
inline int into_status(Status&& status) {
  if (status) return 0;
  raise_failure(std::move(status).error());
  return -1;
}

}  // namespace kavlo::py
