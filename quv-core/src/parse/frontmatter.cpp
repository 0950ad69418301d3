#include "parse/frontmatter.h"

#include "ir/json_writer.h"
#include "ir/node.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>

namespace quv {

namespace {

// ---------------------------------------------------------------------------------------
// Scalars typed by the YAML 1.2 core schema.

constexpr std::string_view CORE_TAG_PREFIX = "tag:yaml.org,2002:";

enum class CoreTag { None, Str, Int, Float, Bool, Null, Seq, Map };

// The core tags and the non-specific "!" only choose the type; every other tag is kept.
std::optional<CoreTag> core_tag(std::string_view tag) {
  if (tag.empty()) return CoreTag::None;
  if (tag == "!") return CoreTag::Str;
  if (!tag.starts_with(CORE_TAG_PREFIX)) return std::nullopt;
  std::string_view name = tag.substr(CORE_TAG_PREFIX.size());
  if (name == "str") return CoreTag::Str;
  if (name == "int") return CoreTag::Int;
  if (name == "float") return CoreTag::Float;
  if (name == "bool") return CoreTag::Bool;
  if (name == "null") return CoreTag::Null;
  if (name == "seq") return CoreTag::Seq;
  if (name == "map") return CoreTag::Map;
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<Json> core_null(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Json(nullptr);
  return std::nullopt;
}

std::optional<Json> core_bool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return Json(true);
  if (s == "false" || s == "False" || s == "FALSE") return Json(false);
  return std::nullopt;
}

// Decimal digits with an optional point, then an optional exponent, as the core schema's
// float pattern: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool matches_float_pattern(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Whether a decimal text that does not fit a double is too large (as opposed to too small):
// the power of ten of its first non-zero digit is at least 0.
bool decimal_overflows(std::string_view s) {
  size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  std::string_view int_part = mantissa.substr(0, point);
  size_t first = int_part.find_first_not_of('0');
  if (first != std::string_view::npos)
    return static_cast<int64_t>(int_part.size() - first - 1) + exponent >= 0;
  std::string_view frac = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  first = frac.find_first_not_of('0');
  return -static_cast<int64_t>(first + 1) + exponent >= 0;
}

// A text that matches the float pattern, as a double (out-of-range values give the
// infinities or zero, as their magnitude says).
double decimal_to_double(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range)
    value = decimal_overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

std::optional<Json> core_float(std::string_view s) {
  std::string_view unsigned_part = s;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF")
    return Json(negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity());
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Json(std::numeric_limits<double>::quiet_NaN());
  if (!matches_float_pattern(s)) return std::nullopt;
  return Json(decimal_to_double(s));
}

// Digits in base 8, 10 or 16 as an integer; beyond the 64-bit ranges as a float.
Json integer_value(std::string_view digits, unsigned base, bool negative) {
  uint64_t value = 0;
  bool fits = true;
  double approx = 0;
  for (char c : digits) {
    unsigned d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    approx = approx * base + d;
    if (value > (std::numeric_limits<uint64_t>::max() - d) / base) fits = false;
    value = value * base + d;
  }
  if (negative) {
    constexpr uint64_t min_magnitude = uint64_t{1} << 63;
    if (fits && value <= min_magnitude)
      return Json(value == min_magnitude ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(value));
    // Decimal digits beyond the range read as a float, to the nearest double.
    return Json(-decimal_to_double(digits));
  }
  if (!fits) return Json(base == 10 ? decimal_to_double(digits) : approx);
  if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return Json(static_cast<int64_t>(value));
  return Json(value);
}

std::optional<Json> core_int(std::string_view s) {
  auto all_of = [](std::string_view digits, auto pred) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), pred);
  };
  if (s.starts_with("0o") && all_of(s.substr(2), [](char c) { return c >= '0' && c <= '7'; }))
    return integer_value(s.substr(2), 8, false);
  auto is_hex = [](char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  if (s.starts_with("0x") && all_of(s.substr(2), is_hex))
    return integer_value(s.substr(2), 16, false);
  bool negative = !s.empty() && s.front() == '-';
  std::string_view digits = s;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) digits.remove_prefix(1);
  if (all_of(digits, is_digit)) return integer_value(digits, 10, negative);
  return std::nullopt;
}

// An untagged plain scalar: null, boolean, integer, float, else a string.
Json resolve_plain(std::string_view s) {
  if (auto v = core_null(s)) return *v;
  if (auto v = core_bool(s)) return *v;
  if (auto v = core_int(s)) return *v;
  if (auto v = core_float(s)) return *v;
  return Json(std::string(s));
}

// The value of a scalar under its core tag, or nothing when the tag cannot read the text.
std::optional<Json> resolve_scalar(CoreTag tag, std::string_view text, bool plain) {
  switch (tag) {
    case CoreTag::None: return plain ? resolve_plain(text) : Json(std::string(text));
    case CoreTag::Str: return Json(std::string(text));
    case CoreTag::Int: return core_int(text);
    case CoreTag::Float: return core_float(text);
    case CoreTag::Bool: return core_bool(text);
    case CoreTag::Null: return core_null(text);
    case CoreTag::Seq:
    case CoreTag::Map: return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// The YAML value tree. Aliases point at the node of their anchor, so the tree is built
// without expansion; expansion happens when it becomes JSON, within the limits.

enum class YamlKind : uint8_t { Scalar, Sequence, Mapping };

struct YamlNode {
  Json scalar;                  // the typed value of a scalar
  std::vector<uint32_t> items;  // sequence items, or mapping keys and values alternating
  uint64_t weight = 1;          // nodes plus scalar bytes, capped just past the limit
  uint32_t depth = 0;           // collection levels at and below this node
  uint32_t tag = 0;             // index of a kept tag in YamlTree::tags; 0 when none
  uint32_t uses = 0;            // references from collections and aliases
  YamlKind kind = YamlKind::Scalar;
};

// A deque keeps a large tree from being moved around as it grows.
struct YamlTree {
  std::deque<YamlNode> nodes;
  std::vector<std::string> tags{""};  // the object key of each kept tag: "!" and its name
  uint32_t root = 0;
};

std::string_view text_of(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view{};
}

struct Parser {
  yaml_parser_t parser;
  explicit Parser(std::string_view raw) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(raw.data()),
                                 raw.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  }
  ~Parser() { yaml_parser_delete(&parser); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

struct Event {
  yaml_event_t event{};
  ~Event() { yaml_event_delete(&event); }
};

class TreeBuilder {
 public:
  // Adds a finished node; false when it breaks a limit.
  bool attach(uint32_t index) {
    if (nodes_[index].depth > FRONTMATTER_MAX_DEPTH) return false;
    if (open_.empty()) {
      root_ = index;
      return true;
    }
    ++nodes_[index].uses;
    YamlNode& parent = nodes_[open_.back().index];
    parent.items.push_back(index);
    parent.depth = std::max(parent.depth, nodes_[index].depth + 1);
    parent.weight = std::min(parent.weight + nodes_[index].weight, WEIGHT_CAP);
    return true;
  }

  bool scalar(const yaml_event_t& event) {
    auto tag = text_of(event.data.scalar.tag);
    auto core = core_tag(tag);
    std::string_view text(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
    bool plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    auto value = resolve_scalar(core.value_or(CoreTag::None), text, plain);
    if (!value) return false;
    YamlNode node;
    node.scalar = std::move(*value);
    if (!core) node.tag = keep_tag(tag);
    node.weight = std::min<uint64_t>(1 + text.size(), WEIGHT_CAP);
    return finish(std::move(node), text_of(event.data.scalar.anchor));
  }

  bool open(const yaml_char_t* tag_text, const yaml_char_t* anchor, YamlKind kind) {
    auto tag = text_of(tag_text);
    auto core = tag == "!" ? CoreTag::None : core_tag(tag);
    // A core scalar tag on a collection, or the other collection's tag, cannot read it.
    if (core && *core != CoreTag::None &&
        *core != (kind == YamlKind::Sequence ? CoreTag::Seq : CoreTag::Map))
      return false;
    if (open_.size() >= FRONTMATTER_MAX_DEPTH) return false;
    YamlNode node;
    node.kind = kind;
    node.depth = 1;
    if (!core) node.tag = keep_tag(tag);
    nodes_.push_back(std::move(node));
    open_.push_back({static_cast<uint32_t>(nodes_.size() - 1), std::string(text_of(anchor))});
    return true;
  }

  bool close() {
    if (open_.empty()) return false;
    Open done = std::move(open_.back());
    open_.pop_back();
    if (!done.anchor.empty()) anchors_[done.anchor] = done.index;
    return attach(done.index);
  }

  bool alias(const yaml_char_t* anchor) {
    auto found = anchors_.find(std::string(text_of(anchor)));
    if (found == anchors_.end()) return false;
    expansion_ = std::min(expansion_ + nodes_[found->second].weight, WEIGHT_CAP);
    if (expansion_ > FRONTMATTER_MAX_ALIAS_EXPANSION) return false;
    return attach(found->second);
  }

  YamlTree take() { return {std::move(nodes_), std::move(tags_), root_}; }

 private:
  static constexpr uint64_t WEIGHT_CAP = FRONTMATTER_MAX_ALIAS_EXPANSION + 1;

  struct Open {
    uint32_t index;
    std::string anchor;
  };

  bool finish(YamlNode node, std::string_view anchor) {
    nodes_.push_back(std::move(node));
    auto index = static_cast<uint32_t>(nodes_.size() - 1);
    // An anchor names its node once the node is complete, so no alias can reach into
    // itself and the tree stays acyclic.
    if (!anchor.empty()) anchors_[std::string(anchor)] = index;
    return attach(index);
  }

  uint32_t keep_tag(std::string_view tag) {
    tags_.push_back(tag.starts_with('!') ? std::string(tag) : "!" + std::string(tag));
    return static_cast<uint32_t>(tags_.size() - 1);
  }

  std::deque<YamlNode> nodes_;
  std::vector<std::string> tags_{""};
  std::vector<Open> open_;
  std::unordered_map<std::string, uint32_t> anchors_;
  uint64_t expansion_ = 0;
  uint32_t root_ = 0;
};

// Reads the one YAML document of `raw`; nothing when it does not parse, holds no document
// or more than one, or goes beyond the limits.
std::optional<YamlTree> read_yaml(std::string_view raw) {
  Parser parser(raw);
  TreeBuilder builder;
  int documents = 0;
  for (;;) {
    Event event;
    if (!yaml_parser_parse(&parser.parser, &event.event)) return std::nullopt;
    const yaml_event_t& e = event.event;
    bool ok = true;
    switch (e.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_END_EVENT: break;
      case YAML_NO_EVENT: return std::nullopt;
      case YAML_STREAM_END_EVENT:
        // Zero documents (an empty or comment-only text) give no value.
        if (documents == 0) return std::nullopt;
        return builder.take();
      case YAML_DOCUMENT_START_EVENT:
        ok = ++documents == 1;
        break;
      case YAML_SCALAR_EVENT: ok = builder.scalar(e); break;
      case YAML_SEQUENCE_START_EVENT:
        ok = builder.open(e.data.sequence_start.tag, e.data.sequence_start.anchor,
                          YamlKind::Sequence);
        break;
      case YAML_MAPPING_START_EVENT:
        ok = builder.open(e.data.mapping_start.tag, e.data.mapping_start.anchor,
                          YamlKind::Mapping);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: ok = builder.close(); break;
      case YAML_ALIAS_EVENT: ok = builder.alias(e.data.alias.anchor); break;
    }
    if (!ok) return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// The tree as JSON.

// A nested mapping key: strings as they are, booleans and numbers as their text; nothing
// for null, collection and tagged keys.
std::optional<std::string> nested_key_text(const YamlNode& key) {
  if (key.kind != YamlKind::Scalar || key.tag != 0) return std::nullopt;
  const Json& v = key.scalar;
  switch (v.type()) {
    case Json::value_t::string: return v.get<std::string>();
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
      std::string text;
      write_json_float(text, d);
      return text;
    }
    default: return std::nullopt;
  }
}

// The JSON value of a node; nothing when a key inside cannot be represented. A scalar that
// only this one place reaches (no alias on the way) is moved out of the tree, not copied.
std::optional<Json> to_value(YamlTree& tree, uint32_t index, bool exclusive) {
  YamlNode& node = tree.nodes[index];
  exclusive = exclusive && node.uses <= 1;
  Json value;
  switch (node.kind) {
    case YamlKind::Scalar:
      value = exclusive ? std::move(node.scalar) : node.scalar;
      if (value.is_number_float() && !std::isfinite(value.get<double>())) value = nullptr;
      break;
    case YamlKind::Sequence:
      value = Json::array();
      for (uint32_t item : node.items) {
        auto converted = to_value(tree, item, exclusive);
        if (!converted) return std::nullopt;
        value.push_back(std::move(*converted));
      }
      break;
    case YamlKind::Mapping:
    {
      std::vector<std::pair<std::string, Json>> members;
      members.reserve(node.items.size() / 2);
      for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
        auto key = nested_key_text(tree.nodes[node.items[i]]);
        if (!key) return std::nullopt;
        auto converted = to_value(tree, node.items[i + 1], exclusive);
        if (!converted) return std::nullopt;
        members.emplace_back(std::move(*key), std::move(*converted));
      }
      value = object_from_members(std::move(members));  // a later duplicate key wins
      break;
    }
  }
  if (node.tag == 0) return value;
  Json tagged = Json::object();
  tagged.get_ref<Json::object_t&>().emplace(tree.tags[node.tag], std::move(value));
  return tagged;
}

// A front matter block's span, offsets clamped to the source length.
std::optional<SourceSpan> block_span(const Json& node, size_t source_length) {
  const SpanBounds bounds = node_span_bounds(node);
  if (!bounds.start || !bounds.end) return std::nullopt;
  auto clamp = [&](uint64_t offset) {
    return static_cast<uint32_t>(std::min<uint64_t>({offset, source_length, std::numeric_limits<uint32_t>::max()}));
  };
  return SourceSpan{clamp(*bounds.start), clamp(*bounds.end)};
}

}  // namespace

std::vector<FrontmatterEntry> frontmatter_entries(std::string_view raw) {
  std::vector<FrontmatterEntry> entries;
  auto tree = read_yaml(raw);
  if (!tree) return entries;
  const YamlNode& root = tree->nodes[tree->root];
  if (root.kind != YamlKind::Mapping || root.tag != 0) return entries;
  for (size_t i = 0; i + 1 < root.items.size(); i += 2) {
    // Tags on a top-level key are dropped; the key must then be a string.
    const YamlNode& key = tree->nodes[root.items[i]];
    if (key.kind != YamlKind::Scalar || !key.scalar.is_string()) continue;
    auto value = to_value(*tree, root.items[i + 1], true);
    if (!value) continue;
    entries.push_back({key.scalar.get<std::string>(), std::move(*value)});
  }
  return entries;
}

std::optional<Frontmatter> read_frontmatter(const Json& first_child, size_t source_length) {
  if (node_kind(first_child) != NodeKind::Yaml) return std::nullopt;
  auto raw = optional_string_key(first_child, "value");
  auto span = block_span(first_child, source_length);
  if (!raw || !span) return std::nullopt;
  Frontmatter frontmatter;
  frontmatter.span = *span;
  frontmatter.raw = std::string(*raw);
  frontmatter.entries = frontmatter_entries(*raw);
  return frontmatter;
}

}  // namespace quv
