// The chapters of an EPUB publication: the document's top-level nodes split at headings of the
// split level and at page breaks, each chapter with its title from its first heading with text
// and a footnotes section of the footnotes it references. The split is made first, without
// writing markup, so that the navigation document can come before the chapter pages and each
// page can be written while its bytes are deflated. Chaptering never fails and always gives at
// least one chapter.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quv {

struct EpubChapter {
  std::string title;              // empty until a heading sets it
  std::vector<const Json*> nodes;  // its top-level nodes, in order
};

// Top-level footnote definitions by identifier; a later definition replaces an earlier one.
using FootnoteDefinitionMap = std::unordered_map<std::string_view, const Json*>;
FootnoteDefinitionMap footnote_definition_map(std::span<const Json> nodes);

// The heading depth that starts a chapter: nothing for "none", 2 for "h2", 3 for "h3", else 1.
std::optional<uint64_t> chapter_split_depth(std::string_view chapter_split_level);

// Appends the identifier of `node` when it is a footnote reference with a string identifier,
// then does the same for its children, depth first. True when a footnote reference was met,
// with a string identifier or not.
bool collect_footnote_references(const Json& node, std::vector<std::string>& out);

// The chapters of the document's top-level children.
std::vector<EpubChapter> epub_chapters(std::span<const Json> nodes,
                                       std::optional<uint64_t> split_depth);

// Writes the markup of the chapter's nodes, then its footnotes section, through `give`: in
// pieces of at least `piece_bytes` (but the last), each ending right after a ">" of the markup
// (the last ending where the markup does), so that no tag and no character is cut; no piece is
// empty. The markup from the first node with a footnote reference on is given in one piece:
// the calls are settled over all of it once the chapter's references are known, and settling
// leaves the markup before the first call as it is.
void write_chapter_html(const EpubChapter& chapter, const FootnoteDefinitionMap& definitions,
                        size_t piece_bytes, const std::function<void(std::string&&)>& give);

// The whole markup of the chapter, as write_chapter_html gives it.
std::string chapter_html(const EpubChapter& chapter, const FootnoteDefinitionMap& definitions);

// The label of chapter `number` (counted from 1) in the navigation document: its title when
// that holds a character other than white space, else "Chapter {number}".
std::string chapter_label(const EpubChapter& chapter, size_t number);

}  // namespace quv
