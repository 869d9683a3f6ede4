#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <zmq_addon.hpp>

#include "Include/Core/export.h"
#include "Source/Session/message_types.h"
#include "Source/Session/session_connection.h"
#include "client/client_types.h"
#include "client/core_private.h"
#include "client/session.h"

namespace kestrel::client {

class ClientPrivate;
class DevicePrivate;
class ClassificationPrivate;
class NFBCalibratorPrivate;

// The implementation of Session. Runs on the thread that calls the client's Update.
class KESTREL_EXPORT SessionPrivate : public CorePrivate<Session> {
 public:
  SessionPrivate(DevicePrivate& device, ClientPrivate& client, Session* handle, bool bipolarMode, bool filterEEG);
  // Removes the session EEG handler, closes the channel, detaches the handle and
  // destroys the calibrator and the classifiers. Nothing goes to the server.
  ~SessionPrivate() override;

  void Start();
  void Stop();
  // Sends the stop whatever the client's state (a disconnect in progress).
  void RequestStop();
  // Heartbeat, channel messages and the heartbeat check; only while active.
  void Update();

  void HandleSessionStart(std::int64_t sessionId, std::string uuid, std::string address,
                          const session::SessionConnection::HeartbeatSettings& heartbeat);
  // Ends the run locally: stopped, channel closed, ids emptied.
  void HandleSessionStop();
  void OnStartRefused();
  void OnStopRefused(bool disconnecting);
  void FireStarted() { onStartedPrivate(*this); }
  void FireStopped(const std::vector<TimedActivity>& activities);
  void FireActivityChanged(UserActivity activity) { onActivityChangedPrivate(*this, activity); }

  void MarkActivity(UserActivity activity);
  void SetExtra(std::string extra);
  void SetBipolarMode(bool bipolarMode);
  void SetFilterEEG(bool filterEEG);
  void RequestSessionEEGData(bool enable);

  // Sends [id][command][table] on the channel; false without a channel or when it cannot go out now.
  bool SendRequest(transport::InterfaceID id, std::int32_t command, flatbuffers::FlatBufferBuilder& builder);
  // Hands a complete message to the channel; false without a channel.
  bool SendOnChannel(zmq::multipart_t& message);
  // The session's channel while it has one, else null (the client watches its descriptor).
  session::SessionConnection* GetChannel() { return channel_ ? &*channel_ : nullptr; }

  void AddClassifier(std::unique_ptr<ClassificationPrivate> classifier);
  void RemoveClassifier(ClassificationPrivate& classifier);
  ClassificationPrivate* GetClassifierByID(transport::InterfaceID id) const;
  // The classifier of family `id` at `address` among this session's, or null.
  // `address` is only compared, never read, so a handle of an ended classifier is safe.
  ClassificationPrivate* FindClassifier(const void* address, transport::InterfaceID id) const;
  bool HoldsClassifier(const void* address) const;
  void SetCalibrator(std::unique_ptr<NFBCalibratorPrivate> calibrator);
  NFBCalibratorPrivate* GetCalibrator() const { return calibrator_.get(); }

  std::int64_t GetClientSessionID() const { return clientSessionId_; }
  std::int64_t GetSessionID() const { return sessionId_; }
  const std::string& GetSessionUUID() const { return uuid_; }
  SessionState GetState() const { return state_; }
  bool IsActive() const { return state_ == SessionState::Active; }
  bool IsBipolarMode() const { return bipolarMode_; }
  bool IsFilterEEG() const { return filterEEG_; }
  ClientPrivate& GetClient() const { return client_; }

  void DetachHandle();
  // Released by its owner inside Update: it takes no further part in that call.
  void MarkReleased() { released_ = true; }
  bool IsReleased() const { return released_; }

  Delegate<void(Session&)> onStarted;
  Delegate<void(Session&)> onStopped;
  Delegate<void(Session&, const std::vector<TimedActivity>&)> onStoppedWithReport;
  Delegate<void(Session&, SessionError)> onError;
  Delegate<void(Session&, UserActivity)> onActivityChanged;
  Delegate<void(Session&, const EEGTimedData&)> onSessionEEGData;
  Delegate<void(SessionPrivate&)> onStartedPrivate;
  Delegate<void(SessionPrivate&)> onStoppedPrivate;
  Delegate<void(SessionPrivate&, const std::vector<TimedActivity>&)> onStoppedWithReportPrivate;
  Delegate<void(SessionPrivate&, SessionError)> onErrorPrivate;
  Delegate<void(SessionPrivate&, UserActivity)> onActivityChangedPrivate;
  PrePostDelegate<void(SessionPrivate&, const EEGTimedData&)> onSessionEEGDataPrivate;

 private:
  void SendExtra();
  void SendConfig();
  void HandleSessionEEG(std::int32_t command, std::span<const std::uint8_t> table);

  std::int64_t clientSessionId_;
  std::int64_t sessionId_ = -1;
  std::string uuid_;
  std::string extra_;
  ClientPrivate& client_;
  SessionState state_ = SessionState::Created;
  std::string channelAddress_;
  DevicePrivate& device_;
  std::vector<std::unique_ptr<ClassificationPrivate>> classifiers_;
  std::unique_ptr<NFBCalibratorPrivate> calibrator_;
  std::optional<session::SessionConnection> channel_;
  bool filterEEG_;
  bool bipolarMode_;
  bool sessionEEGWanted_ = false;
  bool released_ = false;
  // Kept between pumps so that reading the channel allocates nothing once warm;
  // an Update or EEG block reached from one of their own callbacks uses a fresh one.
  zmq::multipart_t received_;
  bool receiving_ = false;
  EEGTimedData eeg_;
  bool deliveringEEG_ = false;
  // Interfaces whose messages found no classifier, each logged once (the last
  // bit stands for every id beyond the others).
  std::bitset<33> unclaimedLogged_;
};

}  // namespace kestrel::client
