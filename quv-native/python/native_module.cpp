// The Python module quv._native: the version constants, QuvRenderError and one thin
// function per core operation. Each function checks and converts its arguments (the
// binding layer does that from the table entry), calls the core and converts the result.
#include "python_boundary.h"

#include "ir/ir.h"
#include "operations.h"

namespace quv::python {
namespace {

PyObject* render_error_class = nullptr;

// The functions in the order the module adds them and lists them in __all__.
constexpr Function FUNCTIONS[] = {
    {"layout_warichu_json", "layout_warichu_json(nodes, options)\n--\n\n", {"nodes", "options"},
     nullptr,
     [](const Arguments& a) {
       return str_or_raise(layout_warichu_json(a.text[0], a.text[1]), PyExc_ValueError);
     }},
    {"parse_json", "parse_json(source, *, include_comments=False)\n--\n\n", {"source"},
     "include_comments",
     [](const Arguments& a) { return to_str(parse_json_with_options(a.text[0], a.flag)); }},
    {"render_html", "render_html(source)\n--\n\n", {"source"}, nullptr,
     [](const Arguments& a) { return to_str(render_html(a.text[0])); }},
    {"serialize_quv", "serialize_quv(source)\n--\n\n", {"source"}, nullptr,
     [](const Arguments& a) { return to_str(serialize_quv(a.text[0])); }},
    {"render_text", "render_text(source)\n--\n\n", {"source"}, nullptr,
     [](const Arguments& a) { return to_str(render_text(a.text[0])); }},
    {"render_text_format", "render_text_format(source, format, indent_prefix)\n--\n\n",
     {"source", "format", "indent_prefix"}, nullptr,
     [](const Arguments& a) -> PyObject* {
       // Looked up only after every argument has converted, before the source is parsed.
       auto format = text_format_from_name(a.text[1]);
       if (!format) return raise_message(PyExc_ValueError, format.error());
       return to_str(render_text_format(a.text[0], *format, a.text[2]));
     }},
    {"render_epub", "render_epub(source)\n--\n\n", {"source"}, nullptr,
     [](const Arguments& a) { return bytes_or_raise(render_epub(a.text[0]), render_error_class); }},
    {"render_docx", "render_docx(source)\n--\n\n", {"source"}, nullptr,
     [](const Arguments& a) { return bytes_or_raise(render_docx(a.text[0]), render_error_class); }},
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
