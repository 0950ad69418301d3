/*
 * Checks the DOCX inline layer. It tests how append_inline_xml maps inline IR nodes to runs, run
 * properties, ruby, hyperlinks, footnote references and combined or upright layouts, and also the
 * helpers append_run_xml, hyperlink_id and round_to_int. Nodes come as JSON text or from parsed
 * QUV source. Each call takes a base size in half-points, which ruby sizes and kern amounts scale
 * with. A Context holds the counters that number hyperlinks, warichu and tate-chu-yoko, so some
 * tests also check its fields after a call.
 */
#include "export/docx/docx_inline.h"

#include "ir/node.h"
#include "parse/comments/comments.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

#include <limits>

namespace quv::docx {
namespace {

// Runs append_inline_xml into a fresh string, with starting run properties and a base size in
// half-points.
std::string inline_xml(std::span<const Json> nodes, const RunProperties& properties, Context& context,
                       int64_t base_size) {
  std::string out;
  append_inline_xml(out, nodes, properties, context, base_size);
  return out;
}

// Writes a single run for `text` with the given properties, outside any node mapping.
std::string run_xml(std::string_view text, const RunProperties& properties) {
  std::string out;
  append_run_xml(out, text, properties);
  return out;
}

constexpr std::string_view kT = R"(<w:t xml:space="preserve">)";

// An expected run; an empty `properties` writes no rPr.
std::string run(std::string_view properties, std::string_view text) {
  std::string out = "<w:r>";
  if (!properties.empty()) out += "<w:rPr>" + std::string(properties) + "</w:rPr>";
  return out + std::string(kT) + std::string(text) + "</w:t></w:r>";
}

// An expected ruby run. `prefix` goes between w:r and w:ruby, where a warichu's rPr goes; hps,
// hpsRaise and hpsBaseText are the half-point sizes written into rubyPr.
std::string ruby(std::string_view prefix, int hps, int raise, int base, std::string_view reading,
                 std::string_view text) {
  return "<w:r>" + std::string(prefix) +
         R"(<w:ruby><w:rubyPr><w:rubyAlign w:val="center"/><w:hps w:val=")" + std::to_string(hps) +
         R"("/><w:hpsRaise w:val=")" + std::to_string(raise) + R"("/><w:hpsBaseText w:val=")" +
         std::to_string(base) + R"("/><w:lid w:val="ja-JP"/></w:rubyPr><w:rt><w:r><w:t>)" +
         std::string(reading) + "</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>" + std::string(text) +
         "</w:t></w:r></w:rubyBase></w:ruby></w:r>";
}

// The combine layout carried by a warichu's content. In the nesting case, ids follow opening
// order: the outer warichu is 1, the nested one takes 2, outer text after it goes back to 1, and
// the next warichu is 3. A tcy inside a warichu is an ordinary run with that layout.
std::string layout(int id) {
  return R"(<w:eastAsianLayout w:id=")" + std::to_string(id) +
         R"(" w:combine="1" w:combineBrackets="none"/>)";
}

// A tate-chu-yoko set upright in vertical writing, with its own layout id.
std::string upright(int id, std::string_view text) {
  return R"(<w:r><w:rPr><w:eastAsianLayout w:id=")" + std::to_string(id) + R"(" w:vert="1"/></w:rPr><w:t>)" +
         std::string(text) + "</w:t></w:r>";
}

// Inline code runs carry these fonts for all three scripts, after any bold.
const std::string kCourier =
    R"(<w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:eastAsia="Courier New"/>)";

// Inline IR nodes as JSON text, the base size and the runs they map to.
struct Case {
  const char* name;
  std::string nodes;
  int64_t base_size;
  std::string xml;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class InlineXml : public testing::TestWithParam<Case> {};

TEST_P(InlineXml, MapsNodesToRuns) {
  Context context;
  // Footnote "n" is registered as number 2 before every case, so only references to that
  // identifier produce output.
  context.footnote_numbers["n"] = 2;
  const Json nodes = Json::parse(GetParam().nodes);
  EXPECT_EQ(inline_xml(nodes.get<Json::array_t>(), {}, context, GetParam().base_size),
            GetParam().xml)
      << GetParam().nodes;
}

// A one-letter text node, spliced into many cases' JSON.
const std::string kText = R"({"type":"text","value":"x"})";

// Ruby hps is half the base, with 21 giving 11; the raise is 18 at bases 20 to 24 and 32 at 40.
// Kern amounts are em of the base in twips. At 21 half-points, 0.25em is 10.5 × 0.25 × 20 = 52.5,
// rounded away from zero to 53, and -0.5em is -105. At 20, +1.em is 200 and .5E1em is 1000.
// Infinities and 1e400 saturate to the int64_t limits. NaN, 1e-400, 0em and malformed amounts give
// no spacing, and an inner kern of that kind drops the outer spacing for its text.
INSTANTIATE_TEST_SUITE_P(
    Nodes, InlineXml,
    testing::Values(
        Case{"Empty", "[]", 21, ""},
        Case{"TextEscaped", R"([{"type":"text","value":"a & b <'\">"}])", 21,
             run("", "a &amp; b &lt;&apos;&quot;&gt;")},
        // Entities after and between runs longer than the eight bytes looked at at once.
        Case{"LongRunsEscaped", R"([{"type":"text","value":"\u6f22\u5b57\u304b\u306a&abcdefghijk'lmnopqrstuv"}])", 21,
             run("", "\u6f22\u5b57\u304b\u306a&amp;abcdefghijk&apos;lmnopqrstuv")},
        Case{"TextWithoutValue", R"([{"type":"text"},{"type":"text","value":1}])", 21,
             run("", "") + run("", "")},
        Case{"HtmlIsText", R"([{"type":"html","value":"<br>"}])", 21, run("", "&lt;br&gt;")},
        Case{"BareString", R"(["• "])", 21, run("", "• ")},
        Case{"OtherValuesGiveNothing", R"([1,true,null,[{"type":"text","value":"x"}]])", 21, ""},
        Case{"EmphasisInStrong",
             R"([{"type":"strong","children":[{"type":"emphasis","children":[)" + kText + "]}]}]",
             21, run("<w:b/><w:i/>", "x")},
        Case{"StrongInEmphasis",
             R"([{"type":"emphasis","children":[{"type":"strong","children":[)" + kText + "]}]}]",
             21, run("<w:b/><w:i/>", "x")},
        Case{"AllFlagsInFixedOrder",
             R"([{"type":"em","mark":"x","children":[{"type":"delete","children":[{"type":"emphasis","children":[{"type":"strong","children":[)" +
                 kText + "]}]}]}]}]",
             21, run(R"(<w:b/><w:i/><w:strike/><w:em w:val="dot"/>)", "x")},
        Case{"EmMarkIsIgnored", R"([{"type":"em","mark":"・","children":[)" + kText + "]}]", 21,
             run(R"(<w:em w:val="dot"/>)", "x")},
        Case{"BreakInStrong", R"([{"type":"strong","children":[{"type":"break"}]}])", 21,
             R"(<w:r><w:rPr><w:b/></w:rPr><w:br/>)" + std::string(kT) + "</w:t></w:r>"},
        Case{"InlineCode", R"([{"type":"inlineCode","value":"a<b"}])", 21, run(kCourier, "a&lt;b")},
        Case{"InlineCodeInStrong", R"([{"type":"strong","children":[{"type":"inlineCode","value":"c"}]}])",
             21, run("<w:b/>" + kCourier, "c")},
        Case{"ImageWithAlt", R"([{"type":"image","alt":"a&b","url":"u"}])", 21,
             run("", "[Image: a&amp;b]")},
        Case{"ImageWithoutAlt", R"([{"type":"image"},{"type":"image","alt":""},{"type":"image","alt":3}])",
             21, run("", "[Image]") + run("", "[Image]") + run("", "[Image]")},
        Case{"LinksShareIdsByUrl",
             R"([{"type":"link","url":"https://a/?x&y","children":[)" + kText +
                 R"(]},{"type":"link","url":"b","children":[]},{"type":"link","url":"https://a/?x&y","children":[]},{"type":"link"}])",
             21,
             R"(<w:hyperlink r:id="rId1">)" + run("", "x") +
                 R"(</w:hyperlink><w:hyperlink r:id="rId2"></w:hyperlink><w:hyperlink r:id="rId1"></w:hyperlink><w:hyperlink r:id="rId3"></w:hyperlink>)"},
        Case{"ChildrenOnlyTypes",
             R"([{"type":"noBreak","children":[)" + kText + R"(]},{"type":"linkReference","children":[)" + kText +
                 R"(]},{"type":"imageReference","alt":"a"},{"type":"Text","value":"v"},{"children":[)" + kText +
                 R"(]},{"type":7,"children":[)" + kText + "]}]",
             21, run("", "x") + run("", "x") + run("", "x") + run("", "x")},
        Case{"FootnoteReference", R"([{"type":"footnoteReference","identifier":"n"},{"type":"footnoteReference","identifier":"m"},{"type":"footnoteReference"}])",
             21, R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="2"/></w:r>)"},
        Case{"TcyIsAnOrdinaryRunInHorizontalWriting",
             R"([{"type":"strong","children":[{"type":"tcy","value":"1&2"}]}])", 21, run("<w:b/>", "1&amp;2")},
        Case{"RubyAt21", R"([{"type":"ruby","base":"漢字","ruby":{"type":"group","value":"かんじ"}}])",
             21, ruby("", 11, 18, 21, "かんじ", "漢字")},
        Case{"RubyAt24", R"([{"type":"ruby","base":"a","ruby":{"value":"b"}}])", 24,
             ruby("", 12, 18, 24, "b", "a")},
        Case{"RubyAt40", R"([{"type":"ruby","base":"a","ruby":{"value":"b"}}])", 40,
             ruby("", 20, 32, 40, "b", "a")},
        Case{"RubyAt20", R"([{"type":"ruby","base":"a","ruby":{"value":"b"}}])", 20,
             ruby("", 10, 18, 20, "b", "a")},
        Case{"RubyIgnoresRunFormatting",
             R"([{"type":"strong","children":[{"type":"ruby","base":"<","ruby":{"value":"&"}}]}])", 21,
             ruby("", 11, 18, 21, "&amp;", "&lt;")},
        Case{"SplitReadingJoinedWithStops",
             R"([{"type":"ruby","base":"漢字","ruby":{"type":"split","value":["か",1,"ん"]}}])", 21,
             ruby("", 11, 18, 21, "か.ん", "漢字")},
        Case{"RubyWithoutReadingOrBase", R"([{"type":"ruby"},{"type":"ruby","base":1,"ruby":"x"}])", 21,
             ruby("", 11, 18, 21, "", "") + ruby("", 11, 18, 21, "", "")},
        Case{"KernQuarterEm", R"([{"type":"kern","amount":"0.25em","children":[)" + kText + "]}]", 21,
             run(R"(<w:spacing w:val="53"/>)", "x")},
        Case{"KernNegative", R"([{"type":"kern","amount":"-0.5em","children":[)" + kText + "]}]", 21,
             run(R"(<w:spacing w:val="-105"/>)", "x")},
        Case{"KernNumberForms",
             R"([{"type":"kern","amount":"+1.em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":".5E1em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"INFem","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"-Infinityem","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"nanem","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"1e400em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"1e-400em","children":[)" + kText + "]}]",
             20,
             run(R"(<w:spacing w:val="200"/>)", "x") + run(R"(<w:spacing w:val="1000"/>)", "x") +
                 run(R"(<w:spacing w:val="9223372036854775807"/>)", "x") +
                 run(R"(<w:spacing w:val="-9223372036854775808"/>)", "x") + run("", "x") +
                 run(R"(<w:spacing w:val="9223372036854775807"/>)", "x") + run("", "x")},
        Case{"KernWithoutSpacing",
             R"([{"type":"kern","amount":"0em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"2px","children":[)" + kText +
                 R"(]},{"type":"kern","amount":" 1em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":"1e em","children":[)" + kText +
                 R"(]},{"type":"kern","amount":".em","children":[)" + kText +
                 R"(]},{"type":"kern","children":[)" + kText + "]}]",
             21,
             run("", "x") + run("", "x") + run("", "x") + run("", "x") + run("", "x") +
                 run("", "x") + run("", "x")},
        Case{"InnerKernWithoutAmountRemovesOuterSpacing",
             R"([{"type":"kern","amount":"1em","children":[{"type":"kern","amount":"2px","children":[)" +
                 kText + R"(]},{"type":"kern","amount":"0em","children":[)" + kText + "]}," + kText + "]}]",
             21, run("", "x") + run("", "x") + run(R"(<w:spacing w:val="210"/>)", "x")},
        Case{"WarichuIdsRunInOrderAndNest",
             R"([{"type":"warichu","children":[{"type":"tcy","value":"12"},{"type":"ruby","base":"a","ruby":{"value":"b"}},{"type":"warichu","children":[)" +
                 kText + R"(]},)" + kText + R"(]},{"type":"warichu","children":[{"type":"strong","children":[)" +
                 kText + "]}]},{\"type\":\"tcy\",\"value\":\"12\"}]",
             21,
             run(layout(1), "12") + ruby("<w:rPr>" + layout(1) + "</w:rPr>", 11, 18, 21, "b", "a") +
                 run(layout(2), "x") + run(layout(1), "x") + run("<w:b/>" + layout(3), "x") +
                 run("", "12")}),
    case_name);

// In vertical writing a tate-chu-yoko outside warichu stands upright, without the formatting
// around it; its ids follow the ids the package writer keeps for the document's warichu nodes.
TEST(InlineXml, TcyStandsUprightInVerticalWriting) {
  Context context;
  context.vertical = true;
  // tcy_id holds the last id used: starting from 2, the two upright runs take 3 and 4, while
  // warichu ids still start at 1 from their own counter.
  context.tcy_id = 2;
  const Json nodes = Json::parse(R"([{"type":"warichu","children":[{"type":"tcy","value":"12"}]},
    {"type":"strong","children":[{"type":"tcy","value":"3&4"}]},{"type":"tcy","value":"56"},
    {"type":"warichu","children":[)" + kText + "]}]");
  EXPECT_EQ(inline_xml(nodes.get<Json::array_t>(), {}, context, 21),
            run(layout(1), "12") + upright(3, "3&amp;4") + upright(4, "56") + run(layout(2), "x"));
  // warichu_count ends at the number of warichu nodes met, and tcy_id at the last upright id.
  EXPECT_EQ(context.warichu_count, 2u);
  EXPECT_EQ(context.tcy_id, 4u);
}

// Properties go out in a fixed order: fonts, then the size as both sz and szCs, with the font name
// escaped. A spacing of 0 writes nothing, and break_before puts w:br ahead of w:t. The same fixed
// order makes bold, italic, strike and dot emphasis come out alike however their wrappers nest.
TEST(RunXml, WritesEveryPropertyInItsPlace) {
  RunProperties properties;
  properties.size = 30;
  properties.spacing = 0;
  properties.font = "A\"B";
  properties.break_before = true;
  EXPECT_EQ(run_xml("", properties),
            R"(<w:r><w:rPr><w:rFonts w:ascii="A&quot;B" w:hAnsi="A&quot;B" w:eastAsia="A&quot;B"/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr><w:br/>)" +
                std::string(kT) + "</w:t></w:r>");
}

// Each distinct URL, the empty one included, gets the next rId in first-use order and is recorded
// once in context.links; a repeat returns its earlier id.
TEST(HyperlinkId, NumbersDistinctUrlsFromOne) {
  Context context;
  EXPECT_EQ(hyperlink_id(context, "a"), "rId1");
  EXPECT_EQ(hyperlink_id(context, ""), "rId2");
  EXPECT_EQ(hyperlink_id(context, "a"), "rId1");
  EXPECT_EQ(hyperlink_id(context, "b"), "rId3");
  EXPECT_EQ(hyperlink_id(context, ""), "rId2");
  EXPECT_EQ(context.links, (std::vector<std::string>{"a", "", "b"}));
}

// Halves round away from zero, NaN maps to 0, and values beyond int64_t clamp to its limits, which
// is where the saturated kern spacings come from.
TEST(RoundToInt, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_int(52.5), 53);
  EXPECT_EQ(round_to_int(-52.5), -53);
  EXPECT_EQ(round_to_int(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(round_to_int(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(round_to_int(-1e300), std::numeric_limits<int64_t>::min());
}

// From QUV source: the paragraph's inline nodes as the parser makes them.
std::string source_xml(std::string_view source) {
  // Parses and filters as the block tests do, then maps each top-level block's children at base
  // size 21 with one shared Context.
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  Context context;
  std::string out;
  for (const Json& block : document.children) out += inline_xml(children(block), {}, context, 21);
  return out;
}

TEST(InlineXmlFromSource, ParsedQuvSyntaxMapsLikeItsNodes) {
  // The dot in a parsed reading is kept in the ruby text. ^12^ is a plain run in horizontal
  // writing. 0.5em at 21 half-points is 105 twips. The HTML comment is filtered out, and two
  // trailing spaces give a break run.
  EXPECT_EQ(source_xml("{漢字|かん.じ}"), ruby("", 11, 18, 21, "かん.じ", "漢字"));
  EXPECT_EQ(source_xml("^12^"), run("", "12"));
  EXPECT_EQ(source_xml("[[warichu:^12^]]"), run(layout(1), "12"));
  EXPECT_EQ(source_xml("[[kern:0.5em:あ]]"), run(R"(<w:spacing w:val="105"/>)", "あ"));
  EXPECT_EQ(source_xml("**a**<!-- c -->b"), run("<w:b/>", "a") + run("", "b"));
  EXPECT_EQ(source_xml("a  \nb"), run("", "a") + "<w:r><w:br/>" + std::string(kT) + "</w:t></w:r>" + run("", "b"));
}

}  // namespace
}  // namespace quv::docx
