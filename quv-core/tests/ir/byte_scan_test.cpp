#include "ir/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace quv::byte_scan {
namespace {

// The first byte of the set found by a test of every byte, for comparison.
template <class Set>
const char* first_by_bytes(const char* from, const char* to) {
  while (from != to && !Set::contains(static_cast<unsigned char>(*from))) ++from;
  return from;
}

// Every start and end offset of texts made mostly of bytes outside the set, with members of
// the set (and their neighbours in value) sprinkled in: the steps of sixteen and eight bytes
// and the tail must all find the first member.
template <class Set>
void expect_first_found(std::string_view members) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::string text(static_cast<size_t>(random() % 70), 'a');
    for (char& c : text) {
      const unsigned pick = random() % 16;
      if (pick == 0) c = members[random() % members.size()];
      else if (pick == 1) c = static_cast<char>(members[random() % members.size()] + 1);
      else if (pick == 2) c = static_cast<char>(random());
      else c = "\xE3\x81\x82xyz"[pick % 5];
    }
    for (size_t from = 0; from <= text.size(); ++from)
      for (size_t to = from; to <= text.size(); to += 1 + to % 5)
        ASSERT_EQ(find_first_of_set<Set>(text.data() + from, text.data() + to) - text.data(),
                  first_by_bytes<Set>(text.data() + from, text.data() + to) - text.data())
            << round << " " << from << " " << to;
  }
}

TEST(ByteScan, FindsTheFirstByteOfEachSet) {
  using namespace std::string_view_literals;
  expect_first_found<ByteSet<0x20, '"', '\\'>>("\x01\x1F\"\\"sv);
  expect_first_found<ByteSet<0, '\\', '{', '^', '[', 0x8A>>("\\{^[\x8A"sv);
  expect_first_found<ByteSet<0x20, 0xEF>>("\x00\x1F\xEF"sv);
  expect_first_found<ByteSet<0x80>>("\x7F"sv);
}

}  // namespace
}  // namespace quv::byte_scan
