/*
 * Turns each (pointer, length) argument from a C caller into a checked UTF-8 view, and hands
 * outputs back as malloc'd copies in a QuvResult; quv_free_buffer later returns those copies to
 * std::free. Empty output produces no buffer at all, so a result of all zeros is a success. A
 * failed allocation or an escaping exception ends the process through internal_failure.
 */
#include "c_boundary.h"

#include "ir/room_for_writing.h"
#include "ir/utf8.h"
#include "operations.h"

#include <cstring>

namespace quv::native {

Result<std::string_view> text_argument(const uint8_t* ptr, size_t len, std::string_view name) {
  if (ptr == nullptr && len > 0) return Error{std::string(name) + " pointer is null"};
  // A length of 0 is the empty text whatever the pointer is, so a null or invalid pointer is never
  // read.
  if (len == 0) return std::string_view{};
  // Checked before any byte is read.
  if (len >= MAX_TEXT_BYTES) return Error{text_too_long(name)};
  std::string_view text(reinterpret_cast<const char*>(ptr), len);
  if (!is_valid_utf8(text)) return Error{std::string(name) + " must be valid UTF-8"};
  return text;
}

namespace {

uint8_t* copy_buffer(std::string_view bytes) {
  // Because there is no allocation for empty content, an empty output and an empty message both
  // come back as a null pointer.
  if (bytes.empty()) return nullptr;
  auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (buffer == nullptr) internal_failure("out of memory");
  // A large output lands on fresh pages: mapped ahead, they cost the copy less than faults do.
  prepare_for_writing(buffer, bytes.size());
  std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

}  // namespace

QuvResult data_result(std::string_view bytes) {
  uint8_t* data = copy_buffer(bytes);
  // A null copy means the output was empty, and its length is then reported as 0 to match.
  return {data, data ? bytes.size() : 0, nullptr, 0};
}

QuvResult error_result(std::string_view message) {
  uint8_t* error = copy_buffer(message);
  return {nullptr, 0, error, error ? message.size() : 0};
}

void free_buffer(uint8_t* ptr, size_t len) {
  // Buffers come only from copy_buffer, which never allocates for empty content, so a length of 0
  // never names an allocation.
  if (ptr == nullptr || len == 0) return;
  std::free(ptr);
}

void internal_failure(const char* what) {
  std::fprintf(stderr, "quv: internal failure: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quv::native
