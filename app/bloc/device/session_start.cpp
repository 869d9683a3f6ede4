// The session, its processors and the calibration watch.

#include "app/bloc/device/session_start.h"

#include <exception>
#include <utility>

#include "app/bloc/device/device_screen_bloc_log.h"
#include "app/utils/scheduler.h"

namespace {

using namespace device_screen_bloc_detail;

}  // namespace

SessionStart::SessionStart(Handlers handlers) : handlers_(std::move(handlers)) {}

void SessionStart::start(Client& client, const Device& device) {
  if (!session_) session_ = client.createSession(device);
  // Set on every start, also for a session already held, and before startSession so that its first
  // notification reaches the holder.
  session_->onStarted = handlers_.sessionStarted;
  session_->onError = handlers_.sessionError;
  session_->onStopped = handlers_.sessionStopped;
  session_->startSession();
}

void SessionStart::createProcessors(Client& client) {
  if (session_) {
    calibrator_ = client.createCalibrator(*session_);
    metrics_ = NFBMetrics::create(*session_);
    emotions_ = NFBEmotions::create(*session_);
    emotions_->initialize();
    emotions_->onNfbEmotionsChanged = handlers_.emotions;
  }
  // These two tests stand outside the session branch: a calibrator or metrics held from before are
  // wired again even without a session.
  if (calibrator_) calibrator_->onCalibrated = handlers_.calibrated;
  if (metrics_) wireMetrics(*metrics_);
}

// Each slot is overwritten, not added to, so wiring the same metrics again doesn't double a
// notification.
void SessionStart::wireMetrics(NFBMetrics& m) const {
  m.onNfbMetrics1mChanged = handlers_.metrics1m;
  m.onNfbMetrics5mChanged = handlers_.metrics5m;
  m.onNfbMetrics15mChanged = handlers_.metrics15m;
  m.onNfbMetrics30mChanged = handlers_.metrics30m;
  m.onNfbMetrics60mChanged = handlers_.metrics60m;
  m.onNfbIndividualUserIndexes = handlers_.individualIndexes;
  m.onNfbArtifacts = handlers_.artifacts;
  m.onNfbTrainings = handlers_.trainings;
  m.onNfbBaselineCalibrated = handlers_.baselineCalibrated;
  m.onBaselinesForPomodoro = handlers_.baselines;
  m.onNfbMetricsProductivity = handlers_.productivity;
}

void SessionStart::startWatch() { watch_ = appScheduler().callEvery(kWatchPeriod, handlers_.watchTick); }

// The emotions' calibration doesn't depend on session_ here; only the classifier does. If
// initialize throws, the new classifier is already held but its three slots are not yet set.
void SessionStart::startFeedback() {
  if (emotions_) emotions_->startEmotionCalibration();
  if (!session_) return;
  classifier_ = NFBClassifier::create(*session_);
  classifier_->initialize();
  classifier_->onNFBInitialized = handlers_.classifierInitialized;
  classifier_->onNFBTrained = handlers_.classifierTrained;
  classifier_->onUserStateUpdated = handlers_.userState;
}

void SessionStart::trainClassifier() {
  if (classifier_) classifier_->train();
}

void SessionStart::addFeedbackFunctions() {
  if (classifier_) classifier_->addFeedbackFunction();
}

// The old classifier is let go before the new one is made, and the new one is stored only when
// wired. If create throws, cardio_ is therefore null and not a destroyed wrapper.
void SessionStart::replaceCardioClassifier() {
  if (!session_) return;
  if (cardio_) cardio_->destroy();
  cardio_ = nullptr;
  auto made = CardioClassifier::create(*session_);
  made->onCardioStateChanged = handlers_.cardio;
  cardio_ = std::move(made);
}

void SessionStart::startMetricsCalibration() {
  if (metrics_) metrics_->startCalibration();
}

// A throwing library call reads as "not ready", so a caller that polls needs no handler of its
// own.
bool SessionStart::isCalibratorReady() const {
  try {
    return calibrator_ && calibrator_->isCalibratorReady();
  } catch (const std::exception&) {
    return false;
  }
}

bool SessionStart::startQuickCalibration() {
  if (!calibrator_) return false;
  calibrator_->startQuickCalibration();
  return true;
}

// The handle is tested because NFBMetrics::destroy throws on an empty one, which would log a
// failure where there is nothing to destroy.
void SessionStart::destroyMetrics() {
  if (metrics_ && metrics_->nfbMetricsHandle != 0) logged([&] { metrics_->destroy(); });
}

void SessionStart::dropMetrics() {
  destroyMetrics();
  metrics_ = nullptr;
}

void SessionStart::dropProcessors() {
  // The cardio classifier never calls the library with an empty handle.
  if (cardio_) cardio_->destroy();
  cardio_ = nullptr;
  if (emotions_ && emotions_->handle != 0) logged([&] { emotions_->destroy(); });
  emotions_ = nullptr;
  dropMetrics();
}

// True means that the stop was asked for, not that it succeeded. The session stays held so that
// sessionStopped can destroy it.
bool SessionStart::stopSession() {
  if (!session_ || session_->handle() == 0) return false;
  closeRecord(*session_);
  logged([&] { session_->stop(); });
  return true;
}

void SessionStart::closeRecord(Session& session) {
  const auto closing = session.closingUpdate();
  if (!closing) return;
  // Reset before the update is handed over: a dropSession that follows stopSession finds no open
  // record and sends no second update, even if the handler threw.
  session.dbSession.reset();
  if (handlers_.closeRecord) logged([&] { handlers_.closeRecord(*closing); });
}

void SessionStart::dropSession() {
  if (session_ && session_->handle() != 0) {
    // Taken out of session_ first, so that code run during the stop sees no session; a
    // sessionStopped called from there could not destroy it a second time. The local pointer keeps
    // the wrapper alive until both calls are done.
    auto held = std::exchange(session_, nullptr);
    closeRecord(*held);
    logged([&] { held->stop(); });
    // Logged apart from the stop, so that a refused stop doesn't skip the destruction.
    logged([&] { held->destroy(); });
  }
  // Also drops a wrapper whose handle is already zero, which the branch above passes over.
  session_ = nullptr;
}

// The metrics go before the session they were created on. The calibrator, the emotions and the
// cardio classifier are not touched here.
void SessionStart::sessionStopped() {
  dropMetrics();
  if (session_ && session_->handle() != 0) logged([&] { session_->destroy(); });
  session_ = nullptr;
  if (classifier_ && classifier_->isInitialized()) {
    logged([&] { classifier_->destroy(); });
    classifier_ = nullptr;
  }
}

// Session::uuid throws on an empty handle, so a session destroyed but still held gives an empty
// text here.
QString SessionStart::uuid() const {
  try {
    return session_ ? session_->uuid() : QString();
  } catch (const std::exception&) {
    return {};
  }
}
