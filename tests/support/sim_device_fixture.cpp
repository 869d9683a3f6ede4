#include "support/sim_device_fixture.h"

#include <future>
#include <thread>

#include "Source/Utils/configs.h"
#include "devices/protocols/detached_worker.h"

namespace kestrel::device::test {

namespace {
constexpr auto kWait = std::chrono::seconds(10);
}  // namespace

DeviceManagerTest::DeviceManagerTest() {
  UseSineConfig(EEGDataSourceSin::DefaultConfig());
  const auto thread = bus.GetOwnerThreadId();
  bus.Subscribe<event::Event::EEGData>(thread, this, [this](auto p) { eeg.push_back(p); });
  bus.Subscribe<event::Event::ResistanceData>(thread, this, [this](auto p) { resistances.push_back(p); });
  bus.Subscribe<event::Event::DeviceModeChanged>(thread, this, [this](auto p) { modes.push_back(p); });
  bus.Subscribe<event::Event::DeviceStateChanged>(thread, this, [this](auto p) { states.push_back(p); });
  bus.Subscribe<event::Event::ConnectionStateChanged>(thread, this, [this](auto p) { connections.push_back(p); });
  bus.Subscribe<event::Event::DeviceListReady>(thread, this, [this](auto p) { lists.push_back(p); });
  manager = std::make_unique<DeviceManager>(
      dataFolder.path(), bus, [this](DeviceManager::Job job) { bus.GetPendingQueue()->Post(std::move(job)); });
  Sync();
}

DeviceManagerTest::~DeviceManagerTest() { manager.reset(); }

void DeviceManagerTest::ReleaseManager() {
  auto released = std::async(std::launch::async, [this] { manager.reset(); });
  while (released.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    clock.Advance(std::chrono::milliseconds(20));
  }
  // The moving clock can cut a worker's stop wait short (a loaded machine runs the
  // worker slower than the clock): the worker then ends by itself, and it still logs
  // as it goes, so nothing it logs through may go before it has.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TsDevice::Utility::runningDetachedWorkers() > 0 && std::chrono::steady_clock::now() < limit) {
    clock.Advance(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(TsDevice::Utility::runningDetachedWorkers(), 0U) << "a device worker did not end";
}

void DeviceManagerTest::Sync() {
  // Twice: the first round may post connect jobs to this thread whose reports
  // travel through the manager's queue and the bus again.
  for (int round = 0; round < 2; ++round) {
    bool done = false;
    manager->Post([this, &done] { bus.PostCallback(bus.GetOwnerThreadId(), [&done] { done = true; }); });
    const auto& pending = bus.GetPendingQueue();
    while (!done) {
      ASSERT_TRUE(pending->WaitForPending(kWait)) << "the device manager did not answer";
      pending->RunPending();
    }
  }
}

void DeviceManagerTest::Advance(std::chrono::milliseconds duration) {
  constexpr auto kStep = std::chrono::milliseconds(40);
  for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += kStep) {
    clock.Advance(std::min(kStep, duration - passed));
    Sync();
  }
}

void DeviceManagerTest::Connect(DeviceType type, const std::string& id) {
  manager->Initialize(type);
  manager->ConnectDevice(id);
  Sync();
}

void DeviceManagerTest::SwitchMode(BLEOperationMode mode) {
  manager->SetOperationMode(mode);
  Sync();
}

void DeviceManagerTest::UseSineConfig(const nlohmann::json& config) {
  ASSERT_TRUE(utils::Configs::Instance().Create(EEGDataSourceSin::kConfigName, config));
}

void DeviceManagerTest::ClearEvents() {
  eeg.clear();
  resistances.clear();
  modes.clear();
  states.clear();
  connections.clear();
  lists.clear();
}

}  // namespace kestrel::device::test
