// The Python module quv._native: the version constants, QuvRenderError and one thin
// function per core operation. Each function checks and converts its arguments (the
// binding layer does that from the table entry), calls the core and converts the result.
#include "python_boundary.h"

#include "lib/ir.h"
#include "lib/parse_output.h"

namespace quv::python {
namespace {

PyObject* render_error_class = nullptr;

// The functions in the order the module adds them and lists them in __all__.
constexpr Function FUNCTIONS[] = {
    {"parse_json", "parse_json(source, *, include_comments=False)\n--\n\n", {"source"},
     "include_comments",
     [](const Arguments& a) { return to_str(parse_json_with_options(a.text[0], a.flag)); }},
};

PyModuleDef DEFINITION = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "",
    0,        // no per-module state, so a repeated initialisation can hand back the same object
    nullptr,  // no function table: the module body adds every attribute itself
    nullptr, nullptr, nullptr, nullptr,
};

bool module_body(PyObject* module) {
  const std::pair<const char*, std::string_view> constants[] = {
      {"QUV_SPEC_VERSION", QUV_SPEC_VERSION},
      {"QUV_IR_VERSION", QUV_IR_VERSION},
      {"QUV_COMMENT_IR_VERSION", QUV_COMMENT_IR_VERSION},
  };
  for (const auto& [name, value] : constants)
    if (!add_attribute(module, name, Owned(to_str(value)))) return false;
  PyObject* render_error =
      exception_type(render_error_class, "quv._native.QuvRenderError", PyExc_Exception);
  if (!add_attribute(module, "QuvRenderError", render_error)) return false;
  return add_functions(module, method_definitions<FUNCTIONS>(), std::size(FUNCTIONS));
}

ModuleOnce native_module;

}  // namespace
}  // namespace quv::python

PyMODINIT_FUNC PyInit__native(void) {
  return quv::python::module_once(quv::python::native_module, quv::python::DEFINITION,
                                  quv::python::module_body);
}
