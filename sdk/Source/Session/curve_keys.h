#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <spdlog/logger.h>
#include <zmq.hpp>

namespace kestrel::session {

// One CURVE key pair in Z85 text (40 characters each).
struct CurveKeyPair {
  std::string publicKey;
  std::string secretKey;
};

// The keys of the stand-alone server over loopback TCP: the server's pair and
// the pair of the one client allowed to talk to it. They live in the data
// directory's "Keys" folder (mode 0700) as "server.key" and "client.key"
// (mode 0600, owned by the user; public key on the first line, secret on the
// second), so only the user's own processes can authenticate.
struct CurveKeys {
  CurveKeyPair server;
  CurveKeyPair client;
};

// The folder of the key files under a data directory.
std::filesystem::path CurveKeyFolder(const std::filesystem::path& dataDirectory);

// Reads the key files, creating a new pair for each that is missing. Throws
// kestrel::Exception when a file is malformed, not owned by the user or
// readable or writable by anyone else (it is never loosened or rewritten), and
// when a file cannot be created.
CurveKeys LoadOrCreateCurveKeys(const std::filesystem::path& dataDirectory);

// Reads the key files the stand-alone server made, creating nothing. Throws
// kestrel::Exception when the folder or a file is missing, malformed, not the
// user's or open to anyone else.
CurveKeys LoadCurveKeys(const std::filesystem::path& dataDirectory);

// Makes a bound socket a CURVE server that asks the context's authenticator
// (CurveAuthenticator) about every peer. Call before bind.
void ApplyCurveServer(zmq::socket_t& socket, const CurveKeys& keys);
// Makes a connecting socket the CURVE client of the stand-alone server. Call before connect.
void ApplyCurveClient(zmq::socket_t& socket, const CurveKeys& keys);

// Answers the context's authentication requests (ZeroMQ's ZAP) on a thread of
// its own: a CURVE peer is accepted only when its public key is the allowed
// client key; every other peer and mechanism is refused before any message of
// it reaches a socket. One per context; stops and joins on destruction.
class CurveAuthenticator {
 public:
  CurveAuthenticator(std::shared_ptr<zmq::context_t> context, std::string allowedClientPublicKey,
                     spdlog::logger& logger);
  ~CurveAuthenticator();
  CurveAuthenticator(const CurveAuthenticator&) = delete;
  CurveAuthenticator& operator=(const CurveAuthenticator&) = delete;

 private:
  void Run();

  std::shared_ptr<zmq::context_t> context_;
  zmq::socket_t socket_;
  std::string allowedKey_;  // 32 bytes, decoded
  spdlog::logger& logger_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kestrel::session
