// The session recorder over the recording file.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Utils/exception.h"
#include "Source/Collector/session_recorder.h"
#include "Include/Core/device_payloads.h"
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
      {0, "Headband"}, {1, "Buds"},    {2, "Headphones"}, {3, "Kelvra"}, {4, "Any"}, {5, "Vexilla"},
      {100, "SinWave"}, {101, "Noise"}, {102, "LSL"},     {103, "File"},  {6, ""},   {-1, ""}};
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
  EXPECT_FALSE(H5FileReader(recorder.GetFilePath()).HasObject("eeg4_datasetName"));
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

}  // namespace
}  // namespace kestrel::utils
