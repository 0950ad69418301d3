// Front matter and block-marker costs: the YAML reader is linear in the block's size and
// stops early on exponential aliases and deep nesting; the pre-check and the marker prepass
// are linear in the number of lines, also when many of them are "---" or marker lines.
#include "parse/block_markers.h"
#include "parse/frontmatter.h"

#include <benchmark/benchmark.h>

#include "bench_text.h"

#include <string>

namespace {

void BM_FrontmatterEntries(benchmark::State& state) {
  std::string yaml;
  for (int64_t i = 0; i < state.range(0); ++i)
    yaml += "key" + std::to_string(i) + ": [value, 1, 2.5, {nested: true}]\n";
  for (auto _ : state) benchmark::DoNotOptimize(quv::frontmatter_entries(yaml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * yaml.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FrontmatterEntries)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

void BM_FrontmatterAliasBomb(benchmark::State& state) {
  std::string yaml = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c < 'b' + state.range(0); ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    yaml += std::string(1, c) + ": &" + c + " [" + repeated("*" + prev + ", ", 8) + "*" + prev + "]\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(quv::frontmatter_entries(yaml));
}
BENCHMARK(BM_FrontmatterAliasBomb)->DenseRange(3, 9, 3);

void BM_FrontmatterDeepFlow(benchmark::State& state) {
  const std::string yaml = "a: " + repeated("[", state.range(0)) + repeated("]", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::frontmatter_entries(yaml));
}
BENCHMARK(BM_FrontmatterDeepFlow)->RangeMultiplier(10)->Range(100, 1000000);

void BM_PrecheckManyFenceLines(benchmark::State& state) {
  const std::string text = "intro\n" + repeated("---\nplain line\n", state.range(0));
  const auto lines = quv::split_lines(text);
  for (auto _ : state) benchmark::DoNotOptimize(quv::precheck_requires_literal_fallback(lines));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PrecheckManyFenceLines)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_MarkerPrepass(benchmark::State& state) {
  const std::string text = repeated("[[indent:2]]\ntext line\n[[blank]]\n", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::marker_prepass(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MarkerPrepass)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
