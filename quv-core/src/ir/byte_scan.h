// Finding the first byte of a few kinds in a text sixteen or eight bytes at a time, for the
// escapers of the JSON and markup writers and the scanners: most text needs no escape, and
// long runs of it are skipped with a handful of operations per step instead of a test per byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quv::byte_scan {

inline constexpr uint64_t ONES = 0x0101010101010101u;
inline constexpr uint64_t HIGHS = 0x8080808080808080u;

// The parts of a word's test, each to be combined with `|` and then passed to `hits`:
// `equal(word, b)` for bytes equal to `b` (below 0x80), `below(word, n)` for bytes below `n`
// (at most 0x80). Each borrows from the high bit of the bytes it looks for.
constexpr uint64_t equal(uint64_t word, unsigned char byte) { return (word ^ (ONES * byte)) - ONES; }
constexpr uint64_t below(uint64_t word, unsigned char bound) { return word - ONES * bound; }

// The high bit of each byte a test flags, among the bytes that have their own high bit clear
// (the only ones the tests look for). A borrow only carries into the bytes above a flagged
// one, so the lowest flagged byte is the first match; bytes above it may be flagged falsely.
constexpr uint64_t hits(uint64_t word, uint64_t tests) { return tests & ~word & HIGHS; }

// The high bit of each byte equal to `byte` (of any value), to be combined with `|` with what
// `hits` gives: the lowest flagged byte is again the first match.
constexpr uint64_t equal_any(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (ONES * byte);
  return (x - ONES) & ~x & HIGHS;
}

// The first byte of [from, to) that matches: `word_hits(word)` gives `hits` of an eight-byte
// word, `byte_matches(c)` tests one byte (for the tail, and where words are not read little
// end first).
template <class WordHits, class ByteMatches>
const char* find_first(const char* from, const char* to, WordHits word_hits, ByteMatches byte_matches) {
  if constexpr (std::endian::native == std::endian::little) {
    while (to - from >= 8) {
      uint64_t word;
      std::memcpy(&word, from, sizeof word);
      if (const uint64_t found = word_hits(word)) return from + std::countr_zero(found) / 8;
      from += 8;
    }
  }
  while (from != to && !byte_matches(static_cast<unsigned char>(*from))) ++from;
  return from;
}

// A set of bytes to look for: every byte below `Below` (at most 0x80; 0 for none) and the
// bytes listed, of any value. `find_first_of_set` reads sixteen bytes at a step where the
// processor compares them at once, eight otherwise.
template <unsigned char Below, unsigned char... Bytes>
struct ByteSet {
  static_assert(Below <= 0x80);
  static constexpr bool contains(unsigned char c) { return c < Below || ((c == Bytes) || ...); }
  static constexpr uint64_t word_hits(uint64_t word) {
    uint64_t tests = Below == 0 ? 0 : below(word, Below);
    ((tests |= Bytes < 0x80 ? equal(word, Bytes) : 0), ...);
    uint64_t found = hits(word, tests);
    ((found |= Bytes >= 0x80 ? equal_any(word, Bytes) : 0), ...);
    return found;
  }
#if defined(__SSE2__)
  // The bit of each of the sixteen bytes that is in the set.
  static int vector_hits(__m128i bytes) {
    __m128i found = _mm_setzero_si128();
    if constexpr (Below != 0)
      found = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(Below - 1))), bytes);
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Bytes))))), ...);
    return _mm_movemask_epi8(found);
  }
#endif
};

// The first byte of [from, to) in `Set`, or `to`.
template <class Set>
const char* find_first_of_set(const char* from, const char* to) {
#if defined(__SSE2__)
  while (to - from >= 16) {
    if (const int found = Set::vector_hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))))
      return from + std::countr_zero(static_cast<unsigned>(found));
    from += 16;
  }
#endif
  return find_first(from, to, Set::word_hits, Set::contains);
}

// The first `needle` in `text` from `from` on, or npos. The search looks for the whole needle
// at once rather than stopping at each byte that begins it, which in markup is every few bytes.
inline size_t find_bytes(std::string_view text, std::string_view needle, size_t from = 0) {
  if (from > text.size()) return std::string_view::npos;
  const void* found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

// Appends `text` to `out` with every byte of `Set` replaced by `replacement(c)` (an entity):
// the runs between such bytes are copied whole.
template <class Set, class Replacement>
void append_replacing(std::string& out, std::string_view text, Replacement replacement) {
  const char* from = text.data();
  const char* const end = from + text.size();
  for (;;) {
    const char* stop = find_first_of_set<Set>(from, end);
    out.append(from, stop);
    if (stop == end) return;
    out += replacement(*stop);
    from = stop + 1;
  }
}

}  // namespace quv::byte_scan
