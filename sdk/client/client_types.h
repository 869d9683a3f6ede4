#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Include/Core/device_payloads.h"
#include "Include/Core/timed_activity.h"

namespace kestrel::client {

// What the client's Error event reports.
enum class Error : std::int32_t {
  SocketConnectFailed = 0,   // a socket could not be connected or subscribed
  ServerStartFailed = 1,     // the in-process server did not start
  ServerCreateFailed = 2,    // constructing the in-process server raised
  DeviceError = 3,           // the server broadcast a device error (a recording stopped)
  UploadsWait = 4,           // the upload queue is held by another program: nothing stopped,
                             // the uploads wait until it is free
  RecordingFallsBehind = 5,  // the disk is too slow: the recording goes on, some samples
                             // are left out of it
};

enum class DisconnectReason : std::int32_t {
  Requested = 0,        // the application asked for it
  ClientDestroyed = 1,  // the client handle is being destroyed
  None = 2,             // no disconnect asked for yet
};

enum class ClientState : std::int32_t { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

enum class SessionState : std::int32_t { Created = 0, Starting = 1, Active = 2, Stopped = 3, Stopping = 4 };

enum class SessionError : std::int32_t {
  ChannelReadFailed = 0,
  StartRefused = 1,
  StopRefused = 2,
  HeartbeatLost = 3,
};

enum class DeviceMode : std::int32_t {
  resistance = 0,
  idle = 1,
  powerDown = 2,
  signal = 3,
  startMEMS = 4,
  stopMEMS = 5,
  startPPG = 6,
  stopPPG = 7,
  signalAndResist = 8,
};

// The connection state byte as the server sends it; 1 is connected.
using DeviceConnectionState = std::uint8_t;
// (channel name, resistance in ohms), in the order the server sends them.
using Resistance = std::vector<std::pair<std::string, float>>;
using DeviceChannelNames = std::vector<std::string>;

// Samples per channel and one time point per sample, in microseconds since 1970.
struct EEGTimedData {
  std::vector<std::vector<float>> samples;
  std::vector<std::int64_t> timePoints;
};

}  // namespace kestrel::client

namespace kestrel::cardio {
struct PPGTimedData {
  std::vector<float> samples;
  std::vector<std::int64_t> timePoints;  // microseconds since 1970
};
}  // namespace kestrel::cardio

namespace kestrel::mems {
struct MEMSTimedData {
  std::vector<MEMSData> samples;
  std::vector<std::int64_t> timePoints;  // microseconds since 1970
};
}  // namespace kestrel::mems
