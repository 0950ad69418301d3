// Pathological inputs through parse_json, render_html and the Markdown parser's parse_tree, and
// through libcmark-gfm's Markdown to HTML as a yardstick: time per MB and peak heap at two
// sizes ten times apart. When an operation is linear in its input, the time per MB stays flat
// and the peak heap grows with the input; the closing table shows both side by side. Inputs of
// a node every few bytes take a tree many times their size in any parser that builds one:
// the yardstick's rows show how many times in a widely used one.
//
//   pathological_bench                                   everything
//   pathological_bench --benchmark_filter='/1/'          only render_html
//   pathological_bench --benchmark_filter='/2/'          only the Markdown parser's parse_tree
//   pathological_bench --benchmark_filter='/3/'          only libcmark-gfm (when built with it)
//   pathological_bench --benchmark_filter='BM_Pathological/0/3/'   one input, parse_json
//
// The inputs are in pathological_inputs.h: nesting and runs of the openers and closers of
// every QUV and Markdown construct, long lines of one construct and many comments.
#if QUV_BENCH_CMARK
#include "cmark_reference.h"
#endif
#include "kept_storage.h"
#include "operations.h"
#include "pathological_inputs.h"

#include <benchmark/benchmark.h>
#include <markdown/markdown.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include <malloc.h>

// Peak heap: every allocation of the process goes through these replacements, which keep the
// bytes in use and their highest mark. mallinfo2 would count the allocator's arenas instead,
// with the pages freed but kept and without a peak; here the live bytes are exact at every
// allocation, so the peak of one call is its highest mark less what was live before it.
// Capacity reserved up front counts in full although its untouched pages cost nothing, so
// the run also reports the peak resident set (the kernel's high-water mark, reset before
// the call), which counts only the pages written.
namespace {
std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* counted_allocation(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const size_t live = live_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                      malloc_usable_size(block);
  size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block;
}

void counted_release(void* block) {
  if (block == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

#if QUV_BENCH_CMARK
// libcmark-gfm takes its blocks from the C library's allocator, not through operator new: its
// own allocator hook counts them alike.
void* counted_calloc(size_t count, size_t size) {
  void* block = counted_allocation(count * size);
  std::memset(block, 0, count * size);
  return block;
}
void* counted_realloc(void* block, size_t size) {
  void* moved = counted_allocation(size);
  if (block != nullptr) {
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    counted_release(block);
  }
  return moved;
}
cmark_mem counted_cmark_memory{counted_calloc, counted_realloc, counted_release};
#endif
}  // namespace

void* operator new(size_t size) { return counted_allocation(size); }
void* operator new[](size_t size) { return counted_allocation(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
void operator delete(void* block, size_t) noexcept { counted_release(block); }
void operator delete[](void* block, size_t) noexcept { counted_release(block); }

namespace {

// A "Vm...:" line of /proc/self/status in bytes, 0 when it cannot be read.
size_t status_bytes(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  size_t kilobytes = 0;
  const size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, key, key_length) == 0) kilobytes = std::strtoull(line + key_length, nullptr, 10);
  std::fclose(status);
  return kilobytes * 1024;
}

// Resets the resident set's high-water mark to the current resident set.
void reset_resident_peak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

constexpr size_t kSmallBytes = 100 * 1000;  // and ten times that

// parse_tree is the Markdown parser's own share of a parse: its tree, with the options a
// document's parse gives it.
enum Operation { kParseJson, kRenderHtml, kParseTree, kCmarkHtml, kOperationCount };
const char* const kOperationNames[] = {"parse_json", "render_html", "parse_tree", "cmark-gfm"};

size_t run(Operation operation, const std::string& text) {
  switch (operation) {
    case kParseJson: return quv::parse_json(text).size();
    case kRenderHtml: return quv::render_html(text).size();
#if QUV_BENCH_CMARK
    case kCmarkHtml: return cmark_html(text, &counted_cmark_memory);
#endif
    default: {
      markdown::Options options;
      options.frontmatter = true;
      options.text_source_maps = true;
      return markdown::parse_tree(text, options).nodes.size();
    }
  }
}

// Arguments: operation, input index, scale (1 or 10).
void BM_Pathological(benchmark::State& state) {
  const auto operation = static_cast<Operation>(state.range(0));
  const pathological::Input& input = pathological::inputs()[state.range(1)];
  const std::string text = input.make(kSmallBytes * state.range(2));
  size_t peak = 0;
  size_t resident = 0;
  size_t output = 0;
  for (auto _ : state) {
    // Every run starts from memory given back to the system, as in a fresh process: a small
    // input would otherwise reuse the pages of the previous run while a large one pays for
    // new pages, and the time per MB would compare memory states instead of algorithms.
    state.PauseTiming();
    release_kept_storage();
    ::malloc_trim(0);
    reset_resident_peak();
    const size_t resident_before = status_bytes("VmRSS:");
    const size_t before = live_bytes.load();
    peak_bytes.store(before);
    state.ResumeTiming();
    output = run(operation, text);
    benchmark::DoNotOptimize(output);
    state.PauseTiming();
    peak = std::max(peak, peak_bytes.load() - before);
    resident = std::max(resident, status_bytes("VmHWM:") - std::min(resident_before, status_bytes("VmHWM:")));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::string(kOperationNames[operation]) + " " + input.name + " x" + std::to_string(state.range(2)));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["output"] = static_cast<double>(output);
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["peak_rss"] = static_cast<double>(resident);
}
BENCHMARK(BM_Pathological)
    ->ArgsProduct({{kParseJson, kRenderHtml, kParseTree,
#if QUV_BENCH_CMARK
                    kCmarkHtml
#endif
                   },
                   benchmark::CreateDenseRange(0, static_cast<int>(pathological::inputs().size()) - 1, 1),
                   {1, 10}})
    ->Unit(benchmark::kMillisecond);

// Keeps the time, size and peak of every run for the closing table.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double seconds = 0;  // real time per iteration
    double bytes = 0;
    double output = 0;
    double peak = 0;
    double resident = 0;
  };
  std::map<std::string, Result> results;  // by benchmark name

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Result result;
      result.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto counter = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      result.bytes = counter("bytes");
      result.output = counter("output");
      result.peak = counter("peak_heap");
      result.resident = counter("peak_rss");
      results[run.benchmark_name()] = result;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_table(const RecordingReporter& reporter) {
  std::printf(
      "\nTime per MB of input at 100 KB and 1 MB (flat when linear); peak heap and peak resident set\n"
      "as multiples of the larger of the input and a third of the output (at most 10 when within\n"
      "bounds).\n");
  std::printf("%-12s %-24s %10s %10s %7s %8s %8s %8s %8s\n", "operation", "input", "ms/MB 1x", "ms/MB 10x",
              "10x/1x", "heap 1x", "heap 10x", "rss 1x", "rss 10x");
  for (int operation = 0; operation < kOperationCount; ++operation) {
    for (size_t i = 0; i < pathological::inputs().size(); ++i) {
      const std::string name = "BM_Pathological/" + std::to_string(operation) + "/" + std::to_string(i) + "/";
      auto one = reporter.results.find(name + "1");
      auto ten = reporter.results.find(name + "10");
      if (one == reporter.results.end() || ten == reporter.results.end()) continue;
      using Result = RecordingReporter::Result;
      auto per_mb = [](const Result& r) { return r.seconds * 1e3 / (r.bytes / 1e6); };
      auto bound = [](const Result& r) { return std::max(r.bytes, r.output / 3); };
      const Result& a = one->second;
      const Result& b = ten->second;
      std::printf("%-12s %-24s %10.2f %10.2f %7.2f %8.1f %8.1f %8.1f %8.1f\n", kOperationNames[operation],
                  pathological::inputs()[i].name, per_mb(a), per_mb(b), per_mb(b) / per_mb(a), a.peak / bound(a),
                  b.peak / bound(b), a.resident / bound(a), b.resident / bound(b));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  benchmark::Shutdown();
  return 0;
}
