#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/transport/ble_channel.h"

namespace lumaro::test {

// A GATT characteristic without a device: reads answer from a script, writes are
// recorded, notifications are pushed by the test on the calling thread. Any
// thread may use it.
class FakeBLEChannel final : public TsDevice::BLE::IBLEChannel {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Modes default to read, write and notify.
  explicit FakeBLEChannel(
      const TsDevice::Utility::UUID& characteristic, std::vector<std::int32_t> modes = {0, 1, 2},
      const TsDevice::Utility::UUID& service = TsDevice::Utility::UUID("00000000-0000-0000-0000-000000000000"));

  // Every read answers `value` once the scripted answers are used up.
  void setValue(const Bytes& value);
  void setValue(const std::string& text);
  // Answers for the next reads, in order; std::nullopt is a failed read.
  void scriptReads(std::vector<std::optional<Bytes>> answers);
  // Reads fail once the script is used up (until setValue).
  void failReads();
  void setWriteResult(bool result);

  // Delivers `bytes` to the subscribers on this thread, as the transport's
  // notification thread does; dropped while notifications are off.
  void push(const Bytes& bytes);

  int readCount() const;
  std::vector<Bytes> writes() const;
  int startNotifyCount() const;

  void startNotify() override;
  void stopNotify() override;
  bool isNotifying() const override;
  std::weak_ptr<NotificationBus> eventBus() const override { return bus_; }
  bool write(const Bytes& data) override;
  bool read(Bytes& out) const override;
  std::shared_ptr<TsDevice::BLE::RawChannelInfo> channelInfo() const override { return info_; }

 private:
  std::shared_ptr<TsDevice::BLE::RawChannelInfo> info_;
  std::shared_ptr<NotificationBus> bus_;
  mutable std::mutex mutex_;
  mutable std::deque<std::optional<Bytes>> script_;
  std::optional<Bytes> value_;
  mutable int reads_ = 0;
  std::vector<Bytes> writes_;
  bool writeResult_ = true;
  bool notifying_ = false;
  int startNotifies_ = 0;
};

// The Device Information service's four strings as fake channels.
struct FakeDeviceInformation {
  std::shared_ptr<FakeBLEChannel> serial;
  std::shared_ptr<FakeBLEChannel> model;
  std::shared_ptr<FakeBLEChannel> hardware;
  std::shared_ptr<FakeBLEChannel> firmware;

  FakeDeviceInformation(const std::string& serialText, const std::string& modelText, const std::string& hardwareText,
                        const std::string& firmwareText);
  TsDevice::BLE::ChannelMap channels() const;
};

}  // namespace lumaro::test
