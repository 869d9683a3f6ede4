#pragma once

#include "Include/Core/export.h"
#include "client/classification_physiological_states.h"
#include "client/classification_private.h"

namespace kestrel::client {

// The implementation of ClassificationPhysiologicalStates (InterfaceID 7), owned
// by its session. Replies: 1 initialised, 2 one state, 4 baselines; other codes
// are ignored. A reply without two frames or whose table fails verification is
// dropped with a log line.
class KESTREL_EXPORT ClassificationPhysiologicalStatesPrivate : public ClassificationPrivate {
 public:
  using CallResult = ClassificationPhysiologicalStates::CallResult;

  ClassificationPhysiologicalStatesPrivate(SessionPrivate& session, ClassificationPhysiologicalStates* handle);

  transport::InterfaceID GetID() const override { return transport::InterfaceID::PhysiologicalStates; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  CallResult Initialize(float calculationPeriod);
  CallResult StartCalibration();

  Delegate<void(ClassificationPhysiologicalStates&)> onInitialized;
  Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::PhysiologicalStates&)>
      onPhysiologicalStatesUpdate;
  Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::Baselines&)> onCalibrated;
  Delegate<void(ClassificationPhysiologicalStatesPrivate&)> onInitializedPrivate;
  Delegate<void(ClassificationPhysiologicalStatesPrivate&, const physiological_states::PhysiologicalStates&)>
      onPhysiologicalStatesUpdatePrivate;
  Delegate<void(ClassificationPhysiologicalStatesPrivate&, const physiological_states::Baselines&)> onCalibratedPrivate;

  ClassificationPhysiologicalStates* GetHandle() const {
    return static_cast<ClassificationPhysiologicalStates*>(handle_);
  }
};

}  // namespace kestrel::client
