/*
 * Runs the amplifier's file commands against an emulated device and checks both sides of the
 * exchange: the results the protocol returns, and the request frames and files the emulator ends
 * up with. Two plain tests cover the record helpers without a device. The others share a fixture
 * that builds emulator, device and protocol and leaves the storage closed, so a test that works
 * with files opens it first. The emulator's record of request frames keeps growing, so later
 * checks compare against earlier counts. Where a time-out matters, the call runs on a second
 * thread while the test moves the clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "devices/protocols/pelmora/pelmora_records.h"
#include "devices/sensor/sensor_wrap.h"
#include "sdk/device_layer/pelmora/pelmora_fixture.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_file_system_test {
namespace {

using namespace TsDevice::Pelmora;
using TsDevice::OpResult;
using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Reads four bytes from position at, lowest first: 2C 01 00 00 gives 300. The last byte is widened
// to unsigned before its shift, since 128 or more moved up by 24 would not fit a signed int. The
// caller makes sure that at + 3 lies inside bytes.
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Byte i is i * 7 + 3 modulo 256: index 36 gives 255 and index 37 wraps to 6. The sequence repeats
// after 256 bytes, not after 130, so a chunk that is lost or put in the wrong place changes the
// compared content.
Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// An amplifier with its protocol; the storage starts closed (mode 1).
class PelmoraFileSystemTest : public lumaro::test::PelmoraTest {
 protected:
  void SetUp() override {
    amp_ = emulator();
    device_ = open(*amp_);
    protocol_ = build(device_);
  }
  void TearDown() override { protocol_.reset(); }

  // The request frames of one command code the amplifier received.
  std::vector<Bytes> requests(std::uint8_t command) const {
    std::vector<Bytes> out;
    for (auto& frame : amp_->writes(Emulator::kFsRequest)) {
      if (frame.size() >= 20 && frame[4] == command) out.push_back(frame);
    }
    return out;
  }
  std::size_t requestCount() const { return amp_->writes(Emulator::kFsRequest).size(); }

  void openStorage() { ASSERT_TRUE(protocol_->fsStreamOn().success); }

  void putFile(const std::string& name, std::size_t length) {
    // Puts the file straight into the emulator, so no request is counted for it. The stamp words
    // are 1 January 2025 (0x5A21) and 13:32:58 (0x6C1D), which the record test works out from
    // their parts.
    amp_->putFile(name, {pattern(length), 0x5A21, 0x6C1D, 0x20});
  }

  std::shared_ptr<TsDevice::BLE::IBLEChannel> channel(const char* characteristic) const {
    return TsDevice::BLE::findChannel(device_->channels(), TsDevice::Utility::UUID(Emulator::kFsService),
                                      TsDevice::Utility::UUID(characteristic));
  }

  // Runs `work` while the clock moves to each of its waits; the clock time it
  // took. Before each move every notification already sent has been delivered,
  // so a reply that came is never overtaken by its time-out.
  template <class F>
  std::chrono::nanoseconds timed(F&& work) {
    const auto start = clock_.MonotonicNow();
    auto future = std::async(std::launch::async, std::forward<F>(work));
    while (future.wait_for(0s) != std::future_status::ready) {
      const auto due = TsDevice::BLE::Platform::earliestClockWake();
      radio_.settle();
      const auto now = clock_.MonotonicNow();
      // The clock moves when a wait lies ahead and the work is still running. A due time already
      // reached belongs to a thread that has yet to wake; moving again would add time the work
      // never waited for, so the loop yields instead.
      if (due && *due > now && future.wait_for(0s) != std::future_status::ready) {
        clock_.Advance(*due - now);
      } else {
        std::this_thread::yield();
      }
    }
    future.get();
    return clock_.MonotonicNow() - start;
  }

  // Members are destroyed in reverse order, so the protocol goes before the device and the device
  // before the emulator it talks to.
  std::unique_ptr<Emulator> amp_;
  std::shared_ptr<TsDevice::BLE::BLEDevice> device_;
  std::unique_ptr<Protocol> protocol_;
};

void expectFailure(const OpResult& result, std::int32_t code, const std::string& message) {
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.code, code);
  EXPECT_EQ(result.message, message);
}

// Pins the byte layout without a device. A request has its id in bytes 0 to 3, the command in byte
// 4, a 13-byte name field from byte 6, the payload length in byte 19 and the payload from byte 20,
// so two payload bytes make a frame of 22.
TEST(PelmoraFileRecords, RequestFrameFatStampAndInformationReply) {
  const Bytes payload{0xAA, 0xBB};
  const auto frame = fsRequestFrame(0x01020304, FSCommand::ReadFile, "LONGNAME.TXTX", payload);
  ASSERT_EQ(frame.size(), 22u);
  EXPECT_EQ(le32(frame, 0), 0x01020304u);
  EXPECT_EQ(frame[4], 5);
  EXPECT_EQ(frame[5], 0);
  EXPECT_EQ(std::string(frame.begin() + 6, frame.begin() + 18), "LONGNAME.TXT");  // cut to 12
  EXPECT_EQ(frame[18], 0);
  EXPECT_EQ(frame[19], 2);
  EXPECT_EQ(frame[20], 0xAA);
  EXPECT_EQ(fsRequestFrame(7, FSCommand::Files, {}).size(), 20u);

  std::tm local{};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = 13;
  local.tm_min = 32;
  local.tm_sec = 59;  // two-second units, rounded down: 29
  // The date word, (2025 - 1980) << 9 | 1 << 5 | 1 = 0x5A21, fills the upper half and the time
  // word the lower half.
  EXPECT_EQ(fatDateTime(local), (0x5A21u << 16) | (13u << 11) | (32u << 5) | 29u);

  // A reply holds the size in bytes 0 to 3, the date in 4 and 5, the attributes in 8 and the name
  // in 9 to 21. Numbers come lowest byte first, so 2C 01 reads as 0x012C.
  Bytes reply(22, 0);
  reply[0] = 0x2C;  // 300 bytes
  reply[1] = 0x01;
  reply[4] = 0x21;
  reply[5] = 0x5A;
  reply[8] = 0x20;
  const std::string name = "A.TXT";
  std::copy(name.begin(), name.end(), reply.begin() + 9);
  const auto info = fileInfoFromReply(reply);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "A.TXT");
  EXPECT_EQ(info->size, 300u);
  EXPECT_EQ(info->date, 0x5A21);
  EXPECT_EQ(info->attributes, 0x20);
  std::fill(reply.begin() + 9, reply.end(), 'X');  // no terminator: the field's 13 characters
  EXPECT_EQ(fileInfoFromReply(reply)->name.size(), 13u);
  reply.pop_back();
  EXPECT_FALSE(fileInfoFromReply(reply));
}

TEST(PelmoraFileRecords, ElectrodeTableFollowsTheReferentMode) {
  const auto split = pelmoraChannels(2);
  ASSERT_EQ(split.size(), 24u);
  for (std::size_t i = 0; i < split.size(); ++i) EXPECT_EQ(split[i].column, i);
  EXPECT_EQ(split[0], (TsDevice::EEGChannelInfo{"O1", 0, 0, 1}));
  EXPECT_EQ(split[8], (TsDevice::EEGChannelInfo{"O2", 8, 1, 16}));
  EXPECT_EQ(split[16], (TsDevice::EEGChannelInfo{"D1", 16, 2, 17}));
  EXPECT_EQ(split[18], (TsDevice::EEGChannelInfo{"D3", 18, 2, 24}));
  EXPECT_EQ(split[21], (TsDevice::EEGChannelInfo{"CZ", 21, 0, 21}));
  EXPECT_EQ(split[23], (TsDevice::EEGChannelInfo{"FpZ", 23, 1, 23}));
  const auto common = pelmoraChannels(1);
  for (const auto& channel : common) {
    const bool d = channel.name[0] == 'D';
    EXPECT_EQ(channel.referent, d ? 2 : 3) << channel.name;
  }
}

TEST_F(PelmoraFileSystemTest, ArgumentAndModeChecksFailBeforeAnythingIsSent) {
  const std::string tooLong(13, 'A');
  std::vector<_FileInfo> files;
  _FileInfo info;
  std::uint32_t crc = 0;
  Bytes out;
  std::array<std::uint64_t, 2> space{};
  struct Case {
    const char* what;
    std::function<OpResult()> run;
    std::int32_t code;
    const char* text;
  };
  // The argument checks come ahead of the storage check: an empty name gives 518 and empty data
  // 521 although the storage is closed, and 519 appears once the arguments are good. A name of 13
  // characters is one more than fits. In the overflow case 4294967200 + 200 = 4294967400, which
  // passes the 32-bit limit by 105.
  const std::vector<Case> closed = {
      {"info, long name", [&] { return protocol_->fsFileInfo(tooLong, info); }, 518, "ERR_FILE_NAME_WRONG"},
      {"delete-all, long pattern", [&] { return protocol_->fsDeleteAll(tooLong); }, 524, "ERR_FILE_EXT_WRONG"},
      {"delete-all, empty pattern", [&] { return protocol_->fsDeleteAll(""); }, 524, "ERR_FILE_EXT_WRONG"},
      {"write, empty name", [&] { return protocol_->fsWriteFile("", Bytes{1}, 0); }, 518, "ERR_FILE_NAME_WRONG"},
      {"write, no data (storage closed)", [&] { return protocol_->fsWriteFile("A.TXT", {}, 0); }, 521,
       "ERR_DATA_EMPTY"},
      {"write past 4294967295", [&] { return protocol_->fsWriteFile("A.TXT", Bytes(200), 4294967200u); }, 522,
       "ERR_DATA_OVERFLOW"},
      {"write, storage closed", [&] { return protocol_->fsWriteFile("A.TXT", Bytes(2), 0); }, 519, "ERR_DISK_TROUBLE"},
      {"info, storage closed", [&] { return protocol_->fsFileInfo("A.TXT", info); }, 519, "ERR_DISK_TROUBLE"},
      {"listing, storage closed", [&] { return protocol_->fsFiles(files); }, 519, "ERR_DISK_TROUBLE"},
      {"crc, storage closed", [&] { return protocol_->fsFileCRC32("A.TXT", 1, 0, crc); }, 519, "ERR_DISK_TROUBLE"},
      {"storage space, storage closed", [&] { return protocol_->readStorageSpace(space); }, 519, "ERR_DISK_TROUBLE"},
      {"autosave, storage closed", [&] { return protocol_->fsStreamAutosave("REC.DAT"); }, 519, "ERR_DISK_TROUBLE"},
  };
  for (const auto& c : closed) {
    SCOPED_TRACE(c.what);
    expectFailure(c.run(), c.code, c.text);
  }
  EXPECT_EQ(requestCount(), 0u);

  // Write-protected storage: reading works, changing gives 523.
  openStorage();
  putFile("A.TXT", 40);
  amp_->setStorageMode(3);
  EXPECT_TRUE(protocol_->fsFileInfo("A.TXT", info).success);  // its status read sees mode 3
  EXPECT_EQ(protocol_->loadFSStatus().mode, 3);
  EXPECT_TRUE(protocol_->fsReadFile("A.TXT", out, 0, 0).success);
  EXPECT_TRUE(protocol_->fsFileCRC32("A.TXT", 40, 0, crc).success);
  EXPECT_TRUE(protocol_->fsFiles(files).success);
  EXPECT_TRUE(protocol_->fsStreamRead("A.TXT", 40, 0).success);
  const auto sent = requestCount();
  const std::vector<Case> protectedCases = {
      {"write", [&] { return protocol_->fsWriteFile("A.TXT", Bytes(2), 0); }, 523, "ERR_DISK_PROTECTED"},
      {"delete", [&] { return protocol_->fsDelete("A.TXT"); }, 523, "ERR_DISK_PROTECTED"},
      {"delete-all", [&] { return protocol_->fsDeleteAll("*.TXT"); }, 523, "ERR_DISK_PROTECTED"},
      {"autosave", [&] { return protocol_->fsStreamAutosave("REC.DAT"); }, 523, "ERR_DISK_PROTECTED"},
  };
  for (const auto& c : protectedCases) {
    SCOPED_TRACE(c.what);
    expectFailure(c.run(), c.code, c.text);
  }
  EXPECT_EQ(requestCount(), sent);
}

// A write's payload is position, total and data, so its length byte is the chunk size plus 8: 138,
// 138 and 48 for 300 bytes at positions 0, 130 and 260.
TEST_F(PelmoraFileSystemTest, WritesGoOutInChunksOf130WithTheTotalOnlyAtPositionZero) {
  openStorage();
  const auto data = pattern(300);
  ASSERT_TRUE(protocol_->fsWriteFile("A.TXT", data, 0).success);
  auto chunks = requests(4);
  ASSERT_EQ(chunks.size(), 3u);
  const std::uint32_t lengths[] = {130, 130, 40};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i][19], lengths[i] + 8);
    EXPECT_EQ(le32(chunks[i], 20), i * 130);
    EXPECT_EQ(le32(chunks[i], 24), i == 0 ? 300u : 0u);
    EXPECT_EQ(std::string(chunks[i].begin() + 6, chunks[i].begin() + 11), "A.TXT");
  }
  EXPECT_EQ(amp_->files().at("A.TXT").bytes, data);

  // Writing at 10 leaves the total at 0 in the first chunk too, and the file grows from 300 to 10
  // + 300 = 310 bytes.
  ASSERT_TRUE(protocol_->fsWriteFile("A.TXT", data, 10).success);
  chunks = requests(4);
  ASSERT_EQ(chunks.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(le32(chunks[i], 20), 10 + (i - 3) * 130);
    EXPECT_EQ(le32(chunks[i], 24), 0u);
  }
  EXPECT_EQ(amp_->files().at("A.TXT").bytes.size(), 310u);
}

// The two numbers after the buffer are the end, which is not included, and the start; an end of 0
// stands for the end of the file.
TEST_F(PelmoraFileSystemTest, ReadsCoverTheRangeUpToItsEndInChunks) {
  openStorage();
  putFile("BIG.DAT", 1000);
  const auto whole = pattern(1000);
  Bytes out;
  ASSERT_TRUE(protocol_->fsReadFile("BIG.DAT", out, 100, 50).success);
  EXPECT_EQ(out, Bytes(whole.begin() + 50, whole.begin() + 100));  // positions 50 to 99

  const auto before = requests(5).size();
  out.clear();
  ASSERT_TRUE(protocol_->fsReadFile("BIG.DAT", out, 0, 0).success);
  EXPECT_EQ(out, whole);
  const auto reads = requests(5);
  // 1000 bytes take seven chunks of 130, together 910, and an eighth for the remaining 90. Bytes
  // 24 to 27 of a read request hold the length asked for.
  ASSERT_EQ(reads.size() - before, 8u);
  EXPECT_EQ(le32(reads.back(), 24), 90u);
  EXPECT_EQ(le32(reads[before + 6], 24), 130u);

  // A start equal to the size, 1000 of 1000 bytes, already counts as past the data. The missing
  // file is reported by the device, hence the other form of message.
  expectFailure(protocol_->fsReadFile("BIG.DAT", out, 0, 1000), 522, "ERR_DATA_OVERFLOW");
  expectFailure(protocol_->fsReadFile("NONE.DAT", out, 0, 0), 136,
                "Device error: [[FR_NO_FILE][Could not find the file]]");
  // A chunk reply with no data ends the read with what came so far.
  amp_->setReplyLength(5, 8);
  out.clear();
  EXPECT_TRUE(protocol_->fsReadFile("BIG.DAT", out, 0, 0).success);
  EXPECT_TRUE(out.empty());
  amp_->setReplyLength(9, 6);
  std::array<std::uint64_t, 2> space{7, 7};
  expectFailure(protocol_->readStorageSpace(space), 520, "ERR_RX_DATA_WRONG");
  EXPECT_EQ(space[0], 7u);
  amp_->setReplyLength(8, 10);
  std::uint32_t crc = 3;
  expectFailure(protocol_->fsFileCRC32("BIG.DAT", 10, 0, crc), 525, "ERR_FILE_CRC32_WRONG");
  EXPECT_EQ(crc, 3u);
  putFile("EMPTY.DAT", 0);
  const auto sent = requests(5).size();
  // An empty file differs from the overflow case above: start 0 equals size 0 yet succeeds, and no
  // read request goes out because there is nothing to fetch.
  EXPECT_TRUE(protocol_->fsReadFile("EMPTY.DAT", out, 0, 0).success);
  EXPECT_EQ(requests(5).size(), sent);
}

TEST_F(PelmoraFileSystemTest, ListingCrcDeleteStreamAndStorageSpace) {
  openStorage();
  putFile("A.TXT", 300);
  putFile("B.TXT", 10);
  putFile("C.LOG", 20);
  // The old entry shows that a listing replaces the vector's contents: three files must give three
  // entries, not four.
  std::vector<_FileInfo> files{_FileInfo{"OLD"}};
  ASSERT_TRUE(protocol_->fsFiles(files).success);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "A.TXT");
  EXPECT_EQ(files[0].size, 300u);
  EXPECT_EQ(files[0].date, 0x5A21);
  EXPECT_EQ(files[0].time, 0x6C1D);
  EXPECT_FALSE(channel(Emulator::kFsData)->isNotifying());  // off again, as before the call

  std::uint32_t crc = 0;
  // Here the numbers are length and then position, unlike the end and start of fsReadFile: 100
  // bytes from 200 cover positions 200 to 299.
  ASSERT_TRUE(protocol_->fsFileCRC32("A.TXT", 100, 200, crc).success);
  const auto bytes = pattern(300);
  EXPECT_EQ(crc, calcCRC32(bytes.data() + 200, 100, nullptr));

  lumaro::test::Collected<_FileData> streamed(protocol_->fileStreamData());
  ASSERT_TRUE(protocol_->fsStreamRead("A.TXT", 250, 20).success);
  streamed.waitUntil([](const std::vector<_FileData>& got) {
    std::size_t total = 0;
    for (const auto& c : got) total += c.data.size();
    return total >= 250;
  });
  Bytes joined;
  for (const auto& chunk : streamed.records()) {
    // Each chunk must begin where the last one ended, counted in file positions from 20; a gap or
    // a swapped pair would fail here.
    EXPECT_EQ(chunk.offset, 20 + joined.size());
    EXPECT_EQ(chunk.tag, 146u);
    joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
  }
  EXPECT_EQ(joined, Bytes(bytes.begin() + 20, bytes.begin() + 270));
  expectFailure(protocol_->fsStreamRead("A.TXT", 301, 0), 522, "ERR_DATA_OVERFLOW");

  ASSERT_TRUE(protocol_->fsDeleteAll("*.TXT").success);
  ASSERT_TRUE(protocol_->fsFiles(files).success);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "C.LOG");
  ASSERT_TRUE(protocol_->fsDelete("C.LOG").success);
  EXPECT_TRUE(amp_->files().empty());
  expectFailure(protocol_->fsDelete("C.LOG"), 136, "Device error: [[FR_NO_FILE][Could not find the file]]");

  std::array<std::uint64_t, 2> space{};
  ASSERT_TRUE(protocol_->readStorageSpace(space).success);
  EXPECT_EQ(space[0], 8000000ull * 1024);  // above 32 bits, whole
  EXPECT_EQ(space[1], 8000000ull * 1024);
}

TEST_F(PelmoraFileSystemTest, ModeCommandsSendNothingWhenAlreadyThere) {
  amp_->setStopBeforeAutosave(true);
  ASSERT_TRUE(protocol_->fsStreamOff().success);       // mode 1 already
  ASSERT_TRUE(protocol_->execAuxCommand33().success);  // nothing streaming
  EXPECT_EQ(requestCount(), 0u);

  ASSERT_TRUE(protocol_->fsStreamOn().success);
  const auto on = requests(2);
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(on[0][19], 4);
  EXPECT_EQ(amp_->storageStamp(), le32(on[0], 20));
  EXPECT_EQ(amp_->storageStatus()[0], 0);
  EXPECT_EQ(protocol_->loadFSStatus().mode, 0);
  ASSERT_TRUE(protocol_->fsStreamOn().success);  // mode 0 already
  EXPECT_EQ(requests(2).size(), 1u);

  // Autosave runs until command 33 stops it (with the stop flag set it runs that
  // step first, which sends nothing while no stream runs).
  _PelmoraFSStatus status;
  ASSERT_TRUE(protocol_->fsStreamAutosave("REC.DAT").success);
  EXPECT_EQ(amp_->storageStatus()[2], 1);
  ASSERT_TRUE(protocol_->readFSStatus(status).success);
  EXPECT_EQ(status.streaming, 1);
  ASSERT_TRUE(protocol_->execAuxCommand33().success);
  // The count covers the whole test, so it also rules out a second such frame from the stop step
  // that autosave ran first.
  EXPECT_EQ(requests(16).size(), 1u);
  EXPECT_EQ(amp_->storageStatus()[2], 0);

  ASSERT_TRUE(protocol_->fsStreamOff().success);
  EXPECT_EQ(amp_->storageStatus()[0], 1);
  expectFailure(protocol_->fsWriteFile("A.TXT", Bytes(3), 0), 519, "ERR_DISK_TROUBLE");
}

// The clock moves from one due wait to the next, so durations can be compared exactly instead of
// within a margin.
TEST_F(PelmoraFileSystemTest, RepliesThatDoNotComeEndWithTheirTimeOutsOnTheClock) {
  openStorage();
  putFile("A.TXT", 30);
  _FileInfo info;
  // The emulator answers, but with another id; the protocol must not take that reply for its own
  // and waits out the full second.
  amp_->setForeignReplyId(true);
  OpResult result;
  auto took = timed([&] { result = protocol_->fsFileInfo("A.TXT", info); });
  expectFailure(result, 513, "Device error: [ERR_DATA_SEND]");
  EXPECT_EQ(took, 1000ms);
  amp_->setForeignReplyId(false);

  amp_->dropReplies(8, true);
  std::uint32_t crc = 0;
  took = timed([&] { result = protocol_->fsFileCRC32("A.TXT", 30, 0, crc); });
  expectFailure(result, 513, "Device error: [ERR_DATA_SEND]");
  EXPECT_EQ(took, 30000ms);
  amp_->dropReplies(8, false);

  // A request that cannot be written goes out four times, 250 ms apart.
  amp_->failWrites(Emulator::kFsRequest, 10);
  // Ten failures are set up, more than the four attempts use. Between four attempts lie three
  // pauses, so 3 * 250 = 750 ms.
  took = timed([&] { result = protocol_->fsDelete("A.TXT"); });
  expectFailure(result, 513, "Device error: [ERR_DATA_SEND]");
  EXPECT_EQ(took, 750ms);
  amp_->failWrites(Emulator::kFsRequest, 0);

  // The request is answered but the entries never end, so the limit on the whole listing has to
  // stop the call, with 526 instead of the 513 of a missing reply.
  amp_->setEndlessListing(true);
  std::vector<_FileInfo> files;
  took = timed([&] { result = protocol_->fsFiles(files); });
  expectFailure(result, 526, "ERR_TIMEOUT");
  // The 30 s start once the request's reply is in (at most one wait slice later).
  EXPECT_GE(took, 30000ms);
  EXPECT_LE(took, 30100ms);
  EXPECT_FALSE(channel(Emulator::kFsData)->isNotifying());

  amp_->setEndlessListing(false);
  amp_->setResultCode(139);
  expectFailure(protocol_->fsDelete("A.TXT"), 139,
                "Device error: [[FR_DENIED][Access denied due to prohibited access or directory full]]");
}

}  // namespace
}  // namespace pelmora_file_system_test
