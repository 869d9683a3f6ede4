/*
 * Offers the amplifier's file operations and the decoding of recorded raw packets as flat C
 * functions. A file call passes through fileCall, which checks the pointers, to a SensorWrap
 * method, which checks the family and forwards to the IPelmora object; the OpResult then travels
 * back and becomes the caller's status. Decoding needs no sensor: a handle is created from an
 * amplifier record, passed to each parse call and finally removed. Exceptions in the file, create
 * and parse calls are turned into a failed status by runSensorCall, so they do not cross the C
 * boundary.
 */
#include "devices/sensor/pelmora_exports.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "devices/protocols/pelmora/pelmora_signal.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/op_status.h"
#include "devices/sensor/sensor_wrap.h"

// The record is shared with C callers, so its layout is fixed: 64 name bytes, 4 for the size, 2
// for the year and six single bytes make 76. A changed field or padding stops the build here.
static_assert(sizeof(_SensorFileInfo) == 76);
static_assert(offsetof(_SensorFileInfo, Size) == 64 && offsetof(_SensorFileInfo, Year) == 68 &&
              offsetof(_SensorFileInfo, Month) == 70 && offsetof(_SensorFileInfo, Second) == 74 &&
              offsetof(_SensorFileInfo, Attribute) == 75);

namespace TsDevice::Sensor {

namespace {

constexpr const char* kRequired = "Required parameters must be specified";

// The code is nonzero, so setOpStatusFromResult keeps it over the exported function's default: a
// stream read on another family reports 119 although fileStreamReadPelmora passes 118.
OpResult wrongFamily(std::uint32_t code) { return {false, static_cast<std::int32_t>(code), sensorErrorText(code)}; }

// Date and time are packed as in a FAT directory entry. A date of 0x0021 gives year 0 + 1980,
// month 1, day 1; a time of 0x6B3A gives hour 13, minute 25 and 26 two-second units, so second 52.
// The record starts zeroed, which leaves no stray bytes after a short name.
_SensorFileInfo toFlat(const Pelmora::_FileInfo& file) {
  _SensorFileInfo out{};
  copyText(file.name.c_str(), out.Name, sizeof(out.Name));
  out.Size = file.size;
  out.Year = static_cast<std::uint16_t>((file.date >> 9) + 1980);
  out.Month = static_cast<std::uint8_t>((file.date >> 5) & 0x0F);
  out.Day = static_cast<std::uint8_t>(file.date & 0x1F);
  out.Hour = static_cast<std::uint8_t>(file.time >> 11);
  out.Minute = static_cast<std::uint8_t>((file.time >> 5) & 0x3F);
  out.Second = static_cast<std::uint8_t>((file.time & 0x1F) * 2);
  out.Attribute = file.attributes;
  return out;
}

// Returns 0, so a caller can report the missing argument and leave in one statement.
uint8_t required(std::uint32_t code, _OpStatus* status) { return setOpStatus(kRequired, code, status, 0); }

}  // namespace

// ---- the wrapper's file operations

#define KESTREL_PELMORA_OR(code)                                                                              \
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr; \
  if (pelmora == nullptr) return wrongFamily(code)

// The macro declares pelmora or returns the family error, so it has to come first in each method.
// The family is compared before the cast, and an empty sensor_ also ends in the error because
// dynamic_cast of a null pointer gives null. The name must not be null, since it becomes a
// std::string; the exported functions check that beforehand.
OpResult SensorWrap::deleteFile(const char* name) {
  KESTREL_PELMORA_OR(kSensorCommandFailed);
  return pelmora->deleteFile(name);
}

OpResult SensorWrap::deleteAllFiles(const char* name) {
  KESTREL_PELMORA_OR(kSensorCommandFailed);
  return pelmora->deleteAllFiles(name);
}

OpResult SensorWrap::fileStreamAutosave(const char* name) {
  KESTREL_PELMORA_OR(kSensorCommandFailed);
  return pelmora->fileStreamAutosave(name);
}

OpResult SensorWrap::fileStreamRead(const char* name, std::uint32_t size, std::uint32_t offset) {
  KESTREL_PELMORA_OR(kSensorReadFailed);
  return pelmora->fileStreamRead(name, size, offset);
}

OpResult SensorWrap::readFileCRC32(const char* name, std::uint32_t size, std::uint32_t offset, std::uint32_t* crc) {
  KESTREL_PELMORA_OR(kSensorReadFailed);
  std::uint32_t value = 0;
  auto result = pelmora->readFileCRC32(name, size, offset, value);
  // Read into a local first, so the caller's variable stays untouched when the call fails.
  if (result.success) *crc = value;
  return result;
}

OpResult SensorWrap::readFileInfo(const char* name, _SensorFileInfo* info) {
  KESTREL_PELMORA_OR(kSensorReadFailed);
  Pelmora::_FileInfo file;
  auto result = pelmora->readFileInfo(name, file);
  if (result.success) *info = toFlat(file);
  return result;
}

OpResult SensorWrap::readFileInfoAll(_SensorFileInfo* files, std::uint32_t* count) {
  KESTREL_PELMORA_OR(kSensorReadFailed);
  std::vector<Pelmora::_FileInfo> listing;
  auto result = pelmora->readFileInfoAll(listing);
  if (!result.success) return result;
  // *count is the capacity on entry. With room for 2 and 3 files listed, the first 2 are written
  // and *count stays 2; with room for 10 it becomes 3. The caller is not told that entries were
  // left out.
  const std::size_t n = std::min<std::size_t>(*count, listing.size());
  for (std::size_t i = 0; i < n; ++i) files[i] = toFlat(listing[i]);
  *count = static_cast<std::uint32_t>(n);
  return result;
}

OpResult SensorWrap::readFile(const char* name, std::uint8_t* buffer, std::uint32_t* size, std::uint32_t offset) {
  KESTREL_PELMORA_OR(kSensorReadFailed);
  std::vector<std::uint8_t> data;
  // *size goes in as the requested amount and is replaced by the delivered amount only after
  // success, so a failed read changes neither it nor the buffer.
  auto result = pelmora->readFile(name, data, *size, offset);
  if (!result.success) return result;
  std::copy(data.begin(), data.end(), buffer);
  *size = static_cast<std::uint32_t>(data.size());
  return result;
}

OpResult SensorWrap::writeFile(const char* name, const std::uint8_t* data, std::uint32_t length, std::uint32_t offset) {
  KESTREL_PELMORA_OR(kSensorWriteFailed);
  std::vector<std::uint8_t> bytes;
  // A length of 0 may come with a null data pointer, so the range is formed only when there are
  // bytes. The empty write is still forwarded to the amplifier.
  if (length > 0) bytes.assign(data, data + length);
  return pelmora->writeFile(name, std::move(bytes), offset);
}

#undef KESTREL_PELMORA_OR

}  // namespace TsDevice::Sensor

using TsDevice::OpResult;
using TsDevice::Sensor::SensorWrap;

namespace {

// The common frame of the file functions: pointer checks, the wrapper call,
// the status from its result.
template <class Call>
uint8_t fileCall(_Sensor* sensor, bool pointersGiven, std::uint32_t defaultCode, _OpStatus* status, Call&& call) {
  // The same default code serves a missing pointer, an exception without a device code and a
  // failure result with code 0.
  return TsDevice::runSensorCall<uint8_t>(status, defaultCode, 0, [&] {
    // This test must precede the wrapper call: the handle is turned into a reference on the next
    // line, and the methods behind it dereference their output pointers unchecked.
    if (sensor == nullptr || !pointersGiven) return TsDevice::Sensor::required(defaultCode, status);
    const OpResult result = call(*SensorWrap::fromHandle(sensor));
    return TsDevice::setOpStatusFromResult(&result, status, defaultCode);
  });
}

std::shared_ptr<TsDevice::Pelmora::SignalProcessParam> processParam(void* handle) {
  // The handle is a heap-allocated shared_ptr<void>, and the cast trusts that it came from
  // createSignalProcessParamPelmora, because a void pointer carries no type to check. The returned
  // copy is a second owner of the parameters for the duration of the parse.
  return std::static_pointer_cast<TsDevice::Pelmora::SignalProcessParam>(*static_cast<std::shared_ptr<void>*>(handle));
}

}  // namespace

extern "C" {

// The lambda captures by reference, which is sound because fileCall runs it before returning.
uint8_t deleteFilePelmora(_Sensor* sensor, const char* name, _OpStatus* status) {
  return fileCall(sensor, name != nullptr, 118, status, [&](SensorWrap& wrap) { return wrap.deleteFile(name); });
}

uint8_t deleteAllFilesPelmora(_Sensor* sensor, const char* name, _OpStatus* status) {
  return fileCall(sensor, name != nullptr, 118, status, [&](SensorWrap& wrap) { return wrap.deleteAllFiles(name); });
}

uint8_t fileStreamAutosavePelmora(_Sensor* sensor, const char* name, _OpStatus* status) {
  return fileCall(sensor, name != nullptr, 118, status,
                  [&](SensorWrap& wrap) { return wrap.fileStreamAutosave(name); });
}

uint8_t fileStreamReadPelmora(_Sensor* sensor, const char* name, uint32_t size, uint32_t offset, _OpStatus* status) {
  return fileCall(sensor, name != nullptr, 118, status,
                  [&](SensorWrap& wrap) { return wrap.fileStreamRead(name, size, offset); });
}

uint8_t readFileCRC32Pelmora(_Sensor* sensor, const char* name, uint32_t size, uint32_t offset, uint32_t* crc,
                             _OpStatus* status) {
  return fileCall(sensor, name != nullptr && crc != nullptr, 119, status,
                  [&](SensorWrap& wrap) { return wrap.readFileCRC32(name, size, offset, crc); });
}

uint8_t readFileInfoPelmora(_Sensor* sensor, const char* name, _SensorFileInfo* info, _OpStatus* status) {
  return fileCall(sensor, name != nullptr && info != nullptr, 119, status,
                  [&](SensorWrap& wrap) { return wrap.readFileInfo(name, info); });
}

uint8_t readFileInfoAllPelmora(_Sensor* sensor, _SensorFileInfo* files, uint32_t* count, _OpStatus* status) {
  // count is tested before it is read. A null array is accepted with a capacity of 0, where
  // nothing is written to it.
  const bool given = count != nullptr && (files != nullptr || *count == 0);
  return fileCall(sensor, given, 119, status, [&](SensorWrap& wrap) { return wrap.readFileInfoAll(files, count); });
}

uint8_t readFilePelmora(_Sensor* sensor, const char* name, uint8_t* buffer, uint32_t* size, uint32_t offset,
                        _OpStatus* status) {
  return fileCall(sensor, name != nullptr && buffer != nullptr && size != nullptr, 119, status,
                  [&](SensorWrap& wrap) { return wrap.readFile(name, buffer, size, offset); });
}

uint8_t writeFilePelmora(_Sensor* sensor, const char* name, const uint8_t* data, uint32_t length, uint32_t offset,
                         _OpStatus* status) {
  // A null data pointer is accepted only together with a length of 0.
  return fileCall(sensor, name != nullptr && (data != nullptr || length == 0), 120, status,
                  [&](SensorWrap& wrap) { return wrap.writeFile(name, data, length, offset); });
}

uint8_t createSignalProcessParamPelmora(const uint8_t* param, void** handle, _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 116, 0, [&]() -> uint8_t {
    if (param == nullptr || handle == nullptr) return TsDevice::Sensor::required(116, status);
    TsDevice::Pelmora::AmplifierParam record;
    // The bytes are copied straight over the record, so it must have no padding: three single
    // bytes, 24 channel modes and 24 gain codes make 51.
    static_assert(sizeof(record) == 51);
    std::copy_n(param, sizeof(record), reinterpret_cast<std::uint8_t*>(&record));
    // Any nonzero flag byte from the caller, such as 255, is brought to 1.
    record.referentResist = record.referentResist != 0 ? 1 : 0;
    // The banks start from the 500 Hz text whatever the record's frequency code.
    auto shared = std::make_shared<TsDevice::Pelmora::SignalProcessParam>(record);
    *handle = new std::shared_ptr<void>(std::move(shared));
    return TsDevice::setOpStatusOk(status);
  });
}

uint8_t parseRawSignalPelmora(const uint8_t* data, uint32_t* length, void* handle, _SignalChannelsData* signals,
                              uint32_t* signalCount, _ResistChannelsData* resists, uint32_t* resistCount,
                              _OpStatus* status) {
  return TsDevice::runSensorCall<uint8_t>(status, 116, 0, [&]() -> uint8_t {
    if (data == nullptr || length == nullptr || handle == nullptr) return TsDevice::Sensor::required(119, status);
    // *length is still the input size here; it is overwritten with the bytes taken once the parser
    // has run.
    const std::vector<std::uint8_t> bytes(data, data + *length);
    std::vector<TsDevice::Tindra::_SignalData> signal;
    std::vector<TsDevice::Pelmora::_PelmoraResistData> resist;
    // The filters in the handle carry over from call to call, so one recording should be passed in
    // order with its own handle. If whole packets cover 180 of 200 bytes, *length becomes 180 and
    // the caller passes the last 20 again in front of the next data.
    const auto taken = TsDevice::Pelmora::parseRawSignal(bytes, processParam(handle), signal, resist);
    *length = static_cast<uint32_t>(taken);
    // Skipping a kind drops its decoded records, while *length still counts their bytes as taken.
    if (signals != nullptr && signalCount != nullptr) {
      // Records beyond the capacity are dropped too and their bytes are not offered again, so the
      // array should be sized for the whole input.
      const std::size_t n = std::min<std::size_t>(*signalCount, signal.size());
      for (std::size_t i = 0; i < n; ++i) {
        auto& out = signals[i];
        out.PackNum = signal[i].PackNum;
        out.Marker = signal[i].Marker;
        // SzSamples is read as the capacity before it is overwritten with the number copied: room
        // for 2 and 4 decoded samples gives 2. A null array gives 0, so the copy writes nothing.
        const std::size_t m =
            out.Samples == nullptr ? 0 : std::min<std::size_t>(out.SzSamples, signal[i].Samples.size());
        std::copy_n(signal[i].Samples.begin(), m, out.Samples);
        out.SzSamples = static_cast<uint32_t>(m);
      }
      *signalCount = static_cast<uint32_t>(n);
    }
    // Resistances follow the same capacity rules as the signal, independently of whether signal
    // arrays were given.
    if (resists != nullptr && resistCount != nullptr) {
      const std::size_t n = std::min<std::size_t>(*resistCount, resist.size());
      for (std::size_t i = 0; i < n; ++i) {
        auto& out = resists[i];
        out.PackNum = resist[i].packNum;
        out.Ref1 = resist[i].refResist1;
        out.Ref2 = resist[i].refResist2;
        out.Ref3 = resist[i].refResist3;
        // SzValues limits only the channel resistances; the three reference values have fields of
        // their own and are always written.
        const std::size_t m =
            out.Values == nullptr ? 0 : std::min<std::size_t>(out.SzValues, resist[i].resistances.size());
        std::copy_n(resist[i].resistances.begin(), m, out.Values);
        out.SzValues = static_cast<uint32_t>(m);
      }
      *resistCount = static_cast<uint32_t>(n);
    }
    return TsDevice::setOpStatusOk(status);
  });
}

// Deletes the heap-allocated shared_ptr and with it the handle's share of the parameters. The
// shared_ptr remembers how to destroy the real type although it is held as void. The handle must
// not be used again afterwards, nor removed while a parse call is still reading it.
void removeSignalProcessParamPelmora(void* handle) { delete static_cast<std::shared_ptr<void>*>(handle); }

}  // extern "C"
