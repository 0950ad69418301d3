#include "parse/markdown_ir.h"

#include <algorithm>
#include <vector>

namespace quv {

namespace {

using markdown::ColumnAlign;
using markdown::kNoNode;
using markdown::NodeType;

Json align_json(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::left: return "left";
    case ColumnAlign::right: return "right";
    case ColumnAlign::center: return "center";
    case ColumnAlign::none: break;
  }
  return nullptr;
}

// How many members the node's object gets: "type", "span", "children" on parents and the
// node's own keys, so that its member vector is allocated once.
size_t member_count(const markdown::Node& n) {
  size_t count = markdown::is_parent(n.type) ? 3 : 2;
  switch (n.type) {
    case NodeType::heading: return count + 1;
    case NodeType::list: return count + (n.ordered ? 3 : 2);
    case NodeType::listItem: return count + (n.checked >= 0 ? 2 : 1);
    case NodeType::code: return count + 1 + n.has_lang + n.has_meta;
    case NodeType::text: return count + 1 + (n.source_map.size > 0);
    case NodeType::html:
    case NodeType::inlineCode:
    case NodeType::yaml:
    case NodeType::table:
      return count + 1;
    case NodeType::definition: return count + 3 + n.has_title;
    case NodeType::footnoteDefinition:
    case NodeType::footnoteReference:
      return count + 2;
    case NodeType::link: return count + 1 + n.has_title;
    case NodeType::image: return count + 2 + n.has_title;
    case NodeType::linkReference: return count + 3;
    case NodeType::imageReference: return count + 4;
    default: return count;
  }
}

// The node's own keys and span, children left out.
Json node_ir(const markdown::Tree& tree, const markdown::Node& n, size_t length) {
  Json node = Json::object();
  node.get_ref<Json::object_t&>().reserve(member_count(n));
  node["type"] = markdown::type_name(n.type);
  auto text = [&](const char* key, markdown::Str s) { node[key] = tree.str(s); };
  auto reference = [&] {
    text("identifier", n.identifier);
    text("label", n.label);
  };
  switch (n.type) {
    case NodeType::heading:
      node["depth"] = n.depth;
      break;
    case NodeType::list:
      node["ordered"] = n.ordered;
      node["spread"] = n.spread;
      if (n.ordered) node["start"] = n.list_start;
      break;
    case NodeType::listItem:
      node["spread"] = n.spread;
      if (n.checked >= 0) node["checked"] = n.checked == 1;
      break;
    case NodeType::code:
      if (n.has_lang) text("lang", n.lang);
      if (n.has_meta) text("meta", n.meta);
      text("value", n.value);
      break;
    case NodeType::text:
      text("value", n.value);
      if (n.source_map.size > 0) {
        const auto begin = tree.source_maps.begin() + n.source_map.offset;
        node["sourceMap"] = Json::array_t(begin, begin + n.source_map.size);
      }
      break;
    case NodeType::html:
    case NodeType::inlineCode:
    case NodeType::yaml:
      text("value", n.value);
      break;
    case NodeType::definition:
      reference();
      text("url", n.url);
      if (n.has_title) text("title", n.title);
      break;
    case NodeType::footnoteDefinition:
    case NodeType::footnoteReference:
      reference();
      break;
    case NodeType::link:
    case NodeType::image:
      text("url", n.url);
      if (n.has_title) text("title", n.title);
      if (n.type == NodeType::image) text("alt", n.alt);
      break;
    case NodeType::linkReference:
    case NodeType::imageReference:
      reference();
      node["referenceType"] = markdown::reference_type_name(n.reference_type);
      if (n.type == NodeType::imageReference) text("alt", n.alt);
      break;
    case NodeType::table: {
      Json::array_t align;
      align.reserve(n.align_count);
      for (uint32_t i = 0; i < n.align_count; ++i) align.push_back(align_json(tree.aligns[n.align_begin + i]));
      node["align"] = std::move(align);
      break;
    }
    default:
      break;
  }
  auto clamp = [&](uint32_t offset) { return static_cast<uint32_t>(std::min<size_t>(offset, length)); };
  node["span"] = to_json(SourceSpan{clamp(n.start.offset), clamp(n.end.offset)});
  return node;
}

}  // namespace

Json markdown_ir(const markdown::Tree& tree, size_t length, uint32_t id) {
  if (id >= tree.nodes.size()) return Json::object();
  if (!markdown::is_parent(tree.nodes[id].type)) return node_ir(tree, tree.nodes[id], length);
  // Block quotes, lists and inline nodes nest deeply, so the walk keeps its own stack: each
  // frame is a parent node whose children are being built.
  struct Frame {
    Json node;
    Json::array_t children;
    uint32_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t node_id) {
    const markdown::Node& n = tree.nodes[node_id];
    stack.push_back({node_ir(tree, n, length), {}, n.first_child});
  };
  open(id);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != kNoNode) {
      const uint32_t child = top.next;
      top.next = tree.nodes[child].next_sibling;
      if (markdown::is_parent(tree.nodes[child].type)) {
        open(child);
      } else {
        top.children.push_back(node_ir(tree, tree.nodes[child], length));
      }
      continue;
    }
    Json node = std::move(top.node);
    node["children"] = std::move(top.children);
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().children.push_back(std::move(node));
  }
}

std::optional<Json> first_block_ir(const markdown::Tree& tree, size_t length) {
  if (tree.nodes.empty()) return std::nullopt;
  const uint32_t first = tree.nodes[0].first_child;
  if (first == kNoNode || !markdown::is_parent(tree.nodes[first].type)) return std::nullopt;
  return markdown_ir(tree, length, first);
}

Json parse_markdown_ir(std::string_view text, const markdown::Options& options) {
  return markdown_ir(markdown::parse_tree(text, options), text.size());
}

}  // namespace quv
