// The parse entry: byte order mark, front matter, then the blocks and their inline content.
#include "markdown/markdown.h"

#include "block_parser.h"
#include "mdast_tree.h"

#include <algorithm>

namespace markdown {
namespace {

struct Line {
  uint32_t begin = 0;
  uint32_t end = 0;  // before the line ending
  uint32_t next = 0;  // after the line ending
};

Line line_at(std::string_view text, uint32_t pos) {
  Line l{pos, pos, pos};
  const uint32_t size = static_cast<uint32_t>(text.size());
  while (l.end < size && text[l.end] != '\n' && text[l.end] != '\r') ++l.end;
  l.next = l.end;
  if (l.next < size) l.next += (text[l.next] == '\r' && l.next + 1 < size && text[l.next + 1] == '\n') ? 2 : 1;
  return l;
}

// A "---" fence line (trailing spaces and tabs allowed).
bool is_yaml_fence(std::string_view text, const Line& l) {
  std::string_view s = text.substr(l.begin, l.end - l.begin);
  return s.starts_with("---") && detail::is_blank(s.substr(3));
}

struct Body {
  uint32_t offset = 0;
  uint32_t line = 1;
  uint32_t line_start = 0;
};

// YAML front matter: a "---" line at the very start up to the next "---" line. Without a
// closing fence there is none.
Body take_front_matter(std::string_view text, uint32_t start, Tree& tree) {
  Line open = line_at(text, start);
  if (!is_yaml_fence(text, open) || open.next == open.end) return {start, 1, 0};
  uint32_t line_no = 2;
  for (uint32_t pos = open.next; pos < text.size() || pos == open.next; ++line_no) {
    Line l = line_at(text, pos);
    if (is_yaml_fence(text, l)) {
      std::string value;
      if (l.begin > open.next) {
        // Everything between the fences but the line ending before the closing one.
        uint32_t value_end = l.begin;
        if (value_end > open.next && text[value_end - 1] == '\n') --value_end;
        if (value_end > open.next && text[value_end - 1] == '\r') --value_end;
        detail::append_value_text(value, text.substr(open.next, value_end - open.next));
      }
      uint32_t yaml = tree.add_node(NodeType::yaml, 0);
      tree.nodes[yaml].value = tree.add(value);
      tree.nodes[yaml].start = Point{1, 1, 0};
      tree.nodes[yaml].end = Point{line_no, l.end - l.begin + 1, l.end};
      if (l.next == l.end) return {l.end, line_no, l.begin};
      return {l.next, line_no + 1, l.next};
    }
    if (l.next == l.end) break;
    pos = l.next;
  }
  return {start, 1, 0};
}

// The block structure lives only until the tree is built; its storage is kept for the
// thread's next parse (hosts parse on every edit, and each text twice or more).
detail::BlockTree& thread_blocks() {
  thread_local detail::BlockTree blocks;
  return blocks;
}

// The nodes of the blocks: one a block (the root's is there already) and definition, the text
// of each paragraph and heading with another inline node on a line in four after its first,
// and on each row of a table (the delimiter row makes none) the row, a cell with its text for
// each column and one more inline node.
size_t node_estimate(const detail::BlockTree& blocks) {
  size_t nodes = blocks.blocks.size() - 1 + blocks.definitions.size();
  for (const detail::Block& b : blocks.blocks) {
    // Only leaves have lines; these make inline nodes.
    const bool text = b.kind == detail::BlockKind::Paragraph || b.kind == detail::BlockKind::Heading;
    if (!text && b.kind != detail::BlockKind::Table) continue;
    const size_t lines = b.lines.end - b.lines.begin;
    if (lines == 0) continue;
    if (text) nodes += 1 + (lines - 1) / 4;
    // A row and two nodes a column (the cell and its text), and another inline node.
    if (b.kind == detail::BlockKind::Table) nodes += (lines - 1) * (2 + 2 * size_t{b.table.align_count});
  }
  return nodes;
}

// The numbers of the records of the blocks (see Tree::data): definitions, footnote
// definitions, ordered lists, tables and fenced code (which has one when it names a language).
size_t record_estimate(const detail::BlockTree& blocks) {
  size_t numbers = blocks.definitions.size() * record_size(NodeType::definition);
  for (const detail::Block& b : blocks.blocks) {
    switch (b.kind) {
      case detail::BlockKind::FootnoteDefinition: numbers += record_size(NodeType::footnoteDefinition); break;
      case detail::BlockKind::Table: numbers += record_size(NodeType::table); break;
      case detail::BlockKind::FencedCode: numbers += record_size(NodeType::code); break;
      case detail::BlockKind::List: numbers += b.ordered ? record_size(NodeType::list) : 0; break;
      default: break;
    }
  }
  return numbers;
}

}  // namespace

void release_thread_storage() { thread_blocks() = detail::BlockTree(); }

Tree parse_tree(std::string_view text, const Options& options) {
  // An empty view may have no bytes at all behind it, which the byte searches must not be
  // given even for no bytes.
  if (text.empty()) text = std::string_view("", 0);
  Tree tree;
  // The nodes get their room once the blocks are known.
  tree.nodes.reserve(16);
  tree.add_node(NodeType::root, kNoNode);
  uint32_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  Body body{start, 1, 0};
  if (options.frontmatter) body = take_front_matter(text, start, tree);
  detail::BlockTree& blocks = thread_blocks();
  detail::parse_blocks(blocks, text, options, body.offset, body.line, body.line_start);
  // Room for the nodes the blocks give (see node_estimate) besides those already there; inline
  // content denser than that grows the vector.
  tree.nodes.reserve(tree.nodes.size() + node_estimate(blocks));
  // Room for the records of the blocks; the inline content makes room for its own.
  tree.data.reserve(record_estimate(blocks));
  // And for every value and the strings of the definitions beside them, which take about as
  // many bytes as the text, when the build first writes one: a text of one long paragraph
  // then holds its inline nodes and their strings one after the other, not side by side.
  // Inline content parsed beside the build brings its strings, which the tree takes over.
  const size_t strings_room =
      text.size() < options.parallel_inline_from ? text.size() + blocks.definition_strings.size() : 0;
  detail::build_mdast(blocks, options, tree, strings_room);
  blocks.release_if_large();
  // Inline content that grew the vector leaves up to half of it unused; the tree lives on
  // while its reader builds from it, so more than a quarter unused goes back.
  if (tree.nodes.capacity() - tree.nodes.size() > tree.nodes.size() / 4) tree.nodes.shrink_to_fit();
  return tree;
}

nlohmann::json parse(std::string_view text, const Options& options) { return to_json(parse_tree(text, options), text); }

}  // namespace markdown
