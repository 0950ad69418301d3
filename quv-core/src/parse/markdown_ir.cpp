#include "parse/markdown_ir.h"

#include "ir/invariant.h"
#include "parse/lowering.h"

#include <markdown/node_keys.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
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

// The lowering of text node `n`, whose raw start may reach back to `floor`.
LoweredText lower_text_node(const markdown::Tree& tree, const markdown::Node& n, size_t length, size_t floor,
                            const TextLowering& lowering) {
  const SourceSpan span = clamped_span(n, length);
  const std::span<const uint32_t> map(tree.source_maps.data() + n.source_map.offset, n.source_map.size);
  const std::optional<SourceSpan> own = span.startByte <= span.endByte ? std::optional(span) : std::nullopt;
  return lower_text_value(lowering.source, TextNodeInput{tree.str(n.value), own, span.startByte, floor, map},
                          lowering.comments);
}

// A lowered text node into its parent's children: its parts go straight in, a text that
// stays one node is built without the map of its value. `later` siblings follow it in the
// Markdown tree.
void push_lowered_text(const markdown::Tree& tree, const markdown::Node& n, size_t length, LoweredText&& lowered,
                       size_t later, Json::array_t& siblings) {
  const SourceSpan span = clamped_span(n, length);
  const std::string_view value = tree.str(n.value);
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

// A text node of the tree to lower, and where its raw start may reach back to.
struct TextTask {
  uint32_t node;
  size_t floor;
};

// Where the raw start of a text child may reach back to over backslashes: the parent's start,
// or past the sibling before it; never into the parent's delimiters. The walks of the tree
// below keep it for each parent being walked.
struct Floors {
  size_t floor;
  std::optional<uint32_t> previous_end;

  static size_t of_parent(const markdown::Node& n, size_t length, size_t parent_floor) {
    const SourceSpan span = clamped_span(n, length);
    return span.startByte <= span.endByte ? span.startByte : parent_floor;
  }
  // The floor of the next child, `n`, which then stands before the children after it.
  size_t next_child(const markdown::Node& n, size_t length) {
    const size_t child = previous_end ? std::max<size_t>(floor, *previous_end) : floor;
    previous_end = clamped_span(n, length).endByte;
    return child;
  }
};

// The text nodes below parent `id`, in the order the IR walk meets them, with their floors.
std::vector<TextTask> text_tasks(const markdown::Tree& tree, size_t length, uint32_t id) {
  std::vector<TextTask> tasks;
  struct Frame {
    uint32_t next;
    Floors floors;
  };
  std::vector<Frame> stack{{tree.nodes[id].first_child, {Floors::of_parent(tree.nodes[id], length, 0), std::nullopt}}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == kNoNode) {
      stack.pop_back();
      continue;
    }
    const uint32_t child = top.next;
    const markdown::Node& n = tree.nodes[child];
    top.next = n.next_sibling;
    const size_t floor = top.floors.next_child(n, length);
    if (markdown::is_parent(n.type))
      stack.push_back({n.first_child, {Floors::of_parent(n, length, floor), std::nullopt}});
    else if (n.type == NodeType::text)
      tasks.push_back({child, floor});
  }
  return tasks;
}

// Worker threads beside the calling one: the walk that builds the tree around the lowered
// texts stays on the calling thread, so more find little to do.
constexpr unsigned MAX_LOWERING_WORKERS = 3;
// Text nodes a thread takes at a time.
constexpr size_t LOWERING_BATCH = 32;

struct LoweredTexts {
  std::vector<TextTask> tasks;
  std::vector<LoweredText> results;  // one for each task
};

// The lowerings of the text nodes below parent `id` when there are enough of them to share
// among threads, in the order of `text_tasks`; otherwise nothing, and the walk lowers each
// node as it meets it. Each lowering reads only the tree and the source, so the results are
// the same however the threads share the nodes.
std::optional<LoweredTexts> lowered_in_parallel(const markdown::Tree& tree, size_t length, uint32_t id,
                                                const TextLowering& lowering) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) return std::nullopt;
  size_t bytes = 0;
  for (const markdown::Node& n : tree.nodes)
    if (n.type == NodeType::text) bytes += n.value.size;
  if (bytes < lowering.parallel_from) return std::nullopt;

  LoweredTexts out{text_tasks(tree, length, id), {}};
  const std::vector<TextTask>& tasks = out.tasks;
  std::vector<LoweredText>& results = out.results;
  results.resize(tasks.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t from = next.fetch_add(LOWERING_BATCH); from < tasks.size(); from = next.fetch_add(LOWERING_BATCH))
      for (size_t i = from; i < std::min(tasks.size(), from + LOWERING_BATCH); ++i)
        results[i] = lower_text_node(tree, tree.nodes[tasks[i].node], length, tasks[i].floor, lowering);
  };
  const unsigned count = std::min(cores - 1, MAX_LOWERING_WORKERS);
  // Declared before the threads: each arena goes after its worker has been joined.
  std::vector<JsonWorkerArena> arenas(count);
  std::vector<std::exception_ptr> failures(count + 1);
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (unsigned w = 0; w < count; ++w) {
    try {
      workers.emplace_back([&, w] {
        const JsonWorkerScope scope(arenas[w]);
        try {
          work();
        } catch (...) {
          failures[w] = std::current_exception();
          next = tasks.size();
        }
      });
    } catch (...) {
      break;  // without more threads the others share the nodes
    }
  }
  try {
    work();
  } catch (...) {
    failures[count] = std::current_exception();
    next = tasks.size();
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return out;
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
    Floors floors;
    size_t later;  // children of the Markdown node not yet built
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t node_id, size_t parent_floor) {
    const markdown::Node& n = tree.nodes[node_id];
    // The children array holds at least one entry per Markdown child: its room is made once.
    size_t count = 0;
    for (uint32_t child = n.first_child; child != kNoNode; child = tree.nodes[child].next_sibling) ++count;
    Json::array_t children;
    children.reserve(count);
    stack.push_back({node_ir(tree, n, length), std::move(children), n.first_child,
                     {Floors::of_parent(n, length, parent_floor), std::nullopt}, count});
  };
  std::optional<LoweredTexts> lowered;
  if (lowering) lowered = lowered_in_parallel(tree, length, id, *lowering);
  size_t next_lowered = 0;
  open(id, 0);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != kNoNode) {
      const uint32_t child = top.next;
      const markdown::Node& n = tree.nodes[child];
      top.next = n.next_sibling;
      --top.later;
      const size_t floor = top.floors.next_child(n, length);
      if (markdown::is_parent(n.type)) {
        open(child, floor);
      } else if (lowering && n.type == NodeType::text) {
        LoweredText text;
        if (lowered) {
          // The walk meets the text nodes in the order of the tasks, with the same floors.
          expect(next_lowered < lowered->tasks.size() && lowered->tasks[next_lowered].node == child &&
                     lowered->tasks[next_lowered].floor == floor,
                 "text nodes are lowered in walk order");
          text = std::move(lowered->results[next_lowered++]);
        } else {
          text = lower_text_node(tree, n, length, floor, *lowering);
        }
        push_lowered_text(tree, n, length, std::move(text), top.later, top.children);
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
