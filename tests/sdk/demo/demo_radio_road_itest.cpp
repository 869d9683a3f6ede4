// A demonstration without hardware: the configuration of the client's data
// folder chooses the simulated radio, whose emulated headsets the client finds,
// connects and streams from on the real clock, as the app does. No test clock
// is installed anywhere in this file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Source/Utils/configs.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/client_types.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/sim/demo_headsets.h"
#include "devices/transport/sim/sim_radio.h"
#include "support/fake_upload.h"
#include "support/temp_dir.h"

namespace kestrel::client {
namespace {

struct DemoHeadset {
  device::DeviceType type;
  const char* id;  // the advertised serial
  const char* name;
  // The headphones send one sample per EEG packet; the library's EEG source
  // reads that many only when its configuration "q741" says so.
  std::optional<nlohmann::json> sourceConfig;
  bool ppgAndMotion;  // the family has the PPG and motion sensors
  TsDevice::BLE::Sim::HeadsetConfig (*config)();
};

void PrintTo(const DemoHeadset& headset, std::ostream* out) { *out << headset.name; }

class DemoRadioRoad : public ::testing::TestWithParam<DemoHeadset> {
 protected:
  // The configurations are the client's data folder's, as the library reads them.
  DemoRadioRoad() {
    auto& configs = utils::Configs::For(data_.path());
    configs.Create("bluetooth", {{"radio", "simulated"}});
    if (GetParam().sourceConfig) configs.Create("q741", *GetParam().sourceConfig);
  }
  ~DemoRadioRoad() override {
    // Device and locator go before the client that made them.
    device_.reset();
    locator_.reset();
  }

  // Pumps the client every 5 ms, as the app's timer does, until `done` holds
  // or `limit` of real time has passed.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      client_.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  lumaro::test::TempDir data_;
  ScopedServerServices services_{lumaro::test::FakeStorageServices};
  Client client_{data_.path(), "demo-road"};
  std::optional<DeviceLocator> locator_;
  std::optional<Device> device_;
};

TEST_P(DemoRadioRoad, AChosenSimulatedRadioStreamsBatteryResistanceAndSignalOnTheRealClock) {
  using namespace std::chrono_literals;
  const auto& headset = GetParam();
  client_.Connect("inproc://kestrel", "demo-token");
  ASSERT_TRUE(PumpUntil([&] { return client_.IsConnected(); }, 10s));

  // Search: the headset advertises on its own, under its serial.
  locator_.emplace(client_.ChooseDeviceType(headset.type));
  std::optional<DeviceListResult> list;
  locator_->GetOnDevicesEvent() = [&](DeviceLocator&, const DeviceListResult& result) {
    if (result.has_value() && !result->empty()) list = result;
  };
  locator_->RequestDevices(5);
  ASSERT_TRUE(PumpUntil([&] { return list.has_value(); }, 10s)) << "no device found";
  ASSERT_EQ((*list)->size(), 1U);
  EXPECT_EQ((*list)->front().id, headset.id);
  EXPECT_EQ((*list)->front().name, headset.name);
  EXPECT_EQ((*list)->front().type, headset.type);

  // Connect, then the app's steps: idle, PPG off, and resistance 1.4 s later.
  device_.emplace(locator_->CreateDevice(headset.id));
  std::optional<std::uint8_t> battery;
  std::optional<Resistance> resistance;
  std::size_t eegBlocks = 0;
  device_->GetOnBatteryChargeEvent() = [&](Device&, std::uint8_t level) { battery = level; };
  device_->GetOnResistancesEvent() = [&](Device&, const Resistance& values) { resistance = values; };
  device_->GetOnEEGDataEvent() = [&](Device&, const EEGTimedData& data) {
    if (!data.samples.empty() && !data.samples.front().empty()) ++eegBlocks;
  };
  std::size_t ppgSamples = 0;
  std::size_t motionSamples = 0;
  device_->GetOnPPGDataEvent() = [&](Device&, const cardio::PPGTimedData& data) { ppgSamples += data.samples.size(); };
  device_->GetOnMEMSDataEvent() = [&](Device&, const mems::MEMSTimedData& data) {
    motionSamples += data.samples.size();
  };
  device_->Connect();
  ASSERT_TRUE(PumpUntil([&] { return device_->IsConnected(); }, 15s)) << "not connected";
  device_->SwitchMode(DeviceMode::idle);
  device_->SwitchMode(DeviceMode::stopPPG);
  PumpUntil([] { return false; }, 1400ms);
  device_->SwitchMode(DeviceMode::resistance);
  // A few seconds, with room for the sanitizer passes on a loaded machine; the
  // stall this guards against never ended.
  ASSERT_TRUE(PumpUntil([&] { return battery.has_value() && resistance.has_value(); }, 8s))
      << "battery " << battery.has_value() << ", resistance " << resistance.has_value();
  const auto config = headset.config();
  EXPECT_EQ(*battery, config.battery);
  // Each electrode's value, in the library's channel order.
  ASSERT_EQ(resistance->size(), 4U);
  for (const auto& [channel, ohms] : *resistance) {
    EXPECT_TRUE(std::any_of(config.ohms.begin(), config.ohms.end(),
                            [ohms](double configured) { return std::abs(ohms - configured) < configured * 0.01; }))
        << channel << " " << ohms;
  }

  // Signal: blocks keep coming.
  device_->SwitchMode(DeviceMode::signal);
  ASSERT_TRUE(PumpUntil([&] { return eegBlocks >= 20; }, 8s)) << eegBlocks << " EEG blocks";
  EXPECT_EQ(device_->GetMode(), DeviceMode::signal);

  if (headset.ppgAndMotion) {
    device_->SwitchMode(DeviceMode::startPPG);
    device_->SwitchMode(DeviceMode::startMEMS);
    ASSERT_TRUE(PumpUntil([&] { return ppgSamples >= 100 && motionSamples >= 100; }, 8s))
        << ppgSamples << " PPG and " << motionSamples << " motion samples";
  }
}

// The headsets are on the radio the configuration chose, never on the process
// radio that tests fill with their own peripherals.
TEST(DemoRadioChoice, OnlyTheChosenSimulatedRadioCarriesTheHeadsets) {
  auto& chosen = TsDevice::BLE::Platform::platform();
  ASSERT_NE(&chosen, &TsDevice::BLE::Sim::processRadio());
  for (const auto& config : {TsDevice::BLE::Sim::demoHeadbandConfig(), TsDevice::BLE::Sim::demoHeadphonesConfig()}) {
    EXPECT_NE(chosen.deviceFromAddress(config.address), nullptr);
    EXPECT_EQ(TsDevice::BLE::Sim::processRadio().deviceFromAddress(config.address), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Headsets, DemoRadioRoad,
                         ::testing::Values(DemoHeadset{device::DeviceType::Headband, "104101", "Headband", std::nullopt,
                                                       true, &TsDevice::BLE::Sim::demoHeadbandConfig},
                                           DemoHeadset{device::DeviceType::Headphones, "104102", "Headphones2",
                                                       nlohmann::json{{"samplesPerPacket", 1}}, false,
                                                       &TsDevice::BLE::Sim::demoHeadphonesConfig}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::client
