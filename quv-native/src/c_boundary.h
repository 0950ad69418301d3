// What every C export shares: text argument conversion, result buffers, and the catch at
// the boundary (an internal failure is reported on standard error and ends the process).
#pragma once

#include "quv.h"

#include "ir/result.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace quv::native {

// Converts one (pointer, length) text argument, or fails with the argument's message.
Result<std::string_view> text_argument(const uint8_t* ptr, size_t len, std::string_view name);

// One text argument of an export: the caller's pointer and length, and its name in messages.
struct TextArgument {
  const uint8_t* ptr;
  size_t len;
  std::string_view name;
};

// Converts the arguments in order; the first one that fails is the error, and the later ones
// are not examined.
template <size_t N>
Result<std::array<std::string_view, N>> text_arguments(const TextArgument (&arguments)[N]) {
  std::array<std::string_view, N> texts;
  for (size_t i = 0; i < N; ++i) {
    auto text = text_argument(arguments[i].ptr, arguments[i].len, arguments[i].name);
    if (!text) return Error{text.error()};
    texts[i] = *text;
  }
  return texts;
}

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

// An export whose one argument is the QUV source: converts it, then runs `operation` on it.
template <class Operation>
QuvResult source_export(const uint8_t* source, size_t source_len, Operation&& operation) noexcept {
  return guarded([&]() -> Result<std::string> {
    auto text = text_argument(source, source_len, "QUV source");
    if (!text) return Error{text.error()};
    return operation(*text);
  });
}

}  // namespace quv::native
