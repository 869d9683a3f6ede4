#pragma once

// The application's only path into libKestrelClient.so.
//
// KestrelAPI opens the library by absolute path (<program folder>/libKestrelClient.so,
// RTLD_NOW | RTLD_LOCAL) at the first resolution of any slot and never closes it. Each
// slot resolves its export by name at its first use and keeps the address for the rest
// of the process. A library that cannot be opened fails the calling operation with a
// KestrelError naming the library, and the next operation tries again; a missing export
// fails every operation that needs it with an error naming the export, the other slots
// work.
//
// The wrapper table `obj()` maps library handles to the wrappers over them; the native
// entries of the wrappers find their target there. Everything here runs on the UI
// thread: the library calls back only inside calls the application makes to it.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/subscription.h"
#include "app/models/network/device_model.h"
#include "sdk/client/kestrel_c.h"

// A library handle: the address of a library object; 0 is the empty handle.
using KestrelHandle = std::int64_t;

template <typename T>
T kestrelPointer(KestrelHandle handle) {
  return reinterpret_cast<T>(static_cast<std::intptr_t>(handle));
}

inline KestrelHandle kestrelHandle(const void* pointer) {
  return static_cast<KestrelHandle>(reinterpret_cast<std::intptr_t>(pointer));
}

// Raised by the binding (library or export missing) and by the wrappers (empty handle,
// failed creation); what() is the message.
class KestrelError : public std::runtime_error {
 public:
  explicit KestrelError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Every export the application binds: slot name, export name.
#define KESTREL_API_SLOTS(X)                                                                                      \
  X(_getOnConnectedEvent, kvCClient_GetOnConnectedEvent)                                                          \
  X(_getRefreshTokenCallback, kvCClient_GetOnRefreshAccessTokenRequestedEvent)                                    \
  X(_getOnErrorEvent, kvCClient_GetOnErrorEvent)                                                                  \
  X(_getOnDisconnectedEvent, kvCClient_GetOnDisconnectedEvent)                                                    \
  X(_getOnDevicesEvent, kvCDeviceLocator_GetOnDevicesEvent)                                                       \
  X(_getOnConnectedDeviceEvent, kvCDevice_GetOnConnectionStateChangedEvent)                                       \
  X(_getBatteryEvent, kvCDevice_GetOnBatteryChargeEvent)                                                          \
  X(_getResistancesEvent, kvCDevice_GetOnResistancesEvent)                                                        \
  X(_getDeviceModeEvent, kvCDevice_GetOnModeSwitchedEvent)                                                        \
  X(_getOnSessionStartedEvent, kvCSession_GetOnSessionStartedEvent)                                               \
  X(_getOnSessionStoppedEvent, kvCSession_GetOnSessionStoppedEvent)                                               \
  X(_getOnSessionErrorEvent, kvCSession_GetOnErrorEvent)                                                          \
  X(_getOnUserState1mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_1min)                   \
  X(_getOnUserState5mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_5min)                   \
  X(_getOnUserState15mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_15min)                 \
  X(_getOnUserState30mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_30min)                 \
  X(_getOnUserState60mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_60min)                 \
  X(_getOnIndividualMeasuredEventProductivity, kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent)            \
  X(_getOnArtifactsEventProductivity, kvCNFBMetricsProductivity_GetOnArtifactsEvent)                              \
  X(_getOnTrainingsEventProductivity, kvCNFBMetricsProductivity_GetOnTrainingInfoEvent)                           \
  X(_getOnBaselineCalibrated, kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent)                             \
  X(_getBaseline, kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent)                                  \
  X(_getOnProductivityValues, kvCNFBMetricsProductivity_GetOnProductivityValuesEvent)                             \
  X(_getOnEmotionalStatesUpdateEvent, kvCEmotions_GetOnEmotionalStatesUpdateEvent)                                \
  X(_getOnIndexesUpdateEventCardio, kvCCardio_GetOnIndexesUpdateEvent)                                            \
  X(_kvCNFB_GetOnInitializedEvent, kvCNFB_GetOnInitializedEvent)                                                  \
  X(_kvCNFB_GetOnUserStateChangedEvent, kvCNFB_GetOnUserStateChangedEvent)                                        \
  X(_kvCNFB_GetOnErrorEvent, kvCNFB_GetOnErrorEvent)                                                              \
  X(_kvCNFB_GetOnModelTrainedEvent, kvCNFB_GetOnModelTrainedEvent)                                                \
  X(kvCNFBCalibrator_GetOnReadyToCalibrate, kvCNFBCalibrator_GetOnReadyToCalibrate)                               \
  X(_nfbCalibratorGetOnIndividualCalibratedEvent, kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent)             \
  X(kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent, kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent) \
  X(_setClientEventHandler, kvCClientDelegate_Set)                                                                \
  X(_setOnErrorCallback, kvCClientDelegateError_Set)                                                              \
  X(_setOnDisconnectedCallback, kvCClientDelegateDisconnectReason_Set)                                            \
  X(_setDeviceLocatorDevicesEventHandler, kvCDeviceLocatorDelegateDeviceInfoList_Set)                             \
  X(_setDeviceConnectionEventHandler, kvCDeviceDelegateConnectionState_Set)                                       \
  X(_setBatteryEventHandler, kvCDeviceDelegateBatteryCharge_Set)                                                  \
  X(_setResistancesEventHandler, kvCDeviceDelegateResistances_Set)                                                \
  X(_setDeviceModeEventHandler, kvCDeviceDelegateMode_Set)                                                        \
  X(_setSessionEventHandler, kvCSessionDelegate_Set)                                                              \
  X(_setSessionErrorEventHandler, kvCSessionDelegateSessionError_Set)                                             \
  X(_setNFBUserStateChangedEventProductivityHandler, kvCNFBMetricsProductivity_UpdateEvent_Set)                   \
  X(_setNFBMetricsProductivityOnIndividualMeasuredHandler, kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set) \
  X(_setOnArtifactsProductivityHandler, kvCNFBMetricsProductivity_ArtifactsEvent_Set)                             \
  X(_setOnTrainingsProductivityHandler, kvCNFBMetricsProductivity_TrainingInfoEvent_Set)                          \
  X(_setOnBaselineCalibratedHandler, kvCNFBMetricsProductivity_CalibratedEvent_Set)                               \
  X(_setBaselineHandler, kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set)                            \
  X(_setOnProductivityValuesHandler, kvCNFBMetricsProductivity_ValuesEvent_Set)                                   \
  X(_setNFBEmotionsEventHandler, kvCEmotionsDelegateEmotionalStatesUpdate_Set)                                    \
  X(_setCardioStateChangedEventHandler, kvCCardioDelegateIndexesUpdate_Set)                                       \
  X(_kvCNFBDelegate_Set, kvCNFBDelegate_Set)                                                                      \
  X(_kvCNFBDelegateNFBUserState_Set, kvCNFBDelegateNFBUserState_Set)                                              \
  X(_kvCNFBDelegateString_Set, kvCNFBDelegateString_Set)                                                          \
  X(kvCNFBCalibratorDelegateReadyToCalibrate_Set, kvCNFBCalibratorDelegateReadyToCalibrate_Set)                   \
  X(kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set, kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set)     \
  X(_update, kvCClient_Update)                                                                                    \
  X(_getEventDescriptor, kvCClient_GetEventDescriptor)                                                            \
  X(_disconnectClient, kvCClient_Disconnect)                                                                      \
  X(_destroyClient, kvCClient_Destroy)                                                                            \
  X(_destroyDeviceLocator, kvCDeviceLocator_Destroy)                                                              \
  X(_deviceConnect, kvCDevice_Connect)                                                                            \
  X(_deviceDisconnect, kvCDevice_Disconnect)                                                                      \
  X(_releaseDevice, kvCDevice_Release)                                                                            \
  X(_sessionStart, kvCSession_Start)                                                                              \
  X(_sessionStop, kvCSession_Stop)                                                                                \
  X(_destroySession, kvCSession_Destroy)                                                                          \
  X(_releaseString, kvCString_Free)                                                                               \
  X(_nfbProductivityDestroy, kvCNFBMetricsProductivity_Destroy)                                                   \
  X(_nfbEmotionsDestroy, kvCEmotions_Destroy)                                                                     \
  X(_ppgCardioDestroy, kvCCardio_Destroy)                                                                         \
  X(_cardioInitialize, kvCCardio_Initialize)                                                                      \
  X(_kvCNFB_Destroy, kvCNFB_Destroy)                                                                              \
  X(_createClientWithName, kvCClient_CreateWithName)                                                              \
  X(_kvCClient_ConnectWithAccessTokenAndPlatformAddress, kvCClient_ConnectWithAccessTokenAndPlatformAddress)      \
  X(_kvCClient_SetAppVersion, kvCClient_SetAppVersion)                                                            \
  X(_getVersionString, kvCClient_GetVersionString)                                                                \
  X(_refreshToken, kvCClient_RefreshToken)                                                                        \
  X(_chooseDeviceType, kvCClient_ChooseDeviceType)                                                                \
  X(_createClientWithError, kvCClient_CreateSessionWithError)                                                     \
  X(_requestDevices, kvCDeviceLocator_RequestDevices)                                                             \
  X(_lockDevice, kvCDeviceLocator_CreateDevice)                                                                   \
  X(_devicesGetCount, kvCDeviceInfoList_GetCount)                                                                 \
  X(_devicesGetDevice, kvCDeviceInfoList_GetDeviceInfo)                                                           \
  X(_deviceGetID, kvCDeviceInfo_GetID)                                                                            \
  X(_deviceGetName, kvCDeviceInfo_GetName)                                                                        \
  X(_deviceGetType, kvCDeviceInfo_GetType)                                                                        \
  X(_deviceGetInfo, kvCDevice_GetInfo)                                                                            \
  X(_deviceSwitchMode, kvCDevice_SwitchMode)                                                                      \
  X(_isDeviceConnected, kvCDevice_IsConnected)                                                                    \
  X(_firmwareVersionReceived, kvCDevice_FirmwareVersionReceived)                                                  \
  X(_getFirmwareVersion, kvCDevice_GetFirmwareVersion)                                                            \
  X(_resistancesGetCount, kvCResistances_GetCount)                                                                \
  X(_resistancesGetChannelName, kvCResistances_GetChannelName)                                                    \
  X(_resistancesGetResistance, kvCResistances_GetValue)                                                           \
  X(_getSessionUUID, kvCSession_GetSessionUUID)                                                                   \
  X(_convertString, kvCString_CStr)                                                                               \
  X(_nfbProductivityCreate, kvCNFBMetricsProductivity_Create)                                                     \
  X(_nfbProductivityStartCalibration, kvCNFBMetricsProductivity_InitializeNFB)                                    \
  X(_resetAccumulatedFatigue, kvCNFBMetricsProductivity_ResetAccumulatedFatigue)                                  \
  X(_nfbEmotionsCreate, kvCEmotions_Create)                                                                       \
  X(_nfbEmotionsInitialize, kvCEmotions_Initialize)                                                               \
  X(_nfbEmotionsStartCalibration, kvCEmotions_StartCalibration)                                                   \
  X(_cardioCreate, kvCCardio_Create)                                                                              \
  X(_kvCNFB_Create, kvCNFB_Create)                                                                                \
  X(_kvCNFB_Initialize, kvCNFB_Initialize)                                                                        \
  X(_nfbIsInitialized, kvCNFB_IsInitialized)                                                                      \
  X(_kvCNFB_AddFeedbackFunction, kvCNFB_AddFeedbackFunction)                                                      \
  X(_kvCNFB_Train, kvCNFB_Train)                                                                                  \
  X(_createOrGetCalibrator, kvCNFBCalibrator_CreateOrGet)                                                         \
  X(_isCalibratorReady, kvCNFBCalibrator_IsReady)                                                                 \
  X(_isCalibrated, kvCNFBCalibrator_IsCalibrated)                                                                 \
  X(_nfbCalibratorAddMeasureQuick, kvCNFBCalibrator_CalibrateIndividualNFBQuick)

// The base of every wrapper over a library handle.
class KestrelWrapper : public std::enable_shared_from_this<KestrelWrapper> {
 public:
  KestrelWrapper() = default;
  KestrelWrapper(const KestrelWrapper&) = delete;
  KestrelWrapper& operator=(const KestrelWrapper&) = delete;
  virtual ~KestrelWrapper() = default;
};

// The handle table: handle -> wrapper, holding a shared owner of each registered
// wrapper. Registering a present handle replaces the earlier wrapper.
class KestrelObjects {
 public:
  void add(KestrelHandle handle, std::shared_ptr<KestrelWrapper> wrapper);
  void remove(KestrelHandle handle);
  bool contains(KestrelHandle handle) const { return table_.contains(handle); }
  std::size_t size() const { return table_.size(); }
  void clear() { table_.clear(); }

  // The wrapper under the handle when it is one of class W; none otherwise.
  template <typename W>
  std::shared_ptr<W> find(KestrelHandle handle) const {
    const auto it = table_.find(handle);
    return it == table_.end() ? nullptr : std::dynamic_pointer_cast<W>(it->second);
  }
  // Every wrapper of class W in the table.
  template <typename W>
  std::vector<std::shared_ptr<W>> all() const {
    std::vector<std::shared_ptr<W>> out;
    for (const auto& [handle, wrapper] : table_)
      if (auto found = std::dynamic_pointer_cast<W>(wrapper)) out.push_back(std::move(found));
    return out;
  }

 private:
  std::unordered_map<KestrelHandle, std::shared_ptr<KestrelWrapper>> table_;
};

class KestrelAPI {
 public:
  enum class Slot {
#define KESTREL_SLOT_ID(slot, name) slot,
    KESTREL_API_SLOTS(KESTREL_SLOT_ID)
#undef KESTREL_SLOT_ID
        count
  };

  // One accessor per slot: the export's address, resolved at the first call. Slots keep
  // their names; those that would begin with an underscore and a capital drop it.
#define KESTREL_SLOT_ACCESSOR(slot, name) \
  static decltype(&::name) slot() { return reinterpret_cast<decltype(&::name)>(resolve(Slot::slot, #name)); }
  KESTREL_API_SLOTS(KESTREL_SLOT_ACCESSOR)
#undef KESTREL_SLOT_ACCESSOR

  // The handle table.
  static KestrelObjects& obj();

  // Text result: reads `string` once and frees it once through the library; a null
  // string reads as none and is not freed.
  static std::optional<QString> takeString(kvCString string);
  // A call's text result, or "" for none.
  static QString takeText(kvCString string) { return takeString(string).value_or(QString()); }

  // The library file the binding opens: <program folder>/libKestrelClient.so.
  static QString libraryPath();

  // Test seams. The path replaces the program folder's library (it must be absolute);
  // an empty text restores it. The reset forgets the opened library (without closing
  // it), every slot and every registered wrapper.
  static void setLibraryPathForTests(const QString& path);
  static void resetForTests();

 private:
  static void* resolve(Slot slot, const char* name);
};

// The device enumerations, passed to and read from the library by position.
// deviceError: the library stopped the session's recording (the disk is full or the
// recording file could not be written); the session and its live values go on.
// uploadsWait: another program holds the library's upload queue; nothing stopped, the
// uploads are kept and stored once the queue is free.
// recordingFallsBehind: the disk takes the session's data more slowly than the device
// sends them; the recording goes on, some samples are left out of it.
enum class ClientError {
  failedToConnect,
  failedToInitConnection,
  failedToInitialize,
  deviceError,
  uploadsWait,
  recordingFallsBehind
};
enum class DisconnectReason { userRequested, destruction, fatalError };
enum class DeviceMode { resistance, idle, powerDown, signal, startMEMS, stropMEMS, startPPG, stopPPG, signalAndResist };
enum class SessionError { unknown, failedToStart, failedToStop, lostConnection };
enum class FailReason { None, TooManyArtifacts, PeakIsABorder };

// The value at the library's position; none outside the enumeration.
std::optional<ClientError> clientErrorAt(std::int32_t code);
std::optional<DisconnectReason> disconnectReasonAt(std::int32_t code);
std::optional<DeviceMode> deviceModeAt(std::int32_t code);
std::optional<SessionError> sessionErrorAt(std::int32_t code);
std::optional<FailReason> failReasonAt(std::int32_t code);
// A device type code: above 99 at position code - 94 (100 SinWave ... 104 Unknown),
// otherwise at its own position; none past the enumeration.
std::optional<BciDeviceType> deviceTypeFromCode(std::int32_t code);
// The library's code of a device type (the inverse of the rule above).
std::int32_t deviceTypeCode(BciDeviceType type);

// Text forms "DeviceMode.signal" and the value names.
QString deviceModeName(DeviceMode mode);
QString enumText(ClientError value);
QString enumText(DisconnectReason value);
QString enumText(DeviceMode value);
QString enumText(SessionError value);
QString enumText(FailReason value);

// The diagnostic trace of the wrappers, one logging category per trace name, off by
// default: "@KESTREL_API" is lumaro.kestrel.api, "🔌" is lumaro.kestrel.plug. Console
// lines go to lumaro.kestrel.console at info level. Every line passes the secret mask.
enum class KestrelTrace { api, plug };
void kestrelTrace(KestrelTrace name, const QString& line);
void kestrelConsole(const QString& line);
// Test seam: sees every masked trace and console line until the subscription ends.
[[nodiscard]] Subscription addKestrelLineSink(std::function<void(const QString&)> sink);

// Runs a native entry's body: drops any failure, so nothing reaches the library.
void kestrelDispatch(const char* entry, const std::function<void()>& body) noexcept;
