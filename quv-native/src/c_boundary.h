// What every C export shares: text argument conversion, result buffers, and the catch at
// the boundary (an internal failure is reported on standard error and ends the process).
#pragma once

#include "quv.h"

#include "lib/result.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace quv::native {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Converts one (pointer, length) text argument, or fails with the argument's message.
Result<std::string_view> text_argument(const uint8_t* ptr, size_t len, std::string_view name);

// A QuvResult holding a copy of `bytes` as data (or as error), exactly as long as its content.
QuvResult data_result(std::string_view bytes);
QuvResult error_result(std::string_view message);

void free_buffer(uint8_t* ptr, size_t len);

[[noreturn]] void internal_failure(const char* what);

// Runs an operation that gives its output bytes or an error message, and turns it into a
// QuvResult; nothing unwinds past this frame.
template <class Operation>
QuvResult guarded(Operation&& operation) noexcept {
  try {
    Result<std::string> result = operation();
    return result ? data_result(*result) : error_result(result.error());
  } catch (const std::exception& failure) {
    internal_failure(failure.what());
  } catch (...) {
    internal_failure("unknown internal failure");
  }
}

}  // namespace quv::native
