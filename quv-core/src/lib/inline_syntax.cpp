/*
 * Gives each inline-syntax query a fixed answer: no parts, inlines, ruby, boten, macro closer or
 * closers, no valid kern, and a cluster count of zero. unescape returns its text as it is.
 */
#include "lib/inline_syntax.h"

namespace quv {

std::vector<InlinePart> parse_inline_parts_with(std::string_view, bool) { return {}; }
Inlines parse_inlines(std::string_view) { return {}; }
std::optional<RecognizedInline> ruby(std::string_view) { return std::nullopt; }
std::optional<RecognizedInline> boten(std::string_view) { return std::nullopt; }
std::optional<size_t> close_macro(std::string_view) { return std::nullopt; }
bool valid_kern(std::string_view) { return false; }
std::string unescape(std::string_view text, std::u32string_view) { return std::string(text); }
// The whole argument string becomes the content, under DEFAULT_EMPHASIS_MARK.
EmphasisMark emphasis_mark(std::string_view arguments) {
  return {std::string(DEFAULT_EMPHASIS_MARK), arguments};
}
size_t grapheme_cluster_count(std::string_view) { return 0; }
std::vector<uint32_t> macro_closers(std::string_view) { return {}; }

}  // namespace quv
