#pragma once

// The device holder's way to a connected headset: the library's device locator, the
// device awaited from a search and the one locked, the model of the chosen device, the
// 200 ms wait for the awaited device and the 500 ms lock watch with its attempts. It
// makes and destroys the library objects; the holder decides when, emits the states and
// shows the toasts.
//
// Ownership: the locator and the device are owned here (shared with nothing but the
// library callbacks installed on them, which the holder gives and which capture only
// the holder). The holder owns this object by value, so the callbacks and the two timers
// die with the holder; the timers are cancelled here when they end their job or at
// `cancelTimers`. UI thread only: the locator's and the device's notifications arrive
// inside the client's `update`, the timers on appScheduler().

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "app/bloc/device/client.h"
#include "app/bloc/device/device.h"
#include "app/core/subscription.h"

class DeviceConnection {
 public:
  // Lock-watch ticks (every 500 ms) without a connected report before the lock is given
  // up: 15 s.
  static constexpr int kLockAttempts = 30;

  // What the holder is told; every handler runs on the UI thread, from the library pump
  // or a timer of this object.
  struct Handlers {
    // A search result of the locator.
    std::function<void(const std::vector<DeviceInfo>&)> devicesFound;
    // The list the awaited device is looked for in (the last search result).
    std::function<const std::vector<DeviceInfo>&()> devices;
    // The awaited device is in the list: time to lock it (the entry chosen at `await`).
    std::function<void(const DeviceInfo&)> awaitedDeviceListed;
    // A connection state reported by the locked device.
    std::function<void(int)> connectionStateChanged;
    // The lock watch ran out; the handler calls `abandonLock(device)` where the teardown
    // belongs among its states.
    std::function<void(const std::shared_ptr<Device>&)> lockTimedOut;
  };

  DeviceConnection(BciDeviceType deviceType, Handlers handlers);
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  // A new locator of the device type, replacing the held one without destroying it.
  // Throws what the client throws (not connected, a locator or device still alive).
  void installLocator(Client& client);
  // A locator only when none is held.
  void ensureLocator(Client& client);
  // Starts the locator's 10 s search. Throws without a locator or when the library refuses.
  void requestDevices();

  // Destroys the held device (no disconnect) and forgets the chosen model.
  void dropDevice();
  // Waits for `chosen` to show up in the search result: every 200 ms, while its id is
  // awaited, a listed entry whose id contains it hands `chosen` to awaitedDeviceListed.
  void await(const DeviceInfo& chosen);
  // Stops waiting and forgets the awaited id.
  void stopAwaiting();

  // Locks and connects `info`'s device through the held locator and starts the lock
  // watch; without a locator only the wait stops. On a failure the device made (if any)
  // and the locator are destroyed and dropped, then the error is thrown on.
  void lock(const DeviceInfo& info);
  // The lock watch's teardown: disconnects and destroys `made`, drops it when it is still
  // the held one, and ends the watch.
  void abandonLock(const std::shared_ptr<Device>& made);
  // Ends the lock watch (a connected or a lost device); `connected` also starts the
  // attempts again.
  void stopLockWatch(bool connected);

  // Stops the wait and the lock watch, disconnects and destroys the held device and
  // forgets it with its model; the locator stays for the next search.
  void reset();
  // Destroys the device and the locator when held, then drops both.
  void dropDeviceAndLocator();
  // Asks the held device to disconnect; it stays held.
  void disconnectDevice();
  // Ends both timers (the holder closing).
  void cancelTimers();

  const std::shared_ptr<DeviceLocator>& locator() const { return locator_; }
  const std::shared_ptr<Device>& device() const { return device_; }
  // Empty while no device is awaited.
  const QString& waitingDeviceId() const { return waitingDeviceId_; }
  // The chosen device; its id is empty while none is chosen.
  const DeviceModel& model() const { return model_; }
  int lockAttempts() const { return lockAttempts_; }
  bool isAwaiting() const { return waiting_.active(); }
  bool isWatchingLock() const { return lockWatch_.active(); }

 private:
  // Takes its own reference: the handler may end the watch that holds the timer's copy.
  void onLockWatchTick(std::shared_ptr<Device> made);

  BciDeviceType deviceType_;
  Handlers handlers_;
  std::shared_ptr<DeviceLocator> locator_;
  std::shared_ptr<Device> device_;
  DeviceModel model_;
  QString waitingDeviceId_;
  int lockAttempts_ = 0;
  // Last, so that they end before the objects their callbacks read.
  Subscription waiting_;
  Subscription lockWatch_;
};
