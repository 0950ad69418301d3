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
inline size_t node_key_count(const Node& n) {
  switch (n.type) {
    case NodeType::heading: return 2;
    case NodeType::list: return n.ordered ? 4 : 3;
    case NodeType::listItem: return n.checked >= 0 ? 3 : 2;
    case NodeType::code: return 2 + n.has_lang + n.has_meta;
    case NodeType::text: return 2 + (n.source_map.size > 0);
    case NodeType::html:
    case NodeType::inlineCode:
    case NodeType::yaml:
    case NodeType::table:
      return 2;
    case NodeType::definition: return 4 + n.has_title;
    case NodeType::footnoteDefinition:
    case NodeType::footnoteReference:
      return 3;
    case NodeType::link: return 2 + n.has_title;
    case NodeType::image: return 3 + n.has_title;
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
  auto text = [&](const char* key, Str s) { node[key] = tree.str(s); };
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
        node["sourceMap"] = typename Json::array_t(begin, begin + n.source_map.size);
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
      node["referenceType"] = reference_type_name(n.reference_type);
      if (n.type == NodeType::imageReference) text("alt", n.alt);
      break;
    case NodeType::table: {
      typename Json::array_t align;
      align.reserve(n.align_count);
      for (uint32_t i = 0; i < n.align_count; ++i) align.push_back(column_align_json<Json>(tree.aligns[n.align_begin + i]));
      node["align"] = std::move(align);
      break;
    }
    default:
      break;
  }
}

}  // namespace markdown
