#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Source/Processors/data_proxy.h"
#include "Source/Processors/nfb_data_handler.h"

namespace kestrel::core::processor {

// The session's NFB processor on InterfaceID 0. It takes the spectra of the
// session's current device (event 10) and the client's requests, and sends:
//   command 2 (train)                           -> 1 StateUpdateData
//   command 3 ResetRequestData                  -> 1 StateUpdateData (trained, "")
//   command 5 InitializeRequestData             -> 6 InitializeRepData ("")
//   command 7 AddFeedbackRequestData            -> 1 StateUpdateData
//   a user state of a spectrum                  -> 4 UserStateData
//   an error of a computation                   -> 1 StateUpdateData
// Other commands get no answer. A payload that does not verify as its table (or
// a command 7 without formula) changes nothing and is logged; its answer still
// goes out (command 7: with an error text).
// Runs on the session queue's thread (see DataProxy).
class NFBDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::NFB;
  static constexpr std::int32_t kStateUpdate = 1;
  static constexpr std::int32_t kTrain = 2;
  static constexpr std::int32_t kReset = 3;
  static constexpr std::int32_t kUserState = 4;
  static constexpr std::int32_t kInitialize = 5;
  static constexpr std::int32_t kInitializeReply = 6;
  static constexpr std::int32_t kAddFeedback = 7;

  NFBDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  ~NFBDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;

  // One spectrum of the session's device (event 10): computes and sends what it gives.
  void OnPSD(const std::shared_ptr<const event::PSDEvent>& psd);

  NFBDataHandler& GetHandler() { return *handler_; }

 private:
  void SendState(const NFBState& state);

  std::unique_ptr<NFBDataHandler> handler_;
};

}  // namespace kestrel::core::processor
