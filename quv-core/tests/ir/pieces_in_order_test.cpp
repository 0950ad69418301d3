#include "ir/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
// go when they end, not with the pieces at the end of the call. A piece kept for the calling
// thread is never made by `make`, on any thread.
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
    std::atomic<bool> here_only_made{false};
    auto here_only = [](std::size_t k) { return k % 7 == 3; };
    make_pieces_in_order<CountedText>(
        COUNT, MAX_OUTPUT_WORKERS,
        [&](std::size_t k, CountedText& made) {
          if (here_only(k)) here_only_made = true;
          if (worker_delay_us > 0 && std::this_thread::get_id() != calling_thread)
            std::this_thread::sleep_for(std::chrono::microseconds(worker_delay_us));
          made = piece(k);
        },
        [&](std::size_t k) { text += piece(k); },
        [&](std::size_t, CountedText&& made) {
          text += made;
          most_held = std::max<std::ptrdiff_t>(most_held, live_bytes - before);
        },
        here_only);
    EXPECT_EQ(text, expected) << worker_delay_us;
    EXPECT_FALSE(here_only_made) << worker_delay_us;
    // The window of pieces ahead of the calling thread, and the one each thread is making.
    EXPECT_LE(most_held, static_cast<std::ptrdiff_t>(8 * (MAX_OUTPUT_WORKERS + 1) * PIECE_BYTES)) << worker_delay_us;
  }
}

// Runs of top-level nodes end at their count of nodes or their bytes of source, and a node
// that passes the bytes of a run stands alone.
TEST(NodeRunStarts, RunsEndAtTheirCountOrTheirBytes) {
  struct Case {
    std::vector<uint32_t> sizes;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {{}, {0}},
      {std::vector<uint32_t>(70, 100), {0, 64, 70}},
      {{40'000, 30'000, 10'000}, {0, 1, 3}},
      {{1'000, 200'000, 1'000}, {0, 1, 2, 3}},
      {{200'000}, {0, 1}},
  };
  for (const Case& c : cases) {
    Json::array_t nodes;
    uint32_t at = 0;
    for (const uint32_t size : c.sizes) {
      nodes.push_back(json_object("span", to_json(SourceSpan{at, at + size}), "type", "paragraph"));
      at += size;
    }
    EXPECT_EQ(node_run_starts(nodes), c.starts) << c.sizes.size();
  }
}

}  // namespace
}  // namespace quv
