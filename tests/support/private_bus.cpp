/*
 * Gives a test its own D-Bus daemon and a mock BlueZ service on it, apart from the buses of the
 * machine. PrivateBus starts the daemon and learns its address from the daemon's output;
 * connections and helper processes are then pointed at that address. DbusmockBluez runs the mock
 * as a child process, waits for its bus name and steers it through method calls. Processes are
 * started by spawn and ended by stopProcess, which also reaps them.
 */
#include "support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

extern char** environ;

namespace lumaro::test {

namespace {

// Returns the child's pid, or -1 when fork fails. A failed exec shows up only as a child that
// exits with 127. No PATH search takes place, so argv[0] must be a full path.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int stdoutFd) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into the strings of env, so they are taken after its last insertion:
  // growth could move the strings. All allocation is done before fork, because the child of a
  // process with several threads may make only async-signal-safe calls until exec.
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test process killed while it hangs takes its helpers along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (stdoutFd >= 0) ::dup2(stdoutFd, STDOUT_FILENO);
    // The helper never holds the test's error output open: a test process that
    // dies without stopping it (a crash in a death test) is still seen to end.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The copy made by dup2 does not inherit close-on-exec, so standard error stays open in the
    // helper while the extra descriptor closes at exec.
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Asks the process to end, and kills it when it has not ended within two seconds.
void stopProcess(pid_t pid) {
  // A pid of -1 would make kill signal every process it may reach, and 0 the test's own process
  // group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  // Zero means still running. The pid (now reaped) or an error ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      std::fprintf(stderr, "helper process %d ignored SIGTERM for 2 s: killed\n", static_cast<int>(pid));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    // A child ending: no descriptor to wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

PrivateBus::PrivateBus() {
  const auto config = dir_ / "bus.conf";
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before the daemon reads it. The policy lets a client own any name, which the mock
  // needs for org.bluez.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir="
                        << dir_.path().string()
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // With --nofork the daemon stays the process whose pid is kept here, so stop reaches it. The
  // parent then closes its write end; otherwise read could not report end of file when the daemon
  // exits early.
  pid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"}, {}, fds[1]);
  ::close(fds[1]);
  char buffer[512];
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos) {
    // Computed anew on each round, so output arriving in pieces cannot stretch the wait beyond 20
    // s in total.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd readable{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const auto got = ::read(fds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (line.empty()) {
    // The destructor does not run when a constructor throws, so the daemon is stopped here.
    stopProcess(pid_);
    throw std::runtime_error("dbus-daemon did not print its address within 20 s");
  }
  address_ = line;
}

PrivateBus::~PrivateBus() { stop(); }

void PrivateBus::stop() {
  stopProcess(pid_);
  // Makes a second call do nothing, such as the destructor's after an explicit stop.
  pid_ = -1;
}

std::unique_ptr<sdbus::IConnection> PrivateBus::connect() const {
  return sdbus::createSessionBusConnectionWithAddress(address_);
}

// Asks the bus daemon over a connection of its own until the name has an owner. Returns false once
// the limit has passed, and at once for a limit of zero.
bool PrivateBus::awaitName(const std::string& name, std::chrono::seconds limit) const {
  auto connection = connect();
  auto daemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    bool has = false;
    daemon->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(has);
    if (has) return true;
    // A helper process is starting: nothing on the bus to wait on yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& name, const std::string& value) {
  // Its log of every call stays out of the test's output.
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // When /dev/null could not be opened, the descriptor is -1 and spawn leaves the child's standard
  // output as it is.
  pid_ = spawn(argv, {name + "=" + value}, quiet);
  if (quiet >= 0) ::close(quiet);
}

ChildProcess::~ChildProcess() { stopProcess(pid_); }

DbusmockBluez::DbusmockBluez(const PrivateBus& bus)
    : process_({"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5"}, "DBUS_SYSTEM_BUS_ADDRESS",
               bus.address()),
      control_(bus.connect()) {
  // A mock that does not come up leaves ready_ false instead of throwing.
  ready_ = bus.awaitName("org.bluez");
}

std::string DbusmockBluez::addAdapter(const std::string& name) {
  std::string path;
  sdbus::createProxy(*control_, "org.bluez", "/")
      ->callMethod("AddAdapter")
      .onInterface("org.bluez.Mock")
      .withArguments(name, std::string("lumaro-test"))
      .storeResultsTo(path);
  return path;
}

void DbusmockBluez::removeAdapter(const std::string& name) {
  // There is no result to store, so sdbus-c++ sends the call when the temporary invoker is
  // destroyed at the end of the statement.
  sdbus::createProxy(*control_, "org.bluez", "/")
      ->callMethod("RemoveAdapter")
      .onInterface("org.bluez.Mock")
      .withArguments(name);
}

std::string DbusmockBluez::addDevice(const std::string& adapter, const std::string& address, const std::string& name) {
  std::string path;
  sdbus::createProxy(*control_, "org.bluez", "/")
      ->callMethod("AddDevice")
      .onInterface("org.bluez.Mock")
      .withArguments(adapter, address, name)
      .storeResultsTo(path);
  return path;
}

void DbusmockBluez::removeDevice(const std::string& adapterPath, const std::string& devicePath) {
  // Goes to the adapter's own object, not to the mock's root. The path is wrapped in ObjectPath so
  // that it travels as a D-Bus object path and not as a string.
  sdbus::createProxy(*control_, "org.bluez", adapterPath)
      ->callMethod("RemoveDevice")
      .onInterface("org.bluez.Adapter1")
      .withArguments(sdbus::ObjectPath(devicePath));
}

}  // namespace lumaro::test
