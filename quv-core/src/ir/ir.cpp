/*
 * Builds the JSON values of the IR tree. Inline nodes become objects whose members are appended
 * already in key byte order, so no member is searched for or moved. Their strings and children are
 * moved in rather than copied. A span is kept as an eight-byte binary value and turned into its
 * object form only on request. Objects of many members are sorted once with repeated keys
 * collapsed, and front matter strings are looked up by key.
 */
#include "ir/ir.h"

#include <algorithm>
#include <type_traits>

namespace quv {

namespace {

// Each part is moved into its node. The one-argument to_json takes a const part and copies
// it, and each level of nested macros would then copy all that lies inside it.
Json inlines_to_json(Inlines&& parts) {
  Json::array_t array;
  array.reserve(parts.size());
  // Nested inlines are given no span.
  for (Inline& part : parts) array.push_back(to_json(std::move(part), std::nullopt));
  return array;
}

}  // namespace

Json object_from_members(std::vector<std::pair<std::string, Json>> members) {
  // The sort is stable, so members of one key keep their input order and the last of each run is
  // the latest given. Example: b:1, a:2, b:3 sorts to a:2, b:1, b:3, and a:2 and b:3 are kept.
  // Comparing as string_view orders keys by bytes.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return std::string_view(a.first) < std::string_view(b.first); });
  Json object = Json::object();
  auto& out = object.get_ref<Json::object_t&>();
  out.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    // Of a run of one key, the last member stands.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    out.emplace(std::move(members[i].first), std::move(members[i].second));
  }
  return object;
}

Json to_json(const SourceSpan& span) { return Json::binary(SpanBytes{span.startByte, span.endByte}); }

std::optional<SourceSpan> compact_span(const Json& value) {
  // Any other value, the object form of a span included, gives nothing.
  if (!value.is_binary()) return std::nullopt;
  const SpanBytes& bytes = value.get_binary();
  return SourceSpan{bytes.startByte, bytes.endByte};
}

void expand_span(Json& value) {
  if (const std::optional<SourceSpan> span = compact_span(value))
    value = json_object("endByte", span->endByte, "startByte", span->startByte);
}

Json to_json(const RubyReading& reading) {
  using namespace std::string_view_literals;
  // A single string is a group reading; otherwise the reading holds one text per cluster.
  if (const auto* group = std::get_if<std::string>(&reading.value)) return json_object("type", "group"sv, "value", *group);
  return json_object("type", "split"sv, "value", std::get<std::vector<std::string>>(reading.value));
}

// Copies the whole part once, then moves that copy through the overload below, with no span.
Json to_json(const Inline& part) { return to_json(Inline(part), std::nullopt); }

Json to_json(Inline&& part, const std::optional<SourceSpan>& span) {
  using namespace std::string_view_literals;
  // The members go in byte order of keys, so each is appended: a node's own keys, then
  // "span" when there is one, then "type" and, on texts, "value".
  return std::visit(
      [&span](auto&& node) -> Json {
        using T = std::decay_t<decltype(node)>;
        using namespace inline_node;
        Json out(Json::value_t::object);
        auto& object = out.get_ref<Json::object_t&>();
        auto typed = [&](std::string_view type) {
          if (span) object.emplace("span"sv, to_json(*span));
          object.emplace("type"sv, type);
        };
        // Own keys per node: Break has none. Ruby (base, ruby), Em (children, mark) and Kern
        // (amount, children) have two. The rest have one: value or children. Adding "type" and an
        // optional "span", a Ruby with a span reserves 4.
        constexpr size_t own_keys = std::is_same_v<T, Break> ? 0 : std::is_same_v<T, Ruby> || std::is_same_v<T, Em> || std::is_same_v<T, Kern> ? 2 : 1;
        object.reserve(own_keys + (span ? 2 : 1));
        if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, Tcy>) {
          // "span" and "type" sort before "value", so typed runs first here and last in the other
          // branches.
          typed(std::is_same_v<T, Text> ? "text"sv : "tcy"sv);
          object.emplace("value"sv, std::move(node.value));
        } else if constexpr (std::is_same_v<T, Ruby>) {
          object.emplace("base"sv, std::move(node.base));
          object.emplace("ruby"sv, to_json(node.reading));
          typed("ruby"sv);
        } else if constexpr (std::is_same_v<T, Break>) {
          typed("break"sv);
        } else if constexpr (std::is_same_v<T, Em>) {
          object.emplace("children"sv, inlines_to_json(std::move(node.children)));
          object.emplace("mark"sv, std::move(node.mark));
          typed("em"sv);
        } else if constexpr (std::is_same_v<T, NoBreak> || std::is_same_v<T, Warichu>) {
          object.emplace("children"sv, inlines_to_json(std::move(node.children)));
          typed(std::is_same_v<T, NoBreak> ? "noBreak"sv : "warichu"sv);
        } else {
          // Kern is the only alternative left.
          object.emplace("amount"sv, std::move(node.amount));
          object.emplace("children"sv, inlines_to_json(std::move(node.children)));
          typed("kern"sv);
        }
        return out;
      },
      std::move(part.node));
}

std::optional<std::string_view> frontmatter_string(const Document& document, std::string_view key) {
  // Without front matter there is nothing to find. A returned view points into the document's
  // entry, so it lives only as long as that entry.
  if (!document.frontmatter) return std::nullopt;
  for (const FrontmatterEntry& entry : document.frontmatter->entries) {
    if (entry.key != key) continue;
    if (!entry.value.is_string()) return std::nullopt;
    return json_string(entry.value);
  }
  return std::nullopt;
}

}  // namespace quv
