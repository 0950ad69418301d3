// The HTML renderer: one complete HTML document from QUV source. The front matter chooses the
// language, the title and vertical writing; every IR node becomes fixed markup with the QUV
// classes; top-level footnote definitions are gathered into one section at the end of the
// body. Raw HTML from the source is escaped like text. Rendering never fails.
//
// The node renderer and the escaper are shared with the warichu form and the EPUB writer.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quv {

// The class rules of the document's style block (also the end of the EPUB style sheet).
inline constexpr std::string_view BASE_CSS =
    ".quv-tcy{text-combine-upright:all}.quv-nobr{white-space:nowrap}"
    ".quv-warichu{font-size:.5em;line-height:1}"
    ".quv-warichu-fragment{display:inline-flex;flex-direction:column;vertical-align:middle;"
    "text-align:start}"
    ".quv-warichu-line{display:block;white-space:nowrap;min-block-size:1em}"
    ".quv-em{text-emphasis:var(--quv-em,filled sesame)}.quv-kern{letter-spacing:var(--quv-kern)}"
    ".quv-blank{min-block-size:1lh}.quv-indent{margin-inline-start:calc(var(--quv-indent)*1em)}"
    ".quv-bottom{text-align:end}.quv-pagebreak{break-after:page}";

// The html element's attribute for vertical writing.
inline constexpr std::string_view VERTICAL_WRITING_ATTRIBUTE = " style=\"writing-mode: vertical-rl;\"";

// In a vertical page, turns the vertical wheel into horizontal scrolling (towards the end of
// right-to-left text) and cancels the browser's own handling only when the page moved.
inline constexpr std::string_view VERTICAL_WHEEL_SCRIPT =
    "<script>(function(){document.addEventListener('wheel',function(event){"
    "if(event.defaultPrevented||event.ctrlKey||event.shiftKey)return;var delta=event.deltaY;"
    "if(event.deltaMode===1)delta*=16;else if(event.deltaMode===2)delta*=window.innerWidth;"
    "if(!delta)return;var root=document.scrollingElement;var before=root.scrollLeft;"
    "window.scrollBy({left:-delta,behavior:'auto'});"
    "if(root.scrollLeft!==before)event.preventDefault()},{passive:false})})()</script>";

// The pieces of the footnotes section: the opener, each item as
// item_head + id + item_head_end + content + item_tail + id + item_tail_end, the closer.
struct FootnotesSection {
  std::string_view open;
  std::string_view item_head;
  std::string_view item_head_end;
  std::string_view item_tail;
  std::string_view item_tail_end;
  std::string_view close;
};
inline constexpr FootnotesSection FOOTNOTES_SECTION = {
    "<section data-footnotes=\"\" class=\"footnotes\">"
    "<h2 class=\"sr-only\" id=\"footnote-label\">Footnotes</h2><ol>",
    "<li id=\"user-content-fn-",
    "\">",
    " <a href=\"#user-content-fnref-",
    "\" data-footnote-backref=\"\" aria-label=\"Back to reference\" "
    "class=\"data-footnote-backref\">\xE2\x86\xA9</a></li>",
    "</ol></section>",
};

// One item of the footnotes section: the item head with the escaped identifier, the
// definition's children, the back link to the reference and "</li>".
void render_footnote_item(std::string_view identifier, const Json& definition, std::string& out);

// Settles the footnote calls that `page` holds from byte `from` on, once the whole page is
// written: a call whose footnote has no item on the page (`items`, the escaped ids of the
// items) is written without a link, and every call after the first of one footnote gets an id
// of its own, so that ids stay unique while the item's back link keeps pointing at the first.
void settle_footnote_calls(std::string& page, size_t from,
                           const std::set<std::string, std::less<>>& items);

// The whole document: head from the front matter, body, footnotes section.
std::string render_html_document(const Document& document);

// Appends the markup of `node` and its subtree.
void render_html_node(const Json& node, std::string& out);
// render_html_node for each element of the node's "children" array.
void render_html_children(const Json& node, std::string& out);
// "<tag>", the node's children, "</tag>".
void wrapped(std::string& out, std::string_view tag, const Json& node);

// Ruby markup: the base (per grapheme cluster for a split reading) with its readings.
void render_ruby(const Json& node, std::string& out);
// "<rp>（</rp><rt>", the escaped reading, "</rt><rp>）</rp>".
void render_ruby_reading(std::string_view reading, std::string& out);

// Replaces & < > and the double quote by their entities; the apostrophe stays.
std::string escape_html(std::string_view text);
// escape_html appended to `out`.
void append_escaped_html(std::string& out, std::string_view text);
// A backslash before each backslash and double quote, for a CSS string value.
std::string escape_css_string(std::string_view text);

}  // namespace quv
