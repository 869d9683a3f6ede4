#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/Processors/data_proxy.h"
#include "Source/Processors/nfb_data_handler.h"
#include "Source/Processors/productivity_data_handler.h"
#include "Source/Processors/productivity_uploads.h"

namespace kestrel::core::processor {

// The session's productivity processor on InterfaceID 1. Its NFB handler turns
// each spectrum of the session's device (event 10) into alpha, beta and theta,
// its productivity handler those into indices, baselines, a score, accumulated
// fatigue and states. Requests and results:
//   command 0 InitializeRequestData  -> 1 InitializeRepData (""); "Add session" upload
//   command 3                        -> a new state measurement; 4 IndexesState ~130 s later
//   command 5                        -> the baseline calibration starts (activity mark 7)
//   command 7                        -> accumulated fatigue back to 0
//   end of the first calibration     -> 6 BaselineCalibrationFinished, once (activity mark 0)
//   a processed spectrum afterwards  -> 2 UserStateData
// Spectra are processed only once commands 0 and 5 have both come, in either
// order. A command 0 without address means an empty one (no uploads); one whose
// payload does not verify changes nothing and is still answered.
//
// Uploads go through the session's PostToPlatform to the address of command 0:
// the session, its calibration status (event 11), its states, the scores of
// closed minutes every 300 s, and at the end the end time and the closed
// minutes (the minute still open then is dropped).
// Runs on the session queue's thread (see DataProxy).
class ProductivityDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::Productivity;
  static constexpr std::int32_t kInitialize = 0;
  static constexpr std::int32_t kInitializeReply = 1;
  static constexpr std::int32_t kUserState = 2;
  static constexpr std::int32_t kRequestState = 3;
  static constexpr std::int32_t kIndexesState = 4;
  static constexpr std::int32_t kStartBaselineCalibration = 5;
  static constexpr std::int32_t kBaselineCalibrationFinished = 6;
  static constexpr std::int32_t kResetAccumulatedFatigue = 7;
  // Spectra are asked for every 50 ms.
  static constexpr std::int64_t kPSDPeriodMs = 50;
  static constexpr double kMinuteSec = 60.0;
  static constexpr double kUploadPeriodSec = 300.0;

  ProductivityDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  // Uploads the end time and the closed minutes (with an address), then leaves
  // the channel and the bus.
  ~ProductivityDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;

  // One spectrum of the session's device (event 10).
  void OnPSD(const std::shared_ptr<const event::PSDEvent>& psd);
  // Relative powers of the lower and upper individual alpha band (event 12).
  void OnIndividualAlpha(const std::shared_ptr<const event::IndividualAlphaEvent>& alpha);
  // The outcome of an individual NFB calibration (event 11).
  void OnIndividualNFB(const std::shared_ptr<const event::IndividualNFBEvent>& outcome);

  ProductivityDataHandler& GetHandler() { return *productivity_; }
  float GetAlphaGravity() const { return alphaGravity_; }

 private:
  void Initialize(const zmq::message_t& payload);
  void AddSession();
  void UploadStates(const productivity::IndexesState& state);
  void UploadScores();
  void AccumulateMinute(const productivity::ProductivityValue& value, float beta, float theta);
  void Post(const std::string& body, const char* path, network::RequestMethod type, const char* label);

  std::unique_ptr<NFBDataHandler> nfb_;
  std::unique_ptr<ProductivityDataHandler> productivity_;
  std::optional<std::string> platformAddress_;
  bool initialized_ = false;
  bool initialCalibrationPending_ = true;
  bool baselineCalibrationStarted_ = false;
  bool initialBaselinesSent_ = false;
  bool sessionAdded_ = false;
  utils::Timer uploadTimer_;
  utils::Timer minuteTimer_;
  std::optional<productivity::MinuteRecord> openMinute_;
  std::vector<productivity::MinuteRecord> closedMinutes_;
  float alphaGravity_ = 0.0F;
  float alphaLowerPower_ = 0.0F;
  float alphaUpperPower_ = 0.0F;
};

}  // namespace kestrel::core::processor
