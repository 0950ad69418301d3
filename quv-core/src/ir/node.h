// Readers of IR node keys with defaults: a missing or ill-typed key counts as absent and
// never fails. Renderers and stages read nodes only through these.
#pragma once

#include "ir/ir.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// The node's "children" array, or an empty sequence when absent or not an array.
std::span<const Json> children(const Json& node);
// Mutable access to the "children" array, or nullptr when there is none.
Json::array_t* children_mut(Json& node);

// The string at `key`, or "" when absent or not a string.
std::string_view string_key(const Json& node, std::string_view key);
// The string at `key`, or nothing when absent or not a string.
std::optional<std::string_view> optional_string_key(const Json& node, std::string_view key);
// The node's "type", or "" when absent or not a string.
inline std::string_view node_type(const Json& node) { return string_key(node, "type"); }

// The node types that stages and renderers tell apart: the Markdown types that reach the IR,
// the QUV block and inline types, comments and the transient fragment. Any other "type", or
// none, is `Other`.
enum class NodeKind : uint8_t {
  Other,
  // Markdown blocks
  Paragraph, Heading, ThematicBreak, Blockquote, List, ListItem, Code, Html, Definition,
  FootnoteDefinition, Table, TableRow, TableCell, Yaml, Math,
  // Markdown inlines
  Text, Emphasis, Strong, Delete, InlineCode, InlineMath, Break, Link, Image, LinkReference,
  ImageReference, FootnoteReference,
  // QUV blocks and inlines
  Blank, Pagebreak, Ruby, Tcy, Em, Kern, NoBreak, Warichu,
  // comments and the fragment marker of the parse
  Comment, QuvComment, QuvFragment,
};

// The kind that a "type" text names, compared byte for byte.
NodeKind node_kind_of(std::string_view type);
// The kind of the node's "type": read once, then dispatched on.
inline NodeKind node_kind(const Json& node) { return node_kind_of(node_type(node)); }
// A count (depth, start, indent, bottom): a non-negative integer, otherwise nothing.
std::optional<uint64_t> count_key(const Json& node, std::string_view key);
// A boolean key, or nothing when absent or not a boolean.
std::optional<bool> bool_key(const Json& node, std::string_view key);

// The bounds of a span {"endByte","startByte"} as they stand: each the count there, or
// nothing when it is absent or no count (both nothing when `span` is neither an object nor a
// compact span).
struct SpanBounds {
  std::optional<uint64_t> start;
  std::optional<uint64_t> end;
};
SpanBounds span_bounds(const Json& span);
// The bounds of the node's "span"; both nothing when the node has none.
SpanBounds node_span_bounds(const Json& node);
// The node's span, when both bounds are counts that fit 32 bits and the start does not lie
// after the end; otherwise nothing.
std::optional<SourceSpan> node_span(const Json& node);
// The source bytes from the start of nodes[from] to the end of nodes[to - 1] by their spans,
// 0 when either has none: what a run of top-level nodes was parsed from, to size its output by.
size_t source_bytes_of_run(std::span<const Json> nodes, size_t from, size_t to);
// The reading of a ruby node: the "value" of its "ruby" object (a string for a group reading,
// an array for a split one, anything else as it stands), or nullptr when there is none.
const Json* ruby_reading_value(const Json& node);
// The reading as one text: a string as it is, an array's string elements joined by
// `separator` (other elements skipped), anything else empty.
std::string ruby_reading_text(const Json& node, std::string_view separator);

// The nodes of kind footnoteDefinition among `nodes` (not their descendants), in document
// order, borrowed: renderers number and place footnotes from this top-level list.
std::vector<const Json*> footnote_definitions_of(std::span<const Json> nodes);


}  // namespace quv
