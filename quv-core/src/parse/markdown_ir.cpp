#include "parse/markdown_ir.h"

#include "ir/invariant.h"
#include "ir/pieces_in_order.h"
#include "parse/lowering.h"

#include <markdown/node_keys.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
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
  node.get_ref<Json::object_t&>().reserve(markdown::node_key_count(tree, n) + (markdown::is_parent(n.type) ? 2 : 1));
  markdown::set_node_keys(tree, n, node);
  node["span"] = to_json(clamped_span(n, length));
  return node;
}

// The lowering of text node `n`, whose raw start may reach back to `floor`.
LoweredText lower_text_node(const markdown::Tree& tree, const markdown::Node& n, size_t length, size_t floor,
                            const TextLowering& lowering) {
  const SourceSpan span = clamped_span(n, length);
  const std::span<const uint32_t> map = tree.source_map(n);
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
      // The only child (a paragraph of one text, the common case) takes the parts as they are.
      if (siblings.empty() && later == 0) {
        siblings = std::move(lowered.parts);
        return;
      }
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

// The paragraphs below node `id` that `lowering` says the macro walk rebuilds, marked by
// node; empty when it says so of none.
std::vector<bool> rebuilt_paragraphs(const markdown::Tree& tree, size_t length, uint32_t id,
                                     const TextLowering* lowering) {
  std::vector<bool> rebuilt;
  if (lowering == nullptr || !lowering->rebuilt_paragraph) return rebuilt;
  struct Frame {
    uint32_t node;
    size_t quotes;  // block quotes around the node's children
  };
  std::vector<Frame> stack{{id, tree.nodes[id].type == NodeType::blockquote ? size_t{1} : size_t{0}}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    for (uint32_t child = tree.nodes[frame.node].first_child; child != kNoNode; child = tree.nodes[child].next_sibling) {
      const markdown::Node& n = tree.nodes[child];
      if (n.type == NodeType::paragraph) {
        if (lowering->rebuilt_paragraph(clamped_span(n, length), frame.quotes)) {
          if (rebuilt.empty()) rebuilt.resize(tree.nodes.size());
          rebuilt[child] = true;
        }
      } else if (markdown::is_parent(n.type)) {
        stack.push_back({child, frame.quotes + (n.type == NodeType::blockquote ? 1 : 0)});
      }
    }
  }
  return rebuilt;
}

bool is_rebuilt(const std::vector<bool>& rebuilt, uint32_t node) { return node < rebuilt.size() && rebuilt[node]; }

// The text nodes below parent `id`, in the order the IR walk meets them, with their floors;
// none inside a rebuilt paragraph.
std::vector<TextTask> text_tasks(const markdown::Tree& tree, size_t length, uint32_t id, const std::vector<bool>& rebuilt) {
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
    if (is_rebuilt(rebuilt, child)) continue;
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
// A batch, which a thread takes at a time, holds up to this many text nodes and, past its
// first node, up to this many bytes of text: lowering a batch takes well under the wait after
// which the walk lowers a batch that a worker has not finished again itself, so that a worker
// that is running is seldom raced.
constexpr size_t LOWERING_BATCH = 32;
constexpr size_t LOWERING_BATCH_BYTES = 16 * 1024;
// A text node of at least this many bytes is lowered by the walk alone, in a batch of its own
// that no worker takes: its lowering takes longer than that wait, so a worker's would be
// raced and the text lowered twice, in twice the memory.
constexpr size_t WALK_TEXT_BYTES = 32 * 1024;

// The text nodes below a parent, lowered on worker threads while the walk builds the tree
// around them. Workers take batches of the nodes in order; the walk takes each result in its
// order, lowering a batch itself when no worker has taken it yet, lowering untaken batches
// after it while a worker is on it, and lowering it again when that worker has not finished
// after a short wait (a worker that a loaded machine does not run for a while
// holds up nothing; what it makes then goes unused). Each lowering reads only the tree and the
// source, so the results are the same however the threads share the nodes.
class ParallelLowering {
 public:
  ParallelLowering(const markdown::Tree& tree, size_t length, uint32_t id, const TextLowering& lowering,
                   const std::vector<bool>& rebuilt, unsigned workers)
      : tree_(tree),
        length_(length),
        lowering_(lowering),
        tasks_(text_tasks(tree, length, id, rebuilt)),
        results_(tasks_.size()),
        batch_starts_(batch_starts(tree, tasks_)),
        batch_count_(batch_starts_.size() - 1),
        batches_(new Batch[batch_count_]),
        arenas_(workers) {
    for (size_t b = 0; b < batch_count_; ++b)
      batches_[b].walk_only = batch_starts_[b + 1] - batch_starts_[b] == 1 &&
                              tree.nodes[tasks_[batch_starts_[b]].node].value.size >= WALK_TEXT_BYTES;
    workers_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      try {
        workers_.emplace_back([this, w] {
          const JsonWorkerScope scope(arenas_[w]);
          for (size_t b = next_batch_.fetch_add(1); b < batch_count_; b = next_batch_.fetch_add(1)) lower_batch(b);
        });
      } catch (...) {
        break;  // the walk lowers the batches no worker takes
      }
    }
  }
  // Stops the workers after their batches; the arenas then hand their values to the scope's.
  ~ParallelLowering() {
    next_batch_ = batch_count_;
    for (std::thread& worker : workers_) worker.join();
  }
  ParallelLowering(const ParallelLowering&) = delete;
  ParallelLowering& operator=(const ParallelLowering&) = delete;

  // The lowering of the next text node of the walk, `node` with its `floor`.
  LoweredText take(uint32_t node, size_t floor) {
    const size_t k = taken_++;
    // The walk meets the text nodes in the order of the tasks, with the same floors.
    expect(k < tasks_.size() && tasks_[k].node == node && tasks_[k].floor == floor,
           "text nodes are lowered in walk order");
    if (k == batch_starts_[batch_ + 1]) ++batch_;
    const size_t b = batch_;
    if (batches_[b].walk_only) return lower_task(k);
    if (k == batch_starts_[b]) {
      own_.clear();
      size_t untaken = b;
      if (next_batch_.compare_exchange_strong(untaken, b + 1)) {
        lower_batch(b);
      } else {
        help_while_lowered(b);
        if (!finished_soon(batches_[b].done))  // lowered here again, into results of the walk's own
          for (size_t i = k; i < batch_starts_[b + 1]; ++i) own_.push_back(lower_task(i));
      }
    }
    if (!own_.empty()) return std::move(own_[k - batch_starts_[b]]);
    if (batches_[b].failure) std::rethrow_exception(batches_[b].failure);
    return std::move(results_[k]);
  }

 private:
  struct Batch {
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    bool walk_only = false;  // one large text node, which the walk lowers when it meets it
  };

  // Where each batch's tasks begin, and after the last one the count of tasks. A large node
  // passes the bytes of a batch alone, so it gets a batch of its own.
  static std::vector<size_t> batch_starts(const markdown::Tree& tree, const std::vector<TextTask>& tasks) {
    static_assert(WALK_TEXT_BYTES > LOWERING_BATCH_BYTES);
    return run_starts(tasks.size(), LOWERING_BATCH, LOWERING_BATCH_BYTES,
                      [&](size_t i) { return size_t{tree.nodes[tasks[i].node].value.size}; });
  }

  LoweredText lower_task(size_t i) const {
    return lower_text_node(tree_, tree_.nodes[tasks_[i].node], length_, tasks_[i].floor, lowering_);
  }

  // While a worker is on batch `b`, the walk lowers the batches after it that no worker has
  // taken yet, as a worker would, instead of waiting: the workers alone may not keep up.
  void help_while_lowered(size_t b) {
    while (!batches_[b].done.load(std::memory_order_acquire)) {
      size_t untaken = next_batch_.load();
      if (untaken >= batch_count_) return;
      if (next_batch_.compare_exchange_weak(untaken, untaken + 1)) lower_batch(untaken);
    }
  }

  // A batch of the walk's own is left to it.
  void lower_batch(size_t b) {
    if (batches_[b].walk_only) return;
    try {
      for (size_t i = batch_starts_[b]; i < batch_starts_[b + 1]; ++i) results_[i] = lower_task(i);
    } catch (...) {
      batches_[b].failure = std::current_exception();
    }
    batches_[b].done.store(true, std::memory_order_release);
    batches_[b].done.notify_one();
  }

  const markdown::Tree& tree_;
  const size_t length_;
  const TextLowering& lowering_;
  const std::vector<TextTask> tasks_;
  std::vector<LoweredText> results_;  // one for each task
  const std::vector<size_t> batch_starts_;
  const size_t batch_count_;
  const std::unique_ptr<Batch[]> batches_;
  std::atomic<size_t> next_batch_{0};
  size_t taken_ = 0;  // results the walk has taken
  size_t batch_ = 0;  // the batch of the result the walk took last
  std::vector<LoweredText> own_;  // the batch the walk lowered again itself, when it did
  // Declared before the threads: they are joined before the arenas go.
  std::vector<JsonWorkerArena> arenas_;
  std::vector<std::thread> workers_;
};

// A parallel lowering of the text nodes below parent `id` when there are enough of them to
// share among threads; otherwise nothing, and the walk lowers each node as it meets it.
std::unique_ptr<ParallelLowering> parallel_lowering(const markdown::Tree& tree, size_t length, uint32_t id,
                                                    const TextLowering& lowering, const std::vector<bool>& rebuilt) {
  size_t bytes = 0;
  for (const markdown::Node& n : tree.nodes)
    if (n.type == NodeType::text) bytes += n.value.size;
  if (bytes < lowering.parallel_from) return nullptr;
  // Asked only of a large text: the count of cores is read from the system each time, and the
  // fragments between the macros of a paragraph are lowered here one by one.
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) return nullptr;
  return std::make_unique<ParallelLowering>(tree, length, id, lowering, rebuilt, std::min(cores - 1, MAX_LOWERING_WORKERS));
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
  const std::vector<bool> rebuilt = rebuilt_paragraphs(tree, length, id, lowering);
  const std::unique_ptr<ParallelLowering> parallel =
      lowering ? parallel_lowering(tree, length, id, *lowering, rebuilt) : nullptr;
  open(id, 0);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != kNoNode) {
      const uint32_t child = top.next;
      const markdown::Node& n = tree.nodes[child];
      top.next = n.next_sibling;
      --top.later;
      const size_t floor = top.floors.next_child(n, length);
      if (is_rebuilt(rebuilt, child)) {
        Json paragraph = node_ir(tree, n, length);
        paragraph["children"] = Json::array();
        top.children.push_back(std::move(paragraph));
      } else if (markdown::is_parent(n.type)) {
        open(child, floor);
      } else if (lowering && n.type == NodeType::text) {
        push_lowered_text(tree, n, length,
                          parallel ? parallel->take(child, floor) : lower_text_node(tree, n, length, floor, *lowering),
                          top.later, top.children);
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
