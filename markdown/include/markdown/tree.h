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
#include <type_traits>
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
// stay small: a node of these types points at its record with `Node::extra`. The tree keeps of
// each record only what its node's type has (see Tree::data).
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

// The strings that nodes of `type` keep in their records (see Tree::data), in their order there.
inline std::span<Str NodeData::* const> record_strings(NodeType type) {
  static constexpr Str NodeData::* kLink[] = {&NodeData::url, &NodeData::title};
  static constexpr Str NodeData::* kImage[] = {&NodeData::url, &NodeData::title, &NodeData::alt};
  static constexpr Str NodeData::* kDefinition[] = {&NodeData::identifier, &NodeData::label, &NodeData::url,
                                                   &NodeData::title};
  static constexpr Str NodeData::* kReference[] = {&NodeData::identifier, &NodeData::label};
  static constexpr Str NodeData::* kImageReference[] = {&NodeData::identifier, &NodeData::label, &NodeData::alt};
  static constexpr Str NodeData::* kCode[] = {&NodeData::lang, &NodeData::meta};
  switch (type) {
    case NodeType::link: return kLink;
    case NodeType::image: return kImage;
    case NodeType::definition: return kDefinition;
    case NodeType::linkReference:
    case NodeType::footnoteReference:
    case NodeType::footnoteDefinition:
      return kReference;
    case NodeType::imageReference: return kImageReference;
    case NodeType::code: return kCode;
    default: return {};
  }
}

// Calls `field` on each number that nodes of `type` keep in their records after their strings
// (see Tree::data), in their order there: a flag, a reference type or a count of `d`, a
// NodeData or a const one. Reading and writing a record both go through it.
template <class Data, class Field>
void for_each_record_number(NodeType type, Data& d, Field&& field) {
  switch (type) {
    case NodeType::link:
    case NodeType::image:
    case NodeType::definition:
      field(d.has_title);
      break;
    case NodeType::linkReference:
    case NodeType::imageReference:
    case NodeType::footnoteReference:
      field(d.reference_type);
      break;
    case NodeType::code:
      field(d.has_lang);
      field(d.has_meta);
      break;
    case NodeType::list:
      field(d.ordered);
      field(d.list_start);
      break;
    case NodeType::table:
      field(d.align_begin);
      field(d.align_count);
      break;
    default:
      break;
  }
}

// The numbers that nodes of `type` keep in their records after their strings.
inline size_t record_numbers(NodeType type) {
  const NodeData d;
  size_t count = 0;
  for_each_record_number(type, d, [&count](const auto&) { ++count; });
  return count;
}

// The numbers of a record of a node of `type` in Tree::data.
inline size_t record_size(NodeType type) { return 2 * record_strings(type).size() + record_numbers(type); }

struct Tree {
  std::vector<Node> nodes;  // nodes[0] is the root
  // The records of the nodes (NodeData), record_size(type) numbers each where the node's
  // `extra` points: the offset and size of each of its record_strings, then its numbers. A
  // reference takes 20 bytes so, where all of NodeData would take 76. Nodes of one type whose
  // records hold the same may share one (a run of calls of one footnote).
  std::vector<uint32_t> data;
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
  NodeData data_of(const Node& n) const {
    NodeData d;
    if (n.type == NodeType::text || n.extra == kNoExtra) return d;
    const uint32_t* at = data.data() + n.extra;
    for (Str NodeData::*s : record_strings(n.type)) {
      d.*s = Str{at[0], at[1]};
      at += 2;
    }
    for_each_record_number(n.type, d, [&at](auto& field) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(*at++);
    });
    return d;
  }
  // Gives node `id`, which has no record yet, the record `d`: what its type keeps of it.
  void set_data(uint32_t id, const NodeData& d) {
    const NodeType type = nodes[id].type;
    nodes[id].extra = static_cast<uint32_t>(data.size());
    for (Str NodeData::*s : record_strings(type)) {
      data.push_back((d.*s).offset);
      data.push_back((d.*s).size);
    }
    for_each_record_number(type, d, [this](const auto& field) { data.push_back(static_cast<uint32_t>(field)); });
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
