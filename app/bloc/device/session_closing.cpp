/*
 * Closes the open backend records of the given sessions at the application's end. It sends the
 * updates one after another, counts those unanswered and runs a local event loop until the count
 * is zero or the time is up.
 */
#include "app/bloc/device/session_closing.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "app/api/service/base_api_service.h"
#include "app/utils/debug_trace.h"

void closeOpenSessionRecords(const std::vector<std::shared_ptr<Session>>& sessions, BaseApiService& api,
                             std::chrono::milliseconds bound) {
  struct Wait {
    int pending = 0;
    QPointer<QEventLoop> loop;
  };
  // Shared with the answers because one may come after the time is up; the QPointer is null by
  // then, so a late answer only counts down.
  auto wait = std::make_shared<Wait>();
  for (const auto& session : sessions) {
    const auto closing = session ? session->closingUpdate() : std::nullopt;
    if (!closing) continue;
    session->dbSession.reset();  // closed here; the library session's stop sends nothing more
    // Counted before the call, so that an answer given inside updateSession is balanced.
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
  // No loop is started when no update is left waiting, as nothing would quit it before the bound.
  if (wait->pending <= 0) return;
  QEventLoop loop;
  wait->loop = &loop;
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  loop.exec();
}
