/*
 * Reads a JSON array of inline nodes and a WarichuOptions text with the strict reader, runs the
 * full-detail warichu layout, and writes the fragments back out as compact JSON built by hand. The
 * options reader is one record description whose callbacks share the targets and seen arrays, so
 * the object form and the array form fill the same two members. The writers emit keys in a fixed
 * order and add no whitespace.
 */
#include "render/warichu/warichu_json.h"

#include "ir/json_reader.h"
#include "ir/json_writer.h"

#include <array>

namespace quv {

namespace {

// Field position is the index into targets and seen, so "firstCapacity" lands in
// options.firstCapacity and "continuationCapacity" in options.continuationCapacity.
constexpr std::array<std::string_view, 2> kFields = {"firstCapacity", "continuationCapacity"};
constexpr std::string_view kExpected = "struct WarichuOptions";
// The reader's name of the unsigned size type, in "invalid type" and "invalid value" reasons.
constexpr std::string_view kCapacityType = "usize";

json::Status read_nodes(json::Reader& reader, Json::array_t& nodes) { return reader.read_array(nodes); }

// {"firstCapacity":N,"continuationCapacity":M} with other keys ignored, or [N,M].
json::Status read_options(json::Reader& reader, WarichuOptions& options) {
  // Both the object and the array callbacks write through targets, so whichever form the text
  // uses, the same two members get set.
  std::array<uint64_t*, 2> targets = {&options.firstCapacity, &options.continuationCapacity};
  std::array<bool, 2> seen = {false, false};
  json::Reader::Record record;
  record.expected = kExpected;
  record.fields = kFields;
  record.ignore_unknown = true;
  record.read_field = [&](json::Reader& r, size_t i) {
    seen[i] = true;
    return r.read_unsigned(*targets[i], kCapacityType);
  };
  record.read_elements = [&](json::Reader& r) -> json::Status {
    for (size_t i = 0; i < targets.size(); ++i) {
      bool present = false;
      if (json::Status s = r.next_element(present)) return s;
      // When the array ends early, i is the count read so far: for [5], the first element is read,
      // then the second is absent, giving "invalid length 1, expected struct WarichuOptions with 2
      // elements".
      if (!present)
        return json::Fault{"invalid length " + std::to_string(i) + ", expected " + std::string(kExpected) +
                               " with 2 elements",
                           std::nullopt};
      if (json::Status s = r.read_unsigned(*targets[i], kCapacityType)) return s;
    }
    return std::nullopt;
  };
  record.finish = [&]() -> json::Status {
    // Checked in kFields order, so the first absent key is the one reported: {"firstCapacity":3}
    // gives "missing field `continuationCapacity`".
    for (size_t i = 0; i < kFields.size(); ++i)
      if (!seen[i]) return json::Fault{"missing field `" + std::string(kFields[i]) + "`", std::nullopt};
    return std::nullopt;
  };
  return reader.read_record(record);
}

// No leading comma: the caller writes the separator. For "widths" with {3,2} this appends
// "widths":[3,2].
void write_pair(std::string& out, std::string_view key, const std::array<uint64_t, 2>& values) {
  out += '"';
  out += key;
  out += "\":[" + std::to_string(values[0]) + ',' + std::to_string(values[1]) + ']';
}

void write_source(std::string& out, const WarichuSource& source) {
  // For path {0,2}, startUtf8 3, endUtf8 6 and group 1 this gives
  // {"path":[0,2],"startUtf8":3,"endUtf8":6,"group":1}; an empty path gives "path":[].
  out += "{\"path\":[";
  for (size_t i = 0; i < source.path.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(source.path[i]);
  }
  out += "],\"startUtf8\":" + std::to_string(source.startUtf8);
  out += ",\"endUtf8\":" + std::to_string(source.endUtf8);
  out += ",\"group\":" + std::to_string(source.group) + '}';
}

// "[a,b]" of two lists, each element written by `write`.
template <class List, class Write>
void write_lines(std::string& out, const std::array<List, 2>& lines, Write write) {
  out += '[';
  // There are always two inner arrays, so a fragment with an empty second line still writes
  // [[...],[]].
  for (size_t line = 0; line < 2; ++line) {
    if (line) out += ',';
    out += '[';
    for (size_t i = 0; i < lines[line].size(); ++i) {
      if (i) out += ',';
      write(out, lines[line][i]);
    }
    out += ']';
  }
  out += ']';
}

}  // namespace

void write_warichu_fragments(std::string& out, std::span<const WarichuFragment> fragments) {
  out += '[';
  for (size_t i = 0; i < fragments.size(); ++i) {
    const WarichuFragment& fragment = fragments[i];
    if (i) out += ',';
    out += "{\"lines\":";
    write_lines(out, fragment.lines, [](std::string& o, const Json& node) { write_json(o, node); });
    out += ",\"sources\":";
    write_lines(out, fragment.sources, write_source);
    out += ",\"html\":[";
    write_json_string(out, fragment.html[0]);
    out += ',';
    write_json_string(out, fragment.html[1]);
    out += "],";
    write_pair(out, "widths", fragment.widths);
    out += fragment.overflow ? ",\"overflow\":true" : ",\"overflow\":false";
    out += fragment.hardBreakAfter ? ",\"hardBreakAfter\":true}" : ",\"hardBreakAfter\":false}";
  }
  out += ']';
}

// The options text is read only after the nodes parse, so a fault in both texts reports the one in
// the nodes.
Result<std::string> layout_warichu_options_json(std::string_view nodes_text, std::string_view options_text) {
  Result<Json::array_t> nodes = json::read_text<Json::array_t>(nodes_text, read_nodes);
  if (!nodes) return Error{nodes.error()};
  Result<WarichuOptions> options = json::read_text<WarichuOptions>(options_text, read_options);
  if (!options) return Error{options.error()};
  std::string out;
  // layout_warichu_with_options uses full detail, so the sources and html written here are filled
  // in, not left empty.
  write_warichu_fragments(out, layout_warichu_with_options(*nodes, *options));
  return out;
}

}  // namespace quv
