#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace kestrel::signal_tools {

// A filter in zero-pole-gain form, single precision.
struct FilterZPK {
  std::vector<std::complex<float>> zeros;
  std::vector<std::complex<float>> poles;
  float gain = 1.0f;
};

// A second-order section [b0, b1, b2, a0, a1, a2] with a0 = 1.
using SOSSection = std::array<float, 6>;
using SOSList = std::vector<SOSSection>;

// Analog low-pass prototype of order N: N poles on the left unit half circle, gain 1.
FilterZPK ButterworthPrototype(std::uint32_t N);

// Analog frequency transformations (w, wo, bw in rad/s).
FilterZPK LowPassToLowPass(FilterZPK zpk, float w);
FilterZPK LowPassToHighPass(FilterZPK zpk, float w);
FilterZPK LowPassToBandPass(FilterZPK zpk, float wo, float bw);
FilterZPK LowPassToBandStop(FilterZPK zpk, float wo, float bw);

// Analog to digital by the bilinear transform at sampling rate fs.
FilterZPK BilinearTransform(FilterZPK zpk, float fs);

// Digital Butterworth designs; frequencies are normalised so that 1 is the Nyquist frequency.
FilterZPK DesignButterworthLowPass(std::uint32_t N, float Wn);
FilterZPK DesignButterworthHighPass(std::uint32_t N, float Wn);
FilterZPK DesignButterworthBandPass(std::uint32_t N, float low, float high);
FilterZPK DesignButterworthBandStop(std::uint32_t N, float low, float high);

// Second-order sections by nearest pairing, the sections nearest the unit
// circle last; the gain goes into the first section. Throws kestrel::Exception
// when a complex zero or pole has no conjugate partner.
SOSList ZPKToSOS(const FilterZPK& zpk);

}  // namespace kestrel::signal_tools
