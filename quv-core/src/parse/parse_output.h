// The versioned parse output and its JSON text.
#pragma once

#include "ir/ir.h"

#include <string>
#include <string_view>

namespace quv {

ParseOutput parse_output_with_options(std::string_view source, bool include_comments);

}  // namespace quv
