#pragma once

// The top of the settings menu: the title with its close button and the device card,
// which shows the connected device with its battery or an invitation to connect one.
// UI thread only.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/models/network/device_model.h"

class BciBatteryIndicator;
class QLabel;
class QVBoxLayout;

// The connected device: its picture, its name and the battery level, in a box whose
// glow of its type's colour spreads around it. The glow reaches far beyond the box, so
// the page under the card paints it (paintGlow), behind everything on the page.
class DeviceComponent : public QWidget {
  Q_OBJECT

 public:
  DeviceComponent(BciDeviceType type, int batteryLevel, QWidget* parent = nullptr);

  // The glow's colour at 30 % opacity; transparent for types without their own colour.
  QColor glowColor() const { return glow_; }
  QString name() const;
  QString imagePath() const { return imagePath_; }
  int batteryLevel() const;
  // Paints the glow around the box on `page`, an ancestor, in the page's coordinates;
  // nothing for a type without a glow or while the box is not shown.
  void paintGlow(QPainter& painter, const QWidget* page) const;

 private:
  static QImage blurredBox(QSize size, int spread, QColor colour, qreal ratio);

  QColor glow_;
  mutable QImage glowPicture_;
  mutable QSize glowBox_;  // the box size glowPicture_ was made for
  QString imagePath_;
  QLabel* name_ = nullptr;
  BciBatteryIndicator* battery_ = nullptr;
};

// The device card. It reads the device holder above it once: the chosen device's model
// and whether it is connected. A connection report switches it between the device and
// "Connect to device"; a battery report redraws the level. A tap opens the electrode
// check when connected and the device search otherwise.
class GeneralMenuDeviceInfo : public QWidget {
  Q_OBJECT

 public:
  explicit GeneralMenuDeviceInfo(QWidget* parent = nullptr);

  bool isConnected() const { return connected_; }
  // The device shown, or none while the invitation shows.
  DeviceComponent* deviceComponent() const { return component_; }
  // The invitation's text, or none while a device shows.
  QLabel* connectLabel() const { return connectLabel_; }
  void tap();
  // Shows the texts of the current language.
  void retranslate();

 signals:
  // The device shown, or its place, changed: the glow under the card is to be painted
  // again.
  void glowMoved();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(const DeviceScreenStatePtr& state);
  void render();

  std::optional<DeviceModel> model_;
  bool started_ = false;
  bool connected_ = false;
  bool connectedChanged_ = false;
  int battery_ = 0;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  DeviceComponent* component_ = nullptr;
  QLabel* connectLabel_ = nullptr;
};

// "Settings" with the close button (back one route), then the device card.
class ProfileHeaderWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ProfileHeaderWidget(QWidget* parent = nullptr);

  QWidget* closeButton() const { return close_; }
  GeneralMenuDeviceInfo* deviceInfo() const { return deviceInfo_; }
  QLabel* title() const { return title_; }
  // Shows the texts of the current language.
  void retranslate();

 private:
  QLabel* title_ = nullptr;
  QWidget* close_ = nullptr;
  GeneralMenuDeviceInfo* deviceInfo_ = nullptr;
};
