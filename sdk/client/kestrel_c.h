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

typedef int32_t kvCDisconnectReason;      /* 0 requested, 1 client destroyed, 2 none */
typedef int32_t kvCError;                 /* 0 sockets, 1 server start, 2 server create, 3 device error, 4 uploads wait,
                                             5 recording falls behind */
typedef int32_t kvCDeviceConnectionState; /* the state byte: 0 disconnected, 1 connected, 2 failed */
typedef int32_t kvCDeviceMode; /* 0 resistance, 1 idle, 2 power-down, 3 signal, ... 8 signal and resistance */
typedef int32_t kvCDeviceType; /* 0 headband ... 100 sine wave, 101 noise, 102 stream, 103 file */
typedef int32_t kvCDeviceLocatorFailReason;            /* 0 none, 1 or 2 the locator's reason */
typedef int32_t kvCIndividualNFBCalibrationFailReason; /* 0 none, 1 too many artifacts, 2 peak on the band border */
typedef int32_t kvCSessionState;                       /* 0 created, 1 starting, 2 active, 3 stopped, 4 stopping */
typedef int32_t kvCSessionError; /* 0 channel read, 1 start refused, 2 stop refused, 3 heartbeat lost */
typedef int32_t kvCUserActivity;
typedef int32_t kvCNFBCalibratorStage; /* 0 to 3 */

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
                                                                const char* accessToken, const char* platformAddress);
KVC_API void kvCClient_Disconnect(kvCClient client); /* [handler] */
KVC_API void kvCClient_Update(kvCClient client);     /* [handler] */
/* [handler] A descriptor that becomes readable when kvCClient_Update has something
 * to do (data, a reply, a job of the in-process server); -1 on failure. Owned by the
 * client and valid until kvCClient_Destroy; the caller only waits for it to become
 * readable (poll, select or an event loop's notifier) and then calls kvCClient_Update,
 * which takes what made it readable. A caller that waits on it still calls
 * kvCClient_Update at least once a second for the heartbeats. Callers that poll
 * kvCClient_Update on a timer need not ask for it. */
KVC_API int kvCClient_GetEventDescriptor(kvCClient client);
KVC_API bool kvCClient_IsConnected(kvCClient client);
KVC_API bool kvCClient_IsConnecting(kvCClient client);
KVC_API void kvCClient_RefreshToken(kvCClient client, const char* accessToken); /* [handler] */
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

KVC_API void kvCDeviceLocator_RequestDevices(kvCDeviceLocator locator, int32_t seconds); /* [handler] */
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

KVC_API void kvCDevice_Connect(kvCDevice device);                        /* [handler] */
KVC_API void kvCDevice_Disconnect(kvCDevice device);                     /* [handler] */
KVC_API void kvCDevice_SwitchMode(kvCDevice device, kvCDeviceMode mode); /* [handler] */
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

KVC_API void kvCSession_Start(kvCSession session); /* [handler] */
KVC_API void kvCSession_Stop(kvCSession session);  /* [handler] */
/* [handler] Removes the session from its client with its classifiers and calibrator. */
KVC_API void kvCSession_Destroy(kvCSession session);
KVC_API void kvCSession_SetConfig(kvCSession session, bool bipolar, bool filterEEG); /* [handler] */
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
KVC_API kvCNFBCalibratorDelegateReadyToCalibrated* kvCNFBCalibrator_GetOnReadyToCalibrate(kvCNFBCalibrator calibrator);
KVC_API kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged* kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent(
    kvCNFBCalibrator calibrator);
KVC_API kvCNFBCalibratorDelegateIndividualNFBCalibratedd* kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent(
    kvCNFBCalibrator calibrator);
KVC_API void kvCNFBCalibratorDelegateReadyToCalibrate_Set(kvCNFBCalibratorDelegateReadyToCalibrated* event,
                                                          kvCNFBCalibratorDelegate fn);
KVC_API void kvCNFBCalibratorDelegateIndividualNFBCalibrationStage_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged* event, kvCNFBCalibratorDelegate fn);
KVC_API void kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibratedd* event, kvCNFBCalibratorDelegateIndividualNFBCalibrated fn);

/* ---- Classifier records ----------------------------------------------- */

/* Cardio indexes, passed by value; 16 bytes. */
typedef struct kvCCardioData {
  float heartRate;
  float stressIndex;
  float kaplanIndex;
  bool artifacted;
} kvCCardioData;

/* The feedback values of one NFB result (valid during the callback); time in
 * milliseconds since 1970; 24 bytes. */
typedef struct kvCNFBUserState {
  const float* values;
  int64_t count;
  int64_t time;
} kvCNFBUserState;

/* One artifact mark per channel, non-zero for an artifact; 24 bytes. */
typedef struct kvCNFBUserArtifacts {
  const uint8_t* artifacts;
  int64_t count;
  int64_t time;
} kvCNFBUserArtifacts;

/* 44 bytes. */
typedef struct kvCNFBMetricsProductivityIndividualIndexes {
  float iaf;
  float iapf;
  float alphaPowerNormalized;
  float alphaBegin;
  float alphaEnd;
  uint8_t relaxPoint;
  uint8_t stressPoint;
  float relaxBaseline;
  float fatigueBaseline;
  float gravityBaseline;
  float concentrationBaseline;
  int32_t artifactsFlag;
} kvCNFBMetricsProductivityIndividualIndexes;

/* 24 bytes. */
typedef struct kvCNFBMetricsProductivityBaselines {
  float gravity;
  float productivity;
  float fatigue;
  float reverseFatigue;
  float relaxation;
  float concentration;
} kvCNFBMetricsProductivityBaselines;

/* 24 bytes. */
typedef struct kvCNFBMetricsProductivityValues {
  float fatigue;
  float gravity;
  float concentration;
  float relaxation;
  float accumulatedFatigue;
  int32_t level;
} kvCNFBMetricsProductivityValues;

/* 20 bytes. */
typedef struct kvCEmotionalStates {
  float focus;
  float chill;
  float stress;
  float anger;
  float selfControl;
} kvCEmotionalStates;

/* 28 bytes. */
typedef struct kvCPhysiologicalStatesValue {
  float raisedAlpha;
  float raisedAlphaMixed;
  float neutral;
  float raisedBetaAlpha;
  float highBetaAlpha;
  float cardioStress;
  bool eegArtifacts;
  bool cardioArtifacts;
} kvCPhysiologicalStatesValue;

/* 20 bytes. */
typedef struct kvCPhysiologicalStatesBaselines {
  float alpha;
  float beta;
  float alphaSubBandRatio;
  float betaSubBandRatio;
  float betaAlphaRatio;
} kvCPhysiologicalStatesBaselines;

typedef int32_t kvCEmotion; /* 0 focus, 1 chill, 2 stress, 3 anger, 4 self-control */

typedef struct kvCNFBDelegated kvCNFBDelegated;
typedef struct kvCNFBDelegateBoold kvCNFBDelegateBoold;
typedef struct kvCNFBDelegateNFBUserStated kvCNFBDelegateNFBUserStated;
typedef struct kvCNFBDelegateStringd kvCNFBDelegateStringd;
typedef struct kvCEmotionsDelegated kvCEmotionsDelegated;
typedef struct kvCEmotionsDelegateEmotionalStatesUpdated kvCEmotionsDelegateEmotionalStatesUpdated;
typedef struct kvCEmotionsDelegateFloatd kvCEmotionsDelegateFloatd;
typedef struct kvCEmotionsDelegateStringd kvCEmotionsDelegateStringd;
typedef struct kvCCardioIndexesDelegated kvCCardioIndexesDelegated;
typedef struct kvCCardioCalibratedDelegated kvCCardioCalibratedDelegated;
typedef struct kvCMEMSTimedDataDelegated kvCMEMSTimedDataDelegated;
typedef struct kvCPhysiologicalStatesDelegateInitializedd kvCPhysiologicalStatesDelegateInitializedd;
typedef struct kvCPhysiologicalStatesDelegateCalibratedd kvCPhysiologicalStatesDelegateCalibratedd;
typedef struct kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated
    kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated;
typedef struct kvCNFBMetricsProductivityEventDelegated kvCNFBMetricsProductivityEventDelegated;
typedef struct kvCNFBMetricsProductivityValuesDelegated kvCNFBMetricsProductivityValuesDelegated;
typedef struct kvCNFBMetricsProductivityIndividualDelegated kvCNFBMetricsProductivityIndividualDelegated;
typedef struct kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated
    kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated;
typedef struct kvCNFBMetricsProductivityCalibratedDelegated kvCNFBMetricsProductivityCalibratedDelegated;
typedef struct kvCNFBMetricsProductivityTrainingInfoDelegated kvCNFBMetricsProductivityTrainingInfoDelegated;
typedef struct kvCNFBMetricsProductivityArtifactsDelegated kvCNFBMetricsProductivityArtifactsDelegated;

/* ---- NFB classifier --------------------------------------------------- */
/* Commands return the classifier's call result: 0 success; 1 after a logged failure. */

typedef void (*kvCNFBDelegate)(kvCNFB nfb);
typedef void (*kvCNFBDelegateBool)(kvCNFB nfb, bool value);
typedef void (*kvCNFBDelegateNFBUserState)(kvCNFB nfb, const kvCNFBUserState* state);
typedef void (*kvCNFBDelegateString)(kvCNFB nfb, const char* text);

KVC_API kvCNFB kvCNFB_Create(kvCSession session); /* [handler] */
/* [handler] On the calibrator's session; NULL with 5 when it is not calibrated, 99 for other failures. */
KVC_API kvCNFB kvCNFB_CreateCalibrated(kvCNFBCalibrator calibrator, kvCStatusCode* status);
KVC_API void kvCNFB_Destroy(kvCNFB nfb);
KVC_API int32_t kvCNFB_Initialize(kvCNFB nfb);                               /* [handler] */
KVC_API int32_t kvCNFB_Train(kvCNFB nfb);                                    /* [handler] */
KVC_API int32_t kvCNFB_Reset(kvCNFB nfb);                                    /* [handler] */
KVC_API int32_t kvCNFB_AddFeedbackFunction(kvCNFB nfb, const char* formula); /* [handler] */
KVC_API bool kvCNFB_IsInitialized(kvCNFB nfb);
KVC_API bool kvCNFB_IsModelTrained(kvCNFB nfb);
/* Does nothing; 0. */
KVC_API int32_t kvCNFB_MarkState(kvCNFB nfb);
KVC_API kvCNFBDelegated* kvCNFB_GetOnInitializedEvent(kvCNFB nfb);
KVC_API kvCNFBDelegated* kvCNFB_GetOnModelTrainedEvent(kvCNFB nfb);
KVC_API kvCNFBDelegateBoold* kvCNFB_GetOnResetEvent(kvCNFB nfb);
KVC_API kvCNFBDelegateNFBUserStated* kvCNFB_GetOnUserStateChangedEvent(kvCNFB nfb);
KVC_API kvCNFBDelegateStringd* kvCNFB_GetOnErrorEvent(kvCNFB nfb);
KVC_API void kvCNFBDelegate_Set(kvCNFBDelegated* event, kvCNFBDelegate fn);
KVC_API void kvCNFBDelegateBool_Set(kvCNFBDelegateBoold* event, kvCNFBDelegateBool fn);
KVC_API void kvCNFBDelegateNFBUserState_Set(kvCNFBDelegateNFBUserStated* event, kvCNFBDelegateNFBUserState fn);
KVC_API void kvCNFBDelegateString_Set(kvCNFBDelegateStringd* event, kvCNFBDelegateString fn);

/* ---- Emotions classifier ---------------------------------------------- */
/* Commands return 0 when sent, 2 when not (also after a logged failure). */

typedef void (*kvCEmotionsDelegate)(kvCEmotions emotions);
typedef void (*kvCEmotionsDelegateEmotionalStatesUpdate)(kvCEmotions emotions, const kvCEmotionalStates* states);
typedef void (*kvCEmotionsDelegateFloat)(kvCEmotions emotions, float value);
typedef void (*kvCEmotionsDelegateString)(kvCEmotions emotions, const char* text);

KVC_API kvCEmotions kvCEmotions_Create(kvCSession session, double first, double second); /* [handler] */
KVC_API kvCEmotions kvCEmotions_CreateCalibrated(kvCNFBCalibrator calibrator, double first, double second);
KVC_API void kvCEmotions_Destroy(kvCEmotions emotions);                                    /* [handler] */
KVC_API int32_t kvCEmotions_Initialize(kvCEmotions emotions, const char* platformAddress); /* [handler] */
KVC_API int32_t kvCEmotions_StartCalibration(kvCEmotions emotions);                        /* [handler] */
KVC_API kvCEmotionsDelegated* kvCEmotions_GetOnInitializedEvent(kvCEmotions emotions);
KVC_API kvCEmotionsDelegated* kvCEmotions_GetOnCalibratedEvent(kvCEmotions emotions);
KVC_API kvCEmotionsDelegateEmotionalStatesUpdated* kvCEmotions_GetOnEmotionalStatesUpdateEvent(kvCEmotions emotions);
/* One event per emotion 0 to 4; NULL for any other value. */
KVC_API kvCEmotionsDelegateFloatd* kvCEmotions_GetOnEmotionUpdateEvent(kvCEmotions emotions, kvCEmotion emotion);
KVC_API kvCEmotionsDelegateStringd* kvCEmotions_GetOnErrorEvent(kvCEmotions emotions);
KVC_API void kvCEmotionsDelegate_Set(kvCEmotionsDelegated* event, kvCEmotionsDelegate fn);
KVC_API void kvCEmotionsDelegateEmotionalStatesUpdate_Set(kvCEmotionsDelegateEmotionalStatesUpdated* event,
                                                          kvCEmotionsDelegateEmotionalStatesUpdate fn);
KVC_API void kvCEmotionsDelegateFloat_Set(kvCEmotionsDelegateFloatd* event, kvCEmotionsDelegateFloat fn);
KVC_API void kvCEmotionsDelegateString_Set(kvCEmotionsDelegateStringd* event, kvCEmotionsDelegateString fn);

/* ---- Cardio classifier ------------------------------------------------ */

typedef void (*kvCCardioDelegateIndexesUpdate)(kvCCardio cardio, kvCCardioData data);
typedef void (*kvCCardioDelegateCalibrated)(kvCCardio cardio);

KVC_API kvCCardio kvCCardio_Create(kvCSession session);                    /* [handler] */
KVC_API kvCCardio kvCCardio_CreateCalibrated(kvCNFBCalibrator calibrator); /* [handler] */
KVC_API void kvCCardio_Destroy(kvCCardio cardio);                          /* [handler] */
KVC_API void kvCCardio_Initialize(kvCCardio cardio);                       /* [handler] */
KVC_API kvCCardioIndexesDelegated* kvCCardio_GetOnIndexesUpdateEvent(kvCCardio cardio);
KVC_API kvCCardioCalibratedDelegated* kvCCardio_GetOnCalibratedEvent(kvCCardio cardio);
/* The fields of a record the caller holds; 0 or false for NULL. */
KVC_API float kvCCardioData_GetHeartRate(const kvCCardioData* data);
KVC_API float kvCCardioData_GetStressIndex(const kvCCardioData* data);
KVC_API float kvCCardioData_GetKaplanIndex(const kvCCardioData* data);
KVC_API bool kvCCardioData_GetArtifacted(const kvCCardioData* data);
KVC_API void kvCCardioDelegateIndexesUpdate_Set(kvCCardioIndexesDelegated* event, kvCCardioDelegateIndexesUpdate fn);
KVC_API void kvCCardioDelegateCalibrated_Set(kvCCardioCalibratedDelegated* event, kvCCardioDelegateCalibrated fn);

/* ---- Motion classifier ------------------------------------------------ */

typedef void (*kvCMEMSDelegateMEMSTimedDataUpdate)(kvCMEMS mems, const kvCMEMSTimedData* data);

KVC_API kvCMEMS kvCMEMS_Create(kvCSession session);                    /* [handler] */
KVC_API kvCMEMS kvCMEMS_CreateCalibrated(kvCNFBCalibrator calibrator); /* [handler] */
KVC_API void kvCMEMS_Destroy(kvCMEMS mems);                            /* [handler] */
KVC_API void kvCMEMS_Initialize(kvCMEMS mems);                         /* [handler] */
KVC_API kvCMEMSTimedDataDelegated* kvCMEMS_GetOnMEMSTimedDataUpdateEvent(kvCMEMS mems);
KVC_API void kvCMEMSDelegateMEMSTimedDataUpdate_Set(kvCMEMSTimedDataDelegated* event,
                                                    kvCMEMSDelegateMEMSTimedDataUpdate fn);

/* ---- Physiological-states classifier ---------------------------------- */
/* Commands return 0 when sent, 2 when not (also after a logged failure). */

typedef void (*kvCPhysiologicalStatesDelegateInitialized)(kvCPhysiologicalStates states);
typedef void (*kvCPhysiologicalStatesDelegateCalibrated)(kvCPhysiologicalStates states,
                                                         const kvCPhysiologicalStatesBaselines* baselines);
typedef void (*kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdate)(kvCPhysiologicalStates states,
                                                                        const kvCPhysiologicalStatesValue* value);

KVC_API kvCPhysiologicalStates kvCPhysiologicalStates_Create(kvCSession session); /* [handler] */
KVC_API void kvCPhysiologicalStates_Destroy(kvCPhysiologicalStates states);       /* [handler] */
/* [handler] With a 120 s calculation period, respectively the one given in seconds. */
KVC_API int32_t kvCPhysiologicalStates_Initialize(kvCPhysiologicalStates states);
KVC_API int32_t kvCPhysiologicalStates_InitializeWithCalculationPeriod(kvCPhysiologicalStates states, float seconds);
KVC_API int32_t kvCPhysiologicalStates_StartCalibration(kvCPhysiologicalStates states); /* [handler] */
KVC_API kvCPhysiologicalStatesDelegateInitializedd* kvCPhysiologicalStates_GetOnInitializedEvent(
    kvCPhysiologicalStates states);
KVC_API kvCPhysiologicalStatesDelegateCalibratedd* kvCPhysiologicalStates_GetOnCalibratedEvent(
    kvCPhysiologicalStates states);
KVC_API kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated*
kvCPhysiologicalStates_GetOnPhysiologicalStatesUpdateEvent(kvCPhysiologicalStates states);
KVC_API void kvCPhysiologicalStatesOnInitializedEvent_Set(kvCPhysiologicalStatesDelegateInitializedd* event,
                                                          kvCPhysiologicalStatesDelegateInitialized fn);
KVC_API void kvCPhysiologicalStatesOnCalibratedEvent_Set(kvCPhysiologicalStatesDelegateCalibratedd* event,
                                                         kvCPhysiologicalStatesDelegateCalibrated fn);
KVC_API void kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdate_Set(
    kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated* event,
    kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdate fn);

/* ---- Productivity metrics --------------------------------------------- */

typedef void (*kvCNFBMetricsProductivityDelegateFloat)(kvCNFBMetricsProductivity metrics, float value);
typedef void (*kvCNFBMetricsProductivityDelegateValues)(kvCNFBMetricsProductivity metrics,
                                                        const kvCNFBMetricsProductivityValues* values);
typedef void (*kvCNFBMetricsProductivityDelegateIndividual)(kvCNFBMetricsProductivity metrics,
                                                            const kvCNFBMetricsProductivityIndividualIndexes* indexes);
typedef void (*kvCNFBMetricsProductivityDelegateBaselines)(kvCNFBMetricsProductivity metrics,
                                                           const kvCNFBMetricsProductivityBaselines* baselines);
typedef void (*kvCNFBMetricsProductivityDelegate)(kvCNFBMetricsProductivity metrics);
typedef void (*kvCNFBMetricsProductivityDelegateTrainingInfo)(kvCNFBMetricsProductivity metrics, float bandInput,
                                                              float relaxation);
typedef void (*kvCNFBMetricsProductivityDelegateArtifacts)(kvCNFBMetricsProductivity metrics,
                                                           const kvCNFBUserArtifacts* artifacts);

/* [handler, writes 99] Writes its own log under logFolder; the three numbers are not used.
 * Destroy the metrics before their session ends. */
KVC_API kvCNFBMetricsProductivity kvCNFBMetricsProductivity_Create(kvCSession session, const char* logFolder,
                                                                   double first, double second, double third,
                                                                   kvCStatusCode* status);
/* [handler] Writes 99 first; 5 and NULL when the calibrator is not calibrated; 0 on success. */
KVC_API kvCNFBMetricsProductivity kvCNFBMetricsProductivity_CreateCalibrated(kvCNFBCalibrator calibrator,
                                                                             const char* logFolder, double first,
                                                                             double second, double third,
                                                                             kvCStatusCode* status);
/* NULL is ignored. */
KVC_API void kvCNFBMetricsProductivity_Destroy(kvCNFBMetricsProductivity metrics);
/* [handler on the metrics' own log, writes 99] */
KVC_API void kvCNFBMetricsProductivity_InitializeNFB(kvCNFBMetricsProductivity metrics, const char* platformAddress,
                                                     kvCStatusCode* status);
KVC_API void kvCNFBMetricsProductivity_ResetAccumulatedFatigue(kvCNFBMetricsProductivity metrics,
                                                               kvCStatusCode* status);
KVC_API float kvCNFBMetricsProductivity_GetIAF(kvCNFBMetricsProductivity metrics);
KVC_API float kvCNFBMetricsProductivity_GetIAPF(kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_1min(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_5min(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_15min(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_30min(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_60min(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityValuesDelegated* kvCNFBMetricsProductivity_GetOnProductivityValuesEvent(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityIndividualDelegated* kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated*
kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent(kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityCalibratedDelegated* kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityTrainingInfoDelegated* kvCNFBMetricsProductivity_GetOnTrainingInfoEvent(
    kvCNFBMetricsProductivity metrics);
KVC_API kvCNFBMetricsProductivityArtifactsDelegated* kvCNFBMetricsProductivity_GetOnArtifactsEvent(
    kvCNFBMetricsProductivity metrics);
KVC_API void kvCNFBMetricsProductivity_UpdateEvent_Set(kvCNFBMetricsProductivityEventDelegated* event,
                                                       kvCNFBMetricsProductivityDelegateFloat fn);
KVC_API void kvCNFBMetricsProductivity_ValuesEvent_Set(kvCNFBMetricsProductivityValuesDelegated* event,
                                                       kvCNFBMetricsProductivityDelegateValues fn);
KVC_API void kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set(kvCNFBMetricsProductivityIndividualDelegated* event,
                                                                   kvCNFBMetricsProductivityDelegateIndividual fn);
KVC_API void kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set(
    kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated* event, kvCNFBMetricsProductivityDelegateBaselines fn);
KVC_API void kvCNFBMetricsProductivity_CalibratedEvent_Set(kvCNFBMetricsProductivityCalibratedDelegated* event,
                                                           kvCNFBMetricsProductivityDelegate fn);
KVC_API void kvCNFBMetricsProductivity_TrainingInfoEvent_Set(kvCNFBMetricsProductivityTrainingInfoDelegated* event,
                                                             kvCNFBMetricsProductivityDelegateTrainingInfo fn);
KVC_API void kvCNFBMetricsProductivity_ArtifactsEvent_Set(kvCNFBMetricsProductivityArtifactsDelegated* event,
                                                          kvCNFBMetricsProductivityDelegateArtifacts fn);

/* ---- NFB baseline ----------------------------------------------------- */
/* Failures are silent. */

/* A rolling percentile baseline: window and step in seconds. */
KVC_API kvCNFBBaseline kvCNFBBaseline_Create(float windowSeconds, float stepSeconds);
KVC_API void kvCNFBBaseline_Destroy(kvCNFBBaseline baseline);
/* time: milliseconds since 1970. */
KVC_API void kvCNFBBaseline_PushNFB(kvCNFBBaseline baseline, float value, int64_t time);
KVC_API float kvCNFBBaseline_Get(kvCNFBBaseline baseline, uint8_t percentile);

/* KESTREL_C_SENSORS: the device layer's sensor functions are declared here. */

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_C_H */
