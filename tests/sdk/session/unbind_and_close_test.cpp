/*
 * Checks that UnbindAndClose gives an address back before it returns. ZeroMQ releases a bound
 * address on its own I/O thread, so closing alone does not say when the address is free. The tests
 * bind a socket, call the function and try the address at once, with a plain system socket for TCP
 * and a second ZeroMQ socket for inproc.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "Source/Session/session_connection.h"

namespace kestrel::session {
namespace {

std::uint16_t PortOf(const std::string& endpoint) {
  return static_cast<std::uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
}

// Whether a listening socket of the system can take the loopback port right now.
bool PortIsFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With this option, old connections in TIME_WAIT do not make the port look taken, while a live
  // listener still does.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding alone is not enough: with SO_REUSEADDR, Linux can let two sockets bind one port as
  // long as neither listens.
  const bool free =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

TEST(UnbindAndCloseTest, TcpPortIsFreeWhenItReturns) {
  zmq::context_t context;
  // The release is a race between threads, so one round could pass by luck.
  for (int round = 0; round < 20; ++round) {
    zmq::socket_t socket(context, zmq::socket_type::rep);
    // Without this, destroying the context could wait for unsent messages.
    socket.set(zmq::sockopt::linger, 0);
    socket.bind("tcp://127.0.0.1:*");
    const auto port = PortOf(socket.get(zmq::sockopt::last_endpoint));
    // Shows that the probe does notice a listener; otherwise the last check of the round would
    // prove nothing.
    ASSERT_FALSE(PortIsFree(port));

    EXPECT_TRUE(UnbindAndClose(context, socket));
    EXPECT_EQ(socket.handle(), nullptr);
    ASSERT_TRUE(PortIsFree(port)) << "round " << round;
  }
}

TEST(UnbindAndCloseTest, WaitThatRunsOutSaysSo) {
  zmq::context_t context;
  zmq::socket_t socket(context, zmq::socket_type::rep);
  socket.set(zmq::sockopt::linger, 0);
  socket.bind("tcp://127.0.0.1:*");
  // A wait of zero gives the release no time, so the result is false, yet the socket is closed all
  // the same.
  EXPECT_FALSE(UnbindAndClose(context, socket, std::chrono::milliseconds(0)));
  EXPECT_EQ(socket.handle(), nullptr);
}

TEST(UnbindAndCloseTest, InProcessAddressIsFreeWhenItReturns) {
  zmq::context_t context;
  for (int round = 0; round < 20; ++round) {
    zmq::socket_t socket(context, zmq::socket_type::rep);
    socket.set(zmq::sockopt::linger, 0);
    // The same name is used again at once and in each round, so a late release would make a bind
    // throw.
    socket.bind("inproc://unbind_and_close_test");
    UnbindAndClose(context, socket);
    zmq::socket_t next(context, zmq::socket_type::rep);
    next.set(zmq::sockopt::linger, 0);
    EXPECT_NO_THROW(next.bind("inproc://unbind_and_close_test")) << "round " << round;
    UnbindAndClose(context, next);
  }
}

TEST(UnbindAndCloseTest, ConnectedOrClosedSocketsAreJustClosed) {
  zmq::context_t context;
  zmq::socket_t connected(context, zmq::socket_type::dealer);
  connected.set(zmq::sockopt::linger, 0);
  // ZeroMQ connects in the background, so no peer is needed. Nothing was bound, so there is
  // nothing to wait for.
  connected.connect("tcp://127.0.0.1:1");
  EXPECT_TRUE(UnbindAndClose(context, connected));
  EXPECT_EQ(connected.handle(), nullptr);
  EXPECT_TRUE(UnbindAndClose(context, connected));  // already closed: nothing happens
}

}  // namespace
}  // namespace kestrel::session
