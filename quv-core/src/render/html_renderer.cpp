#include "render/html_renderer.h"

#include "ir/byte_scan.h"
#include "ir/room_for_writing.h"
#include "ir/node.h"
#include "ir/pieces_in_order.h"
#include "ir/utf8.h"
#include "render/warichu/warichu_html.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quv {

namespace {

// The front matter lookup: the first entry with the key decides; a value that is not a string
// counts as absent.
bool has_key(const Json& node, std::string_view key) {
  return node.is_object() && node.contains(key);
}

void append_escaped_key(std::string& out, const Json& node, std::string_view key) {
  append_escaped_html(out, string_key(node, key));
}

// "<p", the class chosen by the mere presence of "indent" or "bottom", the style only for a
// count.
void render_paragraph(const Json& node, std::string& out) {
  out += "<p";
  if (has_key(node, "indent"))
    out += " class=\"quv-indent\"";
  else if (has_key(node, "bottom"))
    out += " class=\"quv-bottom\"";
  if (auto indent = count_key(node, "indent")) {
    out += " style=\"--quv-indent:" + std::to_string(*indent) + ";\"";
  } else if (auto bottom = count_key(node, "bottom")) {
    out += " style=\"--quv-shift:" + std::to_string(*bottom) + ";\"";
  }
  out += '>';
  render_html_children(node, out);
  out += "</p>";
}

void render_heading(const Json& node, std::string& out) {
  const auto depth = count_key(node, "depth");
  const std::string level = std::to_string(depth && *depth >= 1 && *depth <= 6 ? *depth : 1);
  out += "<h" + level + '>';
  render_html_children(node, out);
  out += "</h" + level + '>';
}

void render_list(const Json& node, std::string& out) {
  const bool ordered = bool_key(node, "ordered") == true;
  out += ordered ? "<ol" : "<ul";
  if (auto start = count_key(node, "start"); start && *start != 1)
    out += " start=\"" + std::to_string(*start) + '"';
  out += '>';
  render_html_children(node, out);
  out += ordered ? "</ol>" : "</ul>";
}

// The first row is the head; row and cell types are not looked at.
void render_table(const Json& node, std::string& out) {
  out += "<table>";
  const auto rows = children(node);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0) out += "<thead>";
    if (i == 1) out += "<tbody>";
    out += "<tr>";
    for (const Json& cell : children(rows[i])) {
      out += i == 0 ? "<th scope=\"col\">" : "<td>";
      render_html_children(cell, out);
      out += i == 0 ? "</th>" : "</td>";
    }
    out += "</tr>";
    if (i == 0) out += "</thead>";
  }
  if (rows.size() > 1) out += "</tbody>";
  out += "</table>";
}

void render_code(const Json& node, std::string& out) {
  out += "<pre><code";
  if (auto lang = optional_string_key(node, "lang")) {
    out += " class=\"language-";
    append_escaped_html(out, *lang);
    out += '"';
  }
  out += '>';
  append_escaped_key(out, node, "value");
  out += "</code></pre>";
}

void render_link(const Json& node, std::string& out) {
  out += "<a href=\"";
  append_escaped_key(out, node, "url");
  out += '"';
  if (auto title = optional_string_key(node, "title")) {
    out += " title=\"";
    append_escaped_html(out, *title);
    out += '"';
  }
  out += '>';
  render_html_children(node, out);
  out += "</a>";
}

void render_image(const Json& node, std::string& out) {
  out += "<img src=\"";
  append_escaped_key(out, node, "url");
  out += "\" alt=\"";
  append_escaped_key(out, node, "alt");
  out += "\">";
}

void render_pagebreak(const Json& node, std::string& out) {
  out += "<div class=\"quv-pagebreak";
  if (auto variant = optional_string_key(node, "variant")) {
    out += " quv-pagebreak-";
    append_escaped_html(out, *variant);
  }
  out += "\" role=\"presentation\"></div>";
}

// A span with a class around escaped "value" text.
void render_value_span(const Json& node, std::string_view open, std::string& out) {
  out += open;
  append_escaped_key(out, node, "value");
  out += "</span>";
}

void render_children_span(const Json& node, std::string_view open, std::string& out) {
  out += open;
  render_html_children(node, out);
  out += "</span>";
}

void render_kern(const Json& node, std::string& out) {
  out += "<span class=\"quv-kern\" style=\"--quv-kern:";
  append_escaped_key(out, node, "amount");
  out += ";\">";
  render_html_children(node, out);
  out += "</span>";
}

// The mark is a CSS string inside an HTML attribute: escaped for CSS first, then for HTML.
void render_em(const Json& node, std::string& out) {
  out += "<span class=\"quv-em\" style=\"--quv-em:&quot;";
  append_escaped_html(out, escape_css_string(optional_string_key(node, "mark").value_or(DEFAULT_EMPHASIS_MARK)));
  out += "&quot;;\">";
  render_html_children(node, out);
  out += "</span>";
}

// Markup seldom more than doubles the source it is made from.
constexpr size_t MARKUP_BYTES_PER_SOURCE_BYTE = 2;

// The markup of a footnote call: CALL_OPEN, the escaped identifier, CALL_ID, the id's own
// part (the escaped identifier), CALL_ID_END, the escaped label, CALL_CLOSE. Text is escaped,
// so CALL_OPEN in a page can only be the start of a call.
constexpr std::string_view CALL_SUP = "<sup class=\"footnote-ref\">";
constexpr std::string_view CALL_OPEN = "<sup class=\"footnote-ref\"><a href=\"#user-content-fn-";
constexpr std::string_view CALL_ID = "\" id=\"user-content-fnref-";
constexpr std::string_view CALL_ID_END = "\" data-footnote-ref=\"\" aria-describedby=\"footnote-label\">";
constexpr std::string_view CALL_CLOSE = "</a></sup>";

void render_footnote_reference(const Json& node, std::string& out) {
  out += CALL_OPEN;
  append_escaped_key(out, node, "identifier");
  out += CALL_ID;
  append_escaped_key(out, node, "identifier");
  out += CALL_ID_END;
  append_escaped_key(out, node, "label");
  out += CALL_CLOSE;
}

// One footnote call found in a page: its bytes [start, end), its escaped identifier and label.
struct FootnoteCall {
  size_t start = 0;
  size_t end = 0;
  std::string_view identifier;
  std::string_view label;
};

// The footnote call written at `start`, which holds CALL_OPEN, or nothing when the markup there
// is not a whole call.
std::optional<FootnoteCall> footnote_call_at(std::string_view page, size_t start) {
  const size_t identifier_start = start + CALL_OPEN.size();
  const size_t identifier_end = page.find('"', identifier_start);
  if (identifier_end == std::string_view::npos) return std::nullopt;
  FootnoteCall call;
  call.start = start;
  call.identifier = page.substr(identifier_start, identifier_end - identifier_start);
  size_t at = identifier_end;
  for (std::string_view piece : {CALL_ID, call.identifier, CALL_ID_END}) {
    if (page.substr(at, piece.size()) != piece) return std::nullopt;
    at += piece.size();
  }
  const size_t label_end = page.find('<', at);
  if (label_end == std::string_view::npos || page.substr(label_end, CALL_CLOSE.size()) != CALL_CLOSE)
    return std::nullopt;
  call.label = page.substr(at, label_end - at);
  call.end = label_end + CALL_CLOSE.size();
  return call;
}

// Definitions are neither merged nor matched against references; an item's id is the
// definition's identifier, else its number in document order. Returns the escaped ids of the
// items.
std::set<std::string, std::less<>> render_footnotes(std::span<const Json* const> definitions,
                                                    std::string& out) {
  std::set<std::string, std::less<>> items;
  if (definitions.empty()) return items;
  const FootnotesSection& section = FOOTNOTES_SECTION;
  out += section.open;
  for (size_t n = 0; n < definitions.size(); ++n) {
    const Json& definition = *definitions[n];
    const std::string identifier =
        std::string(optional_string_key(definition, "identifier").value_or(std::to_string(n + 1)));
    render_footnote_item(identifier, definition, out);
    items.insert(escape_html(identifier));
  }
  out += section.close;
  return items;
}

}  // namespace

std::string render_html_document(const Document& document) {
  const std::optional<std::string_view> title = frontmatter_string(document, "title");
  const bool vertical = frontmatter_string(document, "writing-mode") == "vertical";

  std::string out;
  reserve_for_writing(out, BASE_CSS.size() + VERTICAL_WHEEL_SCRIPT.size() +
                               MARKUP_BYTES_PER_SOURCE_BYTE * size_t{document.span.endByte} + 256);
  out += "<!DOCTYPE html><html lang=\"";
  append_escaped_html(out, frontmatter_string(document, "lang").value_or("ja"));
  out += '"';
  if (vertical) out += VERTICAL_WRITING_ATTRIBUTE;
  out += "><head><meta charset=\"utf-8\">";
  if (title) {
    out += "<title>";
    append_escaped_html(out, *title);
    out += "</title>";
  }
  out += "<style>";
  out += BASE_CSS;
  out += "</style>";
  if (vertical) out += VERTICAL_WHEEL_SCRIPT;
  out += "</head><body>";

  const std::vector<const Json*> definitions = footnote_definitions_of(document.children);
  const size_t body_start = out.size();
  // Each node's markup depends on the node alone (footnote calls are settled below), so the
  // nodes of a large document are rendered a run at a time on worker threads.
  const std::span<const Json> nodes = document.children;
  auto run = [&](size_t from, size_t to, std::string& into) {
    for (size_t i = from; i < to; ++i)
      if (node_kind(nodes[i]) != NodeKind::FootnoteDefinition) render_html_node(nodes[i], into);
  };
  make_node_runs(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, std::string& text) {
        reserve_for_writing(text, MARKUP_BYTES_PER_SOURCE_BYTE * source_bytes_of_run(nodes, from, to));
        run(from, to, text);
      },
      [&](size_t from, size_t to) { run(from, to, out); },
      [&](size_t, size_t, std::string&& text) { out += text; });
  const std::set<std::string, std::less<>> items = render_footnotes(definitions, out);
  settle_footnote_calls(out, body_start, items);
  out += "</body></html>";
  return out;
}

void render_html_node(const Json& node, std::string& out) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Text || kind == NodeKind::Html) {
    append_escaped_key(out, node, "value");
  } else if (kind == NodeKind::Paragraph) {
    render_paragraph(node, out);
  } else if (kind == NodeKind::Heading) {
    render_heading(node, out);
  } else if (kind == NodeKind::List) {
    render_list(node, out);
  } else if (kind == NodeKind::ListItem) {
    wrapped(out, "li", node);
  } else if (kind == NodeKind::Emphasis) {
    wrapped(out, "em", node);
  } else if (kind == NodeKind::Strong) {
    wrapped(out, "strong", node);
  } else if (kind == NodeKind::Delete) {
    wrapped(out, "del", node);
  } else if (kind == NodeKind::Blockquote) {
    wrapped(out, "blockquote", node);
  } else if (kind == NodeKind::TableRow) {
    wrapped(out, "tr", node);
  } else if (kind == NodeKind::TableCell) {
    wrapped(out, "td", node);
  } else if (kind == NodeKind::Table) {
    render_table(node, out);
  } else if (kind == NodeKind::Code) {
    render_code(node, out);
  } else if (kind == NodeKind::InlineCode) {
    out += "<code>";
    append_escaped_key(out, node, "value");
    out += "</code>";
  } else if (kind == NodeKind::Link) {
    render_link(node, out);
  } else if (kind == NodeKind::Image) {
    render_image(node, out);
  } else if (kind == NodeKind::Break) {
    out += "<br class=\"quv-break\"/>";
  } else if (kind == NodeKind::ThematicBreak) {
    out += "<hr>";
  } else if (kind == NodeKind::Blank) {
    out += "<p class=\"quv-blank\"></p>";
  } else if (kind == NodeKind::Pagebreak) {
    render_pagebreak(node, out);
  } else if (kind == NodeKind::Tcy) {
    render_value_span(node, "<span class=\"quv-tcy\">", out);
  } else if (kind == NodeKind::NoBreak) {
    render_children_span(node, "<span class=\"quv-nobr\">", out);
  } else if (kind == NodeKind::Kern) {
    render_kern(node, out);
  } else if (kind == NodeKind::Em) {
    render_em(node, out);
  } else if (kind == NodeKind::Ruby) {
    render_ruby(node, out);
  } else if (kind == NodeKind::Warichu) {
    warichu::render(children(node), out);
  } else if (kind == NodeKind::FootnoteReference) {
    render_footnote_reference(node, out);
  } else if (kind == NodeKind::Definition || kind == NodeKind::FootnoteDefinition) {
    // Top-level footnote definitions are gathered by the document; definitions write nothing.
  } else {
    // root, linkReference and every unknown or untyped node: its children.
    render_html_children(node, out);
  }
}

void render_footnote_item(std::string_view identifier, const Json& definition, std::string& out) {
  const std::string id = escape_html(identifier);
  out += FOOTNOTES_SECTION.item_head;
  out += id;
  out += FOOTNOTES_SECTION.item_head_end;
  render_html_children(definition, out);
  out += FOOTNOTES_SECTION.item_tail;
  out += id;
  out += FOOTNOTES_SECTION.item_tail_end;
}

void settle_footnote_calls(std::string& page, size_t from,
                           const std::set<std::string, std::less<>>& items) {
  std::vector<FootnoteCall> calls;
  for (size_t at = byte_scan::find_bytes(page, CALL_OPEN, from); at != std::string::npos;
       at = byte_scan::find_bytes(page, CALL_OPEN, at)) {
    const std::optional<FootnoteCall> call = footnote_call_at(page, at);
    if (!call) {
      at += CALL_OPEN.size();
      continue;
    }
    calls.push_back(*call);
    at = call->end;
  }
  if (calls.empty()) return;
  // A repeated call's id adds "-2", "-3" ... to the identifier, passing over every id that a
  // first call of the page has. Repeats never take each other's ids: a repeat's id ends in
  // "-" and the digits of its number, so it gives back its identifier and number, and each
  // identifier's numbers only grow.
  std::set<std::string_view> taken;
  for (const FootnoteCall& call : calls) taken.insert(call.identifier);
  std::map<std::string_view, uint64_t> next_suffix;
  // The page is copied only from its first call that changes: the markup up to each changed
  // call, then the call's new markup. A page whose every call is the first of a footnote it
  // holds stays as it is.
  std::string out;
  bool rewritten = false;
  size_t copied = 0;
  auto replace = [&](const FootnoteCall& call) {
    if (!rewritten) out.reserve(page.size() + 16 * calls.size());
    rewritten = true;
    out.append(page, copied, call.start - copied);
    copied = call.end;
  };
  for (const FootnoteCall& call : calls) {
    if (!items.contains(call.identifier)) {
      replace(call);
      out += CALL_SUP;
      out += call.label;
      out += "</sup>";
      continue;
    }
    auto [suffix, first] = next_suffix.try_emplace(call.identifier, 2);
    if (first) continue;
    std::string id;
    do {
      id = std::string(call.identifier) + '-' + std::to_string(suffix->second++);
    } while (taken.contains(id));
    replace(call);
    out += CALL_OPEN;
    out += call.identifier;
    out += CALL_ID;
    out += id;
    out += CALL_ID_END;
    out += call.label;
    out += CALL_CLOSE;
  }
  if (!rewritten) return;
  out.append(page, copied);
  page = std::move(out);
}

void render_html_children(const Json& node, std::string& out) {
  for (const Json& child : children(node)) render_html_node(child, out);
}

void wrapped(std::string& out, std::string_view tag, const Json& node) {
  out += '<';
  out += tag;
  out += '>';
  render_html_children(node, out);
  out += "</";
  out += tag;
  out += '>';
}

void render_ruby(const Json& node, std::string& out) {
  out += "<ruby class=\"quv-ruby\">";
  const std::string_view base = string_key(node, "base");
  const Json* reading = ruby_reading_value(node);
  if (reading && reading->is_array()) {
    // A split reading: clusters of the base and readings in pairs, until either runs out.
    const std::vector<std::string_view> clusters = grapheme_clusters(base);
    const size_t pairs = std::min(clusters.size(), reading->size());
    for (size_t i = 0; i < pairs; ++i) {
      append_escaped_html(out, clusters[i]);
      const Json& element = (*reading)[i];
      render_ruby_reading(element.is_string() ? json_string(element) : "", out);
    }
  } else {
    append_escaped_html(out, base);
    render_ruby_reading(reading && reading->is_string() ? json_string(*reading) : "",
                        out);
  }
  out += "</ruby>";
}

void render_ruby_reading(std::string_view reading, std::string& out) {
  out += "<rp>\xEF\xBC\x88</rp><rt>";
  append_escaped_html(out, reading);
  out += "</rt><rp>\xEF\xBC\x89</rp>";
}

void append_escaped_html(std::string& out, std::string_view text) {
  auto entity = [](char c) -> std::string_view {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      default: return {};
    }
  };
  byte_scan::append_replacing<byte_scan::ByteSet<0, '&', '<', '>', '"'>>(out, text, entity);
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(out, text);
  return out;
}

std::string escape_css_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quv
