/*
 * Keeps one process-wide table of handles by kind and turns the raw pointers that C callers pass
 * back into live objects. Strings, clients and callback data are looked up in the table itself;
 * locators, devices, sessions and calibrators are found by walking the registered clients and
 * comparing addresses, so an unknown pointer is compared and not dereferenced. A classifier needs
 * both steps: its table entry names a session, and that session must still be live and still hold
 * it. The mutex covers single table operations, not later use of the object found. Failures caught
 * at the C boundary end in Fail, which writes the status and then logs.
 */
#include "client/kvc_common.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/classification_private.h"
#include "client/client_private.h"
#include "client/device_locator_private.h"
#include "client/device_private.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"

// The library string: one UTF-8 text with its length and terminating NUL.
struct kvCStringd {
  std::string text;
};

kvCString CStr_To_kvCString(std::string text) {
  auto* string = new (std::nothrow) kvCStringd{};
  if (string == nullptr) {
    return nullptr;
  }
  string->text = std::move(text);
  kestrel::client::flat::Register(kestrel::client::flat::Kind::String, string);
  return string;
}

extern "C" {

// The characters belong to the string object, so the pointer is good only until kvCString_Free is
// called on it.
const char* kvCString_CStr(kvCString s) {
  using namespace kestrel::client::flat;
  return Silent<const char*>(
      nullptr, [&]() -> const char* { return IsRegistered(Kind::String, s) ? s->text.c_str() : nullptr; });
}

void kvCString_Free(kvCString s) {
  using namespace kestrel::client::flat;
  Silent([&] {
    // A pointer that is not in the table, NULL included, is left alone. The entry goes before the
    // object, so no lookup can match an address already deleted.
    if (IsRegistered(Kind::String, s)) {
      Unregister(Kind::String, s);
      delete s;
    }
  });
}

}  // extern "C"

namespace kestrel::client::flat {

namespace {

struct Registry {
  std::mutex mutex;
  // handle -> owner, per kind; a data object may be registered more than once
  // (a callback inside a callback), hence the counts.
  std::map<Kind, std::unordered_map<const void*, std::pair<const void*, int>>> handles;
};

// Built on first use, which the language makes thread-safe, so registration also works during
// static initialisation.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void Register(Kind kind, const void* handle, const void* owner) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A new entry starts as a null owner with count 0, so the first registration makes it 1. A
  // repeated one raises the count and replaces the owner.
  auto& entry = registry.handles[kind][handle];
  entry.first = owner;
  ++entry.second;
}

void Unregister(Kind kind, const void* handle) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto& table = registry.handles[kind];
  const auto found = table.find(handle);
  // Only the last release erases: after two registrations the first call leaves 1 and the handle
  // stays valid, the second reaches 0. Unknown handles are ignored.
  if (found != table.end() && --found->second.second <= 0) {
    table.erase(found);
  }
}

bool IsRegistered(Kind kind, const void* handle) {
  if (handle == nullptr) {
    return false;
  }
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Indexing adds an empty table for a kind not seen before, so even this lookup may write and
  // needs the lock.
  const auto& table = registry.handles[kind];
  return table.contains(handle);
}

// Returns a copy, so callers can loop over it and call Register or Unregister; the mutex is not
// recursive, and holding it during such a loop would deadlock.
std::vector<const void*> Registered(Kind kind) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<const void*> handles;
  for (const auto& [handle, entry] : registry.handles[kind]) {
    handles.push_back(handle);
  }
  return handles;
}

// Null means either an unknown handle or one registered without an owner.
const void* OwnerOf(Kind kind, const void* handle) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto& table = registry.handles[kind];
  const auto found = table.find(handle);
  return found != table.end() ? found->second.first : nullptr;
}

namespace {

std::vector<ClientPrivate*> LiveClients() {
  std::vector<ClientPrivate*> clients;
  for (const auto* handle : Registered(Kind::Client)) {
    clients.push_back(static_cast<ClientPrivate*>(const_cast<void*>(handle)));
  }
  return clients;
}

}  // namespace

// Works on a snapshot with the registry unlocked, so a visitor may use the registry itself. The
// order of clients is unspecified.
void ForEachClient(const std::function<bool(ClientPrivate&)>& visit) {
  for (auto* client : LiveClients()) {
    if (visit(*client)) {
      return;
    }
  }
}

void ForEachSession(const std::function<bool(SessionPrivate&)>& visit) {
  bool done = false;
  ForEachClient([&](ClientPrivate& client) {
    for (const auto& session : client.GetSessions()) {
      if (visit(*session)) {
        // The break leaves only this client's sessions; returning the flag below stops the outer
        // walk too.
        done = true;
        break;
      }
    }
    return done;
  });
}

ClientPrivate* FindClient(const void* handle) {
  return IsRegistered(Kind::Client, handle) ? static_cast<ClientPrivate*>(const_cast<void*>(handle)) : nullptr;
}

DeviceLocatorPrivate* FindLocator(const void* handle) {
  DeviceLocatorPrivate* found = nullptr;
  if (handle != nullptr) {
    ForEachClient([&](ClientPrivate& client) {
      if (client.GetDeviceLocator() == handle) {
        found = client.GetDeviceLocator();
      }
      return found != nullptr;
    });
  }
  return found;
}

DevicePrivate* FindDevice(const void* handle) {
  DevicePrivate* found = nullptr;
  if (handle != nullptr) {
    ForEachClient([&](ClientPrivate& client) {
      if (client.GetDevice() == handle) {
        found = client.GetDevice();
      }
      return found != nullptr;
    });
  }
  return found;
}

SessionPrivate* FindSession(const void* handle) {
  SessionPrivate* found = nullptr;
  if (handle != nullptr) {
    ForEachSession([&](SessionPrivate& session) {
      if (&session == handle) {
        found = &session;
      }
      return found != nullptr;
    });
  }
  return found;
}

NFBCalibratorPrivate* FindCalibrator(const void* handle) {
  NFBCalibratorPrivate* found = nullptr;
  if (handle != nullptr) {
    ForEachSession([&](SessionPrivate& session) {
      if (session.GetCalibrator() == handle) {
        found = session.GetCalibrator();
      }
      return found != nullptr;
    });
  }
  return found;
}

ClassificationPrivate* FindClassifier(const void* handle, std::int32_t id) {
  if (!IsRegistered(Kind::Classifier, handle)) {
    return nullptr;
  }
  // Only a look: a handle of another family, or of a classifier whose session
  // has ended, is refused here and left as it is.
  auto* session = FindSession(OwnerOf(Kind::Classifier, handle));
  return session != nullptr ? session->FindClassifier(handle, static_cast<transport::InterfaceID>(id)) : nullptr;
}

void ForgetEndedClassifiers() {
  for (const auto* handle : Registered(Kind::Classifier)) {
    auto* session = FindSession(OwnerOf(Kind::Classifier, handle));
    if (session == nullptr || !session->HoldsClassifier(handle)) {
      // A handle may have been registered several times and each call drops one count, so this
      // repeats until the entry is gone.
      while (IsRegistered(Kind::Classifier, handle)) {
        Unregister(Kind::Classifier, handle);
      }
    }
  }
}

// RefusedArgument stores the pointer, not a copy, so pass text that outlives the exception, such
// as a literal.
void Refuse(const char* what) { throw RefusedArgument(what); }

// With count 3, indices 0 to 2 pass while -1 and 3 raise; with count 0 nothing passes.
void CheckIndex(std::int64_t index, std::size_t count) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= count) {
    Refuse("index out of range");
  }
}

void Fail(Call& call, std::string_view text) noexcept {
  try {
    // The status comes before the logging, so a failing logger cannot lose it.
    if (!call.keepStatus) {
      // The match is on the exact text: rewording that exception message would turn the status
      // into the general failure.
      call.Write(call.notCalibratedWrites5 && text == "NFB has not been calibrated" ? kvCStatusNotCalibrated
                                                                                    : kvCStatusFailure);
    }
    if (!call.log) {
      return;
    }
    const auto line = call.message != nullptr ? fmt::format(fmt::runtime(call.message), text)
                                              : fmt::format("{} error: {}", call.name, text);
    if (call.logger != nullptr) {
      // The line goes in as an argument, so braces in an error text are not read as placeholders.
      call.logger->error("{}", line);
    } else if (auto logger = spdlog::default_logger()) {
      logger->error("{}", line);
    }
  } catch (...) {
    // Logging itself failed: nothing more can be reported.
  }
}

}  // namespace kestrel::client::flat
