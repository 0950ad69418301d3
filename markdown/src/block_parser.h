// The block structure of a document: containers and leaf blocks with their source ranges,
// built line by line (the two-phase algorithm of CommonMark: continue the open containers,
// then open new blocks, then add the rest of the line to the innermost block).
#pragma once

#include <algorithm>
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

// A definition taken from the start of a paragraph (see DefinitionMatch), its strings in
// BlockTree::definition_strings.
struct DefinitionBlock {
  Str label;  // as written
  Str decoded_label;
  Str identifier;
  Str url;
  Str title;  // when has_title
  bool has_title = false;
  Place start;
  Place end;
};

// Flags and small numbers come first, packed in bits; the numbers only one kind of block has
// share their room with those of the other kinds, and those of fenced code lie beside the
// opening line in BlockTree::fences. Every block takes 36 bytes: a text of short list items
// makes two blocks a line.
struct Block {
  BlockKind kind = BlockKind::Root;
  uint8_t depth = 0;  // container depth (root 0), at most kMaxContainerDepth
  char marker = 0;        // list: its bullet, or the delimiter of an ordered one
  char fence_marker = 0;  // code
  uint8_t padding = 0;    // item: marker width plus the spaces after it

  bool open : 1 = true;
  bool has_end : 1 = false;
  bool ordered : 1 = false;         // list
  bool spread : 1 = false;          // list, item
  bool item_end_fixed : 1 = false;  // item: its range ends at `end` whatever its children
  bool fence_closed : 1 = false;    // code
  bool closed_at_eof : 1 = false;   // code, html
  bool end_takes_line_ending : 1 = false;   // an unclosed fence's range ends after its last line ending
  bool stops_before_last_line : 1 = false;  // an open block ends before the line after it, keeping
                                            // its line ending (the document's last line that its
                                            // containers' markers fill, or for HTML a new container)
  bool has_task_box : 1 = false;  // paragraph: a task box stood before it (its item's task_box_start)
  int8_t checked : 2 = -1;        // task list item: -1 none, 0 unchecked, 1 checked
  uint8_t marker_offset : 2 = 0;  // item: columns of indentation before the marker (fewer than four)
  uint8_t fence_indent : 2 = 0;   // code: columns of indentation before the fence (fewer than four)
  uint8_t html_kind : 3 = 0;      // html: its start condition, 1 to 7
  uint8_t heading_depth : 3 = 0;  // heading

  // The blocks lie in the order of the document, each after its parent and the blocks of its
  // earlier siblings (blocks are only added to the open ones, the last child of each open
  // block): the next sibling of a block stands where its blocks end.
  int32_t parent = -1;
  Place start;
  Place end;

  // Containers have children, leaves content lines: each kind reads only its own member.
  union {
    struct {
      int32_t first;
      int32_t last;
    } children{-1, -1};
    // A run in BlockTree::lines (leaves receive lines only while they are the innermost open
    // block, so each one's lines are contiguous), set when the leaf is made.
    struct {
      uint32_t begin;
      uint32_t end;
    } lines;
  };

  // The numbers of one kind of block each (all zero in a new block: the first member is one
  // of the largest).
  union {
    // Paragraphs, and the headings that were paragraphs: the definitions found at their start
    // (a run in BlockTree::definitions).
    struct {
      uint32_t definitions_begin;
      uint32_t definitions_count;
    } leaf{};
    struct {
      uint32_t fence;  // its opening fence in BlockTree::fences
    } code;
    struct {
      uint32_t task_box_start;  // the offset of the task box before its first paragraph
    } item;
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

static_assert(sizeof(Block) == 36);

// The opening line of a fenced code block, its fence and its info string (offsets into the
// source).
struct Fence {
  ContentLine line;
  uint32_t length = 0;
  uint32_t info_begin = 0;
  uint32_t info_end = 0;
};

// Blocks hold plain values only, so the vector of them grows by copying bytes; what varies in
// size lives in the tree's side tables.
static_assert(std::is_trivially_copyable_v<Block>);

// A content line that begins with the columns of a tab that a container prefix only partly
// consumed; code blocks keep them as spaces.
struct TabRest {
  uint32_t line = 0;  // its index in BlockTree::lines
  uint32_t columns = 0;
};

struct BlockTree {
  std::string_view source;
  std::vector<Block> blocks;  // blocks[0] is the root
  std::vector<ContentLine> lines;
  std::vector<TabRest> tab_rests;  // the few lines that have one, in their order
  std::vector<Align> aligns;
  std::vector<DefinitionBlock> definitions;
  std::string definition_strings;  // the strings of the definitions, one after another
  std::vector<Fence> fences;  // those of fenced code, in their order
  Place eof;

  // The columns of spaces before the content of line `line`.
  uint32_t virtual_spaces(uint32_t line) const {
    const auto rest = std::lower_bound(tab_rests.begin(), tab_rests.end(), line,
                                       [](const TabRest& r, uint32_t l) { return r.line < l; });
    return rest != tab_rests.end() && rest->line == line ? rest->columns : 0;
  }

  std::span<const Align> align_of(const Block& b) const { return {aligns.data() + b.table.align_begin, b.table.align_count}; }
  std::span<const DefinitionBlock> definitions_of(const Block& b) const {
    if (b.kind != BlockKind::Paragraph && b.kind != BlockKind::Heading) return {};
    return {definitions.data() + b.leaf.definitions_begin, b.leaf.definitions_count};
  }
  std::string_view definition_string(Str s) const { return std::string_view(definition_strings).substr(s.offset, s.size); }
  Str add_definition_string(std::string_view s) {
    const Str out{static_cast<uint32_t>(definition_strings.size()), static_cast<uint32_t>(s.size())};
    definition_strings.append(s);
    return out;
  }

  // Appends a definition to the run of paragraph `b`, moving the run to the end of the table
  // first when another block's run came after it.
  void add_definition(Block& b, const DefinitionBlock& d) {
    auto& leaf = b.leaf;
    if (leaf.definitions_count == 0) {
      leaf.definitions_begin = static_cast<uint32_t>(definitions.size());
    } else if (leaf.definitions_begin + leaf.definitions_count != definitions.size()) {
      const auto begin = static_cast<uint32_t>(definitions.size());
      definitions.reserve(definitions.size() + leaf.definitions_count + 1);
      for (uint32_t i = 0; i < leaf.definitions_count; ++i) definitions.push_back(definitions[leaf.definitions_begin + i]);
      leaf.definitions_begin = begin;
    }
    definitions.push_back(d);
    ++leaf.definitions_count;
  }

  // Storage beyond this many bytes is given back by release_if_large instead of kept for the
  // next parse: that of a document edited on a keystroke (some hundred kilobytes of text) is
  // kept, where a large document's would stay allocated through the rest of its call, whose
  // output and trees need the room, and after it.
  static constexpr size_t kKeptBytes = size_t{256} << 10;

  size_t capacity_bytes() const {
    return blocks.capacity() * sizeof(Block) + lines.capacity() * sizeof(ContentLine) +
           tab_rests.capacity() * sizeof(TabRest) + aligns.capacity() * sizeof(Align) +
           definitions.capacity() * sizeof(DefinitionBlock) + definition_strings.capacity() +
           fences.capacity() * sizeof(Fence);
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
