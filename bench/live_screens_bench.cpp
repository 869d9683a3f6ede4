// What the product costs while the demonstration headband streams, on the tracking and
// the monitoring screen: the real lumaro_bci with a real application module and library,
// the stand-alone backend and the simulated radio's emulated headband, on the real clock.
// The end-to-end road's driver (its "bench" road) registers, calibrates, opens the
// tracking tab, waits for live values and then stands still on it, then does the same on
// the monitoring tab; for each stay it reports the process's processor time in % of one
// core, the UI thread's share of it, the window's frames a second and the widgets' paint
// events a second.
//
//   live_screens_bench [--seconds N] [--runs N] [[--host lumaro_bci] libapp.so ...]
//
// Each module given (default: this build's) runs in turn, --runs times over (default 1),
// so an older build's module can be measured beside this one in one run. A module runs
// in the host program given before it (default: this build's), beside the library in
// that program's folder, so an older build can be measured whole. A stay lasts N
// seconds (default 60). The program's process id is printed at its start, for a profiler
// (perf record -g -p PID). About three minutes a run go to the road before the stays.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/backend_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumaro::test::BackendProcess;
using lumaro::test::ReadFileText;
using lumaro::test::TempDir;

bool WriteTrustFolder(const fs::path& caFile, const fs::path& folder) {
  fs::create_directories(folder);
  std::FILE* in = std::fopen(caFile.c_str(), "r");
  if (!in) return false;
  X509* ca = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  if (!ca) return false;
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
  X509_free(ca);
  fs::copy_file(caFile, folder / name);
  return true;
}

// One run of the benchmark's road with `module` as the application; the report's
// "bench ..." lines, or the whole report and the program's output when it failed.
std::vector<std::string> RunOnce(const std::string& host, const std::string& module, int seconds) {
  BackendProcess backend({"--media-dir", std::string(LUMARO_BENCH_ASSETS) + "/audio", "--media-dir",
                          std::string(LUMARO_BENCH_ASSETS) + "/image"});
  TempDir world;
  const fs::path home = world / "home", place = world / "program";
  fs::create_directories(home / ".config" / "Lumaro");
  fs::create_directories(home / ".local" / "share" / "Kestrel Data" / "Configs");
  fs::create_directories(place / "data");
  fs::create_directories(world / "runtime");
  fs::permissions(world / "runtime", fs::perms::owner_all);
  std::ofstream(home / ".config" / "Lumaro" / "Lumaro BCI.conf")
      << "[General]\nBACKEND_BASE_URL=" << backend.BaseUrl() << "\n";
  std::ofstream(home / ".local" / "share" / "Kestrel Data" / "Configs" / "bluetooth.json")
      << R"({"radio": "simulated"})";
  fs::copy_file(host, place / "lumaro_bci");
  fs::create_symlink(fs::path(host).parent_path() / "libKestrelClient.so", place / "libKestrelClient.so");
  fs::copy_file(LUMARO_BENCH_DRIVER_MODULE, place / "data" / "libapp.so");
  if (!WriteTrustFolder(backend.CaFile(), world / "trust")) return {"FAILED the backend's authority"};

  const std::string h = home.string();
  std::vector<std::string> environment = {
      "HOME=" + h,
      "XDG_CONFIG_HOME=" + h + "/.config",
      "XDG_DATA_HOME=" + h + "/.local/share",
      "XDG_CACHE_HOME=" + h + "/.cache",
      "XDG_RUNTIME_DIR=" + (world / "runtime").string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (world / "no-bus").string(),
      "QT_QPA_PLATFORM=offscreen",
      "LUMARO_E2E_REAL_APP=" + module,
      "LUMARO_E2E_REPORT=" + (world / "report.txt").string(),
      "LUMARO_E2E_ROAD=bench",
      "LUMARO_E2E_HOLD_SECONDS=" + std::to_string(seconds),
      "LUMARO_E2E_CODE_FILE=" + (world / "code.txt").string(),
      "LUMARO_E2E_EMAIL=bench@example.org",
      "LUMARO_E2E_PASSWORD=Bench-Passw0rd!",
  };
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto name = text.substr(0, text.find('=') + 1);
    if (name == "PATH=" || name == "LANG=" || name == "LC_ALL=") environment.push_back(text);
  }
  std::vector<std::string> arguments = {"/usr/bin/unshare",
                                        "--user",
                                        "--map-current-user",
                                        "--mount",
                                        "/bin/sh",
                                        "-c",
                                        R"(mount --bind "$1" /etc/ssl/certs && shift && exec "$@")",
                                        "sh",
                                        (world / "trust").string(),
                                        (place / "lumaro_bci").string()};
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (world / "program.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t program = -1;
  const int spawned = posix_spawn(&program, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {"FAILED to start the program"};
  std::cout << "  program pid " << program << std::endl;

  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  auto running = [handle] {
    pollfd entry{handle, POLLIN, 0};
    return handle >= 0 && ::poll(&entry, 1, 0) == 0;
  };
  std::optional<int> code;
  while (!code && running()) code = backend.WaitForMailedCode("bench@example.org", std::chrono::milliseconds(500));
  if (code) {
    std::ofstream(world / "code.part") << *code << "\n";
    fs::rename(world / "code.part", world / "code.txt");
  }
  pollfd entry{handle, POLLIN, 0};
  if (handle >= 0 && ::poll(&entry, 1, (600 + 2 * seconds) * 1000) == 0) ::kill(program, SIGKILL);
  if (handle >= 0) ::close(handle);
  ::waitpid(program, nullptr, 0);

  const std::string report = ReadFileText(world / "report.txt");
  std::vector<std::string> out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("bench ", 0) == 0) out.push_back(line);
  if (out.size() < 2 || report.find("road done") == std::string::npos) {
    const std::string log = ReadFileText(world / "program.log");
    out.push_back("FAILED\n" + report + "\nthe program's last output:\n" +
                  log.substr(log.size() > 4000 ? log.size() - 4000 : 0));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, runs = 1;
  // Each module with the host program it runs in.
  std::vector<std::pair<std::string, std::string>> modules;
  std::string host = LUMARO_BENCH_HOST_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--host" && i + 1 < argc) {
      host = fs::absolute(argv[++i]).string();
    } else if (argument.rfind("--", 0) == 0) {
      // Options of the other benchmarks (./bench.sh hands every one the same) are ignored.
    } else {
      modules.emplace_back(host, fs::absolute(argument).string());
    }
  }
  if (modules.empty()) modules.emplace_back(host, LUMARO_BENCH_APP_MODULE);
  if (::system("unshare --user --map-current-user --mount true > /dev/null 2>&1") != 0) {
    std::cout << "live_screens_bench: no user namespaces here; the program cannot trust the backend\n";
    return 0;
  }
  for (int run = 0; run < runs; ++run) {
    for (const auto& [program, module] : modules) {
      std::cout << "run " << run + 1 << ", " << module;
      if (program != LUMARO_BENCH_HOST_PROGRAM) std::cout << " in " << program;
      std::cout << std::endl;
      for (const auto& line : RunOnce(program, module, seconds)) std::cout << "  " << line << std::endl;
    }
  }
  return 0;
}
