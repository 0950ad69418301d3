/*
 * Checks the JSON reader and the ParseOptions reader by comparing text in with text or message
 * out. Successful reads are written back with to_json_text, so number forms, escapes and member
 * order can be compared as text. Faults must carry an exact reason and a line and column. The
 * column counts the bytes already taken on that line: an empty text reports column 0, three spaces
 * column 3, and "[1 2]" column 4.
 */
#include "ir/json_reader.h"
#include "ir/json_writer.h"
#include "ir/parse_options.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// Reads any single value; read_text rejects anything but whitespace after it.
Result<Json> read_any(std::string_view text) {
  return json::read_text<Json>(text, [](json::Reader& r, Json& v) { return r.read_value(v); });
}

TEST(JsonReader, ReadsValues) {
  // 1e2 reads as a float and is written as 100.0, and the surrogate pair becomes one four-byte
  // character. With the repeated key the later value 2 wins, and members come out in byte order.
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit integer, so it falls back
  // to a double. -9223372036854775808, the smallest signed 64-bit integer, stays an integer.
  const std::pair<const char*, const char*> cases[] = {
      {" [1, -2, 1.5, 1e2, true, false, null, \"a\\u00e9\\ud83d\\ude00\\n\"] ",
       "[1,-2,1.5,100.0,true,false,null,\"aé😀\\n\"]"},
      {"{\"b\":1,\"a\":{\"c\":[]},\"b\":2}", "{\"a\":{\"c\":[]},\"b\":2}"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  for (auto [text, expected] : cases) {
    auto value = read_any(text);
    ASSERT_TRUE(value.ok()) << text << ": " << value.error();
    EXPECT_EQ(to_json_text(*value), expected) << text;
  }
}

TEST(JsonReader, FaultsCarryTheirReasonAndPosition) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {std::string(127, '[') + std::string(127, ']'), nullptr},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [text, expected] : cases) {
    auto value = read_any(text);
    // A null message marks a text that must read successfully. The 127 nested arrays read, while
    // the 128th opening bracket trips the recursion limit at column 128.
    if (!expected) {
      EXPECT_TRUE(value.ok()) << text;
      continue;
    }
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error(), expected) << text;
  }
}

TEST(JsonReader, DescribesFoundValues) {
  // These are the descriptions that the invalid type messages below embed. Floats keep a
  // fractional part, and 1e20 is written out in full decimal digits rather than in exponent form.
  EXPECT_EQ(json::describe_found(nullptr), "null");
  EXPECT_EQ(json::describe_found(true), "boolean `true`");
  EXPECT_EQ(json::describe_found(-3), "integer `-3`");
  EXPECT_EQ(json::describe_found(2.0), "floating point `2.0`");
  EXPECT_EQ(json::describe_found(1e20), "floating point `100000000000000000000.0`");
  EXPECT_EQ(json::describe_found("a\"b"), "string \"a\\\"b\"");
  EXPECT_EQ(json::describe_found(Json::array()), "sequence");
  EXPECT_EQ(json::describe_found(Json::object()), "map");
}

// Options come either as an object keyed by includeComments or as an array holding just that
// boolean. An empty object or array leaves includeComments false, and whitespace around the object
// is skipped.
TEST(ParseOptionsReader, AcceptsTheObjectAndArrayForms) {
  const std::pair<const char*, bool> cases[] = {
      {"{}", false}, {"[]", false}, {"[true]", true}, {"[false]", false},
      {" \t\r\n{ \"includeComments\" : true }\n", true}, {"{\"includeComments\":false}", false},
  };
  for (auto [text, include] : cases) {
    auto options = read_parse_options(text);
    ASSERT_TRUE(options.ok()) << text << ": " << options.error();
    EXPECT_EQ(options->includeComments, include) << text;
  }
}

TEST(ParseOptionsReader, FaultMessages) {
  // Positions point just after the offending token. The unknown key ends at column 19, the second
  // includeComments key at column 41, and "true" at column 4. A type fault inside the array form
  // is placed at its element, column 2.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct ParseOptions at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct ParseOptions at line 1 column 4"},
      {"1", "invalid type: integer `1`, expected struct ParseOptions at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct ParseOptions at line 1 column 3"},
      {"{\"includeComments\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {"{\"include_comments\":true}",
       "unknown field `include_comments`, expected `includeComments` at line 1 column 19"},
      {"{\"includeComments\":true,\"includeComments\":true}",
       "duplicate field `includeComments` at line 1 column 41"},
      {"[1]", "invalid type: integer `1`, expected a boolean at line 1 column 2"},
      {"[true,false]", "trailing characters at line 1 column 7"},
      {"[true,]", "trailing comma at line 1 column 7"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"includeComments\" true}", "expected `:` at line 1 column 20"},
      {"{true:1}", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"includeComments\":true,}", "trailing comma at line 1 column 25"},
  };
  // Every case here must fail, and the message must match in full, position included.
  for (auto [text, message] : cases) {
    auto options = read_parse_options(text);
    ASSERT_FALSE(options.ok()) << text;
    EXPECT_EQ(options.error(), message) << text;
  }
}

}  // namespace
}  // namespace quv
