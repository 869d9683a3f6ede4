/*
 * Runs one end of a ZeroMQ channel with heartbeats, and holds the helpers that bind a socket with
 * logging and give its address back on closing. CURVE keys, when used, go in before Bind or
 * Connect, which start both clocks afresh. Sending moves lastSent_, from which SendHeartbeat tells
 * whether the line has been idle; a received message moves lastReceived_, from which IsAlive
 * judges the peer. A send can absorb the socket's notice of new input, so a send that goes through
 * ends in NoticeInput. After closing, the socket handle is null, and that alone marks the closed
 * state.
 */
#include "Source/Session/session_connection.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"

namespace kestrel::session {
namespace {

// Seconds from `since` to now, in single precision as the heartbeat rules compare them.
float SecondsSince(utils::TimePoint since) { return std::chrono::duration<float>(utils::Now() - since).count(); }

// The address the socket was last bound or connected to; nullopt when it cannot be read.
std::optional<std::string> LastEndpoint(const zmq::socket_t& socket) {
  std::array<char, 1024> buffer{};
  std::size_t size = buffer.size();
  if (zmq_getsockopt(const_cast<void*>(socket.handle()), ZMQ_LAST_ENDPOINT, buffer.data(), &size) != 0) {
    return std::nullopt;
  }
  // The size reported back counts the terminating zero, so the text is cut at the first zero
  // instead of at size.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

// Whether a monitor event (event number and value, then the address) says the
// listener on `endpoint` has been closed.
bool IsClosedEvent(const zmq::multipart_t& event, const std::string& endpoint) {
  if (event.size() != 2 || event[0].size() < sizeof(std::uint16_t)) {
    return false;
  }
  std::uint16_t number = 0;
  // Copied out byte by byte because frame data need not be aligned for a 16-bit read; the event's
  // value, which follows the number in the same frame, is not needed.
  std::memcpy(&number, event[0].data(), sizeof(number));
  return number == ZMQ_EVENT_CLOSED && event[1].to_string_view() == endpoint;
}

}  // namespace

void UnbindAndClose(zmq::socket_t& socket) noexcept {
  if (socket.handle() == nullptr) {
    return;
  }
  if (const auto endpoint = LastEndpoint(socket); endpoint && !endpoint->empty()) {
    // Fails only when nothing is bound there (a connected socket): nothing to give back.
    zmq_unbind(socket.handle(), endpoint->c_str());
  }
  socket.close();
}

bool UnbindAndClose(zmq::context_t& context, zmq::socket_t& socket, std::chrono::milliseconds limit) noexcept {
  // The address is read while the socket is still open, since a closed one can no longer be asked.
  const auto endpoint = socket.handle() != nullptr ? LastEndpoint(socket) : std::nullopt;
  bool released = true;
  if (endpoint && endpoint->starts_with("tcp://")) {
    // Unbinding hands a TCP listener to the I/O thread, which closes it a
    // little later and then reports the close to the socket's monitor. Only
    // that report for this very address counts: the monitor may also see a
    // connecter of the socket close.
    static std::atomic<unsigned> monitors{0};
    // In-process names must be unique within a context, so the counter gives each call its own
    // monitor address.
    const auto address = fmt::format("inproc://kestrel-unbind-{}", monitors.fetch_add(1));
    released = false;
    try {
      zmq::socket_t monitor(context, zmq::socket_type::pair);
      monitor.set(zmq::sockopt::linger, 0);
      // The monitor is started and connected before the unbind; in the other order the close could
      // be reported before there was a listener for it.
      if (zmq_socket_monitor(socket.handle(), address.c_str(), ZMQ_EVENT_CLOSED) == 0) {
        monitor.connect(address);
        if (zmq_unbind(socket.handle(), endpoint->c_str()) != 0) {
          released = true;  // a connected socket: nothing was bound there
        } else {
          const auto deadline = std::chrono::steady_clock::now() + limit;
          while (!released) {
            // Recomputed on each turn, so events for other addresses cannot stretch the wait
            // beyond the limit. The cast drops fractions: 0.4 ms left becomes 0 and ends the loop.
            // A negative value must not reach poll, which would take -1 as waiting forever.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
              break;
            }
            zmq::pollitem_t item{monitor.handle(), 0, ZMQ_POLLIN, 0};
            zmq::multipart_t event;
            if (zmq::poll(&item, 1, left) > 0 && event.recv(monitor, static_cast<int>(zmq::recv_flags::dontwait))) {
              released = IsClosedEvent(event, *endpoint);
            }
          }
        }
        zmq_socket_monitor(socket.handle(), nullptr, 0);
      }
    } catch (const zmq::error_t&) {
      // Without a monitor the address is given back as below, only not waited for.
      released = false;
    }
  }
  // Every path closes the socket here. For an address already unbound above, a second unbind can
  // only fail, and its result is ignored.
  UnbindAndClose(socket);
  return released;
}

void BindLogged(zmq::socket_t& socket, const std::string& endpoint, spdlog::logger& logger) {
  try {
    socket.bind(endpoint);
  } catch (const zmq::error_t& e) {
    logger.error("Cannot bind {}: {} ({})", endpoint, e.what(), e.num());
    throw;
  }
}

SessionConnection::SessionConnection(std::shared_ptr<zmq::context_t> context, std::string_view sessionUuid)
    : context_(std::move(context)), logger_(utils::CreateSessionLogger("SessionConnection", sessionUuid)) {
  // Members are released context first: a socket still open then would make
  // the context's end wait for it forever, so a failed set-up closes it here.
  try {
    socket_ = zmq::socket_t(*context_, zmq::socket_type::dealer);
    socket_.set(zmq::sockopt::linger, 0);
  } catch (...) {
    socket_.close();
    throw;
  }
  ResetTimes();
}

SessionConnection::~SessionConnection() { UnbindAndClose(socket_); }

// Counting restarts when the channel is bound or connected, so time spent between construction and
// then is not held against the peer.
void SessionConnection::ResetTimes() {
  lastReceived_ = utils::Now();
  lastSent_ = lastReceived_;
}

void SessionConnection::UseCurveServer(const std::string& serverSecretKey) {
  socket_.set(zmq::sockopt::curve_server, true);
  socket_.set(zmq::sockopt::curve_secretkey, serverSecretKey);
}

void SessionConnection::UseCurveClient(const std::string& serverPublicKey, const std::string& publicKey,
                                       const std::string& secretKey) {
  socket_.set(zmq::sockopt::curve_serverkey, serverPublicKey);
  socket_.set(zmq::sockopt::curve_publickey, publicKey);
  socket_.set(zmq::sockopt::curve_secretkey, secretKey);
}

void SessionConnection::Bind(const std::string& endpoint) {
  BindLogged(socket_, endpoint, logger_);
  ResetTimes();
}

void SessionConnection::Connect(const std::string& endpoint) {
  socket_.connect(endpoint);
  ResetTimes();
}

std::string SessionConnection::GetLastEndpoint() const {
  auto endpoint = LastEndpoint(socket_);
  if (!endpoint) {
    // The exception picks up the library's last error number as it is constructed, so no other
    // library call may come between the failed read and this line.
    throw zmq::error_t();
  }
  return std::move(*endpoint);
}

void SessionConnection::Close() {
  logger_.trace("Closing connection");
  UnbindAndClose(socket_);
}

bool SessionConnection::SendMultipart(zmq::multipart_t& message) {
  if (socket_.handle() == nullptr) {
    logger_.error("Failed to send multipart - not connected");
    return false;
  }
  // Each frame but the last carries sndmore: three frames go out as more, more, last, and the peer
  // receives them as one message.
  while (!message.empty()) {
    const bool more = message.size() > 1;
    const auto flags = more ? zmq::send_flags::dontwait | zmq::send_flags::sndmore : zmq::send_flags::dontwait;
    zmq::message_t frame = message.pop();
    bool queued = false;
    try {
      queued = socket_.send(frame, flags).has_value();
    } catch (const zmq::error_t&) {
      // Push puts the frame back at the front, where pop took it, so the order of the remaining
      // frames is kept for the caller.
      message.push(std::move(frame));
      throw;
    }
    // An empty send result means the call would have blocked; other errors arrive as exceptions.
    // lastSent_ stays unchanged either way, so the next heartbeat is not postponed.
    if (!queued) {
      message.push(std::move(frame));
      logger_.error("Failed to send multipart!");
      return false;
    }
  }
  lastSent_ = utils::Now();
  NoticeInput();
  return true;
}

void SessionConnection::NoticeInput() {
  // Without a hook the socket is not queried at all. The hook runs inside the send that called
  // this, on the same thread.
  if (onInputNoticed_ && HasInput()) {
    onInputNoticed_();
  }
}

bool SessionConnection::ReceiveMultipart(zmq::multipart_t& message) {
  std::size_t budget = kMaxMessagesPerReceive;
  return ReceiveMultipart(message, budget);
}

bool SessionConnection::ReceiveMultipart(zmq::multipart_t& message, std::size_t& budget) {
  if (socket_.handle() == nullptr) {
    logger_.error("Failed to recv multipart - not connected");
    return false;
  }
  try {
    while (true) {
      message.clear();
      // The budget is tested before reading, so a message is never taken off the socket and then
      // dropped. With a budget of 3 and two heartbeats before a data message, the call returns the
      // data and leaves 0; the next call returns false without reading.
      if (budget == 0 || !message.recv(socket_, ZMQ_DONTWAIT)) {
        return false;
      }
      --budget;
      // Set before heartbeats are sorted out, because they too prove that the peer is there.
      lastReceived_ = utils::Now();
      hasReceived_ = true;
      if (message.size() == 1) {
        logger_.trace("Received heartbeat");
        continue;
      }
      logger_.trace("Received multipart");
      transport::AlignFrames(message);
      return true;
    }
  } catch (const zmq::error_t& e) {
    // Frames already read when the error struck are discarded, so the caller does not see part of
    // a message.
    message.clear();
    logger_.error("{}: {}", e.what(), e.num());
    return false;
  }
}

void SessionConnection::SendHeartbeat() {
  // Data sends count as well: with an interval of 1.0, a message sent 0.4 s ago suppresses the
  // heartbeat.
  if (!heartbeat_.enabled || heartbeat_.interval > SecondsSince(lastSent_)) {
    return;
  }
  try {
    const auto sent = socket_.send(zmq::buffer(transport::kHeartbeat), zmq::send_flags::dontwait);
    // A send that would block gives no result, passes this test silently and still moves lastSent_
    // below, so the next attempt comes a full interval later. The error path returns before that
    // and leaves the heartbeat due.
    if (sent && *sent == 0) {
      logger_.warn("No heartbeat data were sent");
    }
  } catch (const zmq::error_t& e) {
    logger_.error("Heartbeat send failed: {}", e.what());
    return;
  }
  lastSent_ = utils::Now();
  NoticeInput();
}

int SessionConnection::GetDescriptor() const {
  if (socket_.handle() == nullptr) {
    return -1;
  }
  try {
    return socket_.get(zmq::sockopt::fd);
  } catch (const zmq::error_t&) {
    return -1;
  }
}

bool SessionConnection::HasInput() {
  if (socket_.handle() == nullptr) {
    return false;
  }
  try {
    return (socket_.get(zmq::sockopt::events) & ZMQ_POLLIN) != 0;
  } catch (const zmq::error_t&) {
    return false;
  }
}

bool SessionConnection::IsAlive() const {
  // Tested before the handle, so with heartbeats disabled even a closed connection counts as
  // alive.
  if (!heartbeat_.enabled) {
    return true;
  }
  if (socket_.handle() == nullptr) {
    return false;
  }
  // With the defaults, 10 × 1.0 gives 10 s: silence of 9.9 s is still alive, exactly 10 s is lost.
  return static_cast<float>(heartbeat_.maxLost) * heartbeat_.interval > SecondsSince(lastReceived_);
}

}  // namespace kestrel::session
