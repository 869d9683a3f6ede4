#pragma once

#include <asio/serial_port.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "devices/transport/periodic_worker.h"
#include "devices/transport/serial/sp_channel.h"
#include "devices/transport/serial/sp_ctx.h"
#include "devices/transport/serial_interfaces.h"

namespace TsDevice::SerialPortUSB {

// A serial port device: the port named in its identity (the device path),
// opened for this process alone, its five line settings, its one data channel
// and a watcher thread that drives the channel's streaming and announces
// changes of the port's open state.
//
// The device runs its own I/O context thread; every operation on the port
// (open, close, settings, transfers, cancel) runs there, so a setting changed
// while `disconnect` closes the port is ordered before or after the close.
// The open state is announced only while the channel streams: a failed read
// step compares it with the last announced one.
class SPDevice final : public ISPDevice {
 public:
  // Opens the port with the line defaults (9600 8N1, no flow control). Throws
  // Utility::rt_exception "Device connection failed: [<errno>] - <text>" with
  // the errno as code when it cannot (EBUSY for a port held elsewhere); no
  // watcher is started then.
  explicit SPDevice(const DeviceId& id);
  // Disconnects, then waits for the watcher; a blocked read ends with the close.
  ~SPDevice() override;
  SPDevice(const SPDevice&) = delete;
  SPDevice& operator=(const SPDevice&) = delete;

  std::vector<std::shared_ptr<RawChannelInfo>> channelInfos() const override;
  // 0 open, 1 closed (also when the state cannot be told, with a warning).
  std::int32_t connectionState() const override;
  // The port name of the identity.
  std::string name() const override;
  // Opens a closed port as the constructor does (same error); an open port is
  // left alone. Announces nothing.
  void connect() override;
  // Closes an open port; pending transfers end. Failures are logged.
  void disconnect() override;

  std::vector<std::shared_ptr<ISPChannel>> channels() const override;
  std::weak_ptr<ConnectionStateBus> connectionStateBus() const override;
  DeviceId deviceId() const override;

  // Sets return false and gets return 0 on a closed port or a refused value,
  // with a debug line. Flow control, parity and stop bits map values other
  // than 1 and 2 to 0. This system refuses one and a half stop bits.
  bool setBaudRate(std::uint32_t rate) override;
  std::uint32_t baudRate() const override;
  bool setFlowControl(int value) override;
  int flowControl() const override;
  bool setParity(int value) override;
  int parity() const override;
  bool setStopBits(int value) override;
  int stopBits() const override;
  // Throws std::out_of_range "invalid character_size value" outside 5..8,
  // before the port is touched.
  bool setCharacterSize(std::uint8_t bits) override;
  std::uint8_t characterSize() const override;
  bool isOpen() const override;

 private:
  void open();
  void watchStep();
  template <class Option>
  bool setOption(const Option& option);
  template <class Option>
  bool getOption(Option& option) const;
  template <class Option>
  bool setNumbered(int value);
  template <class Option>
  int numbered() const;

  DeviceId id_;
  std::shared_ptr<SPCtx> context_;
  std::shared_ptr<asio::serial_port> port_;
  std::shared_ptr<ConnectionStateBus> stateBus_;
  bool lastOpen_ = false;
  std::vector<std::shared_ptr<RawChannelInfo>> rawInfos_;
  std::vector<std::shared_ptr<ISPChannel>> channelList_;
  std::shared_ptr<SPChannel> channel_;
  mutable std::shared_mutex lock_;
  const kestrel::event::QueueClock& clock_;
  std::mutex backoffMutex_;
  std::condition_variable backoff_;
  bool ending_ = false;
  std::unique_ptr<Utility::PeriodicWorker> watcher_;
};

}  // namespace TsDevice::SerialPortUSB
