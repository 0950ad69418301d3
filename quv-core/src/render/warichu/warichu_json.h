// The warichu layout as JSON in, JSON out, for host programs.
#pragma once

#include "ir/result.h"
#include "render/warichu/warichu_layout.h"

#include <string>
#include <string_view>

namespace quv {

// `nodes` is a JSON array of inline IR nodes; `options` WarichuOptions as
// {"firstCapacity":N,"continuationCapacity":M} (other keys ignored) or [N,M]. Returns the
// fragments as compact JSON, or the strict reader's message "{reason} at line {L} column {C}"
// (the options text is not read when the nodes fail).
Result<std::string> layout_warichu_options_json(std::string_view nodes, std::string_view options);

// Appends the compact JSON of the fragments: keys of fragments and sources in declaration
// order, IR nodes in sorted key order.
void write_warichu_fragments(std::string& out, std::span<const WarichuFragment> fragments);

}  // namespace quv
