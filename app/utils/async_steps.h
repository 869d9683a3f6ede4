#pragma once

// A sequence of asynchronous steps run one after another as continuations on the UI
// thread: each step starts from the event loop after the previous one completed. The
// first step that ends with an error (or throws) ends the sequence.

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

#include "app/core/async_done.h"

struct AsyncStep {
  QString name;
  // Runs the step; it calls its completion once, at once or later.
  std::function<void(AsyncDone)> run;
};

struct AsyncStepsEnd {
  // After the last step.
  std::function<void()> finished = {};
  // With the failed step's name and error.
  std::function<void(const QString& step, const QString& error)> failed = {};
};

// Starts the steps; `context` (the application when null) ends the sequence silently
// when it is destroyed.
void runSteps(std::vector<AsyncStep> steps, AsyncStepsEnd end, QObject* context = nullptr);
