#include "app/bloc/device/session.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/kestrel_entry.h"
#include "app/di/get_it.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"

namespace {

extern "C" {

static void sessionStartedCallback(kvCSession session) {
  deliverToWrapper<Session>("sessionStartedCallback", session, [](Session& s) { s.onStarted(); });
}

static void sessionStoppedCallback(kvCSession session) {
  deliverToWrapper<Session>("sessionStoppedCallback", session, [](Session& s) { s.onStopped(); });
}

static void sessionErrorCallback(kvCSession session, kvCSessionError code) {
  deliverToWrapper<Session>("sessionErrorCallback", session, [code](Session& s) {
    if (const auto error = sessionErrorAt(code)) s.onError(*error);
  });
}

}  // extern "C"

}  // namespace

std::shared_ptr<Session> Session::create(KestrelHandle handle) {
  auto session = std::make_shared<Session>(Key{}, handle);
  if (handle == 0) return session;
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
  if (handle_ == 0) throw KestrelError(QStringLiteral("session stop Empty handle"));
  kestrelTrace(KestrelTrace::api, QStringLiteral("_sessionStop (Session UUID: %1)").arg(uuid()));
  if (const auto closing = closingUpdate()) {
    try {
      getIt.get<BaseApiService>()->updateSession(*closing, [closed = onRecordClosed](const auto& answer) {
        if (!answer) return app::debugTrace(QStringLiteral("updateSession failed: %1").arg(answer.error().message));
        if (closed) closed();
      });
      dbSession.reset();
    } catch (const std::exception& error) {
      app::debugTrace(QString::fromUtf8(error.what()));
    }
  }
  KestrelAPI::_sessionStop()(kestrelPointer<kvCSession>(handle_));
}

std::optional<api::DbSession> Session::closingUpdate() const {
  if (!dbSession) return std::nullopt;
  api::DbSession closing;
  closing.externalSessionId = dbSession->externalSessionId;
  closing.endTime = app::formatNowDateTimeZ();
  closing.isCalibrationSuccessful = true;
  return closing;
}

void closeOpenSessionRecords(const std::vector<std::shared_ptr<Session>>& sessions, BaseApiService& api,
                             std::chrono::milliseconds bound) {
  struct Wait {
    int pending = 0;
    QPointer<QEventLoop> loop;
  };
  auto wait = std::make_shared<Wait>();
  for (const auto& session : sessions) {
    const auto closing = session ? session->closingUpdate() : std::nullopt;
    if (!closing) continue;
    session->dbSession.reset();  // closed here; the library session's stop sends nothing more
    ++wait->pending;
    try {
      api.updateSession(*closing, [wait](const api::ApiResult<api::DefaultResponse>& answer) {
        if (!answer) app::debugTrace(QStringLiteral("updateSession failed: %1").arg(answer.error().message));
        if (--wait->pending == 0 && wait->loop) wait->loop->quit();
      });
    } catch (const std::exception& error) {
      --wait->pending;
      app::debugTrace(QString::fromUtf8(error.what()));
    }
  }
  if (wait->pending <= 0) return;
  QEventLoop loop;
  wait->loop = &loop;
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  loop.exec();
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
  KestrelAPI::obj().remove(handle_);
  handle_ = 0;
}
