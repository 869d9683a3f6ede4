// The recording file: layout, time rules and buffering of its four streams,
// read back through HDF5's C interface.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Collector/session_streams.h"
#include "sdk/collector/h5_file_reader.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::H5FileReader;

// 2026-01-01 00:00 UTC in microseconds.
constexpr std::int64_t kStartUs = 1'767'225'600'000'000;

// Each value tells where it came from: frame f, channel c holds base + 10 * f + c, so frame 2,
// channel 3 with base 0 is 23. This stays unambiguous up to ten channels. The expected sample
// values in the tests below are worked out from this formula.
std::vector<std::vector<float>> Frames(std::size_t count, std::size_t channels, float base = 0.0F) {
  std::vector<std::vector<float>> frames(count);
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      frames[f].push_back(base + static_cast<float>(10 * f + c));
    }
  }
  return frames;
}

// Evenly spaced microsecond time points.
std::vector<std::int64_t> Times(std::size_t count, std::int64_t start = kStartUs, std::int64_t step = 4000) {
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < count; ++i) {
    // With the default step, entry 3 lies 12'000 us after the start, and 2500 entries span 10 s.
    times.push_back(start + static_cast<std::int64_t>(i) * step);
  }
  return times;
}

// Gives each test its own folder and a manual clock that starts at kStartUs. Path() names the same
// file throughout a test, so streams and readers opened on it see the same recording.
class RecordingFile : public ::testing::Test {
 protected:
  std::filesystem::path Path() const { return dir.path() / "session_eeg.h5"; }

  lumaro::test::TempDir dir;
  // Time moves only when a test says so: blocks are written by their size alone.
  ManualClock clock{FromMicroseconds(kStartUs)};
  // Declared after clock because it is built from it; members are destroyed in reverse order, so
  // it also goes first.
  ScopedClock installed{clock};
};

// Writes a few records to each stream, closes the file, then checks the stored types, shapes,
// attributes and values one after another. The field offsets and JSON texts are compared exactly,
// so any change to the stored format shows up here.
TEST_F(RecordingFile, LayoutOfTheFourStreamsAndTheDeviceInformation) {
  const std::vector<std::string> names{"F3", "F4", "C3", "C4", "P3", "P4", "Oz"};
  {
    SessionStreams streams(Path(), FileIOOperation::Create);
    for (DataIOStream* stream :
         std::initializer_list<DataIOStream*>{&streams.eeg, &streams.ppg, &streams.accelerometer, &streams.gyroscope}) {
      // All four streams get the same seven names, but only the EEG attribute repeats them: PPG
      // reports one channel and the motion streams report X, Y and Z.
      stream->SetAttributes(names, 0);
    }
    // A 7-channel device: the records keep the first four values.
    streams.eeg.Write(Frames(3, 7), {kStartUs, kStartUs + 4000, kStartUs + 1'234'567});
    // The base of 0.5 makes the second value 10.5, and the 7 us shift gives this stream a start
    // time of its own.
    streams.ppg.Write(Frames(2, 1, 0.5F), {kStartUs + 7, kStartUs + 25'000});
    // Motion time points are 100 ns ticks; an offset before the start truncates toward zero.
    const std::int64_t t = kStartUs * 10 + 3;
    // The third point lies before the first on purpose: 15'000 ticks are 1.5 ms, so the offsets
    // are 1 and -1 ms after truncation.
    streams.accelerometer.Write({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {t, t + 15'000, t - 15'000});
    streams.gyroscope.Write({{-1, -2, -3}}, {t + 99});
    for (DataIOStream* stream :
         std::initializer_list<DataIOStream*>{&streams.eeg, &streams.ppg, &streams.accelerometer, &streams.gyroscope}) {
      // So few records are far below the size threshold and the clock stands still, so it is this
      // flush that brings them to the file.
      EXPECT_TRUE(stream->FlushBuffer());
    }
    streams.WriteDeviceInfo("2.1.0", "SN-7", "Headband");
  }

  H5FileReader file(Path());
  ASSERT_TRUE(file.IsOpen());
  const hid_t u32 = H5T_STD_U32LE;
  const hid_t f32 = H5T_IEEE_F32LE;
  // The records are packed without gaps: a 4-byte timestamp and four 4-byte floats make 20 bytes.
  EXPECT_TRUE(file.HasCompound("eeg4_datasetName", 20,
                               {{"timestamp_name", 0, u32},
                                {"eeg1_name", 4, f32},
                                {"eeg2_name", 8, f32},
                                {"eeg3_name", 12, f32},
                                {"eeg4_name", 16, f32}}));
  EXPECT_TRUE(file.HasCompound("ppg1_datasetName", 8, {{"timestamp_name", 0, u32}, {"ppg1_name", 4, f32}}));
  EXPECT_TRUE(file.HasCompound("accelerometer3_datasetName", 16,
                               {{"timestamp_name", 0, u32},
                                {"accelerometerX_name", 4, f32},
                                {"accelerometerY_name", 8, f32},
                                {"accelerometerZ_name", 12, f32}}));
  EXPECT_TRUE(file.HasCompound("gyroscope3_datasetName", 16,
                               {{"timestamp_name", 0, u32},
                                {"gyroscopeX_name", 4, f32},
                                {"gyroscopeY_name", 8, f32},
                                {"gyroscopeZ_name", 12, f32}}));

  // Chunked without filters, chunk and size equal to the first block, unlimited.
  for (const auto& [dataset, count] : std::vector<std::pair<std::string, hsize_t>>{{"eeg4_datasetName", 3},
                                                                                   {"ppg1_datasetName", 2},
                                                                                   {"accelerometer3_datasetName", 3},
                                                                                   {"gyroscope3_datasetName", 1}}) {
    const auto shape = file.ShapeOf(dataset);
    ASSERT_TRUE(shape) << dataset;
    EXPECT_EQ(shape->chunk, count) << dataset;
    EXPECT_EQ(shape->size, count) << dataset;
    EXPECT_EQ(shape->maximum, H5S_UNLIMITED) << dataset;
  }

  EXPECT_EQ(file.TextAttribute("eeg4_datasetName", "eeg4_datasetAttribute"),
            R"({"channelCount":7,"channelNames":["F3","F4","C3","C4","P3","P4","Oz"],"deviceType":0})");
  // Here the channel count is a JSON string, while the EEG and motion attributes store a number.
  // The text is compared as it stands, so the quotes and the order of the keys matter.
  EXPECT_EQ(file.TextAttribute("ppg1_datasetName", "ppg1_datasetAttribute"),
            R"({"channelCount":"1","deviceType":0,"intensity":"","ppgLightType":""})");
  for (const char* prefix : {"accelerometer3", "gyroscope3"}) {
    EXPECT_EQ(file.TextAttribute(std::string(prefix) + "_datasetName", std::string(prefix) + "_datasetAttribute"),
              R"({"channelCount":3,"channelNames":["X","Y","Z"],"deviceType":0})");
  }
  // Start times in microseconds since 1970, each stream its own.
  EXPECT_EQ(file.Int64Attribute("eeg4_datasetName", "eeg4_datasetAttributeStartTime"), kStartUs);
  EXPECT_EQ(file.Int64Attribute("ppg1_datasetName", "ppg1_datasetAttributeStartTime"), kStartUs + 7);
  // The first point is 3 ticks past kStartUs, less than one microsecond, so the remainder is
  // dropped.
  EXPECT_EQ(file.Int64Attribute("accelerometer3_datasetName", "accelerometer3_datasetAttributeStartTime"), kStartUs);
  // The point is 3 + 99 = 102 ticks after kStartUs, which gives 10 whole microseconds.
  EXPECT_EQ(file.Int64Attribute("gyroscope3_datasetName", "gyroscope3_datasetAttributeStartTime"), kStartUs + 10);
  EXPECT_EQ(file.DeviceInfo(), (std::vector<std::string>{"2.1.0", "SN-7", "Headband"}));

  // Milliseconds since each stream's first record, truncated toward zero, low 32 bits.
  const auto eeg = file.Records<EEGRecord>("eeg4_datasetName");
  ASSERT_EQ(eeg.size(), 3U);
  EXPECT_EQ(eeg[0].timestamp, 0U);
  EXPECT_EQ(eeg[1].timestamp, 4U);
  // 1'234'567 us after the first record is 1234 ms; the remaining 567 us are cut off, not rounded.
  EXPECT_EQ(eeg[2].timestamp, 1234U);
  EXPECT_EQ(eeg[2].eeg1, 20.0F);
  // The fourth channel of frame 2 is the last one kept; values 24 to 26 of the other three
  // channels have no field in the record.
  EXPECT_EQ(eeg[2].eeg4, 23.0F);
  const auto ppg = file.Records<PPGRecord>("ppg1_datasetName");
  ASSERT_EQ(ppg.size(), 2U);
  // The distance to the first PPG record is 25'000 - 7 = 24'993 us, hence 24 and not 25.
  EXPECT_EQ(ppg[1].timestamp, 24U);
  EXPECT_EQ(ppg[1].ppg1, 10.5F);
  const auto accelerometer = file.Records<MotionRecord>("accelerometer3_datasetName");
  ASSERT_EQ(accelerometer.size(), 3U);
  EXPECT_EQ(accelerometer[1].timestamp, 1U);
  // The offset of -1 ms, stored in an unsigned 32-bit field, wraps to the largest value.
  EXPECT_EQ(accelerometer[2].timestamp, 0xFFFFFFFFU);
  EXPECT_EQ(accelerometer[2].z, 9.0F);
}

TEST_F(RecordingFile, BlocksGoToTheFileAtTheThresholdAndAtTheFinalFlush) {
  SessionStreams streams(Path(), FileIOOperation::Create);
  streams.eeg.SetAttributes({"A", "B", "C", "D"}, 1);
  // Below the threshold nothing is written.
  for (int block = 0; block < 3; ++block) {
    // Each block covers 2500 * 4 ms = 10 s, so starting the blocks 10 s apart gives one unbroken
    // series.
    streams.eeg.Write(Frames(2500, 4), Times(2500, kStartUs + block * 10'000'000));
  }
  EXPECT_EQ(streams.eeg.Size(), 7500U);
  EXPECT_FALSE(H5FileReader(Path()).HasObject("eeg4_datasetName"));
  // The block that reaches 10000 records writes them all; the chunk is that block.
  streams.eeg.Write(Frames(2500, 4), Times(2500, kStartUs + 30'000'000));
  EXPECT_EQ(streams.eeg.Size(), 0U);
  // The rest waits for the final flush, which extends the dataset.
  streams.eeg.Write(Frames(300, 4), Times(300, kStartUs + 40'000'000));
  ASSERT_TRUE(streams.eeg.FlushBuffer());
  {
    H5FileReader file(Path());
    const auto shape = file.ShapeOf("eeg4_datasetName");
    ASSERT_TRUE(shape);
    // The chunk length is set when the dataset is created; the 300 records appended later change
    // only its size.
    EXPECT_EQ(shape->chunk, 10000U);
    EXPECT_EQ(shape->size, 10300U);
    EXPECT_FALSE(file.HasObject("ppg1_datasetName")) << "a stream without samples has no dataset";
  }

  const auto read = streams.eeg.ReadRecords();
  ASSERT_EQ(read.samples.size(), 10300U);
  ASSERT_EQ(read.times.size(), 10300U);
  EXPECT_EQ(read.times[2500], 10'000 * 10'000);  // 10 s in 100 ns ticks
  // The last record is number 299 of the block that starts at 40 s: 40'000 + 1196 = 41'196 ms
  // after the first record.
  EXPECT_EQ(read.times[10299], (40'000 + 299 * 4) * 10'000LL);
  EXPECT_EQ(read.samples[10299], (std::array<float, 4>{2990, 2991, 2992, 2993}));
  // Both sides are parsed JSON, so unlike the attribute texts above, the order of the keys does
  // not count.
  EXPECT_EQ(streams.eeg.ReadDeviceInfo(),
            nlohmann::json::parse(R"({"channelCount":4,"channelNames":["A","B","C","D"],"deviceType":1})"));
}

// However small the blocks, no record waits in memory longer than the flush
// interval: a process killed then loses only what came since.
TEST_F(RecordingFile, BufferedRecordsGoToTheFileWithinTheFlushInterval) {
  SessionStreams streams(Path(), FileIOOperation::Create);
  const auto interval = Ticks{DataIOStream::kFlushIntervalTicks};
  streams.eeg.Write(Frames(25, 4), Times(25));
  // One tick short of the interval, so the next write must still only buffer.
  clock.Advance(interval - Ticks{1});
  streams.eeg.Write(Frames(25, 4), Times(25, kStartUs + 100'000));
  EXPECT_EQ(streams.eeg.Size(), 50U) << "not due yet";
  clock.Advance(Ticks{1});
  // The age of the buffer is looked at during a write; this one finds it due and its own 25
  // records go out with the 50 waiting.
  streams.eeg.Write(Frames(25, 4), Times(25, kStartUs + 200'000));
  EXPECT_EQ(streams.eeg.Size(), 0U);
  {
    H5FileReader file(Path());
    const auto shape = file.ShapeOf("eeg4_datasetName");
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->size, 75U);
    // A flush forced by time picks the threshold as chunk length, not the 75 records at hand. An
    // explicit first flush of a small block, as in the layout test, uses the block's own length.
    EXPECT_EQ(shape->chunk, EEGIOStream::kFlushThreshold) << "chunked as a full block would be";
  }
  // The interval counts from the oldest record still buffered.
  clock.Advance(interval * 5);
  // The buffer was empty during those five intervals, so the waiting time starts with this write
  // and nothing is due yet.
  streams.eeg.Write(Frames(25, 4), Times(25, kStartUs + 300'000));
  EXPECT_EQ(streams.eeg.Size(), 25U);
  clock.Advance(interval);
  streams.ppg.Write(Frames(1, 1), Times(1));
  EXPECT_EQ(streams.eeg.Size(), 25U) << "each stream flushes on its own writes";
  streams.eeg.Write(Frames(25, 4), Times(25, kStartUs + 400'000));
  EXPECT_EQ(streams.eeg.Size(), 0U);
  EXPECT_EQ(H5FileReader(Path()).RecordCount("eeg4_datasetName"), 125U);
  const auto read = streams.eeg.ReadRecords();
  ASSERT_EQ(read.times.size(), 125U);
  // The last block starts at 400 ms and its record 24 comes 96 ms later, 496 ms in all.
  EXPECT_EQ(read.times[124], (400 + 24 * 4) * 10'000LL);
}

TEST_F(RecordingFile, CreateEmptiesAnExistingFileAndDeviceInformationIsWrittenOnce) {
  {
    SessionStreams streams(Path(), FileIOOperation::Create);
    streams.eeg.Write(Frames(5, 4), Times(5));
    ASSERT_TRUE(streams.eeg.FlushBuffer());
    streams.WriteDeviceInfo("a", "b", "c");
    lumaro::test::LogCapture log;
    streams.eeg.Logger().sinks().push_back(log.sink());
    // The device information is already there, so this second call is logged as a failure and the
    // first values stay.
    streams.WriteDeviceInfo("x", "y", "z");
    EXPECT_TRUE(log.Contains("Failed to create file attributes: [" + Path().string() + "]"));
  }
  EXPECT_EQ(H5FileReader(Path()).DeviceInfo(), (std::vector<std::string>{"a", "b", "c"}));

  // Opening with Create again drops both the datasets and the root attribute, so new device
  // information could be written.
  SessionStreams again(Path(), FileIOOperation::Create);
  EXPECT_FALSE(H5FileReader(Path()).HasObject("eeg4_datasetName"));
  EXPECT_FALSE(H5FileReader(Path()).HasRootAttribute("FileDeviceInfo"));
}

TEST_F(RecordingFile, ReadingAFileWithoutEEGGivesNothing) {
  {
    SessionStreams streams(Path(), FileIOOperation::Create);
    streams.ppg.Write(Frames(3, 1), Times(3));
    ASSERT_TRUE(streams.ppg.FlushBuffer());
  }
  // The file exists but holds only PPG, so opening succeeds and the lack of EEG shows only when it
  // is read.
  SessionStreams reading(Path(), FileIOOperation::Read);
  lumaro::test::LogCapture log;
  reading.eeg.Logger().sinks().push_back(log.sink());
  const auto records = reading.eeg.ReadRecords();
  EXPECT_TRUE(records.samples.empty());
  EXPECT_TRUE(records.times.empty());
  EXPECT_TRUE(log.Contains("Read EEG from file has failed [" + Path().string() + "] []"));
  EXPECT_TRUE(reading.eeg.ReadDeviceInfo().is_null());
  EXPECT_TRUE(log.Contains("ReadDeviceInfo failed"));

  // A missing file, unlike a missing dataset, is reported by an exception from the constructor.
  EXPECT_THROW(SessionStreams missing(dir.path() / "missing.h5", FileIOOperation::Read), kestrel::Exception);
}

// Blocks the record format cannot hold as they are.
TEST_F(RecordingFile, ShortSamplesArePaddedAndUnevenBlocksWriteTheShorterLength) {
  SessionStreams streams(Path(), FileIOOperation::Create);
  lumaro::test::LogCapture log;
  streams.eeg.Logger().sinks().push_back(log.sink());
  streams.eeg.Write({{1.0F, 2.0F}, {3.0F}}, Times(2));
  // Three samples with two time points give two records; the next block, one sample with two time
  // points, gives one. With the two padded records that makes five.
  streams.eeg.Write(Frames(3, 4), Times(2, kStartUs + 8000));
  streams.eeg.Write(Frames(1, 4), Times(2, kStartUs + 16'000));
  ASSERT_TRUE(streams.eeg.FlushBuffer());
  // The first block has as many samples as time points, so padding alone logs no such message.
  EXPECT_EQ(log.Count("time points: writing"), 2U);

  const auto read = streams.eeg.ReadRecords();
  ASSERT_EQ(read.samples.size(), 5U);
  EXPECT_EQ(read.samples[0], (std::array<float, 4>{1, 2, 0, 0}));
  EXPECT_EQ(read.samples[1], (std::array<float, 4>{3, 0, 0, 0}));
  // Record 3 is the second frame of the second block; that block's third frame had no time point
  // and is gone.
  EXPECT_EQ(read.samples[3], (std::array<float, 4>{10, 11, 12, 13}));
  EXPECT_EQ(read.times[4], 16 * 10'000);
}

// A stream whose write failed stops: it keeps no records to retry with at
// every block, and the file holds no dataset of records that never reached it.
TEST_F(RecordingFile, AFailedDatasetCreationStopsTheStream) {
  SessionStreams streams(Path(), FileIOOperation::Create);
  // Something else holds the dataset's name.
  streams.eeg.File()->createGroup("eeg4_datasetName");
  lumaro::test::LogCapture log;
  streams.eeg.Logger().sinks().push_back(log.sink());
  streams.eeg.Write(Frames(4, 4), Times(4));
  EXPECT_FALSE(streams.eeg.FlushBuffer());
  EXPECT_TRUE(log.Contains("Failed to create dataset: [" + Path().string() + "] []"));
  // The four records are dropped with the failure, so a broken stream cannot pile up memory.
  EXPECT_EQ(streams.eeg.Size(), 0U);
  EXPECT_EQ(streams.eeg.Failure(), DataIOStream::WriteFailure::Other);

  // Creating the dataset would now be possible, which shows that the stream stays stopped even
  // after the obstacle is gone.
  streams.eeg.File()->unlink("eeg4_datasetName");
  streams.eeg.Write(Frames(2, 4, 100.0F), Times(2, kStartUs + 16'000));
  EXPECT_EQ(streams.eeg.Size(), 0U);
  EXPECT_FALSE(streams.eeg.FlushBuffer());
  // Still one message: the second flush fails without another attempt to create the dataset.
  EXPECT_EQ(log.Count("Failed to create dataset"), 1U);
  EXPECT_FALSE(H5FileReader(Path()).HasObject("eeg4_datasetName"));
  // The other streams of the file go on.
  streams.ppg.Write(Frames(3, 1), Times(3));
  EXPECT_TRUE(streams.ppg.FlushBuffer());
}

TEST_F(RecordingFile, AStreamWithoutAFileDoesNothingAndSaysSoOnce) {
  // With this operation value the constructor does not throw, but leaves the stream without an
  // open file.
  EEGIOStream stream(Path(), static_cast<FileIOOperation>(7));
  lumaro::test::LogCapture log;
  stream.Logger().sinks().push_back(log.sink());
  stream.Write(Frames(2, 4), Times(2));
  EXPECT_FALSE(stream.FlushBuffer());
  EXPECT_TRUE(stream.ReadDeviceInfo().is_null());
  EXPECT_EQ(stream.Size(), 0U);
  // The write, the flush and the read all meet the missing file, yet only one message is logged.
  EXPECT_EQ(log.Count("the stream has no open file"), 1U);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

}  // namespace
}  // namespace kestrel::utils
