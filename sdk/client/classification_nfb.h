#pragma once

#include <cstdint>
#include <string>

#include "Include/Core/export.h"
#include "Include/Core/nfb_value.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationNFBPrivate;
class NFBCalibrator;
class Session;

// Neurofeedback: the application adds feedback formulas over the band powers
// "alpha", "beta", "delta", "smr" and "theta", trains the model and then gets one
// value per formula every period. The session server's NFB processor does the
// arithmetic. Events fire inside the client's Update.
class KESTREL_EXPORT ClassificationNFB : public Classification {
 public:
  enum class CallResult : std::int32_t {
    success = 0,
    notInitialized = 1,
    modelIsNotTrained = 2,
    modelIsTrained = 3,
    failedToSendData = 4,
  };

  explicit ClassificationNFB(Session& session);
  // On the calibrator's session; throws std::runtime_error "NFB has not been
  // calibrated" unless the calibrator is calibrated.
  explicit ClassificationNFB(NFBCalibrator& calibrator);

  // Asks the processor to start with this period (seconds). Only the first call
  // sends; later ones answer success. A request that could not be sent gives
  // failedToSendData and leaves the classifier uninitialised.
  CallResult Initialize(float period);
  // notInitialized before Initialized fired, modelIsTrained when trained already.
  CallResult Train();
  // With true the processor forgets the training; the answer comes as a change
  // of IsModelTrained. notInitialized before Initialized fired.
  CallResult Reset(bool reset);
  // One more formula; a formula that does not compile comes back as an Error
  // event with the processor's text. notInitialized before Initialized fired.
  CallResult AddFeedback(const std::string& formula);
  bool IsInitialized() const;
  bool IsModelTrained() const;

  Delegate<void(ClassificationNFB&)>& GetOnInitializedEvent();
  Delegate<void(ClassificationNFB&)>& GetOnModelTrainedEvent();
  Delegate<void(ClassificationNFB&, bool)>& GetOnResetEvent();
  Delegate<void(ClassificationNFB&, const NFBValue&)>& GetOnUserStateChangedEvent();
  Delegate<void(ClassificationNFB&, const std::string&)>& GetOnErrorEvent();

  ClassificationNFBPrivate* GetImpl() const;

 private:
  ClassificationNFBPrivate& getImpl();
  const ClassificationNFBPrivate& getImpl() const;
};

}  // namespace kestrel::client
