// The contract between the block parser and the inline parser.
//
// The block parser finds the block structure and hands each leaf's inline content (paragraph,
// heading, table cell) to the inline parser as a list of content lines: slices of the source
// with the container prefixes (block quote markers, list indentation) and the leading
// whitespace of each line already removed. The inline parser builds the inline mdast nodes
// with positions into the source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/markdown.h"

namespace markdown::detail {

// One line of inline content.
struct ContentLine {
  uint32_t start = 0;       // offset of the first content byte
  uint32_t end = 0;         // offset just past the content (before the line ending)
  uint32_t eol_end = 0;     // offset just past the line ending; == end on the last line
  // Offset where the line's leading whitespace begins, after the container prefixes; the
  // whitespace [indent_start, start) is kept in code spans and, past three columns, in inline
  // HTML that continue onto this line. UINT32_MAX (the default) means none: start.
  uint32_t indent_start = UINT32_MAX;
};

// What the inline parser needs to know about the whole document.
struct InlineContext {
  const Options* options = nullptr;
  // Normalized labels (normalize_label) of the link reference definitions.
  const std::unordered_set<std::string>* definitions = nullptr;
  // Normalized labels of the footnote definitions (without the leading "^").
  const std::unordered_set<std::string>* footnotes = nullptr;
  // The content is a table cell: there "\|" stands for "|" in code spans too.
  bool in_table_cell = false;
  // The range of the source whose inline nodes go to the tree given to parse_inlines: the
  // whole text, or the leaves of one batch parsed beside the build. The tree's vectors grow to
  // what the range needs at the density of the part done.
  uint32_t tree_from = 0;
  uint32_t tree_to = UINT32_MAX;
  // The room the tree's strings take when a string is first written to them (0: none asked).
  size_t strings_room = 0;
};

// Parses the inline content and appends the resulting mdast nodes to node `parent` of
// `tree`. The lines' trailing whitespace is kept by the block parser; the inline parser
// strips the final line's trailing whitespace and turns two or more trailing spaces (or a
// backslash) before a line ending into a hard break.
void parse_inlines(std::string_view source, std::span<const ContentLine> lines,
                   const InlineContext& context, Tree& tree, uint32_t parent);

// A link reference definition found at the start of paragraph content.
struct DefinitionMatch {
  std::string label;                 // the raw label, between the brackets
  std::string decoded_label;         // the label with escapes and references decoded (mdast "label")
  std::string identifier;            // label_identifier(label) (mdast "identifier")
  std::string url;                   // destination, escapes and references decoded
  std::optional<std::string> title;  // title, decoded; absent when none was given
  uint32_t end = 0;                  // offset just past the definition's last byte
  size_t lines_used = 0;             // content lines consumed, counted from the first line
};

// Parses as many link reference definitions as stand at the start of `lines`, in order.
// Each one ends at the end of a content line; the rest of the lines are paragraph text.
std::vector<DefinitionMatch> parse_definitions(std::string_view source,
                                               std::span<const ContentLine> lines);

// Label normalization for matching and for mdast identifiers: runs of whitespace collapsed
// to one space, leading and trailing whitespace removed, full Unicode lower-casing then
// upper-casing (so "ẞ" and "ss" match).
std::string normalize_label(std::string_view label);

// The mdast identifier of a raw label: normalize_label, lower-cased.
std::string label_identifier(std::string_view label);

// Inline nodes (emphasis, strong, delete, links) nested deeper than this stay text: their
// delimiters become text and their children move up to the enclosing node.
constexpr size_t kMaxInlineNesting = 100;

// Decodes backslash escapes and character references (for info strings, URLs, titles).
std::string decode_escapes_and_references(std::string_view text);

}  // namespace markdown::detail
