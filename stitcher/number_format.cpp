/*
 * Turns a double into text by taking the shortest round-trip digits from std::to_chars and laying
 * them out again in plain or exponent form.
 */
#include "stitcher/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pellmora {

std::string shortestDecimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form, e.g. "-2.4e+01".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);

  std::string sign;
  // The sign is read from the text, not by comparing with zero, so that -0.0 keeps its minus.
  if (scientific.front() == '-') {
    sign = "-";
    scientific.erase(0, 1);
  }
  const auto e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  // from_chars accepts a minus but no leading plus, so a plus is stepped over.
  int exponent = 0;
  std::from_chars(
      scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
      scientific.data() + scientific.size(), exponent);

  // Position of the decimal point relative to the first digit.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // 24.0 has the digits 24 and point 2, so only ".0" is added; 0.0001 has the digit 1 and point
  // -3, so three zeros go in front of it.
  if (point > -4 && point <= 16) {
    std::string text;
    if (point <= 0) {
      text = "0." + std::string(-point, '0') + digits;
    } else if (point >= count) {
      text = digits + std::string(point - count, '0') + ".0";
    } else {
      text = digits.substr(0, point) + "." + digits.substr(point);
    }
    return sign + text;
  }
  std::string mantissa = digits.substr(0, 1);
  if (count > 1) mantissa += "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  std::string exponentText = std::to_string(magnitude);
  // The exponent has at least two digits: 5 becomes 05, 300 stays.
  if (magnitude < 10) exponentText = "0" + exponentText;
  return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exponentText;
}

}  // namespace pellmora
