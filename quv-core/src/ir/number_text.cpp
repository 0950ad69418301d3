#include "ir/number_text.h"

#include "ir/invariant.h"

#include <charconv>

namespace quv {

void append_number_text(std::string& out, double value) {
  // Fixed notation without a precision gives the shortest round-trip digits. The largest
  // finite double has 309 integral digits; 330 bytes hold every value with its sign.
  char buffer[330];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  expect(error == std::errc{}, "a float fits its fixed decimal buffer");
  out.append(buffer, end);
}

std::string number_text(double value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

}  // namespace quv
