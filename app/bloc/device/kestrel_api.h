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

#include "app/bloc/base/subscription.h"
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
#define KESTREL_API_SLOTS(X)                                                                          \
  X(getOnConnectedEvent, kvCClient_GetOnConnectedEvent)                                               \
  X(getRefreshTokenCallback, kvCClient_GetOnRefreshAccessTokenRequestedEvent)                         \
  X(getOnErrorEvent, kvCClient_GetOnErrorEvent)                                                       \
  X(getOnDisconnectedEvent, kvCClient_GetOnDisconnectedEvent)                                         \
  X(getOnDevicesEvent, kvCDeviceLocator_GetOnDevicesEvent)                                            \
  X(getOnConnectedDeviceEvent, kvCDevice_GetOnConnectionStateChangedEvent)                            \
  X(getBatteryEvent, kvCDevice_GetOnBatteryChargeEvent)                                               \
  X(getResistancesEvent, kvCDevice_GetOnResistancesEvent)                                             \
  X(getDeviceModeEvent, kvCDevice_GetOnModeSwitchedEvent)                                             \
  X(getOnSessionStartedEvent, kvCSession_GetOnSessionStartedEvent)                                    \
  X(getOnSessionStoppedEvent, kvCSession_GetOnSessionStoppedEvent)                                    \
  X(getOnSessionErrorEvent, kvCSession_GetOnErrorEvent)                                               \
  X(getOnUserState1mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_1min)        \
  X(getOnUserState5mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_5min)        \
  X(getOnUserState15mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_15min)      \
  X(getOnUserState30mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_30min)      \
  X(getOnUserState60mChangedEventProductivity, kvCNFBMetricsProductivity_GetOnUpdateEvent_60min)      \
  X(getOnIndividualMeasuredEventProductivity, kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent) \
  X(getOnArtifactsEventProductivity, kvCNFBMetricsProductivity_GetOnArtifactsEvent)                   \
  X(getOnTrainingsEventProductivity, kvCNFBMetricsProductivity_GetOnTrainingInfoEvent)                \
  X(getOnBaselineCalibrated, kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent)                  \
  X(getBaseline, kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent)                       \
  X(getOnProductivityValues, kvCNFBMetricsProductivity_GetOnProductivityValuesEvent)                  \
  X(getOnEmotionalStatesUpdateEvent, kvCEmotions_GetOnEmotionalStatesUpdateEvent)                     \
  X(getOnIndexesUpdateEventCardio, kvCCardio_GetOnIndexesUpdateEvent)                                 \
  X(kvCNFB_GetOnInitializedEvent, kvCNFB_GetOnInitializedEvent)                                       \
  X(kvCNFB_GetOnUserStateChangedEvent, kvCNFB_GetOnUserStateChangedEvent)                             \
  X(kvCNFB_GetOnErrorEvent, kvCNFB_GetOnErrorEvent)                                                   \
  X(kvCNFB_GetOnModelTrainedEvent, kvCNFB_GetOnModelTrainedEvent)                                     \
  X(kvCNFBCalibrator_GetOnReadyToCalibrate, kvCNFBCalibrator_GetOnReadyToCalibrate)                   \
  X(nfbCalibratorGetOnIndividualCalibratedEvent, kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent)  \
  X(kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent,                                            \
    kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent)                                            \
  X(setClientEventHandler, kvCClientDelegate_Set)                                                     \
  X(setOnErrorCallback, kvCClientDelegateError_Set)                                                   \
  X(setOnDisconnectedCallback, kvCClientDelegateDisconnectReason_Set)                                 \
  X(setDeviceLocatorDevicesEventHandler, kvCDeviceLocatorDelegateDeviceInfoList_Set)                  \
  X(setDeviceConnectionEventHandler, kvCDeviceDelegateConnectionState_Set)                            \
  X(setBatteryEventHandler, kvCDeviceDelegateBatteryCharge_Set)                                       \
  X(setResistancesEventHandler, kvCDeviceDelegateResistances_Set)                                     \
  X(setDeviceModeEventHandler, kvCDeviceDelegateMode_Set)                                             \
  X(setSessionEventHandler, kvCSessionDelegate_Set)                                                   \
  X(setSessionErrorEventHandler, kvCSessionDelegateSessionError_Set)                                  \
  X(setNFBUserStateChangedEventProductivityHandler, kvCNFBMetricsProductivity_UpdateEvent_Set)        \
  X(setNFBMetricsProductivityOnIndividualMeasuredHandler,                                             \
    kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set)                                            \
  X(setOnArtifactsProductivityHandler, kvCNFBMetricsProductivity_ArtifactsEvent_Set)                  \
  X(setOnTrainingsProductivityHandler, kvCNFBMetricsProductivity_TrainingInfoEvent_Set)               \
  X(setOnBaselineCalibratedHandler, kvCNFBMetricsProductivity_CalibratedEvent_Set)                    \
  X(setBaselineHandler, kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set)                 \
  X(setOnProductivityValuesHandler, kvCNFBMetricsProductivity_ValuesEvent_Set)                        \
  X(setNFBEmotionsEventHandler, kvCEmotionsDelegateEmotionalStatesUpdate_Set)                         \
  X(setCardioStateChangedEventHandler, kvCCardioDelegateIndexesUpdate_Set)                            \
  X(kvCNFBDelegate_Set, kvCNFBDelegate_Set)                                                           \
  X(kvCNFBDelegateNFBUserState_Set, kvCNFBDelegateNFBUserState_Set)                                   \
  X(kvCNFBDelegateString_Set, kvCNFBDelegateString_Set)                                               \
  X(kvCNFBCalibratorDelegateReadyToCalibrate_Set, kvCNFBCalibratorDelegateReadyToCalibrate_Set)       \
  X(kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set,                                              \
    kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set)                                              \
  X(update, kvCClient_Update)                                                                         \
  X(disconnectClient, kvCClient_Disconnect)                                                           \
  X(destroyClient, kvCClient_Destroy)                                                                 \
  X(destroyDeviceLocator, kvCDeviceLocator_Destroy)                                                   \
  X(deviceConnect, kvCDevice_Connect)                                                                 \
  X(deviceDisconnect, kvCDevice_Disconnect)                                                           \
  X(releaseDevice, kvCDevice_Release)                                                                 \
  X(sessionStart, kvCSession_Start)                                                                   \
  X(sessionStop, kvCSession_Stop)                                                                     \
  X(destroySession, kvCSession_Destroy)                                                               \
  X(releaseString, kvCString_Free)                                                                    \
  X(nfbProductivityDestroy, kvCNFBMetricsProductivity_Destroy)                                        \
  X(nfbEmotionsDestroy, kvCEmotions_Destroy)                                                          \
  X(ppgCardioDestroy, kvCCardio_Destroy)                                                              \
  X(cardioInitialize, kvCCardio_Initialize)                                                           \
  X(kvCNFB_Destroy, kvCNFB_Destroy)                                                                   \
  X(createClientWithName, kvCClient_CreateWithName)                                                   \
  X(kvCClient_ConnectWithAccessTokenAndPlatformAddress, kvCClient_ConnectWithAccessTokenAndPlatformAddress) \
  X(kvCClient_SetAppVersion, kvCClient_SetAppVersion)                                                 \
  X(getVersionString, kvCClient_GetVersionString)                                                     \
  X(refreshToken, kvCClient_RefreshToken)                                                             \
  X(chooseDeviceType, kvCClient_ChooseDeviceType)                                                     \
  X(createClientWithError, kvCClient_CreateSessionWithError)                                          \
  X(requestDevices, kvCDeviceLocator_RequestDevices)                                                  \
  X(lockDevice, kvCDeviceLocator_CreateDevice)                                                        \
  X(devicesGetCount, kvCDeviceInfoList_GetCount)                                                      \
  X(devicesGetDevice, kvCDeviceInfoList_GetDeviceInfo)                                                \
  X(deviceGetID, kvCDeviceInfo_GetID)                                                                 \
  X(deviceGetName, kvCDeviceInfo_GetName)                                                             \
  X(deviceGetType, kvCDeviceInfo_GetType)                                                             \
  X(deviceGetInfo, kvCDevice_GetInfo)                                                                 \
  X(deviceSwitchMode, kvCDevice_SwitchMode)                                                           \
  X(isDeviceConnected, kvCDevice_IsConnected)                                                         \
  X(firmwareVersionReceived, kvCDevice_FirmwareVersionReceived)                                       \
  X(getFirmwareVersion, kvCDevice_GetFirmwareVersion)                                                 \
  X(resistancesGetCount, kvCResistances_GetCount)                                                     \
  X(resistancesGetChannelName, kvCResistances_GetChannelName)                                         \
  X(resistancesGetResistance, kvCResistances_GetValue)                                                \
  X(getSessionUUID, kvCSession_GetSessionUUID)                                                        \
  X(convertString, kvCString_CStr)                                                                    \
  X(nfbProductivityCreate, kvCNFBMetricsProductivity_Create)                                          \
  X(nfbProductivityStartCalibration, kvCNFBMetricsProductivity_InitializeNFB)                         \
  X(resetAccumulatedFatigue, kvCNFBMetricsProductivity_ResetAccumulatedFatigue)                       \
  X(nfbEmotionsCreate, kvCEmotions_Create)                                                            \
  X(nfbEmotionsInitialize, kvCEmotions_Initialize)                                                    \
  X(nfbEmotionsStartCalibration, kvCEmotions_StartCalibration)                                        \
  X(cardioCreate, kvCCardio_Create)                                                                   \
  X(kvCNFB_Create, kvCNFB_Create)                                                                     \
  X(kvCNFB_Initialize, kvCNFB_Initialize)                                                             \
  X(nfbIsInitialized, kvCNFB_IsInitialized)                                                           \
  X(kvCNFB_AddFeedbackFunction, kvCNFB_AddFeedbackFunction)                                           \
  X(kvCNFB_Train, kvCNFB_Train)                                                                       \
  X(createOrGetCalibrator, kvCNFBCalibrator_CreateOrGet)                                              \
  X(isCalibratorReady, kvCNFBCalibrator_IsReady)                                                      \
  X(isCalibrated, kvCNFBCalibrator_IsCalibrated)                                                      \
  X(nfbCalibratorAddMeasureQuick, kvCNFBCalibrator_CalibrateIndividualNFBQuick)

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

  // One accessor per slot: the export's address, resolved at the first call.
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
enum class ClientError { failedToConnect, failedToInitConnection, failedToInitialize };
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
