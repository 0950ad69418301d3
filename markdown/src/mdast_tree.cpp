#include "mdast_tree.h"
#include "room.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace markdown::detail {
namespace {

ColumnAlign column_align(Align a) {
  switch (a) {
    case Align::Left: return ColumnAlign::left;
    case Align::Right: return ColumnAlign::right;
    case Align::Center: return ColumnAlign::center;
    default: return ColumnAlign::none;
  }
}

// Inline content is parsed beforehand on up to this many workers, each taking this many leaves
// at a time.
constexpr unsigned MAX_INLINE_WORKERS = 3;
constexpr size_t LEAVES_PER_BATCH = 32;

// Where a leaf's inline content begins in the tree of its batch: its root node, whose children
// are the leaf's nodes, and its first string byte and source map number. It ends where the
// next leaf's begins, or with the tree.
struct ParsedLeaf {
  uint32_t root;
  uint32_t maps;
  uint32_t data;
};

struct ParsedBatch {
  Tree tree;
  std::vector<ParsedLeaf> leaves;
  // Where the batch's strings begin in the tree built, which takes them over whole at the
  // batch's first leaf instead of copying each leaf's.
  std::optional<uint32_t> strings_base;
};

class Builder {
 public:
  Builder(BlockTree& blocks, const Options& options, Tree& out, size_t strings_room)
      : tree_(blocks), src_(blocks.source), out_(out) {
    context_.options = &options;
    context_.strings_room = strings_room;
    context_.definitions = &definitions_;
    context_.footnotes = &footnotes_;
    task_items_ = options.gfm_task_list_item;
    collect_labels();
  }

  void build() {
    if (src_.size() >= context_.options->parallel_inline_from) parse_inline_content_beside();
    Place end = tree_.eof;
    build_children(0, 0, end);
    Node& root = out_.nodes[0];
    root.start = Place(0);
    root.end = tree_.eof;
  }

 private:
  Block& block(int32_t i) { return tree_.blocks[static_cast<size_t>(i)]; }

  std::span<ContentLine> lines_of(const Block& b) {
    return {tree_.lines.data() + b.lines.begin, b.lines.end - b.lines.begin};
  }

  // Every definition label is known before any inline content is parsed.
  void collect_labels() {
    for (Block& b : tree_.blocks) {
      for (const DefinitionBlock& d : tree_.definitions_of(b)) definitions_.insert(normalize_label(tree_.definition_string(d.label)));
      if (b.kind == BlockKind::FootnoteDefinition)
        footnotes_.insert(normalize_label(src_.substr(b.footnote.label_begin, b.footnote.label_end - b.footnote.label_begin)));
    }
  }

  // Appends a string to the tree, which takes the room asked for its strings first.
  Str add_string(std::string_view s) {
    take_strings_room(out_.strings, context_.strings_room);
    return out_.add(s);
  }

  uint32_t add(NodeType type, uint32_t parent, Place start, Place end) {
    uint32_t id = out_.add_node(type, parent);
    out_.nodes[id].start = start;
    out_.nodes[id].end = end;
    return id;
  }

  // A leaf with inline content; its children come from the inline parser, or from the batch
  // its content was parsed in beforehand.
  uint32_t add_inline_leaf(NodeType type, uint32_t parent, const Block& b, int32_t index) {
    uint32_t id = add(type, parent, b.start, b.end);
    if (!leaf_of_block_.empty() && leaf_of_block_[static_cast<size_t>(index)] >= 0) {
      const size_t leaf = static_cast<size_t>(leaf_of_block_[static_cast<size_t>(index)]);
      ParsedBatch& batch = batches_[leaf / LEAVES_PER_BATCH];
      append_parsed(batch, leaf % LEAVES_PER_BATCH, id);
      // A batch's leaves are met in order; after its last one the batch goes.
      if (leaf % LEAVES_PER_BATCH + 1 == batch.leaves.size()) batch = ParsedBatch();
    } else if (b.lines.begin != b.lines.end && inline_content_wanted(b)) {
      parse_inlines(src_, lines_of(b), context_, out_, id);
    }
    return id;
  }

  bool inline_content_wanted(const Block& b) const {
    const auto& wanted = context_.options->inline_content_wanted;
    return !wanted || wanted(b.start.offset, b.end.offset);
  }

  // Calls `visit` on each child of block `index` in order, which returns where the child's
  // blocks end (after it for a leaf; see Block::parent); returns where those of `index` end.
  template <class Visit>
  int32_t for_each_child(int32_t index, Visit&& visit) {
    const auto count = static_cast<int32_t>(tree_.blocks.size());
    int32_t i = index + 1;
    while (i < count && block(i).parent == index) i = visit(i);
    return i;
  }

  // The leaves whose inline content the build parses, in the order it meets them, with the
  // task boxes of list items taken off their first paragraphs as the build would; returns
  // where the blocks of `index` end.
  int32_t find_inline_leaves(int32_t index, std::vector<int32_t>& leaves) {
    return for_each_child(index, [&](int32_t i) {
      Block& b = block(i);
      if (b.kind == BlockKind::Item && task_items_) detect_task(b);
      if ((b.kind == BlockKind::Paragraph || b.kind == BlockKind::Heading) && b.lines.begin != b.lines.end &&
          inline_content_wanted(b))
        leaves.push_back(i);
      if (b.kind == BlockKind::BlockQuote || b.kind == BlockKind::List || b.kind == BlockKind::Item ||
          b.kind == BlockKind::FootnoteDefinition)
        return find_inline_leaves(i, leaves);
      return i + 1;
    });
  }

  // Parses the inline content of every paragraph and heading beforehand, a batch of leaves at
  // a time on worker threads and on this one, each batch into a tree of its own with a root
  // for each leaf; the build then appends each leaf's nodes where it would have parsed them.
  // The inline parser reads only the source, the leaf's lines and the labels gathered before,
  // so a leaf's nodes are the same wherever they are parsed. A failure is thrown here once
  // every worker has ended.
  void parse_inline_content_beside() {
    std::vector<int32_t> leaves;
    find_inline_leaves(0, leaves);
    tasks_detected_ = true;
    if (leaves.empty()) return;
    batches_.resize((leaves.size() + LEAVES_PER_BATCH - 1) / LEAVES_PER_BATCH);
    leaf_of_block_.assign(tree_.blocks.size(), -1);
    for (size_t k = 0; k < leaves.size(); ++k) leaf_of_block_[static_cast<size_t>(leaves[k])] = static_cast<int32_t>(k);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::atomic_flag failure_taken;
    auto work = [&] {
      for (size_t k = next.fetch_add(1); k < batches_.size() && !failed.load(); k = next.fetch_add(1)) {
        try {
          ParsedBatch& batch = batches_[k];
          const size_t end = std::min(leaves.size(), (k + 1) * LEAVES_PER_BATCH);
          // Room for the values of the batch's text, about the bytes of its leaves: a long
          // paragraph's text would otherwise grow its buffer many times over.
          size_t bytes = 0;
          for (size_t leaf = k * LEAVES_PER_BATCH; leaf < end; ++leaf) {
            const Block& b = block(leaves[leaf]);
            bytes += b.end.offset - b.start.offset;
          }
          // The batch's tree receives the nodes of its leaves alone, and the room for their
          // strings when the first is written, after the scan of the leaf's inline content.
          InlineContext context = context_;
          context.strings_room = bytes;
          context.tree_from = block(leaves[k * LEAVES_PER_BATCH]).start.offset;
          context.tree_to = block(leaves[end - 1]).end.offset;
          for (size_t leaf = k * LEAVES_PER_BATCH; leaf < end; ++leaf) {
            const uint32_t root = batch.tree.add_node(NodeType::root, kNoNode);
            batch.leaves.push_back({root, static_cast<uint32_t>(batch.tree.source_maps.size()),
                                    static_cast<uint32_t>(batch.tree.data.size())});
            parse_inlines(src_, lines_of(block(leaves[leaf])), context, batch.tree, root);
          }
        } catch (...) {
          if (!failure_taken.test_and_set()) failure = std::current_exception();
          failed.store(true);
        }
      }
    };
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned wanted = cores < 2 ? 0 : std::min(cores - 1, MAX_INLINE_WORKERS);
    std::vector<std::thread> workers;
    workers.reserve(wanted);
    for (unsigned w = 0; w < wanted; ++w) {
      try {
        workers.emplace_back(work);
      } catch (...) {
        break;  // this thread parses what no worker takes
      }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
  }

  // Appends the nodes below the root of leaf `j` of `batch` as the children of node `parent`,
  // which has none yet, with their source maps and records, and their strings (the batch's
  // all, at its first leaf): the nodes, strings, maps and records the inline parser would have
  // appended there itself, the strings at other offsets.
  void append_parsed(ParsedBatch& batch, size_t j, uint32_t parent) {
    const Tree& parsed = batch.tree;
    const ParsedLeaf& leaf = batch.leaves[j];
    const bool last = j + 1 == batch.leaves.size();
    const uint32_t nodes_end = last ? static_cast<uint32_t>(parsed.nodes.size()) : batch.leaves[j + 1].root;
    const uint32_t maps_end = last ? static_cast<uint32_t>(parsed.source_maps.size()) : batch.leaves[j + 1].maps;
    const uint32_t data_end = last ? static_cast<uint32_t>(parsed.data.size()) : batch.leaves[j + 1].data;
    // The leaf's first node lands where the next node of the tree goes, and so on.
    const uint32_t node_shift = static_cast<uint32_t>(out_.nodes.size()) - (leaf.root + 1);
    if (!batch.strings_base) batch.strings_base = out_.adopt_strings(std::move(batch.tree.strings));
    const uint32_t string_shift = *batch.strings_base;
    const uint32_t map_shift = static_cast<uint32_t>(out_.source_maps.size()) - leaf.maps;
    const uint32_t data_shift = static_cast<uint32_t>(out_.data.size()) - leaf.data;
    auto node_at = [node_shift](uint32_t id) { return id == kNoNode ? kNoNode : id + node_shift; };
    // Records come in the order of the nodes that made them; a later node may share an
    // earlier node's record, whose strings are moved once. Those before this end are moved.
    uint32_t moved_end = static_cast<uint32_t>(out_.data.size());
    out_.source_maps.insert(out_.source_maps.end(), parsed.source_maps.begin() + leaf.maps,
                            parsed.source_maps.begin() + maps_end);
    out_.data.insert(out_.data.end(), parsed.data.begin() + leaf.data, parsed.data.begin() + data_end);
    for (uint32_t i = leaf.root + 1; i < nodes_end; ++i) {
      Node& node = out_.nodes.emplace_back(parsed.nodes[i]);
      node.first_child = node_at(node.first_child);
      node.last_child = node_at(node.last_child);
      node.next_sibling = node_at(node.next_sibling);
      node.value.offset += string_shift;
      if (node.extra == kNoExtra) continue;
      if (node.type == NodeType::text) {
        node.extra += map_shift;
        continue;
      }
      // A record's strings come first, an offset and a size each.
      node.extra += data_shift;
      if (node.extra < moved_end) continue;
      for (size_t k = 0; k < record_strings(node.type).size(); ++k) out_.data[node.extra + 2 * k] += string_shift;
      moved_end = node.extra + static_cast<uint32_t>(record_size(node.type));
    }
    out_.nodes[parent].first_child = node_at(parsed.nodes[leaf.root].first_child);
    out_.nodes[parent].last_child = node_at(parsed.nodes[leaf.root].last_child);
  }

  // Appends the nodes of the children of block `index` to node `parent`; `end` receives the end
  // of the last one. Returns where the blocks of `index` end.
  int32_t build_children(int32_t index, uint32_t parent, Place& last_end) {
    return for_each_child(index, [&](int32_t i) { return build_block(i, parent, last_end); });
  }

  void build_definitions(const Block& b, uint32_t parent, Place& last_end) {
    for (const DefinitionBlock& d : tree_.definitions_of(b)) {
      uint32_t id = add(NodeType::definition, parent, d.start, d.end);
      NodeData data;
      data.identifier = add_string(tree_.definition_string(d.identifier));
      data.label = add_string(tree_.definition_string(d.decoded_label));
      data.url = add_string(tree_.definition_string(d.url));
      if (d.has_title) {
        data.has_title = true;
        data.title = add_string(tree_.definition_string(d.title));
      }
      out_.set_data(id, data);
      last_end = d.end;
    }
  }

  // Appends the nodes of block `index` to node `parent`; returns where its blocks end.
  int32_t build_block(int32_t index, uint32_t parent, Place& last_end) {
    Block& b = block(index);
    switch (b.kind) {
      case BlockKind::Paragraph: {
        build_definitions(b, parent, last_end);
        if (b.lines.begin == b.lines.end) return index + 1;
        uint32_t id = add_inline_leaf(NodeType::paragraph, parent, b, index);
        // After a task box the paragraph starts with its text; when other content comes
        // first, the range keeps the box.
        if (b.has_task_box) {
          const Node& node = out_.nodes[id];
          uint32_t first = node.first_child;
          if (first == kNoNode || out_.nodes[first].type != NodeType::text ||
              out_.nodes[first].start.offset != b.start.offset)
            out_.nodes[id].start = Place(block(b.parent).item.task_box_start);
        }
        last_end = b.end;
        return index + 1;
      }
      case BlockKind::Heading: {
        build_definitions(b, parent, last_end);
        uint32_t id = add_inline_leaf(NodeType::heading, parent, b, index);
        out_.nodes[id].depth = static_cast<uint8_t>(b.heading_depth);
        last_end = b.end;
        return index + 1;
      }
      case BlockKind::ThematicBreak:
        add(NodeType::thematicBreak, parent, b.start, b.end);
        last_end = b.end;
        return index + 1;
      case BlockKind::FencedCode:
      case BlockKind::IndentedCode:
        code_node(b, parent);
        last_end = b.end;
        return index + 1;
      case BlockKind::Html: {
        std::string value = raw_value(b, false);
        if ((b.closed_at_eof || b.stops_before_last_line) && b.lines.end > b.lines.begin) {
          const ContentLine& last = tree_.lines[b.lines.end - 1];
          value.append(src_.substr(last.end, last.eol_end - last.end));
        }
        uint32_t id = add(NodeType::html, parent, b.start, b.end);
        out_.nodes[id].value = add_string(value);
        last_end = b.end;
        return index + 1;
      }
      case BlockKind::Table:
        table_node(b, parent);
        last_end = b.end;
        return index + 1;
      default:
        break;
    }
    // Containers: their range runs to their last child's end when that lies further.
    Place end = b.end;
    Place child_end = b.start;
    uint32_t id = kNoNode;
    int32_t after = index + 1;
    switch (b.kind) {
      case BlockKind::BlockQuote:
        id = add(NodeType::blockquote, parent, b.start, b.end);
        after = build_children(index, id, child_end);
        break;
      case BlockKind::List: {
        id = add(NodeType::list, parent, b.start, b.end);
        out_.nodes[id].spread = b.spread;
        if (b.ordered) {
          NodeData data;
          data.ordered = true;
          data.list_start = b.list.number;
          out_.set_data(id, data);
        }
        after = build_children(index, id, child_end);
        if (!b.has_end || child_end.offset > end.offset) end = child_end;
        break;
      }
      case BlockKind::Item: {
        if (task_items_ && !tasks_detected_) detect_task(b);
        id = add(NodeType::listItem, parent, b.start, b.end);
        out_.nodes[id].spread = b.spread;
        out_.nodes[id].checked = b.checked;
        after = build_children(index, id, child_end);
        if (b.children.first >= 0 && !b.item_end_fixed) end = child_end;
        break;
      }
      case BlockKind::FootnoteDefinition: {
        id = add(NodeType::footnoteDefinition, parent, b.start, b.end);
        std::string_view label = src_.substr(b.footnote.label_begin, b.footnote.label_end - b.footnote.label_begin);
        NodeData data;
        data.identifier = add_string(label_identifier(label));
        data.label = add_string(label);
        out_.set_data(id, data);
        after = build_children(index, id, child_end);
        if (b.children.first >= 0 && child_end.offset > end.offset) end = child_end;
        break;
      }
      default:
        return index + 1;
    }
    if (b.kind == BlockKind::BlockQuote && child_end.offset > end.offset) end = child_end;
    out_.nodes[id].end = end;
    last_end = end;
    return after;
  }

  // "[ ]", "[x]" or "[X]" and a blank at the start of an item's first paragraph make the item
  // a task; the box is not part of the paragraph.
  void detect_task(Block& item) {
    if (item.children.first < 0) return;
    Block& p = block(item.children.first);
    if (p.kind != BlockKind::Paragraph || p.leaf.definitions_count != 0 || p.lines.begin == p.lines.end) return;
    ContentLine& first = tree_.lines[p.lines.begin];
    std::string_view text = src_.substr(first.start, first.end - first.start);
    if (text.size() < 3 || text[0] != '[' || text[2] != ']') return;
    char state = text[1];
    if (state != ' ' && state != 'x' && state != 'X') return;
    const uint32_t box = first.start;
    // One blank after the box belongs to it; further blanks are the paragraph's text.
    size_t rest = 3;
    if (rest < text.size() && !is_space_or_tab(text[rest])) return;
    if (rest < text.size()) ++rest;
    if (is_blank(text.substr(rest))) {
      if (text.size() > 3 || p.lines.end - p.lines.begin < 2) return;
      // The box alone on the line: the paragraph goes on with the next line.
      ++p.lines.begin;
      const ContentLine& next = tree_.lines[p.lines.begin];
      p.start = Place(next.start);
    } else {
      first.start += static_cast<uint32_t>(rest);
      p.start = Place(first.start);
    }
    item.checked = state == ' ' ? 0 : 1;
    item.item.task_box_start = box;
    p.has_task_box = true;
  }

  // Code and html values: the lines with their own line endings between them. The value of
  // a fence may lose one final line ending (an empty last line).
  std::string raw_value(const Block& b, bool drop_empty_last_line) {
    uint32_t begin = b.lines.begin, end = b.lines.end;
    if (drop_empty_last_line && end - begin >= 1) {
      const ContentLine& l = tree_.lines[end - 1];
      if (l.start == l.end && tree_.virtual_spaces(end - 1) == 0) --end;
    }
    std::string value;
    for (uint32_t i = begin; i < end; ++i) {
      const ContentLine& l = tree_.lines[i];
      value.append(tree_.virtual_spaces(i), ' ');
      append_value_text(value, src_.substr(l.start, l.end - l.start));
      if (i + 1 < end) value.append(src_.substr(l.end, l.eol_end - l.end));
    }
    return value;
  }

  void code_node(const Block& b, uint32_t parent) {
    bool fenced = b.kind == BlockKind::FencedCode;
    uint32_t id = add(NodeType::code, parent, b.start, b.end);
    if (fenced) {
      const Fence& fence = tree_.fences[b.code.fence];
      std::string_view info = src_.substr(fence.info_begin, fence.info_end - fence.info_begin);
      size_t word_end = 0;
      while (word_end < info.size() && !is_space_or_tab(info[word_end])) ++word_end;
      if (word_end > 0) {
        NodeData data;
        data.has_lang = true;
        data.lang = add_string(decoded(info.substr(0, word_end)));
        size_t meta = word_end;
        while (meta < info.size() && is_space_or_tab(info[meta])) ++meta;
        if (meta < info.size()) {
          data.has_meta = true;
          data.meta = add_string(decoded(info.substr(meta)));
        }
        out_.set_data(id, data);
      }
    }
    // An unclosed fence ended with its container: the range's content, less one line ending.
    out_.nodes[id].value =
        add_string(raw_value(b, fenced && !b.fence_closed && !b.closed_at_eof && !b.end_takes_line_ending));
  }

  std::string decoded(std::string_view text) {
    std::string raw;
    append_value_text(raw, text);
    return decode_escapes_and_references(raw);
  }

  void table_node(const Block& b, uint32_t parent) {
    uint32_t id = add(NodeType::table, parent, b.start, b.end);
    NodeData data;
    data.align_begin = static_cast<uint32_t>(out_.aligns.size());
    data.align_count = b.table.align_count;
    out_.set_data(id, data);
    for (Align a : tree_.align_of(b)) out_.aligns.push_back(column_align(a));
    if (!inline_content_wanted(b)) return;
    std::span<ContentLine> lines = lines_of(b);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == 1) continue;  // the delimiter row
      row_node(lines[i], id);
    }
  }

  void row_node(const ContentLine& line, uint32_t table) {
    uint32_t row = add(NodeType::tableRow, table, Place(line.start), Place(line.end));
    std::string_view text = src_.substr(line.start, line.end - line.start);
    RowPipes pipes = scan_table_row(text);
    size_t cell_count = pipes.cells();
    size_t pipe = 0;
    uint32_t cell_start = line.start;  // a cell's range begins at the pipe before it
    uint32_t content_begin = line.start;
    if (pipes.leading) content_begin = line.start + static_cast<uint32_t>(pipes.pipes[pipe++]) + 1;
    for (size_t c = 0; c < cell_count; ++c) {
      bool last = c + 1 == cell_count;
      uint32_t content_end = line.end;
      uint32_t cell_end = line.end;
      if (!last || pipes.trailing) content_end = line.start + static_cast<uint32_t>(pipes.pipes[pipe]);
      if (!last) cell_end = content_end;
      uint32_t cb = content_begin, ce = content_end;
      while (cb < ce && is_space_or_tab(src_[cb])) ++cb;
      while (ce > cb && is_space_or_tab(src_[ce - 1])) --ce;
      uint32_t cell = add(NodeType::tableCell, row, Place(cell_start), Place(cell_end));
      if (cb < ce) {
        ContentLine content{cb, ce, ce};
        context_.in_table_cell = true;
        parse_inlines(src_, std::span<const ContentLine>(&content, 1), context_, out_, cell);
        context_.in_table_cell = false;
      }
      if (!last) {
        cell_start = content_end;
        content_begin = content_end + 1;
        ++pipe;
      }
    }
  }

  BlockTree& tree_;
  std::string_view src_;
  Tree& out_;
  InlineContext context_;
  std::unordered_set<std::string> definitions_;
  std::unordered_set<std::string> footnotes_;
  bool task_items_ = true;
  bool tasks_detected_ = false;  // the task boxes were taken off before the build
  // The inline content parsed beforehand, in batches of leaves, and by block the leaf's place
  // among all leaves (-1 for a block parsed in the build).
  std::vector<ParsedBatch> batches_;
  std::vector<int32_t> leaf_of_block_;
};

}  // namespace

void append_value_text(std::string& out, std::string_view text) {
  size_t from = 0;
  for (size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0', from)) {
    out.append(text.substr(from, nul - from));
    out.append("\xEF\xBF\xBD");
    from = nul + 1;
  }
  out.append(text.substr(from));
}

void build_mdast(BlockTree& blocks, const Options& options, Tree& tree, size_t strings_room) {
  Builder(blocks, options, tree, strings_room).build();
}

}  // namespace markdown::detail
