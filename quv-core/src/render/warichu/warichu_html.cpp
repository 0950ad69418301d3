#include "render/warichu/warichu_html.h"

#include "ir/json_writer.h"
#include "render/html_renderer.h"
#include "render/warichu/warichu_layout.h"

namespace quv::warichu {

void render(std::span<const Json> children, std::string& out) {
  out += WARICHU_OPEN;
  {
    // The children as compact JSON, escaped for the attribute; gone before the layout, which
    // renders the warichu nested in this one.
    std::string source = "[";
    for (size_t i = 0; i < children.size(); ++i) {
      if (i) source += ',';
      write_json(source, children[i]);
    }
    source += ']';
    append_escaped_html(out, source);
  }
  out += WARICHU_OPEN_END;

  const WarichuOptions options{HTML_WARICHU_CAPACITY, HTML_WARICHU_CAPACITY};
  for (const WarichuFragment& fragment : layout_warichu_with_options(children, options)) {
    out += FRAGMENT_OPEN;
    if (fragment.overflow) out += OVERFLOW_ATTRIBUTE;
    out += FRAGMENT_OPEN_END;
    for (const std::string& line : fragment.html) {
      out += LINE_OPEN;
      out += line;
      out += CLOSE_TAG;
    }
    out += CLOSE_TAG;
    if (fragment.hardBreakAfter) out += HARD_BREAK;
  }
  out += CLOSE_TAG;
}

}  // namespace quv::warichu
