// Room that is about to be written, mapped ahead of the writing.
//
// The first write to each page of fresh memory costs a page fault, and on some systems
// (virtual machines above all) a fault costs more than writing the whole 4 KB page. For
// memory that will be written anyway the kernel offers two cheaper ways: it maps a whole
// range in one call, for well under half of what the faults would cost, and it backs a
// range of several megabytes with 2 MB pages on first write, one fault where 4 KB pages take
// 512. The outputs, the copies of a large text and the arena's chunks take one or the other.
// Both are hints: a system without them leaves the pages to the faults.
#pragma once

#include <cstddef>
#include <string>

namespace quv {

// From this size on a buffer is worth its large pages: each part of it that is written but
// not used is a few 2 MB pages at most, next to a total far larger.
inline constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t{4} << 20;
// Below this size a range is not mapped ahead: a small output of a keystroke's parse mostly
// lands on pages that earlier operations left mapped.
inline constexpr std::size_t MAPPED_AHEAD_BYTES = std::size_t{64} << 10;

// Asks the kernel to make [begin, begin + bytes) ready for writing: a large range is backed
// by large pages when first written, a smaller one is mapped now (its whole pages), one below
// MAPPED_AHEAD_BYTES is left as it is. The contents stay as they are.
void prepare_for_writing(void* begin, std::size_t bytes) noexcept;

// `text.reserve(bytes)`, its new room prepared for writing.
inline void reserve_for_writing(std::string& text, std::size_t bytes) {
  text.reserve(bytes);
  prepare_for_writing(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace quv
