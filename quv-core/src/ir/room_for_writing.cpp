#include "ir/room_for_writing.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quv {

namespace {

// The whole pages of `page` bytes inside [begin, begin + bytes), or none.
struct PageRange {
  void* first = nullptr;
  std::size_t bytes = 0;
};
PageRange whole_pages(void* begin, std::size_t bytes, std::uintptr_t page) {
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + bytes) & ~(page - 1);
  if (first >= last) return {};
  return {reinterpret_cast<void*>(first), last - first};
}

}  // namespace

void prepare_for_writing(void* begin, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  if (begin == nullptr || bytes < MAPPED_AHEAD_BYTES) return;
  // A refused hint (an older kernel, large pages switched off) leaves the pages as they are.
  if (bytes >= LARGE_BUFFER_BYTES) {
    const PageRange range = whole_pages(begin, bytes, std::uintptr_t{2} << 20);
    if (range.bytes != 0) static_cast<void>(::madvise(range.first, range.bytes, MADV_HUGEPAGE));
  } else {
    const PageRange range = whole_pages(begin, bytes, 4096);
    if (range.bytes != 0) static_cast<void>(::madvise(range.first, range.bytes, MADV_POPULATE_WRITE));
  }
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

}  // namespace quv
