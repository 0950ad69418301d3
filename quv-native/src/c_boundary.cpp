#include "c_boundary.h"

#include "ir/room_for_writing.h"
#include "operations.h"

#include <cstring>

namespace quv::native {

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) length = 3;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else return false;
    if (n - i < length) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

Result<std::string_view> text_argument(const uint8_t* ptr, size_t len, std::string_view name) {
  if (ptr == nullptr && len > 0) return Error{std::string(name) + " pointer is null"};
  if (len == 0) return std::string_view{};
  // Checked before any byte is read.
  if (len >= MAX_TEXT_BYTES) return Error{text_too_long(name)};
  std::string_view text(reinterpret_cast<const char*>(ptr), len);
  if (!is_valid_utf8(text)) return Error{std::string(name) + " must be valid UTF-8"};
  return text;
}

namespace {

uint8_t* copy_buffer(std::string_view bytes) {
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
  return {data, data ? bytes.size() : 0, nullptr, 0};
}

QuvResult error_result(std::string_view message) {
  uint8_t* error = copy_buffer(message);
  return {nullptr, 0, error, error ? message.size() : 0};
}

void free_buffer(uint8_t* ptr, size_t len) {
  if (ptr == nullptr || len == 0) return;
  std::free(ptr);
}

void internal_failure(const char* what) {
  std::fprintf(stderr, "quv: internal failure: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quv::native
