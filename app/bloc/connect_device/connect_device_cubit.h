#pragma once

// Whether the device search screen may search: the Bluetooth permissions are held and
// the adapter is on. The holder does not query the adapter: one scheduler turn after it
// is made it reports the permissions held and the adapter on. The search screen makes
// one for itself and closes it. UI thread only.

#include <QString>

#include <cstddef>

#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/core/subscription.h"
#include "host/platform_services.h"

enum class BluetoothAdapterState { unknown, unavailable, unauthorized, turningOn, on, turningOff, off };
// "BluetoothAdapterState." and the value's name.
QString toString(BluetoothAdapterState state);

// initial, or hasPermissions with the adapter's state and the close flag (false in every
// state this holder makes). Value equality; the fields of initial are not compared.
class ConnectDeviceState {
 public:
  enum class Kind { initial, hasPermissions };

  static ConnectDeviceState initial() { return {}; }
  static ConnectDeviceState hasPermissions(BluetoothAdapterState bluetoothState, bool needClose) {
    ConnectDeviceState state;
    state.kind_ = Kind::hasPermissions;
    state.bluetoothState_ = bluetoothState;
    state.needClose_ = needClose;
    return state;
  }

  Kind kind() const { return kind_; }
  // The adapter's state; unknown for initial.
  BluetoothAdapterState bluetoothState() const { return bluetoothState_; }
  bool needClose() const { return needClose_; }
  bool isBluetoothOn() const { return bluetoothState_ == BluetoothAdapterState::on; }

  bool operator==(const ConnectDeviceState&) const = default;
  std::size_t hash() const;
  // "ConnectDeviceState.initial()" or "ConnectDeviceState.hasPermissions(bluetoothState:
  // BluetoothAdapterState.on, needClose: false)".
  QString toString() const;

 private:
  ConnectDeviceState() = default;
  Kind kind_ = Kind::initial;
  BluetoothAdapterState bluetoothState_ = BluetoothAdapterState::unknown;
  bool needClose_ = false;
};

class ConnectDeviceCubit : public StateHolder<ConnectDeviceState> {
 public:
  // `permissions` answers askPermissions; none counts as an answer at once (a desktop
  // program needs no grant).
  explicit ConnectDeviceCubit(lumaro::platform::PermissionService* permissions);
  // Over the host's permissions service.
  ConnectDeviceCubit();

  // Asks for the Bluetooth permissions (scan and connect, one request) and, whatever the
  // answer, reports the adapter on again one turn later; `done` follows the answer. A
  // request that throws ends it with its error and changes nothing.
  void askPermissions(AsyncDone done = {});

 protected:
  void onClose() override { pendingEmission_.cancel(); }

 private:
  void _init();
  void _initBluetooth();

  lumaro::platform::PermissionService* permissions_;
  Subscription pendingEmission_;
};
