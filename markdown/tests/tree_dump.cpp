// Prints our mdast tree of one text as JSON, for debugging and for oracle/reduce.mjs.
//   markdown_tree_dump [--commonmark] [--frontmatter] [FILE]     (standard input without FILE)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "markdown/markdown.h"

int main(int argc, char** argv) {
  markdown::Options options;
  std::string file;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--commonmark") {
      bool frontmatter = options.frontmatter;
      options = markdown::Options::commonmark();
      options.frontmatter = frontmatter;
    } else if (arg == "--frontmatter") {
      options.frontmatter = true;
    } else {
      file = arg;
    }
  }
  std::stringstream text;
  if (file.empty()) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 2;
    }
    text << in.rdbuf();
  }
  std::cout << markdown::parse(text.str(), options).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
  return 0;
}
