#include "mdast_tree.h"

#include <unordered_set>

namespace markdown::detail {
namespace {

using json = nlohmann::json;

json point_json(const Point& p) { return make_point(p.line, p.column, p.offset); }

json position_json(const Point& start, const Point& end) {
  return make_position(point_json(start), point_json(end));
}

Point point_of(const ContentLine& line, uint32_t offset) {
  return Point{line.line, offset - line.line_start + 1, offset};
}

const char* align_name(Align a) {
  switch (a) {
    case Align::Left: return "left";
    case Align::Right: return "right";
    case Align::Center: return "center";
    default: return nullptr;
  }
}

class Builder {
 public:
  Builder(BlockTree& tree, const Options& options) : tree_(tree), src_(tree.source) {
    context_.options = &options;
    context_.definitions = &definitions_;
    context_.footnotes = &footnotes_;
    task_items_ = options.gfm_task_list_item;
    collect_labels();
  }

  json build(json::array_t front) {
    json::array_t children = std::move(front);
    Point end = tree_.eof;
    build_children(0, children, end);
    json root = {{"type", "root"}, {"children", std::move(children)}};
    root["position"] = position_json(Point{1, 1, 0}, tree_.eof);
    return root;
  }

 private:
  Block& block(int32_t i) { return tree_.blocks[static_cast<size_t>(i)]; }

  std::span<ContentLine> lines_of(const Block& b) {
    return {tree_.lines.data() + b.lines_begin, b.lines_end - b.lines_begin};
  }

  // Every definition label is known before any inline content is parsed.
  void collect_labels() {
    for (Block& b : tree_.blocks) {
      for (const DefinitionBlock& d : b.definitions) definitions_.insert(normalize_label(d.match.label));
      if (b.kind == BlockKind::FootnoteDefinition)
        footnotes_.insert(normalize_label(src_.substr(b.label_begin, b.label_end - b.label_begin)));
    }
  }

  json::array_t inlines(std::span<const ContentLine> lines) {
    json::array_t out;
    if (!lines.empty()) parse_inlines(src_, lines, context_, out);
    return out;
  }

  // Appends the nodes of block `index` to `out`; `end` receives the end of the last one.
  void build_children(int32_t parent, json::array_t& out, Point& last_end) {
    for (int32_t i = block(parent).first_child; i >= 0; i = block(i).next) build_block(i, out, last_end);
  }

  void build_definitions(const Block& b, json::array_t& out, Point& last_end) {
    for (const DefinitionBlock& d : b.definitions) {
      json node = {{"type", "definition"},
                   {"identifier", d.match.identifier},
                   {"label", d.match.decoded_label},
                   {"url", d.match.url}};
      if (d.match.title) node["title"] = *d.match.title;
      node["position"] = position_json(d.start, d.end);
      out.push_back(std::move(node));
      last_end = d.end;
    }
  }

  void build_block(int32_t index, json::array_t& out, Point& last_end) {
    Block& b = block(index);
    switch (b.kind) {
      case BlockKind::Paragraph: {
        build_definitions(b, out, last_end);
        if (b.lines_begin == b.lines_end) return;
        json::array_t children = inlines(lines_of(b));
        // After a task box the paragraph starts with its text; when other content comes
        // first, the range keeps the box.
        if (b.task_box_start && (children.empty() || children.front().value("type", "") != "text" ||
                                 children.front()["position"]["start"]["offset"] != b.start.offset))
          b.start = *b.task_box_start;
        json node = {{"type", "paragraph"}, {"children", std::move(children)}};
        node["position"] = position_json(b.start, b.end);
        out.push_back(std::move(node));
        last_end = b.end;
        return;
      }
      case BlockKind::Heading: {
        build_definitions(b, out, last_end);
        json node = {{"type", "heading"}, {"depth", b.heading_depth}, {"children", inlines(lines_of(b))}};
        node["position"] = position_json(b.start, b.end);
        out.push_back(std::move(node));
        last_end = b.end;
        return;
      }
      case BlockKind::ThematicBreak:
        out.push_back(json{{"type", "thematicBreak"}, {"position", position_json(b.start, b.end)}});
        last_end = b.end;
        return;
      case BlockKind::FencedCode:
      case BlockKind::IndentedCode:
        out.push_back(code_node(b));
        last_end = b.end;
        return;
      case BlockKind::Html: {
        std::string value = raw_value(b, false);
      if ((b.closed_at_eof || b.stops_before_last_line) && b.lines_end > b.lines_begin) {
        const ContentLine& last = tree_.lines[b.lines_end - 1];
        value.append(src_.substr(last.end, last.eol_end - last.end));
      }
      json node = {{"type", "html"}, {"value", std::move(value)}};
        node["position"] = position_json(b.start, b.end);
        out.push_back(std::move(node));
        last_end = b.end;
        return;
      }
      case BlockKind::Table:
        out.push_back(table_node(b));
        last_end = b.end;
        return;
      default:
        break;
    }
    // Containers: their range runs to their last child's end when that lies further.
    json::array_t children;
    Point end = b.end;
    Point child_end = b.start;
    json node;
    switch (b.kind) {
      case BlockKind::BlockQuote:
        build_children(index, children, child_end);
        node = {{"type", "blockquote"}};
        break;
      case BlockKind::List: {
        build_children(index, children, child_end);
        node = {{"type", "list"}, {"ordered", b.ordered}, {"spread", b.spread}};
        if (b.ordered) node["start"] = b.number;
        if (!b.has_end || child_end.offset > end.offset) end = child_end;
        break;
      }
      case BlockKind::Item: {
        if (task_items_) detect_task(b);
        build_children(index, children, child_end);
        node = {{"type", "listItem"}, {"spread", b.spread}};
        if (b.checked >= 0) node["checked"] = b.checked == 1;
        if (b.first_child >= 0 && !b.item_end_fixed) end = child_end;
        break;
      }
      case BlockKind::FootnoteDefinition: {
        build_children(index, children, child_end);
        std::string_view label = src_.substr(b.label_begin, b.label_end - b.label_begin);
        node = {{"type", "footnoteDefinition"}, {"identifier", label_identifier(label)}, {"label", label}};
        if (b.first_child >= 0 && child_end.offset > end.offset) end = child_end;
        break;
      }
      default:
        return;
    }
    if (b.kind == BlockKind::BlockQuote && child_end.offset > end.offset) end = child_end;
    node["children"] = std::move(children);
    node["position"] = position_json(b.start, end);
    out.push_back(std::move(node));
    last_end = end;
  }

  // "[ ]", "[x]" or "[X]" and a blank at the start of an item's first paragraph make the item
  // a task; the box is not part of the paragraph.
  void detect_task(Block& item) {
    if (item.first_child < 0) return;
    Block& p = block(item.first_child);
    if (p.kind != BlockKind::Paragraph || !p.definitions.empty() || p.lines_begin == p.lines_end) return;
    ContentLine& first = tree_.lines[p.lines_begin];
    std::string_view text = src_.substr(first.start, first.end - first.start);
    if (text.size() < 3 || text[0] != '[' || text[2] != ']') return;
    char state = text[1];
    if (state != ' ' && state != 'x' && state != 'X') return;
    Point box = point_of(first, first.start);
    // One blank after the box belongs to it; further blanks are the paragraph's text.
    size_t rest = 3;
    if (rest < text.size() && !is_space_or_tab(text[rest])) return;
    if (rest < text.size()) ++rest;
    if (is_blank(text.substr(rest))) {
      if (text.size() > 3 || p.lines_end - p.lines_begin < 2) return;
      // The box alone on the line: the paragraph goes on with the next line.
      ++p.lines_begin;
      const ContentLine& next = tree_.lines[p.lines_begin];
      p.start = point_of(next, next.start);
    } else {
      first.start += static_cast<uint32_t>(rest);
      p.start = point_of(first, first.start);
    }
    item.checked = state == ' ' ? 0 : 1;
    p.task_box_start = box;
  }

  // Code and html values: the lines with their own line endings between them. The value of
  // a fence may lose one final line ending (an empty last line).
  std::string raw_value(const Block& b, bool drop_empty_last_line) {
    uint32_t begin = b.lines_begin, end = b.lines_end;
    if (drop_empty_last_line && end - begin >= 1) {
      const ContentLine& l = tree_.lines[end - 1];
      if (l.start == l.end && tree_.extras[end - 1].virtual_spaces == 0) --end;
    }
    std::string value;
    for (uint32_t i = begin; i < end; ++i) {
      const ContentLine& l = tree_.lines[i];
      value.append(tree_.extras[i].virtual_spaces, ' ');
      append_value_text(value, src_.substr(l.start, l.end - l.start));
      if (i + 1 < end) value.append(src_.substr(l.end, l.eol_end - l.end));
    }
    return value;
  }

  json code_node(const Block& b) {
    bool fenced = b.kind == BlockKind::FencedCode;
    json node = {{"type", "code"}};
    if (fenced) {
      std::string_view info = src_.substr(b.info_begin, b.info_end - b.info_begin);
      size_t word_end = 0;
      while (word_end < info.size() && !is_space_or_tab(info[word_end])) ++word_end;
      if (word_end > 0) {
        node["lang"] = decoded(info.substr(0, word_end));
        size_t meta = word_end;
        while (meta < info.size() && is_space_or_tab(info[meta])) ++meta;
        if (meta < info.size()) node["meta"] = decoded(info.substr(meta));
      }
    }
    // An unclosed fence ended with its container: the range's content, less one line ending.
    node["value"] = raw_value(b, fenced && !b.fence_closed && !b.closed_at_eof && !b.end_takes_line_ending);
    node["position"] = position_json(b.start, b.end);
    return node;
  }

  std::string decoded(std::string_view text) {
    std::string raw;
    append_value_text(raw, text);
    return decode_escapes_and_references(raw);
  }

  json table_node(const Block& b) {
    json align = json::array();
    for (Align a : b.align) {
      if (const char* name = align_name(a))
        align.push_back(name);
      else
        align.push_back(nullptr);
    }
    json::array_t rows;
    std::span<ContentLine> lines = lines_of(b);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == 1) continue;  // the delimiter row
      rows.push_back(row_node(lines[i]));
    }
    json node = {{"type", "table"}, {"align", std::move(align)}, {"children", std::move(rows)}};
    node["position"] = position_json(b.start, b.end);
    return node;
  }

  json row_node(const ContentLine& line) {
    std::string_view text = src_.substr(line.start, line.end - line.start);
    RowPipes pipes = scan_table_row(text);
    json::array_t cells;
    size_t cell_count = pipes.cells();
    size_t pipe = 0;
    uint32_t cell_start = line.start;  // a cell's range begins at the pipe before it
    uint32_t content_begin = line.start;
    if (pipes.leading) content_begin = line.start + static_cast<uint32_t>(pipes.pipes[pipe++]) + 1;
    for (size_t c = 0; c < cell_count; ++c) {
      bool last = c + 1 == cell_count;
      uint32_t content_end = line.end;
      uint32_t cell_end = line.end;
      if (!last || pipes.trailing) content_end = line.start + static_cast<uint32_t>(pipes.pipes[pipe]);
      if (!last) cell_end = content_end;
      uint32_t cb = content_begin, ce = content_end;
      while (cb < ce && is_space_or_tab(src_[cb])) ++cb;
      while (ce > cb && is_space_or_tab(src_[ce - 1])) --ce;
      json::array_t children;
      if (cb < ce) {
        ContentLine content{cb, ce, ce, line.line, line.line_start};
        context_.in_table_cell = true;
        parse_inlines(src_, std::span<const ContentLine>(&content, 1), context_, children);
        context_.in_table_cell = false;
      }
      json cell = {{"type", "tableCell"}, {"children", std::move(children)}};
      cell["position"] = position_json(point_of(line, cell_start), point_of(line, cell_end));
      cells.push_back(std::move(cell));
      if (!last) {
        cell_start = content_end;
        content_begin = content_end + 1;
        ++pipe;
      }
    }
    json row = {{"type", "tableRow"}, {"children", std::move(cells)}};
    row["position"] = position_json(point_of(line, line.start), point_of(line, line.end));
    return row;
  }

  BlockTree& tree_;
  std::string_view src_;
  InlineContext context_;
  std::unordered_set<std::string> definitions_;
  std::unordered_set<std::string> footnotes_;
  bool task_items_ = true;
};

}  // namespace

void append_value_text(std::string& out, std::string_view text) {
  size_t from = 0;
  for (size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0', from)) {
    out.append(text.substr(from, nul - from));
    out.append("\xEF\xBF\xBD");
    from = nul + 1;
  }
  out.append(text.substr(from));
}

json build_mdast(BlockTree& tree, const Options& options, json::array_t front) {
  Builder builder(tree, options);
  return builder.build(std::move(front));
}

}  // namespace markdown::detail
