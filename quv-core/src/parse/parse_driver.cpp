#include "parse/parse_driver.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "parse/block_markers.h"
#include "parse/bracket_macros.h"
#include "parse/comments/comments.h"
#include "parse/frontmatter.h"
#include "parse/lowering.h"
#include "parse/markdown_ir.h"

#include <markdown/markdown.h>

#include <iterator>

namespace quv {

namespace {

bool starts_frontmatter_fence(std::string_view text) {
  return text.starts_with("---\n") || text.starts_with("---\r\n");
}

// The document construct settings: all of CommonMark and the GFM extensions, front matter
// only when the text opens with a fence line; text values carry their map back to the source
// for the lowering.
markdown::Options document_markdown_options(std::string_view masked) {
  markdown::Options options;
  options.frontmatter = starts_frontmatter_fence(masked);
  options.text_source_maps = true;
  options.parallel_inline_from = PARALLEL_PARSE_BYTES;
  return options;
}

Document parse_document_unchecked(std::string_view source, const Comments& comments, bool keep_comments) {
  std::string masked_storage;
  std::string_view masked = source;
  if (!comments.spans.empty()) {
    masked_storage = Comments::mask(comments, source);
    masked = masked_storage;
  }

  // The lines serve the precheck only, and go before the parse.
  if (const std::vector<Line> lines = split_lines(masked); !lines.empty() && precheck_requires_literal_fallback(lines))
    return Comments::literal_document(comments, masked, source, keep_comments);

  PreparedText prepared = marker_prepass(masked);
  TextLowering lowering{masked, comments.spans};
  // Bracket macros across Markdown all open with "[[" in a paragraph. Marker lines are blank
  // lines of the parsed text, in no paragraph: a text without one elsewhere has none.
  const bool macro_openers = prepared.text(masked).find("[[") != std::string::npos;
  // A paragraph that the macro walk below rebuilds is not lowered first.
  if (macro_openers)
    lowering.rebuilt_paragraph = [&](SourceSpan span, size_t quotes) {
      return rebuilds_paragraph(masked, span, quotes, comments.spans);
    };
  Json root;
  {
    // The text the parser reads is the blanked copy when a line is a marker; the tree holds
    // what it needs of it, so the copy goes at once and only the markers are read afterwards.
    const markdown::Tree tree = markdown::parse_tree(prepared.text(masked), document_markdown_options(masked));
    const size_t length = masked.size();  // the parsed text is as long as the masked one
    std::string().swap(prepared.blanked);
    root = markdown_ir(tree, length, 0, &lowering);
  }
  expect(root.is_object(), "markdown AST is serializable");

  std::optional<Frontmatter> frontmatter;
  if (auto kids = children(root); !kids.empty() && node_type(kids.front()) == "yaml")
    frontmatter = read_frontmatter(kids.front(), source.size());

  if (macro_openers) lower_markdown_inside_quv(root, masked, comments.spans);

  Json::array_t* top = children_mut(root);
  expect(top != nullptr, "markdown AST is serializable");
  *top = insert_markers(std::move(*top), prepared.markers, masked);
  Comments::restore(comments, root, source, masked, keep_comments);

  top = children_mut(root);
  expect(top != nullptr, "markdown AST is serializable");
  Document document;
  document.span = {0, static_cast<uint32_t>(source.size())};
  document.frontmatter = std::move(frontmatter);
  document.children.reserve(top->size());
  for (Json& child : *top)
    if (node_kind(child) != NodeKind::Yaml) document.children.push_back(std::move(child));
  return document;
}

}  // namespace

Document parse_document_without_provenance(std::string_view source, std::vector<Diagnostic>* comment_diagnostics,
                                           bool keep_comments) {
  // The warnings of unterminated openers are made only for a caller that takes them: a text
  // of many such openers would otherwise hold a warning for each.
  Comments comments = comment_diagnostics != nullptr ? Comments::scan(source) : Comments::scan_spans(source);
  Document document = parse_document_unchecked(source, comments, keep_comments);
  if (comment_diagnostics != nullptr)
    comment_diagnostics->insert(comment_diagnostics->end(), std::make_move_iterator(comments.diagnostics.begin()),
                                std::make_move_iterator(comments.diagnostics.end()));
  return document;
}

}  // namespace quv
