/*
 * Connects the library's classifier and calibrator objects to C++ wrappers. A create function
 * registers its wrapper under the native handle and then installs plain C callbacks; each callback
 * goes through deliverToWrapper with that handle and calls one of the wrapper's std::function
 * members, which the owner replaces to listen. A handle of 0 marks an empty wrapper, and the
 * methods test for it before they touch the library.
 */
#include "app/bloc/device/nfb_classifier.h"

#include "app/bloc/device/kestrel_entry.h"
#include "app/bloc/device/session.h"

namespace {

// Value i of a user state sample gets type i from this table, so the order must match the order in
// which addFeedbackFunction adds its functions.
constexpr std::array<FeedbackDataType, 3> kFeedbackTypes{FeedbackDataType::alpha, FeedbackDataType::beta,
                                                         FeedbackDataType::theta};
// Indexed by the numeric value of NFBCallResult, so names and enumerators must stay in the same
// order. The size is also the upper bound in nfbCallResultAt, so a new result needs an entry here.
constexpr std::array<const char*, 5> kCallResultNames{"success", "notInitialized", "modelIsNotTrained",
                                                      "modelIsTrained", "failedToSendData"};
constexpr std::array<const char*, 3> kFeedbackTypeNames{"alpha", "beta", "theta"};

extern "C" {

static void onNFBInitializedEvent(kvCNFB nfb) {
  deliverToWrapper<NFBClassifier>("onNFBInitializedEvent", nfb, [](NFBClassifier& c) { c.onNFBInitialized(); });
}

static void onNFBTrainEvent(kvCNFB nfb) {
  deliverToWrapper<NFBClassifier>("onNFBTrainEvent", nfb, [](NFBClassifier& c) { c.onNFBTrained(); });
}

static void onNFBErrorEvent(kvCNFB nfb, const char* text) {
  // A null text is replaced before the conversion, so the owner is still told of the error, with
  // an empty message.
  deliverToWrapper<NFBClassifier>("onNFBErrorEvent", nfb,
                                  [text](NFBClassifier& c) { c.onNFBError(QString::fromUtf8(text ? text : "")); });
}

static void onUpdateUserState(kvCNFB nfb, const kvCNFBUserState* state) {
  deliverToWrapper<NFBClassifier>("onUpdateUserState", nfb, [state](NFBClassifier& c) {
    // The table of types has three entries and is indexed without a bounds check below, so a count
    // of 4 or a negative one has to be dropped here. A count of 0 passes and delivers an empty
    // list.
    if (!state || state->count < 0 || state->count > static_cast<std::int64_t>(kFeedbackTypes.size())) return;
    if (state->count > 0 && !state->values) return;
    std::vector<FeedbackData> values;
    for (std::int64_t i = 0; i < state->count; ++i)
      values.push_back({kFeedbackTypes[static_cast<std::size_t>(i)], state->values[i]});
    c.onUserStateUpdated(values);
  });
}

static void isCalibratedCallback(kvCNFBCalibrator calibrator) {
  // This event is only traced; no member of the wrapper is called. An owner that needs the state
  // asks isCalibratorReady.
  deliverToWrapper<Calibrator>("isCalibratedCallback", calibrator, [calibrator](Calibrator&) {
    kestrelTrace(KestrelTrace::plug,
                 QStringLiteral("✅ ✅ ==> CALIBRATOR READY HANDLE: %1").arg(kestrelHandle(calibrator)));
    kestrelTrace(KestrelTrace::plug, QStringLiteral("_nfbCalibratorAddMeasureQuick"));
  });
}

static void calibratedCallback(kvCNFBCalibrator calibrator, const kvCIndividualNFBData* data,
                               kvCIndividualNFBCalibrationFailReason code) {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_calibratedCallback TESTING "));
  deliverToWrapper<Calibrator>("calibratedCallback", calibrator, [&](Calibrator& c) {
    const auto handle = kestrelHandle(calibrator);
    std::array<double, 8> values{};
    // Success needs both reason 0 and a record. In the other branch `values` keeps the zeros it
    // was initialised with.
    if (code == 0 && data) {
      const auto d = *data;
      // Receivers read these by position, from the individual frequency at index 0 to the upper
      // frequency at index 7, so the order is part of the contract of onCalibrated.
      values = {d.individualFrequency,
                d.individualPeakFrequency,
                d.individualPeakFrequencyPower,
                d.individualPeakFrequencySuppression,
                d.individualBandwidth,
                d.individualNormalizedPower,
                d.lowerFrequency,
                d.upperFrequency};
      c.onCalibrated(handle, values, FailReason::None, false);
    } else {
      // A failure of a kind the reasons do not name (or no record with reason 0) still
      // reaches the owner as a failure, never as a success.
      c.onCalibrated(handle, values, failReasonAt(code).value_or(FailReason::None), true);
    }
    kestrelTrace(KestrelTrace::api, QStringLiteral("_calibratedCallback: %1").arg(handle));
    kestrelTrace(KestrelTrace::api, QStringLiteral("_calibratedCallback: CalibratorNFBCalibrated"));
    kestrelTrace(KestrelTrace::api, QStringLiteral("_calibratedCallback: %1").arg(code));
  });
}

}  // extern "C"

}  // namespace

QString enumText(FeedbackDataType value) {
  return QStringLiteral("FeedbackDataType.%1")
      .arg(QLatin1String(kFeedbackTypeNames.at(static_cast<std::size_t>(value))));
}

QString enumText(NFBCallResult value) {
  return QStringLiteral("NFBCallResult.%1").arg(QLatin1String(kCallResultNames.at(static_cast<std::size_t>(value))));
}

NFBCallResult nfbCallResultAt(std::int32_t code) {
  // The range is checked before the cast, so the result can always index the name table: code 3
  // gives modelIsTrained, while -1 and 5 both give notInitialized.
  if (code < 0 || code >= static_cast<std::int32_t>(kCallResultNames.size())) return NFBCallResult::notInitialized;
  return static_cast<NFBCallResult>(code);
}

// The constructor is public so that make_shared can call it, but its Key argument is private,
// which leaves this function as the way to make a wrapper.
std::shared_ptr<NFBClassifier> NFBClassifier::create(const Session& session) {
  auto wrapper = std::make_shared<NFBClassifier>(Key{});
  if (session.handle() == 0) throw KestrelError(QStringLiteral("Empty session handle"));
  const auto nfb = KestrelAPI::_kvCNFB_Create()(kestrelPointer<kvCSession>(session.handle()));
  if (!nfb) return wrapper;
  wrapper->handle = kestrelHandle(nfb);
  // Registration comes before the handlers are installed, so an event raised as soon as a handler
  // is set can already be matched to its wrapper.
  KestrelAPI::obj().add(wrapper->handle, wrapper);
  auto* initialized = KestrelAPI::_kvCNFB_GetOnInitializedEvent()(nfb);
  auto* userState = KestrelAPI::_kvCNFB_GetOnUserStateChangedEvent()(nfb);
  auto* error = KestrelAPI::_kvCNFB_GetOnErrorEvent()(nfb);
  auto* trained = KestrelAPI::_kvCNFB_GetOnModelTrainedEvent()(nfb);
  // Each event is fetched above and bound here by a setter that fits its callback's signature.
  // Initialized and trained carry no data and share one setter, so swapping those two callbacks
  // would still compile.
  KestrelAPI::_kvCNFBDelegate_Set()(initialized, onNFBInitializedEvent);
  KestrelAPI::_kvCNFBDelegateNFBUserState_Set()(userState, onUpdateUserState);
  KestrelAPI::_kvCNFBDelegateString_Set()(error, onNFBErrorEvent);
  KestrelAPI::_kvCNFBDelegate_Set()(trained, onNFBTrainEvent);
  return wrapper;
}

NFBCallResult NFBClassifier::initialize() {
  if (handle == 0) throw KestrelError(QStringLiteral("initialize Empty handle"));
  return nfbCallResultAt(KestrelAPI::_kvCNFB_Initialize()(kestrelPointer<kvCNFB>(handle)));
}

NFBCallResult NFBClassifier::train() {
  if (handle == 0) throw KestrelError(QStringLiteral("train Empty handle"));
  return nfbCallResultAt(KestrelAPI::_kvCNFB_Train()(kestrelPointer<kvCNFB>(handle)));
}

void NFBClassifier::addFeedbackFunction() {
  if (handle == 0) throw KestrelError(QStringLiteral("train Empty handle"));
  // The order decides how samples are read: the first value is taken as alpha, the second as beta
  // and the third as theta.
  for (const char* formula : {"alpha", "beta", "theta"})
    nfbCallResultAt(KestrelAPI::_kvCNFB_AddFeedbackFunction()(kestrelPointer<kvCNFB>(handle), formula));
}

bool NFBClassifier::isInitialized() const {
  if (handle == 0) return false;
  return KestrelAPI::_nfbIsInitialized()(kestrelPointer<kvCNFB>(handle));
}

// The handle is cleared last because both the library call and the removal need it. Afterwards
// isInitialized returns false and a second destroy throws instead of passing a dead pointer to the
// library.
void NFBClassifier::destroy() {
  if (handle == 0) throw KestrelError(QStringLiteral("nfb destroy Empty handle"));
  KestrelAPI::_kvCNFB_Destroy()(kestrelPointer<kvCNFB>(handle));
  KestrelAPI::obj().remove(handle);
  handle = 0;
}

// The wrapper owns this integer for its whole life, and its address is what startQuickCalibration
// hands to the library.
Calibrator::Calibrator(Key) : errorCode(new std::int32_t(0)) {}

Calibrator::~Calibrator() { delete errorCode; }

// Unlike the classifier, the calibrator is not created here: the caller supplies an existing
// handle, and this class has no call that destroys it.
std::shared_ptr<Calibrator> Calibrator::create(KestrelHandle handle) {
  auto wrapper = std::make_shared<Calibrator>(Key{});
  wrapper->handle = handle;
  if (handle == 0) return wrapper;
  KestrelAPI::obj().add(handle, wrapper);
  *wrapper->errorCode = 0;
  const auto c = kestrelPointer<kvCNFBCalibrator>(handle);
  KestrelAPI::kvCNFBCalibratorDelegateReadyToCalibrate_Set()(KestrelAPI::kvCNFBCalibrator_GetOnReadyToCalibrate()(c),
                                                             isCalibratedCallback);
  KestrelAPI::kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set()(
      KestrelAPI::_nfbCalibratorGetOnIndividualCalibratedEvent()(c), calibratedCallback);
  return wrapper;
}

// An empty handle throws here, whereas NFBClassifier::isInitialized answers false for it.
bool Calibrator::isCalibratorReady() const {
  if (handle == 0) throw KestrelError(QStringLiteral("session start Empty handle"));
  return KestrelAPI::_isCalibratorReady()(kestrelPointer<kvCNFBCalibrator>(handle));
}

bool Calibrator::isCalibrated() const {
  if (handle == 0) throw KestrelError(QStringLiteral("session start Empty handle"));
  return KestrelAPI::_isCalibrated()(kestrelPointer<kvCNFBCalibrator>(handle));
}

void Calibrator::startQuickCalibration() {
  if (handle == 0) throw KestrelError(QStringLiteral("session start Empty handle"));
  // This only starts the measurement; the outcome arrives later through calibratedCallback and
  // onCalibrated.
  KestrelAPI::_nfbCalibratorAddMeasureQuick()(kestrelPointer<kvCNFBCalibrator>(handle), errorCode);
}
