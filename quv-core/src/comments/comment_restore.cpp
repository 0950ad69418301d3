// Placeholder until comment restoring lands.
#include "comments/comments.h"

#include "lib/block_markers.h"

namespace quv {

void Comments::restore(const Comments&, Json&, std::string_view) {}

// Builds the document from the masked text alone through literal_fallback_document; neither the
// comments nor the source is read.
Document Comments::literal_document(const Comments&, std::string_view masked, std::string_view) {
  return literal_fallback_document(masked);
}

void filter_nodes(Json::array_t&) {}

}  // namespace quv
