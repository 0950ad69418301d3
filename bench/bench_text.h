// Inputs shared by the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// `piece` written `count` times.
inline std::string repeated(std::string_view piece, int64_t count) {
  std::string text;
  text.reserve(piece.size() * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) text.append(piece);
  return text;
}
