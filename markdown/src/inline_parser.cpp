// The inline parser: code spans, autolinks, inline HTML, escapes and character references,
// hard and soft line breaks, links and images with the bracket stack, emphasis, strong and
// strikethrough with the delimiter stack, footnote calls and autolink literals.
//
// Inlines are first collected as a flat list of nodes in an arena (delimiter runs and
// brackets as text nodes, unless no bracket can open anything); closing brackets and the
// final emphasis pass wrap ranges of that list into container nodes. Nothing recurses on the
// input's nesting except the final conversion to JSON, whose depth kMaxInlineNesting bounds.
#include <algorithm>
#include <array>
#include <concepts>
#include <memory>

#include "inline_common.h"
#include "room.h"

namespace markdown::detail {
namespace {

enum class Kind : uint8_t {
  root,
  text,
  emphasis,
  strong,
  del,
  inline_code,
  line_break,
  link,
  image,
  link_reference,
  image_reference,
  footnote_reference,
  html,
  // A container nested too deep: its delimiters stand as text around its children.
  unwrapped,
};


// A growing array in chunks of a fixed size: appending never moves what is there, so a large
// parse holds its records once, without the copy (and the unused half) of a doubling vector.
template <class T>
class Chunked {
 public:
  T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return chunks_.size() * kChunk; }
  T& emplace_back() {
    if (size_ == capacity()) chunks_.push_back(std::make_unique<T[]>(kChunk));
    T& t = (*this)[size_++];
    t = T();
    return t;
  }
  void push_back(const T& value) { emplace_back() = value; }
  T& back() { return (*this)[size_ - 1]; }
  // Gives back the last chunk once two lie unused: a list that shrinks holds no more than it
  // needs and one chunk, however long it was before.
  void pop_back() {
    --size_;
    if (capacity() - size_ >= 2 * kChunk) chunks_.pop_back();
  }
  void clear() { size_ = 0; }
  // Keeps the first `size` items and gives back the chunks past them but one.
  void truncate(size_t size) {
    size_ = size;
    const size_t kept = std::min(chunks_.size(), (size + kChunk - 1) / kChunk + 1);
    chunks_.resize(kept);
  }
  // Empties it and gives its chunks back.
  void release() {
    std::vector<std::unique_ptr<T[]>>().swap(chunks_);
    size_ = 0;
  }

 private:
  static constexpr size_t kShift = 9;
  static constexpr size_t kChunk = size_t{1} << kShift;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

// What only links, images, references and footnote calls carry; kept apart so that text
// nodes stay small. Its strings lie in the parse's string buffer.
struct LinkData {
  Str url;  // links and images
  Str title;
  Str label;  // references and footnote calls: the decoded label
  Str identifier;
  // Links: the range of their children (the brackets and the destination lie outside it).
  uint32_t content_start = 0;
  uint32_t content_end = 0;
  ReferenceType reference_type = ReferenceType::shortcut;
  bool has_title = false;
};

inline constexpr uint32_t kNoLink = UINT32_MAX;

struct Node {
  Kind kind = Kind::text;
  bool drops_trailing_space : 1 = false;  // a soft break's text: spaces before the line ending are not in the value
  bool raw_value : 1 = false;  // text whose value keeps escapes and references as written (autolink labels)
  // The text of a delimiter run on the delimiter list (see InlineParser::delimiter_run): whether
  // it can open and close, whether it was looked at as a closer (see InlineParser::match_closers).
  bool on_list : 1 = false;
  bool can_open : 1 = false;
  bool can_close : 1 = false;
  bool considered : 1 = false;
  uint8_t marker : 2 = 0;  // its marker (see InlineParser::marker_index), which its range may no longer hold once used up
  // Containers: how deep containers nest in it, itself included (at most 255).
  uint8_t height = 0;
  // Emphasis, strong and delete: the length of the delimiter runs on either side of their
  // children.
  uint8_t delimiter_length = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  int32_t parent = -1;
  int32_t prev = -1;
  int32_t next = -1;
  // The first child of a parent (containers, images and the root). Inline code and html hold
  // there instead the offset of their value in the parse's string buffer, and the text of a
  // delimiter run on the list the run before it there (-1: none). A text node's value is that of
  // its range, read from the text when the tree is written (see append_text_value).
  int32_t first = -1;
  // What only some kinds have: the root's last child (the only parent appended to after it is
  // made), the LinkData of links, images, references and footnote calls, the size of the
  // value of inline code and html, the run after a delimiter run on the list (UINT32_MAX: none).
  // A text of brackets makes a node for about every two of its bytes, and of delimiter runs a
  // node for each run, so that each node takes 32 bytes and a run no more.
  uint32_t slot = UINT32_MAX;

  uint32_t link() const { return slot; }
  Str value() const { return Str{static_cast<uint32_t>(first), slot}; }
  void set_value(Str range) {
    first = static_cast<int32_t>(range.offset);
    slot = range.size;
  }
};
static_assert(sizeof(Node) == 32);

using Nodes = Chunked<Node>;

// Links, images, references and footnote calls, which have LinkData.
bool has_link_data(Kind kind) {
  return kind == Kind::link || kind == Kind::image || kind == Kind::link_reference || kind == Kind::image_reference ||
         kind == Kind::footnote_reference;
}

bool is_container(Kind kind) {
  return kind == Kind::emphasis || kind == Kind::strong || kind == Kind::del || kind == Kind::link ||
         kind == Kind::link_reference;
}

// The node arena's sibling lists: every node is linked to its parent and neighbours. Only the
// root keeps its last child; a container gets its children once, when it is made.
int32_t root_last(const Nodes& nodes) { return static_cast<int32_t>(nodes[0].slot); }
void set_root_last(Nodes& nodes, int32_t id) { nodes[0].slot = static_cast<uint32_t>(id); }

// Appends `child` as the last child of the root.
void append_to_root(Nodes& nodes, int32_t child) {
  Node& c = nodes[child];
  const int32_t last = root_last(nodes);
  c.parent = 0;
  c.prev = last;
  c.next = -1;
  if (last != -1) {
    nodes[last].next = child;
  } else {
    nodes[0].first = child;
  }
  set_root_last(nodes, child);
}

// Links `child` next to `anchor`: after it, or before it.
void link_beside(Nodes& nodes, int32_t anchor, int32_t child, bool after) {
  Node& a = nodes[anchor];
  Node& c = nodes[child];
  c.parent = a.parent;
  c.prev = after ? anchor : a.prev;
  c.next = after ? a.next : anchor;
  if (c.prev != -1) {
    nodes[c.prev].next = child;
  } else {
    nodes[a.parent].first = child;
  }
  if (c.next != -1) {
    nodes[c.next].prev = child;
  } else if (a.parent == 0) {
    set_root_last(nodes, child);
  }
}

void unlink(Nodes& nodes, int32_t id) {
  Node& n = nodes[id];
  if (n.prev != -1) {
    nodes[n.prev].next = n.next;
  } else if (n.parent != -1) {
    nodes[n.parent].first = n.next;
  }
  if (n.next != -1) {
    nodes[n.next].prev = n.prev;
  } else if (n.parent == 0) {
    set_root_last(nodes, n.prev);
  }
  n.prev = n.next = n.parent = -1;
}

struct Bracket {
  int32_t node = -1;  // the "[" or "![" text node, which starts where the opener does
  int32_t previous_delimiter = -1;  // the last delimiter run on the list when it was pushed
  bool image = false;
  bool active = true;
};

// Characters that may start something other than plain text.
enum SpecialSet : unsigned { kBase = 0, kTilde = 1, kLiteral = 2 };

constexpr std::array<std::array<bool, 256>, 4> make_special_tables() {
  std::array<std::array<bool, 256>, 4> tables{};
  for (unsigned set = 0; set < 4; ++set) {
    for (unsigned char c : std::string_view("\n\\&`<*_[]!")) tables[set][c] = true;
    if (set & kTilde) tables[set]['~'] = true;
    if (set & kLiteral) {
      for (unsigned c = 0; c < 256; ++c) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
            c == '.' || c == '_') {
          tables[set][c] = true;
        }
      }
    }
  }
  return tables;
}

constexpr auto kSpecial = make_special_tables();

// Email autolink literal local part characters.
bool is_email_atext(unsigned char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; }

// A delimiter run's neighbour: start and end of the content count as whitespace.
enum class Side { whitespace, punctuation, other };

Side classify(char32_t c, bool at_edge) {
  if (at_edge || is_unicode_whitespace(c)) return Side::whitespace;
  if (c != 0 && is_unicode_punctuation(c)) return Side::punctuation;
  return Side::other;
}

// The working storage of a parse. It is kept per thread and reused, so that the many small
// calls of a document do not allocate it again each time.
struct Scratch {
  Nodes nodes;
  Chunked<LinkData> links;
  Chunked<Bracket> brackets;
  std::vector<std::pair<uint32_t, uint32_t>> backtick_runs;
  std::string strings;  // the values of inline code, html and the links' strings
  std::string work;     // a value being prepared
  std::vector<uint32_t> map_from;   // the byte ranges of the tree writer's merged values
  std::vector<uint32_t> map_to;

  // Storage beyond this many nodes (or bytes of values) is given back after the call instead
  // of kept.
  static constexpr size_t kKeptNodes = 1 << 14;

  // The bracket stack serves the scan alone; when large it is given back before the tree is
  // written, which holds the nodes and the tree at once.
  void release_stacks_if_large() {
    if (brackets.capacity() > kKeptNodes) brackets.release();
  }

  void release_if_large() {
    if (nodes.capacity() > kKeptNodes || links.capacity() > kKeptNodes || strings.capacity() > 16 * kKeptNodes ||
        map_from.capacity() > 16 * kKeptNodes) {
      // Moved out and dropped: a string assigned an empty one keeps its buffer, so assigning a
      // fresh Scratch would leave the check true, and every later call would start over.
      const Scratch gone(std::move(*this));
      *this = Scratch();
    }
  }

  void clear() {
    nodes.clear();
    links.clear();
    strings.clear();
    brackets.clear();
    backtick_runs.clear();
  }
};

// Where the parse writes its nodes: below node `parent` of `tree`, with the options of the
// tree writer and its storage.
struct InlineOutput {
  Tree& tree;
  uint32_t parent;
  bool find_literals;
  bool source_maps;
  std::vector<uint32_t>& map_from;
  std::vector<uint32_t>& map_to;
  // The last link reference or footnote call written (kNoNode: none yet), whose record the
  // next one may share.
  uint32_t last_reference = kNoNode;
};

struct InlineParser {
  const InlineText& content;
  std::string_view text;
  const InlineContext& context;
  const Options& options;
  Nodes& nodes;
  Chunked<LinkData>& links;
  // The delimiter list: the text nodes of the delimiter runs that may still open or close, in
  // the order of the text, linked through their nodes (see Node::first and Node::slot).
  int32_t last_delimiter = -1;
  Chunked<Bracket>& brackets;
  std::string& strings;
  std::string& work;
  // Delimiters on the list that can open, per marker: a run that can only close stays text
  // when none of its marker could be its opener.
  std::array<uint32_t, 3> openers{};
  // Delimiters on the list not yet looked at as closers, and the lower bounds of the openers'
  // search of the closers looked at outside any bracket (see match_closers).
  size_t unconsidered = 0;
  std::array<int32_t, 18> root_openers_bottom = filled_bottoms(-1);
  size_t pending = 0;  // start of the literal text not yet turned into a node
  size_t others = 0;  // the nodes made that are not text (containers among them)
  // Whether no bracket can open anything: without definitions and footnotes to refer to, a
  // link or an image needs a "](" in the text. The brackets then stay in the text around them
  // instead of taking a node each, and only their count on the stack is kept: while one is
  // open the scan reads no autolink literal.
  bool brackets_stay_text = false;
  size_t text_brackets = 0;
  std::string decoded_reference;  // where a character reference is decoded while scanning

  // Backtick runs (length, position), sorted, built on the first code span opener.
  std::vector<std::pair<uint32_t, uint32_t>>& backtick_runs;
  bool backtick_runs_built = false;

  // The last search for each HTML terminator, so that repeated openers without one stay linear.
  struct Search {
    bool valid = false;
    size_t from = 0;
    size_t found = npos;
  };
  std::array<Search, 4> searches{};

  TitleSearches title_searches;

  // The last domain scan of an autolink literal.
  size_t domain_from = npos;
  size_t domain_reuse_limit = 0;
  size_t domain_result = npos;

  // The last trailing-punctuation check of autolink literals.
  size_t trail_from = npos;
  size_t trail_to = npos;
  bool trail_result = false;

  InlineOutput& output;

  InlineParser(const InlineText& inline_text, const InlineContext& inline_context, const Options& parse_options,
               Scratch& scratch, InlineOutput& inline_output)
      : content(inline_text),
        text(inline_text.text),
        context(inline_context),
        options(parse_options),
        nodes(scratch.nodes),
        links(scratch.links),
        brackets(scratch.brackets),
        strings(scratch.strings),
        work(scratch.work),
        backtick_runs(scratch.backtick_runs),
        output(inline_output) {
    scratch.clear();
    nodes.emplace_back().kind = Kind::root;
  }

  // ---- the node list ------------------------------------------------------------------

  LinkData& link_data(int32_t id) {
    uint32_t& link = nodes[id].slot;
    if (link == kNoLink) {
      link = static_cast<uint32_t>(links.size());
      links.emplace_back();
      // The record of its output node: links take fewer numbers than images. Link references
      // and footnote calls count theirs once their labels are known (see note_reference).
      const Kind kind = nodes[id].kind;
      if (kind != Kind::link_reference && kind != Kind::footnote_reference)
        record_numbers += kind == Kind::image || kind == Kind::image_reference ? record_size(NodeType::image)
                                                                               : record_size(NodeType::link);
    }
    return links[link];
  }
  size_t record_numbers = 0;  // of the records of the nodes that have LinkData (see link_data)

  // Counts the record of link reference or footnote call `id`, whose LinkData is complete,
  // unless it is the same as that of the reference before it, whose record the tree's node
  // then shares (see TreeWriter::shares_reference_record).
  void note_reference(int32_t id) {
    const Node& n = nodes[id];
    const LinkData& data = links[n.link()];
    const bool same = last_reference != -1 && nodes[last_reference].kind == n.kind &&
                      links[nodes[last_reference].link()].reference_type == data.reference_type &&
                      stored(links[nodes[last_reference].link()].identifier) == stored(data.identifier) &&
                      stored(links[nodes[last_reference].link()].label) == stored(data.label);
    if (!same) record_numbers += record_size(NodeType::linkReference);
    last_reference = id;
  }
  int32_t last_reference = -1;
  std::string_view stored(Str s) const { return std::string_view(strings).substr(s.offset, s.size); }

  int32_t new_node(Kind kind, size_t start, size_t end) {
    if (kind != Kind::text) ++others;
    int32_t id = free_nodes;
    if (id != -1) {
      free_nodes = nodes[id].next;
      --free_count;
      nodes[id] = Node();
    } else {
      nodes.emplace_back();
      id = static_cast<int32_t>(nodes.size() - 1);
    }
    Node& node = nodes[id];
    node.kind = kind;
    node.start = static_cast<uint32_t>(start);
    node.end = static_cast<uint32_t>(end);
    if (kind == Kind::inline_code || kind == Kind::html) node.set_value(Str{});
    return id;
  }

  // Nodes taken out of the list for good (the text of delimiter runs used up, of brackets
  // that opened a link), linked through `next`: new_node takes them first, so that the runs
  // matched as they come keep the arena at what the list holds.
  int32_t free_nodes = -1;
  size_t free_count = 0;

  void free_node(int32_t id) {
    nodes[id].next = free_nodes;
    free_nodes = id;
    ++free_count;
  }

  // Takes leaf `id`, which nothing refers to any more, out of the list for good.
  void discard(int32_t id) {
    unlink(id);
    if (static_cast<size_t>(id) + 1 == nodes.size()) {
      nodes.pop_back();
      return;
    }
    free_node(id);
  }

  // Whether nodes of `kind` may have children.
  static bool has_children(Kind kind) {
    return kind == Kind::root || is_container(kind) || kind == Kind::image || kind == Kind::image_reference;
  }

  // Once the scan is done, an arena of which the nodes taken out (nested emphasis made text, runs
  // used up) are most moves the nodes of the list to its start and gives back the rest, before
  // the tree is written beside it: the nodes past the room the list needs go into the free
  // places below it, each leaving where it went in its old place, and the links to them follow.
  static constexpr size_t kCompactFrom = 1 << 14;
  void compact() {
    const size_t size = nodes.size();
    if (size < kCompactFrom || 2 * free_count < size) return;
    // Mark the nodes of the list (height is of no use once the scan is done): 1 for a node of
    // the list, 0 for one taken out.
    for (size_t i = 0; i < size; ++i) nodes[i].height = 0;
    size_t live = 0;
    int32_t current = 0;
    while (true) {
      Node& n = nodes[current];
      n.height = 1;
      ++live;
      if (has_children(n.kind) && n.first != -1) {
        current = n.first;
        continue;
      }
      while (current != 0 && nodes[current].next == -1) current = nodes[current].parent;
      if (current == 0) break;
      current = nodes[current].next;
    }
    const auto kept = static_cast<int32_t>(live);
    int32_t low = 0;
    auto high = static_cast<int32_t>(size) - 1;
    while (true) {
      while (low < kept && nodes[low].height == 1) ++low;
      while (high >= kept && nodes[high].height != 1) --high;
      if (low >= kept || high < kept) break;
      nodes[low] = nodes[high];
      nodes[high].first = low;  // where it went
      ++low;
      --high;
    }
    auto moved = [&](int32_t& id) {
      if (id >= kept) id = nodes[id].first;
    };
    for (int32_t i = 0; i < kept; ++i) {
      Node& n = nodes[i];
      moved(n.parent);
      moved(n.prev);
      moved(n.next);
      if (has_children(n.kind)) moved(n.first);
    }
    int32_t last = root_last(nodes);
    moved(last);
    set_root_last(nodes, last);
    nodes.truncate(live);
    free_nodes = -1;
    free_count = 0;
  }

  // Appends what `fill` writes to the value buffer and returns its range.
  template <typename Fill>
    requires std::invocable<Fill, std::string&>
  Str store(Fill fill) {
    size_t from = strings.size();
    fill(strings);
    return Str{static_cast<uint32_t>(from), static_cast<uint32_t>(strings.size() - from)};
  }
  Str store(std::string_view value) {
    return store([&](std::string& out) { out.append(value); });
  }

  void append_to_root(int32_t child) { detail::append_to_root(nodes, child); }
  void insert_after(int32_t anchor, int32_t child) { link_beside(nodes, anchor, child, true); }
  void unlink(int32_t id) { detail::unlink(nodes, id); }

  // Makes `child` the only child of `parent`, a link just made.
  void set_only_child(int32_t parent, int32_t child) {
    Node& c = nodes[child];
    c.parent = parent;
    c.prev = c.next = -1;
    nodes[parent].first = child;
  }

  // Moves the siblings after `from` up to and excluding `until` (-1: to the end) into
  // `container`, which has no children yet.
  void adopt_siblings(int32_t container, int32_t from, int32_t until) {
    nodes[container].height = is_container(nodes[container].kind) ? 1 : 0;
    const int32_t first = nodes[from].next;
    if (first == -1 || first == until) return;
    int32_t last = first;
    uint8_t below = 0;  // how deep containers nest in the children
    for (;; last = nodes[last].next) {
      Node& child = nodes[last];
      child.parent = container;
      if (is_container(child.kind)) below = std::max(below, child.height);
      if (child.next == -1 || child.next == until) break;
    }
    if (is_container(nodes[container].kind)) nodes[container].height = static_cast<uint8_t>(std::min(255, below + 1));
    nodes[from].next = until;
    if (until != -1) {
      nodes[until].prev = from;
    } else if (nodes[from].parent == 0) {
      set_root_last(nodes, from);
    }
    nodes[first].prev = -1;
    nodes[last].next = -1;
    nodes[container].first = first;
  }

  int32_t add_text(size_t start, size_t end, bool decode = true) {
    int32_t id = new_node(Kind::text, start, end);
    nodes[id].raw_value = !decode;
    append_to_root(id);
    return id;
  }

  void flush(size_t end) {
    if (end > pending) add_text(pending, end);
    pending = end;
  }

  // Takes text node `id`, which nothing refers to any more (a bracket that opened nothing, a
  // delimiter run that matched nothing), back into the text when it is the last of the list:
  // the plain text before it takes it over (and the text before that one takes that over), or
  // else it goes back into the pending text. Its value is its bytes, which decoded give the
  // same. Text in one node or in several gives the same output, where a long run of such
  // brackets or closers would keep two nodes each.
  void take_back(int32_t id) {
    if (root_last(nodes) != id) return;
    const Node& last = nodes[id];
    if (!takes_over(last.prev, last)) {
      pending = last.start;
      discard(id);
      return;
    }
    while (takes_over(nodes[id].prev, nodes[id])) {
      const int32_t before = nodes[id].prev;
      nodes[before].end = nodes[id].end;
      discard(id);
      id = before;
    }
  }

  // Whether node `before`, the sibling before `n`, is plain text that can take `n` over: it
  // ends where `n` starts. Its value is then that of the range of both.
  bool takes_over(int32_t before, const Node& n) const {
    if (before <= 0) return false;
    const Node& text = nodes[before];
    return text.kind == Kind::text && !text.raw_value && !text.drops_trailing_space && text.end == n.start;
  }

  // ---- the scan -----------------------------------------------------------------------

  void run() {
    brackets_stay_text =
        !any_definitions() && !(options.gfm_footnote && any_footnotes()) && text.find("](") == std::string_view::npos;
    const auto& special = kSpecial[(options.gfm_strikethrough ? unsigned{kTilde} : 0u) | (options.gfm_autolink_literal ? unsigned{kLiteral} : 0u)];
    const bool literals = options.gfm_autolink_literal;
    const size_t n = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0;
    while (pos < n) {
      // The plain bytes before the next one that may start a construct; no construct starts
      // on a byte past ASCII, so a run of multibyte characters goes a word at a time.
      while (pos < n) {
        const unsigned char b = bytes[pos];
        if (special[b]) break;
        ++pos;
        if (b >= 0x80) pos = skip_non_ascii_words(text.data(), pos, n);
      }
      if (pos == n) break;
      unsigned char c = bytes[pos];
      // No autolink literal starts inside a word: after a letter, a letter or digit is text
      // (an email needs no word character before it, a www literal one of "(*_[]~" or white
      // space, an http one no letter). The letters after a letter all follow a letter; those
      // after a digit do not (an http literal may start there).
      if (literals && pos > 0 && is_ascii_alnum(c) && is_ascii_alpha(bytes[pos - 1])) {
        ++pos;
        if (is_ascii_alpha(c))
          while (pos < n && is_ascii_alpha(bytes[pos])) ++pos;
        continue;
      }
      pos = dispatch(pos, c);
      if (nodes.size() >= kWriteAheadNodes && settled()) write_ahead();
    }
    flush(n);
    process_emphasis(-1);
  }

  // Nodes made beyond this many are written to the tree as soon as they are settled, and the
  // arena starts over: a long text of many nodes holds them once, in the tree, instead of
  // twice, and its strings, records and nodes do not stay in the arena until its end.
  static constexpr size_t kWriteAheadNodes = 4096;

  // Whether nothing that follows can change the nodes made: no delimiter run can still open
  // or close, no bracket is open, and the last node is not text, which later text would
  // join. Every node then stands as the tree will have it.
  bool settled() const {
    return last_delimiter == -1 && brackets.empty() && root_last(nodes) != -1 && nodes[root_last(nodes)].kind != Kind::text;
  }

  // Writes the nodes to the tree, as the end of the scan would, and empties the arena. The
  // nodes reach up to source offset `done`.
  void write(uint32_t done);
  void write_ahead();

  [[gnu::always_inline]] size_t dispatch(size_t pos, unsigned char c) {
    switch (c) {
      case '\n':
        return line_ending(pos);
      case '\\':
        return backslash(pos);
      case '&': {
        decoded_reference.clear();
        return pos + std::max<size_t>(match_character_reference(text, pos, decoded_reference), 1);
      }
      case '`':
        return code_span(pos);
      case '<':
        return angle_bracket(pos);
      case '_':
        // An email literal may start with "_" and then wins over emphasis.
        if (options.gfm_autolink_literal) {
          size_t end = autolink_literal(pos, c);
          if (pending == end) return end;
        }
        return delimiter_run(pos, '_');
      case '*':
        return delimiter_run(pos, '*');
      case '~':
        return delimiter_run(pos, '~');
      case '[':
        return open_bracket(pos);
      case '!':
        if (pos + 1 < text.size() && text[pos + 1] == '[') return open_image(pos);
        return pos + 1;
      case ']':
        return close_bracket(pos);
      default:
        return autolink_literal(pos, c);
    }
  }

  // A line ending: a hard break after two or more spaces, otherwise a soft break kept in the
  // text. Spaces and tabs before it are not part of any value.
  size_t line_ending(size_t pos) {
    size_t ws = pos;
    bool only_spaces = true;
    while (ws > pending && is_space_or_tab(text[ws - 1])) {
      only_spaces = only_spaces && text[ws - 1] == ' ';
      --ws;
    }
    if (only_spaces && pos - ws >= 2) {
      flush(ws);
      append_to_root(new_node(Kind::line_break, ws, pos + 1));
    } else if (ws == pos) {
      // Without blanks before it the line ending stays in the pending text, whose value keeps
      // it as the source has it.
      return pos + 1;
    } else {
      size_t start = ws > pending ? pending : pos;
      int32_t id = new_node(Kind::text, start, pos + 1);
      nodes[id].drops_trailing_space = true;
      append_to_root(id);
    }
    pending = pos + 1;
    return pos + 1;
  }

  size_t backslash(size_t pos) {
    if (pos + 1 >= text.size()) return pos + 1;
    unsigned char next = text[pos + 1];
    if (next == '\n') {
      flush(pos);
      append_to_root(new_node(Kind::line_break, pos, pos + 2));
      pending = pos + 2;
      return pos + 2;
    }
    return is_ascii_punctuation(next) ? pos + 2 : pos + 1;
  }

  // ---- code spans ---------------------------------------------------------------------

  size_t find_backtick_run(uint32_t length, size_t from) {
    if (!backtick_runs_built) {
      backtick_runs_built = true;
      for (size_t i = 0; i < text.size();) {
        if (text[i] != '`') {
          ++i;
          continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] == '`') ++i;
        backtick_runs.emplace_back(static_cast<uint32_t>(i - start), static_cast<uint32_t>(start));
      }
      std::sort(backtick_runs.begin(), backtick_runs.end());
    }
    auto it = std::lower_bound(backtick_runs.begin(), backtick_runs.end(),
                               std::make_pair(length, static_cast<uint32_t>(from)));
    if (it == backtick_runs.end() || it->first != length) return npos;
    return it->second;
  }

  size_t code_span(size_t pos) {
    size_t run_end = pos;
    while (run_end < text.size() && text[run_end] == '`') ++run_end;
    uint32_t length = static_cast<uint32_t>(run_end - pos);
    size_t closer = find_backtick_run(length, run_end);
    if (closer == npos) return run_end;
    flush(pos);
    int32_t id = new_node(Kind::inline_code, pos, closer + length);
    work.clear();
    content.append_raw(work, run_end, closer, InlineText::Indent::all);
    if (context.in_table_cell) unescape_pipes(work);
    strip_code_padding(work);
    nodes[id].set_value(store(work));
    append_to_root(id);
    pending = closer + length;
    return pending;
  }

  // One space or line ending is removed from both ends when both ends have one and the code
  // is not all spaces and line endings.
  static void strip_code_padding(std::string& value) {
    auto is_padding = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
    if (value.size() < 2 || !is_padding(value.front()) || !is_padding(value.back()) ||
        std::all_of(value.begin(), value.end(), is_padding)) {
      return;
    }
    size_t front = value.compare(0, 2, "\r\n") == 0 ? 2 : 1;
    size_t back = value.compare(value.size() - 2, 2, "\r\n") == 0 ? 2 : 1;
    value = value.size() > front + back ? value.substr(front, value.size() - front - back) : std::string();
  }

  // In a table cell "\|" stands for "|", in code spans too.
  static void unescape_pipes(std::string& value) {
    size_t out = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '|') continue;
      value[out++] = value[i];
    }
    value.resize(out);
  }

  // ---- autolinks and inline HTML -------------------------------------------------------

  size_t angle_bracket(size_t pos) {
    bool email = false;
    size_t end = scan_autolink(pos, &email);
    if (end != npos) {
      flush(pos);
      int32_t link = new_node(Kind::link, pos, end);
      link_data(link).url = store([&](std::string& out) {
        if (email) out += "mailto:";
        content.append_raw(out, pos + 1, end - 1);
      });
      link_data(link).content_start = static_cast<uint32_t>(pos + 1);
      link_data(link).content_end = static_cast<uint32_t>(end - 1);
      append_to_root(link);
      int32_t label = new_node(Kind::text, pos + 1, end - 1);
      nodes[label].raw_value = true;
      set_only_child(link, label);
      pending = end;
      return end;
    }
    end = scan_html(pos);
    if (end == npos) return pos + 1;
    flush(pos);
    int32_t id = new_node(Kind::html, pos, end);
    nodes[id].set_value(
        store([&](std::string& out) { content.append_raw(out, pos, end, InlineText::Indent::past_three); }));
    append_to_root(id);
    pending = end;
    return end;
  }

  size_t scan_autolink(size_t pos, bool* email) {
    size_t n = text.size();
    size_t i = pos + 1;
    if (i < n && is_ascii_alpha(text[i])) {
      size_t scheme_start = i;
      ++i;
      while (i < n && i - scheme_start < 33 &&
             (is_ascii_alnum(text[i]) || text[i] == '+' || text[i] == '.' || text[i] == '-')) {
        ++i;
      }
      size_t scheme_length = i - scheme_start;
      if (i < n && text[i] == ':' && scheme_length >= 2 && scheme_length <= 32) {
        for (++i; i < n; ++i) {
          unsigned char c = text[i];
          if (c == '>') return i + 1;
          if (c == '<' || c == ' ' || (c < 0x20 && c != 0) || c == 0x7F) return npos;
        }
        return npos;
      }
    }
    // Email: local part, "@", labels of at most 63 characters joined by dots.
    i = pos + 1;
    auto is_local = [](unsigned char c) {
      return is_ascii_alnum(c) || (c != 0 && std::string_view(".!#$%&'*+/=?^_`{|}~-").find(static_cast<char>(c)) != npos);
    };
    size_t local_start = i;
    while (i < n && is_local(text[i])) ++i;
    if (i == local_start || i >= n || text[i] != '@') return npos;
    ++i;
    while (true) {
      size_t label_start = i;
      if (i >= n || !is_ascii_alnum(text[i])) return npos;
      while (i < n && (is_ascii_alnum(text[i]) || text[i] == '-') && i - label_start < 63) ++i;
      if (text[i - 1] == '-') return npos;
      if (i < n && text[i] == '>') {
        *email = true;
        return i + 1;
      }
      if (i >= n || text[i] != '.') return npos;
      ++i;
    }
  }

  size_t find_terminator(size_t which, std::string_view terminator, size_t from) {
    Search& s = searches[which];
    if (s.valid && from >= s.from && (s.found == npos || s.found >= from)) return s.found;
    s.valid = true;
    s.from = from;
    s.found = text.find(terminator, from);
    return s.found;
  }

  size_t scan_html(size_t pos) {
    size_t n = text.size();
    if (pos + 1 >= n) return npos;
    char c = text[pos + 1];
    auto after = [&](size_t which, std::string_view terminator, size_t from) {
      size_t found = find_terminator(which, terminator, from);
      return found == npos ? npos : found + terminator.size();
    };
    if (c == '!') {
      if (text.substr(pos, 4) == "<!--") {
        if (text.substr(pos + 4, 1) == ">") return pos + 5;
        if (text.substr(pos + 4, 2) == "->") return pos + 6;
        return after(0, "-->", pos + 4);
      }
      if (text.substr(pos, 9) == "<![CDATA[") return after(1, "]]>", pos + 9);
      if (pos + 2 < n && is_ascii_alpha(text[pos + 2])) return after(2, ">", pos + 2);
      return npos;
    }
    if (c == '?') return after(3, "?>", pos + 2);
    auto tag_name = [&](size_t i) {
      if (i >= n || !is_ascii_alpha(text[i])) return npos;
      while (i < n && (is_ascii_alnum(text[i]) || text[i] == '-')) ++i;
      return i;
    };
    if (c == '/') {
      size_t i = tag_name(pos + 2);
      if (i == npos) return npos;
      i = skip_whitespace(text, i);
      return i < n && text[i] == '>' ? i + 1 : npos;
    }
    size_t i = tag_name(pos + 1);
    if (i == npos) return npos;
    while (true) {
      size_t ws = skip_whitespace(text, i);
      if (ws >= n) return npos;
      if (text[ws] == '>') return ws + 1;
      if (text[ws] == '/') return ws + 1 < n && text[ws + 1] == '>' ? ws + 2 : npos;
      if (ws == i) return npos;
      unsigned char a = text[ws];
      if (!(is_ascii_alpha(a) || a == '_' || a == ':')) return npos;
      i = ws + 1;
      while (i < n && (is_ascii_alnum(text[i]) || text[i] == '_' || text[i] == '.' || text[i] == ':' || text[i] == '-')) ++i;
      size_t v = skip_whitespace(text, i);
      if (v < n && text[v] == '=') {
        v = skip_whitespace(text, v + 1);
        if (v >= n) return npos;
        char q = text[v];
        if (q == '"' || q == '\'') {
          size_t close = text.find(q, v + 1);
          if (close == npos) return npos;
          i = close + 1;
        } else {
          size_t u = v;
          while (u < n && !is_line_space(text[u]) && std::string_view("\"'=<>`").find(text[u]) == npos) ++u;
          if (u == v) return npos;
          i = u;
        }
      }
    }
  }

  // ---- emphasis -------------------------------------------------------------------------

  size_t delimiter_run(size_t pos, char marker) {
    size_t end = pos;
    while (end < text.size() && text[end] == marker) ++end;
    size_t length = end - pos;
    if (marker == '~' && length > 2) return end;
    Side before = classify(code_point_before(text, pos), pos == 0);
    Side after = classify(end < text.size() ? code_point_at(text, end) : 0, end >= text.size());
    bool left = after != Side::whitespace && (after != Side::punctuation || before != Side::other);
    bool right = before != Side::whitespace && (before != Side::punctuation || after != Side::other);
    bool can_open = left;
    bool can_close = right;
    if (marker == '_') {
      can_open = left && (!right || before == Side::punctuation);
      can_close = right && (!left || after == Side::punctuation);
    }
    // An opener that no closer can follow is no opener.
    if (can_open && !can_close && !closer_may_follow(marker, end)) can_open = false;
    // A run that can match nothing stays in the pending text.
    if (!can_open && (!can_close || openers[marker_index(marker)] == 0)) return end;
    flush(pos);
    const int32_t id = new_node(Kind::text, pos, end);
    Node& d = nodes[id];
    d.raw_value = true;  // its markers, which no decoding changes
    d.on_list = true;
    d.can_open = can_open;
    d.can_close = can_close;
    d.marker = static_cast<uint8_t>(marker_index(marker) & 3);
    d.first = last_delimiter;
    append_to_root(id);
    pending = end;
    if (last_delimiter != -1) set_next_delimiter(last_delimiter, id);
    last_delimiter = id;
    if (can_open) ++openers[marker_index(marker)];
    ++unconsidered;
    // Outside brackets, with every delimiter before it looked at, the run is matched now: the
    // final pass would look at it next with the list as it is (what follows it matters not),
    // and a closer that matches nothing and cannot open goes back into the pending text
    // instead of keeping its node, and that of the text before it, to the end. (A run used up
    // is no longer the last node.)
    if (brackets.empty() && unconsidered == 1) {
      match_closers(id, -1, root_openers_bottom);
      if (root_last(nodes) == id && !nodes[id].on_list) take_back(id);
    }
    return end;
  }

  // The delimiter list (see last_delimiter). A run's length is that of its text node's range,
  // which shrinks from within as the run is used.
  int32_t previous_delimiter(int32_t id) const { return nodes[id].first; }
  int32_t next_delimiter(int32_t id) const { return static_cast<int32_t>(nodes[id].slot); }
  void set_previous_delimiter(int32_t id, int32_t previous) { nodes[id].first = previous; }
  void set_next_delimiter(int32_t id, int32_t next) { nodes[id].slot = static_cast<uint32_t>(next); }
  uint32_t run_length(int32_t id) const { return nodes[id].end - nodes[id].start; }
  char run_marker(int32_t id) const { return "*_~"[nodes[id].marker]; }

  static std::array<int32_t, 18> filled_bottoms(int32_t bottom) {
    std::array<int32_t, 18> bottoms;
    bottoms.fill(bottom);
    return bottoms;
  }

  // Where the last run of `marker` that may close starts (0: none): a closing run is preceded by
  // something other than white space, and a byte of its marker before it was escaped. Bytes past
  // ASCII count as no white space, so a run found here may still be no closer, but no closer
  // lies after it. Found on the first opener of the marker, from the end of the text.
  std::array<size_t, 3> last_closer{npos, npos, npos};
  bool closer_may_follow(char marker, size_t end) {
    size_t& last = last_closer[marker_index(marker)];
    if (last == npos) {
      last = 0;
      for (size_t i = text.size(); i-- > 1;) {
        if (text[i] != marker) continue;
        const char before = text[i - 1];
        if (before == ' ' || before == '\t' || before == '\n') continue;
        if (before == marker && (i < 2 || text[i - 2] != '\\')) continue;
        last = i;
        break;
      }
    }
    return last > end;
  }

  // Takes delimiter run `id` off the list; its node stays, as text. The openers' search bounds
  // that pointed at it point at the run before it, as a node taken off may be made again.
  void remove_delimiter(int32_t id) {
    Node& d = nodes[id];
    if (d.can_open) --openers[marker_index(run_marker(id))];
    if (!d.considered) --unconsidered;
    const int32_t previous = previous_delimiter(id);
    const int32_t next = next_delimiter(id);
    if (previous != -1) set_next_delimiter(previous, next);
    if (next != -1) {
      set_previous_delimiter(next, previous);
    } else {
      last_delimiter = previous;
    }
    for (int32_t& bottom : root_openers_bottom)
      if (bottom == id) bottom = previous;
    take_off_list(id);
  }

  void take_off_list(int32_t id) {
    Node& d = nodes[id];
    d.on_list = false;
    d.first = -1;
    d.slot = UINT32_MAX;
  }

  static size_t marker_index(char marker) { return marker == '*' ? 0 : marker == '_' ? 1 : 2; }

  // Matches closers with openers above `bottom` (-1: all), then drops those delimiters. Outside
  // any bracket the delimiters looked at already, as they came, stand first on the list, and
  // the pass goes on after them with the search bounds they left.
  void process_emphasis(int32_t bottom) {
    if (bottom == -1) {
      int32_t closer = first_delimiter();
      while (closer != -1 && nodes[closer].considered) closer = next_delimiter(closer);
      match_closers(closer, -1, root_openers_bottom);
    } else {
      std::array<int32_t, 18> openers_bottom = filled_bottoms(bottom);
      match_closers(next_delimiter(bottom), bottom, openers_bottom);
    }
    // Whatever is left above the bottom stays text.
    while (last_delimiter != -1 && last_delimiter != bottom) remove_delimiter(last_delimiter);
  }

  // Matches the closers from `closer` to the end of the list with openers above `bottom`,
  // searching each kind of opener down to `openers_bottom` at most.
  void match_closers(int32_t closer, int32_t bottom, std::array<int32_t, 18>& openers_bottom) {
    while (closer != -1) {
      Node& c = nodes[closer];
      if (!c.considered) {
        c.considered = true;
        --unconsidered;
      }
      if (!c.can_close) {
        closer = next_delimiter(closer);
        continue;
      }
      // The rule of three counts the characters the runs have left, not their original length.
      const char marker = run_marker(closer);
      const uint32_t length = run_length(closer);
      size_t slot = marker_index(marker) * 6 + (c.can_open ? 3 : 0) + length % 3;
      int32_t opener = previous_delimiter(closer);
      bool found = false;
      while (opener != -1 && opener != bottom && opener != openers_bottom[slot]) {
        const Node& o = nodes[opener];
        if (o.can_open && run_marker(opener) == marker) {
          const uint32_t opener_length = run_length(opener);
          if (marker == '~') {
            found = opener_length == length;
          } else {
            bool odd_match = (c.can_open || o.can_close) && length % 3 != 0 && (opener_length + length) % 3 == 0;
            found = !odd_match;
          }
          if (found) break;
        }
        opener = previous_delimiter(opener);
      }
      if (found) {
        closer = wrap_emphasis(opener, closer);
        continue;
      }
      openers_bottom[slot] = previous_delimiter(closer);
      int32_t next = next_delimiter(closer);
      if (!c.can_open) remove_delimiter(closer);
      closer = next;
    }
  }

  int32_t first_delimiter() const {
    int32_t id = last_delimiter;
    if (id == -1) return -1;
    while (previous_delimiter(id) != -1) id = previous_delimiter(id);
    return id;
  }

  // Wraps the nodes between an opener and a closer; returns the next closer to look at.
  int32_t wrap_emphasis(int32_t opener_id, int32_t closer_id) {
    const char marker = run_marker(closer_id);
    const uint32_t opener_length = run_length(opener_id);
    const uint32_t closer_length = run_length(closer_id);
    uint32_t use = marker == '~' ? closer_length : (opener_length >= 2 && closer_length >= 2 ? 2 : 1);
    Kind kind = marker == '~' ? Kind::del : use == 2 ? Kind::strong : Kind::emphasis;
    Node& open_text = nodes[opener_id];
    Node& close_text = nodes[closer_id];
    open_text.end -= use;
    uint32_t close_start = close_text.start;
    close_text.start += use;

    int32_t container = new_node(kind, open_text.end, close_start + use);
    nodes[container].delimiter_length = static_cast<uint8_t>(use);
    adopt_siblings(container, opener_id, closer_id);
    insert_after(opener_id, container);
    if (nodes[container].height > kMaxInlineNesting && collapse_allowed && ++deep_wraps >= next_collapse)
      collapse_deep_nesting(container);

    // Delimiters between the two can no longer match anything: they leave the list (all of
    // them have been looked at as closers), and the search bounds that pointed at one of them
    // point at the opener.
    for (int32_t between = next_delimiter(opener_id); between != closer_id;) {
      const int32_t next = next_delimiter(between);
      if (nodes[between].can_open) --openers[marker_index(run_marker(between))];
      for (int32_t& bottom : root_openers_bottom)
        if (bottom == between) bottom = opener_id;
      take_off_list(between);
      between = next;
    }
    set_next_delimiter(opener_id, closer_id);
    set_previous_delimiter(closer_id, opener_id);
    if (run_length(opener_id) == 0) {
      remove_delimiter(opener_id);
      discard(opener_id);
    }
    if (run_length(closer_id) == 0) {
      const int32_t next = next_delimiter(closer_id);
      remove_delimiter(closer_id);
      discard(closer_id);
      return next;
    }
    return closer_id;
  }

  // ---- nesting too deep -------------------------------------------------------------------

  // Containers nested deeper than kMaxInlineNesting stay text in the tree (see
  // TreeWriter::flatten_deep_nesting), and a container only ever gets more ancestors: one that
  // lies that deep below another now is text for good. Emphasis nested that deep with only text
  // in it is made one text node of its range as soon as it is found, so that a long run of
  // nested emphasis keeps the nodes of a hundred levels instead of all of them. It is looked for
  // below an emphasis node that nests that deep, after every so many of them, and at least as
  // many as the nodes seen the last time, so that the search costs as much as the nodes made.
  size_t deep_wraps = 0;
  size_t next_collapse = kCollapseEvery;
  bool collapse_allowed = true;  // false while the emphasis of an image, or of what may stand in one, is matched
  static constexpr size_t kCollapseEvery = 1024;

  // Collapses the containers that lie more than kMaxInlineNesting deep below container `top`
  // (itself the first level), as flatten_deep_nesting counts them.
  void collapse_deep_nesting(int32_t top) {
    size_t seen = 0;
    int32_t current = nodes[top].first;
    size_t depth = 2;  // of `current`
    while (current != -1) {
      ++seen;
      const Node& n = nodes[current];
      if (is_container(n.kind) && depth > kMaxInlineNesting) {
        seen += collapse(current);
      } else if (is_container(n.kind) && n.first != -1) {
        current = n.first;
        ++depth;
        continue;
      }
      while (current != -1 && nodes[current].next == -1) {
        current = nodes[current].parent;
        --depth;
        if (current == top) current = -1;
      }
      if (current != -1) current = nodes[current].next;
    }
    next_collapse = deep_wraps + std::max(kCollapseEvery, seen);
  }

  // Calls `enter` and then `leave` on every node of the subtree of `top` in the order of the
  // text, the children of a container between the two calls of the container; `leave` may free
  // the node it is given.
  template <class Enter, class Leave>
  void walk_subtree(int32_t top, Enter&& enter, Leave&& leave) {
    int32_t current = top;
    while (true) {
      enter(current);
      if (is_container(nodes[current].kind) && nodes[current].first != -1) {
        current = nodes[current].first;
        continue;
      }
      while (true) {
        const int32_t next = nodes[current].next;
        const int32_t parent = nodes[current].parent;
        leave(current);
        if (current == top) return;
        if (next != -1) {
          current = next;
          break;
        }
        current = parent;
      }
    }
  }

  // Makes container `top` one text node of its range when it holds only emphasis, strong,
  // delete and text whose value is that of its range, which follow one another in the text
  // with the containers' delimiters: its text in the tree, the delimiters of the containers as
  // text around their children, is then the range's. Returns the nodes it looked at in vain:
  // those it holds when it stays, none when they go (each node goes once, at the cost of the
  // node made).
  size_t collapse(int32_t top) {
    uint32_t expected = nodes[top].start;  // where the next piece of text must start
    bool plain = true;
    size_t count = 0;
    auto piece = [&](uint32_t from, uint32_t to) {
      plain = plain && from == expected;
      expected = to;
    };
    walk_subtree(
        top,
        [&](int32_t id) {
          const Node& n = nodes[id];
          ++count;
          if (n.kind == Kind::emphasis || n.kind == Kind::strong || n.kind == Kind::del) {
            piece(n.start, n.start + n.delimiter_length);
          } else if (n.kind == Kind::text && !n.drops_trailing_space) {
            piece(n.start, n.end);
          } else {
            plain = false;
          }
        },
        [&](int32_t id) {
          const Node& n = nodes[id];
          if (n.kind != Kind::text) piece(n.end - n.delimiter_length, n.end);
        });
    if (!plain || expected != nodes[top].end) return count;
    count = 0;
    walk_subtree(
        top, [](int32_t) {},
        [&](int32_t id) {
          if (id == top) return;
          if (nodes[id].kind != Kind::text) --others;
          free_node(id);
        });
    Node& text = nodes[top];
    --others;
    text.kind = Kind::text;
    text.raw_value = false;
    text.drops_trailing_space = false;
    text.height = 0;
    text.delimiter_length = 0;
    text.first = -1;
    text.slot = UINT32_MAX;
    return count;
  }

  // ---- links and images -----------------------------------------------------------------

  size_t open_bracket(size_t pos) {
    if (options.gfm_footnote && context.footnotes != nullptr && pos + 1 < text.size() && text[pos + 1] == '^') {
      size_t end = footnote_call(pos);
      if (end != npos) return end;
    }
    push_bracket(pos, 1, false);
    return pos + 1;
  }

  size_t open_image(size_t pos) {
    push_bracket(pos, 2, true);
    return pos + 2;
  }

  void push_bracket(size_t pos, size_t length, bool image) {
    if (brackets_stay_text) {
      ++text_brackets;
      return;
    }
    flush(pos);
    Bracket b;
    b.node = add_text(pos, pos + length, false);
    b.previous_delimiter = last_delimiter;
    b.image = image;
    brackets.push_back(b);
    pending = pos + length;
  }

  // "[^label]" naming a footnote definition.
  size_t footnote_call(size_t pos) {
    size_t i = pos + 2;
    size_t size = 0;
    while (true) {
      if (i >= text.size() || size > kMaxLabelLength) return npos;
      unsigned char c = text[i];
      if (c == ']') break;
      if (c == '[' || is_line_space(c)) return npos;
      ++size;
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == ']' || text[i + 1] == '\\')) {
        ++size;
        i += 2;
        continue;
      }
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    if (i == pos + 2) return npos;
    std::string raw;
    content.append_raw(raw, pos + 2, i);
    if (context.footnotes->count(normalize_label(raw)) == 0) return npos;
    flush(pos);
    int32_t id = new_node(Kind::footnote_reference, pos, i + 1);
    link_data(id).label = store([&](std::string& out) { content.append_decoded(out, pos + 2, i); });
    link_data(id).identifier = store(label_identifier(raw));
    note_reference(id);
    append_to_root(id);
    pending = i + 1;
    return pending;
  }

  bool is_defined(const std::string& normalized) const {
    return !normalized.empty() && context.definitions != nullptr && context.definitions->count(normalized) != 0;
  }

  bool any_definitions() const { return context.definitions != nullptr && !context.definitions->empty(); }
  bool any_footnotes() const { return context.footnotes != nullptr && !context.footnotes->empty(); }

  // The raw text of a possible label, or nothing when it is too long to be one.
  std::optional<std::string> label_text(size_t from, size_t to) const {
    if (to - from > kMaxLabelLength * 4) return std::nullopt;
    if (to - from > kMaxLabelLength) {
      size_t count = 0;
      for (size_t i = from; i < to; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
      if (count > kMaxLabelLength) return std::nullopt;
    }
    std::string raw;
    content.append_raw(raw, from, to);
    return raw;
  }

  struct Resource {
    size_t end = npos;
    size_t url_from = 0, url_to = 0;
    size_t title_from = npos, title_to = npos;
  };

  // "(destination "title")" at text[p] == '('.
  Resource scan_resource(size_t p) {
    Resource r;
    size_t i = skip_whitespace(text, p + 1);
    if (i < text.size() && text[i] == ')') {
      r.end = i + 1;
      r.url_from = r.url_to = i;
      return r;
    }
    size_t destination_end = scan_link_destination(text, i, 32, &r.url_from, &r.url_to);
    if (destination_end == npos) return r;
    i = skip_whitespace(text, destination_end);
    if (i > destination_end && i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
      size_t title_end = scan_link_title(text, i, &title_searches);
      if (title_end == npos) return r;
      r.title_from = i + 1;
      r.title_to = title_end - 1;
      i = skip_whitespace(text, title_end);
    }
    if (i < text.size() && text[i] == ')') r.end = i + 1;
    return r;
  }

  size_t close_bracket(size_t pos) {
    if (brackets_stay_text) {
      if (text_brackets > 0) --text_brackets;
      return pos + 1;
    }
    if (brackets.empty()) return pos + 1;
    Bracket opener = brackets.back();
    if (!opener.active) {
      brackets.pop_back();
      take_back(opener.node);
      return pos + 1;
    }
    const uint32_t opener_pos = nodes[opener.node].start;
    size_t content_start = opener_pos + (opener.image ? 2 : 1);
    // The label is looked up among the definitions, and for an image among the footnotes;
    // with nothing to look up in, it is neither copied nor normalized.
    const bool lookup = any_definitions() || (opener.image && options.gfm_footnote && any_footnotes());
    std::optional<std::string> raw_label = lookup ? label_text(content_start, pos) : std::nullopt;
    std::string normalized = raw_label ? normalize_label(*raw_label) : std::string();
    bool defined = is_defined(normalized);

    size_t after = pos + 1;
    size_t end = npos;
    bool reference = false;
    ReferenceType reference_type = ReferenceType::shortcut;
    Resource resource;
    std::string full_label_raw;
    size_t full_from = 0, full_to = 0;
    if (after < text.size() && text[after] == '(') {
      resource = scan_resource(after);
      if (resource.end != npos) {
        end = resource.end;
      } else if (defined) {
        end = after;
        reference = true;
      }
    } else if (after < text.size() && text[after] == '[') {
      size_t label_end = scan_link_label(text, after);
      if (label_end != npos) {
        content.append_raw(full_label_raw, after + 1, label_end - 1);
        if (any_definitions() && is_defined(normalize_label(full_label_raw))) {
          end = label_end;
          reference = true;
          reference_type = ReferenceType::full;
          full_from = after + 1;
          full_to = label_end - 1;
        }
      }
      // After a "[" that opens no known label only the collapsed form "[]" remains.
      if (end == npos && defined && after + 1 < text.size() && text[after + 1] == ']') {
        reference = true;
        end = after + 2;
        reference_type = ReferenceType::collapsed;
      }
    } else if (defined) {
      end = after;
      reference = true;
    }

    if (end == npos) {
      brackets.pop_back();
      if (opener.image && options.gfm_footnote && context.footnotes != nullptr && normalized.size() > 1 &&
          normalized[0] == '^' && context.footnotes->count(normalized.substr(1)) != 0) {
        return image_footnote_call(opener, pos);
      }
      take_back(opener.node);
      return pos + 1;
    }

    flush(pos);
    Kind kind = opener.image ? (reference ? Kind::image_reference : Kind::image)
                             : (reference ? Kind::link_reference : Kind::link);
    int32_t id = new_node(kind, opener_pos, end);
    LinkData& data = link_data(id);
    data.content_start = static_cast<uint32_t>(content_start);
    data.content_end = static_cast<uint32_t>(pos);
    if (reference) {
      data.reference_type = reference_type;
      const bool full = reference_type == ReferenceType::full;
      data.label = store([&](std::string& out) {
        content.append_decoded(out, full ? full_from : content_start, full ? full_to : pos, InlineText::Indent::all);
      });
      data.identifier = store(label_identifier(full ? full_label_raw : *raw_label));
      if (kind == Kind::link_reference) note_reference(id);
    } else {
      data.url = store([&](std::string& out) { content.append_decoded(out, resource.url_from, resource.url_to); });
      if (resource.title_from != npos) {
        data.has_title = true;
        data.title = store([&](std::string& out) { content.append_decoded(out, resource.title_from, resource.title_to); });
      }
    }
    adopt_siblings(id, opener.node, -1);
    insert_after(opener.node, id);
    discard(opener.node);
    // An image's alt is the text of its children without their delimiters, and a link with a
    // bracket before it may yet stand in an image: the emphasis in them stays as it is.
    collapse_allowed = !opener.image && brackets.size() == 1;
    process_emphasis(opener.previous_delimiter);
    collapse_allowed = true;
    brackets.pop_back();
    if (!opener.image) {
      for (size_t i = brackets.size(); i-- > 0;) {
        Bracket& b = brackets[i];
        if (b.image) continue;
        if (!b.active) break;
        b.active = false;
      }
    }
    pending = end;
    return end;
  }

  // "![^label]" that is no image: "!" and a footnote call.
  size_t image_footnote_call(const Bracket& opener, size_t pos) {
    while (nodes[opener.node].next != -1) unlink(nodes[opener.node].next);
    while (last_delimiter != opener.previous_delimiter) remove_delimiter(last_delimiter);
    Node& bang = nodes[opener.node];
    const uint32_t opener_pos = bang.start;
    bang.end = opener_pos + 1;
    size_t label_start = opener_pos + 3;
    int32_t id = new_node(Kind::footnote_reference, opener_pos + 1, pos + 1);
    link_data(id).label = store([&](std::string& out) { content.append_decoded(out, label_start, pos); });
    std::string raw;
    content.append_raw(raw, label_start, pos);
    link_data(id).identifier = store(label_identifier(raw));
    note_reference(id);
    append_to_root(id);
    pending = pos + 1;
    return pending;
  }

  // ---- autolink literals ----------------------------------------------------------------

  size_t autolink_literal(size_t pos, unsigned char c) {
    unsigned char previous = pos > 0 ? text[pos - 1] : 0;
    bool at_start = pos == 0;
    if (!brackets.empty() || text_brackets > 0) return pos + 1;
    size_t end = npos;
    enum { email, www, http } form = email;
    if (is_email_atext(c) && (at_start || !(previous == '/' || is_email_atext(previous))) && at_sign_follows(pos))
      end = email_literal(pos);
    if (end == npos && (c | 0x20) == 'w' &&
        (at_start || std::string_view("(*_[]~ \t\n").find(static_cast<char>(previous)) != npos)) {
      end = www_literal(pos);
      form = www;
    }
    if (end == npos && (c | 0x20) == 'h' && (at_start || !is_ascii_alpha(previous))) {
      end = http_literal(pos);
      form = http;
    }
    if (end == npos) return pos + 1;
    flush(pos);
    int32_t link = new_node(Kind::link, pos, end);
    link_data(link).url = store([&](std::string& out) {
      out += form == email ? "mailto:" : form == www ? "http://" : "";
      content.append_raw(out, pos, end);
    });
    link_data(link).content_start = static_cast<uint32_t>(pos);
    link_data(link).content_end = static_cast<uint32_t>(end);
    append_to_root(link);
    int32_t label = new_node(Kind::text, pos, end);
    nodes[label].raw_value = true;
    set_only_child(link, label);
    pending = end;
    return end;
  }

  // Whether an "@" stands at or after `pos`: an email literal needs one, and a text without
  // one then costs no scan of its words. The search is kept and moves on only past its find.
  size_t next_at_sign = 0;
  bool at_sign_searched = false;
  bool at_sign_follows(size_t pos) {
    if (!at_sign_searched || (next_at_sign != npos && next_at_sign < pos)) {
      next_at_sign = text.find('@', pos);
      at_sign_searched = true;
    }
    return next_at_sign != npos;
  }

  size_t email_literal(size_t pos) {
    size_t i = pos;
    while (i < text.size() && is_email_atext(text[i])) ++i;
    if (i >= text.size() || text[i] != '@') return npos;
    ++i;
    bool data = false;
    bool dot = false;
    while (i < text.size()) {
      unsigned char c = text[i];
      if (c == '.' && i + 1 < text.size() && is_ascii_alnum(text[i + 1])) {
        dot = true;
        ++i;
      } else if (c == '-' || c == '_' || is_ascii_alnum(c)) {
        data = true;
        ++i;
      } else {
        break;
      }
    }
    return data && dot && is_ascii_alpha(text[i - 1]) ? i : npos;
  }

  size_t www_literal(size_t pos) {
    if (pos + 4 >= text.size()) return npos;
    for (size_t k = 0; k < 3; ++k) {
      if ((text[pos + k] | 0x20) != 'w') return npos;
    }
    if (text[pos + 3] != '.') return npos;
    size_t domain_end = literal_domain(pos);
    return domain_end == npos ? npos : literal_path(domain_end);
  }

  size_t http_literal(size_t pos) {
    size_t i = pos;
    while (i < text.size() && is_ascii_alpha(text[i]) && i - pos < 5) ++i;
    std::string scheme(text.substr(pos, i - pos));
    for (char& ch : scheme) ch = static_cast<char>(ch | 0x20);
    if (scheme != "http" && scheme != "https") return npos;
    if (text.substr(i, 3) != "://") return npos;
    i += 3;
    if (i >= text.size()) return npos;
    unsigned char c = text[i];
    if (c < 0x20 || c == 0x7F) return npos;
    char32_t cp = code_point_at(text, i);
    if (is_unicode_whitespace(cp) || is_unicode_punctuation(cp)) return npos;
    size_t domain_end = literal_domain(i);
    return domain_end == npos ? npos : literal_path(domain_end);
  }

  bool literal_end_at(size_t i) const {
    if (i >= text.size()) return true;
    return is_unicode_whitespace(code_point_at(text, i));
  }

  // Whether the punctuation at `i` (and any that follows) trails the literal instead of
  // belonging to it: it runs up to whitespace, "<" or the end.
  bool is_trail(size_t i) {
    if (trail_from != npos && i >= trail_from && i < trail_to) return trail_result;
    size_t j = i;
    bool result = false;
    while (true) {
      if (literal_end_at(j)) {
        result = true;
        break;
      }
      unsigned char c = text[j];
      if (std::string_view("!\"')*,.:;?_~").find(static_cast<char>(c)) != npos) {
        ++j;
      } else if (c == '&') {
        size_t k = j + 1;
        if (k >= text.size() || !is_ascii_alpha(text[k])) break;
        while (k < text.size() && is_ascii_alpha(text[k])) ++k;
        if (k >= text.size() || text[k] != ';') break;
        j = k + 1;
      } else if (c == ']') {
        ++j;
        if (j >= text.size() || text[j] == '(' || text[j] == '[' || literal_end_at(j)) {
          result = true;
          break;
        }
      } else if (c == '<') {
        result = true;
        break;
      } else {
        break;
      }
    }
    trail_from = i;
    trail_to = std::max(j, i + 1);
    trail_result = result;
    return result;
  }

  size_t literal_domain(size_t i) {
    // A scan from inside the previous one, before its last two parts, ends the same way.
    if (domain_from != npos && i > domain_from && i < domain_reuse_limit) return domain_result;
    size_t from = i;
    size_t last_dot = npos;
    size_t dot_before_last = npos;
    bool underscore_last = false;
    bool underscore_before_last = false;
    bool seen = false;
    while (i < text.size()) {
      unsigned char c = text[i];
      if (c == '.' || c == '_') {
        if (is_trail(i)) break;
        if (c == '_') {
          underscore_last = true;
        } else {
          underscore_before_last = underscore_last;
          underscore_last = false;
          dot_before_last = last_dot;
          last_dot = i;
        }
        ++i;
        continue;
      }
      size_t length = 1;
      char32_t cp = code_point_at(text, i, &length);
      if (c == '\n' || is_unicode_whitespace(cp) || (c != '-' && cp != 0 && is_unicode_punctuation(cp))) break;
      seen = true;
      i += length;
    }
    domain_from = from;
    domain_reuse_limit = dot_before_last == npos ? from : dot_before_last;
    domain_result = underscore_last || underscore_before_last || !seen ? npos : i;
    return domain_result;
  }

  size_t literal_path(size_t i) {
    size_t open = 0;
    size_t close = 0;
    while (i < text.size()) {
      unsigned char c = text[i];
      if (c == '(') {
        ++open;
        ++i;
        continue;
      }
      if (c == ')' && close < open) {
        ++close;
        ++i;
        continue;
      }
      if (std::string_view("!\"&')*,.:;<?]_~").find(static_cast<char>(c)) != npos) {
        if (is_trail(i)) return i;
        if (c == ')') ++close;
        ++i;
        continue;
      }
      size_t length = 1;
      char32_t cp = code_point_at(text, i, &length);
      if (is_unicode_whitespace(cp)) return i;
      i += length;
    }
    return i;
  }
};

// Appends the value of text node `n`: the bytes of its range, decoded unless they stand as
// written, the blanks before the line ending of a soft break's text left out.
void append_text_value(const InlineText& content, std::string& out, const Node& n) {
  if (n.raw_value) {
    content.append_raw(out, n.start, n.end);
  } else if (n.drops_trailing_space) {
    // The text ends with its line ending.
    size_t blanks = n.end - 1;
    while (blanks > n.start && is_space_or_tab(content.text[blanks - 1])) --blanks;
    content.append_decoded(out, n.start, blanks);
    content.append_decoded(out, n.end - 1, n.end);
  } else {
    content.append_decoded(out, n.start, n.end);
  }
}

// The text of a node's descendants, as an image's alt: only images that are output need it,
// and their subtrees are disjoint, so nested images cost no more than their text.
std::string plain_text(const InlineText& content, const Nodes& nodes, std::string_view strings, int32_t id) {
  std::string out;
  int32_t current = nodes[id].first;
  while (current != -1) {
    const Node& n = nodes[current];
    bool descend = false;
    switch (n.kind) {
      case Kind::text:
        append_text_value(content, out, n);
        break;
      case Kind::inline_code:
      case Kind::html:
        out += strings.substr(n.value().offset, n.value().size);
        break;
      default:
        descend = n.first != -1;
    }
    if (descend) {
      current = n.first;
      continue;
    }
    while (current != -1 && current != id && nodes[current].next == -1) current = nodes[current].parent;
    if (current == -1 || current == id) break;
    current = nodes[current].next;
  }
  return out;
}

// ---- the output tree ------------------------------------------------------------------

struct TreeWriter {
  const InlineText& content;
  Nodes& nodes;
  const Chunked<LinkData>& links;
  std::string& strings;  // the values of inline code and html, the links' strings
  Tree& tree;
  bool find_literals = false;
  bool source_maps = false;

  // Containers nested deeper than kMaxInlineNesting are replaced by their delimiters as
  // text with their children in between: they become Kind::unwrapped, whose children the
  // output takes as its parent's (see Item), so the deepest nesting takes no more nodes.
  void flatten_deep_nesting() {
    std::vector<std::pair<int32_t, size_t>> stack{{nodes[0].first, 1}};
    while (!stack.empty()) {
      auto [id, depth] = stack.back();
      stack.pop_back();
      for (; id != -1; id = nodes[id].next) {
        Node& n = nodes[id];
        if (!is_container(n.kind)) continue;
        if (depth > kMaxInlineNesting) {
          n.kind = Kind::unwrapped;
          if (n.first != -1) stack.emplace_back(n.first, depth);
        } else if (n.first != -1) {
          stack.emplace_back(n.first, depth + 1);
        }
      }
    }
  }

  // One of the children of a node as the output has them: a node, or the opening or the
  // closing text of an unwrapped node, whose children stand between the two. `id` -1: past
  // the last.
  struct Item {
    int32_t id = -1;
    enum Part : uint8_t { node, opening, closing } part = node;
    bool operator==(const Item&) const = default;
  };

  Item enter(int32_t id) const { return {id, nodes[id].kind == Kind::unwrapped ? Item::opening : Item::node}; }
  Item first_item(int32_t parent) const { return nodes[parent].first == -1 ? Item{} : enter(nodes[parent].first); }
  Item next_item(Item item, int32_t parent) const {
    if (item.part == Item::opening) {
      const int32_t first = nodes[item.id].first;
      return first != -1 ? enter(first) : Item{item.id, Item::closing};
    }
    if (nodes[item.id].next != -1) return enter(nodes[item.id].next);
    const int32_t up = nodes[item.id].parent;
    return up == parent ? Item{} : Item{up, Item::closing};
  }
  bool is_text(Item item) const { return item.part != Item::node || nodes[item.id].kind == Kind::text; }

  // The text node an item of text stands for. An unwrapped link keeps the range of its
  // children; around those of emphasis lie its delimiters.
  Node text_of(Item item) const {
    if (item.part == Item::node) return nodes[item.id];
    const Node& n = nodes[item.id];
    // Emphasis, strong and delete have delimiters, links none.
    const bool link = n.delimiter_length == 0;
    Node text;
    if (item.part == Item::opening) {
      text.start = n.start;
      text.end = link ? links[n.link()].content_start : n.start + n.delimiter_length;
    } else {
      text.start = link ? links[n.link()].content_end : n.end - n.delimiter_length;
      text.end = n.end;
    }
    return text;
  }

  // Appends the value of an item of text to the tree's strings.
  void append_value(Item item) {
    if (item.part == Item::node) {
      append_text_value(content, tree.strings, nodes[item.id]);
    } else {
      const Node text = text_of(item);
      content.append_decoded(tree.strings, text.start, text.end);
    }
  }

  // Makes room in the tree for the nodes that append_children(0, ...) adds, when the arena's
  // count of nodes (which bounds them, autolink literals aside) does not fit: a large leaf then
  // takes its room at once instead of doubling the tree's vector on the way. `others` is the
  // count of nodes made that are not text: every run of text siblings is the first child of
  // the root or of a container, or follows a node that is not text, so they add at most
  // 1 + 3 * others, and when that fits the count is not needed. Without such nodes the root
  // holds one run of text or nothing. The nodes reach up to source offset `done`.
  void reserve_output(size_t others, size_t record_numbers, uint32_t done) {
    std::vector<markdown::Node>& out = tree.nodes;
    // Links, images, references and footnote calls take a record each.
    reserve_room(tree.data, tree.data.size() + record_numbers, done);
    if (out.size() + std::min(nodes.size(), 1 + 3 * others) <= out.capacity()) return;
    reserve_room(out, out.size() + (others == 0 ? size_t{nodes[0].first != -1} : output_count()), done);
  }

  // Room for `needed` items in `v`, which holds those of the source up to offset `done` (see
  // projected_room): a text of many leaves grows it about once to its size.
  template <class T>
  void reserve_room(std::vector<T>& v, size_t needed, uint32_t done_offset) const {
    if (needed <= v.capacity()) return;
    v.reserve(projected_room(v.capacity(), needed, static_cast<double>(done_offset) - room_from,
                             static_cast<double>(room_to) - done_offset));
  }

  // The nodes append_children(parent, ...) adds, autolink literals aside: one for every node
  // but text and for every run of text siblings (those of an empty value add none). The
  // containers below it nest at most kMaxInlineNesting deep once the deeper ones are
  // unwrapped.
  size_t output_count(int32_t parent = 0) const {
    size_t count = 0;
    bool in_text = false;
    for (Item item = first_item(parent); item.id != -1; item = next_item(item, parent)) {
      if (is_text(item)) {
        count += !in_text;
        in_text = true;
        continue;
      }
      in_text = false;
      ++count;
      const Node& n = nodes[item.id];
      if (is_container(n.kind) && n.first != -1) count += output_count(item.id);
    }
    return count;
  }

  std::string_view value_of(Str s) const { return std::string_view(strings).substr(s.offset, s.size); }
  std::string_view value_of(const Node& n) const { return value_of(n.value()); }

  uint32_t add(NodeType type, uint32_t parent, size_t start, size_t end) {
    uint32_t id = tree.add_node(type, parent);
    tree.nodes[id].start = content.start_place(start);
    tree.nodes[id].end = content.end_place(end);
    return id;
  }

  uint32_t add_text(uint32_t parent, Str value, size_t start, size_t end) {
    uint32_t id = add(NodeType::text, parent, start, end);
    tree.nodes[id].value = value;
    return id;
  }

  // Whether a text node's value is a plain copy of the source bytes of its range.
  bool is_source_copy(uint32_t id) const {
    const markdown::Node& node = tree.nodes[id];
    return node.end.offset >= node.start.offset &&
           content.source.substr(node.start.offset, node.end.offset - node.start.offset) == tree.str(node.value);
  }

  // Records the decoded units of a text node (see Tree::source_map), given for each value byte the
  // joined-text range it was decoded from. Bytes of one range form one unit; the source bytes
  // between two units' values that the value drops (trailing blanks, container prefixes,
  // indentation) belong to the unit after them, those after a line end to the line end.
  void record_source_map(uint32_t id, const uint32_t* from, const uint32_t* to) {
    MapRecording map = start_source_map(id);
    for (size_t i = 0; i < map.value.size();) {
      size_t j = i + 1;
      while (j < map.value.size() && from[j] == from[i] && to[j] == to[i]) ++j;
      add_map_unit(map, i, j, to[i]);
      i = j;
    }
    finish_source_map(id, map);
  }

  // The source map of one text node while it is recorded: its units go after the count of
  // numbers at `map_start`, which finish_source_map sets.
  struct MapRecording {
    std::string_view value;  // the node's value
    uint32_t end;            // the node's end in the source
    size_t map_start;
    uint32_t previous;  // where the last unit ended in the source
    // Whether the units are only counted, into `units`, instead of recorded.
    bool counting = false;
    size_t units = 0;
  };
  MapRecording start_source_map(uint32_t id, bool counting = false) {
    const markdown::Node& node = tree.nodes[id];
    MapRecording map{tree.str(node.value), node.end.offset, tree.source_maps.size(), node.start.offset, counting};
    if (!counting) {
      source_map_room(1, node.start.offset);
      tree.source_maps.push_back(0);
    }
    return map;
  }

  // Room for `numbers` more numbers of source maps, which hold those of the source up to offset
  // `done`: the vector grows to what the whole source needs at the density so far (see
  // reserve_room), where doubling it would leave up to half of it unused.
  void source_map_room(size_t numbers, uint32_t done) {
    const size_t needed = tree.source_maps.size() + numbers;
    if (needed > tree.source_maps.capacity()) reserve_room(tree.source_maps, needed, done);
  }

  // Appends the unit of value bytes [i, j), decoded from a joined-text range that ends at
  // `to`; it ends in the source where that range does, and no earlier than the unit before
  // it. A unit that is a plain copy of its source bytes is left out.
  void add_map_unit(MapRecording& map, size_t i, size_t j, size_t to) {
    uint32_t unit_end = j == map.value.size() ? map.end : std::min(content.source_offset(to), map.end);
    unit_end = std::max(unit_end, map.previous);
    const bool copy = unit_end - map.previous == j - i &&
                      content.source.substr(map.previous, j - i) == map.value.substr(i, j - i);
    if (!copy && map.counting) {
      ++map.units;
    } else if (!copy) {
      source_map_room(4, unit_end);
      tree.source_maps.insert(tree.source_maps.end(),
                              {static_cast<uint32_t>(i), static_cast<uint32_t>(j), map.previous, unit_end});
    }
    map.previous = unit_end;
  }

  // Ends the source map of text node `id` with its count of numbers: the node's map, or
  // nothing at all when no unit went into it.
  void finish_source_map(uint32_t id, const MapRecording& map) {
    const size_t count = tree.source_maps.size() - map.map_start - 1;
    if (count == 0) {
      tree.source_maps.pop_back();
      return;
    }
    tree.source_maps[map.map_start] = static_cast<uint32_t>(count);
    tree.nodes[id].extra = static_cast<uint32_t>(map.map_start);
  }

  // Whether the byte may start more than a copy of itself in a value: a line ending, NUL, an
  // escape, a character reference, or blanks a soft break drops.
  static bool is_mapped_unit_start(unsigned char c, bool drops_trailing_space) {
    return c == '\n' || c == '\0' || c == '\\' || c == '&' || (drops_trailing_space && is_space_or_tab(c));
  }

  // A run of text siblings that merges into one node: from `first` to `last`, both included.
  struct TextRun {
    int32_t parent;  // whose children they are
    Item first;
    Item last;
  };

  // Walks the value of a text node as the joined-text ranges its bytes were decoded from:
  // `emit(count, from, to)` gives `count` value bytes that all come from [from, to), or for
  // `to == 0` a run of `count` bytes that are copies of theirs, the first at `from`, each
  // from its own range.
  template <class Emit>
  void walk_value(const Node& n, Emit&& emit) const {
    std::string_view text = content.text.substr(0, n.end);
    std::string piece;
    size_t p = n.start;
    while (p < n.end) {
      unsigned char c = text[p];
      if (!is_mapped_unit_start(c, n.drops_trailing_space)) {
        size_t run_end = p + 1;
        while (run_end < n.end && !is_mapped_unit_start(static_cast<unsigned char>(text[run_end]), n.drops_trailing_space))
          ++run_end;
        emit(run_end - p, p, size_t{0});
        p = run_end;
        continue;
      }
      size_t next = p + 1;
      piece.clear();
      if (n.drops_trailing_space && is_space_or_tab(c)) {
        size_t q = p;
        while (q < n.end && is_space_or_tab(text[q])) ++q;
        if (q < n.end && text[q] == '\n') {
          p = q;
          continue;
        }
        piece += static_cast<char>(c);
      } else if (c == '\n') {
        piece = content.line_ending(p);
      } else if (c == '\0') {
        piece = "\xEF\xBF\xBD";
      } else if (!n.raw_value && c == '\\' && p + 1 < n.end && is_ascii_punctuation(text[p + 1])) {
        piece += text[p + 1];
        next = p + 2;
      } else if (size_t length = c == '&' && !n.raw_value ? match_character_reference(text, p, piece) : 0;
                 length > 0) {
        next = p + length;
      } else {
        piece += static_cast<char>(c);
      }
      if (piece.empty()) {
        // nothing of the value comes from it
      } else if (piece.size() == 1 && next == p + 1) {
        emit(1, p, size_t{0});  // a byte decoded from itself alone
      } else {
        emit(piece.size(), p, next);
      }
      p = next;
    }
  }

  // For each byte of a text node's value, the joined-text range it was decoded from.
  void map_value(const Node& n, std::vector<uint32_t>& from, std::vector<uint32_t>& to) const {
    walk_value(n, [&](size_t count, size_t first, size_t last) {
      if (last == 0) {
        for (size_t q = first; q < first + count; ++q) {
          from.push_back(static_cast<uint32_t>(q));
          to.push_back(static_cast<uint32_t>(q + 1));
        }
      } else {
        from.insert(from.end(), count, static_cast<uint32_t>(first));
        to.insert(to.end(), count, static_cast<uint32_t>(last));
      }
    });
  }

  // The source map of text node `id`, the merged values of `run` (see record_source_map),
  // found as map_values and record_source_map would without the two numbers for every byte
  // of the value: nothing when the ranges do not account for the value's bytes.
  void record_run_source_map(uint32_t id, TextRun run) {
    // A long value whose units might not fit in the room left has them counted first, and the
    // vector grows once to the room they take (every unit has a byte of the value at least).
    const size_t bytes = tree.str(tree.nodes[id].value).size();
    if (bytes >= kCountedMapBytes && tree.source_maps.size() + 1 + 4 * bytes > tree.source_maps.capacity()) {
      MapRecording count = start_source_map(id, true);
      if (walk_run_units(count, run)) source_map_room(1 + 4 * count.units, tree.nodes[id].end.offset);
    }
    MapRecording map = start_source_map(id);
    if (!walk_run_units(map, run)) {
      tree.source_maps.resize(map.map_start);
      return;
    }
    finish_source_map(id, map);
  }

  // Values of at least this many bytes have the units of their source maps counted before they
  // are recorded.
  static constexpr size_t kCountedMapBytes = 4096;

  // Goes through the units of the merged values of `run` into `map`; returns whether the
  // ranges account for the value's bytes.
  bool walk_run_units(MapRecording& map, TextRun run) {
    size_t i = 0;
    bool accounted = true;  // the ranges so far give no more bytes than the value has
    // One unit: value bytes [i, i + count) decoded from the joined-text range [from, to).
    auto unit = [&](size_t count, size_t to) {
      if (!accounted || i + count > map.value.size()) {
        accounted = false;
        return;
      }
      add_map_unit(map, i, i + count, to);
      i += count;
    };
    for (Item item = run.first;; item = next_item(item, run.parent)) {
      walk_value(text_of(item), [&](size_t count, size_t first, size_t last) {
        if (last != 0) return unit(count, last);
        if (accounted && count > 1 && copies(map, i, first, count)) {
          i += count;
          return;
        }
        for (size_t q = first; q < first + count; ++q) unit(1, q + 1);
      });
      if (item == run.last) break;
    }
    return accounted && i == map.value.size();
  }

  // Whether the `count` value bytes from `i` on, each a copy of the joined-text byte from
  // `first` on, are all units that add_map_unit leaves out, one after the other in the
  // source from where the last unit ended; if so the recording goes past them. The bytes lie
  // on one line, so their source bytes follow one another too.
  bool copies(MapRecording& map, size_t i, size_t first, size_t count) const {
    if (i + count > map.value.size()) return false;
    const uint32_t from = content.source_offset(first);
    const uint32_t to = from + static_cast<uint32_t>(count);
    // The value's last byte ends where the node does.
    if (from != map.previous || (i + count == map.value.size() ? map.end != to : to > map.end)) return false;
    if (content.source.substr(from, count) != map.value.substr(i, count)) return false;
    map.previous = to;
    return true;
  }

  // The byte ranges of the merged values of `run`, `bytes` bytes in all, into map_from and
  // map_to.
  void map_values(TextRun run, size_t bytes) {
    map_from.clear();
    map_to.clear();
    // A number for each byte: room for all of them at once, where a long text would grow the
    // two arrays many times over.
    map_from.reserve(bytes);
    map_to.reserve(bytes);
    for (Item item = run.first;; item = next_item(item, run.parent)) {
      map_value(text_of(item), map_from, map_to);
      if (item == run.last) break;
    }
  }

  // Emits a merged text (already in the tree's strings as `value`), cut where the text pass
  // finds autolink literals.
  bool append_literals(TextRun run, Str value, uint32_t parent) {
    std::vector<LiteralLink> pieces = find_literal_autolinks(tree.str(value));
    if (pieces.empty()) return false;
    map_values(run, value.size);
    const std::vector<uint32_t>& from = map_from;
    const std::vector<uint32_t>& to = map_to;
    if (from.size() != value.size) return false;
    for (LiteralLink& piece : pieces) {
      Str piece_value{value.offset + static_cast<uint32_t>(piece.from), static_cast<uint32_t>(piece.to - piece.from)};
      size_t start = from[piece.from], end = to[piece.to - 1];
      uint32_t holder = parent;
      if (piece.link) {
        holder = add(NodeType::link, parent, start, end);
        NodeData data;
        data.url = tree.add(piece.url);
        tree.set_data(holder, data);
      }
      uint32_t id = add_text(holder, piece_value, start, end);
      if (source_maps && !is_source_copy(id)) record_source_map(id, &from[piece.from], &to[piece.from]);
    }
    return true;
  }

  // The byte ranges of the values of the text nodes being merged (see map_value), in the
  // thread's scratch: only the merge of one run of text uses them at a time, so every level
  // of nesting and every parse shares them.
  std::vector<uint32_t>& map_from;
  std::vector<uint32_t>& map_to;

  void append_children(int32_t parent, uint32_t out, bool inside_link) {
    Item item = first_item(parent);
    while (item.id != -1) {
      if (is_text(item)) {
        // Adjacent text merges into one node.
        TextRun run{parent, item, item};
        Str value{tree.strings_end(), 0};
        for (; item.id != -1 && is_text(item); item = next_item(item, parent)) {
          append_value(item);
          run.last = item;
        }
        value.size = tree.strings_end() - value.offset;
        if (value.size == 0) continue;
        if (find_literals && !inside_link && append_literals(run, value, out)) continue;
        const uint32_t start = run.first.part == Item::node ? nodes[run.first.id].start : text_of(run.first).start;
        const uint32_t end = run.last.part == Item::node ? nodes[run.last.id].end : text_of(run.last).end;
        uint32_t text_id = add_text(out, value, start, end);
        if (source_maps && !is_source_copy(text_id)) {
          record_run_source_map(text_id, run);
        }
        continue;
      }
      append_node(item.id, out, inside_link);
      item = next_item(item, parent);
    }
  }

  // The last link reference or footnote call written for this leaf (kNoNode: none yet).
  uint32_t& last_reference;

  // The source range whose nodes the tree receives (see InlineContext::tree_from), over which
  // reserve_room projects the density so far.
  uint32_t room_from = 0;
  uint32_t room_to = 0;

  // Gives reference node `out` the record of the last reference of the leaf when it is of the
  // same type and its record holds the same: a run of calls of one footnote or link then keeps
  // one record and one copy of its strings for all. A leaf's nodes keep records of that leaf
  // alone, so that a leaf parsed apart moves whole into the tree (see mdast_tree.cpp).
  bool shares_reference_record(uint32_t out, const LinkData& data) {
    if (last_reference == kNoNode) return false;
    const markdown::Node& last = tree.nodes[last_reference];
    if (last.type != tree.nodes[out].type) return false;
    const NodeData d = tree.data_of(last);
    if (d.reference_type != data.reference_type || tree.str(d.identifier) != value_of(data.identifier) ||
        tree.str(d.label) != value_of(data.label))
      return false;
    tree.nodes[out].extra = last.extra;
    return true;
  }

  void append_node(int32_t id, uint32_t parent, bool inside_link) {
    static const LinkData kNoLinkData;
    const Node& n = nodes[id];
    const LinkData& data = has_link_data(n.kind) ? links[n.link()] : kNoLinkData;
    NodeType type = NodeType::text;
    switch (n.kind) {
      case Kind::emphasis: type = NodeType::emphasis; break;
      case Kind::strong: type = NodeType::strong; break;
      case Kind::del: type = NodeType::delete_; break;
      case Kind::inline_code: type = NodeType::inlineCode; break;
      case Kind::line_break: type = NodeType::break_; break;
      case Kind::link: type = NodeType::link; break;
      case Kind::image: type = NodeType::image; break;
      case Kind::link_reference: type = NodeType::linkReference; break;
      case Kind::image_reference: type = NodeType::imageReference; break;
      case Kind::footnote_reference: type = NodeType::footnoteReference; break;
      case Kind::html: type = NodeType::html; break;
      case Kind::root:
      case Kind::text:
      case Kind::unwrapped: type = NodeType::text; break;
    }
    uint32_t out = add(type, parent, n.start, n.end);
    const Node& node = n;
    NodeData out_data;
    switch (type) {
      case NodeType::text: {
        const Str value{tree.strings_end(), 0};
        append_text_value(content, tree.strings, node);
        tree.nodes[out].value = Str{value.offset, tree.strings_end() - value.offset};
        break;
      }
      case NodeType::inlineCode:
      case NodeType::html:
        tree.nodes[out].value = tree.add(value_of(node));
        break;
      case NodeType::link:
      case NodeType::image: {
        out_data.url = tree.add(value_of(data.url));
        if (data.has_title) {
          out_data.has_title = true;
          out_data.title = tree.add(value_of(data.title));
        }
        break;
      }
      case NodeType::linkReference:
      case NodeType::footnoteReference:
        if (shares_reference_record(out, data)) break;
        [[fallthrough]];
      case NodeType::imageReference: {
        out_data.identifier = tree.add(value_of(data.identifier));
        out_data.label = tree.add(value_of(data.label));
        out_data.reference_type = data.reference_type;
        break;
      }
      default:
        break;
    }
    if (type == NodeType::image || type == NodeType::imageReference) out_data.alt = tree.add(plain_text(content, nodes, strings, id));
    if (record_size(type) != 0 && tree.nodes[out].extra == kNoExtra) tree.set_data(out, out_data);
    if (type == NodeType::linkReference || type == NodeType::footnoteReference) last_reference = out;
    if (is_container(node.kind))
      append_children(id, out, inside_link || node.kind == Kind::link || node.kind == Kind::link_reference);
  }
};

void InlineParser::write(uint32_t done) {
  take_strings_room(output.tree.strings, context.strings_room);
  TreeWriter writer{content,        nodes,           links,          strings,
                    output.tree,    output.find_literals, output.source_maps, output.map_from,
                    output.map_to,  output.last_reference, context.tree_from,
                    std::min<uint32_t>(context.tree_to, static_cast<uint32_t>(content.source.size()))};
  // Nesting deeper than the limit needs more containers than that.
  if (others > kMaxInlineNesting) writer.flatten_deep_nesting();
  writer.reserve_output(others, record_numbers, done);
  writer.append_children(0, output.parent, false);
}

void InlineParser::write_ahead() {
  compact();
  write(content.end_place(nodes[root_last(nodes)].end).offset);
  nodes.clear();
  nodes.emplace_back().kind = Kind::root;
  free_nodes = -1;
  free_count = 0;
  links.clear();
  strings.clear();
  others = 0;
  record_numbers = 0;
  last_reference = -1;
}

}  // namespace

void parse_inlines(std::string_view source, std::span<const ContentLine> lines, const InlineContext& context,
                   Tree& tree, uint32_t parent) {
  if (lines.empty()) return;
  static const Options kDefaultOptions;
  const Options& options = context.options != nullptr ? *context.options : kDefaultOptions;
  InlineText content(source, lines, true);
  if (content.text.empty()) return;
  thread_local Scratch scratch;
  InlineOutput output{tree, parent, options.gfm_autolink_literal, options.text_source_maps, scratch.map_from,
                      scratch.map_to};
  InlineParser parser(content, context, options, scratch, output);
  parser.run();
  parser.compact();
  scratch.release_stacks_if_large();
  parser.write(content.lines.back().eol_end);
  scratch.release_if_large();
}

}  // namespace markdown::detail
