#pragma once

// Slider rows in the look of the settings rows. SettingsSlider picks one value,
// SettingsDoubleSlider a range (with an optional switch). Both snap what is dragged to
// the step (see slider_rules.h) and report every change at once.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QSlider;

struct SettingsSliderArgs {
  QString title = {};
  QString description = {};
  double value = 0;
  double min = 0;
  double max = 100;
  double step = 1;
  std::function<void(double)> onChanged = {};
  QString valueSign = QStringLiteral("%");
  bool noBackground = false;
  bool isRestInTracking = false;
};

class SettingsSlider : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSlider(SettingsSliderArgs args, QWidget* parent = nullptr);

  // What a drag to `v` does: snaps, keeps and reports the value.
  void dragTo(double v);
  double value() const { return args_.value; }
  QString endLabel() const;
  QString startLabel() const;
  int divisions() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();

  SettingsSliderArgs args_;
  QSlider* slider_ = nullptr;
  QLabel* start_ = nullptr;
  QLabel* end_ = nullptr;
};

struct SettingsDoubleSliderArgs {
  QString title = {};
  QString description = {};
  // The screen's list: each snapped pair is written into it before onChanged.
  std::shared_ptr<std::array<double, 2>> values = {};
  double min = 0;
  double max = 100;
  double step = 1;
  std::function<void(const std::array<double, 2>&)> onChanged = {};
  QString valueSign = {};
  bool noBackground = false;
  bool isCustomPreset = false;
  bool isEnableSelect = true;
  bool isSelected = false;
  std::function<void(bool)> onPressedToggle = {};
};

class SettingsDoubleSlider : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsDoubleSlider(SettingsDoubleSliderArgs args, QWidget* parent = nullptr);

  // What a drag of the thumbs to (s, e) does.
  void dragTo(double s, double e);
  // What flipping the switch to `on` does.
  void flipSwitch(bool on);
  bool switchOn() const { return switchOn_; }
  QString startLabel() const;
  QString endLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF switchBox() const;

  SettingsDoubleSliderArgs args_;
  bool switchOn_;
  QLabel* start_ = nullptr;
  QLabel* end_ = nullptr;
  QWidget* track_ = nullptr;
};
