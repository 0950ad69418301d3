#include "parse/bracket_macros.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/white_space.h"
#include "parse/inline_syntax.h"
#include "parse/lowering.h"

#include <markdown/markdown.h>

#include <deque>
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

// ---- text helpers ------------------------------------------------------------------------

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Byte length of the character at `at` (at least 1, never past the end).
size_t char_length(std::string_view text, size_t at) {
  size_t length = 1;
  while (at + length < text.size() && is_continuation(text[at + length])) ++length;
  return length;
}

bool holds_white_space(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += char_length(text, at))
    if (white_space_at(text, at) > 0) return true;
  return false;
}

bool is_char_boundary(std::string_view text, size_t at) {
  return at == text.size() || (at < text.size() && !is_continuation(text[at]));
}

uint32_t offset32(size_t value) { return static_cast<uint32_t>(value); }

Json span_json(uint32_t start, uint32_t end) { return to_json(SourceSpan{start, end}); }

// ---- trees -------------------------------------------------------------------------------

// The first block of a parsed tree, when the root has one and it has a "children" array.
std::optional<Json> first_block(Json&& root) {
  Json::array_t* blocks = children_mut(root);
  if (blocks == nullptr || blocks->empty() || children_mut(blocks->front()) == nullptr)
    return std::nullopt;
  return std::move(blocks->front());
}

// Every paragraph of the tree in document order; paragraphs are not entered (they hold no
// blocks). Iterative, so deep block nesting costs no stack.
std::vector<Json*> paragraphs_of(Json& root) {
  std::vector<Json*> paragraphs;
  std::vector<Json*> pending{&root};
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node_type(*node) == "paragraph") {
      paragraphs.push_back(node);
      continue;
    }
    if (Json::array_t* kids = children_mut(*node))
      for (auto child = kids->rbegin(); child != kids->rend(); ++child) pending.push_back(&*child);
  }
  return paragraphs;
}

// The raw text of a paragraph that spans [start, end) of `source`: that slice without its
// trailing carriage returns and line feeds, or nothing when the span does not fit the source.
std::optional<std::string_view> raw_paragraph_text(std::string_view source, uint64_t start,
                                                   uint64_t end) {
  if (start > end || end > source.size() || !is_char_boundary(source, start) ||
      !is_char_boundary(source, end))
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
// Macros nest to any depth: a macro's content is a Markdown document whose paragraphs are
// walked again. The nesting runs on an explicit stack of frames on the heap (a paragraph
// walk, and under it the content lowering of the macro it is reading), not on the call stack.

// Where the "]]" that closes each "[[" lies, for one top-level paragraph. A macro content
// and its paragraphs are slices of the same source, so the one table answers them all.
struct Closers {
  std::vector<uint32_t> table;
  size_t origin;  // source offset of the table's text
};

// markdown_paragraph_children in progress over `raw`, whose first byte is at `base`.
struct ParagraphWalk {
  std::string_view raw;
  uint32_t base;
  size_t o = 0;  // position
  size_t t = 0;  // start of the current fragment
  bool found = false;
  Json::array_t children{};
  size_t closer = 0;  // closing index of the macro being read at o
};

// A paragraph of a macro content that holds "[[" and so is walked again.
struct ParagraphRead {
  size_t index;  // among the paragraphs of the block, in document order
  std::string_view raw;
  uint32_t base;
};

// The content of the macro that a walk is reading, while its paragraphs are walked.
struct ContentLowering {
  MacroHeader header;
  uint32_t content_base;
  SourceSpan macro_span;
  Json block;  // the content's first block; the paragraphs being walked are emptied
  std::vector<ParagraphRead> reads;
  std::vector<std::optional<Json::array_t>> results;  // one per read, in order
};

using Frame = std::variant<ParagraphWalk, ContentLowering>;

std::optional<size_t> closer_at(const ParagraphWalk& walk, const Closers& closers) {
  if (walk.raw.substr(walk.o, 2) != "[[") return std::nullopt;
  // A text too long for the table's offsets is searched directly.
  if (closers.table.empty()) return close_macro(walk.raw.substr(walk.o));
  const size_t start = walk.base - closers.origin;  // the walk's text within the table's
  const size_t after_opener = start + walk.o + 2;
  if (after_opener >= closers.table.size() || closers.table[after_opener] == NO_CLOSER)
    return std::nullopt;
  const size_t closing = closers.table[after_opener];
  // A search confined to this walk's text finds the same "]]" only when it lies inside it.
  if (closing + 2 > start + walk.raw.size()) return std::nullopt;
  return closing - start - walk.o;
}

// Parses a macro's content and prepares its lowering; nothing when the content makes no
// block with children, which decides on its own that there is no macro.
std::optional<ContentLowering> start_content(MacroHeader&& header, uint32_t content_base,
                                             SourceSpan macro_span) {
  const std::string_view content = header.content;
  if (content.empty()) return std::nullopt;
  Json root = markdown::parse(content, FRAGMENT_OPTIONS);
  if (!root.is_object()) return std::nullopt;
  std::optional<Json> block = first_block(std::move(root));
  if (!block) return std::nullopt;

  ContentLowering lowering{std::move(header), content_base, macro_span, std::move(*block), {}, {}};
  const std::vector<Json*> paragraphs = paragraphs_of(lowering.block);
  for (size_t index = 0; index < paragraphs.size(); ++index) {
    Json& paragraph = *paragraphs[index];
    auto position = paragraph.find("position");
    if (position == paragraph.end()) continue;
    const std::optional<SourceSpan> span = span_from_position(*position, content.size());
    if (!span) continue;
    const auto raw = raw_paragraph_text(content, span->startByte, span->endByte);
    // A paragraph without "[[" holds no macro: it keeps the children the lowering gives it.
    if (!raw || raw->find("[[") == std::string_view::npos) continue;
    lowering.reads.push_back({index, *raw, offset32(content_base + span->startByte)});
    // Its children are rebuilt by the walk; dropping them now keeps only one level's text
    // in memory at a time however deep the macros nest.
    paragraph["children"] = Json::array();
  }
  return lowering;
}

// Lowers a macro content whose paragraphs have all been walked, and builds the macro node.
Json finish_content(ContentLowering& lowering) {
  // A walk that found no macro leaves its paragraph as the lowering makes it: take that
  // paragraph's children from a fresh parse of the same content.
  bool any_unchanged = false;
  for (const auto& result : lowering.results) any_unchanged = any_unchanged || !result;
  if (any_unchanged) {
    std::optional<Json> fresh = first_block(markdown::parse(lowering.header.content, FRAGMENT_OPTIONS));
    expect(fresh.has_value(), "a macro content parses the same way twice");
    const std::vector<Json*> originals = paragraphs_of(*fresh);
    const std::vector<Json*> paragraphs = paragraphs_of(lowering.block);
    expect(originals.size() == paragraphs.size(), "a macro content parses the same way twice");
    for (size_t r = 0; r < lowering.reads.size(); ++r)
      if (!lowering.results[r]) {
        const size_t index = lowering.reads[r].index;
        (*paragraphs[index])["children"] = std::move((*originals[index])["children"]);
      }
  }

  annotate_and_lower(lowering.block, lowering.header.content, false);
  shift_spans(lowering.block, lowering.content_base);
  const std::vector<Json*> paragraphs = paragraphs_of(lowering.block);
  for (size_t r = 0; r < lowering.reads.size(); ++r) {
    if (!lowering.results[r]) continue;
    const size_t index = lowering.reads[r].index;
    expect(index < paragraphs.size(), "lowering keeps the paragraphs of a tree");
    (*paragraphs[index])["children"] = std::move(*lowering.results[r]);
  }

  Json node = Json::object();
  node["type"] = lowering.header.type;
  if (lowering.header.key != nullptr) node[lowering.header.key] = lowering.header.value;
  Json::array_t* kids = children_mut(lowering.block);
  node["children"] = kids != nullptr ? std::move(*kids) : Json::array_t{};
  node["span"] = span_json(lowering.macro_span.startByte, lowering.macro_span.endByte);
  return node;
}

// Walks on from the walk's position to the next macro whose content must be lowered, and
// returns that lowering; nothing when the walk has reached the end of its text.
std::optional<ContentLowering> advance(ParagraphWalk& walk, const Closers& closers) {
  while (walk.o < walk.raw.size()) {
    if (const std::optional<size_t> k = closer_at(walk, closers)) {
      if (auto header = read_macro_header(walk.raw.substr(walk.o + 2, *k - 2))) {
        const size_t content_offset = *k - header->content.size();
        const uint32_t start = offset32(walk.base + walk.o);
        auto lowering = start_content(std::move(*header), offset32(start + content_offset),
                                      {start, offset32(start + *k + 2)});
        if (lowering) {
          walk.closer = *k;
          return lowering;
        }
      }
    }
    walk.o += char_length(walk.raw, walk.o);
  }
  return std::nullopt;
}

// The macro read at the walk's position is complete.
void accept_macro(ParagraphWalk& walk, Json&& node) {
  append(walk.children, markdown_fragment_children(walk.raw.substr(walk.t, walk.o - walk.t),
                                                   offset32(walk.base + walk.t)));
  walk.children.push_back(std::move(node));
  walk.o += walk.closer + 2;
  walk.t = walk.o;
  walk.found = true;
}

std::optional<Json::array_t> finish_walk(ParagraphWalk& walk) {
  if (!walk.found) return std::nullopt;
  append(walk.children,
         markdown_fragment_children(walk.raw.substr(walk.t), offset32(walk.base + walk.t)));
  return std::move(walk.children);
}

std::optional<Json::array_t> walk_paragraph(std::string_view raw, uint32_t base) {
  if (raw.find("[[") == std::string_view::npos) return std::nullopt;
  const Closers closers{raw.size() < NO_CLOSER - 2 ? macro_closers(raw) : std::vector<uint32_t>{},
                        base};
  std::deque<Frame> stack;
  stack.emplace_back(ParagraphWalk{raw, base});
  for (;;) {
    if (auto* walk = std::get_if<ParagraphWalk>(&stack.back())) {
      if (std::optional<ContentLowering> lowering = advance(*walk, closers)) {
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
      stack.emplace_back(ParagraphWalk{read.raw, read.base});
      continue;
    }
    Json node = finish_content(lowering);
    stack.pop_back();
    accept_macro(std::get<ParagraphWalk>(stack.back()), std::move(node));
  }
}

// ---- fragments ---------------------------------------------------------------------------

Json text_node(std::string_view value, uint32_t start, uint32_t end) {
  return Json{{"type", "text"}, {"value", std::string(value)}, {"span", span_json(start, end)}};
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
Json::array_t parsed_fragment_children(std::string_view text, uint32_t base) {
  if (text.empty()) return {};
  const size_t leading = leading_white_space(text);
  const size_t trailing = leading == text.size() ? text.size() : trailing_white_space(text);

  Json root = markdown::parse(text, FRAGMENT_OPTIONS);
  expect(root.is_object(), "Markdown fragment AST is serializable");
  Json::array_t children;
  // Only the first block's children are kept, so only that block is lowered.
  if (std::optional<Json> block = first_block(std::move(root))) {
    annotate_and_lower(*block, text, false);
    shift_spans(*block, base);
    children = std::move(*children_mut(*block));
  }

  if (leading > 0) {
    const std::string_view white = text.substr(0, leading);
    if (children.empty() || !value_begins_with(children.front(), white))
      children.insert(children.begin(), text_node(white, base, offset32(base + leading)));
  }
  if (trailing > 0) {
    const std::string_view white = text.substr(text.size() - trailing);
    if (children.empty() || !value_ends_with(children.back(), white))
      children.push_back(text_node(white, offset32(base + text.size() - trailing),
                                   offset32(base + text.size())));
  }
  return children;
}

}  // namespace

Json::array_t markdown_fragment_children(std::string_view text, uint32_t base) {
  // Trailing footnote calls, taken from the end one by one: "[^label]" with a label that is
  // not empty and holds no white space, brackets allowed.
  Json::array_t calls;
  for (;;) {
    const size_t at = text.rfind("[^");
    if (at == std::string_view::npos || text.empty() || text.back() != ']') break;
    const std::string_view label = text.substr(at + 2, text.size() - at - 3);
    if (label.empty() || holds_white_space(label)) break;
    calls.push_back(Json{{"type", "footnoteReference"},
                         {"identifier", std::string(label)},
                         {"label", std::string(label)},
                         {"span", span_json(offset32(base + at), offset32(base + text.size()))}});
    text = text.substr(0, at);
  }
  Json::array_t children = parsed_fragment_children(text, base);
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) children.push_back(std::move(*call));
  return children;
}

std::optional<Json::array_t> markdown_paragraph_children(std::string_view raw, const Json& span) {
  const std::optional<uint64_t> base = count_key(span, "startByte");
  if (!base || *base > UINT32_MAX || raw.empty()) return std::nullopt;
  return walk_paragraph(raw, static_cast<uint32_t>(*base));
}

void lower_markdown_inside_quv(Json& node, std::string_view source) {
  if (!node.is_object() || node.empty()) return;
  for (Json* paragraph : paragraphs_of(node)) {
    auto span = paragraph->find("span");
    if (span == paragraph->end()) continue;
    const auto start = count_key(*span, "startByte");
    const auto end = count_key(*span, "endByte");
    if (!start || !end) continue;
    const auto raw = raw_paragraph_text(source, *start, *end);
    if (!raw) continue;
    if (std::optional<Json::array_t> kids = markdown_paragraph_children(*raw, *span))
      (*paragraph)["children"] = std::move(*kids);
  }
}

}  // namespace quv
