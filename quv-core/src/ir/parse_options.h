// Reading ParseOptions from their JSON text: {"includeComments":bool} or [bool].
#pragma once

#include "ir/ir.h"
#include "ir/result.h"

#include <string_view>

namespace quv {

// On a fault the error is "{reason} at line {L} column {C}".
Result<ParseOptions> read_parse_options(std::string_view text);

}  // namespace quv
