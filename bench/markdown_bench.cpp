// Markdown parse throughput and parse-output throughput.
//
// Corpora of at least 1 MB: the CommonMark spec text repeated, and a generated Japanese novel
// with headings, ruby and emphasis; the closing table gives each stage's throughput.
// throughput_bench sets every operation beside libcmark-gfm; pathological_bench measures the
// pathological inputs.
#include "markdown/markdown.h"
#include "operations.h"
#include "parse/parse_output.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kCorpusBytes = 2 << 20;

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
