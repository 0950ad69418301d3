#include "parse/bracket_macros.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "ir/white_space.h"
#include "parse/inline_syntax.h"
#include "parse/lowering.h"
#include "parse/markdown_ir.h"

#include <markdown/markdown.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace quv {

namespace {

// Macro contents and fragments are parsed with the document's constructs, front matter off,
// text values with their map back to the source for the lowering.
const markdown::Options FRAGMENT_OPTIONS = [] {
  markdown::Options options;
  options.text_source_maps = true;
  return options;
}();

// The first block of the Markdown parse of a macro content or fragment: unlowered, or with
// `lowering` lowered as it is built.
std::optional<Json> fragment_first_block(std::string_view text, const TextLowering* lowering = nullptr) {
  return first_block_ir(markdown::parse_tree(text, FRAGMENT_OPTIONS), text.size(), lowering);
}

// ---- text helpers ------------------------------------------------------------------------

bool holds_white_space(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += utf8_length_to_next_lead(text, at))
    if (white_space_at(text, at) > 0) return true;
  return false;
}

uint32_t offset32(size_t value) { return static_cast<uint32_t>(value); }

// ---- where a walk's text lies in the source ------------------------------------------------

// The text that a walk reads is the source of a paragraph, or a slice of it, possibly with
// the block quote markers of its continuation lines removed. The map gives each offset of
// that text its offset in the document source: pieces of the text that are copies of the
// source, in order. An offset where removed bytes lie between two pieces maps to the start
// of the later piece, so the removed markers belong to the node before them.
class TextMap {
 public:
  // A text that is the source from `base` on; `comments` are the spans of the comments
  // masked in the source.
  static TextMap plain(size_t base, size_t length, std::span<const SourceSpan> comments) {
    return TextMap({{0, base}}, length, base + length, comments);
  }

  size_t source_offset(size_t at) const {
    if (at >= length_) return source_end_;
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                  [](size_t offset, const Piece& p) { return offset < p.text_start; });
    --piece;
    return piece->source_start + (at - piece->text_start);
  }

  uint32_t source32(size_t at) const { return offset32(source_offset(at)); }

  // The map of the text from `from` to `to`.
  TextMap slice(size_t from, size_t to) const {
    std::vector<Piece> pieces{{0, source_offset(from)}};
    for (const Piece& piece : pieces_within(from, to))
      pieces.push_back({piece.text_start - from, piece.source_start});
    return TextMap(std::move(pieces), to - from, to >= length_ ? source_end_ : source_offset(to), comments_);
  }

  // The map of the text that keeps the ranges `kept` (in order, without overlaps) of this one.
  TextMap keep(const std::vector<std::pair<size_t, size_t>>& kept) const {
    std::vector<Piece> pieces;
    size_t length = 0;
    for (const auto& [from, to] : kept) {
      pieces.push_back({length, source_offset(from)});
      for (const Piece& piece : pieces_within(from, to))
        pieces.push_back({length + piece.text_start - from, piece.source_start});
      length += to - from;
    }
    if (pieces.empty() || pieces.front().text_start != 0) pieces.insert(pieces.begin(), {0, source_end_});
    return TextMap(std::move(pieces), length, source_end_, comments_);
  }

  // The comments that lie in the text, in offsets of the text.
  std::vector<SourceSpan> comments_in_text() const {
    std::vector<SourceSpan> inside;
    if (comments_.empty()) return inside;
    const size_t low = source_offset(0);
    auto first = std::upper_bound(comments_.begin(), comments_.end(), low,
                                  [](size_t start, const SourceSpan& c) { return start < c.endByte; });
    for (auto comment = first; comment != comments_.end() && comment->startByte < source_end_; ++comment) {
      const size_t from = text_offset(std::max<size_t>(comment->startByte, low));
      const size_t to = text_offset(std::min<size_t>(comment->endByte, source_end_));
      if (from < to) inside.push_back({offset32(from), offset32(to)});
    }
    return inside;
  }

 private:
  struct Piece {
    size_t text_start;
    size_t source_start;
  };
  TextMap(std::vector<Piece> pieces, size_t length, size_t source_end, std::span<const SourceSpan> comments)
      : pieces_(std::move(pieces)), length_(length), source_end_(source_end), comments_(comments) {}

  // The pieces that start after `from` and before `to`: a text of many lines has many
  // pieces, and a slice for each macro and fragment reads only its own.
  std::span<const Piece> pieces_within(size_t from, size_t to) const {
    auto first = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                  [](size_t offset, const Piece& p) { return offset < p.text_start; });
    auto last = std::lower_bound(first, pieces_.end(), to,
                                 [](const Piece& p, size_t offset) { return p.text_start < offset; });
    return {first, last};
  }

  // The text offset of a source offset: within the piece that holds it, or where the next
  // piece begins when it lies in removed bytes.
  size_t text_offset(size_t source_offset) const {
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), source_offset,
                                  [](size_t offset, const Piece& p) { return offset < p.source_start; });
    if (piece == pieces_.begin()) return 0;
    const size_t next_start = piece == pieces_.end() ? length_ : piece->text_start;
    --piece;
    return std::min(piece->text_start + (source_offset - piece->source_start), next_start);
  }

  std::vector<Piece> pieces_;
  size_t length_;
  size_t source_end_;
  std::span<const SourceSpan> comments_;
};

// Maps every span in the subtree, counted in a walk's text, to the document source.
void map_spans(Json& root, const TextMap& map) {
  quv::map_spans(root, [&map](uint64_t offset) { return map.source_offset(offset); });
}

// A paragraph's text inside `quotes` block quotes holds on each continuation line the quote
// markers that the paragraph's own content does not: up to `quotes` times, blanks, ">" and
// one space or tab after it. A lazy line without markers keeps what it has.
std::vector<std::pair<size_t, size_t>> kept_without_quote_markers(std::string_view text, size_t quotes) {
  std::vector<std::pair<size_t, size_t>> kept;
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '\n' && !(c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) continue;
    size_t line = at + 1;
    for (size_t quote = 0; quote < quotes; ++quote) {
      size_t marker = line;
      while (marker < text.size() && (text[marker] == ' ' || text[marker] == '\t')) ++marker;
      if (marker == text.size() || text[marker] != '>') break;
      line = marker + 1;
      if (line < text.size() && (text[line] == ' ' || text[line] == '\t')) ++line;
    }
    if (line == at + 1) continue;
    kept.emplace_back(from, at + 1);
    from = line;
    at = line - 1;
  }
  kept.emplace_back(from, text.size());
  return kept;
}

// A walk's text: a view of a longer text, or the same with quote markers removed.
struct WalkText {
  std::string_view view;
  std::string stripped;
  bool is_stripped = false;
  TextMap map;

  std::string_view text() const { return is_stripped ? std::string_view(stripped) : view; }
};

WalkText walk_text(std::string_view view, TextMap map, size_t quotes) {
  WalkText text{view, {}, false, std::move(map)};
  if (quotes == 0 || view.find('>') == std::string_view::npos) return text;
  const auto kept = kept_without_quote_markers(view, quotes);
  if (kept.size() == 1) return text;
  for (const auto& [from, to] : kept) text.stripped.append(view.substr(from, to - from));
  text.is_stripped = true;
  text.map = text.map.keep(kept);
  return text;
}

// ---- trees -------------------------------------------------------------------------------

struct Paragraph {
  Json* node;
  size_t quotes;  // block quotes around it
};

// Every paragraph of the tree in document order; paragraphs are not entered (they hold no
// blocks). Iterative, so deep block nesting costs no stack. With `wanted`, a node whose span
// it refuses is not entered either: the spans of the Markdown tree's blocks hold those of
// the paragraphs inside them.
std::vector<Paragraph> paragraphs_of(Json& root, const std::function<bool(SourceSpan)>& wanted = {}) {
  std::vector<Paragraph> paragraphs;
  std::vector<Paragraph> pending{{&root, 0}};
  while (!pending.empty()) {
    const Paragraph next = pending.back();
    pending.pop_back();
    const NodeKind kind = node_kind(*next.node);
    if (kind == NodeKind::Paragraph) {
      paragraphs.push_back(next);
      continue;
    }
    if (wanted && next.node != &root)
      if (const std::optional<SourceSpan> span = node_span(*next.node); span && !wanted(*span)) continue;
    const size_t quotes = next.quotes + (kind == NodeKind::Blockquote ? 1 : 0);
    if (Json::array_t* kids = children_mut(*next.node))
      for (auto child = kids->rbegin(); child != kids->rend(); ++child) pending.push_back({&*child, quotes});
  }
  return paragraphs;
}

// The raw text of a paragraph that spans [start, end) of `source`: that slice without its
// trailing carriage returns and line feeds, or nothing when the span does not fit the source.
std::optional<std::string_view> raw_paragraph_text(std::string_view source, uint64_t start,
                                                   uint64_t end) {
  if (start > end || end > source.size() || !is_utf8_boundary(source, start) ||
      !is_utf8_boundary(source, end))
    return std::nullopt;
  std::string_view raw = source.substr(start, end - start);
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  return raw;
}

void append(Json::array_t& list, Json::array_t&& more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// ---- macros ------------------------------------------------------------------------------

// What the text between "[[" and "]]" says about a macro: its node type, its extra key and
// value, and its content (a view into the inner text that ends where the inner text ends).
struct MacroHeader {
  const char* type;
  const char* key;  // "mark", "amount" or null
  std::string value;
  std::string_view content;
};

bool is_kern_amount_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'm';
}

// The name is the inner text before its first ":" (escapes not considered), so comparing the
// start of the inner text with each name and its ":" decides it.
std::optional<MacroHeader> read_macro_header(std::string_view inner) {
  if (inner.starts_with("em:")) {
    EmphasisMark rule = emphasis_mark(inner.substr(3));
    return MacroHeader{"em", "mark", std::move(rule.mark), rule.content};
  }
  if (inner.starts_with("kern:")) {
    const std::string_view arguments = inner.substr(5);
    // The amount ends at the first ":". A character that no valid amount holds gives the
    // same answer as reading on to that ":", so the search stops there.
    size_t colon = 0;
    while (colon < arguments.size() && is_kern_amount_char(arguments[colon])) ++colon;
    if (colon == arguments.size() || arguments[colon] != ':') return std::nullopt;
    const std::string_view amount = arguments.substr(0, colon);
    if (!valid_kern(amount)) return std::nullopt;
    // A valid amount holds no backslash, so it stands as written.
    return MacroHeader{"kern", "amount", std::string(amount), arguments.substr(colon + 1)};
  }
  if (inner.starts_with("warichu:")) return MacroHeader{"warichu", nullptr, {}, inner.substr(8)};
  if (inner.starts_with("no-break:") && inner.size() > 9)
    return MacroHeader{"noBreak", nullptr, {}, inner.substr(9)};
  return std::nullopt;
}

// ---- the walk ----------------------------------------------------------------------------
//
// Macros nest: a macro's content is a Markdown document whose paragraphs are walked again,
// as deep as the inline scanner follows macros (below that, a content is lowered as it
// parses). The nesting runs on an explicit stack of frames on the heap (a paragraph walk,
// and under it the content lowering of the macro it is reading), not on the call stack.

Json::array_t fragment_children(std::string_view text, const TextMap& map);

// Where the "]]" that closes each "[[" lies, for one top-level paragraph's text. A macro
// content and its paragraphs are slices of that text, so the one table answers them all;
// a paragraph text of its own (quote markers removed) is searched directly.
struct Closers {
  std::optional<MacroClosers> table;  // none for a text too long for its offsets
  std::string_view text;  // the table's text
  std::vector<uint32_t> line_breaks;  // where the table's text holds a "\n" or "\r", in order

  // Whether `part` of any walk's text holds a line feed or a carriage return; a slice of the
  // table's text is answered without reading it.
  bool breaks_line(std::string_view part) const {
    const auto begin = reinterpret_cast<uintptr_t>(text.data());
    const auto at = reinterpret_cast<uintptr_t>(part.data());
    if (at < begin || at + part.size() > begin + text.size())
      return part.find_first_of("\n\r") != std::string_view::npos;
    const auto next = std::lower_bound(line_breaks.begin(), line_breaks.end(), at - begin);
    return next != line_breaks.end() && *next < at - begin + part.size();
  }
};

Closers closers_of(std::string_view text) {
  Closers closers{text.size() < NO_CLOSER - 2 ? std::optional<MacroClosers>(std::in_place, text) : std::nullopt, text, {}};
  for (size_t at = text.find_first_of("\n\r"); at != std::string_view::npos; at = text.find_first_of("\n\r", at + 1))
    closers.line_breaks.push_back(offset32(at));
  return closers;
}

// markdown_paragraph_children in progress over `text`.
struct ParagraphWalk {
  const WalkText* text;
  size_t o = 0;  // position
  size_t t = 0;  // start of the current fragment
  bool found = false;
  Json::array_t children{};
  size_t closer = 0;  // closing index of the macro being read at o

  std::string_view raw() const { return text->text(); }
};

// A paragraph of a macro content that holds "[[" and so is walked again.
struct ParagraphRead {
  size_t index;  // among the paragraphs of the block, in document order
  WalkText text;
};

// The content of the macro that a walk is reading, while its paragraphs are walked.
struct ContentLowering {
  MacroHeader header;
  TextMap content_map;
  SourceSpan macro_span;
  // The content's first block; the paragraphs being walked are emptied. Not parsed yet when
  // the content is one paragraph that the walk reads whole.
  std::optional<Json> block;
  std::vector<ParagraphRead> reads;
  std::vector<std::optional<Json::array_t>> results;  // one per read, in order
};

using Frame = std::variant<ParagraphWalk, ContentLowering>;

std::optional<size_t> closer_at(const ParagraphWalk& walk, const Closers& closers) {
  const std::string_view raw = walk.raw();
  if (raw.substr(walk.o, 2) != "[[") return std::nullopt;
  // The walk's text lies inside the table's text when it is a slice of it.
  const auto begin = reinterpret_cast<uintptr_t>(closers.text.data());
  const auto at = reinterpret_cast<uintptr_t>(raw.data());
  if (!closers.table || at < begin || at + raw.size() > begin + closers.text.size())
    return close_macro(raw.substr(walk.o));
  const size_t start = at - begin;  // the walk's text within the table's
  const uint32_t closing = closers.table->at(start + walk.o + 2);
  if (closing == NO_CLOSER) return std::nullopt;
  // A search confined to this walk's text finds the same "]]" only when it lies inside it.
  if (closing + 2 > start + raw.size()) return std::nullopt;
  return closing - start - walk.o;
}

// Where the one paragraph of a macro content starts when the content is a single line of
// up to three spaces, then "[[": no block starts with "[", the label of a link reference
// definition holds no "[", and every other block needs a second line. The paragraph runs
// from there to the end of the content, blanks at its end included. Nothing otherwise.
std::optional<size_t> one_paragraph_start(std::string_view content, const Closers& closers) {
  size_t start = 0;
  while (start < content.size() && start < 4 && content[start] == ' ') ++start;
  if (start > 3 || content.substr(start, 2) != "[[" || closers.breaks_line(content)) return std::nullopt;
  return start;
}

// Parses a macro's content and prepares its lowering; nothing when the content makes no
// block with children, which decides on its own that there is no macro.
std::optional<ContentLowering> start_content(MacroHeader&& header, TextMap content_map,
                                             SourceSpan macro_span, const Closers& closers) {
  const std::string_view content = header.content;
  if (content.empty()) return std::nullopt;
  // A content that is one paragraph holding "[[" is walked whole, and the walk's children
  // replace all that its parse would give; the parse waits until the walk finds no macro.
  // Nested macros then cost no parse per level, which would read the inner levels again.
  if (const std::optional<size_t> start = one_paragraph_start(content, closers)) {
    ContentLowering lowering{std::move(header), std::move(content_map), macro_span, std::nullopt, {}, {}};
    TextMap map = lowering.content_map.slice(*start, content.size());
    lowering.reads.push_back({0, WalkText{content.substr(*start), {}, false, std::move(map)}});
    return lowering;
  }
  std::optional<Json> block = fragment_first_block(content);
  if (!block) return std::nullopt;

  ContentLowering lowering{std::move(header), std::move(content_map), macro_span, std::move(*block), {}, {}};
  const std::vector<Paragraph> paragraphs = paragraphs_of(*lowering.block);
  for (size_t index = 0; index < paragraphs.size(); ++index) {
    Json& paragraph = *paragraphs[index].node;
    const std::optional<SourceSpan> span = node_span(paragraph);
    if (!span) continue;
    const auto raw = raw_paragraph_text(content, span->startByte, span->endByte);
    // A paragraph without "[[" holds no macro: it keeps the children the lowering gives it.
    if (!raw || raw->find("[[") == std::string_view::npos) continue;
    TextMap map = lowering.content_map.slice(span->startByte, span->startByte + raw->size());
    lowering.reads.push_back({index, walk_text(*raw, std::move(map), paragraphs[index].quotes)});
    // Its children are rebuilt by the walk; dropping them now keeps only one level's text
    // in memory at a time however deep the macros nest.
    paragraph["children"] = Json::array();
  }
  return lowering;
}

Json macro_node(const ContentLowering& lowering, Json::array_t&& children) {
  Json node = Json::object();
  // Its members are allocated once: an object otherwise grows one member at a time.
  node.get_ref<Json::object_t&>().reserve(lowering.header.key != nullptr ? 4 : 3);
  node["type"] = lowering.header.type;
  if (lowering.header.key != nullptr) node[lowering.header.key] = lowering.header.value;
  node["children"] = std::move(children);
  node["span"] = to_json(lowering.macro_span);
  return node;
}

// Lowers a macro content whose paragraphs have all been walked, and builds the macro node.
Json finish_content(ContentLowering& lowering) {
  if (!lowering.block) {
    // One paragraph, walked whole: its walk's children, or when it found no macro what the
    // lowering makes of the content's parse.
    if (lowering.results.front()) return macro_node(lowering, std::move(*lowering.results.front()));
    lowering.block = fragment_first_block(lowering.header.content);
    expect(lowering.block.has_value(), "a macro content on one line opening with \"[[\" is a paragraph");
    lowering.results.clear();
    lowering.reads.clear();
  }
  // A walk that found no macro leaves its paragraph as the lowering makes it: take that
  // paragraph's children from a fresh parse of the same content.
  bool any_unchanged = false;
  for (const auto& result : lowering.results) any_unchanged = any_unchanged || !result;
  if (any_unchanged) {
    std::optional<Json> fresh = fragment_first_block(lowering.header.content);
    expect(fresh.has_value(), "a macro content parses the same way twice");
    const std::vector<Paragraph> originals = paragraphs_of(*fresh);
    const std::vector<Paragraph> paragraphs = paragraphs_of(*lowering.block);
    expect(originals.size() == paragraphs.size(), "a macro content parses the same way twice");
    for (size_t r = 0; r < lowering.reads.size(); ++r)
      if (!lowering.results[r]) {
        const size_t index = lowering.reads[r].index;
        (*paragraphs[index].node)["children"] = std::move((*originals[index].node)["children"]);
      }
  }

  Json& block = *lowering.block;
  annotate_and_lower(block, lowering.header.content, false, lowering.content_map.comments_in_text());
  map_spans(block, lowering.content_map);
  const std::vector<Paragraph> paragraphs = paragraphs_of(block);
  for (size_t r = 0; r < lowering.reads.size(); ++r) {
    if (!lowering.results[r]) continue;
    const size_t index = lowering.reads[r].index;
    expect(index < paragraphs.size(), "lowering keeps the paragraphs of a tree");
    (*paragraphs[index].node)["children"] = std::move(*lowering.results[r]);
  }
  Json::array_t* kids = children_mut(block);
  return macro_node(lowering, kids != nullptr ? std::move(*kids) : Json::array_t{});
}

// Walks on from the walk's position to the next macro whose content must be lowered, and
// returns that lowering; nothing when the walk has reached the end of its text.
std::optional<ContentLowering> advance(ParagraphWalk& walk, const Closers& closers) {
  const std::string_view raw = walk.raw();
  const TextMap& map = walk.text->map;
  while (walk.o < raw.size()) {
    if (const std::optional<size_t> k = closer_at(walk, closers)) {
      if (auto header = read_macro_header(raw.substr(walk.o + 2, *k - 2))) {
        const size_t content_start = walk.o + *k - header->content.size();
        const SourceSpan span{map.source32(walk.o), map.source32(walk.o + *k + 2)};
        auto lowering = start_content(std::move(*header), map.slice(content_start, walk.o + *k), span, closers);
        if (lowering) {
          walk.closer = *k;
          return lowering;
        }
      }
    }
    walk.o += utf8_length_to_next_lead(raw, walk.o);
  }
  return std::nullopt;
}

Json::array_t walk_fragment(const ParagraphWalk& walk, size_t from, size_t to) {
  return fragment_children(walk.raw().substr(from, to - from), walk.text->map.slice(from, to));
}

// The macro read at the walk's position is complete.
void accept_macro(ParagraphWalk& walk, Json&& node) {
  append(walk.children, walk_fragment(walk, walk.t, walk.o));
  walk.children.push_back(std::move(node));
  walk.o += walk.closer + 2;
  walk.t = walk.o;
  walk.found = true;
}

std::optional<Json::array_t> finish_walk(ParagraphWalk& walk) {
  if (!walk.found) return std::nullopt;
  append(walk.children, walk_fragment(walk, walk.t, walk.raw().size()));
  return std::move(walk.children);
}

// The walk of a paragraph's text that holds a "[[" (see paragraph_walk_text).
std::optional<Json::array_t> walk_paragraph(const WalkText& text) {
  const std::string_view raw = text.text();
  const Closers closers = closers_of(raw);
  std::deque<Frame> stack;
  stack.emplace_back(ParagraphWalk{&text});
  for (;;) {
    if (auto* walk = std::get_if<ParagraphWalk>(&stack.back())) {
      // A walk inside as many macros as the scanners follow reads none: its paragraph keeps
      // what the lowering makes of it, where the inline scanner follows macros on its own.
      const bool too_deep = (stack.size() - 1) / 2 >= MAX_MACRO_DEPTH;
      if (std::optional<ContentLowering> lowering = too_deep ? std::nullopt : advance(*walk, closers)) {
        stack.emplace_back(std::move(*lowering));
        continue;
      }
      std::optional<Json::array_t> result = finish_walk(*walk);
      stack.pop_back();
      if (stack.empty()) return result;
      std::get<ContentLowering>(stack.back()).results.push_back(std::move(result));
      continue;
    }
    auto& lowering = std::get<ContentLowering>(stack.back());
    if (lowering.results.size() < lowering.reads.size()) {
      const ParagraphRead& read = lowering.reads[lowering.results.size()];
      stack.emplace_back(ParagraphWalk{&read.text});
      continue;
    }
    Json node = finish_content(lowering);
    stack.pop_back();
    accept_macro(std::get<ParagraphWalk>(stack.back()), std::move(node));
  }
}

// ---- fragments ---------------------------------------------------------------------------

Json text_node(std::string_view value, uint32_t start, uint32_t end) {
  return json_object("span", to_json(SourceSpan{start, end}), "type", "text", "value", value);
}

bool value_begins_with(const Json& node, std::string_view prefix) {
  const auto value = optional_string_key(node, "value");
  return value && value->starts_with(prefix);
}

bool value_ends_with(const Json& node, std::string_view suffix) {
  const auto value = optional_string_key(node, "value");
  return value && value->ends_with(suffix);
}

// A fragment without trailing footnote calls: its Markdown parse, with the leading and
// trailing white space that the parse drops given back as text nodes.
Json::array_t parsed_fragment_children(std::string_view text, const TextMap& map) {
  if (text.empty()) return {};
  const size_t leading = leading_white_space(text);
  const size_t trailing = leading == text.size() ? text.size() : trailing_white_space(text);

  Json::array_t children;
  // Only the first block's children are kept, so only that block is lowered.
  const std::vector<SourceSpan> comments = map.comments_in_text();
  const TextLowering lowering{text, comments};
  if (std::optional<Json> block = fragment_first_block(text, &lowering)) {
    map_spans(*block, map);
    children = std::move(*children_mut(*block));
  }

  if (leading > 0) {
    const std::string_view white = text.substr(0, leading);
    if (children.empty() || !value_begins_with(children.front(), white))
      children.insert(children.begin(), text_node(white, map.source32(0), map.source32(leading)));
  }
  if (trailing > 0) {
    const std::string_view white = text.substr(text.size() - trailing);
    if (children.empty() || !value_ends_with(children.back(), white))
      children.push_back(text_node(white, map.source32(text.size() - trailing), map.source32(text.size())));
  }
  return children;
}

Json::array_t fragment_children(std::string_view text, const TextMap& map) {
  // Trailing footnote calls, taken from the end one by one: "[^label]" with a label that is
  // not empty and holds no white space, brackets allowed.
  Json::array_t calls;
  for (;;) {
    const size_t at = text.rfind("[^");
    if (at == std::string_view::npos || text.empty() || text.back() != ']') break;
    const std::string_view label = text.substr(at + 2, text.size() - at - 3);
    if (label.empty() || holds_white_space(label)) break;
    calls.push_back(json_object("identifier", label, "label", label, "span",
                                to_json(SourceSpan{map.source32(at), map.source32(text.size())}), "type",
                                "footnoteReference"));
    text = text.substr(0, at);
  }
  Json::array_t children = parsed_fragment_children(text, map.slice(0, text.size()));
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) children.push_back(std::move(*call));
  return children;
}

// The text that the walk of a paragraph reads, whose raw text starts at `base` and lies inside
// `quotes` block quotes: the quote markers of its continuation lines are not the paragraph's
// content, so the macro contents and fragments are parsed without them, and spans map back
// over them. Nothing when the text holds no "[[", and so no macro; taking the quote markers
// out of the lines makes none, since a line end stands before each.
std::optional<WalkText> paragraph_walk_text(std::string_view raw, std::optional<uint64_t> base, size_t quotes,
                                            std::span<const SourceSpan> comments) {
  if (!base || *base > UINT32_MAX || raw.find("[[") == std::string_view::npos) return std::nullopt;
  return walk_text(raw, TextMap::plain(static_cast<size_t>(*base), raw.size(), comments), quotes);
}

// The children of such a paragraph, or nothing when no macro qualifies.
std::optional<Json::array_t> paragraph_children(std::string_view raw, std::optional<uint64_t> base,
                                                size_t quotes, std::span<const SourceSpan> comments) {
  const std::optional<WalkText> text = paragraph_walk_text(raw, base, quotes, comments);
  return text ? walk_paragraph(*text) : std::nullopt;
}

}  // namespace

bool rebuilds_paragraph(std::string_view source, SourceSpan span, size_t quotes, std::span<const SourceSpan> comments) {
  // The steps of lower_markdown_inside_quv and walk_paragraph up to the first macro: the walk
  // builds new children exactly when it accepts one, and it accepts the first whose content
  // it starts to lower.
  const auto raw = raw_paragraph_text(source, span.startByte, span.endByte);
  const std::optional<WalkText> text = raw ? paragraph_walk_text(*raw, span.startByte, quotes, comments) : std::nullopt;
  if (!text) return false;
  ParagraphWalk walk{&*text};
  return advance(walk, closers_of(text->text())).has_value();
}

Json::array_t markdown_fragment_children(std::string_view text, uint32_t base) {
  return fragment_children(text, TextMap::plain(base, text.size(), {}));
}

std::optional<Json::array_t> markdown_paragraph_children(std::string_view raw, const Json& span) {
  return paragraph_children(raw, span_bounds(span).start, 0, {});
}

namespace {

// Where a "[[" begins in a source, as runs of consecutive starts (n brackets in a row hold
// n - 1): one pair per run, where a position per opener took eight bytes per byte of a text
// of brackets.
class OpenerRuns {
 public:
  explicit OpenerRuns(std::string_view source) {
    for (size_t at = source.find("[["); at != std::string_view::npos; at = source.find("[[", at + 1)) {
      if (!runs_.empty() && runs_.back().last + 1 == at)
        ++runs_.back().last;
      else
        runs_.push_back({offset32(at), offset32(at)});
    }
  }

  // Whether a "[[" begins in [start, end).
  bool any_in(uint32_t start, uint32_t end) const {
    const auto run = std::lower_bound(runs_.begin(), runs_.end(), start,
                                      [](const Run& r, uint32_t offset) { return r.last < offset; });
    return run != runs_.end() && std::max(run->first, start) < end;
  }

 private:
  struct Run {
    uint32_t first;
    uint32_t last;
  };
  std::vector<Run> runs_;
};

}  // namespace

void lower_markdown_inside_quv(Json& node, std::string_view source, std::span<const SourceSpan> comments) {
  if (!node.is_object() || node.empty()) return;
  // Only blocks that hold a "[[" can hold a paragraph that does.
  const OpenerRuns openers(source);
  auto holds_opener = [&](SourceSpan span) {
    return span.startByte > span.endByte || openers.any_in(span.startByte, span.endByte);
  };
  for (const Paragraph& paragraph : paragraphs_of(node, holds_opener)) {
    const std::optional<SourceSpan> span = node_span(*paragraph.node);
    // A paragraph whose span holds no opener holds none in its raw text either.
    if (!span || !holds_opener(*span)) continue;
    const auto raw = raw_paragraph_text(source, span->startByte, span->endByte);
    if (!raw) continue;
    if (std::optional<Json::array_t> kids = paragraph_children(*raw, span->startByte, paragraph.quotes, comments))
      (*paragraph.node)["children"] = std::move(*kids);
  }
}

}  // namespace quv
