/*
 * Drives a compact_vector of JsonString and a std::vector of std::string through the same 3000
 * seeded random edits, checking sizes after every step and contents at the end. The run is made
 * first without an arena and then inside a JsonArenaScope.
 */
#include "ir/compact_vector.h"
#include "ir/ir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quv {
namespace {

// Random insertions, erasures and copies give what a standard vector gives, elements made
// of the vector's own among them.
TEST(CompactVector, EditsGiveWhatAStandardVectorGives) {
  auto exercise = [] {
    std::mt19937 random(5);
    compact_vector<JsonString, json_allocator<JsonString>> ours;
    std::vector<std::string> theirs;
    for (int step = 0; step < 3000; ++step) {
      // at ranges over 0 to size inclusive, so insertions at the end are drawn too; the cases that
      // need an existing element reduce it modulo the size or check it against the size.
      const size_t at = theirs.empty() ? 0 : random() % (theirs.size() + 1);
      const std::string text = std::string(random() % 40, static_cast<char>('a' + step % 26));
      switch (random() % 6) {
        case 0:
        case 1:
          ours.emplace(ours.begin() + at, text);
          theirs.insert(theirs.begin() + static_cast<std::ptrdiff_t>(at), text);
          break;
        case 2:
          if (!theirs.empty()) {
            // The argument is one of ours' own elements, and it must still be read correctly if
            // this push moves the vector to larger storage.
            ours.emplace_back(ours[at % ours.size()]);
            theirs.push_back(theirs[at % theirs.size()]);
          }
          break;
        case 3:
          if (at < theirs.size()) {
            // count is clamped so the erased range never runs past the end; a count of zero erases
            // nothing.
            const size_t count = std::min<size_t>(random() % 4, theirs.size() - at);
            ours.erase(ours.begin() + at, ours.begin() + at + count);
            theirs.erase(theirs.begin() + static_cast<std::ptrdiff_t>(at),
                         theirs.begin() + static_cast<std::ptrdiff_t>(at + count));
          }
          break;
        case 4: {
          // A copy moved back into the original must leave the contents unchanged.
          auto copy = ours;
          ours = std::move(copy);
          break;
        }
        default:
          ours.push_back(JsonString(text));
          theirs.push_back(text);
      }
      ASSERT_EQ(ours.size(), theirs.size());
    }
    for (size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(std::string_view(ours[i]), theirs[i]);
    // However many elements it holds, the vector must stay two pointers wide.
    EXPECT_EQ(sizeof(ours), 2 * sizeof(void*));
  };
  exercise();
  const JsonArenaScope arena;
  exercise();
}

}  // namespace
}  // namespace quv
