#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/sensor/op_result.h"

// The records the Pelmora amplifier returns on reads and notifications:
// amplifier status, battery, file-system status, command replies and
// file-stream frames. Pure code over byte spans; nothing reads past the bytes given.
namespace TsDevice::Pelmora {

inline constexpr std::size_t kStatusRecordSize = 20;

// How many fixed-size records a read held.
struct RecordCount {
  std::size_t complete = 0;  // whole records
  bool exact = true;         // the length is a multiple of the record size
};
RecordCount countRecords(std::size_t length, std::size_t recordSize);

// The last complete amplifier status record.
struct AmplifierStatusRecord {
  std::uint8_t state = 0;       // 0, 1 or 2 (measuring)
  std::uint8_t resistMode = 0;  // 0 off, 1 simple, 2 complex
  std::uint32_t startArgument = 0;
};
std::optional<AmplifierStatusRecord> lastStatusRecord(std::span<const std::uint8_t> bytes);

// Battery charge in percent from a read or notification: the first byte, at most
// 100; nothing for an empty value.
std::optional<std::uint8_t> batteryCharge(std::span<const std::uint8_t> bytes);

// The file-system status (12 bytes of the 20-byte record).
struct _PelmoraFSStatus {
  std::uint8_t mode = 1;
  std::uint8_t modeDetail = 0;
  std::uint8_t streaming = 0;
  bool stopBeforeAutosave = false;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;

  // The storage mode: the first four fields.
  bool sameMode(const _PelmoraFSStatus& other) const {
    return mode == other.mode && modeDetail == other.modeDetail && streaming == other.streaming &&
           stopBeforeAutosave == other.stopBeforeAutosave;
  }
};
// The last complete record; without one, 1, 1, 0, false, 0, 0.
_PelmoraFSStatus fsStatusFromRecords(std::span<const std::uint8_t> bytes);

// One file-system command reply.
struct OpCmdRes {
  std::uint16_t result = 0;  // 0 success; a device code; 513 when the exchange failed
  std::uint8_t command = 0;
  std::uint32_t requestId = 0;
  std::string name;
  std::vector<std::uint8_t> data;

  // Success exactly when `result` is 0; otherwise the code and
  // "Device error: [<deviceErrorText>]".
  OpResult toOpResult() const;
};
// Nothing for a reply shorter than 20 bytes. Data whose announced length
// overstates the bytes received is cut to what was received.
std::optional<OpCmdRes> parseCommandReplyRecord(std::span<const std::uint8_t> bytes);

// Command codes of the file-system service.
enum class FSCommand : std::uint8_t {
  StreamOff = 1,
  StreamOn = 2,
  FileInfo = 3,
  WriteFile = 4,
  ReadFile = 5,
  Delete = 6,
  DeleteAll = 7,
  FileCRC32 = 8,
  StorageSpace = 9,
  AuxStop = 16,
  StreamAutosave = 17,
  StreamRead = 18,
  Files = 19,
};

inline constexpr std::size_t kFSFrameHeader = 20;
inline constexpr std::size_t kFSNameLength = 12;  // characters of a name or pattern
inline constexpr std::size_t kFSInfoReplySize = 22;

// One request frame: identifier, command, 0, the name (cut to 12 characters,
// zero-filled to its 13-byte field), the payload length and the payload (cut to
// 255 bytes).
std::vector<std::uint8_t> fsRequestFrame(std::uint32_t requestId, FSCommand command, std::string_view name,
                                         std::span<const std::uint8_t> payload = {});

// The FAT date-time value of a local calendar time: year - 1980 in bits 31-25,
// month, day, hour, minute, seconds / 2 (rounded down) in bits 4-0.
std::uint32_t fatDateTime(const std::tm& local);

// One chunk of a streamed file.
struct _FileData {
  std::uint32_t tag = 0;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> data;
};

// One file of a listing.
struct _FileInfo {
  std::string name;
  std::uint32_t size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint8_t attributes = 0;
};

// The file of a 22-byte information reply (size, date, time, attributes, a
// 13-byte name up to its first zero); nothing for any other length.
std::optional<_FileInfo> fileInfoFromReply(std::span<const std::uint8_t> payload);

// Walks the frames of one file-stream notification: `onData` for each accepted
// data frame, `onFile` for each listing entry, `onListEnd` for the listing's
// closing frame. A frame of another type, a wrong length or one that runs past
// the notification ends the walk (frames before it stay handled).
void walkFileStream(std::span<const std::uint8_t> bytes, const std::function<void(_FileData)>& onData,
                    const std::function<void(_FileInfo)>& onFile, const std::function<void()>& onListEnd);

}  // namespace TsDevice::Pelmora
