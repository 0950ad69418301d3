// Warichu layout of one long run: plain prose, prose with kinsoku characters and a large
// capacity, and a run whose every boundary is forbidden. Each stays linear in the number of
// characters (up to the logarithm of the fragment search).
#include "render/warichu/warichu_html.h"
#include "render/warichu/warichu_layout.h"

#include <benchmark/benchmark.h>

#include "bench_text.h"

namespace {

quv::Json::array_t text_run(std::string_view piece, int64_t count) {
  quv::Json::array_t nodes;
  nodes.push_back({{"type", "text"}, {"value", repeated(piece, count)}});
  return nodes;
}

void run_layout(benchmark::State& state, std::string_view piece, uint64_t capacity) {
  const quv::Json::array_t nodes = text_run(piece, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::layout_warichu_with_options(nodes, {capacity, capacity}));
  state.SetComplexityN(state.range(0));
}

void BM_LayoutProse(benchmark::State& state) { run_layout(state, "あいうえおかきくけこ", 40); }
BENCHMARK(BM_LayoutProse)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_LayoutKinsokuWideCapacity(benchmark::State& state) { run_layout(state, "「かな」、ぁ。", 100000); }
BENCHMARK(BM_LayoutKinsokuWideCapacity)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

// No allowed boundary at all: one fragment, everything on its first line.
void BM_LayoutAllForbidden(benchmark::State& state) { run_layout(state, "「", 1); }
BENCHMARK(BM_LayoutAllForbidden)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// The HTML form, with the source attribute, of a long note in an emphasis wrapper.
void BM_RenderWrappedNote(benchmark::State& state) {
  quv::Json em = {{"type", "em"}, {"mark", "・"}};
  em["children"] = text_run("あいう、えお", state.range(0));
  const quv::Json::array_t nodes = {em};
  for (auto _ : state) {
    std::string out;
    quv::warichu::render(nodes, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RenderWrappedNote)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
