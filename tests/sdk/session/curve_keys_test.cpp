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

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(CurveKeys, KeyFilesArePrivateAndStable) {
  TempDir data;
  const auto keys = LoadOrCreateCurveKeys(data.path());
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

// Waits for the outcome of the client's handshake through a socket monitor.
bool HandshakeSucceeds(zmq::context_t& context, zmq::socket_t& client) {
  const std::string monitorEndpoint = "inproc://monitor-" + std::to_string(reinterpret_cast<std::uintptr_t>(&client));
  zmq_socket_monitor(client.handle(), monitorEndpoint.c_str(),
                     ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_HANDSHAKE_FAILED_AUTH |
                         ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL | ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL);
  zmq::socket_t monitor(context, zmq::socket_type::pair);
  monitor.connect(monitorEndpoint);
  return [&] {
    zmq::multipart_t event(monitor);
    std::uint16_t id = 0;
    std::memcpy(&id, event[0].data(), sizeof(id));
    return id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED;
  }();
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
  server.bind("tcp://127.0.0.1:*");
  const auto endpoint = server.get(zmq::sockopt::last_endpoint);

  zmq::socket_t client(*context, zmq::socket_type::req);
  client.set(zmq::sockopt::linger, 0);
  ApplyCurveClient(client, keys);
  client.connect(endpoint);
  EXPECT_TRUE(HandshakeSucceeds(*context, client));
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
  intruder.connect(endpoint);
  EXPECT_FALSE(HandshakeSucceeds(*context, intruder));

  zmq::socket_t plain(*context, zmq::socket_type::req);
  plain.set(zmq::sockopt::linger, 0);
  plain.connect(endpoint);
  EXPECT_FALSE(HandshakeSucceeds(*context, plain));
  EXPECT_TRUE(log.Contains("Refused a peer"));
}

}  // namespace
}  // namespace kestrel::session
