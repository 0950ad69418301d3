// The HTML form of a warichu node: nested spans that a browser shows as two-line inline
// blocks, with the node's children kept as JSON in a source attribute.
#pragma once

#include "ir/ir.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quv::warichu {

// Line capacity of both the first and the continuation fragments in HTML.
inline constexpr uint64_t HTML_WARICHU_CAPACITY = 40;

// The markup pieces. The style attributes repeat the declarations of the warichu class rules.
inline constexpr std::string_view WARICHU_OPEN =
    "<span class=\"quv-warichu\" style=\"font-size:.5em;line-height:1\" data-quv-warichu-source=\"";
// The same for a warichu in a line of another: it keeps the size of the line instead of
// halving it again.
inline constexpr std::string_view NESTED_WARICHU_OPEN =
    "<span class=\"quv-warichu\" style=\"font-size:1em;line-height:1\" data-quv-warichu-source=\"";
inline constexpr std::string_view WARICHU_OPEN_END = "\">";
inline constexpr std::string_view FRAGMENT_OPEN =
    "<span class=\"quv-warichu-fragment\" "
    "style=\"display:inline-flex;flex-direction:column;vertical-align:middle;text-align:start\"";
inline constexpr std::string_view OVERFLOW_ATTRIBUTE = " data-quv-overflow=\"indivisible\"";
inline constexpr std::string_view FRAGMENT_OPEN_END = ">";
inline constexpr std::string_view LINE_OPEN =
    "<span class=\"quv-warichu-line\" style=\"display:block;white-space:nowrap;min-block-size:1em\">";
inline constexpr std::string_view CLOSE_TAG = "</span>";
inline constexpr std::string_view HARD_BREAK = "<br>";

// Appends the markup of one warichu node with these children, laid out with both
// capacities HTML_WARICHU_CAPACITY.
void render(std::span<const Json> children, std::string& out);

// Appends the HTML of the nodes of one warichu line: a warichu among them, at any depth, opens
// with NESTED_WARICHU_OPEN.
void render_line(std::span<const Json> nodes, std::string& out);

}  // namespace quv::warichu
