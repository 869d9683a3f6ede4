#pragma once

// The Monitoring tab's settings page: "By default", "Notification" and up to three
// metrics for the live chart. It works on copies of the holders' data; "Back" drops them,
// "Save" hands them to MonitoringGraphicCubit and MonitoringSettingsCubit (which emit at
// once and store afterwards) and makes the main screen, on its Monitoring tab, the only
// page. UI thread only.

#include <QWidget>

#include <vector>

#include "app/bloc/monitoring/monitoring_cubits.h"

class QVBoxLayout;
class SettingsCheckBox;
class SettingsToggleButton;

class MonitoringSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MonitoringSettingsScreen(QWidget* parent = nullptr);

  bool isDefaultSettings() const { return _isDefaultSettings; }
  bool isNotificationEnable() const { return _isNotificationEnable; }
  const MonitoringGraphicList& selectedGraphics() const { return _selectedGraphics; }
  int selectedCount() const { return _selectedCount; }
  std::vector<SettingsCheckBox*> graphicRows() const { return rows_; }
  SettingsToggleButton* defaultToggle() const { return defaultToggle_; }
  SettingsToggleButton* notificationToggle() const { return notificationToggle_; }

  // What the switches and rows do when tapped.
  void setDefaultSwitch(bool value);
  void setNotificationSwitch(bool value);
  void toggleGraphic(int position);
  void save();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void isDefault();
  void changeCount();

  bool shown_ = false;
  bool _isDefaultSettings = true;
  bool _isNotificationEnable = true;
  bool _isPulseView = true;
  MonitoringGraphicList _selectedGraphics;
  int _selectedCount = 0;
  MonitoringGraphicList _defaultAllGraphics;

  QVBoxLayout* content_ = nullptr;
  QWidget* body_ = nullptr;
  SettingsToggleButton* defaultToggle_ = nullptr;
  SettingsToggleButton* notificationToggle_ = nullptr;
  std::vector<SettingsCheckBox*> rows_;
};
