// Starts the real lumaro_bci as a child process from a copy with its own data
// folder, and checks what the application module receives and the exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QSvgRenderer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/constants/asset_bundle.h"
#include "app/constants/sounds.h"
#include "app/gui/images.h"
#include "host/program_icon.h"
#include "sdk/collector/h5_file_reader.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string output;
  std::string error_output;
  std::map<std::string, std::string> report;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process's environment with `first` in front (the first entry of a name wins) and
// the display variables the tests set themselves left out.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& first) {
  std::vector<std::string> environment = first;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("QT_SCALE_FACTOR=")) {
      environment.push_back(text);
    }
  }
  return environment;
}

// Starts `program` with its standard error going to `error_fd` (and its standard output
// to `output_fd` when one is given), in `folder` when one is given; the child's id, or -1.
pid_t Spawn(const fs::path& program, const std::vector<std::string>& arguments, std::vector<std::string> environment,
            int error_fd, const fs::path& folder = {}, int output_fd = -1) {
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  }
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    const pid_t pid = Start(arguments, extra_environment);
    if (pid < 0) {
      ADD_FAILURE() << "cannot start " << program();
      return {};
    }
    return Finish(pid);
  }

  // Starts the program; the child's id, or -1.
  pid_t Start(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment = {}) const {
    // A case's own variables go first.
    std::vector<std::string> first = extra_environment;
    first.push_back("LUMARO_TEST_REPORT=" + report_file().string());
    first.push_back("QT_QPA_PLATFORM=offscreen");
    const int error_fd = open(error_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int output_fd = open(output_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The library's device layer writes its log in the current folder.
    const pid_t pid = Spawn(program(), arguments, ChildEnvironment(first), error_fd, dir_.path(), output_fd);
    close(error_fd);
    close(output_fd);
    return pid;
  }

  // Waits for the started program to end.
  RunResult Finish(pid_t pid) const {
    RunResult result;
    result.exit_code = ExitCodeOf(pid);
    result.output = ReadFile(output_file());
    result.error_output = ReadFile(error_file());
    result.report = Report();
    return result;
  }

  // What the module has reported so far.
  std::map<std::string, std::string> Report() const {
    std::map<std::string, std::string> report;
    std::istringstream lines(ReadFile(report_file()));
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) {
        report[line.substr(0, equals)] = line.substr(equals + 1);
      }
    }
    return report;
  }

  const fs::path& dir() const { return dir_.path(); }

 private:
  fs::path report_file() const { return dir_ / "report.txt"; }
  fs::path error_file() const { return dir_ / "stderr.txt"; }
  fs::path output_file() const { return dir_ / "stdout.txt"; }

  lumaro::test::TempDir dir_;
};

TEST(HostProgram, ClosingTheWindowEndsWithCodeZeroAfterTheModuleRan) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({"first", "Grüße", "\xED\xA0\x80", "日本語", ""});

  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("abi"), "1");
  EXPECT_EQ(run.report.at("argument_count"), "5");
  EXPECT_EQ(run.report.at("argument[0]"), "first");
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

// --help and --version answer on the standard output and end before any window: with a
// platform that cannot make one, the program still ends with code 0 and the module never
// starts. An option after "--" is the application's.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* expected;  // at the start of the standard output
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class HostProgramOption : public testing::TestWithParam<OptionCase> {};

TEST_P(HostProgramOption, AnswersAndEndsWithoutAWindow) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run(GetParam().arguments, {"QT_QPA_PLATFORM=no-such-platform"});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_TRUE(run.output.starts_with(GetParam().expected)) << run.output;
  EXPECT_TRUE(run.report.empty()) << "the module started";
}

INSTANTIATE_TEST_SUITE_P(Options, HostProgramOption,
                         testing::Values(OptionCase{"Help", {"--help"}, "Usage: lumaro_bci [options]"},
                                         OptionCase{"ShortHelp", {"-h"}, "Usage: lumaro_bci [options]"},
                                         OptionCase{"Version", {"--version"}, "Lumaro BCI 2.0.0+172\n"},
                                         OptionCase{
                                             "VersionAfterAnother", {"--first", "-v"}, "Lumaro BCI 2.0.0+172\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostProgram, AnOptionAfterTheEndOfOptionsGoesToTheModule) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({"--", "--help"});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("argument_count"), "2");
  EXPECT_EQ(run.report.at("argument[1]"), "--help");
  EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << run.output;
}

// An option that neither the host nor Qt knows ends the program before its window, with a
// word on which option it was and where the options are; so does a missing display, with
// what the program needs instead.
struct RefusedStartCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int exit_code;
  std::vector<const char*> messages;  // each in the error output
};

void PrintTo(const RefusedStartCase& c, std::ostream* out) { *out << c.name; }

class HostProgramRefusedStart : public testing::TestWithParam<RefusedStartCase> {};

TEST_P(HostProgramRefusedStart, SaysWhyAndEndsBeforeTheModule) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run(GetParam().arguments, GetParam().environment);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.error_output;
  for (const char* message : GetParam().messages) {
    EXPECT_NE(run.error_output.find(message), std::string::npos) << message << " not in: " << run.error_output;
  }
  EXPECT_TRUE(run.report.empty()) << "the module started";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostProgramRefusedStart,
    testing::Values(
        RefusedStartCase{"UnknownOption", {"word", "--bogus"}, {}, 2, {"unknown option --bogus", "lumaro_bci --help"}},
        RefusedStartCase{"UnknownShortOption", {"-x", "--", "--bogus"}, {}, 2, {"unknown option -x"}},
        RefusedStartCase{"NoDisplay",
                         {},
                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="},
                         1,
                         {"desktop session", "xvfb-run lumaro_bci"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostProgram, QtsOwnOptionsAndTheVerboseSwitchAreNoUnknownOptions) {
  HostProgram host(LUMARO_TEST_REPORT_MODULE);
  const RunResult run = host.Run({"-platform", "offscreen", "--verbose"});
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.report.at("stopped"), "1");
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
    testing::Values(FailureCase{"MissingModule", nullptr, "offscreen", "the application module is not there yet"},
                    FailureCase{"MissingEntryPoint", LUMARO_TEST_NO_ENTRY_MODULE, "offscreen",
                                "has no entry point lumaro_app_main"},
                    FailureCase{"ModuleNotLoadable", LUMARO_HOST_PROGRAM, "offscreen",
                                "cannot load the application module"},
                    FailureCase{"WindowCannotBeMade", LUMARO_TEST_REPORT_MODULE, "no-such-platform", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program is asked to end by `signal` while the module's client is connected and
// its session records. The window closes as the user would close it, the program ends
// with code 0 and the session is finished on the way out: its recording opens and holds
// every sample the client received, its activity file is written.
void EndDuringARecording(int signal) {
  HostProgram host(LUMARO_TEST_SESSION_MODULE);
  const fs::path home = host.dir() / "home";
  const fs::path data = home / "data";
  const pid_t pid = host.Start(
      {}, {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + (home / "config").string()});
  ASSERT_GT(pid, 0);
  std::map<std::string, std::string> report;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!report.contains("session_running") && !report.contains("failed") &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    report = host.Report();
  }
  if (!report.contains("session_running")) {
    kill(pid, SIGKILL);
    const RunResult run = host.Finish(pid);
    FAIL() << "the session did not start: " << (report.contains("failed") ? report["failed"] : "") << run.error_output;
  }

  kill(pid, signal);
  const RunResult run = host.Finish(pid);
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_EQ(run.report.count("stopped"), 1U) << "the window closed and the module stopped";
  const long long received = std::stoll(run.report.at("session_samples"));

  std::vector<fs::path> sessions;
  for (const auto& entry : fs::directory_iterator(data / "Kestrel Data" / "Sessions")) {
    if (entry.path().filename() != "Logs") {  // the recorder's log folder
      sessions.push_back(entry.path());
    }
  }
  ASSERT_EQ(sessions.size(), 1U);
  lumaro::test::H5FileReader recording(sessions[0] / "session_eeg.h5");
  ASSERT_TRUE(recording.IsOpen());
  EXPECT_GE(recording.RecordCount("eeg4_datasetName"), static_cast<std::size_t>(received));
  EXPECT_TRUE(nlohmann::json::parse(ReadFile(sessions[0] / "user_activity.json"), nullptr, false).is_array());
  EXPECT_TRUE(nlohmann::json::parse(ReadFile(sessions[0] / "session.dat"), nullptr, false).is_object());
}

// SIGTERM, as the desktop session sends it.
TEST(HostProgram, EndRequestDuringARecordingEndsWithCodeZeroAndFinishesTheSession) { EndDuringARecording(SIGTERM); }

// SIGHUP: the terminal that started the program was closed.
TEST(HostProgram, HangUpDuringARecordingEndsWithCodeZeroAndFinishesTheSession) { EndDuringARecording(SIGHUP); }

// Ctrl+\ in the terminal that started it.
TEST(HostProgram, QuitFromTheTerminalDuringARecordingEndsWithCodeZeroAndFinishesTheSession) {
  EndDuringARecording(SIGQUIT);
}

// The real program with the real module from the build: started from the build folder
// and from a copy elsewhere (as an installed program runs).
struct RealCase {
  const char* name;
  bool copied;
};

void PrintTo(const RealCase& c, std::ostream* out) { *out << c.name; }

class RealModule : public testing::TestWithParam<RealCase> {};

// Reads the child's standard error until `done` accepts what arrived, the stream ends or
// a minute passes.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done) {
  std::string text;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done(text) && std::chrono::steady_clock::now() < limit) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

std::string LineValue(const std::string& text, const std::string& prefix) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return {};
  const auto start = at + prefix.size();
  return text.substr(start, text.find('\n', start) - start);
}

TEST_P(RealModule, FindsItsAssetsAndFontAndEndsWithCodeZeroWhenAskedToClose) {
  lumaro::test::TempDir home;
  fs::path program = LUMARO_HOST_PROGRAM;
  if (GetParam().copied) {
    const fs::path place = home.path() / "lumaro";
    fs::create_directories(place);
    fs::copy_file(LUMARO_HOST_PROGRAM, place / "lumaro_bci");
    fs::copy(LUMARO_REAL_DATA_DIR, place / "data", fs::copy_options::recursive);
    program = place / "lumaro_bci";
  }
  const fs::path data = fs::canonical(program.parent_path() / "data");

  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // The module's information lines reach the console only when verbose.
  const pid_t pid = Spawn(program, {"--verbose"},
                          ChildEnvironment({"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path().string(),
                                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                            "XDG_CONFIG_HOME=" + (home.path() / "config").string()}),
                          pipe_fds[1]);
  close(pipe_fds[1]);
  ASSERT_GT(pid, 0);
  std::string output = ReadUntil(pipe_fds[0], [](const std::string& text) {
    return text.find("Theme font") != std::string::npos &&
           text.find('\n', text.find("Theme font")) != std::string::npos;
  });
  kill(pid, SIGTERM);  // as the session asks a program to end
  output += ReadUntil(pipe_fds[0], [](const std::string&) { return false; });
  close(pipe_fds[0]);
  EXPECT_EQ(ExitCodeOf(pid), 0) << output;

  const std::string root = LineValue(output, "Asset bundle: ");
  ASSERT_EQ(root, data.string()) << output;
  EXPECT_EQ(LineValue(output, "Theme font "), "\"Mont\" served by \"Inter\"") << output;

  // What the module will open from there: a sample of pictures and sounds.
  AssetBundle::setRoot(QString::fromStdString(root));
  for (const AssetGenImage& image : {Assets::image::headband, Assets::image::whiteCIrcle})
    EXPECT_FALSE(image.provider().isNull()) << image.path().toStdString();
  for (const SvgGenImage& svg : {Assets::svg::check, Assets::svg::head})
    EXPECT_TRUE(QSvgRenderer(AssetBundle::resolve(svg.path())).isValid()) << svg.path().toStdString();
  for (const AudioAssetSource& sound : {Images::audioSignal, Images::sourceBirdsPos}) {
    QFile file(sound.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound.path.toStdString();
    const QByteArray head = file.read(2);
    ASSERT_EQ(head.size(), 2);
    // An MP3 stream begins with a tag or a frame sync.
    EXPECT_TRUE(head == "ID" ||
                (static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0))
        << sound.path.toStdString();
  }
  EXPECT_FALSE(QDir(QString::fromStdString(root) + "/fonts").entryList({"Inter-*.otf"}).isEmpty());
}

// The window's icon comes from the data folder's drawings, at every size a task bar or a
// switcher asks for; a folder without them gives none (the window keeps the default).
TEST(ProgramIcon, HasEverySizeOfTheDataFolderAndNoneWithoutIt) {
  const QIcon icon = lumaro::host::ProgramIcon(fs::path(LUMARO_REAL_DATA_DIR) / "assets");
  ASSERT_FALSE(icon.isNull());
  QList<int> sizes;
  for (const QSize& size : icon.availableSizes()) sizes.push_back(size.width());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
  EXPECT_FALSE(icon.pixmap(QSize(48, 48)).toImage().pixelColor(24, 24).alpha() == 0) << "the 48 px picture is empty";
  lumaro::test::TempDir empty;
  EXPECT_TRUE(lumaro::host::ProgramIcon(empty.path()).isNull());
}

INSTANTIATE_TEST_SUITE_P(Places, RealModule, testing::Values(RealCase{"BuildFolder", false}, RealCase{"Copied", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
