#include "app/gui/route_future.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace route_future_detail {

void post(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    call();  // no event loop to wait for
    return;
  }
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace route_future_detail
