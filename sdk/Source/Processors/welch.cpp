#include "Include/Signal/welch.h"

#include <algorithm>
#include <complex>
#include <numeric>

#include "Include/Utils/exception.h"
#include "Source/Processors/fft_plan_cache.h"

namespace kestrel::signal_tools {

double GetPSDScale(Scaling scaling, double fs, std::span<const double> window) {
  switch (scaling) {
    case Scaling::Density: {
      const double sumSquares = std::inner_product(window.begin(), window.end(), window.begin(), 0.0);
      return 1.0 / (fs * sumSquares);
    }
    case Scaling::Spectrum: {
      const double sum = std::accumulate(window.begin(), window.end(), 0.0);
      return 1.0 / (sum * sum);
    }
  }
  throw Exception("Undefined scaling option!");
}

std::vector<double> RFFTFrequencies(std::uint32_t nfft, double fs) {
  std::vector<double> f(nfft / 2 + 1);
  const double df = fs / static_cast<double>(nfft);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * df;
  return f;
}

std::vector<std::span<const double>> MakeChannelSpans(const std::vector<std::vector<double>>& channels,
                                                      std::size_t n, std::int64_t count) {
  std::vector<std::span<const double>> spans;
  spans.reserve(channels.size());
  for (const auto& channel : channels) {
    if (n == 0) {
      spans.emplace_back(channel);
      continue;
    }
    const std::size_t last = std::min(n, channel.size());
    const std::size_t length = count < 0 ? last : std::min(last, static_cast<std::size_t>(count));
    spans.emplace_back(channel.data() + (channel.size() - last), length);
  }
  return spans;
}

Spectrum WelchDouble(std::span<const double> x, double fs, std::uint32_t nperseg, std::uint32_t noverlap,
                     std::uint32_t nfft, std::span<const double> window, Scaling scaling, Average average) {
  if (nperseg > x.size()) throw Exception("nperseg > x.size()");
  if (nfft < nperseg) throw Exception("nfft < nperseg");
  if (noverlap > nperseg) throw Exception("noverlap > nperseg");
  if (window.size() != nperseg) throw Exception("window.size() != nperseg");
  if (x.empty()) return {};
  // A zero step would never leave the first segment.
  if (noverlap == nperseg) throw Exception("noverlap == nperseg");

  const double scale = GetPSDScale(scaling, fs, window);
  if (average != Average::Mean) throw Exception("The method or operation is not implemented.");

  const std::size_t step = nperseg - noverlap;
  const std::size_t segments = (x.size() - nperseg) / step + 1;
  const std::size_t bins = nfft / 2 + 1;

  detail::RealFFT fft(nfft);
  std::span<double> in = fft.Input();
  std::fill(in.begin() + nperseg, in.end(), 0.0);

  std::vector<double> power(bins, 0.0);
  for (std::size_t s = 0; s < segments; ++s) {
    const double* segment = x.data() + s * step;
    for (std::size_t i = 0; i < nperseg; ++i) in[i] = segment[i] * window[i];
    // |X|^2 over the interleaved (re, im) pairs, in a form the compiler can vectorise.
    const double* __restrict bin = reinterpret_cast<const double*>(fft.Execute().data());
    double* __restrict sum = power.data();
    for (std::size_t k = 0; k < bins; ++k) sum[k] += bin[2 * k] * bin[2 * k] + bin[2 * k + 1] * bin[2 * k + 1];
  }

  // Scale, fold the negative frequencies into the one-sided estimate (every bin
  // but 0 and, for an even length, the Nyquist bin) and average the segments.
  const double factor = scale / static_cast<double>(segments);
  const std::size_t lastDoubled = nfft % 2 == 0 ? bins - 1 : bins;
  for (std::size_t k = 0; k < bins; ++k) {
    const bool doubled = k > 0 && k < lastDoubled;
    power[k] *= doubled ? 2.0 * factor : factor;
  }
  return {RFFTFrequencies(nfft, fs), std::move(power)};
}

}  // namespace kestrel::signal_tools
