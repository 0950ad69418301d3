// The compact JSON writer: byte-exact text of IR values and parser records.
#pragma once

#include "ir/ir.h"

#include <string>

namespace quv {

// Appends the compact JSON text of `value` (object keys in byte order).
void write_json(std::string& out, const Json& value);
// Appends a JSON string literal with the writer's escapes.
void write_json_string(std::string& out, std::string_view text);
// Appends a float in the writer's form: shortest round-trip digits, "1.0" for whole values,
// exponent form outside [1e-5, 1e16).
void write_json_float(std::string& out, double value);

std::string to_json_text(const Json& value);
std::string to_json_text(const ParseOutput& output);

}  // namespace quv
