#pragma once

#include <asio/serial_port.hpp>

#include <string>
#include <system_error>

namespace TsDevice::SerialPortUSB {

// Opens the terminal at `name` for this process alone and sets the line
// defaults every opened port starts from: 9600 baud, 8 data bits, no parity,
// one stop bit, no flow control, raw bytes, DTR and RTS cleared (a terminal
// without modem lines, such as a pseudo-terminal, keeps none to clear).
//
// Exclusive means both an advisory lock (`flock`, which also holds against the
// superuser) and the terminal's exclusive mode, so no other process injects or
// reads bytes. A port that another holder has open fails with EBUSY: one
// holding the lock or the exclusive mode, a live UUCP lock file, or another
// program with the port open (see heldByAnotherProgram). On any failure `ec`
// is set and `port` stays closed.
void openExclusive(asio::serial_port& port, const std::string& name, std::error_code& ec);

// As openExclusive, but leaves the line's settings and modem lines as they
// are: for looking at a port's settings.
void openToProbe(asio::serial_port& port, const std::string& name, std::error_code& ec);

// Leaves the terminal's exclusive mode, then closes; the port is closed
// afterwards even when closing fails. A closed port is left alone. Pending
// transfers end with operation_aborted.
void closeExclusive(asio::serial_port& port, std::error_code& ec);

}  // namespace TsDevice::SerialPortUSB
