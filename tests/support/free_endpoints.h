#pragma once

#include <array>
#include <string>

namespace lumaro::test {

// Two different loopback TCP endpoints whose ports stay reserved for this
// object's life, so a test may stop and start a server on them again and again
// while other tests (in this process or another) bind and connect beside it.
//
// Each port is held by a plain socket bound to it with SO_REUSEADDR that never
// listens. The system then gives that port to no bind to port 0 and to no
// outgoing connection, while a listener with SO_REUSEADDR (every ZeroMQ TCP
// bind sets it) can still bind and listen there. Ports that were merely free a
// moment ago could be taken by another test whenever the server is stopped.
// Throws std::system_error when no port can be reserved.
class ReservedEndpoints {
 public:
  ReservedEndpoints();
  ~ReservedEndpoints();
  ReservedEndpoints(const ReservedEndpoints&) = delete;
  ReservedEndpoints& operator=(const ReservedEndpoints&) = delete;

  // "tcp://127.0.0.1:<port>" for the server's request and publish sockets.
  const std::string& Request() const { return request_; }
  const std::string& Publish() const { return publish_; }

 private:
  std::array<int, 2> holds_{-1, -1};
  std::string request_;
  std::string publish_;
};

}  // namespace lumaro::test
