#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/transport/ble/bluez_platform.h"
#include "devices/transport/sim/sim_radio.h"
#include "support/private_bus.h"

namespace lumaro::test {

// BlueZ as its clients see it, on a private bus, with the peripherals of a
// simulated radio behind it: the emulated headsets and amplifiers serve both
// the simulated radio and this fake. While a client discovers, what the radio
// hears becomes device objects and their property changes; Connect opens the
// peripheral and publishes its GATT services and characteristics; reads,
// writes and notifications go to the peripheral; a link drop on the radio
// is reported as BlueZ reports it (Connected false, the GATT objects removed).
// Pair asks the agent its caller registered.
class FakeBluez {
 public:
  FakeBluez(const PrivateBus& bus, TsDevice::BLE::Sim::SimRadio& radio);
  ~FakeBluez();
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  static std::string devicePath(std::uint64_t address);

  // Before asking the agent about the device being paired, the next Pair asks
  // it about `path` (another device), and then about the paired device from a
  // second bus client that is not BlueZ; the answers are kept.
  void askAboutOthersWhenPairing(const std::string& path);
  struct Rogue {
    bool otherDeviceAccepted = false;
    bool otherPeerAccepted = false;
  };
  std::optional<Rogue> rogueAnswers() const;
  // Agents registered now, by their object path.
  std::vector<std::string> agents() const;
  // The "type" option of every WriteValue so far.
  std::vector<std::string> writeTypes() const;
  // Whether a client discovers, and the filter it set.
  bool discovering() const;
  std::map<std::string, std::string> discoveryFilter() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The fake BlueZ on a private bus with the BlueZ back end over it, installed
// as the platform for the fixture's lifetime.
class BluezOverRadio {
 public:
  explicit BluezOverRadio(TsDevice::BLE::Sim::SimRadio& radio, TsDevice::BLE::Bluez::Options options = {});
  ~BluezOverRadio();

  PrivateBus bus;
  FakeBluez fake;
  TsDevice::BLE::Bluez::BluezPlatform platform;

 private:
  TsDevice::BLE::Platform::IPlatform* previous_ = nullptr;
};

}  // namespace lumaro::test
