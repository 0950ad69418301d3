/*
 * Reads IR nodes held as JSON objects, returning "nothing", an empty value or nullptr whenever a
 * key is missing or has the wrong type. A compile-time table, sorted by type text and indexed by
 * first byte, maps a node's "type" to its NodeKind. find_key is the single object lookup that
 * every reader goes through. Span readers build on one another: span_bounds reads raw bounds,
 * node_span keeps only bounds that fit 32 bits and are in order, and source_bytes_of_run measures
 * a run of nodes from those.
 */
#include "ir/node.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quv {

namespace {

// Every named kind with its type text, in byte order of the text for a binary search.
constexpr auto NODE_KINDS = [] {
  std::array<std::pair<std::string_view, NodeKind>, 38> kinds{{
      {"blank", NodeKind::Blank},
      {"blockquote", NodeKind::Blockquote},
      {"break", NodeKind::Break},
      {"code", NodeKind::Code},
      {"comment", NodeKind::Comment},
      {"definition", NodeKind::Definition},
      {"delete", NodeKind::Delete},
      {"em", NodeKind::Em},
      {"emphasis", NodeKind::Emphasis},
      {"footnoteDefinition", NodeKind::FootnoteDefinition},
      {"footnoteReference", NodeKind::FootnoteReference},
      {"heading", NodeKind::Heading},
      {"html", NodeKind::Html},
      {"image", NodeKind::Image},
      {"imageReference", NodeKind::ImageReference},
      {"inlineCode", NodeKind::InlineCode},
      {"inlineMath", NodeKind::InlineMath},
      {"kern", NodeKind::Kern},
      {"link", NodeKind::Link},
      {"linkReference", NodeKind::LinkReference},
      {"list", NodeKind::List},
      {"listItem", NodeKind::ListItem},
      {"math", NodeKind::Math},
      {"noBreak", NodeKind::NoBreak},
      {"pagebreak", NodeKind::Pagebreak},
      {"paragraph", NodeKind::Paragraph},
      {"quvComment", NodeKind::QuvComment},
      {"quvFragment", NodeKind::QuvFragment},
      {"ruby", NodeKind::Ruby},
      {"strong", NodeKind::Strong},
      {"table", NodeKind::Table},
      {"tableCell", NodeKind::TableCell},
      {"tableRow", NodeKind::TableRow},
      {"tcy", NodeKind::Tcy},
      {"text", NodeKind::Text},
      {"thematicBreak", NodeKind::ThematicBreak},
      {"warichu", NodeKind::Warichu},
      {"yaml", NodeKind::Yaml},
  }};
  // The sort runs at compile time and keeps entries that share a first byte next to each other,
  // which KIND_RANGES relies on.
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}();

// For every first byte, the range of NODE_KINDS whose text begins with it.
constexpr auto KIND_RANGES = [] {
  // Each pair is a half-open index range [first, second). A byte with no kind keeps {0, 0}, so its
  // lookup loop is empty. The table's 38 entries fit in uint8_t.
  std::array<std::pair<uint8_t, uint8_t>, 256> ranges{};
  for (uint8_t i = 0; i < NODE_KINDS.size(); ++i) {
    auto& range = ranges[static_cast<unsigned char>(NODE_KINDS[i].first[0])];
    // An empty range means this byte has not been seen yet, so the range starts here. Each later
    // entry only moves the end. For 'e', "em" and "emphasis" sit at indices 7 and 8, giving {7,
    // 9}.
    if (range.first == range.second) range.first = i;
    range.second = static_cast<uint8_t>(i + 1);
  }
  return ranges;
}();

// Any value that is not an object, including arrays and scalars, has no keys, so the result is
// nullptr.
const Json* find_key(const Json& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  const auto& object = node.get_ref<const Json::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

std::span<const Json> children(const Json& node) {
  const Json* value = find_key(node, "children");
  if (!value || !value->is_array()) return {};
  const auto& array = value->get_ref<const Json::array_t&>();
  return {array.data(), array.size()};
}

Json::array_t* children_mut(Json& node) {
  // The node is non-const, so the const on the pointer returned by find_key can be cast away.
  Json* value = const_cast<Json*>(find_key(node, "children"));
  if (!value || !value->is_array()) return nullptr;
  return &value->get_ref<Json::array_t&>();
}

NodeKind node_kind_of(std::string_view type) {
  if (type.empty()) return NodeKind::Other;
  // The kinds whose text begins with the same byte stand together in the sorted table: only
  // those few are compared, each by its length first.
  const auto [first, last] = KIND_RANGES[static_cast<unsigned char>(type[0])];
  for (uint8_t i = first; i < last; ++i)
    if (NODE_KINDS[i].first.size() == type.size() && NODE_KINDS[i].first == type) return NODE_KINDS[i].second;
  return NodeKind::Other;
}

const Json* ruby_reading_value(const Json& node) {
  const Json* ruby = find_key(node, "ruby");
  return ruby != nullptr ? find_key(*ruby, "value") : nullptr;
}

std::string ruby_reading_text(const Json& node, std::string_view separator) {
  const Json* value = ruby_reading_value(node);
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  std::string joined;
  if (!value->is_array()) return joined;
  // A separator goes only between strings that are kept, so skipped elements leave no extra
  // separators. For ["a", 1, "b"] with "|", the result is "a|b".
  bool first = true;
  for (const Json& element : *value) {
    if (!element.is_string()) continue;
    if (!first) joined.append(separator);
    joined.append(json_string(element));
    first = false;
  }
  return joined;
}

std::vector<const Json*> footnote_definitions_of(std::span<const Json> nodes) {
  std::vector<const Json*> definitions;
  for (const Json& node : nodes)
    if (node_kind(node) == NodeKind::FootnoteDefinition) definitions.push_back(&node);
  return definitions;
}

std::string_view string_key(const Json& node, std::string_view key) {
  return optional_string_key(node, key).value_or(std::string_view{});
}

std::optional<std::string_view> optional_string_key(const Json& node, std::string_view key) {
  const Json* value = find_key(node, key);
  if (!value || !value->is_string()) return std::nullopt;
  return json_string(*value);
}

std::optional<uint64_t> count_key(const Json& node, std::string_view key) {
  const Json* value = find_key(node, key);
  if (!value) return std::nullopt;
  // A signed integer is accepted only when it is non-negative. Floats and negative numbers give
  // nothing.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return value->get<uint64_t>();
  return std::nullopt;
}

SpanBounds span_bounds(const Json& span) {
  // A compact span is used when one is present; otherwise the bounds come from the "startByte" and
  // "endByte" keys.
  if (const std::optional<SourceSpan> compact = compact_span(span)) return {compact->startByte, compact->endByte};
  return {count_key(span, "startByte"), count_key(span, "endByte")};
}

size_t source_bytes_of_run(std::span<const Json> nodes, size_t from, size_t to) {
  if (from >= to) return 0;
  const std::optional<SourceSpan> first = node_span(nodes[from]);
  const std::optional<SourceSpan> last = node_span(nodes[to - 1]);
  // For spans [10,20) and [30,45), the result is 45 - 10 = 35. If the last node's end lies before
  // the first node's start, the result is 0.
  return first && last && last->endByte >= first->startByte ? last->endByte - first->startByte : 0;
}

SpanBounds node_span_bounds(const Json& node) {
  const Json* span = find_key(node, "span");
  return span != nullptr ? span_bounds(*span) : SpanBounds{};
}

std::optional<SourceSpan> node_span(const Json& node) {
  const SpanBounds bounds = node_span_bounds(node);
  // Checking the end against UINT32_MAX is enough, because the start must not exceed the end and
  // so fits as well.
  if (!bounds.start || !bounds.end || *bounds.end > UINT32_MAX || *bounds.start > *bounds.end)
    return std::nullopt;
  return SourceSpan{static_cast<uint32_t>(*bounds.start), static_cast<uint32_t>(*bounds.end)};
}

std::optional<bool> bool_key(const Json& node, std::string_view key) {
  const Json* value = find_key(node, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace quv
