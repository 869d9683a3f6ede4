#pragma once

// Follows the connection of an allowed device: the device picture, "Connected", the
// name, the battery and the firmware once the first battery report arrives. Its first
// frame empties the log store; every battery report writes the environment header into
// the device log and stores the device's identity in the user's onboarding record.
// Next leads to the electrode check (through the resistance FAQ page while the user has
// not learned the calibration); Back resets the device and returns to the root; a lost
// or failed connection returns to the root with the connection error pop-up.

#include <QWidget>

#include <memory>

#include "app/bloc/device/device_screen_bloc.h"

class AuthCubit;
class FooterSlot;
class QVBoxLayout;

class ConnectedDeviceScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectedDeviceScreen(QWidget* parent = nullptr);

  FooterSlot* footer() const { return footer_; }
  // The firmware line ("v1.2" or "..."), empty while it is not shown.
  QString firmwareLine() const;
  bool showsBattery() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initState();
  void rebuild(const DeviceScreenStatePtr& state);
  void react(const DeviceScreenStatePtr& state);
  void recordEnvironment(const DeviceScreenState& state);
  std::optional<DeviceInfo> deviceRecord() const;
  void next();
  void back();

  std::shared_ptr<DeviceScreenBloc> bloc_;
  std::shared_ptr<AuthCubit> auth_;
  QWidget* content_ = nullptr;
  QWidget* body_ = nullptr;
  FooterSlot* footer_ = nullptr;
  bool initialised_ = false;
};
