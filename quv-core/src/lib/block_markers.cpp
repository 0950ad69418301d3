// Placeholder stages until the block-marker module lands: no markers, no fallback.
#include "lib/block_markers.h"

namespace quv {

// Walks the text one LF at a time: each piece runs up to the LF or the end, loses one trailing CR
// and keeps its start offset. A final LF adds no empty line, and an empty text gives no lines.
// Example: "a\r\nb" gives {0, "a"} and {3, "b"}.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view piece = text.substr(start, (lf == std::string_view::npos ? text.size() : lf) - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back({static_cast<uint32_t>(start), piece});
    start = next;
  }
  return lines;
}

// Never asks for the literal fallback, whatever the lines hold.
bool precheck_requires_literal_fallback(std::span<const Line>) { return false; }

// Returns a PreparedText built from a copy of `masked`, with nothing in its second member.
PreparedText marker_prepass(std::string_view masked) { return {std::string(masked), {}}; }

// A document with no children whose span covers the whole text, from 0 to its size.
Document literal_fallback_document(std::string_view text) {
  Document document;
  document.span = {0, static_cast<uint32_t>(text.size())};
  return document;
}

// Hands the children back as they came; the markers and the text are not read.
Json::array_t insert_markers(Json::array_t children, std::span<const PreparedBlockMarker>,
                             std::string_view) {
  return children;
}

// No diagnostics for any document.
std::vector<Diagnostic> document_diagnostics(const Document&) { return {}; }

}  // namespace quv
