/*
 * Collects advertisements into one merged record per address and publishes the list of those that
 * match the scan filters. Each advertisement goes through updateSeen into the table of heard
 * devices, then through matchesFilter into the published table; the bus is notified when a device
 * enters or expires. A periodic worker removes silent devices while a scan runs. Both tables and
 * the heard order are guarded by one shared mutex, which is released before subscribers are
 * called.
 */
#include "devices/transport/ble/ble_scanner.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "devices/protocols/rt_exception.h"
#include "devices/transport/ble/ble_device.h"
#include "devices/transport/ble/ble_texts.h"

namespace TsDevice::BLE {

namespace {
constexpr double kExpiryPeriodSeconds = 1.0;
constexpr std::chrono::milliseconds kWarmUpPause{50};
// A record outside the published table is forgotten once silent for this many time-outs.
constexpr std::uint64_t kForgetAfterTimeouts = 2;
constexpr std::uint8_t kGeneralDiscoverable = 0x02;

// The cast is unchecked, so key and type must belong together. updateSeen gives a new record the
// three parameters even when they are empty, which is why at() finds them.
template <class Param>
const Param& paramOf(const DeviceInfo& record, const char* key) {
  return static_cast<const Param&>(*record.paramTable().at(key));
}

// For the trace log; digits are not padded, so 0A FF gives "A FF " with a trailing space.
std::string hexBytes(const ByteSequence& bytes) {
  std::string out;
  for (const auto byte : bytes) out += fmt::format("{:X} ", byte);
  return out;
}
}  // namespace

// Compiles the filters, sets up the watcher and runs it once briefly. A missing or disabled
// adapter does not make construction fail: the error is logged and start() can be called again
// later.
DevScan::DevScan(const _ScanParam& param) : param_(param), bus_(std::make_shared<DevicesBus>(Utility::kBusCapacity)) {
  for (const auto& filter : param_.filters) {
    CompiledFilter compiled{filter, std::nullopt};
    if (filter.namePattern) {
      try {
        compiled.pattern.emplace(*filter.namePattern,
                                 std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
      } catch (const std::regex_error& e) {
        spdlog::warn("Invalid name pattern [{}], only the exact name matches: {}", escapeForLog(*filter.namePattern),
                     e.what());
      }
    }
    // A filter with an invalid pattern is kept too. Were it dropped, an empty filter list could
    // result, and that lets every device through.
    filters_.push_back(std::move(compiled));
  }
  expiryWorker_ = std::make_unique<Utility::PeriodicWorker>([this] { expireDevices(); }, kExpiryPeriodSeconds);

  Platform::joinApartment();
  watcher_ = Platform::platform().createWatcher();
  // The numbering is the reverse of the platform's enum: scanMode 0 means active, where
  // ScanningMode 0 is passive, so the value cannot simply be cast.
  watcher_->setScanningMode(param_.scanMode == 0 ? Platform::ScanningMode::Active : Platform::ScanningMode::Passive);
  // The platform gets a time-out cut to 2147483647 seconds; silentFor works with the uncut value.
  const auto timeout = std::min<std::uint64_t>(param_.deviceTimeoutSeconds, std::numeric_limits<std::int32_t>::max());
  watcher_->setSignalStrengthFilter(-100, -105, std::chrono::seconds(timeout));
  watcher_->setAllowExtendedAdvertisements(true);
  receivedToken_ =
      watcher_->addReceived([this](const Platform::Advertisement& advertisement) { onAdvertisement(advertisement); });

  try {
    start();
    Platform::sleepOnClock(kWarmUpPause);
    stop();
    Platform::sleepOnClock(kWarmUpPause);
  } catch (const std::exception& e) {
    spdlog::warn("Failed start BLE scanner: {}", e.what());
  } catch (...) {
    // PlatformError is not a std::exception and ends up here.
    spdlog::warn("Failed start BLE scanner");
  }
  // Added after the warm-up, so a stop event delivered during the pause above does not run
  // onStopped. The received handler is already in place by then, and devices heard in the warm-up
  // are recorded.
  stoppedToken_ = watcher_->addStopped([this] { onStopped(); });
}

DevScan::~DevScan() {
  // Clearing the flag first makes expireDevices return early. The handlers, which hold a bare
  // `this`, come off before the watcher is stopped, so that stopping it does not call back into a
  // scanner being destroyed.
  scanning_ = false;
  try {
    watcher_->removeStopped(stoppedToken_);
    watcher_->removeReceived(receivedToken_);
    watcher_->stop();
  } catch (...) {
    // The watcher goes with the scanner.
  }
  // Outside the try block, so the worker is ended even when the platform calls above throw.
  expiryWorker_.reset();
}

bool DevScan::adapterReady() const {
  const auto adapter = Platform::platform().defaultAdapter();
  return adapter && adapter->isCentralRoleSupported() && adapter->isPoweredOn();
}

// Asks the watcher itself; scanning_ is a separate flag that switches expiry on and off.
bool DevScan::isScanning() const { return watcher_->status() == Platform::WatcherStatus::Started; }

void DevScan::start() {
  if (isScanning()) return;
  Platform::joinApartment();
  if (!adapterReady()) {
    spdlog::warn("Failed start BLE scanner. BLE adapter not found or disabled");
    throw Utility::rt_exception("BLE adapter not found or disabled", 0);
  }
  // Set before the watcher starts, so that expiry is already enabled when the first advertisements
  // arrive. A failed start takes it back and passes on the original exception, which may be a
  // PlatformError.
  scanning_ = true;
  try {
    watcher_->start();
  } catch (...) {
    scanning_ = false;
    spdlog::warn("Failed start BLE scanner");
    throw;
  }
}

// Expiry pauses with the scan: the published devices stay listed as they were, however long the
// pause.
void DevScan::stop() {
  scanning_ = false;
  watcher_->stop();
}

void DevScan::onStopped() {
  spdlog::debug("BLE Scan stopped");
  scanning_ = false;
}

std::size_t DevScan::heardCount() const {
  std::shared_lock lock(lock_);
  return seen_.size();
}

// Merges one advertisement into the record of its sender and returns the current record. The
// caller holds lock_ exclusively. seen_ and heardOrder_ contain the same addresses, the latter
// from least to most recently heard, and each entry of seen_ keeps its list position.
std::shared_ptr<DeviceInfo> DevScan::updateSeen(const DeviceId& id, const Platform::Advertisement& adv) {
  std::vector<Utility::UUID> uuids;
  uuids.reserve(adv.serviceUuids.size());
  for (const auto& guid : adv.serviceUuids) uuids.push_back(guidToUUID(guid));
  std::vector<ByteSequence> sections;
  sections.reserve(adv.sections.size());
  for (const auto& section : adv.sections) {
    ByteSequence bytes;
    bytes.reserve(section.data.size() + 1);
    // The data type becomes byte 0, so type 09 with data 41 42 is stored as 09 41 42 and equal
    // data under different types stays distinct.
    bytes.push_back(section.dataType);
    bytes.insert(bytes.end(), section.data.begin(), section.data.end());
    sections.push_back(std::move(bytes));
  }
  DeviceParamManufacturerData::Companies companies;
  for (const auto& element : adv.manufacturerData) {
    // The first element of a company is kept for this advertisement. Each vector here thus holds
    // exactly one content, on which the data.front() calls below rely.
    companies.try_emplace(element.companyId, std::vector<ByteSequence>{element.data});
  }
  const auto name = wideToUtf8(adv.localName);
  if (!name.empty()) {
    for (const auto& [company, data] : companies) {
      spdlog::trace("[{}] MF Data [{}]", escapeForLog(name), hexBytes(data.front()));
    }
  }
  const auto now = Platform::monotonicNow();

  const auto found = seen_.find(id);
  if (found == seen_.end()) {
    DeviceParamMap params{{"ServicesUUIDs", std::make_shared<DeviceParamServicesUUID>(std::move(uuids))},
                          {"DataSections", std::make_shared<DeviceParamDataSections>(std::move(sections))},
                          {"ManufacturerData", std::make_shared<DeviceParamManufacturerData>(std::move(companies))}};
    auto record = std::make_shared<DeviceInfo>(std::make_shared<DeviceId>(id), name, std::move(params), adv.rssi, now,
                                               static_cast<std::uint8_t>(adv.flags.value_or(0) & 0xFF));
    heardOrder_.push_back(id);
    seen_.emplace(id, Heard{record, std::prev(heardOrder_.end())});
    // The new address is last in the order, so it is evicted only if the others are all published.
    // The local pointer keeps the returned record alive even then.
    evictHeard();
    return record;
  }

  // Merge into fresh parameter objects: handed-out copies keep what they had.
  auto& heard = found->second;
  // splice moves the list node without invalidating iterators, so heard.order stays correct.
  heardOrder_.splice(heardOrder_.end(), heardOrder_, heard.order);
  const auto& stored = *heard.record;
  auto params = stored.paramTable();

  const auto& storedUuids = paramOf<DeviceParamServicesUUID>(stored, "ServicesUUIDs").uuids();
  // Unknown UUIDs are appended to the stored ones: stored A, B and received C, B, C give A, B, C.
  // With nothing new, the new record shares the old parameter object.
  std::vector<Utility::UUID> mergedUuids;
  for (const auto& uuid : uuids) {
    if (std::find(storedUuids.begin(), storedUuids.end(), uuid) == storedUuids.end() &&
        std::find(mergedUuids.begin(), mergedUuids.end(), uuid) == mergedUuids.end()) {
      mergedUuids.push_back(uuid);
    }
  }
  if (!mergedUuids.empty()) {
    mergedUuids.insert(mergedUuids.begin(), storedUuids.begin(), storedUuids.end());
    params["ServicesUUIDs"] = std::make_shared<DeviceParamServicesUUID>(std::move(mergedUuids));
  }

  const auto& storedSections = paramOf<DeviceParamDataSections>(stored, "DataSections").sections();
  std::vector<ByteSequence> newSections;
  for (auto& section : sections) {
    if (std::find(storedSections.begin(), storedSections.end(), section) == storedSections.end() &&
        std::find(newSections.begin(), newSections.end(), section) == newSections.end()) {
      newSections.push_back(std::move(section));
    }
  }
  if (!newSections.empty()) {
    auto merged = storedSections;
    merged.insert(merged.end(), newSections.begin(), newSections.end());
    params["DataSections"] = std::make_shared<DeviceParamDataSections>(std::move(merged));
  }

  const auto& storedCompanies = paramOf<DeviceParamManufacturerData>(stored, "ManufacturerData").companies();
  std::optional<DeviceParamManufacturerData::Companies> mergedCompanies;
  for (auto& [company, data] : companies) {
    const auto known = storedCompanies.find(company);
    if (known != storedCompanies.end() &&
        std::find(known->second.begin(), known->second.end(), data.front()) != known->second.end()) {
      continue;
    }
    // The stored table is copied only once something new turns up. Stored content X and received Y
    // give X, Y for that company; receiving X again changes nothing.
    if (!mergedCompanies) mergedCompanies = storedCompanies;
    (*mergedCompanies)[company].push_back(std::move(data.front()));
  }
  if (mergedCompanies) {
    params["ManufacturerData"] = std::make_shared<DeviceParamManufacturerData>(std::move(*mergedCompanies));
  }

  // The first non-empty name and the first flags persist, while signal strength and time are
  // replaced. A name that arrives later, for example in a scan response, fills an empty one.
  // `stored` refers to the old record and must not be used after this assignment.
  heard.record = std::make_shared<DeviceInfo>(stored.id(), stored.name().empty() ? name : stored.name(),
                                              std::move(params), adv.rssi, now, stored.advertisementFlags());
  return heard.record;
}

void DevScan::evictHeard() {
  // Against floods of addresses: the least recently heard records that are not
  // published go first.
  auto it = heardOrder_.begin();
  // Published records are skipped, so the table may stay above the cap when too many are
  // published.
  while (seen_.size() > kHeardCap && it != heardOrder_.end()) {
    if (matched_.contains(*it)) {
      ++it;
      continue;
    }
    // The table entry goes first, because its key is read from the list node erased next.
    seen_.erase(*it);
    it = heardOrder_.erase(it);
  }
}

// Judges the merged record, so the required name, UUIDs and manufacturer data may come from
// different advertisements. The requirements must hold together; of the filters one is enough, and
// an empty list accepts the record.
bool DevScan::matchesFilter(const DeviceInfo& record) const {
  if (param_.requireManufacturerData &&
      paramOf<DeviceParamManufacturerData>(record, "ManufacturerData").companies().empty()) {
    return false;
  }
  if (param_.requireName && record.name().empty()) return false;
  if (param_.requireServiceUuids && paramOf<DeviceParamServicesUUID>(record, "ServicesUUIDs").uuids().empty()) {
    return false;
  }
  // Only devices whose first flags lacked the general discoverable bit are looked up: 0x06 passes
  // without a lookup, 0x04 or missing flags need a paired device.
  if (param_.checkPairing && (record.advertisementFlags() & kGeneralDiscoverable) == 0) {
    try {
      const auto address = static_cast<const DeviceId&>(*record.id()).address();
      const auto device = Platform::platform().deviceFromAddress(deviceAddressToUInt64(address));
      // No platform object for the address: not paired.
      if (!device || !device->isPaired()) return false;
    } catch (const std::exception& e) {
      // After a std::exception the record goes on to the filters as if paired. A PlatformError is
      // not caught here and ends the handling in onAdvertisement.
      spdlog::warn("Failed pairing determine: {}", e.what());
    }
  }
  if (filters_.empty()) return true;
  return std::any_of(filters_.begin(), filters_.end(),
                     [&](const CompiledFilter& filter) { return filterHolds(filter, record); });
}

// The conditions set in one filter must all hold; those left empty are not tested.
bool DevScan::filterHolds(const CompiledFilter& compiled, const DeviceInfo& record) const {
  const auto& filter = compiled.filter;
  if (filter.address && !(static_cast<const DeviceId&>(*record.id()) == *filter.address)) return false;
  if (filter.serviceUuid) {
    const auto& uuids = paramOf<DeviceParamServicesUUID>(record, "ServicesUUIDs").uuids();
    if (std::find(uuids.begin(), uuids.end(), *filter.serviceUuid) == uuids.end()) return false;
  }
  if (filter.namePattern) {
    const auto name = record.name();
    // The exact comparison covers names with pattern characters: as a pattern, "Probe (1)" finds
    // "Probe 1" but not "Probe (1)". Otherwise any part of the name may match, in either case.
    if (name != *filter.namePattern && (!compiled.pattern || !std::regex_search(name, *compiled.pattern))) {
      return false;
    }
  }
  if (filter.productCodeByte0 || filter.productCodeByte1) {
    std::uint8_t family = 0;
    std::uint8_t model = 0;
    // A condition on either byte already requires decodable manufacturer data.
    if (!advertisedProductCode(record, family, model)) return false;
    if (filter.productCodeByte0 && *filter.productCodeByte0 != family) return false;
    if (filter.productCodeByte1 && *filter.productCodeByte1 != model) return false;
  }
  return true;
}

void DevScan::onAdvertisement(const Platform::Advertisement& advertisement) {
  try {
    const DeviceId id(deviceAddressFromUInt64(advertisement.address));
    if (spdlog::should_log(spdlog::level::trace)) {
      spdlog::trace("[BLE_ADV][{}][{}]", escapeForLog(wideToUtf8(advertisement.localName)), id.toString());
    }
    bool entered = false;
    {
      std::unique_lock lock(lock_);
      const auto record = updateSeen(id, advertisement);
      const bool wasMatched = matched_.contains(id);
      // A published device that no longer matches keeps its last matching record, which then ages
      // until it expires.
      if (matchesFilter(*record)) {
        matched_[id] = record;
        entered = !wasMatched;
      }
    }
    // Only a newly entered device triggers a publication; later changes are visible through
    // devices(). The lock is already released, as devices() takes it again and a shared_mutex must
    // not be locked twice by one thread.
    if (entered) publishDevices();
  } catch (...) {
    // The advertisement is dropped; what was merged stays.
  }
}

std::vector<std::shared_ptr<DeviceInfo>> DevScan::devices() const {
  std::shared_lock lock(lock_);
  std::vector<std::shared_ptr<DeviceInfo>> list;
  list.reserve(matched_.size());
  // Each caller gets record objects of its own, not the pointers held in the table.
  for (const auto& [id, record] : matched_) list.push_back(std::make_shared<DeviceInfo>(*record));
  return list;
}

void DevScan::publishDevices() {
  try {
    const auto list = devices();
    bus_->notify(list);
  } catch (...) {
    // A failing subscriber ends this publication only.
  }
}

// With a time-out of 10 s and a device last heard at 100 s, factor 1 gives true after 110 s and
// factor 2 after 120 s; at exactly 110 s it is still false. The factor must not be 0.
bool DevScan::silentFor(const DeviceInfo& record, std::chrono::nanoseconds now, std::uint64_t factor) const {
  // Saturating: last heard plus a huge time-out never lies in the past.
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000);
  // Compared by division, since the product could overflow: with factor 2 the largest usable
  // time-out is 4611686018 s, and anything longer never expires.
  if (param_.deviceTimeoutSeconds > kMaxSeconds / factor) return false;
  const auto limit =
      std::chrono::nanoseconds(static_cast<std::int64_t>(param_.deviceTimeoutSeconds * factor) * 1'000'000'000);
  if (record.lastSeen() > std::chrono::nanoseconds::max() - limit) return false;
  return record.lastSeen() + limit < now;
}

// Two stages: after one time-out a device leaves the published table but stays in seen_, so on its
// return it still has its merged name and UUIDs. After two time-outs it is forgotten. The first
// pass takes just the shared lock, so a round with nothing to do does not block readers.
void DevScan::expireDevices() {
  if (!scanning_) return;
  const auto now = Platform::monotonicNow();
  std::vector<DeviceId> expired;
  bool forget = false;
  {
    std::shared_lock lock(lock_);
    for (const auto& [id, record] : matched_) {
      if (silentFor(*record, now, 1)) expired.push_back(id);
    }
    for (const auto& [id, heard] : seen_) {
      if (!matched_.contains(id) && silentFor(*heard.record, now, kForgetAfterTimeouts)) {
        forget = true;
        break;
      }
    }
  }
  if (expired.empty() && !forget) return;
  {
    std::unique_lock lock(lock_);
    // Done before the loop, so a device silent for more than two time-outs, as after a paused
    // scan, is unpublished and forgotten in the same round.
    for (const auto& id : expired) matched_.erase(id);
    for (auto it = heardOrder_.begin(); it != heardOrder_.end();) {
      const auto found = seen_.find(*it);
      // Tested again, because advertisements may have arrived between the two locks. `found` is
      // valid without a check because both containers hold the same addresses.
      if (!matched_.contains(*it) && silentFor(*found->second.record, now, kForgetAfterTimeouts)) {
        seen_.erase(found);
        it = heardOrder_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!expired.empty()) publishDevices();
}

std::shared_ptr<IBLEDevice> DevScan::createDevice(const std::shared_ptr<IDeviceId>& id) {
  return createDevice(id, PairingParam{});
}

std::shared_ptr<IBLEDevice> DevScan::createDevice(const std::shared_ptr<IDeviceId>& id, const PairingParam& pairing) {
  // An empty id or one of another transport gives an empty result. The address need not have been
  // heard by this scan.
  const auto* bleId = dynamic_cast<const DeviceId*>(id.get());
  if (bleId == nullptr) return nullptr;
  return std::make_shared<BLEDevice>(DeviceId(bleId->address()), pairing);
}

std::shared_ptr<IBLEDeviceScan> createScan(const _ScanParam& param) {
  Platform::joinApartment();
  return std::make_shared<DevScan>(param);
}

}  // namespace TsDevice::BLE
