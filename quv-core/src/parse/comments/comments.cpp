// Scanning a source text for comments, and masking them.
//
// A comment opens with "<!--" outside the protected ranges of the Markdown tree, outside a
// backslash escape and outside ruby and boten constructs; the first "-->" at or after the end
// of its opener closes it, wherever that closer stands.
#include "parse/comments/comments.h"

#include "ir/byte_scan.h"
#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "ir/white_space.h"
#include "parse/inline_syntax.h"

#include <markdown/markdown.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quv {

namespace {

constexpr std::string_view OPENER = "<!--";
constexpr std::string_view CLOSER = "-->";
constexpr std::string_view UNTERMINATED_MESSAGE =
    "Unterminated comment remains literal text and may appear in exports.";

void add_range(std::vector<SourceSpan>& ranges, uint64_t start, uint64_t end, uint32_t length) {
  start = std::min<uint64_t>(start, length);
  end = std::min<uint64_t>(end, length);
  if (start < end) ranges.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
}

// The end of the front matter block that opens the source, just past its closing fence line
// with the line end: nothing when the source does not open with a fence line or the block is
// never closed. No YAML is read here.
std::optional<size_t> frontmatter_end(std::string_view source) {
  if (!source.starts_with("---\n") && !source.starts_with("---\r\n")) return std::nullopt;
  size_t start = source.find('\n');
  expect(start != std::string_view::npos, "opening line");
  ++start;
  while (start < source.size()) {
    const size_t line_feed = source.find('\n', start);
    const size_t end = line_feed == std::string_view::npos ? source.size() : line_feed + 1;
    if (trim_trailing_white_space(source.substr(start, end - start)) == "---")
      return end;
    start = end;
  }
  return std::nullopt;
}

// Bytes that a ruby or boten construct starting at `at` of `source` takes, 0 when none.
// Only attempts that `stops` says succeed run, so openers that fail cost no reading ahead.
size_t inline_construct_length(std::string_view source, size_t at, ConstructStops& stops) {
  const std::string_view text = source.substr(at);
  if (text.starts_with('{')) {
    if (!stops.ruby_can_match(at, source.size())) return 0;
    if (auto match = ruby(text)) return match->length;
  } else if (text.starts_with("\u300A\u300A")) {
    if (!stops.boten_can_match(at, source.size())) return 0;
    if (auto match = boten(text)) return match->length;
  }
  return 0;
}

// Where the inline ranges of a leaf block can change the scan. From inside a block the scan
// moves by its protected ranges, which lie inside the block, by backslash escapes and by
// ruby and boten constructs, and none of these passes a line feed that no backslash
// precedes. A block whose bytes up to the first such line feed at or after its last byte
// hold no "<!--" leaves the scan at that line feed (or in a range around it that the other
// blocks give) with or without its inline ranges, and no comment opens inside it: its inline
// content need not be parsed.
class OpenerStretches {
 public:
  explicit OpenerStretches(std::string_view text) {
    int64_t last_line_feed = -1;  // the last line feed without a backslash before the opener
    size_t searched = 0;          // the bytes before this were searched for the opener before
    for (size_t at = byte_scan::find_bytes(text, OPENER); at != std::string_view::npos;
         at = byte_scan::find_bytes(text, OPENER, at + 1)) {
      // Backwards from the opener, only as far as the one before it: each byte is read once.
      for (size_t end = at; end > searched;) {
        const void* found = memrchr(text.data() + searched, '\n', end - searched);
        if (found == nullptr) break;
        const size_t line_feed = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        if (line_feed == 0 || text[line_feed - 1] != '\\') {
          last_line_feed = static_cast<int64_t>(line_feed);
          break;
        }
        end = line_feed;
      }
      searched = at;
      openers_.push_back({static_cast<uint32_t>(at), last_line_feed});
    }
  }

  // Whether the block of bytes [start, end) holds an opener, or is followed by one before
  // the first line feed at or after its last byte that no backslash precedes.
  bool holds_opener(uint32_t start, uint32_t end) const {
    auto first = std::lower_bound(openers_.begin(), openers_.end(), start,
                                  [](const Opener& opener, uint32_t at) { return opener.at < at; });
    return first != openers_.end() && first->line_feed_before < static_cast<int64_t>(end) - 1;
  }

  // Where a scan standing at `at` goes on: the line feed that opens the stretch of the next
  // opener when that lies ahead, `at` itself when the scan is already in it, npos when no
  // opener follows. Calls come with `at` never decreasing.
  size_t next_stretch(size_t at) {
    while (next_ < openers_.size() && openers_[next_].at < at) ++next_;
    if (next_ == openers_.size()) return std::string_view::npos;
    const int64_t line_feed = openers_[next_].line_feed_before;
    return line_feed > static_cast<int64_t>(at) ? static_cast<size_t>(line_feed) : at;
  }

 private:
  struct Opener {
    uint32_t at;
    int64_t line_feed_before;
  };
  std::vector<Opener> openers_;
  size_t next_ = 0;
};

// The protected ranges of the source, sorted by start.
std::vector<SourceSpan> protected_ranges(std::string_view source, const OpenerStretches& stretches) {
  const auto length = static_cast<uint32_t>(source.size());
  std::vector<SourceSpan> ranges;
  std::string blanked;
  std::string_view parsed = source;
  if (auto end = frontmatter_end(source)) {
    add_range(ranges, 0, *end, length);
    blanked.assign(source);
    std::replace_if(blanked.begin(), blanked.begin() + static_cast<std::ptrdiff_t>(*end),
                    [](char c) { return c != '\n' && c != '\r'; }, ' ');
    parsed = blanked;
  }
  markdown::Options options;
  options.inline_content_wanted = [&stretches](uint32_t start, uint32_t end) {
    return stretches.holds_opener(start, end);
  };
  protect(markdown::parse_tree(parsed, options), length, ranges);
  std::sort(ranges.begin(), ranges.end(),
            [](const SourceSpan& a, const SourceSpan& b) { return a.startByte < b.startByte; });
  return ranges;
}

}  // namespace

void protect(const markdown::Tree& tree, uint32_t length, std::vector<SourceSpan>& ranges) {
  using markdown::NodeType;
  // The order in which ranges are found does not matter: the scan sorts them.
  for (const markdown::Node& node : tree.nodes) {
    switch (node.type) {
      case NodeType::code:
      case NodeType::yaml:
      case NodeType::image:
      case NodeType::inlineCode:
      case NodeType::definition:
        add_range(ranges, node.start.offset, node.end.offset, length);
        break;
      case NodeType::link:
        // The part after the link text holds the destination and the title.
        if (node.last_child != markdown::kNoNode)
          add_range(ranges, tree.nodes[node.last_child].end.offset, node.end.offset, length);
        break;
      default:
        break;
    }
  }
}

namespace {

Comments scan_comments(std::string_view source, bool warnings) {
  Comments comments;
  // Spans are 32-bit offsets: a longer text cannot hold comments that the tree could carry.
  if (source.find(OPENER) == std::string_view::npos ||
      source.size() > std::numeric_limits<uint32_t>::max())
    return comments;

  OpenerStretches stretches(source);
  const std::vector<SourceSpan> ranges = protected_ranges(source, stretches);
  ConstructStops stops(source);
  const size_t length = source.size();
  size_t closer = source.find(CLOSER);  // the one forward search for closers
  size_t k = 0;
  size_t e = 0;
  while (e < length) {
    while (k < ranges.size()) {
      if (ranges[k].endByte <= e) {
        ++k;
      } else if (ranges[k].startByte <= e) {
        e = ranges[k].endByte;
      } else {
        break;
      }
    }
    if (e >= length) break;
    // Before the stretch of the next opener no comment opens, and the scan comes out at the
    // line feed that starts it or in a range around that line feed.
    const size_t stretch = stretches.next_stretch(e);
    if (stretch == std::string_view::npos) break;
    if (stretch > e) {
      e = stretch;
      continue;
    }
    const std::string_view rest = source.substr(e);
    if (rest[0] == '\\') {
      e += rest.size() > 1 ? 1 + utf8_char_length(rest, 1) : 1;
      e = std::min(e, length);
      continue;
    }
    if (size_t construct = inline_construct_length(source, e, stops)) {
      e += construct;
      continue;
    }
    if (rest.starts_with(OPENER)) {
      if (closer != std::string_view::npos && closer < e + OPENER.size())
        closer = source.find(CLOSER, e + OPENER.size());
      if (closer == std::string_view::npos) {
        const auto at = static_cast<uint32_t>(e);
        if (warnings)
          comments.diagnostics.push_back({DiagnosticSeverity::Warning, "quv.comment.unterminated",
                                          std::string(UNTERMINATED_MESSAGE), SourceSpan{at, at + 4}});
        e += OPENER.size();
      } else {
        const size_t end = closer + CLOSER.size();
        comments.spans.push_back({static_cast<uint32_t>(e), static_cast<uint32_t>(end)});
        e = end;
      }
      continue;
    }
    e = std::min(length, e + utf8_char_length(rest, 0));
  }
  return comments;
}

}  // namespace

Comments Comments::scan(std::string_view source) { return scan_comments(source, true); }

Comments Comments::scan_spans(std::string_view source) { return scan_comments(source, false); }

std::string Comments::mask(const Comments& comments, std::string_view source) {
  std::string masked(source);
  for (const SourceSpan& span : comments.spans) {
    expect(span.startByte <= span.endByte && span.endByte <= source.size(),
           "comment span lies inside the source");
    expect(span.startByte == span.endByte ||
               (source[span.startByte] == '<' && source[span.endByte - 1] == '>'),
           "whole UTF-8 ranges were replaced");
    std::fill(masked.begin() + span.startByte, masked.begin() + span.endByte, 'x');
  }
  return masked;
}

}  // namespace quv
