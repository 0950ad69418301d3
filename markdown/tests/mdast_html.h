// A CommonMark HTML renderer of mdast trees, for the conformance tests only.
//
// It writes the HTML that the CommonMark examples expect (one block per line, "<br />",
// "<hr />", tight list items without <p>, percent-encoded link destinations), so a parsed
// tree can be checked against an example's expected HTML. Link and image references are
// resolved through the definitions found anywhere in the tree. GFM nodes are not CommonMark:
// they render as "[?type]" so that a tree holding them never matches.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace mdtest {

std::string render_commonmark_html(const nlohmann::json& root);

}  // namespace mdtest
