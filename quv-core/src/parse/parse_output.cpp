/*
 * Builds the versioned parse output: the document parsed with comments kept or dropped, its own
 * diagnostics followed by the comment scan's, and an IR version chosen by whether comment nodes
 * are kept.
 */
#include "parse/parse_output.h"

#include "ir/json_writer.h"
#include "parse/block_markers.h"
#include "parse/parse_driver.h"

#include <iterator>

namespace quv {

ParseOutput parse_output_with_options(std::string_view source, bool include_comments) {
  ParseOutput output;
  std::vector<Diagnostic> comment_diagnostics;
  // Passing the vector makes the driver run the full comment scan, which reports unterminated
  // comments.
  output.document = parse_document_without_provenance(source, &comment_diagnostics, include_comments);
  output.diagnostics = document_diagnostics(output.document);
  output.diagnostics.insert(output.diagnostics.end(), std::make_move_iterator(comment_diagnostics.begin()),
                            std::make_move_iterator(comment_diagnostics.end()));
  output.irVersion = include_comments ? QUV_COMMENT_IR_VERSION : QUV_IR_VERSION;
  output.syntaxVersion = QUV_SPEC_VERSION;
  return output;
}

}  // namespace quv
