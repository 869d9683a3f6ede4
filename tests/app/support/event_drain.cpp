/*
 * Empties the main thread's queued work, either until a pass delivers nothing or for a set number
 * of rounds on a manual clock. An event filter on the application counts the deliveries, as
 * processEvents does not report them.
 */
#include "app/support/event_drain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "app/support/manual_scheduler.h"

namespace lumaro::test {

namespace {

// Counts the events of queued work that reach any object of the main thread.
class WorkCounter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MetaCall:
      case QEvent::DeferredDelete:
      case QEvent::Timer: ++delivered; break;
      default: break;
    }
    // False passes the event on; true would swallow the work being counted.
    return false;
  }
  int delivered = 0;
};

}  // namespace

bool drainEvents(int maxPasses) {
  WorkCounter counter;
  QCoreApplication::instance()->installEventFilter(&counter);
  bool dry = false;
  // One lone queued call takes two passes: the first counts 1, the second counts 0 and ends the
  // loop.
  for (int pass = 0; pass < maxPasses && !dry; ++pass) {
    counter.delivered = 0;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Outside a running event loop, processEvents leaves deferred deletions waiting, so they are
    // sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dry = counter.delivered == 0;
  }
  QCoreApplication::instance()->removeEventFilter(&counter);
  return dry;
}

void settle(ManualScheduler& scheduler, std::chrono::milliseconds step, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    QCoreApplication::processEvents();
    scheduler.advance(step);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace lumaro::test
