#include "Source/Processors/psd_calculator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <numbers>
#include <string>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Include/Signal/band_list.h"
#include "Include/Signal/band_power.h"
#include "Include/Utils/exception.h"

namespace kestrel::core {
namespace {

constexpr float kBetaSplitHz = 27.0f;

// Fixed notches at a quarter and at a third of the sampling rate.
const signal_tools::SOSList kQuarterRateNotch{
    {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.859291315f},
    {1.0f, 0.0f, 1.0f, 1.0f, -0.126139075f, 0.927381516f},
    {0.859663904f, 0.0f, 0.859663904f, 1.0f, 0.126139075f, 0.927381516f},
};
const signal_tools::SOSList kThirdRateNotch{
    {0.950944304f, 0.95080632f, 0.950944304f, 1.0f, 0.975323021f, 0.950929165f},
    {1.0f, 0.999854922f, 1.0f, 1.0f, 0.94956553f, 0.974863291f},
    {1.0f, 0.999854922f, 1.0f, 1.0f, 1.02439415f, 0.975479782f},
};

// The EEG filter's band edges in Hz: a 5-30 Hz band-pass and band-stops at
// 45-55 Hz and 55-65 Hz, each a Butterworth of order 4.
constexpr std::uint32_t kFilterOrder = 4;
constexpr float kBandPassHz[] = {5.0f, 30.0f};
constexpr float kLowStopHz[] = {45.0f, 55.0f};
constexpr float kHighStopHz[] = {55.0f, 65.0f};

// The cascade of the filter plan at this rate: the three designs, then the
// fixed notches. A rate whose Nyquist frequency does not lie above every band
// edge has no such filter (the design would be meaningless); the error says why.
std::expected<std::vector<signal_tools::SOSList>, std::string> DesignEEGFilter(double rate) {
  using namespace signal_tools;
  const float nyq = static_cast<float>(0.5 * rate);
  if (!(kHighStopHz[1] < nyq)) {
    return std::unexpected(
        fmt::format("its band edges reach {} Hz, above the Nyquist frequency of {} Hz", kHighStopHz[1], nyq));
  }
  std::vector<SOSList> cascade;
  try {
    cascade = {ZPKToSOS(DesignButterworthBandPass(kFilterOrder, kBandPassHz[0] / nyq, kBandPassHz[1] / nyq)),
               ZPKToSOS(DesignButterworthBandStop(kFilterOrder, kLowStopHz[0] / nyq, kLowStopHz[1] / nyq)),
               ZPKToSOS(DesignButterworthBandStop(kFilterOrder, kHighStopHz[0] / nyq, kHighStopHz[1] / nyq)),
               kQuarterRateNotch, kThirdRateNotch};
  } catch (const Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  for (const auto& sections : cascade) {
    for (const auto& section : sections) {
      if (!std::all_of(section.begin(), section.end(), [](float v) { return std::isfinite(v); })) {
        return std::unexpected(std::string("its design has no finite coefficients"));
      }
    }
  }
  return cascade;
}

bool IsPositiveEvenInteger(double rate) {
  return std::isfinite(rate) && rate >= 2.0 && rate <= 1e6 && std::floor(rate) == rate &&
         static_cast<std::int64_t>(rate) % 2 == 0;
}

// Seven bands: delta, theta, alpha below and above the individual alpha
// frequency, smr, beta below and above 27 Hz. A split value outside its band is
// clamped to the band, leaving an empty half.
std::array<signal_tools::Band, 7> IndividualBandList(const BandTable& bands, float iaf) {
  const float alphaSplit = std::clamp(iaf, bands.alpha.first, std::max(bands.alpha.first, bands.alpha.second));
  const float betaSplit = std::clamp(kBetaSplitHz, bands.beta.first, std::max(bands.beta.first, bands.beta.second));
  return {bands.delta,
          bands.theta,
          signal_tools::Band{bands.alpha.first, alphaSplit},
          signal_tools::Band{alphaSplit, bands.alpha.second},
          bands.smr,
          signal_tools::Band{bands.beta.first, betaSplit},
          signal_tools::Band{betaSplit, bands.beta.second}};
}

// The five bands of the table: delta, theta, alpha, smr, beta (as BandList).
std::array<signal_tools::Band, 5> FiveBands(const BandTable& bands) {
  return {bands.delta, bands.theta, bands.alpha, bands.smr, bands.beta};
}

// The samples of x whose magnitude is above `limit`, and whether any is not
// finite: v * 0 is 0 for a finite v and NaN for any other. Two at a time where
// the target has SSE2.
std::pair<std::size_t, bool> ScanAmplitudes(const double* __restrict x, std::size_t n, double limit) {
  std::size_t above = 0;
  bool nonFinite = false;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d bound = _mm_set1_pd(limit);
  const __m128d zero = _mm_setzero_pd();
  __m128i count = _mm_setzero_si128();  // minus the number above, per lane
  __m128d spoilt = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_loadu_pd(x + i);
    count = _mm_add_epi64(count, _mm_castpd_si128(_mm_cmpgt_pd(_mm_and_pd(v, magnitude), bound)));
    spoilt = _mm_or_pd(spoilt, _mm_cmpunord_pd(_mm_mul_pd(v, zero), zero));
  }
  alignas(16) std::int64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
  above = static_cast<std::size_t>(-(lanes[0] + lanes[1]));
  nonFinite = _mm_movemask_pd(spoilt) != 0;
#endif
  for (; i < n; ++i) {
    above += std::abs(x[i]) > limit ? 1 : 0;
    nonFinite = nonFinite || !std::isfinite(x[i]);
  }
  return {above, nonFinite};
}

// Merges the halves of a seven-entry row (alpha 2+3, beta 5+6) into five entries.
void MergeHalves(const std::vector<double>& seven, std::vector<double>& five) {
  five.assign({seven[0], seven[1], seven[2] + seven[3], seven[4], seven[5] + seven[6]});
}

}  // namespace

std::vector<std::vector<double>> ComputeRelativeBandPowers(const std::vector<std::vector<double>>& powers) {
  std::vector<std::vector<double>> relative;
  ComputeRelativeBandPowers(powers, relative);
  return relative;
}

void ComputeRelativeBandPowers(const std::vector<std::vector<double>>& powers,
                               std::vector<std::vector<double>>& relative) {
  const std::size_t channels = powers.empty() ? 0 : powers.front().size();
  relative.resize(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    relative[c].resize(powers.size());
    double sum = 0.0;
    for (const auto& band : powers) sum += band[c];
    for (std::size_t b = 0; b < powers.size(); ++b) {
      const double q = powers[b][c] / sum;
      relative[c][b] = std::isfinite(q) ? q : 0.0;
    }
  }
}

PSDCalculator::PSDCalculator(std::shared_ptr<spdlog::logger> logger)
    : logger_(logger ? std::move(logger) : spdlog::default_logger()) {
  evaluator_.onCalibrated = [this](IndividualNFBEvaluator& evaluator, const nfb::IndividualNFBOutcome& outcome) {
    if (std::holds_alternative<nfb::IndividualNFBData>(outcome)) bands_ = evaluator.GetBands();
    onCalibrated(outcome);
  };
  evaluator_.onStageFinished = [this](IndividualNFBEvaluator&, nfb::IndividualNFBStageInfo stage) {
    onStageFinished(stage);
  };
}

void PSDCalculator::Setup(const device::EEGDataSource& source) {
  filter_.reset();
  buffer_.Clear();
  segmentCaches_.clear();
  const double rate = source.GetSampleRate();
  rateSupported_ = false;
  if (!IsPositiveEvenInteger(rate)) {
    logger_->error("EEG sampling rate {} Hz is not a positive even number of hertz; no spectra are computed", rate);
    return;
  }
  auto cascade = DesignEEGFilter(rate);
  if (!cascade) {
    logger_->error("EEG sampling rate {} Hz is too low for the EEG filter ({}); no spectra are computed", rate,
                   cascade.error());
    return;
  }
  rateSupported_ = true;
  const std::uint32_t channels = bipolar_ ? source.GetPairCount(true) : source.GetChannelCount();
  buffer_.Configure(channels, rate, kBufferSeconds);

  nperseg_ = static_cast<std::uint32_t>(rate);
  noverlap_ = static_cast<std::uint32_t>(0.8 * nperseg_);
  nfft_ = static_cast<std::uint32_t>(rate / kResolutionHz);
  hann_.resize(nperseg_);
  for (std::uint32_t i = 0; i < nperseg_; ++i) {
    hann_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (nperseg_ - 1));
  }
  filter_.emplace(std::move(*cascade), buffer_.GetChannelCount());

  const auto windowSamples = static_cast<std::size_t>(kWindowSeconds * rate);
  const std::size_t segmentsPerWindow =
      windowSamples < nperseg_ ? 1 : (windowSamples - nperseg_) / (nperseg_ - noverlap_) + 1;
  const std::size_t rowBytes = (nperseg_ + 1) * sizeof(double);
  const std::size_t channelCount = std::max<std::size_t>(buffer_.GetChannelCount(), 1);
  // A row holds two segments (see WelchSegmentCache).
  const std::size_t rowsPerWindow = std::max<std::size_t>(segmentsPerWindow / 2, 1);
  const std::size_t kept =
      std::clamp(kKeptBytes / (channelCount * rowBytes), rowsPerWindow, kKeptWindows * rowsPerWindow);
  // Each channel's cache plans the steps' transforms now, at the session's
  // set-up (before any block flows), not at the first spectrum on the session's thread.
  segmentCaches_.reserve(buffer_.GetChannelCount());
  for (std::uint32_t c = 0; c < buffer_.GetChannelCount(); ++c) {
    segmentCaches_.emplace_back(rate, nperseg_, noverlap_, nfft_, hann_, signal_tools::Scaling::Density, kept);
  }
}

std::size_t PSDCalculator::GetKeptSegmentCount() const {
  std::size_t count = 0;
  for (const auto& cache : segmentCaches_) count += cache.KeptCount();
  return count;
}

std::size_t PSDCalculator::GetKeptSegmentBytes() const {
  std::size_t bytes = 0;
  for (const auto& cache : segmentCaches_) bytes += cache.KeptBytes();
  return bytes;
}

std::uint64_t PSDCalculator::GetSegmentTransformCount() const {
  std::uint64_t count = 0;
  for (const auto& cache : segmentCaches_) count += cache.TransformCount();
  return count;
}

void PSDCalculator::SetBipolarMode(bool bipolar, const device::EEGDataSource& source) {
  if (bipolar == bipolar_) return;
  bipolar_ = bipolar;
  buffer_.Clear();
  Setup(source);
}

std::vector<std::vector<float>> PSDCalculator::ProcessBlock(const std::vector<std::vector<float>>& samples,
                                                            const std::vector<std::int64_t>& timePoints,
                                                            const device::EEGDataSource& source) {
  try {
    std::vector<std::vector<float>> block = bipolar_ ? source.ConvertBlock(samples, true) : samples;
    if (filterEEG_ && filter_) filter_->Apply(block);
    buffer_.Push(block, timePoints);
    return block;
  } catch (const std::exception& e) {
    // A sample short of channels fails the pairing (std::out_of_range) or the filter.
    logger_->warn("EEG block dropped: {}", e.what());
    return {};
  }
}

void PSDCalculator::DetectArtifacts(const std::vector<std::vector<double>>& window,
                                    const std::vector<std::vector<double>>& powers,
                                    std::vector<std::uint8_t>& flags) const {
  const auto [amplitudeLimit, betaLimit, thetaLimit, share, powerLimit] = quality_;
  (void)powerLimit;
  const auto bandPower = [&](std::size_t band, std::size_t c) {
    return band < powers.size() && c < powers[band].size() ? powers[band][c] : 0.0;
  };
  flags.assign(window.size(), 0);
  for (std::size_t c = 0; c < window.size(); ++c) {
    const auto& x = window[c];
    // One pass: the samples above the limit, and whether any is not finite (a
    // non-finite sample leaves nothing to measure in the window: its powers are
    // NaN); v * 0 is 0 for a finite v and NaN for any other.
    const auto [above, nonFinite] = ScanAmplitudes(x.data(), x.size(), amplitudeLimit);
    const bool artifact = nonFinite || static_cast<double>(above) > static_cast<double>(x.size()) * share ||
                          bandPower(kBetaBandIndex, c) > betaLimit || bandPower(kThetaBandIndex, c) > thetaLimit;
    flags[c] = artifact ? 1 : 0;
  }
}

std::optional<PSDStep> PSDCalculator::CalculateStep() {
  event::PSDEvent out;
  std::optional<IndividualPowers> individual;
  if (!CalculateStep(out, individual)) return std::nullopt;
  PSDStep step;
  step.window = std::move(out.window);
  step.spectra = std::move(out.spectra);
  step.bandPowers = std::move(out.bandPowers);
  step.relativeBandPowers = std::move(out.relativeBandPowers);
  step.bands = out.bands;
  step.artifacts = std::move(out.artifacts);
  step.powerLimit = out.powerLimit;
  step.individual = individual;
  return step;
}

std::shared_ptr<const event::PSDEvent> PSDCalculator::CalculateEvent(const std::string& deviceId) {
  std::shared_ptr<event::PSDEvent> out = events_->Acquire();
  std::optional<IndividualPowers> individual;
  if (!CalculateStep(*out, individual)) return nullptr;  // the event goes back unpublished
  out->deviceId = deviceId;
  return out;
}

bool PSDCalculator::CalculateStep(event::PSDEvent& step, std::optional<IndividualPowers>& individual) {
  individual.reset();
  if (!rateSupported_ || buffer_.GetCount() == 0) return false;
  const std::int64_t newest = buffer_.GetNewestTime();
  if (newest <= lastProcessedTime_) return false;
  if (buffer_.GetSeconds() * 1e7f < 5e7f) return false;
  lastProcessedTime_ = newest;

  const auto windowTicks = static_cast<std::int64_t>(kWindowSeconds * 1e7);
  const std::size_t first = buffer_.FindNearest(newest - windowTicks);
  buffer_.Extract(first, buffer_.FindNearest(newest), step.window);

  // Each channel's window is the Welch input; segments seen by an earlier step
  // come from the channel's kept periodograms.
  const std::uint64_t firstPosition = buffer_.GetPosition(first);
  try {
    if (segmentCaches_.size() != step.window.size())
      throw Exception("the window's channels differ from the filter plan's");
    step.spectra.resize(step.window.size());
    for (std::size_t c = 0; c < step.window.size(); ++c) {
      segmentCaches_[c].Compute(step.window[c], firstPosition, step.spectra[c]);
    }
  } catch (const Exception& e) {
    logger_->warn("Spectrum step skipped: {}", e.what());
    return false;
  }

  if (bands_.individualAlphaFrequency) {
    const auto list = IndividualBandList(bands_, *bands_.individualAlphaFrequency);
    auto& powers = individualPowers_;
    signal_tools::ComputeBandPowers(step.spectra, list, powers);
    ComputeRelativeBandPowers(powers, individualRelative_);
    const auto& relative = individualRelative_;
    DetectArtifacts(step.window, powers, individualFlags_);
    for (std::size_t c = 0; c < individualFlags_.size() && c < relative.size(); ++c) {
      if (individualFlags_[c] != 0) continue;
      lastIndividual_ = {relative[c][2], relative[c][3], relative[c][5], relative[c][6]};
      break;
    }
    individual = lastIndividual_;
    onIndividualPowers(lastIndividual_);

    step.bandPowers.resize(5);
    for (std::size_t b = 0, from = 0; b < 5; ++b, ++from) {
      step.bandPowers[b].assign(powers[from].begin(), powers[from].end());
      if (b == 2 || b == 4) {
        ++from;  // the upper half of alpha or beta
        for (std::size_t c = 0; c < step.bandPowers[b].size(); ++c) step.bandPowers[b][c] += powers[from][c];
      }
    }
    step.relativeBandPowers.resize(relative.size());
    for (std::size_t c = 0; c < relative.size(); ++c) MergeHalves(relative[c], step.relativeBandPowers[c]);
  } else {
    signal_tools::ComputeBandPowers(step.spectra, FiveBands(bands_), step.bandPowers);
    ComputeRelativeBandPowers(step.bandPowers, step.relativeBandPowers);
  }
  DetectArtifacts(step.window, step.bandPowers, step.artifacts);

  evaluator_.ProcessWindow(step.spectra, step.artifacts);

  step.bands = bands_;
  step.powerLimit = quality_[4];
  return true;
}

}  // namespace kestrel::core
