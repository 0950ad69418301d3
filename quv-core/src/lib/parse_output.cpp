/*
 * Builds the parse output of a source and its JSON text. The document is parsed without
 * provenance, and its comment nodes are filtered out unless requested. Its diagnostics come first,
 * then those of a fresh comment scan of the same source.
 */
#include "lib/parse_output.h"

#include "comments/comments.h"
#include "lib/block_markers.h"
#include "lib/json_writer.h"
#include "lib/parse_driver.h"

namespace quv {

ParseOutput parse_output_with_options(std::string_view source, bool include_comments) {
  ParseOutput output;
  output.document = parse_document_without_provenance(source);
  if (!include_comments) filter_nodes(output.document.children);
  output.diagnostics = document_diagnostics(output.document);
  Comments rescanned = Comments::scan(source);
  for (Diagnostic& diagnostic : rescanned.diagnostics)
    output.diagnostics.push_back(std::move(diagnostic));
  // Output that keeps comment nodes carries QUV_COMMENT_IR_VERSION; all other output carries
  // QUV_IR_VERSION.
  output.irVersion = include_comments ? QUV_COMMENT_IR_VERSION : QUV_IR_VERSION;
  output.syntaxVersion = QUV_SPEC_VERSION;
  return output;
}

std::string parse_json(std::string_view source) { return parse_json_with_options(source, false); }

std::string parse_json_with_options(std::string_view source, bool include_comments) {
  return to_json_text(parse_output_with_options(source, include_comments));
}

}  // namespace quv
