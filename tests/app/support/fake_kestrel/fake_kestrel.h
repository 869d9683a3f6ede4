#pragma once

// Controls of the fake libKestrelClient.so that the binding's tests load in place of
// the library. The fake exports every function the application binds, written from
// the flat header: objects are heap cells whose addresses are the handles, each event
// getter returns a cell of its owner, and each installer stores the callback there.
// Notifications never run on their own: a test queues them, and the next
// kvCClient_Update runs the queue in order; while one is queued the client's event
// descriptor is readable. Calls, texts and string objects are counted.
// The build also makes a copy without kvCClient_SetAppVersion (FAKE_KESTREL_LACKS_SET_APP_VERSION).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/client/kestrel_c.h"

#define FAKE_KESTREL_API __attribute__((visibility("default")))

namespace fake_kestrel {

struct InfoEntry {
  std::string id;
  std::string name;
  std::int32_t type = 0;
};

struct ResistanceEntry {
  std::string channel;
  float value = 0;
};

// Forgets every object, result, count and queued notification.
FAKE_KESTREL_API void reset();
// Runs `notification` inside the next kvCClient_Update (of any client).
FAKE_KESTREL_API void queue(std::function<void()> notification);
// The next results of `function` (an export name): a handle value (0 for none), a
// call result, a flag. Without one the fake makes a new object or answers 0 / true.
FAKE_KESTREL_API void setResult(const std::string& function, std::int64_t value);
FAKE_KESTREL_API void clearResult(const std::string& function);
// How often `function` was called; the last text argument it received.
FAKE_KESTREL_API int calls(const std::string& function);
FAKE_KESTREL_API std::string lastText(const std::string& function);
// The order of the calls, as export names.
FAKE_KESTREL_API std::vector<std::string> callLog();
// String objects made and freed.
FAKE_KESTREL_API int stringsMade();
FAKE_KESTREL_API int stringsFreed();
// Texts the fake hands out: the session identifier, the firmware version, the version.
FAKE_KESTREL_API void setText(const std::string& function, const std::string& text);
// The record kvCDevice_GetInfo gives for every device.
FAKE_KESTREL_API void setDeviceInfo(InfoEntry entry);
// The callback installed on `event` (the event getter's export name) of `owner`, or null.
FAKE_KESTREL_API void* callback(const void* owner, const std::string& event);
// Data handles for a notification, valid until reset().
FAKE_KESTREL_API kvCDeviceInfoList makeInfoList(std::vector<InfoEntry> entries);
FAKE_KESTREL_API const kvCResistances* makeResistances(std::vector<ResistanceEntry> entries);

// The callback of `event` on `owner` as its type; null when none is installed.
template <typename Fn>
Fn callbackAs(const void* owner, const std::string& event) {
  return reinterpret_cast<Fn>(callback(owner, event));
}

}  // namespace fake_kestrel
