// Turns the requests to end the program that Linux sends as signals (SIGTERM from the
// session or `kill`, SIGINT from Ctrl+C and SIGQUIT from Ctrl+\ in the terminal that
// started it, SIGHUP when that terminal is closed) into a close
// of the host window, so the program ends as when the user closes the window: the
// application stops, the window goes and the exit code is 0.
//
// The signal handler only writes a byte to a socket pair; the request runs on the UI
// thread when the event loop reads it. While an object exists, it owns the four signals;
// its destructor puts the previous handlers back. One object at a time.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

namespace lumaro::host {

class CloseRequests final : public QObject {
 public:
  // `close` runs on the UI thread once per burst of signals.
  explicit CloseRequests(std::function<void()> close);
  ~CloseRequests() override;
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

 private:
  void Drain();

  std::function<void()> close_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_term_ {};
  struct sigaction previous_int_ {};
  struct sigaction previous_quit_ {};
  struct sigaction previous_hup_ {};
};

}  // namespace lumaro::host
