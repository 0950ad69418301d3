// Decimal text of a 64-bit float for messages and style values: the shortest digits that
// read back as the same value, never an exponent, and no fractional part when the value is
// whole (10 gives "10", 10.5 gives "10.5", 0.5 gives "0.5"). The JSON writer has its own
// form, which keeps "1.0" for whole values.
#pragma once

#include <cstddef>
#include <string>

namespace quv {

std::string number_text(double value);
// Appends number_text(value) to `out`.
void append_number_text(std::string& out, double value);

// The longest number_text: the largest finite double has 309 integral digits; with its sign
// every value fits.
inline constexpr size_t MAX_NUMBER_TEXT = 330;
// Writes number_text(value) at `first`, which has room for MAX_NUMBER_TEXT bytes; returns the
// end of what it wrote.
char* write_number_text(char* first, double value);

}  // namespace quv
