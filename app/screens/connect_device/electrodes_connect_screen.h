#pragma once

// The electrode check: the head with the headset, one coloured dot per electrode, arrow
// marks towards electrodes still lacking contact, and the "Connection" panel with each
// electrode's resistance. Normal mode offers Next when the fit is good enough and
// Disconnect otherwise. Lost-contact mode (opened by the main screen during monitoring)
// counts down 30 seconds on the DisconnectElectrodesCubit provided above it, closes when
// contact returns during monitoring, disconnects the device when the countdown runs
// out, and refuses the back key. The screen is redrawn on every state of the device
// session. UI thread only.

#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/core/subscription.h"
#include "app/screens/connect_device/arrow_animation.h"

class DisconnectElectrodesCubit;
class FooterSlot;
class QLabel;
class QVBoxLayout;

// The head picture in its 300-unit square box with four contact dots and the arrow marks
// (`_HeadbandWidget` and `_HeadphonesWidget`). The drawing is rendered once per size.
class HeadPictureWidget : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { headband, headphones };
  // `animatedValue` gives the screen's animated value at paint time.
  HeadPictureWidget(Kind kind, std::function<double()> animatedValue, QWidget* parent = nullptr);

  void setFlags(std::vector<bool> flags);
  Kind kind() const { return kind_; }
  // The indices (0, 1 for the middle group, 3) whose arrow shows.
  std::vector<int> arrows() const;
  // The dots' centres and the marks' boxes, in the box's units (0...300).
  static QPointF dotCentre(Kind kind, int index);
  // Where the drawing lies in the 300-unit box: centred for the headband, at the bottom
  // centre for the headphones.
  static QRectF drawingBox(Kind kind);
  static QRectF arrowBox(Kind kind, int index);
  static Direction arrowDirection(Kind kind, int index);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QPixmap& drawing(int side);

  Kind kind_;
  std::function<double()> animatedValue_;
  std::vector<bool> flags_;
  QPixmap drawing_;
};

// The "Connection" panel (`_CalibrationConnectionWidget`): one column per contact flag
// with its icon and kilo-ohms, four waiting rings without data, and a hint while some
// electrode lacks contact or there is no data.
class CalibrationConnectionWidget : public QWidget {
  Q_OBJECT

 public:
  CalibrationConnectionWidget(const std::vector<Resistance>& resistances, const std::vector<bool>& flags, bool hasData,
                              bool isLostContact, QWidget* parent = nullptr);
  // The number shown in each column, left to right.
  const std::vector<QString>& values() const { return values_; }
  // The hint's text; empty when the hint is hidden.
  const QString& hint() const { return hint_; }

 private:
  std::vector<QString> values_;
  QString hint_;
};

class ElectrodesConnectScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ElectrodesConnectScreen(bool isLostContact, QWidget* parent = nullptr);
  ~ElectrodesConnectScreen() override;

  bool isLostContact() const { return isLostContact_; }
  // The animated value, -5 to -20 and back, one second each way.
  double animatedValue() const;
  HeadPictureWidget* headPicture() const { return head_; }
  CalibrationConnectionWidget* panel() const { return panel_; }
  FooterSlot* footer() const { return footer_; }
  QString subtitle() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void initState();
  void rebuild();
  void rebuildFooter();
  void onState(const DeviceScreenStatePtr& state);
  void onCountdown(const std::optional<int>& seconds);
  // Stops the countdown and goes back, after disconnecting the device when asked.
  void leave(bool disconnect);

  bool isLostContact_;
  std::shared_ptr<DeviceScreenBloc> bloc_;
  std::shared_ptr<DisconnectElectrodesCubit> countdown_;
  std::chrono::milliseconds animationStart_{0};
  Subscription frames_;
  QVBoxLayout* column_ = nullptr;
  QLabel* subtitle_ = nullptr;
  HeadPictureWidget* head_ = nullptr;
  QWidget* headBox_ = nullptr;
  CalibrationConnectionWidget* panel_ = nullptr;
  FooterSlot* footer_ = nullptr;
  bool initialised_ = false;
  bool closing_ = false;
};
