// The Python binding layer: module creation once per process, attributes recorded in
// __all__, functions with the fast calling convention and keywords, argument conversion,
// and the catch at the boundary that turns internal failures into the module's
// internal-failure exception.
//
// Written against CPython's stable ABI (3.10 and later); no binding framework.
#pragma once

#define PY_SSIZE_T_CLEAN
#define Py_LIMITED_API 0x030A0000
#include <Python.h>

#include "ir/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace quv::python {

// The most positional-or-keyword str parameters a module function has.
inline constexpr size_t MAX_TEXTS = 3;

// The converted arguments of one call: the str parameters as borrowed UTF-8 in parameter
// order, and the keyword-only boolean (False when not given).
struct Arguments {
  std::array<std::string_view, MAX_TEXTS> text{};
  bool flag = false;
};

// An owned reference, released with the object's last use.
struct Release {
  void operator()(PyObject* object) const { Py_DecRef(object); }
};
using Owned = std::unique_ptr<PyObject, Release>;

// One module function. `signature` is its docstring: the text signature line, a newline,
// "--" and two newlines, so that Python reports the signature and no further text.
// `texts` names the required positional-or-keyword str parameters (unused slots null);
// `flag` names the keyword-only bool parameter that defaults to False, or is null.
struct Function {
  const char* name;
  const char* signature;
  std::array<const char*, MAX_TEXTS> texts;
  const char* flag;
  PyObject* (*body)(const Arguments&);
};

// Binds, converts and runs one call of `function`; every C++ exception stops here.
PyObject* call(const Function& function, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames);

// Runs `body` with the boundary's catch: an internal failure is reported on standard error
// and raised as the internal-failure exception; the result is null whenever a Python
// exception is set.
template <class Body>
PyObject* guarded(Body&& body) noexcept;

// The internal-failure exception class: derived from BaseException so that handlers for
// Exception do not swallow it. Created on first use; null with the error set if that fails.
PyObject* internal_failure_type();

// Reports an internal failure on standard error and sets the internal-failure exception.
void raise_internal_failure(const char* message);

// An exception class of the module, created once per process on first use. A class that
// cannot be created is an internal failure.
PyObject* exception_type(PyObject*& slot, const char* qualified_name, PyObject* base);

// Appends `name` to the module's __all__ (creating the list) and then sets the attribute.
// Takes no reference; false with the error set on failure.
bool add_attribute(PyObject* module, const char* name, PyObject* value);

// As add_attribute, for a new reference (null means the error is already set).
bool add_attribute(PyObject* module, const char* name, Owned value);

// Adds each function of the table as a built-in function under its own name, in order.
bool add_functions(PyObject* module, PyMethodDef* definitions, size_t count);

// A str made from UTF-8 text, or null with the error set.
PyObject* to_str(std::string_view text);

// A bytes object holding a copy of the bytes, or null with the error set.
PyObject* to_bytes(std::string_view bytes);

// Raises `error_type` with the message as its one str argument (NUL bytes kept); always null.
PyObject* raise_message(PyObject* error_type, std::string_view message);

// An operation's output as str (or bytes), or `error_type` raised with its error message.
PyObject* str_or_raise(const Result<std::string>& result, PyObject* error_type);
PyObject* bytes_or_raise(const Result<std::string>& result, PyObject* error_type);

// The module object of one extension, made once per process by the first interpreter that
// imports it; a later initialisation in that interpreter gets the same object back, one
// from another interpreter fails with ImportError.
struct ModuleOnce {
  PyObject* module = nullptr;
  int64_t owner = -1;
};

PyObject* module_once(ModuleOnce& once, PyModuleDef& definition, bool (*body)(PyObject*));

// One PyMethodDef per entry of a function table, each with its own fast-call entry point.
template <const auto& Table>
PyMethodDef* method_definitions();

// ---------------------------------------------------------------------------------------

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    raise_internal_failure(failure.what());
  } catch (...) {
    raise_internal_failure("unknown internal failure");
  }
  return nullptr;
}

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <const auto& Table, size_t I>
PyObject* fast_call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call(Table[I], args, nargs, kwnames);
}

template <const auto& Table, size_t... I>
std::array<PyMethodDef, sizeof...(I)> make_method_definitions(std::index_sequence<I...>) {
  return {{{Table[I].name,
            reinterpret_cast<PyCFunction>(
                reinterpret_cast<void (*)()>(FastCallWithKeywords{fast_call_entry<Table, I>})),
            METH_FASTCALL | METH_KEYWORDS, Table[I].signature}...}};
}

template <const auto& Table>
PyMethodDef* method_definitions() {
  static auto definitions =
      make_method_definitions<Table>(std::make_index_sequence<std::size(Table)>{});
  return definitions.data();
}

}  // namespace quv::python
