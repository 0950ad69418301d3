// Placeholder until the front matter module lands: no front matter.
#include "lib/frontmatter.h"

namespace quv {

std::optional<Frontmatter> read_frontmatter(const Json&, size_t) { return std::nullopt; }

}  // namespace quv
