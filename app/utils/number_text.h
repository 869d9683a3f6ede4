#pragma once

#include <concepts>
#include <string>

namespace app {

// The text form of a real number as the application prints numbers in lists and logs:
// the shortest text that reads back to the same value, always with a fraction part
// ("1.0", "3.5", "0.1"), exponent form below 1e-6 and from 1e21 on ("1e-7", "1e+21");
// "NaN", "Infinity", "-Infinity".
std::string numberText(double value);

template <std::integral T>
std::string numberText(T value) {
  return std::to_string(value);
}

}  // namespace app
