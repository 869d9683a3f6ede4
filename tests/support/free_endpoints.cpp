#include "support/free_endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lumaro::test {
namespace {

// Binds a new socket with SO_REUSEADDR to a loopback port the system picks and
// returns it in `fd` (closed by the caller); the port's endpoint text.
std::string HoldLoopbackPort(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot make a socket to hold a port");
  }
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot hold a loopback port");
  }
  return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

ReservedEndpoints::ReservedEndpoints() {
  try {
    // The first hold keeps its port, so the second cannot get the same one.
    request_ = HoldLoopbackPort(holds_[0]);
    publish_ = HoldLoopbackPort(holds_[1]);
  } catch (...) {
    for (const int fd : holds_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    throw;
  }
}

ReservedEndpoints::~ReservedEndpoints() {
  for (const int fd : holds_) {
    ::close(fd);
  }
}

}  // namespace lumaro::test
