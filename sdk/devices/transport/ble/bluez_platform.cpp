/*
 * Serves the BLE platform interfaces from BlueZ over D-Bus. The core mirrors BlueZ's object tree:
 * one GetManagedObjects read fills it, and signal handlers on the bus thread then keep it current.
 * Those handlers change the mirror under the core's mutex, wake waiting threads, and post jobs to
 * the event thread, where watchers and registries call the user's handlers. Lookups of adapters,
 * devices and properties read the mirror without a bus call, so catchUp exists for callers that
 * need pending signals handled first. The core must be started before use, and its shutdown ends
 * both threads.
 */
#include "devices/transport/ble/bluez_platform.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "devices/transport/ble/ble_texts.h"
#include "devices/transport/ble/bluez_core.h"

namespace TsDevice::BLE::Bluez {

using Platform::Advertisement;
using Platform::Bytes;
using Platform::EventToken;
using Platform::HandlerRegistry;
using Platform::PlatformError;
using Platform::WatcherStatus;

namespace {

// Bounds on what the air sends through BlueZ: a name is at most 248 bytes, one
// data field at most what one advertising set can carry, and a device lists
// few entries.
constexpr std::size_t kNameLimit = 248;
constexpr std::size_t kFieldLimit = 255;
constexpr std::size_t kEntryLimit = 32;

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string utf16FromUtf8(std::string_view text) {
  // Each step either decodes one whole sequence or emits one U+FFFD and moves on by a single byte,
  // so a broken sequence can yield several replacement characters, and decoding resumes at the
  // next valid lead byte.
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t point = 0xFFFD;
    std::size_t length = 1;
    // The value 4 marks a byte that cannot start a sequence: continuation bytes, 0xC0 and 0xC1
    // (which could only begin overlong forms), and 0xF5 upwards, which would exceed U+10FFFF.
    const std::size_t extra = lead < 0x80   ? 0
                              : lead < 0xC2 ? 4
                              : lead < 0xE0 ? 1
                              : lead < 0xF0 ? 2
                              : lead < 0xF5 ? 3
                                            : 4;
    if (extra == 0) {
      point = lead;
    } else if (extra < 4 && i + extra < text.size()) {
      // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two
      // or three continuation bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      std::uint32_t value = lead & (0x3F >> extra);
      bool valid = true;
      for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = valid && (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      // The minimum rejects overlong forms that the lead byte alone does not reveal, such as E0 80
      // 80, and the test below also refuses surrogates, which have no valid UTF-8 form.
      const std::uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
      if (valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        point = value;
        length = extra + 1;
      }
    }
    // Points beyond the basic plane need a surrogate pair. U+1F600 becomes 0xF600 after the
    // subtraction; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(point));
    }
    i += length;
  }
  return out;
}

// Cuts an oversized field to the limit rather than dropping it, so the start of the data still
// reaches the handlers.
Bytes bounded(Bytes bytes) {
  if (bytes.size() > kFieldLimit) bytes.resize(kFieldLimit);
  return bytes;
}

// A variant of another type yields nullopt instead of an exception, so callers skip that one entry
// and keep the rest of the advertisement.
std::optional<Bytes> bytesOf(const sdbus::Variant& variant) {
  try {
    if (variant.containsValueOfType<std::vector<std::uint8_t>>())
      return bounded(variant.get<std::vector<std::uint8_t>>());
  } catch (const sdbus::Error&) {
  }
  return std::nullopt;
}

// A service data section in the advertisement's own form: the UUID in its
// shortest form, little-endian, then the data.
std::optional<Platform::DataSection> serviceDataSection(const std::string& uuid, Bytes data) {
  Platform::Guid guid;
  // The UUID text comes from outside; a malformed one costs just this section, since the caller
  // skips nullopt.
  try {
    guid = Platform::guidFromText(uuid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  static const Platform::Guid base = Platform::guidFromText("00000000-0000-1000-8000-00805f9b34fb");
  Platform::DataSection section;
  // A UUID that matches the Bluetooth base in all but data1 can be shortened.
  // 0000180f-0000-1000-8000-00805f9b34fb becomes the bytes 0F 18; a data1 above 0xFFFF needs four
  // bytes, and a UUID off the base needs all sixteen.
  if (guid.data2 == base.data2 && guid.data3 == base.data3 && guid.data4 == base.data4) {
    if (guid.data1 <= 0xFFFF) {
      section.dataType = 0x16;
      section.data = {static_cast<std::uint8_t>(guid.data1), static_cast<std::uint8_t>(guid.data1 >> 8)};
    } else {
      section.dataType = 0x20;
      for (int shift = 0; shift < 32; shift += 8)
        section.data.push_back(static_cast<std::uint8_t>(guid.data1 >> shift));
    }
  } else {
    section.dataType = 0x21;
    // The 128-bit form is the textual byte order reversed, hence data4 from its end first, then
    // data3, data2 and data1, each low byte first.
    for (auto it = guid.data4.rbegin(); it != guid.data4.rend(); ++it) section.data.push_back(*it);
    section.data.push_back(static_cast<std::uint8_t>(guid.data3));
    section.data.push_back(static_cast<std::uint8_t>(guid.data3 >> 8));
    section.data.push_back(static_cast<std::uint8_t>(guid.data2));
    section.data.push_back(static_cast<std::uint8_t>(guid.data2 >> 8));
    for (int shift = 0; shift < 32; shift += 8) section.data.push_back(static_cast<std::uint8_t>(guid.data1 >> shift));
  }
  section.data.insert(section.data.end(), data.begin(), data.end());
  // The limit covers UUID and data together: with a two-byte UUID, at most 253 bytes of data
  // remain.
  section.data = bounded(std::move(section.data));
  return section;
}

// Both parts come from the other side of the bus, so they are escaped before they enter a log line
// or an exception text.
std::string errorText(const sdbus::Error& error) {
  return escapeForLog(error.getName()) + ": " + escapeForLog(error.getMessage());
}

// Linux accepts at most 15 characters here and leaves the name unchanged for longer ones; the
// result is not checked, as the name serves diagnosis alone.
void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

// Accepts exactly six two-digit hex groups with colons, in either letter case, and puts the first
// group in the highest byte: "00:00:00:00:01:0A" gives 0x10A. Other input gives nullopt.
std::optional<std::uint64_t> addressFromText(const std::string& text) {
  if (text.size() != 17) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    const char c = text[i];
    // The separators sit at indexes 2, 5, 8, 11 and 14; the other twelve positions must hold hex
    // digits.
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
      continue;
    }
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    address = (address << 4) | static_cast<std::uint64_t>(digit);
  }
  return address;
}

std::string guidText(const Platform::Guid& guid) {
  // 32 digits, 4 dashes and the terminating zero. The output is lower case, so a textual
  // comparison needs the other side in lower case as well.
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1, guid.data2,
                guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                guid.data4[6], guid.data4[7]);
  return text;
}

// Builds the report from a device's full property set, not from one update, so a signal that
// carried just a new RSSI still yields the known name, UUIDs and data. Missing or unreadable
// properties leave their field empty, and a missing RSSI becomes 0.
Advertisement advertisementOf(const Properties& device, std::uint64_t address) {
  Advertisement advertisement;
  advertisement.address = address;
  advertisement.rssi = valueOf<std::int16_t>(device, "RSSI").value_or(0);
  if (auto name = valueOf<std::string>(device, "Name")) {
    // The cut counts bytes and may split a character; utf16FromUtf8 then turns the leftover bytes
    // into U+FFFD.
    if (name->size() > kNameLimit) name->resize(kNameLimit);
    advertisement.localName = utf16FromUtf8(*name);
  }
  if (const auto found = device.find("AdvertisingFlags"); found != device.end()) {
    // Only the first byte is used; an empty array leaves the flags unset rather than zero.
    if (const auto flags = bytesOf(found->second); flags && !flags->empty()) advertisement.flags = (*flags)[0];
  }
  if (const auto uuids = valueOf<std::vector<std::string>>(device, "UUIDs")) {
    for (const auto& text : *uuids) {
      // The limit counts accepted entries: a UUID that fails to parse is skipped below and uses up
      // no place.
      if (advertisement.serviceUuids.size() == kEntryLimit) break;
      try {
        advertisement.serviceUuids.push_back(Platform::guidFromText(text));
      } catch (const std::exception&) {
      }
    }
  }
  if (const auto data = valueOf<std::map<std::uint16_t, sdbus::Variant>>(device, "ManufacturerData")) {
    for (const auto& [company, value] : *data) {
      if (advertisement.manufacturerData.size() == kEntryLimit) break;
      if (auto bytes = bytesOf(value)) advertisement.manufacturerData.push_back({company, std::move(*bytes)});
    }
  }
  if (const auto data = valueOf<std::map<std::string, sdbus::Variant>>(device, "ServiceData")) {
    for (const auto& [uuid, value] : *data) {
      if (advertisement.sections.size() == kEntryLimit) break;
      if (auto bytes = bytesOf(value)) {
        if (auto section = serviceDataSection(uuid, std::move(*bytes)))
          advertisement.sections.push_back(std::move(*section));
      }
    }
  }
  if (const auto data = valueOf<std::map<std::uint8_t, sdbus::Variant>>(device, "AdvertisingData")) {
    for (const auto& [type, value] : *data) {
      // Shares its limit with the service data added above: 30 service data sections leave room
      // for two raw ones.
      if (advertisement.sections.size() == kEntryLimit) break;
      if (auto bytes = bytesOf(value)) advertisement.sections.push_back({type, std::move(*bytes)});
    }
  }
  return advertisement;
}

// Sorts BlueZ's error names into three results: refused access, a request the peer or BlueZ
// rejects as such, and, for any other name, an unreachable device. A new name therefore counts as
// a link failure until it is listed here.
std::int32_t gattStatusOf(const sdbus::Error& error) {
  const auto& name = error.getName();
  if (name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized") return Platform::AccessDenied;
  if (name == "org.bluez.Error.InvalidValueLength" || name == "org.bluez.Error.InvalidOffset" ||
      name == "org.bluez.Error.NotSupported" || name == "org.bluez.Error.InvalidArguments") {
    return Platform::ProtocolError;
  }
  // Not connected, time-outs, a vanished object or peer, a lost bus, a failure of the link.
  return Platform::Unreachable;
}

// Maps error names to the numeric pairing results noted beside them. An unlisted name gives 19,
// the general failure.
std::int32_t pairingStatusOf(const sdbus::Error& error) {
  const auto& name = error.getName();
  if (name == "org.bluez.Error.AlreadyExists") return 3;            // AlreadyPaired
  if (name == "org.bluez.Error.ConnectionAttemptFailed") return 4;  // ConnectionRejected
  if (name == "org.bluez.Error.AuthenticationTimeout") return 7;    // AuthenticationTimeout
  // No answer within the call's time limit counts as an authentication timeout, as if BlueZ had
  // reported one itself.
  if (name == "org.freedesktop.DBus.Error.NoReply") return 7;
  if (name == "org.bluez.Error.AuthenticationFailed") return 9;     // AuthenticationFailure
  if (name == "org.bluez.Error.AuthenticationCanceled") return 14;  // PairingCanceled
  if (name == "org.bluez.Error.InProgress") return 15;              // OperationAlreadyInProgress
  if (name == "org.bluez.Error.AuthenticationRejected") return 17;  // RejectedByHandler
  if (name == "org.bluez.Error.NotReady") return 1;                 // NotReadyToPair
  return 19;                                                        // Failed
}

PlatformError platformErrorOf(const sdbus::Error& error) { return PlatformError(-1, "BlueZ: " + errorText(error)); }

// ---------------------------------------------------------------- event thread

EventThread::EventThread() : thread_([this] { run(); }) {}

EventThread::~EventThread() { stop(); }

// Jobs run one at a time in the order of posting. After stop has begun, a new job is dropped
// silently, so a caller that waits for its job needs a time limit.
void EventThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wakeup_.notify_one();
}

void EventThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_one();
  // A job may itself call stop; joining there would make the thread wait for itself, so the join
  // is skipped and run ends after the queue is empty.
  if (thread_.joinable() && !onThread()) thread_.join();
}

void EventThread::run() {
  nameThread("BluezEvents");
  std::unique_lock lock(mutex_);
  while (true) {
    wakeup_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    // Woken with an empty queue means stopping. Jobs posted before the stop are still run, because
    // the loop returns only once none are left.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs without the lock so that it can post further jobs or call stop, and so that the
    // bus thread is not held up by a slow handler.
    lock.unlock();
    // An exception that left this function would end the process, so a failing handler is logged
    // and the next job still runs.
    try {
      job();
    } catch (const std::exception& e) {
      spdlog::error("[BLUEZ] Event handler failed: [{}]", e.what());
    } catch (...) {
      spdlog::error("[BLUEZ] Event handler failed");
    }
    lock.lock();
  }
}

// ---------------------------------------------------------------- adapter

namespace {

// Holds a path, not a state: each query reads the mirror again, and both answer false once the
// adapter has gone from it.
class BluezAdapter final : public Platform::IAdapter {
 public:
  BluezAdapter(std::shared_ptr<BluezPlatform::Core> core, std::string path)
      : core_(std::move(core)), path_(std::move(path)) {}

  bool isCentralRoleSupported() const override {
    const auto properties = core_->properties(path_, kAdapter);
    if (!properties) return false;
    // Older BlueZ does not report its roles; every adapter it drives is central then.
    const auto roles = valueOf<std::vector<std::string>>(*properties, "Roles");
    return !roles || std::find(roles->begin(), roles->end(), "central") != roles->end();
  }

  bool isPoweredOn() const override {
    // An adapter that is missing, or whose Powered property is, counts as off.
    const auto properties = core_->properties(path_, kAdapter);
    return properties && valueOf<bool>(*properties, "Powered").value_or(false);
  }

 private:
  std::shared_ptr<BluezPlatform::Core> core_;
  std::string path_;
};

}  // namespace

// ---------------------------------------------------------------- watcher

// Discovery of LE devices with every report: BlueZ counts discovery per bus
// client, so the platform starts it for the first started watcher and stops it
// after the last.
class BluezWatcher final : public Platform::IAdvertisementWatcher {
 public:
  explicit BluezWatcher(std::shared_ptr<BluezPlatform::Core> core) : core_(std::move(core)) {}
  // The count in the core must be given back even if the owner never called stop; otherwise
  // discovery would keep running for nobody.
  ~BluezWatcher() override { stopDiscovery(); }

  void setScanningMode(Platform::ScanningMode) override {}
  // Only the in-range threshold is used; the out-of-range level and the timeout are ignored.
  void setSignalStrengthFilter(std::int16_t inRangeDbm, std::int16_t, std::chrono::seconds) override {
    std::lock_guard lock(mutex_);
    inRange_ = inRangeDbm;
  }
  void setAllowExtendedAdvertisements(bool) override {}
  EventToken addReceived(ReceivedHandler handler) override { return received_.add(std::move(handler)); }
  void removeReceived(EventToken token) override { received_.remove(token); }
  EventToken addStopped(StoppedHandler handler) override { return stopped_.add(std::move(handler)); }
  void removeStopped(EventToken token) override { stopped_.remove(token); }

  // Checks the adapter first, so a refused start throws before any state changes. Starting a
  // started watcher does nothing. Only the first watcher talks to BlueZ; later ones raise the
  // shared count.
  void start() override {
    const auto adapter = core_->adapterPath();
    if (adapter.empty()) throw PlatformError(-1, "BlueZ reports no Bluetooth adapter");
    const auto properties = core_->properties(adapter, kAdapter);
    if (!properties || !valueOf<bool>(*properties, "Powered").value_or(false)) {
      throw PlatformError(-1, "The Bluetooth adapter is off");
    }
    // BlueZ reports the end of an earlier discovery (our own stop) before it
    // answers that stop, but the report may still wait unhandled: it is handled
    // now, so it ends no start made after it.
    core_->catchUp();
    WatcherStatus before;
    {
      std::lock_guard lock(mutex_);
      if (status_ == WatcherStatus::Started) return;
      // Started before BlueZ answers: what it reports while starting is taken.
      before = std::exchange(status_, WatcherStatus::Started);
      adapter_ = adapter;
      // The new number makes aborts recorded for an earlier start harmless to this one.
      ++starts_;
    }
    // Held through the bus calls, so another watcher's start or stop waits until the count and
    // BlueZ's state agree. The watcher's own mutex is released before this one is taken; where
    // both are held, this one comes first.
    std::lock_guard guard(core_->discovery);
    if (core_->discoveries++ > 0) return;
    try {
      auto proxy = core_->proxy(adapter);
      // DuplicateData asks for repeated reports with data unchanged, which BlueZ would otherwise
      // hold back. The filter is set before discovery starts so that it applies from the first
      // report.
      const std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))},
                                                         {"DuplicateData", sdbus::Variant(true)}};
      proxy->callMethod("SetDiscoveryFilter")
          .onInterface(kAdapter)
          .withTimeout(core_->options.callTimeout)
          .withArguments(filter);
      proxy->callMethod("StartDiscovery").onInterface(kAdapter).withTimeout(core_->options.callTimeout);
    } catch (const sdbus::Error& e) {
      // The count goes back as well as the status; otherwise the next watcher would see a
      // discovery running and never ask BlueZ for one.
      --core_->discoveries;
      std::lock_guard lock(mutex_);
      status_ = before;
      throw platformErrorOf(e);
    }
  }

  void stop() override { stopDiscovery(); }

  WatcherStatus status() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }

  // On the event thread.
  void receive(const Advertisement& advertisement) {
    {
      std::lock_guard lock(mutex_);
      if (status_ != WatcherStatus::Started) return;
      // A level equal to the threshold passes: at -80, a report of -80 is delivered and one of -81
      // is dropped. With no threshold set, the level is not checked.
      if (inRange_ && advertisement.rssi < *inRange_) return;
    }
    // Invoked without the lock, since a handler may call stop or status, which take it.
    received_.invoke(advertisement);
  }

  // Counts the starts: a stop of discovery reported for an earlier start ends no later one.
  std::uint64_t starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

  // On the event thread: the adapter went away, was switched off or ended
  // discovery while the watcher was in its start number `start`.
  void abort(std::uint64_t start) {
    {
      std::lock_guard lock(mutex_);
      if (status_ != WatcherStatus::Started || starts_ != start) return;
      status_ = WatcherStatus::Aborted;
    }
    // Discovery has already ended on BlueZ's side, so the count is lowered without calling
    // StopDiscovery. The stopped handlers run here and not in stop, so they signal an end the user
    // did not ask for.
    releaseDiscovery(false);
    stopped_.invoke();
  }

 private:
  void stopDiscovery() {
    {
      std::lock_guard lock(mutex_);
      if (status_ != WatcherStatus::Started) return;
      // Changing the status under the lock lets just one of several concurrent stops or aborts go
      // on to lower the count.
      status_ = WatcherStatus::Stopped;
    }
    releaseDiscovery(true);
  }

  void releaseDiscovery(bool callStop) {
    std::string adapter;
    {
      std::lock_guard lock(mutex_);
      // The adapter remembered at start is the one to stop, even if the mirror would now choose
      // another.
      adapter = adapter_;
    }
    std::lock_guard guard(core_->discovery);
    // The count drops whether or not BlueZ is called, and only the last release ends discovery.
    // The first test keeps it from falling below zero.
    if (core_->discoveries > 0 && --core_->discoveries == 0 && callStop) {
      try {
        core_->proxy(adapter)
            ->callMethod("StopDiscovery")
            .onInterface(kAdapter)
            .withTimeout(core_->options.callTimeout);
      } catch (const sdbus::Error& e) {
        // Logged and not thrown, since this also runs from the destructor.
        spdlog::debug("[BLUEZ] Stopping discovery failed: [{}]", errorText(e));
      }
    }
  }

  std::shared_ptr<BluezPlatform::Core> core_;
  mutable std::mutex mutex_;
  WatcherStatus status_ = WatcherStatus::Created;
  std::optional<std::int16_t> inRange_;
  std::string adapter_;
  std::uint64_t starts_ = 0;
  HandlerRegistry<const Advertisement&> received_;
  HandlerRegistry<> stopped_;
};

// ---------------------------------------------------------------- core

namespace {

// The signal of catchUp's marks, sent by the platform's connection to itself.
constexpr const char* kMarkPath = "/org/lumaro/bus_mark";
constexpr const char* kMarkInterface = "org.lumaro.BusMark";
constexpr const char* kMarkMember = "Mark";

}  // namespace

BluezPlatform::Core::Core(std::unique_ptr<sdbus::IConnection> bus, Options chosen)
    : options(std::move(chosen)), connection(std::move(bus)) {}

// The match rules come first, then the bus thread, then the questions to the bus. With the
// NameOwnerChanged rule already in place, a BlueZ that joins after GetNameOwner has failed is
// still noticed by onOwnerChanged.
void BluezPlatform::Core::start() {
  slots_.push_back(
      connection->addMatch("type='signal',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
                           [this](sdbus::Message& message) { onInterfacesAdded(message); }));
  slots_.push_back(
      connection->addMatch("type='signal',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
                           [this](sdbus::Message& message) { onInterfacesRemoved(message); }));
  slots_.push_back(connection->addMatch(
      "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0namespace='org.bluez'",
      [this](sdbus::Message& message) { onPropertiesChanged(message); }));
  slots_.push_back(
      connection->addMatch("type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
                           [this](sdbus::Message& message) { onOwnerChanged(message); }));
  marker_ = sdbus::createObject(*connection, kMarkPath);
  marker_->registerSignal(kMarkMember).onInterface(kMarkInterface).withParameters<std::uint64_t>();
  marker_->finishRegistration();
  // The sender condition limits the match to this connection's own marks, so another client's
  // signal of the same name cannot make catchUp return early.
  slots_.push_back(connection->addMatch(std::string("type='signal',interface='") + kMarkInterface + "',member='" +
                                            kMarkMember + "',path='" + kMarkPath + "',sender='" +
                                            connection->getUniqueName() + "'",
                                        [this](sdbus::Message& message) { onMark(message); }));
  busThread_ = std::thread([this] { runBus(); });

  std::string current;
  try {
    auto daemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    daemon->callMethod("GetNameOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(options.callTimeout)
        .withArguments(std::string(kService))
        .storeResultsTo(current);
  } catch (const sdbus::Error&) {
    return;  // BlueZ is not on this bus (yet): it may still come.
  }
  std::map<sdbus::ObjectPath, Interfaces> managed;
  try {
    proxy("/")
        ->callMethod("GetManagedObjects")
        .onInterface(kObjectManager)
        .withTimeout(options.callTimeout)
        .storeResultsTo(managed);
  } catch (const sdbus::Error& e) {
    spdlog::warn("[BLUEZ] Reading BlueZ's objects failed: [{}]", errorText(e));
  }
  {
    std::lock_guard lock(mutex);
    // onOwnerChanged may have stored a newer owner while the calls ran; that one stays.
    if (owner.empty()) owner = current;
    // Signals read meanwhile are newer than the answer.
    for (auto& [path, interfaces] : managed) {
      auto& known = objects[path];
      // emplace leaves an interface alone that is already in the mirror, which is what keeps the
      // newer copy.
      for (auto& [name, properties] : interfaces) known.emplace(name, std::move(properties));
    }
  }
  changed.notify_all();
}

// The order matters. Setting closed first releases waiters and tells runBus that the end is
// intended. The bus thread is joined before the slots and the marker go, as its callbacks use this
// object. The event thread stops last and still runs the jobs those callbacks posted.
void BluezPlatform::Core::shutdown() {
  {
    std::lock_guard lock(mutex);
    closed = true;
  }
  changed.notify_all();
  connection->leaveEventLoop();
  if (busThread_.joinable()) busThread_.join();
  slots_.clear();
  marker_.reset();
  events.stop();
}

// Body of the bus thread: it returns when shutdown leaves the loop or when the connection fails.
void BluezPlatform::Core::runBus() {
  nameThread("BluezBus");
  std::string failure = "the connection closed";
  try {
    connection->enterEventLoop();
  } catch (const sdbus::Error& e) {
    failure = errorText(e);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  {
    std::lock_guard lock(mutex);
    // No thread handles marks from here on, so a waiting catchUp must give up instead of using its
    // whole time limit.
    loopEnded = true;
  }
  changed.notify_all();
  {
    std::lock_guard lock(mutex);
    if (closed) return;
  }
  spdlog::error("[BLUEZ] The bus was lost: [{}]", failure);
  // Without the loop no further signal would correct the mirror, so it is emptied as if BlueZ had
  // left: devices report a link change and watchers abort.
  bluezGone({});
}

// Creates a proxy for one path on the shared connection without consulting the mirror; a path that
// has vanished shows up as an error when the call is made.
std::unique_ptr<sdbus::IProxy> BluezPlatform::Core::proxy(const std::string& path) {
  return sdbus::createProxy(*connection, kService, path);
}

// Returns a copy taken under the lock, so the caller can read it at leisure, but it does not
// follow later changes. Nullopt means that the object or the interface is unknown.
std::optional<Properties> BluezPlatform::Core::properties(const std::string& path, const std::string& interface) const {
  std::lock_guard lock(mutex);
  const auto object = objects.find(path);
  if (object == objects.end()) return std::nullopt;
  const auto found = object->second.find(interface);
  if (found == object->second.end()) return std::nullopt;
  return found->second;
}

// The first object with the adapter interface is chosen and further adapters are ignored. Empty
// means none is known.
std::string BluezPlatform::Core::adapterPath() const {
  std::lock_guard lock(mutex);
  for (const auto& [path, interfaces] : objects) {
    if (interfaces.contains(kAdapter)) return path;
  }
  return {};
}

std::string BluezPlatform::Core::devicePath(std::uint64_t address) const {
  // adapterPath locks the same mutex, so it must be called before the lock below is taken.
  const auto adapter = adapterPath();
  if (adapter.empty()) return {};
  std::lock_guard lock(mutex);
  for (const auto& [path, interfaces] : objects) {
    const auto device = interfaces.find(kDevice);
    if (device == interfaces.end()) continue;
    const auto text = valueOf<std::string>(device->second, "Address");
    const auto parent = valueOf<sdbus::ObjectPath>(device->second, "Adapter");
    // The same address may be known under several adapters; the one under the chosen adapter
    // counts. A device that names no adapter is accepted.
    if (text && addressFromText(*text) == address && (!parent || *parent == adapter)) return path;
  }
  return {};
}

// BlueZ objects name their parent in a property, and that property decides here, not the path's
// prefix. Objects without it are left out.
std::vector<std::string> BluezPlatform::Core::children(const std::string& interface, const std::string& parentProperty,
                                                       const std::string& parent) const {
  std::vector<std::string> found;
  std::lock_guard lock(mutex);
  for (const auto& [path, interfaces] : objects) {
    const auto object = interfaces.find(interface);
    if (object == interfaces.end()) continue;
    const auto named = valueOf<sdbus::ObjectPath>(object->second, parentProperty);
    if (named && *named == parent) found.push_back(path);
  }
  return found;
}

// Checks done again after each change to the mirror. It runs with the mutex held, so it must read
// the fields directly and not call members that lock. False means time ran out or the core was
// closed, even if done holds.
bool BluezPlatform::Core::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, timeout, [&] { return closed || done(); }) && !closed;
}

// Waits until the signals that reached the connection before the call are handled, by sending a
// numbered mark after them. It gives no result: on a bus error, a closed core or a timeout it
// simply returns. On the bus thread it must not wait, as that thread would have to handle the mark
// itself.
void BluezPlatform::Core::catchUp() {
  if (std::this_thread::get_id() == busThread_.get_id()) return;
  const auto until = std::chrono::steady_clock::now() + options.callTimeout;
  std::uint64_t mark = 0;
  {
    std::lock_guard lock(mutex);
    mark = ++marksSent_;
  }
  for (;;) {
    // Our own signal reaches the connection after what arrived before it, and
    // the connection's thread handles it after them. Another thread's blocking
    // call may read it too and leave it queued: the next mark wakes the thread.
    try {
      marker_->emitSignal(kMarkMember).onInterface(kMarkInterface).withArguments(mark);
    } catch (const sdbus::Error& e) {
      spdlog::debug("[BLUEZ] Catching up with the bus failed: [{}]", errorText(e));
      return;
    }
    std::unique_lock lock(mutex);
    // The same mark is sent again after each 100 ms slice, and the limit is checked between
    // slices. With a limit of 250 ms, marks go out at about 0, 100 and 200 ms, and the wait ends
    // near 300 ms.
    if (changed.wait_for(lock, std::chrono::milliseconds(100),
                         [&] { return closed || loopEnded || marksHandled_ >= mark; })) {
      return;
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

void BluezPlatform::Core::onMark(sdbus::Message& message) {
  std::uint64_t mark = 0;
  try {
    message >> mark;
  } catch (const sdbus::Error&) {
    return;
  }
  {
    std::lock_guard lock(mutex);
    // Marks can arrive repeated or out of order when several threads catch up at once. Keeping the
    // maximum means that mark 2 also satisfies the waiter for mark 1, and a late 1 takes nothing
    // back.
    marksHandled_ = std::max(marksHandled_, mark);
  }
  changed.notify_all();
}

// Compares unique bus names, as any client on the bus can emit signals with BlueZ's interfaces.
// While no owner is known, each signal is refused.
bool BluezPlatform::Core::fromBluez(const std::string& sender) const {
  std::lock_guard lock(mutex);
  return !owner.empty() && sender == owner;
}

// Kept as weak pointers because a watcher holds the core strongly; strong ones here would keep
// both alive forever. Expired entries are removed whenever a new one is added.
void BluezPlatform::Core::addWatcher(const std::shared_ptr<BluezWatcher>& watcher) {
  std::lock_guard lock(mutex);
  std::erase_if(watchers_, [](const auto& weak) { return weak.expired(); });
  watchers_.push_back(watcher);
}

// Several registries may share one path, so that separate objects for the same device each hear of
// a link change.
void BluezPlatform::Core::addStatusRegistry(const std::string& devicePath,
                                            const std::shared_ptr<HandlerRegistry<>>& registry) {
  std::lock_guard lock(mutex);
  std::erase_if(statusRegistries_, [](const auto& entry) { return entry.second.expired(); });
  statusRegistries_.emplace(devicePath, registry);
}

void BluezPlatform::Core::addValueRegistry(const std::string& characteristicPath,
                                           const std::shared_ptr<HandlerRegistry<const Bytes&>>& registry) {
  std::lock_guard lock(mutex);
  std::erase_if(valueRegistries_, [](const auto& entry) { return entry.second.expired(); });
  valueRegistries_.emplace(characteristicPath, registry);
}

// Call with the mutex held. The strong pointers returned keep the registries alive after the lock
// is released, until the posted job has run.
template <class Registry>
std::vector<std::shared_ptr<Registry>> BluezPlatform::Core::live(
    std::multimap<std::string, std::weak_ptr<Registry>>& entries, const std::string& path) {
  std::vector<std::shared_ptr<Registry>> found;
  const auto [first, last] = entries.equal_range(path);
  for (auto it = first; it != last; ++it) {
    if (auto registry = it->second.lock()) found.push_back(std::move(registry));
  }
  return found;
}

void BluezPlatform::Core::onInterfacesAdded(sdbus::Message& message) {
  if (!fromBluez(message.getSender())) return;
  sdbus::ObjectPath path;
  Interfaces added;
  try {
    message >> path >> added;
  } catch (const sdbus::Error& e) {
    spdlog::warn("[BLUEZ] Malformed InterfacesAdded dropped: [{}]", errorText(e));
    return;
  }
  bool device = false;
  {
    std::lock_guard lock(mutex);
    auto& known = objects[path];
    for (auto& [name, properties] : added) {
      device = device || name == kDevice;
      // Replaces the interfaces named in the signal and leaves the object's others as they are.
      known[name] = std::move(properties);
    }
  }
  changed.notify_all();
  if (device) {
    const auto properties = this->properties(path, kDevice);
    // A device announced without RSSI is known but was not reported as heard, so it produces no
    // advertisement; its status handlers are told either way.
    deviceChanged(path, properties && properties->contains("RSSI"), true);
  }
}

void BluezPlatform::Core::onInterfacesRemoved(sdbus::Message& message) {
  if (!fromBluez(message.getSender())) return;
  sdbus::ObjectPath path;
  std::vector<std::string> removed;
  try {
    message >> path >> removed;
  } catch (const sdbus::Error& e) {
    spdlog::warn("[BLUEZ] Malformed InterfacesRemoved dropped: [{}]", errorText(e));
    return;
  }
  bool device = false;
  bool adapter = false;
  {
    std::lock_guard lock(mutex);
    const auto object = objects.find(path);
    // Checked against the mirror, as are the flags below, so a removal of something unknown or
    // already gone raises no event.
    if (object == objects.end()) return;
    for (const auto& name : removed) {
      device = device || (name == kDevice && object->second.contains(kDevice));
      adapter = adapter || (name == kAdapter && object->second.contains(kAdapter));
      object->second.erase(name);
    }
    // BlueZ may remove interfaces one by one; the object itself goes with its last interface.
    if (object->second.empty()) objects.erase(object);
  }
  changed.notify_all();
  if (device) deviceChanged(path, false, true);
  if (adapter) adapterChanged();
}

void BluezPlatform::Core::onPropertiesChanged(sdbus::Message& message) {
  if (!fromBluez(message.getSender())) return;
  const std::string path = message.getPath();
  std::string interface;
  Properties update;
  std::vector<std::string> invalidated;
  try {
    message >> interface >> update >> invalidated;
  } catch (const sdbus::Error& e) {
    spdlog::warn("[BLUEZ] Malformed PropertiesChanged dropped: [{}]", errorText(e));
    return;
  }
  // An invalidated property counts as changed, although the signal carries no value for it.
  const auto has = [&](const char* name) {
    return update.contains(name) || std::find(invalidated.begin(), invalidated.end(), name) != invalidated.end();
  };
  // The value and the flags below are read here because the merge into the mirror moves the
  // properties out of update.
  std::optional<Bytes> value;
  if (interface == kGattCharacteristic) {
    if (const auto found = update.find("Value"); found != update.end()) {
      try {
        if (found->second.containsValueOfType<std::vector<std::uint8_t>>())
          value = found->second.get<std::vector<std::uint8_t>>();
      } catch (const sdbus::Error&) {
      }
    }
  }
  const bool advertised = interface == kDevice && (has("RSSI") || has("ManufacturerData") || has("ServiceData") ||
                                                   has("AdvertisingData") || has("AdvertisingFlags"));
  const bool link = interface == kDevice && has("Connected");
  // Comparing the optional with false holds only if the property is in the update and false; an
  // absent one does not count as off.
  const bool adapterOff = interface == kAdapter &&
                          (valueOf<bool>(update, "Powered") == false || valueOf<bool>(update, "Discovering") == false);
  {
    std::lock_guard lock(mutex);
    const auto object = objects.find(path);
    // Properties of an object BlueZ never announced are not taken.
    if (object == objects.end() || !object->second.contains(interface)) return;
    auto& known = object->second[interface];
    for (auto& [name, property] : update) known[name] = std::move(property);
    for (const auto& name : invalidated) known.erase(name);
  }
  changed.notify_all();
  // After the merge, since deviceChanged builds the advertisement from the mirror and would
  // otherwise report the old values.
  if (interface == kDevice && (advertised || link)) deviceChanged(path, advertised, link);
  if (adapterOff) adapterChanged();
  if (value) {
    std::vector<std::shared_ptr<HandlerRegistry<const Bytes&>>> registries;
    {
      std::lock_guard lock(mutex);
      registries = live(valueRegistries_, path);
    }
    if (!registries.empty()) {
      // The bytes travel with the job, so each notification keeps its own value even if the mirror
      // has moved on before the handlers run.
      events.post([registries = std::move(registries), bytes = std::move(*value)] {
        for (const auto& registry : registries) registry->invoke(bytes);
      });
    }
  }
}

void BluezPlatform::Core::onOwnerChanged(sdbus::Message& message) {
  std::string name;
  std::string previous;
  std::string next;
  try {
    message >> name >> previous >> next;
  } catch (const sdbus::Error&) {
    return;
  }
  // Only the bus daemon may announce owners; the same signal from another client is ignored.
  if (name != kService || message.getSender() != "org.freedesktop.DBus") return;
  spdlog::info("[BLUEZ] BlueZ {} the bus", next.empty() ? "left" : "joined");
  // Also called when BlueZ joins: objects of an earlier instance go, and the new owner is stored
  // before its objects are read, so that signals from it are accepted afterwards.
  bluezGone(next);
  if (next.empty()) return;
  // A BlueZ that came back may have made its objects before it took the name.
  std::map<sdbus::ObjectPath, Interfaces> managed;
  try {
    proxy("/")
        ->callMethod("GetManagedObjects")
        .onInterface(kObjectManager)
        .withTimeout(options.callTimeout)
        .storeResultsTo(managed);
  } catch (const sdbus::Error& e) {
    spdlog::warn("[BLUEZ] Reading BlueZ's objects failed: [{}]", errorText(e));
    return;
  }
  {
    std::lock_guard lock(mutex);
    for (auto& [path, interfaces] : managed) {
      auto& known = objects[path];
      for (auto& [name, properties] : interfaces) known.emplace(name, std::move(properties));
    }
  }
  changed.notify_all();
}

// Stores the new owner, empty if there is none, and clears the mirror. The device paths are
// collected first, as the status handlers are found by path, and the handlers are told after the
// lock is released, since deviceChanged takes it.
void BluezPlatform::Core::bluezGone(const std::string& next) {
  std::vector<std::string> devices;
  {
    std::lock_guard lock(mutex);
    owner = next;
    for (const auto& [path, interfaces] : objects) {
      if (interfaces.contains(kDevice)) devices.push_back(path);
    }
    // A new BlueZ announces its objects afresh; a vanished one takes them along.
    objects.clear();
  }
  changed.notify_all();
  for (const auto& path : devices) deviceChanged(path, false, true);
  adapterChanged();
}

// Call without the mutex. It gathers receivers and one snapshot of the device under a single lock,
// then posts: the advertisement first, the link change after it. Nothing is posted when there is
// nobody to tell.
void BluezPlatform::Core::deviceChanged(const std::string& path, bool advertised, bool linkChanged) {
  std::vector<std::shared_ptr<BluezWatcher>> watchers;
  std::vector<std::shared_ptr<HandlerRegistry<>>> statuses;
  std::optional<Advertisement> advertisement;
  {
    std::lock_guard lock(mutex);
    if (linkChanged) statuses = live(statusRegistries_, path);
    if (advertised) {
      for (const auto& weak : watchers_) {
        if (auto watcher = weak.lock()) watchers.push_back(std::move(watcher));
      }
      const auto object = objects.find(path);
      if (object != objects.end()) {
        const auto device = object->second.find(kDevice);
        if (device != object->second.end()) {
          const auto address = valueOf<std::string>(device->second, "Address");
          // Without an address that parses there is nothing to identify the sender by, so no
          // advertisement is made.
          if (const auto parsed = address ? addressFromText(*address) : std::nullopt) {
            advertisement = advertisementOf(device->second, *parsed);
          }
        }
      }
    }
  }
  if (advertisement && !watchers.empty()) {
    // The job owns the watchers, so one that the user lets go of meanwhile lives until the job
    // ends and may be destroyed on the event thread.
    events.post([watchers = std::move(watchers), advertisement = std::move(*advertisement)] {
      for (const auto& watcher : watchers) watcher->receive(advertisement);
    });
  }
  if (!statuses.empty()) {
    events.post([statuses = std::move(statuses)] {
      for (const auto& registry : statuses) registry->invoke();
    });
  }
}

void BluezPlatform::Core::adapterChanged() {
  std::vector<std::pair<std::shared_ptr<BluezWatcher>, std::uint64_t>> watchers;
  {
    std::lock_guard lock(mutex);
    for (const auto& weak : watchers_) {
      // The start number is read now, when the change is seen, and not when the job runs; abort
      // compares the two. The watcher's mutex is taken inside the core's here, so a watcher must
      // not call into the core while holding its own.
      if (auto watcher = weak.lock()) watchers.emplace_back(watcher, watcher->starts());
    }
  }
  if (watchers.empty()) return;
  events.post([watchers = std::move(watchers)] {
    for (const auto& [watcher, start] : watchers) watcher->abort(start);
  });
}

// ---------------------------------------------------------------- platform

BluezPlatform::BluezPlatform(std::unique_ptr<sdbus::IConnection> connection, Options options)
    : core_(std::make_shared<Core>(std::move(connection), std::move(options))) {
  // If start throws, the destructor of this object will not run, so the threads are ended here
  // before the error is passed on as a PlatformError.
  try {
    core_->start();
  } catch (const sdbus::Error& e) {
    core_->shutdown();
    throw platformErrorOf(e);
  }
}

// Adapters and watchers share the core and may outlive the platform. Shutdown ends the threads
// now; the core's memory goes with the last holder.
BluezPlatform::~BluezPlatform() { core_->shutdown(); }

// Asks the bus daemon and not BlueZ, so the check works without BlueZ running. A failed call also
// gives false.
bool BluezPlatform::busOffersBluez(sdbus::IConnection& connection) {
  try {
    auto daemon = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool has = false;
    daemon->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(std::chrono::seconds(5))
        .withArguments(std::string(kService))
        .storeResultsTo(has);
    return has;
  } catch (const sdbus::Error&) {
    return false;
  }
}

// Returns once the signals received so far are handled and the handlers they caused have run, or
// when the time limit passes. Called from an event handler it would wait out the limit, since its
// mark is queued behind that very handler.
void BluezPlatform::settle() {
  // BlueZ answers after the signals it sent before: they are handled first.
  core_->catchUp();
  struct Mark {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the job, because the wait may time out and return before the job touches the mark.
  const auto mark = std::make_shared<Mark>();
  // The queue is first in, first out, so when this job runs, the ones posted before it are done.
  core_->events.post([mark] {
    std::lock_guard lock(mark->mutex);
    mark->done = true;
    mark->cv.notify_all();
  });
  std::unique_lock lock(mark->mutex);
  mark->cv.wait_for(lock, core_->options.callTimeout, [&] { return mark->done; });
}

std::shared_ptr<Platform::IAdapter> BluezPlatform::defaultAdapter() {
  auto path = core_->adapterPath();
  if (path.empty()) return nullptr;
  // The adapter stays tied to this path; if BlueZ later offers another adapter, a new call is
  // needed to get it.
  return std::make_shared<BluezAdapter>(core_, std::move(path));
}

std::shared_ptr<Platform::IAdvertisementWatcher> BluezPlatform::createWatcher() {
  auto watcher = std::make_shared<BluezWatcher>(core_);
  // Without this registration neither advertisements nor aborts would reach the watcher.
  core_->addWatcher(watcher);
  return watcher;
}

// Finds only devices BlueZ currently lists; for an address that has not been discovered, or
// without an adapter, the result is null and no connection is tried.
std::shared_ptr<Platform::IDevice> BluezPlatform::deviceFromAddress(std::uint64_t address) {
  auto path = core_->devicePath(address);
  if (path.empty()) return nullptr;
  return makeDevice(core_, std::move(path));
}

}  // namespace TsDevice::BLE::Bluez
