// Starts the real lumaro_bci as a child process from a copy with its own data
// folder, and checks what the application module receives and the exit codes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string error_output;
  std::map<std::string, std::string> report;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A copy of the program beside a data folder, optionally with a module in it.
class HostProgram {
 public:
  explicit HostProgram(const char* module) {
    fs::copy_file(LUMARO_HOST_PROGRAM, program());
    fs::create_directory(dir_ / "data");
    if (module != nullptr) {
      fs::copy_file(module, dir_ / "data" / "libapp.so");
    }
  }

  fs::path program() const { return dir_ / "lumaro_bci"; }

  RunResult Run(const std::vector<std::string>& arguments,
                const std::vector<std::string>& extra_environment = {}) const {
    const fs::path report = dir_ / "report.txt";
    const fs::path errors = dir_ / "stderr.txt";
    std::vector<std::string> environment = {
        "LUMARO_TEST_REPORT=" + report.string(),
        "QT_QPA_PLATFORM=offscreen",
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("QT_SCALE_FACTOR=")) {
        environment.push_back(text);
      }
    }
    // The first entry of a name wins, so a case's own variables go first.
    environment.insert(environment.begin(), extra_environment.begin(), extra_environment.end());

    std::vector<std::string> argv_text = {program().string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.error_output = ReadFile(errors);
    std::istringstream lines(ReadFile(report));
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) {
        result.report[line.substr(0, equals)] = line.substr(equals + 1);
      }
    }
    return result;
  }

  const fs::path& dir() const { return dir_.path(); }

 private:
  lumaro::test::TempDir dir_;
};

TEST(HostProgram, ClosingTheWindowEndsWithCodeZeroAfterTheModuleRan) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({"--first", "Grüße", "\xED\xA0\x80", "日本語", ""});

  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("abi"), "1");
  EXPECT_EQ(run.report.at("argument_count"), "5");
  EXPECT_EQ(run.report.at("argument[0]"), "--first");
  EXPECT_EQ(run.report.at("argument[1]"), "Grüße");
  EXPECT_EQ(run.report.at("argument[2]"), "") << "an encoded surrogate is not UTF-8";
  EXPECT_EQ(run.report.at("argument[3]"), "日本語");
  EXPECT_EQ(run.report.at("argument[4]"), "");
  EXPECT_EQ(run.report.at("data_folder"), (host.dir() / "data").string());
  EXPECT_EQ(run.report.at("services"),
            "AudioPlayerPlugin,WindowControlPlugin,NetworkReachabilityPlugin,LocalizationPlugin,"
            "ToastNotificationPlugin,ObjectStoreRuntimePlugin,PermissionPlugin,SharePlugin,"
            "SystemTrayPlugin,LinkLauncherPlugin");
  EXPECT_EQ(run.report.at("window_control_registered"), "1");
  EXPECT_EQ(run.report.at("stopped"), "1") << "the module is stopped when the window goes";
  EXPECT_EQ(run.report.at("version"), "2.0.0+172");
}

TEST(HostProgram, WithoutArgumentsTheModuleReceivesAnEmptyList) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("argument_count"), "0");
}

struct ScaleCase {
  const char* name;
  const char* scale_factor;
  const char* start_size;  // the requested 360 x 740 at the screen's DPI
  const char* ready_size;  // 390 x 750 set by the module, clamped from 390 x 700
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class HostProgramScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(HostProgramScale, WindowIsScaledByTheScreenDpiAndHasNoMaximiseBox) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({}, {std::string("QT_SCALE_FACTOR=") + GetParam().scale_factor});

  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("start_size"), GetParam().start_size);
  EXPECT_EQ(run.report.at("start_title"), "Lumaro BCI");
  EXPECT_EQ(run.report.at("start_fixed"), "1") << "no sizing border";
  EXPECT_EQ(run.report.at("start_maximize"), "0");
  EXPECT_EQ(run.report.at("start_minimize"), "1");
  EXPECT_EQ(run.report.at("start_view_fills"), "1");
  EXPECT_EQ(run.report.at("ready_size"), GetParam().ready_size);
  EXPECT_EQ(run.report.at("ready_title"), "Lumaro BCI 2.0.0");
  EXPECT_EQ(run.report.at("ready_view_fills"), "1");
}

INSTANTIATE_TEST_SUITE_P(Dpi, HostProgramScale,
                         testing::Values(ScaleCase{"Dpi96", "1", "360x740", "390x750"},
                                         ScaleCase{"Dpi144", "1.5", "540x1110", "585x1125"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* module;  // null: no module
  const char* platform;
  const char* message;  // expected in the error output, or empty
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HostProgramFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(HostProgramFailure, EndsWithCodeOne) {
  HostProgram host(GetParam().module);
  const RunResult run = host.Run({}, {std::string("QT_QPA_PLATFORM=") + GetParam().platform});
  EXPECT_EQ(run.exit_code, 1) << run.error_output;
  EXPECT_NE(run.error_output.find(GetParam().message), std::string::npos) << run.error_output;
  EXPECT_TRUE(run.report.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostProgramFailure,
    testing::Values(
        FailureCase{"MissingModule", nullptr, "offscreen",
                    "the application module is not there yet"},
        FailureCase{"MissingEntryPoint", LUMARO_TEST_NO_ENTRY_MODULE, "offscreen",
                    "has no entry point lumaro_app_main"},
        FailureCase{"ModuleNotLoadable", LUMARO_HOST_PROGRAM, "offscreen",
                    "cannot load the application module"},
        FailureCase{"WindowCannotBeMade", LUMARO_TEST_REPORT_MODULE, "no-such-platform", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
