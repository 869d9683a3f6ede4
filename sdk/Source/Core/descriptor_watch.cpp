/*
 * Runs one thread that sleeps in epoll on two descriptors, the watched one and an eventfd made
 * here, and calls the owner's function for edges on the first. The wait has no timeout, so Stop
 * sets the quit flag and then writes the eventfd to wake the thread. The destructor stops the
 * thread before closing the epoll and event descriptors; the watched one is left open.
 */
#include "Source/Core/descriptor_watch.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kestrel::event {

DescriptorWatch::DescriptorWatch(std::string name, int descriptor, std::function<void()> readable)
    : descriptor_(descriptor), readable_(std::move(readable)) {
  try {
    control_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (control_ < 0) {
      throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
      throw std::system_error(errno, std::generic_category(), "epoll_create1");
    }
    epoll_event control{};
    control.events = EPOLLIN;
    control.data.fd = control_;
    // Edges only: each new piece of news is told once, however long it waits
    // untaken; news there already is told once as the watch begins.
    epoll_event watched{};
    watched.events = EPOLLIN | EPOLLET;
    watched.data.fd = descriptor_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, control_, &control) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor_, &watched) != 0) {
      throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
    thread_ = std::thread([this, name = std::move(name)] {
      // Thread names are limited to 15 characters.
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      Loop();
    });
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so whatever was opened so
    // far is closed here.
    CloseDescriptors();
    throw;
  }
}

DescriptorWatch::~DescriptorWatch() {
  Stop();
  CloseDescriptors();
}

void DescriptorWatch::CloseDescriptors() {
  for (int* fd : {&epoll_, &control_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void DescriptorWatch::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  // The flag must be set before the write: a thread woken first would find it false and go back to
  // sleep.
  quit_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(control_, &one, sizeof(one));
  thread_.join();
}

void DescriptorWatch::Loop() {
  epoll_event events[2];
  while (!quit_.load(std::memory_order_acquire)) {
    const int count = ::epoll_wait(epoll_, events, 2, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // When both descriptors report in one wait, this second check keeps readable_ from being
    // called once quitting was seen.
    for (int i = 0; i < count && !quit_.load(std::memory_order_acquire); ++i) {
      if (events[i].data.fd == descriptor_) {
        readable_();
      }
    }
  }
}

}  // namespace kestrel::event
