#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Include/Core/export.h"
#include "client/classification_private.h"
#include "client/classification_productivity.h"

namespace kestrel::client {

// The implementation of ClassificationProductivity (InterfaceID 1), owned by its
// session. Replies: 1 initialised, 2 user state, 4 index state, 6 baselines;
// other codes are ignored. A reply without two frames or whose table fails
// verification is dropped with a log line. Sends nothing when destroyed.
class KESTREL_EXPORT ClassificationProductivityPrivate : public ClassificationPrivate {
 public:
  using CallResult = ClassificationProductivity::CallResult;
  enum class State : std::int32_t { NotInitialized = 0, Requested = 1, Initialized = 2 };

  ClassificationProductivityPrivate(SessionPrivate& session, ClassificationProductivity* handle);
  ~ClassificationProductivityPrivate() override;

  transport::InterfaceID GetID() const override { return transport::InterfaceID::Productivity; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  CallResult Initialize(const std::string& platformAddress);
  CallResult RequestIndexesState();
  CallResult StartBaselineCalibration();
  CallResult ResetAccumulatedFatigue();
  State GetState() const { return state_; }
  // Expires when this object is destroyed (for owners that hold it without a handle).
  std::weak_ptr<const void> GetLivenessToken() const { return alive_; }

  Delegate<void(ClassificationProductivity&)> onInitialized;
  Delegate<void(ClassificationProductivity&, const productivity::ProductivityValue&)> onUserStateChanged;
  Delegate<void(ClassificationProductivity&, const productivity::IndexesState&)> onIndexesState;
  Delegate<void(ClassificationProductivity&, const productivity::ProductivityBaselineState&)> onBaselineCalibrated;
  Delegate<void(ClassificationProductivityPrivate&)> onInitializedPrivate;
  Delegate<void(ClassificationProductivityPrivate&, const productivity::ProductivityValue&)> onUserStateChangedPrivate;
  Delegate<void(ClassificationProductivityPrivate&, const productivity::IndexesState&)> onIndexesStatePrivate;
  Delegate<void(ClassificationProductivityPrivate&, const productivity::ProductivityBaselineState&)>
      onBaselineCalibratedPrivate;

  ClassificationProductivity* GetHandle() const { return static_cast<ClassificationProductivity*>(handle_); }

 private:
  State state_ = State::NotInitialized;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrel::client
