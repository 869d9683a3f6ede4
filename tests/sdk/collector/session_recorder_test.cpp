// The session recorder over the recording file.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Core/device_payloads.h"
#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder.h"
#include "sdk/collector/h5_file_reader.h"
#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::H5FileReader;

constexpr std::int64_t kRecordingStartUs = 1'767'225'600'000'000;

class SessionRecorderTest : public ::testing::Test {
 protected:
  std::filesystem::path Folder(const std::string& name = "s1") const { return dir.path() / "Sessions" / name; }

  lumaro::test::TempDir dir;
  SessionRecorder recorder{dir.path() / "Sessions"};
  // Time moves only when a test says so.
  ManualClock clock{FromMicroseconds(kRecordingStartUs)};
  ScopedClock installed{clock};
};

TEST_F(SessionRecorderTest, AShortSessionHasEveryStreamThatReceivedSamples) {
  recorder.Open(Folder(), {"O1", "O2", "T3", "T4"}, 0);
  EXPECT_EQ(recorder.GetFilePath(), Folder() / "session_eeg.h5");
  EXPECT_EQ(recorder.GetUserActivityFilePath(), Folder() / "user_activity.json");
  recorder.WriteEEG({{1, 2, 3, 4}, {5, 6, 7, 8}}, {kRecordingStartUs, kRecordingStartUs + 4000});
  recorder.WritePPG({{0.5F}}, {kRecordingStartUs + 100});
  const std::int64_t ticks = kRecordingStartUs * 10;
  recorder.WriteMEMS({{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}}, {ticks, ticks + 20'000});
  recorder.SetDeviceInfo(0, "", "");
  recorder.Flush();

  H5FileReader file(recorder.GetFilePath());
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Records<EEGRecord>("eeg4_datasetName").size(), 2U);
  EXPECT_EQ(file.Records<PPGRecord>("ppg1_datasetName").size(), 1U);
  // Each motion sample splits into its accelerometer and gyroscope halves.
  const auto accelerometer = file.Records<MotionRecord>("accelerometer3_datasetName");
  const auto gyroscope = file.Records<MotionRecord>("gyroscope3_datasetName");
  ASSERT_EQ(accelerometer.size(), 2U);
  ASSERT_EQ(gyroscope.size(), 2U);
  EXPECT_EQ(accelerometer[1].x, 7.0F);
  EXPECT_EQ(gyroscope[1].z, 12.0F);
  EXPECT_EQ(gyroscope[1].timestamp, 2U);
  // Empty firmware and serial number stay empty texts.
  EXPECT_EQ(file.DeviceInfo(), (std::vector<std::string>{"", "", "Headband"}));
}

TEST_F(SessionRecorderTest, DeviceInformationNamesTheType) {
  const std::vector<std::pair<std::int32_t, std::string>> cases{
      {0, "Headband"},  {1, "Buds"},    {2, "Headphones"}, {3, "Kelvra"}, {4, "Any"}, {5, "Vexilla"},
      {100, "SinWave"}, {101, "Noise"}, {102, "LSL"},      {103, "File"}, {6, ""},    {-1, ""}};
  for (const auto& [type, name] : cases) {
    const auto folder = Folder("type" + std::to_string(type));
    recorder.Open(folder, {"A"}, type);
    recorder.SetDeviceInfo(type, "fw", "sn");
    recorder.Flush();
    EXPECT_EQ(H5FileReader(recorder.GetFilePath()).DeviceInfo(), (std::vector<std::string>{"fw", "sn", name}))
        << "type " << type;
  }
}

TEST_F(SessionRecorderTest, OpeningAgainEmptiesTheFile) {
  recorder.Open(Folder(), {"A"}, 0);
  recorder.WriteEEG({{1}}, {kRecordingStartUs});
  recorder.Flush();
  ASSERT_TRUE(H5FileReader(recorder.GetFilePath()).HasObject("eeg4_datasetName"));

  recorder.Open(Folder(), {"A"}, 0);
  recorder.Flush();
  // The new file has its EEG dataset from the start, without records.
  EXPECT_EQ(H5FileReader(recorder.GetFilePath()).RecordCount("eeg4_datasetName"), 0U);
}

TEST_F(SessionRecorderTest, AFailedOpenKeepsTheEarlierRecording) {
  recorder.Open(Folder(), {"A"}, 0);
  std::ofstream(dir.path() / "plain-file") << "x";
  EXPECT_THROW(recorder.Open(dir.path() / "plain-file" / "s2", {"A"}, 0), std::filesystem::filesystem_error);
  // The folder exists but the file cannot be made there.
  std::filesystem::create_directories(Folder("s3") / "session_eeg.h5");
  EXPECT_THROW(recorder.Open(Folder("s3"), {"A"}, 0), kestrel::Exception);
  EXPECT_EQ(recorder.GetFilePath(), Folder("s3") / "session_eeg.h5");

  recorder.WriteEEG({{1}}, {kRecordingStartUs});
  recorder.Flush();
  EXPECT_TRUE(H5FileReader(Folder() / "session_eeg.h5").HasObject("eeg4_datasetName"));
}

// A recording stopped before its first block reached the file is no upload:
// it stays where it is, and says it holds nothing.
TEST_F(SessionRecorderTest, ARecordingWithoutRecordsStaysButIsNotKept) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "a block written" : "nothing written");
    const auto folder = Folder(written ? "written" : "empty");
    recorder.Open(folder, {"A"}, 0);
    if (written) {
      recorder.WriteEEG({{1}}, {kRecordingStartUs});
    }
    recorder.Flush();
    EXPECT_EQ(recorder.KeepRecording(), written);
    EXPECT_EQ(recorder.HasNoRecords(), !written);
    EXPECT_TRUE(std::filesystem::exists(folder / "session_eeg.h5"));
  }
}

TEST_F(SessionRecorderTest, CallsBeforeOpenDoNothing) {
  recorder.WriteEEG({{1}}, {kRecordingStartUs});
  recorder.WritePPG({{1}}, {kRecordingStartUs});
  recorder.WriteMEMS({{}}, {kRecordingStartUs});
  recorder.SetDeviceInfo(0, "fw", "sn");
  recorder.Flush();
  EXPECT_TRUE(recorder.GetFilePath().empty());
  EXPECT_TRUE(recorder.GetUserActivityFilePath().empty());
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// A recording on a disk that fills: a child process whose files may not grow
// beyond `limit` bytes (the limit's signal ignored, so writes fail with EFBIG
// as they fail with ENOSPC on a full disk) records 100 s of EEG, PPG and
// motion at 250 Hz in blocks of 1 s, then ends normally.
struct FullDiskCase {
  const char* name;
  rlim_t limit;
  bool fileMade;     // whether there was room to make the file at all
  bool recordsSome;  // whether there was room for records
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

// The value of frame `frame`, channel `channel` of the child's recording.
float FullDiskValue(std::size_t frame, std::size_t channel) {
  return static_cast<float>(frame) + static_cast<float>(channel) * 0.25F;
}

class SessionRecorderFullDisk : public SessionRecorderTest, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  static constexpr std::size_t kFramesPerBlock = 250;
  static constexpr std::size_t kBlocks = 100;

  // Every record the file declares is one the recorder was given, in order:
  // none made of zeros where the write failed.
  static void CheckRecords(const H5FileReader& file) {
    const auto records =
        file.HasObject("eeg4_datasetName") ? file.Records<EEGRecord>("eeg4_datasetName") : std::vector<EEGRecord>{};
    EXPECT_LT(records.size(), kBlocks * kFramesPerBlock) << "the limit was reached";
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].eeg1, FullDiskValue(i, 0)) << "record " << i << " of " << records.size();
      ASSERT_EQ(records[i].eeg4, FullDiskValue(i, 3)) << "record " << i << " of " << records.size();
      ASSERT_EQ(records[i].timestamp, i * 4) << "record " << i << " of " << records.size();
    }
  }

  // Runs in the child: records, stops as a session does, and writes what the
  // recorder reported into "report.txt" beside the sessions.
  [[noreturn]] void RecordUnderLimit() {
    const rlimit limit{GetParam().limit, GetParam().limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    ManualClock clock(FromMicroseconds(kRecordingStartUs));
    ScopedClock installed(clock);
    {
      SessionRecorder child(dir.path() / "Sessions");
      try {
        child.Open(Folder(), {"O1", "O2", "T3", "T4"}, 0);
      } catch (const kestrel::Exception&) {
        // No room for the file itself: the session ends at once, as it does
        // when its recording cannot be made.
      }
      std::size_t frame = 0;
      for (std::size_t block = 0; block < kBlocks; ++block) {
        std::vector<std::vector<float>> eeg;
        std::vector<std::int64_t> times;
        std::vector<mems::MEMSData> motion;
        std::vector<std::int64_t> motionTicks;
        for (std::size_t i = 0; i < kFramesPerBlock; ++i, ++frame) {
          eeg.push_back(
              {FullDiskValue(frame, 0), FullDiskValue(frame, 1), FullDiskValue(frame, 2), FullDiskValue(frame, 3)});
          times.push_back(kRecordingStartUs + static_cast<std::int64_t>(frame) * 4000);
          motion.push_back({{1, 2, 3}, {4, 5, 6}});
          motionTicks.push_back(times.back() * 10);
        }
        clock.Advance(SecondsToTicks(1.0));
        child.WriteEEG(eeg, times);
        child.WritePPG(eeg, times);
        child.WriteMEMS(motion, motionTicks);
      }
      child.SetDeviceInfo(0, "fw", "sn");
      child.Flush();
      std::ofstream(dir.path() / "report.txt") << child.GetError().value_or("");
    }
    std::exit(0);
  }
};

TEST_P(SessionRecorderFullDisk, TheFileKeepsExactlyTheRecordsWrittenAndTheRecorderSaysWhy) {
  EXPECT_EXIT(RecordUnderLimit(), ::testing::ExitedWithCode(0), "");

  if (!GetParam().fileMade) {
    EXPECT_FALSE(std::filesystem::exists(Folder() / "session_eeg.h5")) << "no file that does not open";
  } else {
    H5FileReader file(Folder() / "session_eeg.h5");
    ASSERT_TRUE(file.IsOpen()) << "the recording reads back";
    EXPECT_TRUE(file.HasObject("eeg4_datasetName")) << "the file is a recording from its start";
    CheckRecords(file);
    if (GetParam().recordsSome) {
      EXPECT_GT(file.RecordCount("eeg4_datasetName"), 0U) << "what fits is recorded";
    }
  }
  std::ifstream report(dir.path() / "report.txt");
  const std::string reason{std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>()};
  EXPECT_NE(reason.find("not enough disk space"), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Limits, SessionRecorderFullDisk,
                         ::testing::Values(FullDiskCase{"AtTheNewFile", 4'000, false, false},
                                           FullDiskCase{"BeforeTheFirstBlock", 100'000, true, false},
                                           FullDiskCase{"AtAFewSecondsOfRoom", 300'000, true, true},
                                           FullDiskCase{"MidRecording", 400'000, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A process killed while it records leaves a file that opens and holds all
// but the last few seconds. The child records blocks of 1 s (its clock moves
// 1 s per block) and says after each how many frames it handed over; the
// parent lets it go on and kills it at once, so that the kill falls anywhere
// inside the next block's writing and flushing.
class SessionRecorderKill : public SessionRecorderTest {
 protected:
  static constexpr std::size_t kFramesPerBlock = 250;  // 1 s at 250 Hz

  // Starts the child; its pid, and the pipes to it.
  pid_t StartRecording() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
      return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      RecordUntilKilled(toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    go_ = toChild[1];
    done_ = fromChild[0];
    return pid;
  }

  // Frames handed over by the child's last finished block; -1 when it ended.
  long NextReport() {
    std::uint32_t frames = 0;
    return read(done_, &frames, sizeof frames) == sizeof frames ? static_cast<long>(frames) : -1;
  }
  void LetItGoOn() {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(go_, &byte, 1);
  }
  void ClosePipes() {
    close(go_);
    close(done_);
  }

 private:
  [[noreturn]] void RecordUntilKilled(int go, int done) {
    ManualClock clock(FromMicroseconds(kRecordingStartUs));
    ScopedClock installed(clock);
    SessionRecorder child(dir.path() / "Sessions");
    child.Open(Folder(), {"O1", "O2", "T3", "T4"}, 0);
    for (std::uint32_t frame = 0;;) {
      std::vector<std::vector<float>> eeg;
      std::vector<std::int64_t> times;
      for (std::size_t i = 0; i < kFramesPerBlock; ++i, ++frame) {
        eeg.push_back(
            {FullDiskValue(frame, 0), FullDiskValue(frame, 1), FullDiskValue(frame, 2), FullDiskValue(frame, 3)});
        times.push_back(kRecordingStartUs + static_cast<std::int64_t>(frame) * 4000);
      }
      clock.Advance(SecondsToTicks(1.0));
      child.WriteEEG(eeg, times);
      child.WritePPG(eeg, times);
      char byte = 0;
      if (write(done, &frame, sizeof frame) != sizeof frame || read(go, &byte, 1) != 1) {
        std::_Exit(0);
      }
    }
  }

  int go_ = -1;
  int done_ = -1;
};

TEST_F(SessionRecorderKill, AKilledRecordingOpensAndLosesAtMostTheLastFiveSeconds) {
  // Killed after 1 s (nothing flushed yet but the new file), inside the first
  // seconds, and well beyond the 10,000-record block of the EEG stream.
  for (const std::size_t blocks : {0U, 1U, 4U, 12U, 47U}) {
    SCOPED_TRACE("killed after " + std::to_string(blocks) + " s");
    std::filesystem::remove_all(Folder());
    const pid_t pid = StartRecording();
    ASSERT_GT(pid, 0);
    long handed = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
      handed = NextReport();
      ASSERT_GE(handed, 0);
      LetItGoOn();
    }
    if (blocks == 0) {
      // The file exists once the child's recorder opened it.
      ASSERT_EQ(NextReport(), static_cast<long>(kFramesPerBlock));
      handed = 0;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ClosePipes();
    ASSERT_TRUE(WIFSIGNALED(status));

    H5FileReader file(Folder() / "session_eeg.h5");
    ASSERT_TRUE(file.IsOpen()) << "the killed recording opens";
    ASSERT_TRUE(file.HasObject("eeg4_datasetName")) << "with its EEG dataset";
    const auto records =
        file.HasObject("eeg4_datasetName") ? file.Records<EEGRecord>("eeg4_datasetName") : std::vector<EEGRecord>{};
    EXPECT_GE(static_cast<long>(records.size()), handed - 5 * static_cast<long>(kFramesPerBlock));
    EXPECT_LE(records.size(), static_cast<std::size_t>(handed) + 2 * kFramesPerBlock);
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].eeg1, FullDiskValue(i, 0)) << "record " << i << " of " << records.size();
      ASSERT_EQ(records[i].timestamp, i * 4) << "record " << i << " of " << records.size();
    }
  }
}

}  // namespace
}  // namespace kestrel::utils
