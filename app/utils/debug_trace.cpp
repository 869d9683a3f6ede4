/*
 * Masks each line once and hands the same masked text first to the logging category, then to the
 * added sinks.
 */
#include "app/utils/debug_trace.h"

#include <QLoggingCategory>

#include "app/core/listener_list.h"
#include "my_logger/utils/secret_mask.h"

Q_LOGGING_CATEGORY(lumaroTrace, "lumaro.trace", QtDebugMsg)

namespace app {
namespace {

ListenerList<QString>& sinks() {
  static auto* instance = new ListenerList<QString>;  // never destroyed: sinks may end late
  return *instance;
}

}  // namespace

void debugTrace(const QString& line) {
  const QString masked = my_logger::maskSecrets(line);
  // Without noquote() Qt would put the text in quotes and escape characters in it.
  qCDebug(lumaroTrace).noquote() << masked;
  sinks().notify("debugTrace", masked);
}

Subscription addDebugTraceSink(std::function<void(const QString&)> sink) { return sinks().add(std::move(sink)); }

}  // namespace app
