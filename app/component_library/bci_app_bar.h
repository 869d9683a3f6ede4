#pragma once

// The status bar at the top of the main tabs' screens: the connected device (picture,
// battery, one contact indicator per electrode that opens the electrode screen, a
// divider) or the connect-to-device button, and on the right the status slot. It
// follows the DeviceScreenBloc and TrackingSettingsCubit provided above it; whether a
// device is connected is read once, when the bar first finds the device holder, and
// afterwards only goes from connected to not connected.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/device_screen_bloc.h"

class QHBoxLayout;
class AppBarSlotsView;

// The battery level ("87%") and a battery glyph filled to the level; always white.
class BciBatteryIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BciBatteryIndicator(int level, QWidget* parent = nullptr);
  int level() const { return level_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int level_;
};

// Three bars and a dot for one electrode's resistance.
class ElectrodeResistanceIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit ElectrodeResistanceIndicator(const Resistance& resistance, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {7, 3 * 3 + 2 * 2 + 4 + 4}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int kiloOhms_;
};

// The vertical divider: 1 x 24, white 30 %, 4 of space on each side.
class AppBarDivider : public QWidget {
  Q_OBJECT
 public:
  explicit AppBarDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class BciAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit BciAppBar(QWidget* parent = nullptr);

  bool isConnected() const { return isConnected_; }
  int deviceBattery() const { return deviceBattery_; }
  const std::vector<Resistance>& deviceResistances() const { return deviceResistances_; }
  AppBarSlotsView* slotsView() const { return slots_; }
  QSize sizeHint() const override { return {390, 56}; }

 private:
  void onDeviceState(const DeviceScreenStatePtr& state);
  void rebuild();
  // Hands the slot view the work start and fatigue of now.
  void updateSlots();

  std::shared_ptr<DeviceScreenBloc> deviceBloc_;
  bool found_ = false;
  bool isConnected_ = false;
  QString deviceImgPath_;
  int deviceBattery_ = 0;
  std::vector<Resistance> deviceResistances_;
  double lowerLimit_ = 30;
  double upperLimit_ = 60;
  QHBoxLayout* row_ = nullptr;
  QWidget* left_ = nullptr;
  AppBarSlotsView* slots_ = nullptr;
};
