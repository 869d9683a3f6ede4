#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Include/Core/events.h"
#include "Include/Core/nfb_value.h"
#include "Source/Processors/bands_function_handler.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::core::processor {

// The model state a request is answered with: trained flag and an error text
// (empty when there is none).
struct NFBState {
  bool trained = false;
  std::string message;

  bool operator==(const NFBState&) const = default;
};

// What one spectrum gives: nothing, a user state, or an error.
using NFBResult = std::variant<std::monostate, NFBValue, NFBState>;

// Turns spectra into neurofeedback values: one value per installed formula,
// evaluated on the relative band powers of the first artifact-free channel and
// clamped to [0.000001, 1], with per-channel artifact flags and signal quality.
// Values are computed only once trained, at most once per period (measured on
// the monotonic queue clock, event::GetQueueClock).
//
// Logs through its proxy's logger and uses its session (activity tracker,
// spectra requests, session description). Runs on the session thread only.
class NFBDataHandler : public DataHandler {
 public:
  // The period a handler starts with, in seconds.
  static constexpr float kDefaultPeriod = 0.05F;

  explicit NFBDataHandler(DataProxy* proxy);

  // Compiles and appends a formula; a formula that does not compile is not
  // added and its error text is the message. Formulas added after training
  // take part from the next computation on.
  NFBState AddFeedback(const std::string& formula);
  // Stores the period and asks the session for spectra every ⌊period × 1000⌋ ms.
  // A period that is NaN or does not fit in milliseconds is logged and
  // changes nothing; so is a session that cannot give spectra.
  void Initialize(float period);
  // With true the model is no longer trained; formulas and period stay.
  // Returns the trained flag afterwards.
  bool Reset(bool reset);
  // Fixes the model and records the formulas in the session description.
  // Training twice answers (true, "Model is already trained").
  NFBState Train();
  // One computation on a spectrum; see NFBResult.
  NFBResult ProcessPSD(const std::shared_ptr<const event::PSDEvent>& psd);

  bool IsTrained() const { return trained_; }
  float GetPeriod() const { return period_; }
  std::size_t GetFunctionCount() const { return functions_.size(); }

 private:
  std::vector<double> EvaluateFeedback(const event::PSDEvent& psd);

  std::vector<std::unique_ptr<BandsFunctionHandler>> functions_;
  bool trained_ = false;
  std::chrono::nanoseconds lastCompute_;
  float period_ = kDefaultPeriod;
  // The period rounded to microseconds, so a period given in float seconds
  // (0.05 is not exact) matches spectra that come exactly that often.
  std::chrono::microseconds minInterval_;
};

}  // namespace kestrel::core::processor
