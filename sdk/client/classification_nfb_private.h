#pragma once

#include <cstdint>
#include <string>

#include "Include/Core/export.h"
#include "client/classification_nfb.h"
#include "client/classification_private.h"

namespace kestrel::client {

// The implementation of ClassificationNFB (InterfaceID 0), owned by its session.
// Replies: 6 initialised (text: error when not empty), 1 trained flag and
// message, 3 reset, 4 user state; other codes are ignored. A reply without two
// frames or whose table fails verification is dropped with a log line.
class KESTREL_EXPORT ClassificationNFBPrivate : public ClassificationPrivate {
 public:
  using CallResult = ClassificationNFB::CallResult;
  enum class State : std::int32_t { NotInitialized = 0, Requested = 1, Initialized = 2 };

  ClassificationNFBPrivate(SessionPrivate& session, ClassificationNFB* handle);
  ~ClassificationNFBPrivate() override;

  transport::InterfaceID GetID() const override { return transport::InterfaceID::NFB; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  CallResult Initialize(float period);
  CallResult Train();
  CallResult Reset(bool reset);
  CallResult AddFeedback(const std::string& formula);
  bool IsInitialized() const { return state_ == State::Initialized; }
  bool IsModelTrained() const { return IsInitialized() && modelTrained_; }
  State GetState() const { return state_; }

  Delegate<void(ClassificationNFB&)> onInitialized;
  Delegate<void(ClassificationNFB&)> onModelTrained;
  Delegate<void(ClassificationNFB&, bool)> onReset;
  Delegate<void(ClassificationNFB&, const NFBValue&)> onUserStateChanged;
  Delegate<void(ClassificationNFB&, const std::string&)> onError;
  Delegate<void(ClassificationNFBPrivate&)> onInitializedPrivate;
  Delegate<void(ClassificationNFBPrivate&)> onModelTrainedPrivate;
  Delegate<void(ClassificationNFBPrivate&, bool)> onResetPrivate;
  Delegate<void(ClassificationNFBPrivate&, const NFBValue&)> onUserStateChangedPrivate;
  Delegate<void(ClassificationNFBPrivate&, const std::string&)> onErrorPrivate;

  ClassificationNFB* GetHandle() const { return static_cast<ClassificationNFB*>(handle_); }

 private:
  State state_ = State::NotInitialized;
  bool modelTrained_ = false;
};

}  // namespace kestrel::client
