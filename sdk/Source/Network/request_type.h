#pragma once

#include <cstdint>

namespace kestrel::network {

// The kind of a JSON upload to the data collector: 1 adds a record, 2 updates
// one. The numbers are the HTTP methods the uploader sends them with (POST, PUT).
enum class RequestType : std::int32_t {
  Add = 1,
  Update = 2,
};

}  // namespace kestrel::network
