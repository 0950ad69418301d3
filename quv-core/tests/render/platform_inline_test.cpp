/*
 * Tests for the plain-text platform renderer, which writes a paragraph's inline nodes in one of
 * six `TextFormat`s. They cover each stage: parsing a format name, escaping literal text for each
 * format, deciding whether a base and reading can become platform ruby, and rendering inline nodes
 * from parsed source or from hand-built JSON. Source-driven cases go through
 * `render_first_paragraph`, which parses, filters, collects footnote definitions from the top
 * level and renders only the first paragraph against them. The remaining tests check the helpers
 * underneath: footnote numbering, bare text extraction, node-kind search, the aozora tables and
 * grapheme splitting.
 */
#include "render/platform_inline.h"

#include "ir/utf8.h"
#include "parse/comments/comments.h"
#include "parse/inline_syntax.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// Every format, in enum order, so tests that must hold for all formats loop over this instead of
// naming each one.
constexpr TextFormat kAllFormats[] = {TextFormat::Txt,      TextFormat::TxtRuby, TextFormat::Narou,
                                      TextFormat::Kakuyomu, TextFormat::Aozora,  TextFormat::Note};

// Builds a string of `times` copies of `piece`. The ruby tests use it to make bases and readings
// exactly at a cluster limit, such as `repeat("漢", 10)`, and then one past it.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// The inline text of the first paragraph of `source`, numbered against its footnotes.
std::string render_first_paragraph(std::string_view source, TextFormat format) {
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  // Definitions come only from top-level children, so a definition nested in a blockquote is never
  // counted; that is why the `> [^a]:` case below renders its reference as number 0.
  const FootnoteDefinitions definitions = footnote_definitions(document.children);
  // Only the first node whose type is "paragraph" is rendered; the paragraphs that follow,
  // including those inside footnote definitions, are ignored.
  for (const Json& node : document.children)
    if (node.value("type", "") == "paragraph") return text_format_inline_children(node, format, definitions);
  // `ADD_FAILURE` is non-fatal, so the function still returns an empty string and the caller's
  // `EXPECT_EQ` reports the source as well.
  ADD_FAILURE() << "no paragraph in " << source;
  return {};
}

TEST(TextFormatNames, EveryNameSelectsItsFormat) {
  const std::pair<std::string_view, TextFormat> cases[] = {
      {"txt", TextFormat::Txt},           {"txt-ruby", TextFormat::TxtRuby}, {"narou", TextFormat::Narou},
      {"kakuyomu", TextFormat::Kakuyomu}, {"aozora", TextFormat::Aozora},    {"note", TextFormat::Note},
  };
  // Counts up with the cases, checking that the enum's underlying values follow this order: txt is
  // 0, txt-ruby 1, up to note at 5.
  uint8_t value = 0;
  for (const auto& [name, format] : cases) {
    auto result = text_format_from_name(name);
    ASSERT_TRUE(result.ok()) << name;
    EXPECT_EQ(*result, format) << name;
    EXPECT_EQ(static_cast<uint8_t>(*result), value++) << name;
  }
}

TEST(TextFormatNames, OtherSpellingsAreRejectedWithTheNameAsPassed) {
  // Matching is exact: no case folding, no trimming of spaces or a trailing newline, and an
  // underscore does not stand in for the hyphen.
  for (std::string_view name : {"TXT", "Txt", " txt", "txt ", "", "txt_ruby", "aozora\n", "not"}) {
    auto result = text_format_from_name(name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "Unsupported text format: " + std::string(name));
  }
  // The explicit length keeps an embedded NUL in the name. The error message must carry it, so the
  // expected string is built with length 29: the 25 characters of "Unsupported text format: " plus
  // the 4 bytes of "txt\0".
  auto with_nul = text_format_from_name(std::string_view("txt\0", 4));
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error(), std::string("Unsupported text format: txt\0", 29));
}

struct LiteralCase {
  std::string_view text;
  TextFormat format;
  std::string_view expected;
};

// Txt, TxtRuby and Note pass text through unchanged. Narou marks each opening parenthesis with a
// bar of its own width. Kakuyomu marks only the opening double angle bracket. Aozora replaces each
// reserved character with its note.
TEST(TextFormatLiteral, EscapesPerFormat) {
  const LiteralCase cases[] = {
      {"（a）(b)《c》｜※", TextFormat::Txt, "（a）(b)《c》｜※"},
      {"（a）(b)《c》｜※", TextFormat::TxtRuby, "（a）(b)《c》｜※"},
      {"（a）(b)《c》｜※", TextFormat::Note, "（a）(b)《c》｜※"},
      {"（a）(b)《c》", TextFormat::Narou, "｜（a）|(b)《c》"},
      {"((（（", TextFormat::Narou, "|(|(｜（｜（"},
      {"（a）(b)《c》《", TextFormat::Kakuyomu, "（a）(b)｜《c》｜《"},
      // Characters that share bytes with the escaped ones stay as they are: "お" ends in the
      // last byte of "《", "、〈" begin with its first two, "！" with those of "（".
      {"(（お(（", TextFormat::Narou, "|(｜（お|(｜（"},
      {"お〈《《お", TextFormat::Kakuyomu, "お〈｜《｜《お"},
      {"、。〈！（お", TextFormat::Aozora, "、。〈！（お"},
      {"＃［］｜※《》〔〕", TextFormat::Aozora,
       "※［＃井げた、1-1-84］※［＃始め角括弧、1-1-46］※［＃終わり角括弧、1-1-47］※［＃縦線、1-1-35］"
       "※［＃米印、1-2-8］※［＃始め二重山括弧、1-1-52］※［＃終わり二重山括弧、1-1-53］"
       "※［＃始めきっこう（亀甲）括弧、1-1-44］※［＃終わりきっこう（亀甲）括弧、1-1-45］"},
      {"a#[]|()本", TextFormat::Aozora, "a#[]|()本"},
      {"", TextFormat::Aozora, ""},
  };
  // The format is printed as its integer value, since `TextFormat` has no stream operator here.
  for (const auto& c : cases)
    EXPECT_EQ(text_format_literal(c.text, c.format), c.expected) << c.text << " " << int(c.format);
}

// Hosts pass only valid UTF-8; for any other bytes no byte is lost.
TEST(TextFormatLiteral, MalformedBytesAreKept) {
  // A stray continuation byte passes through unchanged, and the valid reserved character after it
  // is still escaped.
  EXPECT_EQ(text_format_literal("a\x80※", TextFormat::Aozora), "a\x80※［＃米印、1-2-8］");
  // A truncated multi-byte sequence at the end is written back byte for byte rather than dropped
  // or replaced.
  EXPECT_EQ(text_format_literal("a\xFF\xE3\x80", TextFormat::Aozora), "a\xFF\xE3\x80");
  std::string joined;
  // Clustering malformed input must also lose no byte: joining the clusters back together gives
  // the input again.
  for (std::string_view cluster : grapheme_clusters("\xFF" "a\xE3")) joined.append(cluster);
  EXPECT_EQ(joined, "\xFF" "a\xE3");
}

struct RubyCase {
  std::string base;
  std::string reading;
  TextFormat format;
  std::string expected;
};

TEST(TextFormatPlatformRuby, AcceptanceLimitsAndFallbacks) {
  // `ten`, `twenty` and `fifty` sit exactly on the limits named in the case comments (Narou 10
  // clusters each side, Kakuyomu base 20 and reading 50). Adding one more character crosses the
  // limit and gives the fallback.
  const std::string ten = repeat("漢", 10);
  const std::string twenty = repeat("漢", 20);
  const std::string fifty = repeat("か", 50);
  // A refused pair falls back to the base passed through `text_format_literal`. For example, ten
  // "漢" plus "（" in Narou is 11 clusters, so the output is the base with its parenthesis escaped
  // and no reading.
  const RubyCase cases[] = {
      // narou: 1 to 10 clusters each, none of " & < >.
      {ten, ten, TextFormat::Narou, "｜" + ten + "《" + ten + "》"},
      {ten + "（", "よみ", TextFormat::Narou, ten + "｜（"},
      {"漢", ten + "か", TextFormat::Narou, "漢"},
      {"か\xE3\x82\x9A", "が", TextFormat::Narou, "｜か\xE3\x82\x9A《が》"},
      {"a&b", "x", TextFormat::Narou, "a&b"},
      {"ab", "<x>", TextFormat::Narou, "ab"},
      {"a\"", "x", TextFormat::Narou, "a\""},
      {"(a", "x", TextFormat::Narou, "｜(a《x》"},
      {"a\nb", "x", TextFormat::Narou, "｜a\nb《x》"},
      // kakuyomu: base up to 20, reading up to 50, no line ends or double angle brackets.
      {twenty, fifty, TextFormat::Kakuyomu, "｜" + twenty + "《" + fifty + "》"},
      {twenty + "漢", "か", TextFormat::Kakuyomu, twenty + "漢"},
      {"漢", fifty + "か", TextFormat::Kakuyomu, "漢"},
      {"a《b", "x", TextFormat::Kakuyomu, "a｜《b"},
      {"ab", "x》", TextFormat::Kakuyomu, "ab"},
      {"a\rb", "x", TextFormat::Kakuyomu, "a\rb"},
      {"ab", "x\n", TextFormat::Kakuyomu, "ab"},
      {"a&<>", "\"", TextFormat::Kakuyomu, "｜a&<>《\"》"},
      // aozora: any length, no line ends, no reserved characters.
      {repeat("漢", 30), "か", TextFormat::Aozora, "｜" + repeat("漢", 30) + "《か》"},
      {"米※", "こめ", TextFormat::Aozora, "米※［＃米印、1-2-8］"},
      {"米", "こ〔め", TextFormat::Aozora, "米"},
      {"a\nb", "x", TextFormat::Aozora, "a\nb"},
      {"(（", "x", TextFormat::Aozora, "｜(（《x》"},
      // note: the base refuses "|" and "｜" besides what the reading refuses; the fallback is
      // the base unescaped.
      {"漢字", "かんじ", TextFormat::Note, "｜漢字《かんじ》"},
      {"a|b", "x", TextFormat::Note, "a|b"},
      {"a｜b", "x", TextFormat::Note, "a｜b"},
      {"ab", "x|｜", TextFormat::Note, "｜ab《x|｜》"},
      {"a《b", "x", TextFormat::Note, "a《b"},
      {"ab", "x》", TextFormat::Note, "ab"},
      {"ab", "\r", TextFormat::Note, "ab"},
      {repeat("漢", 60), "か", TextFormat::Note, "｜" + repeat("漢", 60) + "《か》"},
      // txt and txt-ruby never accept a pair.
      {"漢", "かん", TextFormat::Txt, "漢"},
      {"漢", "かん", TextFormat::TxtRuby, "漢"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_format_platform_ruby(c.base, c.reading, c.format), c.expected)
        << c.base << "|" << c.reading << " " << int(c.format);
}

// An empty side refuses the pair in every format, including Txt and TxtRuby, which refuse any pair
// anyway.
TEST(TextFormatPlatformRuby, EmptyBaseOrReadingIsNeverAccepted) {
  for (TextFormat format : kAllFormats) {
    // With an empty base the fallback is itself empty.
    EXPECT_EQ(text_format_platform_ruby("", "よみ", format), "") << int(format);
    // With an empty reading the result equals the format's own literal rendering of the base, the
    // same fallback as any refused pair.
    EXPECT_EQ(text_format_platform_ruby("（", "", format), text_format_literal("（", format)) << int(format);
  }
}

struct InlineCase {
  std::string_view source;
  TextFormat format;
  std::string_view expected;
};

// Each case is parsed source, so footnote definitions and nesting come from the same text as the
// paragraph being rendered.
TEST(TextFormatInline, FromSource) {
  const InlineCase cases[] = {
      // Ruby: the base alone, the txt-ruby notation with split readings joined by ".", or
      // platform ruby with the readings joined.
      {"{漢字|かん.じ}", TextFormat::Txt, "漢字"},
      {"{漢字|かん.じ}", TextFormat::TxtRuby, "{漢字|かん.じ}"},
      {"{漢字|かんじ}", TextFormat::TxtRuby, "{漢字|かんじ}"},
      {"{漢字|かん.じ}", TextFormat::Narou, "｜漢字《かんじ》"},
      {"{漢字|かん.じ}", TextFormat::Kakuyomu, "｜漢字《かんじ》"},
      {"{漢字|かん.じ}", TextFormat::Aozora, "｜漢字《かんじ》"},
      {"{漢漢漢漢漢漢漢漢漢漢漢|かん}", TextFormat::Narou, "漢漢漢漢漢漢漢漢漢漢漢"},
      // Tate-chu-yoko: aozora quotes it in a note.
      {"^12^", TextFormat::Aozora, "12［＃「12」は縦中横］"},
      {"^12^", TextFormat::Narou, "12"},
      {"^!?^", TextFormat::Txt, "!?"},
      // Emphasis dots.
      {"[[em:●:強調]]", TextFormat::Aozora, "［＃丸傍点］強調［＃丸傍点終わり］"},
      {"[[em:×:a]][[em:﹆:a]][[em:○:a]][[em:▲:a]][[em:△:a]][[em:◎:a]]", TextFormat::Aozora,
       "［＃ばつ傍点］a［＃ばつ傍点終わり］［＃白ゴマ傍点］a［＃白ゴマ傍点終わり］［＃白丸傍点］a［＃白丸傍点終わり］"
       "［＃黒三角傍点］a［＃黒三角傍点終わり］［＃白三角傍点］a［＃白三角傍点終わり］［＃二重丸傍点］a［＃二重丸傍点終わり］"},
      {"[[em:強調]]", TextFormat::Aozora, "［＃傍点］強調［＃傍点終わり］"},
      {"《《強調》》", TextFormat::Aozora, "［＃傍点］強調［＃傍点終わり］"},
      {"[[em:強調]]", TextFormat::Kakuyomu, "《《強調》》"},
      {"[[em:強調]]", TextFormat::Narou, "｜強《・》｜調《・》"},
      {"[[em:強調]]", TextFormat::Txt, "強調"},
      {"[[em:強調]]", TextFormat::TxtRuby, "強調"},
      // narou dots go over the rendered text: the escape bar is dotted on its own.
      {"[[em:（]]", TextFormat::Narou, "｜｜《・》｜（《・》"},
      {"[[em:a&b]]", TextFormat::Narou, "｜a《・》&｜b《・》"},
      {"[[em:が\xE3\x82\x9A]]", TextFormat::Narou, "｜が\xE3\x82\x9A《・》"},
      // A ruby inside, or a line break inside, leaves the text without dots.
      {"[[em:{漢|かん}字]]", TextFormat::Narou, "｜漢《かん》字"},
      {"[[em:{漢|かん}字]]", TextFormat::Kakuyomu, "｜漢《かん》字"},
      {"[[em:{漢|かん}字]]", TextFormat::Aozora, "［＃傍点］｜漢《かん》字［＃傍点終わり］"},
      {"[[em:a[[br]]b]]", TextFormat::Narou, "a\nb"},
      {"[[em:a[[br]]b]]", TextFormat::Kakuyomu, "a\nb"},
      {"[[em:a[[br]]b]]", TextFormat::Aozora, "a\nb"},
      {"[[em:]]", TextFormat::Aozora, ""},
      {"[[em:]]", TextFormat::Kakuyomu, ""},
      // kakuyomu tests only the opening double angle bracket of the rendered text.
      {"[[em:a《b]]", TextFormat::Kakuyomu, "a｜《b"},
      // Only the emphasized text itself decides: what stands before it in the paragraph, a
      // line break or a double angle bracket, changes nothing, and the notes enclose it alone.
      {"（a[[br]]《[[em:強]]後", TextFormat::Narou, "｜（a\n《｜強《・》後"},
      {"（a[[br]]《[[em:強]]後", TextFormat::Kakuyomu, "（a\n｜《《《強》》後"},
      {"（a[[br]]《[[em:強]]後", TextFormat::Aozora, "（a\n※［＃始め二重山括弧、1-1-52］［＃傍点］強［＃傍点終わり］後"},
      {"前[[em:a[[em:b]]]]", TextFormat::Kakuyomu, "前a《《b》》"},
      {"前[[em:a[[em:b]]]]", TextFormat::Aozora, "前［＃傍点］a［＃傍点］b［＃傍点終わり］［＃傍点終わり］"},
      // Warichu: aozora notes, the content elsewhere.
      {"[[warichu:注記]]", TextFormat::Aozora, "［＃割り注］注記［＃割り注終わり］"},
      {"[[warichu:注記]]", TextFormat::Narou, "注記"},
      {"a[[warichu:]]b", TextFormat::Aozora, "ab"},
      {"[[warichu:a[[br]]b]]", TextFormat::Aozora, "a\nb"},
      {"a[[br]]b[[warichu:注]]", TextFormat::Aozora, "a\nb［＃割り注］注［＃割り注終わり］"},
      // Footnote references: numbered by the top-level definitions, 0 when none matches.
      {"本文[^a]と[^b]\n\n[^b]: 二\n\n[^a]: 一\n", TextFormat::Narou, "本文［注2］と［注1］"},
      {"本文[^a]\n\n[^a]: 一\n", TextFormat::Kakuyomu, "本文［注1］"},
      {"本文[^a]\n\n[^a]: 一\n", TextFormat::Aozora, "本文（注1）"},
      {"本文[^a]\n\n[^a]: 一\n", TextFormat::Txt, "本文"},
      {"本文[^a]\n\n[^a]: 一\n", TextFormat::TxtRuby, "本文"},
      {"本文[^a]\n\n> [^a]: 一\n", TextFormat::Narou, "本文［注0］"},
      // Images, links, inline HTML, code, breaks and wrappers.
      {"![説明](a.png)", TextFormat::Txt, "[画像: 説明]"},
      {"![※印](a.png)", TextFormat::Aozora, "[画像: ※［＃米印、1-2-8］印]"},
      {"![](a.png)", TextFormat::Narou, "[画像]"},
      {"[リンク](https://example.com \"題\")", TextFormat::Narou, "リンク"},
      {"a<b>c</b>d", TextFormat::Aozora, "acd"},
      {"a<b>c</b>d", TextFormat::Txt, "acd"},
      {"`（x）`", TextFormat::Narou, "｜（x）"},
      {"**（強）** *斜* ~~消~~", TextFormat::Narou, "｜（強） 斜 消"},
      {"一[[br]]二", TextFormat::Kakuyomu, "一\n二"},
      {"一  \n二", TextFormat::Txt, "一\n二"},
      {"[[kern:0.5em:あ]][[no-break:い]]", TextFormat::Aozora, "あい"},
      {"《a》", TextFormat::Kakuyomu, "｜《a》"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_first_paragraph(c.source, c.format), c.expected) << c.source << " " << int(c.format);
}

// `none` is empty, so every footnote reference in these cases numbers 0.
TEST(TextFormatInline, KeysMissingOrIllTyped) {
  const FootnoteDefinitions none;
  struct NodeCase {
    const char* node;
    TextFormat format;
    std::string_view expected;
  };
  // A node that is not an object, or lacks a string value, renders nothing. A non-string type
  // still renders its children, while a non-array `children` gives nothing. A split reading keeps
  // only its string entries, joined by "." in TxtRuby and run together elsewhere. An object-valued
  // reading is refused. An `em` mark that is not a string, or has more than one character, gives
  // the generic note.
  const NodeCase cases[] = {
      {R"({})", TextFormat::Aozora, ""},
      {R"("text")", TextFormat::Narou, ""},
      {R"({"type":"text"})", TextFormat::Narou, ""},
      {R"({"type":"text","value":5})", TextFormat::Narou, ""},
      {R"({"type":5,"children":[{"type":"text","value":"（"}]})", TextFormat::Narou, "｜（"},
      {R"({"children":[{"type":"text","value":"a"}]})", TextFormat::Txt, "a"},
      {R"({"type":"paragraph","children":"a"})", TextFormat::Txt, ""},
      {R"({"type":"ruby"})", TextFormat::Narou, ""},
      {R"({"type":"ruby"})", TextFormat::TxtRuby, "{|}"},
      {R"({"type":"ruby","base":"a","ruby":"x"})", TextFormat::TxtRuby, "{a|}"},
      {R"({"type":"ruby","base":"ab","ruby":{"value":[1,"x",null,"y"]}})", TextFormat::TxtRuby, "{ab|x.y}"},
      {R"({"type":"ruby","base":"ab","ruby":{"value":[1,"x",null,"y"]}})", TextFormat::Kakuyomu, "｜ab《xy》"},
      {R"({"type":"ruby","base":"ab","ruby":{"value":{"a":"x"}}})", TextFormat::Kakuyomu, "ab"},
      {R"({"type":"image","alt":3})", TextFormat::Txt, "[画像]"},
      {R"({"type":"image"})", TextFormat::Aozora, "[画像]"},
      {R"({"type":"em","mark":7,"children":[{"type":"text","value":"a"}]})", TextFormat::Aozora,
       "［＃傍点］a［＃傍点終わり］"},
      {R"({"type":"em","mark":"●●","children":[{"type":"text","value":"a"}]})", TextFormat::Aozora,
       "［＃傍点］a［＃傍点終わり］"},
      {R"({"type":"em","mark":"●"})", TextFormat::Aozora, ""},
      {R"({"type":"tcy","value":"※"})", TextFormat::Aozora,
       "※［＃米印、1-2-8］［＃「※［＃米印、1-2-8］」は縦中横］"},
      {R"({"type":"footnoteReference","identifier":"x"})", TextFormat::Narou, "［注0］"},
      {R"({"type":"footnoteReference","identifier":"x"})", TextFormat::Kakuyomu, "［注0］"},
      {R"({"type":"footnoteReference"})", TextFormat::Aozora, "（注0）"},
      {R"({"type":"footnoteReference"})", TextFormat::TxtRuby, ""},
      {R"({"type":"inlineMath","value":"x"})", TextFormat::Aozora, ""},
      {R"({"type":"imageReference","alt":"x"})", TextFormat::Narou, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_format_inline(Json::parse(c.node), c.format, none), c.expected) << c.node << " " << int(c.format);
}

TEST(TextFormatInline, ReferencesMatchTheFirstDefinitionWithAStringIdentifier) {
  const Json nodes = Json::parse(R"([
    {"type":"footnoteDefinition","identifier":3},
    {"type":"paragraph","identifier":""},
    {"type":"footnoteDefinition"},
    {"type":"footnoteDefinition","identifier":""},
    {"type":"footnoteDefinition","identifier":"a"},
    {"type":"footnoteDefinition","identifier":"a"}
  ])");
  // `footnote_definitions` keeps five of the six nodes: the paragraph is dropped, and definitions
  // with a missing, non-string, empty or repeated identifier still take positions 1 to 5 in order.
  const FootnoteDefinitions definitions = footnote_definitions(nodes.get_ref<const Json::array_t&>());
  ASSERT_EQ(definitions.size(), 5u);
  // "a" matches the first of its two definitions, at 1-based position 4, so the duplicate at 5 is
  // never reached.
  EXPECT_EQ(footnote_reference_number(Json::parse(R"({"identifier":"a"})"), definitions), 4u);
  // An empty identifier matches position 3, the first definition whose identifier is a string
  // equal to "". Position 2 has no identifier and position 1 a number, so neither matches.
  EXPECT_EQ(footnote_reference_number(Json::parse(R"({"identifier":""})"), definitions), 3u);
  // A reference whose identifier is not a string is matched as if it were empty, giving the same
  // position 3.
  EXPECT_EQ(footnote_reference_number(Json::parse(R"({"identifier":3})"), definitions), 3u);
  // Identifiers are compared case-sensitively, so "A" matches nothing and numbers 0.
  EXPECT_EQ(footnote_reference_number(Json::parse(R"({"identifier":"A"})"), definitions), 0u);
  EXPECT_EQ(text_format_inline(Json::parse(R"({"type":"footnoteReference","identifier":"a"})"), TextFormat::Aozora,
                               definitions),
            "（注4）");
}

// The bare text ignores every format: text and tate-chu-yoko values are raw with no escaping, ruby
// gives its base alone, an image its alt, a break a newline, HTML nothing, and containers join
// their children depth-first.
TEST(TextFormatPlainInline, BareTextOfEachNode) {
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"type":"text","value":"※a"})", "※a"},
      {R"({"type":"tcy","value":"12"})", "12"},
      {R"({"type":"inlineCode","value":"`x`"})", "`x`"},
      {R"({"type":"ruby","base":"漢","ruby":{"value":"かん"}})", "漢"},
      {R"({"type":"image","alt":"絵","url":"u"})", "絵"},
      {R"({"type":"break"})", "\n"},
      {R"({"type":"html","value":"<b>"})", ""},
      {R"({"type":"text","value":1})", ""},
      {R"({"type":"strong","children":[{"type":"text","value":"a"},{"type":"em","children":[{"type":"ruby","base":"b"}]},{"type":"break"}]})",
       "ab\n"},
      {R"({"type":7,"children":[{"type":"text","value":"x"}]})", "x"},
  };
  for (const auto& [node, expected] : cases) EXPECT_EQ(text_format_plain_inline(Json::parse(node)), expected) << node;
}

// The search tests the node itself before its children, and recurses to any depth: the heading
// matches at the root, and the `em` three levels down.
TEST(NodeContainsKind, SearchesTheNodeAndItsDescendants) {
  const Json node = Json::parse(
      R"({"type":"heading","children":[{"type":"text"},{"type":"strong","children":[{"type":"em","children":[]}]}]})");
  EXPECT_TRUE(node_contains_kind(node, NodeKind::Heading));
  EXPECT_TRUE(node_contains_kind(node, NodeKind::Em));
  EXPECT_TRUE(node_contains_kind(node, NodeKind::Text));
  EXPECT_FALSE(node_contains_kind(node, NodeKind::Ruby));
  // A `children` value that is not an array is not searched, even though it spells a kind name.
  EXPECT_FALSE(node_contains_kind(Json::parse(R"({"children":"em"})"), NodeKind::Em));
  // A node with no `children` key is tested on its own type only.
  EXPECT_FALSE(node_contains_kind(Json::parse(R"({"type":"x"})"), NodeKind::Text));
}

TEST(AozoraTables, ReservedCharactersAndBotenNames) {
  // A `U""` literal's array includes its terminating NUL, which is skipped so only the nine listed
  // characters are checked.
  for (char32_t c : U"＃［］｜※《》〔〕") {
    if (c == 0) continue;
    EXPECT_TRUE(aozora_reserved_character(c)) << uint32_t(c);
  }
  // Half-width lookalikes and other full-width brackets are not reserved, so they pass through
  // aozora output unescaped.
  for (char32_t c : {U'#', U'[', U'|', U'（', U'「', U'\u300C', U'\u3016'})
    EXPECT_FALSE(aozora_reserved_character(c)) << uint32_t(c);
  EXPECT_TRUE(contains_aozora_reserved_character("ab〕"));
  EXPECT_FALSE(contains_aozora_reserved_character("ab#[]"));
  // Marks without a name of their own, an empty mark and a two-character mark all fall back to the
  // generic name; only a single mark with its own entry is given a specific name.
  EXPECT_EQ(aozora_boten_name("﹅"), "傍点");
  EXPECT_EQ(aozora_boten_name(""), "傍点");
  EXPECT_EQ(aozora_boten_name("●○"), "傍点");
  EXPECT_EQ(aozora_boten_name("◎"), "二重丸傍点");
}

// Clusters follow extended grapheme rules: a combining sound mark stays with the kana before it,
// CR LF is one cluster, and regional indicators pair up, so two flags give two clusters.
TEST(GraphemeClusters, SplitsByExtendedClusters) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(grapheme_clusters(""), V{});
  EXPECT_EQ(grapheme_clusters("aあ"), (V{"a", "あ"}));
  EXPECT_EQ(grapheme_clusters("か\xE3\x82\x9Aき"), (V{"か\xE3\x82\x9A", "き"}));
  EXPECT_EQ(grapheme_clusters("\r\nx"), (V{"\r\n", "x"}));
  EXPECT_EQ(grapheme_clusters("🇯🇵🇯🇵"), (V{"🇯🇵", "🇯🇵"}));
}

}  // namespace
}  // namespace quv
