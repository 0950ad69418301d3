/*
 * Parses JSON text into Json values, or straight into typed records, reporting the first fault it
 * meets. A Reader walks `text_` by the byte index `index_`; each read method skips whitespace,
 * looks at the next byte, consumes what it accepts and returns a Status that is empty on success
 * and otherwise holds a Fault with a reason and an optional position. `remaining_depth_` counts
 * down once per open array, object or record in `check_depth` and must be counted back up once
 * that container ends. `first_element_` is shared between the sequence loops and `next_element`,
 * so every caller saves it, sets it and restores it around a nested sequence.
 */
#include "ir/json_reader.h"

#include "ir/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quv::json {

namespace {

// Only these four bytes are JSON whitespace; form feed, vertical tab and non-ASCII spaces stop the
// skip and are then read as the start of a value.
bool is_whitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A negative result marks a byte that is not a hex digit; `read_hex4` tests for it.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes `cp` as one to four UTF-8 bytes, e.g. U+00E9 becomes 0xC3 0xA9. `read_string` passes only
// code points up to U+10FFFF and never a lone surrogate.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A string in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A float as plain decimal digits, never in exponent form, with ".0" on whole values.
std::string float_text(double value) {
  std::string text = number_text(value);
  // Only a text without a point gains the suffix, so 3.0 reads "3.0" and 2.5 stays "2.5".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_fields(std::span<const std::string_view> fields) {
  auto name = [&](size_t i) { return "`" + std::string(fields[i]) + "`"; };
  // An empty list gives its own sentence, without the word "expected".
  if (fields.empty()) return "there are no fields";
  if (fields.size() == 1) return "expected " + name(0);
  if (fields.size() == 2) return "expected " + name(0) + " or " + name(1);
  std::string out = "expected one of ";
  // Only entries after the first are preceded by ", ".
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + name(i);
  return out;
}

}  // namespace

// Names a value for "invalid type" and "invalid value" faults. Arrays are "sequence", and objects,
// like any type not listed, fall to "map".
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(json_string(value));
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string Reader::message(const Fault& fault) const {
  size_t index = std::min(fault.index.value_or(index_), text_.size());
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < index; ++i)
    if (text_[i] == '\n') ++line, line_start = i + 1;
  return fault.reason + " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

// Leaves `index_` on the first non-whitespace byte without consuming it, or reports the end of the
// text.
std::optional<unsigned char> Reader::peek_past_whitespace() {
  while (index_ < text_.size() && is_whitespace(static_cast<unsigned char>(text_[index_]))) ++index_;
  if (index_ == text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[index_]);
}

// The count is decremented before the container is opened; once it reaches zero the container is
// refused, and a caller that passes the check must add one back when its container is done.
Status Reader::check_depth() {
  if (--remaining_depth_ == 0) return fault_at_peek("recursion limit exceeded");
  return std::nullopt;
}

// The caller has already consumed the literal's first byte. A wrong byte is consumed before the
// fault, so the fault stands after it.
Status Reader::read_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return fault_here("EOF while parsing a value");
    char c = text_[index_++];
    if (c != expected) return fault_here("expected ident");
  }
  return std::nullopt;
}

// Exactly four hex digits, accumulated high digit first: "00e9" gives 233. A non-digit is consumed
// before the fault.
Status Reader::read_hex4(uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (index_ == text_.size()) return fault_here("unexpected end of hex escape");
    int digit = hex_value(static_cast<unsigned char>(text_[index_++]));
    if (digit < 0) return fault_here("unexpected end of hex escape");
    out = out * 16 + static_cast<uint32_t>(digit);
  }
  return std::nullopt;
}

// Reads a string; the reader stands on the opening quote.
Status Reader::read_string(std::string& out) {
  // `run` marks where the current stretch of plain bytes begins, so each stretch is copied with a
  // single append.
  ++index_;
  size_t run = index_;
  while (true) {
    while (index_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[index_]);
      // Stops only at a quote, a backslash or a control byte; bytes from 0x80 up are passed
      // through without any UTF-8 check.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return fault_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[index_]);
    // The plain stretch is flushed before the stopping byte is handled, keeping the output in text
    // order.
    out.append(text_.data() + run, index_ - run);
    if (c == '"') {
      ++index_;
      return std::nullopt;
    }
    if (c < 0x20) {
      ++index_;
      return fault_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++index_;  // the backslash
    if (index_ == text_.size()) return fault_here("EOF while parsing a string");
    char escape = text_[index_++];
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t unit;
        if (Status s = read_hex4(unit)) return s;
        // A low surrogate may only follow a high one, so one standing alone is refused.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fault_here("invalid unicode code point");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
            index_ = std::min(text_.size(), index_ + 1);
            return fault_here("lone leading surrogate in hex escape");
          }
          index_ += 2;
          uint32_t low;
          if (Status s = read_hex4(low)) return s;
          if (low < 0xDC00 || low > 0xDFFF) return fault_here("lone leading surrogate in hex escape");
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        break;
      }
      default: return fault_here("invalid escape");
    }
    // The next plain stretch begins after the escape just decoded.
    run = index_;
  }
}

// Reads a number; the reader stands on "-" or a digit.
Status Reader::read_number(Json& out) {
  // Checks the JSON number grammar: an optional minus, either a lone 0 or digits starting 1 to 9,
  // an optional point with digits, and an optional exponent with an optional sign and digits.
  size_t start = index_;
  bool negative = text_[index_] == '-';
  if (negative) ++index_;
  auto peek_digit = [&] { return index_ < text_.size() && text_[index_] >= '0' && text_[index_] <= '9'; };
  if (index_ == text_.size()) return fault_here("EOF while parsing a value");
  char first = text_[index_++];
  if (first == '0') {
    // A leading zero followed by a digit, as in "01", is refused.
    if (peek_digit()) return fault_at_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (peek_digit()) ++index_;
  } else {
    return fault_here("invalid number");
  }
  bool is_float = false;
  if (index_ < text_.size() && text_[index_] == '.') {
    is_float = true;
    ++index_;
    if (!peek_digit())
      return index_ < text_.size() ? fault_at_peek("invalid number") : fault_at_peek("EOF while parsing a value");
    while (peek_digit()) ++index_;
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ == text_.size()) return fault_here("EOF while parsing a value");
    // An exponent with no digits consumes the offending byte, so the fault stands after it.
    if (!peek_digit()) {
      ++index_;
      return fault_here("invalid number");
    }
    while (peek_digit()) ++index_;
  }
  std::string_view digits = text_.substr(start, index_ - start);
  // Whole numbers go to int64 when negative and to uint64 otherwise. One that overflows, such as
  // 18446744073709551616, fails `from_chars` and is read as a float below.
  if (!is_float) {
    if (negative) {
      int64_t value;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        out = value;
        return std::nullopt;
      }
    } else {
      uint64_t value;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        out = value;
        return std::nullopt;
      }
    }
  }
  // Integers beyond 64 bits and every number with a fraction or exponent read as floats.
  std::string copy(digits);
  // The copy supplies the terminating NUL that `strtod` needs and that a view of `text_` need not
  // have.
  double value = std::strtod(copy.c_str(), nullptr);
  // An overflow such as 1e400 gives infinity and is refused, while an underflow to zero is
  // accepted.
  if (!std::isfinite(value)) return fault_here("number out of range");
  out = value;
  return std::nullopt;
}

Status Reader::read_value(Json& out) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  switch (*peek) {
    // The value is set before the rest of the literal is checked, so `out` keeps it even when that
    // check fails.
    case 'n': ++index_; out = nullptr; return read_ident("ull");
    case 't': ++index_; out = true; return read_ident("rue");
    case 'f': ++index_; out = false; return read_ident("alse");
    case '"': {
      std::string text;
      if (Status s = read_string(text)) return s;
      out = std::move(text);
      return std::nullopt;
    }
    case '[': {
      if (Status s = check_depth()) return s;
      ++index_;
      out = Json::array();
      auto& array = out.get_ref<Json::array_t&>();
      // A nested array must start with no comma before its first element, and its enclosing
      // sequence must get its own state back afterwards.
      bool saved_first = first_element_;
      first_element_ = true;
      Status status;
      bool present = false;
      // Stops at the first fault or when `next_element` finds ']'. The element is appended even
      // when reading it failed.
      while (!status && !(status = next_element(present)) && present) {
        Json element;
        status = read_value(element);
        array.push_back(std::move(element));
      }
      first_element_ = saved_first;
      // The depth comes back before `end_sequence` consumes the ']' that `next_element` left in
      // place.
      ++remaining_depth_;
      if (status) return status;
      return end_sequence();
    }
    case '{': {
      if (Status s = check_depth()) return s;
      ++index_;
      std::vector<std::pair<std::string, Json>> members;
      bool first = true;
      while (true) {
        auto next = peek_past_whitespace();
        if (!next) return fault_at_peek("EOF while parsing an object");
        if (*next == '}') break;
        if (!first) {
          // Every member after the first must be preceded by a comma; the comma is consumed and
          // the whitespace after it skipped.
          if (*next != ',') return fault_at_peek("expected `,` or `}`");
          ++index_;
          next = peek_past_whitespace();
        }
        first = false;
        if (!next) return fault_at_peek("EOF while parsing a value");
        if (*next == '}') return fault_at_peek("trailing comma");
        if (*next != '"') return fault_at_peek("key must be a string");
        std::string key;
        if (Status s = read_string(key)) return s;
        auto colon = peek_past_whitespace();
        if (!colon) return fault_at_peek("EOF while parsing an object");
        if (*colon != ':') return fault_at_peek("expected `:`");
        ++index_;
        Json member;
        if (Status s = read_value(member)) return s;
        members.emplace_back(std::move(key), std::move(member));
      }
      out = object_from_members(std::move(members));  // a repeated key keeps its last value
      // The closing brace was seen but not consumed by the loop; `end_map` consumes it.
      ++remaining_depth_;
      return end_map();
    }
    default:
      // A number may start only with a minus or a digit, so "+1" and ".5" are "expected value".
      if (*peek == '-' || (*peek >= '0' && *peek <= '9')) return read_number(out);
      return fault_at_peek("expected value");
  }
}

// The skipped value is parsed in full, so its syntax and depth are still checked.
Status Reader::skip_value() {
  Json ignored;
  return read_value(ignored);
}

// Before a value of the sequence: at ']' it sets `present` to false and leaves the bracket to the
// caller. Before any element but the first it requires and consumes a comma, and refuses a ']'
// that directly follows one.
Status Reader::next_element(bool& present) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a list");
  if (*peek == ']') {
    present = false;
    return std::nullopt;
  }
  if (!first_element_) {
    if (*peek != ',') return fault_at_peek("expected `,` or `]`");
    ++index_;
    peek = peek_past_whitespace();
    if (!peek) return fault_at_peek("EOF while parsing a value");
    if (*peek == ']') return fault_at_peek("trailing comma");
  }
  first_element_ = false;
  present = true;
  return std::nullopt;
}

// Closes a sequence whose elements have been read. Anything still left before the ']' is a fault,
// reported as "trailing comma" when it is a comma followed by ']'.
Status Reader::end_sequence() {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a list");
  if (*peek == ']') {
    ++index_;
    return std::nullopt;
  }
  if (*peek == ',') {
    ++index_;
    auto next = peek_past_whitespace();
    return fault_at_peek(next && *next == ']' ? "trailing comma" : "trailing characters");
  }
  return fault_at_peek("trailing characters");
}

// Like `end_sequence` for objects, without consuming anything past a leading comma.
Status Reader::end_map() {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing an object");
  if (*peek == '}') {
    ++index_;
    return std::nullopt;
  }
  return fault_at_peek(*peek == ',' ? "trailing comma" : "trailing characters");
}

// Builds "invalid type: <found>, expected <expected>". An array or object is not consumed, so the
// fault stands on its opening bracket.
Fault Reader::invalid_type(std::string_view expected) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  std::string found;
  if (*peek == '[') {
    found = "sequence";
  } else if (*peek == '{') {
    found = "map";
  } else {
    // Scalars are read whole, so the fault stands after them.
    Json value;
    // A byte that starts no value at all gives a syntax fault rather than a type fault.
    if (*peek != 'n' && *peek != 't' && *peek != 'f' && *peek != '"' && *peek != '-' &&
        !(*peek >= '0' && *peek <= '9'))
      return fault_at_peek("expected value");
    // A scalar that is itself malformed reports that syntax fault instead.
    if (Status s = read_value(value)) return *s;
    found = describe_found(value);
  }
  return fault_here("invalid type: " + found + ", expected " + std::string(expected));
}

// Any value other than true or false, including null, is a type fault naming what was found.
Status Reader::read_bool(bool& out, std::string_view expected) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  if (*peek == 't' || *peek == 'f') {
    ++index_;
    out = *peek == 't';
    return read_ident(out ? "rue" : "alse");
  }
  return invalid_type(expected);
}

// A negative integer is the right type with a wrong value ("invalid value"), while a float is a
// wrong type, e.g. "-3" gives "invalid value: integer `-3`".
Status Reader::read_unsigned(uint64_t& out, std::string_view expected) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  if (*peek != '-' && !(*peek >= '0' && *peek <= '9')) return invalid_type(expected);
  Json value;
  if (Status s = read_number(value)) return s;
  if (value.is_number_unsigned()) {
    out = value.get<uint64_t>();
    return std::nullopt;
  }
  std::string found = describe_found(value);
  if (value.is_number_integer())
    return fault_here("invalid value: " + found + ", expected " + std::string(expected));
  return fault_here("invalid type: " + found + ", expected " + std::string(expected));
}

// The '[' is checked first so that another value becomes a type fault; the whole array is then
// parsed by `read_value`.
Status Reader::read_array(Json::array_t& out) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  if (*peek != '[') return invalid_type("a sequence");
  Json value;
  if (Status s = read_value(value)) return s;
  out = std::move(value.get_ref<Json::array_t&>());
  return std::nullopt;
}

// Reads a record either as an array whose elements `record.read_elements` takes in order, or as an
// object whose members are matched to `record.fields` by key.
Status Reader::read_record(const Record& record) {
  auto peek = peek_past_whitespace();
  if (!peek) return fault_at_peek("EOF while parsing a value");
  if (*peek == '[') {
    if (Status s = check_depth()) return s;
    ++index_;
    bool saved_first = first_element_;
    first_element_ = true;
    Status status = record.read_elements(*this);
    first_element_ = saved_first;
    ++remaining_depth_;
    // The sequence is closed even when reading the elements failed.
    Status closing = end_sequence();
    if (status) return status;  // a record's own fault takes the position after the close
    return closing;
  }
  if (*peek != '{') return invalid_type(record.expected);
  if (Status s = check_depth()) return s;
  ++index_;
  // One flag per field, so that a second member with the same key is refused.
  std::vector<bool> seen(record.fields.size(), false);
  Status status;
  bool first = true;
  while (!status) {
    auto next = peek_past_whitespace();
    if (!next) {
      status = fault_at_peek("EOF while parsing an object");
      break;
    }
    if (*next == '}') break;
    if (!first) {
      if (*next != ',') {
        status = fault_at_peek("expected `,` or `}`");
        break;
      }
      ++index_;
      next = peek_past_whitespace();
    }
    first = false;
    if (!next) {
      status = fault_at_peek("EOF while parsing a value");
      break;
    }
    if (*next == '}') {
      status = fault_at_peek("trailing comma");
      break;
    }
    if (*next != '"') {
      status = fault_at_peek("key must be a string");
      break;
    }
    std::string key;
    if ((status = read_string(key))) break;
    size_t field = record.fields.size();
    // The last field equal to the key wins when a name is listed twice.
    for (size_t i = 0; i < record.fields.size(); ++i)
      if (record.fields[i] == key) field = i;
    // A fault built here has no position, and the reader is still in front of the colon.
    if (field == record.fields.size() && !record.ignore_unknown) {
      status = Fault{"unknown field `" + key + "`, " + expected_fields(record.fields), std::nullopt};
      break;
    }
    if (field < record.fields.size() && seen[field]) {
      status = Fault{"duplicate field `" + key + "`", std::nullopt};
      break;
    }
    auto colon = peek_past_whitespace();
    if (!colon) {
      status = fault_at_peek("EOF while parsing an object");
      break;
    }
    if (*colon != ':') {
      status = fault_at_peek("expected `:`");
      break;
    }
    ++index_;
    // When unknown fields are allowed, their values are parsed and thrown away.
    if (field == record.fields.size()) {
      status = skip_value();
    } else {
      seen[field] = true;
      status = record.read_field(*this, field);
    }
  }
  // `finish` runs only when every member was read without fault.
  if (!status && record.finish) status = record.finish();
  ++remaining_depth_;
  // The closing brace is read whether or not the members were; a fault without position
  // takes the position reached there.
  if (status && status->index) return status;
  // `end_map` both consumes the closing brace and, for a fault without position, moves the reader
  // to where that fault is reported.
  Status closing = end_map();
  if (status) return status;
  return closing;
}

// After the top-level value only whitespace may follow.
Status Reader::end() {
  if (peek_past_whitespace()) return fault_at_peek("trailing characters");
  return std::nullopt;
}

}  // namespace quv::json
