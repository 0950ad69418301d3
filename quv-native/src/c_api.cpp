// The C exports: argument checks, result buffers and the boundary that no exception crosses.
#include "quv.h"

#include "c_boundary.h"

#include "lib/parse_options.h"
#include "lib/parse_output.h"

extern "C" {

void quv_free_buffer(uint8_t* ptr, size_t len) { quv::native::free_buffer(ptr, len); }

QuvResult quv_parse_json(const uint8_t* source, size_t source_len) {
  return quv::native::guarded([&]() -> quv::Result<std::string> {
    auto text = quv::native::text_argument(source, source_len, "QUV source");
    if (!text) return quv::Error{text.error()};
    return quv::parse_json(*text);
  });
}

QuvResult quv_parse_json_with_options(const uint8_t* source, size_t source_len,
                                      const uint8_t* options, size_t options_len) {
  return quv::native::guarded([&]() -> quv::Result<std::string> {
    auto text = quv::native::text_argument(source, source_len, "QUV source");
    if (!text) return quv::Error{text.error()};
    auto options_text = quv::native::text_argument(options, options_len, "parse options");
    if (!options_text) return quv::Error{options_text.error()};
    auto parsed = quv::read_parse_options(*options_text);
    if (!parsed) return quv::Error{parsed.error()};
    return quv::parse_json_with_options(*text, parsed->includeComments);
  });
}

}  // extern "C"
