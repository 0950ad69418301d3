// The chapters of an EPUB publication: the document's top-level nodes split at headings of the
// split level and at page breaks, each chapter with its HTML body, its title from its first
// heading with text, and a footnotes section of the footnotes it references. Chaptering never
// fails and always gives at least one chapter.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

struct EpubChapter {
  std::string title;  // empty until a heading sets it
  std::string html;   // the markup of the chapter's nodes, then its footnotes section
  // The identifier of every footnote reference in the chapter's nodes, in order, repeats kept.
  std::vector<std::string> footnote_references;
};

// The heading depth that starts a chapter: nothing for "none", 2 for "h2", 3 for "h3", else 1.
std::optional<uint64_t> chapter_split_depth(std::string_view chapter_split_level);

// Appends the identifier of `node` when it is a footnote reference with a string identifier,
// then does the same for its children, depth first.
void collect_footnote_references(const Json& node, std::vector<std::string>& out);

// The chapters of the document's top-level children, footnotes sections appended.
std::vector<EpubChapter> epub_chapters(std::span<const Json> nodes,
                                       std::optional<uint64_t> split_depth);

// The label of chapter `number` (counted from 1) in the navigation document: its title when
// that holds a character other than white space, else "Chapter {number}".
std::string chapter_label(const EpubChapter& chapter, size_t number);

}  // namespace quv
