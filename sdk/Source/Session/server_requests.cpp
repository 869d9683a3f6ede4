// The server's request dispatcher and handlers, on the ServerQueue.
#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Include/Utils/uuid.h"
#include "Source/Network/upload_address.h"
#include "Source/Session/device_type_mapping.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Session/server_session.h"
#include "Source/Utils/utf8_text.h"
#include "Source/Utils/version.h"

namespace kestrel::session {
namespace {

namespace srv = transport::server;
namespace ses = transport::session;
namespace dev = transport::device;

template <class T>
const T* Table(std::span<const std::uint8_t> bytes) {
  // The dispatcher has verified the table for its type already.
  const T* table = transport::ReadTable<T>(bytes);
  // The exception leads HandleMessage to send the fallback reply. The returned pointer refers to
  // the request's own bytes, so it must not be kept after the request has been handled.
  if (table == nullptr) {
    throw Exception("Request table does not verify");
  }
  return table;
}

// FlatBuffers gives a null pointer for a string field that was not sent; the handlers treat that
// as empty text.
std::string Text(const flatbuffers::String* text) { return text == nullptr ? std::string() : text->str(); }

// Wire device mode (request 8) to operation mode; nullopt above 8.
std::optional<device::BLEOperationMode> OperationModeOf(std::uint8_t wireMode) {
  using enum device::BLEOperationMode;
  // The index is the wire value, so the order is part of the protocol: 3 gives Signal, 8 gives
  // SignalAndResistance, and 9 is past the end and gives nullopt. Inserting a mode in the middle
  // would change the meaning of the requests after it.
  constexpr device::BLEOperationMode kModes[] = {Resistance, Idle,    PowerDown,          Signal, StartMEMS, StopMEMS,
                                                 StartPPG,   StopPPG, SignalAndResistance};
  if (wireMode >= std::size(kModes)) {
    return std::nullopt;
  }
  return kModes[wireMode];
}

}  // namespace

template <class T>
bool Server::SendReply(KestrelMessageType type, flatbuffers::Offset<T> table) {
  // Replies and broadcasts share builder_, so a handler must finish one message before it starts
  // to build the next. Clearing it here is what lets HandleConnectionInit broadcast right after
  // its reply.
  builder_.Finish(table);
  auto reply = transport::MakeReply(type, transport::MakeTableFrame(builder_));
  builder_.Clear();
  replied_ = true;  // one attempt per request: a REP socket takes no second reply
  return reply.send(*replySocket_);
}

bool Server::SendEmptyReply(KestrelMessageType type) { return SendReply(type, transport::CreateEmptyData(builder_)); }

void Server::SendFallbackReply(const zmq::multipart_t& request) {
  // A handler may have thrown with a table half built; without this the leftovers would end up in
  // the fallback reply or break its construction.
  builder_.Clear();
  // The frames are read again from the raw message, because the parsing of the request may be the
  // very thing that failed. A type that cannot be read becomes -1.
  const auto typeValue = request.size() >= 1 ? transport::ReadInt32Frame(request[0]) : std::nullopt;
  const auto type = static_cast<KestrelMessageType>(typeValue.value_or(-1));
  // Without exactly two frames there is no table to read, and the replies below fall back to 0 for
  // the id they echo.
  const auto table = request.size() == 2 ? transport::FrameBytes(request[1]) : std::span<const std::uint8_t>{};
  if (type == KestrelMessageType::SessionStart) {
    // success false tells the client's session that it did not start.
    const auto* start = transport::ReadTable<ses::StartReqData>(table);
    ses::StartRepDataBuilder reply(builder_);
    // The request id is echoed when it can be read, so that the client can match the refusal to
    // its request.
    reply.add_requestId(start != nullptr ? start->requestId() : 0);
    reply.add_success(false);
    SendReply(type, reply.Finish());
    return;
  }
  if (type == KestrelMessageType::SessionStop) {
    const auto* stop = transport::ReadTable<ses::StopReqData>(table);
    SendReply(type, ses::CreateStopRepData(builder_, stop != nullptr ? stop->sessionId() : 0, false));
    return;
  }
  // Other types get an empty table under their own type. For handlers that answer with
  // SendEmptyReply, the client therefore sees the same reply after a failure as after success.
  SendEmptyReply(type);
}

bool Server::HandleMessage(zmq::multipart_t& message) {
  // The flag tracks whether this request has had its reply. SendReply sets it, and both checks
  // below use it to send exactly one: a REP socket must answer before it can receive again.
  replied_ = false;
  bool result = false;
  try {
    // A message that cannot be parsed or has an unknown type is logged and reaches the fallback
    // reply at the end, with a false result.
    const auto request = transport::ReadRequest(message);
    if (!request) {
      if (request.error() == transport::ReadError::UnknownType) {
        logger_.critical("Kestrel server received unknown request!");
      } else {
        logger_.critical("Kestrel internal error: received message is not valid!");
      }
    } else {
      using enum KestrelMessageType;
      const auto table = request->table;
      switch (request->type) {
        case ConnectionInit: result = HandleConnectionInit(table); break;
        case SessionStart: result = HandleSessionStart(table); break;
        case SessionStop: result = HandleSessionStop(table); break;
        case RequestDevices: result = HandleRequestDevices(table); break;
        case ChooseDeviceType: result = HandleChooseDeviceType(table); break;
        case ConnectDevice: result = HandleConnectDevice(table); break;
        case DisconnectDevice: result = HandleDisconnectDevice(table); break;
        case RefreshAccessToken: result = HandleRefreshAccessToken(table); break;
        case ChangeDeviceMode: result = HandleChangeDeviceMode(table); break;
        case SessionExtra: result = HandleSessionExtra(table); break;
        case UserActivity: result = HandleUserActivity(table); break;
        case SessionConfig: result = HandleSessionConfig(table); break;
        case EEGRequest: result = HandleEEGRequest(table); break;
        case PPGRequest: result = HandlePPGRequest(table); break;
        case MEMSRequest: result = HandleMEMSRequest(table); break;
        default: logger_.critical("Kestrel server received unknown request!"); break;
      }
    }
  } catch (...) {
    // If the exception came after or during the handler's own reply, the flag is already set and
    // no second reply is tried.
    if (!replied_) {
      SendFallbackReply(message);
    }
    throw;  // the tick logs it
  }
  // Reached without an exception but also without a reply, as for a malformed message or a type
  // with no case above.
  if (!replied_) {
    SendFallbackReply(message);
  }
  // True means that a handler ran and its reply was sent; it does not say that the requested
  // action succeeded.
  return result;
}

bool Server::HandleConnectionInit(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received ConnectionInit");
  const auto* request = Table<srv::ConnectionInitReqData>(bytes);
  // The first request sets the name, even to an empty one, and later connections do not replace
  // it. The application version below is different: each non-empty value overwrites the last.
  if (clientName_ == "unknown") {
    clientName_ = utils::ToValidUtf8(Text(request->clientName()));
  }
  if (auto appVersion = utils::ToValidUtf8(Text(request->appVersion())); !appVersion.empty()) {
    appVersion_ = std::move(appVersion);
  }
  {
    // RequestAccessTokenRefresh reads and clears the token under the same mutex, so each write has
    // to hold it as well.
    std::lock_guard lock(tokenMutex_);
    accessToken_ = Text(request->accessToken());
  }
  // The token goes wherever the uploads go: only to an https address.
  auto address = Text(request->platformAddress());
  // An empty address is accepted and stored, while a refused one resets the optional, which also
  // drops an address accepted earlier. A session created afterwards gets an empty string in both
  // cases.
  if (address.empty() || network::IsAcceptedUploadBase(address)) {
    platformAddress_ = std::move(address);
  } else {
    logger_.warn("Platform address refused: uploads go only to an https address");
    platformAddress_.reset();
  }
  const auto version = utils::VersionString();
  // The temporary protocol string lives until the end of this full expression, and the builder has
  // copied it by then.
  const bool replied =
      SendReply(KestrelMessageType::ConnectionInit,
                srv::CreateConnectionInitRepDataDirect(builder_, std::string(transport::kProtocolVersion).c_str(),
                                                       version.c_str(), version.c_str()));
  // Sent after the reply because both use builder_. The notice is repeated on every ConnectionInit
  // for as long as the flag is set.
  if (uploadQueueWaiting_.load()) {
    // Sessions record as usual; their uploads are kept until the file is free.
    Broadcast(KestrelMessageType::DeviceError,
              dev::CreateDeviceErrorDirect(builder_, "Upload queue is locked by another program: uploads wait",
                                           dev::DeviceErrorKind::UploadsWait));
  }
  return replied;
}

bool Server::HandleSessionStart(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received SessionStart");
  const auto* request = Table<ses::StartReqData>(bytes);
  // A refusal carries the request id and success false, with no session id or address. It reads
  // the request by reference, so it can be used at any point in this handler.
  const auto refuse = [&] {
    ses::StartRepDataBuilder reply(builder_);
    reply.add_requestId(request->requestId());
    reply.add_success(false);
    return SendReply(KestrelMessageType::SessionStart, reply.Finish());
  };
  // Checked before anything is changed, so a start without a device uses up no session id and
  // leaves the stored client details alone.
  if (!deviceManager_->GetCurrentDevice()) {
    logger_.error("Session start refused: there is no current device");
    return refuse();
  }
  // From here on the server's state changes: the client version and process id stay recorded even
  // if the session then fails to start.
  uploadQueue_->BeginChain();
  clientVersion_ = utils::ToValidUtf8(Text(request->clientVersion()));
  clientProcessId_ = request->processId();
  logger_.debug("Session start requested by: (pid: {}), Client version: {}", clientProcessId_, clientVersion_);

  logger_.debug("Setting up session...");
  // Ids count upwards and a failed start uses one up, so a later session does not take over the id
  // of a failed one.
  const auto id = nextSessionId_++;
  const auto uuid = utils::GenerateUuidString();
  // emplace would keep the existing entry and return it, and the code below would then start the
  // old session a second time.
  if (sessions_.contains(id)) {
    throw Exception("Session created with duplicate id");
  }
  // The session is in the map before Start runs, so lookups by id, such as StopSessionById, can
  // already find it.
  auto& session =
      *sessions_.emplace(id, std::make_unique<ServerSession>(*this, id, uuid, platformAddress_.value_or(std::string())))
           .first->second;
  try {
    session.Start(heartbeat_, IsInProcess(), request->bipolar(), request->filterEEG(), std::nullopt);
  } catch (const std::exception& e) {
    logger_.error("Session {} failed to start: {}", id, e.what());
    // This destroys the session, so the reference above is dead from here on; refuse uses the
    // request alone.
    sessions_.erase(id);
    return refuse();
  }

  // Read after Start has succeeded, since the client needs the address of a session that is
  // running.
  const auto endpoint = session.GetEndpoint();
  // The strings and the heartbeat table are finished before the reply's table is opened, as
  // FlatBuffers requires.
  const auto address = builder_.CreateString(endpoint);
  const auto uuidText = builder_.CreateString(uuid);
  // These are the same settings that were given to Start, so client and session work with one
  // interval and one count of lost heartbeats.
  const auto heartbeat =
      ses::CreateHeartbeatData(builder_, heartbeat_.enabled, heartbeat_.maxLost, heartbeat_.interval);
  ses::StartRepDataBuilder reply(builder_);
  reply.add_sessionId(id);
  reply.add_socketAddress(address);
  reply.add_success(true);
  reply.add_heartbeat(heartbeat);
  reply.add_sessionUuid(uuidText);
  reply.add_requestId(request->requestId());
  return SendReply(KestrelMessageType::SessionStart, reply.Finish());
}

bool Server::HandleSessionStop(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received SessionStop");
  const auto id = Table<ses::StopReqData>(bytes)->sessionId();
  const auto it = sessions_.find(id);
  bool stopped = false;
  // An unknown id and a session that is not running are treated alike: nothing is stopped and the
  // reply says false. The map entry is not removed here but in OnSessionStopped, which also
  // broadcasts the activity report.
  if (it != sessions_.end() && it->second->IsRunning()) {
    logger_.info("Stopping session: {}", id);
    it->second->Stop();
    stopped = true;
  } else {
    logger_.warn("Session is not running, nothing to stop");
  }
  // The reply is built from the id rather than the iterator, so it does not depend on the session
  // still being in the map.
  const bool sent = SendReply(KestrelMessageType::SessionStop, ses::CreateStopRepData(builder_, id, stopped));
  if (!sent) {
    logger_.error("Session stop reply not sent");
  }
  return sent;
}

bool Server::HandleRequestDevices(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received RequestDevices");
  // The reply merely acknowledges the request; the devices found, or the reason for failure, go
  // out as a broadcast from OnDeviceListReady.
  deviceManager_->ScanForDevices(Table<dev::RequestDevicesReqData>(bytes)->scanSeconds());
  return SendEmptyReply(KestrelMessageType::RequestDevices);
}

bool Server::HandleChooseDeviceType(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received ChooseDeviceType");
  const auto* request = Table<dev::ChooseDeviceTypeReqData>(bytes);
  // When client types are ignored, the current device stays as it is and the client still gets the
  // usual reply.
  if (!ignoreClientDeviceType_) {
    // Checked before anything changes: an unknown type leaves the device alone.
    const auto type = device::MatchFlatbuffersDeviceToKestrel(request->deviceType());
    deviceManager_->ReleaseCurrentDevice();
    deviceManager_->Initialize(type);
    // Logged after Initialize, because VendorName asks the device manager for its present type.
    logger_.info("Initializing EEG Device: {}", VendorName());
  }
  return SendEmptyReply(KestrelMessageType::ChooseDeviceType);
}

bool Server::HandleConnectDevice(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received ConnectDevice");
  // The outcome is not in the reply: OnConnectionStateChanged broadcasts it when the device
  // reports its state.
  deviceManager_->ConnectDevice(Text(Table<dev::ConnectDeviceReqData>(bytes)->deviceId()));
  return SendEmptyReply(KestrelMessageType::ConnectDevice);
}

bool Server::HandleDisconnectDevice(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received DisconnectDevice");
  deviceManager_->DisconnectDevice(Text(Table<dev::DisconnectDeviceReqData>(bytes)->deviceId()));
  return SendEmptyReply(KestrelMessageType::DisconnectDevice);
}

bool Server::HandleRefreshAccessToken(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received RefreshAccessToken");
  auto token = Text(Table<srv::RefreshAccessTokenReqData>(bytes)->accessToken());
  {
    std::lock_guard lock(tokenMutex_);
    // A non-empty token also makes RequestAccessTokenRefresh effective again; an empty one would
    // leave its calls ignored.
    accessToken_ = std::move(token);
  }
  return SendEmptyReply(KestrelMessageType::RefreshAccessToken);
}

bool Server::HandleChangeDeviceMode(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received ChangeDeviceMode");
  // A wire mode above 8 changes nothing and is acknowledged like a valid one. The client sees a
  // real change in the broadcast from OnDeviceModeChanged.
  if (const auto mode = OperationModeOf(Table<dev::ChangeDeviceModeReqData>(bytes)->mode())) {
    deviceManager_->SetOperationMode(*mode);
  }
  return SendEmptyReply(KestrelMessageType::ChangeDeviceMode);
}

ServerSession& Server::FindSession(std::int64_t sessionId) {
  const auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) {
    // For the handlers that use this, an unknown id ends in the empty fallback reply. The
    // reference returned on success is valid until the session is erased, so it should not outlive
    // the request.
    throw Exception(fmt::format("No session with id {}", sessionId));
  }
  return *it->second;
}

bool Server::HandleSessionExtra(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received SessionExtra");
  const auto* request = Table<ses::ExtraReqData>(bytes);
  const auto* extra = request->extra();
  // A missing text is passed as an empty view. The view points into the request, so it holds no
  // longer than the message does.
  if (!FindSession(request->sessionId()).PostExtra(extra != nullptr ? extra->string_view() : std::string_view{})) {
    return SendEmptyReply(KestrelMessageType::SessionExtra);  // the failure reply: no session id
  }
  return SendReply(KestrelMessageType::SessionExtra, ses::CreateExtraRepData(builder_, request->sessionId()));
}

bool Server::HandleUserActivity(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received UserActivity");
  const auto* request = Table<ses::UserActivityReqData>(bytes);
  // The mark gets the server's time at the moment of handling, so any delay on the way from the
  // client is included.
  FindSession(request->sessionId()).MarkActivity(utils::Now(), static_cast<ActivityMarker>(request->activity()));
  return SendEmptyReply(KestrelMessageType::UserActivity);
}

bool Server::HandleSessionConfig(std::span<const std::uint8_t> bytes) {
  logger_.debug("Kestrel server received SessionConfig");
  const auto* request = Table<ses::ConfigReqData>(bytes);
  FindSession(request->sessionId()).SetConfig(request->bipolar(), request->filterEEG());
  return SendEmptyReply(KestrelMessageType::SessionConfig);
}

template <event::Event E>
bool Server::SwitchStream(std::span<const std::uint8_t> bytes, KestrelMessageType type,
                          void (Server::*broadcast)(const event::PayloadOf<E>&)) {
  // The same thread id and server pointer identify the subscription in both branches and in
  // UnsubscribeFromEvents; with another id the stream could not be switched off.
  const auto threadId = serverThreadId_.load();
  // The table is verified before the bus is touched, so a malformed request leaves the stream as
  // it was.
  if (Table<dev::StreamReqData>(bytes)->enable()) {
    // Subscribing twice keeps the first subscription: each block goes out once.
    bus_->Subscribe<E>(threadId, this, [this, broadcast](std::shared_ptr<const event::PayloadOf<E>> data) {
      (this->*broadcast)(*data);
    });
  } else {
    bus_->Unsubscribe<E>(threadId, this);
  }
  return SendEmptyReply(type);
}

bool Server::HandleEEGRequest(std::span<const std::uint8_t> bytes) {
  // The reply uses EEGRequest, while the blocks themselves are broadcast as EEGDataUpdate. The
  // event also fixes the payload type, so a handler for another payload does not compile.
  return SwitchStream<event::Event::EEGData>(bytes, KestrelMessageType::EEGRequest, &Server::OnEEGData);
}

bool Server::HandlePPGRequest(std::span<const std::uint8_t> bytes) {
  return SwitchStream<event::Event::PPGData>(bytes, KestrelMessageType::PPGRequest, &Server::OnPPGData);
}

bool Server::HandleMEMSRequest(std::span<const std::uint8_t> bytes) {
  return SwitchStream<event::Event::MotionData>(bytes, KestrelMessageType::MEMSRequest, &Server::OnMotionData);
}

}  // namespace kestrel::session
