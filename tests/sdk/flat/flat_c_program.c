/* A C program that binds libKestrelClient.so the way an application does: it
 * opens the library by absolute path, resolves every function it calls by name
 * and runs a whole session with the sine-wave device in real time, inside a
 * temporary data folder. Exit status 0 when every step succeeded. */
#define _XOPEN_SOURCE 700

#include <dlfcn.h>
#include <ftw.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kestrel_c.h"

/* Each X(name) row is expanded twice: once to declare a pointer in k, and once in main to fill it
   with dlsym. A call through k compiles only if its function has a row here, and a row whose name
   the library does not export ends the program before a client is created. */
#define KVC_FUNCTIONS(X)                             \
  X(kvCString_CStr)                                  \
  X(kvCString_Free)                                  \
  X(kvCClient_CreateWithDataDirectoryAndName)        \
  X(kvCClient_Destroy)                               \
  X(kvCClient_ConnectWithAccessToken)                \
  X(kvCClient_Disconnect)                            \
  X(kvCClient_Update)                                \
  X(kvCClient_IsConnected)                           \
  X(kvCClient_GetKestrelVersion)                     \
  X(kvCClient_ChooseDeviceType)                      \
  X(kvCClient_CreateSessionWithError)                \
  X(kvCClient_GetOnConnectedEvent)                   \
  X(kvCClient_GetOnDisconnectedEvent)                \
  X(kvCClientDelegate_Set)                           \
  X(kvCClientDelegateDisconnectReason_Set)           \
  X(kvCDeviceLocator_RequestDevices)                 \
  X(kvCDeviceLocator_CreateDevice)                   \
  X(kvCDeviceLocator_Destroy)                        \
  X(kvCDeviceLocator_GetOnDevicesEvent)              \
  X(kvCDeviceLocatorDelegateDeviceInfoList_Set)      \
  X(kvCDeviceInfoList_GetCount)                      \
  X(kvCDeviceInfoList_GetDeviceInfo)                 \
  X(kvCDeviceInfo_GetID)                             \
  X(kvCDeviceInfo_GetType)                           \
  X(kvCDeviceInfo_GetDescription)                    \
  X(kvCDevice_Connect)                               \
  X(kvCDevice_IsConnected)                           \
  X(kvCDevice_SwitchMode)                            \
  X(kvCDevice_GetMode)                               \
  X(kvCDevice_GetChannelNames)                       \
  X(kvCDevice_GetChannelsCount)                      \
  X(kvCDevice_GetChannelNameByIndex)                 \
  X(kvCDevice_GetChannelIndexByName)                 \
  X(kvCDevice_Release)                               \
  X(kvCDevice_GetOnEEGDataEvent)                     \
  X(kvCDeviceDelegateEEGData_Set)                    \
  X(kvCEEGTimedData_GetChannelsCount)                \
  X(kvCEEGTimedData_GetSamplesCount)                 \
  X(kvCEEGTimedData_GetValue)                        \
  X(kvCEEGTimedData_GetTimepoint)                    \
  X(kvCSession_Start)                                \
  X(kvCSession_Stop)                                 \
  X(kvCSession_Destroy)                              \
  X(kvCSession_IsActive)                             \
  X(kvCSession_GetSessionState)                      \
  X(kvCSession_GetSessionUUID)                       \
  X(kvCSession_GetOnSessionStoppedEvent)             \
  X(kvCSession_GetOnSessionEEGDataEvent)             \
  X(kvCSessionDelegate_Set)                          \
  X(kvCSessionDelegateSessionEEGData_Set)            \
  X(kvCNFB_Create)                                   \
  X(kvCNFB_Destroy)                                  \
  X(kvCNFB_Initialize)                               \
  X(kvCNFB_AddFeedbackFunction)                      \
  X(kvCNFB_Train)                                    \
  X(kvCNFB_IsInitialized)                            \
  X(kvCNFB_GetOnUserStateChangedEvent)               \
  X(kvCNFBDelegateNFBUserState_Set)


/* One function pointer per name, resolved with dlsym. */
static struct {
/* The pointer's type comes from the declaration in kestrel_c.h, so a changed signature there
   reaches the calls made through k. __typeof__ does not evaluate its operand, so this creates no
   link-time reference to the library. */
#define KVC_POINTER(name) __typeof__(&name) name;
  KVC_FUNCTIONS(KVC_POINTER)
#undef KVC_POINTER
} k;

/* The callbacks write these fields, and the wait conditions and main read them. Static storage
   starts them at zero or false, and no flag is ever reset, so a flag can serve one wait per run. */
static struct {
  bool connected;
  bool disconnected;
  bool listed;
  char deviceId[128];
  int deviceBlocks;
  int sessionBlocks;
  bool sessionStopped;
  int userStates;
  float lastFeedback;
  /* Each stream has its own last time, because device blocks and session blocks are checked
     separately and one must not be measured against the other. */
  int64_t lastDeviceTime;
  int64_t lastSessionTime;
  bool timeWentBack;
} seen;

/* Does not return: exit(1) ends the process even from inside a callback. Callers therefore use a
   checked handle straight after the test, with no return or else branch. */
static void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("FAILED: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  exit(1);
}

/* Prints a library string and frees it. */
static void PrintString(const char* label, kvCString text) {
  /* A missing string counts as a failure of the step that asked for it, while an empty string is
     printed as it is. */
  if (text == NULL) {
    Fail("%s: no text", label);
  }
  /* The characters belong to the library string, so they are printed before the string is freed. */
  printf("%s: %s\n", label, k.kvCString_CStr(text));
  k.kvCString_Free(text);
}

static void OnConnected(kvCClient client) {
  (void)client;
  seen.connected = true;
}

/* The reason is printed but not judged: whatever its value, the event ends the wait for
   Disconnected. */
static void OnDisconnected(kvCClient client, kvCDisconnectReason reason) {
  (void)client;
  printf("disconnected, reason %d\n", (int)reason);
  seen.disconnected = true;
}

/* A null list means that the search failed. An empty list is a valid answer: it still sets listed,
   so the wait ends and main reports the missing device instead of a timeout. */
static void OnDevices(kvCDeviceLocator locator, kvCDeviceInfoList list, kvCDeviceLocatorFailReason reason) {
  (void)locator;
  if (list == NULL) {
    Fail("device search failed with reason %d", (int)reason);
  }
  const int64_t count = k.kvCDeviceInfoList_GetCount(list);
  printf("devices found: %lld\n", (long long)count);
  if (count > 0) {
    /* The first entry is the one the whole session runs with; further entries are only counted. */
    kvCDeviceInfo info = k.kvCDeviceInfoList_GetDeviceInfo(list, 0);
    kvCString id = k.kvCDeviceInfo_GetID(info);
    /* Copied because the library string is freed on the next line, while main needs the identifier
       after this callback has returned. Room is for 127 characters and the terminator; a longer
       identifier would be cut. */
    snprintf(seen.deviceId, sizeof seen.deviceId, "%s", k.kvCString_CStr(id));
    k.kvCString_Free(id);
    printf("device type %d\n", (int)k.kvCDeviceInfo_GetType(info));
    PrintString("device", k.kvCDeviceInfo_GetDescription(info));
  }
  /* Set after the identifier is stored, so whoever sees listed also finds deviceId filled in. */
  seen.listed = true;
}

/* Reads a whole EEG block through the readers; its time points must not go back. */
static void ReadBlock(const kvCEEGTimedData* data, int64_t* lastTime) {
  const int64_t channels = k.kvCEEGTimedData_GetChannelsCount(data);
  const int32_t samples = k.kvCEEGTimedData_GetSamplesCount(data);
  /* Checked before the loops, which would otherwise pass over an empty block without reading
     anything and still let it count as received. */
  if (channels <= 0 || samples <= 0) {
    Fail("empty EEG block (%lld channels, %d samples)", (long long)channels, (int)samples);
  }
  /* The sum gives the values read a use; the point is that the reader is called for every channel
     of every sample. */
  float sum = 0.0f;
  for (int32_t s = 0; s < samples; ++s) {
    for (int32_t c = 0; c < (int32_t)channels; ++c) {
      sum += k.kvCEEGTimedData_GetValue(data, c, s);
    }
    /* A time point belongs to a sample, not to a channel, so it is read once per outer round. */
    const int64_t t = k.kvCEEGTimedData_GetTimepoint(data, s);
    /* Equal times are accepted. With times 100, 100, 120 and then 110, only the last sets the
       flag. Since lastTime outlives the call, the first sample of a block is also compared with
       the last sample of the block before it. */
    if (t < *lastTime) {
      seen.timeWentBack = true;
    }
    *lastTime = t;
  }
  (void)sum;
}

/* The count rises after the block has been read, so deviceBlocks > 0 means that at least one block
   went through ReadBlock completely. */
static void OnDeviceEEG(kvCDevice device, const kvCEEGTimedData* data) {
  (void)device;
  ReadBlock(data, &seen.lastDeviceTime);
  ++seen.deviceBlocks;
}

static void OnSessionEEG(kvCSession session, const kvCEEGTimedData* data) {
  (void)session;
  ReadBlock(data, &seen.lastSessionTime);
  ++seen.sessionBlocks;
}

static void OnSessionStopped(kvCSession session) {
  (void)session;
  seen.sessionStopped = true;
}

/* Runs the update pump every 10 ms until done() holds or the seconds pass. */
static bool PumpUntil(kvCClient client, bool (*done)(void), double seconds, const char* what) {
  /* 10 * 1000 * 1000 nanoseconds are 10 ms, the same step that the loop adds to waited as 0.01. */
  const struct timespec step = {0, 10 * 1000 * 1000};
  /* The limit counts rounds, not clock time: 20.0 seconds are about 2000 rounds, and the time
     spent in the update and in oversleeping comes on top. */
  for (double waited = 0.0; waited < seconds; waited += 0.01) {
    /* The update runs before the condition is tested, so an event it delivers is noticed in the
       same round, without another sleep. */
    k.kvCClient_Update(client);
    if (done()) {
      return true;
    }
    nanosleep(&step, NULL);
  }
  /* A timeout ends the program here, which is why callers ignore the result; the return after it
     only completes the function's signature. */
  Fail("timed out waiting for %s", what);
  return false;
}

/* The wait conditions take no arguments, so the handles they ask about live at file scope. Each
   must be set before a wait that uses it begins. */
static kvCDevice theDevice;
static kvCSession theSession;

static bool Connected(void) { return seen.connected; }
static bool Listed(void) { return seen.listed; }
static bool DeviceConnected(void) { return k.kvCDevice_IsConnected(theDevice); }
/* 3 is the mode main requests. Both parts are needed: the mode alone does not show that data
   arrives, and a block alone does not show that the switch took effect. */
static bool DeviceStreaming(void) { return k.kvCDevice_GetMode(theDevice) == 3 && seen.deviceBlocks > 0; }
static bool SessionStreaming(void) { return k.kvCSession_IsActive(theSession) && seen.sessionBlocks > 0; }
static bool SessionStopped(void) { return seen.sessionStopped; }
static bool Disconnected(void) { return seen.disconnected; }

/* RunNFB adds exactly one formula, so each state must carry exactly one value; a count of 0 or 2
   ends the program. */
static void OnUserState(kvCNFB nfb, const kvCNFBUserState* state) {
  (void)nfb;
  if (state == NULL || state->count != 1 || state->values == NULL) {
    Fail("user state without its one feedback value");
  }
  seen.lastFeedback = state->values[0];
  ++seen.userStates;
}

static kvCNFB theNFB;

static bool NFBInitialized(void) { return k.kvCNFB_IsInitialized(theNFB); }
/* One state is not enough: OnUserState must have accepted five of them, which shows that they keep
   coming. */
static bool UserStatesArrived(void) { return seen.userStates >= 5; }

/* An NFB classifier with one feedback formula; its user states arrive through the session. */
static void RunNFB(kvCClient client) {
  /* Needs theSession to exist already; main calls this while the session is streaming and has not
     been stopped. */
  theNFB = k.kvCNFB_Create(theSession);
  if (theNFB == NULL) {
    Fail("no NFB classifier");
  }
  /* The handler is in place before initialization and training, so the first user state is counted
     as well. */
  k.kvCNFBDelegateNFBUserState_Set(k.kvCNFB_GetOnUserStateChangedEvent(theNFB), OnUserState);
  /* A result of 0 says that the request went out, not that it is complete. Completion shows up
     later in kvCNFB_IsInitialized, hence the pumping that follows. */
  if (k.kvCNFB_Initialize(theNFB) != 0) {
    Fail("NFB initialize not sent");
  }
  PumpUntil(client, NFBInitialized, 20.0, "the NFB classifier's initialization");
  /* The formula is added once initialization has finished and before training starts. If adding it
     fails, the || skips the training call. */
  if (k.kvCNFB_AddFeedbackFunction(theNFB, "alpha / (alpha + theta)") != 0 || k.kvCNFB_Train(theNFB) != 0) {
    Fail("NFB formula or training not sent");
  }
  PumpUntil(client, UserStatesArrived, 60.0, "NFB user states");
  printf("NFB user states: %d, last feedback %.3f\n", seen.userStates, (double)seen.lastFeedback);
  k.kvCNFB_Destroy(theNFB);
}

/* Called by nftw for each entry. A failed remove returns a nonzero value, which makes nftw stop
   the walk. */
static int RemoveEntry(const char* path, const struct stat* status, int flag, struct FTW* walk) {
  (void)status;
  (void)flag;
  (void)walk;
  return remove(path);
}

int main(void) {
  /* An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
     XXXXXX in place. */
  char folder[] = "/tmp/kestrel-flat-c-XXXXXX";
  if (mkdtemp(folder) == NULL) {
    Fail("no temporary folder");
  }
  /* Everything the library writes stays in the temporary folder. */
  setenv("XDG_DATA_HOME", folder, 1);

  /* RTLD_NOW binds the library's undefined functions at once, so an unresolvable one fails here
     and not in the middle of the session. RTLD_LOCAL keeps its symbols out of the global scope,
     leaving dlsym as the way in. */
  void* library = dlopen(KESTREL_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    Fail("dlopen: %s", dlerror());
  }
/* #name turns the row into the string that dlsym looks up. The store goes through void** because
   ISO C defines no conversion from an object pointer to a function pointer. */
#define KVC_RESOLVE(name)                                   \
  *(void**)(&k.name) = dlsym(library, #name);               \
  if (k.name == NULL) {                                     \
    Fail("dlsym %s: %s", #name, dlerror());                 \
  }
  KVC_FUNCTIONS(KVC_RESOLVE)
#undef KVC_RESOLVE

  kvCClient client = k.kvCClient_CreateWithDataDirectoryAndName(folder, "flat-c-program");
  if (client == NULL) {
    Fail("no client");
  }
  /* Both handlers are set before the connect call, so neither event can arrive unheard. */
  k.kvCClientDelegate_Set(k.kvCClient_GetOnConnectedEvent(client), OnConnected);
  k.kvCClientDelegateDisconnectReason_Set(k.kvCClient_GetOnDisconnectedEvent(client), OnDisconnected);
  k.kvCClient_ConnectWithAccessToken(client, "inproc://kestrel", "flat-program-token");
  PumpUntil(client, Connected, 20.0, "the connection");
  /* Asked after the connection is up: a client that has not connected answers "unknown", as
     flat_interface_test.cpp expects. */
  PrintString("server version", k.kvCClient_GetKestrelVersion(client));

  kvCDeviceLocator locator = k.kvCClient_ChooseDeviceType(client, 100);
  if (locator == NULL) {
    Fail("no locator");
  }
  k.kvCDeviceLocatorDelegateDeviceInfoList_Set(k.kvCDeviceLocator_GetOnDevicesEvent(locator), OnDevices);
  k.kvCDeviceLocator_RequestDevices(locator, 1);
  PumpUntil(client, Listed, 20.0, "the device list");
  /* Listed holds for an empty list too, so the identifier tells whether a device was really found. */
  if (seen.deviceId[0] == '\0') {
    Fail("no sine-wave device listed");
  }

  theDevice = k.kvCDeviceLocator_CreateDevice(locator, seen.deviceId);
  if (theDevice == NULL) {
    Fail("no device");
  }
  /* Set before connecting, so that no early block is missed. */
  k.kvCDeviceDelegateEEGData_Set(k.kvCDevice_GetOnEEGDataEvent(theDevice), OnDeviceEEG);
  k.kvCDevice_Connect(theDevice);
  PumpUntil(client, DeviceConnected, 20.0, "the device's connection");

  kvCDeviceChannelNames names = k.kvCDevice_GetChannelNames(theDevice);
  const int64_t channelCount = k.kvCDevice_GetChannelsCount(names);
  if (channelCount <= 0) {
    Fail("the device has no channels");
  }
  /* A round trip: the name read at index 0 must be found again at index 0. Any other answer fails,
     including -1 for a name that is not found. */
  kvCString first = k.kvCDevice_GetChannelNameByIndex(names, 0);
  if (k.kvCDevice_GetChannelIndexByName(names, k.kvCString_CStr(first)) != 0) {
    Fail("channel search did not find the first channel");
  }
  printf("channels: %lld, first %s\n", (long long)channelCount, k.kvCString_CStr(first));
  k.kvCString_Free(first);

  /* The switch takes effect later, so the wait checks the reported mode as well as the arrival of
     a block. */
  k.kvCDevice_SwitchMode(theDevice, 3);
  PumpUntil(client, DeviceStreaming, 20.0, "device EEG");

  /* Starts at a value other than success, so a call that leaves the status unwritten fails the
     check below just as an error would. */
  kvCStatusCode status = -1;
  theSession = k.kvCClient_CreateSessionWithError(client, theDevice, &status);
  if (theSession == NULL || status != 0) {
    Fail("no session (status %d)", (int)status);
  }
  /* Both session handlers are registered before the start, so the first block and the stop are
     both seen. */
  k.kvCSessionDelegateSessionEEGData_Set(k.kvCSession_GetOnSessionEEGDataEvent(theSession), OnSessionEEG);
  k.kvCSessionDelegate_Set(k.kvCSession_GetOnSessionStoppedEvent(theSession), OnSessionStopped);
  k.kvCSession_Start(theSession);
  PumpUntil(client, SessionStreaming, 30.0, "session EEG");
  PrintString("session", k.kvCSession_GetSessionUUID(theSession));

  RunNFB(client);

  k.kvCSession_Stop(theSession);
  /* The stop is confirmed by an event, so the state is printed after the wait and not straight
     after the request. */
  PumpUntil(client, SessionStopped, 20.0, "the session's stop");
  printf("session state %d; device blocks %d, session blocks %d\n", (int)k.kvCSession_GetSessionState(theSession),
         seen.deviceBlocks, seen.sessionBlocks);
  /* ReadBlock only records a step back; judging it here covers the blocks of both streams from the
     whole run. */
  if (seen.timeWentBack) {
    Fail("EEG time points went back");
  }

  /* Objects go in reverse order of creation: session, device, locator, client. The client outlives
     the disconnect because its update pump has to deliver the event that the wait needs. */
  k.kvCSession_Destroy(theSession);
  k.kvCDevice_Release(theDevice);
  k.kvCDeviceLocator_Destroy(locator);
  k.kvCClient_Disconnect(client);
  PumpUntil(client, Disconnected, 20.0, "the disconnect");
  k.kvCClient_Destroy(client);

  /* From here on the pointers in k are invalid, so every library call has to come before this one. */
  if (dlclose(library) != 0) {
    Fail("dlclose: %s", dlerror());
  }
  /* FTW_DEPTH visits a folder's contents before the folder itself, which remove needs because it
     cannot delete a directory that still has entries. FTW_PHYS does not follow symbolic links, so
     the walk stays inside the temporary folder. */
  nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  puts("flat session done");
  return 0;
}
