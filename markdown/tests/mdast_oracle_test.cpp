// Our mdast trees (default options: every GFM construct on) against the reference parser's,
// on the CommonMark examples, the conformance files' examples and a generated corpus.
// Trees are compared on keys, values, types and byte offsets; lines and columns are checked
// on their own against the offsets. MD_EXAMPLE and MD_VERBOSE select and detail cases
// (oracle_cases.h).
#include <gtest/gtest.h>

#include "markdown/markdown.h"
#include "oracle_cases.h"

#include <fstream>
#include <set>

namespace {

using nlohmann::json;

bool starts_with_bom(const std::string& text) { return text.rfind("\xEF\xBB\xBF", 0) == 0; }

json parse_case(const json& c) {
  markdown::Options options;
  options.frontmatter = c.value("frontmatter", false);
  return markdown::parse(c["markdown"].get<std::string>(), options);
}

// One case: where the reference failed (deep nesting), ours must still give a root;
// otherwise the trees must be equal.
std::vector<std::string> compare_case(const json& c) {
  const std::string markdown = c["markdown"];
  json tree;
  try {
    tree = parse_case(c);
  } catch (const std::exception& error) {
    return {std::string("parse threw: ") + error.what()};
  }
  if (!c.contains("mdast")) {
    if (tree.value("type", "") != "root") return {"the reference failed and ours gave no root"};
    return {};
  }
  json ours = mdtest::reduce_tree(tree);
  std::vector<std::string> faults = mdtest::tree_differences(ours, c["mdast"], markdown, starts_with_bom(markdown));
  if (!faults.empty() && mdtest::verbose()) {
    faults.push_back("ours:      " + ours.dump());
    faults.push_back("reference: " + c["mdast"].dump());
  }
  return faults;
}

bool has_unplaced_node(const json& node) {
  if (!node.contains("position")) return true;
  for (const auto& child : node.value("children", json::array()))
    if (has_unplaced_node(child)) return true;
  return false;
}

void report(const char* what, const std::vector<json>& cases, const mdtest::Check& check) {
  ASSERT_FALSE(cases.empty()) << "no cases for " << what << ": the oracle files were not written";
  mdtest::Outcome outcome = mdtest::run_cases(cases, check);
  std::printf("%s: %zu of %zu cases pass, %zu fail\n", what, outcome.passed, outcome.passed + outcome.failed,
              outcome.failed);
  EXPECT_EQ(outcome.failed, 0u) << outcome.report << what << ": " << outcome.passed << " of "
                                << outcome.passed + outcome.failed << " cases pass";
}

TEST(MdastOracle, CommonMarkExamples) {
  report("mdast commonmark", mdtest::load_cases("commonmark.json"), compare_case);
}

TEST(MdastOracle, ConformanceFileExamples) {
  report("mdast conformance files", mdtest::load_cases("conformance.json"), compare_case);
}

// The corpus cases listed in oracle/corpus-deliberate-differences.txt, by number.
std::set<int> deliberate_corpus_differences() {
  std::set<int> numbers;
  std::ifstream list(MD_DELIBERATE_DIFFERENCES);
  std::string line;
  while (std::getline(list, line))
    if (!line.empty() && line[0] != '#') numbers.insert(std::stoi(line));
  return numbers;
}

// Every corpus case must match, except the deliberate differences (where the reference is
// wrong), which are reported apart; one that matches now is a stale entry and fails.
TEST(MdastOracle, GeneratedCorpus) {
  const std::set<int> deliberate = deliberate_corpus_differences();
  std::vector<json> strict, listed;
  for (const json& c : mdtest::load_cases("corpus.json"))
    (deliberate.count(c.value("number", -1)) ? listed : strict).push_back(c);
  report("mdast corpus", strict, compare_case);
  size_t still_different = 0;
  for (const json& c : listed) {
    if (!mdtest::selected(c)) continue;
    if (compare_case(c).empty())
      ADD_FAILURE() << mdtest::case_name(c) << " matches now: remove it from corpus-deliberate-differences.txt";
    else
      ++still_different;
  }
  std::printf("mdast corpus: %zu deliberate differences (corpus-deliberate-differences.txt)\n", still_different);
}

// Inline content parsed beforehand on worker threads gives the tree of one thread, for each
// case and for all the cases as one text.
TEST(MdastOracle, InlineContentParsedBesideGivesTheTreeOfOneThread) {
  markdown::Options one_thread;
  one_thread.text_source_maps = true;
  markdown::Options beside = one_thread;
  beside.parallel_inline_from = 0;
  std::string all;
  for (const char* file : {"commonmark.json", "conformance.json", "corpus.json"}) {
    for (const json& c : mdtest::load_cases(file)) {
      const std::string markdown = c["markdown"];
      all += markdown + "\n\n";
      if (markdown::parse(markdown, beside) != markdown::parse(markdown, one_thread))
        ADD_FAILURE() << mdtest::case_name(c) << " differs when parsed beside";
    }
  }
  EXPECT_EQ(markdown::parse(all, beside).dump(), markdown::parse(all, one_thread).dump());
}

// The allow-list: inputs on which the reference is wrong in a known way. The reference must
// still show its blemish there (else the entry is stale), and ours must not copy it.
TEST(MdastOracle, KnownReferenceBlemishes) {
  report("mdast reference blemishes", mdtest::load_cases("blemishes.json"),
         [](const json& c) -> std::vector<std::string> {
           const std::string blemish = c["blemish"];
           bool shown = false;
           if (blemish == "deep-nesting") {
             shown = !c.contains("mdast");
           } else if (blemish == "leading-bom") {
             shown = c.contains("mdast") && c["mdast"]["position"][0] == 3;
           } else if (blemish == "autolink-without-position") {
             shown = c.contains("mdast") && has_unplaced_node(c["mdast"]);
           }
           if (!shown) return {"the reference no longer shows the blemish \"" + blemish + "\": drop the entry"};
           return compare_case(c);
         });
}

// Lines and columns agree with the offsets on every node of every case.
TEST(MdastOracle, PositionsAgreeWithOffsets) {
  for (const char* file : {"commonmark.json", "conformance.json", "corpus.json", "blemishes.json"}) {
    report(file, mdtest::load_cases(file), [](const json& c) -> std::vector<std::string> {
      json tree;
      try {
        tree = parse_case(c);
      } catch (const std::exception& error) {
        return {std::string("parse threw: ") + error.what()};
      }
      std::string fault = mdtest::position_fault(tree, c["markdown"].get<std::string>());
      if (fault.empty()) return {};
      return {fault};
    });
  }
}

}  // namespace
