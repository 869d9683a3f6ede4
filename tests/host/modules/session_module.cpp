// A stand-in application module that runs a recording session, as the application
// does once a headset streams: its client connects to the library's in-process
// server, finds the sine-wave device, connects it and starts a session, pumping the
// client on a Qt timer. Once the session streams it writes "session_running=1" to the
// file named by LUMARO_TEST_REPORT, and keeps the session running: whatever ends the
// program finds a connected client with a session still recording. Its stop function
// reports how many session samples the client received and leaves the library alone.
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/app_module.h"
#include "sdk/client/kestrel_c.h"

namespace {

constexpr kvCDeviceType kSineWave = 100;
constexpr kvCDeviceMode kSignal = 3;
// About a second of the sine-wave device's samples before the session counts as running.
constexpr long long kRunningSamples = 250;

const LumaroHostContext* host = nullptr;

enum class Step { Connecting, Listing, ConnectingDevice, StartingSignal, StartingSession, Running, Failed };

struct Road {
  kvCClient client = nullptr;
  kvCDeviceLocator locator = nullptr;
  kvCDevice device = nullptr;
  kvCSession session = nullptr;
  Step step = Step::Connecting;
  bool connected = false;
  bool listed = false;
  std::string deviceId;
  long long deviceBlocks = 0;
  long long sessionSamples = 0;
  bool reportedRunning = false;
};

Road road;

void Write(const std::string& text) {
  const char* path = std::getenv("LUMARO_TEST_REPORT");
  if (path == nullptr) {
    return;
  }
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
}

void Fail(const std::string& what) {
  road.step = Step::Failed;
  Write("failed=" + what + "\n");
}

void OnConnected(kvCClient) { road.connected = true; }

void OnDevices(kvCDeviceLocator, kvCDeviceInfoList list, kvCDeviceLocatorFailReason) {
  road.listed = true;
  if (list == nullptr || kvCDeviceInfoList_GetCount(list) < 1) {
    return;
  }
  kvCString id = kvCDeviceInfo_GetID(kvCDeviceInfoList_GetDeviceInfo(list, 0));
  road.deviceId = kvCString_CStr(id);
  kvCString_Free(id);
}

void OnDeviceEEG(kvCDevice, const kvCEEGTimedData*) { ++road.deviceBlocks; }

void OnSessionEEG(kvCSession, const kvCEEGTimedData* data) {
  road.sessionSamples += kvCEEGTimedData_GetSamplesCount(data);
}

// One pass of the pump: the client's callbacks run, then the road takes its next step.
void Pump() {
  if (road.client == nullptr || road.step == Step::Failed) {
    return;
  }
  kvCClient_Update(road.client);
  switch (road.step) {
    case Step::Connecting:
      if (road.connected) {
        road.locator = kvCClient_ChooseDeviceType(road.client, kSineWave);
        if (road.locator == nullptr) {
          return Fail("no device locator");
        }
        kvCDeviceLocatorDelegateDeviceInfoList_Set(kvCDeviceLocator_GetOnDevicesEvent(road.locator), &OnDevices);
        kvCDeviceLocator_RequestDevices(road.locator, 1);
        road.step = Step::Listing;
      }
      break;
    case Step::Listing:
      if (road.listed) {
        if (road.deviceId.empty()) {
          return Fail("no sine-wave device listed");
        }
        road.device = kvCDeviceLocator_CreateDevice(road.locator, road.deviceId.c_str());
        if (road.device == nullptr) {
          return Fail("no device");
        }
        kvCDeviceDelegateEEGData_Set(kvCDevice_GetOnEEGDataEvent(road.device), &OnDeviceEEG);
        kvCDevice_Connect(road.device);
        road.step = Step::ConnectingDevice;
      }
      break;
    case Step::ConnectingDevice:
      if (kvCDevice_IsConnected(road.device)) {
        kvCDevice_SwitchMode(road.device, kSignal);
        road.step = Step::StartingSignal;
      }
      break;
    case Step::StartingSignal:
      if (kvCDevice_GetMode(road.device) == kSignal && road.deviceBlocks > 0) {
        kvCStatusCode status = -1;
        road.session = kvCClient_CreateSessionWithError(road.client, road.device, &status);
        if (road.session == nullptr || status != 0) {
          return Fail("no session, status " + std::to_string(status));
        }
        kvCSessionDelegateSessionEEGData_Set(kvCSession_GetOnSessionEEGDataEvent(road.session), &OnSessionEEG);
        kvCSession_Start(road.session);
        road.step = Step::StartingSession;
      }
      break;
    case Step::StartingSession:
      if (kvCSession_IsActive(road.session) && road.sessionSamples >= kRunningSamples) {
        road.step = Step::Running;
        Write("session_running=1\n");
      }
      break;
    case Step::Running:
    case Step::Failed: break;
  }
}

void OnReady(void*) { host->window_control->show(host->window_control->context); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(const LumaroHostContext* context) {
  host = context;
  context->window_control->when_ready_to_show(context->window_control->context, &OnReady, nullptr);
  // The library's data folder comes from the environment, as the application's does.
  road.client = kvCClient_CreateWithName("host-session-module");
  if (road.client == nullptr) {
    Fail("no client");
    return 0;
  }
  kvCClientDelegate_Set(kvCClient_GetOnConnectedEvent(road.client), &OnConnected);
  kvCClient_ConnectWithAccessToken(road.client, "inproc://kestrel", "host-session-token");
  auto* pump = new QTimer(static_cast<QWidget*>(context->view));
  QObject::connect(pump, &QTimer::timeout, &Pump);
  pump->start(10);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void lumaro_app_stop() {
  Write("session_samples=" + std::to_string(road.sessionSamples) + "\nstopped=1\n");
}
