#pragma once

// Shown when the backend refuses the chosen device's serial number; Ok returns to the
// found-devices list.

#include <QWidget>

class FooterSlot;

class DeviceRestrictedScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceRestrictedScreen(QWidget* parent = nullptr);
  FooterSlot* footer() const { return footer_; }

 private:
  FooterSlot* footer_ = nullptr;
};
