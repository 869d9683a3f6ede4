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
  // Stops the library session (the holder closes the backend record in `dbSession` first).
  // Empty handle: throws "session stop Empty handle".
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

  std::function<void()> onStarted = [] {};
  std::function<void()> onStopped = [] {};
  std::function<void(SessionError)> onError = [](SessionError) {};

 protected:
  // A session without a library handle, for test doubles.
  Session() = default;

 private:
  KestrelHandle handle_ = 0;
};
