#pragma once

// The completion of a state holder's asynchronous operation: called once, at once or
// later, on the UI thread. An operation that "ends with an error" gives its text; the
// failures a holder reports through its own states complete normally.

#include <QString>

#include <expected>
#include <functional>

using AsyncResult = std::expected<void, QString>;
using AsyncDone = std::function<void(AsyncResult)>;

// Calls `done` when one is given.
inline void complete(const AsyncDone& done, AsyncResult result = {}) {
  if (done) done(std::move(result));
}
