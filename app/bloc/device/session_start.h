#pragma once

// The device holder's session on the connected device and the processors wired to it:
// the library session, the calibrator, the productivity metrics, the emotions, the cardio
// and the feedback classifiers, and the 910 ms watch for the end of the individual
// calibration. It makes, wires, stops and destroys those library objects in their order
// and with their guards (a wrapper is destroyed only while it has a handle); the holder
// decides when, turns their notifications into values and states and shows the toasts.
//
// Ownership: every wrapper is owned here; the only other holders of their callbacks are
// the wrappers themselves, and the callbacks are the holder's handlers, which capture only
// the holder. The holder owns this object by value, so nothing a callback touches dies
// before the callback; the watch is cancelled here at `stopWatch` and with this object.
// UI thread only: the library's notifications arrive inside the client's `update`, the
// watch on appScheduler().

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "app/bloc/device/client.h"
#include "app/bloc/device/device.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/nfb_metrics.h"
#include "app/bloc/device/session.h"
#include "app/core/subscription.h"

class SessionStart {
 public:
  // What the holder is given, from the library pump or (watchTick) the watch.
  struct Handlers {
    std::function<void()> sessionStarted;
    std::function<void(SessionError)> sessionError;
    std::function<void()> sessionStopped;
    // Sends the update that closes the session's backend record, before the library
    // session stops; the record then counts as closed.
    std::function<void(const api::DbSession& closing)> closeRecord;
    decltype(Calibrator::onCalibrated) calibrated;
    decltype(NFBEmotions::onNfbEmotionsChanged) emotions;
    // The metrics' eleven slots.
    NFBMetrics::Windowed metrics1m, metrics5m, metrics15m, metrics30m, metrics60m;
    decltype(NFBMetrics::onNfbIndividualUserIndexes) individualIndexes;
    decltype(NFBMetrics::onNfbArtifacts) artifacts;
    decltype(NFBMetrics::onNfbTrainings) trainings;
    decltype(NFBMetrics::onNfbBaselineCalibrated) baselineCalibrated;
    decltype(NFBMetrics::onBaselinesForPomodoro) baselines;
    decltype(NFBMetrics::onNfbMetricsProductivity) productivity;
    decltype(CardioClassifier::onCardioStateChanged) cardio;
    // The feedback classifier's.
    std::function<void()> classifierInitialized;
    std::function<void()> classifierTrained;
    decltype(NFBClassifier::onUserStateUpdated) userState;
    // Every 910 ms while the calibration is watched.
    std::function<void()> watchTick;
  };

  static constexpr std::chrono::milliseconds kWatchPeriod{910};

  explicit SessionStart(Handlers handlers);
  SessionStart(const SessionStart&) = delete;
  SessionStart& operator=(const SessionStart&) = delete;

  // Makes the session on `device` when none is held, wires its three handlers and starts
  // it. Throws what the library throws; a session made stays held.
  void start(Client& client, const Device& device);
  // The processors of the started session: the calibrator, the metrics and the emotions
  // (initialized), each wired to its handlers. Without a session nothing is made. Throws
  // on the first step the library refuses; what was made before it stays held and wired.
  void createProcessors(Client& client);

  void startWatch();
  void stopWatch() { watch_.cancel(); }
  bool isWatching() const { return watch_.active(); }

  // After the calibration: the emotions' calibration, then a new feedback classifier on
  // the session, initialized and wired. Throws what the library throws.
  void startFeedback();
  // The classifier's next steps, when one is held.
  void trainClassifier();
  void addFeedbackFunctions();
  // Destroys the held cardio classifier (two would double every heart rate), then makes
  // and wires a new one; without a session nothing happens. A refused one is thrown on,
  // with none held.
  void replaceCardioClassifier();
  // The metrics' calibration, when metrics are held.
  void startMetricsCalibration();
  // False without a calibrator or when the library cannot tell.
  bool isCalibratorReady() const;
  // False without a calibrator.
  bool startQuickCalibration();

  // Destroys the metrics while they have a handle; the destroyed wrapper stays held.
  void destroyMetrics();
  // Destroys the metrics while they have a handle and drops them.
  void dropMetrics();
  // Destroys and drops the cardio classifier, the emotions and the metrics (the device
  // went away); the session, the calibrator and the feedback classifier stay.
  void dropProcessors();
  // Stops a session that has a handle (a refusal is only logged), its open backend record
  // closed first; true when it was asked.
  bool stopSession();
  // Stops and destroys a session that has a handle, its open backend record closed first,
  // then drops it; a refused stop still lets it go.
  void dropSession();
  // The library stopped the session: the metrics and the session are destroyed and
  // dropped, the feedback classifier too once it is initialized.
  void sessionStopped();

  // The session's identifier; empty without a session or when the library cannot tell.
  QString uuid() const;

  const std::shared_ptr<Session>& session() const { return session_; }
  const std::shared_ptr<Calibrator>& calibrator() const { return calibrator_; }
  const std::shared_ptr<NFBMetrics>& metrics() const { return metrics_; }
  const std::shared_ptr<NFBEmotions>& emotions() const { return emotions_; }
  const std::shared_ptr<NFBClassifier>& classifier() const { return classifier_; }
  const std::shared_ptr<CardioClassifier>& cardio() const { return cardio_; }

 private:
  void wireMetrics(NFBMetrics& metrics) const;
  // Hands the update that closes the session's open backend record to the holder; the
  // record then counts as closed.
  void closeRecord(Session& session);

  Handlers handlers_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<Calibrator> calibrator_;
  std::shared_ptr<NFBMetrics> metrics_;
  std::shared_ptr<NFBEmotions> emotions_;
  std::shared_ptr<NFBClassifier> classifier_;
  std::shared_ptr<CardioClassifier> cardio_;
  // Last, so that it ends before what its tick reads.
  Subscription watch_;
};
