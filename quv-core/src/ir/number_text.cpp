/*
 * Turns doubles into decimal text in fixed notation, checking that the text fits a buffer of
 * MAX_NUMBER_TEXT bytes.
 */
#include "ir/number_text.h"

#include "ir/invariant.h"

#include <charconv>

namespace quv {

// Returns the end of the text written; no terminator is added.
char* write_number_text(char* first, double value) {
  // Fixed notation without a precision gives the shortest round-trip digits.
  auto [end, error] = std::to_chars(first, first + MAX_NUMBER_TEXT, value, std::chars_format::fixed);
  expect(error == std::errc{}, "a float fits its fixed decimal buffer");
  return end;
}

void append_number_text(std::string& out, double value) {
  // The text is built in a stack buffer and then appended, so `out` grows exactly once.
  char buffer[MAX_NUMBER_TEXT];
  out.append(buffer, write_number_text(buffer, value));
}

std::string number_text(double value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

}  // namespace quv
