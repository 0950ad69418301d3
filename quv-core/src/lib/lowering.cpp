// Placeholder until the lowering lands: positions become spans, nothing else.
#include "lib/lowering.h"

namespace quv {

// Reads `start.offset` and `end.offset` as unsigned JSON numbers and clamps each to `length`
// before the 32-bit cast. Example: offsets 5 and 90 with length 40 give {5, 40}. A missing or
// non-object side, or a non-unsigned offset, gives nothing.
std::optional<SourceSpan> span_from_position(const Json& position, size_t length) {
  if (!position.is_object()) return std::nullopt;
  auto offset = [&](const char* side) -> std::optional<uint32_t> {
    auto point = position.find(side);
    if (point == position.end() || !point->is_object()) return std::nullopt;
    auto value = point->find("offset");
    if (value == point->end() || !value->is_number_unsigned()) return std::nullopt;
    return static_cast<uint32_t>(std::min<uint64_t>(value->get<uint64_t>(), length));
  };
  auto start = offset("start");
  auto end = offset("end");
  if (!start || !end) return std::nullopt;
  return SourceSpan{*start, *end};
}

// Depth-first and in place: each object's `position` is replaced by a `span`, or just removed when
// it gives none, then every element of an array `children` is lowered the same way. `literal` is
// only passed down.
void annotate_and_lower(Json& node, std::string_view source, bool literal) {
  if (!node.is_object()) return;
  if (auto position = node.find("position"); position != node.end()) {
    auto span = span_from_position(*position, source.size());
    node.erase(position);
    if (span) node["span"] = to_json(*span);
  }
  if (auto kids = node.find("children"); kids != node.end() && kids->is_array())
    for (auto& child : *kids) annotate_and_lower(child, source, literal);
}

// Leaves the subtree as it is.
void shift_spans(Json&, uint32_t) {}

}  // namespace quv
