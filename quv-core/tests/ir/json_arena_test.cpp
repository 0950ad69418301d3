#include "ir/json_arena.h"
#include "ir/ir.h"
#include "ir/json_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quv {
namespace {

// A tree of many small objects, arrays and strings, grown member by member so that vectors
// move to larger storage as they grow.
Json sample_tree(int paragraphs) {
  Json::array_t children;
  for (int i = 0; i < paragraphs; ++i) {
    Json paragraph = Json::object();
    paragraph["type"] = "paragraph";
    Json::array_t parts;
    for (int k = 0; k < 7; ++k) {
      parts.push_back(json_object("span", to_json(SourceSpan{static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1)}),
                                  "type", "text", "value", std::string(static_cast<size_t>(k) * 5, 'a' + k)));
    }
    paragraph["children"] = std::move(parts);
    children.push_back(std::move(paragraph));
  }
  return json_object("children", std::move(children), "type", "root");
}

TEST(JsonArena, ValuesOfAScopeAreTheValuesTheHeapWouldHold) {
  const std::string expected = to_json_text(sample_tree(3000));
  // The second and third scopes run on the chunks the first one leaves to the thread.
  for (int round = 0; round < 3; ++round) {
    const JsonArenaScope scope;
    Json tree = sample_tree(3000);
    {
      // A scope inside another shares its arena.
      const JsonArenaScope inner;
      tree["children"].push_back(sample_tree(1));
      tree["children"].erase(tree["children"].end() - 1);
    }
    Json copy = tree;
    tree = Json();
    EXPECT_EQ(to_json_text(copy), expected);
  }
  json_arena::release_kept();
  EXPECT_EQ(to_json_text(sample_tree(3000)), expected);
}

TEST(JsonArena, AValueMadeUnderAPauseOutlivesItsScope) {
  std::unique_ptr<Json> kept;
  {
    const JsonArenaScope scope;
    Json temporary = sample_tree(10);
    const JsonArenaPause pause;
    kept = std::make_unique<Json>(sample_tree(10));
  }
  {
    // The next scope carves the same chunks again; the kept value is not among them.
    const JsonArenaScope scope;
    Json overwrite = sample_tree(10);
    overwrite["children"][0]["type"] = "heading";
  }
  EXPECT_EQ(to_json_text(*kept), to_json_text(sample_tree(10)));
  kept.reset();
}

TEST(JsonArena, AReleasedTreeGoesBackWithTheArena) {
  // Run under the leak checker of the sanitizer build: a released tree leaves nothing behind,
  // its large arrays (heap blocks above the chunk carving) and long strings included.
  for (int round = 0; round < 2; ++round) {
    const JsonArenaScope scope;
    Json::array_t many(20000, Json(std::string(40, 'y')));
    Json tree = sample_tree(200);
    tree["children"].push_back(std::move(many));
    release(tree);
  }
  // Without a scope a value is left to its owner.
  Json kept = sample_tree(2);
  release(kept);
  EXPECT_EQ(to_json_text(kept), to_json_text(sample_tree(2)));
}

// A value dropped inside a scope leaves its blocks to the next values of their sizes, while
// the values that stand keep theirs; the lists of such blocks end with the scope, so a later
// scope never takes a block of a chunk given back to the heap (under the sanitizer build a
// stale block would be reported).
TEST(JsonArena, BlocksGivenBackAreTakenAgainWithinTheirScope) {
  const std::string expected = to_json_text(sample_tree(50));
  for (int round = 0; round < 2; ++round) {
    const JsonArenaScope scope;
    const Json standing = sample_tree(50);
    const void* dropped = nullptr;
    {
      Json::array_t trial;
      trial.reserve(5);
      dropped = trial.data();
    }
    Json::array_t next;
    next.reserve(5);
    EXPECT_EQ(next.data(), dropped);
    // Far more than the chunks a thread keeps, built and dropped piece by piece: the last
    // pieces given back lie in chunks that go back to the heap when the scope ends.
    Json::array_t pieces;
    for (int i = 0; i < 200000; ++i) pieces.push_back(json_object("type", "text", "value", std::string(60, 'z')));
    pieces.clear();
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(to_json_text(sample_tree(1)), to_json_text(sample_tree(1)));
    EXPECT_EQ(to_json_text(standing), expected);
  }
}

// Values that worker threads make for a scope live on after the workers, until the scope
// ends: small blocks, large arrays and long strings; the scope's own blocks that follow land
// beside them, not over them, and a worker's large block goes back to the heap once, whichever
// thread gives it back. Without a scope the workers take the heap. (Run under the leak checker
// of the sanitizer build, and under the thread checker.)
TEST(JsonArena, ValuesOfWorkerThreadsLiveAsLongAsTheScope) {
  const std::string expected = to_json_text(sample_tree(500));
  for (const bool scoped : {true, false}) {
    std::optional<JsonArenaScope> scope;
    if (scoped) scope.emplace();
    std::vector<Json> made(4);
    {
      std::vector<JsonWorkerArena> arenas(made.size());
      std::vector<std::thread> workers;
      for (size_t w = 0; w < made.size(); ++w)
        workers.emplace_back([&, w] {
          const JsonWorkerScope worker(arenas[w]);
          made[w] = sample_tree(500);
          made[w]["children"].push_back(Json::array_t(10000, Json(std::string(40, 'y'))));
        });
      for (std::thread& worker : workers) worker.join();
      // A large block of a worker given back by this thread while the workers' arena stands.
      made[0]["children"].erase(made[0]["children"].end() - 1);
      made[0]["children"].push_back(Json());
    }
    Json after = sample_tree(500);
    for (Json& tree : made) {
      tree["children"].erase(tree["children"].end() - 1);
      EXPECT_EQ(to_json_text(tree), expected);
    }
    EXPECT_EQ(to_json_text(after), expected);
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(JsonArenaDeathTest, AValueReadAfterItsScopeIsReported) {
  EXPECT_DEATH(
      {
        const JsonString* value = nullptr;
        {
          const JsonArenaScope scope;
          static Json* leaked = new Json(json_object("value", std::string(40, 'x')));
          value = &(*leaked)["value"].get_ref<const JsonString&>();
        }
        static_cast<void>(value->size());
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace quv
