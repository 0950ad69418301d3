// The block structure of a document: containers and leaf blocks with their source ranges,
// built line by line (the two-phase algorithm of CommonMark: continue the open containers,
// then open new blocks, then add the rest of the line to the innermost block).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "block_scanners.h"
#include "inline_parser.h"
#include "markdown/markdown.h"

namespace markdown::detail {

// Containers deeper than this stay text: their markers become part of the innermost
// paragraph. Later stages walk the tree recursively, so the depth must stay bounded.
inline constexpr int kMaxContainerDepth = 100;

// Block ranges use the tree's Place (markdown/tree.h): byte offsets, whose lines and columns
// follow from the text.

enum class BlockKind : uint8_t {
  Root,
  BlockQuote,
  List,
  Item,
  FootnoteDefinition,
  Paragraph,
  Heading,
  ThematicBreak,
  FencedCode,
  IndentedCode,
  Html,
  Table,
};

// A definition taken from the start of a paragraph.
struct DefinitionBlock {
  DefinitionMatch match;
  Place start;
  Place end;
};

// Flags and small numbers come first, packed; the numbers only one kind of block has share
// their room with those of the other kinds. Paragraphs and list items, the most frequent
// blocks, take 68 bytes each.
struct Block {
  BlockKind kind = BlockKind::Root;
  bool open = true;
  bool has_end = false;
  uint8_t depth = 0;  // container depth (root 0), at most kMaxContainerDepth

  // list / item
  bool ordered = false;
  char marker = 0;
  uint8_t marker_offset = 0;    // columns of indentation before the marker (fewer than four)
  uint8_t padding = 0;          // marker width plus the spaces after it
  bool spread = false;
  int8_t checked = -1;          // task list item: -1 none, 0 unchecked, 1 checked
  bool item_end_fixed = false;  // the item's range ends at `end` whatever its children

  // code
  char fence_marker = 0;
  uint8_t fence_indent = 0;  // columns of indentation before the fence (fewer than four)
  bool fence_closed = false;
  bool closed_at_eof = false;
  bool end_takes_line_ending = false;  // an unclosed fence's range ends after its last line ending
  bool stops_before_last_line = false; // an open block ends before the line after it, keeping its
                                       // line ending (the document's last line that its
                                       // containers' markers fill, or for HTML a new container)

  uint8_t html_kind = 0;      // html: its start condition, 1 to 7
  uint8_t heading_depth = 0;  // heading
  bool has_task_box = false;  // paragraph: task_box_start is set

  int32_t parent = -1;
  int32_t first_child = -1;
  int32_t last_child = -1;
  int32_t next = -1;
  Place start;
  Place end;

  // Content lines of leaves: a run in BlockTree::lines (leaves receive lines only while they
  // are the innermost open block, so each one's lines are contiguous).
  uint32_t lines_begin = 0;
  uint32_t lines_end = 0;

  // The numbers of one kind of block each (all zero in a new block).
  union {
    struct {
      uint32_t fence_length;
      uint32_t info_begin;
      uint32_t info_end;
      uint32_t fence_line;  // the opening fence's line in BlockTree::fence_lines
    } code{};
    // Paragraphs, and the headings that were paragraphs: the definitions found at their start
    // (a run in BlockTree::definitions); the task box before the paragraph in a list item.
    struct {
      uint32_t definitions_begin;
      uint32_t definitions_count;
      uint32_t task_box_start;  // its offset
    } leaf;
    struct {
      uint32_t number;             // the first item's number
      uint32_t quote_blank_lines;  // blank block quote lines the list ran over at its end
    } list;
    struct {
      uint32_t align_begin;  // its column alignments, a run in BlockTree::aligns
      uint32_t align_count;
    } table;
    struct {
      uint32_t label_begin;  // the label (offsets into the source)
      uint32_t label_end;
    } footnote;
  };
};

// Blocks hold plain values only, so the vector of them grows by copying bytes; what varies in
// size lives in the tree's side tables.
static_assert(std::is_trivially_copyable_v<Block>);

// Per content line: columns of a tab that a container prefix only partly consumed; code
// blocks keep them as spaces.
struct LineExtra {
  uint32_t virtual_spaces = 0;
};

struct BlockTree {
  std::string_view source;
  std::vector<Block> blocks;  // blocks[0] is the root
  std::vector<ContentLine> lines;
  std::vector<LineExtra> extras;
  std::vector<Align> aligns;
  std::vector<DefinitionBlock> definitions;
  std::vector<ContentLine> fence_lines;  // the opening lines of fenced code
  Place eof;

  std::span<const Align> align_of(const Block& b) const { return {aligns.data() + b.table.align_begin, b.table.align_count}; }
  std::span<const DefinitionBlock> definitions_of(const Block& b) const {
    if (b.kind != BlockKind::Paragraph && b.kind != BlockKind::Heading) return {};
    return {definitions.data() + b.leaf.definitions_begin, b.leaf.definitions_count};
  }
  // Appends a definition to the run of paragraph `b`, moving the run to the end of the table
  // first when another block's run came after it.
  void add_definition(Block& b, DefinitionBlock&& d) {
    auto& leaf = b.leaf;
    if (leaf.definitions_count == 0) {
      leaf.definitions_begin = static_cast<uint32_t>(definitions.size());
    } else if (leaf.definitions_begin + leaf.definitions_count != definitions.size()) {
      const auto begin = static_cast<uint32_t>(definitions.size());
      definitions.reserve(definitions.size() + leaf.definitions_count + 1);
      for (uint32_t i = 0; i < leaf.definitions_count; ++i) definitions.push_back(definitions[leaf.definitions_begin + i]);
      leaf.definitions_begin = begin;
    }
    definitions.push_back(std::move(d));
    ++leaf.definitions_count;
  }

  // Storage beyond this many bytes is given back by release_if_large instead of kept for the
  // next parse: that of a document edited on a keystroke (some hundred kilobytes of text) is
  // kept, where a large document's would stay allocated through the rest of its call, whose
  // output and trees need the room, and after it.
  static constexpr size_t kKeptBytes = size_t{256} << 10;

  size_t capacity_bytes() const {
    return blocks.capacity() * sizeof(Block) + lines.capacity() * sizeof(ContentLine) +
           extras.capacity() * sizeof(LineExtra) + aligns.capacity() * sizeof(Align) +
           definitions.capacity() * sizeof(DefinitionBlock) + fence_lines.capacity() * sizeof(ContentLine);
  }
  void release_if_large() {
    if (capacity_bytes() > kKeptBytes) *this = BlockTree();
  }
};

// Builds the block structure of `source` from `body_offset` on (after any front matter or
// byte order mark), which lies on line `body_line` starting at `body_line_start`, into `into`,
// whose earlier content is dropped and whose storage is reused: a caller that parses again
// and again keeps one set of vectors instead of new ones each time.
void parse_blocks(BlockTree& into, std::string_view source, const Options& options, uint32_t body_offset,
                  uint32_t body_line, uint32_t body_line_start);

}  // namespace markdown::detail
