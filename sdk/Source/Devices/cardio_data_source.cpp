/*
 * Decodes PPG packets into scaled floating-point samples and gathers them into time-stamped blocks
 * for the device manager. OnPPGPacket unpacks the readings and passes them to PushSamples, which
 * keeps the running sample clock and two buffers that grow in step. Initialize has to accept the
 * sensor's family first, since it installs the handler that takes the blocks.
 */
#include "Source/Devices/cardio_data_source.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "Include/Utils/time.h"
#include "Source/Devices/ble_device.h"
#include "Source/Devices/device_manager.h"

namespace kestrel::device {

namespace {

constexpr double kSampleScale = 0.4 / 8'388'607.0;
// Eight readings six bytes apart start at offsets 7, 13 and so on up to 49, so the last one ends
// at byte 51, the final byte of a 52-byte packet.
constexpr std::size_t kFirstSampleByte = 7;
constexpr std::size_t kSampleStride = 6;

// The signed 24-bit little-endian integer at `at`.
std::int32_t ReadInt24(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  const std::uint32_t raw = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
                            (static_cast<std::uint32_t>(bytes[at + 2]) << 16U);
  // Shifting left by 8 moves bit 23 into the sign bit, and the signed shift back copies it down:
  // FF FF FF becomes 0xFFFFFF00, then -1.
  return static_cast<std::int32_t>(raw << 8U) >> 8;
}

}  // namespace

CardioDataSource::CardioDataSource(DeviceManager& manager, BLEDevice* device) : manager_(manager), device_(device) {}

CardioDataSource::~CardioDataSource() = default;

StreamMode CardioDataSource::GetStreamMode() const { return streamMode_; }

void CardioDataSource::Initialize(const _SensorInfo& info) {
  if (info.family != SensorFamilyHeadphones2 && info.family != SensorFamilyHeadband) {
    manager_.GetLogger().error("Unknown cardio data source");
    return;
  }
  reportedSamplePeriod_ = samplePeriod_;
  reportedSampleRate_ = 100;
  blockHandler_ = [this](event::EEGTimeData&& block) { manager_.OnPPGData(std::move(block)); };
}

void CardioDataSource::OnPPGPacket(const std::vector<std::uint8_t>& packet) {
  if (packet.size() != kPacketSize) {
    manager_.GetLogger().error("Receive wrong ppg packet size [{}]", packet.size());
    if (packet.size() < kPacketSize) {
      return;  // the eight samples cannot all be read from it
    }
  }
  EEGBlock frames;
  frames.reserve(kSamplesPerPacket);
  for (std::size_t i = 0; i < kSamplesPerPacket; ++i) {
    const auto code = ReadInt24(packet, kFirstSampleByte + kSampleStride * i);
    frames.push_back({static_cast<float>(static_cast<double>(code) * kSampleScale)});
  }
  PushSamples(std::move(frames));
}

void CardioDataSource::PushSamples(EEGBlock frames) {
  if (nextSampleTime_ == 0) {
    nextSampleTime_ = utils::ToTicks(utils::Now());
  }
  const auto step = static_cast<std::int64_t>(std::trunc(samplePeriod_ * static_cast<double>(utils::kTicksPerSecond)));
  for (auto& frame : frames) {
    // Ticks of 100 ns divided by 10 give microseconds, so neighbouring stamps differ by 10,000.
    timePoints_.push_back(nextSampleTime_ / 10);
    samples_.push_back(std::move(frame));
    nextSampleTime_ += step;
  }
  if (samples_.size() < kMinBlock) {
    return;
  }
  if (!blockHandler_) {
    // The sensor's family was refused: nobody takes the block.
    samples_.clear();
    timePoints_.clear();
    return;
  }
  event::EEGTimeData block{device_ != nullptr ? device_->GetDeviceId() : std::string(), std::move(samples_),
                           std::move(timePoints_)};
  // A moved-from vector has unspecified content, so both are cleared to start the next block empty
  // and equally long.
  samples_.clear();
  timePoints_.clear();
  blockHandler_(std::move(block));
}

}  // namespace kestrel::device
