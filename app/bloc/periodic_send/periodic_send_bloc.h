#pragma once

// Delivers what the offline store still holds: 30 s after `start` one pass first closes
// the stored sessions a kill ended that the library has finished since (with the end
// it found, see interrupted_session_records.h; only when the library's sessions folder
// is given), then sends every pending session, then the NFB scores and states of
// sessions the backend knows, then the other requests, one at a time, each answer
// awaited (at most 60 s; a time-out is a failed send). A record whose own request is
// under way (sent by the device session and not answered yet, also while it waits for
// a token refresh) is left for that request. Only the signed-in user's records go;
// another user's, and all while nobody is signed in, wait untouched. A record that went
// out more than 120 times is deleted (a session with its "EMOTION" states and NFB
// scores) and not sent again; a send refused for its authentication is not counted.
// After the pass, and after an error that ends it (logged), the next pass is armed. The
// state never changes. Counting attempts and marking delivery are the request
// interceptor's work. UI thread only; the timer runs on appScheduler().

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/core/event_state_holder.h"
#include "app/core/subscription.h"

class ServiceContainer;

struct PeriodicSendEvent {
  static PeriodicSendEvent start() { return {}; }
  QString toString() const { return QStringLiteral("PeriodicSendEvent.start()"); }
  bool operator==(const PeriodicSendEvent&) const = default;
};

struct PeriodicSendState {
  static PeriodicSendState initial() { return {}; }
  QString toString() const { return QStringLiteral("PeriodicSendState.initial()"); }
  bool operator==(const PeriodicSendState&) const = default;
};

class PeriodicSendBloc : public EventStateHolder<PeriodicSendEvent, PeriodicSendState> {
 public:
  static constexpr std::chrono::seconds kPassDelay{30};
  static constexpr std::chrono::seconds kSendTimeout{60};
  static constexpr std::int64_t kMaxAttempts = 120;

  // Looks the backend service and the repositories up in `container` at each pass.
  // `librarySessions`: the library's sessions folder; empty closes no killed session.
  explicit PeriodicSendBloc(ServiceContainer& container, std::filesystem::path librarySessions = {});
  ~PeriodicSendBloc() override;

  // Runs after the backend accepted a session's end sent by a pass (the root view asks for
  // the home screen's figures again).
  void setSessionClosed(std::function<void()> closed) { sessionClosed_ = std::move(closed); }

  // Sends the start event, as the root view does once it has made the bloc.
  virtual void start() { add(PeriodicSendEvent::start()); }

  // A stored path that may be sent: one leading "/", no scheme or host, no "..", no
  // backslash or control character.
  static bool isSendablePath(const QString& path);

 private:
  class Pass;
  void startTimer();
  void runPass();

  ServiceContainer& container_;
  std::filesystem::path librarySessions_;
  std::function<void()> sessionClosed_;
  Subscription timer_;
  bool passRunning_ = false;
  std::set<std::int64_t> refusedPaths_;  // other requests already logged for their path
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
