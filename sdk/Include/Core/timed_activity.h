#pragma once

#include <cstdint>

namespace kestrel::client {

// An activity code chosen by the application; the library passes it on unchanged.
enum class UserActivity : std::uint8_t {};

// One activity mark of a session: when it was set (the server's system-clock
// time) and which activity.
struct TimedActivity {
  std::int64_t timestamp = 0;
  UserActivity activity{};
};

}  // namespace kestrel::client
