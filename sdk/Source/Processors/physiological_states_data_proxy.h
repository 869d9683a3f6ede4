#pragma once

#include <cstdint>
#include <memory>

#include "Source/Processors/cardio_data_handler.h"
#include "Source/Processors/data_proxy.h"
#include "Source/Processors/nfb_data_handler.h"
#include "Source/Processors/physiological_states_data_handler.h"

namespace kestrel::core::processor {

// The session's physiological-states processor on InterfaceID 7.
//   command 0 InitializeRequestData (period)  -> 1 InitializeRepData (the training's message)
//   command 3 (start calibration)              no answer
//   the calibration's medians, once          -> 4 Baselines
//   the averages of every period             -> 2 PhysiologicalStates
// Its NFB handler turns the spectra of the current device (event 10) into
// alpha, beta and theta every 50 ms, its cardio handler the device's PPG
// (event 7) into the stress index; events 12 and 13 of the session give the
// sub-band ratios and event 11 whether the individual NFB calibration
// succeeded. Spectra and stress indices reach the states handler only while
// the NFB handler is trained, the last event 11 was a success and the cardio
// handler is ready; the cardio handler analyses every PPG block regardless.
// NFB errors are dropped. A command-0 payload that does not verify changes
// nothing and is answered with an error message. Other commands are ignored.
// Runs on the session queue's thread (see DataProxy).
class PhysiologicalStatesDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::PhysiologicalStates;
  static constexpr std::int32_t kInitialize = 0;
  static constexpr std::int32_t kInitialized = 1;
  static constexpr std::int32_t kStates = 2;
  static constexpr std::int32_t kStartCalibration = 3;
  static constexpr std::int32_t kCalibrated = 4;

  PhysiologicalStatesDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  ~PhysiologicalStatesDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;

  // Event 10.
  void OnPSD(const std::shared_ptr<const event::PSDEvent>& psd);
  // Event 7: the first channel of every sample goes to the cardio handler.
  void OnPPGData(const event::EEGTimeData& block);

  NFBDataHandler& GetNFBHandler() { return nfbHandler_; }
  PhysiologicalStatesDataHandler& GetStatesHandler() { return statesHandler_; }
  CardioDataHandler& GetCardioHandler() { return cardioHandler_; }
  bool IsIndividualNFBSucceeded() const { return individualNFBSucceeded_; }

 private:
  // Trained, individual NFB succeeded and the cardio handler ready.
  bool IsProcessing() const;

  NFBDataHandler nfbHandler_;
  PhysiologicalStatesDataHandler statesHandler_;
  CardioDataHandler cardioHandler_;
  bool individualNFBSucceeded_ = false;
};

}  // namespace kestrel::core::processor
