#include "render/warichu/warichu_layout.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "render/html_renderer.h"
#include "render/warichu/warichu_html.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace quv {

namespace {

// Opening brackets and quotes: may not end a line.
constexpr std::u32string_view NO_BREAK_AFTER = U"（〔［｛〈《「『【([{‘“";
// Punctuation, closing brackets and quotes, the prolonged sound mark, iteration marks and
// small kana: may not begin a line.
constexpr std::u32string_view NO_BREAK_BEFORE =
    U"、。，．・：；？！ー々ゝゞヽヾ）〕］｝〉》」』】)]},.!?:;’”ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ";

bool is_wrapper(NodeKind kind) {
  return kind == NodeKind::Em || kind == NodeKind::Kern || kind == NodeKind::Link || kind == NodeKind::Strong ||
         kind == NodeKind::Delete || kind == NodeKind::Emphasis;
}

bool is_comment(NodeKind kind) { return kind == NodeKind::Comment || kind == NodeKind::QuvComment; }

char32_t last_code_point(std::string_view text) {
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i += utf8_char_length(text, i)) last = i;
  return utf8_code_point(text, last);
}

// The boundary between `before` and `after` may not be a line end when `before` ends with
// an opening bracket or `after` begins with a character that may not begin a line.
bool boundary_allowed(const warichu::Unit& before, const warichu::Unit& after) {
  if (!before.text.empty() && NO_BREAK_AFTER.find(last_code_point(before.text)) != std::u32string_view::npos)
    return false;
  if (!after.text.empty() && NO_BREAK_BEFORE.find(utf8_code_point(after.text, 0)) != std::u32string_view::npos)
    return false;
  return true;
}

// A copy of each wrapper around `atom`, innermost first; each copy keeps the wrapper's keys
// with "children" holding only what was built so far.
Json wrap(Json atom, const std::vector<const Json*>& wrappers) {
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
    Json copy = Json::object();
    for (const auto& [key, value] : (*it)->items())
      if (key != "children") copy[key] = value;
    Json::array_t inner;
    inner.push_back(std::move(atom));
    copy["children"] = std::move(inner);
    atom = std::move(copy);
  }
  return atom;
}

void append_unit(Json atom, size_t offset, bool is_text, const std::vector<const Json*>& wrappers,
                 const std::vector<uint64_t>& path, warichu::LayoutDetail detail, std::vector<warichu::Unit>& out) {
  warichu::Unit unit;
  unit.text = warichu::visible(atom);
  unit.weight = warichu::weight(unit.text);
  unit.is_text = is_text;
  unit.is_break = node_kind(atom) == NodeKind::Break;
  if (detail == warichu::LayoutDetail::Full)
    unit.sources.push_back(WarichuSource{path, offset, offset + unit.text.size(), 0});
  unit.nodes.push_back(wrap(std::move(atom), wrappers));
  out.push_back(std::move(unit));
}

// Merges every text unit that does not begin a grapheme cluster into the unit before it, so
// that each cluster of a stretch of text units is one unit, across text nodes and wrappers. A
// unit that takes others in is weighed again; the others keep the weight they were made with.
void regroup_clusters(std::vector<warichu::Unit>& units) {
  size_t kept = 0;  // units[0, kept) are the regrouped units; compacted in place
  auto keep = [&](size_t i) {
    if (kept != i) units[kept] = std::move(units[i]);
    ++kept;
  };
  for (size_t i = 0; i < units.size();) {
    if (!units[i].is_text) {
      keep(i++);
      continue;
    }
    size_t end = i;
    std::string joined;
    while (end < units.size() && units[end].is_text) joined += units[end++].text;
    // Cluster starts of the stretch, in increasing byte order.
    std::vector<size_t> starts;
    GraphemeClusters clusters(joined);
    for (std::string_view cluster = clusters.next(); !cluster.empty(); cluster = clusters.next())
      starts.push_back(cluster.data() - joined.data());
    const size_t first = kept;
    // The units that others were merged into; only their text and so their weight change.
    std::vector<size_t> grown;
    size_t offset = 0, next_start = 0;
    for (; i < end; ++i) {
      const size_t length = units[i].text.size();
      while (next_start < starts.size() && starts[next_start] < offset) ++next_start;
      if (next_start < starts.size() && starts[next_start] == offset) {
        keep(i);
      } else {
        expect(kept > first, "a text stretch begins at a cluster start");
        warichu::Unit& merged = units[kept - 1];
        warichu::Unit& unit = units[i];
        if (grown.empty() || grown.back() != kept - 1) grown.push_back(kept - 1);
        merged.text += unit.text;
        for (Json& node : unit.nodes) merged.nodes.push_back(std::move(node));
        for (WarichuSource& source : unit.sources) merged.sources.push_back(std::move(source));
      }
      offset += length;
    }
    for (size_t g : grown) units[g].weight = warichu::weight(units[g].text);
  }
  units.resize(kept);
}

// The rank of a split of a fragment of width `total` with `s` on the first line: no overflow
// first, then the smaller difference, then the wider first line, then the earlier split.
auto split_rank(uint64_t s, uint64_t total, uint64_t capacity, size_t l) {
  const uint64_t d = total - s;
  return std::make_tuple(std::max(s, d) > capacity, s > d ? s - d : d - s, s < d, l);
}

}  // namespace

namespace warichu {

// Appends the visible text of `node` to `text`: one string for a whole subtree, however deep.
static void append_visible(const Json& node, std::string& text) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Ruby) return void(text += string_key(node, "base"));
  if (kind == NodeKind::Image) return void(text += string_key(node, "alt"));
  if (is_comment(kind)) return;
  if (auto value = optional_string_key(node, "value")) return void(text += *value);
  for (const Json& child : children(node)) append_visible(child, text);
}

std::string visible(const Json& node) {
  std::string text;
  append_visible(node, text);
  return text;
}

uint64_t weight(std::string_view text) {
  const auto wide = [](char32_t c) { return c > 0x7F && (c < 0xFF61 || c > 0xFF9F); };
  // Most units hold one character: one cluster, no segmentation needed.
  if (!text.empty() && utf8_char_length(text, 0) == text.size()) return wide(utf8_code_point(text, 0)) ? 2 : 1;
  uint64_t total = 0;
  GraphemeClusters clusters(text);
  for (std::string_view cluster = clusters.next(); !cluster.empty(); cluster = clusters.next()) {
    uint64_t width = 1;
    for (size_t i = 0; i < cluster.size(); i += utf8_char_length(cluster, i))
      if (wide(utf8_code_point(cluster, i))) width = 2;
    total += width;
  }
  return total;
}

Json without_comments(const Json& node) {
  if (!node.is_object()) return node;
  auto list = node.find("children");
  if (list == node.end() || !list->is_array()) return node;
  Json copy = Json::object();
  for (const auto& [key, value] : node.items())
    if (key != "children") copy[key] = value;
  Json::array_t kept;
  for (const Json& child : *list)
    if (!(child.is_object() && is_comment(node_kind(child)))) kept.push_back(without_comments(child));
  copy["children"] = std::move(kept);
  return copy;
}

void units(std::span<const Json> nodes, std::vector<const Json*>& wrappers, std::vector<uint64_t>& path,
           LayoutDetail detail, std::vector<Unit>& out) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Json& node = nodes[i];
    const NodeKind kind = node_kind(node);
    path.push_back(i);
    if (is_wrapper(kind)) {
      wrappers.push_back(&node);
      units(children(node), wrappers, path, detail, out);
      wrappers.pop_back();
    } else if (kind == NodeKind::Text) {
      // One unit per character; only "type" and "value" are kept.
      const std::string_view value = string_key(node, "value");
      for (size_t offset = 0; offset < value.size();) {
        const size_t length = utf8_char_length(value, offset);
        Json::object_t atom;
        atom.emplace("type", "text");
        atom.emplace("value", value.substr(offset, length));
        append_unit(Json(std::move(atom)), offset, true, wrappers, path, detail, out);
        offset += length;
      }
    } else if (!is_comment(kind)) {
      append_unit(without_comments(node), 0, false, wrappers, path, detail, out);
    }
    path.pop_back();
  }
}

void emit_run(std::span<Unit> run, const WarichuOptions& options, LayoutDetail detail,
              std::vector<WarichuFragment>& fragments) {
  const size_t n = run.size();
  if (n == 0) return;
  // prefix[i]: the weight of run[0] to run[i-1].
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + run[i].weight;
  // allowed[e]: the boundary between run[e-1] and run[e] may end a fragment or a line.
  // last_allowed[e]: the greatest allowed boundary <= e (0 when none); next_allowed[e]: the
  // least allowed boundary >= e (n when none).
  std::vector<bool> allowed(n + 1, false);
  std::vector<size_t> last_allowed(n + 1, 0), next_allowed(n + 1, n);
  for (size_t e = 1; e < n; ++e) {
    allowed[e] = boundary_allowed(run[e - 1], run[e]);
    last_allowed[e] = allowed[e] ? e : last_allowed[e - 1];
  }
  for (size_t e = n - 1; e >= 1; --e) next_allowed[e] = allowed[e] ? e : next_allowed[e + 1];

  for (size_t start = 0; start < n;) {
    uint64_t capacity = fragments.empty() ? options.firstCapacity : options.continuationCapacity;
    if (capacity == 0) capacity = 1;
    // The first unit that does not fit: the least k > start with the weight of run[start]
    // to run[k] above twice the capacity; the unit at start always fits.
    size_t end = n;
    const uint64_t limit = capacity > std::numeric_limits<uint64_t>::max() / 2 ? 0 : 2 * capacity;
    if (limit != 0 && limit <= std::numeric_limits<uint64_t>::max() - prefix[start]) {
      const auto first = std::upper_bound(prefix.begin() + start + 2, prefix.end(), prefix[start] + limit);
      if (first != prefix.end()) {
        const size_t k = static_cast<size_t>(first - prefix.begin()) - 1;
        // The nearest allowed boundary at or before k, else the nearest after it.
        if (last_allowed[k] > start)
          end = last_allowed[k];
        else
          end = next_allowed[k + 1];
      }
    }
    const uint64_t total = prefix[end] - prefix[start];
    size_t split = end;
    uint64_t s = total;
    for (size_t l = start + 1; l < end; ++l) {
      if (!allowed[l]) continue;
      const uint64_t candidate = prefix[l] - prefix[start];
      if (split == end || split_rank(candidate, total, capacity, l) < split_rank(s, total, capacity, split)) {
        split = l;
        s = candidate;
      }
    }

    WarichuFragment fragment;
    const size_t bounds[3] = {start, split, end};
    for (size_t line = 0; line < 2; ++line) {
      const std::span<Unit> units = run.subspan(bounds[line], bounds[line + 1] - bounds[line]);
      if (detail == LayoutDetail::Full) fragment.html[line] = render_units(units);
      for (Unit& unit : units) {
        for (Json& node : unit.nodes) fragment.lines[line].push_back(std::move(node));
        for (WarichuSource& source : unit.sources) fragment.sources[line].push_back(std::move(source));
      }
    }
    fragment.widths = {s, total - s};
    fragment.overflow = std::max(s, total - s) > capacity;
    fragments.push_back(std::move(fragment));
    start = end;
  }
}

std::string render_units(std::span<const Unit> units) {
  std::string html;
  for (const Unit& unit : units) render_line(unit.nodes, html);
  return html;
}

std::vector<WarichuFragment> layout(std::span<const Json> nodes, const WarichuOptions& options,
                                    LayoutDetail detail) {
  std::vector<Unit> units;
  std::vector<const Json*> wrappers;
  std::vector<uint64_t> path;
  warichu::units(nodes, wrappers, path, detail, units);
  regroup_clusters(units);
  for (size_t g = 0; g < units.size(); ++g)
    for (WarichuSource& source : units[g].sources) source.group = g;

  std::vector<WarichuFragment> fragments;
  size_t run_start = 0;
  for (size_t k = 0; k < units.size(); ++k) {
    if (!units[k].is_break) continue;
    const size_t before = fragments.size();
    emit_run(std::span(units).subspan(run_start, k - run_start), options, detail, fragments);
    if (fragments.size() == before) fragments.emplace_back();
    fragments.back().hardBreakAfter = true;
    run_start = k + 1;
  }
  emit_run(std::span(units).subspan(run_start), options, detail, fragments);
  return fragments;
}

}  // namespace warichu

std::vector<WarichuFragment> layout_warichu_with_options(std::span<const Json> nodes,
                                                         const WarichuOptions& options) {
  return warichu::layout(nodes, options, warichu::LayoutDetail::Full);
}

}  // namespace quv
