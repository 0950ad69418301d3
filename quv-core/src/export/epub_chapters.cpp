#include "export/epub_chapters.h"

#include "ir/node.h"
#include "ir/white_space.h"
#include "render/html_renderer.h"
#include "render/text_renderer.h"

#include <algorithm>
#include <unordered_map>

namespace quv {

namespace {

// Top-level footnote definitions by identifier; a later definition replaces an earlier one.
std::unordered_map<std::string_view, const Json*> footnote_map(std::span<const Json> nodes) {
  std::unordered_map<std::string_view, const Json*> map;
  for (const Json* node : footnote_definitions_of(nodes))
    if (auto identifier = optional_string_key(*node, "identifier")) map[*identifier] = node;
  return map;
}

// Each chapter references its footnotes once, in byte order of their identifiers; the
// section is written even when none of them is defined. The chapter is a page of its own, so
// its calls link only to the items of its own section.
void append_footnotes_section(
    EpubChapter& chapter, const std::unordered_map<std::string_view, const Json*>& definitions) {
  std::vector<std::string>& references = chapter.footnote_references;
  std::set<std::string, std::less<>> items;
  if (!references.empty()) {
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());
    chapter.html += FOOTNOTES_SECTION.open;
    for (const std::string& identifier : references) {
      auto found = definitions.find(identifier);
      if (found == definitions.end()) continue;
      render_footnote_item(identifier, *found->second, chapter.html);
      items.insert(escape_html(identifier));
    }
    chapter.html += FOOTNOTES_SECTION.close;
  }
  settle_footnote_calls(chapter.html, 0, items);
}

}  // namespace

std::optional<uint64_t> chapter_split_depth(std::string_view chapter_split_level) {
  if (chapter_split_level == "none") return std::nullopt;
  if (chapter_split_level == "h2") return 2;
  if (chapter_split_level == "h3") return 3;
  return 1;
}

void collect_footnote_references(const Json& node, std::vector<std::string>& out) {
  if (node_kind(node) == NodeKind::FootnoteReference) {
    if (auto identifier = optional_string_key(node, "identifier")) out.emplace_back(*identifier);
  }
  for (const Json& child : children(node)) collect_footnote_references(child, out);
}

std::vector<EpubChapter> epub_chapters(std::span<const Json> nodes,
                                       std::optional<uint64_t> split_depth) {
  std::vector<EpubChapter> chapters(1);
  // A chapter starts only after one that has content, so no chapter is left empty by a split.
  auto start_chapter = [&chapters] {
    if (!chapters.back().html.empty()) chapters.emplace_back();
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
    EpubChapter& chapter = chapters.back();
    collect_footnote_references(node, chapter.footnote_references);
    render_html_node(node, chapter.html);
  }
  std::erase_if(chapters, [](const EpubChapter& chapter) { return chapter.html.empty(); });
  if (chapters.empty()) chapters.emplace_back();
  const auto definitions = footnote_map(nodes);
  for (EpubChapter& chapter : chapters) append_footnotes_section(chapter, definitions);
  return chapters;
}

std::string chapter_label(const EpubChapter& chapter, size_t number) {
  if (!only_white_space(chapter.title)) return chapter.title;
  return "Chapter " + std::to_string(number);
}

}  // namespace quv
