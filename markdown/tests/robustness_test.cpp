// Inputs known to make Markdown parsers slow, deep or wrong, at a moderate size: each parses
// to a sound tree (no crash, bounded depth, text kept), with a spot check of its shape.
// Whether time stays linear is measured by bench/markdown_bench.cpp, not here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "markdown/markdown.h"
#include "markdown/tree.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// Trees deeper than this could overflow the stack of the later stages that walk them.
constexpr size_t kWalkableDepth = 1000;

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; i++) out += piece;
  return out;
}

// Walks the tree without recursion (it may be deep when the parser is wrong).
struct Summary {
  size_t depth = 0;
  std::string text;  // every text node's value, in document order
  std::map<std::string, size_t> types;
  bool positions_sound = true;
};

Summary summarize(const json& root, size_t source_size) {
  Summary summary;
  std::vector<std::pair<const json*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    summary.depth = std::max(summary.depth, depth);
    const std::string type = node->value("type", "");
    summary.types[type]++;
    if (type == "text") summary.text += node->value("value", "");
    try {
      size_t start = node->at("position").at("start").at("offset");
      size_t end = node->at("position").at("end").at("offset");
      if (start > end || end > source_size) summary.positions_sound = false;
    } catch (const json::exception&) {
      summary.positions_sound = false;
    }
    auto children = node->find("children");
    if (children == node->end()) continue;
    for (auto it = children->rbegin(); it != children->rend(); ++it) stack.emplace_back(&*it, depth + 1);
  }
  return summary;
}

struct Case {
  const char* name;
  std::string input;
  std::function<void(const Summary&, const std::string& input)> check;
};

// The whole input, trimmed of its trailing space, is one text: no construct formed.
void all_text(const Summary& s, const std::string& input) {
  std::string trimmed = input.substr(0, input.find_last_not_of(" \n") + 1);
  EXPECT_EQ(s.text, trimmed);
  EXPECT_EQ(s.types.count("paragraph"), 1u);
}

std::vector<Case> cases() {
  constexpr size_t n = 20000;
  std::vector<Case> out;
  out.push_back({"emphasis openers with their closers", repeat("*a **a ", n) + repeat(" b** b*", n),
                 [](const Summary& s, const std::string&) {
                   EXPECT_GT(s.types.count("emphasis") + s.types.count("strong"), 0u);
                   EXPECT_EQ(std::count(s.text.begin(), s.text.end(), 'a'), static_cast<long>(2 * n));
                   EXPECT_EQ(std::count(s.text.begin(), s.text.end(), 'b'), static_cast<long>(2 * n));
                 }});
  out.push_back({"right-flanking underscores", repeat("a_ ", n), all_text});
  out.push_back({"left-flanking underscores", repeat("_a ", n), all_text});
  out.push_back({"closing brackets", repeat("a]", n), all_text});
  out.push_back({"opening brackets", repeat("[a", n), all_text});
  out.push_back({"star opener, underscore closer", repeat("*a_ ", n), all_text});
  out.push_back({"one opener, many closers", "a**b" + repeat("c* ", n), [](const Summary& s, const std::string&) {
                   EXPECT_EQ(std::count(s.text.begin(), s.text.end(), 'c'), static_cast<long>(n));
                 }});
  out.push_back({"brackets before underscores", repeat("[ a_", n), all_text});
  out.push_back({"bracket, parenthesis, link opener", repeat("[ (](", n), all_text});
  out.push_back({"50,000 nested brackets", repeat("[", 50000) + "a" + repeat("]", 50000), all_text});
  out.push_back({"50,000 nested block quotes", repeat("> ", 50000) + "a\n", [](const Summary& s, const std::string&) {
                   EXPECT_GT(s.types.at("blockquote"), 10u);
                   EXPECT_NE(s.text.find('a'), std::string::npos);
                 }});
  out.push_back({"1,000 nested list levels", [] {
                   std::string text;
                   for (size_t i = 0; i < 1000; i++) text += std::string(2 * i, ' ') + "- a\n";
                   return text;
                 }(),
                 [](const Summary& s, const std::string&) {
                   EXPECT_GT(s.types.at("list"), 10u);
                   EXPECT_EQ(std::count(s.text.begin(), s.text.end(), 'a'), 1000);
                 }});
  out.push_back({"backtick runs of growing length", [] {
                   std::string text;
                   for (size_t i = 1; i <= 300; i++) text += repeat("`", i) + "a";
                   return text;
                 }(),
                 all_text});
  out.push_back({"unclosed pointy destinations", repeat("[a](<b", n), all_text});
  out.push_back({"unclosed destinations", repeat("[a](b", n), all_text});
  out.push_back({"table with many rows", "| a | b | c |\n| - | - | - |\n" + repeat("| x | y | z |\n", 5000),
                 [](const Summary& s, const std::string&) {
                   EXPECT_EQ(s.types.at("table"), 1u);
                   EXPECT_EQ(s.types.at("tableRow"), 5001u);
                   EXPECT_EQ(s.types.at("tableCell"), 3u * 5001u);
                 }});
  out.push_back({"table with many columns", repeat("| a ", 3000) + "|\n" + repeat("|---", 3000) + "|\n" +
                                                 repeat("| x ", 3000) + "|\n",
                 [](const Summary& s, const std::string&) {
                   EXPECT_EQ(s.types.at("tableRow"), 2u);
                   EXPECT_EQ(s.types.at("tableCell"), 6000u);
                 }});
  out.push_back({"thousands of reference definitions", [] {
                   std::string text;
                   for (size_t i = 0; i < 5000; i++) text += "[r" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
                   return text + "\n[r4999] [r0] [r5000]\n";
                 }(),
                 [](const Summary& s, const std::string&) {
                   EXPECT_EQ(s.types.at("definition"), 5000u);
                   EXPECT_EQ(s.types.at("linkReference"), 2u);
                 }});
  out.push_back({"deeply nested emphasis", repeat("*", 30000) + "a" + repeat("*", 30000),
                 [](const Summary& s, const std::string&) { EXPECT_NE(s.text.find('a'), std::string::npos); }});
  out.push_back({"deeply nested links", repeat("[", 5000) + "a" + repeat("](/u)", 5000),
                 [](const Summary& s, const std::string&) { EXPECT_NE(s.text.find('a'), std::string::npos); }});
  return out;
}

TEST(MarkdownRobustness, PathologicalInputsGiveSoundTrees) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    json tree = markdown::parse(c.input);
    ASSERT_EQ(tree.value("type", ""), "root");
    Summary summary = summarize(tree, c.input.size());
    EXPECT_LE(summary.depth, kWalkableDepth);
    EXPECT_TRUE(summary.positions_sound);
    c.check(summary, c.input);
  }
}

// A NUL byte is replaced by U+FFFD in the tree's text; offsets still count the one byte.
TEST(MarkdownRobustness, NulBecomesReplacementCharacter) {
  struct NulCase {
    std::string input;
    const char* type;      // the node that holds the text
    std::string value;     // its value
    size_t start, end;     // its offsets
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<NulCase> table = {
      {"a\0b"s, "text", "a" + fffd + "b", 0, 3},
      {"# \0\n"s, "text", fffd, 2, 3},
      {"`\0`"s, "inlineCode", fffd, 0, 3},
      {"    \0\n"s, "code", fffd, 0, 5},
      {"&#0;", "text", fffd, 0, 4},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    json tree = markdown::parse(c.input);
    const json* found = nullptr;
    std::vector<const json*> stack{&tree};
    while (!stack.empty() && found == nullptr) {
      const json* node = stack.back();
      stack.pop_back();
      if (node->value("type", "") == c.type) found = node;
      if (node->contains("children"))
        for (const auto& child : (*node)["children"]) stack.push_back(&child);
    }
    ASSERT_NE(found, nullptr) << tree.dump();
    EXPECT_EQ(found->value("value", ""), c.value);
    EXPECT_EQ((*found)["position"]["start"]["offset"], c.start);
    EXPECT_EQ((*found)["position"]["end"]["offset"], c.end);
  }
  // A NUL in a link destination and in a definition label: kept as U+FFFD, no crash.
  json tree = markdown::parse("[a](\0)\n\n[\0]: /x\n\n[\0]\n"s);
  EXPECT_NE(tree.dump().find("\xEF\xBF\xBD"), std::string::npos);
}

// Short texts of odd line ends and stray bytes (invalid UTF-8 among them) give a root with
// sound positions and throw nothing.
TEST(MarkdownRobustness, OddBytesNeverFail) {
  const std::vector<std::string> inputs = {
      "",           "\n",         "\r",          "\r\n",          "\0"s,  "\xFF\xFE",
      "\xE3\x81",   "a\xC0\xAF",  "\t\t\t",      "> \r> b\r\r",   "- \r\n  - \r\n",     "|a|\r|-|\r|b|",
      "```\r\x80",  "[\xE3]: \x81", "\xEF\xBB\xBF", "*\xE3*",      "~~\xF0\x9F~~",        "<\xF4\x90\x80\x80>",
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    json tree = markdown::parse(input);
    ASSERT_EQ(tree.value("type", ""), "root");
    EXPECT_TRUE(summarize(tree, input.size()).positions_sound);
  }
  // An empty view with no bytes behind it, as a caller with nothing to parse may pass.
  EXPECT_EQ(markdown::parse(std::string_view()), markdown::parse(""));
}

// A parse reuses the storage the thread's parses before it left behind: every tree is the one
// a thread's first parse gives, whatever was parsed before it (a large document, a paragraph
// of more brackets and delimiters than the parse keeps room for, other line endings, other
// options).
TEST(MarkdownRobustness, ParsesOnOneThreadMatchFirstParses) {
  markdown::Options maps;
  maps.frontmatter = true;
  maps.text_source_maps = true;
  const std::string large =
      repeat("# Head *a*\n\n> - [x] item [ref]\n>   more `code`\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n"
             "```js\nx\n```\n\n[ref]: /url \"t\"\n\n[^n]: note\n\n    indented\n\n", 400);
  const std::vector<std::pair<std::string, markdown::Options>> texts = {
      {large, {}},
      {repeat("[a *b* [c](/u) _d ", 9000), maps},
      {"a\rb\r\r- c\r  d", maps},
      {"---\nk: v\n---\n*x*\r\ny", maps},
      {large, maps},
      {"plain", {}},
      {"> a\n\n1. b\n2. c\r\n", markdown::Options::commonmark()},
      {"", maps},
      {"[ref]\n", {}},
  };
  std::vector<std::string> first;
  for (const auto& [text, options] : texts) {
    std::string tree;
    std::thread([&] { tree = markdown::parse(text, options).dump(); }).join();
    first.push_back(tree);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(markdown::parse(texts[i].first, texts[i].second).dump(), first[i]);
  }
}

}  // namespace

// Strings taken over from other trees keep their offsets in order with the ones appended
// around them, an empty buffer among them, and each reads back whole.
TEST(MarkdownRobustness, AdoptedStringsReadBackBesideAppendedOnes) {
  markdown::Tree tree;
  std::vector<std::pair<markdown::Str, std::string>> written;
  auto append = [&](std::string s) { written.push_back({tree.add(s), s}); };
  auto adopt = [&](std::vector<std::string> parts) {
    std::string buffer;
    for (const std::string& part : parts) buffer += part;
    const uint32_t base = tree.adopt_strings(std::move(buffer));
    uint32_t at = base;
    for (const std::string& part : parts) {
      written.push_back({markdown::Str{at, static_cast<uint32_t>(part.size())}, part});
      at += static_cast<uint32_t>(part.size());
    }
  };
  adopt({"first", "", "block"});
  append("main one");
  append("main two");
  adopt({});
  adopt({"x"});
  adopt({"after", " empty"});
  append("main three");
  append("");
  append("main four");
  uint32_t next = 0;
  for (const auto& [str, text] : written) {
    EXPECT_EQ(str.offset, next) << text;
    EXPECT_EQ(tree.str(str), text);
    next = str.offset + str.size;
  }
  EXPECT_EQ(tree.strings_end(), next);
}

// Inline content parsed beforehand on worker threads gives the tree of one thread: with task
// boxes taken off before the parse, definitions and footnotes used before and after their
// places, source maps, tables (parsed in the build), leaves in lists and quotes, and leaves
// whose runs of references share their records.
TEST(MarkdownRobustness, InlineContentParsedBesideGivesTheTreeOfOneThread) {
  const std::string large =
      repeat("# Head *a* [ref] [^n]\n\n> - [x] item [ref]\n>   more `code` &amp; \\* www.a.com\n> - [ ]\n>   box alone\n\n"
             "| a | *b* |\n|:-|-:|\n| 1 | 2 |\n\nSetext **x**\n===\n\n1. [ ] x\n   [y]: /u\n\n"
             "[ref]: /url \"t\"\n\n[^n]: note *n*\n\n    indented\n\n", 300);
  for (const bool maps : {false, true}) {
    markdown::Options one_thread;
    one_thread.text_source_maps = maps;
    markdown::Options beside = one_thread;
    beside.parallel_inline_from = 0;
    const std::string shared = large + repeat("[^n][^n] [ref] [ref] *[^n]* [^n]\n\n", 300);
    for (const std::string& text : {large, shared, std::string("a *b*"), std::string("- [x]\n- [ ] c"), std::string()})
      EXPECT_EQ(markdown::parse(text, beside).dump(), markdown::parse(text, one_thread).dump()) << maps << text.size();
  }
}
