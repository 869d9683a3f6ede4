#pragma once

#include <cstdint>

namespace kestrel::network {

// The HTTP method of a request to the data collector. The upload queue stores
// the number; any number other than these is sent as DELETE. Records are added
// with POST and updated with PUT.
enum class RequestMethod : std::int32_t {
  Get = 0,
  Post = 1,
  Put = 2,
  Delete = 3,
};

}  // namespace kestrel::network
