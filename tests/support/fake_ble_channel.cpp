/*
 * Stands in for a GATT characteristic in tests: a read takes the next scripted answer or falls
 * back to a standing value, a write is stored and given a preset result, and pushed bytes reach
 * the notification bus only while notifying is on. One mutex guards the state that changes. A
 * helper type fills four such channels with device strings and hands them out as a map keyed by
 * characteristic UUID.
 */
#include "support/fake_ble_channel.h"

#include <stdexcept>

#include "devices/transport/device_info_strings.h"

namespace lumaro::test {

FakeBLEChannel::FakeBLEChannel(const TsDevice::Utility::UUID& characteristic, std::vector<std::int32_t> modes,
                               const TsDevice::Utility::UUID& service)
    : info_(std::make_shared<TsDevice::BLE::RawChannelInfo>(service, characteristic, modes)),
      bus_(std::make_shared<NotificationBus>(2048)) {}

void FakeBLEChannel::setValue(const Bytes& value) {
  std::lock_guard lock(mutex_);
  value_ = value;
}

void FakeBLEChannel::setValue(const std::string& text) { setValue(Bytes(text.begin(), text.end())); }

// Replaces answers still left from an earlier script instead of adding to them.
void FakeBLEChannel::scriptReads(std::vector<std::optional<Bytes>> answers) {
  std::lock_guard lock(mutex_);
  script_.assign(answers.begin(), answers.end());
}

// Clears only the standing value, so scripted answers still come first. A new channel starts in
// this same state.
void FakeBLEChannel::failReads() {
  std::lock_guard lock(mutex_);
  value_.reset();
}

void FakeBLEChannel::setWriteResult(bool result) {
  std::lock_guard lock(mutex_);
  writeResult_ = result;
}

void FakeBLEChannel::push(const Bytes& bytes) {
  {
    // The lock ends before notify, because a subscriber may call back into this channel and the
    // mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (!notifying_) return;
  }
  bus_->notify(bytes);
}

int FakeBLEChannel::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<FakeBLEChannel::Bytes> FakeBLEChannel::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int FakeBLEChannel::startNotifyCount() const {
  std::lock_guard lock(mutex_);
  return startNotifies_;
}

void FakeBLEChannel::startNotify() {
  if (!info_->hasMode(TsDevice::ChannelMode::Notify)) {
    throw std::runtime_error("Unable start notify: [" + info_->id() + "] [unsupported mode]");
  }
  std::lock_guard lock(mutex_);
  // Counts changes from off to on: start, start, stop, start gives 2.
  if (!notifying_) ++startNotifies_;
  notifying_ = true;
}

void FakeBLEChannel::stopNotify() {
  std::lock_guard lock(mutex_);
  notifying_ = false;
}

bool FakeBLEChannel::isNotifying() const {
  std::lock_guard lock(mutex_);
  return notifying_;
}

bool FakeBLEChannel::write(const Bytes& data) {
  std::lock_guard lock(mutex_);
  // The data is recorded even when the preset result is false.
  writes_.push_back(data);
  return writeResult_;
}

bool FakeBLEChannel::read(Bytes& out) const {
  std::lock_guard lock(mutex_);
  ++reads_;
  std::optional<Bytes> answer = value_;
  if (!script_.empty()) {
    // A scripted nullopt replaces the standing value too, so that read fails even after setValue.
    answer = script_.front();
    script_.pop_front();
  }
  if (!answer) return false;
  // Appends to the caller's buffer: 2 bytes already there plus a 3-byte answer leave 5. A failed
  // read leaves it untouched.
  out.insert(out.end(), answer->begin(), answer->end());
  return true;
}

FakeDeviceInformation::FakeDeviceInformation(const std::string& serialText, const std::string& modelText,
                                             const std::string& hardwareText, const std::string& firmwareText)
    : serial(std::make_shared<FakeBLEChannel>(TsDevice::BLE::kSerialNumberString)),
      model(std::make_shared<FakeBLEChannel>(TsDevice::BLE::kModelNumberString)),
      hardware(std::make_shared<FakeBLEChannel>(TsDevice::BLE::kHardwareRevisionString)),
      firmware(std::make_shared<FakeBLEChannel>(TsDevice::BLE::kFirmwareRevisionString)) {
  serial->setValue(serialText);
  model->setValue(modelText);
  hardware->setValue(hardwareText);
  firmware->setValue(firmwareText);
}

TsDevice::BLE::ChannelMap FakeDeviceInformation::channels() const {
  return {{TsDevice::BLE::kSerialNumberString, serial},
          {TsDevice::BLE::kModelNumberString, model},
          {TsDevice::BLE::kHardwareRevisionString, hardware},
          {TsDevice::BLE::kFirmwareRevisionString, firmware}};
}

}  // namespace lumaro::test
