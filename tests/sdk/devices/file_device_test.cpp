// Recorded sessions replayed as a device, and their listing by the locator.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Collector/session_streams.h"
#include "Source/Devices/eeg_data_source_file.h"
#include "Source/Utils/configs.h"
#include "sdk/session/log_capture.h"
#include "support/recording_fixture.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

namespace fs = std::filesystem;
using lumaro::test::RecordedValue;
using lumaro::test::RecordingSpec;
using lumaro::test::WriteDescription;
using lumaro::test::WriteRecording;

// Rewrites the EEG records of a recording through `change`, which may also resize them.
void RewriteEEG(const fs::path& sessionFolder, const std::function<void(H5::DataSet&)>& change) {
  // The recording must exist already, as this mode opens a file and does not create one. The file
  // and dataset handles close when the function returns, so the change is complete before a device
  // opens the recording.
  H5::H5File file((sessionFolder / "session_eeg.h5").string(), H5F_ACC_RDWR);
  H5::DataSet dataset = file.openDataSet("eeg4_datasetName");
  change(dataset);
}

// A recording whose dataset declares far more rows than the file stores, as a
// crafted file of a few kilobytes can.
void DeclareRows(const fs::path& sessionFolder, hsize_t rows) {
  // Extending changes the declared size without writing any rows, so the file stays small. The
  // single value passed fits a dataset of one dimension.
  RewriteEEG(sessionFolder, [rows](H5::DataSet& dataset) { dataset.extend(&rows); });
}

// A recording whose time stamps run from the last to the first.
void ReverseTimeStamps(const fs::path& sessionFolder) {
  RewriteEEG(sessionFolder, [](H5::DataSet& dataset) {
    // The dataset has one dimension, so its number of points is its number of records.
    std::vector<utils::EEGRecord> records(static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints()));
    dataset.read(records.data(), utils::EEGIOStream::RecordType());
    std::vector<std::uint32_t> stamps;
    for (const auto& record : records) stamps.push_back(record.timestamp);
    std::reverse(stamps.begin(), stamps.end());
    // Only the stamps change places; the samples stay in their rows. For 500 frames 4 ms apart,
    // row 0 then carries 1996 ms and row 1 carries 1992 ms, so the very first step goes backwards.
    for (std::size_t i = 0; i < records.size(); ++i) records[i].timestamp = stamps[i];
    dataset.write(records.data(), utils::EEGIOStream::RecordType());
  });
}

class FileDeviceTest : public DeviceManagerTest {
 protected:
  FileDeviceTest() {
    // The configuration is a process-wide singleton. It is set here and reset in the destructor,
    // so a looped test cannot change how the next one replays.
    UseLooping(false);
    // Attached before any connect, so that the tests can count the messages the manager logs on
    // the way.
    manager->GetLogger().sinks().push_back(log.sink());
  }
  ~FileDeviceTest() override { UseLooping(false); }

  // A void function of its own because ASSERT_TRUE returns from the function it stands in, which a
  // constructor or destructor does not allow.
  static void UseLooping(bool looped) {
    ASSERT_TRUE(utils::Configs::Instance().Create(EEGDataSourceFile::kConfigName, {{"isLooped", looped}}));
  }
  fs::path Sessions() const { return dataFolder.path() / "Sessions"; }
  // 255 means that no connection event has arrived; it differs from the states 0, 1 and 2 that the
  // tests expect.
  std::uint8_t LastState() const { return connections.empty() ? 255 : connections.back()->state; }
  const EEGDataSourceFile& Source() const {
    // Needs an active device. The cast throws for a source of another type, which fails the test
    // at once.
    return dynamic_cast<const EEGDataSourceFile&>(Device()->GetEEGDataSource());
  }
  // Every EEG frame handed on so far, with its time point.
  std::pair<std::vector<std::vector<float>>, std::vector<std::int64_t>> Replayed() const {
    // Blocks are joined in the order they arrived. Frame f belongs to time point f as long as each
    // block carries one time point per frame, and the tests rely on this when they index both
    // lists together.
    std::pair<std::vector<std::vector<float>>, std::vector<std::int64_t>> all;
    for (const auto& block : eeg) {
      all.first.insert(all.first.end(), block->samples.begin(), block->samples.end());
      all.second.insert(all.second.end(), block->timestamps.begin(), block->timestamps.end());
    }
    return all;
  }

  lumaro::test::LogCapture log;
};

TEST_F(FileDeviceTest, SessionsThatCannotBeReplayedEndInConnectionState2) {
  // Each folder spoils one thing and leaves the rest intact, so the error logged for it can be
  // told from the others.
  WriteRecording(Sessions() / "sine", {.deviceType = 100});
  WriteRecording(Sessions() / "garbled");
  // Truncates the valid description to a lone brace, which is not complete JSON.
  std::ofstream(Sessions() / "garbled" / "session.dat", std::ios::trunc) << "{";
  WriteRecording(Sessions() / "no-rate");
  WriteDescription(Sessions() / "no-rate", {{"deviceType", 0}, {"channelNames", {"A"}}});
  WriteRecording(Sessions() / "names-text");
  WriteDescription(Sessions() / "names-text", {{"deviceType", 0}, {"channelNames", "A"}, {"sampleRate", 250}});
  WriteDescription(Sessions() / "no-recording", {{"deviceType", 0}, {"channelNames", {"A"}}, {"sampleRate", 250}});
  fs::create_directories(Sessions() / "no-eeg");
  {
    // The inner scope closes the streams before the folder is used. Only PPG is written, so the
    // file opens properly but has no EEG to replay.
    utils::SessionStreams onlyPpg(Sessions() / "no-eeg" / "session_eeg.h5", utils::FileIOOperation::Create);
    onlyPpg.ppg.Write({{1.0F}}, {1});
    ASSERT_TRUE(onlyPpg.ppg.FlushBuffer());
  }
  WriteDescription(Sessions() / "no-eeg", {{"deviceType", 0}, {"channelNames", {"A"}}, {"sampleRate", 250}});
  WriteRecording(Sessions() / "declares-more", {.frames = 10});
  // Ten frames are stored. The 60,000,000 declared rows at 20 bytes each make the 1,200,000,000
  // bytes named in the expected message.
  DeclareRows(Sessions() / "declares-more", 60'000'000);
  WriteRecording(Sessions() / "reversed");
  ReverseTimeStamps(Sessions() / "reversed");
  // Outside "Sessions", and a link inside it that leads there.
  WriteRecording(dataFolder.path() / "elsewhere");
  // The link's name is an ordinary one, so only following it shows that it leaves the folder.
  fs::create_directory_symlink(dataFolder.path() / "elsewhere", Sessions() / "link");

  const std::string missing = "Session's meta file does not exist";
  // The first nine identifiers must all look like a missing session, whether they are absent,
  // empty, climb out of the folder or lead back to it. The one with a null character is built with
  // its length of 6, because a plain literal would end at "sine" and name a folder that exists.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"absent", missing},
      {"", missing},
      {".", missing},
      {"..", missing},
      {"../elsewhere", missing},
      {"sine/..", missing},
      {"a\\b", missing},
      {std::string("sine\0x", 6), missing},
      {"link", missing},
      {"sine", "Failed to open the session meta file: File device can only represent Tessaro devices"},
      {"garbled", "Failed to read session .dat file: "},
      {"names-text", "Failed to read session .dat file: "},
      {"no-rate", "Failed to open the session meta file: "},
      {"no-recording", "H5Fopen failed"},
      {"no-eeg", "Empty H5 file"},
      {"declares-more", "The recording declares 60000000 EEG rows (1200000000 bytes), more than its"},
      {"reversed", "The recording's time stamps go backwards at EEG row 1 (1992 ms after 1996 ms)"},
  };
  for (const auto& [id, message] : cases) {
    // Several cases share a message, so the count before the connect is kept and exactly one more
    // is expected. The texts are the beginnings of messages whose remainder may vary.
    const auto logged = log.Count("error " + message);
    Connect(DeviceType::File, id);
    EXPECT_EQ(LastState(), 2) << "identifier \"" << id << "\"";
    EXPECT_EQ(connections.back()->id, id);
    EXPECT_EQ(log.Count("error " + message), logged + 1) << "identifier \"" << id << "\" logged:\n" << log.text();
    // The device exists even after a failed connect; it just must not count as connected.
    EXPECT_FALSE(Device()->IsConnected());
  }
}

// A status query that fails is different from one that answers "not found". It too must end in an
// ordinary failed connect that carries the full identifier, and not in an exception that leaves
// the queue's work.
TEST_F(FileDeviceTest, AFileSystemErrorWhileConnectingEndsInConnectionState2) {
  // A name too long for the file system: its status query fails.
  const std::string id(300, 'x');
  Connect(DeviceType::File, id);
  EXPECT_EQ(LastState(), 2);
  EXPECT_EQ(connections.back()->id, id);
  EXPECT_FALSE(Device()->IsConnected());
}

TEST_F(FileDeviceTest, ChannelNamesAreKeptOnlyWhenTheyMatchTheRecordedValues) {
  // A recorded frame holds 4 values. Three or five names cannot be matched to them, so the whole
  // list gives way to Ch0 to Ch3; it is neither cut nor filled up.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
      {{"O1", "O2", "T3", "T4"}, {"O1", "O2", "T3", "T4"}},
      {{"O1", "O2", "T3"}, {"Ch0", "Ch1", "Ch2", "Ch3"}},
      {{"F3", "F4", "C3", "C4", "Pz"}, {"Ch0", "Ch1", "Ch2", "Ch3"}},
  };
  int index = 0;
  for (const auto& [recorded, expected] : cases) {
    // A folder of its own for each case, s0 to s2, so no recording is written over one that the
    // previous device may still have open.
    const std::string id = "s" + std::to_string(index++);
    WriteRecording(Sessions() / id, {.channelNames = recorded, .sampleRate = 125.0});
    Connect(DeviceType::File, id);
    ASSERT_EQ(LastState(), 1) << log.text();
    EXPECT_EQ(Source().GetChannelNames(), expected);
    EXPECT_EQ(Source().GetChannelCount(), 4U);
    EXPECT_EQ(Source().GetSampleRate(), 125.0);
    EXPECT_EQ(connections.back()->id, id);
  }
}

TEST_F(FileDeviceTest, ResistanceModeHandsOnOneMegaohmWhileTheStateSaysTwoHundredKiloohm) {
  WriteRecording(Sessions() / "s1");
  Connect(DeviceType::File, "s1");
  ASSERT_EQ(LastState(), 1);
  Advance(std::chrono::milliseconds(1000));
  // 1000 ms hold 25 updates of 40 ms. The bound of 20 leaves some room at the start but keeps the
  // loop below from passing on an empty list.
  ASSERT_GE(resistances.size(), 20U);
  for (const auto& block : resistances) {
    ASSERT_EQ(block->samples.size(), 1U);
    EXPECT_EQ(block->samples[0], std::vector<float>(4, 1'000'000.0F));
  }
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()->firmwareVersion, "file");
  EXPECT_EQ(states.back()->resistances, std::vector<float>(4, 200'000.0F));
  // No mode has been switched since the connect, so the device measures resistance and must not
  // release recorded frames yet.
  EXPECT_TRUE(eeg.empty());
}

TEST_F(FileDeviceTest, AReplayFollowsTheRecordedTimeOnceAndThenEnds) {
  const RecordingSpec spec{.frames = 500};  // 2 s at 250 Hz
  WriteRecording(Sessions() / "s1", spec);
  Connect(DeviceType::File, "s1");
  ASSERT_EQ(LastState(), 1);
  SwitchMode(BLEOperationMode::Signal);
  // The clock counts in steps of 100 ns, so a tenth of its count is microseconds, the unit of the
  // time points.
  const std::int64_t switchedUs = clock.Now().time_since_epoch().count() / 10;

  Advance(std::chrono::milliseconds(1000));
  // About one second of frames, none ahead of time.
  const auto halfway = Replayed();
  // The replay starts 40 ms after the switch, so 960 ms of it have passed here. Frames due at 0,
  // 4, ... 960 ms make 241.
  EXPECT_GE(halfway.first.size(), 240U);
  EXPECT_LE(halfway.first.size(), 251U);

  // Brings the total to 3 s, well beyond the 2 s recording, so that the end is reached and
  // reported.
  Advance(std::chrono::milliseconds(2000));
  const auto [frames, times] = Replayed();
  ASSERT_EQ(frames.size(), spec.frames);
  // The replay starts at the first update in signal mode, one update period later.
  const std::int64_t replayStartUs = times.front();
  EXPECT_EQ(replayStartUs, switchedUs + 40'000);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(frames[f],
              (std::vector<float>{RecordedValue(f, 0), RecordedValue(f, 1), RecordedValue(f, 2), RecordedValue(f, 3)}))
        << "frame " << f;
    // The recorded spacing from the start of the replay.
    ASSERT_EQ(times[f], replayStartUs + static_cast<std::int64_t>(f) * 4000) << "frame " << f;
  }
  for (const auto& block : eeg) {
    // An update covers 40 ms, which is 10 frames of 4 ms. One more is allowed for a frame that
    // falls on the boundary.
    EXPECT_LE(block->samples.size(), 11U) << "a block holds only the frames of one update";
  }
  // Running out of frames ends the connection too: state 0 is fired without anyone asking for a
  // disconnect.
  EXPECT_TRUE(Source().HasEnded());
  EXPECT_EQ(LastState(), 0);

  const auto before = eeg.size();
  // After the end, further updates must add nothing, neither a repeated last block nor a new pass.
  Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(eeg.size(), before);
}

TEST_F(FileDeviceTest, ALoopedReplayPlaysPassAfterPassAtTheRecordedPace) {
  // Has to come before the connect, which creates the source that replays the file.
  UseLooping(true);
  const RecordingSpec spec{.sampleRate = 100.0, .frames = 1000};  // 10 s
  WriteRecording(Sessions() / "s1", spec);
  Connect(DeviceType::File, "s1");
  ASSERT_EQ(LastState(), 1);
  SwitchMode(BLEOperationMode::Signal);

  Advance(std::chrono::milliseconds(25'000));
  const auto [frames, times] = Replayed();
  // 25 s hold two full passes of 10 s and half of a third, so two passes are counted as complete
  // and the device stays connected.
  EXPECT_EQ(Source().GetLoopCount(), 2U);
  EXPECT_FALSE(Source().HasEnded());
  EXPECT_EQ(LastState(), 1);
  // Two and a half passes, each paced: no block releases more than one update's frames.
  // A pass ends at the first update after its last frame fell due.
  EXPECT_GE(frames.size(), 2470U);
  // 25 s at 100 Hz are at most 2500 frames. The lower bound gives away 30 frames for the late
  // start and for the wait between passes.
  EXPECT_LE(frames.size(), 2500U);
  for (const auto& block : eeg) {
    // 40 ms at 100 Hz are 4 frames, plus one on the boundary. A burst at the start of a new pass
    // would exceed this.
    ASSERT_LE(block->samples.size(), 5U);
  }
  for (std::size_t f = 1; f < times.size(); ++f) {
    // The recorded stamps start again with each pass, so the time points handed on must be shifted
    // to keep rising across the seam.
    ASSERT_GT(times[f], times[f - 1]) << "frame " << f;
  }
  // A pass has 1000 frames, so index 1000 is the first frame of the second pass and 2007 is frame
  // 7 of the third.
  EXPECT_EQ(frames[1000], frames[0]);
  EXPECT_EQ(frames[2000 + 7], frames[7]);
}

TEST_F(FileDeviceTest, TheListingOffersReplayableHeadsetSessionsNewestFirst) {
  manager->Initialize(DeviceType::File);
  manager->ScanForDevices(0);
  Sync();
  ASSERT_EQ(lists.size(), 1U);
  ASSERT_TRUE(lists.back()->has_value());
  // A missing folder is an empty list and not an error, since nothing may have been recorded yet.
  EXPECT_TRUE(lists.back()->value().empty()) << "no \"Sessions\" folder";

  WriteRecording(Sessions() / "older", {.deviceType = 0});
  WriteRecording(Sessions() / "newer", {.deviceType = 2});
  WriteRecording(Sessions() / "sine", {.deviceType = 100});
  // A description without a recording, and below it a recording without a description: neither is
  // enough to be offered.
  WriteDescription(Sessions() / "description-only", {{"deviceType", 0}});
  fs::create_directories(Sessions() / "no-type");
  {
    utils::SessionStreams unnamed(Sessions() / "no-type" / "session_eeg.h5", utils::FileIOOperation::Create);
    unnamed.eeg.Write({{1, 2, 3, 4}}, {1});
    ASSERT_TRUE(unnamed.eeg.FlushBuffer());
  }
  fs::create_directories(Sessions() / "broken");
  std::ofstream(Sessions() / "broken" / "session_eeg.h5") << "not a recording";
  std::ofstream(Sessions() / "plain-file") << "x";
  fs::create_directory_symlink(Sessions() / "older", Sessions() / "link");
  const auto now = fs::file_time_type::clock::now();
  // Set after everything is written, because adding a file to a folder renews its time. Explicit
  // times also keep the order from depending on how finely the file system records them.
  fs::last_write_time(Sessions() / "older", now - std::chrono::hours(2));
  fs::last_write_time(Sessions() / "newer", now - std::chrono::hours(1));

  manager->ScanForDevices(0);
  Sync();
  ASSERT_EQ(lists.size(), 2U);
  ASSERT_TRUE(lists.back()->has_value());
  const auto& devices = lists.back()->value();
  // Two of the eight entries remain. The sine recording, the incomplete and broken folders, the
  // plain file and the link are left out.
  ASSERT_EQ(devices.size(), 2U);
  EXPECT_EQ(devices[0].id, "newer");
  EXPECT_EQ(devices[1].id, "older");
  for (const auto& device : devices) {
    EXPECT_EQ(device.name, "file device");
    EXPECT_EQ(device.type, DeviceType::File);
  }
  // A recording that a kill cut short is named once, as a warning, however often the list is asked for.
  fs::create_directories(Sessions() / "cut-short");
  WriteRecording(Sessions() / "cut-short");
  // Keeps the first 96 bytes, so the file is there but can no longer be read as a recording.
  fs::resize_file(Sessions() / "cut-short" / "session_eeg.h5", 96);
  manager->ScanForDevices(0);
  Sync();
  ASSERT_EQ(lists.size(), 3U);
  EXPECT_EQ(lists.back()->value().size(), 2U);
  for (const char* folder : {"broken", "cut-short"}) {
    // "broken" was present for two scans and "cut-short" for one, yet each is named exactly once.
    EXPECT_EQ(log.Count(fmt::format("warning Session folder {} is not offered for replay: its session_eeg.h5 "
                                    "cannot be read (",
                                    folder)),
              1U)
        << log.text();
  }
  // A folder that cannot be offered is worth a warning, but the scan itself has succeeded and must
  // log no error.
  EXPECT_FALSE(log.Contains("error ")) << log.text();
}

TEST_F(FileDeviceTest, ARecordingLongerThanOneReadReplaysEveryFrameInOrder) {
  // 9000 frames 1 ms apart: a little over two chunks of the reader.
  const RecordingSpec spec{.sampleRate = 1000.0, .frames = 9000};
  WriteRecording(Sessions() / "s1", spec);
  Connect(DeviceType::File, "s1");
  ASSERT_EQ(LastState(), 1);
  SwitchMode(BLEOperationMode::Signal);
  // The last frame falls due 40 + 8999 = 9039 ms after the switch, which leaves time for the
  // update that notices the end.
  Advance(std::chrono::milliseconds(9200));

  const auto [frames, times] = Replayed();
  // The exact count comes first: a frame lost or read twice where two chunks meet would change it,
  // and the loop below shows where the order breaks.
  ASSERT_EQ(frames.size(), spec.frames);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(frames[f],
              (std::vector<float>{RecordedValue(f, 0), RecordedValue(f, 1), RecordedValue(f, 2), RecordedValue(f, 3)}))
        << "frame " << f;
    ASSERT_EQ(times[f] - times.front(), static_cast<std::int64_t>(f) * 1000) << "frame " << f;
  }
  EXPECT_TRUE(Source().HasEnded());
}

}  // namespace
}  // namespace kestrel::device::test
