#pragma once

// What every flat function shares: the registry of the handles the library
// handed out, the lookups that turn a handle back into its object (refusing
// NULL, ended and foreign pointers), the boundary that stops every exception,
// and the installer that wraps a flat callback into an event handler.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "Include/Core/export.h"
#include "client/core_private.h"
#include "client/kestrel_c.h"

// Moves the string's characters into a new library string (no copy of the
// characters); the source is left empty. Never throws: NULL when out of memory.
KESTREL_EXPORT kvCString CStr_To_kvCString(std::string text);

namespace kestrel::client {
class ClientPrivate;
class DeviceLocatorPrivate;
class DevicePrivate;
class SessionPrivate;
class NFBCalibratorPrivate;
class ClassificationPrivate;
}  // namespace kestrel::client

namespace kestrel::client::flat {

// The kinds of handle the registry keeps. Objects owned by a client or a
// session (locator, device, sessions, calibrator) are not kept: they are found
// through their live owner.
enum class Kind : std::uint8_t {
  String,
  Client,
  Classifier,
  Metrics,
  Baseline,
  DeviceList,
  EEGData,
  PPGData,
  MEMSData,
  Resistances,
};

// Thread-safe; every call is cheap.
void Register(Kind kind, const void* handle, const void* owner = nullptr);
void Unregister(Kind kind, const void* handle);
bool IsRegistered(Kind kind, const void* handle);
// Every registered handle of a kind.
std::vector<const void*> Registered(Kind kind);
// The owner recorded with a registered handle (a classifier's session), or null.
const void* OwnerOf(Kind kind, const void* handle);

// Registers a data object for the length of one callback.
class ScopedData {
 public:
  ScopedData(Kind kind, const void* data) : kind_(kind), data_(data) { Register(kind, data); }
  ~ScopedData() { Unregister(kind_, data_); }
  ScopedData(const ScopedData&) = delete;
  ScopedData& operator=(const ScopedData&) = delete;

 private:
  Kind kind_;
  const void* data_;
};

// Handle lookups: the live object, or null for NULL, ended and foreign handles.
ClientPrivate* FindClient(const void* handle);
DeviceLocatorPrivate* FindLocator(const void* handle);
DevicePrivate* FindDevice(const void* handle);
SessionPrivate* FindSession(const void* handle);
NFBCalibratorPrivate* FindCalibrator(const void* handle);
// A classifier registered with its session and still in that session under `id`.
ClassificationPrivate* FindClassifier(const void* handle, std::int32_t id);
// Unregisters the handles of classifiers that have ended with their session.
void ForgetEndedClassifiers();
// Calls visit(client) for every live client; stops at the first that returns true.
void ForEachClient(const std::function<bool(ClientPrivate&)>& visit);
// The same for every session of every live client.
void ForEachSession(const std::function<bool(SessionPrivate&)>& visit);

// The event among `events` of a live owner whose address is `handle`, or null.
template <class Owner, class Event>
Event* FindEvent(const void* handle, Owner* owner, std::initializer_list<Event Owner::*> events) {
  if (owner == nullptr || handle == nullptr) {
    return nullptr;
  }
  for (auto member : events) {
    if (static_cast<const void*>(&(owner->*member)) == handle) {
      return &(owner->*member);
    }
  }
  return nullptr;
}

// The failure raised inside a flat function for a refused handle or index.
class RefusedArgument : public std::exception {
 public:
  explicit RefusedArgument(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

[[noreturn]] void Refuse(const char* what);

// Returns the object or raises RefusedArgument("invalid handle").
template <class T>
T& Checked(T* object) {
  if (object == nullptr) {
    Refuse("invalid handle");
  }
  return *object;
}
// Raises RefusedArgument("index out of range") unless 0 <= index < count.
void CheckIndex(std::int64_t index, std::size_t count);

// The state of one call with a handler: where its failure is logged and
// which status it writes.
struct Call {
  const char* name;
  kvCStatusCode* status = nullptr;
  spdlog::logger* logger = nullptr;   // set once the owner is known; else the default logger
  bool log = true;                    // false for the silent handlers
  bool keepStatus = false;            // the failure leaves the status written before
  bool notCalibratedWrites5 = false;  // "NFB has not been calibrated" writes 5, other texts 99
  const char* message = nullptr;      // a log text of its own with one placeholder, instead of "<name> error: {}"
  void Write(kvCStatusCode value) const {
    if (status != nullptr) {
      *status = value;
    }
  }
};

// Logs "<name> error: <text>" (unless silent) and writes the failure status.
void Fail(Call& call, std::string_view text) noexcept;

// A function with a handler: runs body(call); any exception is logged, the
// status written and `failure` returned.
template <class R, class Body>
R Handled(Call call, R failure, Body&& body) noexcept {
  try {
    return body(call);
  } catch (const std::exception& e) {
    Fail(call, e.what());
  } catch (...) {
    Fail(call, "unknown exception");
  }
  return failure;
}

template <class Body>
void Handled(Call call, Body&& body) noexcept {
  try {
    body(call);
  } catch (const std::exception& e) {
    Fail(call, e.what());
  } catch (...) {
    Fail(call, "unknown exception");
  }
}

// A function without a handler: any exception, a refused handle included,
// gives `failure` silently.
template <class R, class Body>
R Silent(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <class Body>
void Silent(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Puts a flat callback on an event: `wrap(fn)` gives the handler that converts
// the event's arguments and calls fn; a NULL fn puts the no-op back. On a
// PrePostDelegate the install hook runs whatever fn is.
template <class Event, class Fn, class Wrap>
void Install(Event& event, Fn fn, Wrap&& wrap) {
  using Handler = typename Event::Handler;
  event.Set(fn != nullptr ? Handler(wrap(fn)) : Handler());
}

// A flat time in milliseconds since 1970 as a system-clock time point (ms × 10 000 ticks).
std::chrono::system_clock::time_point FromMilliseconds(std::int64_t milliseconds);

// The text of a possibly NULL argument.
inline std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The handle form of a library object.
template <class Handle, class T>
Handle ToHandle(T* object) {
  return reinterpret_cast<Handle>(const_cast<std::remove_const_t<T>*>(object));
}

}  // namespace kestrel::client::flat
