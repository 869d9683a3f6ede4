/*
 * Reports the Bluetooth adapter as on one scheduler turn after construction and again after each
 * answered permission request. Both constructors end in _init, which schedules the emission, and
 * askPermissions comes back to the same path through its answer callback. The pending emission is
 * kept in a subscription that closing the holder cancels, because its callback uses the holder.
 */
#include "app/bloc/connect_device/connect_device_cubit.h"

#include <chrono>
#include <exception>

#include "app/utils/host_services.h"
#include "app/utils/scheduler.h"

QString toString(BluetoothAdapterState state) {
  switch (state) {
    case BluetoothAdapterState::unknown: return QStringLiteral("BluetoothAdapterState.unknown");
    case BluetoothAdapterState::unavailable: return QStringLiteral("BluetoothAdapterState.unavailable");
    case BluetoothAdapterState::unauthorized: return QStringLiteral("BluetoothAdapterState.unauthorized");
    case BluetoothAdapterState::turningOn: return QStringLiteral("BluetoothAdapterState.turningOn");
    case BluetoothAdapterState::on: return QStringLiteral("BluetoothAdapterState.on");
    case BluetoothAdapterState::turningOff: return QStringLiteral("BluetoothAdapterState.turningOff");
    case BluetoothAdapterState::off: return QStringLiteral("BluetoothAdapterState.off");
  }
  return {};
}

std::size_t ConnectDeviceState::hash() const {
  // Uses the same three fields as operator==, so equal states hash alike.
  std::size_t h = static_cast<std::size_t>(kind_);
  h = h * 31 + static_cast<std::size_t>(bluetoothState_);
  return h * 31 + static_cast<std::size_t>(needClose_);
}

QString ConnectDeviceState::toString() const {
  if (kind_ == Kind::initial) return QStringLiteral("ConnectDeviceState.initial()");
  return QStringLiteral("ConnectDeviceState.hasPermissions(bluetoothState: %1, needClose: %2)")
      .arg(::toString(bluetoothState_), needClose_ ? QStringLiteral("true") : QStringLiteral("false"));
}

ConnectDeviceCubit::ConnectDeviceCubit(lumaro::platform::PermissionService* permissions)
    : StateHolder(ConnectDeviceState::initial()), permissions_(permissions) {
  _init();
}

ConnectDeviceCubit::ConnectDeviceCubit() : ConnectDeviceCubit(hostService<lumaro::platform::PermissionService>()) {}

void ConnectDeviceCubit::_init() { _initBluetooth(); }

void ConnectDeviceCubit::_initBluetooth() {
  if (isClosed()) return;
  // The zero delay puts the emission after the current call, so whoever makes the holder can read
  // the initial state and attach listeners first.
  pendingEmission_ = appScheduler().callAfter(std::chrono::milliseconds(0), [this] {
    emitState(ConnectDeviceState::hasPermissions(BluetoothAdapterState::on, false));
  });
}

void ConnectDeviceCubit::askPermissions(AsyncDone done) {
  // The granted flag is ignored. The answer may arrive after the holder is gone: then nothing is
  // scheduled, but `done` still runs.
  auto answered = [this, alive = aliveToken(), done](bool) {
    if (alive.alive()) _init();
    complete(done);
  };
  if (!permissions_) {
    // Without a service `done` runs before askPermissions returns, while the adapter state follows
    // one turn later.
    answered(true);
    return;
  }
  try {
    // `answered` is moved away here, but it holds its own copy of `done`, so the catch branches
    // can still complete the caller's.
    permissions_->Request(lumaro::platform::Permission::bluetooth, std::move(answered));
  } catch (const std::exception& error) {
    complete(done, std::unexpected(QString::fromUtf8(error.what())));
  } catch (...) {
    complete(done, std::unexpected(QStringLiteral("permission request failed")));
  }
}
