#pragma once

#include <span>
#include <utility>
#include <vector>

#include "Include/Signal/welch.h"

namespace kestrel::signal_tools {

// A band: (low, high) in Hz.
using Band = std::pair<float, float>;

// Power in [low, high] by the trapezoid rule on the uniform grid f, with linear
// interpolation at the band edges; the limits are clamped into [f.front(), f.back()].
// Returns 0 when the spans differ in length, hold fewer than 2 values, or low >= high.
double BandPower(std::span<const double> f, std::span<const double> y, double low, double high);

// Per band, one power per channel (outer index band, inner index channel).
// A channel whose frequency vector is empty contributes nothing to any band.
std::vector<std::vector<double>> ComputeBandPowers(const std::vector<Spectrum>& spectra,
                                                   const std::vector<Band>& bands);
// The same into `powers`, reusing its vectors' memory.
void ComputeBandPowers(const std::vector<Spectrum>& spectra, std::span<const Band> bands,
                       std::vector<std::vector<double>>& powers);

}  // namespace kestrel::signal_tools
