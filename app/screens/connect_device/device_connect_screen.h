#pragma once

// The device search screen. It owns its ConnectDeviceCubit and searches for devices as
// soon as that holder reports the permissions held with the adapter on; it shows the
// search, its empty result or the connection under way, and replaces itself by the
// found-devices list as soon as a search finds a device (or by the electrode check when
// a device already streams). Its primary button searches again.

#include <QWidget>

#include <memory>

#include "app/bloc/device/device_screen_bloc.h"

class ConnectDeviceCubit;
class FooterSlot;
class QStackedLayout;

// "Searching..." under the search picture.
class DeviceSearchingWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceSearchingWidget(QWidget* parent = nullptr);
};

// A box with a title line and a description line.
class DeviceSearchAlertWidget : public QWidget {
  Q_OBJECT

 public:
  DeviceSearchAlertWidget(const QString& title, const QString& description, QWidget* parent = nullptr);
  QString title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

// The empty result: the Bluetooth-off texts when `isBluetoothOff`, else "No device found".
class NoDiscoveredDevicesWidget : public QWidget {
  Q_OBJECT

 public:
  explicit NoDiscoveredDevicesWidget(bool isBluetoothOff, QWidget* parent = nullptr);
  DeviceSearchAlertWidget* alert() const { return alert_; }

 private:
  DeviceSearchAlertWidget* alert_ = nullptr;
};

// The content of the Bluetooth-access sheet: title, text, "Allow access" (runs
// `onAllow`) and a close control that goes back twice.
class BluetoothAccessSheet : public QWidget {
  Q_OBJECT

 public:
  explicit BluetoothAccessSheet(std::function<void()> onAllow, QWidget* parent = nullptr);
};

class DeviceConnectScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceConnectScreen(QWidget* parent = nullptr);
  ~DeviceConnectScreen() override;

  // The Bluetooth-access sheet; no state of the permissions holder leads to it.
  void showUpdateAvailablePopUp();

  FooterSlot* footer() const { return footer_; }
  // The body shown now: a DeviceSearchingWidget, a NoDiscoveredDevicesWidget, a progress
  // ring or an empty widget.
  QWidget* body() const { return body_; }
  const std::shared_ptr<ConnectDeviceCubit>& connectDeviceCubit() const { return cubit_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initState();
  void rebuild();
  void react(const DeviceScreenStatePtr& state);

  std::shared_ptr<ConnectDeviceCubit> cubit_;
  std::shared_ptr<DeviceScreenBloc> bloc_;
  QWidget* bodyArea_ = nullptr;
  QWidget* body_ = nullptr;
  FooterSlot* footer_ = nullptr;
  bool initialised_ = false;
  bool movedOn_ = false;
};
