// Placeholder until the parser lands: an empty root.
#include "markdown/markdown.h"

namespace markdown {

nlohmann::json parse(std::string_view text, const Options&) {
  auto point = [](uint32_t line, uint32_t column, uint32_t offset) {
    return nlohmann::json{{"line", line}, {"column", column}, {"offset", offset}};
  };
  return {{"type", "root"},
          {"children", nlohmann::json::array()},
          {"position", {{"start", point(1, 1, 0)}, {"end", point(1, 1, static_cast<uint32_t>(text.size()))}}}};
}

}  // namespace markdown
