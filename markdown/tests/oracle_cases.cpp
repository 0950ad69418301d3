/*
 * Support for the oracle tests: loads case arrays from JSON files, filters them with the
 * MD_EXAMPLE selectors, reduces position objects to [start, end] offset pairs, compares our tree
 * with the reference one node by node, checks lines and columns against offsets, and runs checks
 * into a pass/fail count and report. The Comparer walks both trees together, passing each node's
 * range and its previous sibling's end down, so nodes the reference leaves unplaced can still be
 * held to a sensible place. Fault text is cut short and capped per case to keep reports readable.
 */
#include "oracle_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mdtest {
namespace {

using nlohmann::json;

// Only the first four faults of a case are kept; later ones are dropped silently.
constexpr size_t max_faults_per_case = 4;

// Text over the limit is cut back past UTF-8 continuation bytes (10xxxxxx): with limit 160, if
// byte 160 continues a character starting at 159, the cut falls at 159 before "..." is added.
std::string cut(std::string text, size_t limit = 160) {
  if (text.size() > limit) {
    size_t end = limit;
    // Do not cut inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
    text = text.substr(0, end) + "...";
  }
  return text;
}

// Invalid UTF-8 inside strings is replaced on dumping rather than throwing.
std::string shown(const json& value) { return cut(value.dump(-1, ' ', false, json::error_handler_t::replace)); }

// Builds paths such as root.children[2](paragraph), with "?" for a node without a string type.
std::string step(const std::string& path, const json& node, size_t index) {
  std::string type = node.is_object() && node.contains("type") && node["type"].is_string()
                         ? node["type"].get<std::string>()
                         : "?";
  return path + ".children[" + std::to_string(index) + "](" + type + ")";
}

// Lists the children's types as quoted JSON, e.g. ["paragraph", "list"], with "?" for a child
// without a type.
std::string types_of(const json& children) {
  std::string out = "[";
  for (const auto& child : children) {
    if (out.size() > 1) out += ", ";
    out += child.is_object() && child.contains("type") ? child["type"].dump() : "?";
  }
  return cut(out + "]");
}

struct Range {
  long long start = 0;
  long long end = 0;
};

// Accepts only the reduced form, an array of two integers; otherwise returns false and leaves
// range unchanged.
bool range_of(const json& node, Range& range) {
  auto it = node.find("position");
  if (it == node.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
      !(*it)[1].is_number_integer())
    return false;
  range = {(*it)[0].get<long long>(), (*it)[1].get<long long>()};
  return true;
}

// The four ASCII punctuation ranges, the characters a backslash escape applies to.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Whether a source slice reads as the text `value`: equal once backslash escapes are
// decoded. A slice with a character reference or a line end is taken as holding it
// (decoding references and removing container prefixes is the parser's business; here only
// the placement is checked).
bool holds_text(std::string_view slice, std::string_view value) {
  if (slice.find_first_of("&\r\n") != std::string_view::npos) return true;
  std::string decoded;
  for (size_t i = 0; i < slice.size(); i++) {
    // "a\\*b" decodes to "a*b", while a backslash before a letter stays, so "\\a" remains two
    // characters.
    if (slice[i] == '\\' && i + 1 < slice.size() && is_ascii_punctuation(slice[i + 1])) i++;
    decoded += slice[i];
  }
  return decoded == value;
}

struct Comparer {
  std::string_view source;
  bool leading_bom = false;
  std::vector<std::string> faults;

  void fault(std::string line) {
    if (faults.size() < max_faults_per_case) faults.push_back(std::move(line));
  }

  // A node the reference gives no position: ours must still place it sensibly.
  void check_unplaced(const json& ours, const std::string& path, const Range& parent, long long previous_end) {
    const std::string type = ours.value("type", "");
    if (type != "text" && type != "link") {
      fault(path + ".position: the reference gives none, which only autolink literals may lack");
      return;
    }
    Range range;
    if (!range_of(ours, range)) {
      fault(path + ".position: ours has none (the reference gives none either, ours must)");
      return;
    }
    // Example: with parent [10, 30] and the previous sibling ending at 15, a node at [12, 20]
    // fails because it starts before 15.
    if (range.start < std::max(parent.start, previous_end) || range.end > parent.end || range.start > range.end) {
      fault(path + ".position: ours " + shown(ours["position"]) + " lies outside its parent's " +
            shown(json::array({parent.start, parent.end})) + " or before its previous sibling");
      return;
    }
    // The end is checked against the source length before the slice is taken, so substr cannot run
    // past the source.
    if (type == "text" && ours.contains("value") && ours["value"].is_string() &&
        static_cast<size_t>(range.end) <= source.size() &&
        !holds_text(source.substr(range.start, range.end - range.start), ours["value"].get<std::string>())) {
      fault(path + ".position: ours " + shown(ours["position"]) + " holds " +
            shown(std::string(source.substr(range.start, range.end - range.start))) + ", not its value");
    }
  }

  // Non-objects are compared by equality; a type mismatch reports both whole nodes and stops
  // there; every other key except children and position is compared in both directions.
  void compare(const json& ours, const json& ref, const std::string& path, const Range& parent,
               long long previous_end) {
    if (!ours.is_object() || !ref.is_object()) {
      if (ours != ref) fault(path + ": ours " + shown(ours) + ", reference " + shown(ref));
      return;
    }
    if (ours.value("type", "?") != ref.value("type", "?")) {
      fault(path + ": ours is " + shown(ours) + "; reference is " + shown(ref));
      return;
    }
    for (const auto& [key, value] : ref.items()) {
      if (key == "children" || key == "position") continue;
      auto it = ours.find(key);
      if (it == ours.end()) {
        fault(path + "." + key + ": missing in ours; reference " + shown(value));
      } else if (*it != value) {
        fault(path + "." + key + ": ours " + shown(*it) + ", reference " + shown(value));
      }
    }
    for (const auto& [key, value] : ours.items()) {
      if (key == "children" || key == "position") continue;
      if (!ref.contains(key)) fault(path + "." + key + ": only in ours: " + shown(value));
    }

    // Children are bounded by the reference's range when it has one, otherwise by our own valid
    // range, else by the parent's.
    Range range{parent.start, parent.end};
    if (ref.contains("position")) {
      Range ref_range;
      range_of(ref, ref_range);
      range = ref_range;
      // The only accepted position difference: the reference starts the root at 3, after the three
      // BOM bytes, while ours starts at 0 with the same end.
      bool root_start_before_bom = leading_bom && path == "root" && ref_range.start == 3 &&
                                   ours.contains("position") && ours["position"].is_array() &&
                                   ours["position"].size() == 2 && ours["position"][0] == 0 &&
                                   ours["position"][1] == ref["position"][1];
      if (!ours.contains("position")) {
        fault(path + ".position: missing in ours; reference " + shown(ref["position"]));
      } else if (ours["position"] != ref["position"] && !root_start_before_bom) {
        fault(path + ".position: ours " + shown(ours["position"]) + ", reference " + shown(ref["position"]));
      }
    } else {
      check_unplaced(ours, path, parent, previous_end);
      range_of(ours, range);
    }

    const bool ours_parent = ours.contains("children");
    const bool ref_parent = ref.contains("children");
    // Descent stops when only one side has children.
    if (ours_parent != ref_parent) {
      fault(path + ".children: " + (ours_parent ? "only in ours" : "missing in ours"));
      return;
    }
    if (!ref_parent) return;
    const json& ours_children = ours["children"];
    const json& ref_children = ref["children"];
    // A count mismatch is reported, yet the common prefix is still compared so the first differing
    // child gets detailed faults.
    if (!ours_children.is_array() || ours_children.size() != ref_children.size()) {
      fault(path + ".children: ours " + types_of(ours_children) + ", reference " + types_of(ref_children));
    }
    // previous starts at this node's start and then takes each of our children's ends, so an
    // unplaced child must come after the sibling before it.
    long long previous = range.start;
    size_t common = std::min(ours_children.size(), ref_children.size());
    for (size_t i = 0; i < common; i++) {
      compare(ours_children[i], ref_children[i], step(path, ref_children[i], i), range, previous);
      Range child;
      if (range_of(ours_children[i], child)) previous = child.end;
    }
  }
};

// "1,5-7" gives {"1", "5-7"}; empty parts are kept and match nothing, because stoll throws on
// them.
std::vector<std::string> split_selector(const char* text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) parts.push_back(part);
  return parts;
}

// One selector: "12", "10-20", "suite:12" or "suite:10-20", or a suite name alone.
bool matches(const std::string& selector, const json& test_case) {
  std::string numbers = selector;
  auto colon = selector.find(':');
  const std::string suite = test_case.value("suite", "");
  // For "spec:10-20" the suite must be exactly "spec", and then numbers 10 to 20 inclusive match;
  // a selector with no colon that starts with a non-digit is compared with the suite name as a
  // whole.
  if (colon != std::string::npos) {
    if (selector.substr(0, colon) != suite) return false;
    numbers = selector.substr(colon + 1);
  } else if (!numbers.empty() && !std::isdigit(static_cast<unsigned char>(numbers[0]))) {
    return numbers == suite;
  }
  long long number = test_case.value("number", 0LL);
  auto dash = numbers.find('-');
  try {
    if (dash == std::string::npos) return std::stoll(numbers) == number;
    return std::stoll(numbers.substr(0, dash)) <= number && number <= std::stoll(numbers.substr(dash + 1));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A missing file, a parse error (parsing without exceptions gives a discarded value) or a
// non-array all give an empty list.
std::vector<json> load_cases(std::string_view file_name) {
  std::ifstream in(std::string(MD_ORACLE_DIR) + "/" + std::string(file_name), std::ios::binary);
  if (!in) return {};
  json cases = json::parse(in, nullptr, false);
  if (!cases.is_array()) return {};
  return cases.get<std::vector<json>>();
}

// Unset or empty MD_EXAMPLE selects every case; otherwise any one matching selector selects it.
bool selected(const json& test_case) {
  const char* filter = std::getenv("MD_EXAMPLE");
  if (filter == nullptr || *filter == '\0') return true;
  for (const auto& selector : split_selector(filter)) {
    if (matches(selector, test_case)) return true;
  }
  return false;
}

// On when set, non-empty and not "0".
bool verbose() {
  const char* flag = std::getenv("MD_VERBOSE");
  return flag != nullptr && *flag != '\0' && std::string_view(flag) != "0";
}

// Gives "<suite> <number>" with "?" and 0 for missing values, plus " (<section>)" when a section
// is given.
std::string case_name(const json& test_case) {
  std::string name = test_case.value("suite", "?") + " " + std::to_string(test_case.value("number", 0));
  std::string section = test_case.value("section", "");
  if (!section.empty()) name += " (" + section + ")";
  return name;
}

// Cuts the input to 240 bytes and escapes it C-style; other control bytes become \xNN and bytes
// from 0x80 up are copied unchanged.
std::string quoted_input(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : cut(std::string(text), 240)) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Recursively turns each position object {start: {offset}, end: {offset}} into [start, end],
// copying all other values.
json reduce_tree(const json& node) {
  if (node.is_array()) {
    json out = json::array();
    for (const auto& item : node) out.push_back(reduce_tree(item));
    return out;
  }
  if (!node.is_object()) return node;
  json out = json::object();
  for (const auto& [key, value] : node.items()) {
    if (key == "position" && value.is_object()) {
      try {
        // at() throws json::exception when start, end or offset is missing, which lands in the
        // catch below.
        out[key] = json::array({value.at("start").at("offset"), value.at("end").at("offset")});
      } catch (const json::exception&) {
        out[key] = value;  // malformed: left as it is, so the comparison shows it
      }
    } else {
      out[key] = reduce_tree(value);
    }
  }
  return out;
}

std::vector<std::string> tree_differences(const json& ours, const json& reference, std::string_view source,
                                          bool leading_bom) {
  Comparer comparer{source, leading_bom, {}};
  // The root is bounded by the whole source, with no previous sibling end before offset 0.
  comparer.compare(ours, reference, "root", Range{0, static_cast<long long>(source.size())}, 0);
  return comparer.faults;
}

std::string position_fault(const json& tree, std::string_view source) {
  std::vector<size_t> line_starts{0};
  for (size_t i = 0; i < source.size(); i++) {
    // A line ends at "\n", or at a "\r" not followed by "\n", so CRLF counts once: for "a\r\nb"
    // the starts are {0, 3}.
    if (source[i] == '\n' || (source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n')))
      line_starts.push_back(i + 1);
  }
  std::string fault;
  auto check_point = [&](const json& point, const std::string& where) {
    if (!point.is_object() || !point.value("offset", json()).is_number_unsigned() ||
        !point.value("line", json()).is_number_unsigned() || !point.value("column", json()).is_number_unsigned())
      return where + ": not {line, column, offset}: " + shown(point);
    size_t offset = point["offset"].get<size_t>();
    if (offset > source.size()) return where + ": offset past the end: " + shown(point);
    size_t line = std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
    size_t column = offset - line_starts[line - 1] + 1;
    if (point["line"] != line || point["column"] != column)
      return where + ": " + shown(point) + " should have line " + std::to_string(line) + " column " +
             std::to_string(column);
    return std::string();
  };
  // Recursive through the self parameter; stops at the first fault, skips non-object nodes and
  // descends only where children exist.
  auto walk = [&](auto& self, const json& node, const std::string& path) -> void {
    if (!fault.empty() || !node.is_object()) return;
    if (!node.contains("position")) {
      fault = path + ": no position";
      return;
    }
    const json& position = node["position"];
    fault = check_point(position.value("start", json()), path + ".position.start");
    if (fault.empty()) fault = check_point(position.value("end", json()), path + ".position.end");
    if (!fault.empty() || !node.contains("children")) return;
    for (size_t i = 0; i < node["children"].size(); i++) self(self, node["children"][i], step(path, node["children"][i], i));
  };
  walk(walk, tree, "root");
  return fault;
}

Outcome run_cases(const std::vector<json>& cases, const Check& check) {
  Outcome outcome;
  for (const auto& test_case : cases) {
    // Unselected cases count neither as passed nor failed.
    if (!selected(test_case)) continue;
    std::vector<std::string> faults = check(test_case);
    if (faults.empty()) {
      outcome.passed++;
      continue;
    }
    outcome.failed++;
    // Each failing case adds a header, its quoted input and one indented line per fault.
    outcome.report += "--- " + case_name(test_case) + "\n    input: " +
                      quoted_input(test_case.value("markdown", "")) + "\n";
    for (const auto& line : faults) outcome.report += "    " + line + "\n";
  }
  return outcome;
}

}  // namespace mdtest
