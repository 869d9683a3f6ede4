#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

// The first frame of every request and reply and the second of every broadcast
// (a 32-bit little-endian integer). Which table each type carries is listed in
// protocol.h.
enum class KestrelMessageType : std::int32_t {
  ConnectionInit = 0,
  SessionStart = 1,
  SessionStop = 2,
  RequestDevices = 3,
  ChooseDeviceType = 4,
  ConnectDevice = 5,
  DisconnectDevice = 6,
  RefreshAccessToken = 7,
  ChangeDeviceMode = 8,
  SessionExtra = 9,
  DeviceStateUpdate = 10,
  DeviceError = 11,
  UserActivity = 12,
  SessionConfig = 13,
  EEGDataUpdate = 14,
  PPGDataUpdate = 15,
  MEMSDataUpdate = 16,
  EEGRequest = 17,
  PPGRequest = 18,
  MEMSRequest = 19,
};

// The enumerator's name ("ConnectionInit", "SessionStart", ...), as the server's
// log lines name requests; empty for a value that is not listed above.
std::string_view MessageTypeName(KestrelMessageType type);

}  // namespace kestrel

namespace kestrel::transport {

// The first frame of every session-data message: which processor on the server
// (and which classifier on the client) the message is for or comes from.
enum class InterfaceID : std::int32_t {
  NFB = 0,
  Productivity = 1,
  Emotions = 2,
  NFBCalibrator = 3,  // the spectral data source's individual NFB calibration
  Cardio = 4,
  MEMS = 5,
  SessionEEG = 6,  // the spectral data source's session EEG stream
  PhysiologicalStates = 7,
};

}  // namespace kestrel::transport
