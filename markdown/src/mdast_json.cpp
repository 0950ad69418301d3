// The JSON form of the typed tree: mdast objects with "type", "children" on parents, the
// node's own keys (optional ones left out when absent) and "position".
#include "markdown/markdown.h"
#include "markdown/node_keys.h"

#include <algorithm>

namespace markdown {
namespace {

using json = nlohmann::json;

json point_json(const Lines& lines, Place place) {
  const Point p = lines.point(place);
  json point = json::object();
  point["line"] = p.line;
  point["column"] = p.column;
  point["offset"] = p.offset;
  return point;
}

// Nesting is bounded by the parser (containers and inline nodes), so recursion is safe.
json node_json(const Tree& tree, const Lines& lines, uint32_t id) {
  const Node& n = tree.nodes[id];
  json node = json::object();
  set_node_keys(tree, n, node);
  if (is_parent(n.type)) {
    json::array_t children;
    // Children are walked along the `first_child` and `next_sibling` links until `kNoNode`, so the
    // array keeps the tree's sibling order.
    for (uint32_t c = n.first_child; c != kNoNode; c = tree.nodes[c].next_sibling) children.push_back(node_json(tree, lines, c));
    node["children"] = std::move(children);
  }
  json position = json::object();
  position["start"] = point_json(lines, n.start);
  position["end"] = point_json(lines, n.end);
  node["position"] = std::move(position);
  return node;
}

}  // namespace

// Records where each line starts: "\r\n" counts as one line ending, and a lone "\r" or "\n" also
// ends a line. For "a\r\nb\nc" the starts are {0, 3, 5}. A text that ends with a line ending gets
// a final start equal to its size.
Lines::Lines(std::string_view text) {
  starts_.push_back(0);
  // The loop resumes from `i`, which the push below has already moved past the line ending.
  for (size_t i = text.find_first_of("\r\n"); i != std::string_view::npos; i = text.find_first_of("\r\n", i)) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    starts_.push_back(static_cast<uint32_t>(++i));
  }
}

Point Lines::point(Place place) const {
  const auto line = std::upper_bound(starts_.begin(), starts_.end(), place.offset) - starts_.begin();
  return Point{static_cast<uint32_t>(line), place.offset - starts_[line - 1] + 1, place.offset};
}

std::string_view type_name(NodeType type) {
  switch (type) {
    case NodeType::root: return "root";
    case NodeType::paragraph: return "paragraph";
    case NodeType::heading: return "heading";
    case NodeType::thematicBreak: return "thematicBreak";
    case NodeType::blockquote: return "blockquote";
    case NodeType::list: return "list";
    case NodeType::listItem: return "listItem";
    case NodeType::code: return "code";
    case NodeType::html: return "html";
    case NodeType::definition: return "definition";
    case NodeType::footnoteDefinition: return "footnoteDefinition";
    case NodeType::text: return "text";
    case NodeType::emphasis: return "emphasis";
    case NodeType::strong: return "strong";
    case NodeType::delete_: return "delete";
    case NodeType::inlineCode: return "inlineCode";
    case NodeType::break_: return "break";
    case NodeType::link: return "link";
    case NodeType::image: return "image";
    case NodeType::linkReference: return "linkReference";
    case NodeType::imageReference: return "imageReference";
    case NodeType::footnoteReference: return "footnoteReference";
    case NodeType::table: return "table";
    case NodeType::tableRow: return "tableRow";
    case NodeType::tableCell: return "tableCell";
    case NodeType::yaml: return "yaml";
  }
  // Reached only for a value the switch does not name.
  return "";
}

// The listed types get no "children" key in node_json; every other type gets an array, empty when
// the node has no children.
bool is_parent(NodeType type) {
  switch (type) {
    case NodeType::thematicBreak:
    case NodeType::code:
    case NodeType::html:
    case NodeType::definition:
    case NodeType::text:
    case NodeType::inlineCode:
    case NodeType::break_:
    case NodeType::image:
    case NodeType::imageReference:
    case NodeType::footnoteReference:
    case NodeType::yaml:
      return false;
    default:
      return true;
  }
}

std::string_view reference_type_name(ReferenceType type) {
  switch (type) {
    case ReferenceType::full: return "full";
    case ReferenceType::collapsed: return "collapsed";
    // `shortcut` breaks out to the return after the switch, which also answers any value the
    // switch does not name.
    case ReferenceType::shortcut: break;
  }
  return "shortcut";
}

json to_json(const Tree& tree, std::string_view text) {
  // An empty tree gives an empty object; otherwise node 0 is the root. The line table is built
  // once per call from the text whose offsets the places hold.
  return tree.nodes.empty() ? json::object() : node_json(tree, Lines(text), 0);
}

}  // namespace markdown
