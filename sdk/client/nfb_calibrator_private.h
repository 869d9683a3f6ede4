#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <zmq_addon.hpp>

#include "Include/Core/export.h"
#include "client/core_private.h"
#include "client/nfb_calibrator.h"

namespace kestrel::client {

class SessionPrivate;

// The implementation of NFBCalibrator, owned by its session; talks to the
// session's spectrum source under InterfaceID 3. On the client's Update thread.
class KESTREL_EXPORT NFBCalibratorPrivate : public CorePrivate<NFBCalibrator> {
 public:
  enum class Status : std::int32_t { None = 0, Calibrated = 1, Failed = 2 };

  // Sends the spectrum request (command 0, 0.05 s); throws std::runtime_error
  // "Session is inactive" when the session is not active.
  NFBCalibratorPrivate(SessionPrivate& session, NFBCalibrator* handle);

  void CalibrateIndividualNFB(const nfb::IndividualNFBStageInfo& stage);
  void CalibrateIndividualNFB(NFBCalibrator::Stage stage);
  // One 30 s stage of type 1 over 2-30 s, the last.
  void CalibrateIndividualNFBQuick();
  bool IsStageRunStarted() const { return stageRunStarted_; }

  const NFBCalibrator::Result& GetIndividualNFB() const { return result_; }
  bool HasCalibrationFailed() const { return status_ == Status::Failed; }
  bool IsCalibrated() const { return status_ == Status::Calibrated; }
  bool IsReady() const { return ready_; }
  // A message of InterfaceID 3: 2 stage finished, 3 result, 4 ready; others are ignored.
  void OnDataReceived(std::int32_t code, std::span<const std::uint8_t> table);
  // Throws std::runtime_error "Session is inactive" when the session is not active.
  void SendData(std::int32_t command, flatbuffers::FlatBufferBuilder& builder);
  // Shared by every handle: expires when this object is destroyed.
  std::weak_ptr<const void> GetLivenessToken() const { return alive_; }
  SessionPrivate& GetSession() const { return session_; }

  Delegate<void(NFBCalibrator&)> onStageFinished;
  Delegate<void(NFBCalibrator&, const NFBCalibrator::Result&)> onCalibrated;
  Delegate<void(NFBCalibrator&)> onReady;
  Delegate<void(NFBCalibratorPrivate&)> onStageFinishedPrivate;
  Delegate<void(NFBCalibratorPrivate&, const NFBCalibrator::Result&)> onCalibratedPrivate;
  Delegate<void(NFBCalibratorPrivate&)> onReadyPrivate;

 private:
  SessionPrivate& session_;
  Status status_ = Status::None;
  std::int32_t currentStage_ = 0;
  bool stageRunStarted_ = false;
  NFBCalibrator::Result result_ = nfb::CalibrationFailReason::None;
  bool ready_ = false;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrel::client
