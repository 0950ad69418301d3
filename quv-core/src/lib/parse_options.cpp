/*
 * Gives a default ParseOptions for any text, never an error.
 */
#include "lib/parse_options.h"

namespace quv {

Result<ParseOptions> read_parse_options(std::string_view) { return ParseOptions{}; }

}  // namespace quv
