// The parse driver: QUV source text to Document, stage by stage.
#pragma once

#include "ir/ir.h"

#include <string_view>
#include <vector>

namespace quv {

// Never fails; the same source always gives the same Document. With `comment_diagnostics`,
// the comment scan's diagnostics (unterminated comments) are added to it.
Document parse_document_without_provenance(std::string_view source,
                                           std::vector<Diagnostic>* comment_diagnostics = nullptr);

}  // namespace quv
