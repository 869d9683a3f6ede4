#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "Source/Devices/eeg_data_source.h"
#include "devices/sensor/sensor_types.h"

namespace kestrel::device {

class EEGDataSourceTessaro;

// The packet layout and scaling of one headset model.
struct TessaroModelParams {
  std::uint8_t bytesPerSample;
  std::uint8_t samplesPerPacket;  // the default; the model's configuration may change it
  double referenceVoltage;        // volts
  std::uint8_t headerSize;        // bytes before the first sample
};

// Everything of the sensor device's EEG that depends on the headset model: the
// channels, the raw packet layout and the time stamps. Packets are parsed on the
// transport's notification thread; Restart also comes from the manager's and the
// sensor layer's threads, so the pending block, the payload and the sample clock
// are kept under one lock. A block of 25 or more samples goes to the owner's
// manager (event 2) outside that lock.
class EEGTessaroDeviceDelegate {
 public:
  // 50331642 = 6 * (2^23 - 1): a count of the 24-bit converter in volts per volt of reference.
  static constexpr double kCountsPerReference = 50331642.0;
  static constexpr std::size_t kBlockSamples = 25;

  EEGTessaroDeviceDelegate(const TessaroModelParams& params, std::vector<std::string> names,
                           EEGDataSourceTessaro& owner);
  virtual ~EEGTessaroDeviceDelegate();
  EEGTessaroDeviceDelegate(const EEGTessaroDeviceDelegate&) = delete;
  EEGTessaroDeviceDelegate& operator=(const EEGTessaroDeviceDelegate&) = delete;

  std::uint32_t GetChannelCount() const { return static_cast<std::uint32_t>(names_.size()); }
  std::vector<std::string> GetChannelNames() const { return names_; }
  virtual std::vector<ChannelPair> GetChannelPairs(bool paired) const = 0;
  // The channel count when no name is equal.
  std::uint32_t GetChannelIndexByName(std::string_view name) const;
  virtual std::string_view GetModelName() const = 0;
  virtual std::string_view GetConfigName() const = 0;
  virtual std::uint32_t GetDerivedChannelCount(bool paired) const;
  virtual DeviceType GetDeviceType() const = 0;
  virtual EEGDataSource::SignalQualityParams GetSignalQualityParams() const;
  // The packet counter of the header.
  virtual std::uint32_t ReadPacketNumber(const std::uint8_t* bytes) const;

  // Reads "skipSamples" and "samplesPerPacket" from the model's configuration
  // (a value above 19 does not fit the packet length: logged, default kept) and
  // sizes the payload buffer.
  void LoadConfig();
  // A packet shorter than the layout is logged and dropped; bytes past it are ignored.
  void ParseDataPacket(const std::uint8_t* bytes, std::size_t length);
  // Drops the pending samples; the sample clock restarts at the current time.
  void Restart();

  std::uint8_t SamplesPerPacket() const;
  std::uint8_t SkipCount() const;
  std::size_t ExpectedPacketSize() const;

 protected:
  // The sample at `position` of the payload, in volts: 24-bit little-endian here.
  virtual float ReadSample(const std::uint8_t* payload, std::size_t position) const;
  // 24-bit two's complement at `at`.
  static std::int32_t LittleEndian24(const std::uint8_t* at);
  static std::int32_t BigEndian24(const std::uint8_t* at);
  double Scale() const { return params_.referenceVoltage / kCountsPerReference; }

 private:
  EEGBlock ParseSamples(const std::uint8_t* payload) const;
  void AppendSamples(EEGBlock samples);

  std::vector<std::string> names_;
  const TessaroModelParams& params_;
  EEGDataSourceTessaro& owner_;
  mutable std::mutex mutex_;      // everything below
  std::int64_t sampleClock_ = 0;  // 100-ns ticks since 1970 of the next sample; 0 until started
  double samplePeriod_ = 0.004;
  std::uint8_t skipCount_ = 24;
  std::uint8_t samplesPerPacket_;
  std::vector<std::uint8_t> payload_;
  EEGBlock pendingSamples_;
  std::vector<std::int64_t> pendingTimePoints_;
};

// Second-generation headphones: "A1", "C3", "C4", "A2", little-endian.
class EEGOrvaneHeadphonesDevice final : public EEGTessaroDeviceDelegate {
 public:
  explicit EEGOrvaneHeadphonesDevice(EEGDataSourceTessaro& owner);
  std::vector<ChannelPair> GetChannelPairs(bool paired) const override;
  std::string_view GetModelName() const override { return "Q741"; }
  std::string_view GetConfigName() const override { return "q741.json"; }
  DeviceType GetDeviceType() const override { return DeviceType::Headphones; }
  EEGDataSource::SignalQualityParams GetSignalQualityParams() const override;
};

// The headband of model byte 1: "O1", "T3", "T4", "O2", big-endian, 2-byte header.
class EEGTessaroHeadBandDevice final : public EEGTessaroDeviceDelegate {
 public:
  explicit EEGTessaroHeadBandDevice(EEGDataSourceTessaro& owner);
  std::vector<ChannelPair> GetChannelPairs(bool paired) const override;
  std::string_view GetModelName() const override { return "Cerebrix Black"; }
  std::string_view GetConfigName() const override { return "cxb.json"; }
  DeviceType GetDeviceType() const override { return DeviceType::Headband; }
  std::uint32_t ReadPacketNumber(const std::uint8_t* bytes) const override;

 protected:
  float ReadSample(const std::uint8_t* payload, std::size_t position) const override;
};

// The headbands of every other model byte: as model 1, little-endian, 4-byte header.
class EEGTessaroHeadBandDeviceNew final : public EEGTessaroDeviceDelegate {
 public:
  explicit EEGTessaroHeadBandDeviceNew(EEGDataSourceTessaro& owner);
  std::vector<ChannelPair> GetChannelPairs(bool paired) const override;
  std::string_view GetModelName() const override { return "Cerebrix Black"; }
  std::string_view GetConfigName() const override { return "cxb.json"; }
  DeviceType GetDeviceType() const override { return DeviceType::Headband; }
};

// The EEG source of the sensor device. Raw packets arrive on the transport's
// notification thread, mode changes and resistances on the sensor layer's
// threads; the layout getters are read by the manager and the sessions once a
// delegate is chosen (before the device is handed to the manager).
class EEGDataSourceTessaro final : public EEGDataSource {
 public:
  EEGDataSourceTessaro(DeviceManager& manager, BLEDevice* device);
  ~EEGDataSourceTessaro() override;

  void Update() override {}
  // Its blocks come from the transport's notification thread.
  bool NeedsUpdates() const override { return false; }
  double GetNominalRate() const override { return 0.5; }
  double GetSampleRate() const override { return 250.0; }
  std::vector<std::string> GetChannelNames() const override;
  std::vector<ChannelPair> GetChannelPairs(bool onlyFullPairs) const override;
  std::uint32_t GetChannelIndexByName(std::string_view name) const override;
  std::uint32_t GetChannelCount() const override;
  std::uint32_t GetPairCount(bool onlyFullPairs) const override;
  SignalQualityParams GetQualityParameters() const override;
  void Reset() override;
  std::string_view GetConfigName() const override;
  StreamMode GetStreamMode() const override { return {mode_.load(), 0}; }
  DeviceType GetDeviceType() const override;

  // The delegate of the record's family and model byte, configured; another
  // family is logged and keeps the delegate held.
  void ChooseDelegate(const _SensorInfo& info);
  EEGTessaroDeviceDelegate* Delegate() const { return delegate_.get(); }
  void OnRawPacket(const std::uint8_t* bytes, std::size_t length);
  // The amplifier mode the sensor reports (1 to 5); entering signal restarts the clock.
  void OnDeviceStateChanged(std::uint8_t mode);
  // One row of resistances in the delegate's channel order.
  void callBackRawResistance(std::vector<float> values);
  // A copy of the last resistance row (empty before the first).
  std::vector<float> LastResistances() const;

  // Hands a parsed block to the manager (event 2).
  void DeliverBlock(EEGBlock&& samples, std::vector<std::int64_t>&& timePoints) {
    OnEEGData(std::move(samples), std::move(timePoints));
  }
  spdlog::logger& DeviceLogger() const;

  // Raw packets received by every source of the process.
  static std::uint32_t PacketCount() { return packetCounter_.load(); }

 private:
  static std::atomic<std::uint32_t> packetCounter_;
  mutable spdlog::logger logger_;
  std::unique_ptr<EEGTessaroDeviceDelegate> delegate_;
  std::atomic<std::uint8_t> mode_{2};
  mutable std::mutex resistancesMutex_;
  std::vector<float> lastResistances_;
};

}  // namespace kestrel::device
