#include "parse/inline_syntax.h"

#include "ir/byte_scan.h"
#include "ir/utf8.h"
#include "ir/white_space.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quv {

namespace {

using namespace inline_node;

constexpr std::string_view OPEN_BOTEN = "\xE3\x80\x8A\xE3\x80\x8A";   // 《《
constexpr std::string_view CLOSE_BOTEN = "\xE3\x80\x8B\xE3\x80\x8B";  // 》》
constexpr char32_t LEFT_DOUBLE_ANGLE = 0x300A;
constexpr char32_t RIGHT_DOUBLE_ANGLE = 0x300B;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_escapable(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// Index of the first `wanted` byte of `text` that no backslash escapes (a backslash escapes
// the character after it, and an escaped backslash escapes nothing), or npos.
size_t find_unescaped(std::string_view text, char wanted) {
  bool escaped = false;
  for (size_t i = 0; i < text.size(); i += utf8_char_length(text, i)) {
    if (escaped) escaped = false;
    else if (text[i] == '\\') escaped = true;
    else if (text[i] == wanted) return i;
  }
  return std::string_view::npos;
}

bool holds_unescaped_double_angle(std::string_view text) {
  bool escaped = false;
  for (size_t i = 0; i < text.size(); i += utf8_char_length(text, i)) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (text[i] == '\\') {
      escaped = true;
      continue;
    }
    char32_t c = utf8_code_point(text, i);
    if (c == LEFT_DOUBLE_ANGLE || c == RIGHT_DOUBLE_ANGLE) return true;
  }
  return false;
}

RubyReading ruby_reading(std::string_view raw, std::string_view base) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '\\') {
      // A backslash and the character after it are one unit and never split.
      i += 1 + (i + 1 < raw.size() ? utf8_char_length(raw, i + 1) : 0);
      continue;
    }
    if (raw[i] == '.') {
      pieces.push_back(raw.substr(piece_start, i - piece_start));
      piece_start = i + 1;
    }
    i += utf8_char_length(raw, i);
  }
  if (pieces.empty()) return RubyReading{unescape_ruby(raw)};
  pieces.push_back(raw.substr(piece_start));

  std::vector<std::string> readings;
  readings.reserve(pieces.size());
  bool any_empty = false;
  for (std::string_view piece : pieces) {
    readings.push_back(unescape_ruby(piece));
    any_empty = any_empty || readings.back().empty();
  }
  if (!any_empty && readings.size() == grapheme_cluster_count(base))
    return RubyReading{std::move(readings)};
  std::string joined;
  for (const std::string& reading : readings) joined += reading;
  return RubyReading{std::move(joined)};
}

std::optional<RecognizedInline> tcy(std::string_view rest) {
  size_t i = 1;
  for (; i < rest.size() && rest[i] != '^'; ++i) {
    const char c = rest[i];
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '!' || c == '?';
    if (!allowed || i > 6) return std::nullopt;
  }
  if (i >= rest.size() || i == 1) return std::nullopt;
  return RecognizedInline{Inline{Tcy{std::string(rest.substr(1, i - 1))}}, i + 1};
}

// The positions, in order, where `stop(text, position)` holds among those a search lands on,
// stepping from the start of the text as the ruby and boten searches do: a backslash and the
// character after it are one step, any other character is one step. A search that starts
// right after an opener ("{" or the opening pair, neither of which ends in a backslash) lands
// where this walk does from then on, so its first stop at or after its start is the first of
// these at or after it. Stops are rare, so this holds far less than a table for every byte.
template <class Stop>
std::vector<uint32_t> stop_positions(std::string_view text, Stop stop) {
  const size_t n = text.size();
  std::vector<uint32_t> stops;
  for (size_t i = 0; i < n;) {
    if (stop(text, i)) stops.push_back(static_cast<uint32_t>(i));
    if (text[i] != '\\') i += utf8_char_length(text, i);
    else if (i + 1 < n) i += 1 + utf8_char_length(text, i + 1);
    else break;
  }
  return stops;
}

// The first of `stops` at or after `from`, or NO_CLOSER. A scan asks in increasing order, so
// the search gallops forward from where the last answer was (`hint`), in time logarithmic in
// the distance; a question behind it searches the stops before it.
uint32_t first_stop(const std::vector<uint32_t>& stops, size_t from, size_t& hint) {
  size_t low = 0, high = hint;
  if (hint == 0 || stops[hint - 1] < from) {
    // Every stop before `low` lies before `from`.
    low = hint;
    size_t step = 1;
    while (low + step <= stops.size() && stops[low + step - 1] < from) {
      low += step;
      step *= 2;
    }
    high = std::min(stops.size(), low + step);
  }
  hint = static_cast<size_t>(std::lower_bound(stops.begin() + low, stops.begin() + high, from) - stops.begin());
  return hint == stops.size() ? NO_CLOSER : stops[hint];
}

bool starts_with_angle(std::string_view text, size_t i) {
  const char32_t c = utf8_code_point(text, i);
  return c == LEFT_DOUBLE_ANGLE || c == RIGHT_DOUBLE_ANGLE;
}

// One scan over a slice of the text that the outermost scan was given. Recursive scans of
// macro content share the whole text, so the tables that tell in constant time whether an
// attempt can succeed are built once per outermost scan: failed ruby and boten attempts
// read forward, and a failed bracket macro reads to its closer. Past the first few failed
// ruby and boten attempts, and for every bracket macro, only attempts that will succeed run
// the recogniser, and those consume what they read.
struct Scan {
  explicit Scan(std::string_view text) : whole(text), stops(text) {}

  std::string_view whole;
  MacroClosers closers;
  bool closers_built = false;
  ConstructStops stops;

  bool tables_usable() const { return whole.size() < NO_CLOSER - 8; }

  // close_macro for the "[[" at `at` (an index into `whole`), looking no further than `end`.
  std::optional<size_t> close_at(size_t at, size_t end) {
    if (!tables_usable()) return close_macro(whole.substr(at, end - at));
    if (!closers_built) {
      closers = MacroClosers(whole);
      closers_built = true;
    }
    const uint32_t close = closers.at(at + 2);
    if (close == NO_CLOSER || close + 2 > end) return std::nullopt;
    return close - at;
  }

  // Ruby and boten attempts run the recogniser directly until a few of them have failed: an
  // attempt that succeeds consumes what it read, and each failed one reads no further than the
  // rest of the text, so a few cost linear time, and a text whose openers succeed (the common
  // case) never pays for the tables that keep many failing openers linear.
  static constexpr int DIRECT_FAILURES = 8;
  int ruby_failures = 0;
  int boten_failures = 0;

  Inlines content(std::string_view text, int depth) {
    InlineParts parts = parts_of(text, false, depth);
    Inlines values;
    values.reserve(parts.size());
    parts.drain([&](InlinePart&& part) { values.push_back(std::move(part.value)); });
    return values;
  }

  std::optional<RecognizedInline> bracket_macro(std::string_view rest, size_t at, size_t end,
                                                int depth) {
    if (depth >= MAX_MACRO_DEPTH) return std::nullopt;
    std::optional<size_t> close = close_at(at, end);
    if (!close) return std::nullopt;
    std::string_view inner = rest.substr(2, *close - 2);
    // Names are 2 to 8 bytes long, so the colon is looked for no further.
    const size_t colon = inner.substr(0, 9).find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = inner.substr(0, colon);
    std::string_view arguments = inner.substr(colon + 1);
    const size_t length = *close + 2;
    if (name.size() < 2 || name.size() > 8) return std::nullopt;
    if (name == "em") {
      EmphasisMark em = emphasis_mark(arguments);
      return RecognizedInline{Inline{Em{std::move(em.mark), content(em.content, depth + 1)}}, length};
    }
    if (name == "kern") {
      const size_t split = arguments.find(':');
      if (split == std::string_view::npos) return std::nullopt;
      std::string_view amount = arguments.substr(0, split);
      if (!valid_kern(amount)) return std::nullopt;
      return RecognizedInline{
          Inline{Kern{std::string(amount), content(arguments.substr(split + 1), depth + 1)}}, length};
    }
    if (name == "warichu")
      return RecognizedInline{Inline{Warichu{content(arguments, depth + 1)}}, length};
    if (name == "no-break" && !arguments.empty())
      return RecognizedInline{Inline{NoBreak{content(arguments, depth + 1)}}, length};
    return std::nullopt;
  }

  std::optional<RecognizedInline> construct(std::string_view rest, size_t at, size_t end,
                                            int depth) {
    switch (rest[0]) {
      case '{': {
        if (ruby_failures >= DIRECT_FAILURES && !stops.ruby_can_match(at, end)) return std::nullopt;
        std::optional<RecognizedInline> found = ruby(rest);
        if (!found) ++ruby_failures;
        return found;
      }
      case '^': return tcy(rest);
      case '[':
        if (rest.starts_with("[[br]]")) return RecognizedInline{Inline{Break{}}, 6};
        if (rest.starts_with("[[")) return bracket_macro(rest, at, end, depth);
        return std::nullopt;
      default:
        if (!rest.starts_with(OPEN_BOTEN)) return std::nullopt;
        if (boten_failures >= DIRECT_FAILURES && !stops.boten_can_match(at, end)) return std::nullopt;
        if (std::optional<RecognizedInline> found = boten(rest)) return found;
        ++boten_failures;
        return std::nullopt;
    }
  }

  // Whether a construct or an escape may begin at byte `i` of `text`: the characters that
  // `construct` and the escape step look at.
  static bool may_open(std::string_view text, size_t i) {
    switch (text[i]) {
      case '\\':
      case '{':
      case '^':
      case '[':
        return true;
      case '\xE3':
        return text.size() - i >= OPEN_BOTEN.size() && text.compare(i, OPEN_BOTEN.size(), OPEN_BOTEN) == 0;
      default:
        return false;
    }
  }

  // The first byte at or after `from` at which a construct or an escape may begin, or the
  // text's size. The text is well-formed UTF-8 (every entry point checks its input), so the
  // ASCII bytes that open something are whole characters, and an opening pair of double
  // angle brackets is found by the last byte of its first bracket.
  static size_t next_may_open(std::string_view text, size_t from) {
    for (size_t at = next_starter_byte(text, from); at != std::string_view::npos; at = next_starter_byte(text, at + 1)) {
      if (text[at] != '\x8A') return at;
      if (at >= from + 2 && may_open(text, at - 2)) return at - 2;
    }
    return text.size();
  }

  // `text` is a view into `whole`.
  InlineParts parts_of(std::string_view text, bool markdown_escapes, int depth) {
    InlineParts parts;
    // A scanned text mostly holds a few constructs: room for eight parts spares the first
    // steps of growth, each of which moves every part made so far.
    parts.reserve(8);
    const size_t base = static_cast<size_t>(text.data() - whole.data());
    const size_t end = base + text.size();
    std::string pending;
    // Text from here to `o` belongs to `pending` as it stands and is copied in at once when
    // an escape or a construct follows, or the text ends: a long run of text is then copied
    // once into a value of its size instead of growing it piece by piece.
    size_t copy_from = std::string_view::npos;
    auto take_copy = [&](size_t to) {
      if (copy_from == std::string_view::npos) return;
      pending.append(text.substr(copy_from, to - copy_from));
      copy_from = std::string_view::npos;
    };
    size_t run_start = 0;
    size_t o = 0;
    while (o < text.size()) {
      if (text[o] == '\\') {
        take_copy(o);
        if (o + 1 == text.size()) {
          pending += '\\';
          o += 1;
          continue;
        }
        const size_t length = utf8_char_length(text, o + 1);
        const char32_t c = utf8_code_point(text, o + 1);
        if (!is_escapable(c, INLINE_ESCAPES) && !(markdown_escapes && is_ascii_punctuation(c)))
          pending += '\\';
        pending.append(text.substr(o + 1, length));
        o += 1 + length;
        continue;
      }
      std::optional<RecognizedInline> found = construct(text.substr(o), base + o, end, depth);
      if (!found) {
        // The characters up to the next one that may open something stay text as a run.
        if (copy_from == std::string_view::npos) copy_from = o;
        o = next_may_open(text, o + utf8_char_length(text, o));
        continue;
      }
      take_copy(o);
      if (!pending.empty()) {
        parts.push_back({Inline{Text{std::move(pending)}}, run_start, o});
        pending.clear();
      }
      parts.push_back({std::move(found->value), o, o + found->length});
      o += found->length;
      run_start = o;
    }
    take_copy(text.size());
    if (!pending.empty()) parts.push_back({Inline{Text{std::move(pending)}}, run_start, text.size()});
    return parts;
  }
};

}  // namespace

size_t next_starter_byte(std::string_view text, size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const char* const end = text.data() + text.size();
  const char* at = byte_scan::find_first_of_set<byte_scan::ByteSet<0, '\\', '{', '^', '[', 0x8A>>(text.data() + from, end);
  return at == end ? std::string_view::npos : static_cast<size_t>(at - text.data());
}

InlineParts parse_inline_parts_with(std::string_view text, bool markdown_escapes) {
  Scan scan(text);
  return scan.parts_of(text, markdown_escapes, 0);
}

Inlines parse_inlines(std::string_view text) {
  Scan scan(text);
  return scan.content(text, 0);
}

std::optional<RecognizedInline> ruby(std::string_view text) {
  if (text.size() < 2 || text[0] != '{') return std::nullopt;
  size_t close = std::string_view::npos;
  bool escaped = false;
  for (size_t i = 1; i < text.size(); i += utf8_char_length(text, i)) {
    if (escaped) escaped = false;
    else if (text[i] == '\\') escaped = true;
    else if (text[i] == '\n') return std::nullopt;
    else if (text[i] == '}') {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  std::string_view content = text.substr(1, close - 1);
  const size_t bar = find_unescaped(content, '|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view base = content.substr(0, bar);
  RubyReading reading = ruby_reading(content.substr(bar + 1), base);
  return RecognizedInline{Inline{Ruby{unescape_ruby(base), std::move(reading)}}, close + 1};
}

std::optional<RecognizedInline> boten(std::string_view text) {
  if (!text.starts_with(OPEN_BOTEN) || text.size() <= OPEN_BOTEN.size()) return std::nullopt;
  size_t close = std::string_view::npos;
  for (size_t i = OPEN_BOTEN.size(); i < text.size();) {
    if (text[i] == '\\') {
      if (i + 1 == text.size()) return std::nullopt;
      i += 1 + utf8_char_length(text, i + 1);
    } else if (text.substr(i).starts_with(CLOSE_BOTEN)) {
      close = i;
      break;
    } else {
      i += utf8_char_length(text, i);
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view content = text.substr(OPEN_BOTEN.size(), close - OPEN_BOTEN.size());
  if (content.empty() || content.find('\n') != std::string_view::npos ||
      holds_unescaped_double_angle(content))
    return std::nullopt;
  Inlines children;
  children.push_back(Inline{Text{unescape(content, INLINE_ESCAPES)}});
  return RecognizedInline{Inline{Em{std::string(DEFAULT_EMPHASIS_MARK), std::move(children)}},
                          close + CLOSE_BOTEN.size()};
}

std::optional<size_t> close_macro(std::string_view text) {
  size_t depth = 1;
  size_t i = 2;
  while (i < text.size()) {
    if (text[i] == '\\') {
      if (i + 1 == text.size()) return std::nullopt;
      i += 1 + utf8_char_length(text, i + 1);
    } else if (text.substr(i).starts_with("[[")) {
      ++depth;
      i += 2;
    } else if (text.substr(i).starts_with("]]")) {
      if (depth == 1) return i;
      --depth;
      i += 2;
    } else {
      i += utf8_char_length(text, i);
    }
  }
  return std::nullopt;
}

bool ConstructStops::ruby_can_match(size_t at, size_t end) {
  if (!tables_usable()) return true;
  if (!ruby_.built) {
    ruby_.first = stop_positions(text_, [](std::string_view t, size_t i) { return t[i] == '}' || t[i] == '\n'; });
    ruby_.second = stop_positions(text_, [](std::string_view t, size_t i) { return t[i] == '|'; });
    ruby_.built = true;
  }
  const uint32_t close = first_stop(ruby_.first, at + 1, ruby_.first_hint);
  return close != NO_CLOSER && close < end && text_[close] == '}' && first_stop(ruby_.second, at + 1, ruby_.second_hint) < close;
}

bool ConstructStops::boten_can_match(size_t at, size_t end) {
  if (!tables_usable()) return true;
  if (!boten_.built) {
    boten_.first = stop_positions(text_, [](std::string_view t, size_t i) { return t.substr(i).starts_with(CLOSE_BOTEN); });
    // An escaped line feed also spoils the content; an escaped bracket does not.
    boten_.second = stop_positions(text_, [](std::string_view t, size_t i) {
      return t[i] == '\n' || (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\n') || starts_with_angle(t, i);
    });
    boten_.built = true;
  }
  const size_t content = at + OPEN_BOTEN.size();
  if (content >= end) return false;
  const uint32_t close = first_stop(boten_.first, content, boten_.first_hint);
  return close != NO_CLOSER && close + CLOSE_BOTEN.size() <= end && close > content &&
         first_stop(boten_.second, content, boten_.second_hint) >= close;
}

namespace {

bool pair_at(std::string_view text, size_t i, char c) { return i + 1 < text.size() && text[i] == c && text[i + 1] == c; }

}  // namespace

MacroClosers::MacroClosers(std::string_view text)
    : text_(text), kept_(text.size() / 64 + 1), kept_before_(text.size() / 64 + 1) {
  for (size_t i = 2; i < text.size(); ++i)
    if ((pair_at(text, i - 2, '[') || pair_at(text, i - 2, ']')) && !pair_at(text, i, ']'))
      kept_[i / 64] |= uint64_t{1} << (i % 64);
  size_t count = 0;
  for (size_t word = 0; word < kept_.size(); ++word) {
    kept_before_[word] = static_cast<uint32_t>(count);
    count += static_cast<size_t>(std::popcount(kept_[word]));
  }
  answers_.resize(count, NO_CLOSER);
  // From the end: a search reads no further than the next kept answer, already known.
  for (size_t i = text.size(); i-- > 2;)
    if (is_kept(i)) answers_[rank(i)] = search(i);
}

size_t MacroClosers::rank(size_t i) const {
  const uint64_t below = kept_[i / 64] & ((uint64_t{1} << (i % 64)) - 1);
  return kept_before_[i / 64] + static_cast<size_t>(std::popcount(below));
}

uint32_t MacroClosers::at(size_t i) const {
  if (i >= text_.size()) return NO_CLOSER;
  if (pair_at(text_, i, ']')) return static_cast<uint32_t>(i);
  return is_kept(i) ? answers_[rank(i)] : search(i);
}

uint32_t MacroClosers::search(size_t i) const {
  // An opener needs its own closer (the answer after it) and then the closer of the current
  // level after that one.
  const size_t n = text_.size();
  for (size_t pos = i;;) {
    if (pos >= n) return NO_CLOSER;
    if (text_[pos] == '\\') {
      if (pos + 1 == n) return NO_CLOSER;
      pos += 1 + utf8_char_length(text_, pos + 1);
    } else if (pair_at(text_, pos, '[')) {
      const uint32_t inner = at(pos + 2);
      return inner == NO_CLOSER ? NO_CLOSER : at(inner + 2);
    } else if (pair_at(text_, pos, ']')) {
      return static_cast<uint32_t>(pos);
    } else {
      pos += utf8_char_length(text_, pos);
    }
    if (is_kept(pos)) return at(pos);
  }
}

bool valid_kern(std::string_view amount) {
  if (!amount.ends_with("em")) return false;
  amount.remove_suffix(2);
  if (!amount.empty() && (amount[0] == '+' || amount[0] == '-')) amount.remove_prefix(1);
  auto digits = [](std::string_view piece) {
    return !piece.empty() && std::all_of(piece.begin(), piece.end(),
                                         [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t dot = amount.find('.');
  if (dot == std::string_view::npos) return digits(amount);
  return digits(amount.substr(0, dot)) && digits(amount.substr(dot + 1));
}

std::string unescape(std::string_view text, std::u32string_view escapable) {
  // Most texts hold no backslash, and are then their own unescaped form.
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const size_t length = utf8_char_length(text, i + 1);
      if (!is_escapable(utf8_code_point(text, i + 1), escapable)) out += '\\';
      out.append(text.substr(i + 1, length));
      i += 1 + length;
    } else {
      const size_t length = utf8_char_length(text, i);
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

EmphasisMark emphasis_mark(std::string_view arguments) {
  const size_t colon = find_unescaped(arguments, ':');
  if (colon != std::string_view::npos) {
    std::string mark = unescape(arguments.substr(0, colon), INLINE_ESCAPES);
    bool plain = true;
    for (size_t i = 0; i < mark.size() && plain; i += utf8_char_length(mark, i)) {
      const char32_t c = utf8_code_point(mark, i);
      plain = !is_white_space(c) && !is_control(c);
    }
    if (plain && grapheme_cluster_count(mark) == 1)
      return {std::move(mark), arguments.substr(colon + 1)};
  }
  return {std::string(DEFAULT_EMPHASIS_MARK), arguments};
}

}  // namespace quv
