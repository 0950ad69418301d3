// The compact JSON writer: byte-exact text of IR values and parser records.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quv {

// A text written in blocks, in order: the first reserved for the whole text of an ordinary
// document, more added while a text of many small nodes outgrows it, each up to
// MOST_BLOCK_BYTES. No byte is moved while the text is written, so its room is never doubled
// with the old and the new side by side.
struct TextBlocks {
  // Blocks after the first grow up to this size and no further: the last one's unused room is
  // a few megabytes at most, next to a text far longer.
  static constexpr std::size_t MOST_BLOCK_BYTES = std::size_t{4} << 20;

  std::string first;
  std::vector<std::string> more;

  std::size_t size() const noexcept;
  // The text in one string: the first block itself when the text is there alone with little
  // room to spare (up to half the text, or 64 KB), else a string of the text's size that the
  // blocks are copied into, each block freed once copied.
  std::string joined() &&;
};

// Appends the compact JSON text of `value` (object keys in byte order).
void write_json(std::string& out, const Json& value);
// Appends a JSON string literal with the writer's escapes.
void write_json_string(std::string& out, std::string_view text);
// Appends a float in the writer's form: shortest round-trip digits, "1.0" for whole values,
// exponent form outside [1e-5, 1e16).
void write_json_float(std::string& out, double value);

std::string to_json_text(const Json& value);
// The size of the text that write_json appends for `value`, measured without writing it.
std::size_t json_text_size(const Json& value);
// The parse output's text in blocks; joined, the text of `to_json_text`. Joining it once the
// tree is gone keeps the text's two copies from standing beside the tree.
TextBlocks to_json_blocks(const ParseOutput& output);
std::string to_json_text(const ParseOutput& output);

}  // namespace quv
