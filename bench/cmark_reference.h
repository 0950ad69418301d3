// The yardstick of the benchmarks: libcmark-gfm turning Markdown into HTML with the table,
// strikethrough, autolink and tasklist extensions and footnotes, in this process.
#pragma once

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

// Parses `text` and renders it as HTML, with every block of the library's taken from `memory`
// (its default allocator when none is given). Gives the HTML length.
inline size_t cmark_html(std::string_view text, cmark_mem* memory = nullptr) {
  static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
  (void)registered;
  if (memory == nullptr) memory = cmark_get_default_mem_allocator();
  const int options = CMARK_OPT_FOOTNOTES;
  cmark_parser* parser = cmark_parser_new_with_mem(options, memory);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* document = cmark_parser_finish(parser);
  char* html = cmark_render_html_with_mem(document, options, cmark_parser_get_syntax_extensions(parser), memory);
  const size_t length = std::strlen(html);
  memory->free(html);
  cmark_node_free(document);
  cmark_parser_free(parser);
  return length;
}
