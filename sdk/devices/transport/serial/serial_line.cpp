#include "devices/transport/serial/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "devices/transport/serial/port_holders.h"

namespace TsDevice::SerialPortUSB {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

std::error_code setDefaults(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return lastError();
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_iflag |= IGNPAR;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return lastError();
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);  // a pseudo-terminal has no modem lines
  return {};
}

std::error_code busy() { return {EBUSY, std::system_category()}; }

// Opens `name` exclusively unless another holder has it; sets `ec` and returns
// -1 on failure.
int openUnheld(const std::string& name, std::error_code& ec) {
  if (heldByAnotherProgram(name)) {
    ec = busy();
    return -1;
  }
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ec = lastError();
    return -1;
  }
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    // Someone else's exclusive mode: the superuser's open gets through it.
    ec = busy();
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ec = errno == EWOULDBLOCK ? busy() : lastError();
  } else if (::ioctl(fd, TIOCEXCL) != 0) {
    ec = lastError();
  }
  if (ec) {
    ::close(fd);  // the exclusive mode was not set: there is nothing of ours to clear
    return -1;
  }
  return fd;
}

void openPort(asio::serial_port& port, const std::string& name, bool setLine, std::error_code& ec) {
  ec.clear();
  const int fd = openUnheld(name, ec);
  if (fd < 0) return;
  if (setLine) ec = setDefaults(fd);
  if (!ec) port.assign(fd, ec);
  if (ec) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
}

}  // namespace

void openExclusive(asio::serial_port& port, const std::string& name, std::error_code& ec) {
  openPort(port, name, true, ec);
}

void openToProbe(asio::serial_port& port, const std::string& name, std::error_code& ec) {
  openPort(port, name, false, ec);
}

void closeExclusive(asio::serial_port& port, std::error_code& ec) {
  ec.clear();
  if (!port.is_open()) return;
  // A peer that keeps the terminal open would otherwise lock out our own reopen.
  ::ioctl(port.native_handle(), TIOCNXCL);
  port.close(ec);
}

}  // namespace TsDevice::SerialPortUSB
