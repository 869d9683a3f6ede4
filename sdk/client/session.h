#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Include/Core/export.h"
#include "client/client_types.h"
#include "client/core_private.h"

namespace kestrel::client {

class SessionPrivate;

// One recording and processing run on the server for one device. Created by
// Client::CreateSession; the client owns the session, and destroying the handle
// destroys it (at the end of the current Update when called from an event
// handler). A handle whose session is gone throws InvalidApiException.
class KESTREL_EXPORT Session {
 public:
  ~Session();
  Session(Session&& other) noexcept;
  // Releases the session this handle held, then takes over the other's.
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Asks the server to start; only when created and the client is connected.
  void Start();
  // Asks the server to stop; only when active and the client is connected.
  void Stop();
  void MarkActivity(UserActivity activity);
  // The first extra of a run is kept and sent once the session is active; a second one is refused.
  void SetExtra(const std::string& extra);
  void SetBipolarMode(bool bipolarMode);
  void SetFilterEEG(bool filterEEG);

  std::int64_t GetSessionID() const;
  std::string GetSessionUUID() const;
  SessionState GetSessionState() const;
  bool IsActive() const;
  bool IsBipolarMode() const;
  bool IsFilterEEG() const;
  bool IsValid() const { return impl_ != nullptr; }

  Delegate<void(Session&)>& GetOnSessionStartedEvent();
  Delegate<void(Session&)>& GetOnSessionStoppedEvent();
  Delegate<void(Session&, const std::vector<TimedActivity>&)>& GetOnSessionStoppedWithReportEvent();
  Delegate<void(Session&, SessionError)>& GetOnErrorEvent();
  Delegate<void(Session&, UserActivity)>& GetOnActivityChangedEvent();
  // Marks the session EEG stream as wanted: it is requested when the session next becomes active.
  Delegate<void(Session&, const EEGTimedData&)>& GetOnSessionEEGDataEvent();

  SessionPrivate* GetImpl() const { return impl_; }

 private:
  friend class Client;
  friend class SessionPrivate;
  Session() : impl_(nullptr) {}
  SessionPrivate& CheckValid() const;

  SessionPrivate* impl_;
};

}  // namespace kestrel::client
