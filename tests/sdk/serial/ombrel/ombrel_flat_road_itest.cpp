// The exported road of the Ombrel amplifier: a program scans a USB sysfs tree
// whose adapter leads to the pseudo-terminal of the emulated amplifier, then
// creates, connects and commands the sensor through the flat functions and
// receives its records through the flat callbacks. Everything below the flat
// functions is the library's own code on a real serial port.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "Include/Signal/welch.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"
#include "devices/transport/serial/sp_device.h"
#include "sdk/devices/spectrum_peak.h"
#include "support/fake_sysfs.h"
#include "support/ombrel_emulator.h"
#include "support/pty_peer.h"

namespace lumaro::test {
namespace {

// What the flat callbacks delivered.
struct Inbox {
  std::mutex mutex;
  std::vector<_BrisellaSignalData> signals;
  std::vector<_BrisellaResistData> resists;
  std::vector<int> modes;

  static void onSignal(_Sensor*, _BrisellaSignalData* data, int32_t count, void* user) {
    auto* inbox = static_cast<Inbox*>(user);
    std::lock_guard lock(inbox->mutex);
    inbox->signals.insert(inbox->signals.end(), data, data + count);
  }
  static void onResist(_Sensor*, _BrisellaResistData* data, int32_t count, void* user) {
    auto* inbox = static_cast<Inbox*>(user);
    std::lock_guard lock(inbox->mutex);
    inbox->resists.insert(inbox->resists.end(), data, data + count);
  }
  static void onMode(_Sensor*, SensorAmpMode mode, void* user) {
    auto* inbox = static_cast<Inbox*>(user);
    std::lock_guard lock(inbox->mutex);
    inbox->modes.push_back(mode);
  }
  std::size_t signalCount() {
    std::lock_guard lock(mutex);
    return signals.size();
  }
  std::size_t resistCount() {
    std::lock_guard lock(mutex);
    return resists.size();
  }
};

// The line's time-outs and the protocol's waits both run on the manual clock
// here (the port is opened by the library): calls that wait move it on at twice
// real time, which leaves a reply most of a second of real time.
class OmbrelFlatRoad : public testing::Test {
 protected:
  OmbrelFlatRoad() {
    sysfs_.addDevice("1-1.2", 0x10C4, 0xEA60, {{0, "ttyUSB0", false, peer_.slavePath()}});
    // Another maker's adapter: the family's filter leaves it out.
    sysfs_.addDevice("1-1.3", 0x0403, 0x6001, {{0, "ttyUSB1", false, other_.slavePath()}});
  }
  ~OmbrelFlatRoad() override {
    if (sensor_ != nullptr) advancing([this] { freeSensor(sensor_); });
    if (scanner_ != nullptr) freeScanner(scanner_);
  }

  template <class F>
  std::invoke_result_t<F> advancing(F fn) {
    auto call = std::async(std::launch::async, std::move(fn));
    while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      clock_.Advance(std::chrono::milliseconds(2));
    }
    return call.get();
  }

  // Moves the clock one poll period at a time, each step waiting for the data
  // read it causes, until `done` holds. A step without a read (the line being
  // drained on the clock after a read the port's close cut off) moves on.
  template <class P>
  bool pollUntil(P done) {
    for (int step = 0; step < 5000 && !done(); ++step) {
      const auto before = emulator_.countOf(0x28);
      clock_.Advance(std::chrono::milliseconds(20));
      emulator_.waitForCount(0x28, before + 1, std::chrono::milliseconds(100));
    }
    return done();
  }

  std::vector<_SensorInfo> scan() {
    std::vector<_SensorInfo> found(4);
    int32_t count = static_cast<int32_t>(found.size());
    _OpStatus status{};
    advancing([&] { return sensorsScanner(scanner_, found.data(), &count, &status); });
    EXPECT_EQ(status.success, 1) << status.message;
    found.resize(static_cast<std::size_t>(count));
    return found;
  }

  uint8_t exec(int command) {
    _OpStatus status{};
    return advancing([&] { return execCommandSensor(sensor_, static_cast<int8_t>(command), &status); });
  }

  TsDevice::Ombrel::IOmbrelDevice& ombrel() {
    return dynamic_cast<TsDevice::Ombrel::IOmbrelDevice&>(*TsDevice::Sensor::SensorWrap::fromHandle(sensor_)->sensor());
  }
  int ampMode() {
    std::uint8_t mode = 0;
    ombrel().readAmpMode(mode);
    return mode;
  }

  PtyPeer peer_;
  PtyPeer other_;
  FakeSysfs sysfs_;
  kestrel::event::ManualQueueClock clock_;
  kestrel::event::ScopedQueueClock installed_{clock_};
  OmbrelEmulator emulator_{peer_, OmbrelEmulator::Config{}, clock_};
  _SensorScanner* scanner_ = nullptr;
  _Sensor* sensor_ = nullptr;
  Inbox inbox_;
};

TEST_F(OmbrelFlatRoad, ScanCreateMeasureStimulateReconnectAndFree) {
  const uint8_t families[] = {SensorFamilyOmbrel};
  _OpStatus status{};
  scanner_ = TsDevice::Sensor::makeSensorScanner(
      families, 1, &status, TsDevice::SerialPortUSB::UsbSysfs(sysfs_.sysRoot(), sysfs_.devFolder()));
  ASSERT_NE(scanner_, nullptr) << status.message;

  // The scan lists the amplifier with its identity; the probe releases the port.
  auto found = scan();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].family, SensorFamilyOmbrel);
  EXPECT_EQ(found[0].model, 1);
  EXPECT_STREQ(found[0].serialNumber, "10597059");  // address 0x00A1B2C3
  EXPECT_STREQ(found[0].name, "Brisella");
  EXPECT_EQ(std::string(found[0].address), "10C4::EA60::" + sysfs_.portName("ttyUSB0") + "::1-1.2");

  sensor_ = advancing([&] { return createSensor(scanner_, &found[0], &status); });
  ASSERT_NE(sensor_, nullptr) << status.message;
  EXPECT_EQ(getFamilySensor(sensor_), SensorFamilyOmbrel);
  EXPECT_EQ(getChannelsCountSensor(sensor_), 24);
  ASSERT_EQ(connectSensor(sensor_, &status), 1) << status.message;

  void* signalHandle = nullptr;
  void* resistHandle = nullptr;
  void* modeHandle = nullptr;
  ASSERT_EQ(addSignalDataCallbackBrisella(sensor_, &Inbox::onSignal, &signalHandle, &inbox_, &status), 1);
  ASSERT_EQ(addResistCallbackBrisella(sensor_, &Inbox::onResist, &resistHandle, &inbox_, &status), 1);
  ASSERT_EQ(addAmpModeCallback(sensor_, &Inbox::onMode, &modeHandle, &inbox_, &status), 1);

  std::vector<TsDevice::EEGChannelInfo> channels;
  ombrel().readChannels(channels);
  ASSERT_EQ(channels.size(), 24u);

  // Signal: every electrode carries its channel's sine.
  ASSERT_EQ(exec(0), 1);
  EXPECT_EQ(ampMode(), 3);
  ASSERT_TRUE(pollUntil([this] { return inbox_.signalCount() >= 1000; }));
  {
    std::lock_guard lock(inbox_.mutex);
    const double lsb = emulator_.voltsPerCount();
    for (const auto& record : inbox_.signals) {
      for (const auto& channel : channels) {
        ASSERT_NEAR(record.Electrodes[channel.electrodeId - 1],
                    emulator_.signalCounts(record.PackNum, channel.column) * lsb, lsb)
            << "record " << record.PackNum << " electrode " << int(channel.electrodeId);
      }
    }
    // The emulator's sine of channel c runs at 5 + c Hz; 1 Hz bins at 500 Hz.
    constexpr std::uint32_t nperseg = 500;
    std::vector<double> window(nperseg);
    for (std::uint32_t i = 0; i < nperseg; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / nperseg);
    for (const std::size_t index : {std::size_t{5}, std::size_t{12}}) {
      const auto& channel = channels[index];
      std::vector<double> eeg;
      for (const auto& record : inbox_.signals) eeg.push_back(record.Electrodes[channel.electrodeId - 1]);
      const auto spectrum = kestrel::signal_tools::Welch<double>(eeg, 500.0, nperseg, nperseg / 2, nperseg, window,
                                                                 kestrel::signal_tools::Scaling::Density,
                                                                 kestrel::signal_tools::Average::Mean);
      EXPECT_EQ(PeakFrequency(spectrum), 5.0 + channel.column) << channel.name;
    }
  }

  // Resistance: the configured ohms on each electrode.
  for (std::size_t column = 0; column < 24; ++column) emulator_.setResistance(column, 1000.0 + 100.0 * column);
  ASSERT_EQ(exec(2), 1);
  EXPECT_EQ(ampMode(), 4);
  // The second set: the first one's runs may border on signal records whose
  // marker reads as a lead-off column.
  ASSERT_TRUE(pollUntil([this] { return inbox_.resistCount() >= 2; }));
  {
    std::lock_guard lock(inbox_.mutex);
    for (const auto& channel : channels) {
      EXPECT_NEAR(inbox_.resists[1].Electrodes[channel.electrodeId - 1], 1000.0 + 100.0 * channel.column, 0.5)
          << channel.name;
    }
  }
  ASSERT_EQ(exec(1), 1);
  EXPECT_EQ(ampMode(), 2);
  {
    std::lock_guard lock(inbox_.mutex);
    EXPECT_EQ(inbox_.modes, (std::vector<int>{3, 4, 2}));
  }

  // Stimulation and the calibration signal, each with its device commands.
  struct Step {
    int command;
    std::vector<Bytes> output;  // the stimulator output request (0x42)
    std::uint8_t deviceCommand;
    std::vector<Bytes> payloads;
    bool playing;
  };
  const Step steps[] = {
      {27, {{0x42, 0, 0x00}}, 0x43, {{0x43, 0, 0x01, 0x0F, 0xA0, 0x00, 0x0A}}, true},  // light
      {28, {}, 0x44, {{0x44, 0}}, false},
      {29, {{0x42, 0, 0x80}}, 0x43, {{0x43, 0, 0x00, 0x0F, 0xA0, 0x00, 0x0A}}, true},  // sound
      {30, {}, 0x44, {{0x44, 0}}, false},
      {34, {{0x42, 0, 0x80}}, 0x43, {{0x43, 0, 0x00, 0x04, 0x00, 0xFF, 0xFF}}, true},  // calibration
      {35, {}, 0x44, {{0x44, 0}}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    emulator_.clearLog();
    ASSERT_EQ(exec(step.command), 1);
    EXPECT_EQ(emulator_.payloadsOf(0x42), step.output);
    EXPECT_EQ(emulator_.payloadsOf(step.deviceCommand), step.payloads);
    EXPECT_EQ(emulator_.playing(), step.playing);
  }
  ASSERT_EQ(exec(1), 1);

  // While the sensor holds the port a scan leaves it out and sends it nothing.
  ASSERT_EQ(exec(0), 1);
  emulator_.clearLog();
  EXPECT_TRUE(scan().empty());
  // Only the running acquisition's data reads reach the amplifier.
  for (const auto& request : emulator_.requests()) EXPECT_EQ(request.payload[0], 0x28);

  // Disconnect closes the port (another holder can open it), connect reopens
  // and reconfigures it, and the acquisition goes on.
  ASSERT_EQ(disconnectSensor(sensor_, &status), 1);
  SensorState state = SensorStateConnected;
  ombrel().readState(state);
  EXPECT_EQ(state, SensorStateNotConnected);
  {
    TsDevice::SerialPortUSB::SPDevice holder(
        TsDevice::SerialPortUSB::DeviceId(0x10C4, 0xEA60, sysfs_.portName("ttyUSB0"), "1-1.2"));
    EXPECT_TRUE(holder.isOpen());
  }
  ASSERT_EQ(connectSensor(sensor_, &status), 1) << status.message;
  ombrel().readState(state);
  EXPECT_EQ(state, SensorStateConnected);
  const auto before = inbox_.signalCount();
  ASSERT_TRUE(pollUntil([&] { return inbox_.signalCount() >= before + 50; }));
  EXPECT_EQ(ampMode(), 3);

  // Freeing the sensor stops the acquisition and releases the protocol, its
  // workers and the port.
  removeSignalDataCallbackBrisella(signalHandle);
  removeResistCallbackBrisella(resistHandle);
  removeAmpModeCallback(modeHandle);
  std::weak_ptr<TsDevice::Sensor::ISensor> weak = TsDevice::Sensor::SensorWrap::fromHandle(sensor_)->sensor();
  advancing([this] { freeSensor(sensor_); });
  sensor_ = nullptr;
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(emulator_.acquiring());
  const auto reads = emulator_.countOf(0x28);
  for (int i = 0; i < 10; ++i) clock_.Advance(std::chrono::milliseconds(20));
  EXPECT_EQ(emulator_.countOf(0x28), reads);
  EXPECT_EQ(scan().size(), 1u);
}

}  // namespace
}  // namespace lumaro::test
