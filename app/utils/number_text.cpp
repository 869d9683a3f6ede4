/*
 * Turns a double into text by taking the shortest round-trip digits from std::to_chars and placing
 * the decimal point itself. NaN, infinities and zeros return early; the rest is split into sign,
 * digits and exponent, then put together in exponent or plain form.
 */
#include "app/utils/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace app {

std::string numberText(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-Infinity" : "Infinity";
  }
  if (value == 0.0) {
    return std::signbit(value) ? "-0.0" : "0.0";
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±x.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  std::string sign;
  if (scientific.front() == '-') {
    sign = "-";
    scientific.erase(0, 1);
  }
  const auto e = scientific.find('e');
  // atoi accepts the signed, zero-padded exponent: "+03" gives 3.
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string digits = scientific.substr(0, e);
  if (digits.size() > 1) {
    digits.erase(1, 1);  // the decimal point
  }
  if (exponent >= 21 || exponent < -6) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) {
      mantissa += "." + digits.substr(1);
    }
    return sign + mantissa + "e" + (exponent >= 0 ? "+" : "-") + std::to_string(std::abs(exponent));
  }
  std::string text;
  if (exponent < 0) {
    // 0.00123 has digits "123" and exponent -3, so two zeros go after the point.
    text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    // 1500 has digits "15" and exponent 3, so two zeros are appended before ".0".
    text = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    // 12.5 has digits "125" and exponent 1, so the point goes after two digits.
    text = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return sign + text;
}

}  // namespace app
