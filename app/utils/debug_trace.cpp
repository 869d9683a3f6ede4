#include "app/utils/debug_trace.h"

#include <QLoggingCategory>

#include <map>
#include <memory>

#include "my_logger/utils/secret_mask.h"

Q_LOGGING_CATEGORY(lumaroTrace, "lumaro.trace", QtDebugMsg)

namespace app {
namespace {

auto& sinks() {
  static auto instance = std::make_shared<std::map<int, std::function<void(const QString&)>>>();
  return instance;
}

}  // namespace

void debugTrace(const QString& line) {
  const QString masked = my_logger::maskSecrets(line);
  qCDebug(lumaroTrace).noquote() << masked;
  const auto copy = *sinks();
  for (const auto& [id, sink] : copy) sink(masked);
}

Subscription addDebugTraceSink(std::function<void(const QString&)> sink) {
  static int nextId = 1;
  const int id = nextId++;
  (*sinks())[id] = std::move(sink);
  return Subscription([weak = std::weak_ptr(sinks()), id] {
    if (auto all = weak.lock()) all->erase(id);
  });
}

}  // namespace app
