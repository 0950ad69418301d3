#include "parse/markdown_ir.h"

#include "parse/lowering.h"

#include <markdown/node_keys.h>

#include <algorithm>
#include <vector>

namespace quv {

namespace {

using markdown::kNoNode;
using namespace std::string_view_literals;
using markdown::NodeType;

// The span of `n` with both offsets clamped to `length`.
SourceSpan clamped_span(const markdown::Node& n, size_t length) {
  auto clamp = [&](uint32_t offset) { return static_cast<uint32_t>(std::min<size_t>(offset, length)); };
  return SourceSpan{clamp(n.start.offset), clamp(n.end.offset)};
}

// The node's own keys and span, children left out.
Json node_ir(const markdown::Tree& tree, const markdown::Node& n, size_t length) {
  Json node = Json::object();
  // The node's keys, "span", and "children" on parents: its members are allocated once.
  node.get_ref<Json::object_t&>().reserve(markdown::node_key_count(n) + (markdown::is_parent(n.type) ? 2 : 1));
  markdown::set_node_keys(tree, n, node);
  node["span"] = to_json(clamped_span(n, length));
  return node;
}

// A text node lowered as it is built: its parts go straight into its parent's children, a
// text that stays one node is built without the map of its value.
// `later` siblings follow it in the Markdown tree.
void push_lowered_text(const markdown::Tree& tree, const markdown::Node& n, size_t length, size_t floor,
                       const TextLowering& lowering, size_t later, Json::array_t& siblings) {
  const SourceSpan span = clamped_span(n, length);
  const std::string_view value = tree.str(n.value);
  const std::span<const uint32_t> map(tree.source_maps.data() + n.source_map.offset, n.source_map.size);
  const std::optional<SourceSpan> own = span.startByte <= span.endByte ? std::optional(span) : std::nullopt;
  LoweredText lowered =
      lower_text_value(lowering.source, TextNodeInput{value, own, span.startByte, floor, map}, lowering.comments);
  switch (lowered.kind) {
    case LoweredText::Kind::Unchanged:
      siblings.push_back(json_object("span", to_json(span), "type", "text"sv, "value", value));
      return;
    case LoweredText::Kind::Literal:
      siblings.push_back(json_object("quvLiteral", true, "span",
                                     to_json(SourceSpan{lowered.literal_start, span.endByte}), "type", "text"sv,
                                     "value", std::move(lowered.literal_value)));
      return;
    case LoweredText::Kind::Parts:
      siblings.reserve(siblings.size() + lowered.parts.size() + later);
      for (Json& part : lowered.parts) siblings.push_back(std::move(part));
      return;
  }
}

}  // namespace

Json markdown_ir(const markdown::Tree& tree, size_t length, uint32_t id, const TextLowering* lowering) {
  if (id >= tree.nodes.size()) return Json::object();
  if (!markdown::is_parent(tree.nodes[id].type)) {
    Json node = node_ir(tree, tree.nodes[id], length);
    if (lowering) annotate_and_lower(node, lowering->source, false, lowering->comments);
    return node;
  }
  // Block quotes, lists and inline nodes nest deeply, so the walk keeps its own stack: each
  // frame is a parent node whose children are being built.
  struct Frame {
    Json node;
    Json::array_t children;
    uint32_t next;
    // Where the raw start of a text child may reach back to over backslashes: the parent's
    // start, or past the sibling before it; never into the parent's delimiters.
    size_t floor;
    std::optional<uint32_t> previous_end;
    size_t later;  // children of the Markdown node not yet built
  };
  std::vector<Frame> stack;
  auto child_floor = [&](const Frame& parent) {
    return parent.previous_end ? std::max<size_t>(parent.floor, *parent.previous_end) : parent.floor;
  };
  auto open = [&](uint32_t node_id, size_t parent_floor) {
    const markdown::Node& n = tree.nodes[node_id];
    const SourceSpan span = clamped_span(n, length);
    const size_t floor = span.startByte <= span.endByte ? span.startByte : parent_floor;
    // The children array holds at least one entry per Markdown child: its room is made once.
    size_t count = 0;
    for (uint32_t child = n.first_child; child != kNoNode; child = tree.nodes[child].next_sibling) ++count;
    Json::array_t children;
    children.reserve(count);
    stack.push_back({node_ir(tree, n, length), std::move(children), n.first_child, floor, std::nullopt, count});
  };
  open(id, 0);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != kNoNode) {
      const uint32_t child = top.next;
      const markdown::Node& n = tree.nodes[child];
      top.next = n.next_sibling;
      --top.later;
      const size_t floor = child_floor(top);
      top.previous_end = clamped_span(n, length).endByte;
      if (markdown::is_parent(n.type)) {
        open(child, floor);
      } else if (lowering && n.type == NodeType::text) {
        push_lowered_text(tree, n, length, floor, *lowering, top.later, top.children);
      } else {
        top.children.push_back(node_ir(tree, n, length));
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

std::optional<Json> first_block_ir(const markdown::Tree& tree, size_t length, const TextLowering* lowering) {
  if (tree.nodes.empty()) return std::nullopt;
  const uint32_t first = tree.nodes[0].first_child;
  if (first == kNoNode || !markdown::is_parent(tree.nodes[first].type)) return std::nullopt;
  return markdown_ir(tree, length, first, lowering);
}

Json parse_markdown_ir(std::string_view text, const markdown::Options& options, const TextLowering* lowering) {
  return markdown_ir(markdown::parse_tree(text, options), text.size(), 0, lowering);
}

}  // namespace quv
