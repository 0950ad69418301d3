/*
 * Checks number_text, which writes a double in its shortest decimal digits without an exponent,
 * and append_number_text, which adds the same text onto an existing string.
 */
#include "ir/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>

namespace quv {
namespace {

TEST(NumberText, ShortestDecimalWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Shortest digits that read back exactly: 127/3 needs 17 significant digits and 0.1+0.2 shows
  // its rounding. The magnitudes 1e20 and 1e-7 are spelled out in full.
  const Case cases[] = {
      {4, "4"},
      {72, "72"},
      {0.5, "0.5"},
      {296, "296"},
      {0, "0"},
      {-3.25, "-3.25"},
      {127.0 / 3, "42.333333333333336"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(NumberText, ExtremeMagnitudesFitAndReadBack) {
  const double extremes[] = {std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::denorm_min()};
  // Even the largest and smallest magnitudes are written in plain digits, and from_chars reads
  // that fixed text back to the same double.
  for (double value : extremes) {
    std::string text = number_text(value);
    EXPECT_EQ(text.find('e'), std::string::npos);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value);
  }
}

TEST(NumberText, AppendsToExistingText) {
  std::string out = "between ";
  append_number_text(out, 0.5);
  EXPECT_EQ(out, "between 0.5");
}

}  // namespace
}  // namespace quv
