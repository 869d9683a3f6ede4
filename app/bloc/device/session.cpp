/*
 * Wraps one library session. Creating it registers the wrapper under its handle and installs the
 * started, stopped and error entries; a notification then enters through a C callback, is
 * delivered to the registered Session and ends in that session's handler slot. Starting, stopping,
 * reading the identifier and destroying need a handle that is not zero and throw KestrelError
 * otherwise. Destroying sets the handle to zero, so those calls throw from then on.
 */
#include "app/bloc/device/session.h"

#include "app/bloc/device/kestrel_entry.h"
#include "app/utils/date_time_formats.h"

namespace {

extern "C" {

static void sessionStartedCallback(kvCSession session) {
  deliverToWrapper<Session>("sessionStartedCallback", session, [](Session& s) { s.onStarted(); });
}

static void sessionStoppedCallback(kvCSession session) {
  deliverToWrapper<Session>("sessionStoppedCallback", session, [](Session& s) { s.onStopped(); });
}

// A code for which sessionErrorAt finds no SessionError is dropped without a call to onError.
static void sessionErrorCallback(kvCSession session, kvCSessionError code) {
  deliverToWrapper<Session>("sessionErrorCallback", session, [code](Session& s) {
    if (const auto error = sessionErrorAt(code)) s.onError(*error);
  });
}

}  // extern "C"

}  // namespace

std::shared_ptr<Session> Session::create(KestrelHandle handle) {
  auto session = std::make_shared<Session>(Key{}, handle);
  // A zero handle gives a wrapper that is neither registered nor wired; its library calls throw.
  if (handle == 0) return session;
  // Registered before the entries are installed, so that a notification finds its wrapper from the
  // first entry on.
  KestrelAPI::obj().add(handle, session);
  const auto s = kestrelPointer<kvCSession>(handle);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnSessionStartedEvent"));
  auto* started = KestrelAPI::_getOnSessionStartedEvent()(s);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_setSessionEventHandler"));
  KestrelAPI::_setSessionEventHandler()(started, sessionStartedCallback);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnSessionStoppedEvent"));
  auto* stopped = KestrelAPI::_getOnSessionStoppedEvent()(s);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_setSessionEventHandler"));
  KestrelAPI::_setSessionEventHandler()(stopped, sessionStoppedCallback);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getOnSessionErrorEvent"));
  auto* error = KestrelAPI::_getOnSessionErrorEvent()(s);
  kestrelTrace(KestrelTrace::api, QStringLiteral("_setSessionErrorEventHandler"));
  KestrelAPI::_setSessionErrorEventHandler()(error, sessionErrorCallback);
  return session;
}

void Session::startSession() {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_sessionStart"));
  if (handle_ == 0) throw KestrelError(QStringLiteral("session start Empty handle"));
  KestrelAPI::_sessionStart()(kestrelPointer<kvCSession>(handle_));
}

void Session::stop() {
  // Checked before the trace, whose text calls uuid(); without this check an empty handle would be
  // reported as "uuid Empty handle".
  if (handle_ == 0) throw KestrelError(QStringLiteral("session stop Empty handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_sessionStop (Session UUID: %1)").arg(uuid()));
  KestrelAPI::_sessionStop()(kestrelPointer<kvCSession>(handle_));
}

// Leaves dbSession as it is: the caller resets it once it has taken the update, otherwise the same
// record could be closed twice. Each call takes a new end time.
std::optional<api::DbSession> Session::closingUpdate() const {
  if (!dbSession) return std::nullopt;
  api::DbSession closing;
  closing.externalSessionId = dbSession->externalSessionId;
  closing.endTime = app::formatNowDateTimeZ();
  closing.isCalibrationSuccessful = true;
  return closing;
}

QString Session::uuid() const {
  kestrelTrace(KestrelTrace::api, QStringLiteral("_getSessionUUID"));
  if (handle_ == 0) throw KestrelError(QStringLiteral("uuid Empty handle"));
  return KestrelAPI::takeText(KestrelAPI::_getSessionUUID()(kestrelPointer<kvCSession>(handle_)));
}

void Session::destroy() {
  if (handle_ == 0) throw KestrelError(QStringLiteral("session destroy Empty handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_destroySession"));
  KestrelAPI::_destroySession()(kestrelPointer<kvCSession>(handle_));
  // The registry entry is removed by handle, so the handle may be zeroed only afterwards.
  KestrelAPI::obj().remove(handle_);
  handle_ = 0;
}
