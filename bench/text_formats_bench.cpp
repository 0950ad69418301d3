// Platform text formats on documents with many footnotes: numbering every footnote call
// must cost one lookup, so time per footnote stays flat between the two sizes (ten times
// apart). HTML, which numbers its footnotes the same way, is the yardstick.
#include "operations.h"
#include "render/html_renderer.h"
#include "render/text_format_renderer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// `count` footnote calls in one paragraph, then their `count` definitions.
std::string footnotes(int64_t count) {
  std::string calls, definitions;
  for (int64_t i = 0; i < count; ++i) {
    const std::string label = std::to_string(i);
    calls += "x[^" + label + "]";
    definitions += "[^" + label + "]: note\n";
  }
  return calls + "\n\n" + definitions;
}

void run_format(benchmark::State& state, quv::TextFormat format) {
  const std::string source = footnotes(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::render_text_format(source, format, ""));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_FootnotesNarou(benchmark::State& state) { run_format(state, quv::TextFormat::Narou); }
void BM_FootnotesKakuyomu(benchmark::State& state) { run_format(state, quv::TextFormat::Kakuyomu); }
void BM_FootnotesAozora(benchmark::State& state) { run_format(state, quv::TextFormat::Aozora); }
void BM_FootnotesNote(benchmark::State& state) { run_format(state, quv::TextFormat::Note); }

void BM_FootnotesHtml(benchmark::State& state) {
  const std::string source = footnotes(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::render_html(source));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_FootnotesNarou)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootnotesKakuyomu)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootnotesAozora)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootnotesNote)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootnotesHtml)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
