// CommonMark 0.31.2 + GitHub Flavored Markdown parser producing an mdast syntax tree.
//
// `parse_tree` gives the tree as typed records (markdown/tree.h); `parse` gives it in its JSON
// form (nlohmann values), the shape later stages read: every node is an object with
// "type", "children" on parent nodes, the node's own keys (optional keys left out when the
// source gives no value) and "position":
//   {"start":{"line":L,"column":C,"offset":O},"end":{...}}
// where line is 1-based, column is the 1-based byte column within the line, and offset is
// the byte offset into the parsed text (end exclusive). The root node is {"type":"root",...}.
//
// Node types: root, paragraph, heading(depth), thematicBreak, blockquote,
// list(ordered, start, spread), listItem(spread, checked), code(lang, meta, value),
// html(value), definition(identifier, label, url, title), footnoteDefinition(identifier,
// label), text(value), emphasis, strong, delete, inlineCode(value), break, link(url, title),
// image(url, title, alt), linkReference and imageReference(referenceType, identifier, label),
// footnoteReference(identifier, label), table(align), tableRow, tableCell, yaml(value).
// Keys follow the mdast conventions: "title" and "lang"/"meta" are absent rather than null,
// "label" is the raw label, "identifier" the normalized one.
//
// The parser knows nothing of QUV. It never fails: every text is some Markdown document.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "markdown/tree.h"

namespace markdown {

// Which constructs are recognised. Every CommonMark construct is always on; each GFM
// extension and the front matter have a switch of their own.
struct Options {
  bool frontmatter = false;           // YAML front matter ("---" fences) at the very start
  bool gfm_autolink_literal = true;   // www., http(s)://, email literals
  bool gfm_footnote = true;           // [^label] calls and [^label]: definitions
  bool gfm_strikethrough = true;      // ~one~ and ~~two~~ tildes
  bool gfm_table = true;              // pipe tables
  bool gfm_task_list_item = true;     // [ ] and [x] at the start of list items
  // Text nodes whose value is not a plain copy of their source bytes get their source map
  // (`Tree::source_map`, "sourceMap" in the JSON form; see markdown/tree.h).
  bool text_source_maps = false;
  // Which leaf blocks (paragraphs, headings, tables) get their inline content parsed, asked
  // with the byte range of the block: every one when unset. A caller that reads the inline
  // nodes of a few blocks only spares the parse of the others, which keep their own node
  // without children (a table without rows).
  std::function<bool(uint32_t start, uint32_t end)> inline_content_wanted;
  // Texts of at least this many bytes have the inline content of their paragraphs and
  // headings parsed on a few worker threads beside the calling one (fewer on a machine with
  // fewer cores) before the tree is put together from it; the tree is the one the calling
  // thread alone makes. By default every text stays on the calling thread.
  size_t parallel_inline_from = SIZE_MAX;

  // Plain CommonMark: every GFM extension off.
  static Options commonmark() {
    Options o;
    o.gfm_autolink_literal = o.gfm_footnote = o.gfm_strikethrough = o.gfm_table =
        o.gfm_task_list_item = false;
    return o;
  }
};

// Parses `text` (UTF-8) into the mdast tree. The storage of the block structure is kept for
// the thread's next parse when it is at most 2 MiB (a large document gives it back).
Tree parse_tree(std::string_view text, const Options& options = {});

// Gives back the storage this thread keeps for its next parse.
void release_thread_storage();

// The JSON form of a tree: its root node with every node below it, their positions in the
// lines of `text`, the text the tree was parsed from.
nlohmann::json to_json(const Tree& tree, std::string_view text);

// Parses `text` (UTF-8) into the mdast root node in its JSON form.
nlohmann::json parse(std::string_view text, const Options& options = {});

}  // namespace markdown
