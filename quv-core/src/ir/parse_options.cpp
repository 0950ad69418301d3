/*
 * Reads ParseOptions from JSON text, as an object or as an array, by giving a json::Reader record
 * callbacks that write straight into the options being filled.
 */
#include "ir/parse_options.h"

#include "ir/json_reader.h"

#include <array>

namespace quv {

namespace {

constexpr std::array<std::string_view, 1> kFields = {"includeComments"};

json::Status read_options(json::Reader& reader, ParseOptions& options) {
  json::Reader::Record record;
  record.expected = "struct ParseOptions";
  record.fields = kFields;
  // The field index goes unused: kFields names one field, so every call reads includeComments.
  record.read_field = [&](json::Reader& r, size_t) {
    return r.read_bool(options.includeComments, "a boolean");
  };
  // Array form: at most the one flag; a missing element keeps the default.
  record.read_elements = [&](json::Reader& r) -> json::Status {
    bool present = false;
    // A failed step returns its status; otherwise `present` tells whether an element follows.
    if (json::Status s = r.next_element(present)) return s;
    if (present) return r.read_bool(options.includeComments, "a boolean");
    return std::nullopt;
  };
  return reader.read_record(record);
}

}  // namespace

Result<ParseOptions> read_parse_options(std::string_view text) {
  return json::read_text<ParseOptions>(text, read_options);
}

}  // namespace quv
