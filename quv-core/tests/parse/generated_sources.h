// Short sources built from pieces that make the Markdown parser drop or decode source bytes
// (escapes, references, NUL, line ends with and without trailing blanks, indentation, block
// quote and list prefixes) mixed with comments and QUV constructs, and the properties that
// the parse output of every such source must have. The generated test drives the builder
// with a fixed seed; the exports fuzz target drives it with its input bytes.
#pragma once

#include "parse/inline_syntax.h"
#include "ir/invariant.h"
#include "ir/ir.h"
#include "operations.h"

#include <markdown/markdown.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quv::generated {

inline constexpr std::string_view PIECES[] = {
    // text
    "a", "b", " ", "x", "\xE5\xB1\xB1", "  ",
    // escapes
    "\\", "\\\\", "\\{", "\\*", "\\[", "\\|", "\\}", "\\.",
    // references
    "&amp;", "&#123;", "&#x7D;", "&#13;", "&#10;", "&#1;", "&#0;", "&NotEqualTilde;", "&lbrace;",
    "&bsol;", "&foo;", "&",
    // NUL
    std::string_view("\0", 1),
    // line ends and what follows them
    "\n", "\r\n", "\r", " \n", "  \n", "\t\n", "\\\n", "\n ", "\n   ", "\n    ", "\n\t", "\n\n",
    "\n> ", "\n>", "\n> > ", "\n- ", "\n  ", "\n1. ", "> ", "- ",
    // comments
    "<!---->", "<!-- c -->", "<!--", "-->",
    // ruby, tate-chu-yoko, boten
    "{b|c}", "{|}", "{b|}", "{a\\|b}", "{\xE6\xBC\xA2\xE5\xAD\x97|\xE3\x81\x8B\xE3\x82\x93.\xE3\x81\x98}",
    "{", "|", "}", "^AB^", "^1^", "^", "\xE3\x80\x8A\xE3\x80\x8A", "\xE3\x80\x8B\xE3\x80\x8B",
    // emphasis
    "*", "**", "_", "~~",
    // bracket macros
    "[[em:", "[[em:\xE3\x83\xBB:", "[[kern:1em:", "[[warichu:", "[[no-break:", "]]", "[[br]]", "[[EM:x]]",
    // footnote calls and definitions, links, code spans
    "[^1]", "[^a b]", "[^1]: ", "[", "]", "](u)", "[x]: u", "<http://a>", "www.x.com", "`", "``",
};

// A source of up to `max_pieces` pieces; `next(n)` gives a number below n.
template <class Next>
std::string build_source(Next&& next, size_t max_pieces) {
  constexpr size_t count = sizeof(PIECES) / sizeof(PIECES[0]);
  std::string source;
  const size_t pieces = 1 + next(max_pieces);
  for (size_t i = 0; i < pieces; ++i) source.append(PIECES[next(count)]);
  return source;
}

namespace detail {

inline std::optional<uint64_t> bound(const Json& node, const char* key) {
  auto span = node.find("span");
  if (span == node.end() || !span->is_object()) return std::nullopt;
  auto value = span->find(key);
  if (value == span->end() || !value->is_number_unsigned()) return std::nullopt;
  return value->get<uint64_t>();
}

// What the Markdown parser makes of the escapes, character references, NUL and line ends in
// `bytes` that stand inside one text value: the blanks before a line end, and the blanks and
// quote markers after it, are dropped. Each reference is decoded alone, so no construct
// around it (a link, an emphasis) changes the result.
inline std::string decode_escapes(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += c;
      ++i;
      if (c == '\r' && i < bytes.size() && bytes[i] == '\n') out += bytes[i++];
      while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '>')) ++i;
      continue;
    }
    if (c == '\\' && i + 1 < bytes.size()) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + 1]);
      if ((next >= '!' && next <= '/') || (next >= ':' && next <= '@') || (next >= '[' && next <= '`') ||
          (next >= '{' && next <= '~')) {
        out += bytes[i + 1];
        i += 2;
        continue;
      }
    }
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '&') {
      const size_t end = bytes.find(';', i);
      if (end != std::string_view::npos && end - i < 40) {
        const std::string reference(bytes.substr(i, end + 1 - i));
        const Json tree = markdown::parse(reference);
        const Json* text = nullptr;
        if (tree["children"].size() == 1 && tree["children"][0]["children"].size() == 1)
          text = &tree["children"][0]["children"][0];
        if (text && (*text)["type"] == "text" && (*text)["value"] != reference) {
          out += (*text)["value"].get<std::string>();
          i = end + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// Whether `text` as a whole is a ruby with the node's base and reading.
inline bool is_same_ruby(std::string_view text, const Json& node) {
  const std::optional<RecognizedInline> found = ruby(text);
  if (!found || found->length != text.size()) return false;
  Json made = to_json(found->value);
  return made["base"] == node["base"] && made["ruby"] == node["ruby"];
}

}  // namespace detail

// What is wrong with the parse output of `source` (with comments kept or not), or nothing:
// an internal failure; a span outside its parent's span, or out of source order (starting
// before the previous sibling starts or ending before it ends: the Markdown reference lets a
// list item end after the next one began, and a fragment's white space node may overlap
// the block before it); a ruby whose source bytes, as written or as Markdown decodes them, are no ruby with
// its base and reading.
inline std::optional<std::string> parse_fault(std::string_view source, bool include_comments) {
  std::string output;
  try {
    output = parse_json_with_options(source, include_comments);
  } catch (const InternalFailure& failure) {
    return std::string("internal failure: ") + failure.what();
  }
  const Json document = Json::parse(output)["document"];
  struct Item {
    const Json* node;
    uint64_t start;
    uint64_t end;
  };
  std::vector<Item> stack{{&document, 0, source.size()}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    auto kids = item.node->find("children");
    if (kids == item.node->end() || !kids->is_array()) continue;
    uint64_t previous_start = item.start;
    uint64_t previous_end = item.start;
    for (const Json& child : *kids) {
      const auto start = detail::bound(child, "startByte");
      const auto end = detail::bound(child, "endByte");
      if (!start || !end) {
        // Children of constructs that the inline scanner made carry no spans.
        stack.push_back({&child, item.start, item.end});
        continue;
      }
      if (*start > *end || *start < item.start || *end > item.end)
        return "span " + std::string(child["span"].dump()) + " of " + std::string(child.value("type", "")) + " outside its parent";
      // Block marker lines are placed by line, also where a block swallowed the line.
      const bool marker = child.value("type", "") == "blank" || child.value("type", "") == "pagebreak";
      if (!marker && (*start < previous_start || *end < previous_end))
        return "span " + std::string(child["span"].dump()) + " of " + std::string(child.value("type", "")) + " out of source order";
      if (!marker) {
        previous_start = *start;
        previous_end = *end;
      }
      if (child.value("type", "") == "ruby") {
        const std::string_view bytes = source.substr(*start, *end - *start);
        if (!detail::is_same_ruby(bytes, child) && !detail::is_same_ruby(detail::decode_escapes(bytes), child))
          return "ruby " + std::string(child.dump()) + " does not stand at its source bytes";
      }
      stack.push_back({&child, *start, *end});
    }
  }
  return std::nullopt;
}

}  // namespace quv::generated
