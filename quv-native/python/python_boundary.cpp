/*
 * Every module function call runs through call: bind places the positional and keyword arguments
 * into one slot per str parameter plus a flag slot, convert checks their types and turns each str
 * into a borrowed UTF-8 view, and only then does the table entry's body run. All of this happens
 * inside guarded, so no C++ exception reaches Python. Module setup goes through module_once, which
 * builds the module once per process and ties it to the first interpreter. The module body then
 * calls add_attribute and add_functions, which list every name in __all__ in the order it was
 * added. Exception classes live in static slots that are created on first use.
 */
#include "python_boundary.h"

#include "ir/invariant.h"
#include "operations.h"

namespace quv::python {

namespace {

// The table fills texts from the front and leaves the remaining slots null, so the count is the
// number of leading names. For example, {"source"} gives 1 and {"source", "format",
// "indent_prefix"} gives MAX_TEXTS.
size_t text_count(const Function& function) {
  size_t count = 0;
  while (count < MAX_TEXTS && function.texts[count] != nullptr) ++count;
  return count;
}

// The name of `object`'s type as `type.__name__` reads it from the type record. The lookup
// goes through `type`'s own descriptor, so a metaclass that redefines `__name__` (as any
// object, or as code that raises) is not consulted; a name that still is no str gives a
// fixed text. Leaves no error set.
Owned type_name_of(PyObject* object) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  Owned name;
  // Each later step runs only if the one before it produced an object, and reassigning descriptor
  // releases the dict it held.
  Owned descriptor(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyType_Type), "__dict__"));
  if (descriptor) descriptor = Owned(PyMapping_GetItemString(descriptor.get(), "__name__"));
  if (descriptor) name = Owned(PyObject_CallMethod(descriptor.get(), "__get__", "O", type));
  // A failed step leaves a Python error set; it is cleared here so the caller can set its own
  // TypeError.
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    name = Owned(PyUnicode_FromString("?"));
  }
  return name;
}

// Sets TypeError "argument '{name}': '{type}' object cannot be converted to '{target}'".
void raise_conversion_error(const char* name, PyObject* object, const char* target) {
  Owned type_name = type_name_of(object);
  // Null only when even the fallback "?" could not be made, and then that error stays set.
  if (!type_name) return;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", name,
               type_name.get(), target);
}

// Assigns positional and keyword arguments to the parameters. Fills `texts` (one slot per
// str parameter) and `flag`; false with TypeError set for a call that does not fit.
bool bind(const Function& function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::array<PyObject*, MAX_TEXTS>& texts, PyObject*& flag) {
  const size_t count = text_count(function);
  // The flag is keyword-only, so only str parameters count. For example, render_html("a", "b")
  // gives "render_html() takes 1 positional argument but 2 were given".
  if (static_cast<size_t>(nargs) > count) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given",
                 function.name, count, count == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
    return false;
  }
  // Positional values take the first slots in parameter order. The slots start null, and the
  // checks below rely on that to see which parameters are still unbound.
  for (Py_ssize_t i = 0; i < nargs; ++i) texts[i] = args[i];

  // Under the fast calling convention kwnames is null when the call has no keywords; otherwise it
  // is a tuple whose k-th name belongs to the value at args[nargs + k].
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  if (keywords < 0) return false;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* keyword = PyTuple_GetItem(kwnames, k);
    if (keyword == nullptr) return false;
    PyObject** slot = nullptr;
    const char* name = nullptr;
    // Keyword names are matched against the str parameters first, and only then against the flag
    // name.
    for (size_t i = 0; i < count && slot == nullptr; ++i) {
      if (PyUnicode_CompareWithASCIIString(keyword, function.texts[i]) == 0)
        slot = &texts[i], name = function.texts[i];
    }
    if (slot == nullptr && function.flag != nullptr &&
        PyUnicode_CompareWithASCIIString(keyword, function.flag) == 0)
      slot = &flag, name = function.flag;
    if (slot == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function.name,
                   keyword);
      return false;
    }
    // A filled slot means the parameter is already bound. For example, render_html("a",
    // source="b") reports multiple values for 'source'.
    if (*slot != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function.name,
                   name);
      return false;
    }
    *slot = args[nargs + k];
  }

  // Every str parameter is required, while the flag is not checked because it defaults to False.
  // The position in the message counts from 1.
  for (size_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", function.name,
                   function.texts[i], i + 1);
      return false;
    }
  }
  return true;
}

// Converts the bound arguments in parameter order; the first one that fails ends it.
bool convert(const Function& function, const std::array<PyObject*, MAX_TEXTS>& texts,
             PyObject* flag, Arguments& converted) {
  // Text parameters are converted before the flag, so with two bad arguments the error names the
  // earlier text one.
  for (size_t i = 0; i < text_count(function); ++i) {
    // PyUnicode_Check also accepts str subclasses; anything else, such as bytes, gets a TypeError
    // naming its type.
    if (!PyUnicode_Check(texts[i])) {
      raise_conversion_error(function.texts[i], texts[i], "str");
      return false;
    }
    Py_ssize_t size = 0;
    // A lone surrogate cannot be encoded; its UnicodeEncodeError is raised unchanged.
    const char* data = PyUnicode_AsUTF8AndSize(texts[i], &size);
    // The UTF-8 buffer belongs to the str object and lives as long as that object does, which
    // covers the whole call.
    if (data == nullptr) return false;
    // The bound and the message are the same ones the C interface's text_argument uses, so both
    // interfaces refuse the same lengths with the same words.
    if (static_cast<size_t>(size) >= MAX_TEXT_BYTES) {
      PyErr_SetString(PyExc_ValueError, text_too_long(function.texts[i]).c_str());
      return false;
    }
    converted.text[i] = std::string_view(data, static_cast<size_t>(size));
  }
  // A null flag means the keyword was not passed, and converted.flag keeps its False default.
  if (flag != nullptr) {
    // PyBool_Check accepts only True and False, so 1, 0 or None are refused rather than read as
    // truth values.
    if (!PyBool_Check(flag)) {
      raise_conversion_error(function.flag, flag, "bool");
      return false;
    }
    converted.flag = flag == Py_True;
  }
  return true;
}

// Made on first use by internal_failure_type, then kept for the life of the process.
PyObject* internal_failure_class = nullptr;

}  // namespace

PyObject* call(const Function& function, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The value-initialised slots are all null, which bind uses to detect both duplicate and
    // missing arguments.
    std::array<PyObject*, MAX_TEXTS> texts{};
    PyObject* flag = nullptr;
    Arguments converted;
    // Both helpers return false with a Python exception already set, so null passes straight back
    // to the interpreter.
    if (!bind(function, args, nargs, kwnames, texts, flag)) return nullptr;
    if (!convert(function, texts, flag, converted)) return nullptr;
    return function.body(converted);
  });
}

PyObject* internal_failure_type() {
  // While creation keeps failing, each call tries again, and the creation error stays set for the
  // caller.
  if (internal_failure_class == nullptr)
    internal_failure_class =
        PyErr_NewException("quv._native.QuvInternalFailure", PyExc_BaseException, nullptr);
  return internal_failure_class;
}

void raise_internal_failure(const char* message) {
  // The message reaches standard error even if the class cannot be created; in that case the
  // creation error is the one left set.
  PySys_FormatStderr("quv: internal failure: %s\n", message);
  if (PyObject* type = internal_failure_type()) PyErr_SetString(type, message);
}

PyObject* exception_type(PyObject*& slot, const char* qualified_name, PyObject* base) {
  // The slot keeps the class for the rest of the process, so a repeated module initialisation
  // reuses it instead of making a second class.
  if (slot == nullptr) {
    slot = PyErr_NewException(qualified_name, base, nullptr);
    if (slot == nullptr) {
      // The pending Python error is cleared before invariant_failed takes over.
      PyErr_Clear();
      invariant_failed("Failed to initialize new exception type.");
    }
  }
  return slot;
}

bool add_attribute(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);
  if (dict == nullptr) return false;
  // PyDict_GetItemString returns a borrowed reference, or null without setting an error, so null
  // here only means __all__ does not exist yet.
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  Owned created;
  if (all == nullptr) {
    created.reset(PyList_New(0));
    // The module dict holds its own reference to the new list, so all stays valid after created is
    // released.
    if (!created || PyDict_SetItemString(dict, "__all__", created.get()) < 0) return false;
    all = created.get();
  }
  Owned entry(PyUnicode_FromString(name));
  // The name enters __all__ before the attribute is set. As a result, __all__ follows call order:
  // the version constants, then QuvRenderError, then the functions in table order.
  if (!entry || PyList_Append(all, entry.get()) < 0) return false;
  // PyModule_AddObjectRef takes a reference of its own and leaves the caller's reference
  // untouched.
  return PyModule_AddObjectRef(module, name, value) == 0;
}

bool add_attribute(PyObject* module, const char* name, Owned value) {
  // A null value means whatever made it has already set the error.
  return value && add_attribute(module, name, value.get());
}

bool add_functions(PyObject* module, PyMethodDef* definitions, size_t count) {
  // Passing the module name as the module argument gives each function this module as its
  // __module__.
  Owned module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (size_t i = 0; i < count; ++i) {
    // Each PyMethodDef must outlive its function object; method_definitions keeps them in a
    // function-local static array.
    Owned function(PyCFunction_NewEx(&definitions[i], nullptr, module_name.get()));
    if (!add_attribute(module, definitions[i].ml_name, std::move(function))) return false;
  }
  return true;
}

PyObject* to_str(std::string_view text) {
  // PyUnicode_FromStringAndSize decodes the bytes as UTF-8 and fails with UnicodeDecodeError on
  // invalid input.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_bytes(std::string_view bytes) {
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* raise_message(PyObject* error_type, std::string_view message) {
  Owned text(to_str(message));
  // If the message itself cannot become a str, that conversion's error is the one left set.
  if (text) PyErr_SetObject(error_type, text.get());
  return nullptr;
}

PyObject* str_or_raise(const Result<std::string>& result, PyObject* error_type) {
  return result ? to_str(*result) : raise_message(error_type, result.error());
}

PyObject* bytes_or_raise(const Result<std::string>& result, PyObject* error_type) {
  return result ? to_bytes(*result) : raise_message(error_type, result.error());
}

PyObject* module_once(ModuleOnce& once, PyModuleDef& definition, bool (*body)(PyObject*)) {
  return guarded([&]() -> PyObject* {
    const int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    // PyInterpreterState_GetID gives -1 with an error set when it fails.
    if (interpreter < 0) return nullptr;
    // A repeated initialisation in the owning interpreter gets the existing object back with a new
    // reference for the caller.
    if (once.module != nullptr) {
      if (interpreter != once.owner) {
        PyErr_Format(PyExc_ImportError,
                     "%s was already initialised by another interpreter of this process; it "
                     "can only be used from that one",
                     definition.m_name);
        return nullptr;
      }
      Py_IncRef(once.module);
      return once.module;
    }
    Owned module(PyModule_Create(&definition));
    // On failure the module is released and once stays empty, so a later import starts again from
    // scratch.
    if (!module || !body(module.get())) return nullptr;
    // The process keeps one reference for good: the module is never torn down.
    once.module = module.get();
    // The owner is the interpreter that built the module; any other interpreter is refused above.
    once.owner = interpreter;
    // This extra reference is the one the process keeps, while the creation reference goes to the
    // caller through release.
    Py_IncRef(once.module);
    return module.release();
  });
}

}  // namespace quv::python
