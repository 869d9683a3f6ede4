#include "support/free_endpoints.h"

#include <zmq.hpp>

namespace lumaro::test {

std::pair<std::string, std::string> FreeEndpoints() {
  zmq::context_t context;
  zmq::socket_t first(context, zmq::socket_type::rep);
  zmq::socket_t second(context, zmq::socket_type::rep);
  for (auto* probe : {&first, &second}) {
    probe->set(zmq::sockopt::linger, 0);
    probe->bind("tcp://127.0.0.1:*");
  }
  std::pair<std::string, std::string> endpoints{first.get(zmq::sockopt::last_endpoint),
                                                second.get(zmq::sockopt::last_endpoint)};
  first.close();
  second.close();
  context.close();
  return endpoints;
}

}  // namespace lumaro::test
