#include "ir/json_writer.h"

#include "ir/json_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quv {
namespace {

TEST(JsonWriter, FloatsUseShortestDigitsAndTheExponentFormOutsideTheDecimalRange) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},        {1000.0, "1000.0"},  {0.5, "0.5"},           {-0.0, "-0.0"},
      {0.0, "0.0"},        {0.1, "0.1"},        {1e-5, "0.00001"},      {1.5e-5, "0.000015"},
      {1e15, "1000000000000000.0"},             {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},      {1.5e300, "1.5e300"}, {1e-7, "1e-7"},        {-2.5e-8, "-2.5e-8"},
      {123.456, "123.456"}, {5e-324, "5e-324"}, {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (auto [value, text] : cases) {
    std::string out;
    write_json_float(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x1f\x01\0", 3), R"("\u001f\u0001\u0000")"},
      {"/\x7f\xc3\xa9\xe6\xbc\xa2", "\"/\x7f\xc3\xa9\xe6\xbc\xa2\""},
      // U+2028 and U+2029 stay raw; invalid UTF-8 passes through byte for byte.
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"\xff\xc3(\x80\xed\xa0\x80", "\"\xff\xc3(\x80\xed\xa0\x80\""},
      {"", R"("")"},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    write_json_string(out, text);
    EXPECT_EQ(out, expected);
  }
}

// Each byte that needs an escape, and the plain bytes next to them in value, at every place in
// long runs of plain text: the first, last and middle bytes of every eight, and after a run.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceInLongRuns) {
  const std::pair<char, std::string> escaped[] = {
      {'"', R"(\")"}, {'\\', R"(\\)"}, {'\n', R"(\n)"}, {'\0', R"(\u0000)"}, {'\x1f', R"(\u001f)"}, {'\x01', R"(\u0001)"}};
  const std::string plain = std::string(" !#[]\x7f\x80\x9f\xa0\xa2\xdc\xff") + "\xe3\x81\x82" + "\x21\x5b\x5d\x60";
  for (std::string_view filler : {"a", "\xe6\xbc\xa2"}) {
    std::string run;
    while (run.size() < 40) run += filler;
    for (size_t at = 0; at <= run.size(); ++at) {
      for (const auto& [byte, escape] : escaped) {
        std::string text = run.substr(0, at) + byte + run.substr(at) + byte + plain;
        std::string out;
        write_json_string(out, text);
        EXPECT_EQ(out, '"' + run.substr(0, at) + escape + run.substr(at) + escape + plain + '"') << at;
      }
    }
  }
  // A long text of escapes only: every byte grows sixfold.
  std::string out = "x";
  write_json_string(out, std::string(5000, '\x02'));
  EXPECT_EQ(out.size(), 1 + 2 + 6 * 5000u);
  EXPECT_EQ(out.substr(0, 14), R"(x"\u0002\u0002)");
}

// A text longer than the writer's pieces is written a piece at a time: escapes on either side
// of every kilobyte's end, and a run of escapes across several, read as they do in short texts.
TEST(JsonWriter, LongTextsReadAsTheirShortPartsDo) {
  const char escaped[] = {'"', '\n', '\x01', '\\'};
  std::string text;
  for (size_t i = 0; i < 70000; ++i) {
    const size_t at = i % 1024;
    text += at == 1023 || at <= 1 ? escaped[i % 4] : static_cast<char>('a' + i % 26);
  }
  std::fill(text.begin() + 32700, text.begin() + 33900, '\x02');
  std::string expected = "\"";
  for (size_t at = 0; at < text.size(); at += 1000) {
    std::string part;
    write_json_string(part, text.substr(at, 1000));
    expected += part.substr(1, part.size() - 2);
  }
  expected += '"';
  for (const std::string& before : {std::string(), std::string(100000, 'x')}) {
    std::string out = before;
    write_json_string(out, text);
    EXPECT_EQ(out, before + expected) << before.size();
  }
}

TEST(JsonWriter, NodeObjectsWriteKeysInByteOrderAndNumbersAsTheyAre) {
  Json node = {{"type", "paragraph"}, {"children", Json::array()}, {"_quvParserRecovery", true},
               {"span", to_json(SourceSpan{2, 9})}, {"indent", 3}, {"n", -4}, {"f", 2.0}, {"z", nullptr}};
  EXPECT_EQ(to_json_text(node),
            R"({"_quvParserRecovery":true,"children":[],"f":2.0,"indent":3,"n":-4,)"
            R"("span":{"endByte":9,"startByte":2},"type":"paragraph","z":null})");
}

// Objects that only look like spans, and keys that need escapes, take the general path.
TEST(JsonWriter, SpanLikeObjectsAndEscapedKeysWriteAsTheyStand) {
  const std::pair<Json, std::string> cases[] = {
      {{{"endByte", -1}, {"startByte", 2}}, R"({"endByte":-1,"startByte":2})"},
      {{{"endByte", 1.5}, {"startByte", 2}}, R"({"endByte":1.5,"startByte":2})"},
      {{{"endByte", 18446744073709551615u}, {"startByte", "0"}}, R"({"endByte":18446744073709551615,"startByte":"0"})"},
      {{{"endByte", 3}, {"startByt", 2}}, R"({"endByte":3,"startByt":2})"},
      {{{"endByte", 3}, {"startByte", 2}, {"x", 1}}, R"({"endByte":3,"startByte":2,"x":1})"},
      {{{"a\"b", 1}, {"\n", {{"\\", Json::object()}}}}, R"({"\n":{"\\":{}},"a\"b":1})"},
      {Json::array({Json::object(), Json::array(), ""}), R"([{},[],""])"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(to_json_text(value), text);
}

TEST(JsonObject, MembersStayInByteOrderWhateverOrderTheyComeIn) {
  Json object = Json::object();
  for (const char* key : {"z", "\xC3\xA9", "a", "type", "A", "ab", "a"}) object[key] = key;
  object["ab"] = 2;              // an existing member is replaced in place
  EXPECT_EQ(object.erase("z"), 1u);
  EXPECT_EQ(object.erase("missing"), 0u);
  EXPECT_EQ(to_json_text(object), "{\"A\":\"A\",\"a\":\"a\",\"ab\":2,\"type\":\"type\",\"\xC3\xA9\":\"\xC3\xA9\"}");
  EXPECT_TRUE(object.contains("type"));
  EXPECT_EQ(object.find("b"), object.end());
  EXPECT_EQ(object, Json::parse(R"({"type":"type","ab":2,"a":"a","A":"A","\u00e9":"\u00e9"})"));
  // The first of two members given with one key stands, as a map keeps it.
  EXPECT_EQ(to_json_text(Json{{"k", 1}, {"k", 2}}), R"({"k":1})");
}

TEST(JsonObject, ObjectFromMembersSortsOnceAndTheLastOfAKeyWins) {
  std::vector<std::pair<std::string, Json>> members;
  for (int i = 0; i < 50000; ++i) members.emplace_back("key" + std::to_string((i * 7919) % 50000), i);
  members.emplace_back("key7", "last");
  const Json object = object_from_members(std::move(members));
  ASSERT_EQ(object.size(), 50000u);
  EXPECT_EQ(object.begin().key(), "key0");
  EXPECT_EQ(object["key7"], "last");
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(std::string(key));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(JsonWriter, ParseOutputWritesRecordsInDeclarationOrder) {
  ParseOutput output;
  output.irVersion = QUV_IR_VERSION;
  output.syntaxVersion = QUV_SPEC_VERSION;
  output.document.span = {0, 1};
  output.document.children.push_back(
      {{"type", "paragraph"},
       {"span", to_json(SourceSpan{0, 1})},
       {"children", {{{"type", "text"}, {"value", "a"}, {"span", to_json(SourceSpan{0, 1})}}}}});
  EXPECT_EQ(to_json_text(output),
            R"({"irVersion":"1.0","syntaxVersion":"2.1","capabilities":{"quv":true,"commonMark":true,)"
            R"("gfm":true,"frontMatter":true,"sourceSpans":true},"document":{"span":{"startByte":0,"endByte":1},)"
            R"("children":[{"children":[{"span":{"endByte":1,"startByte":0},"type":"text","value":"a"}],)"
            R"("span":{"endByte":1,"startByte":0},"type":"paragraph"}]},"diagnostics":[]})");

  output.document.frontmatter = Frontmatter{{0, 12}, "title: A", {{"title", "A"}, {"n", 1.5}}};
  output.diagnostics.push_back({DiagnosticSeverity::Warning, "quv.x", "m", std::nullopt});
  output.diagnostics.push_back({DiagnosticSeverity::Error, "quv.y", "n", SourceSpan{3, 4}});
  std::string text = to_json_text(output);
  EXPECT_NE(text.find(R"("document":{"span":{"startByte":0,"endByte":1},"frontmatter":{"span":{"startByte":0,)"
                      R"("endByte":12},"raw":"title: A","entries":[{"key":"title","value":"A"},{"key":"n","value":1.5}]},)"
                      R"("children":[)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("diagnostics":[{"severity":"warning","code":"quv.x","message":"m"},)"
                      R"({"severity":"error","code":"quv.y","message":"n","span":{"startByte":3,"endByte":4}}])"),
            std::string::npos);
}

// The top-level nodes of a large document, written by several threads, read as one thread
// writes them: in order, each once, with one comma between two; runs of every length.
TEST(JsonWriter, TheNodesOfALargeDocumentAreWrittenInOrder) {
  for (const size_t count : {size_t{1}, size_t{64}, size_t{65}, size_t{1000}, size_t{20011}}) {
    ParseOutput output;
    output.irVersion = QUV_IR_VERSION;
    output.syntaxVersion = QUV_SPEC_VERSION;
    output.document.span = {0, 1u << 20};
    std::string nodes;
    for (size_t i = 0; i < count; ++i) {
      output.document.children.push_back(
          json_object("span", to_json(SourceSpan{static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)}), "type",
                      "text", "value", std::string(i % 300, 'a' + static_cast<char>(i % 26))));
      nodes += (i ? "," : "") + to_json_text(output.document.children.back());
    }
    const std::string text = to_json_text(output);
    EXPECT_NE(text.find(R"("children":[)" + nodes + "]}"), std::string::npos) << count;
  }
}

// A document's text outgrows the room reserved for it by its source when it has many nodes or
// long values on a short span; it goes on in blocks and reads as a text written in one string
// would, on one thread and in runs on workers. The blocks hold the text with a few percent and
// a block to spare, where room doubled would hold up to twice the text, and the joined text
// holds little room beyond itself.
TEST(JsonWriter, ATextThatOutgrowsItsRoomReadsAsOneStringWould) {
  struct Case {
    const char* name;
    size_t nodes;
    size_t value_bytes;
    uint32_t source_bytes;
    bool outgrows;
  };
  const Case cases[] = {
      {"many short nodes", 20000, 20, 1000, true},
      {"many short nodes written in runs", 20000, 20, 1u << 18, true},
      {"long values", 400, 50000, 1000, true},
      {"long values written in runs", 400, 50000, 1u << 18, true},
      {"a short text in a large room", 1, 10, 1u << 20, false},
      {"a text that fits its room", 10, 100, 1u << 16, false},
  };
  for (const Case& c : cases) {
    ParseOutput output;
    output.irVersion = QUV_IR_VERSION;
    output.syntaxVersion = QUV_SPEC_VERSION;
    output.document.span = {0, c.source_bytes};
    std::string expected =
        R"({"irVersion":"1.0","syntaxVersion":"2.1","capabilities":{"quv":true,"commonMark":true,)"
        R"("gfm":true,"frontMatter":true,"sourceSpans":true},"document":{"span":{"startByte":0,"endByte":)" +
        std::to_string(c.source_bytes) + R"(},"children":[)";
    for (size_t i = 0; i < c.nodes; ++i) {
      std::string value(c.value_bytes, static_cast<char>('a' + i % 26));
      value[i % c.value_bytes] = '"';
      value[(i * 7) % c.value_bytes] = '\n';
      const auto at = static_cast<uint32_t>(i % c.source_bytes);
      output.document.children.push_back(
          json_object("span", to_json(SourceSpan{at, at + 1}), "type", "text", "value", std::move(value)));
      expected += (i ? "," : "") + to_json_text(output.document.children.back());
    }
    expected += R"(]},"diagnostics":[]})";

    TextBlocks blocks = to_json_blocks(output);
    EXPECT_EQ(!blocks.more.empty(), c.outgrows) << c.name;
    EXPECT_EQ(blocks.size(), expected.size()) << c.name;
    size_t room = blocks.first.capacity();
    for (const std::string& block : blocks.more) room += block.capacity();
    if (c.outgrows) {
      EXPECT_LE(room, expected.size() + expected.size() / 32 + TextBlocks::MOST_BLOCK_BYTES) << c.name;
    }
    const std::string text = std::move(blocks).joined();
    EXPECT_TRUE(text == expected) << c.name;
    EXPECT_LE(text.capacity(), text.size() + text.size() / 2 + (size_t{64} << 10)) << c.name;
    EXPECT_TRUE(to_json_text(output) == expected) << c.name;
  }
}

TEST(JsonWriter, MeasuredSizeIsTheWrittenOne) {
  const Json values[] = {
      Json(), Json(true), Json(false), Json(0), Json(-7), Json(std::numeric_limits<int64_t>::min()),
      Json(std::numeric_limits<uint64_t>::max()), Json(1.5e300), Json(-0.0), Json(0.1), Json(""),
      Json("a\"b\\c\n\x01\x1f\x7f\xE3\x81\x82"), Json(std::string(5000, '\t') + "x"), Json::array(), Json::object(),
      Json::parse(R"([1,[],{},[[2,3],"x"]])"), Json::parse(R"({"a\"":{"b":[null,true]},"":0})"),
      to_json(SourceSpan{0, 4294967295u}), Json::parse(R"({"endByte":12,"startByte":3})"),
      Json::parse(R"({"endByte":-1,"startByte":3})"), Json::parse(R"({"endByte":1.5,"startByte":3})"),
      Json::parse(R"({"endByte":1,"startByte":3,"x":4})"),
      json_object("span", to_json(SourceSpan{10, 20}), "type", "text", "value", "x\u0000y")};
  for (const Json& value : values) EXPECT_EQ(json_text_size(value), to_json_text(value).size()) << to_json_text(value);
}

// Within an operation's arena, a parse output of many small nodes or many warnings, whose text
// outgrows the room an ordinary document's takes, is measured and written in one block.
TEST(JsonWriter, TextOfManyNodesOrWarningsIsWrittenInOneBlock) {
  struct Case {
    const char* name;
    size_t nodes;
    size_t warnings;
  };
  for (const Case& c : {Case{"many nodes", 20000, 0}, Case{"many warnings", 0, 5000}, Case{"both", 8000, 3000}}) {
    const JsonArenaScope arena;
    ParseOutput output;
    output.irVersion = QUV_IR_VERSION;
    output.syntaxVersion = QUV_SPEC_VERSION;
    output.document.span = {0, 1000};
    output.document.frontmatter = Frontmatter{{0, 12}, "title: \"a\"\n", {}};
    output.document.frontmatter->entries.push_back({"title", Json("a\tb")});
    for (size_t i = 0; i < c.nodes; ++i)
      output.document.children.push_back(json_object("span", to_json(SourceSpan{static_cast<uint32_t>(i), 1000}), "type",
                                                     "text", "value", i % 3 ? "a" : "\"\x02"));
    for (size_t i = 0; i < c.warnings; ++i)
      output.diagnostics.push_back({i % 2 ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error, "quv.comment.unterminated",
                                    "Unterminated \"comment\"", i % 4 ? std::optional<SourceSpan>(SourceSpan{4, 8}) : std::nullopt});
    TextBlocks blocks = to_json_blocks(output);
    EXPECT_TRUE(blocks.more.empty()) << c.name;
    EXPECT_LE(blocks.first.capacity(), blocks.first.size() + 1024) << c.name;
    const char* const first = blocks.first.data();
    const std::string text = std::move(blocks).joined();
    EXPECT_EQ(text.data(), first) << c.name;  // the block itself, not a copy
    EXPECT_TRUE(text == to_json_text(output)) << c.name;
  }
}

TEST(JsonWriter, InlinesAndReadingsHaveTheirNodeForms) {
  using namespace inline_node;
  Inline ruby{Ruby{"漢字", RubyReading{std::vector<std::string>{"かん", "じ"}}}};
  EXPECT_EQ(to_json_text(to_json(ruby)),
            R"({"base":"漢字","ruby":{"type":"split","value":["かん","じ"]},"type":"ruby"})");
  Inline group{Ruby{"a", RubyReading{std::string()}}};
  EXPECT_EQ(to_json_text(to_json(group)), R"({"base":"a","ruby":{"type":"group","value":""},"type":"ruby"})");
  Inline kern{Kern{"1em", {Inline{Text{"x"}}, Inline{Break{}}}}};
  EXPECT_EQ(to_json_text(to_json(kern)),
            R"({"amount":"1em","children":[{"type":"text","value":"x"},{"type":"break"}],"type":"kern"})");
  Inline em{Em{"﹅", {Inline{Tcy{"12"}}}}};
  EXPECT_EQ(to_json_text(to_json(em)), R"({"children":[{"type":"tcy","value":"12"}],"mark":"﹅","type":"em"})");
}

}  // namespace
}  // namespace quv
