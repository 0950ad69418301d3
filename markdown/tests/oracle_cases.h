// The reference cases of the conformance tests and the comparison of our trees with them.
//
// The cases are written at build time by oracle/mdast-oracle.mjs (see its header): each has a
// "suite", a "number", the "markdown" input, the reference tree in reduced form ("mdast", or
// "error" when the reference failed), and for the CommonMark suite the expected "html" and
// the reference tree with every extension off ("commonmarkMdast").
//
// Selecting cases while debugging: MD_EXAMPLE=12 (one number), MD_EXAMPLE=10-20 (a range)
// or MD_EXAMPLE=commonmark:12 (a number within one suite); MD_VERBOSE=1 prints both whole
// trees of each failing case.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mdtest {

// The cases of one oracle file (commonmark.json, conformance.json, corpus.json). A missing
// file is a test failure reported by the caller (an empty list).
std::vector<nlohmann::json> load_cases(std::string_view file_name);

// Whether MD_EXAMPLE selects this case.
bool selected(const nlohmann::json& test_case);

// "commonmark 12 (Tabs)": how a failure names its case.
std::string case_name(const nlohmann::json& test_case);

// The input, quoted with C escapes and cut to a readable length.
std::string quoted_input(std::string_view text);

// Our tree in the reduced form of the reference: "position" becomes [start, end] byte offsets;
// every other key stays as it is (a null we produce is a difference).
nlohmann::json reduce_tree(const nlohmann::json& node);

// The differences between our reduced tree and the reference's, as short lines (empty when
// the trees are equal). A node that has no position in the reference (the reference makes
// some autolink literals in a pass after parsing and gives them none) is compared without
// it, but ours must carry a range inside its parent's and after its previous sibling, and a
// text node's range must hold exactly its value. `source` is the parsed text.
std::vector<std::string> tree_differences(const nlohmann::json& ours, const nlohmann::json& reference,
                                          std::string_view source, bool leading_bom);

// Checks each "position" of our full tree: line and column agree with the offset (lines
// end at LF, CR LF or CR; the column counts bytes from 1). Returns the first fault, or "".
std::string position_fault(const nlohmann::json& tree, std::string_view source);

// Runs `check` on every selected case and reports the failures (number, input, short diff)
// and the count passed. `check` returns the lines that describe a failure, none on success.
struct Outcome {
  size_t passed = 0;
  size_t failed = 0;
  std::string report;
};
using Check = std::function<std::vector<std::string>(const nlohmann::json& test_case)>;
Outcome run_cases(const std::vector<nlohmann::json>& cases, const Check& check);

// Whether MD_VERBOSE is set.
bool verbose();

}  // namespace mdtest
