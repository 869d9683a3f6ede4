// The Pelmora protocol's accessors: copies of the held state, the electrode
// table and the buses.

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "devices/protocols/pelmora/pelmora_ble_members.h"

namespace TsDevice::Pelmora {

// Builds the channel list from a fixed table; only the referent group depends on `referentMode`.
std::vector<EEGChannelInfo> pelmoraChannels(std::uint8_t referentMode) {
  struct Row {
    const char* name;
    std::int32_t group;  // 0, 1: referent group; 2: a D channel
    std::uint8_t electrodeId;
  };
  // The row's position becomes the channel index, so the order matters. It is separate from the
  // electrode id: O2 has index 8 and electrode 16, D3 index 18 and electrode 24.
  static constexpr Row kTable[kChannelCount] = {
      {"O1", 0, 1},   {"P3", 0, 2},  {"C3", 0, 3},  {"F3", 0, 4},  {"Fp1", 0, 5}, {"T5", 0, 6},
      {"T3", 0, 7},   {"F7", 0, 8},  {"O2", 1, 16}, {"P4", 1, 15}, {"C4", 1, 14}, {"F4", 1, 13},
      {"Fp2", 1, 12}, {"T6", 1, 11}, {"T4", 1, 10}, {"F8", 1, 9},  {"D1", 2, 17}, {"D2", 2, 18},
      {"D3", 2, 24},  {"OZ", 0, 19}, {"PZ", 0, 20}, {"CZ", 0, 21}, {"FZ", 1, 22}, {"FpZ", 1, 23},
  };
  std::vector<EEGChannelInfo> channels;
  channels.reserve(kChannelCount);
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const auto& row = kTable[i];
    // Mode 2 keeps the groups of the table, any other mode puts the channels of groups 0 and 1
    // into 3. Fp2 gets 1 in mode 2 and 3 in mode 1, while D1 gets 2 in both.
    const std::int32_t referent = row.group == 2 || referentMode == 2 ? row.group : 3;
    channels.push_back({row.name, static_cast<std::uint8_t>(i), referent, row.electrodeId});
  }
  return channels;
}

std::string serialNumberText(const DeviceInfoRecord& record) {
  // The length is bounded by the field, so a serial number that fills it without a terminating
  // zero is still read correctly.
  return std::string(record.serialNumber, strnlen(record.serialNumber, sizeof(record.serialNumber)));
}

OpResult PelmoraBleProtocol::readSerialNumber(std::string& serial) const {
  serial = serialNumberText(m_->deviceInfo.load());
  return {};
}

// Touches no held state and takes no lock.
OpResult PelmoraBleProtocol::readConstantOne(std::int32_t& value) {
  value = 1;
  return {};
}

// Gives the same value as `readFrequencyCode`, but the exclusive lock also waits for shared
// readers to finish and keeps new ones out meanwhile.
OpResult PelmoraBleProtocol::readFrequencyCodeExclusive(std::uint8_t& code) const {
  std::unique_lock lock(m_->stateLock);
  code = m_->ampParams.frequency;
  return {};
}

// Mode commands hold `stateLock` exclusively while they wait for the device, so this and the other
// locked readers can block until such a command ends.
OpResult PelmoraBleProtocol::readFrequencyCode(std::uint8_t& code) const {
  std::shared_lock lock(m_->stateLock);
  code = m_->ampParams.frequency;
  return {};
}

// The list is built anew on each call from the referent mode that `writeAmplifierParam` last
// stored.
OpResult PelmoraBleProtocol::readChannelsConfig(std::vector<EEGChannelInfo>& channels) const {
  std::shared_lock lock(m_->stateLock);
  channels = pelmoraChannels(m_->ampParams.referentMode);
  return {};
}

// The word stored by `writeStartArgument`, which goes to the device when measuring is switched on.
OpResult PelmoraBleProtocol::readStartArgument(std::uint32_t& value) const {
  std::shared_lock lock(m_->stateLock);
  value = m_->statusWord;
  return {};
}

// Takes the lock and so waits for a running command; `loadFSStatus` returns the same held status
// without waiting.
OpResult PelmoraBleProtocol::readFSStatus(_PelmoraFSStatus& status) const {
  std::shared_lock lock(m_->stateLock);
  status = m_->fsStatus.load();
  return {};
}

OpResult PelmoraBleProtocol::readDeviceInfo(DeviceInfoRecord& record) const {
  record = m_->deviceInfo.load();
  return {};
}

// Read without `stateLock`, so a running command does not delay it.
std::int32_t PelmoraBleProtocol::readBatteryPower() const { return m_->batteryLevel; }

OpResult PelmoraBleProtocol::readModelMajor(std::uint8_t& model) const {
  model = m_->deviceInfo.load().modelMajor;
  return {};
}

OpResult PelmoraBleProtocol::readAmpModeValue(std::uint8_t& mode) const {
  std::shared_lock lock(m_->stateLock);
  mode = ampModeCode(m_->ampMode);
  return {};
}

OpResult PelmoraBleProtocol::readAmplifierParam(AmplifierParam& param) const {
  std::shared_lock lock(m_->stateLock);
  param = m_->ampParams;
  return {};
}

// ------------------------------------------------------------------ state and buses

DevAmpStatus PelmoraBleProtocol::ampMode() const { return m_->ampMode; }
// 0 while resistance measurement is off, 1 for simple and 2 for complex, as last accepted by the
// device.
std::uint8_t PelmoraBleProtocol::resistActive() const { return m_->resistActive; }
std::uint8_t PelmoraBleProtocol::batteryLevel() const { return m_->batteryLevel; }
std::uint32_t PelmoraBleProtocol::statusWord() const { return m_->statusWord; }

// Copied under the lock, so the caller cannot get a mixture of old and new fields while
// `writeAmplifierParam` stores them.
AmplifierParam PelmoraBleProtocol::amplifierParam() const {
  std::shared_lock lock(m_->stateLock);
  return m_->ampParams;
}

DeviceInfoRecord PelmoraBleProtocol::deviceInfo() const { return m_->deviceInfo.load(); }
_PelmoraFSStatus PelmoraBleProtocol::loadFSStatus() const { return m_->fsStatus.load(); }
// Hands out the shared object itself, not a copy: a later `writeAmplifierParam` changes what the
// holder sees.
std::shared_ptr<SignalProcessParam> PelmoraBleProtocol::signalParams() const { return m_->signalParams; }
// Returned by value, as are the parameters and features, so changes made by the caller do not
// reach the held set.
std::set<std::int32_t> PelmoraBleProtocol::supportedCommands() const { return m_->supportedCommands; }
std::unordered_map<std::int32_t, std::int32_t> PelmoraBleProtocol::supportedParameters() const {
  return m_->supportedParameters;
}
std::set<std::int32_t> PelmoraBleProtocol::supportedFeatures() const { return m_->supportedFeatures; }

// This and the following buses are references into the shared members and must not be used after
// those are gone.
PelmoraBleProtocol::BatteryBus& PelmoraBleProtocol::batteryChanged() { return m_->batteryChanged; }
PelmoraBleProtocol::AmpModeBus& PelmoraBleProtocol::ampModeChanged() { return m_->ampModeChanged; }
PelmoraBleProtocol::SignalResistBus& PelmoraBleProtocol::signalResistData() { return m_->signalResistData; }
PelmoraBleProtocol::SignalBus& PelmoraBleProtocol::signalData() { return m_->signalData; }
PelmoraBleProtocol::ResistBus& PelmoraBleProtocol::resistData() { return m_->resistData; }
PelmoraBleProtocol::RawBus& PelmoraBleProtocol::rawData() { return m_->rawData; }
PelmoraBleProtocol::FSStatusBus& PelmoraBleProtocol::fsStatusChanged() { return m_->fsStatusChanged; }
PelmoraBleProtocol::FileStreamBus& PelmoraBleProtocol::fileStreamData() { return m_->fileStreamData; }
PelmoraBleProtocol::CommandResultBus& PelmoraBleProtocol::fsCommandResults() { return m_->fsCommandResults; }
PelmoraBleProtocol::FileListBus& PelmoraBleProtocol::fileListReady() { return m_->fileListReady; }

}  // namespace TsDevice::Pelmora
