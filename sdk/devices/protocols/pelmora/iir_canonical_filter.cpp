/*
 * Parses filter coefficients out of a text with regular expressions and runs them as a recursive
 * filter over single samples. The constructor does the parsing, sizes the delay line from the
 * coefficient counts and draws an id; `load` goes through the same constructor. After that
 * `filter` only does arithmetic on the stored vectors, and each call depends on the delay line
 * left by the one before.
 */
#include "devices/protocols/pelmora/iir_canonical_filter.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>

namespace TsDevice::Pelmora {

// The numerator sum and the denominator sum are both about 0.053437, so a constant input settles
// at its own value.
const char* const kResistFilterText250Hz =
    "Numerator:\t\t0.013359200027856505191281577538120473037\t\t"
    "0.026718400055713010382563155076240946073\t\t"
    "0.013359200027856505191281577538120473037\t\t"
    "Denominator:\t\t1\t\t-1.647459981076976776037668059871066361666\t\t"
    "0.700896781188402595574871156713925302029";

const char* const kResistFilterText500Hz =
    "Numerator:\t\t0.003621681514928642119099944096660692594\t\t"
    "0.007243363029857284238199888193321385188\t\t"
    "0.003621681514928642119099944096660692594\t\t"
    "Denominator:\t\t1\t\t-1.822694925196308268766642868285998702049\t\t"
    "0.837181651256022618667884671594947576523";

const char* const kResistFilterText1000Hz =
    "Numerator:\t\t0.000944691843840150748297379568185760945\t\t"
    "0.00188938368768030149659475913637152189\t\t"
    "0.000944691843840150748297379568185760945\t\t"
    "Denominator:\t\t1\t\t-1.911197067426073203932901378720998764038\t\t"
    "0.914975834801433740572917940880870446563";

const char* resistFilterText(std::uint8_t frequencyCode) {
  switch (frequencyCode) {
    case 4: return kResistFilterText250Hz;
    case 5: return kResistFilterText500Hz;
    case 6: return kResistFilterText1000Hz;
    default: return nullptr;
  }
}

namespace {

constexpr auto kSyntax = std::regex::ECMAScript | std::regex::icase;

// The numbers after `keyword`, with the other keyword and the rest of its line removed.
std::vector<double> coefficients(const std::string& text, const std::regex& keyword, const std::regex& other) {
  std::vector<double> values;
  std::smatch match;
  if (!std::regex_search(text, match, keyword)) return values;
  const std::string part = std::regex_replace(match.suffix().str(), other, "");
  static const std::regex blank("[\\s]", kSyntax);
  // Index -1 yields the pieces between the matches. Two tabs in a row produce an empty piece,
  // which is skipped below rather than read as 0.
  for (std::sregex_token_iterator piece(part.begin(), part.end(), blank, -1), end; piece != end; ++piece) {
    const std::string token = piece->str();
    if (!token.empty()) values.push_back(std::atof(token.c_str()));
  }
  return values;
}

// Uniform in 1000..9999 from a freshly seeded generator (multiply-and-reject).
std::int32_t drawId() {
  std::random_device device;
  std::mt19937 generator(device());
  for (;;) {
    const std::uint64_t product = std::uint64_t{generator()} * 9000u;
    // 5296 is the remainder of 2^32 divided by 9000. Rejecting low words below it makes the 9000
    // results equally likely; the high word is then 0 to 8999.
    if (static_cast<std::uint32_t>(product) >= 5296u) {
      return 1000 + static_cast<std::int32_t>(product >> 32);
    }
  }
}

}  // namespace

IIRCanonicalFilter::IIRCanonicalFilter(const char* text) {
  if (text == nullptr) throw std::invalid_argument("Filter text cannot be null.");
  static const std::regex numeratorKey("Numerator\\s*:", kSyntax);
  static const std::regex denominatorKey("Denominator\\s*:", kSyntax);
  static const std::regex denominatorRest("(Denominator).*", kSyntax);
  static const std::regex numeratorRest("(Numerator).*", kSyntax);
  const std::string source(text);
  numerator_ = coefficients(source, numeratorKey, denominatorRest);
  denominator_ = coefficients(source, denominatorKey, numeratorRest);
  // The shorter list sets the order: three coefficients on each side give order 2, and surplus
  // ones in the longer list are not used.
  const std::size_t smaller = std::min(numerator_.size(), denominator_.size());
  order_ = smaller == 0 ? 0 : static_cast<std::uint16_t>(smaller - 1);
  state_.assign(std::size_t{order_} + 1, 0.0);
  id_ = drawId();
}

double IIRCanonicalFilter::filter(double x) {
  if (state_.empty()) return x;
  const std::size_t n = order_;
  if (n == 0) return numerator_.empty() ? x : numerator_[0] * x;
  const double* a = denominator_.data();
  const double* b = numerator_.data();
  double* w = state_.data();
  double v = x;
  // `w[k - 1]` holds the intermediate value from k samples ago. After a reset, an input of 1 then
  // 0 gives b[0], then b[1] - a[1]·b[0].
  for (std::size_t k = n; k >= 1; --k) v -= a[k] * w[k - 1];
  double y = b[1] * w[0] + b[0] * v;
  for (std::size_t k = n; k >= 2; --k) y += b[k] * w[k - 1];
  // Shifts from the old end downward so that no value is overwritten before it is copied; the
  // output must be computed before this.
  for (std::size_t k = n - 1; k >= 1; --k) w[k] = w[k - 1];
  w[0] = v;
  return y;
}

// An empty delay line is what makes `filter` return its input; the id stays.
void IIRCanonicalFilter::clear() {
  order_ = 0;
  denominator_.clear();
  numerator_.clear();
  state_.clear();
}

void IIRCanonicalFilter::load(const char* text) {
  // Built aside first, so a null text throws before this filter has changed. The delay line starts
  // again from zeros.
  IIRCanonicalFilter fresh(text);
  id_ = fresh.id_;
  order_ = fresh.order_;
  denominator_ = std::move(fresh.denominator_);
  numerator_ = std::move(fresh.numerator_);
  state_ = std::move(fresh.state_);
}

void IIRCanonicalFilter::reset() { std::fill(state_.begin(), state_.end(), 0.0); }

}  // namespace TsDevice::Pelmora
