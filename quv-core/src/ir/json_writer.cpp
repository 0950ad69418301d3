#include "ir/json_writer.h"

#include "ir/byte_scan.h"
#include "ir/invariant.h"
#include "ir/room_for_writing.h"
#include "ir/node.h"
#include "ir/number_text.h"
#include "ir/pieces_in_order.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quv {

namespace {

// Texts longer than this are written a piece of this size at a time, each with room of its
// own: in a text of blocks such a text fills the rest of a block and goes on in the next, where
// room for all of it at once would leave that rest empty.
constexpr size_t PIECE_BYTES = size_t{16} << 10;

// Appends to a string, or to a text of blocks, through a cursor into its own bytes. `room(n)`
// makes sure n bytes can follow the cursor; the `put` calls after it copy without a check of
// their own, so a value's fixed parts cost one check together. The string is cut back to what
// was written when the writer ends.
//
// The string's size runs ahead of the cursor by no more than this writer has written into it
// so far (at least a few hundred bytes), so a writer that appends a little to a long string
// fills no more than it writes; it stays within the capacity while what is asked for fits
// there, so text written into a reserved string is not moved. Past the capacity a lone string
// grows in a few geometric steps, and a text of blocks goes on in a block of its own.
class Writer {
 public:
  explicit Writer(std::string& out) : Writer(out, nullptr) {}
  // Appends to the last block of `text`, adding blocks as the text outgrows it.
  explicit Writer(TextBlocks& text) : Writer(text.more.empty() ? text.first : text.more.back(), &text) {}
  ~Writer() { out_->resize(static_cast<size_t>(cursor_ - out_->data())); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void room(size_t count) {
    if (static_cast<size_t>(end_ - cursor_) < count) grow(count);
  }

  void put(char c) { *cursor_++ = c; }
  void put(std::string_view text) {
    if (text.empty()) return;  // an empty view may point nowhere
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  void put(const char* from, const char* to) { put(std::string_view(from, static_cast<size_t>(to - from))); }
  // Where the next byte goes, for a caller that puts bytes itself within the room made, and
  // moves the cursor past them after.
  char* cursor() const { return cursor_; }
  void advance_to(char* at) { cursor_ = at; }
  template <class Integer>
  void put_integer(Integer value) {
    cursor_ = std::to_chars(cursor_, cursor_ + MAX_INTEGER, value).ptr;
  }

  void write(char c) {
    room(1);
    put(c);
  }
  void write(std::string_view text) {
    room(text.size());
    put(text);
  }
  // A text that may be long, a piece at a time.
  void write_in_pieces(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += PIECE_BYTES) write(text.substr(at, PIECE_BYTES));
  }
  template <class Integer>
  void write_integer(Integer value) {
    room(MAX_INTEGER);
    put_integer(value);
  }

  // The longest decimal text of a 64-bit integer: 20 digits, or 19 and a sign.
  static constexpr size_t MAX_INTEGER = 20;

 private:
  Writer(std::string& out, TextBlocks* blocks) : out_(&out), blocks_(blocks), start_(out.size()) {
    cursor_ = out.data() + start_;
    end_ = cursor_;
  }

  [[gnu::noinline]] void grow(size_t count) {
    if (blocks_ != nullptr && static_cast<size_t>(cursor_ - out_->data()) + count > out_->capacity()) next_block(count);
    const size_t used = static_cast<size_t>(cursor_ - out_->data());
    const size_t written = used - start_;
    size_t size = used + std::max({count, written, size_t{256}});
    // Within the capacity the string holds, never past it: a reserved string is never moved.
    if (used + count <= out_->capacity()) size = std::min(size, out_->capacity());
    out_->resize(size);
    cursor_ = out_->data() + used;
    end_ = out_->data() + out_->size();
  }

  // Ends the block at the cursor and goes on in a new one with room for `count` bytes and, up
  // to MOST_BLOCK_BYTES, for as much as the text holds so far.
  void next_block(size_t count) {
    const size_t used = static_cast<size_t>(cursor_ - out_->data());
    out_->resize(used);
    text_bytes_ += used - start_;
    std::string& block = blocks_->more.emplace_back();
    out_ = &block;
    start_ = 0;
    cursor_ = end_ = block.data();  // what the writer cuts the block back to should reserving fail
    reserve_for_writing(block, std::max(count, std::clamp(text_bytes_, MIN_BLOCK_BYTES, TextBlocks::MOST_BLOCK_BYTES)));
    cursor_ = end_ = block.data();
  }

  static constexpr size_t MIN_BLOCK_BYTES = size_t{4} << 10;

  std::string* out_;
  TextBlocks* blocks_;  // none for a lone string
  size_t start_;
  // What the blocks before this writer's current one hold of its text.
  size_t text_bytes_ = 0;
  char* cursor_;
  char* end_;
};

// What follows the backslash in the escape of each byte: the letter of a short escape, 'u'
// for the other control characters (written "\u00XX"), 0 for the bytes written as they are.
constexpr std::array<char, 256> ESCAPES = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// The first byte in [from, to) that needs an escape, or `to`.
const char* find_escape(const char* from, const char* to) {
  return byte_scan::find_first_of_set<byte_scan::ByteSet<0x20, '"', '\\'>>(from, to);
}

// Puts `text` in quotes when none of its bytes needs an escape, checking each byte as it is
// copied: keys and most short values are a few letters, which this settles sooner than the
// search for long runs. Otherwise puts nothing and gives false. The caller has made room for
// the text and both quotes.
bool put_quoted_if_plain(Writer& out, std::string_view text) {
  char* at = out.cursor();
  *at++ = '"';
  for (const char c : text) {
    if (ESCAPES[static_cast<unsigned char>(c)] != 0) return false;
    *at++ = c;
  }
  *at++ = '"';
  out.advance_to(at);
  return true;
}

// Texts shorter than this are copied byte by byte by put_quoted_if_plain.
constexpr size_t SHORT_TEXT = 16;

void put_escape(Writer& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char letter = ESCAPES[c];
  out.put('\\');
  out.put(letter);
  if (letter == 'u') {
    out.put("00");
    out.put(HEX[c >> 4]);
    out.put(HEX[c & 0xF]);
  }
}

// The longest escape: "\u00XX" for one byte.
constexpr size_t MAX_ESCAPE = 6;

// Puts the bytes of [from, to) with their escapes, where room is made for them as they are:
// an escape makes room for what it adds.
void put_escaped(Writer& out, const char* from, const char* const to) {
  for (;;) {
    const char* stop = find_escape(from, to);
    out.put(from, stop);
    if (stop == to) return;
    out.room(static_cast<size_t>(to - stop) + MAX_ESCAPE);
    put_escape(out, static_cast<unsigned char>(*stop));
    from = stop + 1;
  }
}

// A text longer than a piece, a piece at a time.
[[gnu::noinline]] void write_long_string(Writer& out, std::string_view text) {
  out.write('"');
  for (size_t at = 0; at < text.size(); at += PIECE_BYTES) {
    const std::string_view piece = text.substr(at, PIECE_BYTES);
    out.room(piece.size() + 1);  // and the closing quote
    put_escaped(out, piece.data(), piece.data() + piece.size());
  }
  out.put('"');
}

void write_string(Writer& out, std::string_view text) {
  if (text.size() > PIECE_BYTES) {
    write_long_string(out, text);
    return;
  }
  // Room for the text as it is and both quotes.
  out.room(text.size() + 2);
  if (text.size() < SHORT_TEXT && put_quoted_if_plain(out, text)) return;
  out.put('"');
  put_escaped(out, text.data(), text.data() + text.size());
  out.put('"');
}

// A member key and its colon; most keys are short words without an escape.
void write_key(Writer& out, std::string_view key) {
  if (key.size() < SHORT_TEXT) {
    out.room(key.size() + 3);
    if (put_quoted_if_plain(out, key)) {
      out.put(':');
      return;
    }
  }
  write_string(out, key);
  out.write(':');
}

void write_bool(Writer& out, bool value) { out.write(value ? std::string_view("true") : std::string_view("false")); }

// The text of a float in the writer's form; returns its length. The decimal form is the
// number text with ".0" on whole values.
constexpr size_t FLOAT_BUFFER = MAX_NUMBER_TEXT + 2;
size_t float_text(char (&buffer)[FLOAT_BUFFER], double value) {
  char* const end = buffer + FLOAT_BUFFER;
  if (!std::isfinite(value)) {
    std::memcpy(buffer, "null", 4);
    return 4;
  }
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Decimal notation with the shortest digits, keeping one fractional zero on whole values.
    char* stop = write_number_text(buffer, value);
    if (std::find(buffer, stop, '.') == stop) {
      *stop++ = '.';
      *stop++ = '0';
    }
    return static_cast<size_t>(stop - buffer);
  }
  // Exponent form with the shortest digits: "1.5e300", "1e-7", without "+" or leading zeros.
  char* stop = std::to_chars(buffer, end, value, std::chars_format::scientific).ptr;
  char* e = std::find(buffer, stop, 'e');
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), stop, exponent);
  return static_cast<size_t>(std::to_chars(e + 1, end, exponent).ptr - buffer);
}

void write_float(Writer& out, double value) {
  char buffer[FLOAT_BUFFER];
  out.write(std::string_view(buffer, float_text(buffer, value)));
}

void write_record_span(Writer& out, const SourceSpan& span) {
  out.room(40 + 2 * Writer::MAX_INTEGER);
  out.put("{\"startByte\":");
  out.put_integer(span.startByte);
  out.put(",\"endByte\":");
  out.put_integer(span.endByte);
  out.put('}');
}

// A span {"endByte","startByte"} of two counts, in the object's byte order of keys.
void write_span_object(Writer& out, uint64_t start, uint64_t end) {
  out.room(40 + 2 * Writer::MAX_INTEGER);
  out.put("{\"endByte\":");
  out.put_integer(end);
  out.put(",\"startByte\":");
  out.put_integer(start);
  out.put('}');
}

// The bounds of an object that is a span of two counts, which is written in one step; nothing
// for any other object, which takes the general path.
std::optional<std::pair<uint64_t, uint64_t>> span_counts(const Json::object_t& object) {
  if (object.size() != 2) return std::nullopt;
  const auto& [end_key, end] = object.front();
  const auto& [start_key, start] = object.back();
  if (std::string_view(end_key) != "endByte" || std::string_view(start_key) != "startByte" || !end.is_number_unsigned() || !start.is_number_unsigned())
    return std::nullopt;
  return std::pair{start.get_ref<const Json::number_unsigned_t&>(), end.get_ref<const Json::number_unsigned_t&>()};
}

bool write_if_span(Writer& out, const Json::object_t& object) {
  const auto counts = span_counts(object);
  if (counts) write_span_object(out, counts->first, counts->second);
  return counts.has_value();
}

void write_value(Writer& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out.write("null"); break;
    case Json::value_t::boolean: write_bool(out, value.get_ref<const Json::boolean_t&>()); break;
    case Json::value_t::number_integer: out.write_integer(value.get_ref<const Json::number_integer_t&>()); break;
    case Json::value_t::number_unsigned: out.write_integer(value.get_ref<const Json::number_unsigned_t&>()); break;
    case Json::value_t::number_float: write_float(out, value.get_ref<const Json::number_float_t&>()); break;
    case Json::value_t::string: write_string(out, json_string(value)); break;
    case Json::value_t::array: {
      out.write('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.write(',');
        first = false;
        write_value(out, element);
      }
      out.write(']');
      break;
    }
    case Json::value_t::object: {
      // Objects keep their members in byte order of keys, the order the text gives them.
      const Json::object_t& object = value.get_ref<const Json::object_t&>();
      if (write_if_span(out, object)) break;
      out.write('{');
      bool first = true;
      for (const auto& [key, member] : object) {
        if (!first) out.write(',');
        first = false;
        write_key(out, key);
        write_value(out, member);
      }
      out.write('}');
      break;
    }
    case Json::value_t::binary: {
      // The only binary values of a tree are its compact spans.
      const SpanBytes& span = value.get_binary();
      write_span_object(out, span.startByte, span.endByte);
      break;
    }
    case Json::value_t::discarded:
      invariant_failed("serializing the QUV parse output cannot fail");
  }
}

// The nodes [from, to) of `nodes` with the commas before them, after node 0.
void write_nodes(Writer& out, std::span<const Json> nodes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (i) out.write(',');
    write_value(out, nodes[i]);
  }
}

// The tree's text with its spans runs to two or three times the source. That much reserved for
// the first block holds all of an ordinary document's text, which then needs no joining, and
// reserved for each run written on a worker it spares growing the run's string.
constexpr size_t JSON_BYTES_PER_SOURCE_BYTE = 3;

void write_document(Writer& out, const Document& document) {
  out.write("{\"span\":");
  write_record_span(out, document.span);
  if (document.frontmatter) {
    const Frontmatter& frontmatter = *document.frontmatter;
    out.write(",\"frontmatter\":{\"span\":");
    write_record_span(out, frontmatter.span);
    out.write(",\"raw\":");
    write_string(out, frontmatter.raw);
    out.write(",\"entries\":[");
    for (size_t i = 0; i < frontmatter.entries.size(); ++i) {
      out.write(i ? ",{\"key\":" : "{\"key\":");
      write_string(out, frontmatter.entries[i].key);
      out.write(",\"value\":");
      write_value(out, frontmatter.entries[i].value);
      out.write('}');
    }
    out.write("]}");
  }
  out.write(",\"children\":[");
  const std::span<const Json> nodes = document.children;
  make_node_runs(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, std::string& text) {
        reserve_for_writing(text, JSON_BYTES_PER_SOURCE_BYTE * source_bytes_of_run(nodes, from, to));
        Writer writer(text);
        write_nodes(writer, nodes, from, to);
      },
      [&](size_t from, size_t to) { write_nodes(out, nodes, from, to); },
      [&](size_t, size_t, std::string&& text) { out.write_in_pieces(text); });
  out.write("]}");
}

void write_diagnostic(Writer& out, const Diagnostic& diagnostic) {
  out.write(diagnostic.severity == DiagnosticSeverity::Warning ? "{\"severity\":\"warning\",\"code\":"
                                                               : "{\"severity\":\"error\",\"code\":");
  write_string(out, diagnostic.code);
  out.write(",\"message\":");
  write_string(out, diagnostic.message);
  if (diagnostic.span) {
    out.write(",\"span\":");
    write_record_span(out, *diagnostic.span);
  }
  out.write('}');
}

// ---- The size of the text, measured without writing it ----

size_t integer_size(uint64_t value) {
  size_t size = 1;
  for (; value >= 10; value /= 10) ++size;
  return size;
}
size_t integer_size(int64_t value) {
  return value < 0 ? 1 + integer_size(uint64_t{0} - static_cast<uint64_t>(value)) : integer_size(static_cast<uint64_t>(value));
}

size_t string_size(std::string_view text) {
  size_t size = text.size() + 2;
  const char* const end = text.data() + text.size();
  for (const char* at = find_escape(text.data(), end); at != end; at = find_escape(at + 1, end))
    size += ESCAPES[static_cast<unsigned char>(*at)] == 'u' ? 5 : 1;
  return size;
}

// A span object or record: two keys, two counts and the punctuation, in either order.
size_t span_size(uint64_t start, uint64_t end) {
  return std::string_view("{\"endByte\":,\"startByte\":}").size() + integer_size(start) + integer_size(end);
}

size_t value_size(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return 4;
    case Json::value_t::boolean: return value.get_ref<const Json::boolean_t&>() ? 4 : 5;
    case Json::value_t::number_integer: return integer_size(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: return integer_size(value.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float: {
      char buffer[FLOAT_BUFFER];
      return float_text(buffer, value.get_ref<const Json::number_float_t&>());
    }
    case Json::value_t::string: return string_size(json_string(value));
    case Json::value_t::array: {
      const Json::array_t& array = value.get_ref<const Json::array_t&>();
      size_t size = 2 + (array.empty() ? 0 : array.size() - 1);
      for (const Json& element : array) size += value_size(element);
      return size;
    }
    case Json::value_t::object: {
      const Json::object_t& object = value.get_ref<const Json::object_t&>();
      if (const auto counts = span_counts(object)) return span_size(counts->first, counts->second);
      size_t size = 2 + (object.empty() ? 0 : object.size() - 1);
      for (const auto& [key, member] : object) size += string_size(key) + 1 + value_size(member);
      return size;
    }
    case Json::value_t::binary: {
      const SpanBytes& span = value.get_binary();
      return span_size(span.startByte, span.endByte);
    }
    case Json::value_t::discarded: break;
  }
  return 0;
}

size_t document_size(const Document& document) {
  size_t size = std::string_view("{\"span\":,\"children\":[]}").size() + span_size(document.span.startByte, document.span.endByte);
  if (document.frontmatter) {
    const Frontmatter& frontmatter = *document.frontmatter;
    size += std::string_view(",\"frontmatter\":{\"span\":,\"raw\":,\"entries\":[]}").size() +
            span_size(frontmatter.span.startByte, frontmatter.span.endByte) + string_size(frontmatter.raw);
    for (size_t i = 0; i < frontmatter.entries.size(); ++i)
      size += (i ? 1 : 0) + std::string_view("{\"key\":,\"value\":}").size() + string_size(frontmatter.entries[i].key) +
              value_size(frontmatter.entries[i].value);
  }
  for (size_t i = 0; i < document.children.size(); ++i) size += (i ? 1 : 0) + value_size(document.children[i]);
  return size;
}

size_t diagnostic_size(const Diagnostic& diagnostic) {
  size_t size = std::string_view(diagnostic.severity == DiagnosticSeverity::Warning ? "{\"severity\":\"warning\",\"code\":"
                                                                                    : "{\"severity\":\"error\",\"code\":")
                    .size() +
                string_size(diagnostic.code) + std::string_view(",\"message\":}").size() + string_size(diagnostic.message);
  if (diagnostic.span) size += std::string_view(",\"span\":").size() + span_size(diagnostic.span->startByte, diagnostic.span->endByte);
  return size;
}

// What the text of the parse output holds besides its document and diagnostics, and more.
constexpr size_t OUTPUT_FRAME_BYTES = 1024;

// The room for the parse output's text. An ordinary document's text runs to about
// JSON_BYTES_PER_SOURCE_BYTE times the source; a tree of many small nodes, or many warnings,
// runs to more, and its text is measured instead, so that it is written in one block and the
// text is not joined from blocks into a copy beside them. A tree takes about twice the bytes
// of its text (some 150 bytes a node against 60 to 90 of text), which tells such a tree from
// its arena without a walk. The blocks are joined once the operation's arena has given back
// what it does not keep: past twice that, the copy and the blocks stand beside less than the
// tree itself did while it was written, and measuring would not lower the peak.
constexpr size_t TREE_BYTES_PER_JSON_BYTE = 2;
constexpr size_t DIAGNOSTIC_JSON_BYTES = 160;
size_t output_room(const ParseOutput& output) {
  const size_t room = JSON_BYTES_PER_SOURCE_BYTE * size_t{output.document.span.endByte} + OUTPUT_FRAME_BYTES;
  const size_t tree = json_arena::bytes_taken();
  const size_t tree_text = tree < 2 * json_arena::KEPT_BYTES ? tree / TREE_BYTES_PER_JSON_BYTE : 0;
  if (tree_text + DIAGNOSTIC_JSON_BYTES * output.diagnostics.size() <= room) return room;
  size_t size = OUTPUT_FRAME_BYTES + output.irVersion.size() + output.syntaxVersion.size() + document_size(output.document);
  for (const Diagnostic& diagnostic : output.diagnostics) size += 1 + diagnostic_size(diagnostic);
  return size;
}

}  // namespace

size_t json_text_size(const Json& value) { return value_size(value); }

void write_json_string(std::string& out, std::string_view text) {
  Writer writer(out);
  write_string(writer, text);
}

void write_json_float(std::string& out, double value) {
  char buffer[FLOAT_BUFFER];
  out.append(buffer, float_text(buffer, value));
}

void write_json(std::string& out, const Json& value) {
  Writer writer(out);
  write_value(writer, value);
}

std::string to_json_text(const Json& value) {
  std::string out;
  write_json(out, value);
  return out;
}

size_t TextBlocks::size() const noexcept {
  size_t bytes = first.size();
  for (const std::string& block : more) bytes += block.size();
  return bytes;
}

// The room a text of one block may keep to spare, beside half its size: a short text's room,
// such as a keystroke's parse leaves, is not worth a copy.
constexpr size_t LITTLE_ROOM_BYTES = size_t{64} << 10;

std::string TextBlocks::joined() && {
  if (more.empty() && first.capacity() - first.size() <= std::max(first.size() / 2, LITTLE_ROOM_BYTES))
    return std::move(first);
  std::string text;
  reserve_for_writing(text, size());
  auto move_in = [&](std::string& block) {
    text.append(block);
    std::string().swap(block);  // given back now: assigning an empty string would keep the room
  };
  move_in(first);
  for (std::string& block : more) move_in(block);
  return text;
}

TextBlocks to_json_blocks(const ParseOutput& output) {
  TextBlocks text;
  reserve_for_writing(text.first, output_room(output));
  {
    Writer writer(text);
    writer.write("{\"irVersion\":");
    write_string(writer, output.irVersion);
    writer.write(",\"syntaxVersion\":");
    write_string(writer, output.syntaxVersion);
    const ParserCapabilities& c = output.capabilities;
    const std::pair<std::string_view, bool> capabilities[] = {
        {"quv", c.quv}, {"commonMark", c.commonMark}, {"gfm", c.gfm}, {"frontMatter", c.frontMatter},
        {"sourceSpans", c.sourceSpans}};
    writer.write(",\"capabilities\":{");
    for (size_t i = 0; i < std::size(capabilities); ++i) {
      if (i) writer.write(',');
      write_key(writer, capabilities[i].first);
      write_bool(writer, capabilities[i].second);
    }
    writer.write("},\"document\":");
    write_document(writer, output.document);
    writer.write(",\"diagnostics\":[");
    for (size_t i = 0; i < output.diagnostics.size(); ++i) {
      if (i) writer.write(',');
      write_diagnostic(writer, output.diagnostics[i]);
    }
    writer.write("]}");
  }
  return text;
}

std::string to_json_text(const ParseOutput& output) { return to_json_blocks(output).joined(); }

}  // namespace quv
