/*
 * Plays both ends of a simulated Bluetooth link: device, service and characteristic objects are
 * thin handles that keep their state in a shared SimPeripheral, and SimRadio owns the thread that
 * delivers events. A GATT call first waits out the latency, then takes a scripted answer through
 * enter(), and only then acts on the peripheral. Control runs from deviceFromAddress to
 * services(), which brings the link up, then to characteristics() and the reads, writes and
 * notifications. Events travel the other way as jobs posted to the radio's queue. Handlers run
 * with no peripheral or radio mutex held, because they may call back into the same objects.
 */
#include "devices/transport/sim/sim_radio.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

namespace TsDevice::BLE::Sim {

using namespace Platform;

// ---------------------------------------------------------------- characteristic

class SimCharacteristic final : public ICharacteristic {
 public:
  // The object holds an index into chars_, not a pointer, because addCharacteristic may reallocate
  // the vector; entries are only appended, so the index stays good. The generation ties the object
  // to the link it was discovered on.
  SimCharacteristic(std::shared_ptr<SimPeripheral> peripheral, std::size_t index, std::uint64_t generation)
      : peripheral_(std::move(peripheral)), index_(index), generation_(generation) {}

  Guid uuid() const override {
    std::lock_guard lock(peripheral_->mutex_);
    return peripheral_->chars_[index_].uuid;
  }
  std::uint32_t properties() const override {
    std::lock_guard lock(peripheral_->mutex_);
    return peripheral_->chars_[index_].properties;
  }

  ReadResult readValue() override {
    peripheral_->latency_();
    // A scripted status ends the read here with an empty value, even when that status is Success.
    // It also comes before the failedReads check, so it uses up none of those failures.
    if (auto scripted = peripheral_->enter(Call::Read)) return {*scripted, {}};
    SimPeripheral::ReadHandler handler;
    {
      std::lock_guard lock(peripheral_->mutex_);
      if (!current()) return {Unreachable, {}};
      auto& entry = peripheral_->chars_[index_];
      if (entry.failedReads > 0) {
        --entry.failedReads;
        return {entry.failedReadStatus, {}};
      }
      // The handler is copied out and called after the lock is released, so it may use the
      // peripheral itself; the mutex is not recursive and would deadlock otherwise.
      handler = entry.read;
      if (!handler) return {Success, peripheral_->chars_[index_].value};
    }
    return {Success, handler()};
  }

  std::int32_t writeValue(const Bytes& value) override {
    peripheral_->latency_();
    if (auto scripted = peripheral_->enter(Call::Write)) return *scripted;
    SimPeripheral::WriteHandler handler;
    {
      std::lock_guard lock(peripheral_->mutex_);
      if (!current()) return Unreachable;
      auto& entry = peripheral_->chars_[index_];
      // The value is recorded before the handler judges it, so writes() also lists values that the
      // handler refuses. Writes answered by the script or made on a dead link never get this far.
      entry.writes.push_back(value);
      handler = entry.write;
      if (!handler) {
        entry.value = value;
        return Success;
      }
    }
    return handler(value);
  }

  std::int32_t writeNotifyDescriptor() override {
    peripheral_->latency_();
    if (auto scripted = peripheral_->enter(Call::NotifyDescriptor)) return *scripted;
    std::lock_guard lock(peripheral_->mutex_);
    if (!current()) return Unreachable;
    ++peripheral_->descriptorWrites_;
    // Notifications are enabled for this object only. Another object made for the same
    // characteristic stays silent until its own descriptor write.
    notifying_ = true;
    return Success;
  }

  EventToken addValueChanged(ValueHandler handler) override { return values_.add(std::move(handler)); }
  void removeValueChanged(EventToken token) override { values_.remove(token); }
  std::size_t valueHandlers() const { return values_.size(); }

  // Called on the radio thread.
  void deliver(const Guid& uuid, const Bytes& value) {
    {
      std::lock_guard lock(peripheral_->mutex_);
      // The state is tested at delivery, not when notify() queued the value, so a value still in
      // the queue when the link drops is discarded. The UUID test is needed because notify() hands
      // each value to every live characteristic object.
      if (!current() || !notifying_ || peripheral_->chars_[index_].uuid != uuid) return;
    }
    values_.invoke(value);
  }

 private:
  // The caller must hold the peripheral's mutex. An object made at generation 0 goes stale once a
  // drop raises the count to 1, and it stays stale after a reconnect, since coming up leaves the
  // count at 1; the characteristics must then be discovered again.
  bool current() const { return peripheral_->linkUp_ && peripheral_->linkGeneration_ == generation_; }

  std::shared_ptr<SimPeripheral> peripheral_;
  std::size_t index_;
  std::uint64_t generation_;
  bool notifying_ = false;  // guarded by the peripheral's mutex
  HandlerRegistry<const Bytes&> values_;
};

// ---------------------------------------------------------------- service and device

class SimService final : public IService {
 public:
  SimService(std::shared_ptr<SimPeripheral> peripheral, Guid uuid) : peripheral_(std::move(peripheral)), uuid_(uuid) {}
  Guid uuid() const override { return uuid_; }

  CharacteristicsResult characteristics() override {
    peripheral_->latency_();
    if (auto scripted = peripheral_->enter(Call::Characteristics)) {
      // Unlike a read or write, a scripted Success does not end the call: discovery goes on and
      // returns the real list.
      if (*scripted != Success) return {*scripted, {}};
    }
    CharacteristicsResult result;
    std::lock_guard lock(peripheral_->mutex_);
    if (!peripheral_->linkUp_) return {Unreachable, {}};
    for (std::size_t i = 0; i < peripheral_->chars_.size(); ++i) {
      if (peripheral_->chars_[i].service != uuid_) continue;
      // Each call makes new objects with no handlers and notifications off, stamped with the
      // present generation. The service object carries no generation, so it can be asked again
      // after a reconnect and gives usable characteristics.
      auto made = std::make_shared<SimCharacteristic>(peripheral_, i, peripheral_->linkGeneration_);
      peripheral_->liveChars_.push_back(made);
      result.characteristics.push_back(std::move(made));
    }
    return result;
  }

 private:
  std::shared_ptr<SimPeripheral> peripheral_;
  Guid uuid_;
};

// One pairing question, passed by reference to the handlers and living on the stack of the call
// that raises it. A handler has to accept before it returns; the answer is read straight
// afterwards.
class PairingRequest final : public IPairingRequest {
 public:
  explicit PairingRequest(std::int32_t kind) : kind_(kind) {}
  std::int32_t kind() const override { return kind_; }
  void accept() override { accepted_ = true; }
  bool accepted() const { return accepted_; }

 private:
  std::int32_t kind_;
  bool accepted_ = false;
};

class SimDevice final : public IDevice {
 public:
  explicit SimDevice(std::shared_ptr<SimPeripheral> peripheral) : peripheral_(std::move(peripheral)) {
    std::lock_guard lock(peripheral_->mutex_);
    // The peripheral keeps only a weak reference to this registry, so a destroyed device drops out
    // of the status signals without having to unregister.
    peripheral_->statusHandlers_.push_back(status_);
  }

  std::u16string name() const override { return peripheral_->name_; }
  ConnectionStatus connectionStatus() const override {
    if (const auto scripted = peripheral_->enter(Call::LinkStatus)) return static_cast<ConnectionStatus>(*scripted);
    std::lock_guard lock(peripheral_->mutex_);
    // The link is shared by all device objects of the peripheral, while closed_ belongs to this
    // one, so a closed device reports Disconnected even if another has brought the link up again.
    return peripheral_->linkUp_ && !closed_ ? ConnectionStatus::Connected : ConnectionStatus::Disconnected;
  }
  EventToken addConnectionStatusChanged(StatusHandler handler) override { return status_->add(std::move(handler)); }
  void removeConnectionStatusChanged(EventToken token) override { status_->remove(token); }

  ServicesResult services() override {
    peripheral_->latency_();
    if (auto scripted = peripheral_->enter(Call::Services)) {
      if (*scripted != Success) return {*scripted, {}};
    }
    {
      std::lock_guard lock(peripheral_->mutex_);
      // Asking for services is what connects: it reopens a closed device and raises the link. The
      // flag is cleared first, so a status handler run by raiseLink already sees Connected. With
      // the link up already, raiseLink does nothing and no event is sent.
      closed_ = false;
    }
    peripheral_->raiseLink(true);
    ServicesResult result;
    std::vector<Guid> seen;
    std::lock_guard lock(peripheral_->mutex_);
    for (const auto& entry : peripheral_->chars_) {
      // Each service is listed once, in the order of its first characteristic: entries of services
      // A, B, A give A, B.
      if (std::find(seen.begin(), seen.end(), entry.service) != seen.end()) continue;
      seen.push_back(entry.service);
      result.services.push_back(std::make_shared<SimService>(peripheral_, entry.service));
    }
    return result;
  }

  bool canPair() const override {
    std::lock_guard lock(peripheral_->mutex_);
    return peripheral_->canPair_;
  }
  bool isPaired() const override { return peripheral_->isPaired(); }
  EventToken addPairingRequested(PairingHandler handler) override {
    return peripheral_->pairingHandlers_->add(std::move(handler));
  }
  void removePairingRequested(EventToken token) override { peripheral_->pairingHandlers_->remove(token); }

  std::int32_t pair(std::int32_t /*kinds*/, std::int32_t /*protectionLevel*/) override {
    peripheral_->latency_();
    if (auto scripted = peripheral_->enter(Call::Pair)) return *scripted;
    std::int32_t kind = 0;
    {
      std::lock_guard lock(peripheral_->mutex_);
      if (!peripheral_->canPair_) return 2;  // NotPaired
      kind = peripheral_->requestKind_;
    }
    PairingRequest request(kind);
    // The handlers run on the calling thread and before the lock is taken, as they may query the
    // device, for example isPaired(), which locks the same mutex.
    peripheral_->pairingHandlers_->invoke(request);
    std::lock_guard lock(peripheral_->mutex_);
    if (!request.accepted()) return 7;  // AuthenticationTimeout: nobody answered
    // Only a configured result of kPaired changes the stored state; another result is returned as
    // it is and leaves paired_ alone.
    if (peripheral_->pairResult_ == kPaired) peripheral_->paired_ = true;
    return peripheral_->pairResult_;
  }

  void close() override {
    bool wasUp = false;
    {
      std::lock_guard lock(peripheral_->mutex_);
      // Taken before closed_ is set, this makes a second close() do nothing. The first one takes
      // the peripheral's link down for its other device objects too, and their handlers are
      // signalled as well.
      wasUp = peripheral_->linkUp_ && !closed_;
      closed_ = true;
    }
    if (wasUp) peripheral_->raiseLink(false);
  }

 private:
  std::shared_ptr<SimPeripheral> peripheral_;
  std::shared_ptr<HandlerRegistry<>> status_ = std::make_shared<HandlerRegistry<>>();
  bool closed_ = false;  // guarded by the peripheral's mutex
};

// ---------------------------------------------------------------- peripheral

SimPeripheral::SimPeripheral(std::uint64_t address, std::u16string name)
    : address_(address),
      name_(std::move(name)),
      post_([](std::function<void()> job) { job(); }),
      latency_([] {}),
      pairingHandlers_(std::make_shared<HandlerRegistry<IPairingRequest&>>()) {
  advertisement_.address = address;
}

void SimPeripheral::setAdvertisement(Advertisement advertisement) {
  std::lock_guard lock(mutex_);
  advertisement_ = std::move(advertisement);
  // The caller's address is overwritten, so what is advertised carries the address that
  // deviceFromAddress looks up.
  advertisement_.address = address_;
}

void SimPeripheral::setScanResponse(Advertisement response) {
  std::lock_guard lock(mutex_);
  response.address = address_;
  scanResponse_ = std::move(response);
}

void SimPeripheral::addCharacteristic(const Guid& service, const Guid& characteristic, std::uint32_t properties,
                                      ReadHandler read, WriteHandler write) {
  std::lock_guard lock(mutex_);
  chars_.push_back({service, characteristic, properties, std::move(read), std::move(write), {}, {}});
}

void SimPeripheral::setValue(const Guid& characteristic, Bytes value) {
  std::lock_guard lock(mutex_);
  for (auto& entry : chars_) {
    if (entry.uuid == characteristic) entry.value = value;
  }
}

void SimPeripheral::failReads(const Guid& characteristic, int count, std::int32_t status) {
  std::lock_guard lock(mutex_);
  for (auto& entry : chars_) {
    if (entry.uuid != characteristic) continue;
    entry.failedReads = count;
    entry.failedReadStatus = status;
  }
}

// Strong references are gathered now and the job runs later, so the targets live until delivery
// even if the transport lets go of them. Until addPeripheral installs the radio's queue, post_
// runs the job at once on the calling thread, which is why the lock is released first.
void SimPeripheral::notify(const Guid& characteristic, const Bytes& value) {
  std::vector<std::shared_ptr<SimCharacteristic>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : liveChars_) {
      if (auto strong = weak.lock()) targets.push_back(std::move(strong));
    }
  }
  post_([targets = std::move(targets), characteristic, value] {
    for (const auto& target : targets) target->deliver(characteristic, value);
  });
}

void SimPeripheral::setPairing(bool canPair, bool paired, std::int32_t result, std::int32_t requestKind) {
  std::lock_guard lock(mutex_);
  canPair_ = canPair;
  paired_ = paired;
  pairResult_ = result;
  requestKind_ = requestKind;
}

bool SimPeripheral::isPaired() const {
  std::lock_guard lock(mutex_);
  return paired_;
}

// Runs the handlers on the calling thread and returns their answer. It does not change paired_,
// and with no handler registered the result is false.
bool SimPeripheral::requestPairing() {
  std::int32_t kind = 0;
  {
    std::lock_guard lock(mutex_);
    kind = requestKind_;
  }
  PairingRequest request(kind);
  pairingHandlers_->invoke(request);
  return request.accepted();
}

void SimPeripheral::script(Call call, std::vector<Scripted> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[call];
  queue.insert(queue.end(), answers.begin(), answers.end());
}

void SimPeripheral::release(Call call) {
  std::lock_guard lock(mutex_);
  // One pass is added for each call hanging at this moment: with two hanging calls the count rises
  // by 2 and each takes one as it wakes. With none hanging nothing is added, so a release does not
  // carry over to a later hang.
  releases_[call] += hanging_[call];
  released_.notify_all();
}

int SimPeripheral::hanging(Call call) const {
  std::lock_guard lock(mutex_);
  const auto found = hanging_.find(call);
  return found != hanging_.end() ? found->second : 0;
}

// Counts the call and takes the next scripted step, if there is one. An empty result tells the
// caller to behave normally, a value is the status to use, and an Error step leaves as a
// PlatformError. The caller must not hold mutex_, which is locked here.
std::optional<std::int32_t> SimPeripheral::enter(Call call) {
  std::unique_lock lock(mutex_);
  ++calls_[call];
  auto& queue = scripts_[call];
  if (queue.empty()) return std::nullopt;
  const Scripted step = queue.front();
  queue.pop_front();
  switch (step.kind) {
    case Scripted::Status: return step.value;
    case Scripted::Error: throw PlatformError(step.value, "scripted platform error");
    case Scripted::Hang:
    case Scripted::HangThenStatus:
      ++hanging_[call];
      // The wait gives up mutex_, so other threads can go on scripting, reading counters and
      // calling release() while this call hangs.
      released_.wait(lock, [&] { return releases_[call] > 0; });
      --releases_[call];
      --hanging_[call];
      if (step.kind == Scripted::HangThenStatus) return step.value;
      return std::nullopt;
  }
  return std::nullopt;
}

void SimPeripheral::raiseLink(bool up) {
  std::vector<std::shared_ptr<HandlerRegistry<>>> targets;
  {
    std::lock_guard lock(mutex_);
    // A repeated state stops here, so handlers hear of real changes only; repeatLinkStatus goes
    // round this test.
    if (linkUp_ == up) return;
    linkUp_ = up;
    if (!up) {
      // Raising the generation makes every characteristic object of the old link answer
      // Unreachable for good, and clearing the list stops notify() from reaching them.
      ++linkGeneration_;
      liveChars_.clear();
    }
    targets = statusTargets();
  }
  signalLink(std::move(targets));
}

// The caller holds mutex_. Registries of destroyed devices are pruned here, and the strong
// references returned keep the others alive until the posted signal has run.
std::vector<std::shared_ptr<HandlerRegistry<>>> SimPeripheral::statusTargets() {
  std::vector<std::shared_ptr<HandlerRegistry<>>> targets;
  std::erase_if(statusHandlers_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : statusHandlers_) {
    if (auto strong = weak.lock()) targets.push_back(std::move(strong));
  }
  return targets;
}

void SimPeripheral::signalLink(std::vector<std::shared_ptr<HandlerRegistry<>>> targets) {
  post_([targets = std::move(targets)] {
    for (const auto& target : targets) target->invoke();
  });
}

void SimPeripheral::dropLink() { raiseLink(false); }

void SimPeripheral::repeatLinkStatus() {
  std::vector<std::shared_ptr<HandlerRegistry<>>> targets;
  {
    std::lock_guard lock(mutex_);
    targets = statusTargets();
  }
  signalLink(std::move(targets));
}

bool SimPeripheral::linkUp() const {
  std::lock_guard lock(mutex_);
  return linkUp_;
}

// If a UUID was added more than once, this returns the writes of the first entry, whereas setValue
// and failReads change every match.
std::vector<Bytes> SimPeripheral::writes(const Guid& characteristic) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : chars_) {
    if (entry.uuid == characteristic) return entry.writes;
  }
  return {};
}

std::size_t SimPeripheral::valueHandlers() const {
  std::vector<std::shared_ptr<SimCharacteristic>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : liveChars_) {
      if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
  }
  std::size_t count = 0;
  for (const auto& characteristic : live) count += characteristic->valueHandlers();
  return count;
}

int SimPeripheral::descriptorWrites() const {
  std::lock_guard lock(mutex_);
  return descriptorWrites_;
}

std::size_t SimPeripheral::statusRegistrations() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& weak : statusHandlers_) {
    if (const auto strong = weak.lock()) count += strong->size();
  }
  return count;
}

int SimPeripheral::calls(Call call) const {
  std::lock_guard lock(mutex_);
  const auto found = calls_.find(call);
  return found != calls_.end() ? found->second : 0;
}

// ---------------------------------------------------------------- adapter and watcher

namespace {
// A snapshot of the adapter state when defaultAdapter() was called; a later setAdapterState does
// not alter an adapter already handed out.
class SimAdapter final : public IAdapter {
 public:
  SimAdapter(bool central, bool powered) : central_(central), powered_(powered) {}
  bool isCentralRoleSupported() const override { return central_; }
  bool isPoweredOn() const override { return powered_; }

 private:
  bool central_;
  bool powered_;
};
}  // namespace

// The radio holds watchers weakly, so the caller's reference keeps a scan alive, and the radio
// must outlive the watcher, which refers back to it. advertise() takes a watcher's mutex while
// holding the radio's, so code holding a watcher's mutex must not then lock the radio.
class SimRadio::Watcher final : public IAdvertisementWatcher {
 public:
  explicit Watcher(SimRadio& radio) : radio_(radio) {}
  void setScanningMode(ScanningMode mode) override {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  void setSignalStrengthFilter(std::int16_t, std::int16_t, std::chrono::seconds) override {}
  void setAllowExtendedAdvertisements(bool) override {}
  EventToken addReceived(ReceivedHandler handler) override { return received_.add(std::move(handler)); }
  void removeReceived(EventToken token) override { received_.remove(token); }
  EventToken addStopped(StoppedHandler handler) override { return stopped_.add(std::move(handler)); }
  void removeStopped(EventToken token) override { stopped_.remove(token); }

  void start() override {
    {
      std::lock_guard lock(radio_.mutex_);
      if (radio_.adapter_ != AdapterState::On) throw PlatformError(-1, "The radio is not on");
    }
    std::lock_guard lock(mutex_);
    status_ = WatcherStatus::Started;
  }
  // Stopping on request raises no stopped event; only abort() does.
  void stop() override {
    std::lock_guard lock(mutex_);
    status_ = WatcherStatus::Stopped;
  }
  WatcherStatus status() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }

  bool active() const {
    std::lock_guard lock(mutex_);
    return mode_ == ScanningMode::Active;
  }
  void abort() {
    {
      std::lock_guard lock(mutex_);
      // Only a running watcher is aborted and signalled. It stays Aborted when the adapter comes
      // back on, until start() is called again.
      if (status_ != WatcherStatus::Started) return;
      status_ = WatcherStatus::Aborted;
    }
    stopped_.invoke();
  }
  void receive(const Advertisement& advertisement) {
    // The status is checked at delivery, so a round still queued when the watcher stops is not
    // heard. The check releases the mutex before the handlers run, which lets a handler call
    // stop().
    if (status() == WatcherStatus::Started) received_.invoke(advertisement);
  }

 private:
  SimRadio& radio_;
  mutable std::mutex mutex_;
  ScanningMode mode_ = ScanningMode::Passive;
  WatcherStatus status_ = WatcherStatus::Created;
  HandlerRegistry<const Advertisement&> received_;
  HandlerRegistry<> stopped_;
};

// ---------------------------------------------------------------- radio

SimRadio::SimRadio() : thread_([this] { run(); }) {}

// Jobs already queued are still run before the join, because run() returns only once the queue is
// empty. The radio must not be destroyed from one of its own jobs, as the thread would then join
// itself.
SimRadio::~SimRadio() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_all();
  thread_.join();
}

void SimRadio::run() {
  pthread_setname_np(pthread_self(), "SimRadio");
  std::unique_lock lock(mutex_);
  for (;;) {
    wakeup_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before the lock is released, so settle() cannot take an empty queue for idle while the
    // last job is still running.
    busy_ = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A handler's failure is the handler's: the radio goes on.
    }
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void SimRadio::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wakeup_.notify_one();
}

// Must not be called from a handler on the radio thread: busy_ stays true until that job returns,
// so the wait would never end.
void SimRadio::settle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void SimRadio::delay() {
  std::chrono::nanoseconds latency{0};
  {
    std::lock_guard lock(mutex_);
    latency = latency_;
  }
  // The sleep happens on the calling thread without the lock, so a slow GATT call holds up neither
  // the radio thread nor other callers.
  if (latency.count() > 0) sleepOnClock(latency);
}

void SimRadio::setAdapterState(AdapterState state) {
  std::vector<std::shared_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    adapter_ = state;
    if (state == AdapterState::On) return;
    for (const auto& weak : watchers_) {
      if (auto strong = weak.lock()) watchers.push_back(std::move(strong));
    }
  }
  // The watchers are aborted on the radio thread, after the events queued earlier, so the stopped
  // event arrives behind advertisements already on their way.
  post([watchers = std::move(watchers)] {
    for (const auto& watcher : watchers) watcher->abort();
  });
}

void SimRadio::addPeripheral(const std::shared_ptr<SimPeripheral>& peripheral) {
  // Both hooks are set before the peripheral is listed, so a device found by address already uses
  // the radio's queue and latency. They are stored without the peripheral's lock and refer to this
  // radio: add the peripheral before other threads use it, and keep the radio alive while it is in
  // use.
  peripheral->post_ = [this](std::function<void()> job) { post(std::move(job)); };
  peripheral->latency_ = [this] { delay(); };
  std::lock_guard lock(mutex_);
  peripherals_.push_back(peripheral);
}

void SimRadio::setLatency(std::chrono::nanoseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

void SimRadio::setLoss(double probability, std::uint32_t seed) {
  std::lock_guard lock(mutex_);
  loss_ = probability;
  // Reseeding restarts the sequence, so the same rounds with the same watchers lose the same
  // packets.
  random_.seed(seed);
}

void SimRadio::advertise(const std::shared_ptr<SimPeripheral>& peripheral) {
  Advertisement advertisement;
  std::optional<Advertisement> response;
  {
    // The packets are copied under the peripheral's lock, which is released before the radio's is
    // taken, so the two are never held together.
    std::lock_guard lock(peripheral->mutex_);
    advertisement = peripheral->advertisement_;
    response = peripheral->scanResponse_;
  }
  std::lock_guard lock(mutex_);
  if (adapter_ != AdapterState::On) return;
  std::erase_if(watchers_, [](const auto& weak) { return weak.expired(); });
  // Draws lie in [0, 1), so a loss of 0 drops nothing and a loss of 1 drops everything. Each
  // watcher draws for itself and may miss a round that another hears.
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  for (const auto& weak : watchers_) {
    auto watcher = weak.lock();
    if (!watcher) continue;
    // A scan response answers a heard advertisement only.
    if (draw(random_) < loss_) continue;
    std::vector<Advertisement> heard{advertisement};
    // With a loss of 0.25, a first draw of 0.4 lets the advertisement through and a second of 0.2
    // loses the response. The second draw is made only when there is a response and the scan is
    // active.
    if (response && watcher->active() && draw(random_) >= loss_) heard.push_back(*response);
    // Pushed directly because post() would lock mutex_ again. The captured strong reference keeps
    // the watcher alive until its job has run.
    jobs_.push_back([watcher, heard = std::move(heard)] {
      for (const auto& one : heard) watcher->receive(one);
    });
  }
  wakeup_.notify_one();
}

void SimRadio::advertiseAll() {
  std::vector<std::shared_ptr<SimPeripheral>> all;
  {
    std::lock_guard lock(mutex_);
    all = peripherals_;
  }
  // Runs on a copy of the list with the lock released, since advertise() takes mutex_ itself.
  for (const auto& peripheral : all) advertise(peripheral);
}

void SimRadio::hear(const Advertisement& advertisement) {
  std::vector<std::shared_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    if (adapter_ != AdapterState::On) return;
    for (const auto& weak : watchers_) {
      if (auto strong = weak.lock()) watchers.push_back(std::move(strong));
    }
  }
  for (const auto& watcher : watchers) watcher->receive(advertisement);
}

std::shared_ptr<IAdapter> SimRadio::defaultAdapter() {
  std::lock_guard lock(mutex_);
  switch (adapter_) {
    case AdapterState::Absent: return nullptr;
    case AdapterState::NoCentralRole: return std::make_shared<SimAdapter>(false, true);
    case AdapterState::Off: return std::make_shared<SimAdapter>(true, false);
    case AdapterState::On: break;
  }
  return std::make_shared<SimAdapter>(true, true);
}

std::shared_ptr<IAdvertisementWatcher> SimRadio::createWatcher() {
  auto watcher = std::make_shared<Watcher>(*this);
  std::lock_guard lock(mutex_);
  watchers_.push_back(watcher);
  return watcher;
}

std::shared_ptr<IDevice> SimRadio::deviceFromAddress(std::uint64_t address) {
  std::shared_ptr<SimPeripheral> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& peripheral : peripherals_) {
      // The search goes on after a match, so of two peripherals with the same address the one
      // added last is opened.
      if (peripheral->address() == address) found = peripheral;
    }
  }
  if (!found) return nullptr;
  // Called after mutex_ is released, because the latency hook locks it to read the delay. Opening
  // gives a device object but does not connect; the link comes up with services().
  found->latency_();
  if (auto scripted = found->enter(Call::Open); scripted && *scripted != Success) return nullptr;
  return std::make_shared<SimDevice>(found);
}

SimRadio& processRadio() {
  // Built on the first call, which the language makes safe across threads, and destroyed at
  // process exit, where its thread is joined.
  static SimRadio radio;
  return radio;
}

}  // namespace TsDevice::BLE::Sim
