// Throughput of every operation beside libcmark-gfm in the same process, time per MB over
// input sizes, and peak heap per operation.
//
// Corpora: the novels of the shared benchmark folder (real Japanese prose with ruby and
// emphasis dots), and the GFM spec text ten times over with its front matter on the first copy
// only, so the copies after it are read as Markdown rather than as a second front matter block.
// The reference is libcmark-gfm parsing and rendering HTML with the table, strikethrough,
// autolink and tasklist extensions and footnotes on.
//
// Each timed iteration runs one of our operations and the reference on the same bytes, one
// after the other, the order swapped every iteration, so load from elsewhere on the machine
// falls on both alike. The closing tables give medians over every iteration of every run.
//
//   throughput_bench                                   everything, about a minute
//   throughput_bench --benchmark_min_time=5            more iterations per figure
//   throughput_bench --benchmark_repetitions=3         repeat every run
//   throughput_bench --benchmark_filter=Throughput     one part (Throughput, Linearity, PeakMemory)
#include "cmark_reference.h"
#include "kept_storage.h"
#include "operations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

// Heap counting. The executable's own malloc family forwards to the C library's allocator and,
// while `counting` is on, keeps the bytes in use and their peak, by each block's usable size.
// Since every heap allocation of the process goes through these (operator new in the C++
// runtime calls malloc; the YAML, zip and deflate libraries and libcmark-gfm call malloc,
// calloc and realloc directly), the figures cover the whole heap of an operation: our trees
// and strings, the libraries under it, and the output it returns. Memory mapped by other means
// (thread stacks, mmap by hand) is not counted. The archive writers deflate on worker threads
// as well, so the counters are atomic. Sanitizer builds bring their own allocator; there the counting
// is left out and the memory table says so.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define THROUGHPUT_BENCH_COUNTS_HEAP 0
#else
#define THROUGHPUT_BENCH_COUNTS_HEAP 1
#endif

namespace {

struct HeapCounter {
  std::atomic<bool> counting{false};
  std::atomic<int64_t> in_use{0};  // bytes allocated minus bytes freed since counting began
  std::atomic<int64_t> peak{0};

  void start() {
    in_use = 0;
    peak = 0;
    counting = true;
  }
  void add(int64_t bytes) {
    const int64_t now = in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  void remove(int64_t bytes) { in_use.fetch_sub(bytes, std::memory_order_relaxed); }
};
HeapCounter heap;

#if THROUGHPUT_BENCH_COUNTS_HEAP
inline void count_allocated(void* p) {
  if (p && heap.counting.load(std::memory_order_relaxed))
    heap.add(static_cast<int64_t>(::malloc_usable_size(p)));
}
inline void count_freed(void* p) {
  if (p && heap.counting.load(std::memory_order_relaxed))
    heap.remove(static_cast<int64_t>(::malloc_usable_size(p)));
}
#endif

}  // namespace

#if THROUGHPUT_BENCH_COUNTS_HEAP
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  count_allocated(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  count_allocated(p);
  return p;
}
void* realloc(void* old, size_t size) {
  int64_t old_size =
      old && heap.counting.load(std::memory_order_relaxed) ? static_cast<int64_t>(::malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, size);
  if (p || size == 0) heap.remove(old_size);
  count_allocated(p);
  return p;
}
void* reallocarray(void* old, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, bytes);
}
void free(void* p) {
  count_freed(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  count_allocated(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(size_t size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The leading front matter block, "---" through the next "---" or "..." line with its line
// break, or nothing.
size_t front_matter_length(std::string_view text) {
  if (text.substr(0, 4) != "---\n") return 0;
  for (size_t line = 4; line < text.size();) {
    size_t end = text.find('\n', line);
    if (end == std::string_view::npos) return 0;
    std::string_view content = text.substr(line, end - line);
    if (content == "---" || content == "...") return end + 1;
    line = end + 1;
  }
  return 0;
}

// `count` copies of `text`, a blank line between them, the front matter kept on the first copy
// only: a second front matter block makes the whole document one literal paragraph, and the
// copies would measure that fallback instead of the prose.
std::string copies(const std::string& text, size_t count) {
  const std::string_view body = std::string_view(text).substr(front_matter_length(text));
  std::string out = text;
  for (size_t copy = 2; copy <= count; copy++) {
    out += "\n";
    out += body;
  }
  return out;
}

struct Corpus {
  const char* name;
  std::string text;  // empty when its file is missing
  std::string missing;
};

Corpus novels_corpus() {
  const std::string path = std::string(QUV_SHARED_DIR) + "/bench/novels.quv";
  std::string text = read_file(path);
  return {"novels", text, text.empty() ? "cannot read " + path : ""};
}

Corpus spec_corpus() {
  const std::string path = std::string(QUV_CONFORMANCE_DIR) + "/gfm-spec.txt";
  const std::string spec = read_file(path);
  if (spec.empty()) return {"gfm-spec x10", "", "cannot read " + path};
  return {"gfm-spec x10", copies(spec, 10), ""};
}

const std::vector<Corpus>& corpora() {
  static const std::vector<Corpus> all{novels_corpus(), spec_corpus()};
  return all;
}

// One of our operations: runs it on the text and gives its output's length.
struct Operation {
  const char* name;
  std::function<size_t(std::string_view)> run;
  double goal;  // the least throughput sought, as a share of the reference's
};

size_t archive_length(const quv::Result<std::string>& archive) { return archive.ok() ? archive->size() : 0; }

const std::vector<Operation>& operations() {
  auto text_format = [](const char* name, quv::TextFormat format) {
    return Operation{name,
                     [format](std::string_view text) {
                       return quv::render_text_format(text, format, "\xE3\x80\x80").size();
                     },
                     0.5};
  };
  static const std::vector<Operation> all{
      {"parse_json", [](std::string_view text) { return quv::parse_json(text).size(); }, 0.5},
      {"render_html", [](std::string_view text) { return quv::render_html(text).size(); }, 0.5},
      {"render_text", [](std::string_view text) { return quv::render_text(text).size(); }, 0.5},
      {"serialize_quv", [](std::string_view text) { return quv::serialize_quv(text).size(); }, 0.5},
      text_format("text_format txt", quv::TextFormat::Txt),
      text_format("text_format txt-ruby", quv::TextFormat::TxtRuby),
      text_format("text_format narou", quv::TextFormat::Narou),
      text_format("text_format kakuyomu", quv::TextFormat::Kakuyomu),
      text_format("text_format aozora", quv::TextFormat::Aozora),
      text_format("text_format note", quv::TextFormat::Note),
      {"render_epub", [](std::string_view text) { return archive_length(quv::render_epub(text)); }, 0.25},
      {"render_docx", [](std::string_view text) { return archive_length(quv::render_docx(text)); }, 0.25},
  };
  return all;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds of every timed call, by figure, over every run; read by the closing tables.
std::map<std::string, std::vector<double>> samples;

std::string key(std::string_view a, std::string_view b) { return std::string(a) + "|" + std::string(b); }

// Times `timed` by the clock; nothing outside the call is counted.
template <typename Call>
double time_call(Call&& timed) {
  auto start = Clock::now();
  benchmark::DoNotOptimize(timed());
  return seconds_since(start);
}

// Our operation and the reference on the same corpus, alternately.
void BM_Throughput(benchmark::State& state) {
  const Operation& operation = operations()[state.range(0)];
  const Corpus& corpus = corpora()[state.range(1)];
  if (corpus.text.empty()) {
    state.SkipWithError(corpus.missing.c_str());
    return;
  }
  std::vector<double>& ours = samples[key(operation.name, corpus.name)];
  std::vector<double>& reference = samples[key("cmark-gfm", std::string(operation.name) + "|" + corpus.name)];
  bool ours_first = true;
  for (auto _ : state) {
    double ours_seconds = 0, reference_seconds = 0;
    auto run_ours = [&] { ours_seconds = time_call([&] { return operation.run(corpus.text); }); };
    auto run_reference = [&] { reference_seconds = time_call([&] { return cmark_html(corpus.text); }); };
    if (ours_first) {
      run_ours();
      run_reference();
    } else {
      run_reference();
      run_ours();
    }
    ours_first = !ours_first;
    ours.push_back(ours_seconds);
    reference.push_back(reference_seconds);
    state.SetIterationTime(ours_seconds + reference_seconds);
  }
  const double megabytes = static_cast<double>(corpus.text.size()) / 1e6;
  state.counters["ours_MB/s"] = megabytes / median(ours);
  state.counters["cmark_MB/s"] = megabytes / median(reference);
  state.SetLabel(std::string(operation.name) + " on " + corpus.name);
}

// The novels cut or repeated to about `bytes`, ending at a paragraph boundary.
std::string novels_of_size(size_t bytes) {
  const std::string& novels = corpora()[0].text;
  std::string text = copies(novels, bytes / novels.size() + 1);
  size_t cut = text.rfind("\n\n", bytes);
  text.resize(cut == std::string::npos ? bytes : cut + 2);
  return text;
}

const std::vector<int64_t> kLinearitySizes{100 * 1000, 1000 * 1000, 10 * 1000 * 1000, 20 * 1000 * 1000};

// parse_json, render_html and the reference on the novels at one size, in turn; every call
// starts from memory given back to the system (what a thread keeps between operations too),
// as in a fresh process, so that a large input pays for its new pages as a small one does
// rather than one reusing the previous run's.
void BM_Linearity(benchmark::State& state) {
  if (corpora()[0].text.empty()) {
    state.SkipWithError(corpora()[0].missing.c_str());
    return;
  }
  const std::string text = novels_of_size(static_cast<size_t>(state.range(0)));
  const std::string size = std::to_string(state.range(0));
  const std::pair<const char*, std::function<size_t(std::string_view)>> calls[] = {
      {"parse_json", operations()[0].run},
      {"render_html", operations()[1].run},
      {"cmark-gfm", [](std::string_view text) { return cmark_html(text); }}};
  size_t first = 0;
  for (auto _ : state) {
    double total = 0;
    for (size_t i = 0; i < std::size(calls); i++) {
      const auto& [name, run] = calls[(first + i) % std::size(calls)];
      release_kept_storage();
      ::malloc_trim(0);
      double seconds = time_call([&] { return run(text); });
      samples[key(name, size)].push_back(seconds / (static_cast<double>(text.size()) / 1e6));
      total += seconds;
    }
    first = (first + 1) % std::size(calls);
    state.SetIterationTime(total);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetLabel("novels at " + size + " bytes");
}

struct Peak {
  double input = 0;
  double output = 0;
  double peak = 0;
};
std::map<std::string, Peak> peaks;  // by operation and corpus

// The peak heap of one call of an operation on a corpus, above what was in use before it.
void BM_PeakMemory(benchmark::State& state) {
  const bool reference = state.range(0) == static_cast<int64_t>(operations().size());
  const char* name = reference ? "cmark-gfm" : operations()[state.range(0)].name;
  const Corpus& corpus = corpora()[state.range(1)];
  if (corpus.text.empty()) {
    state.SkipWithError(corpus.missing.c_str());
    return;
  }
  if (!THROUGHPUT_BENCH_COUNTS_HEAP) {
    state.SkipWithError("heap counting is off under sanitizers");
    return;
  }
  for (auto _ : state) {
    // What is kept between operations (a thread's JSON arena and Markdown block storage, the
    // archives' deflate streams) goes first, so that the call's figure holds all the memory it
    // uses.
    release_kept_storage();
    heap.start();
    size_t output = reference ? cmark_html(corpus.text) : operations()[state.range(0)].run(corpus.text);
    heap.counting = false;
    peaks[key(name, corpus.name)] = {static_cast<double>(corpus.text.size()), static_cast<double>(output),
                                     static_cast<double>(heap.peak)};
    state.counters["peak_bytes"] = static_cast<double>(heap.peak);
  }
  state.SetLabel(std::string(name) + " on " + corpus.name);
}

// A corpus the parser reads as one literal paragraph would time that fallback rather than the
// parser; says so on standard error for each corpus and for the repeated novels.
void warn_on_literal_fallback() {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& corpus : corpora())
    if (!corpus.text.empty()) texts.emplace_back(corpus.name, corpus.text);
  if (!corpora()[0].text.empty()) texts.emplace_back("novels x2", novels_of_size(2 * corpora()[0].text.size()));
  for (const auto& [name, text] : texts)
    if (quv::parse_json(text).find("\"_quvParserRecovery\":true") != std::string::npos)
      std::fprintf(stderr, "warning: %s is read as one literal paragraph\n", name.c_str());
}

void register_benchmarks() {
  const int64_t operation_count = static_cast<int64_t>(operations().size());
  const int64_t corpus_count = static_cast<int64_t>(corpora().size());
  benchmark::RegisterBenchmark("BM_Throughput", BM_Throughput)
      ->ArgsProduct({benchmark::CreateDenseRange(0, operation_count - 1, 1),
                     benchmark::CreateDenseRange(0, corpus_count - 1, 1)})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Linearity", BM_Linearity)
      ->ArgsProduct({kLinearitySizes})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PeakMemory", BM_PeakMemory)
      ->ArgsProduct({benchmark::CreateDenseRange(0, operation_count, 1),
                     benchmark::CreateDenseRange(0, corpus_count - 1, 1)})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void print_throughput() {
  std::printf("\nThroughput in MB/s, median of every alternating run on the same bytes (ratio = ours /\n"
              "cmark-gfm, Markdown to HTML with table, strikethrough, autolink, tasklist and footnotes).\n");
  std::printf("%-22s %-14s %9s %9s %10s %7s %6s %5s\n", "operation", "corpus", "bytes", "ours", "cmark-gfm", "ratio",
              "goal", "met");
  for (const auto& operation : operations()) {
    for (const auto& corpus : corpora()) {
      auto ours = samples.find(key(operation.name, corpus.name));
      auto reference = samples.find(key("cmark-gfm", std::string(operation.name) + "|" + corpus.name));
      if (ours == samples.end() || reference == samples.end() || ours->second.empty()) continue;
      double megabytes = static_cast<double>(corpus.text.size()) / 1e6;
      double ours_rate = megabytes / median(ours->second);
      double reference_rate = megabytes / median(reference->second);
      double ratio = ours_rate / reference_rate;
      std::printf("%-22s %-14s %9zu %9.1f %10.1f %6.3fx %5.2fx %5s\n", operation.name, corpus.name, corpus.text.size(),
                  ours_rate, reference_rate, ratio, operation.goal, ratio >= operation.goal ? "yes" : "no");
    }
  }
}

void print_linearity() {
  std::printf("\nTime per MB (ms) of the novels cut at a paragraph boundary or repeated, median of every run;\n"
              "flat across a row when the time is linear in the size.\n");
  std::printf("%-12s", "call");
  for (int64_t size : kLinearitySizes) std::printf(" %10.1fMB", static_cast<double>(size) / 1e6);
  std::printf(" %10s\n", "max/min");
  for (const char* name : {"parse_json", "render_html", "cmark-gfm"}) {
    std::vector<double> row;
    for (int64_t size : kLinearitySizes) {
      auto found = samples.find(key(name, std::to_string(size)));
      if (found != samples.end() && !found->second.empty()) row.push_back(median(found->second) * 1e3);
    }
    if (row.size() != kLinearitySizes.size()) continue;
    std::printf("%-12s", name);
    for (double per_megabyte : row) std::printf(" %12.2f", per_megabyte);
    std::printf(" %10.2f\n", *std::max_element(row.begin(), row.end()) / *std::min_element(row.begin(), row.end()));
  }
}

void print_peak_memory() {
  if (!THROUGHPUT_BENCH_COUNTS_HEAP) {
    std::printf("\nPeak memory: not measured under sanitizers.\n");
    return;
  }
  std::printf("\nPeak heap of one call above what was in use before it (every malloc, calloc, realloc and\n"
              "operator new of the process, output included), in bytes and as a multiple of the input and\n"
              "output sizes; the bound is 10x the input or 3x the output, whichever is larger.\n");
  std::printf("%-22s %-14s %12s %12s %9s %9s %9s %5s\n", "operation", "corpus", "output", "peak", "/input",
              "/output", "/bound", "met");
  std::vector<const char*> names;
  for (const auto& operation : operations()) names.push_back(operation.name);
  names.push_back("cmark-gfm");
  for (const char* name : names) {
    for (const auto& corpus : corpora()) {
      auto found = peaks.find(key(name, corpus.name));
      if (found == peaks.end()) continue;
      const Peak& peak = found->second;
      double bound = std::max(10 * peak.input, 3 * peak.output);
      std::printf("%-22s %-14s %12.0f %12.0f %8.1fx %8.1fx %8.2fx %5s\n", name, corpus.name, peak.output, peak.peak,
                  peak.peak / peak.input, peak.output > 0 ? peak.peak / peak.output : 0.0, peak.peak / bound,
                  std::string_view(name) == "cmark-gfm" ? "" : peak.peak <= bound ? "yes" : "no");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A short run by default: flags given on the command line come later and win.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_min_time=1")};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  warn_on_literal_fallback();
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  print_throughput();
  print_linearity();
  print_peak_memory();
  benchmark::Shutdown();
  return 0;
}
