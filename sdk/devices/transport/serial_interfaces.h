#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/sensor/event_bus.h"
#include "devices/transport/device_interfaces.h"
#include "devices/transport/device_records.h"

namespace TsDevice::SerialPortUSB {

// The byte channel of a serial port device. Command exchange (`write`, then
// `read`) and streaming (after `startNotify`) exclude each other.
class ISPChannel {
 public:
  using DataBus = Utility::EventBus<const std::vector<std::uint8_t>&>;

  virtual ~ISPChannel() = default;
  virtual void startNotify() = 0;
  // Cancels the port's pending I/O when streaming was on.
  virtual void stopNotify() = 0;
  virtual std::weak_ptr<DataBus> eventBus() const = 0;
  // Blocks at most `timeout` seconds (no limit when 0 or less); true when written.
  virtual bool write(const std::vector<std::uint8_t>& data, const double& timeout) = 0;
  // Reads `count` bytes (at least one when negative) and inserts them into `out`
  // before `position`; blocks at most `timeout` seconds. False at once while streaming.
  virtual bool read(std::vector<std::uint8_t>& out, const std::size_t& position, const std::int32_t& count,
                    const double& timeout) = 0;
  virtual std::shared_ptr<RawChannelInfo> channelInfo() const = 0;
};

// A serial port device. Line settings: flow control 0 none, 1 software, 2
// hardware; parity 0 none, 1 odd, 2 even; stop bits 0 one, 1 one and a half, 2 two.
class ISPDevice : public IDevice<RawChannelInfo> {
 public:
  virtual std::vector<std::shared_ptr<ISPChannel>> channels() const = 0;
  virtual std::weak_ptr<ConnectionStateBus> connectionStateBus() const = 0;
  virtual DeviceId deviceId() const = 0;
  virtual bool setBaudRate(std::uint32_t rate) = 0;
  virtual std::uint32_t baudRate() const = 0;
  virtual bool setFlowControl(int value) = 0;
  virtual int flowControl() const = 0;
  virtual bool setParity(int value) = 0;
  virtual int parity() const = 0;
  virtual bool setStopBits(int value) = 0;
  virtual int stopBits() const = 0;
  virtual bool setCharacterSize(std::uint8_t bits) = 0;
  virtual std::uint8_t characterSize() const = 0;
  virtual bool isOpen() const = 0;
};

}  // namespace TsDevice::SerialPortUSB
