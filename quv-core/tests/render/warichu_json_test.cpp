/*
 * Checks the JSON entry point of warichu layout and the HTML that warichu notes render to. Each
 * JSON case feeds a nodes text and an options text through layout_json, which folds success and
 * failure into one string, so one parameterized test covers good layouts, faults in the nodes and
 * faults in the options. The markup tests pin the renderer's tag constants, build expected
 * fragments with fragment(), render bare children through warichu_html, and finally go through
 * render_html from source text to check nesting sizes and source spans.
 */
#include "render/warichu/warichu_json.h"

#include "operations.h"
#include "render/html_renderer.h"
#include "render/warichu/warichu_html.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// Folding the Result into one string lets success and failure cases share one expectation; the
// "error: " prefix keeps a message from ever equalling a JSON answer.
std::string layout_json(std::string_view nodes, std::string_view options) {
  Result<std::string> result = layout_warichu_options_json(nodes, options);
  return result ? *result : "error: " + result.error();
}

// name becomes the gtest parameter name through case_name, so it must be unique in its suite and
// made only of letters, digits or underscores.
struct Case {
  const char* name;
  std::string nodes;
  std::string options;
  std::string output;  // the JSON text, or "error: " and the message
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class WarichuJson : public testing::TestWithParam<Case> {};

// The streamed inputs show which pair failed, since the case name alone does not.
TEST_P(WarichuJson, AnswersWithFragmentsOrTheReadersMessage) {
  EXPECT_EQ(layout_json(GetParam().nodes, GetParam().options), GetParam().output)
      << GetParam().nodes << " / " << GetParam().options;
}

// Expected answer for "ab" when both characters fit one fragment: one character per line, width 1
// each, each source at path [0] with its own one-byte range and a running group, 0 then 1.
const std::string kAb =
    R"([{"lines":[[{"type":"text","value":"a"}],[{"type":"text","value":"b"}]],)"
    R"("sources":[[{"path":[0],"startUtf8":0,"endUtf8":1,"group":0}],[{"path":[0],"startUtf8":1,"endUtf8":2,"group":1}]],)"
    R"("html":["a","b"],"widths":[1,1],"overflow":false,"hardBreakAfter":false}])";
// The span never reaches the answer: kAb's lines hold only type and value, and WhiteSpaceAround
// reaches the same kAb from nodes without a span.
const std::string kAbNodes = R"([{"type":"text","value":"ab","span":{"endByte":2,"startByte":0}}])";

// Options come either as an object with the two capacity keys, in any order and with unknown keys
// skipped, or as the array [first, continuation]; the object case takes its expectation from the
// array form, so the two must agree. Capacities 0 and the largest 64-bit value both give kAb. In
// HardBreakAndHtml the leading break yields an empty fragment flagged hardBreakAfter, the quote
// inside strong is escaped to &quot;, and its group is 1 because the break took group 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WarichuJson,
    testing::Values(
        Case{"NoNodes", "[]", "[1,1]", "[]"},
        Case{"ObjectOptions", kAbNodes, R"({"firstCapacity":5,"continuationCapacity":5})", kAb},
        Case{"ObjectOptionsInAnyOrderWithOtherKeys", R"([{"type":"text","value":"abcdefgh"}])",
             R"( {"continuationCapacity":3,"x":[1,{"y":null}],"firstCapacity":2} )",
             layout_json(R"([{"type":"text","value":"abcdefgh"}])", "[2,3]")},
        Case{"ZeroCapacityIsOne", kAbNodes, "[0,0]", kAb},
        Case{"LargestCapacity", kAbNodes, "[18446744073709551615,0]", kAb},
        Case{"WhiteSpaceAround", " \t\r\n[{\"type\":\"text\",\"value\":\"ab\"}]\n", "\n[ 5 , 5 ]\r\n", kAb},
        Case{"HardBreakAndHtml", R"([{"type":"break"},{"type":"strong","children":[{"type":"text","value":"\""}]}])", "[4,4]",
             R"([{"lines":[[],[]],"sources":[[],[]],"html":["",""],"widths":[0,0],"overflow":false,"hardBreakAfter":true},)"
             R"({"lines":[[{"children":[{"type":"text","value":"\""}],"type":"strong"}],[]],)"
             R"("sources":[[{"path":[1,0],"startUtf8":0,"endUtf8":1,"group":1}],[]],)"
             R"("html":["<strong>&quot;</strong>",""],"widths":[1,0],"overflow":false,"hardBreakAfter":false}])"},
        Case{"AnyValueIsAUnit", R"([1,null,[2]])", "[1,1]",
             R"([{"lines":[[1],[null,[2]]],"sources":[[{"path":[0],"startUtf8":0,"endUtf8":0,"group":0}],)"
             R"([{"path":[1],"startUtf8":0,"endUtf8":0,"group":1},{"path":[2],"startUtf8":0,"endUtf8":0,"group":2}]],)"
             R"("html":["",""],"widths":[0,0],"overflow":false,"hardBreakAfter":false}])"}),
    case_name);

// nested('[', ']', 2) is "[[]]". In the node faults below, the column is the 1-based position of
// the last character read, 0 when nothing was read: "[] a" stops at the a, column 4. Nodes are
// read before options, so "{}" with empty options reports the nodes. Depth 127 still lays out as
// one unit, while depth 128 stops at its 128th bracket.
std::string nested(char open, char close, size_t depth) { return std::string(depth, open) + std::string(depth, close); }

// The reader's messages, "{reason} at line {L} column {C}".
INSTANTIATE_TEST_SUITE_P(
    NodeFaults, WarichuJson,
    testing::Values(
        Case{"Empty", "", "[1,1]", "error: EOF while parsing a value at line 1 column 0"},
        Case{"NotAnArrayBeforeBadOptions", "{}", "", "error: invalid type: map, expected a sequence at line 1 column 0"},
        Case{"Integer", "1", "[1,1]", "error: invalid type: integer `1`, expected a sequence at line 1 column 1"},
        Case{"String", R"("a\"")", "[1,1]", R"(error: invalid type: string "a\"", expected a sequence at line 1 column 5)"},
        Case{"TrailingCharacters", "[] a", "[1,1]", "error: trailing characters at line 1 column 4"},
        Case{"EndInsideList", "[", "[1,1]", "error: EOF while parsing a list at line 1 column 1"},
        Case{"EndInsideObject", "[{", "[1,1]", "error: EOF while parsing an object at line 1 column 2"},
        Case{"EndInsideString", "[\"ab", "[1,1]", "error: EOF while parsing a string at line 1 column 4"},
        Case{"ExpectedValue", "[\n  x]", "[1,1]", "error: expected value at line 2 column 3"},
        Case{"ExpectedIdent", "[tru]", "[1,1]", "error: expected ident at line 1 column 5"},
        Case{"ExpectedColon", R"([{"a" 1}])", "[1,1]", "error: expected `:` at line 1 column 7"},
        Case{"ExpectedCommaInList", "[1 2]", "[1,1]", "error: expected `,` or `]` at line 1 column 4"},
        Case{"ExpectedCommaInObject", R"([{"a":1 "b"}])", "[1,1]", "error: expected `,` or `}` at line 1 column 9"},
        Case{"KeyMustBeAString", "[{1:2}]", "[1,1]", "error: key must be a string at line 1 column 3"},
        Case{"TrailingCommaInList", "[1,]", "[1,1]", "error: trailing comma at line 1 column 4"},
        Case{"TrailingCommaInObject", R"([{"a":1,}])", "[1,1]", "error: trailing comma at line 1 column 9"},
        Case{"InvalidNumber", "[01]", "[1,1]", "error: invalid number at line 1 column 3"},
        Case{"NumberOutOfRange", "[1e999]", "[1,1]", "error: number out of range at line 1 column 6"},
        Case{"InvalidEscape", R"(["\q"])", "[1,1]", "error: invalid escape at line 1 column 4"},
        Case{"InvalidCodePoint", R"(["\uDC00"])", "[1,1]", "error: invalid unicode code point at line 1 column 8"},
        Case{"LoneLeadingSurrogate", R"(["\uD800"])", "[1,1]", "error: lone leading surrogate in hex escape at line 1 column 9"},
        Case{"ShortHexEscape", R"(["\u12"])", "[1,1]", "error: unexpected end of hex escape at line 1 column 7"},
        Case{"ControlCharacter", "[\"a\x01\"]", "[1,1]",
             "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        Case{"DeepestNesting", nested('[', ']', 127), "[1,1]",
             R"([{"lines":[[)" + nested('[', ']', 126) + R"(],[]],"sources":[[{"path":[0],"startUtf8":0,"endUtf8":0,"group":0}],[]],)"
             R"("html":["",""],"widths":[0,0],"overflow":false,"hardBreakAfter":false}])"},
        Case{"RecursionLimit", nested('[', ']', 128), "[1,1]", "error: recursion limit exceeded at line 1 column 128"}),
    case_name);

// These cases use "[]" nodes because options are read only after the nodes succeed. A missing
// field is reported at the closing brace, a duplicate at the closing quote of its second key,
// column 34 for the doubled firstCapacity. In the array form a third element counts as trailing
// characters, not a length error. Values of unknown keys are still fully read: the object plus 127
// arrays hits the limit at column 132, the last bracket after the five-character key prefix.
INSTANTIATE_TEST_SUITE_P(
    OptionFaults, WarichuJson,
    testing::Values(
        Case{"Empty", "[]", " ", "error: EOF while parsing a value at line 1 column 1"},
        Case{"Null", "[]", "null", "error: invalid type: null, expected struct WarichuOptions at line 1 column 4"},
        Case{"Integer", "[]", "3", "error: invalid type: integer `3`, expected struct WarichuOptions at line 1 column 1"},
        Case{"MissingFirst", "[]", "{}", "error: missing field `firstCapacity` at line 1 column 2"},
        Case{"MissingFirstBeforeContinuation", "[]", R"({"x":1})", "error: missing field `firstCapacity` at line 1 column 7"},
        Case{"MissingContinuation", "[]", R"({"firstCapacity":1})",
             "error: missing field `continuationCapacity` at line 1 column 19"},
        Case{"DuplicateFirst", "[]", R"({"firstCapacity":1,"firstCapacity":2})",
             "error: duplicate field `firstCapacity` at line 1 column 34"},
        Case{"DuplicateContinuation", "[]", R"({"continuationCapacity":1,"continuationCapacity":2})",
             "error: duplicate field `continuationCapacity` at line 1 column 48"},
        Case{"NegativeCapacity", "[]", R"({"firstCapacity":-1,"continuationCapacity":1})",
             "error: invalid value: integer `-1`, expected usize at line 1 column 19"},
        Case{"FloatCapacity", "[]", "[1.5,1]", "error: invalid type: floating point `1.5`, expected usize at line 1 column 4"},
        Case{"BooleanCapacity", "[]", "[1,true]", "error: invalid type: boolean `true`, expected usize at line 1 column 7"},
        Case{"StringCapacity", "[]", R"({"continuationCapacity":"4"})",
             R"(error: invalid type: string "4", expected usize at line 1 column 27)"},
        Case{"NullCapacity", "[]", "[null,1]", "error: invalid type: null, expected usize at line 1 column 5"},
        Case{"NoElements", "[]", "[]", "error: invalid length 0, expected struct WarichuOptions with 2 elements at line 1 column 2"},
        Case{"OneElement", "[]", "[1]", "error: invalid length 1, expected struct WarichuOptions with 2 elements at line 1 column 3"},
        Case{"ThirdElement", "[]", "[1,2,3]", "error: trailing characters at line 1 column 6"},
        Case{"TrailingCommaAfterTwo", "[]", "[1,2,]", "error: trailing comma at line 1 column 6"},
        Case{"TrailingCharacters", "[]", "[1,2] x", "error: trailing characters at line 1 column 7"},
        Case{"UnknownKeyStillWellFormed", "[]", R"({"x":[1,],"firstCapacity":1,"continuationCapacity":1})",
             "error: trailing comma at line 1 column 9"},
        Case{"RecursionLimitInIgnoredKey", "[]", R"({"x":)" + nested('[', ']', 127) + "}",
             "error: recursion limit exceeded at line 1 column 132"}),
    case_name);

// The warichu markup pieces, written out.
const std::string kOpen =
    R"(<span class="quv-warichu" style="font-size:.5em;line-height:1" data-quv-warichu-source=")";
// The tag is left open so the overflow attribute can go in before its ">"; kOpen likewise stops
// inside the source attribute's quotes, where the escaped children follow.
const std::string kFragment =
    R"(<span class="quv-warichu-fragment" style="display:inline-flex;flex-direction:column;vertical-align:middle;text-align:start")";
// The leading space lets it follow the fragment tag's last attribute directly.
const std::string kOverflow = R"( data-quv-overflow="indivisible")";
// min-block-size keeps an empty line one em tall, so an empty second line still holds its place in
// the column.
const std::string kLine = R"(<span class="quv-warichu-line" style="display:block;white-space:nowrap;min-block-size:1em">)";

// The lengths guard the literals against accidental edits; the equalities tie them to the
// renderer's constants.
TEST(WarichuMarkup, HasItsLengths) {
  EXPECT_EQ(kOpen.size(), 88u);
  EXPECT_EQ(kFragment.size(), 123u);
  EXPECT_EQ(kOverflow.size(), 32u);
  EXPECT_EQ(kLine.size(), 91u);
  EXPECT_EQ(warichu::WARICHU_OPEN, kOpen);
  EXPECT_EQ(warichu::FRAGMENT_OPEN, kFragment);
  EXPECT_EQ(warichu::OVERFLOW_ATTRIBUTE, kOverflow);
  EXPECT_EQ(warichu::LINE_OPEN, kLine);
}

// fragment("a", "") gives kFragment + ">" + kLine + "a</span>" + kLine + "</span></span>": both
// lines closed, then the fragment.
std::string fragment(std::string_view first, std::string_view second, bool overflow = false) {
  return kFragment + (overflow ? kOverflow : "") + ">" + kLine + std::string(first) + "</span>" + kLine +
         std::string(second) + "</span></span>";
}

// children must parse to a JSON array; render appends the whole note, open tag through close, to
// out.
std::string warichu_html(std::string_view children) {
  std::string out;
  const Json nodes = Json::parse(children);
  warichu::render(nodes.get_ref<const Json::array_t&>(), out);
  return out;
}

struct HtmlCase {
  const char* name;
  std::string children;  // the warichu node's children as JSON
  std::string html;
};

std::string html_case_name(const testing::TestParamInfo<HtmlCase>& info) { return info.param.name; }

class WarichuHtml : public testing::TestWithParam<HtmlCase> {};

TEST_P(WarichuHtml, RendersTheNote) { EXPECT_EQ(warichu_html(GetParam().children), GetParam().html); }

// The source attribute holds the children rewritten with sorted keys and HTML-escaped, the
// apostrophe left as it is. A break follows the fragment it ends as <br>, and a leading break
// still yields an empty fragment before it.
INSTANTIATE_TEST_SUITE_P(
    Markup, WarichuHtml,
    testing::Values(
        HtmlCase{"NoChildren", "[]", kOpen + "[]\"></span>"},
        HtmlCase{"TwoLines", R"([{"type":"text","value":"あいう"}])",
                 kOpen + "[{&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;あいう&quot;}]\">" +
                     fragment("あい", "う") + "</span>"},
        HtmlCase{"SourceKeysSortedAndEscaped",
                 R"([{"value":"'&<>","type":"text","span":{"startByte":0,"endByte":4}}])",
                 kOpen +
                     "[{&quot;span&quot;:{&quot;endByte&quot;:4,&quot;startByte&quot;:0},&quot;type&quot;:&quot;text&quot;,"
                     "&quot;value&quot;:&quot;'&amp;&lt;&gt;&quot;}]\">" +
                     fragment("'&amp;", "&lt;&gt;") + "</span>"},
        HtmlCase{"HardBreakAfterFragment",
                 R"([{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}])",
                 kOpen +
                     "[{&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;a&quot;},{&quot;type&quot;:&quot;break&quot;},"
                     "{&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;b&quot;}]\">" +
                     fragment("a", "") + "<br>" + fragment("b", "") + "</span>"},
        HtmlCase{"LeadingHardBreak", R"([{"type":"break"}])",
                 kOpen + "[{&quot;type&quot;:&quot;break&quot;}]\">" + fragment("", "") + "<br></span>"}),
    html_case_name);

// An opening bracket may not end a line, so no split exists before the run's end: the whole run
// lands on the first line, flagged overflow, with an empty second line.
TEST(WarichuHtml, OverflowAttributeWhenKinsokuLeavesNoEarlierEnd) {
  std::string brackets;
  for (int i = 0; i < 41; ++i) brackets += "「";
  const std::string html = warichu_html(R"([{"type":"text","value":")" + brackets + "\"}]");
  EXPECT_TRUE(html.ends_with("\">" + fragment(brackets, "", true) + "</span>")) << html;
}

// The inner note is one unit on the outer note's second line and renders at font-size:1em instead
// of .5em, keeping the size of the line it sits in.
TEST(WarichuHtml, NestedWarichuKeepsTheSizeOfItsLine) {
  const std::string inner_source = "[{&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;い&quot;}]";
  const std::string nested =
      R"(<span class="quv-warichu" style="font-size:1em;line-height:1" data-quv-warichu-source=")" + inner_source +
      "\">" + fragment("い", "") + "</span>";
  const std::string html =
      warichu_html(R"([{"type":"text","value":"あ"},{"type":"warichu","children":[{"type":"text","value":"い"}]}])");
  EXPECT_TRUE(html.ends_with("\">" + fragment("あ", nested) + "</span>")) << html;
}

// Every warichu in a line keeps the line's size, however deep it sits, under wrappers too; a
// warichu that follows outside any line halves again.
TEST(WarichuHtml, WarichuAnywhereInALineKeepsItsSize) {
  // あ and え sit directly in the paragraph; い sits inside an em inside あ, and う inside い.
  const std::string html = render_html("[[warichu:あ[[em:[[warichu:い[[warichu:う]]]]]]]]後[[warichu:え]]");
  // The searched prefix includes the size, so ".5em" and "1em" never match each other; each search
  // restarts one past the last hit.
  auto count = [&](std::string_view size) {
    const std::string open = "<span class=\"quv-warichu\" style=\"font-size:" + std::string(size);
    size_t n = 0;
    for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) ++n;
    return n;
  };
  // あ and え, outside any line, halve; い and う keep 1em under the em wrapper and inside each other.
  EXPECT_EQ(count(".5em"), 2u) << html;
  EXPECT_EQ(count("1em"), 2u) << html;
  // The em markup opening before the first 1em note shows that note stays inside the wrapper.
  EXPECT_LT(html.find("quv-em"), html.find("font-size:1em")) << html;
}

// The macro's children carry their spans into the source attribute.
TEST(WarichuHtml, FromSourceThroughTheDocument) {
  // Spans count source bytes: "前" is 3 and "[[warichu:" 10, so あいう starts at byte 13 and, at 3
  // bytes each, ends at 22.
  std::string body = render_html("前[[warichu:あいう]]後");
  // Only the body is compared; the document head is not under test.
  body = body.substr(body.find("<body>"));
  EXPECT_EQ(body, "<body><p>前" + kOpen + "[{&quot;span&quot;:{&quot;endByte&quot;:22,&quot;startByte&quot;:13},&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;あいう&quot;}]\">" +
                      fragment("あい", "う") + "</span>後</p></body></html>");
}

}  // namespace
}  // namespace quv
