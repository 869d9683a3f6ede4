/*
 * Turns raw headset packets into blocks of scaled, time-stamped frames and passes mode changes and
 * resistances on. ChooseDelegate picks a delegate for the sensor family and loads its
 * configuration; OnRawPacket then feeds it packets, and the delegate gathers samples until a block
 * is full and gives it back through DeliverBlock. The delegate's mutex_ guards its packet sizes,
 * pending samples and sample clock. Entering a signal mode restarts the delegate, so that time
 * stamps begin at the switch.
 */
#include "Source/Devices/eeg_data_source_tessaro.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"
#include "Source/Devices/ble_device.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"

namespace kestrel::device {

namespace {

// A sample's 13 bytes are one byte without a value plus four 3-byte channel values; ParseSamples
// steps by the same 13, so the two must change together.
constexpr TessaroModelParams kHeadphonesParams{13, 8, 4.5, 4};
constexpr TessaroModelParams kHeadbandModel1Params{13, 8, 2.4, 2};
constexpr TessaroModelParams kHeadbandParams{13, 8, 2.4, 4};
// The packet length is an 8-bit quantity: 13 * 19 + 4 = 251.
constexpr std::uint64_t kMaxSamplesPerPacket = 19;

std::vector<ChannelPair> Pairs(const char* a, const char* b, const char* c, const char* d) {
  return {{a, std::string(b)}, {c, std::string(d)}};
}

// The configuration store keys a configuration by its file name without ".json".
std::string ConfigKey(std::string_view fileName) { return std::filesystem::path(fileName).stem().string(); }

}  // namespace

// ---- delegate ----

EEGTessaroDeviceDelegate::EEGTessaroDeviceDelegate(const TessaroModelParams& params, std::vector<std::string> names,
                                                   EEGDataSourceTessaro& owner)
    : names_(std::move(names)), params_(params), owner_(owner), samplesPerPacket_(params.samplesPerPacket) {
  pendingSamples_.reserve(kBlockSamples);
  pendingTimePoints_.reserve(kBlockSamples);
}

EEGTessaroDeviceDelegate::~EEGTessaroDeviceDelegate() = default;

std::uint32_t EEGTessaroDeviceDelegate::GetChannelIndexByName(std::string_view name) const {
  // An unknown name gives names_.size(), not an exception: with four names the result is 4, so
  // callers have to compare it with the channel count.
  const auto found = std::find(names_.begin(), names_.end(), name);
  return static_cast<std::uint32_t>(found - names_.begin());
}

std::uint32_t EEGTessaroDeviceDelegate::GetDerivedChannelCount(bool paired) const {
  // Rounds down when only full pairs count and up otherwise: five channels give 2 or 3, four give
  // 2 either way.
  return (GetChannelCount() + (paired ? 0 : 1)) / 2;
}

EEGDataSource::SignalQualityParams EEGTessaroDeviceDelegate::GetSignalQualityParams() const {
  return {0.0001, 1.5e-10, 2e-10, 0.05, 1e-9};
}

std::uint32_t EEGTessaroDeviceDelegate::ReadPacketNumber(const std::uint8_t* bytes) const {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

std::int32_t EEGTessaroDeviceDelegate::LittleEndian24(const std::uint8_t* at) {
  std::uint32_t value = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16;
  // Bit 23 is the sign and is spread over the top byte: FF FF FF gives -1 and 00 00 80 gives
  // -8388608.
  if ((value & 0x800000u) != 0) value |= 0xFF000000u;
  return static_cast<std::int32_t>(value);
}

std::int32_t EEGTessaroDeviceDelegate::BigEndian24(const std::uint8_t* at) {
  // The high byte comes first here: 80 00 00 gives -8388608 and 7F FF FF gives 8388607.
  std::uint32_t value = std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]};
  if ((value & 0x800000u) != 0) value |= 0xFF000000u;
  return static_cast<std::int32_t>(value);
}

float EEGTessaroDeviceDelegate::ReadSample(const std::uint8_t* payload, std::size_t position) const {
  return static_cast<float>(LittleEndian24(payload + position) * Scale());
}

std::uint8_t EEGTessaroDeviceDelegate::SamplesPerPacket() const {
  std::lock_guard lock(mutex_);
  return samplesPerPacket_;
}

std::uint8_t EEGTessaroDeviceDelegate::SkipCount() const {
  std::lock_guard lock(mutex_);
  return skipCount_;
}

std::size_t EEGTessaroDeviceDelegate::ExpectedPacketSize() const {
  std::lock_guard lock(mutex_);
  return std::size_t{params_.bytesPerSample} * samplesPerPacket_ + params_.headerSize;
}

void EEGTessaroDeviceDelegate::LoadConfig() {
  auto& logger = owner_.DeviceLogger();
  std::uint8_t skip = 24;
  std::uint8_t perPacket = params_.samplesPerPacket;
  auto& configs = utils::Configs::Instance();
  const auto key = ConfigKey(GetConfigName());
  if (configs.Contains(key)) {
    const nlohmann::json config = configs.Get(key);
    try {
      // The keys are read in this order, so a samplesPerPacket of the wrong type still leaves the
      // configured skipSamples in force, while a wrong skipSamples leaves both defaults.
      skip = static_cast<std::uint8_t>(config.value("skipSamples", std::uint64_t{24}));
      const auto configured = config.value("samplesPerPacket", std::uint64_t{params_.samplesPerPacket});
      // Checked before the cast to 8 bits, which would turn 264 into 8; 0 would mean packets
      // without samples.
      if (configured > kMaxSamplesPerPacket || configured == 0) {
        logger.error("Tessaro Device config: samplesPerPacket {} does not fit a packet (1 to {}), {} kept", configured,
                     kMaxSamplesPerPacket, params_.samplesPerPacket);
      } else {
        perPacket = static_cast<std::uint8_t>(configured);
      }
      logger.debug("Config loaded for Tessaro Device:\n{}", config.dump());
    } catch (const nlohmann::json::exception& e) {
      logger.error("Failed to read Tessaro Device config: {}", e.what());
    }
  }
  // The configuration is read without the lock and the results are stored together under it, so a
  // packet is parsed with either the old sizes or the new ones.
  std::lock_guard lock(mutex_);
  skipCount_ = skip;
  samplesPerPacket_ = perPacket;
  payload_.assign(std::size_t{params_.bytesPerSample} * samplesPerPacket_, 0);
}

void EEGTessaroDeviceDelegate::ParseDataPacket(const std::uint8_t* bytes, std::size_t length) {
  EEGBlock block;
  std::vector<std::int64_t> timePoints;
  {
    std::lock_guard lock(mutex_);
    const std::size_t payloadSize = std::size_t{params_.bytesPerSample} * samplesPerPacket_;
    const std::size_t expected = payloadSize + params_.headerSize;
    // A longer packet passes and its extra bytes are ignored; a shorter one is dropped whole,
    // which leaves the pending samples and the sample clock as they were.
    if (bytes == nullptr || length < expected) {
      auto& logger = owner_.DeviceLogger();
      logger.error("Data characteristic received, bytes {}, expected {}", length, expected);
      logger.error("ParseDataPacket");
      return;
    }
    payload_.resize(payloadSize);
    std::memcpy(payload_.data(), bytes + params_.headerSize, payloadSize);
    AppendSamples(ParseSamples(payload_.data()));
    // A block is whatever is pending once kBlockSamples is reached, so with 8 samples per packet
    // it can be up to 7 longer.
    if (pendingSamples_.size() < kBlockSamples) return;
    block = std::exchange(pendingSamples_, {});
    timePoints = std::exchange(pendingTimePoints_, {});
    pendingSamples_.reserve(kBlockSamples);
    pendingTimePoints_.reserve(kBlockSamples);
  }
  // Called after the lock is released, so a receiver may ask the delegate for its sizes without
  // waiting on a mutex_ its own thread holds.
  owner_.DeliverBlock(std::move(block), std::move(timePoints));
}

EEGBlock EEGTessaroDeviceDelegate::ParseSamples(const std::uint8_t* payload) const {
  const auto channels = GetChannelCount();
  EEGBlock samples;
  samples.reserve(samplesPerPacket_);
  std::size_t position = 1;  // each sample starts with one byte that carries no value
  // With four channels the first sample's values start at bytes 1, 4, 7 and 10; byte 13 leads the
  // next sample, whose values start at 14. The caller holds mutex_, which guards
  // samplesPerPacket_.
  for (std::uint8_t s = 0; s < samplesPerPacket_; ++s) {
    EEGFrame frame(channels);
    for (std::uint32_t c = 0; c < channels; ++c) frame[c] = ReadSample(payload, position + 3 * c);
    samples.push_back(std::move(frame));
    position += 3 * channels + 1;
  }
  return samples;
}

void EEGTessaroDeviceDelegate::AppendSamples(EEGBlock samples) {
  // A clock still unset (no restart before the first packet) starts now, not in 1970.
  if (sampleClock_ == 0) sampleClock_ = utils::ToTicks(utils::GetClock().Now());
  // Converts seconds to ticks: a period of 0.004 s gives 40,000, so stamps lie 4,000 microseconds
  // apart. They follow the count of samples, not the arrival of packets.
  const auto step = static_cast<std::int64_t>(samplePeriod_ * 1e7);
  for (auto& sample : samples) {
    pendingTimePoints_.push_back(sampleClock_ / 10);
    pendingSamples_.push_back(std::move(sample));
    sampleClock_ += step;
  }
}

void EEGTessaroDeviceDelegate::Restart() {
  // The lock keeps the clearing out of the middle of a packet. The partial block is dropped so
  // that no block mixes samples from before and after the restart.
  std::lock_guard lock(mutex_);
  pendingSamples_.clear();
  pendingTimePoints_.clear();
  sampleClock_ = utils::ToTicks(utils::GetClock().Now());
}

// The names stand in the order of the values in a sample: ParseSamples fills frames by position,
// and GetChannelIndexByName returns that position.
EEGOrvaneHeadphonesDevice::EEGOrvaneHeadphonesDevice(EEGDataSourceTessaro& owner)
    : EEGTessaroDeviceDelegate(kHeadphonesParams, {"A1", "C3", "C4", "A2"}, owner) {}

std::vector<ChannelPair> EEGOrvaneHeadphonesDevice::GetChannelPairs(bool) const {
  return Pairs("A1", "C3", "A2", "C4");
}

EEGDataSource::SignalQualityParams EEGOrvaneHeadphonesDevice::GetSignalQualityParams() const {
  auto params = EEGTessaroDeviceDelegate::GetSignalQualityParams();
  // The second value goes from 1.5e-10 to 9.9e-9 and the fifth from 1e-9 to 5e-9; the others stay
  // as in the base.
  params[1] *= 66;
  params[4] *= 5;
  return params;
}

EEGTessaroHeadBandDevice::EEGTessaroHeadBandDevice(EEGDataSourceTessaro& owner)
    : EEGTessaroDeviceDelegate(kHeadbandModel1Params, {"O1", "T3", "T4", "O2"}, owner) {}

std::vector<ChannelPair> EEGTessaroHeadBandDevice::GetChannelPairs(bool) const { return Pairs("O1", "T3", "O2", "T4"); }

std::uint32_t EEGTessaroHeadBandDevice::ReadPacketNumber(const std::uint8_t* bytes) const {
  // Two bytes, high one first, where the base reads four, low one first: 01 02 gives 258 here.
  return std::uint32_t{bytes[0]} << 8 | std::uint32_t{bytes[1]};
}

float EEGTessaroHeadBandDevice::ReadSample(const std::uint8_t* payload, std::size_t position) const {
  return static_cast<float>(BigEndian24(payload + position) * Scale());
}

EEGTessaroHeadBandDeviceNew::EEGTessaroHeadBandDeviceNew(EEGDataSourceTessaro& owner)
    : EEGTessaroDeviceDelegate(kHeadbandParams, {"O1", "T3", "T4", "O2"}, owner) {}

std::vector<ChannelPair> EEGTessaroHeadBandDeviceNew::GetChannelPairs(bool) const {
  return Pairs("O1", "T3", "O2", "T4");
}

// ---- source ----

std::atomic<std::uint32_t> EEGDataSourceTessaro::packetCounter_{0};

EEGDataSourceTessaro::EEGDataSourceTessaro(DeviceManager& manager, BLEDevice* device)
    : EEGDataSource(manager, device), logger_(utils::CreateLogger("EEGDataSource")) {}

EEGDataSourceTessaro::~EEGDataSourceTessaro() = default;

spdlog::logger& EEGDataSourceTessaro::DeviceLogger() const { return device_->GetLogger(); }

std::vector<std::string> EEGDataSourceTessaro::GetChannelNames() const {
  if (!delegate_) {
    // Answers even without a delegate, unlike the getters below, which need ChooseDelegate to have
    // picked one.
    logger_.error("[GetChannelNames] Real device not created");
    return {"O1", "C3", "CZ", "PZ", "O2", "C4", "FZ"};
  }
  return delegate_->GetChannelNames();
}

std::vector<ChannelPair> EEGDataSourceTessaro::GetChannelPairs(bool onlyFullPairs) const {
  return delegate_->GetChannelPairs(onlyFullPairs);
}

std::uint32_t EEGDataSourceTessaro::GetChannelIndexByName(std::string_view name) const {
  return delegate_->GetChannelIndexByName(name);
}

std::uint32_t EEGDataSourceTessaro::GetChannelCount() const { return delegate_->GetChannelCount(); }

std::uint32_t EEGDataSourceTessaro::GetPairCount(bool onlyFullPairs) const {
  return delegate_->GetDerivedChannelCount(onlyFullPairs);
}

EEGDataSource::SignalQualityParams EEGDataSourceTessaro::GetQualityParameters() const {
  return delegate_->GetSignalQualityParams();
}

void EEGDataSourceTessaro::Reset() { delegate_->Restart(); }

std::string_view EEGDataSourceTessaro::GetConfigName() const { return delegate_->GetConfigName(); }

DeviceType EEGDataSourceTessaro::GetDeviceType() const { return delegate_->GetDeviceType(); }

void EEGDataSourceTessaro::ChooseDelegate(const _SensorInfo& info) {
  std::unique_ptr<EEGTessaroDeviceDelegate> chosen;
  if (info.family == SensorFamilyHeadphones2) {
    chosen = std::make_unique<EEGOrvaneHeadphonesDevice>(*this);
  } else if (info.family == SensorFamilyHeadband && info.model == 1) {
    // Model 1 has to be tested before the general headband case, which would otherwise take it.
    chosen = std::make_unique<EEGTessaroHeadBandDevice>(*this);
  } else if (info.family == SensorFamilyHeadband) {
    chosen = std::make_unique<EEGTessaroHeadBandDeviceNew>(*this);
  } else {
    // delegate_ is left as it was, so an earlier choice stays in force.
    logger_.error("Uncased SensorFamily");
    return;
  }
  delegate_ = std::move(chosen);
  delegate_->LoadConfig();
}

void EEGDataSourceTessaro::OnRawPacket(const std::uint8_t* bytes, std::size_t length) {
  // fetch_add returns the count before this packet, hence the 1. The counter is shared, so the
  // number covers the packets of all sources.
  const auto count = packetCounter_.fetch_add(1) + 1;
  if (count % 100 == 0) logger_.debug("Receive raw packet [size]:[{}] [number]:[{}]", length, count);
  if (!delegate_) {
    logger_.error("m_deviceDelegate is nullptr");
    return;
  }
  delegate_->ParseDataPacket(bytes, length);
}

void EEGDataSourceTessaro::OnDeviceStateChanged(std::uint8_t mode) {
  // The swap stores the new mode and yields the old one, so a repeated status is only logged and
  // neither restarts the delegate nor reaches the device. An unknown mode is stored as well.
  const auto previous = mode_.exchange(mode);
  if (previous != mode) {
    logger_.info("OnDeviceStateChanged");
    BLEOperationMode mapped{};
    const char* text = "";
    switch (mode) {
      case 1: mapped = BLEOperationMode::PowerDown; break;
      case 2: mapped = BLEOperationMode::Idle; break;
      case 3:
        mapped = BLEOperationMode::Signal;
        text = "[Signal]";
        // Done before OnModeChanged, so leftovers are gone and the sample clock is set when the
        // device hears of the signal mode.
        if (delegate_) delegate_->Restart();
        break;
      case 4:
        mapped = BLEOperationMode::Resistance;
        text = "[Resist]";
        break;
      case 5:
        mapped = BLEOperationMode::SignalAndResistance;
        text = "[SignalResist]";
        if (delegate_) delegate_->Restart();
        break;
      default: logger_.error("OnDeviceStateChanged - changed to wrong status [Mode][{}]", mode); return;
    }
    logger_.info("DeviceStateChanged to {}", text);
    device_->OnModeChanged(mapped);
  }
  logger_.info("Received status [Mode][{}]", mode);
}

void EEGDataSourceTessaro::callBackRawResistance(std::vector<float> values) {
  if (!delegate_) {
    logger_.error("callBackRawResistance device not created");
    return;
  }
  {
    // The copy is kept before values is moved from below, and the lock ends before the handler
    // runs, so a handler may call LastResistances.
    std::lock_guard lock(resistancesMutex_);
    lastResistances_ = values;
  }
  OnResistanceData(EEGBlock{std::move(values)});
}

std::vector<float> EEGDataSourceTessaro::LastResistances() const {
  std::lock_guard lock(resistancesMutex_);
  return lastResistances_;
}

}  // namespace kestrel::device
