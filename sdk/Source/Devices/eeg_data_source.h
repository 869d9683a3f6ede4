#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Include/Core/device_records.h"

namespace kestrel::device {

class BLEDevice;
class DeviceManager;

// One frame holds one value per channel, in channel order; a block is a vector
// of frames. EEG values are in volts, resistances in ohms.
using EEGFrame = std::vector<float>;
using EEGBlock = std::vector<EEGFrame>;

// One bipolar pair; a pair without a reference stands for a lone channel.
struct ChannelPair {
  std::string name;
  std::optional<std::string> reference;
};

// The two-byte mode record of a source: the data mode (2) and a reserved byte.
struct StreamMode {
  std::uint8_t dataMode = 2;
  std::uint8_t reserved = 0;
  friend bool operator==(const StreamMode&, const StreamMode&) = default;
};

// The EEG source of one device of the device manager. The device owns it as a
// member. Update and the block hand-off run on the manager's "DMQueue" thread;
// the layout getters are also read from the server's and the sessions' threads
// and only read values fixed while the device is built.
class EEGDataSource {
 public:
  // The limits the session's processing judges signal quality by: amplitude
  // limit (volts), beta band power limit, theta band power limit, allowed share
  // of samples above the amplitude limit, power limit.
  using SignalQualityParams = std::array<double, 5>;

  // Blocks go to the manager; the device is the owner whose mode the source reads.
  EEGDataSource(DeviceManager& manager, BLEDevice* device);
  virtual ~EEGDataSource();
  EEGDataSource(const EEGDataSource&) = delete;
  EEGDataSource& operator=(const EEGDataSource&) = delete;

  // Makes or collects the samples that fell due and hands them on. Failures
  // pass to the caller (the manager's update job logs them).
  virtual void Update() = 0;
  // How long after the Update that just ran the next one should run, for a
  // manager that otherwise updates every `pace`: a source that knows when its
  // samples fall due asks for the moment the newest frame of its next block
  // is due. Empty keeps the manager's pace.
  virtual std::optional<std::chrono::nanoseconds> UntilNextUpdate(std::chrono::nanoseconds pace) const;
  // Whether blocks come only when the manager's update job runs Update: false
  // for a source whose blocks arrive on a thread of its own (a headset's
  // transport), so that the manager's thread sleeps while it streams.
  virtual bool NeedsUpdates() const { return true; }
  // The sample rate.
  virtual double GetNominalRate() const;
  // Hz.
  virtual double GetSampleRate() const = 0;
  virtual std::vector<std::string> GetChannelNames() const = 0;
  // "name-reference" per pair, the plain name for a lone channel.
  virtual std::vector<std::string> GetPairNames(bool onlyFullPairs) const;
  // Consecutive channels paired: (0, 1), (2, 3), ...; with an odd count the
  // last channel stands alone unless onlyFullPairs.
  virtual std::vector<ChannelPair> GetChannelPairs(bool onlyFullPairs) const;
  // Position of the exactly equal channel name. Throws kestrel::Exception
  // "Channel {} not found" for an unknown name.
  virtual std::uint32_t GetChannelIndexByName(std::string_view name) const;
  // One output frame per input frame with one value per pair: name minus
  // reference, or the lone channel's value. Unknown names throw as above.
  virtual EEGBlock MakeBipolar(std::span<const EEGFrame> frames, bool onlyFullPairs) const;
  virtual std::uint32_t GetChannelCount() const = 0;
  // (channel count + (onlyFullPairs ? 0 : 1)) / 2.
  virtual std::uint32_t GetPairCount(bool onlyFullPairs) const;
  // Last frame of the last resistance block handed on; empty before the first.
  virtual const std::vector<float>& GetLastResistances() const;
  // 0.0001, 1.5e-10, 2e-10, 0.05, 1e-9.
  virtual SignalQualityParams GetQualityParameters() const;
  virtual void DoNothing();
  virtual void Reset();
  virtual std::string_view GetConfigName() const = 0;
  virtual StreamMode GetStreamMode() const;
  // -1 unless a source has a value of its own.
  virtual std::int64_t GetSourceValue() const;
  virtual DeviceType GetDeviceType() const = 0;

  // The forms the session's spectral processing uses: with bipolar set, the
  // block of full bipolar pairs (MakeBipolar with onlyFullPairs); otherwise a copy.
  EEGBlock ConvertBlock(const EEGBlock& block, bool bipolar) const {
    return bipolar ? MakeBipolar(block, true) : block;
  }
  SignalQualityParams GetSignalQualityParams() const { return GetQualityParameters(); }

 protected:
  // A source that only describes a channel layout, without a device manager
  // (as the signal processing's tests use): the blocks it hands on are dropped.
  EEGDataSource();

  // Moves the block and its time points (microseconds since 1970) to the
  // manager, which fires it as event 2 under the current device's identifier.
  void OnEEGData(EEGBlock&& frames, std::vector<std::int64_t>&& timePoints);
  // Keeps the block's last frame as the last resistances and moves the block to
  // the manager (event 3). Callers hand on only blocks with at least one frame.
  void OnResistanceData(EEGBlock&& frames);

  DeviceManager* manager_;
  BLEDevice* device_;

 private:
  StreamMode streamMode_;
  std::vector<float> lastResistances_;
};

}  // namespace kestrel::device
