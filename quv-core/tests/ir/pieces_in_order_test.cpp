#include "ir/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace quv {
namespace {

// The bytes that texts of this allocator hold at a time, over every thread.
std::atomic<std::ptrdiff_t> live_bytes{0};

template <class T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() = default;
  template <class U>
  CountingAllocator(const CountingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    live_bytes += static_cast<std::ptrdiff_t>(n * sizeof(T));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    live_bytes -= static_cast<std::ptrdiff_t>(n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const CountingAllocator&, const CountingAllocator&) { return true; }
};

using CountedText = std::basic_string<char, std::char_traits<char>, CountingAllocator<char>>;

// The pieces come out in order, each made once where the calling thread takes it, and a
// worker's text is given back once passed on: the texts held at a time stay a few pieces
// long however many pieces there are. With slow workers the calling thread makes pieces ahead
// of the one it waits for, which come out in their place all the same. Workers stalled past
// the calling thread's wait have their pieces made again on it, and the texts they make late
// go when they end, not with the pieces at the end of the call.
TEST(MakePiecesInOrder, PiecesInOrderWithTheirTextsGivenBack) {
  constexpr std::size_t COUNT = 400;
  constexpr std::size_t PIECE_BYTES = 4096;
  const std::thread::id calling_thread = std::this_thread::get_id();
  auto piece = [](std::size_t k) { return CountedText(PIECE_BYTES, static_cast<char>('a' + k % 26)); };
  CountedText expected;
  for (std::size_t k = 0; k < COUNT; ++k) expected += piece(k);
  for (const int worker_delay_us : {0, 50, 3000}) {
    CountedText text;
    text.reserve(COUNT * PIECE_BYTES);
    const std::ptrdiff_t before = live_bytes;
    std::ptrdiff_t most_held = 0;
    make_pieces_in_order<CountedText>(
        COUNT, MAX_OUTPUT_WORKERS,
        [&](std::size_t k, CountedText& made) {
          if (worker_delay_us > 0 && std::this_thread::get_id() != calling_thread)
            std::this_thread::sleep_for(std::chrono::microseconds(worker_delay_us));
          made = piece(k);
        },
        [&](std::size_t k) { text += piece(k); },
        [&](std::size_t, CountedText&& made) {
          text += made;
          most_held = std::max<std::ptrdiff_t>(most_held, live_bytes - before);
        });
    EXPECT_EQ(text, expected) << worker_delay_us;
    // The window of pieces ahead of the calling thread, and the one each thread is making.
    EXPECT_LE(most_held, static_cast<std::ptrdiff_t>(8 * (MAX_OUTPUT_WORKERS + 1) * PIECE_BYTES)) << worker_delay_us;
  }
}

}  // namespace
}  // namespace quv
