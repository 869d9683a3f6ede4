#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace TsDevice {

// What a device reports through its Device Information service.
struct DeviceInfoRecord {
  std::uint8_t modelMajor = 0;
  std::uint8_t modelMinor = 0;
  std::uint32_t firmwareMajor = 0;
  std::uint32_t firmwareMinor = 0;
  std::uint32_t firmwarePatch = 0;
  std::uint32_t hardwareMajor = 0;
  std::uint32_t hardwareMinor = 0;
  std::uint32_t hardwarePatch = 0;
  // Cut to 16 characters and padded with zeros; a 16-character serial has no terminator.
  char serialNumber[16] = {};
};
static_assert(std::is_trivially_copyable_v<DeviceInfoRecord>);

namespace Utility {

// A whole record behind a short spin lock: a writer replaces it, a reader copies
// it, so nobody sees half an update. The lock is held for one copy only and no
// other lock is taken under it; readers never sleep.
template <class T>
class SpinLocked {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SpinLocked() = default;
  explicit SpinLocked(const T& value) : value_(value) {}
  SpinLocked(const SpinLocked&) = delete;
  SpinLocked& operator=(const SpinLocked&) = delete;

  // Replaces the held record; returns a copy of what was stored.
  T store(const T& value) {
    Guard guard(flag_);
    value_ = value;
    return value;
  }

  T load() const {
    Guard guard(flag_);
    return value_;
  }

 private:
  struct Guard {
    explicit Guard(std::atomic_flag& flag) : flag(flag) {
      while (flag.test_and_set(std::memory_order_acquire)) {
        while (flag.test(std::memory_order_relaxed)) {
        }
      }
    }
    ~Guard() { flag.clear(std::memory_order_release); }
    std::atomic_flag& flag;
  };

  mutable std::atomic_flag flag_;
  T value_{};
};

}  // namespace Utility

using DeviceInfoHolder = Utility::SpinLocked<DeviceInfoRecord>;

}  // namespace TsDevice
