// The server's event handlers and broadcasts, on the ServerQueue.
#include "Include/Utils/exception.h"
#include "Source/Session/device_type_mapping.h"
#include "Source/Session/mems_timed_data.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Session/server_session.h"

namespace kestrel::session {
namespace {

namespace ses = transport::session;
namespace dev = transport::device;
using event::Event;

// Operation mode (event 4) to the wire's device mode (broadcast 8).
std::uint8_t WireModeOf(std::int32_t mode) {
  using enum device::BLEOperationMode;
  // This whole-value test has to come before the Signal bit test below: a combined value that
  // carries the Signal bit would otherwise go out as 3 instead of 8.
  if (mode == static_cast<std::int32_t>(SignalAndResistance)) {
    return 8;
  }
  if (mode == static_cast<std::int32_t>(Idle)) {
    return 1;
  }
  if (mode == static_cast<std::int32_t>(PowerDown)) {
    return 2;
  }
  if ((mode & static_cast<std::int32_t>(Signal)) != 0) {
    return 3;
  }
  // A mode that passes none of the tests goes out as 0. The numbers agree with kModes in
  // server_requests.cpp, where index 0 is Resistance, 1 Idle, 2 PowerDown, 3 Signal and 8
  // SignalAndResistance.
  return 0;
}

}  // namespace

template <class T>
void Server::Broadcast(KestrelMessageType type, flatbuffers::Offset<T> table) {
  // The table must already be complete in builder_, which replies share. Clearing the builder
  // before the send leaves it empty for the next message however the send ends.
  builder_.Finish(table);
  auto message = transport::MakeBroadcast(type, transport::MakeTableFrame(builder_));
  builder_.Clear();
  bool sent = false;
  try {
    // dontwait keeps a slow socket from blocking the ServerQueue. A missing socket, a refused send
    // and a zmq error all leave sent false and end in the same log line; the message is dropped,
    // not retried, and the caller goes on.
    sent = publishSocket_ && message.send(*publishSocket_, static_cast<int>(zmq::send_flags::dontwait));
  } catch (const zmq::error_t&) {
    sent = false;
  }
  if (!sent) {
    logger_.error("Failed to send ZMQ message {}", transport::kBroadcastTopic);
  }
}

std::string Server::VendorName() const {
  // Without a device type the name is empty, so a state broadcast still carries a vendor string.
  const auto type = deviceManager_->GetDeviceType();
  return type ? device::GetDeviceVendorName(*type) : std::string();
}

void Server::SubscribeToEvents(event::Queue& queue) {
  // Each subscription is keyed by this thread id and the server, so UnsubscribeFromEvents needs
  // the same id. The EEG, PPG and motion streams are left out here: SwitchStream adds them when
  // the client asks.
  const auto threadId = queue.GetThreadId();
  // A handler's failure is logged like a failure inside a tick; the queue goes on.
  const auto guarded = [this](auto handler) {
    // The handler is captured by value because the subscription outlives this function. The
    // captured server pointer means the server must unsubscribe before it is destroyed.
    return [this, handler](const auto& payload) {
      try {
        handler(*payload);
      } catch (...) {
        LogCurrentException(logger_, kServerExceptionTexts);
      }
    };
  };
  // Nothing is broadcast for a started session; the client learns of it from the SessionStart
  // reply.
  bus_->Subscribe<Event::SessionStarted>(threadId, this, [](std::shared_ptr<const std::string>) {});
  bus_->Subscribe<Event::SessionStopped>(
      threadId, this, guarded([this](const event::SessionStopData& data) { OnSessionStopped(data); }));
  bus_->Subscribe<Event::DeviceModeChanged>(
      threadId, this, guarded([this](const device::DeviceModeEvent& data) { OnDeviceModeChanged(data); }));
  bus_->Subscribe<Event::DeviceStateChanged>(
      threadId, this, guarded([this](const device::DeviceStateData& data) { OnDeviceStateChanged(data); }));
  bus_->Subscribe<Event::ConnectionStateChanged>(
      threadId, this, guarded([this](const device::DeviceConnectionState& data) { OnConnectionStateChanged(data); }));
  bus_->Subscribe<Event::DeviceListReady>(
      threadId, this, guarded([this](const device::DeviceListResult& data) { OnDeviceListReady(data); }));
}

void Server::UnsubscribeFromEvents(event::ThreadId threadId) {
  bus_->Unsubscribe<Event::SessionStarted>(threadId, this);
  bus_->Unsubscribe<Event::SessionStopped>(threadId, this);
  bus_->Unsubscribe<Event::DeviceModeChanged>(threadId, this);
  bus_->Unsubscribe<Event::DeviceStateChanged>(threadId, this);
  bus_->Unsubscribe<Event::ConnectionStateChanged>(threadId, this);
  bus_->Unsubscribe<Event::DeviceListReady>(threadId, this);
  // The streams are dropped too, whether or not the client ever switched them on.
  bus_->Unsubscribe<Event::EEGData>(threadId, this);
  bus_->Unsubscribe<Event::PPGData>(threadId, this);
  bus_->Unsubscribe<Event::MotionData>(threadId, this);
}

void Server::OnSessionStopped(const event::SessionStopData& data) {
  logger_.info("Session {} has ended", data.sessionUuid);
  // Stopping a session leaves it in the map; it is destroyed here, once its SessionStopped event
  // arrives. An id that is no longer present is simply ignored.
  sessions_.erase(data.sessionId);
  std::vector<flatbuffers::Offset<ses::TimedActivityData>> activities;
  activities.reserve(data.activities.size());
  // FlatBuffers does not allow one table to be built inside another, so every activity is finished
  // in the builder before the report that refers to them.
  for (const auto& mark : data.activities) {
    activities.push_back(
        ses::CreateTimedActivityData(builder_, mark.timestamp, static_cast<std::uint8_t>(mark.activity)));
  }
  Broadcast(KestrelMessageType::SessionStop,
            ses::CreateUserActivityReportDirect(builder_, data.sessionId, &activities));
}

void Server::OnDeviceModeChanged(const device::DeviceModeEvent& data) {
  Broadcast(KestrelMessageType::ChangeDeviceMode,
            dev::CreateChangeDeviceModeRepDataDirect(builder_, data.id.c_str(), WireModeOf(data.mode)));
}

void Server::OnDeviceStateChanged(const device::DeviceStateData& data) {
  // Every session gets the strings, since the device is shared and its firmware version or serial
  // number may become known after a session was created.
  for (auto& [id, session] : sessions_) {
    session->SetDeviceStrings(data.firmwareVersion, data.serialNumber);
  }
  const auto current = deviceManager_->GetCurrentDevice();
  // Resistances go out as an empty vector when the device reported none or the current device has
  // status 2. The first test also guards the dereference of the optional below.
  const bool withoutResistances = !data.resistances || (current && current->status == 2);
  // Strings and vectors must be complete before DeviceStateBuilder starts its table; creating one
  // while the table is open breaks FlatBuffers' nesting rule.
  const auto vendor = builder_.CreateString(VendorName());
  const auto deviceId = builder_.CreateString(data.id);
  const auto serial = builder_.CreateString(data.serialNumber);
  const auto firmware = builder_.CreateString(data.firmwareVersion);
  const auto names = builder_.CreateVectorOfStrings(data.channelNames);
  const auto resistances = builder_.CreateVector(withoutResistances ? std::vector<float>{} : *data.resistances);
  dev::DeviceStateBuilder state(builder_);
  state.add_vendor(vendor);
  state.add_deviceId(deviceId);
  state.add_connectionState(data.connected ? 1 : 0);
  state.add_serialNumber(serial);
  state.add_firmwareVersion(firmware);
  state.add_deviceData(data.sourceValue);
  state.add_mode(data.sourceMode);
  state.add_channelNames(names);
  state.add_resistances(resistances);
  // An unknown charge is sent as 0, so a client cannot tell it from an empty battery.
  state.add_batteryCharge(data.batteryCharge.value_or(0));
  Broadcast(KestrelMessageType::DeviceStateUpdate, state.Finish());
}

void Server::OnConnectionStateChanged(const device::DeviceConnectionState& data) {
  std::vector<std::string> names;
  // Channel names accompany state 1 alone, and even then the list is empty if there is no current
  // device.
  if (data.state == 1) {
    if (const auto current = deviceManager_->GetCurrentDevice()) {
      names = current->channelNames;
    }
  }
  // Any state other than 1 is announced as DisconnectDevice; the exact value travels in the table.
  Broadcast(data.state == 1 ? KestrelMessageType::ConnectDevice : KestrelMessageType::DisconnectDevice,
            dev::CreateConnectionStateDeviceRepData(builder_, builder_.CreateString(data.id), data.state,
                                                    builder_.CreateVectorOfStrings(names)));
}

void Server::OnDeviceListReady(const device::DeviceListResult& data) {
  std::vector<flatbuffers::Offset<dev::DeviceInfoData>> devices;
  if (data) {
    for (const auto& info : *data) {
      devices.push_back(dev::CreateDeviceInfoDataDirect(builder_, info.id.c_str(), info.name.c_str(),
                                                        device::MatchKestrelDeviceToFlatbuffers(info.type)));
    }
  }
  // The reason separates two empty lists: 0 means the scan worked but found nothing, another value
  // is the scan's error.
  const auto failReason = data ? std::uint8_t{0} : static_cast<std::uint8_t>(data.error());
  Broadcast(KestrelMessageType::RequestDevices, dev::CreateDeviceListDirect(builder_, &devices, failReason));
}

void Server::OnEEGData(const event::EEGTimeData& data) {
  // The first sample sets the channel count, so a block without samples or with an empty first one
  // is not broadcast.
  if (data.samples.empty() || data.samples.front().empty()) {
    return;
  }
  const auto channelCount = data.samples.front().size();
  std::vector<flatbuffers::Offset<dev::ChannelData>> channels;
  channels.reserve(channelCount);
  std::vector<float> samples(data.samples.size());
  // Turns rows of samples into one series per channel: samples {1,2}, {3,4}, {5,6} become channels
  // {1,3,5} and {2,4,6}. The buffer is reused because the builder copies it for each channel.
  for (std::size_t channel = 0; channel < channelCount; ++channel) {
    for (std::size_t i = 0; i < data.samples.size(); ++i) {
      const auto& sample = data.samples[i];
      // A sample shorter than the first is padded with 0, so each channel keeps one value per
      // sample; values beyond the first sample's length are left out.
      samples[i] = channel < sample.size() ? sample[channel] : 0.0F;
    }
    channels.push_back(dev::CreateChannelDataDirect(builder_, &samples));
  }
  Broadcast(KestrelMessageType::EEGDataUpdate, dev::CreateEEGTimedDataDirect(builder_, &channels, &data.timestamps));
}

void Server::OnPPGData(const event::EEGTimeData& data) {
  std::vector<float> values;
  values.reserve(data.samples.size());
  for (const auto& sample : data.samples) {
    // PPG uses the first value of each sample. An empty sample counts as 0 rather than being
    // skipped, which would shift later values against their timestamps.
    values.push_back(sample.empty() ? 0.0F : sample.front());
  }
  Broadcast(KestrelMessageType::PPGDataUpdate,
            transport::cardio::CreatePPGTimedDataDirect(builder_, &values, &data.timestamps));
}

void Server::OnMotionData(const event::MEMSTimeData& data) {
  Broadcast(KestrelMessageType::MEMSDataUpdate, transport::BuildMEMSTimedData(builder_, data));
}

void Server::RequestAccessTokenRefresh() {
  {
    std::lock_guard lock(tokenMutex_);
    // The token doubles as the "already asked" mark. The first call clears it and broadcasts;
    // further calls find it empty and are ignored until the client supplies a new one through
    // RefreshAccessToken or ConnectionInit.
    if (accessToken_.empty()) {
      logger_.warn("Refresh access token request ignored");
      return;
    }
    accessToken_.clear();
  }
  logger_.debug("Refresh access token requested");
  Broadcast(KestrelMessageType::RefreshAccessToken, transport::CreateEmptyData(builder_));
}

void Server::BroadcastActivityMark(std::int64_t sessionId, ActivityMarker activity) {
  Broadcast(KestrelMessageType::UserActivity,
            ses::CreateMarkerRepData(builder_, sessionId, static_cast<std::uint8_t>(activity)));
}

void Server::BroadcastRecordingError(const std::string& text, dev::DeviceErrorKind kind) {
  // The text is passed as an argument, not as the format, so braces in it are printed as they are.
  logger_.error("{}", text);
  Broadcast(KestrelMessageType::DeviceError, dev::CreateDeviceErrorDirect(builder_, text.c_str(), kind));
}

void Server::StopSessionById(std::int64_t sessionId) {
  // An unknown id is ignored here, unlike in FindSession. The session stays in the map until
  // OnSessionStopped erases it.
  if (const auto it = sessions_.find(sessionId); it != sessions_.end()) {
    it->second->Stop();
  }
}

}  // namespace kestrel::session
