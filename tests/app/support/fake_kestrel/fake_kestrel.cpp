// The fake libKestrelClient.so: every export the application binds, from the flat header.

#include "app/support/fake_kestrel/fake_kestrel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>

namespace {

// Stands behind the opaque handles for clients, locators, devices, sessions and classifiers. One
// struct serves them all: the event getters cast a handle back to Object and look at nothing but
// its slots.
struct Object {
  // Callback slots keyed by the export name of their getter, such as "kvCNFB_GetOnErrorEvent". A
  // std::map keeps the address of a value when others are added, and event() relies on that
  // because it gives out pointers to these values.
  std::map<std::string, void*> events;
  std::unique_ptr<Object> locator;  // a client's one locator: the same handle every time
};

// Backs a kvCDeviceInfoList. Device info handles are pointers to its elements, so the vector must
// not grow or be replaced while a caller still uses one.
struct InfoList {
  std::vector<fake_kestrel::InfoEntry> entries;
};

// What the fake remembers between calls. reset() replaces it as a whole, so a new field needs no
// reset code beyond its default value. The objects, lists and resistances sit behind unique_ptr so
// that their addresses survive when the vectors grow.
struct State {
  // Entries stay until reset(): the Destroy and Release exports just record the call, so a test
  // can still look up callbacks on a handle the application has given up.
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<std::unique_ptr<InfoList>> lists;
  std::vector<std::unique_ptr<std::vector<fake_kestrel::ResistanceEntry>>> resistances;
  // Notifications waiting for the next kvCClient_Update, in the order they were queued.
  std::deque<std::function<void()>> queue;
  // Forced results by export name. They are 64 bits wide because one value may become a status, a
  // bool or a handle.
  std::map<std::string, std::int64_t> results;
  std::map<std::string, int> calls;
  // The last text passed into an export; handedTexts below holds the opposite direction, the text
  // an export is to give out.
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> handedTexts;
  std::vector<std::string> log;
  fake_kestrel::InfoEntry deviceInfo{"fake-id", "fake device", 100};
  InfoList deviceInfoList;
  // Strings given out and strings freed. The two are equal once the caller has released whatever
  // it received, which lets a test find a leak.
  int made = 0;
  int freed = 0;
};

// Built on first use. No lock guards the contents, so the exports and the test controls have to be
// called from one thread at a time.
State& state() {
  static State instance;
  return instance;
}

// Heap cell behind a kvCString: makeString creates it and kvCString_Free deletes it.
struct FakeString {
  std::string text;
};

// Notes one call in the counter and in the ordered log. A null text leaves the earlier one in
// place, so lastText may still return the argument of a previous call.
void record(const char* function, const char* text = nullptr) {
  auto& s = state();
  ++s.calls[function];
  s.log.emplace_back(function);
  if (text) s.texts[function] = text;
}

// Leaves `value` alone and returns false when nothing was set, so a forced 0 can be told from no
// forced result.
bool hasResult(const char* function, std::int64_t& value) {
  auto& s = state();
  const auto it = s.results.find(function);
  if (it == s.results.end()) return false;
  value = it->second;
  return true;
}

// A forced result becomes the handle itself, so setResult(function, 0) makes the creation return
// null. Without one, a new Object is made and owned by the state. A forced value other than 0 must
// be the address of a real Object if an event getter is to be called on it.
template <typename H>
H newObject(const char* function) {
  std::int64_t value = 0;
  if (hasResult(function, value)) return reinterpret_cast<H>(static_cast<std::intptr_t>(value));
  auto& s = state();
  s.objects.push_back(std::make_unique<Object>());
  return reinterpret_cast<H>(s.objects.back().get());
}

// The forced value is cut to 32 bits, so 4294967296 comes out as 0. Exports that return bool
// compare the result with 0, so a forced 2 reads as true.
std::int32_t resultOr(const char* function, std::int32_t otherwise) {
  std::int64_t value = 0;
  return hasResult(function, value) ? static_cast<std::int32_t>(value) : otherwise;
}

// Gives out the address of the slot named after the getter. The map creates a missing slot as
// null, so the pointer is usable before a callback is installed, and asking again for the same
// owner yields the same address. A null owner yields a null event, which install() accepts.
template <typename E>
E* event(const void* owner, const char* getter) {
  record(getter);
  if (!owner) return nullptr;
  auto* object = static_cast<Object*>(const_cast<void*>(owner));
  return reinterpret_cast<E*>(&object->events[getter]);
}

// The event types are just labels here: the memory behind the pointer is the void* slot from
// event(), so the function is stored as a plain address. Installing again replaces the earlier
// callback, and a null function clears it.
template <typename E, typename Fn>
void install(E* event, Fn fn, const char* installer) {
  record(installer);
  if (event) *reinterpret_cast<void**>(event) = reinterpret_cast<void*>(fn);
}

// The caller owns the result and has to give it back through kvCString_Free, since the state keeps
// no pointer to it.
kvCString makeString(const std::string& text) {
  ++state().made;
  return reinterpret_cast<kvCString>(new FakeString{text});
}

// A forced result of 0 comes first and gives null, which does not count as a made string. Next
// comes the text from setText, then the default. A forced result other than 0 has no effect here.
kvCString handOut(const char* function, const std::string& otherwise) {
  std::int64_t value = 0;
  if (hasResult(function, value) && value == 0) return nullptr;
  const auto it = state().handedTexts.find(function);
  return makeString(it == state().handedTexts.end() ? otherwise : it->second);
}

// The descriptor kvCClient_GetEventDescriptor hands out (one for the process, as
// the fake's state is): readable while notifications are queued.
int wakeDescriptor() {
  // The descriptor lives outside State, so a number fetched before reset() is still right after
  // it. EFD_NONBLOCK lets takeWakeUps return at once when nothing is pending.
  static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

// One read of an eventfd returns the whole count and sets it to zero, so after three queued
// notifications a single read takes the 3 and the descriptor is no longer readable. With a count
// of zero the read fails at once, and that is ignored.
void takeWakeUps() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(wakeDescriptor(), &count, sizeof(count));
}

}  // namespace

namespace fake_kestrel {

// Handles, lists and resistances given out earlier are freed here and must not be used again. Free
// strings before this call too, because a later kvCString_Free would count against the new totals.
// The wake-up count is outside State and is cleared separately; otherwise the descriptor would
// stay readable with an empty queue.
void reset() {
  state() = State{};
  takeWakeUps();
}
// Nothing runs here. The notification is stored first and the descriptor raised after it, so
// whoever is woken finds it in the queue, and kvCClient_Update then runs it.
void queue(std::function<void()> notification) {
  state().queue.push_back(std::move(notification));
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeDescriptor(), &one, sizeof(one));
}
// Stays in force until clearResult or reset. Names are not checked, so a misspelt one changes
// nothing, and exports that return a fixed value, such as kvCEmotions_Initialize, do not look
// here.
void setResult(const std::string& function, std::int64_t value) { state().results[function] = value; }
void clearResult(const std::string& function) { state().results.erase(function); }
// Uses find, so asking about an export that was not called gives 0 without adding an entry.
int calls(const std::string& function) {
  const auto it = state().calls.find(function);
  return it == state().calls.end() ? 0 : it->second;
}
// Besides export names it answers to "address" and "platformAddress", which the connect call
// fills. A name without a text gives an empty string.
std::string lastText(const std::string& function) { return state().texts[function]; }
// Returns a copy, so a log taken earlier does not change with later calls.
std::vector<std::string> callLog() { return state().log; }
int stringsMade() { return state().made; }
int stringsFreed() { return state().freed; }
void setText(const std::string& function, const std::string& text) { state().handedTexts[function] = text; }
// Shows up at the next kvCDevice_GetInfo, which copies it into the list behind the handle.
void setDeviceInfo(InfoEntry entry) { state().deviceInfo = std::move(entry); }

// Lets a test play the library: it fetches the function the application installed and calls it.
// `event` is the getter's export name, and the caller has to cast the address back to the exact
// callback type. Null means that the getter was not called or that no function is installed.
// `owner` is read without a check and must not be null.
void* callback(const void* owner, const std::string& event) {
  auto* object = static_cast<Object*>(const_cast<void*>(owner));
  const auto it = object->events.find(event);
  return it == object->events.end() ? nullptr : it->second;
}

// The state owns the list until reset(), so a test can pass the handle to the devices callback
// without freeing it.
kvCDeviceInfoList makeInfoList(std::vector<InfoEntry> entries) {
  auto& s = state();
  s.lists.push_back(std::make_unique<InfoList>(InfoList{std::move(entries)}));
  return reinterpret_cast<kvCDeviceInfoList>(s.lists.back().get());
}

// The handle points at the vector itself, which the kvCResistances readers cast back. The state
// owns it until reset().
const kvCResistances* makeResistances(std::vector<ResistanceEntry> entries) {
  auto& s = state();
  s.resistances.push_back(std::make_unique<std::vector<ResistanceEntry>>(std::move(entries)));
  return reinterpret_cast<const kvCResistances*>(s.resistances.back().get());
}

}  // namespace fake_kestrel

using fake_kestrel::InfoEntry;
using fake_kestrel::ResistanceEntry;

extern "C" {

// ---- Strings ----
FAKE_KESTREL_API const char* kvCString_CStr(kvCString s) {
  record("kvCString_CStr");
  // The pointer leads into the string's own buffer, so the text has to be copied before
  // kvCString_Free.
  return s ? reinterpret_cast<FakeString*>(s)->text.c_str() : nullptr;
}
FAKE_KESTREL_API void kvCString_Free(kvCString s) {
  record("kvCString_Free");
  // Freeing null is logged as a call but not as a freed string. This keeps the totals equal when
  // handOut gave null and counted nothing.
  if (!s) return;
  ++state().freed;
  delete reinterpret_cast<FakeString*>(s);
}

// ---- Client ----
FAKE_KESTREL_API kvCClient kvCClient_CreateWithName(const char* name) {
  record("kvCClient_CreateWithName", name);
  return newObject<kvCClient>("kvCClient_CreateWithName");
}
FAKE_KESTREL_API void kvCClient_Destroy(kvCClient) { record("kvCClient_Destroy"); }
FAKE_KESTREL_API void kvCClient_ConnectWithAccessTokenAndPlatformAddress(kvCClient, const char* address,
                                                                         const char* accessToken,
                                                                         const char* platformAddress) {
  // The token is kept under the export's name. The two addresses need keys of their own, since one
  // name holds one text.
  record("kvCClient_ConnectWithAccessTokenAndPlatformAddress", accessToken);
  // A std::string cannot be made from a null pointer, so a null address is stored as empty text.
  state().texts["address"] = address ? address : "";
  state().texts["platformAddress"] = platformAddress ? platformAddress : "";
}
FAKE_KESTREL_API void kvCClient_Disconnect(kvCClient) { record("kvCClient_Disconnect"); }
// Runs the queued notifications on the calling thread; in this fake it is the one place where they
// run.
FAKE_KESTREL_API void kvCClient_Update(kvCClient) {
  record("kvCClient_Update");
  // Cleared before the notifications run, so that one queued by a running notification raises the
  // descriptor again and leads to another update.
  takeWakeUps();
  // The queue is taken out first, so the loop walks a list that cannot change under it. If A
  // queues B while it runs, this call runs A and the next one runs B.
  auto pending = std::move(state().queue);
  // A moved-from deque has unspecified contents; clearing it makes it certain that nothing runs
  // twice.
  state().queue.clear();
  for (auto& notification : pending) notification();
}
FAKE_KESTREL_API int kvCClient_GetEventDescriptor(kvCClient) {
  record("kvCClient_GetEventDescriptor");
  // A forced value, such as -1, is returned in place of the descriptor, while queue() goes on
  // raising the real one.
  return resultOr("kvCClient_GetEventDescriptor", wakeDescriptor());
}
FAKE_KESTREL_API void kvCClient_RefreshToken(kvCClient, const char* accessToken) {
  record("kvCClient_RefreshToken", accessToken);
}
#ifndef FAKE_KESTREL_LACKS_SET_APP_VERSION
// Left out when the macro above is defined, so that a library without this export can be built.
FAKE_KESTREL_API void kvCClient_SetAppVersion(kvCClient, const char* version) {
  record("kvCClient_SetAppVersion", version);
}
#endif
FAKE_KESTREL_API kvCString kvCClient_GetVersionString(void) {
  record("kvCClient_GetVersionString");
  return handOut("kvCClient_GetVersionString", "1.0.0-fake");
}
FAKE_KESTREL_API kvCDeviceLocator kvCClient_ChooseDeviceType(kvCClient client, kvCDeviceType type) {
  // The type is kept as decimal text. The temporary string lives until the call ends, and record()
  // copies it.
  record("kvCClient_ChooseDeviceType", std::to_string(type).c_str());
  std::int64_t value = 0;
  if (hasResult("kvCClient_ChooseDeviceType", value)) return reinterpret_cast<kvCDeviceLocator>(value);
  auto* object = reinterpret_cast<Object*>(client);
  // Made on the first call and kept in the client. The type plays no part in the choice, so asking
  // for another one returns the same locator with its callbacks still installed. Unless a result
  // is forced, `client` must be a handle from newObject.
  if (!object->locator) object->locator = std::make_unique<Object>();
  return reinterpret_cast<kvCDeviceLocator>(object->locator.get());
}
FAKE_KESTREL_API kvCSession kvCClient_CreateSessionWithError(kvCClient, kvCDevice, kvCStatusCode* status) {
  record("kvCClient_CreateSessionWithError");
  // The status is 0 even when the handle is forced to null, so the caller can be shown a null
  // session with a good status.
  if (status) *status = 0;
  return newObject<kvCSession>("kvCClient_CreateSessionWithError");
}
// The text repeats the export's own name because it is both the log entry and the slot key. A test
// passes the same name to callback(), so a difference in spelling would hide the installed
// function.
FAKE_KESTREL_API kvCClientDelegated* kvCClient_GetOnConnectedEvent(kvCClient c) {
  return event<kvCClientDelegated>(c, "kvCClient_GetOnConnectedEvent");
}
FAKE_KESTREL_API kvCClientDelegateDisconnectReasond* kvCClient_GetOnDisconnectedEvent(kvCClient c) {
  return event<kvCClientDelegateDisconnectReasond>(c, "kvCClient_GetOnDisconnectedEvent");
}
FAKE_KESTREL_API kvCClientDelegateErrord* kvCClient_GetOnErrorEvent(kvCClient c) {
  return event<kvCClientDelegateErrord>(c, "kvCClient_GetOnErrorEvent");
}
FAKE_KESTREL_API kvCClientDelegated* kvCClient_GetOnRefreshAccessTokenRequestedEvent(kvCClient c) {
  return event<kvCClientDelegated>(c, "kvCClient_GetOnRefreshAccessTokenRequestedEvent");
}
// The event pointer already leads to the right slot, so this one setter serves both the connected
// and the token request events.
FAKE_KESTREL_API void kvCClientDelegate_Set(kvCClientDelegated* e, kvCClientDelegate fn) {
  install(e, fn, "kvCClientDelegate_Set");
}
FAKE_KESTREL_API void kvCClientDelegateDisconnectReason_Set(kvCClientDelegateDisconnectReasond* e,
                                                            kvCClientDelegateDisconnectReason fn) {
  install(e, fn, "kvCClientDelegateDisconnectReason_Set");
}
FAKE_KESTREL_API void kvCClientDelegateError_Set(kvCClientDelegateErrord* e, kvCClientDelegateError fn) {
  install(e, fn, "kvCClientDelegateError_Set");
}

// ---- Locator ----
FAKE_KESTREL_API void kvCDeviceLocator_RequestDevices(kvCDeviceLocator, int32_t seconds) {
  // No search starts. A test delivers devices by calling the function stored under
  // "kvCDeviceLocator_GetOnDevicesEvent" with a list from makeInfoList.
  record("kvCDeviceLocator_RequestDevices", std::to_string(seconds).c_str());
}
FAKE_KESTREL_API kvCDevice kvCDeviceLocator_CreateDevice(kvCDeviceLocator, const char* id) {
  record("kvCDeviceLocator_CreateDevice", id);
  // Asking twice for the same id gives two devices with separate callback slots, unless a handle
  // is forced.
  return newObject<kvCDevice>("kvCDeviceLocator_CreateDevice");
}
FAKE_KESTREL_API void kvCDeviceLocator_Destroy(kvCDeviceLocator) { record("kvCDeviceLocator_Destroy"); }
FAKE_KESTREL_API kvCDeviceLocatorDelegateDeviceInfoListd* kvCDeviceLocator_GetOnDevicesEvent(kvCDeviceLocator l) {
  return event<kvCDeviceLocatorDelegateDeviceInfoListd>(l, "kvCDeviceLocator_GetOnDevicesEvent");
}
FAKE_KESTREL_API void kvCDeviceLocatorDelegateDeviceInfoList_Set(kvCDeviceLocatorDelegateDeviceInfoListd* e,
                                                                 kvCDeviceLocatorDelegateDeviceInfoList fn) {
  install(e, fn, "kvCDeviceLocatorDelegateDeviceInfoList_Set");
}

// ---- Device ----
FAKE_KESTREL_API void kvCDevice_Connect(kvCDevice) { record("kvCDevice_Connect"); }
FAKE_KESTREL_API void kvCDevice_Disconnect(kvCDevice) { record("kvCDevice_Disconnect"); }
FAKE_KESTREL_API void kvCDevice_SwitchMode(kvCDevice, kvCDeviceMode mode) {
  // The mode is kept as text and no event follows; a test has to call the mode callback itself.
  record("kvCDevice_SwitchMode", std::to_string(mode).c_str());
}
FAKE_KESTREL_API bool kvCDevice_IsConnected(kvCDevice) {
  record("kvCDevice_IsConnected");
  // The answer does not follow Connect or Disconnect: it is true until a test forces 0.
  return resultOr("kvCDevice_IsConnected", 1) != 0;
}
FAKE_KESTREL_API kvCDeviceInfo kvCDevice_GetInfo(kvCDevice) {
  record("kvCDevice_GetInfo");
  auto& s = state();
  // The entry is copied anew at every call, so a returned handle should be read before the next
  // one.
  s.deviceInfoList.entries = {s.deviceInfo};
  return reinterpret_cast<kvCDeviceInfo>(&s.deviceInfoList.entries.front());
}
FAKE_KESTREL_API bool kvCDevice_FirmwareVersionReceived(kvCDevice) {
  record("kvCDevice_FirmwareVersionReceived");
  return resultOr("kvCDevice_FirmwareVersionReceived", 1) != 0;
}
FAKE_KESTREL_API kvCString kvCDevice_GetFirmwareVersion(kvCDevice, kvCStatusCode* status) {
  record("kvCDevice_GetFirmwareVersion");
  if (status) *status = 0;
  // The text and the status are independent: a forced result of 0 gives a null string while the
  // status stays 0.
  return handOut("kvCDevice_GetFirmwareVersion", "4.6.4");
}
FAKE_KESTREL_API void kvCDevice_Release(kvCDevice) { record("kvCDevice_Release"); }
FAKE_KESTREL_API kvCDeviceDelegateUChard* kvCDevice_GetOnBatteryChargeEvent(kvCDevice d) {
  return event<kvCDeviceDelegateUChard>(d, "kvCDevice_GetOnBatteryChargeEvent");
}
FAKE_KESTREL_API kvCDeviceDelegateDeviceConnectionStated* kvCDevice_GetOnConnectionStateChangedEvent(kvCDevice d) {
  return event<kvCDeviceDelegateDeviceConnectionStated>(d, "kvCDevice_GetOnConnectionStateChangedEvent");
}
FAKE_KESTREL_API kvCDeviceDelegateModed* kvCDevice_GetOnModeSwitchedEvent(kvCDevice d) {
  return event<kvCDeviceDelegateModed>(d, "kvCDevice_GetOnModeSwitchedEvent");
}
FAKE_KESTREL_API kvCDeviceDelegateResistancesd* kvCDevice_GetOnResistancesEvent(kvCDevice d) {
  return event<kvCDeviceDelegateResistancesd>(d, "kvCDevice_GetOnResistancesEvent");
}
FAKE_KESTREL_API void kvCDeviceDelegateBatteryCharge_Set(kvCDeviceDelegateUChard* e,
                                                         kvCDeviceDelegateBatteryCharge fn) {
  install(e, fn, "kvCDeviceDelegateBatteryCharge_Set");
}
FAKE_KESTREL_API void kvCDeviceDelegateConnectionState_Set(kvCDeviceDelegateDeviceConnectionStated* e,
                                                           kvCDeviceDelegateConnectionState fn) {
  install(e, fn, "kvCDeviceDelegateConnectionState_Set");
}
FAKE_KESTREL_API void kvCDeviceDelegateMode_Set(kvCDeviceDelegateModed* e, kvCDeviceDelegateMode fn) {
  install(e, fn, "kvCDeviceDelegateMode_Set");
}
FAKE_KESTREL_API void kvCDeviceDelegateResistances_Set(kvCDeviceDelegateResistancesd* e,
                                                       kvCDeviceDelegateResistances fn) {
  install(e, fn, "kvCDeviceDelegateResistances_Set");
}

// ---- Data readers ----
FAKE_KESTREL_API int64_t kvCDeviceInfoList_GetCount(kvCDeviceInfoList list) {
  record("kvCDeviceInfoList_GetCount");
  // The list must be a handle from makeInfoList; null is not checked.
  return static_cast<int64_t>(reinterpret_cast<InfoList*>(list)->entries.size());
}
FAKE_KESTREL_API kvCDeviceInfo kvCDeviceInfoList_GetDeviceInfo(kvCDeviceInfoList list, int32_t index) {
  record("kvCDeviceInfoList_GetDeviceInfo");
  // at() throws for an index outside the list. A negative index becomes a huge unsigned number, so
  // -1 is caught as well.
  return reinterpret_cast<kvCDeviceInfo>(
      &reinterpret_cast<InfoList*>(list)->entries.at(static_cast<std::size_t>(index)));
}
FAKE_KESTREL_API kvCString kvCDeviceInfo_GetID(kvCDeviceInfo info) {
  record("kvCDeviceInfo_GetID");
  // Makes a new string at each call, so reading an id twice leaves the caller two strings to free.
  return makeString(reinterpret_cast<InfoEntry*>(info)->id);
}
FAKE_KESTREL_API kvCString kvCDeviceInfo_GetName(kvCDeviceInfo info) {
  record("kvCDeviceInfo_GetName");
  return makeString(reinterpret_cast<InfoEntry*>(info)->name);
}
FAKE_KESTREL_API kvCDeviceType kvCDeviceInfo_GetType(kvCDeviceInfo info) {
  record("kvCDeviceInfo_GetType");
  return reinterpret_cast<InfoEntry*>(info)->type;
}
FAKE_KESTREL_API int64_t kvCResistances_GetCount(const kvCResistances* r) {
  record("kvCResistances_GetCount");
  return static_cast<int64_t>(reinterpret_cast<const std::vector<ResistanceEntry>*>(r)->size());
}
FAKE_KESTREL_API kvCString kvCResistances_GetChannelName(const kvCResistances* r, int32_t index) {
  record("kvCResistances_GetChannelName");
  // The name is copied into a string that the caller has to free, and an index out of range
  // throws.
  return makeString(
      reinterpret_cast<const std::vector<ResistanceEntry>*>(r)->at(static_cast<std::size_t>(index)).channel);
}
FAKE_KESTREL_API float kvCResistances_GetValue(const kvCResistances* r, int32_t index) {
  record("kvCResistances_GetValue");
  // Returned by value, so unlike the channel name there is nothing to free.
  return reinterpret_cast<const std::vector<ResistanceEntry>*>(r)->at(static_cast<std::size_t>(index)).value;
}

// ---- Session ----
FAKE_KESTREL_API void kvCSession_Start(kvCSession) { record("kvCSession_Start"); }
FAKE_KESTREL_API void kvCSession_Stop(kvCSession) { record("kvCSession_Stop"); }
FAKE_KESTREL_API void kvCSession_Destroy(kvCSession) { record("kvCSession_Destroy"); }
FAKE_KESTREL_API kvCString kvCSession_GetSessionUUID(kvCSession) {
  record("kvCSession_GetSessionUUID");
  // Sessions share this one default id. A test that needs two different ids calls setText between
  // the reads.
  return handOut("kvCSession_GetSessionUUID", "00000000-0000-1000-8000-000000000001");
}
FAKE_KESTREL_API kvCSessionDelegated* kvCSession_GetOnSessionStartedEvent(kvCSession s) {
  return event<kvCSessionDelegated>(s, "kvCSession_GetOnSessionStartedEvent");
}
FAKE_KESTREL_API kvCSessionDelegated* kvCSession_GetOnSessionStoppedEvent(kvCSession s) {
  return event<kvCSessionDelegated>(s, "kvCSession_GetOnSessionStoppedEvent");
}
FAKE_KESTREL_API kvCSessionDelegateSessionErrord* kvCSession_GetOnErrorEvent(kvCSession s) {
  return event<kvCSessionDelegateSessionErrord>(s, "kvCSession_GetOnErrorEvent");
}
// Serves the started and the stopped event alike; the slot behind the pointer tells them apart.
FAKE_KESTREL_API void kvCSessionDelegate_Set(kvCSessionDelegated* e, kvCSessionDelegate fn) {
  install(e, fn, "kvCSessionDelegate_Set");
}
FAKE_KESTREL_API void kvCSessionDelegateSessionError_Set(kvCSessionDelegateSessionErrord* e,
                                                         kvCSessionDelegateSessionError fn) {
  install(e, fn, "kvCSessionDelegateSessionError_Set");
}

// ---- Calibrator ----
FAKE_KESTREL_API kvCNFBCalibrator kvCNFBCalibrator_CreateOrGet(kvCSession) {
  record("kvCNFBCalibrator_CreateOrGet");
  // Each call without a forced result makes another calibrator, so callbacks belong to the handle
  // they were installed on.
  return newObject<kvCNFBCalibrator>("kvCNFBCalibrator_CreateOrGet");
}
FAKE_KESTREL_API void kvCNFBCalibrator_CalibrateIndividualNFBQuick(kvCNFBCalibrator, kvCStatusCode* status) {
  record("kvCNFBCalibrator_CalibrateIndividualNFBQuick");
  // The export returns nothing, so the forced result travels through the status: setResult with 5
  // makes the caller see status 5.
  if (status) *status = resultOr("kvCNFBCalibrator_CalibrateIndividualNFBQuick", 0);
}
FAKE_KESTREL_API bool kvCNFBCalibrator_IsReady(kvCNFBCalibrator) {
  record("kvCNFBCalibrator_IsReady");
  // Ready by default, so a test that wants the application to wait for the ready event forces 0
  // first.
  return resultOr("kvCNFBCalibrator_IsReady", 1) != 0;
}
FAKE_KESTREL_API bool kvCNFBCalibrator_IsCalibrated(kvCNFBCalibrator) {
  record("kvCNFBCalibrator_IsCalibrated");
  // Independent of the calibration call above: it is true from the start unless a test forces 0.
  return resultOr("kvCNFBCalibrator_IsCalibrated", 1) != 0;
}
FAKE_KESTREL_API kvCNFBCalibratorDelegateReadyToCalibrated* kvCNFBCalibrator_GetOnReadyToCalibrate(kvCNFBCalibrator c) {
  return event<kvCNFBCalibratorDelegateReadyToCalibrated>(c, "kvCNFBCalibrator_GetOnReadyToCalibrate");
}
FAKE_KESTREL_API kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged*
kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent(kvCNFBCalibrator c) {
  return event<kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged>(
      c, "kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent");
}
FAKE_KESTREL_API kvCNFBCalibratorDelegateIndividualNFBCalibratedd* kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent(
    kvCNFBCalibrator c) {
  return event<kvCNFBCalibratorDelegateIndividualNFBCalibratedd>(c,
                                                                 "kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent");
}
FAKE_KESTREL_API void kvCNFBCalibratorDelegateReadyToCalibrate_Set(kvCNFBCalibratorDelegateReadyToCalibrated* e,
                                                                   kvCNFBCalibratorDelegate fn) {
  install(e, fn, "kvCNFBCalibratorDelegateReadyToCalibrate_Set");
}
FAKE_KESTREL_API void kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibratedd* e, kvCNFBCalibratorDelegateIndividualNFBCalibrated fn) {
  install(e, fn, "kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set");
}

// ---- NFB classifier ----
FAKE_KESTREL_API kvCNFB kvCNFB_Create(kvCSession) {
  record("kvCNFB_Create");
  return newObject<kvCNFB>("kvCNFB_Create");
}
FAKE_KESTREL_API void kvCNFB_Destroy(kvCNFB) { record("kvCNFB_Destroy"); }
FAKE_KESTREL_API int32_t kvCNFB_Initialize(kvCNFB) {
  record("kvCNFB_Initialize");
  // Success by default. The initialized event does not follow by itself, so a test calls or queues
  // the installed callback.
  return resultOr("kvCNFB_Initialize", 0);
}
FAKE_KESTREL_API int32_t kvCNFB_Train(kvCNFB) {
  record("kvCNFB_Train");
  return resultOr("kvCNFB_Train", 0);
}
FAKE_KESTREL_API int32_t kvCNFB_AddFeedbackFunction(kvCNFB, const char* formula) {
  record("kvCNFB_AddFeedbackFunction", formula);
  // Adds the formula to the log entry that record() has just made, so the formula "x" is logged as
  // "kvCNFB_AddFeedbackFunction:x". This shows the order in which several formulas were added,
  // while calls() still counts them under the plain name. It has to follow record() directly,
  // because it changes the last entry.
  state().log.back() += std::string(":") + (formula ? formula : "");
  return resultOr("kvCNFB_AddFeedbackFunction", 0);
}
FAKE_KESTREL_API bool kvCNFB_IsInitialized(kvCNFB) {
  // A forced 0 shows the caller a classifier whose initialization is still pending.
  record("kvCNFB_IsInitialized");
  return resultOr("kvCNFB_IsInitialized", 1) != 0;
}
FAKE_KESTREL_API kvCNFBDelegated* kvCNFB_GetOnInitializedEvent(kvCNFB n) {
  return event<kvCNFBDelegated>(n, "kvCNFB_GetOnInitializedEvent");
}
FAKE_KESTREL_API kvCNFBDelegated* kvCNFB_GetOnModelTrainedEvent(kvCNFB n) {
  return event<kvCNFBDelegated>(n, "kvCNFB_GetOnModelTrainedEvent");
}
FAKE_KESTREL_API kvCNFBDelegateNFBUserStated* kvCNFB_GetOnUserStateChangedEvent(kvCNFB n) {
  return event<kvCNFBDelegateNFBUserStated>(n, "kvCNFB_GetOnUserStateChangedEvent");
}
FAKE_KESTREL_API kvCNFBDelegateStringd* kvCNFB_GetOnErrorEvent(kvCNFB n) {
  return event<kvCNFBDelegateStringd>(n, "kvCNFB_GetOnErrorEvent");
}
// Shared by the initialized and the trained event, so their order in the log is seen from the
// getter calls before it.
FAKE_KESTREL_API void kvCNFBDelegate_Set(kvCNFBDelegated* e, kvCNFBDelegate fn) {
  install(e, fn, "kvCNFBDelegate_Set");
}
FAKE_KESTREL_API void kvCNFBDelegateNFBUserState_Set(kvCNFBDelegateNFBUserStated* e, kvCNFBDelegateNFBUserState fn) {
  install(e, fn, "kvCNFBDelegateNFBUserState_Set");
}
FAKE_KESTREL_API void kvCNFBDelegateString_Set(kvCNFBDelegateStringd* e, kvCNFBDelegateString fn) {
  install(e, fn, "kvCNFBDelegateString_Set");
}

// ---- Emotions ----
FAKE_KESTREL_API kvCEmotions kvCEmotions_Create(kvCSession, double, double) {
  // The two numbers are not recorded, so a test cannot check them through this fake.
  record("kvCEmotions_Create");
  return newObject<kvCEmotions>("kvCEmotions_Create");
}
FAKE_KESTREL_API void kvCEmotions_Destroy(kvCEmotions) { record("kvCEmotions_Destroy"); }
FAKE_KESTREL_API int32_t kvCEmotions_Initialize(kvCEmotions, const char* text) {
  record("kvCEmotions_Initialize", text);
  // Fixed at 0: setResult has no effect on this export or on kvCEmotions_StartCalibration.
  return 0;
}
FAKE_KESTREL_API int32_t kvCEmotions_StartCalibration(kvCEmotions) {
  record("kvCEmotions_StartCalibration");
  return 0;
}
FAKE_KESTREL_API kvCEmotionsDelegateEmotionalStatesUpdated* kvCEmotions_GetOnEmotionalStatesUpdateEvent(kvCEmotions e) {
  return event<kvCEmotionsDelegateEmotionalStatesUpdated>(e, "kvCEmotions_GetOnEmotionalStatesUpdateEvent");
}
FAKE_KESTREL_API void kvCEmotionsDelegateEmotionalStatesUpdate_Set(kvCEmotionsDelegateEmotionalStatesUpdated* e,
                                                                   kvCEmotionsDelegateEmotionalStatesUpdate fn) {
  install(e, fn, "kvCEmotionsDelegateEmotionalStatesUpdate_Set");
}

// ---- Cardio ----
FAKE_KESTREL_API kvCCardio kvCCardio_Create(kvCSession) {
  record("kvCCardio_Create");
  return newObject<kvCCardio>("kvCCardio_Create");
}
FAKE_KESTREL_API void kvCCardio_Destroy(kvCCardio) { record("kvCCardio_Destroy"); }
FAKE_KESTREL_API void kvCCardio_Initialize(kvCCardio) { record("kvCCardio_Initialize"); }
FAKE_KESTREL_API kvCCardioIndexesDelegated* kvCCardio_GetOnIndexesUpdateEvent(kvCCardio c) {
  return event<kvCCardioIndexesDelegated>(c, "kvCCardio_GetOnIndexesUpdateEvent");
}
FAKE_KESTREL_API void kvCCardioDelegateIndexesUpdate_Set(kvCCardioIndexesDelegated* e,
                                                         kvCCardioDelegateIndexesUpdate fn) {
  install(e, fn, "kvCCardioDelegateIndexesUpdate_Set");
}

// ---- Productivity metrics ----
FAKE_KESTREL_API kvCNFBMetricsProductivity kvCNFBMetricsProductivity_Create(kvCSession, const char* logFolder, double,
                                                                            double, double, kvCStatusCode* status) {
  // Of the arguments, the log folder alone is kept, as the last text under this name.
  record("kvCNFBMetricsProductivity_Create", logFolder);
  if (status) *status = 0;
  return newObject<kvCNFBMetricsProductivity>("kvCNFBMetricsProductivity_Create");
}
FAKE_KESTREL_API void kvCNFBMetricsProductivity_Destroy(kvCNFBMetricsProductivity) {
  record("kvCNFBMetricsProductivity_Destroy");
}
FAKE_KESTREL_API void kvCNFBMetricsProductivity_InitializeNFB(kvCNFBMetricsProductivity, const char* text,
                                                              kvCStatusCode*) {
  record("kvCNFBMetricsProductivity_InitializeNFB", text);
}
FAKE_KESTREL_API void kvCNFBMetricsProductivity_ResetAccumulatedFatigue(kvCNFBMetricsProductivity,
                                                                        kvCStatusCode* status) {
  record("kvCNFBMetricsProductivity_ResetAccumulatedFatigue");
  // Reports success whatever was forced, and no event follows the reset.
  if (status) *status = 0;
}
// #getter turns the export's name into the text used as log entry and slot key, so the two cannot
// drift apart as they could when typed by hand.
#define FAKE_METRICS_EVENT(Type, getter) \
  FAKE_KESTREL_API Type* getter(kvCNFBMetricsProductivity m) { return event<Type>(m, #getter); }
// The five update periods share one event type and one setter, so the getter's name is what
// separates their slots. A test that plays the 5 minute update looks up
// "kvCNFBMetricsProductivity_GetOnUpdateEvent_5min".
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivity_GetOnUpdateEvent_1min)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivity_GetOnUpdateEvent_5min)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivity_GetOnUpdateEvent_15min)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivity_GetOnUpdateEvent_30min)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivity_GetOnUpdateEvent_60min)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityValuesDelegated, kvCNFBMetricsProductivity_GetOnProductivityValuesEvent)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityIndividualDelegated, kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated,
                   kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityCalibratedDelegated, kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityTrainingInfoDelegated, kvCNFBMetricsProductivity_GetOnTrainingInfoEvent)
FAKE_METRICS_EVENT(kvCNFBMetricsProductivityArtifactsDelegated, kvCNFBMetricsProductivity_GetOnArtifactsEvent)
#undef FAKE_METRICS_EVENT
#define FAKE_METRICS_SET(Type, Fn, installer) \
  FAKE_KESTREL_API void installer(Type* e, Fn fn) { install(e, fn, #installer); }
FAKE_METRICS_SET(kvCNFBMetricsProductivityEventDelegated, kvCNFBMetricsProductivityDelegateFloat,
                 kvCNFBMetricsProductivity_UpdateEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityValuesDelegated, kvCNFBMetricsProductivityDelegateValues,
                 kvCNFBMetricsProductivity_ValuesEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityIndividualDelegated, kvCNFBMetricsProductivityDelegateIndividual,
                 kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated,
                 kvCNFBMetricsProductivityDelegateBaselines,
                 kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityCalibratedDelegated, kvCNFBMetricsProductivityDelegate,
                 kvCNFBMetricsProductivity_CalibratedEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityTrainingInfoDelegated, kvCNFBMetricsProductivityDelegateTrainingInfo,
                 kvCNFBMetricsProductivity_TrainingInfoEvent_Set)
FAKE_METRICS_SET(kvCNFBMetricsProductivityArtifactsDelegated, kvCNFBMetricsProductivityDelegateArtifacts,
                 kvCNFBMetricsProductivity_ArtifactsEvent_Set)
#undef FAKE_METRICS_SET

}  // extern "C"
