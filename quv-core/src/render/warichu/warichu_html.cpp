#include "render/warichu/warichu_html.h"

#include "ir/json_writer.h"
#include "render/html_renderer.h"
#include "render/warichu/warichu_layout.h"

namespace quv::warichu {

namespace {

// Whether this thread is rendering the nodes of a warichu line. A warichu in a line is
// rendered through the HTML renderer, which knows nothing of lines, so its opener asks here.
thread_local bool in_line = false;

}  // namespace

void render_line(std::span<const Json> nodes, std::string& out) {
  const bool outer = in_line;
  in_line = true;
  struct Restore {
    bool value;
    ~Restore() { in_line = value; }
  } restore{outer};
  for (const Json& node : nodes) render_html_node(node, out);
}

void render(std::span<const Json> children, std::string& out) {
  out += in_line ? NESTED_WARICHU_OPEN : WARICHU_OPEN;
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

  // The lines are rendered straight into `out`: a layout that rendered them into strings of
  // their own would copy what each level holds once more at every level above it.
  const WarichuOptions options{HTML_WARICHU_CAPACITY, HTML_WARICHU_CAPACITY};
  for (const WarichuFragment& fragment : layout(children, options, LayoutDetail::NodesOnly)) {
    out += FRAGMENT_OPEN;
    if (fragment.overflow) out += OVERFLOW_ATTRIBUTE;
    out += FRAGMENT_OPEN_END;
    for (const Json::array_t& line : fragment.lines) {
      out += LINE_OPEN;
      render_line(line, out);
      out += CLOSE_TAG;
    }
    out += CLOSE_TAG;
    if (fragment.hardBreakAfter) out += HARD_BREAK;
  }
  out += CLOSE_TAG;
}

}  // namespace quv::warichu
