// Damaged recordings in session folders: each one ends in a named result, at
// connect and in the listing, and none holds up the listing of the others.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <H5Cpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Source/Collector/io_streams.h"
#include "Source/Collector/session_streams.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_recording_reader.h"
#include "sdk/session/log_capture.h"
#include "support/recording_fixture.h"
#include "support/sim_device_fixture.h"

// HDF5 leaks a few allocations on the error paths of some damaged files, in
// its own code (the leak checker of the AddressSanitizer pass runs here).
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial\n"; }

namespace kestrel::device::test {
namespace {

namespace fs = std::filesystem;
using lumaro::test::RecordingSpec;
using lumaro::test::WriteDescription;
using lumaro::test::WriteRecording;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint64_t Little(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

// Sets the free-space object of the recording's text heap to a size of 0, the
// damage on which HDF5's own heap reading never ends.
void ZeroHeapFreeSpace(const fs::path& file) {
  std::string bytes = ReadBytes(file);
  const auto heap = bytes.find("GCOL");
  ASSERT_NE(heap, std::string::npos);
  const std::uint64_t size = Little(bytes, heap + 8, 8);
  for (std::uint64_t p = 16; p + 16 <= size;) {
    const auto object = Little(bytes, heap + p + 0, 2);
    const auto objectSize = Little(bytes, heap + p + 8, 8);
    if (object == 0) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(heap + p + 8), 8, '\0');
      WriteBytes(file, bytes);
      return;
    }
    p += 16 + (objectSize + 7) / 8 * 8;
  }
  FAIL() << "the heap has no free space";
}

// Sets the stored offset of the EEG record member `member` (wherever the file
// describes it) to `offset`, as a flipped byte in the record type may.
void MoveStoredMember(const fs::path& file, const std::string& member, std::uint32_t offset) {
  std::string bytes = ReadBytes(file);
  const std::string name = member + std::string(1, '\0');
  std::size_t found = 0;
  for (auto at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1), ++found) {
    // The name is padded to a multiple of eight bytes; the offset follows it.
    std::memcpy(&bytes[at + (name.size() + 7) / 8 * 8], &offset, sizeof offset);
  }
  ASSERT_GT(found, 0U);
  WriteBytes(file, bytes);
}

// Flips bits of one byte (`byte`, little-endian) of the EEG dataset's chunk
// rows where the file's layout stores them (the rows, then the record's bytes,
// 4 bytes each), as one damaged byte may: 1024 rows become 1279 or 512.
void FlipChunkRowsByte(const fs::path& file, std::size_t byte, std::uint8_t bits) {
  hsize_t rows = 0;
  {
    H5::H5File recording(file.string(), H5F_ACC_RDONLY);
    ASSERT_EQ(recording.openDataSet("eeg4_datasetName").getCreatePlist().getChunk(1, &rows), 1);
  }
  const std::uint32_t dims[] = {static_cast<std::uint32_t>(rows), sizeof(utils::EEGRecord)};
  std::string bytes = ReadBytes(file);
  const auto at = bytes.find(std::string(reinterpret_cast<const char*>(dims), sizeof dims));
  ASSERT_NE(at, std::string::npos);
  bytes[at + byte] = static_cast<char>(bytes[at + byte] ^ bits);
  WriteBytes(file, bytes);
}

// HDF5 identifiers this process holds open, of any file.
// (Datatypes are left out: the HDF5 C++ library keeps its predefined ones open.)
ssize_t OpenHdf5Objects() {
  return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE | H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_ATTR);
}

// A recording whose EEG dataset has records of `type` (ten of them, zeros) and
// the recorder's description, as a crafted or foreign file may.
void WriteRecordsOfType(const fs::path& folder, const H5::CompType& type) {
  fs::create_directories(folder);
  H5::H5File file((folder / "session_eeg.h5").string(), H5F_ACC_TRUNC);
  hsize_t rows = 10;
  hsize_t maximum = H5S_UNLIMITED;
  H5::DSetCreatPropList properties;
  properties.setChunk(1, &rows);
  H5::DataSet dataset = file.createDataSet("eeg4_datasetName", type, H5::DataSpace(1, &rows, &maximum), properties);
  const H5::StrType text = utils::VariableStringType();
  dataset.createAttribute("eeg4_datasetAttribute", text, H5::DataSpace(H5S_SCALAR))
      .write(text, std::string(R"({"channelCount":4,"channelNames":["A","B","C","D"],"deviceType":0})"));
  WriteDescription(folder, {{"deviceType", 0}, {"channelNames", {"A", "B", "C", "D"}}, {"sampleRate", 250}});
}

H5::CompType RecordType(std::size_t size, const std::vector<std::pair<std::size_t, H5::DataType>>& values) {
  H5::CompType type(size);
  type.insertMember("timestamp_name", 0, H5::PredType::NATIVE_UINT32);
  const char* names[] = {"eeg1_name", "eeg2_name", "eeg3_name", "eeg4_name"};
  for (std::size_t i = 0; i < values.size(); ++i) type.insertMember(names[i], values[i].first, values[i].second);
  return type;
}

// Flips `count` bytes of the file at places drawn from `seed`.
void FlipBytes(const fs::path& file, unsigned seed, int count) {
  std::string bytes = ReadBytes(file);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> place(0, bytes.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  for (int i = 0; i < count; ++i) bytes[place(random)] ^= static_cast<char>(1 << bit(random));
  WriteBytes(file, bytes);
}

class DamagedRecordings : public DeviceManagerTest {
 protected:
  DamagedRecordings() { manager->GetLogger().sinks().push_back(log.sink()); }

  fs::path Sessions() const { return dataFolder.path() / "Sessions"; }
  fs::path Recording(const std::string& folder) const { return Sessions() / folder / "session_eeg.h5"; }
  std::uint8_t LastState() const { return connections.empty() ? 255 : connections.back()->state; }
  std::vector<std::string> Listed() {
    manager->Initialize(DeviceType::File);
    manager->ScanForDevices(0);
    Sync();
    std::vector<std::string> names;
    if (!lists.empty() && lists.back()->has_value()) {
      for (const auto& device : lists.back()->value()) names.push_back(device.id);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  lumaro::test::LogCapture log;
};

TEST_F(DamagedRecordings, EachIsRefusedWithItsReasonAndTheListingOffersTheGoodOnes) {
  const auto half = [&](const std::string& folder) {
    fs::resize_file(Recording(folder), fs::file_size(Recording(folder)) / 2);
  };
  struct Case {
    std::string folder;
    std::function<void(const std::string&)> damage;  // after a good recording was written there
    std::string refusal;                             // at connect and in the listing
  };
  const auto floats = H5::PredType::NATIVE_FLOAT;
  const std::vector<Case> cases{
      {"truncated-half", half, "truncated file"},
      {"truncated-800", [&](const std::string& f) { fs::resize_file(Recording(f), 800); }, "truncated file"},
      {"double-values",
       [&](const std::string& f) {
         const auto d = H5::PredType::NATIVE_DOUBLE;
         WriteRecordsOfType(Sessions() / f, RecordType(36, {{4, d}, {12, d}, {20, d}, {28, d}}));
       },
       "its records are 36 bytes, not 20"},
      {"integer-values",
       [&](const std::string& f) {
         const auto i = H5::PredType::NATIVE_INT32;
         WriteRecordsOfType(Sessions() / f, RecordType(20, {{4, i}, {8, floats}, {12, floats}, {16, floats}}));
       },
       "its record member 1 (\"eeg1_name\") differs from the recorded one"},
      {"moved-member",
       [&](const std::string& f) {
         WriteRecordsOfType(Sessions() / f, RecordType(20, {{16, floats}, {4, floats}, {8, floats}, {12, floats}}));
       },
       "its record member 1 (\"eeg1_name\") differs from the recorded one"},
      {"text-member",
       [&](const std::string& f) {
         WriteRecordsOfType(Sessions() / f, RecordType(20, {{4, utils::VariableStringType()}, {12, floats}}));
       },
       "its records have 3 members, not 5"},
      {"member-offset-beyond",
       [&](const std::string& f) { MoveStoredMember(Recording(f), "eeg4_name", 4'000'000'000U); },
       "its record member 4 (\"eeg4_name\") differs from the recorded one"},
      {"declares-more",
       [&](const std::string& f) {
         H5::H5File file(Recording(f).string(), H5F_ACC_RDWR);
         const hsize_t rows = 60'000'000;
         file.openDataSet("eeg4_datasetName").extend(&rows);
       },
       "The recording declares 60000000 EEG rows"},
      {"chunk-rows-more", [&](const std::string& f) { FlipChunkRowsByte(Recording(f), 0, 0xFF); },
       "its stored chunk at EEG row 0 holds 20480 bytes, not the 25580 of 1279 records"},
      {"chunk-rows-fewer", [&](const std::string& f) { FlipChunkRowsByte(Recording(f), 1, 0x06); },
       "its stored chunk at EEG row 0 holds 20480 bytes, not the 10240 of 512 records"},
      {"fifo",
       [&](const std::string& f) {
         fs::remove(Recording(f));
         ASSERT_EQ(::mkfifo(Recording(f).c_str(), 0600), 0);
       },
       "it is not a regular file"},
      {"link",
       [&](const std::string& f) {
         fs::remove(Recording(f));
         fs::create_symlink(Sessions() / "good" / "session_eeg.h5", Recording(f));
       },
       "it is a symbolic link"},
  };
  WriteRecording(Sessions() / "good");
  for (const auto& c : cases) {
    WriteRecording(Sessions() / c.folder);
    c.damage(c.folder);
  }

  EXPECT_EQ(Listed(), std::vector<std::string>{"good"});
  EXPECT_EQ(OpenHdf5Objects(), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(log.Count(fmt::format("warning Session folder {} is not offered for replay", c.folder)), 1U)
        << c.folder << "\n"
        << log.text();
    const auto named = log.text().find(fmt::format("Session folder {} is not", c.folder));
    ASSERT_NE(named, std::string::npos);
    const auto line = log.text().substr(named, log.text().find('\n', named) - named);
    EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
  }
  // Named once, however often the list is asked for.
  EXPECT_EQ(Listed(), std::vector<std::string>{"good"});
  EXPECT_EQ(log.Count("is not offered for replay"), cases.size());

  for (const auto& c : cases) {
    const auto errors = log.Count("error ");
    Connect(DeviceType::File, c.folder);
    EXPECT_EQ(LastState(), 2) << c.folder;
    EXPECT_EQ(log.Count("error "), errors + 1) << c.folder << "\n" << log.text();
    EXPECT_NE(log.text().rfind(c.refusal), std::string::npos) << c.folder;
    EXPECT_EQ(OpenHdf5Objects(), 0) << c.folder;
  }
  Connect(DeviceType::File, "good");
  EXPECT_EQ(LastState(), 1);
}

// Time stamps a replay cannot follow: refused at connect with what is wrong,
// not played as one block spanning no time or as a few frames and then silence.
TEST_F(DamagedRecordings, TimeStampsThatCannotBeReplayedAreRefusedAtConnect) {
  const auto rewrite = [&](const std::string& folder, const std::function<std::uint32_t(std::size_t)>& stamp) {
    WriteRecording(Sessions() / folder, {.frames = 600});
    H5::H5File file(Recording(folder).string(), H5F_ACC_RDWR);
    H5::DataSet dataset = file.openDataSet("eeg4_datasetName");
    std::vector<utils::EEGRecord> records(static_cast<std::size_t>(dataset.getSpace().getSimpleExtentNpoints()));
    dataset.read(records.data(), utils::EEGIOStream::RecordType());
    for (std::size_t i = 0; i < records.size(); ++i) records[i].timestamp = stamp(i);
    dataset.write(records.data(), utils::EEGIOStream::RecordType());
  };
  rewrite("all-equal", [](std::size_t) { return 0U; });
  rewrite("jump", [](std::size_t i) { return static_cast<std::uint32_t>(i < 300 ? i * 4 : 4'000'000'000U + i * 4); });
  rewrite("long-pause", [](std::size_t i) { return static_cast<std::uint32_t>(i < 300 ? i * 4 : 590'000 + i * 4); });

  const std::vector<std::pair<std::string, std::string>> cases{
      {"all-equal", "error The recording's time stamps do not advance: its 600 EEG rows all carry 0 ms"},
      {"jump", "error The recording's time stamps jump by 4000000004 ms at EEG row 300 (4000001200 ms after 1196 ms)"},
  };
  for (const auto& [folder, message] : cases) {
    Connect(DeviceType::File, folder);
    EXPECT_EQ(LastState(), 2) << folder;
    EXPECT_TRUE(log.Contains(message)) << log.text();
  }
  // A pause of under ten minutes is a pause of the recording, replayed as one.
  Connect(DeviceType::File, "long-pause");
  EXPECT_EQ(LastState(), 1);
}

TEST_F(DamagedRecordings, ADamagedTextHeapIsRefusedWhereHdf5WouldReadItForEver) {
  WriteRecording(Sessions() / "good");
  WriteRecording(Sessions() / "damaged-heap");
  ZeroHeapFreeSpace(Recording("damaged-heap"));

  EXPECT_EQ(Listed(), std::vector<std::string>{"good"});
  EXPECT_TRUE(
      log.Contains("warning Session folder damaged-heap is not offered for replay: its session_eeg.h5 cannot "
                   "be read (the text heap at"))
      << log.text();
  EXPECT_TRUE(log.Contains("is damaged (free space of 0 bytes)")) << log.text();

  // The stream's own reading of the description refuses it too.
  utils::EEGIOStream stream(Recording("damaged-heap"), utils::FileIOOperation::Read);
  stream.Logger().sinks().push_back(log.sink());
  EXPECT_TRUE(stream.ReadDeviceInfo().is_null());
  EXPECT_TRUE(stream.ReadRecords().samples.empty());
  EXPECT_EQ(log.Count("is damaged (free space of 0 bytes)"), 3U) << log.text();
}

// HDF5 prints nothing of its own (its error stacks are kept per thread, so a
// fresh thread starts with printing on); the library logs the failures.
// Bytes flipped inside the stored record type, where a damaged type reached
// HDF5's conversion and crashed the replay.
TEST_F(DamagedRecordings, RecordingsWithFlippedTypeBytesEachEndInAReplayOrANamedRefusal) {
  constexpr unsigned kRecordings = 60;
  for (unsigned seed = 1; seed <= kRecordings; ++seed) {
    const auto folder = fmt::format("type-{}", seed);
    WriteRecording(Sessions() / folder);
    std::string bytes = ReadBytes(Recording(folder));
    const auto first = bytes.find("timestamp_name");
    const auto last = bytes.find("eeg4_name", first);
    ASSERT_NE(last, std::string::npos);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> place(first - 16, last + 40);
    std::uniform_int_distribution<int> bit(0, 7);
    for (int i = 0; i < 3; ++i) bytes[place(random)] ^= static_cast<char>(1 << bit(random));
    WriteBytes(Recording(folder), bytes);
  }
  const auto listed = Listed();
  for (unsigned seed = 1; seed <= kRecordings; ++seed) {
    const auto folder = fmt::format("type-{}", seed);
    const bool offered = std::find(listed.begin(), listed.end(), folder) != listed.end();
    EXPECT_EQ(log.Count(fmt::format("Session folder {} is not offered", folder)), offered ? 0U : 1U) << folder;
    const auto errors = log.Count("error ");
    Connect(DeviceType::File, folder);
    ASSERT_TRUE(LastState() == 1 || LastState() == 2) << folder;
    if (LastState() == 2) {
      EXPECT_GT(log.Count("error "), errors) << folder;
      EXPECT_EQ(OpenHdf5Objects(), 0) << folder;
    } else {
      SwitchMode(BLEOperationMode::Signal);
      Advance(std::chrono::seconds(3));
    }
  }
}

TEST_F(DamagedRecordings, FailuresAreLoggedAndHdf5PrintsNothing) {
  WriteRecording(Sessions() / "good");
  fs::create_directories(Sessions() / "ppg-only");
  {
    utils::SessionStreams onlyPpg(Recording("ppg-only"), utils::FileIOOperation::Create);
    onlyPpg.ppg.Write({{1.0F}}, {1});
    ASSERT_TRUE(onlyPpg.ppg.FlushBuffer());
  }
  testing::internal::CaptureStderr();
  std::thread reader([&] {
    utils::EEGIOStream good(Recording("good"), utils::FileIOOperation::Read);
    EXPECT_TRUE(good.ReadDeviceInfo().is_object());
    EXPECT_FALSE(good.ReadRecords().samples.empty());
    utils::EEGIOStream ppgOnly(Recording("ppg-only"), utils::FileIOOperation::Read);
    ppgOnly.Logger().sinks() = {log.sink()};
    EXPECT_TRUE(ppgOnly.ReadDeviceInfo().is_null());
    EXPECT_TRUE(ppgOnly.ReadRecords().samples.empty());
  });
  reader.join();
  Connect(DeviceType::File, "good");
  EXPECT_EQ(LastState(), 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("HDF5-DIAG"), std::string::npos) << printed;
  EXPECT_TRUE(log.Contains("error ReadDeviceInfo failed: [" + Recording("ppg-only").string() + "] []")) << log.text();
  EXPECT_TRUE(log.Contains("error Read EEG from file has failed [" + Recording("ppg-only").string() + "] []"));
}

TEST_F(DamagedRecordings, RecordingsWithFlippedBytesEachEndInAReplayOrANamedRefusal) {
  constexpr unsigned kRecordings = 72;
  WriteRecording(Sessions() / "good");
  for (unsigned seed = 1; seed <= kRecordings; ++seed) {
    const auto folder = fmt::format("flipped-{}", seed);
    WriteRecording(Sessions() / folder, {.frames = 2500});
    FlipBytes(Recording(folder), seed, 40);
  }
  const auto listed = Listed();
  EXPECT_EQ(OpenHdf5Objects(), 0);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "good"), listed.end());
  // Every folder is either offered or named once.
  for (unsigned seed = 1; seed <= kRecordings; ++seed) {
    const auto folder = fmt::format("flipped-{}", seed);
    const bool offered = std::find(listed.begin(), listed.end(), folder) != listed.end();
    EXPECT_EQ(log.Count(fmt::format("Session folder {} is not offered", folder)), offered ? 0U : 1U) << folder;
  }
  for (unsigned seed = 1; seed <= kRecordings; ++seed) {
    const auto folder = fmt::format("flipped-{}", seed);
    const auto errors = log.Count("error ");
    Connect(DeviceType::File, folder);
    ASSERT_TRUE(LastState() == 1 || LastState() == 2) << folder;
    if (LastState() == 2) {
      EXPECT_GT(log.Count("error "), errors) << folder;
      EXPECT_EQ(OpenHdf5Objects(), 0) << folder;
      continue;
    }
    // A replay reads its records, a chunk at a time, to the end.
    SwitchMode(BLEOperationMode::Signal);
    Advance(std::chrono::seconds(11));
  }
}

}  // namespace
}  // namespace kestrel::device::test
