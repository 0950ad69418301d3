// Placeholder until the bracket macros land: paragraphs keep their children.
#include "lib/bracket_macros.h"

namespace quv {

void lower_markdown_inside_quv(Json&, std::string_view) {}

}  // namespace quv
