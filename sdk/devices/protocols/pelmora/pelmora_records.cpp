/*
 * Turns the amplifier's byte records into plain structs and builds the request frames sent to it.
 * Status decoders count the whole records in a delivery and use the last one, so the newest state
 * wins and trailing bytes are ignored. Command replies and requests share a 20-byte header with
 * the payload behind it, while file-stream notifications are walked frame by frame and handed to
 * callbacks. No state is kept between calls, and lengths are checked before fields are read.
 */
#include "devices/protocols/pelmora/pelmora_records.h"

#include <algorithm>

#include "devices/protocols/device_error_text.h"

namespace TsDevice::Pelmora {

namespace {

// Assembled byte by byte, so alignment and host byte order do not matter: 78 56 34 12 gives
// 0x12345678. Widening before the shift keeps a high top byte out of the sign bit of an int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The text of a fixed field up to its first zero byte.
std::string fieldText(const std::uint8_t* p, std::size_t length) {
  // A field without a zero byte is taken at its full length.
  const auto* end = std::find(p, p + length, std::uint8_t{0});
  return std::string(p, end);
}

}  // namespace

// `recordSize` must not be 0, as it divides.
RecordCount countRecords(std::size_t length, std::size_t recordSize) {
  return {length / recordSize, length % recordSize == 0};
}

std::optional<AmplifierStatusRecord> lastStatusRecord(std::span<const std::uint8_t> bytes) {
  const auto count = countRecords(bytes.size(), kStatusRecordSize);
  if (count.complete == 0) return std::nullopt;
  // For 45 bytes there are two complete records, so this points at byte 20 and the last 5 bytes
  // are ignored.
  const std::uint8_t* r = bytes.data() + (count.complete - 1) * kStatusRecordSize;
  return AmplifierStatusRecord{r[0], r[1], le32(r + 4)};
}

std::optional<std::uint8_t> batteryCharge(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return std::min<std::uint8_t>(bytes[0], 100);
}

_PelmoraFSStatus fsStatusFromRecords(std::span<const std::uint8_t> bytes) {
  const auto count = countRecords(bytes.size(), kStatusRecordSize);
  _PelmoraFSStatus status;
  if (count.complete == 0) {
    // Makes the fallback differ under `sameMode` from a default-constructed status, whose
    // `modeDetail` is 0.
    status.modeDetail = 1;
    return status;
  }
  const std::uint8_t* r = bytes.data() + (count.complete - 1) * kStatusRecordSize;
  status.mode = r[0];
  status.modeDetail = r[1];
  status.streaming = r[2];
  status.stopBeforeAutosave = r[3] != 0;
  status.value1 = le32(r + 4);
  status.value2 = le32(r + 8);
  return status;
}

OpResult OpCmdRes::toOpResult() const {
  if (result == 0) return {};
  return {false, result, "Device error: [" + deviceErrorText(result) + "]"};
}

std::optional<OpCmdRes> parseCommandReplyRecord(std::span<const std::uint8_t> bytes) {
  // Covers every fixed field up to byte 19 and keeps `size() - 20` below from wrapping.
  if (bytes.size() < 20) return std::nullopt;
  const std::uint8_t* r = bytes.data();
  OpCmdRes reply;
  reply.result = r[5];  // one byte: the name field starts at byte 6
  reply.command = r[4];
  reply.requestId = le32(r);
  reply.name = fieldText(r + 6, 13);
  // If byte 19 announces 50 but 30 bytes arrived, 10 data bytes are kept.
  const std::size_t length = std::min<std::size_t>(r[19], bytes.size() - 20);
  reply.data.assign(r + 20, r + 20 + length);
  return reply;
}

std::vector<std::uint8_t> fsRequestFrame(std::uint32_t requestId, FSCommand command, std::string_view name,
                                         std::span<const std::uint8_t> payload) {
  // The length has to fit the single byte at 19; a 300-byte payload is cut to 255 without notice,
  // so callers must split it.
  const std::size_t length = std::min<std::size_t>(payload.size(), 255);
  std::vector<std::uint8_t> frame(kFSFrameHeader + length, 0);
  // Low byte first, as `le32` reads it back, so a reply's identifier can be compared with the
  // request's.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(requestId >> (8 * i));
  frame[4] = static_cast<std::uint8_t>(command);
  // At most 12 of the 13 name bytes are filled, so byte 18 stays zero and ends the name.
  const std::size_t letters = std::min(name.size(), kFSNameLength);
  std::copy_n(name.begin(), letters, frame.begin() + 6);
  frame[19] = static_cast<std::uint8_t>(length);
  std::copy_n(payload.begin(), length, frame.begin() + kFSFrameHeader);
  return frame;
}

std::uint32_t fatDateTime(const std::tm& local) {
  // Clamping keeps a value inside its bit field, where a negative or oversized one would spill
  // into its neighbours; a leap second of 60 becomes 59.
  const auto field = [](int value, int low, int high) {
    return static_cast<std::uint32_t>(std::clamp(value, low, high));
  };
  // 2024-03-15 12:30:45 packs as 44, 3, 15, 12, 30 and 22, giving 0x586F63D6.
  return (field(local.tm_year + 1900 - 1980, 0, 127) << 25) | (field(local.tm_mon + 1, 1, 12) << 21) |
         (field(local.tm_mday, 1, 31) << 16) | (field(local.tm_hour, 0, 23) << 11) | (field(local.tm_min, 0, 59) << 5) |
         (field(local.tm_sec, 0, 59) / 2);
}

std::optional<_FileInfo> fileInfoFromReply(std::span<const std::uint8_t> payload) {
  if (payload.size() != kFSInfoReplySize) return std::nullopt;
  const std::uint8_t* p = payload.data();
  return _FileInfo{fieldText(p + 9, 13), le32(p), le16(p + 4), le16(p + 6), p[8]};
}

void walkFileStream(std::span<const std::uint8_t> bytes, const std::function<void(_FileData)>& onData,
                    const std::function<void(_FileInfo)>& onFile, const std::function<void()>& onListEnd) {
  std::size_t offset = 0;
  // `offset` never exceeds the size, because a frame is checked against the remainder before it is
  // stepped over; the subtraction cannot wrap.
  while (bytes.size() - offset >= 2) {
    const std::uint8_t* f = bytes.data() + offset;
    const std::uint8_t type = f[0];
    // Counts the whole frame, these two bytes included. Accepted frames have at least 13 bytes, so
    // each pass moves forward.
    const std::size_t length = f[1];
    if (length > bytes.size() - offset) return;
    if (type == 2 && length >= 13) {
      const std::size_t dataLength = f[2];
      // The data must fill the frame exactly behind its 12-byte header, such as 130 in a frame of
      // 142. On a mismatch the frame is skipped and the walk continues.
      if (dataLength < length && length - dataLength == 12) {
        _FileData chunk;
        chunk.tag = le32(f + 4);
        const std::uint32_t end = le32(f + 8);
        // The frame carries the end position, not the start: end 1000 with 130 bytes gives offset
        // 870. An end smaller than the length gives 0 instead of wrapping.
        chunk.offset = dataLength > end ? 0 : end - static_cast<std::uint32_t>(dataLength);
        chunk.data.assign(f + 12, f + 12 + dataLength);
        onData(std::move(chunk));
      }
    } else if (type == 1 && length == 26) {
      // An entry with an empty name closes the listing; frames after it are still walked.
      if (f[13] == 0) {
        onListEnd();
      } else {
        onFile({fieldText(f + 13, 13), le32(f + 4), le16(f + 8), le16(f + 10), f[12]});
      }
    } else {
      return;
    }
    offset += length;
  }
}

}  // namespace TsDevice::Pelmora
