// Front matter: the leading YAML block read into entries.
#pragma once

#include "lib/ir.h"

#include <optional>

namespace quv {

// Reads the Frontmatter from the Markdown tree's first top-level node when it is a yaml
// node with a usable position; otherwise nothing.
std::optional<Frontmatter> read_frontmatter(const Json& first_child, size_t source_length);

}  // namespace quv
