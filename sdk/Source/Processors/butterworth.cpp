/*
 * Designs digital Butterworth filters in zero, pole and gain form and groups the roots into
 * second-order sections. Each Design function warps its cutoffs, moves the unit-cutoff analog
 * prototype to the wanted band and applies the bilinear transform; ZPKToSOS then pairs the roots
 * into sections. The transforms take and return the filter by value and share no state. Each reads
 * its degree, and any gain correction that depends on the old roots, before it changes those
 * roots. Cutoffs are fractions of the Nyquist frequency, strictly between 0 and 1, with the lower
 * band edge below the upper.
 */
#include "Include/Signal/butterworth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "Include/Utils/exception.h"

namespace kestrel::signal_tools {
namespace {

using Complex = std::complex<float>;

constexpr float kPi = 3.1415927f;
constexpr float kEps = std::numeric_limits<float>::epsilon();

// Principal value of z^exponent by modulus and argument; a real base keeps its
// real power when non-negative, and a negative zero imaginary part gives the conjugate.
Complex Power(Complex z, float exponent) {
  if (z.imag() == 0.0f && z.real() >= 0.0f) {
    return {std::pow(z.real(), exponent), std::signbit(z.imag()) ? -0.0f : 0.0f};
  }
  // For z = -4 and exponent 0.5 the modulus is 2 and the argument pi / 2, so the result is about
  // 2i; with a negative zero imaginary part it is about -2i.
  return std::polar(std::pow(std::abs(z), exponent), std::arg(z) * exponent);
}

Complex Product(const std::vector<Complex>& values, Complex shift, float sign) {
  Complex product{1.0f, 0.0f};
  for (const Complex v : values) product *= shift + sign * v;
  return product;
}

// Re(prod(-z) / prod(-p)).
float GainRatio(const FilterZPK& zpk) { return (Product(zpk.zeros, {}, -1.0f) / Product(zpk.poles, {}, -1.0f)).real(); }

std::size_t Degree(const FilterZPK& zpk) {
  return zpk.poles.size() >= zpk.zeros.size() ? zpk.poles.size() - zpk.zeros.size() : 0;
}

// The roots x + sqrt(x^2 - wo^2) of all values, followed by x - sqrt(x^2 - wo^2).
std::vector<Complex> SplitRoots(const std::vector<Complex>& values, float wo) {
  std::vector<Complex> roots;
  roots.reserve(values.size() * 2);
  const Complex wo2{wo * wo, 0.0f};
  // With v = -1 and wo = 2 the square root is taken of -3, so the two roots are about -1 + 1.73i
  // and -1 - 1.73i, whose product is wo^2.
  for (const Complex v : values) roots.push_back(v + Power(Power(v, 2.0f) - wo2, 0.5f));
  for (const Complex v : values) roots.push_back(v - Power(Power(v, 2.0f) - wo2, 0.5f));
  return roots;
}

bool IsReal(Complex v) { return std::abs(v.imag()) < kEps; }

}  // namespace

FilterZPK ButterworthPrototype(std::uint32_t N) {
  FilterZPK zpk;
  const auto n = static_cast<std::int64_t>(N);
  // The index is signed because it starts below zero for N above 1. N = 3 gives m = -2, 0, 2 and
  // angles -pi/3, 0, pi/3, so the poles are about -0.5 + 0.87i, -1 and -0.5 - 0.87i, all in the
  // left half-plane.
  for (std::int64_t m = -n + 1; m <= n - 1; m += 2) {
    const float angle = kPi * static_cast<float>(m) / static_cast<float>(2 * n);
    zpk.poles.push_back(-std::exp(Complex{0.0f, angle}));
  }
  zpk.gain = 1.0f;
  return zpk;
}

FilterZPK LowPassToLowPass(FilterZPK zpk, float w) {
  const std::size_t degree = Degree(zpk);
  for (Complex& z : zpk.zeros) z *= w;
  for (Complex& p : zpk.poles) p *= w;
  // Scaling the roots by w divides the response at zero frequency by w^degree; this factor
  // restores it.
  zpk.gain *= std::pow(w, static_cast<float>(degree));
  return zpk;
}

FilterZPK LowPassToHighPass(FilterZPK zpk, float w) {
  const std::size_t degree = Degree(zpk);
  // Taken from the roots before they are inverted: the low-pass gain at zero frequency becomes the
  // high-pass gain at infinity.
  const float gain = zpk.gain * GainRatio(zpk);
  for (Complex& z : zpk.zeros) z = w / z;
  for (Complex& p : zpk.poles) p = w / p;
  zpk.zeros.insert(zpk.zeros.end(), degree, Complex{});
  zpk.gain = gain;
  return zpk;
}

FilterZPK LowPassToBandPass(FilterZPK zpk, float wo, float bw) {
  const std::size_t degree = Degree(zpk);
  for (Complex& z : zpk.zeros) z *= bw / 2.0f;
  for (Complex& p : zpk.poles) p *= bw / 2.0f;
  FilterZPK out;
  out.zeros = SplitRoots(zpk.zeros, wo);
  out.poles = SplitRoots(zpk.poles, wo);
  // Each root has become two, so the order doubles: a prototype of N = 3 yields six poles, with
  // three zeros here at s = 0 and three more at z = -1 from BilinearTransform.
  out.zeros.insert(out.zeros.end(), degree, Complex{});
  out.gain = zpk.gain * std::pow(bw, static_cast<float>(degree));
  return out;
}

FilterZPK LowPassToBandStop(FilterZPK zpk, float wo, float bw) {
  const std::size_t degree = Degree(zpk);
  const float gain = zpk.gain * GainRatio(zpk);
  for (Complex& z : zpk.zeros) z = (bw / 2.0f) / z;
  for (Complex& p : zpk.poles) p = (bw / 2.0f) / p;
  FilterZPK out;
  out.zeros = SplitRoots(zpk.zeros, wo);
  out.poles = SplitRoots(zpk.poles, wo);
  out.zeros.insert(out.zeros.end(), degree, Complex{0.0f, wo});
  out.zeros.insert(out.zeros.end(), degree, Complex{0.0f, -wo});
  out.gain = gain;
  return out;
}

FilterZPK BilinearTransform(FilterZPK zpk, float fs) {
  const std::size_t degree = Degree(zpk);
  const Complex fs2{2.0f * fs, 0.0f};
  const float gain = zpk.gain * (Product(zpk.zeros, fs2, -1.0f) / Product(zpk.poles, fs2, -1.0f)).real();
  for (Complex& z : zpk.zeros) z = (fs2 + z) / (fs2 - z);
  for (Complex& p : zpk.poles) p = (fs2 + p) / (fs2 - p);
  // Zeros at infinity map to z = -1, the Nyquist frequency; afterwards there are as many zeros as
  // poles.
  zpk.zeros.insert(zpk.zeros.end(), degree, Complex{-1.0f, 0.0f});
  zpk.gain = gain;
  return zpk;
}

namespace {

// Pre-warped analog frequency of a normalised digital frequency, for fs = 2.
float Warp(float wn) { return 4.0f * std::tan(kPi * wn / 2.0f); }

}  // namespace

FilterZPK DesignButterworthLowPass(std::uint32_t N, float Wn) {
  // The sampling rate of 2 must match the one in Warp. Wn = 0.5 warps to 4, and the transform
  // takes 4i to (4 + 4i) / (4 - 4i) = i, a quarter turn, which is again half of Nyquist.
  return BilinearTransform(LowPassToLowPass(ButterworthPrototype(N), Warp(Wn)), 2.0f);
}

FilterZPK DesignButterworthHighPass(std::uint32_t N, float Wn) {
  return BilinearTransform(LowPassToHighPass(ButterworthPrototype(N), Warp(Wn)), 2.0f);
}

FilterZPK DesignButterworthBandPass(std::uint32_t N, float low, float high) {
  const float wLow = Warp(low);
  const float wHigh = Warp(high);
  // The geometric mean as centre and the difference as width put the prototype's cutoff exactly on
  // both warped edges.
  return BilinearTransform(LowPassToBandPass(ButterworthPrototype(N), std::sqrt(wLow * wHigh), wHigh - wLow), 2.0f);
}

FilterZPK DesignButterworthBandStop(std::uint32_t N, float low, float high) {
  const float wLow = Warp(low);
  const float wHigh = Warp(high);
  return BilinearTransform(LowPassToBandStop(ButterworthPrototype(N), std::sqrt(wLow * wHigh), wHigh - wLow), 2.0f);
}

namespace {

// One member (positive imaginary part) of each conjugate pair, each the mean of
// its pair, followed by the real values; sorted as the published algorithm does.
std::vector<Complex> ConjugatePairsThenReals(std::vector<Complex> values) {
  constexpr float tol = 100.0f * kEps;
  // Partners share their real part and the magnitude of their imaginary part, so this order gives
  // them the same index in the positive and negative lists.
  std::stable_sort(values.begin(), values.end(), [](Complex a, Complex b) {
    if (a.real() != b.real()) return a.real() < b.real();
    return std::abs(a.imag()) < std::abs(b.imag());
  });
  std::vector<Complex> reals, positive, negative;
  for (const Complex v : values) {
    if (std::abs(v.imag()) <= tol * std::abs(v)) {
      reals.emplace_back(v.real(), 0.0f);
    } else if (v.imag() > 0.0f) {
      positive.push_back(v);
    } else {
      negative.push_back(v);
    }
  }
  if (positive.size() != negative.size()) {
    throw Exception("Array contains complex value with no matching conjugate.");
  }
  // Within runs of (nearly) equal real part, order both halves by imaginary magnitude.
  const auto byImag = [](Complex a, Complex b) { return std::abs(a.imag()) < std::abs(b.imag()); };
  std::size_t start = 0;
  // Rounding can make real parts that should be equal differ slightly and so mix up several pairs;
  // runs are found in the positive list and the same index range is reordered in both.
  while (start < positive.size()) {
    std::size_t stop = start + 1;
    while (stop < positive.size() &&
           positive[stop].real() - positive[stop - 1].real() <= tol * std::abs(positive[stop - 1])) {
      ++stop;
    }
    std::stable_sort(positive.begin() + static_cast<std::ptrdiff_t>(start),
                     positive.begin() + static_cast<std::ptrdiff_t>(stop), byImag);
    std::stable_sort(negative.begin() + static_cast<std::ptrdiff_t>(start),
                     negative.begin() + static_cast<std::ptrdiff_t>(stop), byImag);
    start = stop;
  }
  std::vector<Complex> result;
  result.reserve(positive.size() + reals.size());
  for (std::size_t i = 0; i < positive.size(); ++i) {
    if (std::abs(positive[i] - std::conj(negative[i])) > tol * std::abs(negative[i])) {
      throw Exception("Array contains complex value with no matching conjugate.");
    }
    result.push_back((positive[i] + std::conj(negative[i])) / 2.0f);
  }
  result.insert(result.end(), reals.begin(), reals.end());
  return result;
}

enum class Kind { Real, Complex, Any };

// Index of the value nearest to `to` among those of the wanted kind; size() when there is none.
std::size_t Nearest(const std::vector<Complex>& from, Complex to, Kind kind) {
  std::size_t best = from.size();
  float bestDistance = 0.0f;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if ((kind == Kind::Real && !IsReal(from[i])) || (kind == Kind::Complex && IsReal(from[i]))) continue;
    const float distance = std::abs(from[i] - to);
    if (best == from.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Index of the pole closest to the unit circle, among all or among the real ones.
std::size_t Worst(const std::vector<Complex>& poles, bool realOnly) {
  std::size_t best = poles.size();
  float bestDistance = 0.0f;
  for (std::size_t i = 0; i < poles.size(); ++i) {
    if (realOnly && !IsReal(poles[i])) continue;
    const float distance = std::abs(1.0f - std::abs(poles[i]));
    if (best == poles.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Removes and returns one root. An index equal to the size, the answer of Nearest and Worst when
// nothing fits, ends in the exception.
Complex Take(std::vector<Complex>& values, std::size_t index) {
  if (index >= values.size()) throw Exception("Zeros and poles cannot be paired into sections");
  const Complex v = values[index];
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
  return v;
}

// Polynomial coefficients (leading 1) of up to two roots, right-aligned in three slots.
std::array<float, 3> Polynomial(const std::vector<Complex>& roots) {
  std::vector<Complex> c{Complex{1.0f, 0.0f}};
  for (const Complex r : roots) {
    std::vector<Complex> next(c.size() + 1);
    for (std::size_t i = 0; i < c.size(); ++i) {
      next[i] += c[i];
      next[i + 1] -= c[i] * r;
    }
    c = std::move(next);
  }
  std::array<float, 3> out{};
  // At most two roots fit, otherwise the subtraction wraps. One root r gives 0, 1, -r; no root
  // gives 0, 0, 1.
  const std::size_t offset = 3 - c.size();
  // Dropping the imaginary part is right for real roots or a conjugate pair: 0.5 + 0.5i and 0.5 -
  // 0.5i give 1, -1, 0.5.
  for (std::size_t i = 0; i < c.size(); ++i) out[offset + i] = c[i].real();
  return out;
}

SOSSection Section(const std::vector<Complex>& zeros, const std::vector<Complex>& poles) {
  const auto b = Polynomial(zeros);
  const auto a = Polynomial(poles);
  return {b[0], b[1], b[2], a[0], a[1], a[2]};
}

}  // namespace

SOSList ZPKToSOS(const FilterZPK& zpk) {
  if (zpk.zeros.empty() && zpk.poles.empty()) return {SOSSection{zpk.gain, 0, 0, 1, 0, 0}};

  std::vector<Complex> z = zpk.zeros;
  std::vector<Complex> p = zpk.poles;
  if (p.size() < z.size()) p.resize(z.size());
  if (z.size() < p.size()) z.resize(p.size());
  const std::size_t sections = (p.size() + 1) / 2;
  // An odd count gets a pole and a zero at the origin, which cancel, so roots can be taken in
  // twos.
  if (p.size() % 2 == 1) {
    p.emplace_back();
    z.emplace_back();
  }
  // Conjugate pairs shrink to one entry. A third-order low-pass now has three pole entries (a
  // pair, a real one and the origin) and four real zeros (-1 three times and 0), for two sections.
  z = ConjugatePairsThenReals(std::move(z));
  p = ConjugatePairsThenReals(std::move(p));

  const auto realCount = [](const std::vector<Complex>& v) {
    return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), IsReal));
  };

  SOSList sos(sections);
  // Filled from the back, so the poles nearest the unit circle, with the sharpest resonance, end
  // up in the last sections.
  for (std::size_t si = sections; si-- > 0;) {
    const Complex p1 = Take(p, Worst(p, false));
    if (IsReal(p1) && realCount(p) == 0) {
      // The last real pole stands alone, with the nearest real zero.
      const Complex z1 = Take(z, Nearest(z, p1, Kind::Real));
      sos[si] = Section({z1, Complex{}}, {p1, Complex{}});
    } else if (p.size() + 1 == z.size() && !IsReal(p1) && realCount(p) == 1 && realCount(z) == 1) {
      // One real pole and one real zero remain for a first-order pairing:
      // this complex pole must take a complex zero.
      const Complex z1 = Take(z, Nearest(z, p1, Kind::Complex));
      sos[si] = Section({z1, std::conj(z1)}, {p1, std::conj(p1)});
    } else {
      // A complex pole brings its conjugate, which is no longer in the list; a real one is joined
      // by the remaining real pole nearest the unit circle.
      const Complex p2 = IsReal(p1) ? Take(p, Worst(p, true)) : std::conj(p1);
      if (z.empty()) {
        sos[si] = Section({}, {p1, p2});
        continue;
      }
      const Complex z1 = Take(z, Nearest(z, p1, Kind::Any));
      if (!IsReal(z1)) {
        sos[si] = Section({z1, std::conj(z1)}, {p1, p2});
      } else if (!z.empty()) {
        const Complex z2 = Take(z, Nearest(z, p1, Kind::Real));
        sos[si] = Section({z1, z2}, {p1, p2});
      } else {
        sos[si] = Section({z1}, {p1, p2});
      }
    }
  }
  if (!z.empty() || !p.empty()) throw Exception("Zeros and poles cannot be paired into sections");

  // The pole and zero polynomials have a leading 1, so the whole gain goes into one numerator.
  for (std::size_t i = 0; i < 3; ++i) sos[0][i] *= zpk.gain;
  return sos;
}

}  // namespace kestrel::signal_tools
