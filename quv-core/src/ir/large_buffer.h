// Room for large outputs and copies, mapped in large pages where the system offers them.
//
// The first write to each page of fresh memory costs the process a page fault, and on some
// systems (virtual machines above all) a fault costs more than writing the whole 4 KB page.
// A buffer of several megabytes, as the outputs and copies of a large document are, then
// spends more time in faults than in being written. Memory that the kernel backs with 2 MB
// pages on its first write takes one fault per 2 MB instead of 512.
#pragma once

#include <cstddef>
#include <string>

namespace quv {

// Buffers from this size on are worth their large pages: each part of them that is written
// is a few pages of 2 MB at most, next to a total far larger.
inline constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t{4} << 20;

// Asks the kernel to back the whole 2 MB pages inside [begin, begin + bytes) with large pages
// when they are first written. Only a hint: where the system has no such pages, or a buffer
// is below LARGE_BUFFER_BYTES, nothing changes.
void advise_large_pages(void* begin, std::size_t bytes) noexcept;

// `text.reserve(bytes)`, the room advised for large pages when it is large.
inline void reserve_large(std::string& text, std::size_t bytes) {
  text.reserve(bytes);
  if (text.capacity() >= LARGE_BUFFER_BYTES) advise_large_pages(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace quv
