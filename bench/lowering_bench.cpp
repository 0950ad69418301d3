// What the Markdown lowering costs on the parse road.
//
// On a generated Japanese novel of about 1 MB (ruby with group and split readings,
// tate-chu-yoko, boten, em macros, escapes, references and paragraphs over several lines)
// and on the same novel without any QUV syntax, the run times the Markdown parse alone, the
// lowering alone (on a fresh copy of the parsed tree each time) and the whole parse output.
// The lowering's share of the parse road is the middle figure against the last.
// The scanner cases at the end show deep macro nesting and many unclosed openers staying
// linear in the text length.
#include "markdown/markdown.h"
#include "parse/inline_syntax.h"
#include "parse/lowering.h"
#include "parse/parse_output.h"

#include <benchmark/benchmark.h>

#include "bench_text.h"
#include "operations.h"

#include <string>
#include <vector>

namespace {

constexpr size_t kNovelBytes = 1 << 20;

// Sentences drawn by a fixed linear congruential sequence, so every run sees the same text.
std::string novel(bool with_quv) {
  static const char* const plain[] = {
      "朝の光が障子を透かして部屋に差し込んでいた。", "祖母は縁側で豆を剥いていた。",
      "駅前の商店街はまだ眠っている。", "川沿いの道を自転車で走った。",
      "その年の夏は、いつになく長かった。", "彼は黙って窓の外を見ていた。"};
  static const char* const quv[] = {
      "{紫陽花|あじさい}が咲いた。", "{東京|とう.きょう}へ行く。", "^12^月^3^日の朝だった。",
      "《《決して》》忘れない。", "[[em:・:約束]]を守る。", "\\{括弧|かっこ}は書いたまま。",
      "&#123;参照|さんしょう}もある。", "[[kern:0.25em:間]]を空ける。"};
  uint32_t state = 2024;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % n;
  };
  std::string out;
  out.reserve(kNovelBytes + 4096);
  for (int chapter = 1; out.size() < kNovelBytes; ++chapter) {
    out += "# 第" + std::to_string(chapter) + "章\n\n";
    for (int paragraph = 0; paragraph < 20; ++paragraph) {
      const int lines = 1 + static_cast<int>(next(3));
      for (int line = 0; line < lines; ++line) {
        if (line > 0) out += paragraph % 2 ? "\n  " : "\n";  // some continuation lines indented
        const int sentences = 2 + static_cast<int>(next(4));
        for (int i = 0; i < sentences; ++i)
          out += with_quv && next(3) == 0 ? quv[next(8)] : plain[next(6)];
      }
      out += "\n\n";
    }
  }
  return out;
}

const std::string& corpus(int64_t index) {
  static const std::string with_quv = novel(true);
  static const std::string without_quv = novel(false);
  return index == 0 ? with_quv : without_quv;
}

const char* label(int64_t index) { return index == 0 ? "novel-with-quv" : "novel-plain"; }

void BM_MarkdownParse(benchmark::State& state) {
  const std::string& text = corpus(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(markdown::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_MarkdownParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lowering(benchmark::State& state) {
  const std::string& text = corpus(state.range(0));
  const quv::Json parsed = markdown::parse(text);
  for (auto _ : state) {
    state.PauseTiming();
    quv::Json tree = parsed;
    state.ResumeTiming();
    quv::annotate_and_lower(tree, text, false);
    benchmark::DoNotOptimize(tree);
    state.PauseTiming();
    tree = nullptr;  // freeing the tree is not the lowering's cost
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_Lowering)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseJson(benchmark::State& state) {
  const std::string& text = corpus(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::parse_json(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_ParseJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScanNestedMacros(benchmark::State& state) {
  const std::string text = repeated("[[em:", state.range(0)) + "x" + repeated("]]", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::parse_inline_parts_with(text, false));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanNestedMacros)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_ScanUnclosedOpeners(benchmark::State& state) {
  const std::string text = repeated("[[em:", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::parse_inline_parts_with(text, false));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanUnclosedOpeners)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
