// The strict JSON reader.
//
// A pull reader over one JSON text that reads values and typed records and reports every
// fault as "{reason} at line {L} column {C}": the line counted from 1, the column the number
// of bytes of that line consumed when the reader stopped (a byte it looked at and rejected
// included). Arrays and objects nest at most 127 levels.
//
// Typed records are read the way a derived deserializer reads them: a record may be given as
// an object (fields by name: unknown, repeated and missing fields are faults) or as an array
// (fields by position).
#pragma once

#include "ir/ir.h"
#include "ir/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quv::json {

// Outcome of one reading step: nothing, or the fault. A fault carries its position once it
// is known; faults raised by a record's own checks get the position where the record ends.
struct Fault {
  std::string reason;
  std::optional<size_t> index;  // byte index the position is computed from
};
using Status = std::optional<Fault>;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips JSON whitespace and returns the next byte without consuming it.
  std::optional<unsigned char> peek_past_whitespace();
  void eat() { ++index_; }
  size_t index() const { return index_; }

  // A fault at the current index, or one byte further (the byte looked at and rejected).
  Fault fault_here(std::string reason) const { return {std::move(reason), index_}; }
  Fault fault_at_peek(std::string reason) const {
    return {std::move(reason), std::min(text_.size(), index_ + 1)};
  }
  // The final message of a fault; a fault without position takes the current one.
  std::string message(const Fault& fault) const;

  // Any JSON value.
  Status read_value(Json& out);
  // Skips any JSON value.
  Status skip_value();
  // A boolean; `expected` names what was wanted ("a boolean").
  Status read_bool(bool& out, std::string_view expected);
  // A non-negative integer that fits in 64 bits; `expected` names the type ("usize").
  Status read_unsigned(uint64_t& out, std::string_view expected);
  // An array of any values; anything else is an invalid type against "a sequence".
  Status read_array(Json::array_t& out);

  // A record given as an object or an array.
  struct Record {
    std::string_view expected;                // "struct ParseOptions"
    std::span<const std::string_view> fields;  // field names, in declaration order
    bool ignore_unknown = false;              // skip unknown keys instead of failing
    // Reads the value of field `i` (object form, called after the colon).
    std::function<Status(Reader&, size_t i)> read_field;
    // Array form: called with an element access; reads the fields in order.
    std::function<Status(Reader&)> read_elements;
    // Object form, after the last member: missing-field checks and defaults.
    std::function<Status()> finish;
  };
  Status read_record(const Record& record);

  // Array-form element access, for Record::read_elements: true when an element follows
  // (the reader stands at its first byte), false at the closing bracket.
  Status next_element(bool& present);

  // After the top-level value: only whitespace may follow.
  Status end();

 private:
  Status check_depth();
  Status read_string(std::string& out);
  Status read_number(Json& out);
  Status read_ident(std::string_view rest);
  Status read_hex4(uint32_t& out);
  // The found-value description for an invalid type at the current byte, consuming a
  // scalar as the reader reads it.
  Fault invalid_type(std::string_view expected);
  Status end_sequence();
  Status end_map();

  std::string_view text_;
  size_t index_ = 0;
  int remaining_depth_ = 128;
  bool first_element_ = true;
};

// The description of a found value in "invalid type" and "invalid value" reasons.
std::string describe_found(const Json& value);

// Reads one whole text with `read` and turns a fault into its message.
template <class T>
Result<T> read_text(std::string_view text, const std::function<Status(Reader&, T&)>& read) {
  Reader reader(text);
  T value{};
  Status status = read(reader, value);
  if (!status) status = reader.end();
  if (status) return Error{reader.message(*status)};
  return value;
}

}  // namespace quv::json
