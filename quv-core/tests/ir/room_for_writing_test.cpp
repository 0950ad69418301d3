#include "ir/room_for_writing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace quv {
namespace {

// Preparing room for writing is a hint to the kernel: whatever the buffer already holds stays,
// in the prepared range and around it, whether the range is small, mapped ahead or large
// enough for large pages, and wherever it begins.
TEST(RoomForWriting, PreparingRoomKeepsWhatTheBufferHolds) {
  for (const std::size_t bytes : {std::size_t{1000}, MAPPED_AHEAD_BYTES + 3, std::size_t{1} << 20,
                                  LARGE_BUFFER_BYTES + 4096 * 3 + 5}) {
    std::string buffer(bytes + 64, '\0');
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 23);
    const std::string before = buffer;
    prepare_for_writing(buffer.data() + 7, bytes);
    EXPECT_EQ(buffer, before) << bytes;
  }
}

TEST(RoomForWriting, ReservingForWritingKeepsTheText) {
  for (const std::size_t bytes : {std::size_t{10}, std::size_t{1} << 20, LARGE_BUFFER_BYTES * 2}) {
    std::string text = "front matter and a first block";
    reserve_for_writing(text, bytes);
    EXPECT_EQ(text, "front matter and a first block");
    EXPECT_GE(text.capacity(), bytes);
    text.append(bytes, 'x');  // the room takes what it was made for
    EXPECT_EQ(text.size(), bytes + 30);
  }
}

}  // namespace
}  // namespace quv
