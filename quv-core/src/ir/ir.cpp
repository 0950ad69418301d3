#include "ir/ir.h"

#include <algorithm>
#include <type_traits>

namespace quv {

namespace {

Json inlines_to_json(Inlines&& parts) {
  Json::array_t array;
  array.reserve(parts.size());
  for (Inline& part : parts) array.push_back(to_json(std::move(part)));
  return array;
}

}  // namespace

Json object_from_members(std::vector<std::pair<std::string, Json>> members) {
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
  if (!value.is_binary()) return std::nullopt;
  const SpanBytes& bytes = value.get_binary();
  return SourceSpan{bytes.startByte, bytes.endByte};
}

void expand_span(Json& value) {
  if (const std::optional<SourceSpan> span = compact_span(value))
    value = json_object("endByte", span->endByte, "startByte", span->startByte);
}

Json to_json(const RubyReading& reading) {
  if (const auto* group = std::get_if<std::string>(&reading.value)) return json_object("type", "group", "value", *group);
  return json_object("type", "split", "value", std::get<std::vector<std::string>>(reading.value));
}

Json to_json(const Inline& part) { return to_json(Inline(part), std::nullopt); }

Json to_json(Inline&& part, const std::optional<SourceSpan>& span) {
  // Room for the span is made with the other members, so adding it moves nothing.
  const size_t room = span ? 1 : 0;
  Json node = std::visit(
      [room](auto&& node) -> Json {
        using T = std::decay_t<decltype(node)>;
        using namespace inline_node;
        if constexpr (std::is_same_v<T, Text>) return json_object_with_room(room, "type", "text", "value", std::move(node.value));
        else if constexpr (std::is_same_v<T, Ruby>)
          return json_object_with_room(room, "base", std::move(node.base), "ruby", to_json(node.reading), "type", "ruby");
        else if constexpr (std::is_same_v<T, Tcy>) return json_object_with_room(room, "type", "tcy", "value", std::move(node.value));
        else if constexpr (std::is_same_v<T, Break>) return json_object_with_room(room, "type", "break");
        else if constexpr (std::is_same_v<T, Em>)
          return json_object_with_room(room, "children", inlines_to_json(std::move(node.children)), "mark",
                                       std::move(node.mark), "type", "em");
        else if constexpr (std::is_same_v<T, NoBreak>)
          return json_object_with_room(room, "children", inlines_to_json(std::move(node.children)), "type", "noBreak");
        else if constexpr (std::is_same_v<T, Warichu>)
          return json_object_with_room(room, "children", inlines_to_json(std::move(node.children)), "type", "warichu");
        else
          return json_object_with_room(room, "amount", std::move(node.amount), "children",
                                       inlines_to_json(std::move(node.children)), "type", "kern");
      },
      std::move(part.node));
  if (span) node.get_ref<Json::object_t&>().emplace("span", to_json(*span));
  return node;
}

std::optional<std::string_view> frontmatter_string(const Document& document, std::string_view key) {
  if (!document.frontmatter) return std::nullopt;
  for (const FrontmatterEntry& entry : document.frontmatter->entries) {
    if (entry.key != key) continue;
    if (!entry.value.is_string()) return std::nullopt;
    return json_string(entry.value);
  }
  return std::nullopt;
}

}  // namespace quv
