#pragma once

// The found-devices list: one card per device of the holder's current state, a tap
// selects (or, on the selected card, deselects) a device, and Connect asks the backend
// whether the serial number may be used: a restricted one opens the restriction screen,
// an allowed one is connected and the connected-device screen opens. A failed check
// ends the action with nothing changed.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/bloc/device/device_screen_bloc.h"

class BaseApiService;
class FooterSlot;
class QVBoxLayout;

// A device card: the device picture on the left, the name above the id on the right;
// a selected card is lighter. It shrinks slightly while pressed.
class DiscoveredDeviceWidget : public QWidget {
  Q_OBJECT

 public:
  DiscoveredDeviceWidget(const DeviceInfo& device, bool selected, std::function<void()> onTap,
                         QWidget* parent = nullptr);
  const QString& deviceId() const { return id_; }
  const QString& deviceName() const { return name_; }
  bool isSelected() const { return selected_; }
  // Runs the card's tap.
  void tap();

 private:
  QString id_;
  QString name_;
  bool selected_;
  std::function<void()> onTap_;
};

class DiscoveredDevicesScreen : public QWidget {
  Q_OBJECT

 public:
  // `api` checks the chosen serial number with the backend.
  DiscoveredDevicesScreen(std::shared_ptr<DeviceScreenBloc> bloc, std::shared_ptr<BaseApiService> api,
                          QWidget* parent = nullptr);

  // The card tap: selects `id` at `index`, or clears the selection when `id` is selected.
  void selectDevice(const QString& id, int index);
  const std::optional<QString>& selectedId() const { return selectedId_; }
  std::vector<DiscoveredDeviceWidget*> cards() const;
  FooterSlot* footer() const { return footer_; }

 private:
  void rebuild();
  void connect();
  void back();

  std::shared_ptr<DeviceScreenBloc> bloc_;
  std::shared_ptr<BaseApiService> api_;
  std::optional<QString> selectedId_;
  QWidget* list_ = nullptr;
  FooterSlot* footer_ = nullptr;
  bool connecting_ = false;
};
