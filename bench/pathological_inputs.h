// Inputs that make a parser super-linear when it retries, re-reads or copies per opener, per
// closer or per level of nesting, each built at about a given number of bytes.
#pragma once

#include "bench_text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pathological {

struct Input {
  const char* name;
  std::function<std::string(size_t bytes)> make;
};

// `piece` repeated to about `bytes`.
inline std::function<std::string(size_t)> run(std::string piece) {
  // Integer division rounds the count down, so the result never exceeds `bytes`. For example,
  // "[[em:" is 5 bytes, so 1000 bytes gives 200 copies. A piece longer than `bytes` gives zero
  // copies.
  return [piece](size_t bytes) { return repeated(piece, static_cast<int64_t>(bytes / piece.size())); };
}

// `open` n times, "x", `close` n times: n levels of nesting in about `bytes`.
inline std::function<std::string(size_t)> nest(std::string open, std::string close) {
  return [open, close](size_t bytes) {
    // Each level costs one opener plus one closer. For example, "[[em:" and "]]" make 7 bytes, so
    // 7000 bytes gives 1000 levels, and about 7001 bytes once the "x" is added.
    const auto levels = static_cast<int64_t>(bytes / (open.size() + close.size()));
    // The "x" sits inside the innermost pair, so the deepest opener is not directly followed by
    // its closer.
    return repeated(open, levels) + "x" + repeated(close, levels);
  };
}

// `piece` at the start of each of many short lines.
inline std::function<std::string(size_t)> lines(std::string piece) { return run(piece + "a\n"); }

// The table is built once, on the first call, and returned by reference. Every generator captures
// its pieces by value, so it holds no reference to the temporaries it was made from.
inline const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      // Nesting and runs of the QUV constructs.
      {"nested [[em:", nest("[[em:", "]]")},
      {"nested [[warichu:", nest("[[warichu:", "]]")},
      {"nested [[kern:", nest("[[kern:1em:", "]]")},
      {"nested [[no-break:", nest("[[no-break:", "]]")},
      {"nested [[em: spaced", nest("[[em: ", " ]]")},
      {"nested [[em: on lines", nest("[[em:\n", "]]")},
      {"[[em:x]] run", run("[[em:x]]")},
      {"[[em:**x**]] run", run("[[em:**x**]]")},
      {"[[em: run", run("[[em:")},
      {"[[kern: run", run("[[kern:")},
      {"[[ run", run("[[")},
      {"]] run", run("]]")},
      {"[[x]] run", run("[[x]]")},
      {"{ run", run("{")},
      {"| run", run("|")},
      {"} run", run("}")},
      {"{a| run", run("{a|")},
      {"{a|b} run", run("{a|b}")},
      {"^ run", run("^")},
      {"^a run", run("^a")},
      {"^1^ run", run("^1^")},
      {"《《 run", run("《《")},
      {"《《a》》 run", run("《《a》》")},
      {"<!-- run", run("<!--")},
      {"--> run", run("-->")},
      {"<!--a--> run", run("<!--a-->")},
      {"<!-- lines", lines("<!--")},
      {"[[em: lines", lines("[[em:")},
      {"<!-- then { run", [](size_t bytes) { return "<!--" + repeated("{a|", static_cast<int64_t>(bytes / 3)); }},
      {"<!-- then 《《 run", [](size_t bytes) { return "<!--" + repeated("《《", static_cast<int64_t>(bytes / 6)); }},
      {"> [[em:x]] lines", [](size_t bytes) { return "> " + repeated("[[em:x]]\n> ", static_cast<int64_t>(bytes / 11)); }},
      {"> <!--a--> lines", [](size_t bytes) { return "> " + repeated("a<!--b-->\n> ", static_cast<int64_t>(bytes / 12)); }},
      {"[[pagebreak]] lines", run("\n[[pagebreak]]\n")},
      {"[[indent:2]] lines", run("[[indent:2]]\na\n\n")},
      {"\\[[em:x]] run", run("\\[[em:x]]")},
      {"\\{a|b} run", run("\\{a|b}")},
      {"&amp; run", run("&amp;")},
      {"[^1] calls", [](size_t bytes) { return repeated("[^1]", static_cast<int64_t>(bytes / 4)) + "\n\n[^1]: a\n"; }},
      {"[[em:x]][^1] run", [](size_t bytes) {
         // "[[em:x]][^1]" is 12 bytes, hence bytes / 12 copies. The definition after a blank line
         // gives every [^1] call a note to refer to.
         return repeated("[[em:x]][^1]", static_cast<int64_t>(bytes / 12)) + "\n\n[^1]: a\n";
       }},
      {"hard breaks", run("a  \n")},
      {"list items", run("- a\n")},
      // Runs and nesting of the Markdown constructs.
      {"[ run", run("[")},
      {"[a run", run("[a")},
      {"a] run", run("a]")},
      {"]( run", run("](")},
      {"[ (]( run", run("[ (](")},
      {"[ a_ run", run("[ a_")},
      {"a_ run", run("a_ ")},
      {"_a run", run("_a ")},
      {"![ run", run("![")},
      {"[^ run", run("[^")},
      {"[a](b run", run("[a](b")},
      {"[a](<b run", run("[a](<b")},
      {"nested [ ]", nest("[", "]")},
      {"* run", run("*")},
      {"_ run", run("_")},
      {"~ run", run("~")},
      {"*a **a closers", [](size_t bytes) {
         // Each half repeats a 7-byte piece bytes / 14 times, so together they come to about
         // `bytes`. Every opener comes before any closer: 14000 bytes gives 1000 of each.
         return repeated("*a **a ", static_cast<int64_t>(bytes / 14)) + repeated(" b** b*", static_cast<int64_t>(bytes / 14));
       }},
      {"*a_ run", run("*a_ ")},
      {"a**b c* run", [](size_t bytes) { return "a**b" + repeated("c* ", static_cast<int64_t>(bytes / 3)); }},
      {"nested *", nest("*", "*")},
      {"` run", run("`")},
      {"`a run", run("`a")},
      {"backtick runs", [](size_t bytes) {
         std::string text;
         // Run i has i backticks and then "a", so the lengths go 1, 2, 3 and on, and k runs take
         // about k²/2 bytes. The loop stops at the first size of at least `bytes`, so it can
         // overshoot by one run.
         for (int64_t i = 1; text.size() < bytes; i++) text += repeated("`", i) + "a";
         return text;
       }},
      {"< run", run("<")},
      {"<a run", run("<a")},
      {"| table rows", [](size_t bytes) {
         // The header and delimiter rows fix three columns. Each body row is 16 bytes, so `bytes`
         // yields about bytes / 16 rows.
         return "| a | b | c |\n|---|:-:|--:|\n" + repeated("| x | *y* | z |\n", static_cast<int64_t>(bytes / 16));
       }},
      {"| table columns", [](size_t bytes) {
         // Each column adds 4 bytes to each of the four rows, 16 in all, so 16000 bytes gives 1000
         // columns across every row.
         const auto columns = static_cast<int64_t>(bytes / 16);
         return repeated("| a ", columns) + "|\n" + repeated("|---", columns) + "|\n" + repeated("| x ", columns) +
                "|\n" + repeated("| y ", columns) + "|\n";
       }},
      {"nested >", [](size_t bytes) { return repeated("> ", static_cast<int64_t>(bytes / 2)) + "a\n"; }},
      {"nested lists", [](size_t bytes) { return repeated("- ", static_cast<int64_t>(bytes / 2)) + "a\n"; }},
      {"nested list lines", [](size_t bytes) {
         // Each level on its own line, two spaces deeper: 1,000 levels are about 1 MB.
         std::string text;
         // Line i is 2i spaces plus "- a\n", so n lines take about n² + 3n bytes. The loop stops
         // once the text reaches `bytes`.
         for (size_t i = 0; text.size() < bytes; i++) text += std::string(2 * i, ' ') + "- a\n";
         return text;
       }},
      {"reference definitions", [](size_t bytes) {
         std::string text;
         // Label i appears exactly once as a definition with a title and once as a use. Labels
         // never repeat, so the number of distinct definitions grows with `bytes`.
         for (size_t i = 0; text.size() < bytes; i++)
           text += "[r" + std::to_string(i) + "]: /u" + std::to_string(i) + " \"t\"\n\n[r" + std::to_string(i) + "]\n\n";
         return text;
       }},
  };
  return all;
}

}  // namespace pathological
