// The end-to-end road: the real lumaro_bci with the real application module and
// library, the stand-alone backend and the simulated radio, driven through the real
// screens by the road driver module (tests/e2e/modules), which the program loads as its
// data/libapp.so and which starts the real module. The program trusts the backend's
// authority through its system certificate folder, in a private mount namespace, as
// ./run.sh --demo does.
#include <gtest/gtest.h>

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
#include <filesystem>
#include <fstream>

#include "e2e/backend_process.h"
#include "e2e_test_paths.h"
#include "sdk/collector/h5_file_reader.h"

extern char** environ;

namespace demo_road_itest {

namespace fs = std::filesystem;
using lumaro::test::BackendProcess;
using lumaro::test::ReadFileText;
using lumaro::test::TempDir;

// The folder layout OpenSSL's hashed-directory lookup reads: "<subject hash>.0".
void WriteTrustFolder(const fs::path& caFile, const fs::path& folder) {
  fs::create_directories(folder);
  std::FILE* in = std::fopen(caFile.c_str(), "r");
  ASSERT_NE(in, nullptr);
  X509* ca = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  ASSERT_NE(ca, nullptr);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
  X509_free(ca);
  fs::copy_file(caFile, folder / name);
}

class DemoRoad : public ::testing::Test {
 protected:
  DemoRoad()
      : backend({"--media-dir", std::string(LUMARO_E2E_ASSETS) + "/audio", "--media-dir",
                 std::string(LUMARO_E2E_ASSETS) + "/image"}) {}

  void prepare() {
    home = world / "home";
    place = world / "program";
    fs::create_directories(home / ".config" / "Lumaro");
    fs::create_directories(home / ".local" / "share" / "Kestrel Data" / "Configs");
    fs::create_directories(place / "data");
    std::ofstream(home / ".config" / "Lumaro" / "Lumaro BCI.conf")
        << "[General]\nBACKEND_BASE_URL=" << backend.BaseUrl() << "\n";
    std::ofstream(home / ".local" / "share" / "Kestrel Data" / "Configs" / "bluetooth.json")
        << R"({"radio": "simulated"})";
    fs::copy_file(LUMARO_HOST_PROGRAM_FILE, place / "lumaro_bci");
    fs::create_symlink(fs::path(LUMARO_HOST_PROGRAM_FILE).parent_path() / "libKestrelClient.so",
                       place / "libKestrelClient.so");
    fs::copy_file(LUMARO_E2E_DRIVER_MODULE, place / "data" / "libapp.so");
    WriteTrustFolder(backend.CaFile(), world / "trust");
  }

  // Starts the program in its namespace; false when it could not start.
  bool startProgram(const std::string& road) {
    const std::string h = home.string();
    std::vector<std::string> environment = {
        "HOME=" + h,
        "XDG_CONFIG_HOME=" + h + "/.config",
        "XDG_DATA_HOME=" + h + "/.local/share",
        "XDG_CACHE_HOME=" + h + "/.cache",
        "XDG_RUNTIME_DIR=" + (world / "runtime").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (world / "no-bus").string(),
        "QT_QPA_PLATFORM=offscreen",
        "LUMARO_E2E_REAL_APP=" + std::string(LUMARO_E2E_REAL_APP),
        "LUMARO_E2E_REPORT=" + (world / ("report-" + road + ".txt")).string(),
        "LUMARO_E2E_ROAD=" + road,
        "LUMARO_E2E_CODE_FILE=" + (world / "code.txt").string(),
        "LUMARO_E2E_UPLOADED_FILE=" + (world / "uploaded.txt").string(),
        "LUMARO_E2E_EMAIL=" + email,
        "LUMARO_E2E_PASSWORD=" + password,
        "LUMARO_E2E_TRACE=1",
    };
    fs::create_directories(world / "runtime");
    fs::permissions(world / "runtime", fs::perms::owner_all);
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto name = text.substr(0, text.find('=') + 1);
      bool set = false;
      for (const auto& mine : environment) set = set || mine.rfind(name, 0) == 0;
      if (!set && (name == "PATH=" || name == "LANG=" || name == "LC_ALL=")) environment.push_back(text);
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
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (world / ("program-" + road + ".log")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&program, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
  }

  bool programRunning() {
    if (handle_ < 0) handle_ = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    pollfd entry{handle_, POLLIN, 0};
    return handle_ >= 0 && ::poll(&entry, 1, 0) == 0;
  }

  // Waits (real time) for the program's end; kills it after `limit`. Its exit status.
  int waitForProgram(std::chrono::seconds limit) {
    if (handle_ < 0) handle_ = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (handle_ >= 0) {
      pollfd entry{handle_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 0) ::kill(program, SIGKILL);
      ::close(handle_);
      handle_ = -1;
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    program = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~DemoRoad() override {
    if (program > 0) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
  }

  BackendProcess backend;
  TempDir world;
  fs::path home, place;
  pid_t program = -1;
  int handle_ = -1;
  const std::string email = "road@example.org";
  const std::string password = "Road-Passw0rd!";
};

// Registration with the mailed code, the device onboarding, the search on the simulated
// radio, the connection, the electrode check, the calibration, the tracking (too early to
// rest: a rest is offered only after a quarter of an hour's work or high fatigue), the
// training for sleep started, cancelled in its first level and its results, with the
// session's uploads and its recording; then a new
// start of the program: sign-in, home statistics with the uploaded session, log out in
// the settings, sign-in, the language changed to Spanish with its restart, and log out
// and sign-in once more.
TEST_F(DemoRoad, RegistrationCalibrationTrainingThenSignInLogOutSignInAndLanguage) {
  if (::system("unshare --user --map-current-user --mount true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no user namespaces here: the program cannot trust the backend's authority";
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_TRUE(startProgram("register"));

  // The code, relayed from the backend's console to the driver, while the program runs.
  std::optional<int> code;
  while (!code && programRunning()) code = backend.WaitForMailedCode(email, std::chrono::milliseconds(500));
  if (code) {
    std::ofstream(world / "code.part") << *code << "\n";
    fs::rename(world / "code.part", world / "code.txt");
  }
  // The session's minute uploads (its neurofeedback scores and its states), seen on the
  // backend's console and relayed to the driver, which then walks on to the end.
  std::optional<std::string> nfb, states;
  while (!nfb && programRunning())
    nfb = backend.WaitForLine("POST /sessions-nfbs/add 200", std::chrono::milliseconds(500));
  while (!states && programRunning())
    states = backend.WaitForLine("POST /sessions-states/add 200", std::chrono::milliseconds(500));
  std::ofstream(world / "uploaded.txt") << "uploaded\n";
  const int status = waitForProgram(std::chrono::seconds(420));
  const std::string report = ReadFileText(world / "report-register.txt");
  const fs::path crashTraces = home / ".local" / "share" / "Kestrel Data" / "Logs" / "Backtrace.log";
  EXPECT_NE(report.find("road done"), std::string::npos)
      << report << "\nprogram output:\n"
      << ReadFileText(world / "program-register.log") << "\ncrash traces:\n"
      << ReadFileText(crashTraces);
  EXPECT_TRUE(code.has_value()) << "the sign-up mailed a code";
  EXPECT_EQ(status, 0) << "crash traces:\n" << ReadFileText(crashTraces);
  // What the backend got on the way: the account, its profile with the chosen language
  // and the connected headset's details, and the headset's serial-number check.
  for (const char* line :
       {"POST /auth/v2/signup 200", "POST /auth/email-confirm 200", "POST /auth/signin 200", "PUT /profiles/update 200",
        "GET /profiles/view 200", "POST /auth/device-serial-numbers 200"})
    EXPECT_TRUE(backend.WaitForLine(line, std::chrono::seconds(1))) << line;
  // The session's record, its neurofeedback scores and its states reached the backend.
  EXPECT_TRUE(backend.WaitForLine("POST /sessions/add 200", std::chrono::seconds(1)));
  EXPECT_TRUE(nfb.has_value()) << "POST /sessions-nfbs/add 200";
  EXPECT_TRUE(states.has_value()) << "POST /sessions-states/add 200";
  // The headband's recording, in the session's folder, reads back with its samples.
  std::vector<fs::path> recordings;
  const fs::path sessions = home / ".local" / "share" / "Kestrel Data" / "Sessions";
  if (fs::is_directory(sessions))
    for (const auto& entry : fs::directory_iterator(sessions))
      if (fs::exists(entry.path() / "session_eeg.h5")) recordings.push_back(entry.path() / "session_eeg.h5");
  ASSERT_EQ(recordings.size(), 1U) << "one recorded session under " << sessions;
  {
    lumaro::test::H5FileReader recording(recordings.front());
    ASSERT_TRUE(recording.IsOpen()) << recordings.front();
    EXPECT_TRUE(recording.HasObject("eeg4_datasetName"));
    EXPECT_GT(recording.RecordCount("eeg4_datasetName"), 0U);
  }

  // The program started again (the sign-in lived in memory only): the account signs in,
  // sees its home statistics with the uploaded session, logs out in the settings, signs
  // in once more and changes the language to Spanish; after the restart the home screen
  // speaks Spanish, and the account logs out and signs in again.
  ASSERT_TRUE(startProgram("sign-in"));
  EXPECT_EQ(waitForProgram(std::chrono::seconds(180)), 0);
  const std::string again = ReadFileText(world / "report-sign-in.txt");
  EXPECT_NE(again.find("road done"), std::string::npos) << again << "\nprogram output:\n"
                                                        << ReadFileText(world / "program-sign-in.log");
  EXPECT_TRUE(backend.WaitForLine("POST /auth/signin 200", std::chrono::seconds(1)));
  EXPECT_TRUE(backend.WaitForLine("POST /auth/signin 200", std::chrono::seconds(1))) << "the second sign-in";
  EXPECT_TRUE(backend.WaitForLine("GET /sessions/statistics 200", std::chrono::seconds(1)));
  EXPECT_TRUE(backend.WaitForLine("PUT /profiles/update 200", std::chrono::seconds(1))) << "the language stored";
  EXPECT_TRUE(backend.WaitForLine("POST /auth/signin 200", std::chrono::seconds(1))) << "the sign-in in Spanish";
}

}  // namespace demo_road_itest
