// Comment layer costs: a source without an opener pays one substring search; a paragraph of
// many short comments scans, restores and filters in time linear in their number.
#include "parse/comments/comments.h"
#include "parse/parse_output.h"

#include <benchmark/benchmark.h>

#include "bench_text.h"
#include "operations.h"

#include <string>

namespace {

void BM_ScanWithoutOpener(benchmark::State& state) {
  const std::string source = repeated("plain text --> with <!- near misses\n", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::Comments::scan(source));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanWithoutOpener)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_ScanManyComments(benchmark::State& state) {
  const std::string source = repeated("a <!-- c --> ", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::Comments::scan(source));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanManyComments)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// Restoring and filtering one text node that holds the comments, without the Markdown
// parse of the whole document: the comments kept and then filtered (second argument 1), or
// dropped as they are restored (0).
void BM_RestoreAndFilterManyComments(benchmark::State& state) {
  const bool keep = state.range(1) != 0;
  const std::string source = repeated("a <!-- c --> ", state.range(0));
  const quv::Comments comments = quv::Comments::scan(source);
  const std::string masked = quv::Comments::mask(comments, source);
  const quv::Json span = quv::to_json(quv::SourceSpan{0, static_cast<uint32_t>(source.size())});
  for (auto _ : state) {
    quv::Json paragraph = {{"type", "paragraph"}, {"span", span}};
    paragraph["children"].push_back({{"type", "text"}, {"value", masked}, {"span", span}});
    quv::Json root = quv::Json::object();
    root["children"].push_back(std::move(paragraph));
    quv::Comments::restore(comments, root, source, masked, keep);
    if (keep) quv::filter_nodes(root["children"].get_ref<quv::Json::array_t&>());
    benchmark::DoNotOptimize(root);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RestoreAndFilterManyComments)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Complexity();

void BM_ParseManyComments(benchmark::State& state) {
  const std::string source = repeated("a <!-- c --> ", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quv::parse_json_with_options(source, true));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyComments)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
