/*
 * Tests the inline scanner and the single-construct recognisers. parse_inline_parts_with cuts a
 * text into parts, each an inline node (text, ruby, tcy, em, break, noBreak, warichu, kern) with a
 * byte range, and the ranges tile the text from 0 to its size. ruby, boten, emphasis_mark,
 * valid_kern, unescape and close_macro are each checked on their own against tables of cases.
 * Randomised tests with fixed seeds check that the scanner's tables (MacroClosers, ConstructStops,
 * and its skipping of plain runs) agree with the plain recognisers. The nesting tests feed 100000
 * openers and check that the output still covers the whole input.
 */
#include "ir/utf8.h"
#include "parse/inline_syntax.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>

namespace quv {
namespace {

// The parts of a scan as [[inline JSON, start, end], ...].
Json parts_json(std::string_view text, bool markdown_escapes) {
  // Each part becomes a three-element array, so one EXPECT_EQ compares the node, its start and its
  // end together; for "x{a|b}y" this gives [text x,0,1], [ruby,1,6], [text y,6,7].
  Json out = Json::array();
  for (const InlinePart& part : parse_inline_parts_with(text, markdown_escapes))
    out.push_back(Json::array({to_json(part.value), part.start, part.end}));
  return out;
}

// A failed construct falls back to text, so the tests use this to ask whether a construct was
// recognised where a part stands.
bool is_text_part(const InlinePart& part) {
  return std::holds_alternative<inline_node::Text>(part.value.node);
}

// The JSON of a text node without offsets, which is the form to_json gives for an Inline value.
Json text(std::string_view value) { return {{"type", "text"}, {"value", value}}; }

// One table row: markdown_escapes is passed through to the scanner; the expected JSON lists every
// part with its offsets.
struct ScanCase {
  const char* name;
  std::string input;
  bool markdown_escapes;
  std::string expected;  // JSON of parts_json
};

class ScanTest : public testing::TestWithParam<ScanCase> {};

// Each expected list runs contiguously from 0 to the input's byte size, which is the tiling the
// test name states.
TEST_P(ScanTest, PartsTileTheText) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(parts_json(c.input, c.markdown_escapes), Json::parse(c.expected)) << c.input;
}

// The offset-free JSON of the ruby {a|b}, which with() splices into a pattern.
const char* const RUBY_AB = R"({"base":"a","ruby":{"type":"group","value":"b"},"type":"ruby"})";

// Only the first "@" is replaced, so a pattern holds one ruby; a pattern without "@" makes replace
// throw std::out_of_range. For example, with("[[@,2,7]]", RUBY_AB) yields the ruby JSON followed
// by 2 and 7.
std::string with(std::string pattern, std::string_view value) {
  pattern.replace(pattern.find("@"), 1, value);
  return pattern;
}

// Offsets count UTF-8 bytes: in "《《a\\》b》》" each bracket is three bytes, giving 3+3+1+1+3+1+3+3 =
// 18. A tcy takes one to six characters without blanks, so "^ABCDEF^" is a tcy and "^ABCDEFG^" is
// text. Only the flag decides whether a backslash before "*" is removed.
INSTANTIATE_TEST_SUITE_P(
    Inline, ScanTest,
    testing::Values(
        ScanCase{"Empty", "", false, "[]"},
        ScanCase{"RubyBetweenText", "x{a|b}y", false,
                 with(R"([[{"type":"text","value":"x"},0,1],[@,1,6],[{"type":"text","value":"y"},6,7]])",
                      RUBY_AB)},
        ScanCase{"TwoTcyInARow", "^AB^^12^", false,
                 R"([[{"type":"tcy","value":"AB"},0,4],[{"type":"tcy","value":"12"},4,8]])"},
        ScanCase{"TcyOfPunctuation", "^!?^", false, R"([[{"type":"tcy","value":"!?"},0,4]])"},
        ScanCase{"EmptyTcyIsText", "^^", false, R"([[{"type":"text","value":"^^"},0,2]])"},
        ScanCase{"TcyOfSevenIsText", "^ABCDEFG^", false, R"([[{"type":"text","value":"^ABCDEFG^"},0,9]])"},
        ScanCase{"TcyOfSix", "^ABCDEF^", false, R"([[{"type":"tcy","value":"ABCDEF"},0,8]])"},
        ScanCase{"TcyWithBlankIsText", "^a b^", false, R"([[{"type":"text","value":"^a b^"},0,5]])"},
        // The first "^" fails on the blank; "^d^" is a construct of its own.
        ScanCase{"FailedTcyLeavesTheNextOne", "^ab c^d^", false,
                 R"([[{"type":"text","value":"^ab c"},0,5],[{"type":"tcy","value":"d"},5,8]])"},
        ScanCase{"Boten", "\xE3\x80\x8A\xE3\x80\x8A傍点\xE3\x80\x8B\xE3\x80\x8B", false,
                 R"([[{"children":[{"type":"text","value":"傍点"}],"mark":"﹅","type":"em"},0,18]])"},
        ScanCase{"BotenWithEscapedCloser", "《《a\\》b》》", false,
                 R"([[{"children":[{"type":"text","value":"a》b"}],"mark":"﹅","type":"em"},0,18]])"},
        ScanCase{"EmptyBotenIsText", "《《》》", false, R"([[{"type":"text","value":"《《》》"},0,12]])"},
        ScanCase{"BotenAcrossLinesIsText", "《《a\nb》》", false, R"([[{"type":"text","value":"《《a\nb》》"},0,15]])"},
        ScanCase{"BotenWithOpenerInsideIsText", "《《a《b》》", false, R"([[{"type":"text","value":"《《a《b》》"},0,17]])"},
        ScanCase{"BotenWithCloserInsideIsText", "《《a》b》》", false, R"([[{"type":"text","value":"《《a》b》》"},0,17]])"},
        ScanCase{"UnclosedBotenIsText", "《《a", false, R"([[{"type":"text","value":"《《a"},0,7]])"},
        ScanCase{"Break", "[[br]]", false, R"([[{"type":"break"},0,6]])"},
        ScanCase{"BreakInsideEm", "[[em:a[[br]]b]]", false,
                 R"([[{"children":[{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}],"mark":"﹅","type":"em"},0,15]])"},
        ScanCase{"BracketBeforeMacro", "[[[em:x]]", false,
                 R"([[{"type":"text","value":"["},0,1],[{"children":[{"type":"text","value":"x"}],"mark":"﹅","type":"em"},1,9]])"},
        ScanCase{"BracketAfterMacro", "[[em:a]]]", false,
                 R"([[{"children":[{"type":"text","value":"a"}],"mark":"﹅","type":"em"},0,8],[{"type":"text","value":"]"},8,9]])"},
        ScanCase{"UnclosedMacroIsText", "[[em:x", false, R"([[{"type":"text","value":"[[em:x"},0,6]])"},
        ScanCase{"UppercaseNameIsText", "[[EM:x]]", false, R"([[{"type":"text","value":"[[EM:x]]"},0,8]])"},
        ScanCase{"NameWithoutColonIsText", "[[em x]]", false, R"([[{"type":"text","value":"[[em x]]"},0,8]])"},
        ScanCase{"EmptyNoBreakIsText", "[[no-break:]]", false, R"([[{"type":"text","value":"[[no-break:]]"},0,13]])"},
        ScanCase{"NoBreak", "[[no-break:a]]", false,
                 R"([[{"children":[{"type":"text","value":"a"}],"type":"noBreak"},0,14]])"},
        ScanCase{"EmptyWarichu", "[[warichu:]]", false, R"([[{"children":[],"type":"warichu"},0,12]])"},
        ScanCase{"Kern", "[[kern:0.5em:あ]]", false,
                 R"([[{"amount":"0.5em","children":[{"type":"text","value":"あ"}],"type":"kern"},0,18]])"},
        ScanCase{"KernWithoutContent", "[[kern:1em:]]", false, R"([[{"amount":"1em","children":[],"type":"kern"},0,13]])"},
        ScanCase{"KernWithoutUnitIsText", "[[kern:0.5:あ]]", false, R"([[{"type":"text","value":"[[kern:0.5:あ]]"},0,16]])"},
        ScanCase{"KernWithoutContentColonIsText", "[[kern:1em]]", false, R"([[{"type":"text","value":"[[kern:1em]]"},0,12]])"},
        // Escapes: with the flag clear only INLINE_ESCAPES lose their backslash.
        ScanCase{"EscapedMacro", "\\[[em:x]]", false, R"([[{"type":"text","value":"[[em:x]]"},0,9]])"},
        ScanCase{"EscapedRuby", "\\{a|b}", false, R"([[{"type":"text","value":"{a|b}"},0,6]])"},
        ScanCase{"EscapedBrace", "\\{a", false, R"([[{"type":"text","value":"{a"},0,3]])"},
        ScanCase{"MarkdownEscapeKeptWithoutFlag", "\\*", false, R"([[{"type":"text","value":"\\*"},0,2]])"},
        ScanCase{"MarkdownEscapeDecodedWithFlag", "\\*", true, R"([[{"type":"text","value":"*"},0,2]])"},
        ScanCase{"BackslashBeforeOtherCharactersStays", "\\a\\あ", true, R"([[{"type":"text","value":"\\a\\あ"},0,6]])"},
        ScanCase{"TrailingBackslash", "a\\", false, R"([[{"type":"text","value":"a\\"},0,2]])"},
        ScanCase{"EscapedBackslashBeforeRuby", "\\\\{a|b}", false,
                 with(R"([[{"type":"text","value":"\\"},0,2],[@,2,7]])", RUBY_AB)},
        // A failed construct gives up one character only; the next one may start a construct.
        ScanCase{"FailedRubyGivesUpOneCharacter", "{ab\n{a|b}", false,
                 with(R"([[{"type":"text","value":"{ab\n"},0,4],[@,4,9]])", RUBY_AB)}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments and expectations for one call of ruby() on its own.
struct RubyCase {
  const char* name;
  std::string input;
  std::string expected;  // JSON of the Ruby value, or null when nothing matches
  // The length is the number of bytes the recogniser consumes. The cases with trailing text or
  // escapes give it explicitly, because then it differs from the input size or is worth stating.
  size_t length;  // 0: the whole input
};

class RubyTest : public testing::TestWithParam<RubyCase> {};

// ruby() looks only at the start of its input, and returns a value with the node and the consumed
// length, or nothing.
TEST_P(RubyTest, Recognises) {
  const RubyCase& c = GetParam();
  std::optional<RecognizedInline> found = ruby(c.input);
  Json expected = Json::parse(c.expected);
  // A JSON null expectation means the recogniser must refuse, and no length is checked.
  if (expected.is_null()) {
    EXPECT_FALSE(found) << c.input;
    return;
  }
  ASSERT_TRUE(found) << c.input;
  EXPECT_EQ(to_json(found->value), expected) << c.input;
  // A length of 0 in the table stands for the whole input.
  EXPECT_EQ(found->length, c.length ? c.length : c.input.size()) << c.input;
}

// The reading is split at "." only when the number of readings equals the base's grapheme cluster
// count: "か.ん.じ" over the two clusters of "漢字" gives three readings, so the dots are dropped and
// the reading becomes one group "かんじ". An empty last reading also makes a group, a second "|"
// stays in the reading, and an escaped "|" leaves no separator, so there is no ruby.
INSTANTIATE_TEST_SUITE_P(
    Inline, RubyTest,
    testing::Values(
        RubyCase{"GroupReading", "{漢字|かんじ}", R"({"base":"漢字","ruby":{"type":"group","value":"かんじ"},"type":"ruby"})", 0},
        RubyCase{"SplitReading", "{漢字|かん.じ}", R"({"base":"漢字","ruby":{"type":"split","value":["かん","じ"]},"type":"ruby"})", 0},
        RubyCase{"MoreReadingsThanClustersIsGroup", "{漢字|か.ん.じ}", R"({"base":"漢字","ruby":{"type":"group","value":"かんじ"},"type":"ruby"})", 0},
        RubyCase{"EmptyLastReadingIsGroup", "{漢字|かん.}", R"({"base":"漢字","ruby":{"type":"group","value":"かん"},"type":"ruby"})", 0},
        RubyCase{"EscapedStopStaysInReading", "{a|b\\.c}", R"({"base":"a","ruby":{"type":"group","value":"b.c"},"type":"ruby"})", 8},
        // か followed by a combining mark is one grapheme cluster: two clusters, two readings.
        RubyCase{"CombiningMarkJoinsItsBase", "{か\xE3\x82\x9Aき|a.b}", R"({"base":"か゚き","ruby":{"type":"split","value":["a","b"]},"type":"ruby"})", 0},
        RubyCase{"EmptyBase", "{|x}", R"({"base":"","ruby":{"type":"group","value":"x"},"type":"ruby"})", 4},
        RubyCase{"EmptyReading", "{x|}", R"({"base":"x","ruby":{"type":"group","value":""},"type":"ruby"})", 4},
        RubyCase{"SecondBarInReading", "{a|b|c}", R"({"base":"a","ruby":{"type":"group","value":"b|c"},"type":"ruby"})", 7},
        RubyCase{"EscapedCloserInBase", "{a\\}|b}", R"({"base":"a}","ruby":{"type":"group","value":"b"},"type":"ruby"})", 7},
        RubyCase{"StopsAtTheCloser", "{a|b}tail", R"({"base":"a","ruby":{"type":"group","value":"b"},"type":"ruby"})", 5},
        RubyCase{"NoBarIsNoRuby", "{abc}", "null", 0},
        RubyCase{"UnclosedIsNoRuby", "{a|b", "null", 0},
        RubyCase{"LineEndIsNoRuby", "{a\n|b}", "null", 0},
        RubyCase{"EscapedBarIsNoRuby", "{a\\|b}", "null", 0},
        RubyCase{"EmptyBracesIsNoRuby", "{}", "null", 0},
        RubyCase{"NotAtTheStartIsNoRuby", "x{a|b}", "null", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Like ruby, boten matches only at the start of its input and fails when the closer is missing or
// a trailing backslash escapes the end.
TEST(Boten, LooksOnlyAtTheStart) {
  std::optional<RecognizedInline> found = boten("《《点》》後");
  ASSERT_TRUE(found);
  // 15 bytes are the two opening brackets (6), "点" (3) and the two closing brackets (6); the
  // trailing "後" is left for the scanner.
  EXPECT_EQ(found->length, 15u);
  EXPECT_FALSE(boten("前《《点》》"));
  EXPECT_FALSE(boten("《《"));
  EXPECT_FALSE(boten("《《a\\"));
}

// The em macro's argument text and the mark and content it should split into.
struct MarkCase {
  std::string arguments;
  std::string mark;
  std::string content;
};

// The part before the first unescaped colon becomes the mark only when it is one grapheme cluster
// and not blank. Otherwise the default mark is used and the whole argument text, escapes included,
// stays as content: "ab:x" has two clusters, and " :x", "\t:x" and ":x" have a blank or empty
// mark.
TEST(EmphasisMark, Rule) {
  // The default mark; through the em macro it shows as the "﹅" in the expected JSON of other
  // cases.
  const std::string sesame(DEFAULT_EMPHASIS_MARK);
  const MarkCase cases[] = {
      {"・:強調", "・", "強調"},
      {"強調", sesame, "強調"},
      {"ab:x", sesame, "ab:x"},
      {" :x", sesame, " :x"},
      {"", sesame, ""},
      {":x", sesame, ":x"},
      {"\t:x", sesame, "\t:x"},
      {"\\::x", ":", "x"},       // an escaped colon is the mark
      {"\\\\:x", "\\", "x"},     // an escaped backslash escapes nothing
      {"a\\:b:c", sesame, "a\\:b:c"},
      {"👨\u200D👩\u200D👧:家族", "👨\u200D👩\u200D👧", "家族"},  // one grapheme cluster
  };
  // Content is compared too, so a refused mark must leave the arguments whole rather than cut at
  // the colon.
  for (const MarkCase& c : cases) {
    EmphasisMark result = emphasis_mark(c.arguments);
    EXPECT_EQ(result.mark, c.mark) << c.arguments;
    EXPECT_EQ(result.content, c.content) << c.arguments;
  }
}

// "[[em:" (5) + "・" (3) + ":" (1) + "強調" (6) + "]]" (2) = 17 bytes. Empty arguments still give an
// em, with no children and the default mark, not text.
TEST(EmphasisMark, MacroWithMarkAndEmptyArguments) {
  EXPECT_EQ(parts_json("[[em:・:強調]]", false),
            Json::parse(R"([[{"children":[{"type":"text","value":"強調"}],"mark":"・","type":"em"},0,17]])"));
  EXPECT_EQ(parts_json("[[em:]]", false),
            Json::parse(R"([[{"children":[],"mark":"﹅","type":"em"},0,7]])"));
}

// Accepted: an optional single sign, digits, an optional fraction with digits on both sides of the
// dot, then lowercase "em". The list of rejections covers a missing number, a bare dot at either
// side, two dots, the wrong case, a blank, a doubled sign, another unit, and the empty string.
TEST(ValidKern, Amounts) {
  for (const char* amount : {"1em", "+2em", "-0.25em", "10.5em"}) EXPECT_TRUE(valid_kern(amount)) << amount;
  for (const char* amount : {"em", "1.em", ".5em", "1.2.3em", "1EM", "1 em", "--1em", "1px", "+em", ""})
    EXPECT_FALSE(valid_kern(amount)) << amount;
}

// A backslash is removed only before a character of the given set: "." is in RUBY_ESCAPES but not
// in INLINE_ESCAPES, and a trailing backslash stays. Removal is not chained: in "\\\\{" the
// backslash left by the first escape does not escape the "{".
TEST(Unescape, OnlyTheGivenSetAndNotChained) {
  EXPECT_EQ(unescape("\\{a\\.b\\", INLINE_ESCAPES), "{a\\.b\\");
  EXPECT_EQ(unescape("\\{a\\.b", RUBY_ESCAPES), "{a.b");
  EXPECT_EQ(unescape("\\\\{", INLINE_ESCAPES), "\\{");
  EXPECT_EQ(unescape("\\《\\x", INLINE_ESCAPES), "《\\x");
}

// The result is the offset of the "]]" that closes the "[[" at the start, with nested pairs
// counted: in "[[a[[b]]c]]d]]" the inner pair closes at 6, so the outer one closes at 9. An
// escaped "]" is skipped, a line feed does not stop the search, and in "[[[[a]]" the inner opener
// takes the only closer.
TEST(CloseMacro, Search) {
  EXPECT_EQ(close_macro("[[a]]"), 3u);
  EXPECT_EQ(close_macro("[[a[[b]]c]]d]]"), 9u);
  EXPECT_EQ(close_macro("[[a\\]]b]]"), 7u);
  EXPECT_EQ(close_macro("[[a\n]]"), 4u);
  EXPECT_EQ(close_macro("[[a"), std::nullopt);
  EXPECT_EQ(close_macro("[[a\\"), std::nullopt);
  EXPECT_EQ(close_macro("[[[[a]]"), std::nullopt);
}

// The closer table answers exactly what close_macro answers, for every opener.
TEST(CloseMacro, TableAgreesWithSearch) {
  // A fixed seed makes failures reproducible; "[[" and "]]" are pieces of their own, so nesting
  // and runs of brackets turn up often.
  std::mt19937 random(7);
  const std::string_view pieces[] = {"[", "]", "\\", "a", "あ", "[[", "]]"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    // The table is built once for the whole text. at(o + 2) is asked at the byte just past an
    // opener and answers an absolute offset or NO_CLOSER, so subtracting o compares it with
    // close_macro's relative result: for "x[[a]]" at o = 1, an answer of 4 becomes 3.
    const MacroClosers closers(text);
    for (size_t o = 0; o + 1 < text.size(); ++o) {
      // Every byte where "[[" starts is tried, including the overlapping ones inside "[[[".
      if (text.compare(o, 2, "[[") != 0) continue;
      std::optional<size_t> expected = close_macro(std::string_view(text).substr(o));
      const uint32_t close = closers.at(o + 2);
      std::optional<size_t> actual;
      if (close != NO_CLOSER) actual = close - o;
      EXPECT_EQ(actual, expected) << text << " at " << o;
    }
  }
}

// The parts of a long text, past the first block of parts, tile it in order and read the same
// by index, by iteration and from the back.
TEST(Scanner, PartsOfALongTextTileIt) {
  // Lines i with i % 3 == 0 add "{a|b}" (one part) and the 2000 others add "x{a|b}" (two parts),
  // which makes 1000 + 4000 = 5000 parts.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 3 ? "x{a|b}" : "{a|b}";
  InlineParts parts = parse_inline_parts_with(text, false);
  ASSERT_EQ(parts.size(), 5000u);
  size_t at = 0;
  size_t index = 0;
  // Each part must start where the previous one ended, and indexing must return the very object
  // the iteration yields, not a copy.
  for (const InlinePart& part : parts) {
    EXPECT_EQ(part.start, at);
    EXPECT_EQ(&part, &parts[index++]);
    at = part.end;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(&parts.back(), &parts[parts.size() - 1]);
  // The part at index BLOCK, which lies past the first block, must still be a construct.
  EXPECT_FALSE(is_text_part(parts[InlineParts::BLOCK]));
}

// The scanner skips ruby and boten attempts that its tables rule out; it must still find every
// construct that the recognisers find, at the start of a text and inside macro content.
TEST(Scanner, FindsWhatTheRecognisersFind) {
  // Odd rounds start the text with "{" and compare with ruby(); even rounds start it with the two
  // brackets and compare with boten(). The random tails are at most nine pieces.
  std::mt19937 random(11);
  const std::string_view pieces[] = {"{", "}", "|", "\\", "\n", "a", ".", "《", "》", "《《", "》》"};
  for (int round = 0; round < 5000; ++round) {
    std::string text = round % 2 ? "{" : "《《";
    const int length = static_cast<int>(random() % 10);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    const bool expected = round % 2 ? ruby(text).has_value() : boten(text).has_value();
    InlineParts parts = parse_inline_parts_with(text, false);
    ASSERT_FALSE(parts.empty());
    // The first part is a construct exactly when the recogniser accepts the text from its start.
    EXPECT_EQ(!is_text_part(parts[0]), expected) << text;

    // The same text inside an em macro checks the scanner within macro content.
    Inlines wrapped = parse_inlines("[[em:" + text + "]]");
    if (wrapped.size() != 1) continue;  // a final backslash escapes the closer
    const auto* em = std::get_if<inline_node::Em>(&wrapped[0].node);
    // Skipped when the macro did not become an em or has nothing inside it.
    if (!em || em->children.empty()) continue;
    EXPECT_EQ(!std::holds_alternative<inline_node::Text>(em->children[0].node), expected) << text;
  }
}

// Past its first failed attempts the scanner asks the stops whether an attempt can succeed:
// they must never rule out a construct that the recogniser finds, at any opener of a text and
// with any end, escapes and line feeds on the way included, whatever the order of the
// questions.
TEST(ConstructStops, NeverRuleOutWhatTheRecognisersFind) {
  // For each text, every opener position is tried with every end, so the stops are asked about
  // constructs that end anywhere.
  std::mt19937 random(13);
  const std::string_view pieces[] = {"{", "}", "|", "\\", "\n", "a", "あ", "《", "》", "《《", "》》"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    // One ConstructStops object is built per text. On odd rounds it is asked in shuffled order, so
    // its answers must not depend on which questions came first.
    ConstructStops stops(text);
    std::vector<size_t> openers(text.size());
    std::iota(openers.begin(), openers.end(), size_t{0});
    if (round % 2) std::shuffle(openers.begin(), openers.end(), random);
    for (size_t at : openers) {
      const std::string_view rest = std::string_view(text).substr(at);
      const bool is_ruby = rest.starts_with("{");
      if (!is_ruby && !rest.starts_with("《《")) continue;
      // The slice ends exactly at end, so found tells whether a construct closes there. Only found
      // implies can is checked; a true answer for an end with no construct is allowed.
      for (size_t end = at + 1; end <= text.size(); ++end) {
        const std::string_view slice = std::string_view(text).substr(at, end - at);
        const bool found = is_ruby ? ruby(slice).has_value() : boten(slice).has_value();
        const bool can = is_ruby ? stops.ruby_can_match(at, end) : stops.boten_can_match(at, end);
        if (found) {
          EXPECT_TRUE(can) << text << " at " << at << " to " << end;
        }
      }
    }
  }
}

// Runs of text are skipped several bytes at a time: an opener is found wherever it stands
// against those steps, also after characters that end in the same byte as "《" ("上").
TEST(Scanner, OpenersAtEveryOffsetOfARun) {
  // Fillers of one byte and of three bytes, and constructs of each opener kind, placed after 0 to
  // 11 fillers so that every alignment against the scanner's steps is met.
  const std::string_view fillers[] = {"a", "\u4E0A", "\u30C6"};
  const std::string_view constructs[] = {"\u300A\u300Ax\u300B\u300B", "{a|b}", "^12^", "[[em:x]]"};
  for (std::string_view filler : fillers) {
    for (std::string_view construct : constructs) {
      std::string prefix;
      for (int n = 0; n < 12; ++n, prefix += filler) {
        const std::string text = prefix + std::string(construct) + "z";
        SCOPED_TRACE(text);
        const InlineParts parts = parse_inline_parts_with(text, false);
        // With a prefix there are three parts: the filler text, the construct and the "z" text;
        // without one there are two.
        ASSERT_EQ(parts.size(), prefix.empty() ? 2u : 3u);
        const InlinePart& found = parts[parts.size() - 2];
        EXPECT_FALSE(is_text_part(found));
        EXPECT_EQ(found.start, prefix.size());
        EXPECT_EQ(found.end, prefix.size() + construct.size());
      }
      // A lone bracket, or a character ending in its last byte, opens nothing.
      EXPECT_EQ(parse_inline_parts_with(prefix + "\u300Ax\u4E0A\u4E0A", false).size(), 1u);
    }
  }
}

// A combining accent joins its base, so "e" + accent + "x" counts two clusters, and CR LF counts
// as one.
TEST(GraphemeClusters, Count) {
  EXPECT_EQ(grapheme_cluster_count(""), 0u);
  EXPECT_EQ(grapheme_cluster_count("漢字"), 2u);
  EXPECT_EQ(grapheme_cluster_count("e\xCC\x81x"), 2u);
  EXPECT_EQ(grapheme_cluster_count("\r\n"), 1u);
}

// parse_inlines gives the nodes without start and end; "a{b|c}" gives a text and a ruby.
TEST(ParseInlines, DropsOffsets) {
  Inlines values = parse_inlines("a{b|c}");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(to_json(values[0]), text("a"));
}

// Deep nesting never exhausts the stack: the scanner follows a bounded number of levels and
// keeps what lies below as literal text.
TEST(Nesting, HundredThousandNestedMacros) {
  // 100000 em macros nested around "x". The scanner turns only a bounded number of outer levels
  // into em nodes, and what lies deeper stays one literal text.
  constexpr int levels = 100000;
  std::string input;
  for (int i = 0; i < levels; ++i) input += "[[em:";
  input += "x";
  for (int i = 0; i < levels; ++i) input += "]]";
  InlineParts parts = parse_inline_parts_with(input, false);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].end, input.size());
  const Inline* node = &parts[0].value;
  int depth = 0;
  while (const auto* em = std::get_if<inline_node::Em>(&node->node)) {
    ASSERT_EQ(em->children.size(), 1u);
    node = &em->children[0];
    ++depth;
  }
  // More than one level must be parsed, so the bound is not zero.
  EXPECT_GT(depth, 1);
  const auto* rest = std::get_if<inline_node::Text>(&node->node);
  ASSERT_NE(rest, nullptr);
  // The literal remainder keeps its raw openers, and the closers after "x" as well.
  EXPECT_TRUE(rest->value.starts_with("[[em:[[em:"));
  EXPECT_NE(rest->value.find("x]]]]"), std::string::npos);
}

// Every opener fails for lack of a closer, and the failures must not cut the input into parts: it
// stays one text equal to the input.
TEST(Nesting, HundredThousandOpenersWithoutClosers) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "[[em:";
  InlineParts parts = parse_inline_parts_with(input, false);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(to_json(parts[0].value), text(input));
}

// Each opener kind is repeated 100000 times, followed by one closer of every kind. The last part
// must end at the input's size, so no byte is lost whatever the openers do.
TEST(Nesting, ManyFailingOpenersBeforeOneCloser) {
  for (std::string_view opener : {"《《", "{", "[[", "[[em:"}) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += opener;
    input += "}》》]]";
    InlineParts parts = parse_inline_parts_with(input, false);
    ASSERT_FALSE(parts.empty()) << opener;
    EXPECT_EQ(parts.back().end, input.size()) << opener;
  }
}

// Every opener finds its closer, but no name is followed by a colon.
TEST(Nesting, NestedBracketsWithoutNames) {
  // close_macro pairs every "[[" with a "]]", but no name with a colon follows any opener, so the
  // whole input stays one text.
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "[[";
  for (int i = 0; i < 100000; ++i) input += "]]";
  InlineParts parts = parse_inline_parts_with(input, false);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(to_json(parts[0].value), text(input));
}

// Only openers and no closer give one part that spans the entire input.
TEST(Nesting, ManyFailingBotenOpeners) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "《《";
  InlineParts parts = parse_inline_parts_with(input, false);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].end, input.size());
}

}  // namespace
}  // namespace quv
