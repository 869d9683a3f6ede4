#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/sensor/uuid.h"
#include "devices/transport/device_records.h"

namespace TsDevice::BLE {

using ByteSequence = std::vector<std::uint8_t>;

// The scan record of one advertiser: identity, advertised name, the parameters
// "ServicesUUIDs", "DataSections" and "ManufacturerData", and the signal
// strength, time and flags of what was heard. Copies share the identity and the
// parameter objects; the scanner never changes a record it has handed out.
class DeviceInfo final : public IDeviceInfo {
 public:
  DeviceInfo(std::shared_ptr<IDeviceId> id, std::string name, DeviceParamMap params, std::int32_t rssi,
             std::chrono::nanoseconds lastSeen, std::uint8_t advertisementFlags)
      : id_(std::move(id)),
        name_(std::move(name)),
        params_(std::move(params)),
        rssi_(rssi),
        lastSeen_(lastSeen),
        advertisementFlags_(advertisementFlags) {}

  std::shared_ptr<IDeviceId> id() const override { return id_; }
  std::string name() const override { return name_; }
  DeviceParamMap params() const override { return params_; }
  // Read-only view of the table, without a copy.
  const DeviceParamMap& paramTable() const { return params_; }
  // dBm of the last advertisement heard.
  std::int32_t rssi() const { return rssi_; }
  // Monotonic time (queue clock) of the last advertisement heard.
  std::chrono::nanoseconds lastSeen() const { return lastSeen_; }
  // Flags of the first advertisement heard (bit 1: general discoverable); 0 without flags.
  std::uint8_t advertisementFlags() const { return advertisementFlags_; }

 private:
  std::shared_ptr<IDeviceId> id_;
  std::string name_;
  DeviceParamMap params_;
  std::int32_t rssi_;
  std::chrono::nanoseconds lastSeen_;
  std::uint8_t advertisementFlags_;
};

// Advertised service UUIDs; text: one UUID per line.
class DeviceParamServicesUUID final : public IDeviceParam {
 public:
  explicit DeviceParamServicesUUID(std::vector<Utility::UUID> uuids) : uuids_(std::move(uuids)) {}
  std::string toString() const override;
  const std::vector<Utility::UUID>& uuids() const { return uuids_; }

 private:
  std::vector<Utility::UUID> uuids_;
};

// Advertisement data sections (byte 0 the data type, then the data); text: one
// section per line, each byte as the character of that value, bytes apart by one space.
class DeviceParamDataSections final : public IDeviceParam {
 public:
  explicit DeviceParamDataSections(std::vector<ByteSequence> sections) : sections_(std::move(sections)) {}
  std::string toString() const override;
  const std::vector<ByteSequence>& sections() const { return sections_; }

 private:
  std::vector<ByteSequence> sections_;
};

// Manufacturer data by company identifier: the distinct contents heard, in order
// of arrival. Text: one line per company, "[<id>][<bytes> <> <bytes>]".
class DeviceParamManufacturerData final : public IDeviceParam {
 public:
  using Companies = std::map<std::int32_t, std::vector<ByteSequence>>;
  explicit DeviceParamManufacturerData(Companies companies) : companies_(std::move(companies)) {}
  std::string toString() const override;
  const Companies& companies() const { return companies_; }

 private:
  Companies companies_;
};

// Decoders of the maker's manufacturer data (company identifiers 0xFFFF, then
// 0xFFFE). Each returns false and leaves its output alone when nothing valid is found.
bool advertisedProductCode(const IDeviceInfo& info, std::uint8_t& family, std::uint8_t& model);
bool advertisedPairingFlag(const IDeviceInfo& info, bool& pairing);
bool advertisedSerialNumber(const IDeviceInfo& info, std::string& serial);

}  // namespace TsDevice::BLE
