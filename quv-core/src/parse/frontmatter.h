// Front matter: the leading YAML block read into entries.
#pragma once

#include "ir/ir.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quv {

// Reads the Frontmatter from the Markdown tree's first top-level node when it is a yaml
// node with a string value and a usable span; otherwise nothing.
std::optional<Frontmatter> read_frontmatter(const Json& first_child, size_t source_length);

// The entries of a YAML text holding one mapping, in document order. Empty when the text
// does not parse as exactly one YAML document, is not a mapping, or goes beyond the reader's
// limits on nesting and alias expansion. Entries that cannot be represented are dropped.
std::vector<FrontmatterEntry> frontmatter_entries(std::string_view raw);

// Limits of the YAML reader. Nesting counts collection levels (aliased collections included);
// alias expansion counts, over all aliases, one per node plus one per byte of scalar text of
// what each alias stands for.
inline constexpr uint32_t FRONTMATTER_MAX_DEPTH = 128;
inline constexpr uint64_t FRONTMATTER_MAX_ALIAS_EXPANSION = 1u << 20;

}  // namespace quv
