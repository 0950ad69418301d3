// The parse driver: QUV source text to Document, stage by stage.
#pragma once

#include "ir/ir.h"

#include <string_view>

namespace quv {

// Never fails; the same source always gives the same Document.
Document parse_document_without_provenance(std::string_view source);

}  // namespace quv
