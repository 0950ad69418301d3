// The node's own keys of its mdast JSON form (optional ones left out when the source gives no
// value), for any JSON value type with nlohmann's interface: the mdast form of `to_json` and
// the forms that later stages build straight from the typed tree share them.
#pragma once

#include "markdown/tree.h"

#include <cstddef>
#include <string_view>

namespace markdown {

template <class Json>
Json column_align_json(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::left: return "left";
    case ColumnAlign::right: return "right";
    case ColumnAlign::center: return "center";
    case ColumnAlign::none: break;
  }
  return nullptr;
}

// How many keys `set_node_keys` sets for `n`, "type" included.
inline size_t node_key_count(const Tree& tree, const Node& n) {
  const NodeData& d = tree.data_of(n);
  switch (n.type) {
    case NodeType::heading: return 2;
    case NodeType::list: return d.ordered ? 4 : 3;
    case NodeType::listItem: return n.checked >= 0 ? 3 : 2;
    case NodeType::code: return 2 + d.has_lang + d.has_meta;
    case NodeType::text: return 2 + (n.extra != kNoExtra);
    case NodeType::html:
    case NodeType::inlineCode:
    case NodeType::yaml:
    case NodeType::table:
      return 2;
    case NodeType::definition: return 4 + d.has_title;
    case NodeType::footnoteDefinition:
    case NodeType::footnoteReference:
      return 3;
    case NodeType::link: return 2 + d.has_title;
    case NodeType::image: return 3 + d.has_title;
    case NodeType::linkReference: return 4;
    case NodeType::imageReference: return 5;
    default: return 1;
  }
}

// Sets "type" and the keys of node `n` in `node`; "children" and the position are left to the
// caller.
template <class Json>
void set_node_keys(const Tree& tree, const Node& n, Json& node) {
  node["type"] = type_name(n.type);
  const NodeData& d = tree.data_of(n);
  auto text = [&](const char* key, Str s) { node[key] = tree.str(s); };
  auto reference = [&] {
    text("identifier", d.identifier);
    text("label", d.label);
  };
  switch (n.type) {
    case NodeType::heading:
      node["depth"] = n.depth;
      break;
    case NodeType::list:
      node["ordered"] = d.ordered;
      node["spread"] = n.spread;
      if (d.ordered) node["start"] = d.list_start;
      break;
    case NodeType::listItem:
      node["spread"] = n.spread;
      if (n.checked >= 0) node["checked"] = n.checked == 1;
      break;
    case NodeType::code:
      if (d.has_lang) text("lang", d.lang);
      if (d.has_meta) text("meta", d.meta);
      text("value", n.value);
      break;
    case NodeType::text:
      text("value", n.value);
      if (const std::span<const uint32_t> map = tree.source_map(n); !map.empty())
        node["sourceMap"] = typename Json::array_t(map.begin(), map.end());
      break;
    case NodeType::html:
    case NodeType::inlineCode:
    case NodeType::yaml:
      text("value", n.value);
      break;
    case NodeType::definition:
      reference();
      text("url", d.url);
      if (d.has_title) text("title", d.title);
      break;
    case NodeType::footnoteDefinition:
    case NodeType::footnoteReference:
      reference();
      break;
    case NodeType::link:
    case NodeType::image:
      text("url", d.url);
      if (d.has_title) text("title", d.title);
      if (n.type == NodeType::image) text("alt", d.alt);
      break;
    case NodeType::linkReference:
    case NodeType::imageReference:
      reference();
      node["referenceType"] = reference_type_name(d.reference_type);
      if (n.type == NodeType::imageReference) text("alt", d.alt);
      break;
    case NodeType::table: {
      typename Json::array_t align;
      align.reserve(d.align_count);
      for (uint32_t i = 0; i < d.align_count; ++i) align.push_back(column_align_json<Json>(tree.aligns[d.align_begin + i]));
      node["align"] = std::move(align);
      break;
    }
    default:
      break;
  }
}

}  // namespace markdown
