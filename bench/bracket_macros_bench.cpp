// What re-reading paragraphs for bracket macros across Markdown costs on the parse road.
//
// Prose with macros around Markdown (em around strong, kern around emphasis, warichu,
// trailing footnote calls) against the same prose without any "[[", then the cases that
// must stay linear in the paragraph length: many openers without a closer, and many closed
// "[[" that name no macro, and deep nesting (a content on one line that opens with a macro
// is walked without a parse of its own, so the depth costs no re-reading).
#include "operations.h"
#include "parse/parse_output.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeated(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Paragraphs of about 400 bytes, each holding four macros across Markdown.
std::string prose(bool with_macros, size_t paragraphs) {
  const std::string_view macro_line =
      "彼は[[em:**決して**]]忘れないと言った。[[kern:0.25em:*間*]]を空けて、"
      "[[warichu:割注の*中身*]]を添え、[[em:・:[[kern:1em:**入れ子**]]]]で結ぶ。[^1]\n\n";
  const std::string_view plain_line =
      "彼は**決して**忘れないと言った。*間*を空けて、割注の*中身*を添え、"
      "**入れ子**で結ぶ。彼は**決して**忘れないと言った。[^1]\n\n";
  return repeated(with_macros ? macro_line : plain_line, paragraphs) + "[^1]: 注。\n";
}

void run(benchmark::State& state, const std::string& source) {
  for (auto _ : state) benchmark::DoNotOptimize(quv::parse_json(source));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_ProseWithMacros(benchmark::State& state) {
  run(state, prose(true, static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ProseWithMacros)->Arg(250)->Arg(2500);

void BM_ProseWithoutMacros(benchmark::State& state) {
  run(state, prose(false, static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ProseWithoutMacros)->Arg(250)->Arg(2500);

void BM_UnclosedOpeners(benchmark::State& state) {
  run(state, repeated("[[em:", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_UnclosedOpeners)->Arg(2000)->Arg(20000);

void BM_ClosedOpenersNamingNoMacro(benchmark::State& state) {
  run(state, repeated("[[x:a]]", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_ClosedOpenersNamingNoMacro)->Arg(2000)->Arg(20000);

void BM_DeepNesting(benchmark::State& state) {
  const auto depth = static_cast<size_t>(state.range(0));
  run(state, repeated("[[em:", depth) + "x" + repeated("]]", depth));
}
BENCHMARK(BM_DeepNesting)->Arg(50)->Arg(100)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
