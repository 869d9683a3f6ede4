/*
 * Turns a message type into its enumerator's name through one switch over string literals, so the
 * returned view stays valid for the whole program and nothing is allocated.
 */
#include "Source/Session/message_types.h"

namespace kestrel {

std::string_view MessageTypeName(KestrelMessageType type) {
  using enum KestrelMessageType;
  // Without a default label, compilers that check enum switches can warn when a new enumerator has
  // no name here.
  switch (type) {
    case ConnectionInit: return "ConnectionInit";
    case SessionStart: return "SessionStart";
    case SessionStop: return "SessionStop";
    case RequestDevices: return "RequestDevices";
    case ChooseDeviceType: return "ChooseDeviceType";
    case ConnectDevice: return "ConnectDevice";
    case DisconnectDevice: return "DisconnectDevice";
    case RefreshAccessToken: return "RefreshAccessToken";
    case ChangeDeviceMode: return "ChangeDeviceMode";
    case SessionExtra: return "SessionExtra";
    case DeviceStateUpdate: return "DeviceStateUpdate";
    case DeviceError: return "DeviceError";
    case UserActivity: return "UserActivity";
    case SessionConfig: return "SessionConfig";
    case EEGDataUpdate: return "EEGDataUpdate";
    case PPGDataUpdate: return "PPGDataUpdate";
    case MEMSDataUpdate: return "MEMSDataUpdate";
    case EEGRequest: return "EEGRequest";
    case PPGRequest: return "PPGRequest";
    case MEMSRequest: return "MEMSRequest";
  }
  // Reached by a number cast to the enum without matching an enumerator, such as 20.
  return {};
}

}  // namespace kestrel
