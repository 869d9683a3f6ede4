// The flat functions of the session.
#include "client/client_private.h"
#include "client/kvc_common.h"
#include "client/session_private.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

namespace {

// Shared entry step of the functions run through Handled. The session comes first because the
// logger is reached through its client, so call.logger is set only once the lookup has given a
// session. The returned reference is borrowed from the client.
SessionPrivate& SessionFor(Call& call, kvCSession handle) {
  auto& session = Checked(FindSession(handle));
  call.logger = &session.GetClient().GetLogger();
  return session;
}

// A C event pointer does not say which session it belongs to, so the owner is found by comparing
// it with the listed members of each session. Every listed member must have the one delegate type
// Event, as target can hold no other.
template <class Event, class Fn, class Wrap>
void InstallSessionEvent(void* event, Fn fn, std::initializer_list<Event SessionPrivate::*> members, Wrap&& wrap) {
  Silent([&] {
    Event* target = nullptr;
    ForEachSession([&](SessionPrivate& session) {
      target = FindEvent(event, &session, members);
      // True marks the match. target is overwritten at each visit, so a walk that went on after
      // the match would lose it.
      return target != nullptr;
    });
    // target is still null here when no session holds the event, and Checked has to see that
    // before Install gets a reference.
    Install(Checked(target), fn, wrap);
  });
}

}  // namespace

extern "C" {

void kvCSession_Start(kvCSession handle) {
  Handled({.name = "kvCSession_Start"}, [&](Call& call) { SessionFor(call, handle).Start(); });
}

void kvCSession_Stop(kvCSession handle) {
  Handled({.name = "kvCSession_Stop"}, [&](Call& call) { SessionFor(call, handle).Stop(); });
}

void kvCSession_Destroy(kvCSession handle) {
  Handled({.name = "kvCSession_Destroy"}, [&](Call& call) {
    auto& session = SessionFor(call, handle);
    // Last use of the reference: the client gives up the session here, so nothing may touch it
    // afterwards.
    session.GetClient().RemoveSession(session);
  });
}

void kvCSession_SetConfig(kvCSession handle, bool bipolar, bool filterEEG) {
  Handled({.name = "kvCSession_SetConfig"}, [&](Call& call) {
    auto& session = SessionFor(call, handle);
    session.SetBipolarMode(bipolar);
    session.SetFilterEEG(filterEEG);
  });
}

void kvCSession_SetExtra(kvCSession handle, const char* extra) {
  Handled({.name = "kvCSession_SetExtra"}, [&](Call& call) { SessionFor(call, handle).SetExtra(Text(extra)); });
}

void kvCSession_MarkActivity(kvCSession handle, kvCUserActivity activity) {
  // The cast carries the number over without a range check, so the C and C++ enumerators must keep
  // equal values.
  Handled({.name = "kvCSession_MarkActivity"},
          [&](Call& call) { SessionFor(call, handle).MarkActivity(static_cast<UserActivity>(activity)); });
}

bool kvCSession_IsActive(kvCSession handle) {
  // The state queries look the session up directly, since Silent passes no Call whose logger
  // SessionFor could set. The first argument is the fallback result, so false does not prove that
  // the session exists.
  return Silent(false, [&] { return Checked(FindSession(handle)).IsActive(); });
}

bool kvCSession_IsBipolarMode(kvCSession handle) {
  return Silent(false, [&] { return Checked(FindSession(handle)).IsBipolarMode(); });
}

bool kvCSession_IsFilterEEG(kvCSession handle) {
  return Silent(false, [&] { return Checked(FindSession(handle)).IsFilterEEG(); });
}

kvCSessionState kvCSession_GetSessionState(kvCSession handle) {
  // The result type is spelled out because a bare 0 would otherwise be deduced as int.
  return Silent<kvCSessionState>(0,
                                 [&] { return static_cast<kvCSessionState>(Checked(FindSession(handle)).GetState()); });
}

int64_t kvCSession_GetSessionID(kvCSession handle) {
  return Silent<int64_t>(0, [&] { return Checked(FindSession(handle)).GetSessionID(); });
}

kvCString kvCSession_GetSessionUUID(kvCSession handle) {
  return Silent<kvCString>(nullptr, [&] { return CStr_To_kvCString(Checked(FindSession(handle)).GetSessionUUID()); });
}

// Hands out the address of the session's own delegate, not a copy. It is the address the matching
// Set function later searches for, and it is valid only as long as the session.
kvCSessionDelegated* kvCSession_GetOnSessionStartedEvent(kvCSession handle) {
  return Silent<kvCSessionDelegated*>(
      nullptr, [&] { return ToHandle<kvCSessionDelegated*>(&Checked(FindSession(handle)).onStartedPrivate); });
}

kvCSessionDelegated* kvCSession_GetOnSessionStoppedEvent(kvCSession handle) {
  return Silent<kvCSessionDelegated*>(
      nullptr, [&] { return ToHandle<kvCSessionDelegated*>(&Checked(FindSession(handle)).onStoppedPrivate); });
}

kvCSessionDelegateSessionErrord* kvCSession_GetOnErrorEvent(kvCSession handle) {
  return Silent<kvCSessionDelegateSessionErrord*>(nullptr, [&] {
    return ToHandle<kvCSessionDelegateSessionErrord*>(&Checked(FindSession(handle)).onErrorPrivate);
  });
}

kvCSessionDelegateSessionEEGDatad* kvCSession_GetOnSessionEEGDataEvent(kvCSession handle) {
  return Silent<kvCSessionDelegateSessionEEGDatad*>(nullptr, [&] {
    return ToHandle<kvCSessionDelegateSessionEEGDatad*>(&Checked(FindSession(handle)).onSessionEEGDataPrivate);
  });
}

void kvCSessionDelegate_Set(kvCSessionDelegated* event, kvCSessionDelegate fn) {
  // Started and stopped share one delegate type, so both members are listed and the address
  // decides: a pointer from kvCSession_GetOnSessionStoppedEvent matches only onStoppedPrivate.
  InstallSessionEvent<kestrel::Delegate<void(SessionPrivate&)>>(
      event, fn, {&SessionPrivate::onStartedPrivate, &SessionPrivate::onStoppedPrivate},
      [](kvCSessionDelegate f) { return [f](SessionPrivate& session) { f(ToHandle<kvCSession>(&session)); }; });
}

void kvCSessionDelegateSessionError_Set(kvCSessionDelegateSessionErrord* event, kvCSessionDelegateSessionError fn) {
  InstallSessionEvent<kestrel::Delegate<void(SessionPrivate&, SessionError)>>(
      event, fn, {&SessionPrivate::onErrorPrivate}, [](kvCSessionDelegateSessionError f) {
        // f is captured by value because the callable stays in the delegate after this function
        // has returned.
        return [f](SessionPrivate& session, SessionError error) {
          f(ToHandle<kvCSession>(&session), static_cast<kvCSessionError>(error));
        };
      });
}

void kvCSessionDelegateSessionEEGData_Set(kvCSessionDelegateSessionEEGDatad* event,
                                          kvCSessionDelegateSessionEEGData fn) {
  InstallSessionEvent<kestrel::PrePostDelegate<void(SessionPrivate&, const EEGTimedData&)>>(
      event, fn, {&SessionPrivate::onSessionEEGDataPrivate}, [](kvCSessionDelegateSessionEEGData f) {
        return [f](SessionPrivate& session, const EEGTimedData& data) {
          // Must be a named object: a temporary would end before f runs. It covers the callback
          // only, and the pointer given to f is the C++ object itself, so a callback that needs
          // the data later has to copy it.
          ScopedData live(Kind::EEGData, &data);
          f(ToHandle<kvCSession>(&session), reinterpret_cast<const kvCEEGTimedData*>(&data));
        };
      });
}

}  // extern "C"
