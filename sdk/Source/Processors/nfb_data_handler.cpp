/*
 * Evaluates the installed formulas on incoming spectra and returns one clamped value per formula,
 * with artifact flags and signal quality. AddFeedback fills functions_, Initialize sets the period
 * and asks the session for spectra, and Train opens the gate that ProcessPSD checks first.
 * ProcessPSD then limits the rate through lastCompute_ and leaves the formulas to
 * EvaluateFeedback. Exceptions from formulas or incomplete spectra come back as an NFBState with
 * the error text.
 */
#include "Source/Processors/nfb_data_handler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/timer.h"
#include "Source/Session/activity_tracker.h"

namespace kestrel::core::processor {
namespace {

constexpr double kMinFeedback = 0.000001;
// Half the range of 64-bit nanoseconds (about 146 years), leaving the other
// half for the clock reading the period is added to.
constexpr std::int64_t kLongestPeriodMs = std::numeric_limits<std::int64_t>::max() / 2 / 1'000'000;
constexpr std::size_t kBandCount = 5;

std::chrono::nanoseconds MonotonicNow() { return event::GetQueueClock().MonotonicNow(); }

// Rounding removes the float error: 0.05F is slightly above 0.05, yet gives exactly 50000
// microseconds.
std::chrono::microseconds ToInterval(float period) {
  return std::chrono::microseconds(std::llround(static_cast<double>(period) * 1e6));
}

double Clamp(double value) {
  if (value < kMinFeedback) {
    return kMinFeedback;
  }
  if (value > 1.0) {
    return 1.0;
  }
  return value;  // NaN stays NaN
}

}  // namespace

// lastCompute_ starts at the present time, so the first value comes one full period after
// construction at the earliest.
NFBDataHandler::NFBDataHandler(DataProxy* proxy)
    : DataHandler(proxy), lastCompute_(MonotonicNow()), minInterval_(ToInterval(kDefaultPeriod)) {}

NFBState NFBDataHandler::AddFeedback(const std::string& formula) {
  auto& log = proxy_->GetLogger();
  log.debug("NFB: add feedback {}", formula);
  try {
    // The handler is built before the list grows, so a formula whose constructor throws leaves
    // functions_ unchanged.
    functions_.push_back(std::make_unique<BandsFunctionHandler>(formula));
    return {trained_, {}};
  } catch (const std::exception& e) {
    log.error("NFB::AddFeedback - {}", e.what());
    return {trained_, e.what()};
  }
}

void NFBDataHandler::Initialize(float period) {
  auto& log = proxy_->GetLogger();
  const double ms = std::floor(static_cast<double>(period) * 1000.0);
  // The spectra's repetition counts nanoseconds in 64 bits from the queue
  // clock's reading: a longer period would wrap round to a time already past.
  if (!std::isfinite(ms) || std::fabs(ms) > static_cast<double>(kLongestPeriodMs)) {
    log.error("NFB::Initialize - the period {} s cannot be used", period);
    return;
  }
  // Both are stored before the request, so the new period limits ProcessPSD even when the session
  // throws below.
  period_ = period;
  minInterval_ = ToInterval(period);
  try {
    proxy_->GetSession().RequestPSDCalculation(static_cast<std::int64_t>(ms));
  } catch (const std::exception& e) {
    log.error("NFB::Initialize - {}", e.what());
  }
  log.info("NFB::Initialize");
}

bool NFBDataHandler::Reset(bool reset) {
  proxy_->GetLogger().info("NFB::Reset");
  if (reset) {
    trained_ = false;
  }
  return trained_;
}

NFBState NFBDataHandler::Train() {
  auto& log = proxy_->GetLogger();
  log.info("NFB::Train");
  if (trained_) {
    log.error("NFB model is already trained");
    return {true, "Model is already trained"};
  }
  // Set before the formulas are recorded: if that throws, the model still counts as trained and
  // the answer is true with the error text.
  trained_ = true;
  std::string message;
  try {
    auto formulas = nlohmann::json::array();
    for (const auto& function : functions_) {
      formulas.push_back(function->Expression());
    }
    proxy_->GetSession().AddNFBFunction(std::move(formulas));
  } catch (const std::exception& e) {
    log.error("NFB: failed to train: {}", e.what());
    message = e.what();
  }
  return {true, message};
}

NFBResult NFBDataHandler::ProcessPSD(const std::shared_ptr<const event::PSDEvent>& psd) {
  if (!trained_ || !psd) {
    return {};
  }
  const auto now = MonotonicNow();
  if (now - lastCompute_ < minInterval_) {
    return {};
  }
  // The period is used up here, whatever follows, so a formula that keeps failing is reported at
  // most once per period.
  lastCompute_ = now;
  NFBValue value;
  value.time = utils::Now();
  if (functions_.empty()) {
    return {};
  }
  auto& log = proxy_->GetLogger();
  try {
    double elapsed = 0.0;
    utils::ScopedTimer timer(elapsed);
    const std::size_t channels = psd->spectra.size();
    value.quality.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c) {
      double sum = 0.0;
      for (std::size_t band = 0; band < kBandCount; ++band) {
        // bandPowers is indexed by band, then channel, the reverse of relativeBandPowers. A
        // missing entry makes at() throw, which ends in the outer catch.
        sum += psd->bandPowers.at(band).at(c);
      }
      // Quality drops as total power exceeds the limit: a limit of 50 gives 0.25 for a sum of 200
      // and 1 for a sum of 40. A zero sum also gives 1.
      value.quality.push_back(static_cast<float>(std::min(1.0, psd->powerLimit / sum)));
    }
    std::vector<double> feedback;
    try {
      feedback = EvaluateFeedback(*psd);
    } catch (const std::exception& e) {
      // EvaluateFeedback has already logged the error, so it is not logged again here.
      return NFBState{trained_, e.what()};
    }
    value.values.assign(feedback.begin(), feedback.end());
    if (log.should_log(spdlog::level::trace)) {
      for (std::size_t c = 0; c < psd->relativeBandPowers.size(); ++c) {
        log.trace("Bands ch. {}: {:.2f}", c, fmt::join(psd->relativeBandPowers[c], ", "));
      }
    }
    timer.Stop();
    log.trace("Compute time: {} sec", elapsed);
    value.artifacts = psd->artifacts;
    return value;
  } catch (const std::exception& e) {
    log.error("NFB process error: {}", e.what());
    return NFBState{trained_, e.what()};
  }
}

// For each formula, walks the channels up to the first one without an artifact and evaluates on
// its bands. With flags 1, 0, 1 the first channel is marked in the activity tracker, the second
// gives the value and the third is not visited. Without channels the output stays 0.
std::vector<double> NFBDataHandler::EvaluateFeedback(const event::PSDEvent& psd) {
  std::vector<double> outputs(functions_.size(), 0.0);
  const auto& bands = psd.relativeBandPowers;
  const auto now = utils::Now();
  for (std::size_t i = 0; i < functions_.size(); ++i) {
    auto& function = *functions_[i];
    try {
      for (std::size_t c = 0; c < bands.size(); ++c) {
        if (c < psd.artifacts.size() && psd.artifacts[c] != 0) {
          // The band variables still hold the last clean values given to this formula, so it
          // yields a value even when all channels have artifacts. A clean channel further on
          // overwrites it.
          outputs[i] = Clamp(function());
          proxy_->GetSession().GetActivityTracker().MarkArtifact(static_cast<std::uint32_t>(c), now);
          proxy_->GetLogger().debug("User feedback #{}: {:.0f}%", i, 100.0 * outputs[i]);
          continue;
        }
        const auto& values = bands[c];
        function.delta = values.at(0);
        function.theta = values.at(1);
        function.alpha = values.at(2);
        function.smr = values.at(3);
        function.beta = values.at(4);
        outputs[i] = Clamp(function());
        break;
      }
    } catch (const std::exception& e) {
      proxy_->GetLogger().error("NFB {} calc error: {}", i, e.what());
      // One failing formula discards the whole result, so a caller gets values for all formulas or
      // for none.
      throw;
    }
  }
  return outputs;
}

}  // namespace kestrel::core::processor
