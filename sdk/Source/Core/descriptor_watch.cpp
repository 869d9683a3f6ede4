#include "Source/Core/descriptor_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kestrel::event {

DescriptorWatch::DescriptorWatch(std::string name, int descriptor, std::function<void()> readable)
    : descriptor_(descriptor), readable_(std::move(readable)) {
  control_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (control_ < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  try {
    thread_ = std::thread([this, name = std::move(name)] {
      // Thread names are limited to 15 characters.
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      Loop();
    });
  } catch (...) {
    ::close(control_);
    throw;
  }
}

DescriptorWatch::~DescriptorWatch() {
  Stop();
  ::close(control_);
}

void DescriptorWatch::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(control_, &one, sizeof(one));
}

void DescriptorWatch::Rearm() {
  rearm_.store(true, std::memory_order_release);
  Signal();
}

void DescriptorWatch::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  quit_.store(true, std::memory_order_release);
  Signal();
  thread_.join();
}

void DescriptorWatch::Loop() {
  bool armed = true;
  while (!quit_.load(std::memory_order_acquire)) {
    pollfd items[2] = {{control_, POLLIN, 0}, {descriptor_, static_cast<short>(armed ? POLLIN : 0), 0}};
    if (::poll(items, armed ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (items[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(control_, &count, sizeof(count));
      if (rearm_.exchange(false, std::memory_order_acq_rel)) {
        armed = true;
      }
      continue;  // looks at the descriptor again, as it stands now
    }
    if (armed && items[1].revents != 0) {
      armed = false;
      readable_();
    }
  }
}

}  // namespace kestrel::event
