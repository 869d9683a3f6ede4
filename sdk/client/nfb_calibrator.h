#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "Include/Core/export.h"
#include "Include/Core/individual_nfb.h"
#include "Include/Signal/individual_nfb_stage.h"
#include "client/core_private.h"

namespace kestrel::client {

class NFBCalibratorPrivate;
class Session;

// The individual alpha calibration of one session (one calibrator per session;
// every handle built on the session shares it). Copies share a liveness token:
// once the session's calibrator is gone every copy throws std::runtime_error
// "NFB Calibrator has been detached".
class KESTREL_EXPORT NFBCalibrator {
 public:
  enum class Stage : std::int32_t { Stage0 = 0, Stage1 = 1, Stage2 = 2, Stage3 = 3 };
  using Result = std::variant<nfb::IndividualNFBData, nfb::CalibrationFailReason>;

  // The session's calibrator, created when it has none: creating it sends the
  // spectrum request, so the session must be active (else std::runtime_error
  // "Session is inactive" and the session stays without calibrator).
  explicit NFBCalibrator(Session& session);

  // One stage as described. Throws std::runtime_error when a staged calibration
  // runs, when calibrated already, when the server is not ready yet or the session is inactive.
  void CalibrateIndividualNFB(const nfb::IndividualNFBStageInfo& stage);
  // The next of the four fixed stages (0, 1, 2, 3 in order, each once). A stage
  // counts as started only once its request could be sent.
  void CalibrateIndividualNFB(Stage stage);
  // One 30 s stage of type 1 over 2-30 s, the last.
  void CalibrateIndividualNFBQuick();
  bool IsCalibrated() const;
  bool IsValid() const;

  Delegate<void(NFBCalibrator&)>& GetOnIndividualNFBStageFinishedEvent();
  Delegate<void(NFBCalibrator&, const Result&)>& GetOnIndividualNFBCalibratedEvent();
  Delegate<void(NFBCalibrator&)>& GetOnCalibratorReadyEvent();

  NFBCalibratorPrivate* GetImpl() const { return IsValid() ? impl_ : nullptr; }

 private:
  friend class NFBCalibratorPrivate;
  explicit NFBCalibrator(NFBCalibratorPrivate& impl);
  NFBCalibratorPrivate& CheckValid() const;

  NFBCalibratorPrivate* impl_;
  std::weak_ptr<const void> alive_;
};

}  // namespace kestrel::client
