#include "export/epub_chapters.h"

#include "ir/node.h"
#include "ir/white_space.h"
#include "render/html_renderer.h"
#include "render/text_renderer.h"

#include <algorithm>
#include <cstdint>

namespace quv {

namespace {

// Whether the node's markup is not empty. The kinds that always open an element say so at once;
// a node of another kind, seldom at the top level, is rendered to see.
bool writes_markup(const Json& node, NodeKind kind, std::string& scratch) {
  switch (kind) {
    case NodeKind::Paragraph:
    case NodeKind::Heading:
    case NodeKind::List:
    case NodeKind::Blockquote:
    case NodeKind::Table:
    case NodeKind::Code:
    case NodeKind::ThematicBreak:
    case NodeKind::Blank:
      return true;
    default:
      scratch.clear();
      render_html_node(node, scratch);
      return !scratch.empty();
  }
}

// Each chapter references its footnotes once, in byte order of their identifiers; the
// section is written even when none of them is defined. The chapter is a page of its own, so
// its calls link only to the items of its own section.
void append_footnotes_section(std::vector<std::string>& references,
                              const FootnoteDefinitionMap& definitions, std::string& html) {
  std::set<std::string, std::less<>> items;
  if (!references.empty()) {
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());
    html += FOOTNOTES_SECTION.open;
    for (const std::string& identifier : references) {
      auto found = definitions.find(identifier);
      if (found == definitions.end()) continue;
      render_footnote_item(identifier, *found->second, html);
      items.insert(escape_html(identifier));
    }
    html += FOOTNOTES_SECTION.close;
  }
  settle_footnote_calls(html, 0, items);
}

}  // namespace

FootnoteDefinitionMap footnote_definition_map(std::span<const Json> nodes) {
  FootnoteDefinitionMap map;
  for (const Json* node : footnote_definitions_of(nodes))
    if (auto identifier = optional_string_key(*node, "identifier")) map[*identifier] = node;
  return map;
}

std::optional<uint64_t> chapter_split_depth(std::string_view chapter_split_level) {
  if (chapter_split_level == "none") return std::nullopt;
  if (chapter_split_level == "h2") return 2;
  if (chapter_split_level == "h3") return 3;
  return 1;
}

bool collect_footnote_references(const Json& node, std::vector<std::string>& out) {
  bool met = false;
  if (node_kind(node) == NodeKind::FootnoteReference) {
    met = true;
    if (auto identifier = optional_string_key(node, "identifier")) out.emplace_back(*identifier);
  }
  for (const Json& child : children(node)) met |= collect_footnote_references(child, out);
  return met;
}

std::vector<EpubChapter> epub_chapters(std::span<const Json> nodes,
                                       std::optional<uint64_t> split_depth) {
  std::vector<EpubChapter> chapters(1);
  // A chapter starts only after one that has markup, so only the last can be without.
  bool with_markup = false;
  std::string scratch;
  auto start_chapter = [&] {
    if (!with_markup) return;
    chapters.emplace_back();
    with_markup = false;
  };
  for (const Json& node : nodes) {
    const NodeKind kind = node_kind(node);
    if (kind == NodeKind::FootnoteDefinition) continue;  // rendered only in footnotes sections
    if (kind == NodeKind::Pagebreak) {
      if (split_depth) start_chapter();
      continue;
    }
    if (kind == NodeKind::Heading) {
      if (split_depth && count_key(node, "depth") == split_depth) start_chapter();
      // The first heading with text names the chapter, whatever its depth.
      if (chapters.back().title.empty()) {
        for (const Json& child : children(node)) render_text_node(child, chapters.back().title);
      }
    }
    chapters.back().nodes.push_back(&node);
    if (!with_markup) with_markup = writes_markup(node, kind, scratch);
  }
  // A chapter without markup is dropped, footnote references and all, unless it is the only
  // one, which then is empty.
  if (!with_markup) {
    chapters.pop_back();
    if (chapters.empty()) chapters.emplace_back();
  }
  return chapters;
}

void write_chapter_html(const EpubChapter& chapter, const FootnoteDefinitionMap& definitions,
                        size_t piece_bytes, const std::function<void(std::string&&)>& give) {
  std::string html;
  std::vector<std::string> references;
  // Whether a footnote reference was met: the markup from its node on is kept to be settled.
  bool calls = false;
  for (const Json* node : chapter.nodes) {
    calls |= collect_footnote_references(*node, references);
    render_html_node(*node, html);
    if (calls || html.size() < piece_bytes) continue;
    const size_t cut = html.rfind('>') + 1;  // 0 when there is none
    if (cut == 0) continue;
    // The next piece gets its room at once: a piece passes its size by one node's markup,
    // seldom more.
    std::string next;
    next.reserve(piece_bytes + piece_bytes / 8);
    next.append(html, cut);
    html.resize(cut);
    give(std::move(html));
    html = std::move(next);
  }
  // Without calls there are no footnotes to list and nothing to settle.
  if (calls) append_footnotes_section(references, definitions, html);
  if (!html.empty()) give(std::move(html));
}

std::string chapter_html(const EpubChapter& chapter, const FootnoteDefinitionMap& definitions) {
  std::string html;
  write_chapter_html(chapter, definitions, SIZE_MAX,
                     [&html](std::string&& piece) { html += piece; });
  return html;
}

std::string chapter_label(const EpubChapter& chapter, size_t number) {
  if (!only_white_space(chapter.title)) return chapter.title;
  return "Chapter " + std::to_string(number);
}

}  // namespace quv
