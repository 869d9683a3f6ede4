#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/sensor/uuid.h"
#include "devices/transport/device_address.h"

// Identity, scan-result, channel and parameter records of the device layer.
// All are immutable values held by std::shared_ptr; none does any I/O, and any
// thread may read them without a lock.
namespace TsDevice {

class IDeviceId {
 public:
  virtual std::string toString() const = 0;
  virtual ~IDeviceId() = default;
};

class IDeviceParam {
 public:
  virtual std::string toString() const = 0;
  virtual ~IDeviceParam() = default;
};

using DeviceParamMap = std::map<std::string, std::shared_ptr<IDeviceParam>>;

class IDeviceInfo {
 public:
  virtual std::shared_ptr<IDeviceId> id() const = 0;
  virtual std::string name() const = 0;
  virtual DeviceParamMap params() const = 0;
  virtual ~IDeviceInfo() = default;
};

class IRawChannelInfo {
 public:
  virtual ~IRawChannelInfo() = default;
  virtual std::string id() const = 0;
  virtual std::vector<std::int32_t> modes() const = 0;
  // True when `mode` is in the list (false for an empty list).
  virtual bool hasMode(const std::int32_t& mode) const = 0;
};

// The values stored in a channel's mode list.
enum ChannelMode : std::int32_t {
  Read = 0,
  Write = 1,
  Notify = 2,
};

namespace BLE {

class DeviceId final : public IDeviceId {
 public:
  explicit DeviceId(const DeviceAddress& address) : address_(address) {}
  // Throws what parseDeviceAddress throws.
  explicit DeviceId(const std::string& addressText) : address_(parseDeviceAddress(addressText)) {}

  std::string toString() const override { return deviceAddressText(address_); }
  const DeviceAddress& address() const { return address_; }
  bool operator==(const DeviceId& other) const { return address_ == other.address_; }

 private:
  DeviceAddress address_;
};

class RawChannelInfo final : public IRawChannelInfo {
 public:
  RawChannelInfo(const Utility::UUID& serviceUuid, const Utility::UUID& characteristicUuid,
                 const std::vector<std::int32_t>& modes)
      : serviceUuid_(serviceUuid), characteristicUuid_(characteristicUuid), modes_(modes) {}

  // The characteristic UUID's text.
  std::string id() const override { return characteristicUuid_.toString(); }
  std::vector<std::int32_t> modes() const override { return modes_; }
  bool hasMode(const std::int32_t& mode) const override;
  const Utility::UUID& serviceUuid() const { return serviceUuid_; }
  const Utility::UUID& characteristicUuid() const { return characteristicUuid_; }

 private:
  Utility::UUID serviceUuid_;
  Utility::UUID characteristicUuid_;
  std::vector<std::int32_t> modes_;
};

}  // namespace BLE

namespace SerialPortUSB {

class DeviceId final : public IDeviceId {
 public:
  DeviceId(std::uint16_t vendorId, std::uint16_t productId, std::string portName, std::string instanceId)
      : vendorId_(vendorId),
        productId_(productId),
        portName_(std::move(portName)),
        instanceId_(std::move(instanceId)) {}

  // "10C4::EA60::<port>::<instance>", ids as four upper-case hexadecimal digits.
  std::string toString() const override;
  std::uint16_t vendorId() const { return vendorId_; }
  std::uint16_t productId() const { return productId_; }
  std::string portName() const { return portName_; }
  const std::string& instanceId() const { return instanceId_; }

 private:
  std::uint16_t vendorId_;
  std::uint16_t productId_;
  std::string portName_;
  std::string instanceId_;
};

class DeviceInfo final : public IDeviceInfo {
 public:
  // The identity is copied into a new shared object that every holder of `id` shares.
  DeviceInfo(const DeviceId& id, std::string name, const DeviceParamMap& params)
      : id_(std::make_shared<DeviceId>(id)), name_(std::move(name)), params_(params) {}

  std::shared_ptr<IDeviceId> id() const override { return id_; }
  std::string name() const override { return name_; }
  DeviceParamMap params() const override { return params_; }

 private:
  std::shared_ptr<DeviceId> id_;
  std::string name_;
  DeviceParamMap params_;
};

class RawChannelInfo final : public IRawChannelInfo {
 public:
  RawChannelInfo(std::string id, const std::vector<std::int32_t>& modes) : id_(std::move(id)), modes_(modes) {}

  std::string id() const override { return id_; }
  std::vector<std::int32_t> modes() const override { return modes_; }
  bool hasMode(const std::int32_t& mode) const override;

 private:
  std::string id_;
  std::vector<std::int32_t> modes_;
};

// The five line settings of a serial port as device parameters. Keys in a
// DeviceInfo: "BaudRate", "CharacterSize", "FlowControl", "Parity", "StopBits".
class DeviceParamBaudRate final : public IDeviceParam {
 public:
  explicit DeviceParamBaudRate(const std::int32_t& value) : value_(value) {}
  std::string toString() const override;  // decimal
 private:
  std::int32_t value_;
};

class DeviceParamCharacterSize final : public IDeviceParam {
 public:
  explicit DeviceParamCharacterSize(const std::int32_t& value) : value_(value) {}
  std::string toString() const override;  // decimal
 private:
  std::int32_t value_;
};

// Flow control, parity and stop bits are numbered 0, 1, 2; a value outside the
// numbering reads and is set as 0.
inline std::int32_t lineOptionValue(std::int32_t value) { return value == 1 || value == 2 ? value : 0; }

class DeviceParamFlowControl final : public IDeviceParam {
 public:
  explicit DeviceParamFlowControl(const std::int32_t& value) : value_(value) {}
  std::string toString() const override;  // "None", "Software", "Hardware", "Unknown"
 private:
  std::int32_t value_;
};

class DeviceParamParity final : public IDeviceParam {
 public:
  explicit DeviceParamParity(const std::int32_t& value) : value_(value) {}
  std::string toString() const override;  // "None", "Odd", "Even", "Unknown"
 private:
  std::int32_t value_;
};

class DeviceParamStopBits final : public IDeviceParam {
 public:
  explicit DeviceParamStopBits(const std::int32_t& value) : value_(value) {}
  std::string toString() const override;  // "One", "OnePointFive", "Two", "Unknown"
 private:
  std::int32_t value_;
};

}  // namespace SerialPortUSB
}  // namespace TsDevice

template <>
struct std::hash<TsDevice::BLE::DeviceId> {
  std::size_t operator()(const TsDevice::BLE::DeviceId& id) const noexcept {
    return std::hash<TsDevice::BLE::DeviceAddress>{}(id.address());
  }
};
