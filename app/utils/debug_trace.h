#pragma once

// The diagnostic trace: lines for developers beside the console, under the logging
// category "lumaro.trace". Every line passes the logger's secret masking first. A test
// may add a sink that sees the masked lines. UI thread only.

#include <QString>

#include <functional>

#include "app/core/subscription.h"

namespace app {

void debugTrace(const QString& line);

// Adds a sink for the masked trace lines until the subscription ends.
[[nodiscard]] Subscription addDebugTraceSink(std::function<void(const QString&)> sink);

}  // namespace app
