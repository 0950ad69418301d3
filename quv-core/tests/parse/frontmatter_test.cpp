/*
 * Tests for frontmatter_entries, which reads a YAML block into ordered key and value entries, and
 * for read_frontmatter, which takes a yaml node with a byte span and its raw text. The entries
 * helper writes a whole reading as one compact JSON string, so each table row in check compares a
 * source against a single expected text. The cases cover core-schema scalars, tags, key rules,
 * documents and aliases, and limits on depth and alias expansion; the last test covers span
 * clamping and the node shapes that are rejected.
 */
#include "ir/json_writer.h"
#include "parse/frontmatter.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// The entries as [[key, value], ...] in compact JSON.
std::string entries(std::string_view raw) {
  // Pairs in an array rather than an object, because top-level entries keep source order and
  // duplicate keys, as KeysAndDuplicates expects.
  Json pairs = Json::array();
  for (const FrontmatterEntry& entry : frontmatter_entries(raw))
    pairs.push_back(Json::array({entry.key, entry.value}));
  return to_json_text(pairs);
}

struct Case {
  const char* yaml;
  const char* entries;
};

void check(std::initializer_list<Case> cases) {
  // Streaming the YAML names the failing source, since one check call covers many cases.
  for (const Case& c : cases) EXPECT_EQ(entries(c.yaml), c.entries) << c.yaml;
}

// Integers past the 64-bit ranges become doubles: 18446744073709551616 reads as
// 1.8446744073709552e19. The value 0o8 stays a string because 8 is no octal digit, and infinities
// and NaN read as null.
TEST(FrontmatterEntries, CoreSchemaScalars) {
  check({
      {"title: A", R"([["title","A"]])"},
      {"n: ~\nm: null\nk:\nb: true\nB: False\ny: yes\nq: 'true'",
       R"([["n",null],["m",null],["k",null],["b",true],["B",false],["y","yes"],["q","true"]])"},
      {"i: -12\np: +7\no: 0o17\nh: 0xFf\nz: -0\nbad: 0o8\nsigned: -0x1",
       R"([["i",-12],["p",7],["o",15],["h",255],["z",0],["bad","0o8"],["signed","-0x1"]])"},
      {"f: 1.5\ne: 1e3\nw: 2.0\nd: .5\nt: 3.\nx: -1.2E-2",
       R"([["f",1.5],["e",1000.0],["w",2.0],["d",0.5],["t",3.0],["x",-0.012]])"},
      {"a: .inf\nb: -.Inf\nc: .NaN\nd: 1e999\ne: -1e-999\nf: .nan.", R"([["a",null],["b",null],["c",null],["d",null],["e",-0.0],["f",".nan."]])"},
      {"max: 18446744073709551615\nover: 18446744073709551616\nmin: -9223372036854775808\n"
       "under: -9223372036854775809\nhex: 0x10000000000000000",
       R"([["max",18446744073709551615],["over",1.8446744073709552e19],["min",-9223372036854775808],)"
       R"(["under",-9.223372036854776e18],["hex",1.8446744073709552e19]])"},
      {"s: \"x\\ny\"\nt: 'it''s'\nu: |\n  block\n", R"([["s","x\ny"],["t","it's"],["u","block\n"]])"},
      {"z: 1\na: [1, two, {k: v}]\nm:\n  inner: 2", R"([["z",1],["a",[1,"two",{"k":"v"}]],["m",{"inner":2}]])"},
  });
}

// Unknown tags wrap their value in a one-key object named by the tag, while core tags convert the
// value. A value that its core tag cannot read empties the whole reading.
TEST(FrontmatterEntries, Tags) {
  check({
      {"a: !x 1\nb: !!str 12\nc: !<tag:example.com,2000:t> v\nd: !!binary aGk=\ne: ! 12",
       R"([["a",{"!x":1}],["b","12"],["c",{"!tag:example.com,2000:t":"v"}],)"
       R"(["d",{"!tag:yaml.org,2002:binary":"aGk="}],["e","12"]])"},
      {"a: !!int '12'\nb: !!float 1\nc: !!bool 'true'\nd: !!null ''\ne: !!seq [1]\nf: !!map {}",
       R"([["a",12],["b",1.0],["c",true],["d",null],["e",[1]],["f",{}]])"},
      {"a: [!x 1, 2]\nb: !list [c]\nc: ! [d]", R"([["a",[{"!x":1},2]],["b",{"!list":["c"]}],["c",["d"]]])"},
      // Tags on top-level keys are dropped before the key must be a string.
      {"!x k: 1\n!!str 2: 2\n!x 3: 3", R"([["k",1],["2",2]])"},
      // A value its core tag cannot read fails the whole reading.
      {"ok: 1\na: !!int abc", "[]"},
      {"ok: 1\na: !!float 0x10", "[]"},
      {"ok: 1\na: !!null x", "[]"},
      {"ok: 1\na: !!seq x", "[]"},
      {"ok: 1\na: !!str [1]", "[]"},
      {"ok: 1\na: !!map [1]", "[]"},
      // A tagged root is not a mapping; a core-tagged one is.
      {"!x\na: 1", "[]"},
      {"!!map\na: 1", R"([["a",1]])"},
  });
}

// Top-level keys that are not strings drop their entry. Nested scalar keys become strings in
// canonical form, so 0x10 gives "16" and 1.50 gives "1.5". Duplicates are kept at the top level,
// but inside a mapping the last one wins.
TEST(FrontmatterEntries, KeysAndDuplicates) {
  check({
      {"3: a\nnull: b\ntrue: c\n[x]: d\n{k: v}: e\nkeep: f", R"([["keep","f"]])"},
      {"m: {1: a, true: b, 1.50: c, .inf: d, -.inf: e, .nan: f, 0x10: g, 1e20: h, x: i}",
       R"([["m",{"-inf":"e","1":"a","1.5":"c","16":"g","1e20":"h","NaN":"f","inf":"d","true":"b","x":"i"}]])"},
      // A key that cannot be represented anywhere inside drops the whole entry.
      {"a: {null: 1}\nb: 1\nc: [{!x k: v}]\nd: {[1]: 2}\ne: {? {k: v} : 1}",
       R"([["b",1]])"},
      {"a: 1\na: 2\nm: {k: 1, k: 2}", R"([["a",1],["a",2],["m",{"k":2}]])"},
  });
}

// Only one mapping document gives entries. A trailing end marker is accepted, but a second
// document empties the reading, as do an unknown alias and a self-referencing alias. A redefined
// anchor resolves to its latest value.
TEST(FrontmatterEntries, DocumentsAndAliases) {
  check({
      {"", "[]"},
      {"# only a comment", "[]"},
      {"- a\n- b", "[]"},
      {"plain text", "[]"},
      {"a: [1", "[]"},
      {"a: 1\n---\nb: 2", "[]"},
      {"a: 1\n...\nb: 2", "[]"},
      {"a: 1\n...\n", R"([["a",1]])"},
      {"a: *nope", "[]"},
      {"a: &a [*a]", "[]"},
      {"base: &b {x: 1}\ncopy: *b\nlist: [*b, *b]\n&k name: v\n*k : w",
       R"([["base",{"x":1}],["copy",{"x":1}],["list",[{"x":1},{"x":1}]],["name","v"],["name","w"]])"},
      {"a: &x 1\nb: &x 2\nc: *x", R"([["a",1],["b",2],["c",2]])"},
      {"a: \"\\0\"", R"([["a","\u0000"]])"},
  });
}

// levels brackets sit under the top-level mapping, so the deepest list is at depth levels + 1.
std::string nested(size_t levels) {
  return "a: " + std::string(levels, '[') + std::string(levels, ']') + "\nb: 1";
}

TEST(FrontmatterEntries, LimitsOnHostileInput) {
  // The top-level mapping is the first level.
  EXPECT_EQ(frontmatter_entries(nested(FRONTMATTER_MAX_DEPTH - 1)).size(), 2u);
  // One more bracket than the accepted case puts the innermost list one level past
  // FRONTMATTER_MAX_DEPTH.
  EXPECT_TRUE(frontmatter_entries(nested(FRONTMATTER_MAX_DEPTH)).empty());
  EXPECT_TRUE(frontmatter_entries(nested(200000)).empty());
  EXPECT_TRUE(frontmatter_entries("a: " + std::string(200000, '{')).empty());

  // Aliases cannot lift a collection past the depth limit either.
  std::string deep = "a: &a " + std::string(100, '[') + std::string(100, ']') + "\nb: " +
                     std::string(40, '[') + "*a" + std::string(40, ']');
  // The anchored list is 101 levels deep on its own, and 40 more brackets around its alias push it
  // further.
  EXPECT_TRUE(frontmatter_entries(deep).empty());

  // Exponential alias expansion ("billion laughs").
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // Each list from b to j holds nine aliases of the previous one, so j would expand to 9 to the
  // tenth power "lol" strings.
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) laughs += (i ? ",*" : "*") + prev;
    laughs += "]\n";
  }
  EXPECT_TRUE(frontmatter_entries(laughs).empty());

  // A long text repeated by aliases counts by its bytes.
  std::string text(FRONTMATTER_MAX_ALIAS_EXPANSION / 2, 'x');
  // One alias adds half the limit and stays within it, while three aliases would add one and a
  // half times the limit.
  EXPECT_EQ(frontmatter_entries("s: &s " + text + "\nt: *s").size(), 2u);
  EXPECT_TRUE(frontmatter_entries("s: &s " + text + "\nt: [*s, *s, *s]").empty());

  // A large block without aliases reads completely.
  std::string large;
  // 200000 alias-free lines must not trip any limit, and the check on the last key confirms the
  // order is kept.
  for (int i = 0; i < 200000; ++i) large += "key" + std::to_string(i) + ": [value, 1, 2.5]\n";
  auto read = frontmatter_entries(large);
  ASSERT_EQ(read.size(), 200000u);
  EXPECT_EQ(read.back().key, "key199999");
}

// The node shape read_frontmatter expects: type yaml, a string value, and a span with unsigned
// byte offsets.
Json yaml_node(Json value, uint64_t start, uint64_t end) {
  return {{"type", "yaml"},
          {"value", std::move(value)},
          {"span", {{"endByte", end}, {"startByte", start}}}};
}

TEST(ReadFrontmatter, TakesOnlyAUsableYamlNode) {
  auto frontmatter = read_frontmatter(yaml_node("title: A", 0, 16), 21);
  ASSERT_TRUE(frontmatter);
  EXPECT_EQ(frontmatter->span, (SourceSpan{0, 16}));
  EXPECT_EQ(frontmatter->raw, "title: A");
  ASSERT_EQ(frontmatter->entries.size(), 1u);
  EXPECT_EQ(frontmatter->entries[0].key, "title");

  // A sequence still gives a front matter, without entries; offsets are clamped.
  auto sequence = read_frontmatter(yaml_node("- a", 0, 99), 12);
  ASSERT_TRUE(sequence);
  EXPECT_EQ(sequence->span, (SourceSpan{0, 12}));
  EXPECT_TRUE(sequence->entries.empty());

  // A non-string value, a missing span, a different type and a negative offset each give no front
  // matter.
  EXPECT_FALSE(read_frontmatter(yaml_node(12, 0, 4), 4));
  EXPECT_FALSE(read_frontmatter(Json{{"type", "yaml"}, {"value", "a: 1"}}, 4));
  Json paragraph = yaml_node("a: 1", 0, 4);
  paragraph["type"] = "paragraph";
  EXPECT_FALSE(read_frontmatter(paragraph, 4));
  Json bad_offset = yaml_node("a: 1", 0, 4);
  bad_offset["span"]["endByte"] = -1;
  EXPECT_FALSE(read_frontmatter(bad_offset, 4));
}

}  // namespace
}  // namespace quv
