#pragma once

// The backend's side of a session's end: the update that closes the session's record,
// sent by the holder when the session stops and by the application at its end. The SDK
// binding only stops the library session.

#include <chrono>
#include <memory>
#include <vector>

#include "app/bloc/device/session.h"

class BaseApiService;

// The application's end with sessions still running: closes the open backend record of
// each (PUT /sessions/update with the end time now; the record counts as closed), then
// runs the event loop until every update is answered, for at most `bound` of real time.
// The backend client writes each update to the offline store before it goes out, so an
// update that is not answered in time stays there, pending, for the next start's
// re-send. UI thread only.
void closeOpenSessionRecords(const std::vector<std::shared_ptr<Session>>& sessions, BaseApiService& api,
                             std::chrono::milliseconds bound);
