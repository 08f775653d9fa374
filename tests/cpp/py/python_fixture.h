// An embedded interpreter for the binding tests, and a fixture that runs
// Python snippets against objects the test puts in its namespace.
#pragma once

#include "py/binding/binding.h"

#include <gtest/gtest.h>

#include <string>

namespace kavlo::py::testing {

// Starts the interpreter once for the whole run, with the source tree's
// `kavlo` package importable.
class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Py_Initialize();
    PyRef sys_path = PyRef::borrow(PySys_GetObject("path"));
    PyRef package_dir = to_python(KAVLO_PYTHON_PACKAGE_DIR);
    ASSERT_TRUE(sys_path && package_dir);
    ASSERT_EQ(PyList_Insert(sys_path.get(), 0, package_dir.get()), 0);
  }
  // The interpreter stays up: finalising it is not needed for the checks and
  // would run while type objects cached for the process still exist.
};

// The pending Python exception as "Class: message", and clears it.
inline std::string describe_error() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = type ? type_name(value ? value : Py_None) : "no exception";
  if (value) {
    PyRef str = PyRef::steal(PyObject_Str(value));
    Py_ssize_t size = 0;
    const char* data = str ? PyUnicode_AsUTF8AndSize(str.get(), &size) : nullptr;
    if (data) text += ": " + std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

class PyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PyErr_Occurred());
    globals_ = PyRef::steal(PyDict_New());
    ASSERT_TRUE(globals_);
    ASSERT_EQ(PyDict_SetItemString(globals_.get(), "__builtins__", PyEval_GetBuiltins()), 0);
  }
  void TearDown() override {
    if (PyErr_Occurred()) ADD_FAILURE() << "exception left pending: " << describe_error();
    globals_.reset();
  }

  // Binds `name` in the snippets' namespace; an empty value fails the test.
  void bind(const char* name, PyRef value) {
    if (!value) {
      ADD_FAILURE() << "no object for " << name << ": " << describe_error();
      return;
    }
    ASSERT_EQ(PyDict_SetItemString(globals_.get(), name, value.get()), 0);
  }

  // Runs statements; an exception fails the test with its description.
  void run(const std::string& code) {
    PyRef compiled = PyRef::steal(Py_CompileString(code.c_str(), "<test>", Py_file_input));
    PyRef result = compiled ? PyRef::steal(PyEval_EvalCode(compiled.get(), globals_.get(), globals_.get())) : PyRef();
    if (!result) ADD_FAILURE() << describe_error() << "\nin:\n" << code;
  }

  // The value of an expression in the snippets' namespace; empty (and a
  // failure) when it raises.
  PyRef eval(const std::string& expression) {
    PyRef compiled = PyRef::steal(Py_CompileString(expression.c_str(), "<test>", Py_eval_input));
    PyRef result =
        compiled ? PyRef::steal(PyEval_EvalCode(compiled.get(), globals_.get(), globals_.get())) : PyRef();
    if (!result) ADD_FAILURE() << describe_error() << "\nin: " << expression;
    return result;
  }

  // Raises `failure` and binds the exception as `error`.
  void bind_failure(Failure failure) {
    raise_failure(failure);
    bind_error();
  }

  // Takes the pending exception (normalised) and binds it as `error`;
  // fails when there is none.
  void bind_error() {
    if (!PyErr_Occurred()) {
      ADD_FAILURE() << "no exception was raised";
      bind("error", py_none());
      return;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    bind("error", PyRef::steal(value));
  }

  PyRef globals_;
};

}  // namespace kavlo::py::testing

namespace kavlo::py::testing {
inline ::testing::Environment* const python_environment =
    ::testing::AddGlobalTestEnvironment(new PythonEnvironment);
}  // namespace kavlo::py::testing
