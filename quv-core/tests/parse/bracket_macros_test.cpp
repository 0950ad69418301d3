// Bracket macros across Markdown, through the whole parse: the children of the first
// paragraph that a source gives, with their spans.
#include "as_written.h"
#include "ir/node.h"
#include "operations.h"
#include "parse/bracket_macros.h"
#include "parse/inline_syntax.h"
#include "parse/parse_driver.h"
#include "parse/parse_output.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace quv {
namespace {

// The whole parse output, document and diagnostics, read back from the JSON text that parse_json
// writes.
Json parse(const std::string& source) { return Json::parse(parse_json(source)); }

// The children of the first paragraph found in document order.
Json paragraph_children(const Json& node) {
  // A paragraph ends the search at once, even if it holds further paragraphs. When no paragraph is
  // found the result is null, so a case that expects an array then fails.
  if (node.is_object() && node.value("type", "") == "paragraph") return node["children"];
  if (node.is_object() && node.contains("children"))
    for (const Json& child : node["children"])
      if (Json found = paragraph_children(child); !found.is_null()) return found;
  return nullptr;
}

// Parses the whole source and searches from the document root.
Json first_paragraph_children(const std::string& source) {
  return paragraph_children(parse(source)["document"]);
}

// A named source and the JSON that its first paragraph's children must equal. The expectation is
// parsed before comparing, so key order and layout inside the literal do not matter.
struct Case {
  const char* name;
  std::string source;
  const char* children;  // JSON
};

class ParagraphChildren : public testing::TestWithParam<Case> {};

// Compares JSON values rather than text, and prints the source on failure.
TEST_P(ParagraphChildren, AsExpected) {
  EXPECT_EQ(first_paragraph_children(GetParam().source), Json::parse(GetParam().children))
      << GetParam().source;
}

// Spans count UTF-8 bytes, three per kana or kanji. In EmAroundStrong, "[[em:" takes bytes 0 to 5
// and "**" takes 5 to 7. The text 強調 takes 7 to 13, the closing "**" ends the strong at 15, and
// "]]" ends the em at 17. When no mark argument is given, the em node carries "﹅".
const Case CASES[] = {
    {"EmAroundStrong", "[[em:**強調**]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":17},"children":[
          {"type":"strong","span":{"startByte":5,"endByte":15},"children":[
            {"type":"text","value":"強調","span":{"startByte":7,"endByte":13}}]}]}])j"},
    {"EmWithMarkBetweenText", "前[[em:・:**強調**]]後",
     R"j([{"type":"text","value":"前","span":{"startByte":0,"endByte":3}},
         {"type":"em","mark":"・","span":{"startByte":3,"endByte":24},"children":[
          {"type":"strong","span":{"startByte":12,"endByte":22},"children":[
            {"type":"text","value":"強調","span":{"startByte":14,"endByte":20}}]}]},
         {"type":"text","value":"後","span":{"startByte":24,"endByte":27}}])j"},
    {"DroppedSpacesComeBack", "a [[kern:0.5em:*x*]] b",
     R"j([{"type":"text","value":"a","span":{"startByte":0,"endByte":1}},
         {"type":"text","value":" ","span":{"startByte":1,"endByte":2}},
         {"type":"kern","amount":"0.5em","span":{"startByte":2,"endByte":20},"children":[
          {"type":"emphasis","span":{"startByte":15,"endByte":18},"children":[
            {"type":"text","value":"x","span":{"startByte":16,"endByte":17}}]}]},
         {"type":"text","value":" ","span":{"startByte":20,"endByte":21}},
         {"type":"text","value":"b","span":{"startByte":21,"endByte":22}}])j"},
    {"TrailingFootnoteCall", "[[em:x]][^1]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":8},"children":[
          {"type":"text","value":"x","span":{"startByte":5,"endByte":6}}]},
         {"type":"footnoteReference","identifier":"1","label":"1",
          "span":{"startByte":8,"endByte":12}}])j"},
    {"SeveralTrailingFootnoteCalls", "[[em:x]]y[^a][^B]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":8},"children":[
          {"type":"text","value":"x","span":{"startByte":5,"endByte":6}}]},
         {"type":"text","value":"y","span":{"startByte":8,"endByte":9}},
         {"type":"footnoteReference","identifier":"a","label":"a",
          "span":{"startByte":9,"endByte":13}},
         {"type":"footnoteReference","identifier":"B","label":"B",
          "span":{"startByte":13,"endByte":17}}])j"},
    {"FootnoteLabelWithSpaceStaysText", "[[em:x]][^a b]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":8},"children":[
          {"type":"text","value":"x","span":{"startByte":5,"endByte":6}}]},
         {"type":"text","value":"[^a b]","span":{"startByte":8,"endByte":14}}])j"},
    {"NestedMacros", "[[em:[[kern:1em:**a**]]]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":25},"children":[
          {"type":"kern","amount":"1em","span":{"startByte":5,"endByte":23},"children":[
            {"type":"strong","span":{"startByte":16,"endByte":21},"children":[
              {"type":"text","value":"a","span":{"startByte":18,"endByte":19}}]}]}]}])j"},
    // A content on one line that opens with "[[" but holds no macro is lowered as it parses.
    {"OneLineContentWithoutMacro", "[[em:[[x]] *a*]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":16},"children":[
          {"type":"text","value":"[[x]] ","span":{"startByte":5,"endByte":11}},
          {"type":"emphasis","span":{"startByte":11,"endByte":14},"children":[
            {"type":"text","value":"a","span":{"startByte":12,"endByte":13}}]}]}])j"},
    {"ContentEndingInBlanks", "[[kern:1em:[[em:a]]  ]]",
     R"j([{"type":"kern","amount":"1em","span":{"startByte":0,"endByte":23},"children":[
          {"type":"em","mark":"﹅","span":{"startByte":11,"endByte":19},"children":[
            {"type":"text","value":"a","span":{"startByte":16,"endByte":17}}]},
          {"type":"text","value":"  ","span":{"startByte":19,"endByte":21}}]}])j"},
    {"NestedOpenerNamingNoMacro", "[[em:a [[x:y]] **b**]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":22},"children":[
          {"type":"text","value":"a [[x:y]] ","span":{"startByte":5,"endByte":15}},
          {"type":"strong","span":{"startByte":15,"endByte":20},"children":[
            {"type":"text","value":"b","span":{"startByte":17,"endByte":18}}]}]}])j"},
    {"LinkAcrossMacroBoundaryDoesNotSurvive", "[[[em:x]]](u)",
     R"j([{"type":"text","value":"[","span":{"startByte":0,"endByte":1}},
         {"type":"em","mark":"﹅","span":{"startByte":1,"endByte":9},"children":[
          {"type":"text","value":"x","span":{"startByte":6,"endByte":7}}]},
         {"type":"text","value":"](u)","span":{"startByte":9,"endByte":13}}])j"},
    {"PlainContentIsReReadToo", "[[em:強調]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":13},"children":[
          {"type":"text","value":"強調","span":{"startByte":5,"endByte":11}}]}])j"},
    {"WarichuAndNoBreak", "[[warichu:*a*]][[no-break:b]]",
     R"j([{"type":"warichu","span":{"startByte":0,"endByte":15},"children":[
          {"type":"emphasis","span":{"startByte":10,"endByte":13},"children":[
            {"type":"text","value":"a","span":{"startByte":11,"endByte":12}}]}]},
         {"type":"noBreak","span":{"startByte":15,"endByte":29},"children":[
          {"type":"text","value":"b","span":{"startByte":26,"endByte":27}}]}])j"},
    {"LineBreakAndRubyInFragments", "a[[em:x]]b[[br]]{c|d}",
     R"j([{"type":"text","value":"a","span":{"startByte":0,"endByte":1}},
         {"type":"em","mark":"﹅","span":{"startByte":1,"endByte":9},"children":[
          {"type":"text","value":"x","span":{"startByte":6,"endByte":7}}]},
         {"type":"text","value":"b","span":{"startByte":9,"endByte":10}},
         {"type":"break","span":{"startByte":10,"endByte":16}},
         {"type":"ruby","base":"c","ruby":{"type":"group","value":"d"},
          "span":{"startByte":16,"endByte":21}}])j"},
    {"RubyInsideMacroContent", "[[em:{漢|かん}]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":19},"children":[
          {"type":"ruby","base":"漢","ruby":{"type":"group","value":"かん"},
           "span":{"startByte":5,"endByte":17}}]}])j"},
    {"WhiteSpaceOnlyFragment", "[[em:x]]   [[em:y]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":8},"children":[
          {"type":"text","value":"x","span":{"startByte":5,"endByte":6}}]},
         {"type":"text","value":"   ","span":{"startByte":8,"endByte":11}},
         {"type":"em","mark":"﹅","span":{"startByte":11,"endByte":19},"children":[
          {"type":"text","value":"y","span":{"startByte":16,"endByte":17}}]}])j"},
    {"KeptWhiteSpaceIsNotRepeated", "[[em:x]]\u3000y",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":8},"children":[
          {"type":"text","value":"x","span":{"startByte":5,"endByte":6}}]},
         {"type":"text","value":"\u3000y","span":{"startByte":8,"endByte":12}}])j"},
    {"OnlyFirstBlockOfContent", "[[em:a\n***]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":12},"children":[
          {"type":"text","value":"a","span":{"startByte":5,"endByte":6}}]}])j"},
    {"FirstBlockOfAnyType", "[[em:# h]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":10},"children":[
          {"type":"text","value":"h","span":{"startByte":7,"endByte":8}}]}])j"},
    // Inside block quotes the markers of the continuation lines are no paragraph content:
    // macro contents and fragments are parsed without them, and their bytes belong to the
    // node before them.
    {"ContinuationLineInBlockQuote", "> [[em:x]]\n> more",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":2,"endByte":10},"children":[
          {"type":"text","value":"x","span":{"startByte":7,"endByte":8}}]},
         {"type":"text","value":"\n","span":{"startByte":10,"endByte":13}},
         {"type":"text","value":"more","span":{"startByte":13,"endByte":17}}])j"},
    {"MacroContentAcrossQuotedLines", "> a [[em:b\n> c]] d",
     R"j([{"type":"text","value":"a","span":{"startByte":2,"endByte":3}},
         {"type":"text","value":" ","span":{"startByte":3,"endByte":4}},
         {"type":"em","mark":"﹅","span":{"startByte":4,"endByte":16},"children":[
          {"type":"text","value":"b\nc","span":{"startByte":9,"endByte":14}}]},
         {"type":"text","value":" ","span":{"startByte":16,"endByte":17}},
         {"type":"text","value":"d","span":{"startByte":17,"endByte":18}}])j"},
    {"FragmentAfterMacroOnQuotedLine", "> [[[em:x]]](u)\n> {a\\|b}",
     R"j([{"type":"text","value":"[","span":{"startByte":2,"endByte":3}},
         {"type":"em","mark":"﹅","span":{"startByte":3,"endByte":11},"children":[
          {"type":"text","value":"x","span":{"startByte":8,"endByte":9}}]},
         {"type":"text","value":"](u)\n","span":{"startByte":11,"endByte":18}},
         {"type":"ruby","base":"a","ruby":{"type":"group","value":"b"},"span":{"startByte":18,"endByte":24}}])j"},
    // Nested quotes, a list item inside a quote and a quote inside a list item: as many
    // markers as quotes are around the paragraph; a lazy line keeps what it has.
    {"NestedQuotesAndLazyLine", "> > [[em:b\n> > c]]\n> d\ne",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":4,"endByte":18},"children":[
          {"type":"text","value":"b\nc","span":{"startByte":9,"endByte":16}}]},
         {"type":"text","value":"\n","span":{"startByte":18,"endByte":21}},
         {"type":"text","value":"d\ne","span":{"startByte":21,"endByte":24}}])j"},
    {"ListItemInQuote", "> - [[em:b\n>   c]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":4,"endByte":18},"children":[
          {"type":"text","value":"b\nc","span":{"startByte":9,"endByte":16}}]}])j"},
    {"QuoteInListItem", "- > [[em:b\n  > c]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":4,"endByte":18},"children":[
          {"type":"text","value":"b\nc","span":{"startByte":9,"endByte":16}}]}])j"},
    {"CarriageReturnLineEndsInQuote", "> [[em:b\r\n> c]]\r> d",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":2,"endByte":15},"children":[
          {"type":"text","value":"b\r\nc","span":{"startByte":7,"endByte":13}}]},
         {"type":"text","value":"\r","span":{"startByte":15,"endByte":18}},
         {"type":"text","value":"d","span":{"startByte":18,"endByte":19}}])j"},
    // No macro qualifies: the paragraph keeps what the inline scanner made of it.
    {"EmptyEmIsNoMacroHere", "[[em:]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":7},"children":[]}])j"},
    {"EmptyWarichuIsNoMacroHere", "[[warichu:]]",
     R"j([{"type":"warichu","span":{"startByte":0,"endByte":12},"children":[]}])j"},
    {"EmptyNoBreakStaysText", "[[no-break:]]",
     R"j([{"type":"text","value":"[[no-break:]]","span":{"startByte":0,"endByte":13}}])j"},
    {"InvalidKernStaysText", "[[kern:1px:a]]",
     R"j([{"type":"text","value":"[[kern:1px:a]]","span":{"startByte":0,"endByte":14}}])j"},
    {"ContentWithoutChildrenIsNoMacro", "[[em:    code]]",
     R"j([{"type":"em","mark":"﹅","span":{"startByte":0,"endByte":15},"children":[
          {"type":"text","value":"    code"}]}])j"},
};

// Each instance is named by the case's name field, so a failure reports which source it came from.
INSTANTIATE_TEST_SUITE_P(BracketMacros, ParagraphChildren, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The paragraph after a macro on a quoted line is no paragraph inside the paragraph, in the
// HTML either.
TEST(BracketMacros, QuotedLineAfterMacroStaysInItsParagraph) {
  // The continuation line "> more" follows the macro, yet the one quote holds one paragraph and
  // none of that paragraph's children may itself be a paragraph.
  const Json output = parse("> [[em:x]]\n> more");
  const Json& quote = output["document"]["children"][0];
  ASSERT_EQ(quote["children"].size(), 1u);
  for (const Json& child : quote["children"][0]["children"]) EXPECT_NE(child["type"], "paragraph");
}

// The driver's own output is fed back through lower_markdown_inside_quv, under a paragraph
// spanning the whole 11-byte source. With no macro in it, the children must come back unchanged.
TEST(BracketMacros, ParagraphWithoutMacrosKeepsItsChildren) {
  const Json with_driver = first_paragraph_children("a *b* {c|d}");
  Json lowered = with_driver;
  Json paragraph = {{"type", "paragraph"},
                    {"span", {{"startByte", 0}, {"endByte", 11}}},
                    {"children", lowered}};
  lower_markdown_inside_quv(paragraph, "a *b* {c|d}");
  EXPECT_EQ(paragraph["children"], with_driver);
}

// The first lowering of a document leaves unbuilt each paragraph that the macro walk will
// rebuild, so whether it does is asked before the walk runs: the answer must be the walk's
// own, in a block quote as well, for macros that qualify and for those that do not.
TEST(BracketMacros, RebuildsParagraphAnswersAsTheWalkDoes) {
  // Sources on both sides of the question: macros that qualify, empty or blank contents, unknown
  // names, an escaped opener, nesting, contents across lines or blank lines, and bad kern amounts.
  // Unclosed or stray brackets, an HTML comment and a list item as content are here too.
  const std::string sources[] = {
      "[[em:x]]",        "a [[em:**b**]] c", "[[em:]]",          "[[em: ]]",        "[[x:y]]",
      "\\[[em:x]]",    "[[em:[[em:x]]]]",   "[[em:\na]]",       "[[em:\n\n]]",    "[[kern:1em:x]]",
      "[[kern:x:y]]",    "[[warichu:- a]]",   "[[no-break:\n]]",  "[[em",             "]] [[",
      "[[em:x]\n]",     "a\n> [[em:\n> b]]", "[[em:<!--c-->]]",  "[[em:\n  ]] [[em:z]]", "[[br]]",
  };
  // A sentinel: the walk left the paragraph alone exactly when its children are still this
  // one-string array.
  const Json unbuilt = Json::array({"unbuilt"});
  for (const std::string& source : sources) {
    for (const size_t quotes : {size_t{0}, size_t{1}}) {
      // The paragraph spans the whole source. In the quoted form, the block quote gets the same
      // span and the paragraph becomes its only child.
      const SourceSpan span{0, static_cast<uint32_t>(source.size())};
      Json tree = {{"type", "paragraph"}, {"span", to_json(span)}, {"children", unbuilt}};
      if (quotes == 1) tree = {{"type", "blockquote"}, {"span", to_json(span)}, {"children", Json::array({tree})}};
      lower_markdown_inside_quv(tree, source);
      const Json& children = quotes == 1 ? tree["children"][0]["children"] : tree["children"];
      // rebuilds_paragraph must agree with what the walk actually did, both bare and inside one
      // quote.
      EXPECT_EQ(rebuilds_paragraph(source, span, quotes), children != unbuilt) << source << " in " << quotes;
    }
  }
}

// Two inputs must give a result that tests false: a start given as a string instead of an integer,
// and an empty span over an empty source.
TEST(BracketMacros, ParagraphSpanWithoutIntegerStartGivesNothing) {
  EXPECT_FALSE(markdown_paragraph_children("[[em:x]]", Json{{"startByte", "0"}}));
  EXPECT_FALSE(markdown_paragraph_children("", Json{{"startByte", 0}, {"endByte", 0}}));
}

TEST(BracketMacros, FragmentOfWhiteSpaceGivesOneTextNode) {
  // A fragment of white space only, read as starting at source byte 4, becomes one text node
  // spanning 4 to 7. as_written turns its compact span into the object form used in the
  // expectation. An empty fragment gives no nodes.
  EXPECT_EQ(as_written(Json(markdown_fragment_children(" \n ", 4))),
            Json::parse(R"j([{"type":"text","value":" \n ","span":{"startByte":4,"endByte":7}}])j"));
  EXPECT_EQ(Json(markdown_fragment_children("", 4)), Json::array());
}

// Runs `body` on a thread with a small stack, so that recursion per nesting level would
// overflow it. Sanitizer builds have larger frames everywhere (GCC and clang announce
// AddressSanitizer differently).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUV_TEST_ASAN)
// 256 << 10 bytes (256 KiB) under AddressSanitizer.
constexpr size_t SMALL_STACK = 256 << 10;
#else
// 64 << 10 bytes (64 KiB) otherwise.
constexpr size_t SMALL_STACK = 64 << 10;
#endif

// Runs `body` on a new thread with SMALL_STACK bytes of stack, then waits for it. The thread
// receives the address of `body`, which stays valid because the join happens before this frame
// returns. The capture-free lambda converts to the plain function pointer that pthread_create
// takes. If the thread cannot be created, the ASSERT ends the test.
template <class Body>
void on_small_stack(Body body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, SMALL_STACK);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<Body*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// "x" inside `depth` em macros.
std::string nested_em(int depth) {
  // Each level adds 7 bytes, so depth 3 gives "[[em:[[em:[[em:x]]]]]]", 22 bytes.
  std::string source;
  for (int i = 0; i < depth; ++i) source += "[[em:";
  source += "x";
  for (int i = 0; i < depth; ++i) source += "]]";
  return source;
}

// For depth 200 the source is 200 * 7 + 1 = 1401 bytes. Through level MAX_MACRO_DEPTH, each em's
// span starts 5 bytes per level in and ends 2 bytes per level short of the end, so the level 1 em
// spans 5 to 1399. The ems below that, down to level 2 * MAX_MACRO_DEPTH - 1, carry no span.
TEST(BracketMacros, DeepNestingRunsOnTheHeap) {
  constexpr int depth = 200;
  const std::string source = nested_em(depth);

  // The parse itself runs on the small stack; writing the deep tree as text is not part of
  // this stage. The walk follows 32 levels; the content below them is lowered as it parses,
  // and the inline scanner follows another 32 levels, each a node without a span but the
  // first. Deeper, the text stays as written.
  Document document;
  // document is captured by reference and assigned on the thread; the join inside on_small_stack
  // makes the result visible here.
  on_small_stack([&] { document = parse_document_without_provenance(source); });
  ASSERT_EQ(document.children.size(), 1u);
  const Json* node = &document.children[0]["children"];
  for (int level = 0; level < 2 * MAX_MACRO_DEPTH; ++level) {
    ASSERT_TRUE(node->is_array() && node->size() == 1) << "level " << level;
    const Json& em = (*node)[0];
    ASSERT_EQ(em["type"], "em") << "level " << level;
    if (level <= MAX_MACRO_DEPTH) {
      ASSERT_EQ(node_span_bounds(em).start, 5 * level);
      ASSERT_EQ(node_span_bounds(em).end, source.size() - 2 * level);
    } else {
      ASSERT_FALSE(em.contains("span")) << "level " << level;
    }
    node = &em["children"];
  }
  // After 2 * MAX_MACRO_DEPTH ems, the inner 200 - 2 * MAX_MACRO_DEPTH macros stay unparsed, as
  // one text node holding their source.
  const std::string rest = nested_em(depth - 2 * MAX_MACRO_DEPTH);
  EXPECT_EQ(*node, Json::parse(R"j([{"type":"text","value":")j" + rest + R"j("}])j"));
}

// Nesting far past what the scanners follow gives a tree that every writer can walk.
TEST(BracketMacros, VeryDeepNestingReachesTheWriters) {
  // 20000 levels, far deeper than the scanners follow. The tree must still pass through parse_json
  // and render_html, which walk it to the bottom.
  const std::string source = nested_em(20000);
  const Json output = parse(source);
  const Json* node = &output["document"]["children"][0]["children"];
  int levels = 0;
  // Counts the chain of single-em children; it must stop at 2 * MAX_MACRO_DEPTH, where one text
  // node holds the rest.
  for (; node->size() == 1 && (*node)[0]["type"] == "em"; node = &(*node)[0]["children"]) ++levels;
  EXPECT_EQ(levels, 2 * MAX_MACRO_DEPTH);
  ASSERT_EQ(node->size(), 1u);
  EXPECT_EQ((*node)[0]["type"], "text");
  EXPECT_TRUE(render_html(source).ends_with("</html>")) << "HTML written";
}

// A block quote paragraph of many lines, a macro on each: the spans of the last line still
// count the quote markers of all the lines before it.
TEST(BracketMacros, ManyQuotedLinesKeepTheirSpans) {
  // Each of the 2000 lines adds "[[em:x]]\n> ", 11 bytes, and gives two children: the em, and a
  // text node for the line break whose span also covers the next line's quote marker. The last em
  // adds one more child.
  std::string source = "> ";
  for (int i = 0; i < 2000; ++i) source += "[[em:x]]\n> ";
  source += "[[em:y]]";
  const Json children = first_paragraph_children(source);
  ASSERT_EQ(children.size(), 2u * 2000 + 1);
  // The final "[[em:y]]" is the source's last 8 bytes, and "y" sits 5 bytes into it, from end - 3
  // to end - 2.
  const auto end = static_cast<uint32_t>(source.size());
  EXPECT_EQ(children.back(),
            Json::parse(R"j({"type":"em","mark":"﹅","span":{"startByte":)j" + std::to_string(end - 8) +
                        R"j(,"endByte":)j" + std::to_string(end) + R"j(},"children":[{"type":"text","value":"y",)j" +
                        R"j("span":{"startByte":)j" + std::to_string(end - 3) + R"j(,"endByte":)j" +
                        std::to_string(end - 2) + "}}]}"));
}

// 20000 openers with no closer form no macro: the whole source comes back as one text node with
// its value unchanged.
TEST(BracketMacros, ManyUnclosedOpenersStayText) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "[[em:";
  const Json children = first_paragraph_children(source);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]["value"], source);
}

}  // namespace
}  // namespace quv
