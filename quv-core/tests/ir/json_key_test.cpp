/*
 * Checks JsonKey against plain strings. Every text of json_key::VOCABULARY and NEAR_KEYS must read
 * back whole and compare equal and ordered exactly as its std::string does. Each key must also
 * survive copies, moves and self-moves, both on the heap and under a JsonArenaScope. A last test
 * reads an object with such keys through json::read_text and checks writing, lookup, erasure and
 * the Json's own dump and parse.
 */
#include "ir/json_key.h"
#include "ir/ir.h"
#include "ir/json_reader.h"
#include "ir/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quv {
namespace {

using namespace std::string_literals;

// Texts beside the vocabulary: a key shares a slot with one of it, or a prefix, a byte more,
// an empty key, NUL bytes, bytes above 0x7F and a key longer than a static block.
const std::vector<std::string> NEAR_KEYS = {
    "", "typ", "types", "tYpe", "span\0"s, "\0"s, "\xC3\xA9", "\xFF", "children-", "a",
    std::string(23, 'k'), std::string(24, 'k'), std::string(300, 'z'),
};

TEST(JsonKey, KeepsEveryTextWholeAndOrdersKeysByTheirBytes) {
  std::vector<std::string> texts(std::begin(json_key::VOCABULARY), std::end(json_key::VOCABULARY));
  texts.insert(texts.end(), NEAR_KEYS.begin(), NEAR_KEYS.end());
  std::vector<JsonKey> keys(texts.begin(), texts.end());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::string_view(keys[i]), texts[i]);
    for (size_t k = 0; k < texts.size(); ++k) {
      // Every pair is compared, so a near key that a key wrongly took for a vocabulary key would
      // show as a false equality or ordering.
      EXPECT_EQ(keys[i] == keys[k], texts[i] == texts[k]) << i << " " << k;
      // std::string orders by unsigned byte values, so "\xFF" and "\xC3\xA9" must sort after every
      // ASCII key and the empty key before all.
      EXPECT_EQ(keys[i] < keys[k], texts[i] < texts[k]) << i << " " << k;
    }
  }
  // An object member is a key beside a Json with no room to spare, so a JsonKey must be exactly
  // one pointer wide.
  EXPECT_EQ(sizeof(Json::object_t::value_type), sizeof(void*) + sizeof(Json));
}

TEST(JsonKey, CopiesAndMovesOwnTheirTextsInAndOutOfAnArena) {
  auto exercise = [] {
    std::vector<JsonKey> keys(NEAR_KEYS.begin(), NEAR_KEYS.end());
    keys.emplace_back("type");
    std::vector<JsonKey> copies = keys;
    std::vector<JsonKey> moved = std::move(copies);
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(moved[i], keys[i]);
      JsonKey assigned;
      assigned = moved[i];
      // A self-move must leave the key's text intact.
      assigned = std::move(assigned);
      EXPECT_EQ(assigned, keys[i]);
    }
  };
  exercise();
  const JsonArenaScope arena;
  exercise();
}

TEST(JsonKey, ObjectsOfAnyKeysReadAndWriteAsBefore) {
  // (In byte order, as the writer writes members.)
  const std::string text = R"({"":0,"\u0000":1,"alt":2,"children":[],")" + std::string(40, 'k') +
                           R"(":5,"typ":3,"type":"x","types":4,"é":6})";
  const Result<Json> read = json::read_text<Json>(text, [](json::Reader& r, Json& v) { return r.read_value(v); });
  ASSERT_TRUE(read) << read.error();
  // Writing the read object must give back the input byte for byte, the 40-byte key, the NUL key
  // and the two-byte key among them.
  EXPECT_EQ(to_json_text(*read), text);
  Json copy = *read;
  EXPECT_EQ(copy, *read);
  // Lookup, counting and erasure by plain string all go through the object's key comparison.
  EXPECT_EQ(copy.at(std::string(40, 'k')), 5);
  EXPECT_EQ(copy.count("typ"), 1u);
  EXPECT_EQ(copy.erase("types"), 1u);
  EXPECT_FALSE(copy.contains("types"));
  // The Json's own dump and parse must agree on the same keys.
  EXPECT_EQ(copy.dump(), Json::parse(copy.dump()).dump());
}

}  // namespace
}  // namespace quv
