/*
 * Plays the far end of a serial line on one thread that alternates between writing what is queued
 * and polling for input. Callers that want something from the thread change the shared state under
 * mutex_ and then write to a pipe, which ends the poll so that the next pass sees the change.
 * Bytes read go into received_ and are cut into requests, whose reply parts are queued for the
 * next pass. Progress is reported back through changed_.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumaro::test {

namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Writes everything, waiting for room when the descriptor is non-blocking.
void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  // One write may take only a part: of 10 bytes with 4 accepted, the next round starts 4 further
  // on with 6 left.
  while (size > 0) {
    const auto n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

PtyPeer::PtyPeer() {
  char name[128] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throwErrno("openpty");
  slavePath_ = name;
  int pipeFds[2];
  // Non-blocking at both ends: run reads the pipe until it is empty, and wake must not block on a
  // full one.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(master_);
    ::close(slave_);
    throwErrno("pipe2");
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Started last, because run uses the descriptors set up above.
  thread_ = std::thread([this] { run(); });
}

// Sets stopping_ under the lock, ends the thread's poll and releases callers still waiting on
// changed_. The descriptors are closed only after the join, as the thread uses them until then.
PtyPeer::~PtyPeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  changed_.notify_all();
  thread_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
  ::close(slave_);
  ::close(master_);
}

void PtyPeer::wake() {
  const std::uint8_t one = 1;
  // The result may be ignored: a full pipe already holds bytes that will end the poll.
  [[maybe_unused]] const auto n = ::write(wakeWrite_, &one, 1);
}

void PtyPeer::setScript(std::size_t requestSize, ReplyScript reply, bool gateParts) {
  {
    std::lock_guard lock(mutex_);
    requestSize_ = requestSize;
    reply_ = std::move(reply);
    gateParts_ = gateParts;
    releases_ = 0;
    // Bytes left from an incomplete request must not become the start of one for the new script.
    pendingRequest_.clear();
  }
  wake();
}

void PtyPeer::releasePart() {
  {
    std::lock_guard lock(mutex_);
    // Counted rather than flagged, so a release that comes before its part is queued still lets
    // that part through.
    ++releases_;
  }
  wake();
}

void PtyPeer::send(const Bytes& data) {
  {
    std::lock_guard lock(mutex_);
    sendQueue_.insert(sendQueue_.end(), data.begin(), data.end());
    ++sendsQueued_;
  }
  wake();
}

void PtyPeer::sendAndWait(const Bytes& data) {
  std::unique_lock lock(mutex_);
  sendQueue_.insert(sendQueue_.end(), data.begin(), data.end());
  // The number of this send: after two earlier sends it is 3, and the wait ends once sendsWritten_
  // is 3 or more.
  const auto mine = ++sendsQueued_;
  lock.unlock();
  wake();
  lock.lock();
  changed_.wait(lock, [&] { return sendsWritten_ >= mine || stopping_; });
}

void PtyPeer::setStalled(bool stalled) {
  {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
  }
  wake();
}

Bytes PtyPeer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void PtyPeer::waitReceived(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The count starts again from zero after clearReceived. There is no time limit; destruction also
  // ends the wait.
  changed_.wait(lock, [&] { return received_.size() >= count || stopping_; });
}

void PtyPeer::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

void PtyPeer::run() {
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    Bytes toSend;
    bool readNow = false;
    std::uint64_t sends = 0;
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      toSend.swap(sendQueue_);
      // Read under the same lock as the swap, so the number covers exactly the sends whose bytes
      // were taken.
      sends = sendsQueued_;
      // Reply parts: the first of a reply goes at once, gated later parts on release.
      while (!outgoing_.empty() && (!outgoing_.front().gated || releases_ > 0)) {
        // A gated part without a release holds back all parts behind it, even the ungated first
        // part of a later reply.
        if (outgoing_.front().gated) --releases_;
        toSend.insert(toSend.end(), outgoing_.front().data.begin(), outgoing_.front().data.end());
        outgoing_.erase(outgoing_.begin());
      }
      readNow = !stalled_;
    }
    // Written without the lock, so callers can still use the peer while the pty is full.
    if (!toSend.empty()) writeAll(master_, toSend.data(), toSend.size());
    {
      std::lock_guard lock(mutex_);
      if (sends > sendsWritten_) {
        sendsWritten_ = sends;
        changed_.notify_all();
      }
    }

    // While stalled, input on the master is not asked for and stays in the pty; the pipe can still
    // end the poll.
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, static_cast<short>(readNow ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      std::uint8_t drain[64];
      // Several wakes collapse into one pass. Emptying the pipe before the state is read again
      // keeps a later wake from being lost.
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if (!(fds[1].revents & POLLIN)) continue;
    const auto n = ::read(master_, buffer.data(), buffer.size());
    if (n <= 0) continue;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), buffer.begin(), buffer.begin() + n);
    if (reply_ && requestSize_ > 0) {
      pendingRequest_.insert(pendingRequest_.end(), buffer.begin(), buffer.begin() + n);
      // With a request size of 4 and 10 bytes pending, two requests are answered and 2 bytes wait
      // for more.
      while (pendingRequest_.size() >= requestSize_) {
        const Bytes request(pendingRequest_.begin(),
                            pendingRequest_.begin() + static_cast<std::ptrdiff_t>(requestSize_));
        pendingRequest_.erase(pendingRequest_.begin(),
                              pendingRequest_.begin() + static_cast<std::ptrdiff_t>(requestSize_));
        // Runs with mutex_ held, so a reply function must not call the peer's locking methods, or
        // it would deadlock.
        auto parts = reply_(request);
        for (std::size_t i = 0; i < parts.size(); ++i) {
          outgoing_.push_back({std::move(parts[i]), gateParts_ && i > 0});
        }
      }
    }
    changed_.notify_all();
    wake();
  }
}

}  // namespace lumaro::test
