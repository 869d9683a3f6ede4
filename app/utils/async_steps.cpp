/*
 * Chains steps through a shared Run record that holds the steps, the end callbacks and the next
 * index. The queued timer callback and each completion share ownership of it, so it lives while
 * something can still continue the sequence.
 */
#include "app/utils/async_steps.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

struct Run {
  std::vector<AsyncStep> steps;
  AsyncStepsEnd end;
  QPointer<QObject> context;
  // A QPointer is null both when no context was given and after its destruction; this flag tells
  // the two apart.
  bool hasContext = false;
  std::size_t next = 0;
};

void runNext(const std::shared_ptr<Run>& run) {
  QObject* target = run->hasContext ? run->context.data() : QCoreApplication::instance();
  if (!target) return;
  // Going through the event loop keeps steps that complete at once from nesting on the stack.
  QTimer::singleShot(0, target, [run] {
    if (run->next == run->steps.size()) {
      if (run->end.finished) run->end.finished();
      return;
    }
    const AsyncStep& step = run->steps[run->next++];
    auto called = std::make_shared<bool>(false);
    auto onDone = [run, called, name = step.name](AsyncResult result) {
      // Only the first completion counts, so a step that completes and then throws is not reported
      // twice.
      if (std::exchange(*called, true)) return;
      if (!result) {
        if (run->end.failed) run->end.failed(name, result.error());
        return;
      }
      runNext(run);
    };
    try {
      step.run(onDone);
    } catch (const std::exception& error) {
      onDone(std::unexpected(QString::fromUtf8(error.what())));
    } catch (...) {
      onDone(std::unexpected(QStringLiteral("unknown error")));
    }
  });
}

}  // namespace

void runSteps(std::vector<AsyncStep> steps, AsyncStepsEnd end, QObject* context) {
  auto run = std::make_shared<Run>();
  run->steps = std::move(steps);
  run->end = std::move(end);
  run->context = context;
  run->hasContext = context != nullptr;
  runNext(run);
}
