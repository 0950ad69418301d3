// A test-only module that drives the binding layer where the real module cannot: an
// internal failure inside a call, and a function with three str parameters.
#include "python_boundary.h"

#include "ir/invariant.h"

#include <string>

namespace quv::python {
namespace {

constexpr Function FUNCTIONS[] = {
    {"fail", "fail(message)\n--\n\n", {"message"}, nullptr,
     [](const Arguments& a) -> PyObject* { invariant_failed(a.text[0]); }},
    {"join", "join(first, second, third)\n--\n\n", {"first", "second", "third"}, nullptr,
     [](const Arguments& a) {
       return to_str(std::string(a.text[0]) + "|" + std::string(a.text[1]) + "|" +
                     std::string(a.text[2]));
     }},
};

PyModuleDef DEFINITION = {
    PyModuleDef_HEAD_INIT, "_boundary_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool module_body(PyObject* module) {
  return add_functions(module, method_definitions<FUNCTIONS>(), std::size(FUNCTIONS));
}

ModuleOnce probe_module;

}  // namespace
}  // namespace quv::python

PyMODINIT_FUNC PyInit__boundary_probe(void) {
  return quv::python::module_once(quv::python::probe_module, quv::python::DEFINITION,
                                  quv::python::module_body);
}
