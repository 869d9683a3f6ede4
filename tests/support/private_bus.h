#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sdbus {
class IConnection;
}

namespace lumaro::test {

// A dbus-daemon of this test alone, listening on a socket in a temporary
// folder; the system bus is never touched. Stopped on destruction.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Ends the daemon now: every connection to it is lost.
  void stop();
  std::unique_ptr<sdbus::IConnection> connect() const;
  // Waits (bounded, real time) until `name` has an owner on the bus.
  bool awaitName(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(20)) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A child process, killed and reaped on destruction.
class ChildProcess {
 public:
  // Runs `argv[0]` with the environment variable `name`=`value` added.
  ChildProcess(const std::vector<std::string>& argv, const std::string& name, const std::string& value);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// python3-dbusmock's BlueZ template on the private bus (it takes the bus for
// the system bus): adapters and devices made through its "org.bluez.Mock" calls.
class DbusmockBluez {
 public:
  explicit DbusmockBluez(const PrivateBus& bus);
  // False when python3-dbusmock did not come up.
  bool ready() const { return ready_; }
  sdbus::IConnection& control() { return *control_; }

  // Returns the adapter's object path.
  std::string addAdapter(const std::string& name);
  void removeAdapter(const std::string& name);
  // Returns the device's object path.
  std::string addDevice(const std::string& adapter, const std::string& address, const std::string& name);
  void removeDevice(const std::string& adapterPath, const std::string& devicePath);

 private:
  ChildProcess process_;
  std::unique_ptr<sdbus::IConnection> control_;
  bool ready_ = false;
};

}  // namespace lumaro::test
