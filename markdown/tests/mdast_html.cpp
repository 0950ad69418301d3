/*
 * Renders an mdast JSON tree as the HTML that CommonMark examples expect, so a parsed tree can be
 * compared with an example's expected output. A Renderer first walks the whole tree to gather link
 * definitions by identifier, then renders block by block into one output string; reference links
 * and images look up that map, so the gathering pass must come first. Blocks are separated by
 * cr(), which adds a newline only when the output does not already end in one. Any node type it
 * does not know renders as "[?type]", which never matches real expected HTML.
 */
#include "mdast_html.h"

#include <map>
#include <string_view>

namespace mdtest {
namespace {

using nlohmann::json;

// Gives an empty string both when the key is missing and when it is not a string; has_string is
// the way to tell an absent value from an empty one.
std::string str(const json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_string(const json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string();
}

// A missing or non-array "children" yields a static empty array, so callers can loop over any node
// without checks, and the returned reference stays valid.
const json& kids(const json& node) {
  static const json empty = json::array();
  auto it = node.find("children");
  return it != node.end() && it->is_array() ? *it : empty;
}

// Escapes only &, <, > and "; every other byte, including non-ASCII UTF-8, is copied as it is.
void escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-encodes a destination the way the CommonMark reference renderers do: ASCII letters,
// digits and ";/?:@&=+$,-_.!~*'()#" stay, an existing "%XX" stays, every other byte is "%XX".
std::string encode_url(std::string_view url) {
  // Trace of "a b%2Fc%zz": "a" stays, the space becomes "%20", "%2F" stays because two hex digits
  // follow, and "%zz" becomes "%25zz", giving "a%20b%2Fc%25zz".
  static constexpr std::string_view kept = ";/?:@&=+$,-_.!~*'()#";
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < url.size(); i++) {
    // Read as unsigned so bytes from 0x80 up split into correct nibbles, e.g. UTF-8 "é" (0xC3
    // 0xA9) becomes "%C3%A9".
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
      out += '%';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// has_title keeps an empty title apart from no title: title "" still writes title="".
struct Definition {
  std::string url;
  std::string title;
  bool has_title = false;
};

struct Renderer {
  std::map<std::string, Definition> definitions;
  std::string out;

  // Walks every node depth-first in document order, so definitions nested in block quotes or list
  // items are found; emplace leaves an existing key alone.
  void collect(const json& node) {
    if (str(node, "type") == "definition") {
      // The first definition of a label wins.
      definitions.emplace(str(node, "identifier"),
                          Definition{str(node, "url"), str(node, "title"), has_string(node, "title")});
    }
    for (const auto& child : kids(node)) collect(child);
  }

  // Adds nothing on empty output, so the document never begins with a newline, and never doubles
  // one.
  void cr() {
    if (!out.empty() && out.back() != '\n') out += '\n';
  }

  // The destination is percent-encoded first and then HTML-escaped, so "&" in a URL is written as
  // "&amp;".
  void link_open(const std::string& url, const std::string& title, bool has_title) {
    out += "<a href=\"";
    escape_into(out, encode_url(url));
    out += '"';
    title_attribute(title, has_title);
    out += '>';
  }

  void title_attribute(const std::string& title, bool has_title) {
    if (!has_title) return;
    out += " title=\"";
    escape_into(out, title);
    out += '"';
  }

  // The alt text comes from the node's "alt" string, not from rendering its children.
  void image(const json& node, const std::string& url, const std::string& title, bool has_title) {
    out += "<img src=\"";
    escape_into(out, encode_url(url));
    out += "\" alt=\"";
    escape_into(out, str(node, "alt"));
    out += '"';
    title_attribute(title, has_title);
    out += " />";
  }

  void inlines(const json& node) {
    for (const auto& child : kids(node)) inline_node(child);
  }

  void wrap(const char* tag, const json& node) {
    out += '<';
    out += tag;
    out += '>';
    inlines(node);
    out += "</";
    out += tag;
    out += '>';
  }

  void inline_node(const json& node) {
    const std::string type = str(node, "type");
    if (type == "text") {
      escape_into(out, str(node, "value"));
    } else if (type == "break") {
      out += "<br />\n";
    } else if (type == "emphasis") {
      wrap("em", node);
    } else if (type == "strong") {
      wrap("strong", node);
    } else if (type == "inlineCode") {
      // The tree keeps a code span's line endings; in HTML each one is a space.
      std::string value = str(node, "value");
      std::string spaced;
      for (size_t i = 0; i < value.size(); i++) {
        // A CRLF pair is skipped at the "\r" so it yields one space: "a\r\nb" becomes "<code>a
        // b</code>".
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
        spaced += value[i] == '\n' || value[i] == '\r' ? ' ' : value[i];
      }
      out += "<code>";
      escape_into(out, spaced);
      out += "</code>";
    } else if (type == "html") {
      out += str(node, "value");
    } else if (type == "link") {
      link_open(str(node, "url"), str(node, "title"), has_string(node, "title"));
      inlines(node);
      out += "</a>";
    } else if (type == "image") {
      image(node, str(node, "url"), str(node, "title"), has_string(node, "title"));
    } else if (type == "linkReference" || type == "imageReference") {
      // A reference with no matching definition writes a marker, so the tree can never match
      // expected HTML.
      auto it = definitions.find(str(node, "identifier"));
      if (it == definitions.end()) {
        out += "[?unresolved " + type + "]";
      } else if (type == "linkReference") {
        link_open(it->second.url, it->second.title, it->second.has_title);
        inlines(node);
        out += "</a>";
      } else {
        image(node, it->second.url, it->second.title, it->second.has_title);
      }
    } else {
      out += "[?" + type + "]";
    }
  }

  // Loose if the list is spread or any item is; an item's own "spread" boolean decides when
  // present, otherwise the item is loose when it holds more than one block.
  static bool list_loose(const json& list) {
    if (list.value("spread", false)) return true;
    for (const auto& item : kids(list)) {
      auto spread = item.find("spread");
      bool loose = spread != item.end() && spread->is_boolean() ? spread->get<bool>() : kids(item).size() > 1;
      if (loose) return true;
    }
    return false;
  }

  // The tight flag applies only to the direct children; a nested list works out its own.
  void blocks(const json& node, bool tight) {
    for (const auto& child : kids(node)) block(child, tight);
  }

  void block(const json& node, bool tight) {
    const std::string type = str(node, "type");
    if (type == "paragraph") {
      // Tight paragraphs write only their inline content, with no <p> and no newline around it.
      if (tight) {
        inlines(node);
      } else {
        cr();
        wrap("p", node);
        cr();
      }
    } else if (type == "heading") {
      std::string tag = "h" + std::to_string(node.value("depth", 0));
      cr();
      wrap(tag.c_str(), node);
      cr();
    } else if (type == "thematicBreak") {
      cr();
      out += "<hr />";
      cr();
    } else if (type == "blockquote") {
      cr();
      out += "<blockquote>\n";
      // Block quote contents are always rendered loose, so their paragraphs get <p>.
      blocks(node, false);
      cr();
      out += "</blockquote>";
      cr();
    } else if (type == "list") {
      bool ordered = node.value("ordered", false);
      cr();
      if (!ordered) {
        out += "<ul>";
      } else if (node.contains("start") && node["start"].is_number() && node["start"] != 1) {
        out += "<ol start=\"" + std::to_string(node["start"].get<long long>()) + "\">";
      } else {
        out += "<ol>";
      }
      cr();
      bool item_tight = !list_loose(node);
      for (const auto& item : kids(node)) {
        // In a tight item "a" this gives "<li>a</li>\n"; in a loose item the paragraph's cr() puts
        // a newline after "<li>".
        out += "<li>";
        blocks(item, item_tight);
        out += "</li>";
        cr();
      }
      out += ordered ? "</ol>" : "</ul>";
      cr();
    } else if (type == "code") {
      cr();
      out += "<pre><code";
      if (has_string(node, "lang")) {
        out += " class=\"language-";
        escape_into(out, str(node, "lang"));
        out += '"';
      }
      out += '>';
      std::string value = str(node, "value");
      escape_into(out, value);
      // Non-empty code ends with a newline before </code>; empty code gives
      // "<pre><code></code></pre>".
      if (!value.empty()) out += '\n';
      out += "</code></pre>";
      cr();
    } else if (type == "html") {
      cr();
      out += str(node, "value");
      cr();
    } else if (type == "definition") {
      // Definitions render nothing.
    } else {
      cr();
      out += "[?" + type + "]";
      cr();
    }
  }
};

}  // namespace

// The root is rendered loose, so its top-level paragraphs get <p>.
std::string render_commonmark_html(const json& root) {
  Renderer renderer;
  renderer.collect(root);
  renderer.blocks(root, false);
  return renderer.out;
}

}  // namespace mdtest
