// Markdown parse throughput, parse-output throughput and linearity.
//
// Corpora of at least 1 MB: the CommonMark spec text repeated, and a generated Japanese novel
// with headings, ruby and emphasis; the closing table gives each stage's throughput. The
// pathological inputs run at 1x and 10x size; the second table gives their time per megabyte,
// which stays flat when parsing is linear. throughput_bench sets every operation beside
// libcmark-gfm.
//
//   markdown_bench                              everything
//   markdown_bench --benchmark_filter=Patho     only the linearity cases
#include "markdown/markdown.h"
#include "operations.h"
#include "parse/parse_output.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

constexpr size_t kCorpusBytes = 2 << 20;

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; i++) out += piece;
  return out;
}

std::string spec_corpus() {
  std::ifstream in(MARKDOWN_SPEC_TEXT, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string spec = text.str();
  if (spec.empty()) {
    std::fprintf(stderr, "cannot read %s (run npm ci)\n", MARKDOWN_SPEC_TEXT);
    std::exit(1);
  }
  std::string out;
  while (out.size() < kCorpusBytes) out += spec + "\n";
  return out;
}

// A novel of chapters, scenes and paragraphs; every piece is drawn by a fixed linear
// congruential sequence, so the corpus is the same on every run.
std::string novel_corpus() {
  static const char* const narration[] = {
      "吾輩は猫である。", "名前はまだ無い。", "どこで生れたかとんと見当がつかぬ。",
      "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
      "窓の外では雨が静かに降り続いていた。", "彼女は古い手紙を読み返した。",
      "遠くで汽笛が鳴り、町はゆっくりと目を覚ました。", "誰もその理由を知らなかった。"};
  static const char* const rubies[] = {"{漢字|かんじ}", "{東京|とうきょう}", "{薔薇|ばら}",
                                       "{憂鬱|ゆう|うつ}", "{檸檬|れもん}", "{紫陽花|あじさい}"};
  static const char* const dialogue[] = {"「おはよう」", "「そんなことはない」と彼は言った。",
                                         "「また明日」", "「本当に？」"};
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  std::string out;
  for (int chapter = 1; out.size() < kCorpusBytes; chapter++) {
    out += "# 第" + std::to_string(chapter) + "章　" + rubies[next(6)] + "の季節\n\n";
    for (int scene = 1; scene <= 4; scene++) {
      out += "## " + std::to_string(scene) + "\n\n";
      for (int paragraph = 0; paragraph < 12; paragraph++) {
        int sentences = 2 + static_cast<int>(next(5));
        for (int i = 0; i < sentences; i++) {
          switch (next(6)) {
            case 0: out += std::string("*") + narration[next(8)] + "*"; break;
            case 1: out += std::string("**") + rubies[next(6)] + "**の" + narration[next(8)]; break;
            case 2: out += dialogue[next(4)]; break;
            case 3: out += rubies[next(6)]; [[fallthrough]];
            default: out += narration[next(8)];
          }
        }
        out += "\n\n";
      }
    }
  }
  return out;
}

struct Corpus {
  const char* name;
  std::string text;
};

const std::vector<Corpus>& corpora() {
  static const std::vector<Corpus> all{{"commonmark-spec", spec_corpus()}, {"japanese-novel", novel_corpus()}};
  return all;
}

// Runs `parse` over corpus `state.range(0)`.
template <typename Parse>
void parse_corpus(benchmark::State& state, Parse parse) {
  const Corpus& corpus = corpora()[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(parse(corpus.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.text.size()));
  state.SetLabel(corpus.name);
}

// The parser alone: text to the typed tree.
void BM_MarkdownParseTree(benchmark::State& state) {
  parse_corpus(state, [](const std::string& text) { return markdown::parse_tree(text); });
}
// The parser and the tree's JSON form, as later stages read it.
void BM_MarkdownParse(benchmark::State& state) {
  parse_corpus(state, [](const std::string& text) { return markdown::parse(text); });
}
// The whole parse output.
void BM_ParseJson(benchmark::State& state) {
  parse_corpus(state, [](const std::string& text) { return quv::parse_json(text); });
}
BENCHMARK(BM_MarkdownParseTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_MarkdownParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ParseJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Inputs known to make Markdown parsers quadratic, built at about `bytes` long.
struct Pathology {
  const char* name;
  std::function<std::string(size_t bytes)> make;
};

std::string nested_list_line(size_t bytes) { return repeat("- ", bytes / 2) + "a\n"; }

const std::vector<Pathology>& pathologies() {
  auto runs = [](std::string piece) {
    return [piece](size_t bytes) { return repeat(piece, bytes / piece.size()); };
  };
  static const std::vector<Pathology> all = {
      {"*a **a with closers", [](size_t bytes) { return repeat("*a **a ", bytes / 14) + repeat(" b** b*", bytes / 14); }},
      {"a_", runs("a_ ")},
      {"_a", runs("_a ")},
      {"a]", runs("a]")},
      {"[a", runs("[a")},
      {"*a_", runs("*a_ ")},
      {"a**b c*", [](size_t bytes) { return "a**b" + repeat("c* ", bytes / 3); }},
      {"[ a_", runs("[ a_")},
      {"[ (](", runs("[ (](")},
      {"nested [ ]", [](size_t bytes) { return repeat("[", bytes / 2) + "a" + repeat("]", bytes / 2); }},
      {"nested >", [](size_t bytes) { return repeat("> ", bytes / 2) + "a\n"; }},
      {"nested lists", nested_list_line},
      {"nested list lines", [](size_t bytes) {
         // Each level on its own line, two spaces deeper: 1,000 levels are about 1 MB.
         std::string text;
         for (size_t i = 0; text.size() < bytes; i++) text += std::string(2 * i, ' ') + "- a\n";
         return text;
       }},
      {"backtick runs", [](size_t bytes) {
         std::string text;
         for (size_t i = 1; text.size() < bytes; i++) text += repeat("`", i) + "a";
         return text;
       }},
      {"[a](<b", runs("[a](<b")},
      {"[a](b", runs("[a](b")},
      {"nested *", [](size_t bytes) { return repeat("*", bytes / 2) + "a" + repeat("*", bytes / 2); }},
      {"table rows", [](size_t bytes) { return "| a | b | c |\n|---|:-:|--:|\n" + repeat("| x | *y* | z |\n", bytes / 16); }},
      {"table columns", [](size_t bytes) {
         size_t columns = bytes / 16;
         return repeat("| a ", columns) + "|\n" + repeat("|---", columns) + "|\n" + repeat("| x ", columns) + "|\n" +
                repeat("| y ", columns) + "|\n";
       }},
      {"reference definitions", [](size_t bytes) {
         std::string text;
         for (size_t i = 0; text.size() < bytes; i++)
           text += "[r" + std::to_string(i) + "]: /u" + std::to_string(i) + " \"t\"\n\n[r" + std::to_string(i) + "]\n\n";
         return text;
       }},
  };
  return all;
}

constexpr size_t kPathologyBytes = 100 * 1000;

void BM_Pathological(benchmark::State& state) {
  const Pathology& pathology = pathologies()[state.range(0)];
  const std::string text = pathology.make(kPathologyBytes * state.range(1));
  for (auto _ : state) {
    // Every run starts from memory given back to the system, as in a fresh process: a small
    // input would otherwise reuse the pages of the previous run while a large one pays for
    // new pages, and the time per MB would compare memory states instead of algorithms.
    state.PauseTiming();
    ::malloc_trim(0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(markdown::parse_tree(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::string(pathology.name) + " x" + std::to_string(state.range(1)));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Pathological)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(pathologies().size()) - 1, 1), {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

// Records the time per iteration of every run, for the closing tables.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double seconds = 0;  // real time per iteration
    double bytes = 0;    // bytes per iteration, where set
  };
  std::map<std::string, Result> results;  // by name without the repetition count

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      double to_seconds = benchmark::GetTimeUnitMultiplier(run.time_unit);
      Result result{run.GetAdjustedRealTime() / to_seconds, 0};
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
        result.bytes = it->second.value * result.seconds;
      // Repetitions share a name; the fastest one is the least disturbed by other load.
      std::string name = run.benchmark_name();
      if (size_t repeats = name.find("/repeats:"); repeats != std::string::npos)
        name.erase(repeats, name.find('/', repeats + 1) - repeats);
      auto [it, fresh] = results.emplace(name, result);
      if (!fresh && result.seconds < it->second.seconds) it->second = result;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double megabytes_per_second(const RecordingReporter::Result& result) {
  return result.seconds > 0 ? result.bytes / result.seconds / 1e6 : 0;
}

void print_comparison(const RecordingReporter& reporter) {
  auto find = [&](const std::string& name) -> const RecordingReporter::Result* {
    auto it = reporter.results.find(name);
    return it == reporter.results.end() ? nullptr : &it->second;
  };
  std::printf("\nThroughput in MB/s, fastest of three runs: parse_tree is the parser alone (text to typed\n"
              "tree), parse adds the tree's JSON form, parse_json is the whole parse output.\n");
  std::printf("%-16s %10s %12s %12s %12s\n", "corpus", "bytes", "parse_tree", "parse", "parse_json");
  for (size_t i = 0; i < corpora().size(); i++) {
    const auto* tree = find("BM_MarkdownParseTree/" + std::to_string(i));
    const auto* parse = find("BM_MarkdownParse/" + std::to_string(i));
    const auto* json = find("BM_ParseJson/" + std::to_string(i));
    if (!tree || !parse || !json) continue;
    std::printf("%-16s %10zu %12.1f %12.1f %12.1f\n", corpora()[i].name, corpora()[i].text.size(),
                megabytes_per_second(*tree), megabytes_per_second(*parse), megabytes_per_second(*json));
  }

  std::printf("\nLinearity: markdown::parse_tree time per MB at 1x and 10x size (flat when linear).\n");
  std::printf("%-24s %10s %12s %12s %8s\n", "input", "bytes 1x", "ms/MB 1x", "ms/MB 10x", "10x/1x");
  for (size_t i = 0; i < pathologies().size(); i++) {
    const auto* one = find("BM_Pathological/" + std::to_string(i) + "/1");
    const auto* ten = find("BM_Pathological/" + std::to_string(i) + "/10");
    if (!one || !ten) continue;
    double per_mb_one = one->seconds * 1e3 / (one->bytes / 1e6);
    double per_mb_ten = ten->seconds * 1e3 / (ten->bytes / 1e6);
    std::printf("%-24s %10.0f %12.2f %12.2f %8.2f\n", pathologies()[i].name, one->bytes, per_mb_one, per_mb_ten,
                per_mb_ten / per_mb_one);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_comparison(reporter);
  benchmark::Shutdown();
  return 0;
}
