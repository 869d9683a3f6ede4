#include "host/close_requests.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumaro::host {
namespace {

int write_fd = -1;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(write_fd, &byte, 1);
  errno = saved;
}

}  // namespace

CloseRequests::CloseRequests(std::function<void()> close) : close_(std::move(close)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
    fds_[0] = fds_[1] = -1;
    return;  // the signals keep their default: the program ends at once
  }
  write_fd = fds_[1];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &previous_term_);
  sigaction(SIGINT, &action, &previous_int_);
  // Ctrl+\ in the terminal asks to end the program as Ctrl+C does; the core
  // dump it would leave has no use for a user, and the session's files need
  // finishing.
  sigaction(SIGQUIT, &action, &previous_quit_);
  // A program started with hang-ups ignored (nohup) keeps running when its terminal goes.
  sigaction(SIGHUP, nullptr, &previous_hup_);
  if ((previous_hup_.sa_flags & SA_SIGINFO) != 0 || previous_hup_.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
  }
}

CloseRequests::~CloseRequests() {
  if (fds_[0] < 0) {
    return;
  }
  sigaction(SIGTERM, &previous_term_, nullptr);
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGQUIT, &previous_quit_, nullptr);
  sigaction(SIGHUP, &previous_hup_, nullptr);
  notifier_.reset();
  write_fd = -1;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void CloseRequests::Drain() {
  char buffer[64];
  while (::read(fds_[0], buffer, sizeof buffer) > 0) {
  }
  if (close_) {
    close_();
  }
}

}  // namespace lumaro::host
