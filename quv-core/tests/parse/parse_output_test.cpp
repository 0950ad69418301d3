/*
 * Tests the parser's JSON entry points. parse_json gives a fixed header of versions and
 * capabilities, then the document tree with byte spans and a diagnostics list. Setting the flag of
 * parse_json_with_options raises irVersion from 1.0 to 1.1. The tests compare whole output
 * strings, so key order and spacing are part of what they check. parse_document_without_provenance
 * yields the Document struct itself, and the last test runs the options entry on four threads at
 * once.
 */
#include "operations.h"
#include "parse/parse_driver.h"
#include "parse/parse_output.h"

#include <gtest/gtest.h>

#include <thread>

namespace quv {
namespace {

// The shared opening of every flag-off output; each test appends the document and diagnostics
// objects to it.
constexpr std::string_view kHead =
    R"({"irVersion":"1.0","syntaxVersion":"2.1","capabilities":{"quv":true,"commonMark":true,)"
    R"("gfm":true,"frontMatter":true,"sourceSpans":true},)";

TEST(ParseOutput, EmptySource) {
  EXPECT_EQ(parse_json(""), std::string(kHead) +
                                R"("document":{"span":{"startByte":0,"endByte":0},"children":[]},"diagnostics":[]})");
  std::string with_comments = parse_json_with_options("", true);
  EXPECT_TRUE(with_comments.starts_with(R"({"irVersion":"1.1","syntaxVersion":"2.1",)")) << with_comments;
  Document document = parse_document_without_provenance("");
  EXPECT_EQ(document.span, (SourceSpan{0, 0}));
  EXPECT_FALSE(document.frontmatter);
  EXPECT_TRUE(document.children.empty());
}

TEST(ParseOutput, PlainMarkdownBecomesTheTreeWithSpans) {
  // Keys inside nodes come out in alphabetical order (children, span, type, value and endByte
  // before startByte), while the document object keeps span before children.
  EXPECT_EQ(parse_json("a"),
            std::string(kHead) +
                R"("document":{"span":{"startByte":0,"endByte":1},"children":[{"children":[{"span":{"endByte":1,)"
                R"("startByte":0},"type":"text","value":"a"}],"span":{"endByte":1,"startByte":0},"type":"paragraph"}]},)"
                R"("diagnostics":[]})");
}

TEST(ParseOutput, OptionsFalseEqualsThePlainEntryAndTheFlagAloneSetsTheVersion) {
  // The three sources cover a comment, block structure and empty input; the flag-on output is
  // checked only for its version prefix here.
  for (std::string_view source : {"a <!-- c --> b", "# x\n\n- y\n", ""}) {
    EXPECT_EQ(parse_json(source), parse_json_with_options(source, false));
    EXPECT_TRUE(parse_json_with_options(source, true).starts_with(R"({"irVersion":"1.1")"));
  }
}

TEST(ParseOutput, TheSameSourceGivesTheSameTextOnEveryThread) {
  // The source mixes front matter, a non-ASCII heading, ruby, emphasis, a comment and a table, so
  // many parser paths run at once on every thread.
  const std::string source = "---\ntitle: A\n---\n# 見出し\n\n{漢字|かんじ} *a* <!-- c -->\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  const std::string expected = parse_json_with_options(source, true);
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot of results, so the vector needs no lock, and 50
      // repeats per thread widen the window in which calls overlap.
      for (int k = 0; k < 50; ++k) results[i] = parse_json_with_options(source, true);
    });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace quv
