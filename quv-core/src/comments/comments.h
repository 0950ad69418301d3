// Comments: "<!--" ... "-->" outside the protected ranges of the Markdown tree.
#pragma once

#include "lib/ir.h"

#include <string>
#include <string_view>
#include <vector>

namespace quv {

struct Comments {
  std::vector<SourceSpan> spans;         // the comments that count, in source order
  std::vector<Diagnostic> diagnostics;   // "quv.comment.unterminated" warnings

  static Comments scan(std::string_view source);
  // The source with every comment byte replaced by "x" (same length).
  static std::string mask(const Comments& comments, std::string_view source);
  // Puts the comments back into the tree under `node` as comment nodes.
  static void restore(const Comments& comments, Json& node, std::string_view source);
  // The literal fallback document of the masked text with the comments restored.
  static Document literal_document(const Comments& comments, std::string_view masked,
                                   std::string_view source);
};

// Removes comment nodes at every depth and joins text nodes that become neighbours.
void filter_nodes(Json::array_t& nodes);

}  // namespace quv
