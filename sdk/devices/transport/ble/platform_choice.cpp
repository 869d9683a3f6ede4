/*
 * Decides once per process which Bluetooth LE platform serves the transport, and builds it. The
 * configuration is looked at first; the system bus is opened and probed for BlueZ only when the
 * simulated radio is not asked for. The connection opened by the probe is handed on to the BlueZ
 * platform, and a PlatformError from its constructor leads to a platform without an adapter.
 */
#include "devices/transport/ble/platform_choice.h"

#include <sdbus-c++/sdbus-c++.h>
#include <spdlog/spdlog.h>

#include "Source/Utils/configs.h"
#include "devices/transport/ble/bluez_platform.h"
#include "devices/transport/sim/demo_headsets.h"

namespace TsDevice::BLE::Platform {

namespace {

constexpr const char* kConfiguration = "bluetooth";

// A machine without Bluetooth: no adapter, nothing to scan or open.
class NoRadio final : public IPlatform {
 public:
  std::shared_ptr<IAdapter> defaultAdapter() override { return nullptr; }
  // A watcher exists even without a radio, so callers can set it up as usual; the missing adapter
  // shows as an error only in start.
  std::shared_ptr<IAdvertisementWatcher> createWatcher() override { return std::make_shared<Watcher>(); }
  std::shared_ptr<IDevice> deviceFromAddress(std::uint64_t) override { return nullptr; }

 private:
  class Watcher final : public IAdvertisementWatcher {
   public:
    void setScanningMode(ScanningMode) override {}
    void setSignalStrengthFilter(std::int16_t, std::int16_t, std::chrono::seconds) override {}
    void setAllowExtendedAdvertisements(bool) override {}
    // The handler is dropped because no event will come. Counting up before returning makes the
    // first token 1, as 0 is never handed out.
    EventToken addReceived(ReceivedHandler) override { return ++tokens_; }
    void removeReceived(EventToken) override {}
    EventToken addStopped(StoppedHandler) override { return ++tokens_; }
    void removeStopped(EventToken) override {}
    void start() override { throw PlatformError(-1, "No Bluetooth adapter: BlueZ is not on the system bus"); }
    void stop() override {}
    WatcherStatus status() const override { return WatcherStatus::Created; }

   private:
    std::atomic<EventToken> tokens_{0};
  };
};

// A failed read is logged and then counts as no configuration: the null document is not an object,
// so chooseRadio goes on to the bus.
nlohmann::json readConfiguration() {
  try {
    auto& configs = kestrel::utils::Configs::Instance();
    if (configs.Contains(kConfiguration)) return configs.Get(kConfiguration);
  } catch (const std::exception& e) {
    spdlog::warn("[BLE] The configuration \"{}\" could not be read: [{}]", kConfiguration, e.what());
  }
  return nullptr;
}

IPlatform* choose() {
  // Lives outside the probe so that the connection it opens can be moved into the platform; it
  // stays empty when the probe is not run.
  std::unique_ptr<sdbus::IConnection> bus;
  const auto choice = chooseRadio(readConfiguration(), [&bus] {
    try {
      bus = sdbus::createSystemBusConnection();
      return Bluez::BluezPlatform::busOffersBluez(*bus);
    } catch (const sdbus::Error& e) {
      spdlog::debug("[BLE] The system bus cannot be reached: [{}]", e.getName());
      // An unreachable bus counts the same as a bus without BlueZ.
      return false;
    }
  });
  IPlatform* chosen = nullptr;
  switch (choice.radio) {
    case Radio::Simulated: chosen = &Sim::demonstrationRadio(); break;
    case Radio::Bluez: try { chosen = new Bluez::BluezPlatform(std::move(bus));
      } catch (const PlatformError& e) {
        spdlog::info("[BLE] Bluetooth LE: no radio ({})", e.message());
        // Returns at once, because the log line below would still report BlueZ from the choice
        // made earlier.
        return new NoRadio();
      }
      break;
    case Radio::None: chosen = new NoRadio(); break;
  }
  spdlog::info("[BLE] Bluetooth LE: {} ({})",
               choice.radio == Radio::Simulated ? "the simulated radio with its emulated headsets"
               : choice.radio == Radio::Bluez   ? "BlueZ on the system bus"
                                                : "no radio",
               choice.reason);
  return chosen;
}

}  // namespace

// Only the exact string "simulated" selects the simulated radio, and then the bus is not touched.
// {"radio": "Simulated"}, {"radio": 1} and a null document all fall through to the bus test.
RadioChoice chooseRadio(const nlohmann::json& configuration, const std::function<bool()>& bluezOnBus) {
  if (configuration.is_object()) {
    const auto radio = configuration.find("radio");
    if (radio != configuration.end() && radio->is_string() && radio->get<std::string>() == "simulated") {
      return {Radio::Simulated, "the configuration \"bluetooth\" asks for it"};
    }
  }
  if (bluezOnBus()) return {Radio::Bluez, "the system bus offers org.bluez"};
  return {Radio::None, "the system bus does not offer org.bluez and no configuration asks for the simulated radio"};
}

// The language runs the static's initialisation once, so threads that arrive during the first call
// wait for it and get the same platform.
IPlatform& chosenPlatform() {
  // Made once and kept for the life of the process: transport objects may
  // still run while static objects are destroyed.
  static IPlatform* const chosen = choose();
  return *chosen;
}

}  // namespace TsDevice::BLE::Platform
