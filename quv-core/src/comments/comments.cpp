// Placeholder until the comment scanner lands: no comments.
#include "comments/comments.h"

#include "lib/block_markers.h"

namespace quv {

Comments Comments::scan(std::string_view) { return {}; }

std::string Comments::mask(const Comments&, std::string_view source) { return std::string(source); }

}  // namespace quv
