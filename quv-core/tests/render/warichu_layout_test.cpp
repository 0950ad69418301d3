/*
 * Tests warichu layout on parsed node arrays together with the helpers it builds on: weight,
 * visible and without_comments. layout() parses JSON and calls layout_warichu_with_options;
 * summary() and sources() flatten the fragments into one comparable string each, the first with
 * text, widths and flags per fragment, the second with path, byte range and group of every source.
 * Parameterized suites cover where splits fall and how hard breaks cut fragments; the other tests
 * check node copies, html, source records, malformed UTF-8 and a long run.
 */
#include "render/warichu/warichu_layout.h"

#include "ir/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace quv {
namespace {

// nodes_json must parse to an array; first and continuation become the two capacities in that
// order.
std::vector<WarichuFragment> layout(std::string_view nodes_json, uint64_t first, uint64_t continuation) {
  const Json nodes = Json::parse(nodes_json);
  return layout_warichu_with_options(nodes.get_ref<const Json::array_t&>(), {first, continuation});
}

// Uses the same visible text the layout weighs, so a wrapper shows only its children's text.
std::string line_text(const Json::array_t& line) {
  std::string text;
  for (const Json& node : line) text += warichu::visible(node);
  return text;
}

// "first/second w1,w2" per fragment, with " overflow" and " break" for the flags, joined by " | ".
std::string summary(const std::vector<WarichuFragment>& fragments) {
  std::string out;
  for (const WarichuFragment& f : fragments) {
    if (!out.empty()) out += " | ";
    out += line_text(f.lines[0]) + "/" + line_text(f.lines[1]) + " " + std::to_string(f.widths[0]) + "," +
           std::to_string(f.widths[1]);
    if (f.overflow) out += " overflow";
    if (f.hardBreakAfter) out += " break";
  }
  return out;
}

// text goes in without JSON escaping, so it must hold no quotes, backslashes or control
// characters.
std::string text_nodes(std::string_view text) { return R"([{"type":"text","value":")" + std::string(text) + "\"}]"; }

struct Case {
  const char* name;
  std::string nodes;  // JSON array of nodes
  uint64_t first;
  uint64_t continuation;
  // Expected summary() output; empty means no fragments.
  std::string_view fragments;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class WarichuLayout : public testing::TestWithParam<Case> {};

TEST_P(WarichuLayout, CutsTheNoteIntoFragments) {
  const Case& c = GetParam();
  EXPECT_EQ(summary(layout(c.nodes, c.first, c.continuation)), c.fragments) << c.nodes;
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
const std::string kBreak = R"({"type":"break"})";

// Ten kana weigh 2 each, so capacity 4 holds two per line and the last pair ends 2,2. In "あいう、えお"
// at capacity 2 the comma may not start a line, so う、 overflows at width 4. "abc" at capacity 5
// fits one fragment and the 2/1 tie favours the first line. kMax / 2 + 1 is the first value whose
// double exceeds 64 bits; like kMax it must still take all of "abcd".
INSTANTIATE_TEST_SUITE_P(
    Fragments, WarichuLayout,
    testing::Values(
        Case{"EvenSplits", text_nodes("あいうえおかきくけこ"), 4, 4, "あい/うえ 4,4 | おか/きく 4,4 | け/こ 2,2"},
        Case{"KinsokuMovesSplits", text_nodes("あい「うえ」お"), 4, 4, "あい/「う 4,4 | え」/お 4,2"},
        Case{"OnlySplitBeforePunctuation", text_nodes("あいう、えお"), 2, 2,
             "あ/い 2,2 | う、/ 4,0 overflow | え/お 2,2"},
        Case{"WiderFirstLineOnTie", text_nodes("abc"), 5, 5, "ab/c 2,1"},
        Case{"CapacityZeroIsOne", text_nodes("ab"), 0, 0, "a/b 1,1"},
        Case{"FirstCapacityOnlyForTheFirstFragment", text_nodes("abcdefghij"), 1, 4, "a/b 1,1 | cdef/ghij 4,4"},
        Case{"HugeCapacityTakesEverything", text_nodes("abcd"), kMax, kMax, "ab/cd 2,2"},
        Case{"HalfOfTheRangeTakesEverything", text_nodes("abcd"), kMax / 2 + 1, 1, "ab/cd 2,2"},
        Case{"LargestCapacityThatDoubles", text_nodes("abcd"), kMax / 2, 1, "ab/cd 2,2"},
        Case{"WideUnitAloneOverflows", R"([{"type":"text","value":"a"},{"type":"ruby","base":"漢字"},{"type":"text","value":"b"}])",
             1, 1, "a/ 1,0 | 漢字/ 4,0 overflow | b/ 1,0"},
        Case{"AllBoundariesForbidden", text_nodes("「あ"), 1, 1, "「あ/ 4,0 overflow"},
        Case{"ForwardToTheNextAllowedEnd", text_nodes("「「「あい"), 1, 1, "「「「あ/ 8,0 overflow | い/ 2,0 overflow"},
        Case{"OpeningBracketKeepsWhatFollows", text_nodes("あ「い"), 1, 1, "あ/ 2,0 overflow | 「い/ 4,0 overflow"},
        Case{"ForbiddenAcrossAnEmptyUnit", R"([{"type":"text","value":"「"},{"type":"image"},{"type":"text","value":"、"}])", 1, 1,
             "「、/ 4,0 overflow"}),
    case_name);

// A node with no unit makes no fragment. A break closes the fragment before it, or an empty one if
// nothing precedes; a trailing break adds nothing after. After a leading break "abcd" is laid out
// at the continuation capacity 2.
INSTANTIATE_TEST_SUITE_P(
    HardBreaks, WarichuLayout,
    testing::Values(
        Case{"NothingMakesNoFragment", "[]", 4, 4, ""},
        Case{"NodesWithoutUnits", R"([{"type":"text","value":""},{"type":"comment","value":"c"},{"type":"quvComment"},)"
                                  R"({"type":"em","mark":"x"},{"type":"strong","children":[]}])",
             4, 4, ""},
        Case{"OneBreak", "[" + kBreak + "]", 4, 4, "/ 0,0 break"},
        Case{"TwoBreaksAfterText", R"([{"type":"text","value":"ab"},)" + kBreak + "," + kBreak + "]", 4, 4,
             "a/b 1,1 break | / 0,0 break"},
        Case{"LeadingBreakThenContinuationCapacity", "[" + kBreak + R"(,{"type":"text","value":"abcd"}])", 1, 2,
             "/ 0,0 break | ab/cd 2,2"},
        Case{"TrailingBreakAddsNothing", R"([{"type":"text","value":"ab"},)" + kBreak + "]", 4, 4, "a/b 1,1 break"},
        Case{"BreakInsideWrapper", R"([{"type":"em","children":[{"type":"text","value":"a"},)" + kBreak +
                                       R"(,{"type":"text","value":"b"}]}])",
             4, 4, "a/ 1,0 break | b/ 1,0"}),
    case_name);

TEST(WarichuWeight, CountsClustersNarrowOrWide) {
  struct WeightCase {
    std::string_view text;
    uint64_t weight;
  };
  for (const WeightCase& c : {WeightCase{"", 0}, WeightCase{"ab", 2}, WeightCase{"ｱｲｳｴｵ", 5}, WeightCase{"\u00A5", 2},
                              WeightCase{"漢字", 4}, WeightCase{"e\u0301", 2}, WeightCase{"\u00A5\uFF61", 3},
                              WeightCase{"\xFF", 2}})
    EXPECT_EQ(warichu::weight(c.text), c.weight) << c.text;
}

// Ruby gives its base only when it is a string, image its alt, tcy its value; a warichu joins its
// children's text without comments; a value wins over children; breaks and non-objects give
// nothing.
TEST(WarichuVisible, TextOfEachKindOfNode) {
  struct VisibleCase {
    std::string_view node;
    std::string_view text;
  };
  for (const VisibleCase& c : {
           VisibleCase{R"({"type":"ruby","base":"漢","value":"x"})", "漢"},
           VisibleCase{R"({"type":"ruby","base":1})", ""},
           VisibleCase{R"({"type":"image","alt":"a","value":"x"})", "a"},
           VisibleCase{R"({"type":"comment","value":"c"})", ""},
           VisibleCase{R"({"type":"tcy","value":"12"})", "12"},
           VisibleCase{R"({"type":"warichu","children":[{"type":"text","value":"a"},{"type":"comment","value":"c"},)"
                       R"({"type":"ruby","base":"b"}]})",
                       "ab"},
           VisibleCase{R"({"value":"v","children":[{"type":"text","value":"x"}]})", "v"},
           VisibleCase{R"({"type":"break"})", ""},
           VisibleCase{R"("text")", ""},
       })
    EXPECT_EQ(warichu::visible(Json::parse(c.node)), c.text) << c.node;
}

// comment and quvComment nodes go at every depth, while non-object entries and nodes with a
// non-string type stay; to_json_text writes keys sorted.
TEST(WarichuWithoutComments, RemovesCommentsAtEveryDepth) {
  const Json node = Json::parse(
      R"({"type":"noBreak","span":{"endByte":1,"startByte":0},"children":[{"type":"comment"},"x",)"
      R"({"type":"em","children":[{"type":"quvComment"},{"type":"text","value":"a"}]},{"type":1}]})");
  EXPECT_EQ(to_json_text(warichu::without_comments(node)),
            R"({"children":["x",{"children":[{"type":"text","value":"a"}],"type":"em"},{"type":1}],)"
            R"("span":{"endByte":1,"startByte":0},"type":"noBreak"})");
  // A children value that is not an array is left as it is.
  EXPECT_EQ(warichu::without_comments(Json::parse(R"({"children":"c"})")), Json::parse(R"({"children":"c"})"));
}

// Each character gets its own copy of every wrapper around it, without span or quvLiteral. At
// capacity 40, x and a (1 each) fill line one and あ (2) line two.
TEST(WarichuLayoutNodes, EveryCharacterCarriesCopiesOfItsWrappers) {
  const auto fragments = layout(R"([{"type":"text","value":"x","span":{}},{"type":"link","url":"/u","children":[)"
                                R"({"type":"em","mark":"・","children":[{"type":"text","value":"aあ","quvLiteral":true}]}]}])",
                                40, 40);
  ASSERT_EQ(fragments.size(), 1u);
  std::string lines;
  for (const auto& line : fragments[0].lines) lines += to_json_text(Json(line)) + "\n";
  EXPECT_EQ(lines,
            R"([{"type":"text","value":"x"},{"children":[{"children":[{"type":"text","value":"a"}],"mark":"・","type":"em"}],)"
            R"("type":"link","url":"/u"}])"
            "\n"
            R"([{"children":[{"children":[{"type":"text","value":"あ"}],"mark":"・","type":"em"}],"type":"link","url":"/u"}])"
            "\n");
  EXPECT_EQ(fragments[0].html[0],
            "x<a href=\"/u\"><span class=\"quv-em\" style=\"--quv-em:&quot;・&quot;;\">a</span></a>");
  EXPECT_EQ(fragments[0].html[1],
            "<a href=\"/u\"><span class=\"quv-em\" style=\"--quv-em:&quot;・&quot;;\">あ</span></a>");
  const auto& first = fragments[0].sources[0];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].path, (std::vector<uint64_t>{0}));
  EXPECT_EQ(first[1].path, (std::vector<uint64_t>{1, 0, 0}));
  const auto& second = fragments[0].sources[1];
  ASSERT_EQ(second.size(), 1u);
  // あ starts at byte 1 of "aあ" and takes 3 bytes, so 1-4; its group is 2 after x at 0 and a at 1.
  EXPECT_EQ((std::array<uint64_t, 3>{second[0].startUtf8, second[0].endUtf8, second[0].group}),
            (std::array<uint64_t, 3>{1, 4, 2}));
}

// The path, byte range and group of every source of the layout, in order: "path:start-end@group".
std::string sources(const std::vector<WarichuFragment>& fragments) {
  std::string out;
  for (const auto& fragment : fragments)
    for (const auto& line : fragment.sources)
      for (const WarichuSource& s : line) {
        if (!out.empty()) out += ' ';
        // Indices join with dots, 1.0 for the first child of node 1.
        for (size_t i = 0; i < s.path.size(); ++i) out += (i ? "." : "") + std::to_string(s.path[i]);
        out += ":" + std::to_string(s.startUtf8) + "-" + std::to_string(s.endUtf8) + "@" + std::to_string(s.group);
      }
  return out;
}

// Ranges are byte offsets in the addressed text: U+0301 takes 2 bytes, so e with the mark in the
// next node gives 0:0-1@0 1:0-2@0, one group. After "ab" and a break, c is group 3. Ruby base 漢字
// spans 6 bytes; an image or bare string has range 0-0.
TEST(WarichuLayoutSources, PathsRangesAndGroups) {
  struct SourceCase {
    std::string nodes;
    std::string_view sources;
  };
  for (const SourceCase& c : {
           // Nodes without units still count in the paths of later siblings.
           SourceCase{R"([{"type":"text","value":1},{"type":"em","children":"x"},{"type":"text","value":"a"}])", "2:0-1@0"},
           // A combining mark joins the character before it across text nodes and wrappers.
           SourceCase{R"([{"type":"text","value":"e"},{"type":"text","value":"\u0301"}])", "0:0-1@0 1:0-2@0"},
           SourceCase{R"([{"type":"text","value":"e"},{"type":"em","children":[{"type":"text","value":"\u0301x"}]}])",
                      "0:0-1@0 1.0:0-2@0 1.0:2-3@1"},
           // Hard-break units count in the groups.
           SourceCase{R"([{"type":"text","value":"ab"},{"type":"break"},{"type":"text","value":"c"}])",
                      "0:0-1@0 0:1-2@1 2:0-1@3"},
           // Clusters never reach across a non-text unit.
           SourceCase{R"([{"type":"text","value":"e"},{"type":"tcy","value":"12"},{"type":"text","value":"\u0301"}])",
                      "0:0-1@0 1:0-2@1 2:0-2@2"},
           SourceCase{R"([{"type":"ruby","base":"漢字"},{"type":"image"},"s"])", "0:0-6@0 1:0-0@1 2:0-0@2"},
       })
    EXPECT_EQ(sources(layout(c.nodes, 40, 40)), c.sources) << c.nodes;
}

// Bytes that are not UTF-8 (possible through the JSON interface) count as characters of their
// own and regroup like any text.
TEST(WarichuLayoutSources, MalformedUtf8StaysWhole) {
  // The incomplete sequence ending the first node and the byte starting the second regroup as one
  // character, group 1, across two sources; \xFF stays alone as group 2. Line one weighs 3: a at 1
  // plus that character at 2.
  Json::array_t nodes;
  nodes.push_back({{"type", "text"}, {"value", "a\xE3\x81"}});
  nodes.push_back({{"type", "text"}, {"value", "\x82\xFF"}});
  const auto fragments = layout_warichu_with_options(nodes, {40, 40});
  EXPECT_EQ(sources(fragments), "0:0-1@0 0:1-3@1 1:0-1@1 1:1-2@2");
  EXPECT_EQ(summary(fragments), "a\xE3\x81\x82/\xFF 3,2");
}

TEST(WarichuLayoutNodes, ClusterUnitHoldsTheNodesOfItsCharacters) {
  // The mark joins e across the em into one unit of width 2, which fits capacity 2 without
  // overflow and leaves line two empty.
  const auto fragments = layout(R"([{"type":"text","value":"e"},{"type":"em","children":[{"type":"text","value":"\u0301"}]}])", 2, 2);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(to_json_text(Json(fragments[0].lines[0])),
            "[{\"type\":\"text\",\"value\":\"e\"},{\"children\":[{\"type\":\"text\",\"value\":\"\u0301\"}],\"type\":\"em\"}]");
  EXPECT_EQ(fragments[0].widths, (std::array<uint64_t, 2>{2, 0}));
  EXPECT_FALSE(fragments[0].overflow);
}

TEST(WarichuLayoutNodes, EqualSplitsTakeTheEarliestBoundary) {
  // Putting the zero-width image on either line gives 1/1, and the earlier boundary wins, so line
  // two holds the image and b.
  const auto fragments = layout(R"([{"type":"text","value":"a"},{"type":"image"},{"type":"text","value":"b"}])", 5, 5);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].lines[0].size(), 1u);
  EXPECT_EQ(fragments[0].lines[1].size(), 2u);
}

TEST(WarichuLayoutNodes, NestedWarichuIsOneUnitAtTheSizeOfItsLine) {
  // The nested note is one unit of width 2 for "bc"; at capacity 1 it overflows alone, loses its
  // comment child and renders at 1em.
  const auto fragments = layout(
      R"([{"type":"text","value":"a"},{"type":"warichu","children":[{"type":"text","value":"bc"},{"type":"comment"}]}])", 1, 1);
  ASSERT_EQ(fragments.size(), 2u);
  EXPECT_EQ(summary(fragments), "a/ 1,0 | bc/ 2,0 overflow");
  EXPECT_EQ(to_json_text(Json(fragments[1].lines[0])), R"([{"children":[{"type":"text","value":"bc"}],"type":"warichu"}])");
  EXPECT_TRUE(fragments[1].html[0].starts_with(
      "<span class=\"quv-warichu\" style=\"font-size:1em;line-height:1\" data-quv-warichu-source=\""))
      << fragments[1].html[0];
  EXPECT_EQ(fragments[1].html[0].find(".5em"), std::string::npos);
}

TEST(WarichuLayout, LongRunStaysWhole) {
  std::string text;
  // Every character here is wide, so widths must total 2 × 20000; a unit lost or repeated while
  // brackets push splits forward would change the sum.
  for (int i = 0; i < 20000; ++i) text += i % 7 == 0 ? "「" : i % 5 == 0 ? "、" : "あ";
  const auto fragments = layout(text_nodes(text), 3, 3);
  uint64_t width = 0;
  for (const auto& f : fragments) width += f.widths[0] + f.widths[1];
  EXPECT_EQ(width, 40000u);
}

}  // namespace
}  // namespace quv
