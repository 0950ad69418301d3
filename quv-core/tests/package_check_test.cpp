// The EPUB validator checks the EPUB packages of documents that use every node kind, and of
// the novels of the shared corpus; every XML part of their EPUB and DOCX packages must parse
// as well-formed XML. The validator is a required test tool: when it cannot be run, the test
// fails.
#include "operations.h"
#include "export/xml_test_check.h"
#include "export/zip_test_reader.h"
#include "ir/node.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef QUV_SHARED_DIR
#error "QUV_SHARED_DIR names the shared folder that holds bench/novels.quv"
#endif

namespace quv {
namespace {

namespace fs = std::filesystem;

// Every block and inline construct of QUV; the body of two of the documents below.
constexpr std::string_view kEveryNode = R"(# 見出し

段落に**強調**と*斜体*と~~取消~~と`コード`、[リンク](https://example.com/ "題")と<https://example.org>、
相対リンク[別頁](other.html)。画像![代替](picture.png "題")と生の<b>HTML</b>。
改行  
あり[[br]]です。{漢字|かんじ}{漢字|かん.じ}^12^《《傍点》》[[em:・:**強**]][[kern:0.5em:あ]]
[[no-break:い]][[warichu:割注の^12^と{漢|かん}[[br]]二行目]]。

注[^1]と注[^1]と注[^2]。

参照[語][r]と![図][r]。

[r]: https://example.com/ref

> 引用
>
> > 入れ子の引用

- 項目
- [ ] 課題
- [x] 済み

3. 三
4. 四

```js
if (a < b && c) {}
```

    字下げのコード

<div class="x">html</div>

***

| 左 | 右 |
|:-|-:|
| 1 | 2 |
| 3 |

[[blank]]

[[pagebreak]]

## 二章

[[indent:2]]
字下げ

[[bottom:1]]
地付き

[[pagebreak:left]]

<!-- 注記 -->

### 三の見出し

[[pagebreak:right]]

[^1]: 注一 [注のリンク](https://example.com/note)

[^2]: 注二 **太字**と{字|じ}と[[warichu:注の割注]]
)";

constexpr std::string_view kFrontMatter =
    "---\ntitle: 全部 & <題>\nauthor: 著者\npublisher: 版元\ndate: 2024-01-02\n"
    "identifier: urn:uuid:0e8d3c2a-6a35-4bb6-9d7c-3c6b5f1c2d00\nlang: ja\n";

// Documents that once gave packages the validator refused.
constexpr std::string_view kCalls =
    "---\ntitle: ''\n---\n[[em:x]] [^a]\n\nb[^b] c[^b]\n\n制御\x01文字\x1F\xEF\xBF\xBF\n\n[^b]: 注 d[^b]\n";

struct Sample {
  const char* name;
  std::string source;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> list = {
      {"HorizontalEveryNode", std::string(kFrontMatter) + "---\n" + std::string(kEveryNode)},
      {"VerticalEveryNode",
       std::string(kFrontMatter) + "writing-mode: vertical\n---\n" + std::string(kEveryNode)},
      {"RepeatedAndUnansweredCallsEmptyTitleControlCharacters", std::string(kCalls)},
      {"Empty", ""},
  };
  return list;
}

// The types of `node` and of all nodes below it.
void collect_types(const Json& node, std::set<std::string>& types) {
  types.emplace(node_type(node));
  for (const Json& child : children(node)) collect_types(child, types);
}

TEST(PackageCheck, DocumentsUseEveryNodeKind) {
  std::set<std::string> types;
  for (const Sample& sample : samples())
    for (const Json& node : parse_document_without_provenance(sample.source).children)
      collect_types(node, types);
  for (std::string_view type :
       {"paragraph", "heading", "thematicBreak", "blockquote", "list", "listItem", "code", "html",
        "definition", "footnoteDefinition", "text", "emphasis", "strong", "delete", "inlineCode",
        "break", "link", "image", "linkReference", "imageReference", "footnoteReference", "table",
        "tableRow", "tableCell", "blank", "pagebreak", "ruby", "tcy", "em", "kern", "noBreak",
        "warichu", "comment"})
    EXPECT_TRUE(types.contains(std::string(type))) << type;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shell command that runs the validator: the program "epubcheck" on the search path, run
// through the Java launcher when it is an executable archive (as the Debian package installs
// it). Empty when there is none.
std::string epubcheck_command() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path program = fs::path(folder.empty() ? "." : folder) / "epubcheck";
    std::error_code error;
    if (!fs::is_regular_file(program, error)) continue;
    const std::string quoted = "'" + program.string() + "'";
    return read_file(program).starts_with("PK\x03\x04") ? "java -jar " + quoted : quoted;
  }
  return "";
}

// Runs `command` and returns what it wrote to standard output and standard error.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A folder of its own below the temporary folder, removed with the object.
struct TemporaryFolder {
  fs::path path;
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quv-package-check-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code error;
    if (!path.empty()) fs::remove_all(path, error);
  }
};

// The validator's messages about the package: its ERROR, WARNING and FATAL lines, without the
// ones that name a resource the source itself names (the package holds no linked files).
std::vector<std::string> refusals(std::string_view output, std::string_view source) {
  std::vector<std::string> kept;
  std::istringstream lines{std::string(output)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("ERROR(") && !line.starts_with("WARNING(") && !line.starts_with("FATAL("))
      continue;
    constexpr std::string_view resource = "Referenced resource \"OEBPS/";
    const size_t at = line.find(resource);
    if (line.find("(RSC-007") != std::string::npos && at != std::string::npos) {
      const size_t start = at + resource.size();
      const std::string name = line.substr(start, line.find('"', start) - start);
      if (!name.empty() && source.find(name) != std::string_view::npos) continue;
    }
    kept.push_back(line);
  }
  return kept;
}

// Validates the EPUB of `source` and checks the XML parts of its EPUB and DOCX packages.
void check_packages(std::string_view name, std::string_view source) {
  const Result<std::string> epub = render_epub(source);
  const Result<std::string> docx = render_docx(source);
  ASSERT_TRUE(epub.ok()) << epub.error();
  ASSERT_TRUE(docx.ok()) << docx.error();
  testing_xml::expect_well_formed_parts(testing_zip::read_entries(*epub));
  testing_xml::expect_well_formed_parts(testing_zip::read_entries(*docx));

  const std::string command = epubcheck_command();
  ASSERT_FALSE(command.empty()) << "epubcheck was not found on the search path; "
                                   "scripts/install-deps.sh installs it";
  const TemporaryFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
  const fs::path file = folder.path / (std::string(name) + ".epub");
  std::ofstream(file, std::ios::binary) << *epub;
  const std::string output = output_of(command + " '" + file.string() + "'");
  // The closing lines show that the validator ran to its end.
  ASSERT_NE(output.find("Messages: "), std::string::npos) << command << ":\n" << output;
  EXPECT_EQ(refusals(output, source), std::vector<std::string>{}) << output;
}

class PackageCheck : public testing::TestWithParam<Sample> {};

TEST_P(PackageCheck, EpubPassesTheValidatorAndXmlPartsAreWellFormed) {
  check_packages(GetParam().name, GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(Documents, PackageCheck, testing::ValuesIn(samples()),
                         [](const testing::TestParamInfo<Sample>& info) {
                           return std::string(info.param.name);
                         });

TEST(PackageCheck, NovelsOfTheSharedCorpus) {
  const fs::path path = fs::path(QUV_SHARED_DIR) / "bench" / "novels.quv";
  const std::string source = read_file(path);
  ASSERT_FALSE(source.empty()) << path << " is missing";
  check_packages("novels", source);
}

}  // namespace
}  // namespace quv
