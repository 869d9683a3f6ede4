#pragma once

// The wrapper of one library session. UI thread only; its notifications arrive inside
// the client's `update`.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/kestrel_api.h"
#include "app/models/network/session_records.h"

class Session : public KestrelWrapper {
  struct Key {};

 public:
  Session(Key, KestrelHandle handle) : handle_(handle) {}
  // Registers the session under `handle` and installs its three entries.
  static std::shared_ptr<Session> create(KestrelHandle handle);

  KestrelHandle handle() const { return handle_; }

  // Empty handle: throws "session start Empty handle".
  void startSession();
  // Closes the backend record in `dbSession` (endTime now, without waiting for the
  // answer), then stops the library session. Empty handle: throws "session stop Empty handle".
  void stop();
  // The session's identifier, read anew on every call. Empty handle: throws "uuid Empty handle".
  // Virtual so that a test double without a library can name its session.
  virtual QString uuid() const;
  // Empty handle: throws "session destroy Empty handle".
  void destroy();

  // The backend record posted for this session after a successful calibration.
  std::optional<api::DbSession> dbSession;
  // The update that closes that record: its id, the end time now, a successful
  // calibration; none when no record is open.
  std::optional<api::DbSession> closingUpdate() const;

  // The backend took the update of stop() that closed the record.
  std::function<void()> onRecordClosed = [] {};
  std::function<void()> onStarted = [] {};
  std::function<void()> onStopped = [] {};
  std::function<void(SessionError)> onError = [](SessionError) {};

 protected:
  // A session without a library handle, for test doubles.
  Session() = default;

 private:
  KestrelHandle handle_ = 0;
};

class BaseApiService;

// The application's end with sessions still running: closes the open backend record of
// each (PUT /sessions/update with the end time now; the record counts as closed), then
// runs the event loop until every update is answered, for at most `bound` of real time.
// The backend client writes each update to the offline store before it goes out, so an
// update that is not answered in time stays there, pending, for the next start's
// re-send. UI thread only.
void closeOpenSessionRecords(const std::vector<std::shared_ptr<Session>>& sessions, BaseApiService& api,
                             std::chrono::milliseconds bound);
