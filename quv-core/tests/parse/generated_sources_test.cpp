// Many short sources built from pieces that drop or decode source bytes, mixed with
// comments, containers and QUV constructs: none fails internally, and every span lies inside
// its parent's, after its previous sibling's, and every ruby at its own source bytes.
#include "generated_sources.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quv {
namespace {

// A fixed sequence, the same with every standard library.
struct SplitMix {
  uint64_t state;
  size_t operator()(size_t n) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<size_t>((z ^ (z >> 31)) % n);
  }
};

std::string escaped(std::string_view source) { return std::string(Json(std::string(source)).dump()); }

TEST(GeneratedSources, ParseOutputIsSound) {
  SplitMix next{20240613};
  constexpr int SOURCES = 8000;
  int faults = 0;
  for (int i = 0; i < SOURCES && faults < 10; ++i) {
    const std::string source = generated::build_source(next, 16);
    for (bool include_comments : {false, true}) {
      if (std::optional<std::string> fault = generated::parse_fault(source, include_comments)) {
        ADD_FAILURE() << *fault << "\nsource " << escaped(source) << (include_comments ? " (comments kept)" : "");
        ++faults;
      }
    }
  }
}

}  // namespace
}  // namespace quv
