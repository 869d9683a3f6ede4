/*
 * Checks the pure decoding functions for Pelmora records on hand-built byte vectors, with no
 * device or emulator involved. The helpers lay out status records, data frames and listing frames
 * byte by byte, and the tests decode them whole, cut short, overlong or with lengths that
 * contradict each other. Multi-byte numbers are stored low byte first throughout. The file stream
 * is the one format with state across frames: `Walk` records what its callbacks deliver, so a test
 * can see how far the walk got.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devices/protocols/pelmora/pelmora_records.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_records_test {
namespace {

using namespace TsDevice::Pelmora;
using Bytes = std::vector<std::uint8_t>;

// A 20-byte record with the state at 0, the resistance mode at 1 and the start argument in bytes 4
// to 7; the rest stays zero.
Bytes statusRecord(std::uint8_t state, std::uint8_t resist, std::uint32_t argument) {
  Bytes r(20, 0);
  r[0] = state;
  r[1] = resist;
  // For 0x12345678 this puts 78, 56, 34, 12 into bytes 4 to 7.
  for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(argument >> (8 * i));
  return r;
}

TEST(PelmoraRecordsTest, StatusUsesTheLastCompleteRecord) {
  // One byte short of a record gives no result at all.
  EXPECT_FALSE(lastStatusRecord(Bytes(19, 2)));
  Bytes two = statusRecord(1, 0, 5);
  const Bytes second = statusRecord(2, 2, 0x12345678);
  two.insert(two.end(), second.begin(), second.end());
  auto record = lastStatusRecord(two);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, 2);
  EXPECT_EQ(record->resistMode, 2);
  EXPECT_EQ(record->startArgument, 0x12345678u);
  EXPECT_EQ(countRecords(two.size(), 20).complete, 2u);
  EXPECT_TRUE(countRecords(two.size(), 20).exact);

  Bytes odd = statusRecord(0, 1, 9);
  // Five bytes of 0xFF follow the complete record. State 0 is expected below, so the incomplete
  // tail must not be decoded.
  odd.resize(25, 0xFF);
  record = lastStatusRecord(odd);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, 0);
  EXPECT_FALSE(countRecords(odd.size(), 20).exact);
}

TEST(PelmoraRecordsTest, BatteryIsCappedAt100) {
  EXPECT_EQ(batteryCharge(Bytes{150}), 100);
  // Only the first byte counts; the 99 after it is ignored.
  EXPECT_EQ(batteryCharge(Bytes{37, 99}), 37);
  EXPECT_FALSE(batteryCharge(Bytes{}));
}

TEST(PelmoraRecordsTest, FileSystemStatusOrItsDefault) {
  Bytes r(20, 0);
  r[0] = 3;
  r[1] = 4;
  r[2] = 5;
  // Any nonzero byte here reads as true for `stopBeforeAutosave`.
  r[3] = 9;
  r[4] = 0x01;
  // Bytes 8 to 11 are 02 00 00 80, which gives 0x80000002 and shows that the top bit survives.
  r[8] = 0x02;
  r[11] = 0x80;
  const auto status = fsStatusFromRecords(r);
  EXPECT_EQ(status.mode, 3);
  EXPECT_EQ(status.modeDetail, 4);
  EXPECT_EQ(status.streaming, 5);
  EXPECT_TRUE(status.stopBeforeAutosave);
  EXPECT_EQ(status.value1, 1u);
  EXPECT_EQ(status.value2, 0x80000002u);
  // Too short for a record, so the 7s are ignored and the defaults come back: mode and detail 1,
  // the rest off.
  const auto none = fsStatusFromRecords(Bytes(12, 7));
  EXPECT_EQ(none.mode, 1);
  EXPECT_EQ(none.modeDetail, 1);
  EXPECT_EQ(none.streaming, 0);
  EXPECT_FALSE(none.stopBeforeAutosave);
  _PelmoraFSStatus changed = none;
  // The plain values do not take part in `sameMode`, but the streaming byte does.
  changed.value1 = 99;
  EXPECT_TRUE(changed.sameMode(none));
  changed.streaming = 1;
  EXPECT_FALSE(changed.sameMode(none));
}

TEST(PelmoraRecordsTest, CommandRepliesAndTheirResults) {
  Bytes reply(20, 0);
  reply[0] = 0x78;
  reply[1] = 0x56;
  reply[2] = 0x34;
  reply[3] = 0x12;
  reply[4] = 3;
  reply[5] = 136;
  reply[6] = 'A';
  reply[7] = '.';
  reply[8] = 'T';
  // The length byte says 4 while five data bytes follow at offset 20, so the final 5 must be left
  // out.
  reply[19] = 4;
  reply.insert(reply.end(), {1, 2, 3, 4, 5});
  auto parsed = parseCommandReplyRecord(reply);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->requestId, 0x12345678u);
  EXPECT_EQ(parsed->command, 3);
  EXPECT_EQ(parsed->result, 136);
  EXPECT_EQ(parsed->name, "A.T");
  EXPECT_EQ(parsed->data, (Bytes{1, 2, 3, 4}));
  const auto failed = parsed->toOpResult();
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.code, 136);
  EXPECT_EQ(failed.message, "Device error: [[FR_NO_FILE][Could not find the file]]");

  // A length byte that overstates the data is cut to what came.
  reply.resize(22);
  reply[19] = 200;
  parsed = parseCommandReplyRecord(reply);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->data, (Bytes{1, 2}));
  // Result 0 is the success case, with an empty message.
  reply[5] = 0;
  const auto ok = parseCommandReplyRecord(reply)->toOpResult();
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(ok.message.empty());
  EXPECT_FALSE(parseCommandReplyRecord(Bytes(19, 0)));
}

// A data frame has a 12-byte header, so a consistent one has `frameLength` equal to `dataLength`
// plus 12. `end` is the file position after the data, not its start.
Bytes dataFrame(std::uint8_t dataLength, std::uint8_t frameLength, std::uint32_t end) {
  Bytes f(frameLength, 0);
  f[0] = 2;
  f[1] = frameLength;
  f[2] = dataLength;
  f[4] = 0xAA;
  for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<std::uint8_t>(end >> (8 * i));
  // Each payload byte equals its index in the frame, which makes a shifted read visible.
  for (std::size_t i = 12; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i);
  return f;
}

// A 26-byte frame whose last 13 bytes hold the name. An empty name marks the end of the listing.
Bytes listingFrame(const char* name, std::uint32_t size) {
  Bytes f(26, 0);
  f[0] = 1;
  f[1] = 26;
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  f[8] = 0x21;
  f[10] = 0x43;
  f[12] = 0x20;
  for (std::size_t i = 0; name[i] != 0 && i < 13; ++i) f[13 + i] = static_cast<std::uint8_t>(name[i]);
  return f;
}

struct Walk {
  std::vector<_FileData> data;
  std::vector<_FileInfo> files;
  int ends = 0;
  void run(const Bytes& bytes) {
    walkFileStream(
        bytes, [this](_FileData d) { data.push_back(std::move(d)); },
        [this](_FileInfo f) { files.push_back(std::move(f)); }, [this] { ++ends; });
  }
};

TEST(PelmoraRecordsTest, FileStreamFramesAndWhereTheWalkEnds) {
  // Four data bytes ending at 104 start at offset 100, and the payload is bytes 12 to 15.
  Bytes stream = dataFrame(4, 16, 104);
  const Bytes mismatched = dataFrame(4, 15, 0);  // lengths differ by 11: nothing pushed, walk goes on
  stream.insert(stream.end(), mismatched.begin(), mismatched.end());
  const Bytes file = listingFrame("REC01.DAT", 4096);
  stream.insert(stream.end(), file.begin(), file.end());
  const Bytes end = listingFrame("", 0);
  stream.insert(stream.end(), end.begin(), end.end());
  Walk walk;
  walk.run(stream);
  ASSERT_EQ(walk.data.size(), 1u);
  EXPECT_EQ(walk.data[0].tag, 0xAAu);
  EXPECT_EQ(walk.data[0].offset, 100u);
  EXPECT_EQ(walk.data[0].data, (Bytes{12, 13, 14, 15}));
  ASSERT_EQ(walk.files.size(), 1u);
  EXPECT_EQ(walk.files[0].name, "REC01.DAT");
  EXPECT_EQ(walk.files[0].size, 4096u);
  EXPECT_EQ(walk.files[0].date, 0x21);
  EXPECT_EQ(walk.files[0].time, 0x43);
  EXPECT_EQ(walk.files[0].attributes, 0x20);
  // The frame with the empty name calls the end callback and is not counted among the files.
  EXPECT_EQ(walk.ends, 1);

  // A listing frame of 25 bytes, a frame past the end, or another type ends the walk.
  Bytes shortListing(25, 0);
  shortListing[0] = 1;
  shortListing[1] = 25;
  // A valid frame behind each bad one: if the walk went on, the data count would be 2 instead of
  // 1.
  const Bytes after = dataFrame(1, 13, 5);
  // The second claims 60 bytes where 16 remain, the third has an unknown type, and the last has
  // length 0, which would never move the walk forward.
  for (const Bytes& bad : {shortListing, Bytes{2, 60, 1}, Bytes{9, 2}, Bytes{2, 0}}) {
    Bytes tail = dataFrame(1, 13, 1);
    tail.insert(tail.end(), bad.begin(), bad.end());
    tail.insert(tail.end(), after.begin(), after.end());
    Walk cut;
    cut.run(tail);
    EXPECT_EQ(cut.data.size(), 1u);
  }
  // An offset smaller than the data length reads as 0.
  Walk small;
  // Here 2 minus 4 would wrap around in unsigned arithmetic, so the offset is held at 0 and the
  // data is still delivered.
  small.run(dataFrame(4, 16, 2));
  ASSERT_EQ(small.data.size(), 1u);
  EXPECT_EQ(small.data[0].offset, 0u);
}

}  // namespace
}  // namespace pelmora_records_test
