#pragma once

#include <cstdint>
#include <memory>

#include "Source/Processors/data_proxy.h"
#include "Source/Processors/emotions_data_handler.h"
#include "Source/Processors/nfb_data_handler.h"

namespace kestrel::core::processor {

// The session's emotions processor on InterfaceID 2. Its NFB handler turns the
// spectra of the session's current device (event 10) into alpha, beta and theta
// values every 50 ms; its emotions handler turns those into five scores.
//   command 0 InitializeRequestData (address)   -> 1 EmptyData
//   command 4 (start)                            installs "alpha", "beta", "theta" and trains; no answer
//   a score updated in a step                   -> 2 EmotionsValue
//   the first complete step                     -> 5 EmptyData (before its 3)
//   every complete step                         -> 3 EmotionsUpdate
//   an error of the band computation            -> 6 Error
// Once a minute of complete steps has passed and command 0 gave an address, the
// averages are posted to "{address}/sessions-states/add/" as an "EMOTION" record;
// an empty address gives averages and no upload. Command 0 without the address
// field means an empty address; a command-0 payload that does not verify changes
// nothing and is still answered. Other commands are ignored.
// Runs on the session queue's thread (see DataProxy).
class EmotionsDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::Emotions;
  static constexpr std::int32_t kInitialize = 0;
  static constexpr std::int32_t kInitialized = 1;
  static constexpr std::int32_t kValue = 2;
  static constexpr std::int32_t kUpdate = 3;
  static constexpr std::int32_t kStartCalibration = 4;
  static constexpr std::int32_t kCalibrated = 5;
  static constexpr std::int32_t kError = 6;
  // The rate and the maximum step of the scores' adaptation.
  static constexpr double kAdaptationRate = 0.005;

  EmotionsDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  ~EmotionsDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;

  // One spectrum of the session's device (event 10): computes and sends what it gives.
  void OnPSD(const std::shared_ptr<const event::PSDEvent>& psd);

  NFBDataHandler& GetNFBHandler() { return nfbHandler_; }
  EmotionsDataHandler& GetEmotionsHandler() { return emotionsHandler_; }

 private:
  void PostStates(const emotions::EmotionalStatesAverage& average);

  NFBDataHandler nfbHandler_;
  EmotionsDataHandler emotionsHandler_;
};

}  // namespace kestrel::core::processor
