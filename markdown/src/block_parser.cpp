#include "block_parser.h"
#include "room.h"

#include <algorithm>
#include <cstring>

namespace markdown::detail {
namespace {

constexpr uint32_t kTabStop = 4;
constexpr uint32_t kCodeIndent = 4;

bool is_container(BlockKind k) {
  return k == BlockKind::Root || k == BlockKind::BlockQuote || k == BlockKind::List ||
         k == BlockKind::Item || k == BlockKind::FootnoteDefinition;
}

// Leaves that take every further line until their own end condition.
bool takes_raw_lines(BlockKind k) {
  return k == BlockKind::FencedCode || k == BlockKind::IndentedCode || k == BlockKind::Html;
}

bool can_contain(BlockKind parent, BlockKind child) {
  if (parent == BlockKind::List) return child == BlockKind::Item;
  if (!is_container(parent)) return false;
  return child != BlockKind::Item;
}

class Parser {
 public:
  Parser(BlockTree& into, std::string_view source, const Options& options)
      : src_(source), options_(options), tree_(into) {
    tree_.blocks.clear();
    tree_.lines.clear();
    tree_.tab_rests.clear();
    tree_.aligns.clear();
    tree_.definitions.clear();
    tree_.definition_strings.clear();
    tree_.fences.clear();
    tree_.source = source;
    // Room for prose-sized blocks and lines; denser text grows the vectors, which keeps the
    // memory held in step with what the text needs.
    tree_.blocks.reserve(16 + source.size() / 256);
    tree_.lines.reserve(16 + source.size() / 128);
    Block root;
    root.kind = BlockKind::Root;
    tree_.blocks.push_back(std::move(root));
  }

  // The end of the line from `pos` on: the first "\n" or "\r", or the end of the source.
  // The next of each is searched once and remembered until the lines pass it, so a text of
  // one kind of line ending never searches its whole rest for the other on every line.
  uint32_t line_end(uint32_t pos) {
    if (pos > next_lf_) next_lf_ = find_from(pos, '\n');
    if (pos > next_cr_) next_cr_ = find_from(pos, '\r');
    return std::min(next_lf_, next_cr_);
  }
  uint32_t find_from(uint32_t pos, char c) const {
    const void* found = std::memchr(src_.data() + pos, c, src_.size() - pos);
    return found != nullptr ? static_cast<uint32_t>(static_cast<const char*>(found) - src_.data())
                            : static_cast<uint32_t>(src_.size());
  }

  void run(uint32_t body_offset, uint32_t body_line, uint32_t body_line_start) {
    uint32_t pos = body_offset;
    next_lf_ = find_from(pos, '\n');
    next_cr_ = find_from(pos, '\r');
    line_no_ = body_line;
    // The physical start of the line (a byte order mark before the body still counts in
    // columns).
    uint32_t physical_start = body_line_start;
    const uint32_t size = static_cast<uint32_t>(src_.size());
    while (pos < size) {
      uint32_t end = line_end(pos);
      uint32_t eol = end;
      if (eol < size) eol += (src_[eol] == '\r' && eol + 1 < size && src_[eol + 1] == '\n') ? 2 : 1;
      physical_line_start_ = physical_start;
      parse_start_ = pos;
      line_end_ = end;
      eol_end_ = eol;
      process_line();
      pos = eol;
      if (eol > end) {
        physical_start = eol;
        ++line_no_;
      }
    }
    tree_.eof = Point{line_no_, size - physical_start + 1, size};
    at_eof_ = true;
    while (tip_ >= 0) {
      int32_t parent = tree_.blocks[tip_].parent;
      finalize(tip_);
      tip_ = parent;
    }
    for (int32_t i : runs_to_eof_) {
      block(i).end = tree_.eof;
      block(i).has_end = true;
    }
  }

 private:

  Block& block(int32_t i) { return tree_.blocks[static_cast<size_t>(i)]; }

  char peek(uint32_t o) const { return o < line_end_ ? src_[o] : '\n'; }

  Point point_at(uint32_t offset) const {
    return Point{line_no_, offset - physical_line_start_ + 1, offset};
  }

  void find_first_nonspace() {
    uint32_t chars_to_tab = kTabStop - (column_ % kTabStop);
    first_nonspace_ = offset_;
    first_nonspace_column_ = column_;
    while (first_nonspace_ < line_end_) {
      char c = src_[first_nonspace_];
      if (c == ' ') {
        ++first_nonspace_;
        ++first_nonspace_column_;
        if (--chars_to_tab == 0) chars_to_tab = kTabStop;
      } else if (c == '\t') {
        ++first_nonspace_;
        first_nonspace_column_ += chars_to_tab;
        chars_to_tab = kTabStop;
      } else {
        break;
      }
    }
    indent_ = first_nonspace_column_ - column_;
    blank_ = first_nonspace_ == line_end_;
  }

  // Moves `count` bytes on, or `count` columns when `columns` is set (a tab may then be
  // consumed only partly).
  void advance_offset(uint32_t count, bool columns) {
    while (count > 0 && offset_ < line_end_) {
      if (src_[offset_] == '\t') {
        uint32_t chars_to_tab = kTabStop - (column_ % kTabStop);
        if (columns) {
          partial_tab_ = chars_to_tab > count;
          uint32_t step = std::min(count, chars_to_tab);
          column_ += step;
          offset_ += partial_tab_ ? 0 : 1;
          count -= step;
        } else {
          partial_tab_ = false;
          column_ += chars_to_tab;
          ++offset_;
          --count;
        }
      } else {
        partial_tab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  void advance_to(uint32_t target) {
    if (target > offset_) advance_offset(target - offset_, false);
  }

  int32_t add_child(int32_t parent, BlockKind kind, uint32_t start_offset) {
    // Blocks left open from earlier lines below `parent` end here.
    opening_container_ = is_container(kind);
    opening_kind_ = kind;
    closing_parent_ = parent;
    while (!can_contain(block(closing_parent_).kind, kind)) closing_parent_ = block(closing_parent_).parent;
    close_up_to(parent);
    while (!can_contain(block(parent).kind, kind)) {
      int32_t up = block(parent).parent;
      finalize(parent);
      parent = up;
      tip_ = parent;
    }
    opening_container_ = false;
    opening_kind_ = BlockKind::Root;
    const int32_t depth = block(parent).depth + 1;
    const Point start = point_at(start_offset);
    int32_t index = static_cast<int32_t>(tree_.blocks.size());
    room_for_another(tree_.blocks);
    Block& child = tree_.blocks.emplace_back();
    child.kind = kind;
    child.parent = parent;
    child.depth = depth;
    child.start = start;
    if (!is_container(kind)) child.lines.begin = child.lines.end = static_cast<uint32_t>(tree_.lines.size());
    Block& p = block(parent);
    if (p.children.first < 0) p.children.first = index;
    p.children.last = index;
    tip_ = index;
    created_this_line_ = true;
    return index;
  }

  // Finalizes the open blocks from the innermost one up to (not including) `ancestor`.
  void close_up_to(int32_t ancestor) {
    while (tip_ != ancestor && tip_ > 0) {
      int32_t parent = block(tip_).parent;
      finalize(tip_);
      tip_ = parent;
    }
  }

  // Room for another block or line, which comes from the text up to the end of the current
  // line: the vector grows to what the whole text needs at the density so far (see
  // projected_room).
  template <class T>
  void room_for_another(std::vector<T>& items) {
    room_for_one(items, eol_end_, static_cast<double>(src_.size()) - eol_end_);
  }

  void add_line(int32_t index, uint32_t start) {
    Block& b = block(index);
    uint32_t virtual_spaces = 0;
    if (partial_tab_ && takes_raw_lines(b.kind)) {
      // The rest of a partly consumed tab counts as spaces in code.
      virtual_spaces = kTabStop - (column_ % kTabStop);
      start = offset_ + 1;
    }
    // A paragraph left empty by its definitions starts again at its next line.
    if (b.kind == BlockKind::Paragraph && b.lines.begin == b.lines.end) b.start = point_at(start);
    ContentLine line{start, line_end_, eol_end_};
    line.indent_start = offset_;
    if (virtual_spaces != 0) tree_.tab_rests.push_back({static_cast<uint32_t>(tree_.lines.size()), virtual_spaces});
    room_for_another(tree_.lines);
    tree_.lines.push_back(line);
    b.lines.end = static_cast<uint32_t>(tree_.lines.size());
    b.end = point_at(line_end_);
    b.has_end = true;
  }

  void resolve_definitions(Block& b) {
    if (b.lines.begin == b.lines.end) return;
    std::span<const ContentLine> lines(tree_.lines.data() + b.lines.begin, b.lines.end - b.lines.begin);
    if (src_[lines[0].start] != '[') return;
    std::vector<DefinitionMatch> found = parse_definitions(src_, lines);
    size_t used = 0;
    for (const DefinitionMatch& m : found) {
      // The definition ends on the line that holds its last byte.
      size_t first = used;
      while (used < lines.size() && !(m.end <= lines[used].end && m.end >= lines[used].start)) ++used;
      if (used >= lines.size()) break;
      DefinitionBlock d;
      d.label = tree_.add_definition_string(m.label);
      d.decoded_label = tree_.add_definition_string(m.decoded_label);
      d.identifier = tree_.add_definition_string(m.identifier);
      d.url = tree_.add_definition_string(m.url);
      if (m.title) {
        d.has_title = true;
        d.title = tree_.add_definition_string(*m.title);
      }
      d.start = Place(lines[first].start);
      d.end = Place(m.end);
      tree_.add_definition(b, d);
      ++used;
    }
    b.lines.begin += static_cast<uint32_t>(used);
    if (b.lines.begin < b.lines.end) {
      const ContentLine& l = tree_.lines[b.lines.begin];
      b.start = Place(l.start);
    }
  }

  void finalize(int32_t index) {
    Block& b = block(index);
    if (!b.open) return;
    b.open = false;
    switch (b.kind) {
      case BlockKind::Paragraph:
        resolve_definitions(b);
        break;
      case BlockKind::Item:
        // In a footnote definition, or when it ends in a fence or HTML block left open, an
        // item that its next sibling ends runs up to that sibling's content; one ending so that
        // another new container ends runs up to where that line's continued prefixes end.
        if (opening_kind_ == BlockKind::Item && b.parent == closing_parent_ &&
            (in_footnote(b.parent) || ends_in_open_block(b))) {
          b.end = point_at(sibling_content_);
          b.item_end_fixed = true;
        } else if (ended_by_new_container() && ends_in_open_block(b)) {
          b.end = point_at(continuation_end_);
          b.item_end_fixed = true;
        }
        break;
      case BlockKind::BlockQuote:
      case BlockKind::FootnoteDefinition:
        // A new container in a quote, or after a fence or HTML block left open in it, ends it
        // where the prefixes of the containers the line continues end (a footnote definition
        // then goes on past its last line ending).
        if (ends_at_continuation(b)) {
          b.end = point_at(continuation_end_);
          if (index == previous_footnote_blank_) spread_footnote_item(index);
        }
        break;
      case BlockKind::List: {
        // Quoted blank lines after the last item stay in the list: two of them spread it, and
        // so does one when a new container in a quote ends the list, whose range then runs up
        // to where the prefixes of the containers the line continues end (as it does after a
        // fence or HTML block left open).
        if (ends_at_continuation(b)) {
          b.end = point_at(continuation_end_);
          b.has_end = true;
          if (b.list.quote_blank_lines >= 1) b.spread = true;
        }
        if (b.list.quote_blank_lines >= 2) b.spread = true;
        break;
      }
      case BlockKind::IndentedCode: {
        // Trailing blank lines are not part of the code.
        while (b.lines.end > b.lines.begin) {
          const ContentLine& l = tree_.lines[b.lines.end - 1];
          if (!is_blank(src_.substr(l.start, l.end - l.start))) break;
          --b.lines.end;
        }
        break;
      }
      case BlockKind::FencedCode:
        if (!b.fence_closed && at_eof_ && !b.stops_before_last_line && !ends_before_final_quote_gap(b, b.lines.end > b.lines.begin ? tree_.lines[b.lines.end - 1] : tree_.fences[b.code.fence].line)) {
          b.closed_at_eof = true;
          b.end = tree_.eof;
        } else if (!b.fence_closed) {
          // Ended with its container: the range stops at the end of its last line, and takes
          // that line's ending too when the next line opens a container.
          const ContentLine& end_line = b.lines.end > b.lines.begin ? tree_.lines[b.lines.end - 1] : tree_.fences[b.code.fence].line;
          if ((opening_container_ || b.stops_before_last_line) && end_line.eol_end > end_line.end) {
            b.end = Place(end_line.eol_end);
            b.end_takes_line_ending = true;
          } else
            b.end = Place(end_line.end);
        }
        break;
      case BlockKind::Html:
        // Kinds 1 to 5 that a new container ends before their end condition take their last
        // line ending, as they do when the document's last line leaves them.
        if (opening_container_ && b.html_kind <= 5) b.stops_before_last_line = true;
        if (b.stops_before_last_line && b.lines.end > b.lines.begin) {
          const ContentLine& last = tree_.lines[b.lines.end - 1];
          b.end = Place(last.eol_end);
        }
        // Kinds 1 to 5 without their end condition run to the end of the document.
        if (at_eof_ && b.html_kind <= 5 && !b.stops_before_last_line && !(b.lines.end > b.lines.begin && ends_before_final_quote_gap(b, tree_.lines[b.lines.end - 1]))) {
          b.closed_at_eof = true;
          b.end = tree_.eof;
        }
        break;
      default:
        break;
    }
  }

  // Whether an open block in a quote has its last line ended by the document's final line
  // ending: the empty rest of the document carries no quote marker, so it ends the quote and
  // the block with it at the end of that last line.
  bool ends_before_final_quote_gap(const Block& b, const ContentLine& last) {
    if (last.eol_end != src_.size() || last.eol_end == last.end) return false;
    for (int32_t up = b.parent; up > 0; up = block(up).parent)
      if (block(up).kind == BlockKind::BlockQuote) return true;
    return false;
  }

  // A blank quoted line that ends the document, with no line ending after it, is kept by
  // the quotes, lists and footnote definitions below the deepest quote it continues that were still
  // open when it began, even those it does not continue.
  void mark_final_quoted_blank(int32_t last_matched) {
    find_first_nonspace();
    if (!blank_ || offset_ != line_end_ || partial_tab_) return;
    int32_t quote = -1;
    for (int32_t up = last_matched; up > 0; up = block(up).parent)
      if (block(up).kind == BlockKind::BlockQuote) {
        quote = up;
        break;
      }
    if (quote < 0) return;
    int32_t innermost = -1;
    for (int32_t i = block(quote).children.last; i >= 0 && block(i).open;
         i = is_container(block(i).kind) ? block(i).children.last : -1) {
      if (block(i).kind == BlockKind::BlockQuote || block(i).kind == BlockKind::FootnoteDefinition ||
          block(i).kind == BlockKind::List)
        runs_to_eof_.push_back(i);
      if (block(i).kind == BlockKind::FootnoteDefinition || block(i).kind == BlockKind::List) innermost = i;
      if (i == previous_footnote_blank_) spread_footnote_item(i);
    }
    // The line counts as a blank line of the innermost of those lists, when no footnote
    // definition lies inside it, unless it continues that list (extend_lists_in_quotes counts
    // it then).
    int32_t up = last_matched;
    while (up > 0 && up != innermost) up = block(up).parent;
    if (innermost >= 0 && up != innermost && block(innermost).kind == BlockKind::List)
      ++block(innermost).list.quote_blank_lines;
  }

  // Whether the blocks being closed are ended by a new container other than an item.
  bool ended_by_new_container() const { return opening_container_ && opening_kind_ != BlockKind::Item; }

  // Whether such a container ends `b` where the prefixes of the containers the line
  // continues end: when it opens in a quote (or in a block inside one), or when the last
  // block in `b` is a fence or HTML block left open.
  bool ends_at_continuation(const Block& b) {
    if (!ended_by_new_container()) return false;
    if (ends_in_open_block(b)) return true;
    for (int32_t up = closing_parent_; up > 0; up = block(up).parent)
      if (block(up).kind == BlockKind::BlockQuote) return true;
    return false;
  }

  // Whether the last block inside `b`, however deep, is a fence or an HTML block that was
  // left open and is ended by the container now opening (it then took its last line ending).
  bool ends_in_open_block(const Block& b) {
    const Block* last = &b;
    while (is_container(last->kind) && last->children.last >= 0) last = &block(last->children.last);
    return (last->kind == BlockKind::FencedCode && last->end_takes_line_ending) ||
           (last->kind == BlockKind::Html && last->stops_before_last_line);
  }

  // Whether the list lies in a footnote definition (with only lists and items between).
  bool in_footnote(int32_t list) {
    int32_t up = list;
    while (up > 0 && (block(up).kind == BlockKind::List || block(up).kind == BlockKind::Item)) up = block(up).parent;
    return block(up).kind == BlockKind::FootnoteDefinition;
  }

  std::string_view line_text(const ContentLine& l) const { return src_.substr(l.start, l.end - l.start); }

  bool footnotes_on() const { return options_.gfm_footnote; }

  // Header cells of a table candidate: the paragraph's last line.
  size_t header_cells(const Block& paragraph) const {
    const ContentLine& l = tree_.lines[paragraph.lines.end - 1];
    std::string_view row = src_.substr(l.start, l.end - l.start);
    if (row.find_first_not_of(" \t") == row.find_last_not_of(" \t") && row[0] == '|') return 0;  // a lone pipe
    return scan_table_row(row).cells();
  }

  // One line: continue the open containers, open new blocks, then add the rest of the line
  // to the innermost block.
  void process_line() {
    start_line();
    int32_t container = 0;
    if (!continue_containers(container)) return;
    const int32_t last_matched = container;
    continuation_end_ = offset_;
    if (line_end_ == src_.size() && eol_end_ == line_end_) mark_final_quoted_blank(last_matched);
    const bool consumed = open_new_blocks(container, last_matched);
    add_line_rest(container, last_matched, consumed);
  }

  void start_line() {
    offset_ = parse_start_;
    column_ = 0;
    partial_tab_ = false;
    created_this_line_ = false;
    new_item_list_ = -1;
    new_item_ = -1;
    empty_footnote_ = -1;
    previous_footnote_blank_ = footnote_blank_;
    footnote_blank_ = -1;
    code_line_deep_ = false;
  }

  // How the line continues one open block.
  enum class Continuation { Matched, Unmatched, LineTaken };

  // Walks down the last open children from the root as long as the line continues them;
  // `container` ends at the deepest one it continues. False when a closing fence took the
  // whole line.
  bool continue_containers(int32_t& container) {
    for (;;) {
      if (!is_container(block(container).kind)) return true;
      const int32_t child = block(container).children.last;
      if (child < 0 || !block(child).open) return true;
      find_first_nonspace();
      switch (continue_block(child)) {
        case Continuation::Matched: container = child; break;
        case Continuation::Unmatched: return true;
        case Continuation::LineTaken: return false;
      }
    }
  }

  Continuation continue_block(int32_t child) {
    Block& b = block(child);
    const auto matched = [](bool m) { return m ? Continuation::Matched : Continuation::Unmatched; };
    switch (b.kind) {
      case BlockKind::BlockQuote:
        if (indent_ >= kCodeIndent || peek(first_nonspace_) != '>') return Continuation::Unmatched;
        advance_to(first_nonspace_ + 1);
        if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
        b.end = point_at(line_end_);
        return Continuation::Matched;
      case BlockKind::Item:
        if (const uint32_t content_indent = b.marker_offset + b.padding; indent_ >= content_indent) {
          advance_offset(content_indent, true);
          if (!blank_) block(b.parent).list.quote_blank_lines = 0;
          return Continuation::Matched;
        }
        if (blank_ && b.children.first >= 0) advance_to(first_nonspace_);
        return matched(blank_ && b.children.first >= 0);
      case BlockKind::FootnoteDefinition:
        if (indent_ >= kCodeIndent) {
          advance_offset(kCodeIndent, true);
          if (child == previous_footnote_blank_) spread_footnote_item(child);
          return Continuation::Matched;
        }
        if (blank_) advance_to(first_nonspace_);
        return matched(blank_);
      case BlockKind::List:
        return Continuation::Matched;
      case BlockKind::FencedCode:
        if (indent_ < kCodeIndent &&
            scan_fence_close(src_.substr(first_nonspace_, line_end_ - first_nonspace_), b.fence_marker,
                             tree_.fences[b.code.fence].length)) {
          b.fence_closed = true;
          b.end = point_at(line_end_);
          b.has_end = true;
          close_up_to(child);
          tip_ = b.parent;
          finalize(child);
          return Continuation::LineTaken;
        }
        for (uint32_t i = b.fence_indent; i > 0 && is_space_or_tab(peek(offset_)); --i) advance_offset(1, true);
        return Continuation::Matched;
      case BlockKind::IndentedCode:
        if (indent_ >= kCodeIndent) {
          advance_offset(kCodeIndent, true);
          code_line_deep_ = true;
          return Continuation::Matched;
        }
        if (blank_) advance_to(first_nonspace_);
        return matched(blank_);
      case BlockKind::Html:
        return matched(!(blank_ && b.html_kind >= 6));
      case BlockKind::Paragraph:
      case BlockKind::Table:
        return matched(!blank_);
      default:
        return Continuation::Unmatched;
    }
  }

  // What the line looks like at the current position, for the attempts to open a block.
  struct Position {
    int32_t last_matched;  // the deepest container the line continued
    bool after_paragraph;  // the line continued every container of an open paragraph
    bool maybe_lazy;       // no container opened yet on a line that may continue a paragraph
    bool indented = false;
    bool can_nest = false;
    bool in_paragraph = false;
    char c = 0;
    std::string_view rest{};
  };

  // What an attempt to open a block did: nothing; opened a container (look for more blocks
  // after its marker); opened a leaf that takes the rest of the line as content; or opened a
  // leaf that took the whole line.
  enum class Opened { Nothing, Container, Leaf, LineTaken };

  // Opens the blocks that begin on the line inside `container`, which ends at the innermost
  // one. True when a leaf took the whole line.
  bool open_new_blocks(int32_t& container, int32_t last_matched) {
    const bool maybe_lazy = block(tip_).kind == BlockKind::Paragraph;
    // When a line continues every container of an open paragraph, the containers it opens
    // all interrupt that paragraph: a list inside them keeps the rules of one that interrupts.
    Position at{last_matched, maybe_lazy && last_matched == tip_, maybe_lazy};
    while (!takes_raw_lines(block(container).kind)) {
      find_first_nonspace();
      at.indented = indent_ >= kCodeIndent;
      at.rest = src_.substr(first_nonspace_, line_end_ - first_nonspace_);
      at.can_nest = block(container).depth < kMaxContainerDepth;
      at.in_paragraph = block(container).kind == BlockKind::Paragraph;
      at.c = peek(first_nonspace_);
      const Opened opened = open_block(container, at);
      if (opened == Opened::Container) {
        at.maybe_lazy = false;
        continue;
      }
      return opened == Opened::LineTaken;
    }
    return false;
  }

  // Tries the block starts in the order that decides between them.
  Opened open_block(int32_t& container, const Position& at) {
    using Attempt = Opened (Parser::*)(int32_t&, const Position&);
    static constexpr Attempt attempts[] = {
        &Parser::open_block_quote, &Parser::open_atx_heading,     &Parser::open_fenced_code,
        &Parser::open_html_block,  &Parser::open_setext_heading,  &Parser::open_thematic_break,
        &Parser::open_footnote_definition, &Parser::open_list_item, &Parser::open_indented_code,
        &Parser::open_table,
    };
    for (const Attempt attempt : attempts) {
      const Opened opened = (this->*attempt)(container, at);
      if (opened != Opened::Nothing) return opened;
    }
    return Opened::Nothing;
  }

  Opened open_block_quote(int32_t& container, const Position& at) {
    if (at.indented || at.c != '>' || !at.can_nest) return Opened::Nothing;
    const uint32_t start = first_nonspace_;
    advance_to(first_nonspace_ + 1);
    if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
    container = add_child(container, BlockKind::BlockQuote, start);
    block(container).end = point_at(line_end_);
    return Opened::Container;
  }

  Opened open_atx_heading(int32_t& container, const Position& at) {
    if (at.indented || at.c != '#') return Opened::Nothing;
    const auto atx = scan_atx_heading(at.rest);
    if (!atx) return Opened::Nothing;
    container = add_child(container, BlockKind::Heading, first_nonspace_);
    Block& h = block(container);
    h.heading_depth = atx->depth;
    const uint32_t begin = first_nonspace_ + static_cast<uint32_t>(atx->content_begin);
    const uint32_t end = first_nonspace_ + static_cast<uint32_t>(atx->content_end);
    room_for_another(tree_.lines);
    tree_.lines.push_back(ContentLine{begin, end, end});
    h.lines.end = static_cast<uint32_t>(tree_.lines.size());
    h.end = point_at(line_end_);
    h.has_end = true;
    advance_to(line_end_);
    return Opened::LineTaken;
  }

  Opened open_fenced_code(int32_t& container, const Position& at) {
    if (at.indented || (at.c != '`' && at.c != '~')) return Opened::Nothing;
    const auto fence = scan_fence_open(at.rest);
    if (!fence) return Opened::Nothing;
    container = add_child(container, BlockKind::FencedCode, first_nonspace_);
    Block& f = block(container);
    f.fence_marker = fence->marker;
    f.fence_indent = indent_;
    f.code.fence = static_cast<uint32_t>(tree_.fences.size());
    tree_.fences.push_back(Fence{ContentLine{first_nonspace_, line_end_, eol_end_}, static_cast<uint32_t>(fence->length),
                                 first_nonspace_ + static_cast<uint32_t>(fence->info_begin),
                                 first_nonspace_ + static_cast<uint32_t>(fence->info_end)});
    f.end = point_at(line_end_);
    f.has_end = true;
    advance_to(line_end_);
    return Opened::LineTaken;
  }

  Opened open_html_block(int32_t& container, const Position& at) {
    if (at.indented || at.c != '<') return Opened::Nothing;
    const int kind = scan_html_block_start(at.rest, at.in_paragraph);
    if (kind == 0) return Opened::Nothing;
    container = add_child(container, BlockKind::Html, offset_);
    block(container).html_kind = kind;
    return Opened::Leaf;
  }

  // An underline turns the paragraph into a heading, unless link reference definitions took
  // all of its lines.
  Opened open_setext_heading(int32_t& container, const Position& at) {
    if (at.indented || !at.in_paragraph || (at.c != '=' && at.c != '-')) return Opened::Nothing;
    const int level = scan_setext_underline(at.rest);
    if (level == 0) return Opened::Nothing;
    Block& p = block(container);
    const Place paragraph_start = p.start;
    resolve_definitions(p);
    if (p.lines.begin >= p.lines.end) return Opened::Nothing;
    p.kind = BlockKind::Heading;
    p.start = paragraph_start;
    p.heading_depth = level;
    p.end = point_at(line_end_);
    advance_to(line_end_);
    const int32_t parent = p.parent;
    finalize(container);
    tip_ = parent;
    container = parent;
    return Opened::LineTaken;
  }

  Opened open_thematic_break(int32_t& container, const Position& at) {
    if (at.indented || (at.c != '*' && at.c != '-' && at.c != '_') || !scan_thematic_break(at.rest))
      return Opened::Nothing;
    container = add_child(container, BlockKind::ThematicBreak, first_nonspace_);
    block(container).end = point_at(line_end_);
    block(container).has_end = true;
    advance_to(line_end_);
    return Opened::LineTaken;
  }

  Opened open_footnote_definition(int32_t& container, const Position& at) {
    if (at.indented || at.c != '[' || !footnotes_on() || !at.can_nest) return Opened::Nothing;
    const auto label_end = scan_footnote_definition(at.rest);
    if (!label_end) return Opened::Nothing;
    const uint32_t start = first_nonspace_;
    container = add_child(container, BlockKind::FootnoteDefinition, start);
    Block& f = block(container);
    f.footnote.label_begin = start + 2;
    f.footnote.label_end = start + static_cast<uint32_t>(*label_end);
    f.end = point_at(line_end_);
    // The content begins after all the blanks that follow the colon.
    uint32_t content = start + static_cast<uint32_t>(*label_end) + 2;
    while (content < line_end_ && is_space_or_tab(src_[content])) ++content;
    if (content == line_end_) empty_footnote_ = container;
    advance_to(content);
    return Opened::Container;
  }

  // A list marker opens an item, and a list unless it continues the list `container` is.
  Opened open_list_item(int32_t& container, const Position& at) {
    if (at.indented || !at.can_nest || block(container).depth + 1 >= kMaxContainerDepth) return Opened::Nothing;
    const auto marker = scan_list_marker(at.rest);
    if (!marker) return Opened::Nothing;
    const bool rest_blank = is_blank(at.rest.substr(marker->width));
    const bool interrupting = at.in_paragraph || (at.after_paragraph && container != at.last_matched);
    if (interrupting && (rest_blank || (marker->ordered && marker->start != 1))) return Opened::Nothing;
    const uint32_t marker_start = first_nonspace_;
    const uint32_t marker_indent = indent_;
    advance_to(first_nonspace_ + static_cast<uint32_t>(marker->width));
    const uint32_t padding = item_padding(static_cast<uint32_t>(marker->width));
    Block& cur = block(container);
    const bool continues = cur.kind == BlockKind::List && cur.ordered == marker->ordered &&
                           cur.marker == marker->marker;
    if (continues) cur.list.quote_blank_lines = 0;
    if (!continues) {
      container = add_child(container, BlockKind::List, marker_start);
      Block& list = block(container);
      list.ordered = marker->ordered;
      list.marker = marker->marker;
      list.list.number = marker->start;
    }
    if (new_item_list_ < 0) new_item_list_ = container;  // the outermost one counts
    // An empty item's content starts at the end of its marker.
    sibling_content_ = rest_blank ? marker_start + static_cast<uint32_t>(marker->width) : offset_;
    container = add_child(container, BlockKind::Item, marker_start);
    Block& item = block(container);
    item.marker_offset = marker_indent;
    item.padding = padding;
    item.end = point_at(line_end_);
    new_item_ = container;
    return Opened::Container;
  }

  // The columns from the marker's start to its content, with the position moved to the
  // content: 1 to 4 blanks after the marker belong to it; none, 5 or more, or a blank rest
  // leave one column of them (a tab may be taken partly).
  uint32_t item_padding(uint32_t marker_width) {
    const uint32_t save_offset = offset_, save_column = column_;
    const bool save_partial = partial_tab_;
    while (column_ - save_column <= 5 && is_space_or_tab(peek(offset_))) advance_offset(1, true);
    const uint32_t spaces = column_ - save_column;
    if (spaces >= 1 && spaces < 5 && offset_ < line_end_) return marker_width + spaces;
    offset_ = save_offset;
    column_ = save_column;
    partial_tab_ = save_partial;
    if (spaces > 0) advance_offset(1, true);
    return marker_width + 1;
  }

  Opened open_indented_code(int32_t& container, const Position& at) {
    if (!at.indented || at.maybe_lazy || blank_) return Opened::Nothing;
    const uint32_t start = partial_tab_ ? offset_ + 1 : offset_;
    advance_offset(kCodeIndent, true);
    container = add_child(container, BlockKind::IndentedCode, start);
    return Opened::Leaf;
  }

  // A delimiter row under a paragraph whose last line has as many cells starts a table.
  Opened open_table(int32_t& container, const Position& at) {
    if (at.indented || !at.in_paragraph || !options_.gfm_table || blank_) return Opened::Nothing;
    auto align = scan_table_delimiter_row(at.rest);
    if (!align) return Opened::Nothing;
    const Block& p = block(container);
    if (p.lines.end <= p.lines.begin || header_cells(p) != align->size()) return Opened::Nothing;
    start_table(container, std::move(*align));
    container = tip_;
    advance_to(line_end_);
    return Opened::LineTaken;
  }

  // Adds what is left of the line to the innermost block: a lazy paragraph line, code or
  // HTML content, a paragraph line, or a new paragraph; then keeps the blank-line records.
  void add_line_rest(int32_t container, int32_t last_matched, bool consumed) {
    find_first_nonspace();
    const int32_t tip_before = tip_;
    if (!created_this_line_ && tip_before != last_matched && container == last_matched && !blank_ &&
        block(tip_before).kind == BlockKind::Paragraph && block(tip_before).open) {
      // Lazy continuation of a paragraph.
      add_line(tip_before, first_nonspace_);
      resolve_blank(last_matched);
      return;
    }
    close_up_to(container);
    Block& c = block(container);
    if (consumed) {
      if (c.kind == BlockKind::Heading || c.kind == BlockKind::ThematicBreak) {
        int32_t parent = c.parent;
        finalize(container);
        tip_ = parent;
      }
      resolve_blank(last_matched);
      return;
    }
    add_content(container);
    if (blank_) {
      // A block opened on the line (an empty item, a quote, a footnote definition with
      // nothing after its label) is content after the blank lines before it.
      if (created_this_line_) resolve_blank(last_matched);
      bool first_blank = pending_blank_ < 0;
      note_blank(container);
      // (A line that opens a block is no blank line of the lists around it.)
      int32_t owner = created_this_line_ ? -1 : extend_lists_in_quotes(last_matched);
      if (first_blank && pending_blank_ >= 0) pending_blank_list_ = owner;
      note_footnote_blank(container);
    } else {
      resolve_blank(last_matched);
    }
  }

  // The line's content into `container` by its kind.
  void add_content(int32_t container) {
    Block& c = block(container);
    switch (c.kind) {
      case BlockKind::IndentedCode: {
        // Blank lines shallower than the code indent do not extend the code's range.
        Place before = c.end;
        bool deep = code_line_deep_ || !blank_ || !c.has_end;
        add_line(container, offset_);
        if (!deep) block(container).end = before;
        break;
      }
      case BlockKind::FencedCode:
      case BlockKind::Html:
        // A last line that its containers' markers fill leaves the open block before it.
        if (offset_ == line_end_ && line_end_ == src_.size() && eol_end_ == line_end_ && container > 0 &&
            c.parent > 0) {
          c.stops_before_last_line = true;
          // Its containers keep the last line.
          for (int32_t up = c.parent; up > 0; up = block(up).parent) {
            if (block(up).kind == BlockKind::Item) block(up).item_end_fixed = true;
            runs_to_eof_.push_back(up);
          }
          break;
        }
        add_line(container, offset_);
        if (c.kind == BlockKind::FencedCode) break;
        if (c.html_kind <= 5 && scan_html_block_end(src_.substr(offset_, line_end_ - offset_), c.html_kind)) {
          int32_t parent = c.parent;
          finalize(container);
          tip_ = parent;
        }
        break;
      case BlockKind::Paragraph:
      case BlockKind::Table:
        if (!blank_) add_line(container, first_nonspace_);
        break;
      default:
        if (!blank_) {
          int32_t p = add_child(container, BlockKind::Paragraph, first_nonspace_);
          add_line(p, first_nonspace_);
        }
        break;
    }
  }

  void start_table(int32_t paragraph, std::vector<Align> align) {
    Block& p = block(paragraph);
    uint32_t header = p.lines.end - 1;
    int32_t table;
    if (p.lines.end - p.lines.begin == 1 && p.leaf.definitions_count == 0) {
      p.kind = BlockKind::Table;
      table = paragraph;
    } else {
      p.lines.end = header;
      const ContentLine& prev = tree_.lines[header - 1];
      p.end = Place(prev.end);
      int32_t parent = p.parent;
      tip_ = paragraph;
      close_up_to(parent);
      table = add_child(parent, BlockKind::Table, tree_.lines[header].start);
      const ContentLine& h = tree_.lines[header];
      block(table).start = Place(h.start);
      block(table).lines.begin = header;
    }
    Block& t = block(table);
    t.table.align_begin = static_cast<uint32_t>(tree_.aligns.size());
    t.table.align_count = static_cast<uint32_t>(align.size());
    tree_.aligns.insert(tree_.aligns.end(), align.begin(), align.end());
    // The delimiter row is kept as the table's second line.
    room_for_another(tree_.lines);
    tree_.lines.push_back(ContentLine{first_nonspace_, line_end_, eol_end_});
    t.lines.end = static_cast<uint32_t>(tree_.lines.size());
    t.end = point_at(line_end_);
    t.has_end = true;
    tip_ = table;
  }

  // A blank line inside a block quote that a list or footnote definition goes on through
  // counts in its range (but not in a list item's). The line lies in the innermost such list,
  // whose blank lines it counts, or footnote definition: that block is returned (-1 when
  // there is none).
  int32_t extend_lists_in_quotes(int32_t last_matched) {
    bool in_quote = false;
    for (int32_t y = last_matched; y > 0; y = block(y).parent)
      if (block(y).kind == BlockKind::BlockQuote) in_quote = true;
    if (!in_quote) return -1;
    int32_t owner = -1;
    bool below_quote = false;
    for (int32_t y = last_matched; y > 0; y = block(y).parent) {
      Block& b = block(y);
      if (b.kind == BlockKind::BlockQuote) break;
      if (b.kind == BlockKind::Item) below_quote = true;
      if (b.kind == BlockKind::FootnoteDefinition) {
        b.end = point_at(line_end_);
        if (y == previous_footnote_blank_) spread_footnote_item(y);
        if (owner < 0) owner = y;
      }
      if (b.kind == BlockKind::List && b.open && (below_quote || y == last_matched)) {
        b.end = point_at(line_end_);
        b.has_end = true;
        if (owner < 0) {
          owner = y;
          if (!blank_in_open_block()) ++b.list.quote_blank_lines;
        }
      }
    }
    return owner;
  }

  // A blank line whose ending a footnote definition goes on past (with content, or over a
  // quoted blank line) spreads the item that holds the definition; the rest of the
  // definition's first line counts as such a blank line. The item is decided on a later line.
  void note_footnote_blank(int32_t container) {
    if (eol_end_ == line_end_) return;
    int32_t y = container;
    while (y > 0 && !is_container(block(y).kind)) y = block(y).parent;
    if (y > 0 && block(y).kind == BlockKind::FootnoteDefinition && block(block(y).parent).kind == BlockKind::Item)
      footnote_blank_ = y;
  }

  void spread_footnote_item(int32_t footnote) {
    previous_footnote_blank_ = -1;
    block(block(footnote).parent).spread = true;
  }

  // Whether the blank line is content of a fence or an HTML block that it does not end.
  bool blank_in_open_block() {
    const Block& tip = block(tip_);
    return tip.open && (tip.kind == BlockKind::FencedCode || (tip.kind == BlockKind::Html && tip.html_kind <= 5));
  }

  // A blank line: remember the container it lies in, to decide list spread when content
  // follows.
  void note_blank(int32_t container) {
    if (blank_in_open_block()) return;
    if (container == new_item_) return;  // the rest of an item's first line
    if (container == empty_footnote_) return;  // ... or of a footnote definition's
    if (pending_blank_ < 0) pending_blank_ = container;
    if (block(container).kind == BlockKind::IndentedCode) pending_blank_ = container;
  }

  // Content after blank lines: a blank between the blocks of one item spreads the item; a
  // blank between two items spreads the list.
  void resolve_blank(int32_t last_matched) {
    if (pending_blank_ < 0) return;
    int32_t pending = pending_blank_;
    pending_blank_ = -1;
    int32_t x = last_matched;
    if (block(x).kind == BlockKind::IndentedCode && block(x).open) return;  // blank inside code
    while (!is_container(block(x).kind)) x = block(x).parent;
    if (block(x).kind == BlockKind::List && new_item_list_ != x) x = block(x).parent;
    for (int32_t y = pending; y >= 0 && y != x; y = block(y).parent)
      if (block(y).kind == BlockKind::BlockQuote) return;
    // A quoted blank line that a list inside `x` ran over belongs to that list.
    for (int32_t y = pending_blank_list_; y > 0 && y != x; y = block(y).parent)
      if (block(y).parent == x) return;
    Block& target = block(x);
    if (target.kind == BlockKind::Item) target.spread = true;
    if (target.kind == BlockKind::List && new_item_list_ == x) target.spread = true;
  }

  std::string_view src_;
  const Options& options_;
  BlockTree& tree_;
  int32_t tip_ = 0;
  bool at_eof_ = false;
  std::vector<int32_t> runs_to_eof_;  // blocks whose range ends at the end of the document
  bool created_this_line_ = false;
  int32_t new_item_list_ = -1;
  int32_t new_item_ = -1;
  int32_t pending_blank_ = -1;
  int32_t pending_blank_list_ = -1;  // the list or footnote definition in a quote that ran over that blank line
  int32_t empty_footnote_ = -1;      // a footnote definition with nothing after its label on this line
  int32_t footnote_blank_ = -1;      // a footnote definition in an item that holds this line's blank ending
  int32_t previous_footnote_blank_ = -1;  // ... the previous line's
  uint32_t continuation_end_ = 0;  // where the prefixes of the containers the line continues end
  uint32_t sibling_content_ = 0;  // where the content of the item being opened starts
  bool code_line_deep_ = false;  // the line reached the indented code's indentation
  bool opening_container_ = false;  // blocks are being closed for a container that starts
  BlockKind opening_kind_ = BlockKind::Root;  // ... of this kind
  int32_t closing_parent_ = -1;      // ... in this block

  // The current line.
  uint32_t line_no_ = 1;
  uint32_t next_lf_ = 0;  // the first "\n" at or after the current line's start (or the end)
  uint32_t next_cr_ = 0;  // the same for "\r"
  uint32_t physical_line_start_ = 0;
  uint32_t parse_start_ = 0;
  uint32_t line_end_ = 0;
  uint32_t eol_end_ = 0;
  uint32_t offset_ = 0;
  uint32_t column_ = 0;
  bool partial_tab_ = false;
  uint32_t first_nonspace_ = 0;
  uint32_t first_nonspace_column_ = 0;
  uint32_t indent_ = 0;
  bool blank_ = false;
};

}  // namespace

void parse_blocks(BlockTree& into, std::string_view source, const Options& options, uint32_t body_offset,
                  uint32_t body_line, uint32_t body_line_start) {
  Parser parser(into, source, options);
  parser.run(body_offset, body_line, body_line_start);
}

}  // namespace markdown::detail
