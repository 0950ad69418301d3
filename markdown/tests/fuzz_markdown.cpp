// libFuzzer target over the parse entry: every input, under every construct setting, must
// give a root whose positions are sound (start <= end, inside the parent and the text) and
// whose depth stays walkable, and its inline content parsed on worker threads beforehand must
// give the tree of one thread. Built only with -DQUV_FUZZ=ON (clang):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQUV_FUZZ=ON -DQUV_SANITIZE=ON
//   cmake --build build-fuzz --target fuzz_markdown
//   node markdown/tests/oracle/mdast-oracle.mjs --seeds seeds --conformance ../shared/conformance
//   build-fuzz/markdown/tests/fuzz_markdown -max_total_time=600 -max_len=4096 corpus seeds
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"

namespace {

using nlohmann::json;

constexpr size_t kWalkableDepth = 1000;

void fail() { __builtin_trap(); }

size_t offset_of(const json& node, const char* which) {
  const json& point = node.at("position").at(which);
  const json& offset = point.at("offset");
  if (!offset.is_number_unsigned() || !point.at("line").is_number_unsigned() || point.at("line") == 0 ||
      !point.at("column").is_number_unsigned() || point.at("column") == 0)
    fail();
  return offset.get<size_t>();
}

void check_tree(const json& root, size_t size) {
  if (!root.is_object() || root.value("type", "") != "root") fail();
  struct Item {
    const json* node;
    size_t depth, start, end;  // the parent's range
  };
  std::vector<Item> stack{{&root, 1, 0, size}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (item.depth > kWalkableDepth || !item.node->is_object() || !item.node->contains("type")) fail();
    size_t start = offset_of(*item.node, "start");
    size_t end = offset_of(*item.node, "end");
    if (start > end || start < item.start || end > item.end) fail();
    auto children = item.node->find("children");
    if (children == item.node->end()) continue;
    if (!children->is_array()) fail();
    for (const auto& child : *children) stack.push_back({&child, item.depth + 1, start, end});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  markdown::Options gfm;
  check_tree(markdown::parse(text, gfm), size);
  markdown::Options plain = markdown::Options::commonmark();
  plain.frontmatter = true;
  check_tree(markdown::parse(text, plain), size);
  markdown::Options maps;
  maps.text_source_maps = true;
  maps.frontmatter = true;
  markdown::Options beside = maps;
  beside.parallel_inline_from = 0;
  if (markdown::parse(text, beside) != markdown::parse(text, maps)) fail();
  return 0;
}
