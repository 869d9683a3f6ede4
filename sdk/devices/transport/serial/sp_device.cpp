/*
 * Holds one serial port for a device and runs its opening, closing, state queries and settings
 * through the context's call, so they happen one after another on the context thread. A watcher
 * thread repeats watchStep, which streams through the channel and, after a failed read, compares
 * the open state and pauses. connect, disconnect and connectionState also take lock_, while the
 * settings rely on the context thread's order alone.
 */
#include "devices/transport/serial/sp_device.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <stdexcept>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/serial/serial_line.h"

namespace TsDevice::SerialPortUSB {

namespace {

constexpr double kWatchPeriodSeconds = 0.0001;
constexpr auto kReadFailureBackoff = std::chrono::milliseconds(50);

using asio::serial_port_base;

void logParamError(const std::error_code& ec) {
  spdlog::debug("Error USB Serial Port param IO: [{}][{}]", ec.value(), ec.message());
}

}  // namespace

SPDevice::SPDevice(const DeviceId& id)
    : id_(id),
      context_(std::make_shared<SPCtx>()),
      port_(std::make_shared<asio::serial_port>(context_->ioContext())),
      stateBus_(std::make_shared<ConnectionStateBus>(Utility::kBusCapacity)),
      clock_(kestrel::event::GetQueueClock()) {
  // Must come before open: call blocks until the worker has run its task.
  context_->startThread();
  open();
  lastOpen_ = true;
  rawInfos_.push_back(std::make_shared<RawChannelInfo>(
      id_.toString(), std::vector<std::int32_t>{ChannelMode::Read, ChannelMode::Write, ChannelMode::Notify}));
  channel_ = std::make_shared<SPChannel>(port_, rawInfos_.front(), context_);
  channelList_.push_back(channel_);
  clock_.AddWaiter(backoffMutex_, backoff_);
  // Started last, because the first step may already use channel_, lastOpen_ and the registered
  // backoff_.
  watcher_ = std::make_unique<Utility::PeriodicWorker>([this] { watchStep(); }, kWatchPeriodSeconds);
}

SPDevice::~SPDevice() {
  // Closing the port first ends a read that the watcher may be blocked in; otherwise the wait for
  // the watcher below could last until bytes arrive.
  disconnect();
  {
    std::lock_guard lock(backoffMutex_);
    // Set under the mutex that watchStep holds while testing it, so the notification cannot fall
    // between that test and the wait.
    ending_ = true;
    backoff_.notify_all();
  }
  watcher_.reset();
  // Only after the watcher is gone does nothing wait on backoff_ any more.
  clock_.RemoveWaiter(backoff_);
}

void SPDevice::open() {
  // The lambda hands the error back as a value, so the exception with the errno as its code is
  // built on the calling thread.
  const auto ec = context_->call([this] {
    std::error_code error;
    openExclusive(*port_, id_.portName(), error);
    return error;
  });
  if (!ec) return;
  spdlog::warn("Device connection failed: [{}] - {}", ec.value(), ec.message());
  throw Utility::rt_exception(fmt::format("Device connection failed: [{}] - {}", ec.value(), ec.message()), ec.value());
}

void SPDevice::watchStep() {
  if (channel_->readStep()) return;
  const bool open = isOpen();
  if (open != lastOpen_) {
    lastOpen_ = open;
    stateBus_->notifyAsync();
  }
  std::unique_lock lock(backoffMutex_);
  // Without this pause a closed port would be retried at the watcher's 0.1 ms period. The deadline
  // is fixed once, so an early wake-up neither shortens nor lengthens the 50 ms; only ending_ cuts
  // it short.
  const auto due = clock_.MonotonicNow() + kReadFailureBackoff;
  while (!ending_ && clock_.MonotonicNow() < due) clock_.WaitUntil(backoff_, lock, due);
}

std::vector<std::shared_ptr<RawChannelInfo>> SPDevice::channelInfos() const { return rawInfos_; }

std::int32_t SPDevice::connectionState() const {
  try {
    // Shared, so state queries may overlap each other but wait for a connect or disconnect in
    // progress.
    std::shared_lock lock(lock_);
    return isOpen() ? 0 : 1;
  } catch (const std::exception& e) {
    spdlog::warn("Device status determine failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Device status determine failed.");
  }
  return 1;
}

std::string SPDevice::name() const { return id_.portName(); }

void SPDevice::connect() {
  std::unique_lock lock(lock_);
  // Tested under the same exclusive lock as the opening, so two callers cannot both find the port
  // closed and open it.
  if (isOpen()) return;
  open();
}

void SPDevice::disconnect() {
  // The destructor calls this too, and an exception leaving a destructor would end the program, so
  // everything is caught and logged.
  try {
    std::unique_lock lock(lock_);
    const auto ec = context_->call([this] {
      std::error_code error;
      closeExclusive(*port_, error);
      return error;
    });
    if (ec) spdlog::warn("Device disconnection failed: {}", ec.message());
  } catch (const std::exception& e) {
    spdlog::warn("Device disconnection failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Device disconnection failed");
  }
}

std::vector<std::shared_ptr<ISPChannel>> SPDevice::channels() const { return channelList_; }

std::weak_ptr<ConnectionStateBus> SPDevice::connectionStateBus() const { return stateBus_; }

DeviceId SPDevice::deviceId() const { return id_; }

template <class Option>
bool SPDevice::setOption(const Option& option) {
  // Capturing `option` by reference is sound because call does not return before the lambda has
  // finished.
  const auto ec = context_->call([this, &option] {
    std::error_code error;
    port_->set_option(option, error);
    return error;
  });
  if (ec) logParamError(ec);
  return !ec;
}

template <class Option>
bool SPDevice::getOption(Option& option) const {
  const auto ec = context_->call([this, &option] {
    std::error_code error;
    port_->get_option(option, error);
    return error;
  });
  if (ec) logParamError(ec);
  return !ec;
}

bool SPDevice::setBaudRate(std::uint32_t rate) { return setOption(serial_port_base::baud_rate(rate)); }

std::uint32_t SPDevice::baudRate() const {
  serial_port_base::baud_rate option;
  return getOption(option) ? option.value() : 0;
}

// asio's flow control, parity and stop-bit types list their values in the
// order of the numbering 0, 1, 2.
template <class Option>
bool SPDevice::setNumbered(int value) {
  // For example, setParity(2) selects even, while setParity(7) is first mapped to 0 and selects
  // none.
  return setOption(Option(static_cast<typename Option::type>(lineOptionValue(value))));
}

template <class Option>
int SPDevice::numbered() const {
  Option option;
  // A result of 0 therefore means either the setting numbered 0 or a failed query.
  return getOption(option) ? lineOptionValue(static_cast<int>(option.value())) : 0;
}

bool SPDevice::setFlowControl(int value) { return setNumbered<serial_port_base::flow_control>(value); }
int SPDevice::flowControl() const { return numbered<serial_port_base::flow_control>(); }
bool SPDevice::setParity(int value) { return setNumbered<serial_port_base::parity>(value); }
int SPDevice::parity() const { return numbered<serial_port_base::parity>(); }
bool SPDevice::setStopBits(int value) { return setNumbered<serial_port_base::stop_bits>(value); }
int SPDevice::stopBits() const { return numbered<serial_port_base::stop_bits>(); }

bool SPDevice::setCharacterSize(std::uint8_t bits) {
  if (bits < 5 || bits > 8) throw std::out_of_range("invalid character_size value");
  return setOption(serial_port_base::character_size(bits));
}

std::uint8_t SPDevice::characterSize() const {
  serial_port_base::character_size option;
  // Valid sizes start at 5, so 0 can only mean that the query failed.
  return getOption(option) ? static_cast<std::uint8_t>(option.value()) : 0;
}

// Takes no lock_, which lets connect call it while holding that lock exclusively.
bool SPDevice::isOpen() const {
  return context_->call([this] { return port_->is_open(); });
}

}  // namespace TsDevice::SerialPortUSB
