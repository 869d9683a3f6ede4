#pragma once

// The Monitoring tab of the main screen: one card with the time-scale switch ("1m",
// "15m") above the live chart. It starts in the one-minute view and tells
// MonitoringGraphicCubit so; after its first frame it offers to set up the device when the
// session has none or it is not connected. UI thread only.

#include <QWidget>

class MonitoringChartWidget;
class QAbstractButton;

class MonitoringScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MonitoringScreen(QWidget* parent = nullptr);

  int timeScaleIndex() const { return _timeScaleIndex; }
  MonitoringChartWidget* chart() const { return chart_; }
  // Picks a time scale as a tap on its tab does.
  void selectTimeScale(int index);
  QAbstractButton* timeScaleTab(int index) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _afterLayout();

  int _timeScaleIndex = 0;
  bool shown_ = false;
  MonitoringChartWidget* chart_ = nullptr;
  QAbstractButton* tabs_[2] = {nullptr, nullptr};
};

class ScreenFactory;
// Registers "MonitoringScreen" and "MonitoringSettingsScreen".
void registerMonitoringScreens(ScreenFactory& factory);
