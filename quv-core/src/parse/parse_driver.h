// The parse driver: QUV source text to Document, stage by stage.
#pragma once

#include "ir/ir.h"

#include <string_view>
#include <vector>

namespace quv {

// Never fails; the same source always gives the same Document. With `comment_diagnostics`,
// the comment scan's diagnostics (unterminated comments) are added to it. Without
// `keep_comments` the Document is the one filter_nodes makes of the kept one, without the
// comment nodes ever standing in it.
Document parse_document_without_provenance(std::string_view source,
                                           std::vector<Diagnostic>* comment_diagnostics = nullptr,
                                           bool keep_comments = true);

}  // namespace quv
