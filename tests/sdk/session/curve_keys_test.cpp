/*
 * Exercises the CURVE key files on disk and the authenticator that admits peers by their client
 * key. The file tests load one folder's keys twice, so the second call works with what the first
 * left there: untouched files give the same keys again, loosened permissions an exception. The
 * authenticator test puts one server and three clients in a single ZeroMQ context and reads each
 * client's outcome from a socket monitor, because connect itself does not report a refused
 * handshake.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zmq_addon.hpp>

#include "Include/Utils/exception.h"
#include "Source/Session/curve_keys.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::session {
namespace {

using lumaro::test::LogCapture;
using lumaro::test::TempDir;

// Keeps just the permission bits and drops the file type. A failed stat records a test failure and
// yields 0, since info starts zeroed.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(CurveKeys, KeyFilesArePrivateAndStable) {
  TempDir data;
  const auto keys = LoadOrCreateCurveKeys(data.path());
  // ZeroMQ writes a 32-byte CURVE key as Z85 text, five characters for four bytes: 32 / 4 * 5 =
  // 40.
  EXPECT_EQ(keys.server.publicKey.size(), 40U);
  EXPECT_NE(keys.server.secretKey, keys.client.secretKey);
  EXPECT_EQ(ModeOf(CurveKeyFolder(data.path())), 0700U);
  EXPECT_EQ(ModeOf(CurveKeyFolder(data.path()) / "server.key"), 0600U);
  EXPECT_EQ(ModeOf(CurveKeyFolder(data.path()) / "client.key"), 0600U);

  const auto again = LoadOrCreateCurveKeys(data.path());
  EXPECT_EQ(again.server.secretKey, keys.server.secretKey);
  EXPECT_EQ(again.client.publicKey, keys.client.publicKey);
}

TEST(CurveKeys, KeyFilesOthersCanReadAreRefused) {
  TempDir data;
  LoadOrCreateCurveKeys(data.path());
  const auto file = CurveKeyFolder(data.path()) / "client.key";
  std::filesystem::permissions(file, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  EXPECT_THROW(LoadOrCreateCurveKeys(data.path()), Exception);
  EXPECT_EQ(ModeOf(file), 0640U);  // never loosened nor rewritten silently
}

// Connects the client to `endpoint` and waits for the outcome of its handshake
// through a socket monitor. The monitor is in place before the connection, so
// no event can be missed; a handshake that never ends counts as failed.
bool HandshakeSucceeds(zmq::context_t& context, zmq::socket_t& client, const std::string& endpoint) {
  // inproc names are shared by the whole context, so the socket's address keeps the monitors of
  // clients that live at the same time apart.
  const std::string monitorEndpoint = "inproc://monitor-" + std::to_string(reinterpret_cast<std::uintptr_t>(&client));
  zmq_socket_monitor(client.handle(), monitorEndpoint.c_str(),
                     ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_HANDSHAKE_FAILED_AUTH |
                         ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL | ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL);
  zmq::socket_t monitor(context, zmq::socket_type::pair);
  monitor.set(zmq::sockopt::rcvtimeo, 30'000);
  monitor.connect(monitorEndpoint);
  client.connect(endpoint);
  zmq::message_t event;
  if (!monitor.recv(event) || event.size() < sizeof(std::uint16_t)) {
    return false;
  }
  std::uint16_t id = 0;
  // A monitor event's first frame begins with a 16-bit event number; memcpy reads it without
  // relying on the buffer's alignment.
  std::memcpy(&id, event.data(), sizeof(id));
  // A null endpoint stops the monitoring; the client itself stays connected for the caller.
  zmq_socket_monitor(client.handle(), nullptr, 0);
  return id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED;
}

TEST(CurveAuthenticator, OnlyTheUsersClientIsServed) {
  TempDir data;
  const auto keys = LoadOrCreateCurveKeys(data.path());
  auto context = std::make_shared<zmq::context_t>();
  LogCapture log;
  CurveAuthenticator authenticator(context, keys.client.publicKey, log.logger());

  zmq::socket_t server(*context, zmq::socket_type::rep);
  server.set(zmq::sockopt::linger, 0);
  ApplyCurveServer(server, keys);
  // The system picks a free port, so the real address has to be read back from last_endpoint.
  server.bind("tcp://127.0.0.1:*");
  const auto endpoint = server.get(zmq::sockopt::last_endpoint);

  zmq::socket_t client(*context, zmq::socket_type::req);
  client.set(zmq::sockopt::linger, 0);
  ApplyCurveClient(client, keys);
  EXPECT_TRUE(HandshakeSucceeds(*context, client, endpoint));
  client.send(zmq::str_buffer("ping"));
  zmq::message_t received;
  ASSERT_TRUE(server.recv(received));
  EXPECT_EQ(received.to_string(), "ping");

  TempDir other;
  auto stranger = LoadOrCreateCurveKeys(other.path());
  stranger.server = keys.server;  // knows the server's public key, not an allowed client key
  zmq::socket_t intruder(*context, zmq::socket_type::req);
  intruder.set(zmq::sockopt::linger, 0);
  ApplyCurveClient(intruder, stranger);
  EXPECT_FALSE(HandshakeSucceeds(*context, intruder, endpoint));

  // With no CURVE options set, this client offers ZeroMQ's NULL mechanism, which does not match
  // the server's.
  zmq::socket_t plain(*context, zmq::socket_type::req);
  plain.set(zmq::sockopt::linger, 0);
  EXPECT_FALSE(HandshakeSucceeds(*context, plain, endpoint));
  EXPECT_TRUE(log.Contains("Refused a peer"));
}

}  // namespace
}  // namespace kestrel::session
