/*
 * Drives one session from the client side. Start, stop, extra, activity and configuration requests
 * go through the client's own connection, while heartbeats, the EEG switch and live data use a
 * separate channel that HandleSessionStart opens with the address it is given. The state runs from
 * Created through Starting, Active and Stopping to Stopped, with shortcuts to Stopped when a start
 * is refused or the heartbeat is lost. Update drains the channel and hands messages to the
 * calibrator, a classifier or the EEG handler. Session is a thin handle: it and its SessionPrivate
 * point at each other, so a move or a teardown on either side has to update both pointers.
 */
#include "client/session.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"
#include "client/classification_private.h"
#include "client/client.h"
#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"
#include "nfb_calibrator_generated.h"
#include "session_eeg_generated.h"

namespace kestrel::client {

namespace {

namespace ses = transport::session;

// Shared by all sessions of the process and read with a post-increment, so the first session gets
// 0 and the next 1. The number goes out in the start request, before any server session id is
// known.
std::atomic<std::int64_t> nextClientSessionId{0};

// Sets a flag for the outermost of nested calls and clears it when that one returns.
class NestingFlag {
 public:
  // outer_ takes the flag's value before the body sets it. With the flag false the first instance
  // gets outer_ true; a second one inside it sees true, gets outer_ false and leaves the flag
  // alone when it ends.
  explicit NestingFlag(bool& flag) : flag_(flag), outer_(!flag) { flag_ = true; }
  ~NestingFlag() {
    if (outer_) flag_ = false;
  }
  NestingFlag(const NestingFlag&) = delete;
  NestingFlag& operator=(const NestingFlag&) = delete;

 private:
  bool& flag_;
  bool outer_;
};

}  // namespace

// ---- SessionPrivate -----------------------------------------------------------

SessionPrivate::SessionPrivate(DevicePrivate& device, ClientPrivate& client, Session* handle, bool bipolarMode,
                               bool filterEEG)
    : CorePrivate<Session>(handle),
      clientSessionId_(nextClientSessionId++),
      client_(client),
      device_(device),
      filterEEG_(filterEEG),
      bipolarMode_(bipolarMode) {
  // The first hook only records the wish, and HandleSessionStart turns it into a request once
  // there is a channel. The second one also asks for the stream to be switched off, which does
  // nothing without a channel.
  onSessionEEGDataPrivate.SetHooks([this] { sessionEEGWanted_ = true; },
                                   [this] {
                                     sessionEEGWanted_ = false;
                                     RequestSessionEEGData(false);
                                   });
}

// The handle is detached before anything is destroyed, so it cannot reach a half-destroyed
// session. The channel goes before the calibrator and classifiers, so a send tried from their
// destructors finds no channel and returns false.
SessionPrivate::~SessionPrivate() {
  onSessionEEGDataPrivate.Remove();
  if (channel_) {
    channel_->Close();
  }
  DetachHandle();
  channel_.reset();
  calibrator_.reset();
  classifiers_.clear();
}

// Clears the pointers on both sides. After this the handle's methods throw through CheckValid and
// its destructor no longer asks the client to remove the session. A second call does nothing.
void SessionPrivate::DetachHandle() {
  if (handle_ != nullptr) {
    handle_->impl_ = nullptr;
    handle_ = nullptr;
  }
}

// Works only from Created, and no step leads back there, so a session can be started once. The
// current mode flags travel in the request, so values set earlier take effect from the start.
void SessionPrivate::Start() {
  if (state_ != SessionState::Created || !client_.IsConnected()) {
    return;
  }
  state_ = SessionState::Starting;
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  const auto version = Client::GetVersionString();
  builder.Finish(ses::CreateStartReqDataDirect(builder, utils::GetProcessId(), version.c_str(), clientSessionId_,
                                               bipolarMode_, filterEEG_));
  client_.SendRequest(KestrelMessageType::SessionStart, builder, true);
}

void SessionPrivate::Stop() {
  if (state_ != SessionState::Active || !client_.IsConnected()) {
    return;
  }
  RequestStop();
}

// From Stopping on, Update returns at once: no more heartbeats are sent and no channel messages
// are read while the stop is pending. The state check also makes a repeated call harmless.
void SessionPrivate::RequestStop() {
  if (state_ != SessionState::Active) {
    return;
  }
  onSessionEEGDataPrivate.Remove();
  state_ = SessionState::Stopping;
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(ses::CreateStopReqData(builder, sessionId_));
  client_.SendRequest(KestrelMessageType::SessionStop, builder, false);
}

void SessionPrivate::OnStartRefused() {
  // Left starting, the session would hold back the client's disconnect for ever.
  state_ = SessionState::Stopped;
  // Called after the state change, so a handler that asks for the state already sees Stopped.
  onErrorPrivate(*this, SessionError::StartRefused);
}

void SessionPrivate::OnStopRefused(bool disconnecting) {
  // The handler may release the session, which is why released_ is read only after this call.
  onErrorPrivate(*this, SessionError::StopRefused);
  if (disconnecting && !released_) {
    // The disconnect must complete: the run ends here, the server ends its side
    // when the heartbeats stop.
    HandleSessionStop();
  }
}

void SessionPrivate::FireStopped(const std::vector<TimedActivity>& activities) {
  // The event with the report comes first. Its handler may release the session, and then the plain
  // stopped event is withheld.
  onStoppedWithReportPrivate(*this, activities);
  if (!released_) {
    onStoppedPrivate(*this);
  }
}

void SessionPrivate::HandleSessionStart(std::int64_t sessionId, std::string uuid, std::string address,
                                        const session::SessionConnection::HeartbeatSettings& heartbeat) {
  sessionId_ = sessionId;
  uuid_ = std::move(uuid);
  // A channel left from before is closed and dropped before a new one is built for the new uuid.
  if (channel_) {
    channel_->Close();
    channel_.reset();
  }
  channel_.emplace(client_.GetContext().get(), uuid_);
  channelAddress_ = std::move(address);
  channel_->SetHeartbeatSettings(heartbeat);
  // ZeroMQ applies curve keys only to connections made after they are set, so this has to come
  // before Connect. Without keys the channel connects without curve.
  if (const auto& keys = client_.GetCurveKeys()) {
    channel_->UseCurveClient(keys->server.publicKey, keys->client.publicKey, keys->client.secretKey);
  }
  channel_->Connect(channelAddress_);
  state_ = SessionState::Active;
  // An extra given before the session was active has been waiting in extra_. It can go out only
  // now, because its request carries the server's session id.
  if (!extra_.empty()) {
    SendExtra();
  }
  if (sessionEEGWanted_) {
    RequestSessionEEGData(true);
  }
}

// Emptying extra_ lets SetExtra accept a value again. The channel is closed but not reset, so
// GetChannel still returns the closed object afterwards.
void SessionPrivate::HandleSessionStop() {
  state_ = SessionState::Stopped;
  extra_.clear();
  if (channel_) {
    channel_->Close();
  }
  sessionId_ = -1;
  uuid_.clear();
}

void SessionPrivate::Update() {
  if (state_ != SessionState::Active || !channel_) {
    return;
  }
  channel_->SendHeartbeat();
  std::optional<zmq::multipart_t> nested;
  // The buffer must be chosen before the next line sets receiving_, or even the outermost call
  // would take the nested one. An Update called from a message handler gets its own buffer and so
  // does not overwrite the message still being handled.
  zmq::multipart_t& message = receiving_ ? nested.emplace() : received_;
  const NestingFlag receiving(receiving_);
  // Both conditions are tested again for each message, because a handler may have released or
  // stopped the session during the last one.
  while (!released_ && state_ == SessionState::Active) {
    try {
      if (!channel_->ReceiveMultipart(message)) {
        break;
      }
    } catch (const zmq::error_t& e) {
      // A read error ends this round but leaves the session Active, so the next Update tries the
      // channel again.
      client_.GetLogger().error("Exception occurred in session: {}", e.what());
      onErrorPrivate(*this, SessionError::ChannelReadFailed);
      break;
    }
    const auto data = transport::ReadSessionData(message);
    if (!data) {
      client_.GetLogger().error("Dropped a malformed session message ({} frames): {}", message.size(),
                                transport::Describe(data.error()));
      continue;
    }
    // Without a calibrator, its messages fall through to the classifier lookup and end in the
    // warning below if nothing claims them.
    if (data->id == transport::InterfaceID::NFBCalibrator && calibrator_) {
      calibrator_->OnDataReceived(data->command, data->payload);
    } else if (auto* classifier = GetClassifierByID(data->id)) {
      message.pop();  // the interface id: the classifier gets [reply code][table]
      classifier->OnDataReceived(message);
    } else if (data->id == transport::InterfaceID::SessionEEG) {
      HandleSessionEEG(data->command, data->payload);
    } else if (const auto bit =
                   std::min<std::size_t>(static_cast<std::uint32_t>(data->id), unclaimedLogged_.size() - 1);
               !unclaimedLogged_.test(bit)) {
      // Ids 0 to 31 have a bit each and larger ones share bit 32: id 5 sets bit 5, while id 40
      // gives min(40, 32) = 32. The unsigned cast turns a negative id into a huge number, which
      // lands on bit 32 too and not outside the set.
      unclaimedLogged_.set(bit);
      client_.GetLogger().warn("Non existent Classification");
    }
  }
  // Lets go of the last message's frames now, so they are not held until the next Update.
  message.clear();
  // Checked after the loop, so messages already waiting are read before the channel is judged. A
  // channel that has received nothing yet is not reported as lost. This path raises only the error
  // event, not the stopped events.
  if (!released_ && state_ == SessionState::Active && channel_ && channel_->HasReceived() && !channel_->IsAlive()) {
    channel_->Close();
    state_ = SessionState::Stopped;
    onErrorPrivate(*this, SessionError::HeartbeatLost);
  }
}

// Only command 0 carries a data block here; the command 1 used by RequestSessionEEGData goes the
// other way. Blocks that name another session id are dropped silently.
void SessionPrivate::HandleSessionEEG(std::int32_t command, std::span<const std::uint8_t> table) {
  if (command != 0) {
    return;
  }
  const auto* block = transport::ReadTable<ses::SessionEEGData>(table);
  if (block == nullptr) {
    client_.GetLogger().error("Dropped a malformed session EEG block");
    return;
  }
  if (block->sessionId() != sessionId_) {
    return;
  }
  // The block is copied into buffers kept from the last one (no allocation once
  // warm), unless a callback of that one is still reading them.
  std::optional<EEGTimedData> nested;
  EEGTimedData& data = deliveringEEG_ ? nested.emplace() : eeg_;
  const auto* channels = block->channels();
  // A block without channels gives size 0, so the loop below does not run and never dereferences
  // the null pointer.
  data.samples.resize(channels ? channels->size() : 0);
  for (std::size_t c = 0; c < data.samples.size(); ++c) {
    const auto* samples = channels->Get(static_cast<flatbuffers::uoffset_t>(c))->samples();
    if (samples) {
      data.samples[c].assign(samples->begin(), samples->end());
    } else {
      // The buffer still holds the previous block's samples, so a channel without samples must be
      // emptied or old data would be delivered again.
      data.samples[c].clear();
    }
  }
  if (const auto* timePoints = block->timePoints()) {
    data.timePoints.assign(timePoints->begin(), timePoints->end());
  } else {
    data.timePoints.clear();
  }
  // Set only after the buffer has been chosen above and held for the whole callback. The handler
  // gets a reference to a buffer that the next block overwrites, so it must copy whatever it wants
  // to keep.
  const NestingFlag delivering(deliveringEEG_);
  onSessionEEGDataPrivate(*this, data);
}

void SessionPrivate::MarkActivity(UserActivity activity) {
  if (!client_.IsConnected()) {
    return;
  }
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(ses::CreateUserActivityReqData(builder, sessionId_, static_cast<std::uint8_t>(activity)));
  client_.SendRequest(KestrelMessageType::UserActivity, builder, true);
}

void SessionPrivate::SetExtra(std::string extra) {
  // An empty extra_ means that none is set, so setting an empty string does not use up the single
  // allowed extra.
  if (!extra_.empty()) {
    client_.GetLogger().error("Set extra failed: extra has already been set");
    return;
  }
  extra_ = std::move(extra);
  if (state_ == SessionState::Active) {
    SendExtra();
  } else {
    client_.GetLogger().debug("Set extra on session that's not connected - caching");
  }
}

void SessionPrivate::SendExtra() {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(ses::CreateExtraReqDataDirect(builder, sessionId_, extra_.c_str()));
  client_.SendRequest(KestrelMessageType::SessionExtra, builder, true);
}

void SessionPrivate::SetBipolarMode(bool bipolarMode) {
  if (bipolarMode_ == bipolarMode) {
    return;
  }
  // Stored before sending, because SendConfig reads both mode flags from the members and sends
  // them together.
  bipolarMode_ = bipolarMode;
  SendConfig();
}

void SessionPrivate::SetFilterEEG(bool filterEEG) {
  if (filterEEG_ == filterEEG) {
    return;
  }
  filterEEG_ = filterEEG;
  SendConfig();
}

void SessionPrivate::SendConfig() {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(ses::CreateConfigReqData(builder, sessionId_, bipolarMode_, filterEEG_));
  client_.SendRequest(KestrelMessageType::SessionConfig, builder, true);
}

void SessionPrivate::RequestSessionEEGData(bool enable) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(ses::CreateSessionEEGReqData(builder, sessionId_, enable));
  // The result is ignored: without a channel the request is simply not made.
  SendRequest(transport::InterfaceID::SessionEEG, 1, builder);
}

bool SessionPrivate::SendRequest(transport::InterfaceID id, std::int32_t command,
                                 flatbuffers::FlatBufferBuilder& builder) {
  if (!channel_) {
    return false;
  }
  auto message = transport::MakeSessionData(id, command, transport::MakeTableFrame(builder));
  const bool sent = channel_->SendMultipart(message);
  // Called whether or not the send worked. ZeroMQ's descriptor is edge-triggered, so a send can
  // use up the signal for messages that have just arrived, and a client waiting on the descriptor
  // alone could miss them.
  client_.WakeAfterSend();
  return sent;
}

bool SessionPrivate::SendOnChannel(zmq::multipart_t& message) {
  const bool sent = channel_ ? channel_->SendMultipart(message) : false;
  client_.WakeAfterSend();
  return sent;
}

// Takes ownership without checking for a second classifier of the same id; GetClassifierByID would
// return whichever comes first in the vector.
void SessionPrivate::AddClassifier(std::unique_ptr<ClassificationPrivate> classifier) {
  classifiers_.push_back(std::move(classifier));
}

void SessionPrivate::RemoveClassifier(ClassificationPrivate& classifier) {
  const auto found = std::find_if(classifiers_.begin(), classifiers_.end(),
                                  [&classifier](const auto& entry) { return entry.get() == &classifier; });
  if (found == classifiers_.end()) {
    return;
  }
  // Swapping with the last entry avoids shifting the rest but changes the order: removing A from
  // A, B, C leaves C, B. The pop destroys the classifier, so the caller's reference is dead
  // afterwards.
  std::iter_swap(found, classifiers_.end() - 1);
  classifiers_.pop_back();
}

ClassificationPrivate* SessionPrivate::GetClassifierByID(transport::InterfaceID id) const {
  for (const auto& classifier : classifiers_) {
    if (classifier->GetID() == id) {
      return classifier.get();
    }
  }
  return nullptr;
}

ClassificationPrivate* SessionPrivate::FindClassifier(const void* address, transport::InterfaceID id) const {
  for (const auto& classifier : classifiers_) {
    // The id is compared as well because a new classifier of another family may occupy the memory
    // of one that has ended. The address must be that of the ClassificationPrivate part, since a
    // pointer to a derived object can have a different value.
    if (static_cast<const void*>(classifier.get()) == address && classifier->GetID() == id) {
      return classifier.get();
    }
  }
  return nullptr;
}

bool SessionPrivate::HoldsClassifier(const void* address) const {
  return std::any_of(classifiers_.begin(), classifiers_.end(), [address](const auto& classifier) {
    return static_cast<const void*>(classifier.get()) == address;
  });
}

void SessionPrivate::SetCalibrator(std::unique_ptr<NFBCalibratorPrivate> calibrator) {
  // Destroys a calibrator set earlier. Passing null leaves the session without one.
  calibrator_ = std::move(calibrator);
}

// ---- Session ------------------------------------------------------------------

Session::~Session() {
  // Null after a move or once the session has detached this handle; then there is nothing left to
  // remove.
  if (impl_ != nullptr) {
    impl_->GetClient().RemoveSession(*impl_);
  }
}

Session::Session(Session&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
  if (impl_ != nullptr) {
    // The session must learn its handle's new address, or DetachHandle would later write into the
    // moved-from object.
    impl_->SetHandle(this);
  }
}

Session& Session::operator=(Session&& other) noexcept {
  // Without this test, assigning a handle to itself would remove its own session.
  if (this != &other) {
    if (impl_ != nullptr) {
      impl_->GetClient().RemoveSession(*impl_);
    }
    impl_ = other.impl_;
    other.impl_ = nullptr;
    if (impl_ != nullptr) {
      impl_->SetHandle(this);
    }
  }
  return *this;
}

SessionPrivate& Session::CheckValid() const {
  if (impl_ == nullptr) {
    throw InvalidApiException("Session has been detached", "Session");
  }
  return *impl_;
}

void Session::Start() { CheckValid().Start(); }
void Session::Stop() { CheckValid().Stop(); }
void Session::MarkActivity(UserActivity activity) { CheckValid().MarkActivity(activity); }
void Session::SetExtra(const std::string& extra) { CheckValid().SetExtra(extra); }
void Session::SetBipolarMode(bool bipolarMode) { CheckValid().SetBipolarMode(bipolarMode); }
void Session::SetFilterEEG(bool filterEEG) { CheckValid().SetFilterEEG(filterEEG); }
std::int64_t Session::GetSessionID() const { return CheckValid().GetSessionID(); }
std::string Session::GetSessionUUID() const { return CheckValid().GetSessionUUID(); }
SessionState Session::GetSessionState() const { return CheckValid().GetState(); }
bool Session::IsActive() const { return CheckValid().IsActive(); }
bool Session::IsBipolarMode() const { return CheckValid().IsBipolarMode(); }
bool Session::IsFilterEEG() const { return CheckValid().IsFilterEEG(); }

Delegate<void(Session&)>& Session::GetOnSessionStartedEvent() {
  auto& impl = CheckValid();
  // The session itself fires only the private delegates, so handlers on the public one are reached
  // through this forwarder. The other event getters work the same way.
  InstallForwarder(impl, &SessionPrivate::onStartedPrivate, &SessionPrivate::onStarted);
  return impl.onStarted;
}

Delegate<void(Session&)>& Session::GetOnSessionStoppedEvent() {
  auto& impl = CheckValid();
  InstallForwarder(impl, &SessionPrivate::onStoppedPrivate, &SessionPrivate::onStopped);
  return impl.onStopped;
}

Delegate<void(Session&, const std::vector<TimedActivity>&)>& Session::GetOnSessionStoppedWithReportEvent() {
  auto& impl = CheckValid();
  InstallForwarder(impl, &SessionPrivate::onStoppedWithReportPrivate, &SessionPrivate::onStoppedWithReport);
  return impl.onStoppedWithReport;
}

Delegate<void(Session&, SessionError)>& Session::GetOnErrorEvent() {
  auto& impl = CheckValid();
  InstallForwarder(impl, &SessionPrivate::onErrorPrivate, &SessionPrivate::onError);
  return impl.onError;
}

Delegate<void(Session&, UserActivity)>& Session::GetOnActivityChangedEvent() {
  auto& impl = CheckValid();
  InstallForwarder(impl, &SessionPrivate::onActivityChangedPrivate, &SessionPrivate::onActivityChanged);
  return impl.onActivityChanged;
}

Delegate<void(Session&, const EEGTimedData&)>& Session::GetOnSessionEEGDataEvent() {
  auto& impl = CheckValid();
  // This private delegate carries the hooks set in the constructor, so asking for the event is
  // enough to mark the stream as wanted. RequestStop removes what is installed here.
  InstallForwarder(impl, &SessionPrivate::onSessionEEGDataPrivate, &SessionPrivate::onSessionEEGData);
  return impl.onSessionEEGData;
}

}  // namespace kestrel::client
