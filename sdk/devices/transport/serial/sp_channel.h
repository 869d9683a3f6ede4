#pragma once

#include <asio/serial_port.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "devices/transport/serial/sp_ctx.h"
#include "devices/transport/serial_interfaces.h"

namespace TsDevice::SerialPortUSB {

// The byte channel of a serial port device, sharing the device's port and I/O
// context.
//
// Every transfer is an asynchronous operation on the context, so cancelling
// or closing the port ends it. `write` and `read` block their caller; with a
// positive time-out the caller waits at most that long (on the installed queue
// clock), then cancels the port's pending I/O (a streaming read and other
// callers' transfers included) and waits for the transfer to end. Bytes that
// arrived before an error or a time-out are still inserted.
class SPChannel final : public ISPChannel, public std::enable_shared_from_this<SPChannel> {
 public:
  static constexpr std::size_t kBufferSize = 8096;

  // Throws std::runtime_error "Serial port cannot be null." or "Raw Channel
  // Info cannot be null." (checked in that order), or when `context` is null.
  SPChannel(std::shared_ptr<asio::serial_port> port, std::shared_ptr<RawChannelInfo> info,
            std::shared_ptr<SPCtx> context);
  // Stops streaming.
  ~SPChannel() override;
  SPChannel(const SPChannel&) = delete;
  SPChannel& operator=(const SPChannel&) = delete;

  // Streaming on; no I/O. The watcher's next step starts reading.
  void startNotify() override;
  // When streaming was on: off, and the port's pending I/O is cancelled.
  void stopNotify() override;
  std::weak_ptr<DataBus> eventBus() const override;
  // True when all of `data` was written; an empty vector succeeds without I/O.
  bool write(const std::vector<std::uint8_t>& data, const double& timeout) override;
  // `count` bytes (up to 8096; at least one when negative; none when 0) are
  // inserted into `out` before `position`. A position beyond the end first
  // grows `out` to that position with zero bytes. False at once while streaming.
  bool read(std::vector<std::uint8_t>& out, const std::size_t& position, const std::int32_t& count,
            const double& timeout) override;
  std::shared_ptr<RawChannelInfo> channelInfo() const override;

  // One streaming step on the device's watcher thread: true at once while
  // streaming is off; otherwise blocks until bytes arrive, hands them to the
  // bus's subscribers on this thread and returns whether the read ended
  // without error. A subscriber's exception is logged and gives false.
  bool readStep();

 private:
  struct Transfer;
  // Waits for `transfer` to end, cancelling the port's I/O once `timeout`
  // seconds have passed when positive. True when it ended in time without error.
  bool await(const std::shared_ptr<Transfer>& transfer, double timeout);
  // Cancels every pending transfer on the port, on the context; waits for it.
  void cancelPortIo();

  std::shared_ptr<SPCtx> context_;
  std::shared_ptr<asio::serial_port> port_;
  std::shared_ptr<RawChannelInfo> rawInfo_;
  std::shared_ptr<DataBus> bus_;
  std::atomic<bool> streaming_{false};
  std::array<std::uint8_t, kBufferSize> readBuffer_{};
  std::uint64_t cancels_ = 0;  // port cancels so far; touched on the context only
  const kestrel::event::QueueClock& clock_;
};

}  // namespace TsDevice::SerialPortUSB
