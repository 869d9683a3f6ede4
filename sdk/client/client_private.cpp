/*
 * Runs the client's end of the connection: a request socket with one request under way at a time,
 * a broadcast subscription, the sessions and, for the in-process address, the server itself.
 * Connect builds the sockets and sends the first request; from then on Update moves everything
 * forward in a fixed order. Handlers may release sessions, the device, the locator or the whole
 * client while Update is still on the stack, so these are parked until the outermost Update ends.
 * An optional epoll descriptor tells the application's loop when an Update is worth calling.
 */
#include "client/client_private.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Session/device_type_mapping.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Utils/environment.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/session_private.h"

namespace kestrel::client {

namespace {

namespace srv = transport::server;
namespace ses = transport::session;
namespace dev = transport::device;

// One override for the whole process; while it is empty the default services are used. It is read
// when Connect creates the in-process server, so it has to be set before that.
std::function<session::ServerServices()>& ServicesOverride() {
  static std::function<session::ServerServices()> make;
  return make;
}

// A string field that the sender left out reads as null and becomes empty text.
std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// A device error stopped the recording unless its kind says that nothing stopped;
// a kind this client does not know is taken for a stopped recording, as a missing
// one is.
Error ErrorOfKind(dev::DeviceErrorKind kind) {
  switch (kind) {
    case dev::DeviceErrorKind::UploadsWait: return Error::UploadsWait;
    case dev::DeviceErrorKind::RecordingFallsBehind: return Error::RecordingFallsBehind;
    default: return Error::DeviceError;
  }
}

}  // namespace

session::ServerServices InProcessServerServices() {
  if (const auto& make = ServicesOverride()) {
    return make();
  }
  return session::ServerServices{};
}

ScopedServerServices::ScopedServerServices(std::function<session::ServerServices()> make) {
  ServicesOverride() = std::move(make);
}

// Clears the override instead of bringing back an earlier one, so these scopes must not be nested.
ScopedServerServices::~ScopedServerServices() { ServicesOverride() = nullptr; }

// Members are initialised in the order of their declaration. The logger reads dataDirectory and a
// later member moves from it, so logger_ must stay declared before dataDirectory_.
ClientPrivate::ClientPrivate(Client* handle, std::filesystem::path dataDirectory,
                             std::optional<spdlog::level::level_enum> level, std::string clientName)
    : CorePrivate<Client>(handle),
      logger_(utils::CreateLogger("Client", dataDirectory, level, "Logs")),
      externalBroadcastEndpoint_(transport::kBroadcastEndpointTcp),
      context_(std::make_shared<zmq::context_t>()),
      dataDirectory_(std::move(dataDirectory)),
      clientName_(std::move(clientName)) {}

// Sessions are closed while the server and sockets still exist. InternalDisconnect returns early
// when the state is already Disconnected, as after a failed Connect, so the server is reset again
// further down.
ClientPrivate::~ClientPrivate() {
  CloseSessions();
  InternalDisconnect();
  releasedSessions_.clear();
  releasedDevice_.reset();
  releasedLocator_.reset();
  device_.reset();
  locator_.reset();
  // The server that could still post (and so write the counter) is gone.
  server_.reset();
  if (epollFd_ >= 0) {
    ::close(epollFd_);
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
}

// Created on the first call and owned by the client; the caller may wait on it but must not close
// it. A failed attempt leaves both members at their old value, so the next call tries again.
int ClientPrivate::GetEventDescriptor() {
  if (epollFd_ >= 0) {
    return epollFd_;
  }
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int wake = epoll >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake;
  if (wake < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event) != 0) {
    // The error number is read before the closes below, which could change it.
    logger_.error("No event descriptor for the client: {}", std::strerror(errno));
    if (wake >= 0) ::close(wake);
    if (epoll >= 0) ::close(epoll);
    return -1;
  }
  epollFd_ = epoll;
  wakeFd_ = wake;
  // Whatever came before this call is looked at by the first Update.
  WakeOnServerJobs();
  RearmWakeUps();
  Wake();
  return epollFd_;
}

// Needs both the server and the descriptor, which may appear in either order; so both Connect and
// GetEventDescriptor call it, and the earlier of the two calls does nothing.
void ClientPrivate::WakeOnServerJobs() {
  if (!server_ || wakeFd_ < 0) {
    return;
  }
  // The in-process server's jobs for this thread wake the descriptor as they
  // are posted (from any thread; the server goes before the counter does).
  server_->GetBus().GetPendingQueue()->SetOnPosted([fd = wakeFd_] {
    // The callback holds the descriptor's number and not the client, so a posting thread touches
    // no client member. The counter adds up: three posts before an Update leave 3, and one read
    // clears them.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof(one));
  });
}

void ClientPrivate::Wake() {
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof(one));
  }
}

// Using a messaging socket outside Update can use up the edge that would have announced its input,
// so one extra Update is asked for. Inside an Update this is not needed, because RearmWakeUps
// looks at the sockets when the outermost one ends.
void ClientPrivate::WakeAfterSend() {
  if (updateDepth_ == 0) {
    Wake();
  }
}

// Runs before any socket is read, so a wake-up that arrives during the Update stays for the next
// one.
void ClientPrivate::TakeWakeUps() {
  if (epollFd_ < 0) {
    return;
  }
  std::array<epoll_event, 16> events{};
  // A full batch may mean that more is waiting, so it asks again with no timeout. With 20
  // descriptors ready, the first call takes 16 and the second comes back short and ends the loop.
  while (::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), 0) == static_cast<int>(events.size())) {
  }
  std::uint64_t count = 0;
  // Reading sets the counter back to zero; the descriptor is non-blocking, so a zero counter
  // returns at once.
  [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof(count));
}

// Compares the sockets of this moment with those watched so far, updates the epoll set and asks
// for another Update if input is left. It does nothing without a descriptor or once the client is
// marked destroyed.
void ClientPrivate::RearmWakeUps() {
  if (epollFd_ < 0 || destroyed_) {
    return;
  }
  // The sockets there are now, and whether one of them still holds input. The
  // messaging library's descriptors fire by edges: each is watched for edges,
  // and asking for its events both says what waits and lets it fire again.
  std::vector<int> now;
  bool inputLeft = false;
  const auto look = [&](int fd, bool hasInput) {
    if (fd < 0) return;
    now.push_back(fd);
    inputLeft = inputLeft || hasInput;
  };
  const auto socketInput = [](zmq::socket_t& socket) { return (socket.get(zmq::sockopt::events) & ZMQ_POLLIN) != 0; };
  try {
    if (requestSocket_) look(requestSocket_->get(zmq::sockopt::fd), socketInput(*requestSocket_));
    if (broadcastSocket_) look(broadcastSocket_->get(zmq::sockopt::fd), socketInput(*broadcastSocket_));
  } catch (const zmq::error_t& e) {
    // The sockets noted before the error are still watched.
    logger_.error("Cannot watch the client's sockets: {} ({})", e.what(), e.num());
  }
  for (const auto& session : sessions_) {
    if (auto* channel = session->GetChannel()) {
      look(channel->GetDescriptor(), channel->HasInput());
    }
  }
  for (const int fd : watched_) {
    if (std::find(now.begin(), now.end(), fd) == now.end()) {
      ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);  // fails for one closed meanwhile
    }
  }
  // Added every time: a socket made since may have the number of one closed since,
  // whose entry left the set with it.
  for (const int fd : now) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;
    event.data.fd = fd;
    // An existing entry is the normal case for a socket that was watched before, so EEXIST is no
    // error.
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0 && errno != EEXIST) {
      logger_.error("Cannot watch a socket of the client: {}", std::strerror(errno));
    }
  }
  watched_ = std::move(now);
  // The edge for this input may already be spent. The counter is watched by level, so writing to
  // it keeps the descriptor readable until the next Update takes it.
  if (inputLeft) {
    Wake();
  }
}

// The state is reset before the event, so a handler may call Connect again. Callers must return
// right after this, or they would overwrite what that new Connect set up.
void ClientPrivate::Fail(Error error) {
  state_ = ClientState::Disconnected;
  onErrorPrivate(*this, error);
}

// Leaves the state at Connecting on success; Connected follows when an Update reads the
// ConnectionInit reply.
void ClientPrivate::Connect(std::string address, std::string accessToken, std::string platformAddress) {
  if (state_ != ClientState::Disconnected) {
    return;
  }
  state_ = ClientState::Connecting;
  requestEndpoint_ = std::move(address);
  curveKeys_.reset();
  if (requestEndpoint_ == transport::kRequestEndpointInProcess) {
    // In-process endpoints need no I/O thread. They are visible only within one messaging context,
    // so the server below is given this client's context.
    context_->set(zmq::ctxopt::io_threads, 0);
    broadcastEndpoint_ = transport::kBroadcastEndpointInProcess;
    // A server can be left over from a Connect that failed after starting it; it has to go before
    // a new one takes the same endpoints.
    server_.reset();
    try {
      server_ = std::make_unique<session::Server>(dataDirectory_, requestEndpoint_, broadcastEndpoint_, false,
                                                  context_.get(), InProcessServerServices());
    } catch (const std::exception& e) {
      logger_.error("Exception occurred while trying to initialize: {}", e.what());
      Fail(Error::ServerCreateFailed);
      return;
    }
    WakeOnServerJobs();
    if (!server_->Start()) {
      server_.reset();
      Fail(Error::ServerStartFailed);
      return;
    }
  } else {
    broadcastEndpoint_ = externalBroadcastEndpoint_;
    // The stand-alone server lets in only the user's own client: without its
    // keys nothing is sent, the access token least of all.
    try {
      curveKeys_ = session::LoadCurveKeys(dataDirectory_);
    } catch (const std::exception& e) {
      logger_.error("No usable keys for the stand-alone server: {}", e.what());
      Fail(Error::SocketConnectFailed);
      return;
    }
  }

  // Sockets can remain from a failed Connect, because Fail does not close them.
  if (requestSocket_) {
    requestSocket_->close();
  }
  requestSocket_.emplace(*context_.get(), zmq::socket_type::req);
  // With no linger, closing the socket drops unsent messages instead of holding up the end of the
  // context.
  requestSocket_->set(zmq::sockopt::linger, 0);
  if (broadcastSocket_) {
    broadcastSocket_->close();
  }
  broadcastSocket_.emplace(*context_.get(), zmq::socket_type::sub);
  broadcastSocket_->set(zmq::sockopt::linger, 0);
  try {
    // The keys must be set before connect, since a socket's security options apply only to
    // connections made afterwards.
    if (curveKeys_) {
      session::ApplyCurveClient(*requestSocket_, *curveKeys_);
      session::ApplyCurveClient(*broadcastSocket_, *curveKeys_);
    }
    requestSocket_->connect(requestEndpoint_);
    broadcastSocket_->connect(broadcastEndpoint_);
    // A subscriber socket receives nothing until it has a subscription.
    broadcastSocket_->set(zmq::sockopt::subscribe, transport::kBroadcastTopic);
  } catch (const zmq::error_t& e) {
    logger_.error("Exception occurred while trying to connect: {} ({})", e.what(), e.num());
    Fail(Error::SocketConnectFailed);
    return;
  }

  accessToken_ = std::move(accessToken);
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // The application version is read at this point, so one set after Connect is not part of this
  // request; without one the server is told "unknown".
  builder.Finish(srv::CreateConnectionInitReqDataDirect(builder, accessToken_.c_str(), platformAddress.c_str(),
                                                        clientName_.c_str(), appVersion_.value_or("unknown").c_str()));
  SendRequest(KestrelMessageType::ConnectionInit, builder, true);
}

// Only begins the disconnect: the sessions are asked to stop, and step 5 of Update closes the
// sockets and fires the event with the reason stored here. A client that is still connecting
// ignores the call.
void ClientPrivate::Disconnect(DisconnectReason reason) {
  if (state_ != ClientState::Connected) {
    return;
  }
  StopSessions();
  disconnectReason_ = reason;
  state_ = ClientState::Disconnecting;
}

// Closes everything at once and fires no event; the caller does that if one is wanted.
void ClientPrivate::InternalDisconnect() {
  if (state_ == ClientState::Disconnected) {
    return;
  }
  if (server_) {
    server_->Stop(true);
    server_.reset();
  }
  try {
    if (broadcastSocket_) {
      broadcastSocket_->disconnect(broadcastEndpoint_);
      broadcastSocket_->close();
      broadcastSocket_.reset();
    }
    if (requestSocket_) {
      requestSocket_->disconnect(requestEndpoint_);
      requestSocket_->close();
      requestSocket_.reset();
    }
  } catch (const zmq::error_t& e) {
    logger_.error("Exception occurred while trying to disconnect: {} ({})", e.what(), e.num());
  }
  state_ = ClientState::Disconnected;
  // The socket that owed a reply is gone. If this flag stayed set, the ConnectionInit of the next
  // Connect would be queued behind a reply that can never arrive.
  awaitingReply_ = false;
  queue_.clear();
}

// A request socket must receive the reply to one request before it may send the next, so a request
// made meanwhile is queued. A request that fails outright is logged and dropped, not queued.
void ClientPrivate::SendRequest(KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder, bool blocking) {
  auto message = transport::MakeRequest(type, transport::MakeTableFrame(builder));
  builder.Clear();
  // A waiting queue also forces queueing, or a new request would overtake older ones.
  if (awaitingReply_ || !queue_.empty()) {
    // When the queue is full the new request is the one dropped; the queued ones keep their
    // places.
    if (queue_.size() >= kMaxQueuedRequests) {
      logger_.error("Sending queue overflow!!!");
      logger_.debug("ClientPrivate::SendRequest | success [{}]", false);
      return;
    }
    logger_.debug("Sending queue push {}", static_cast<std::int32_t>(type));
    queue_.push_back({std::move(message), blocking});
    logger_.debug("ClientPrivate::SendRequest | success [{}]", true);
    return;
  }
  const auto result = SendRequestWithoutChecking(message, blocking);
  WakeAfterSend();
  if (result == SendResult::WouldBlock) {
    // Not lost: it goes out on a later Update.
    queue_.push_back({std::move(message), blocking});
  }
  logger_.debug("ClientPrivate::SendRequest | success [{}]", result == SendResult::Sent);
}

// Sends the frames one by one and tells a refusal that can be retried from a failure that cannot.
// The message itself is left intact either way.
ClientPrivate::SendResult ClientPrivate::SendRequestWithoutChecking(zmq::multipart_t& message, bool blocking) {
  if (!requestSocket_) {
    logger_.error("Failed to send request - {}", "not connected");
    return SendResult::Failed;
  }
  try {
    const auto size = message.size();
    for (std::size_t i = 0; i < size; ++i) {
      // Three frames go out as more, more, last; the receiver sees them as one message.
      auto flags = i + 1 < size ? zmq::send_flags::sndmore : zmq::send_flags::none;
      if (!blocking) {
        flags = flags | zmq::send_flags::dontwait;
      }
      // Send a copy of the frame, so that a request that would block stays whole.
      zmq::message_t frame;
      frame.copy(message[i]);
      if (!requestSocket_->send(std::move(frame), flags)) {
        // A refused first frame means nothing was handed over, so the whole message can be tried
        // again. After a later frame is refused, a retry would repeat frames the socket already
        // has.
        if (i == 0) {
          return SendResult::WouldBlock;
        }
        logger_.error("Failed to send request - {}", "the socket refused the rest of a message");
        return SendResult::Failed;
      }
    }
  } catch (const zmq::error_t& e) {
    logger_.error("Failed to send request - {}", e.what());
    return SendResult::Failed;
  }
  // Set only once the last frame is accepted; from here until the reply is read, other requests
  // wait in the queue.
  awaitingReply_ = true;
  return SendResult::Sent;
}

// A sent request sets awaitingReply_ and so ends the loop, while a failed one is dropped and the
// next is tried. With A failing and B going out, C stays queued until B is answered.
void ClientPrivate::ReleaseQueued() {
  while (!awaitingReply_ && !queue_.empty()) {
    logger_.debug("Send request without check");
    auto& next = queue_.front();
    const auto result = SendRequestWithoutChecking(next.message, next.blocking);
    if (result == SendResult::WouldBlock) {
      return;  // tried again on the next Update
    }
    queue_.pop_front();
  }
}

// Called from a handler, this only detaches the handle and marks the client; the code still
// running in Update needs the object until the outermost call returns.
void ClientPrivate::Destroy(ClientPrivate* client) {
  if (client == nullptr) {
    return;
  }
  if (client->updateDepth_ > 0) {
    client->SetHandle(nullptr);
    client->destroyed_ = true;
    return;
  }
  delete client;
}

// Handlers can call back into the client, even into Update itself, so each step tests destroyed_
// before it goes on. An early return still ends in the Depth destructor, which does the cleaning
// up.
void ClientPrivate::Update() {
  if (destroyed_) {
    return;
  }
  // The last member access of this call: a client destroyed by one of its
  // callbacks is deleted here, once the outermost Update ends.
  struct Depth {
    ClientPrivate& client;
    explicit Depth(ClientPrivate& c) : client(c) {
      // Only the outermost call takes the wake-ups; a nested one just raises the depth.
      if (client.updateDepth_++ == 0) {
        client.TakeWakeUps();
      }
    }
    ~Depth() {
      if (--client.updateDepth_ == 0) {
        // Parked objects go while the client they refer to still exists.
        client.DestroyReleased();
        if (client.destroyed_) {
          delete &client;
        } else {
          // An exception that left this destructor would end the process.
          try {
            client.RearmWakeUps();
          } catch (const std::exception& e) {
            client.logger_.error("Cannot watch the client's sockets: {}", e.what());
          }
        }
      }
    }
  } depth(*this);

  // 1. Reply, and the next queued request.
  if (requestSocket_) {
    // Made only while a reply is awaited: a pump with nothing to read allocates nothing.
    std::optional<zmq::multipart_t> reply;
    bool received = false;
    try {
      if (awaitingReply_) {
        received = reply.emplace().recv(*requestSocket_, static_cast<int>(zmq::recv_flags::dontwait));
        if (received) {
          // Cleared before ReleaseQueued, so the next queued request leaves in this same Update,
          // ahead of the handler for the reply just read.
          awaitingReply_ = false;
          transport::AlignFrames(*reply);
        }
      }
      ReleaseQueued();
    } catch (const zmq::error_t& e) {
      logger_.error("Exception occurred while trying to send new data: {} ({})", e.what(), e.num());
    }
    if (received) {
      const auto message = transport::ReadReply(*reply);
      if (!message) {
        logger_.error("Dropped a malformed reply ({} frames): {}", reply->size(), transport::Describe(message.error()));
      } else {
        try {
          // Other replies, such as the one to RefreshAccessToken, matter only because they free
          // the request socket.
          switch (message->type) {
            case KestrelMessageType::ConnectionInit: HandleConnectionInit(message->table); break;
            case KestrelMessageType::SessionStart: HandleSessionStart(message->table); break;
            case KestrelMessageType::SessionStop: HandleSessionStop(message->table); break;
            default: break;
          }
        } catch (const std::exception& e) {
          logger_.error("ERROR: [Client] fail to recv: {} [msg]:[{}]", e.what(), reply->str());
          return;
        }
      }
    }
  }

  // 2. Broadcasts.
  if (destroyed_) {
    return;
  }
  if (broadcastSocket_) {
    while (true) {
      std::optional<zmq::multipart_t> broadcast;
      try {
        broadcast = ReceiveBroadcast();
        if (!broadcast) {
          break;
        }
        const auto message = transport::ReadBroadcast(*broadcast);
        if (!message) {
          logger_.error("Dropped a malformed broadcast ({} frames): {}", broadcast->size(),
                        transport::Describe(message.error()));
          // One malformed broadcast is skipped and the loop goes on with the next.
          continue;
        }
        logger_.debug("Received msg with type {}", static_cast<std::int32_t>(message->type));
        HandleBroadcast(message->type, message->table);
        if (destroyed_) {
          return;
        }
      } catch (const zmq::error_t& e) {
        logger_.error("Exception occurred while trying to receive new data: {} ({})", e.what(), e.num());
        break;
      } catch (const std::exception& e) {
        logger_.error("ERROR: [Client] fail to recv: {} [msg]:[{}]", e.what(), broadcast ? broadcast->str() : "");
        // An exception from a handler ends this Update; sessions and server jobs wait for the next
        // one. A socket error above ends only the broadcast step.
        return;
      }
    }
  }

  // 3. Sessions, as the list stood when this step began (on the stack for the usual few).
  std::array<SessionPrivate*, 8> few{};
  std::vector<SessionPrivate*> many;
  std::span<SessionPrivate*> sessions;
  // Eight sessions still fit the array; a ninth moves the list to the heap.
  if (sessions_.size() <= few.size()) {
    std::transform(sessions_.begin(), sessions_.end(), few.begin(), [](const auto& session) { return session.get(); });
    sessions = std::span(few.data(), sessions_.size());
  } else {
    many.reserve(sessions_.size());
    for (const auto& session : sessions_) {
      many.push_back(session.get());
    }
    sessions = many;
  }
  for (auto* session : sessions) {
    if (destroyed_) {
      return;
    }
    // The pointer can be read even if a handler has removed the session since the list was taken:
    // removal during an Update parks the object until the outermost Update ends.
    if (!IsReleased(session)) {
      session->Update();
    }
  }

  // 4. The in-process server's jobs for this thread.
  if (server_ && !destroyed_) {
    server_->Update();
  }

  // 5. A pending disconnect completes once no session is starting, active or stopping.
  if (!destroyed_ && requestSocket_ && state_ == ClientState::Disconnecting) {
    const bool busy = std::any_of(sessions_.begin(), sessions_.end(), [](const auto& session) {
      const auto state = session->GetState();
      return state == SessionState::Starting || state == SessionState::Active || state == SessionState::Stopping;
    });
    if (!busy) {
      // Done before the event, so the handler finds the client disconnected and may connect again
      // at once.
      InternalDisconnect();
      onDisconnectedPrivate(*this, disconnectReason_);
    }
  }
}

// Returns nothing when no message is waiting, which ends the caller's loop.
std::optional<zmq::multipart_t> ClientPrivate::ReceiveBroadcast() {
  // The first frame is read on its own, so that an empty socket costs no
  // message list; a message's other frames are there once its first is.
  zmq::message_t frame;
  if (!broadcastSocket_->recv(frame, zmq::recv_flags::dontwait)) {
    return std::nullopt;
  }
  std::optional<zmq::multipart_t> broadcast(std::in_place);
  // Asked before the frame is moved into the list, after which it no longer describes the message.
  bool more = frame.more();
  broadcast->add(std::move(frame));
  while (more) {
    zmq::message_t next;
    if (!broadcastSocket_->recv(next, zmq::recv_flags::dontwait)) {
      return std::nullopt;
    }
    more = next.more();
    broadcast->add(std::move(next));
  }
  transport::AlignFrames(*broadcast);
  return broadcast;
}

// The state changes before the event because a handler may want to choose a device type right
// away, and ChooseDeviceType demands Connected.
void ClientPrivate::HandleConnectionInit(std::span<const std::uint8_t> table) {
  const auto* reply = transport::ReadTable<srv::ConnectionInitRepData>(table);
  serverVersion_ = Text(reply->kestrelVersion());
  protocolVersion_ = Text(reply->protocolVersion());
  logger_.debug("Connection init data received, kestrel ver: {}\nprotocol ver: {}", serverVersion_, protocolVersion_);
  state_ = ClientState::Connected;
  onConnectedPrivate(*this);
}

void ClientPrivate::HandleSessionStart(std::span<const std::uint8_t> table) {
  const auto* reply = transport::ReadTable<ses::StartRepData>(table);
  // Found by the client's own ID, which the server returns as requestId; the server's ID first
  // becomes known through this reply. A session removed in the meantime is not found and the reply
  // is ignored.
  auto* session = FindSessionByClientSessionID(reply->requestId());
  if (session == nullptr) {
    return;
  }
  if (!reply->success()) {
    session->OnStartRefused();
    return;
  }
  logger_.debug("Session start data received, session id: {}\nsocketAddr: {}", reply->sessionId(),
                Text(reply->socketAddress()));
  session::SessionConnection::HeartbeatSettings heartbeat;
  // Without heartbeat settings in the reply, the defaults of the struct stay.
  if (const auto* settings = reply->heartbeat()) {
    heartbeat.enabled = settings->enabled();
    heartbeat.maxLost = settings->maxLostHeartbeats();
    heartbeat.interval = settings->intervalSec();
  }
  session->HandleSessionStart(reply->sessionId(), Text(reply->sessionUuid()), Text(reply->socketAddress()), heartbeat);
  session->FireStarted();
  // The handler of the started event may have removed the session, so it is tested again before it
  // is used.
  if (state_ == ClientState::Disconnecting && !IsReleased(session)) {
    // Started after the disconnect was asked for: it stops at once, so the disconnect can complete.
    session->RequestStop();
  }
}

void ClientPrivate::HandleSessionStop(std::span<const std::uint8_t> table) {
  const auto* reply = transport::ReadTable<ses::StopRepData>(table);
  // An accepted stop needs nothing here: the session is ended by the SessionStop broadcast in
  // HandleStopReport. Only a refusal is passed on, with a note of whether a disconnect is waiting
  // for it.
  if (reply->stopped()) {
    return;
  }
  auto* session = FindSessionByServerSessionID(reply->sessionId());
  if (session == nullptr) {
    return;
  }
  session->OnStopRefused(state_ == ClientState::Disconnecting);
}

// Sorts broadcasts by who handles them: the client, its locator or, for types not named here, its
// device. A message for a locator or device that no longer exists is ignored.
void ClientPrivate::HandleBroadcast(KestrelMessageType type, std::span<const std::uint8_t> table) {
  switch (type) {
    case KestrelMessageType::SessionStop: HandleStopReport(table); return;
    case KestrelMessageType::RequestDevices:
      if (locator_) {
        locator_->HandleReply(type, table);
      }
      return;
    case KestrelMessageType::RefreshAccessToken: onRefreshAccessTokenRequestedPrivate(*this); return;
    case KestrelMessageType::DeviceError: {
      const auto* error = transport::ReadTable<dev::DeviceError>(table);
      onErrorPrivate(*this, ErrorOfKind(error->kind()));
      logger_.error("Device error: {}", Text(error->message()));
      return;
    }
    case KestrelMessageType::UserActivity: OnUserActivityChanged(table); return;
    default:
      if (device_) {
        device_->HandleReply(type, table);
      }
      return;
  }
}

void ClientPrivate::HandleStopReport(std::span<const std::uint8_t> table) {
  const auto* report = transport::ReadTable<ses::UserActivityReport>(table);
  auto* session = FindSessionByServerSessionID(report->sessionId());
  if (session == nullptr) {
    return;
  }
  std::vector<TimedActivity> activities;
  if (const auto* list = report->activities()) {
    for (const auto* entry : *list) {
      activities.push_back({entry->timePoint(), static_cast<UserActivity>(entry->activity())});
    }
  }
  // The session is closed before its event fires, so the handler meets a session that has already
  // stopped. The activities were copied out of the table above.
  session->HandleSessionStop();
  session->FireStopped(activities);
}

void ClientPrivate::OnUserActivityChanged(std::span<const std::uint8_t> table) {
  const auto* change = transport::ReadTable<ses::MarkerRepData>(table);
  if (auto* session = FindSessionByServerSessionID(change->sessionId())) {
    session->FireActivityChanged(static_cast<UserActivity>(change->activity()));
  }
}

// Allows one locator or device at a time; each refusal is logged and thrown, so nothing has
// changed when it reaches the caller. The locator exists before the request goes out, ready for
// the broadcasts that HandleBroadcast passes to it.
DeviceLocatorPrivate& ClientPrivate::ChooseDeviceType(device::DeviceType type, DeviceLocator* handle) {
  const auto refuse = [this](const char* text) {
    logger_.error("{}", text);
    throw std::runtime_error(text);
  };
  if (state_ != ClientState::Connected) {
    refuse("Failed to choose device type - client is not connected!");
  }
  if (locator_) {
    refuse("Failed to choose device type - current locator is not released!");
  }
  if (device_) {
    refuse("Failed to choose device type - current device is not released!");
  }
  const auto wire = device::MatchKestrelDeviceToFlatbuffers(type);
  locator_ = std::make_unique<DeviceLocatorPrivate>(type, *this, handle);
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, wire));
  SendRequest(KestrelMessageType::ChooseDeviceType, builder, true);
  return *locator_;
}

SessionPrivate& ClientPrivate::AddSession(DevicePrivate& device, Session* handle, bool bipolarMode, bool filterEEG) {
  // The list holds pointers, so the returned reference stays valid when the list grows.
  sessions_.push_back(std::make_unique<SessionPrivate>(device, *this, handle, bipolarMode, filterEEG));
  return *sessions_.back();
}

void ClientPrivate::RemoveSession(SessionPrivate& session) {
  const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                  [&session](const auto& entry) { return entry.get() == &session; });
  if (found == sessions_.end()) {
    return;
  }
  // Swapping with the last entry avoids shifting the rest but does not keep the order: removing A
  // from A, B, C leaves C, B.
  std::iter_swap(found, sessions_.end() - 1);
  auto removed = std::move(sessions_.back());
  sessions_.pop_back();
  // During an Update the session is parked, since its own code may be on the stack; otherwise it
  // is destroyed when this function returns.
  if (updateDepth_ > 0) {
    removed->DetachHandle();
    removed->MarkReleased();
    releasedSessions_.push_back(std::move(removed));
  }
}

// Ends the sessions on this side at once, without waiting for a stop report and without calling
// FireStopped.
void ClientPrivate::CloseSessions() {
  for (const auto& session : sessions_) {
    session->HandleSessionStop();
  }
  if (updateDepth_ > 0) {
    for (auto& session : sessions_) {
      session->DetachHandle();
      session->MarkReleased();
      // Leaves an empty pointer in the list, which is cleared right after the loop.
      releasedSessions_.push_back(std::move(session));
    }
  }
  sessions_.clear();
}

// The sessions stay in the list, where step 5 of Update watches their states.
void ClientPrivate::StopSessions() {
  for (const auto& session : sessions_) {
    session->Stop();
  }
}

bool ClientPrivate::IsReleased(const SessionPrivate* session) const { return session->IsReleased(); }

SessionPrivate* ClientPrivate::FindSessionByClientSessionID(std::int64_t id) const {
  for (const auto& session : sessions_) {
    if (session->GetClientSessionID() == id) {
      return session.get();
    }
  }
  return nullptr;
}

SessionPrivate* ClientPrivate::FindSessionByServerSessionID(std::int64_t id) const {
  for (const auto& session : sessions_) {
    if (session->GetSessionID() == id) {
      return session.get();
    }
  }
  return nullptr;
}

// The client owns the device from here on; the reference is good until the device is released or
// replaced.
DevicePrivate& ClientPrivate::EmplaceDevice(std::unique_ptr<DevicePrivate> device) {
  device_ = std::move(device);
  return *device_;
}

// A handler called from the locator may release it, so during an Update it is only detached and
// parked.
void ClientPrivate::ReleaseDeviceLocator() {
  if (updateDepth_ > 0 && locator_) {
    locator_->SetHandle(nullptr);
    releasedLocator_ = std::move(locator_);
    return;
  }
  locator_.reset();
}

void ClientPrivate::ReleaseDevice() {
  if (updateDepth_ > 0 && device_) {
    device_->SetHandle(nullptr);
    releasedDevice_ = std::move(device_);
    return;
  }
  device_.reset();
}

// Sessions are built on a reference to their device, so they are destroyed before it.
void ClientPrivate::DestroyReleased() {
  releasedSessions_.clear();
  releasedLocator_.reset();
  releasedDevice_.reset();
}

// While the connection is being made, this request queues behind ConnectionInit. Without a request
// socket the token is only stored and the failed send is logged.
void ClientPrivate::RefreshToken(std::string accessToken) {
  accessToken_ = std::move(accessToken);
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(srv::CreateRefreshAccessTokenReqDataDirect(builder, accessToken_.c_str()));
  SendRequest(KestrelMessageType::RefreshAccessToken, builder, true);
}

// The stored text outlives a disconnect, so the state decides whether it still counts.
std::string ClientPrivate::GetKestrelVersion() const {
  return state_ == ClientState::Connected ? serverVersion_ : "unknown";
}

std::string ClientPrivate::GetClientName() const { return state_ == ClientState::Connected ? clientName_ : "unknown"; }

// Throws when the client talks to the stand-alone server, and also before an in-process server is
// created.
spdlog::logger& ClientPrivate::GetServerLogger() {
  if (!server_) {
    throw std::runtime_error("No server runs in this process");
  }
  return server_->GetLogger();
}

}  // namespace kestrel::client
