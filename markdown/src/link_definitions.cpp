// Link reference definitions at the start of paragraph content:
//   [label]: destination "optional title"
// Each one ends at the end of a content line; a title followed by anything but whitespace on
// its line is not part of the definition, which then ends after the destination if that
// stands alone on its line.
#include "inline_common.h"

namespace markdown::detail {
namespace {

size_t skip_spaces(std::string_view text, size_t p) {
  while (p < text.size() && is_space_or_tab(text[p])) ++p;
  return p;
}

bool at_line_end(std::string_view text, size_t p) { return p == text.size() || text[p] == '\n'; }

}  // namespace

std::vector<DefinitionMatch> parse_definitions(std::string_view source, std::span<const ContentLine> lines) {
  std::vector<DefinitionMatch> found;
  if (lines.empty() || source.size() <= lines[0].start || source[lines[0].start] != '[') return found;
  InlineText content(source, lines, false);
  std::string_view text = content.text;
  size_t p = 0;
  while (p < text.size() && text[p] == '[') {
    size_t label_end = scan_link_label(text, p);
    if (label_end == npos || label_end >= text.size() || text[label_end] != ':') break;
    size_t q = skip_spaces(text, label_end + 1);
    if (q < text.size() && text[q] == '\n') q = skip_spaces(text, q + 1);
    size_t url_from = 0;
    size_t url_to = 0;
    size_t destination_end = scan_link_destination(text, q, npos, &url_from, &url_to);
    if (destination_end == npos) break;
    size_t after_destination = skip_spaces(text, destination_end);
    bool separated = after_destination > destination_end || (after_destination < text.size() && text[after_destination] == '\n');

    size_t end = npos;
    size_t title_from = npos;
    size_t title_to = npos;
    if (separated) {
      size_t s = after_destination;
      if (s < text.size() && text[s] == '\n') s = skip_spaces(text, s + 1);
      size_t title_end = scan_link_title(text, s);
      if (title_end != npos && at_line_end(text, skip_spaces(text, title_end))) {
        end = skip_spaces(text, title_end);
        title_from = s + 1;
        title_to = title_end - 1;
      }
    }
    if (end == npos && at_line_end(text, after_destination)) end = after_destination;
    if (end == npos) break;

    DefinitionMatch match;
    // A label keeps the indentation of its continuation lines.
    content.append_raw(match.label, p + 1, label_end - 1, InlineText::Indent::all);
    content.append_decoded(match.decoded_label, p + 1, label_end - 1, InlineText::Indent::all);
    match.identifier = label_identifier(match.label);
    content.append_decoded(match.url, url_from, url_to);
    if (title_from != npos) {
      match.title.emplace();
      content.append_decoded(*match.title, title_from, title_to);
    }
    match.end = content.source_offset(end);
    match.lines_used = content.line_of(end) + 1;
    found.push_back(std::move(match));
    p = end + 1;
  }
  return found;
}

}  // namespace markdown::detail
