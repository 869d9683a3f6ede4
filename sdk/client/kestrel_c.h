/* The flat C interface of libKestrelClient.so.
 *
 * Plain C11, self-contained. An application that binds the library at run time
 * opens it by absolute path and resolves these names with dlsym; the types and
 * callback signatures below are what each name stands for.
 *
 * Conventions shared by every function:
 * - Handles are opaque addresses. Each handle argument is checked against the
 *   handles the library handed out and that have not ended: NULL, an ended and
 *   a foreign pointer are refused. A refused handle or an index outside its
 *   count takes the function's failure path.
 * - Failure path: functions marked [handler] log "<name> error: <text>" at error
 *   level on the owning client's logger (the library's default logger when no
 *   client can be reached), write 99 through their status argument when they
 *   have one (other values where stated) and return their failure value. The
 *   other functions return their failure value (NULL, 0, false or nothing)
 *   silently. No exception ever leaves a function.
 * - Ownership: the caller ends a client (kvCClient_Destroy), productivity
 *   metrics, NFB baselines and every kvCString (kvCString_Free). Everything
 *   else lives in its owner: the client owns its locator, its device and its
 *   sessions; a session owns its classifiers and its calibrator; event handles
 *   live as long as their owner. Data handles given to a callback live only
 *   until the callback returns.
 * - Text arguments are NUL-terminated UTF-8 and copied; NULL reads as "".
 * - Threads: every call on one thread, the one that calls kvCClient_Update;
 *   every callback runs inside kvCClient_Update on that thread.
 */
#ifndef KESTREL_C_H
#define KESTREL_C_H

#include <stdbool.h>
#include <stdint.h>

#if defined(KESTREL_BUILDING_LIBRARY)
#define KVC_API __attribute__((visibility("default")))
#else
#define KVC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------- */

typedef struct kvCClientd* kvCClient;
typedef struct kvCDeviceLocatord* kvCDeviceLocator;
typedef struct kvCDeviced* kvCDevice;
typedef struct kvCSessiond* kvCSession;
typedef struct kvCNFBd* kvCNFB;
typedef struct kvCEmotionsd* kvCEmotions;
typedef struct kvCCardiod* kvCCardio;
typedef struct kvCMEMSd* kvCMEMS;
typedef struct kvCPhysiologicalStatesd* kvCPhysiologicalStates;
typedef struct kvCNFBCalibratord* kvCNFBCalibrator;
typedef struct kvCNFBMetricsProductivityd* kvCNFBMetricsProductivity;
typedef struct kvCNFBBaselined* kvCNFBBaseline;
typedef struct kvCStringd* kvCString;

/* Data handles: valid during the callback that received them (the identity
 * and channel names of a device live as long as the device). */
typedef struct kvCDeviceInfoListd* kvCDeviceInfoList;
typedef struct kvCDeviceInfod* kvCDeviceInfo;
typedef struct kvCDeviceChannelNamesd* kvCDeviceChannelNames;
typedef struct kvCEEGTimedData kvCEEGTimedData;
typedef struct kvCPPGTimedData kvCPPGTimedData;
typedef struct kvCMEMSTimedData kvCMEMSTimedData;
typedef struct kvCResistances kvCResistances;

/* Event handles (returned by the Get...Event functions as pointers). */
typedef struct kvCClientDelegated kvCClientDelegated;
typedef struct kvCClientDelegateDisconnectReasond kvCClientDelegateDisconnectReasond;
typedef struct kvCClientDelegateErrord kvCClientDelegateErrord;
typedef struct kvCDeviceLocatorDelegateDeviceInfoListd kvCDeviceLocatorDelegateDeviceInfoListd;
typedef struct kvCDeviceDelegated kvCDeviceDelegated;
typedef struct kvCDeviceDelegateUChard kvCDeviceDelegateUChard;
typedef struct kvCDeviceDelegateDeviceConnectionStated kvCDeviceDelegateDeviceConnectionStated;
typedef struct kvCDeviceDelegateModed kvCDeviceDelegateModed;
typedef struct kvCDeviceDelegateResistancesd kvCDeviceDelegateResistancesd;
typedef struct kvCDeviceDelegateEEGDatad kvCDeviceDelegateEEGDatad;
typedef struct kvCDeviceDelegateMEMSDatad kvCDeviceDelegateMEMSDatad;
typedef struct kvCDeviceDelegatePPGDatad kvCDeviceDelegatePPGDatad;
typedef struct kvCSessionDelegated kvCSessionDelegated;
typedef struct kvCSessionDelegateSessionErrord kvCSessionDelegateSessionErrord;
typedef struct kvCSessionDelegateSessionEEGDatad kvCSessionDelegateSessionEEGDatad;
typedef struct kvCNFBCalibratorDelegateReadyToCalibrated kvCNFBCalibratorDelegateReadyToCalibrated;
typedef struct kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged
    kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged;
typedef struct kvCNFBCalibratorDelegateIndividualNFBCalibratedd kvCNFBCalibratorDelegateIndividualNFBCalibratedd;

/* ---- Values ----------------------------------------------------------- */

/* Written through the last argument of some functions; NULL writes nothing. */
typedef int32_t kvCStatusCode;
enum {
  kvCStatusNone = 0,
  kvCStatusNotCalibrated = 5,
  kvCStatusClientException = 6,
  kvCStatusNoSessionCreated = 7,
  kvCStatusFailure = 99
};

typedef int32_t kvCDisconnectReason;       /* 0 requested, 1 client destroyed, 2 none */
typedef int32_t kvCError;                  /* 0 sockets, 1 server start, 2 server create, 3 device error */
typedef int32_t kvCDeviceConnectionState;  /* the state byte: 0 disconnected, 1 connected, 2 failed */
typedef int32_t kvCDeviceMode;             /* 0 resistance, 1 idle, 2 power-down, 3 signal, ... 8 signal and resistance */
typedef int32_t kvCDeviceType;             /* 0 headband ... 100 sine wave, 101 noise, 102 stream, 103 file */
typedef int32_t kvCDeviceLocatorFailReason;            /* 0 none, 1 or 2 the locator's reason */
typedef int32_t kvCIndividualNFBCalibrationFailReason; /* 0 none, 1 too many artifacts, 2 peak on the band border */
typedef int32_t kvCSessionState;           /* 0 created, 1 starting, 2 active, 3 stopped, 4 stopping */
typedef int32_t kvCSessionError;           /* 0 channel read, 1 start refused, 2 stop refused, 3 heartbeat lost */
typedef int32_t kvCUserActivity;
typedef int32_t kvCNFBCalibratorStage;     /* 0 to 3 */

/* Accelerometer or gyroscope x, y, z; 12 bytes. */
typedef struct kvCMEMSVector {
  float x;
  float y;
  float z;
} kvCMEMSVector;

/* The calibrator's result: eight floats, frequencies in Hz; 32 bytes. */
typedef struct kvCIndividualNFBData {
  float individualFrequency;
  float individualPeakFrequency;
  float individualPeakFrequencyPower;
  float individualPeakFrequencySuppression;
  float individualBandwidth;
  float individualNormalizedPower;
  float lowerFrequency;
  float upperFrequency;
} kvCIndividualNFBData;

/* ---- Strings ---------------------------------------------------------- */

/* The NUL-terminated UTF-8 characters of s, valid until s is freed; NULL for a refused handle. */
KVC_API const char* kvCString_CStr(kvCString s);
/* Releases s; NULL and refused handles are ignored. */
KVC_API void kvCString_Free(kvCString s);

/* ---- Client ----------------------------------------------------------- */

typedef void (*kvCClientDelegate)(kvCClient client);
typedef void (*kvCClientDelegateDisconnectReason)(kvCClient client, kvCDisconnectReason reason);
typedef void (*kvCClientDelegateError)(kvCClient client, kvCError error);

/* [handler, default logger] A new client; NULL on failure. */
KVC_API kvCClient kvCClient_Create(void);
KVC_API kvCClient kvCClient_CreateWithName(const char* name);
KVC_API kvCClient kvCClient_CreateWithDataDirectory(const char* dataDirectory);
KVC_API kvCClient kvCClient_CreateWithDataDirectoryAndName(const char* dataDirectory, const char* name);
/* Stops and closes every session, disconnects and frees the client; NULL is ignored. */
KVC_API void kvCClient_Destroy(kvCClient client);
/* [handler] "inproc://kestrel" runs the server inside this process. The access token is never logged. */
KVC_API void kvCClient_Connect(kvCClient client, const char* address);
KVC_API void kvCClient_ConnectWithAccessToken(kvCClient client, const char* address, const char* accessToken);
KVC_API void kvCClient_ConnectWithAccessTokenAndPlatformAddress(kvCClient client, const char* address,
                                                                 const char* accessToken,
                                                                 const char* platformAddress);
KVC_API void kvCClient_Disconnect(kvCClient client);                                /* [handler] */
KVC_API void kvCClient_Update(kvCClient client);                                    /* [handler] */
KVC_API bool kvCClient_IsConnected(kvCClient client);
KVC_API bool kvCClient_IsConnecting(kvCClient client);
KVC_API void kvCClient_RefreshToken(kvCClient client, const char* accessToken);     /* [handler] */
/* NULL clears the application version. */
KVC_API void kvCClient_SetAppVersion(kvCClient client, const char* version);
KVC_API kvCString kvCClient_GetKestrelVersion(kvCClient client);
KVC_API kvCString kvCClient_GetClientName(kvCClient client);
KVC_API kvCString kvCClient_GetDataDirectory(kvCClient client);
KVC_API kvCString kvCClient_GetVersionString(void);
/* System clock: milliseconds, respectively microseconds, since 1970. */
KVC_API uint64_t kvCClient_GetTime(void);
KVC_API int64_t kvCClient_GetTimeMicro(void);
/* [handler] The client's one locator; NULL while a locator or a device is held. */
KVC_API kvCDeviceLocator kvCClient_ChooseDeviceType(kvCClient client, kvCDeviceType type);
/* [handler] A session with bipolar channels (respectively monopolar) and EEG filtering;
 * writes 7 when no session was created, 99 after a logged failure. */
KVC_API kvCSession kvCClient_CreateSessionWithError(kvCClient client, kvCDevice device, kvCStatusCode* status);
KVC_API kvCSession kvCClient_CreateSessionWithMonopolarChannelsWithError(kvCClient client, kvCDevice device,
                                                                         kvCStatusCode* status);
KVC_API kvCClientDelegated* kvCClient_GetOnConnectedEvent(kvCClient client);
KVC_API kvCClientDelegateDisconnectReasond* kvCClient_GetOnDisconnectedEvent(kvCClient client);
KVC_API kvCClientDelegateErrord* kvCClient_GetOnErrorEvent(kvCClient client);
KVC_API kvCClientDelegated* kvCClient_GetOnRefreshAccessTokenRequestedEvent(kvCClient client);

/* Installers: the callback replaces the event's previous one; NULL silences the event. */
KVC_API void kvCClientDelegate_Set(kvCClientDelegated* event, kvCClientDelegate fn);
KVC_API void kvCClientDelegateDisconnectReason_Set(kvCClientDelegateDisconnectReasond* event,
                                                   kvCClientDelegateDisconnectReason fn);
KVC_API void kvCClientDelegateError_Set(kvCClientDelegateErrord* event, kvCClientDelegateError fn);

/* ---- Device locator --------------------------------------------------- */

/* list is NULL when the search failed; reason is then 1 or 2 (0 for any other reason). */
typedef void (*kvCDeviceLocatorDelegateDeviceInfoList)(kvCDeviceLocator locator, kvCDeviceInfoList list,
                                                       kvCDeviceLocatorFailReason reason);

KVC_API void kvCDeviceLocator_RequestDevices(kvCDeviceLocator locator, int32_t seconds);     /* [handler] */
/* [handler] The client's one device object for this identifier. */
KVC_API kvCDevice kvCDeviceLocator_CreateDevice(kvCDeviceLocator locator, const char* id);
KVC_API void kvCDeviceLocator_Destroy(kvCDeviceLocator locator);
KVC_API kvCDeviceLocatorDelegateDeviceInfoListd* kvCDeviceLocator_GetOnDevicesEvent(kvCDeviceLocator locator);
KVC_API void kvCDeviceLocatorDelegateDeviceInfoList_Set(kvCDeviceLocatorDelegateDeviceInfoListd* event,
                                                        kvCDeviceLocatorDelegateDeviceInfoList fn);

/* ---- Device ----------------------------------------------------------- */

typedef void (*kvCDeviceDelegate)(kvCDevice device);
typedef void (*kvCDeviceDelegateBatteryCharge)(kvCDevice device, uint8_t percent);
typedef void (*kvCDeviceDelegateConnectionState)(kvCDevice device, kvCDeviceConnectionState state);
typedef void (*kvCDeviceDelegateMode)(kvCDevice device, kvCDeviceMode mode);
typedef void (*kvCDeviceDelegateResistances)(kvCDevice device, const kvCResistances* resistances);
typedef void (*kvCDeviceDelegateEEGData)(kvCDevice device, const kvCEEGTimedData* data);
typedef void (*kvCDeviceDelegateMEMSData)(kvCDevice device, const kvCMEMSTimedData* data);
typedef void (*kvCDeviceDelegatePPGData)(kvCDevice device, const kvCPPGTimedData* data);

KVC_API void kvCDevice_Connect(kvCDevice device);                          /* [handler] */
KVC_API void kvCDevice_Disconnect(kvCDevice device);                       /* [handler] */
KVC_API void kvCDevice_SwitchMode(kvCDevice device, kvCDeviceMode mode);   /* [handler] */
KVC_API bool kvCDevice_IsConnected(kvCDevice device);
KVC_API uint8_t kvCDevice_GetBatteryCharge(kvCDevice device);
KVC_API kvCDeviceMode kvCDevice_GetMode(kvCDevice device);
KVC_API kvCDeviceInfo kvCDevice_GetInfo(kvCDevice device);
KVC_API bool kvCDevice_FirmwareVersionReceived(kvCDevice device);
/* NULL with 99 before a firmware version arrived (not logged). */
KVC_API kvCString kvCDevice_GetFirmwareVersion(kvCDevice device, kvCStatusCode* status);
KVC_API kvCDeviceChannelNames kvCDevice_GetChannelNames(kvCDevice device);
KVC_API int64_t kvCDevice_GetChannelsCount(kvCDeviceChannelNames names);
KVC_API kvCString kvCDevice_GetChannelNameByIndex(kvCDeviceChannelNames names, int32_t index);
/* The first name with the same bytes (no case folding), or -1. */
KVC_API int32_t kvCDevice_GetChannelIndexByName(kvCDeviceChannelNames names, const char* name);
KVC_API void kvCDevice_Release(kvCDevice device);
KVC_API kvCDeviceDelegateUChard* kvCDevice_GetOnBatteryChargeEvent(kvCDevice device);
KVC_API kvCDeviceDelegateDeviceConnectionStated* kvCDevice_GetOnConnectionStateChangedEvent(kvCDevice device);
KVC_API kvCDeviceDelegateModed* kvCDevice_GetOnModeSwitchedEvent(kvCDevice device);
KVC_API kvCDeviceDelegateResistancesd* kvCDevice_GetOnResistancesEvent(kvCDevice device);
KVC_API kvCDeviceDelegateEEGDatad* kvCDevice_GetOnEEGDataEvent(kvCDevice device);
KVC_API kvCDeviceDelegateMEMSDatad* kvCDevice_GetOnMEMSDataEvent(kvCDevice device);
KVC_API kvCDeviceDelegatePPGDatad* kvCDevice_GetOnPPGDataEvent(kvCDevice device);

/* The stream installers (EEG, motion, PPG) also mark the stream as wanted, NULL fn
 * included; it is asked for at the device's next connect. */
KVC_API void kvCDeviceDelegateBatteryCharge_Set(kvCDeviceDelegateUChard* event, kvCDeviceDelegateBatteryCharge fn);
KVC_API void kvCDeviceDelegateConnectionState_Set(kvCDeviceDelegateDeviceConnectionStated* event,
                                                  kvCDeviceDelegateConnectionState fn);
KVC_API void kvCDeviceDelegateMode_Set(kvCDeviceDelegateModed* event, kvCDeviceDelegateMode fn);
KVC_API void kvCDeviceDelegateResistances_Set(kvCDeviceDelegateResistancesd* event, kvCDeviceDelegateResistances fn);
KVC_API void kvCDeviceDelegateEEGData_Set(kvCDeviceDelegateEEGDatad* event, kvCDeviceDelegateEEGData fn);
KVC_API void kvCDeviceDelegateMEMSData_Set(kvCDeviceDelegateMEMSDatad* event, kvCDeviceDelegateMEMSData fn);
KVC_API void kvCDeviceDelegatePPGData_Set(kvCDeviceDelegatePPGDatad* event, kvCDeviceDelegatePPGData fn);
/* No event getter returns a handle of this kind: every handle is refused. */
KVC_API void kvCDeviceDelegate_Set(kvCDeviceDelegated* event, kvCDeviceDelegate fn);

/* ---- Data readers ----------------------------------------------------- */
/* Indexes must lie below the count; time points are microseconds since 1970. */

KVC_API int64_t kvCDeviceInfoList_GetCount(kvCDeviceInfoList list);
KVC_API kvCDeviceInfo kvCDeviceInfoList_GetDeviceInfo(kvCDeviceInfoList list, int32_t index);
KVC_API kvCString kvCDeviceInfo_GetID(kvCDeviceInfo info);
KVC_API kvCString kvCDeviceInfo_GetName(kvCDeviceInfo info);
KVC_API kvCDeviceType kvCDeviceInfo_GetType(kvCDeviceInfo info);
/* "<name> (<id>)", "missind id" standing for an empty identifier. */
KVC_API kvCString kvCDeviceInfo_GetDescription(kvCDeviceInfo info);
KVC_API int64_t kvCEEGTimedData_GetChannelsCount(const kvCEEGTimedData* data);
/* Samples per channel (channel 0); 0 for a block without channels. */
KVC_API int32_t kvCEEGTimedData_GetSamplesCount(const kvCEEGTimedData* data);
KVC_API float kvCEEGTimedData_GetValue(const kvCEEGTimedData* data, int32_t channel, int32_t sample);
KVC_API int64_t kvCEEGTimedData_GetTimepoint(const kvCEEGTimedData* data, int32_t sample);
KVC_API int64_t kvCPPGTimedData_GetCount(const kvCPPGTimedData* data);
KVC_API float kvCPPGTimedData_GetValue(const kvCPPGTimedData* data, int32_t index);
KVC_API int64_t kvCPPGTimedData_GetTimepoint(const kvCPPGTimedData* data, int32_t index);
KVC_API int64_t kvCMEMSTimedData_GetCount(const kvCMEMSTimedData* data);
KVC_API kvCMEMSVector kvCMEMSTimedData_GetAccelerometer(const kvCMEMSTimedData* data, int32_t index);
KVC_API kvCMEMSVector kvCMEMSTimedData_GetGyroscope(const kvCMEMSTimedData* data, int32_t index);
KVC_API int64_t kvCMEMSTimedData_GetTimepoint(const kvCMEMSTimedData* data, int32_t index);
KVC_API int64_t kvCResistances_GetCount(const kvCResistances* resistances);
KVC_API kvCString kvCResistances_GetChannelName(const kvCResistances* resistances, int32_t index);
KVC_API float kvCResistances_GetValue(const kvCResistances* resistances, int32_t index);

/* ---- Session ---------------------------------------------------------- */

typedef void (*kvCSessionDelegate)(kvCSession session);
typedef void (*kvCSessionDelegateSessionError)(kvCSession session, kvCSessionError error);
typedef void (*kvCSessionDelegateSessionEEGData)(kvCSession session, const kvCEEGTimedData* data);

KVC_API void kvCSession_Start(kvCSession session);                                   /* [handler] */
KVC_API void kvCSession_Stop(kvCSession session);                                    /* [handler] */
/* [handler] Removes the session from its client with its classifiers and calibrator. */
KVC_API void kvCSession_Destroy(kvCSession session);
KVC_API void kvCSession_SetConfig(kvCSession session, bool bipolar, bool filterEEG);  /* [handler] */
KVC_API void kvCSession_SetExtra(kvCSession session, const char* extra);             /* [handler] */
KVC_API void kvCSession_MarkActivity(kvCSession session, kvCUserActivity activity);  /* [handler] */
KVC_API bool kvCSession_IsActive(kvCSession session);
KVC_API bool kvCSession_IsBipolarMode(kvCSession session);
KVC_API bool kvCSession_IsFilterEEG(kvCSession session);
KVC_API kvCSessionState kvCSession_GetSessionState(kvCSession session);
KVC_API int64_t kvCSession_GetSessionID(kvCSession session);
KVC_API kvCString kvCSession_GetSessionUUID(kvCSession session);
KVC_API kvCSessionDelegated* kvCSession_GetOnSessionStartedEvent(kvCSession session);
KVC_API kvCSessionDelegated* kvCSession_GetOnSessionStoppedEvent(kvCSession session);
KVC_API kvCSessionDelegateSessionErrord* kvCSession_GetOnErrorEvent(kvCSession session);
KVC_API kvCSessionDelegateSessionEEGDatad* kvCSession_GetOnSessionEEGDataEvent(kvCSession session);
KVC_API void kvCSessionDelegate_Set(kvCSessionDelegated* event, kvCSessionDelegate fn);
KVC_API void kvCSessionDelegateSessionError_Set(kvCSessionDelegateSessionErrord* event,
                                                kvCSessionDelegateSessionError fn);
/* Also marks the session EEG stream as wanted (NULL fn included); asked for once the session is active. */
KVC_API void kvCSessionDelegateSessionEEGData_Set(kvCSessionDelegateSessionEEGDatad* event,
                                                  kvCSessionDelegateSessionEEGData fn);

/* ---- NFB calibrator --------------------------------------------------- */

typedef void (*kvCNFBCalibratorDelegate)(kvCNFBCalibrator calibrator);
/* data is NULL when the calibration failed; reason is then 1 or 2 (0 for any other reason). */
typedef void (*kvCNFBCalibratorDelegateIndividualNFBCalibrated)(kvCNFBCalibrator calibrator,
                                                                const kvCIndividualNFBData* data,
                                                                kvCIndividualNFBCalibrationFailReason reason);

/* [handler] The session's one calibrator, built by the first call (the session must be active). */
KVC_API kvCNFBCalibrator kvCNFBCalibrator_CreateOrGet(kvCSession session);
/* [handler, writes 99] */
KVC_API void kvCNFBCalibrator_CalibrateIndividualNFB(kvCNFBCalibrator calibrator, kvCNFBCalibratorStage stage,
                                                     kvCStatusCode* status);
KVC_API void kvCNFBCalibrator_CalibrateIndividualNFBQuick(kvCNFBCalibrator calibrator, kvCStatusCode* status);
KVC_API bool kvCNFBCalibrator_IsReady(kvCNFBCalibrator calibrator);
KVC_API bool kvCNFBCalibrator_IsCalibrated(kvCNFBCalibrator calibrator);
KVC_API bool kvCNFBCalibrator_HasCalibrationFailed(kvCNFBCalibrator calibrator);
KVC_API kvCNFBCalibratorDelegateReadyToCalibrated* kvCNFBCalibrator_GetOnReadyToCalibrate(
    kvCNFBCalibrator calibrator);
KVC_API kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged*
kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent(kvCNFBCalibrator calibrator);
KVC_API kvCNFBCalibratorDelegateIndividualNFBCalibratedd* kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent(
    kvCNFBCalibrator calibrator);
KVC_API void kvCNFBCalibratorDelegateReadyToCalibrate_Set(kvCNFBCalibratorDelegateReadyToCalibrated* event,
                                                          kvCNFBCalibratorDelegate fn);
KVC_API void kvCNFBCalibratorDelegateIndividualNFBCalibrationStage_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged* event, kvCNFBCalibratorDelegate fn);
KVC_API void kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibratedd* event, kvCNFBCalibratorDelegateIndividualNFBCalibrated fn);

/* KESTREL_C_CLASSIFIERS */

/* KESTREL_C_SENSORS: the device layer's sensor functions are declared here. */

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_C_H */
