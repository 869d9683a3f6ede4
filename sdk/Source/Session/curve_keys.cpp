/*
 * Makes, stores and loads the CURVE key pairs of the server and its one client, puts them on
 * sockets, and answers ZeroMQ's authentication requests. Loading checks owner and permissions of
 * the folder first and then of each file, and throws rather than repair anything. The
 * authenticator decodes the allowed client key once, binds the context's ZAP address and then
 * compares the raw key of each request with it on its own thread until the destructor stops it.
 */
#include "Source/Session/curve_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <zmq_addon.hpp>

#include "Include/Utils/exception.h"
#include "Source/Session/session_connection.h"

namespace kestrel::session {
namespace {

constexpr const char* kZapEndpoint = "inproc://zeromq.zap.01";
constexpr const char* kZapDomain = "kestrel";
constexpr std::size_t kZ85KeyLength = 40;

// The length is checked first because decoding writes four bytes for every five characters: 40
// characters fill the 32-byte buffer exactly, and a longer text would run past it.
bool IsZ85Key(const std::string& key) {
  std::array<std::uint8_t, 32> decoded{};
  return key.size() == kZ85KeyLength && zmq_z85_decode(decoded.data(), key.c_str()) != nullptr;
}

CurveKeyPair NewKeyPair() {
  // One character more than the key, for the terminating zero that ZeroMQ writes.
  std::array<char, kZ85KeyLength + 1> publicKey{};
  std::array<char, kZ85KeyLength + 1> secretKey{};
  if (zmq_curve_keypair(publicKey.data(), secretKey.data()) != 0) {
    throw Exception(fmt::format("Failed to make a CURVE key pair: {}", zmq_strerror(zmq_errno())));
  }
  return {publicKey.data(), secretKey.data()};
}

// Throws unless the path itself, not a link's target, belongs to the effective user and has no
// permission bit outside `allowed`. With 0600 allowed, mode 0640 leaves 0040 and is refused, while
// the stricter 0400 passes.
void CheckPrivate(const std::filesystem::path& path, mode_t allowed) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    throw Exception(fmt::format("Cannot read {}: {}", path.string(), std::strerror(errno)));
  }
  if (S_ISLNK(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0777 & ~allowed) != 0) {
    throw Exception(fmt::format("{} must belong to the user and be private to them", path.string()));
  }
}

void WriteKeyFile(const std::filesystem::path& path, const CurveKeyPair& pair) {
  // O_EXCL makes this fail when anything already has the name, so an existing key is never
  // overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw Exception(fmt::format("Cannot create {}: {}", path.string(), std::strerror(errno)));
  }
  const auto text = pair.publicKey + "\n" + pair.secretKey + "\n";
  // The umask can take bits away from the mode given to open, so fchmod sets exactly 0600. A short
  // write counts as a failure.
  const bool written =
      fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    // A partial file left here would be refused by LoadPair at every later start, as it is no
    // longer missing.
    std::filesystem::remove(path);
    throw Exception(fmt::format("Cannot write {}", path.string()));
  }
}

CurveKeyPair LoadPair(const std::filesystem::path& path) {
  CheckPrivate(path, 0600);
  std::ifstream in(path);
  CurveKeyPair pair;
  std::getline(in, pair.publicKey);
  std::getline(in, pair.secretKey);
  if (!IsZ85Key(pair.publicKey) || !IsZ85Key(pair.secretKey)) {
    throw Exception(fmt::format("{} does not hold a CURVE key pair", path.string()));
  }
  return pair;
}

CurveKeyPair LoadOrCreatePair(const std::filesystem::path& path) {
  // symlink_status does not follow links, so a dangling link counts as present and goes to
  // LoadPair, which refuses it.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path))) {
    auto pair = NewKeyPair();
    WriteKeyFile(path, pair);
    return pair;
  }
  return LoadPair(path);
}

}  // namespace

std::filesystem::path CurveKeyFolder(const std::filesystem::path& dataDirectory) { return dataDirectory / "Keys"; }

CurveKeys LoadOrCreateCurveKeys(const std::filesystem::path& dataDirectory) {
  const auto folder = CurveKeyFolder(dataDirectory);
  // Creates the last folder level only; the data directory must exist. A folder that is already
  // there is accepted here and has to pass the check below.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Exception(fmt::format("Cannot create {}: {}", folder.string(), std::strerror(errno)));
  }
  CheckPrivate(folder, 0700);
  return {LoadOrCreatePair(folder / "server.key"), LoadOrCreatePair(folder / "client.key")};
}

CurveKeys LoadCurveKeys(const std::filesystem::path& dataDirectory) {
  const auto folder = CurveKeyFolder(dataDirectory);
  CheckPrivate(folder, 0700);
  return {LoadPair(folder / "server.key"), LoadPair(folder / "client.key")};
}

void ApplyCurveServer(zmq::socket_t& socket, const CurveKeys& keys) {
  // The domain is sent along with each authentication request for this socket.
  socket.set(zmq::sockopt::zap_domain, kZapDomain);
  socket.set(zmq::sockopt::curve_server, true);
  // The server sets its secret key alone; clients must know its public key beforehand, as
  // ApplyCurveClient shows.
  socket.set(zmq::sockopt::curve_secretkey, keys.server.secretKey);
}

void ApplyCurveClient(zmq::socket_t& socket, const CurveKeys& keys) {
  socket.set(zmq::sockopt::curve_serverkey, keys.server.publicKey);
  socket.set(zmq::sockopt::curve_publickey, keys.client.publicKey);
  socket.set(zmq::sockopt::curve_secretkey, keys.client.secretKey);
}

CurveAuthenticator::CurveAuthenticator(std::shared_ptr<zmq::context_t> context, std::string allowedClientPublicKey,
                                       spdlog::logger& logger)
    : context_(std::move(context)), socket_(*context_, zmq::socket_type::rep), logger_(logger) {
  // The decoder writes straight into the string, so its 32 bytes must exist before the call.
  allowedKey_.resize(32);
  if (!IsZ85Key(allowedClientPublicKey) ||
      zmq_z85_decode(reinterpret_cast<std::uint8_t*>(allowedKey_.data()), allowedClientPublicKey.c_str()) == nullptr) {
    throw Exception("The allowed client key is not a CURVE key");
  }
  socket_.set(zmq::sockopt::linger, 0);
  // Bound before the thread starts, because from then on Run uses the socket until the destructor
  // has joined the thread.
  BindLogged(socket_, kZapEndpoint, logger_);
  thread_ = std::thread([this] { Run(); });
}

CurveAuthenticator::~CurveAuthenticator() {
  // Run looks at the flag between polls of at most 50 ms, so the join normally waits no longer
  // than that. The socket may be closed only after it.
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  // The authentication address is the context's one: the next authenticator
  // binds it as soon as this one is gone.
  UnbindAndClose(socket_);
}

void CurveAuthenticator::Run() {
  while (!stop_) {
    try {
      std::array<zmq::pollitem_t, 1> items = {{{socket_.handle(), 0, ZMQ_POLLIN, 0}}};
      if (zmq::poll(items.data(), items.size(), std::chrono::milliseconds(50)) <= 0) {
        continue;
      }
      zmq::multipart_t request(socket_);
      // version, request id, domain, address, identity, mechanism, credentials...
      const bool wellFormed = request.size() >= 6 && request[0].to_string_view() == "1.0";
      // The order of the tests guards the indexing: frame 5 is read only when there are at least
      // six frames, frame 6 only when there are exactly seven. A CURVE request carries one
      // credential, the client's raw 32-byte public key.
      const bool accepted = wellFormed && request[5].to_string_view() == "CURVE" && request.size() == 7 &&
                            request[6].to_string_view() == allowedKey_;
      if (!accepted) {
        logger_.warn("Refused a peer that is not the user's client");
      }
      zmq::multipart_t reply;
      reply.addstr("1.0");
      // ZeroMQ matches the reply to its request by this id, so it is sent back unchanged; a
      // request too short to have one gets an empty id.
      reply.addstr(request.size() > 1 ? request[1].to_string() : std::string());
      reply.addstr(accepted ? "200" : "400");
      reply.addstr(accepted ? "OK" : "Not authorised");
      reply.addstr(accepted ? "client" : "");
      reply.addstr("");
      reply.send(socket_);
    } catch (const zmq::error_t& e) {
      // The context has been terminated and no request can follow, so the thread ends. Other
      // errors are logged and the loop goes on.
      if (e.num() == ETERM) {
        return;
      }
      logger_.error("Authentication error: {} ({})", e.what(), e.num());
    }
  }
}

}  // namespace kestrel::session
