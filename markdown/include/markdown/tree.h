// The mdast syntax tree as typed records: what the parser builds, before any JSON form.
//
// All nodes of one document live in one vector (the root first, then every node after its
// parent) and all their strings in one buffer, so a parse makes a handful of allocations
// however large the document is. Children are linked lists: `first_child` of the parent,
// then `next_sibling` of each child.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

enum class NodeType : uint8_t {
  root,
  paragraph,
  heading,
  thematicBreak,
  blockquote,
  list,
  listItem,
  code,
  html,
  definition,
  footnoteDefinition,
  text,
  emphasis,
  strong,
  delete_,
  inlineCode,
  break_,
  link,
  image,
  linkReference,
  imageReference,
  footnoteReference,
  table,
  tableRow,
  tableCell,
  yaml,
};

// The node's mdast "type" ("delete" and "break" for the two whose enumerator has a "_").
std::string_view type_name(NodeType type);

// Whether nodes of `type` are parents: they have children (perhaps none), the others never.
bool is_parent(NodeType type);

enum class ReferenceType : uint8_t { shortcut, collapsed, full };
std::string_view reference_type_name(ReferenceType type);

// A table column's alignment; `none` is null in the mdast form.
enum class ColumnAlign : uint8_t { none, left, right, center };

// A place in the source: 1-based line, 1-based byte column, byte offset.
struct Point {
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t offset = 0;
};

// Where a node starts or ends: a byte offset into the parsed text. Its line and column are
// those of the offset in the text (Lines), so the tree keeps the offset alone.
struct Place {
  uint32_t offset = 0;

  constexpr Place() = default;
  constexpr explicit Place(uint32_t at) : offset(at) {}
  constexpr Place(const Point& point) : offset(point.offset) {}  // NOLINT: a point's place
};

// The lines of a text, which end with "\n", "\r\n" or a lone "\r": the line and column of a
// place.
class Lines {
 public:
  explicit Lines(std::string_view text);
  Point point(Place place) const;

 private:
  std::vector<uint32_t> starts_;  // offsets where lines start, 0 first
};

// A string of the tree: a range of `Tree::strings`.
struct Str {
  uint32_t offset = 0;
  uint32_t size = 0;
};

inline constexpr uint32_t kNoNode = UINT32_MAX;

inline constexpr uint32_t kNoExtra = UINT32_MAX;

// What only a few node types carry, kept apart from the nodes so that the many nodes of text
// stay small: a node of these types points at its record with `Node::extra`.
struct NodeData {
  Str url;         // link, image, definition
  Str title;       // link, image, definition (when has_title)
  Str alt;         // image, imageReference
  Str lang;        // code (when has_lang)
  Str meta;        // code (when has_meta)
  Str identifier;  // references and definitions: the normalized label
  Str label;       // references and definitions: the label as written
  uint32_t list_start = 0;   // ordered list: the first item's number
  uint32_t align_begin = 0;  // table: its columns' alignments in `Tree::aligns`
  uint32_t align_count = 0;
  bool ordered = false;    // list
  bool has_title = false;  // link, image, definition
  bool has_lang = false;   // code
  bool has_meta = false;   // code
  ReferenceType reference_type = ReferenceType::shortcut;  // linkReference, imageReference
};

struct Node {
  NodeType type = NodeType::root;
  bool spread = false;  // list, listItem
  int8_t checked = -1;  // listItem: -1 not a task, 0 unchecked, 1 checked
  uint8_t depth = 0;    // heading
  uint32_t first_child = kNoNode;
  uint32_t last_child = kNoNode;
  uint32_t next_sibling = kNoNode;
  Place start;
  Place end;  // exclusive
  Str value;  // text, inlineCode, code, html, yaml
  // A text node's source map: where its count of numbers stands in `Tree::source_maps`, the
  // numbers after it (kNoExtra: none, the value is a plain copy). Any other node's record in
  // `Tree::data` (kNoExtra: none, the defaults of NodeData).
  uint32_t extra = kNoExtra;
};

// Strings that a tree took over whole from another one, where they begin in its offsets.
struct StringBlock {
  uint32_t base = 0;
  std::string bytes;
};

struct Tree {
  std::vector<Node> nodes;  // nodes[0] is the root
  std::vector<NodeData> data;
  // The buffer strings are appended to, whose first byte has the offset `strings_base`; the
  // strings before it lie in `string_blocks`, in the order of their offsets.
  std::string strings;
  uint32_t strings_base = 0;
  std::vector<StringBlock> string_blocks;
  std::vector<ColumnAlign> aligns;
  std::vector<uint32_t> source_maps;

  std::string_view str(Str s) const {
    if (s.offset >= strings_base) return std::string_view(strings).substr(s.offset - strings_base, s.size);
    // The last block that begins at or before the offset holds the string.
    size_t low = 0;
    size_t high = string_blocks.size();
    while (high - low > 1) {
      const size_t mid = low + (high - low) / 2;
      (string_blocks[mid].base <= s.offset ? low : high) = mid;
    }
    const StringBlock& block = string_blocks[low];
    return std::string_view(block.bytes).substr(s.offset - block.base, s.size);
  }
  // The offset the next string appended gets.
  uint32_t strings_end() const { return strings_base + static_cast<uint32_t>(strings.size()); }
  // Takes over `bytes`, a buffer of strings whose offsets count from its start, without a copy,
  // and returns the offset its first byte now has. Strings appended later follow it.
  uint32_t adopt_strings(std::string&& bytes) {
    if (!strings.empty()) {
      string_blocks.push_back({strings_base, std::move(strings)});
      strings_base = string_blocks.back().base + static_cast<uint32_t>(string_blocks.back().bytes.size());
      strings = std::string();
    }
    const uint32_t base = strings_base;
    strings_base += static_cast<uint32_t>(bytes.size());
    if (!bytes.empty()) string_blocks.push_back({base, std::move(bytes)});
    return base;
  }

  // The record of a node (the defaults of NodeData for text, whose `extra` is its source map).
  const NodeData& data_of(const Node& n) const {
    static const NodeData kNone;
    return n.type == NodeType::text || n.extra == kNoExtra ? kNone : data[n.extra];
  }
  // The record of node `id`, made when it has none yet.
  NodeData& data_for(uint32_t id) {
    uint32_t& extra = nodes[id].extra;
    if (extra == kNoExtra) {
      extra = static_cast<uint32_t>(data.size());
      data.emplace_back();
    }
    return data[extra];
  }

  // A text node's source map, its value's map back to its source (`Options::text_source_maps`):
  // the decoded units of the value, four numbers each (value start, value end, source start,
  // source end). A unit is a backslash escape, a character reference, a NUL (U+FFFD), or a line
  // end together with the blanks before it and the container prefixes and indentation after it;
  // every other value byte is a copy of the source byte that lies as far after the end of the
  // unit before it (or after the node's start). Empty when the value is a plain copy of the
  // source bytes of the node's range.
  std::span<const uint32_t> source_map(const Node& n) const {
    if (n.type != NodeType::text || n.extra == kNoExtra) return {};
    return {source_maps.data() + n.extra + 1, source_maps[n.extra]};
  }

  // Appends a string to the buffer.
  Str add(std::string_view s) {
    Str out{strings_end(), static_cast<uint32_t>(s.size())};
    strings.append(s);
    return out;
  }

  // Appends a node of `type` as the last child of `parent` (kNoNode: no parent) and returns
  // its index. References to nodes do not survive this call; indices do.
  uint32_t add_node(NodeType type, uint32_t parent) {
    uint32_t id = static_cast<uint32_t>(nodes.size());
    nodes.emplace_back().type = type;
    if (parent != kNoNode) {
      Node& p = nodes[parent];
      if (p.last_child == kNoNode) {
        p.first_child = id;
      } else {
        nodes[p.last_child].next_sibling = id;
      }
      p.last_child = id;
    }
    return id;
  }
};

}  // namespace markdown
