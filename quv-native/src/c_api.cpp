// The C exports: argument checks, result buffers and the boundary that no exception crosses.
#include "quv.h"

#include "c_boundary.h"

#include "ir/parse_options.h"
#include "operations.h"

using quv::native::guarded;
using quv::native::source_export;
using quv::native::text_arguments;

extern "C" {

// The helper returns early for a null pointer or a length of 0, so releasing the empty fields of a
// result does nothing.
void quv_free_buffer(uint8_t* ptr, size_t len) { quv::native::free_buffer(ptr, len); }

QuvResult quv_parse_json(const uint8_t* source, size_t source_len) {
  // source_export names the argument "QUV source" in its messages, and it calls the core only with
  // a view that passed the UTF-8 check.
  return source_export(source, source_len, [](std::string_view text) { return quv::parse_json(text); });
}

QuvResult quv_parse_json_with_options(const uint8_t* source, size_t source_len,
                                      const uint8_t* options, size_t options_len) {
  // The source converts before the options. When both are bad, the source's message is the error
  // and the options are never examined.
  return guarded([&]() -> quv::Result<std::string> {
    auto texts = text_arguments({{source, source_len, "QUV source"}, {options, options_len, "parse options"}});
    if (!texts) return quv::Error{texts.error()};
    auto [text, options_text] = *texts;
    // Options of length 0 get no default: the empty text goes to the reader, and its message comes
    // back unchanged.
    auto parsed = quv::read_parse_options(options_text);
    if (!parsed) return quv::Error{parsed.error()};
    // Only the includeComments field of the read options reaches the core.
    return quv::parse_json_with_options(text, parsed->includeComments);
  });
}

QuvResult quv_render_html(const uint8_t* source, size_t source_len) {
  return source_export(source, source_len, [](std::string_view text) { return quv::render_html(text); });
}

QuvResult quv_render_text(const uint8_t* source, size_t source_len) {
  return source_export(source, source_len, [](std::string_view text) { return quv::render_text(text); });
}

QuvResult quv_serialize_quv(const uint8_t* source, size_t source_len) {
  return source_export(source, source_len, [](std::string_view text) { return quv::serialize_quv(text); });
}

QuvResult quv_render_text_format(const uint8_t* source, size_t source_len, const uint8_t* format,
                                 size_t format_len, const uint8_t* indent_prefix,
                                 size_t indent_prefix_len) {
  // All three texts convert before anything else, so an invalid indent prefix is reported ahead of
  // an unknown format name.
  return guarded([&]() -> quv::Result<std::string> {
    auto texts = text_arguments({{source, source_len, "QUV source"},
                                 {format, format_len, "QUV text format"},
                                 {indent_prefix, indent_prefix_len, "QUV text indent prefix"}});
    if (!texts) return quv::Error{texts.error()};
    auto [text, format_name, prefix] = *texts;
    // The name is looked up only once every argument has converted.
    auto selected = quv::text_format_from_name(format_name);
    // The message comes from text_format_from_name and carries the name as passed, NUL bytes
    // included.
    if (!selected) return quv::Error{selected.error()};
    // A prefix of length 0 is the empty view even when its pointer is null.
    return quv::render_text_format(text, *selected, prefix);
  });
}

QuvResult quv_render_epub(const uint8_t* source, size_t source_len) {
  return source_export(source, source_len, [](std::string_view text) { return quv::render_epub(text); });
}

QuvResult quv_render_docx(const uint8_t* source, size_t source_len) {
  return source_export(source, source_len, [](std::string_view text) { return quv::render_docx(text); });
}

QuvResult quv_layout_warichu_json(const uint8_t* nodes, size_t nodes_len, const uint8_t* options,
                                  size_t options_len) {
  return guarded([&]() -> quv::Result<std::string> {
    // The nodes carry the same name in messages as the source of the other exports.
    auto texts = text_arguments({{nodes, nodes_len, "QUV source"}, {options, options_len, "warichu options"}});
    if (!texts) return quv::Error{texts.error()};
    auto [nodes_text, options_text] = *texts;
    // The options are read inside layout_warichu_json, and that reader's message is returned as
    // the error unchanged.
    return quv::layout_warichu_json(nodes_text, options_text);
  });
}

}  // extern "C"
