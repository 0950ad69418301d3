// Front matter, block-marker lines and the literal fallback through the whole parse.
#include "ir/json_writer.h"
#include "operations.h"
#include "parse/parse_output.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// One source run through parse_json, with the children, front matter and diagnostic codes it must
// give. The children and front matter are compared as compact text, so key order and spacing must
// match exactly.
struct Case {
  std::string source;
  std::string children;     // the document's children, compact JSON
  const char* frontmatter;  // {"span","raw","entries"} as compact JSON, nullptr when absent
  std::vector<std::string> diagnostics;  // codes
};

// parse_json returns JSON text holding "document" and "diagnostics"; this keeps only the document.
Json parsed(const std::string& source) { return Json::parse(parse_json(source))["document"]; }

// Collects the diagnostic codes in the order they are emitted, from a separate parse of the same
// source.
std::vector<std::string> codes(const std::string& source) {
  std::vector<std::string> out;
  const Json output = Json::parse(parse_json(source));
  for (const Json& d : output["diagnostics"]) out.push_back(d["code"]);
  return out;
}

// Builds a paragraph holding one text node, both spanning start to end. The text is pasted into
// the JSON unescaped, so it suits only values that need no escapes.
std::string paragraph(const char* text, int start, int end) {
  std::string span = R"({"endByte":)" + std::to_string(end) + R"(,"startByte":)" + std::to_string(start) + "}";
  return R"({"children":[{"span":)" + span + R"(,"type":"text","value":")" + text + R"("}],"span":)" + span +
         R"(,"type":"paragraph"})";
}

TEST(BlockStructure, ParseOutputOfFrontMatterMarkersAndFallback) {
  // The recovery projection of the 23-byte source that begins with a blank line: one text node
  // spanning all of it.
  const std::string recovered = R"({"_quvParserRecovery":true,"children":[{"span":{"endByte":23,"startByte":0},)"
                                R"("type":"text","value":"\n---\ntitle: A\n---\nbody\n"}],)"
                                R"("span":{"endByte":23,"startByte":0},"type":"paragraph"})";
  // The list after the 13-byte line "[[indent:2]]\n": the list starts at 13, and its text "item"
  // starts at 15, after "- ".
  const std::string list = R"({"children":[{"children":[{"children":[{"span":{"endByte":19,"startByte":15},)"
                           R"("type":"text","value":"item"}],"span":{"endByte":19,"startByte":15},"type":"paragraph"}],)"
                           R"("span":{"endByte":19,"startByte":13},"spread":false,"type":"listItem"}],"ordered":false,)"
                           R"("span":{"endByte":19,"startByte":13},"spread":false,"type":"list"})";
  // Worked spans: in "---\ntitle: A\n---\nbody\n" the front matter runs 4 + 9 + 3 = 16 bytes, and
  // the body starts after the newline, at 17. With CR LF endings the same block ends at 18, and
  // the page break runs from 20 to 33. A candidate at byte 1 forces the recovery paragraph, while
  // a fence or an HTML comment hides one. "[[bottom]] " has no node after it, so it stays a
  // literal paragraph whose span takes in the space.
  const std::vector<Case> cases = {
      {"---\ntitle: A\n---\nbody\n", ("[" + paragraph("body", 17, 21) + "]"),
       R"({"entries":[{"key":"title","value":"A"}],"raw":"title: A","span":{"endByte":16,"startByte":0}})", {}},
      {"\n---\ntitle: A\n---\nbody\n", ("[" + recovered + "]"), nullptr, {"quv.parser.recovered"}},
      {"---\ntitle: A\n---", "[]",
       R"({"entries":[{"key":"title","value":"A"}],"raw":"title: A","span":{"endByte":16,"startByte":0}})", {}},
      {"---\n- item\n---\n", "[]", R"({"entries":[],"raw":"- item","span":{"endByte":14,"startByte":0}})", {}},
      {"---\r\ntitle: A\r\n---\r\n[[pagebreak]]",
       R"([{"span":{"endByte":33,"startByte":20},"type":"pagebreak","variant":null}])",
       R"({"entries":[{"key":"title","value":"A"}],"raw":"title: A","span":{"endByte":18,"startByte":0}})", {}},
      {"```\n---\ntitle: A\n---\n```\n",
       R"([{"span":{"endByte":24,"startByte":0},"type":"code","value":"---\ntitle: A\n---"}])", nullptr, {}},
      {"x\n<!--\n---\na: 1\n---\n-->\n", ("[" + paragraph("x", 0, 1) + "]"), nullptr, {}},
      {"[[indent:2]]\ntext\n", R"([{"children":[{"span":{"endByte":17,"startByte":13},"type":"text","value":"text"}],)"
                               R"("indent":2,"span":{"endByte":17,"startByte":13},"type":"paragraph"}])", nullptr, {}},
      {"[[indent:2]]\n- item\n", ("[" + paragraph("[[indent:2]]", 0, 12) + "," + list + "]"), nullptr, {}},
      {"[[indent:2]]\n[[blank]]\ntext\n",
       ("[" + paragraph("[[indent:2]]", 0, 12) + R"(,{"span":{"endByte":22,"startByte":13},"type":"blank"},)" +
        paragraph("text", 23, 27) + "]"), nullptr, {}},
      {"[[bottom]]\ntext", R"([{"bottom":0,"children":[{"span":{"endByte":15,"startByte":11},"type":"text","value":"text"}],)"
                           R"("span":{"endByte":15,"startByte":11},"type":"paragraph"}])", nullptr, {}},
      {"[[bottom]] ", ("[" + paragraph("[[bottom]]", 0, 11) + "]"), nullptr, {}},
      {"[[pagebreak]]\u3000", R"([{"span":{"endByte":16,"startByte":0},"type":"pagebreak","variant":null}])", nullptr, {}},
      {"[[pagebreak:left]]", R"([{"span":{"endByte":18,"startByte":0},"type":"pagebreak","variant":"left"}])", nullptr, {}},
      {"  [[blank]]", ("[" + paragraph("[[blank]]", 2, 11) + "]"), nullptr, {}},
      {"text\n\n[[blank]]", ("[" + paragraph("text", 0, 4) + R"(,{"span":{"endByte":15,"startByte":6},"type":"blank"}])"),
       nullptr, {}},
  };
  for (const Case& c : cases) {
    Json document = parsed(c.source);
    EXPECT_EQ(to_json_text(document["children"]), c.children) << c.source;
    // A missing front matter is compared as the word "absent", so the mismatch shows up as
    // readable text.
    if (c.frontmatter)
      EXPECT_EQ(document.contains("frontmatter") ? to_json_text(document["frontmatter"]) : "absent", c.frontmatter)
          << c.source;
    else
      EXPECT_FALSE(document.contains("frontmatter")) << c.source;
    // Codes must match in order as well as in number.
    EXPECT_EQ(codes(c.source), c.diagnostics) << c.source;
  }
}

// Each of these lines looks like a marker line but is not one, so it parses as ordinary Markdown
// into exactly one top-level node of the listed type.
TEST(BlockStructure, OnlyTheNodeTypesOfMarkerLinesThatAreNotMarkers) {
  // These lines stay Markdown: an html node, a block quote, code.
  const char* sources[] = {"<br>\u3000", "> [[blank]]", "```\n[[blank]]\n```"};
  const char* types[] = {"paragraph", "blockquote", "code"};
  for (size_t i = 0; i < 3; ++i) {
    Json children = parsed(sources[i])["children"];
    ASSERT_EQ(children.size(), 1u) << sources[i];
    EXPECT_EQ(children[0]["type"], types[i]) << sources[i];
  }
}

TEST(BlockStructure, VersionDiagnostic) {
  struct Version {
    const char* value;
    bool warns;
  };
  // The quoted YAML strings "10.0" and '2.1' and the bare number 3.0 draw no warning; the bare
  // 2.1.1 does.
  const Version versions[] = {{"2.1.1", true}, {"\"10.0\"", false}, {"3.0", false}, {"'2.1'", false}};
  for (const Version& v : versions) {
    std::string source = std::string("---\nquv: ") + v.value + "\n---\nbody\n";
    Json output = Json::parse(parse_json(source));
    ASSERT_EQ(output["diagnostics"].size(), v.warns ? 1u : 0u) << source;
    if (!v.warns) continue;
    // The warning's span covers the whole front matter with both fences: "---\nquv: 2.1.1\n---" is
    // 4 + 11 + 3 = 18 bytes.
    EXPECT_EQ(to_json_text(output["diagnostics"][0]),
              R"({"code":"quv.version.unsupported","message":"QUV 2.1.1 is newer than the supported 2.1",)"
              R"("severity":"warning","span":{"endByte":18,"startByte":0}})");
  }
}

TEST(BlockStructure, HostileFrontMatterKeepsTheBody) {
  // Ten anchored lists: a holds nine strings, and each later key aliases the list before it nine
  // times, so expanding j in full would give 9^10 strings. The other two sources nest 100000
  // brackets, closed and unclosed. In each case the front matter is still reported, with no
  // entries, and the body still parses as one paragraph.
  std::string laughs = "---\na: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  // Appends keys b through j, each in the form `c: &c [*p,...]` with nine aliases of the letter
  // before it.
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) laughs += (i ? ",*" : "*") + prev;
    laughs += "]\n";
  }
  const std::string sources[] = {
      laughs + "---\nbody\n",
      "---\na: " + std::string(100000, '[') + std::string(100000, ']') + "\n---\nbody\n",
      "---\na: " + std::string(100000, '{') + "\n---\nbody\n",
  };
  for (const std::string& source : sources) {
    Json document = parsed(source);
    ASSERT_TRUE(document.contains("frontmatter"));
    EXPECT_EQ(document["frontmatter"]["entries"], Json::array());
    ASSERT_EQ(document["children"].size(), 1u);
    EXPECT_EQ(document["children"][0]["type"], "paragraph");
  }
}

}  // namespace
}  // namespace quv
