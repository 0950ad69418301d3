#include "parse/markdown_ir.h"

#include <markdown/node_keys.h>

#include <algorithm>
#include <vector>

namespace quv {

namespace {

using markdown::kNoNode;
using markdown::NodeType;

// The node's own keys and span, children left out.
Json node_ir(const markdown::Tree& tree, const markdown::Node& n, size_t length) {
  Json node = Json::object();
  // The node's keys, "span", and "children" on parents: its members are allocated once.
  node.get_ref<Json::object_t&>().reserve(markdown::node_key_count(n) + (markdown::is_parent(n.type) ? 2 : 1));
  markdown::set_node_keys(tree, n, node);
  auto clamp = [&](uint32_t offset) { return static_cast<uint32_t>(std::min<size_t>(offset, length)); };
  node["span"] = to_json(SourceSpan{clamp(n.start.offset), clamp(n.end.offset)});
  return node;
}

}  // namespace

Json markdown_ir(const markdown::Tree& tree, size_t length, uint32_t id) {
  if (id >= tree.nodes.size()) return Json::object();
  if (!markdown::is_parent(tree.nodes[id].type)) return node_ir(tree, tree.nodes[id], length);
  // Block quotes, lists and inline nodes nest deeply, so the walk keeps its own stack: each
  // frame is a parent node whose children are being built.
  struct Frame {
    Json node;
    Json::array_t children;
    uint32_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t node_id) {
    const markdown::Node& n = tree.nodes[node_id];
    stack.push_back({node_ir(tree, n, length), {}, n.first_child});
  };
  open(id);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != kNoNode) {
      const uint32_t child = top.next;
      top.next = tree.nodes[child].next_sibling;
      if (markdown::is_parent(tree.nodes[child].type)) {
        open(child);
      } else {
        top.children.push_back(node_ir(tree, tree.nodes[child], length));
      }
      continue;
    }
    Json node = std::move(top.node);
    node["children"] = std::move(top.children);
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().children.push_back(std::move(node));
  }
}

std::optional<Json> first_block_ir(const markdown::Tree& tree, size_t length) {
  if (tree.nodes.empty()) return std::nullopt;
  const uint32_t first = tree.nodes[0].first_child;
  if (first == kNoNode || !markdown::is_parent(tree.nodes[first].type)) return std::nullopt;
  return markdown_ir(tree, length, first);
}

Json parse_markdown_ir(std::string_view text, const markdown::Options& options) {
  return markdown_ir(markdown::parse_tree(text, options), text.size());
}

}  // namespace quv
