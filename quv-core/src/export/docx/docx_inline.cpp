#include "export/docx/docx_inline.h"

#include "ir/byte_scan.h"
#include "ir/node.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quv::docx {

namespace {

void append_number(std::string& out, int64_t value) { out += std::to_string(value); }

// The warichu nodes among `nodes` and their descendants.
uint64_t warichu_nodes(std::span<const Json> nodes) {
  uint64_t count = 0;
  for (const Json& node : nodes)
    count += (node_kind(node) == NodeKind::Warichu ? 1 : 0) + warichu_nodes(children(node));
  return count;
}

void append_east_asian_layout(std::string& out, uint64_t warichu_id) {
  out += "<w:eastAsianLayout w:id=\"";
  out += std::to_string(warichu_id);
  out += "\" w:combine=\"1\" w:combineBrackets=\"none\"/>";
}

bool ascii_iequals(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For an unsigned decimal number outside the float range: the decimal order of its first
// non-zero digit, positive for a number too large, zero or negative for one too small.
int64_t beyond_float_range(std::string_view text) {
  const size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    size_t i = e + 1;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1 << 30);
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  const auto order = first < point ? static_cast<int64_t>(point - first)
                                   : -static_cast<int64_t>(first - point - 1);
  return order + exponent;
}

// A decimal floating-point number: an optional sign, then digits with an optional decimal
// point (at least one digit in all) and an optional exponent, or one of the words inf,
// infinity and nan in any letter case. Nothing else, no surrounding whitespace.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (ascii_iequals(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      const size_t exponent_start = i;
      while (i < text.size() && is_digit(text[i])) ++i;
      if (i == exponent_start) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // The grammar is checked above; from_chars reads it (also "1." and ".5") without a locale.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
      value = beyond_float_range(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || end != text.data() + text.size())
      return std::nullopt;
  }
  return negative ? -value : value;
}

// The spacing of a kern node: round(base size × amount × 10) for an amount "{number}em".
std::optional<int64_t> kern_spacing(const Json& node, int64_t base_size) {
  std::string_view amount = string_key(node, "amount");
  if (amount.size() < 2 || !amount.ends_with("em")) return std::nullopt;
  const std::optional<double> em = parse_decimal(amount.substr(0, amount.size() - 2));
  if (!em) return std::nullopt;
  return round_to_int(static_cast<double>(base_size) * *em * 10);
}

void append_ruby_xml(std::string& out, const Json& node, int64_t base_size,
                     const RunProperties& properties) {
  const std::string reading = ruby_reading_text(node, ".");
  const int64_t b = base_size;
  const int64_t ruby_size = std::max<int64_t>(round_to_int(static_cast<double>(b) * 0.5), 10);
  const int64_t raise =
      b == 24 ? 18 : std::max<int64_t>(round_to_int(static_cast<double>(b) * 0.8), 18);
  out += "<w:r>";
  if (properties.warichu_id) {
    out += "<w:rPr>";
    append_east_asian_layout(out, *properties.warichu_id);
    out += "</w:rPr>";
  }
  out += "<w:ruby><w:rubyPr><w:rubyAlign w:val=\"center\"/><w:hps w:val=\"";
  append_number(out, ruby_size);
  out += "\"/><w:hpsRaise w:val=\"";
  append_number(out, raise);
  out += "\"/><w:hpsBaseText w:val=\"";
  append_number(out, b);
  out += "\"/><w:lid w:val=\"ja-JP\"/></w:rubyPr><w:rt><w:r><w:t>";
  append_escaped_xml(out, reading);
  out += "</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>";
  append_escaped_xml(out, string_key(node, "base"));
  out += "</w:t></w:r></w:rubyBase></w:ruby></w:r>";
}

void append_node_xml(std::string& out, const Json& node, const RunProperties& properties,
                     Context& context, int64_t base_size) {
  if (node.is_string()) {
    append_run_xml(out, json_string(node), properties);
    return;
  }
  if (!node.is_object()) return;
  const NodeKind kind = node_kind(node);
  // The children with one field of the properties changed.
  auto children_with = [&](auto change) {
    RunProperties inner = properties;
    change(inner);
    append_inline_xml(out, children(node), inner, context, base_size);
  };
  if (kind == NodeKind::Text || kind == NodeKind::Html) {
    append_run_xml(out, string_key(node, "value"), properties);
  } else if (kind == NodeKind::Strong) {
    children_with([](RunProperties& p) { p.bold = true; });
  } else if (kind == NodeKind::Emphasis) {
    children_with([](RunProperties& p) { p.italic = true; });
  } else if (kind == NodeKind::Delete) {
    children_with([](RunProperties& p) { p.strike = true; });
  } else if (kind == NodeKind::Em) {
    // Every emphasis mark is written as the dot; the node's "mark" is not read.
    children_with([](RunProperties& p) { p.emphasis_mark = true; });
  } else if (kind == NodeKind::InlineCode) {
    RunProperties code = properties;
    code.font = std::string(CODE_FONT);
    append_run_xml(out, string_key(node, "value"), code);
  } else if (kind == NodeKind::Break) {
    RunProperties line = properties;
    line.break_before = true;
    append_run_xml(out, "", line);
  } else if (kind == NodeKind::Image) {
    const std::string_view alt = string_key(node, "alt");
    append_run_xml(out, alt.empty() ? "[Image]" : "[Image: " + std::string(alt) + "]", properties);
  } else if (kind == NodeKind::Link) {
    out += "<w:hyperlink r:id=\"";
    append_escaped_xml(out, hyperlink_id(context, string_key(node, "url")));
    out += "\">";
    append_inline_xml(out, children(node), properties, context, base_size);
    out += "</w:hyperlink>";
  } else if (kind == NodeKind::Ruby) {
    append_ruby_xml(out, node, base_size, properties);
  } else if (kind == NodeKind::Kern) {
    // An amount that does not count removes the spacing of an enclosing kern.
    const std::optional<int64_t> spacing = kern_spacing(node, base_size);
    children_with([&](RunProperties& p) { p.spacing = spacing; });
  } else if (kind == NodeKind::Warichu) {
    const uint64_t id = ++context.warichu_count;
    children_with([&](RunProperties& p) { p.warichu_id = id; });
  } else if (kind == NodeKind::Tcy) {
    if (properties.warichu_id || !context.vertical) {
      append_run_xml(out, string_key(node, "value"), properties);
    } else {
      // Horizontal in vertical: the run stands upright within the vertical line.
      out += "<w:r><w:rPr><w:eastAsianLayout w:id=\"";
      if (!context.tcy_id) context.tcy_id = warichu_nodes(context.document_nodes);
      out += std::to_string(++*context.tcy_id);
      out += "\" w:vert=\"1\"/></w:rPr><w:t>";
      append_escaped_xml(out, string_key(node, "value"));
      out += "</w:t></w:r>";
    }
  } else if (kind == NodeKind::FootnoteReference) {
    auto found = context.footnote_numbers.find(string_key(node, "identifier"));
    if (found == context.footnote_numbers.end()) return;
    out += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"";
    out += std::to_string(found->second);
    out += "\"/></w:r>";
  } else {
    // noBreak, linkReference, imageReference and every other object: the children as they are.
    append_inline_xml(out, children(node), properties, context, base_size);
  }
}

}  // namespace

int64_t round_to_int(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is the first float above the signed 64-bit range; -2^63 is its lowest value.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

namespace {

// The entity written for a byte that XML text cannot hold as it is; empty for every other byte.
std::string_view xml_entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return {};
  }
}

}  // namespace

void append_escaped_xml(std::string& out, std::string_view text) {
  byte_scan::append_replacing<byte_scan::ByteSet<0, '&', '<', '>', '"', '\''>>(out, text, xml_entity);
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml(out, text);
  return out;
}

void append_inline_xml(std::string& out, std::span<const Json> nodes,
                       const RunProperties& properties, Context& context, int64_t base_size) {
  for (const Json& node : nodes) append_node_xml(out, node, properties, context, base_size);
}

void append_run_xml(std::string& out, std::string_view text, const RunProperties& p) {
  out += "<w:r>";
  // The property elements in a fixed order, whatever the nesting that set them, inside one
  // "<w:rPr>" that is taken back when none is written.
  constexpr std::string_view PROPERTIES_OPEN = "<w:rPr>";
  const size_t properties_start = out.size();
  out += PROPERTIES_OPEN;
  if (p.bold) out += "<w:b/>";
  if (p.italic) out += "<w:i/>";
  if (p.strike) out += "<w:strike/>";
  if (p.emphasis_mark) out += "<w:em w:val=\"dot\"/>";
  if (p.font) {
    const std::string font = escape_xml(*p.font);
    out += "<w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:eastAsia=\"" + font + "\"/>";
  }
  if (p.size) {
    const std::string size = std::to_string(*p.size);
    out += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
  }
  if (p.spacing && *p.spacing != 0) out += "<w:spacing w:val=\"" + std::to_string(*p.spacing) + "\"/>";
  if (p.warichu_id) append_east_asian_layout(out, *p.warichu_id);
  if (out.size() == properties_start + PROPERTIES_OPEN.size())
    out.resize(properties_start);
  else
    out += "</w:rPr>";
  if (p.break_before) out += "<w:br/>";
  out += "<w:t xml:space=\"preserve\">";
  append_escaped_xml(out, text);
  out += "</w:t></w:r>";
}

std::string hyperlink_id(Context& context, std::string_view url) {
  auto found = context.link_positions.find(url);
  if (found == context.link_positions.end()) {
    found = context.link_positions.emplace(std::string(url), context.links.size()).first;
    context.links.emplace_back(url);
  }
  return "rId" + std::to_string(found->second + 1);
}

}  // namespace quv::docx
