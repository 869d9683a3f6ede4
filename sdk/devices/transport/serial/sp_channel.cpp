/*
 * Turns asio's asynchronous serial transfers into blocking calls. write(), read() and readStep()
 * post the start of a transfer to the I/O context and then sleep in await() until the completion
 * handler has filled in the shared Transfer. A timeout and stopNotify() both go through
 * cancelPortIo(), which cancels whatever is pending on the port, not just one transfer. None of
 * these calls may be made from the context's own thread, which would then wait for a handler it
 * has to run itself.
 */
#include "devices/transport/serial/sp_channel.h"

#include <spdlog/spdlog.h>
#include <asio/error.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace TsDevice::SerialPortUSB {

namespace {

std::shared_ptr<asio::serial_port> checkedPort(std::shared_ptr<asio::serial_port> port) {
  if (!port) throw std::runtime_error("Serial port cannot be null.");
  return port;
}

}  // namespace

// One transfer's result, filled in by its completion handler on the context.
struct SPChannel::Transfer {
  std::mutex mutex;
  std::condition_variable done;
  // Set under the mutex and tested before each wait, so a handler that runs before await() goes to
  // sleep is not missed.
  bool finished = false;
  std::error_code error;
  std::size_t transferred = 0;
  std::vector<std::uint8_t> data;
  // A transfer of several steps checks between steps whether the port's I/O
  // was cancelled since it began: a cancel that falls between two steps finds
  // nothing pending and would otherwise be missed. Touched on the context only.
  const std::uint64_t* cancels = nullptr;
  std::uint64_t cancelsAtStart = 0;
  bool abandoned = false;

  // Completion condition of a transfer of `total` bytes.
  static auto until(std::shared_ptr<Transfer> transfer, std::size_t total) {
    // Asio calls this before each step and takes the result as the most bytes to transfer next,
    // with 0 ending the transfer. For a total of 10 with 4 done it returns 6, or 0 if a cancel was
    // counted in the meantime.
    return [self = std::move(transfer), total](const std::error_code& ec, std::size_t n) -> std::size_t {
      if (ec || n >= total) return 0;
      if (*self->cancels != self->cancelsAtStart) {
        self->abandoned = true;
        return 0;
      }
      return total - n;
    };
  }

  // Keeps the transfer alive until its handler has returned.
  static auto handler(std::shared_ptr<Transfer> transfer) {
    return [self = std::move(transfer)](const std::error_code& ec, std::size_t n) {
      std::lock_guard lock(self->mutex);
      // Ending a transfer through its condition counts as success for asio, so an abandoned one is
      // turned into an abort here.
      self->error = self->abandoned && !ec ? asio::error::operation_aborted : ec;
      self->transferred = n;
      self->finished = true;
      self->done.notify_all();
    };
  }
};

SPChannel::SPChannel(std::shared_ptr<asio::serial_port> port, std::shared_ptr<RawChannelInfo> info,
                     std::shared_ptr<SPCtx> context)
    : context_(std::move(context)),
      port_(checkedPort(std::move(port))),
      rawInfo_(std::move(info)),
      bus_(std::make_shared<DataBus>(Utility::kBusCapacity)),
      clock_(kestrel::event::GetQueueClock()) {
  if (!rawInfo_) throw std::runtime_error("Raw Channel Info cannot be null.");
  if (!context_) throw std::runtime_error("Serial I/O context cannot be null.");
}

SPChannel::~SPChannel() { stopNotify(); }

void SPChannel::startNotify() { streaming_.store(true); }

void SPChannel::stopNotify() {
  // Only the call that switches streaming off goes on to cancel, so stopping an idle channel does
  // not abort a write in progress. The flag is cleared before the cancel, so a readStep() posted
  // behind it sees the stop.
  if (!streaming_.exchange(false)) return;
  try {
    cancelPortIo();
  } catch (...) {
  }
}

void SPChannel::cancelPortIo() {
  // The count is a plain integer, so it is changed on the context, where the transfers read it.
  context_->call([this] {
    ++cancels_;
    std::error_code ignored;
    port_->cancel(ignored);  // a closed port has nothing to cancel
  });
}

std::weak_ptr<ISPChannel::DataBus> SPChannel::eventBus() const { return bus_; }

std::shared_ptr<RawChannelInfo> SPChannel::channelInfo() const { return rawInfo_; }

// Returns true only for a transfer that ended without error in time. A timeout of zero or less
// waits without limit.
bool SPChannel::await(const std::shared_ptr<Transfer>& transfer, double timeout) {
  bool timedOut = false;
  if (timeout > 0) {
    const auto due = clock_.MonotonicNow() +
                     std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout));
    clock_.AddWaiter(transfer->mutex, transfer->done);
    {
      std::unique_lock lock(transfer->mutex);
      while (!transfer->finished && clock_.MonotonicNow() < due) {
        clock_.WaitUntil(transfer->done, lock, due);
      }
      // Decided under the lock and kept: a transfer that completes after this point still counts
      // as timed out. The lock is released before the cancel, because the handler needs the mutex
      // to finish.
      timedOut = !transfer->finished;
    }
    clock_.RemoveWaiter(transfer->done);
    if (timedOut) {
      cancelPortIo();
    }
  }
  std::unique_lock lock(transfer->mutex);
  // Waits even after a cancel, because the operation may use the port and its buffer until the
  // handler has run.
  transfer->done.wait(lock, [&] { return transfer->finished; });
  return !timedOut && !transfer->error;
}

bool SPChannel::write(const std::vector<std::uint8_t>& data, const double& timeout) {
  // Nothing to send counts as success, and the port is not touched.
  if (data.empty()) return true;
  try {
    auto transfer = std::make_shared<Transfer>();
    transfer->data = data;
    asio::post(context_->ioContext(), [this, transfer] {
      transfer->cancels = &cancels_;
      transfer->cancelsAtStart = cancels_;
      asio::async_write(*port_, asio::buffer(transfer->data), Transfer::until(transfer, transfer->data.size()),
                        Transfer::handler(transfer));
    });
    // False does not mean that nothing was sent: some of the bytes may have gone out before a
    // timeout or error.
    return await(transfer, timeout);
  } catch (...) {
    return false;
  }
}

bool SPChannel::read(std::vector<std::uint8_t>& out, const std::size_t& position, const std::int32_t& count,
                     const double& timeout) {
  // Refused while streaming, since two reads on one port would split the incoming bytes between
  // them.
  if (streaming_.load()) return false;
  if (count == 0) return true;
  try {
    auto transfer = std::make_shared<Transfer>();
    transfer->data.resize(kBufferSize);
    // A negative count becomes 0, which below means a single read that ends with whatever arrives
    // first. A positive count waits for that many bytes, capped at kBufferSize.
    const auto wanted = count < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), kBufferSize);
    asio::post(context_->ioContext(), [this, transfer, wanted] {
      transfer->cancels = &cancels_;
      transfer->cancelsAtStart = cancels_;
      if (wanted == 0) {
        port_->async_read_some(asio::buffer(transfer->data), Transfer::handler(transfer));
      } else {
        asio::async_read(*port_, asio::buffer(transfer->data.data(), wanted), Transfer::until(transfer, wanted),
                         Transfer::handler(transfer));
      }
    });
    const bool ok = await(transfer, timeout);
    // Bytes that arrived before a timeout or error are still handed over: with 5 of 8 received,
    // out gains 5 bytes and the result is false.
    if (transfer->transferred > 0) {
      // Grown only up to the position: no stray byte follows the data.
      if (position > out.size()) out.resize(position);
      // Inserts rather than overwrites. With 4 bytes in out and 3 received, position 2 gives 7
      // bytes with the old last two at the end, while position 6 first pads with two zeros and
      // gives 9.
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(position), transfer->data.begin(),
                 transfer->data.begin() + static_cast<std::ptrdiff_t>(transfer->transferred));
    }
    return ok;
  } catch (...) {
    return false;
  }
}

bool SPChannel::readStep() {
  if (!streaming_.load()) return true;
  try {
    auto transfer = std::make_shared<Transfer>();
    asio::post(context_->ioContext(), [this, transfer] {
      // Streaming stopped after this step began: the cancel has already run,
      // so no read may start behind it.
      if (!streaming_.load()) return Transfer::handler(transfer)(std::error_code(), 0);
      port_->async_read_some(asio::buffer(readBuffer_), Transfer::handler(transfer));
    });
    // No time limit: the step sleeps until bytes arrive, the port fails or stopNotify() cancels
    // the read, which makes the result false.
    const bool ok = await(transfer, 0);
    if (transfer->transferred > 0) {
      // Copied at its exact length, because the next step reads into the same buffer.
      const std::vector<std::uint8_t> chunk(readBuffer_.begin(),
                                            readBuffer_.begin() + static_cast<std::ptrdiff_t>(transfer->transferred));
      bus_->notify(chunk);
    }
    return ok;
  } catch (const std::exception& e) {
    spdlog::warn("Error read serial data: {}", e.what());
  } catch (...) {
    spdlog::warn("Error read serial data.");
  }
  return false;
}

}  // namespace TsDevice::SerialPortUSB
