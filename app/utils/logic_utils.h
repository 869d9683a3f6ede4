#pragma once

#include <cmath>
#include <concepts>
#include <optional>
#include <vector>

#include <QString>

namespace app {

namespace DoubleListAverage {
// Sum divided by count; 0 for an empty list.
double calculateAverage(const std::vector<double>& values);
}  // namespace DoubleListAverage

namespace IntListAverage {
// Sum divided by count with integer division (toward zero); 0 for an empty list.
long long calculateAverage(const std::vector<int>& values);
}  // namespace IntListAverage

// The median; sorts the list in place. Throws std::invalid_argument for an empty list.
double calculateMedian(std::vector<double>& values);

namespace ListOffsetMedian {
// The median taken at `offset` (0 to 1) of the sorted list; 0.5 is the ordinary median.
// Sorts the list in place. Throws std::invalid_argument "Offset must be between 0 and 1"
// for an offset outside 0 to 1, and for an empty list.
double calculateOffsetMedian(std::vector<double>& values, double offset);
}  // namespace ListOffsetMedian

// a / b × 100 rounded half away from zero; 0 when b is 0.
int calculatePercentage(int a, int b);

// |b − a| / a × 100 (negative when a is). Throws std::invalid_argument
// "The first value cannot be zero for percentage calculation." when a is 0.
double calculatePercentageDifference(double a, double b);

// a / b limited to 0.0 to 1.0; 0.0 when b is 0.
double normalizePercentage(double a, double b);

namespace NumExtensions {
// True for every whole number; false for fractions, NaN and infinities.
inline bool isInt(double value) { return std::isfinite(value) && std::fmod(value, 1.0) == 0.0; }
template <std::integral T>
bool isInt(T) {
  return true;
}
}  // namespace NumExtensions

namespace StringWithSign {
// "+0", "+7", "-3".
QString stringWithSign(long long value);
}  // namespace StringWithSign

namespace StringEmailEx {
// The text before the first "@" (the whole text when there is none): the prefix of every
// per-user preference key.
QString keyFromEmail(const QString& email);
}  // namespace StringEmailEx

namespace StringToUnderscore {
// White-space runs to "_", then runs of anything but ASCII letters, digits and "_" to "_",
// then lower case: "Deep Focus!" gives "deep_focus_".
QString toUnderscore(const QString& text);
}  // namespace StringToUnderscore

// The error text to show in the current language, or nothing when the password is valid:
// a blank is refused (`registration_validation_password_no_spaces`; other white space is
// not), then fewer than 6 UTF-16 code units (`registration_enterMinCharactersError`).
std::optional<QString> validatePassword(const QString& password);

// True when the whole text is an e-mail address of the accepted form.
bool validateEmail(const QString& text);

// True for words of Latin, Spanish and Cyrillic letters separated by single white-space
// characters; false when absent or empty.
bool validateName(const std::optional<QString>& text);

}  // namespace app
